#include "core/keyring.h"
#include "core/proxies.h"

#include <gtest/gtest.h>

namespace {

ProxyEndpoint proxy(const char* line) {
    QString why;
    const auto parsed = parseProxy(QString::fromUtf8(line), &why);
    EXPECT_TRUE(parsed) << why.toStdString();
    return parsed.value_or(ProxyEndpoint{});
}

} // namespace

TEST(KeyringTest, KeysNameTheProxyAndTheDatabase) {
    EXPECT_EQ(proxySecretKey(proxy("socks5://bob@10.0.0.2:1080")),
              QStringLiteral("proxy:socks5://bob@10.0.0.2:1080"));
    EXPECT_EQ(proxySecretKey(proxy("http://bob:pw@[::1]:3128")),
              QStringLiteral("proxy:http://bob@[::1]:3128"));
    EXPECT_EQ(databaseSecretKey(QStringLiteral("postgresql://u@h:5432/d")),
              QStringLiteral("database:postgresql://u@h:5432/d"));
}

// Written, read back, written over, deleted, gone: in a real keyring.
TEST(KeyringTest, RoundTrip) {
    const QString key = QStringLiteral("proxy:http://alice@127.0.0.1:3128");
    EXPECT_EQ(readSecret(key).status, KeyringStatus::NotFound);

    const QString first = QStringLiteral("密码 with: @/%");
    EXPECT_EQ(writeSecret(key, first).status, KeyringStatus::Found);
    KeyringAnswer read = readSecret(key);
    EXPECT_EQ(read.status, KeyringStatus::Found) << read.error.toStdString();
    EXPECT_EQ(read.password, first);
    EXPECT_TRUE(read.error.isEmpty());

    EXPECT_EQ(writeSecret(key, QStringLiteral("second")).status, KeyringStatus::Found);
    EXPECT_EQ(readSecret(key).password, QStringLiteral("second"));
    // Another key is another entry.
    EXPECT_EQ(readSecret(key + QStringLiteral("x")).status, KeyringStatus::NotFound);

    EXPECT_EQ(deleteSecret(key).status, KeyringStatus::Found);
    EXPECT_EQ(readSecret(key).status, KeyringStatus::NotFound);
    // Nothing left to delete is no error.
    EXPECT_EQ(deleteSecret(key).status, KeyringStatus::Found);
}

// Only the proxies that need a password are looked up; each still without one is named.
TEST(KeyringTest, FillsProxyPasswords) {
    ASSERT_EQ(writeSecret(QStringLiteral("proxy:socks5://kept@10.0.0.1:1080"), "k33p").status,
              KeyringStatus::Found);
    QList<ProxyEndpoint> proxies = {
        proxy("socks5://kept@10.0.0.1:1080"),       // in the keyring
        proxy("http://10.0.0.2:3128"),              // no user: no password
        proxy("http://inline:given@10.0.0.3:3128"), // the line's own
        proxy("http://absent@10.0.0.4:3128"),       // nowhere
    };
    const QStringList missing = fillProxyPasswords(proxies);
    EXPECT_EQ(proxies[0].password, QStringLiteral("k33p"));
    EXPECT_TRUE(proxies[1].password.isEmpty());
    EXPECT_EQ(proxies[2].password, QStringLiteral("given"));
    EXPECT_TRUE(proxies[3].password.isEmpty());
    ASSERT_EQ(missing.size(), 1);
    EXPECT_EQ(missing[0], QStringLiteral("http://absent@10.0.0.4:3128：系统钥匙串中没有它的密码"));
    deleteSecret(QStringLiteral("proxy:socks5://kept@10.0.0.1:1080"));
}

// No session bus at all: every call says so at once, in words a user reads.
TEST(KeyringNoServiceTest, EveryCallSaysThereIsNone) {
    for (const KeyringAnswer& answer :
         {readSecret(QStringLiteral("k")), writeSecret(QStringLiteral("k"), QStringLiteral("p")),
          deleteSecret(QStringLiteral("k"))}) {
        EXPECT_EQ(answer.status, KeyringStatus::NoService);
        EXPECT_TRUE(answer.password.isEmpty());
        EXPECT_TRUE(answer.error.contains(QStringLiteral("没有可用的系统钥匙串服务")))
            << answer.error.toStdString();
    }
    QList<ProxyEndpoint> proxies = {proxy("http://a@h1:1"), proxy("http://h2:2"),
                                    proxy("socks5://b@h3:3")};
    const QStringList missing = fillProxyPasswords(proxies);
    ASSERT_EQ(missing.size(), 2);
    EXPECT_TRUE(missing[0].startsWith(QStringLiteral("http://a@h1:1：这台电脑的桌面没有")));
    EXPECT_TRUE(missing[1].startsWith(QStringLiteral("socks5://b@h3:3：这台电脑的桌面没有")));
}
