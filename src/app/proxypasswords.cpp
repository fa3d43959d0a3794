/*
 * Asks, in a password box, for each proxy whose needsPassword holds and fills in its password.
 * Answers are remembered by proxy name: a typed password is reused for a repeat of the same name,
 * and a refused name is not asked again but is reported once more in the returned list.
 */
#include "app/proxypasswords.h"

#include "app/messagebox.h"
#include "core/keyring.h"

#include <QHash>
#include <QSet>

QStringList askProxyPasswords(QList<ProxyEndpoint>& proxies, QWidget* parent) {
    QStringList missing;
    QHash<QString, QString> typed;
    QSet<QString> refused;
    for (ProxyEndpoint& proxy : proxies) {
        if (!proxy.needsPassword())
            continue;
        const QString name = proxy.name();
        if (const auto known = typed.constFind(name); known != typed.constEnd()) {
            proxy.password = *known;
            continue;
        }
        if (refused.contains(name)) {
            missing << QStringLiteral("%1：没有输入密码").arg(name);
            continue;
        }
        bool keep = false;
        const std::optional<QString> password =
            MessageBox::password(parent, QStringLiteral("代理 %1 需要密码：").arg(name),
                                 QStringLiteral("保存到系统钥匙串"), keep);
        // Cancel and an empty answer both count as a refusal.
        if (!password || password->isEmpty()) {
            refused.insert(name);
            missing << QStringLiteral("%1：没有输入密码").arg(name);
            continue;
        }
        proxy.password = *password;
        typed.insert(name, *password);
        if (!keep)
            continue;
        // Not kept is no reason to stop: the password serves this run all the same.
        const KeyringAnswer stored = writeSecret(proxySecretKey(proxy), *password);
        // Any status other than Found warns with the keyring's error, and the run goes on with the
        // typed password.
        if (stored.status != KeyringStatus::Found)
            MessageBox::warning(parent, QStringLiteral("%1\n代理 %2 的密码只用于这一次，没有保存。")
                                            .arg(stored.error, name));
    }
    return missing;
}
