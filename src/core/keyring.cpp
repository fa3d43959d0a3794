#include "core/keyring.h"

#include "text/apperror.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <qt6keychain/keychain.h>

namespace {

const QString kService = QStringLiteral("moting-seo");

// Long enough for a person to unlock the keyring when it asks; a keyring that never answers
// does not hold the program for good.
constexpr std::chrono::seconds kKeyringWait{90};

QString noServiceText() {
    return QStringLiteral("这台电脑的桌面没有可用的系统钥匙串服务（Secret Service 或 KWallet），"
                          "无法在钥匙串中保存或读取密码。");
}

// Whether a keyring can answer on the session bus: running, or started when asked. Looked at
// afresh each time on a connection of its own, so that a bus that was missing once is seen
// when it comes; without this check a missing bus would be told apart only by the words of the
// keyring library's errors.
bool keyringServiceReachable() {
    const QString name = QStringLiteral("moting-seo-keyring-probe");
    bool reachable = false;
    {
        const QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        if (bus.isConnected() && bus.interface() != nullptr) {
            const QStringList services = {
                QStringLiteral("org.freedesktop.secrets"),
                QStringLiteral("org.kde.kwalletd6"),
                QStringLiteral("org.kde.kwalletd5"),
                QStringLiteral("org.kde.kwalletd"),
            };
            QStringList activatable;
            const QDBusReply<QStringList> reply =
                bus.interface()->call(QStringLiteral("ListActivatableNames"));
            if (reply.isValid())
                activatable = reply.value();
            for (const QString& service : services)
                if (bus.interface()->isServiceRegistered(service).value() ||
                    activatable.contains(service)) {
                    reachable = true;
                    break;
                }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return reachable;
}

// Runs a job and waits for it: its answer, or Failed once the wait is over (the job then ends,
// and deletes itself, whenever the keyring answers).
KeyringAnswer runJob(QKeychain::Job* job, const std::function<QString()>& password) {
    KeyringAnswer answer;
    if (QCoreApplication::instance() == nullptr) {
        delete job;
        answer.error = QStringLiteral("钥匙串只能在程序的事件循环中使用。");
        return answer;
    }
    if (!keyringServiceReachable()) {
        delete job;
        answer.status = KeyringStatus::NoService;
        answer.error = noServiceText();
        return answer;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    // The loop is the receiver: once it is gone, a late answer reaches nothing of this call.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        finished = true;
        switch (done->error()) {
        case QKeychain::NoError:
            answer.status = KeyringStatus::Found;
            answer.password = password();
            break;
        case QKeychain::EntryNotFound:
            answer.status = KeyringStatus::NotFound;
            break;
        case QKeychain::NoBackendAvailable:
            answer.status = KeyringStatus::NoService;
            answer.error = noServiceText();
            break;
        default:
            answer.status = KeyringStatus::Failed;
            answer.error = QStringLiteral("系统钥匙串出错：%1").arg(done->errorString());
            break;
        }
        loop.quit();
    });
    QTimer::singleShot(kKeyringWait, &loop, &QEventLoop::quit);
    job->start();
    // No clicks or keys meanwhile: a handler that waits here is not entered a second time. The
    // keyring's own unlock prompt is another process, and is answered all the same.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished)
        answer.error = QStringLiteral("系统钥匙串在 %1 秒内没有回应。").arg(kKeyringWait.count());
    return answer;
}

} // namespace

KeyringAnswer readSecret(const QString& key) {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(key);
    return runJob(job, [job] { return job->textData(); });
}

KeyringAnswer writeSecret(const QString& key, const QString& password) {
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(key);
    job->setTextData(password);
    return runJob(job, [] { return QString(); });
}

KeyringAnswer deleteSecret(const QString& key) {
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(key);
    return runJob(job, [] { return QString(); });
}

QString proxySecretKey(const ProxyEndpoint& proxy) {
    return QStringLiteral("proxy:") + proxy.name();
}

QString databaseSecretKey(const QString& url) {
    return QStringLiteral("database:") + url;
}

QString mailSecretKey(const QString& server, const QString& user) {
    return QStringLiteral("mail:%1 %2").arg(server.trimmed(), user.trimmed());
}

QStringList fillProxyPasswords(QList<ProxyEndpoint>& proxies) {
    QStringList missing;
    bool noService = false;
    for (ProxyEndpoint& proxy : proxies) {
        if (!proxy.needsPassword())
            continue;
        // One answer of "no service" holds for the rest: each would wait for the same bus.
        if (noService) {
            missing << QStringLiteral("%1：%2").arg(proxy.name(), noServiceText());
            continue;
        }
        const KeyringAnswer answer = readSecret(proxySecretKey(proxy));
        switch (answer.status) {
        case KeyringStatus::Found:
            proxy.password = answer.password;
            if (proxy.password.isEmpty())
                missing << QStringLiteral("%1：钥匙串中的密码是空的").arg(proxy.name());
            break;
        case KeyringStatus::NotFound:
            missing << QStringLiteral("%1：系统钥匙串中没有它的密码").arg(proxy.name());
            break;
        case KeyringStatus::NoService:
            noService = true;
            missing << QStringLiteral("%1：%2").arg(proxy.name(), answer.error);
            break;
        case KeyringStatus::Failed:
            missing << QStringLiteral("%1：%2").arg(proxy.name(), answer.error);
            break;
        }
    }
    return missing;
}

void resolveProxyPasswords(QList<ProxyEndpoint>& proxies, const AskProxyPasswords& ask) {
    if (std::none_of(proxies.begin(), proxies.end(),
                     [](const ProxyEndpoint& p) { return p.needsPassword(); }))
        return;
    QStringList missing = fillProxyPasswords(proxies);
    if (!missing.isEmpty() && ask)
        missing = ask(proxies);
    if (missing.isEmpty())
        return;
    QStringList names;
    for (const ProxyEndpoint& p : proxies)
        if (p.needsPassword() && !names.contains(p.name()))
            names << p.name();
    // What to do, then why each password was not to be had (the keyring's answer).
    throw AppError(QStringLiteral("代理 %1 需要密码: 请在设置中保存到系统钥匙串，或写在 "
                                  "Setting.ini 的代理行中（%2）")
                       .arg(names.join(QStringLiteral("、")), missing.join(QStringLiteral("；"))));
}
