#include "core/proxies.h"
#include "core/settingkeys.h"
#include "text/apperror.h"
#include "text/inifile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(ProxyLineTest, ReadsEveryFormAndRefusesWhatNoProxyIs) {
    struct Case {
        const char* line;
        bool ok;
        const char* name; // as the program names it, or a word of the refusal
        const char* password;
        bool inLine;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", true, "http://127.0.0.1:8080", "", false},
        {" HTTP://Proxy.Example:3128/ ", true, "http://proxy.example:3128", "", false},
        {"socks5://10.0.0.2:1080", true, "socks5://10.0.0.2:1080", "", false},
        {"socks5h://h:1080", true, "socks5://h:1080", "", false},
        {"http://alice@h:8080", true, "http://alice@h:8080", "", false},
        {"http://alice:s%40cr%3At@h:8080", true, "http://alice@h:8080", "s@cr:t", true},
        {"http://alice:@h:8080", true, "http://alice@h:8080", "", true},
        {"socks5://bob:pw@[::1]:1080", true, "socks5://bob@[::1]:1080", "pw", true},
        {"127.0.0.1:8080", false, "http://", "", false},
        {"ftp://h:21", false, "只支持", "", false},
        {"https://h:443", false, "只支持", "", false},
        {"http://h", false, "端口", "", false},
        {"http://:8080", false, "", "", false},
        {"http://h:8080/path", false, "路径", "", false},
        {"http://h:8080/?a=1", false, "查询", "", false},
        {"http://:pw@h:8080", false, "用户名", "", false},
        {"http://h:99999", false, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        QString why;
        const std::optional<ProxyEndpoint> p = parseProxy(QString::fromUtf8(c.line), &why);
        ASSERT_EQ(p.has_value(), c.ok) << why.toStdString();
        if (c.ok) {
            EXPECT_EQ(p->name().toStdString(), c.name);
            EXPECT_EQ(p->password.toStdString(), c.password);
            EXPECT_EQ(p->passwordInLine, c.inLine);
            // The name never carries the password.
            if (*c.password) {
                EXPECT_FALSE(p->name().contains(QString::fromUtf8(c.password)));
            }
        } else {
            EXPECT_FALSE(why.isEmpty());
            EXPECT_TRUE(why.contains(QString::fromUtf8(c.name))) << why.toStdString();
        }
    }
}

TEST(ProxySettingsTest, ListRoundTripsAndServesTheJobsItIsFor) {
    QTemporaryDir dir;
    IniFile settings(dir.filePath(QStringLiteral("Setting.ini")));
    writeProxyLines(settings, {QStringLiteral("http://a:1"), QStringLiteral("socks5://u@b:2"),
                               QStringLiteral("http://a:1")});
    EXPECT_EQ(readProxyLines(settings).size(), 3);
    ProxySettings s = readProxySettings(settings);
    ASSERT_EQ(s.proxies.size(), 2); // the same proxy once
    EXPECT_EQ(s.proxies[1].name(), QStringLiteral("socks5://u@b:2"));
    EXPECT_TRUE(s.proxies[1].needsPassword());
    EXPECT_EQ(s.coolDown, 10min);
    EXPECT_EQ(s.retries, 2);

    // A shorter list empties the keys after it.
    writeProxyLines(settings, {QStringLiteral("http://c:3")});
    EXPECT_EQ(readProxyLines(settings), QStringList{QStringLiteral("http://c:3")});

    // More than the keys hold is refused, and the list stays as it was.
    QStringList tooMany;
    for (int i = 0; i <= kMaxProxies; ++i)
        tooMany << QStringLiteral("http://h%1:1").arg(i);
    EXPECT_THROW(writeProxyLines(settings, tooMany), AppError);
    EXPECT_EQ(readProxyLines(settings), QStringList{QStringLiteral("http://c:3")});
    tooMany.removeLast();
    writeProxyLines(settings, tooMany);
    EXPECT_EQ(readProxyLines(settings).size(), kMaxProxies);
    writeProxyLines(settings, {QStringLiteral("http://c:3")});

    struct Use {
        const char* useFor;
        bool rank;
        bool send;
    };
    for (const Use& u : {Use{"both", true, true}, Use{"rank", true, false},
                         Use{"Send", false, true}, Use{"", true, true}}) {
        Settings::ProxyUseFor.write(settings, u.useFor);
        EXPECT_EQ(proxiesForRun(settings, ProxyJob::Rank, {}).size(), u.rank ? 1 : 0) << u.useFor;
        EXPECT_EQ(proxiesForRun(settings, ProxyJob::Send, {}).size(), u.send ? 1 : 0) << u.useFor;
    }
    // Given for one run, they win over the file's, whatever it is for.
    Settings::ProxyUseFor.write(settings, "rank");
    const QList<ProxyEndpoint> given =
        proxiesForRun(settings, ProxyJob::Send, {QStringLiteral("socks5://x:9")});
    ASSERT_EQ(given.size(), 1);
    EXPECT_EQ(given[0].port, 9);
    EXPECT_THROW(proxiesForRun(settings, ProxyJob::Send, {QStringLiteral("x:9")}), AppError);

    // A line that is no proxy is named, not passed over: the run would go out unproxied.
    settings.writeText("Proxy", "Proxy2", "socks4://d:4");
    try {
        readProxySettings(settings);
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Proxy2"))) << e.message().toStdString();
    }
}

TEST(ProxyRotationTest, TakesTurnsAndSetsAsideForTheCoolDown) {
    auto clock = std::chrono::steady_clock::time_point{} + 1h;
    QList<ProxyEndpoint> list;
    for (int port : {1, 2, 3})
        list << *parseProxy(QStringLiteral("http://p:%1").arg(port));
    ProxyRotation r(list, 10min, [&clock] { return clock; });
    EXPECT_EQ(r.next(), 0u);
    EXPECT_EQ(r.next(), 1u);
    EXPECT_EQ(r.next(), 2u);
    EXPECT_EQ(r.next(), 0u);
    r.setAside(1, QStringLiteral("连接被拒绝"));
    EXPECT_TRUE(r.isSetAside(1));
    EXPECT_EQ(r.next(), 2u); // 1 is passed over
    EXPECT_EQ(r.next(), 0u);
    EXPECT_TRUE(r.setAsideLine(1).contains(QStringLiteral("http://p:2")));
    EXPECT_TRUE(r.setAsideLine(1).contains(QStringLiteral("连接被拒绝")));
    r.setAside(0, {});
    r.setAside(2, {});
    EXPECT_EQ(r.next(), std::nullopt);
    EXPECT_EQ(r.waitForNext(), 10min);
    clock += 9min;
    EXPECT_EQ(r.waitForNext(), 1min);
    clock += 1min;
    EXPECT_EQ(r.waitForNext(), 0ms);
    EXPECT_TRUE(r.next().has_value());
    EXPECT_EQ(r.tallies()[1].setAside, 1);
}

TEST(ProxyRotationTest, WorkersShareOneRotationAndEveryJobIsCounted) {
    QList<ProxyEndpoint> list;
    for (int port : {1, 2, 3, 4})
        list << *parseProxy(QStringLiteral("http://p:%1").arg(port));
    ProxyRotation r(list, 1min);
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&r] {
            for (int j = 0; j < 1000; ++j) {
                const std::optional<size_t> i = r.next();
                ASSERT_TRUE(i.has_value());
                r.count(*i, j % 10 == 0);
            }
        });
    for (std::thread& t : workers)
        t.join();
    long long jobs = 0;
    long long failures = 0;
    for (const ProxyRotation::Tally& t : r.tallies()) {
        // In turn: each takes a quarter.
        EXPECT_EQ(t.jobs, 2000);
        jobs += t.jobs;
        failures += t.failures;
    }
    EXPECT_EQ(jobs, 8000);
    EXPECT_EQ(failures, 800);
}

} // namespace
