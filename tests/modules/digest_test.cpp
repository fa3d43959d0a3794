/*
 * Tests the run digest and the test message of the digest module against a real SMTP server
 * (mailserver.h), reading each saved message back through Python's email package and unzip. The
 * fixture makes test certificates and a rank database in a temporary folder and skips every test
 * when aiosmtpd cannot be imported. settings() rewrites one Setting.ini per call, and
 * storeHistory() lays down two days of ranks and result lists whose moves are known, so the
 * expected subject, table rows and workbook cells can be written out in full.
 */
#include "mailserver.h"
#include "modules/digest.h"
#include "store/rankdb.h"
#include "store/resultlists.h"
#include "text/codepage.h"
#include "text/inifile.h"
#include "text/text.h"
#include "tlsserver.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The fixed day of every test: the database's clock is set to it or the day before through on(),
// and the subject and the workbook's name carry it.
const QDate kToday(2026, 5, 10);
const QString kPython = QStringLiteral("/usr/bin/python3");

// MT_MODULES_TEST_DIR is the folder of the helper scripts, given to this test program at build
// time.
QString script(const char* name) {
    return QStringLiteral(MT_MODULES_TEST_DIR "/") + QLatin1String(name);
}

// Texts of the history are GBK.
Text gbk(const char* utf8) {
    // The history stores GBK Text, so every keyword literal goes through here before StoreRank or
    // a result list.
    return qStringToGbk(QString::fromUtf8(utf8));
}

// Empty when the file cannot be opened, so a part that mailparts.py did not write compares as
// empty instead of stopping the test here.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The test's certificate on a mail server's options.
MailServer::Options withCertificates(const TestCertificates& certificates,
                                     MailServer::Options options) {
    // The same certificates' CA file goes into Setting.ini as CaFile (settings()), so the client
    // verifies exactly this server's certificate.
    options.certFile = QString::fromStdString(certificates.certFile);
    options.keyFile = QString::fromStdString(certificates.keyFile);
    return options;
}

// The parts of a saved message as Python's email package reads them (mailparts.py).
struct MailParts {
    // A nesting of content types such as
    // "multipart/mixed[multipart/alternative[text/plain,text/html],...]".
    QString structure;
    QString subject;
    QString plain;
    QString html;
    QString folder;
};

// Waits up to 30 seconds for the script and then reads whatever files it left; a failed script
// shows up as empty fields. folder is the given directory, where attachments such as the workbook
// also land, so it must outlive the use of the result.
MailParts readParts(const QString& message, const QTemporaryDir& into) {
    QProcess split;
    split.start(kPython, {script("mailparts.py"), message, into.path()});
    split.waitForFinished(30000);
    return {readText(into.filePath(QStringLiteral("structure.txt"))),
            readText(into.filePath(QStringLiteral("subject.txt"))),
            readText(into.filePath(QStringLiteral("plain.txt"))),
            readText(into.filePath(QStringLiteral("html.html"))), into.path()};
}

// unzip -p writes the member to standard output; an error gives an empty string.
QString unzipped(const QString& zip, const QString& member) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, member});
    unzip.waitForFinished(30000);
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

class DigestTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // A skip in SetUp also skips the test body, and it happens before any certificate or
        // database is made.
        QProcess probe;
        probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")});
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
            GTEST_SKIP() << "python3-aiosmtpd is not installed (scripts/setup-deps.sh)";
        m_certificates = makeTestCertificates(m_dir.path().toStdString());
        m_db = std::make_unique<RankDatabase>(
            DatabaseAddress::file(m_dir.filePath(QStringLiteral("Sort.mdb"))));
    }

    // Settings of the server on port: [Alerts] as given, [Mail] to two addresses.
    IniFile settings(const QString& scheme, int port, const QByteArray& more = {}) {
        // Each call truncates and rewrites the same file, so the newest settings replace the
        // earlier ones. EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions
        // that return void.
        const QString path = m_dir.filePath(QStringLiteral("Setting.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // more comes before From, To and CaFile; since the first of two keys of one name counts, a
        // case can replace those defaults, as "To=" or a different "CaFile=" does.
        file.write("[Alerts]\r\nDropAtLeast=2\r\nRiseAtLeast=2\r\nTopLevels=3,10\r\n"
                   "UrlChanged=1\r\nFailures=1\r\n[Mail]\r\nServer=" +
                   scheme.toLatin1() + "://localhost:" + QByteArray::number(port) + "\r\n" + more +
                   "From=seo@moting.test\r\nTo=boss@moting.test, me@moting.test\r\n"
                   "CaFile=" +
                   QByteArray::fromStdString(m_certificates.caFile) + "\r\n");
        return IniFile(path);
    }

    void on(QDate day) {
        // StoreRank and the result lists date what they store by this clock; the lambda keeps its
        // own copy of day.
        m_db->setToday([day] { return day; });
    }

    // Two days of a site's history with known moves, and the result lists of one keyword.
    void storeHistory() {
        // Yesterday: "seo 工具" at 3 and the bracketed keyword at 12 on engine 1, "外链" at 6 on
        // mobile, and b.cn at 5, a rank that never moves.
        on(kToday.addDays(-1));
        m_db->StoreRank("www.a.cn", gbk("seo 工具"), 0, 3, "https://www.a.cn/1");
        m_db->StoreRank("www.a.cn", gbk("排名 <查询> & 监控"), 1, 12, "https://www.a.cn/2");
        m_db->StoreRank("www.a.cn", gbk("外链"), 0, 6, "https://www.a.cn/old", Device::Mobile);
        m_db->StoreRank("b.cn", gbk("稳定"), 0, 5, "https://b.cn/");
        ResultLists lists(*m_db);
        lists.store({gbk("seo 工具"), 0, Device::Pc},
                    {{1, "https://old.cn/", "t", {}},
                     {2, "https://x.cn/", "t", {}},
                     {3, "https://www.a.cn/1", "t", {}}},
                    LockWait{});
        on(kToday);
        // Today 3 to 11 is a drop of 8 leaving the top 3 and the top 10; 12 to 2 is a rise of 10
        // entering both; "外链" stays at 6 with a new URL; b.cn stays put and so makes no row.
        m_db->StoreRank("www.a.cn", gbk("seo 工具"), 0, 11, "https://www.a.cn/1");
        m_db->StoreRank("www.a.cn", gbk("排名 <查询> & 监控"), 1, 2, "https://www.a.cn/2");
        m_db->StoreRank("www.a.cn", gbk("外链"), 0, 6, "https://www.a.cn/new", Device::Mobile);
        m_db->StoreRank("b.cn", gbk("稳定"), 0, 5, "https://b.cn/");
        std::vector<ListedResult> today;
        for (int i = 1; i <= 10; ++i)
            today.push_back({i, QStringLiteral("https://n%1.cn/").arg(i), "t", {}});
        today[0].url = QStringLiteral("https://old.cn/");
        today.push_back({11, "https://www.a.cn/1", "t", {}});
        lists.store({gbk("seo 工具"), 0, Device::Pc}, today, LockWait{});
    }

    // Holds the certificates, Sort.mdb and Setting.ini of one test.
    QTemporaryDir m_dir;
    TestCertificates m_certificates;
    std::unique_ptr<RankDatabase> m_db;
};

// A digest through STARTTLS with a password, as the user's mail program would see it.
TEST_F(DigestTest, DigestReceivedWithItsPartsTableAndWorkbook) {
    // The server wants the password in UTF-8 while Setting.ini holds it in GBK, so a login
    // succeeds only when the client converts it.
    MailServer server(
        withCertificates(m_certificates, {QStringLiteral("starttls"), QStringLiteral("seo"),
                                          QStringLiteral("秘密 pass")}));
    ASSERT_GT(server.port(), 0);
    storeHistory();
    // One blocked query of b.cn on engine 2: it gives "查询失败：1" in the subject and a row with its
    // keyword in the table.
    const std::vector<FailedQuery> failures = {{{"b.cn", gbk("被拦"), 2, Device::Pc},
                                                Outcome::Blocked,
                                                QStringLiteral("查询中遇到验证页面")}};
    const IniFile ini = settings(QStringLiteral("smtp"), server.port(),
                                 // "秘密 pass" as the file holds it, in GBK.
                                 "User=seo\r\nPassword=\xC3\xD8\xC3\xDC pass\r\n");
    // Today's history, the settings and the day's failures in; an outcome with a state and a text
    // out.
    const DigestOutcome outcome = sendRunDigest(*m_db, ini, kToday, failures);
    ASSERT_EQ(outcome.state, DigestState::Sent) << outcome.text.toStdString();
    EXPECT_EQ(outcome.text, QStringLiteral("摘要邮件已发送到 boss@moting.test, me@moting.test"));
    ASSERT_EQ(server.count(), 1);
    const QString envelope = server.envelope(1);
    EXPECT_TRUE(envelope.contains(QStringLiteral("\"from\": \"seo@moting.test\"")))
        << envelope.toStdString();
    EXPECT_TRUE(
        envelope.contains(QStringLiteral("\"to\": [\"boss@moting.test\", \"me@moting.test\"]")))
        << envelope.toStdString();
    EXPECT_TRUE(envelope.contains(QStringLiteral("\"tls\": true"))) << envelope.toStdString();
    EXPECT_TRUE(envelope.contains(QStringLiteral("\"authenticated\": true")))
        << envelope.toStdString();

    // Every line ASCII and within the length the standard asks for.
    QFile raw(server.message(1));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // Split on LF alone, each line keeps its CR, so 79 is 78 characters and the CR.
    for (const QByteArray& line : bytes.split('\n')) {
        EXPECT_LE(line.size(), 79) << line.toStdString();
        // With a signed char, any byte of 0x80 or above reads negative and fails, as does a NUL.
        for (const char c : line)
            ASSERT_TRUE(c > 0) << line.toStdString();
    }
    // A non-ASCII subject must go as a base64 encoded word in UTF-8.
    EXPECT_TRUE(bytes.contains("Subject: =?UTF-8?B?")) << bytes.left(600).toStdString();

    QTemporaryDir parts;
    const MailParts mail = readParts(server.message(1), parts);
    EXPECT_EQ(mail.structure,
              QStringLiteral("multipart/mixed[multipart/alternative[text/plain,text/html],"
                             "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet]"));
    // Counts traced from storeHistory: one rise, one drop, one entry each into the top 3 and top
    // 10, one exit from each, one URL change and the one failure.
    EXPECT_EQ(mail.subject, QStringLiteral("排名变化：▲1 ▼1，进入前3：1，进入前10：1，跌出前3：1，"
                                           "跌出前10：1，网址变化：1，查询失败：1（2026-05-10）"));
    // The table: one row per query that moved, grouped by site, values escaped.
    EXPECT_TRUE(mail.html.contains(QStringLiteral("<h3>www.a.cn</h3>"))) << mail.html.toStdString();
    // A drop is shown in red and its reasons joined; the next row's rise is green, and its
    // keyword's brackets and ampersand are escaped.
    EXPECT_TRUE(mail.html.contains(QStringLiteral(
        "<tr><td>seo 工具</td><td>百度</td><td>电脑</td><td>3</td><td>11</td>"
        "<td style=\"color:#cf222e\">▼8</td><td></td><td>下降，跌出前3，跌出前10</td></tr>")))
        << mail.html.toStdString();
    EXPECT_TRUE(mail.html.contains(QStringLiteral(
        "<tr><td>排名 &lt;查询&gt; &amp; 监控</td><td>搜狗</td><td>电脑</td><td>12</td><td>2</td>"
        "<td style=\"color:#1a7f37\">▲10</td><td></td><td>上升，进入前3，进入前10</td></tr>")))
        << mail.html.toStdString();
    // Same rank, no arrow and an inherited colour; the URL change shows old and new.
    EXPECT_TRUE(mail.html.contains(QStringLiteral(
        "<td>外链</td><td>百度</td><td>手机</td><td>6</td><td>6</td><td style=\"color:inherit\">"
        "</td><td>https://www.a.cn/old → https://www.a.cn/new</td><td>排名网址变化</td>")))
        << mail.html.toStdString();
    EXPECT_TRUE(mail.html.contains(QStringLiteral("<td>被拦</td>"))) << mail.html.toStdString();
    // b.cn's unmoved keyword gets no row.
    EXPECT_FALSE(mail.html.contains(QStringLiteral("<td>稳定</td>"))) << mail.html.toStdString();
    // No raw bracketed keyword anywhere, so it is escaped in every place the HTML shows it.
    EXPECT_FALSE(mail.html.contains(QStringLiteral("<查询>")));
    // Above the site today and not the day before: n2.cn … n10.cn; old.cn and x.cn are not new.
    EXPECT_TRUE(
        mail.html.contains(QStringLiteral("上方的新对手：n2.cn（seo 工具）、n3.cn（seo 工具）")))
        << mail.html.toStdString();
    EXPECT_TRUE(mail.html.contains(QStringLiteral("n10.cn（seo 工具）</p>")));
    // old.cn was above the site yesterday too, so it appears neither among new competitors nor
    // anywhere else.
    EXPECT_FALSE(mail.html.contains(QStringLiteral("old.cn")));
    // The HTML part as received, for the screenshot of a digest.
    if (const QByteArray saveTo = qgetenv("MT_DIGEST_HTML"); !saveTo.isEmpty()) {
        // Removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(QString::fromLocal8Bit(saveTo));
        QFile::copy(parts.filePath(QStringLiteral("html.html")), QString::fromLocal8Bit(saveTo));
    }
    EXPECT_TRUE(mail.plain.contains(QStringLiteral("seo 工具 | 百度 | 电脑 | 3 → 11 ▼8")))
        << mail.plain.toStdString();

    // The workbook holds the day's four ranks under the history's header.
    const QString workbook = parts.filePath(QStringLiteral("rank-2026-05-10.xlsx"));
    ASSERT_TRUE(QFile::exists(workbook));
    const QString sheet = unzipped(workbook, QStringLiteral("xl/worksheets/sheet1.xml"));
    // A header row and four data rows: the day's four ranks, b.cn's included, not only the ones
    // that moved.
    EXPECT_EQ(sheet.count(QStringLiteral("<row ")), 5) << sheet.toStdString();
    for (const char* cell : {"网址", "上次排名", "www.a.cn", "排名 &lt;查询&gt; &amp; 监控", "外链",
                             "手机", "https://www.a.cn/new", "2026-05-09"})
        EXPECT_TRUE(sheet.contains(QString::fromUtf8(cell))) << cell;
}

// The transport's cases with the test message: each TLS mode, and each failure said clearly.
TEST_F(DigestTest, TestMessageThroughEachModeAndItsFailures) {
    // Bound but never listening, so a connection there is refused.
    DeadPort dead;
    ASSERT_GT(dead.port(), 0);
    struct Case {
        const char* name;
        const char* serverMode; // empty: no server, the dead port
        const char* scheme;
        QByteArray more;   // further [Mail] keys
        const char* error; // empty: sent; else a part of the error
    };
    // "plain" is a server without STARTTLS, which the client refuses unless StartTls=0; the system
    // CA bundle in place of the test CA makes the server's certificate fail verification.
    const Case cases[] = {
        {"STARTTLS", "starttls", "smtp", "User=seo\r\nPassword=pw\r\n", ""},
        {"TLS from the start", "smtps", "smtps", "User=seo\r\nPassword=pw\r\n", ""},
        {"password refused", "starttls", "smtp", "User=seo\r\nPassword=wrong\r\n",
         "服务器拒绝了用户名或密码"},
        {"no STARTTLS offered", "plain", "smtp", "", "不支持 STARTTLS"},
        {"plain when asked", "plain", "smtp", "StartTls=0\r\n", ""},
        {"certificate of an unknown authority", "starttls", "smtp",
         "User=seo\r\nPassword=pw\r\nCaFile=/etc/ssl/certs/ca-certificates.crt\r\n",
         "证书未通过验证"},
        {"server down", "", "smtp", "", "无法连接邮件服务器"},
        {"no recipient", "", "smtp", "To=\r\n", "没有设置收件人"},
        {"not an SMTP address", "", "http", "", "不是 smtp://主机:端口"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MailServer> server;
        int port = dead.port();
        // An empty serverMode leaves no server, and the case connects to the dead port.
        if (*c.serverMode != '\0') {
            // The server asks for a login only when the case gives a user; it always wants "pw",
            // so "wrong" is refused.
            const bool auth = QByteArray(c.more).contains("User=");
            server = std::make_unique<MailServer>(withCertificates(
                m_certificates, MailServer::Options{QString::fromLatin1(c.serverMode),
                                                    auth ? QStringLiteral("seo") : QString(),
                                                    auth ? QStringLiteral("pw") : QString()}));
            ASSERT_GT(server->port(), 0);
            port = server->port();
        }
        // The first of two keys of one name counts: the case's keys come first.
        const QString error = sendTestMail(settings(QString::fromLatin1(c.scheme), port, c.more));
        // Success means exactly one message, and the test message is a single text/plain part.
        if (*c.error == '\0') {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            ASSERT_TRUE(server);
            ASSERT_EQ(server->count(), 1);
            QTemporaryDir parts;
            const MailParts mail = readParts(server->message(1), parts);
            EXPECT_EQ(mail.subject, QStringLiteral("墨汀SEO 测试邮件"));
            EXPECT_EQ(mail.structure, QStringLiteral("text/plain"));
        } else {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
            // A refused login or a failed TLS check must leave nothing saved on the server.
            if (server) {
                EXPECT_EQ(server->count(), 0);
            }
        }
    }
}

// The window's test message: sent on a thread of its own, the answer on the main thread.
TEST_F(DigestTest, TestMessageFromTheWindowAnswersOnTheMainThread) {
    MailServer server(withCertificates(
        m_certificates, {QStringLiteral("smtps"), QStringLiteral("seo"), QStringLiteral("pw")}));
    ASSERT_GT(server.port(), 0);
    const struct {
        QByteArray password;
        QString answer;
    } cases[] = {{"pw", QString()}, {"wrong", QStringLiteral("服务器拒绝了用户名或密码")}};
    for (const auto& c : cases) {
        // Lives on the main thread; the callback is expected to run on this object's thread.
        QObject context;
        QEventLoop loop;
        std::optional<QString> answer;
        bool onMainThread = false;
        startTestMail(settings(QStringLiteral("smtps"), server.port(),
                               "User=seo\r\nPassword=" + c.password + "\r\n"),
                      &context, [&](const QString& error) {
                          answer = error;
                          onMainThread = QThread::currentThread() == context.thread();
                          loop.quit();
                      });
        // Only a guard against a hang: the answer comes long before.
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.answer);
        EXPECT_TRUE(onMainThread);
    }
    // Only the case with the right password delivers a message.
    EXPECT_EQ(server.count(), 1);
}

// No alert and no Always: nothing sent; Always: a digest saying so; a failure is the outcome's,
// never an exception.
TEST_F(DigestTest, SentWhenDueAndFailuresAreTheOutcomes) {
    MailServer server(withCertificates(m_certificates, {}));
    ASSERT_GT(server.port(), 0);
    // The same rank on both days: no alert is due.
    on(kToday.addDays(-1));
    m_db->StoreRank("b.cn", gbk("稳定"), 0, 5, "https://b.cn/");
    on(kToday);
    m_db->StoreRank("b.cn", gbk("稳定"), 0, 5, "https://b.cn/");

    DigestOutcome outcome =
        sendRunDigest(*m_db, settings(QStringLiteral("smtp"), server.port()), kToday, {});
    EXPECT_EQ(outcome.state, DigestState::NotNeeded) << outcome.text.toStdString();
    EXPECT_EQ(server.count(), 0);

    // Always=1 sends even with nothing to alert on, with zero counts in the subject and a line
    // saying so.
    outcome = sendRunDigest(*m_db, settings(QStringLiteral("smtp"), server.port(), "Always=1\r\n"),
                            kToday, {});
    ASSERT_EQ(outcome.state, DigestState::Sent) << outcome.text.toStdString();
    ASSERT_EQ(server.count(), 1);
    QTemporaryDir parts;
    const MailParts mail = readParts(server.message(1), parts);
    EXPECT_EQ(mail.subject, QStringLiteral("排名变化：▲0 ▼0（2026-05-10）"));
    EXPECT_TRUE(mail.html.contains(QStringLiteral("今天没有触发警报的变化")))
        << mail.html.toStdString();

    DeadPort dead;
    // A refused connection is reported in the outcome's state and text, with no exception.
    outcome = sendRunDigest(*m_db, settings(QStringLiteral("smtp"), dead.port(), "Always=1\r\n"),
                            kToday, {});
    EXPECT_EQ(outcome.state, DigestState::Failed);
    EXPECT_TRUE(outcome.text.startsWith(QStringLiteral("摘要邮件未发送: 无法连接邮件服务器")))
        << outcome.text.toStdString();

    // No server set: no mail wanted, whatever the alerts.
    QFile::remove(m_dir.filePath(QStringLiteral("Setting.ini")));
    outcome =
        sendRunDigest(*m_db, IniFile(m_dir.filePath(QStringLiteral("Setting.ini"))), kToday, {});
    EXPECT_EQ(outcome.state, DigestState::NotNeeded);
}

} // namespace
