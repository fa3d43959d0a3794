// The command-line program run as a user runs it: its own process, a temporary program folder,
// the fake engines and a loopback HTTP server on 127.0.0.1.

#include "../folderstate.h"
#include "../xlsxsheet.h"
#include "clirun.h"
#include "fakeengine.h"
#include "store/rankdb.h"
#include "store/resultlists.h"
#include "testserver.h"
#include "text/codepage.h"
#include "text/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

// Readable failures: texts as text, bytes escaped.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << QString::fromLatin1(bytes.toPercentEncoding(" \"/.,:;[]={}")).toStdString()
        << '"';
}

namespace {

using namespace std::chrono_literals;

constexpr char kGbkChinese[] = "\xD6\xD0\xCE\xC4"; // 中文
const QString kEngineNames[] = {QStringLiteral("百度"), QStringLiteral("搜狗"),
                                QStringLiteral("好搜")};

bool writeFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// change: against the day before, as stored ranks get it; empty when nothing is stored.
QString reportLine(const QString& site, int engine, const QString& keyword, int rank,
                   const QString& change = QStringLiteral("新")) {
    return QStringLiteral("\"%1\" 在 %2 关键词 \"%3\" 查询中排名第 %4 位%5\n")
        .arg(site, kEngineNames[engine], keyword)
        .arg(rank)
        .arg(change.isEmpty() ? QString() : QStringLiteral("（%1）").arg(change));
}

QString notFoundLine(const QString& site, int engine, const QString& keyword) {
    return QStringLiteral("\"%1\" 在 %2 关键词 \"%3\" 的前 50 页中未找到\n")
        .arg(site, kEngineNames[engine], keyword);
}

QString servedPages(int engine, const QString& keyword, int last) {
    QStringList out;
    for (int page = 1; page <= last; ++page)
        out << QStringLiteral("%1:%2:%3").arg(engine).arg(page).arg(keyword);
    return out.join(' ');
}

// RFC 4180 records; a field in double quotes may hold commas, doubled quotes and line breaks.
QList<QStringList> parseCsv(const QString& text) {
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record << field;
            field.clear();
        } else if (c == '\n') {
            record << field;
            records << record;
            record.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !record.isEmpty())
        records << (record << field);
    return records;
}

// Terminal cells a text takes: the CJK characters of these tests are two wide.
int terminalCells(const QString& text) {
    int cells = 0;
    for (const char32_t c : text.toUcs4())
        cells += c >= 0x2E80 ? 2 : 1;
    return cells;
}

// ---------------------------------------------------------------------------------------------
// Rank queries through the real browser against the fake engines.

class CliBrowserTest : public testing::Test {
protected:
    void SetUp() override {
        if (browserTestsOff())
            GTEST_SKIP() << "browser tests are switched off in this build";
        m_engine = std::make_unique<FakeEngine>();
        ASSERT_TRUE(writeEngineSettings(m_dir.path(), m_engine->address()));
    }

    ProgramDir m_dir;
    std::unique_ptr<FakeEngine> m_engine;
};

struct RankCase {
    const char* name;
    QStringList engineArgs; // what follows SITE KEYWORD
    int engine;
    QString typed; // the site as given on the command line
    QString keyword;
    int page; // where the fake engine shows the site; 0: nowhere
    int index;
    int rank;
    bool verbose;
};

void PrintTo(const RankCase& c, std::ostream* os) {
    *os << c.name;
}

class CliRankTest : public CliBrowserTest, public testing::WithParamInterface<RankCase> {};

TEST_P(CliRankTest, printsTheReportLineAndStoresTheRank) {
    const RankCase& c = GetParam();
    const QString site = c.typed.trimmed();
    m_engine->place(c.keyword.toStdString(), {"www.target-a.cn", c.page, c.index, false});
    QStringList words{QStringLiteral("rank"), c.typed, c.keyword};
    words << c.engineArgs;
    if (c.verbose)
        words << QStringLiteral("--verbose");

    const Outcome o = runCli(m_dir.args(words));

    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_EQ(o.out, c.rank > 0 ? reportLine(site, c.engine, c.keyword, c.rank)
                                : notFoundLine(site, c.engine, c.keyword));
    const int pages = c.page > 0 ? c.page : 50;
    EXPECT_EQ(served(m_engine->served()), servedPages(c.engine, c.keyword, pages));
    EXPECT_EQ(storedRanks(m_dir.path()), QStringList{stored(site, c.keyword, c.engine, c.rank)});
    // The last page loaded stays behind, as the window leaves it.
    const QByteArray temp = readFileBytes(m_dir.file("temp.txt"));
    EXPECT_TRUE(temp.contains("page-" + QByteArray::number(pages) + "-of-50"))
        << temp.left(200).toStdString();

    if (c.verbose) {
        QString status;
        for (int page = 1; page <= pages; ++page)
            status += QStringLiteral("在第 %1 页中查找\n").arg(page);
        EXPECT_TRUE(o.err.contains(status + QStringLiteral("完成\n"))) << show(o);
    } else {
        // Quiet for cron: neither status texts nor the browser's own messages.
        EXPECT_EQ(o.err, QString()) << show(o);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engines, CliRankTest,
    testing::Values(
        RankCase{"baiduByName",
                 {"--engine", QStringLiteral("百度")},
                 0,
                 "www.target-a.cn",
                 "seo",
                 1,
                 2,
                 3,
                 false},
        RankCase{"baiduByDefault", {}, 0, "www.target-a.cn", "seo", 2, 9, 20, false},
        RankCase{"sogouByChineseNameTrimmedSite",
                 {"--engine", QStringLiteral("搜狗")},
                 1,
                 "  WWW.Target-A.CN ",
                 QStringLiteral("seo 优化"),
                 2,
                 0,
                 11,
                 true},
        RankCase{"haosouByNumber", {"--engine", "2"}, 2, "www.target-a.cn", "seo", 3, 4, 25, false},
        // Characters GBK lacks reach the engine, the report and the history whole.
        RankCase{"keywordGbkLacks",
                 {"--engine", "sogou"},
                 1,
                 "www.target-a.cn",
                 QStringLiteral("naïve 😀"),
                 2,
                 3,
                 14,
                 false},
        RankCase{"notFoundInFiftyPages",
                 {"--engine", "Haosou"},
                 2,
                 "www.target-a.cn",
                 "seo",
                 0,
                 -1,
                 0,
                 false}),
    [](const testing::TestParamInfo<RankCase>& info) { return info.param.name; });

TEST_F(CliBrowserTest, allEnginesInEngineOrder) {
    m_engine->place("seo", {"www.target-a.cn", 1, 4, false});
    const Outcome o = runCli(m_dir.args({"rank", "www.target-a.cn", "seo", "--engine", "all"}));
    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_EQ(o.out, reportLine("www.target-a.cn", 0, "seo", 5) +
                         reportLine("www.target-a.cn", 1, "seo", 5) +
                         reportLine("www.target-a.cn", 2, "seo", 5));
    EXPECT_EQ(served(m_engine->served()), QStringLiteral("0:1:seo 1:1:seo 2:1:seo"));
    EXPECT_EQ(storedRanks(m_dir.path()), (QStringList{stored("www.target-a.cn", "seo", 0, 5),
                                                      stored("www.target-a.cn", "seo", 1, 5),
                                                      stored("www.target-a.cn", "seo", 2, 5)}));
}

TEST_F(CliBrowserTest, storingSwitchedOffStoresNothing) {
    ASSERT_TRUE(writeEngineSettings(m_dir.path(), m_engine->address(), false));
    m_engine->place("seo", {"www.target-a.cn", 1, 0, false});
    const Outcome o = runCli(m_dir.args({"rank", "www.target-a.cn", "seo", "--engine", "sogou"}));
    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_EQ(o.out, reportLine("www.target-a.cn", 1, "seo", 1, {}));
    EXPECT_EQ(storedRanks(m_dir.path()), QStringList());
}

TEST_F(CliBrowserTest, batchRunsTheStandingListInRowAndEngineOrder) {
    {
        RankDatabase db(DatabaseAddress::file(m_dir.file("Sort.mdb")));
        db.insertBatch("www.first.cn", "k1", 0);                  // all three engines
        db.insertBatch("www.second.cn", qStringToGbk("优化"), 3); // 好搜
    }
    m_engine->place("k1", {"www.first.cn", 1, 1, false});
    m_engine->place("优化", {"www.second.cn", 2, 0, false});

    const Outcome o = runCli(m_dir.args({"batch"}));

    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_EQ(o.out, reportLine("www.first.cn", 0, "k1", 2) +
                         reportLine("www.first.cn", 1, "k1", 2) +
                         reportLine("www.first.cn", 2, "k1", 2) +
                         reportLine("www.second.cn", 2, QStringLiteral("优化"), 11));
    EXPECT_EQ(served(m_engine->served()), QStringLiteral("0:1:k1 1:1:k1 2:1:k1 2:1:优化 2:2:优化"));
    EXPECT_EQ(storedRanks(m_dir.path()),
              (QStringList{stored("www.first.cn", "k1", 0, 2), stored("www.first.cn", "k1", 1, 2),
                           stored("www.first.cn", "k1", 2, 2),
                           stored("www.second.cn", QStringLiteral("优化"), 2, 11)}));
}

TEST_F(CliBrowserTest, rankIntoAForeignDatabaseFailsAndLeavesTheFile) {
    const QByteArray access = QByteArray("\0\1\0\0Standard Jet DB\0", 20) + QByteArray(2000, 'x');
    ASSERT_TRUE(writeFileBytes(m_dir.file("Sort.mdb"), access));
    m_engine->place("seo", {"www.target-a.cn", 1, 0, false});
    const Outcome o = runCli(m_dir.args({"rank", "www.target-a.cn", "seo", "--engine", "baidu"}));
    EXPECT_EQ(o.code, 1) << show(o);
    EXPECT_EQ(o.out, QString());
    EXPECT_TRUE(o.err.contains(m_dir.file("Sort.mdb"))) << show(o);
    EXPECT_EQ(readFileBytes(m_dir.file("Sort.mdb")), access);
}

// A rank whose store meets another writer's lock on "Sort.mdb" (an import under way) waits for
// it as long as a page may take, saying so, and stores; a lock held longer fails the query with
// the result that was not stored named.
struct LockedStoreCase {
    const char* name;
    int pageTimeout;                  // seconds
    std::chrono::milliseconds holdOn; // after the result page was served
    int code;
    QString out;
    QString said; // on standard error
    QStringList stored;
};

void PrintTo(const LockedStoreCase& c, std::ostream* os) {
    *os << c.name;
}

class CliLockedStoreTest : public CliBrowserTest,
                           public testing::WithParamInterface<LockedStoreCase> {};

TEST_P(CliLockedStoreTest, aStoreWaitsForTheLockAsLongAsAPageMayTake) {
    const LockedStoreCase& c = GetParam();
    IniFile(m_dir.file("Setting.ini")).writeInteger("SortQuery", "PageTimeout", c.pageTimeout);
    m_engine->place("seo", {"www.target-a.cn", 1, 2, false});
    std::atomic<bool> served = false;
    m_engine->setOnPage([&served](const FakeEngine::Request&) { served = true; });
    // 0 before the lock is taken, 1 while it is held, 2 after.
    std::atomic<int> held = 0;
    std::thread holder([&] {
        RankDatabase db(DatabaseAddress::file(m_dir.file("Sort.mdb")));
        QSqlQuery lock(db.connection());
        if (!lock.exec("BEGIN IMMEDIATE"))
            return;
        held = 1;
        for (int i = 0; i < 2400 && !served; ++i)
            std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(c.holdOn);
        lock.exec("COMMIT");
        held = 2;
    });
    while (held == 0 && holder.joinable())
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(held, 1);

    const Outcome o =
        runCli(m_dir.args({"rank", "www.target-a.cn", "seo", "--engine", "baidu", "--verbose"}));
    const int heldAtTheEnd = held;
    holder.join();

    EXPECT_EQ(o.code, c.code) << show(o);
    EXPECT_EQ(o.out, c.out) << show(o);
    EXPECT_TRUE(o.err.contains(c.said)) << show(o);
    EXPECT_EQ(storedRanks(m_dir.path()), c.stored);
    // A failed run gave up while the lock was still held: it did not wait on past its time.
    EXPECT_EQ(heldAtTheEnd, c.code == 0 ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, CliLockedStoreTest,
    testing::Values(
        // An import of 60,000 rows held the file past SQLite's own 10 s: the rank failed with
        // "database is locked." and its result was lost.
        LockedStoreCase{"anImportLongerThanTheFilesOwnTimeOut",
                        60,
                        13s,
                        0,
                        reportLine("www.target-a.cn", 0, "seo", 3),
                        QStringLiteral("完成\n数据库被占用，等待写入…\n完成\n"),
                        {stored("www.target-a.cn", "seo", 0, 3)}},
        // The query fails, its lost result named; a run of more queries goes on.
        LockedStoreCase{
            "aLockOutlastingThePageTimeOut",
            3,
            10s,
            4,
            QStringLiteral("\"www.target-a.cn\" 在 百度 关键词 \"seo\" 查询失败，没有结果: "
                           "结果（排名第 3 位）未能存入数据库: database is locked\n"),
            QStringLiteral("数据库被占用，等待写入…\n"),
            {}}),
    [](const testing::TestParamInfo<LockedStoreCase>& info) { return info.param.name; });

// The browser's processes of this test process's orphans (it is their subreaper) that still
// run; those that ended are reaped.
QList<pid_t> browserProcessesLeft() {
    QList<pid_t> running;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...
        const QByteArray stat = file.readAll();
        const qsizetype close = stat.lastIndexOf(')');
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (close < 0 || rest.size() < 2 || rest[1].toInt() != getpid() ||
            !stat.contains("QtWebEngine"))
            continue;
        if (rest[0] == "Z")
            waitpid(pid, nullptr, WNOHANG);
        else
            running << pid;
    }
    return running;
}

// The program's browser processes end with it (this process was their subreaper, and stops
// being one); any left are failed and killed.
void expectNoBrowserProcessesLeft() {
    QList<pid_t> left = browserProcessesLeft();
    for (int i = 0; i < 100 && !left.isEmpty(); ++i) {
        std::this_thread::sleep_for(100ms);
        left = browserProcessesLeft();
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_EQ(left, QList<pid_t>()) << "browser processes outlived the program";
    for (const pid_t p : left)
        ::kill(p, SIGKILL);
}

// Ctrl+C or SIGTERM while a result page stalls ends the run at once: the page is abandoned,
// nothing of the query is stored, and the browser's processes end with the program.
class CliInterruptTest : public CliBrowserTest, public testing::WithParamInterface<int> {};

TEST_P(CliInterruptTest, aSignalDuringARankEndsItAtOnceWithoutStoring) {
    // Shared with the engine's thread, which may answer after this test's body has ended.
    struct Stall {
        std::atomic<qint64> pid{0};
        std::atomic<bool> released{false};
        std::atomic<bool> pageAnswered{false};
    };
    const auto stall = std::make_shared<Stall>();
    // Page 3 stalls for longer than the program is given to end; the signal comes meanwhile.
    m_engine->setOnPage([stall, signal = GetParam()](const FakeEngine::Request& r) {
        if (r.page != 3)
            return;
        if (stall->pid > 0)
            ::kill(static_cast<pid_t>(stall->pid.load()), signal);
        for (int i = 0; i < 3000 && !stall->released; ++i)
            std::this_thread::sleep_for(100ms);
        stall->pageAnswered = true;
    });
    // Orphaned browser processes come to this process, to be seen.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const Outcome o = runCli(m_dir.args({"rank", "www.nowhere.cn", "seo"}),
                             [&stall](qint64 id) { stall->pid = id; });
    const bool stalledStill = !stall->pageAnswered;
    stall->released = true;
    EXPECT_EQ(o.code, 128 + GetParam()) << show(o);
    EXPECT_TRUE(stalledStill) << "the program waited for the stalled page";
    EXPECT_EQ(o.out, QString());
    EXPECT_EQ(o.err, QStringLiteral("interrupted\n"));
    EXPECT_EQ(m_engine->pagesServed(), 3); // the third never answered
    EXPECT_EQ(storedRanks(m_dir.path()), QStringList());
    expectNoBrowserProcessesLeft();
}

// SIGTERM while a result page runs a script that never ends (with a minute's page time-out)
// ends the program at once, and the browser's processes with it.
TEST_F(CliBrowserTest, aSignalDuringAnEndlessPageScriptEndsAtOnce) {
    m_engine->setMarkup(FakeEngine::Markup::Today);
    ASSERT_TRUE(writeEngineSettings(m_dir.path(), m_engine->address(), true, false));
    m_engine->plan("seo", {.trouble = {{1, FakeEngine::Trouble::EndlessScriptAfterLoad}}});
    std::atomic<qint64> pid{0};
    std::thread signaller;
    // The signal comes once the page has loaded and its script runs.
    m_engine->setOnPage([&](const FakeEngine::Request&) {
        signaller = std::thread([&pid] {
            std::this_thread::sleep_for(2500ms);
            if (pid > 0)
                ::kill(static_cast<pid_t>(pid.load()), SIGTERM);
        });
    });
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QElapsedTimer clock;
    clock.start();
    const Outcome o =
        runCli(m_dir.args({"rank", "www.nowhere.cn", "seo"}), [&pid](qint64 id) { pid = id; });
    const qint64 took = clock.elapsed();
    if (signaller.joinable())
        signaller.join();
    EXPECT_EQ(o.code, 128 + SIGTERM) << show(o);
    EXPECT_EQ(o.err, QStringLiteral("interrupted\n"));
    // The signal came after 2.5 s; a wait for the script's answer would take a minute.
    EXPECT_LT(took, 20000);
    std::printf("[ info ] ended %lld ms after it started\n", static_cast<long long>(took));
    expectNoBrowserProcessesLeft();
}

INSTANTIATE_TEST_SUITE_P(Signals, CliInterruptTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == SIGINT ? "ctrlC" : "terminate";
                         });

// ---------------------------------------------------------------------------------------------
// Sending against a loopback server.

struct SendCase {
    const char* name;
    QStringList options;
    QByteArray settingsBefore; // empty: no settings file
    int threads;               // saved
    int passes;
    int fetched;
    int succeeded;
};

void PrintTo(const SendCase& c, std::ostream* os) {
    *os << c.name;
}

class CliSendTest : public testing::TestWithParam<SendCase> {};

TEST_P(CliSendTest, sendsSavesTheSettingsAndLogsEachSuccess) {
    const SendCase& c = GetParam();
    TestServer server;
    server.setHandler([](const std::string& request) {
        return TestResponse::raw(request.starts_with("GET /ok/")
                                     ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"
                                     : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    ProgramDir dir;
    const std::string base = server.url("");
    ASSERT_TRUE(writeFileBytes(dir.file("Url.txt"), "a.example/\r\nwww.b.example\r\n"));
    ASSERT_TRUE(writeFileBytes(
        dir.file("SL.txt"),
        QByteArray::fromStdString("9" + base + "/ok/{@url}\r\n9" + base + "/bad/{_url}\r\n")));
    ASSERT_TRUE(writeFileBytes(dir.file("SendLog.txt"), "from an earlier run\r\n"));
    if (!c.settingsBefore.isEmpty()) {
        ASSERT_TRUE(writeFileBytes(dir.file("Setting.ini"), c.settingsBefore));
    }

    const Outcome o = runCli(dir.args(QStringList{"send"} + c.options));

    ASSERT_EQ(o.code, 0) << show(o);
    // The "bad" template fails for every site: one dead template.
    EXPECT_EQ(
        o.out,
        QStringLiteral(
            "fetched %1 URLs, %2 succeeded\n完成: 成功 %2 / 共 %1; 有效外链 0; 失效模板 1 个\n")
            .arg(c.fetched)
            .arg(c.succeeded));
    const QByteArray report = readFileBytes(dir.file("SendReport.csv"));
    EXPECT_TRUE(
        report.contains(QStringLiteral("\r\n2,9%1/bad/{_url},%2,0,HTTP 404,%2,0,0,0,0,0,失效\r\n")
                            .arg(QString::fromStdString(base))
                            .arg(c.fetched / 2)
                            .toUtf8()))
        << report.constData();
    // Standard error is no terminal here: no progress counter in a log.
    EXPECT_EQ(o.err, QString());
    EXPECT_EQ(server.connectionCount(), c.fetched);
    const QList<QByteArray> log = readFileBytes(dir.file("SendLog.txt")).split('\n');
    ASSERT_EQ(log.size(), c.succeeded + 1) << log.join('\n').toStdString();
    const QRegularExpression line(
        QStringLiteral("^%1/ok/(a\\.example|www\\.b\\.example)\\t\\d{1,2}"
                       ":\\d\\d:\\d\\d\\r$")
            .arg(QRegularExpression::escape(QString::fromStdString(base))));
    for (qsizetype i = 0; i + 1 < log.size(); ++i)
        EXPECT_TRUE(line.match(QString::fromLatin1(log[i])).hasMatch()) << log[i].toStdString();
    EXPECT_EQ(readFileBytes(dir.file("Setting.ini")),
              QStringLiteral("[Setting]\r\nThreadCount=%1\r\nSendCount=%2\r\n")
                  .arg(c.threads)
                  .arg(c.passes)
                  .toLatin1());
    // The run tidies the list for itself; the file keeps what the user saved.
    EXPECT_EQ(readFileBytes(dir.file("Url.txt")), QByteArray("a.example/\r\nwww.b.example\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CliSendTest,
    testing::Values(
        SendCase{"optionsGiven", {"--threads", "3", "--passes", "2"}, {}, 3, 2, 8, 4},
        SendCase{"storedSettings", {}, "[Setting]\r\nThreadCount=5\r\nSendCount=1\r\n", 5, 1, 4, 2},
        SendCase{"defaults", {}, {}, 8, 2, 8, 4},
        SendCase{"optionsBroughtIntoRange",
                 {"--threads", "99", "--passes", "0"},
                 "[Setting]\r\nThreadCount=5\r\nSendCount=3\r\n",
                 20,
                 1,
                 4,
                 2}),
    [](const testing::TestParamInfo<SendCase>& info) { return info.param.name; });

TEST(CliSend, keepsTheOtherSettings) {
    TestServer server;
    ProgramDir dir;
    ASSERT_TRUE(writeFileBytes(dir.file("Url.txt"), "a.example\r\n"));
    ASSERT_TRUE(
        writeFileBytes(dir.file("SL.txt"), QByteArray::fromStdString("9" + server.url("/{@url}"))));
    ASSERT_TRUE(writeFileBytes(dir.file("Setting.ini"),
                               "[SortQuery]\r\nQuerySleep=0\r\n[Setting]\r\nSendCount=7\r\n"));
    const Outcome o = runCli(dir.args({"send", "--threads", "2", "--verbose"}));
    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_EQ(o.out,
              QStringLiteral(
                  "fetched 7 URLs, 7 succeeded\n完成: 成功 7 / 共 7; 有效外链 0; 失效模板 0 个\n"));
    // The status texts: each URL as a worker takes it, then the end.
    const QString url = QString::fromStdString(server.url("/a.example"));
    EXPECT_EQ(o.err.count(url + '\n'), 7) << show(o);
    EXPECT_TRUE(o.err.endsWith(QStringLiteral("完成\n"))) << show(o);
    EXPECT_EQ(readFileBytes(dir.file("Setting.ini")),
              QByteArray("[SortQuery]\r\nQuerySleep=0\r\n[Setting]\r\nSendCount=7\r\n"
                         "ThreadCount=2\r\n"));
    EXPECT_EQ(dir.entries(),
              (QStringList{"SL.txt", "SendLog.txt", "SendReport.csv", "Setting.ini", "Url.txt"}));
}

// FollowRedirects in the settings reaches the fetch: a redirected template works with it and is
// a failure without it.
TEST(CliSend, followsRedirectsWhenTheSettingsSaySo) {
    TestServer server;
    server.setHandler([](const std::string& request) {
        return TestResponse::raw(
            request.starts_with("GET /r/")
                ? "HTTP/1.1 302 Found\r\nLocation: /ok/\r\nContent-Length: 0\r\n\r\n"
                : "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    const struct {
        const char* settings;
        const char* out;
    } cases[] = {
        {"[Setting]\r\nSendCount=1\r\n",
         "fetched 1 URLs, 0 succeeded\n完成: 成功 0 / 共 1; 有效外链 0; 失效模板 1 个\n"},
        {"[Setting]\r\nSendCount=1\r\nFollowRedirects=1\r\n",
         "fetched 1 URLs, 1 succeeded\n完成: 成功 1 / 共 1; 有效外链 0; 失效模板 0 个\n"},
    };
    for (const auto& c : cases) {
        ProgramDir dir;
        ASSERT_TRUE(writeFileBytes(dir.file("Url.txt"), "a.example\r\n"));
        ASSERT_TRUE(writeFileBytes(dir.file("SL.txt"),
                                   QByteArray::fromStdString("5" + server.url("/r/{@url}"))));
        ASSERT_TRUE(writeFileBytes(dir.file("Setting.ini"), c.settings));
        const Outcome o = runCli(dir.args({"send"}));
        EXPECT_EQ(o.code, 0) << show(o);
        EXPECT_EQ(o.out, QString::fromUtf8(c.out)) << c.settings;
    }
}

// Two runs on one folder: the second is refused and the first one's log stays whole.
TEST(CliSend, aSecondRunOnTheFolderIsRefused) {
    TestServer server;
    server.setDefaultResponse(TestResponse::silent());
    ProgramDir dir;
    ASSERT_TRUE(writeFileBytes(dir.file("Url.txt"), "a.example\r\nb.example\r\n"));
    ASSERT_TRUE(
        writeFileBytes(dir.file("SL.txt"), QByteArray::fromStdString("5" + server.url("/{@url}"))));
    Outcome second;
    const Outcome first = runCli(dir.args({"send", "--threads", "2"}), [&](qint64 pid) {
        EXPECT_TRUE(server.waitForConnections(2, 60s));
        second = runCli(dir.args({"send"}));
        ::kill(static_cast<pid_t>(pid), SIGINT);
    });
    EXPECT_EQ(first.code, 130) << show(first);
    EXPECT_EQ(second.code, 1) << show(second);
    EXPECT_EQ(second.err,
              QStringLiteral("另一个群发正在 %1/ 中进行，请等它结束后再开始.\n").arg(dir.path()))
        << show(second);
    EXPECT_EQ(second.out, QString());
}

// A disk that fills during the run: the run ends, says which file and why, and counts only the
// lines that are in the log, each one whole.
TEST(CliSend, fullDiskEndsTheRunAndIsSaid) {
    TestServer server;
    ProgramDir dir;
    QByteArray sites;
    for (int i = 0; i < 300; ++i)
        sites += "s" + QByteArray::number(i) + ".example\r\n";
    ASSERT_TRUE(writeFileBytes(dir.file("Url.txt"), sites));
    ASSERT_TRUE(
        writeFileBytes(dir.file("SL.txt"), QByteArray::fromStdString("5" + server.url("/{@url}"))));
    const Outcome o = runCli(dir.args({"send", "--threads", "4", "--passes", "1"}), {}, 4096);
    EXPECT_EQ(o.code, 1) << show(o);
    EXPECT_EQ(
        o.err,
        QStringLiteral("Cannot write file %1: File too large.\n").arg(dir.file("SendLog.txt")))
        << show(o);
    const QByteArray log = readFileBytes(dir.file("SendLog.txt"));
    EXPECT_LE(log.size(), 4096);
    EXPECT_TRUE(log.endsWith("\r\n"));
    const QRegularExpression counts(QStringLiteral("^fetched (\\d+) URLs, (\\d+) succeeded\n"));
    const QRegularExpressionMatch match = counts.match(o.out);
    ASSERT_TRUE(match.hasMatch()) << show(o);
    EXPECT_EQ(match.captured(2).toLongLong(), log.count("\r\n"));
    EXPECT_LT(match.captured(1).toInt(), 300);
}

// The same on a real full disk: a small tmpfs mounted over the program folder (as root; where
// mounting is not allowed the test says so and is skipped).
TEST(CliSend, fullTmpfsEndsTheRunAndIsSaid) {
    TestServer server;
    ProgramDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    if (mount("tmpfs", folder.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                     << "); the file size limit test covers a full disk";
    struct Unmount {
        QByteArray folder;
        ~Unmount() { umount2(folder.constData(), MNT_DETACH); }
    } unmount{folder};
    QByteArray sites;
    for (int i = 0; i < 300; ++i)
        sites += "s" + QByteArray::number(i) + ".example\r\n";
    ASSERT_TRUE(writeFileBytes(dir.file("Url.txt"), sites));
    QByteArray templates;
    for (int t = 0; t < 10; ++t)
        templates += QByteArray::fromStdString(
            "5" + server.url("/t" + std::to_string(t) + "/{@url}") + "\r\n");
    ASSERT_TRUE(writeFileBytes(dir.file("SL.txt"), templates));
    const Outcome o = runCli(dir.args({"send", "--threads", "4", "--passes", "1"}));
    EXPECT_EQ(o.code, 1) << show(o);
    EXPECT_EQ(o.err, QStringLiteral("Cannot write file %1: No space left on device.\n")
                         .arg(dir.file("SendLog.txt")))
        << show(o);
    const QByteArray log = readFileBytes(dir.file("SendLog.txt"));
    EXPECT_TRUE(log.endsWith("\r\n"));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^fetched (\\d+) URLs, (\\d+) succeeded\n")).match(o.out);
    ASSERT_TRUE(match.hasMatch()) << show(o);
    EXPECT_EQ(match.captured(2).toLongLong(), log.count("\r\n"));
    EXPECT_LT(match.captured(1).toInt(), 3000);
}

// Each command's --help names its own options and those of every command, no other.
TEST(CliHelp, eachCommandListsItsOwnOptions) {
    const struct {
        const char* command;
        QStringList own;
    } cases[] = {
        {"rank", {"--engine", "--device"}},
        {"batch", {}},
        {"send", {"--threads", "--passes"}},
        {"history",
         {"--limit", "--csv", "--xlsx", "--chart", "--site", "--keyword", "--import", "--device",
          "--serp", "--engine", "--date"}},
        {"sites", {}},
        {"templates", {"--threads"}},
        {"competitors", {"--site", "--days", "--csv"}},
    };
    const QStringList all = {"--engine", "--threads", "--passes", "--limit",   "--csv",
                             "--xlsx",   "--chart",   "--site",   "--keyword", "--import",
                             "--device", "--serp",    "--date",   "--days"};
    for (const auto& c : cases) {
        const Outcome o = runCli({c.command, "--help"});
        EXPECT_EQ(o.code, 0) << show(o);
        EXPECT_TRUE(o.out.startsWith(QStringLiteral("usage: moting-seo-cli %1 [options]\n")
                                         .arg(QString::fromLatin1(c.command))))
            << show(o);
        for (const QString& option : all)
            EXPECT_EQ(o.out.contains(option + QLatin1Char(' ')) ||
                          o.out.contains(option + QLatin1Char(']')),
                      c.own.contains(option))
                << c.command << " " << option.toStdString();
        for (const char* common : {"--dir DIR", "--verbose", "--help"})
            EXPECT_TRUE(o.out.contains(QLatin1String(common))) << c.command;
    }
    const Outcome all_ = runCli({"--help"});
    EXPECT_TRUE(all_.out.startsWith(QStringLiteral("usage: moting-seo-cli COMMAND [options]\n")));
    for (const QString& option : all)
        EXPECT_TRUE(all_.out.contains(option)) << option.toStdString();
}

// send --verify fetches each logged URL again and tells what its page proves now: a lookup
// page that dropped the site since reads 无效, one still linking 有效; nothing is logged.
TEST(CliSend, verifyChecksTheLastRunsLog) {
    std::atomic<bool> dropped{false};
    TestServer server;
    server.setHandler([&dropped](const std::string& request) {
        const bool lookup = request.starts_with("GET /lookup/");
        const std::string body =
            lookup && dropped ? "<p>no data</p>" : "<a href=\"http://www.a.example/\">a</a>";
        return TestResponse::raw("HTTP/1.1 200 OK\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    ProgramDir dir;
    const std::string base = server.url("");
    ASSERT_TRUE(writeFileBytes(dir.file("Url.txt"), "www.a.example\r\n"));
    ASSERT_TRUE(writeFileBytes(
        dir.file("SL.txt"),
        QByteArray::fromStdString("9" + base + "/lookup/{@url}\r\n9" + base + "/list/{_url}\r\n")));
    ASSERT_TRUE(writeFileBytes(dir.file("Setting.ini"), "[Setting]\r\nSendCount=2\r\n"));
    const Outcome sent = runCli(dir.args({"send"}));
    ASSERT_EQ(sent.code, 0) << show(sent);
    EXPECT_TRUE(
        sent.out.endsWith(QStringLiteral("完成: 成功 4 / 共 4; 有效外链 4; 失效模板 0 个\n")))
        << show(sent);
    const QByteArray log = readFileBytes(dir.file("SendLog.txt"));

    dropped = true;
    const Outcome o = runCli(dir.args({"send", "--verify", "--threads", "2"}));
    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_EQ(o.out, QStringLiteral("verified 4 URLs, 4 succeeded\n"
                                    "完成: 成功 4 / 共 4; 有效外链 2; 失效模板 0 个\n"));
    EXPECT_EQ(readFileBytes(dir.file("SendLog.txt")), log);
    const QString report = QString::fromUtf8(readFileBytes(dir.file("VerifyReport.csv")));
    EXPECT_TRUE(report.contains(QStringLiteral("\r\n1,9%1/lookup/{@url},2,2,,,0,0,2,0,0,无效\r\n")
                                    .arg(QString::fromStdString(base))))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("\r\n2,9%1/list/{_url},2,2,,,2,0,0,0,0,有效\r\n")
                                    .arg(QString::fromStdString(base))))
        << report.toStdString();

    // Wrong usage, and nothing to verify.
    EXPECT_EQ(runCli(dir.args({"send", "--verify", "--passes", "2"})).code, 2);
    QFile::remove(dir.file("SendLog.txt"));
    const Outcome none = runCli(dir.args({"send", "--verify"}));
    EXPECT_EQ(none.code, 1) << show(none);
    EXPECT_TRUE(none.err.contains(QStringLiteral("Nothing to verify"))) << show(none);
}

// One fetch per template, with the first site it suits; a table of what works, no log.
TEST(CliTemplates, checkSaysWhichTemplatesWork) {
    TestServer server;
    server.setHandler([](const std::string& request) {
        return TestResponse::raw(request.starts_with("GET /ok/")
                                     ? "HTTP/1.1 200 OK\r\nContent-Length: 32\r\n\r\n"
                                       "<a href=\"//www.a.example/\">a</a>"
                                     : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    ProgramDir dir;
    ASSERT_TRUE(writeFileBytes(dir.file("Url.txt"), "www.a.example\r\nb.example\r\n"));
    const std::string base = server.url("");
    ASSERT_TRUE(writeFileBytes(dir.file("SL.txt"),
                               QByteArray::fromStdString("9" + base + "/ok/{@url}\r\n# note\r\n1" +
                                                         base + "/gone/{@url}\r\n0" + base +
                                                         "/never/{@url}\r\n")));
    const Outcome o = runCli(dir.args({"templates", "check"}));
    ASSERT_EQ(o.code, 0) << show(o);
    const QStringList lines = o.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << show(o);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("行号"))) << show(o);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^1 +可用 +有效 +9http://")).match(lines[1]).hasMatch())
        << show(o);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^3 +HTTP 404 +失效 +1http://"))
                    .match(lines[2])
                    .hasMatch())
        << show(o);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^4 +无适用网址 +0http://")).match(lines[3]).hasMatch())
        << show(o);
    EXPECT_EQ(lines[4], QStringLiteral("可用 1 个; 失效 1 个; 有效 1 个, 无效 0 个"));
    std::vector<std::string> targets;
    for (const std::string& request : server.requests())
        targets.push_back(request.substr(4, request.find(' ', 4) - 4));
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"/gone/b.example", "/ok/www.a.example"}));
    EXPECT_EQ(dir.entries(), (QStringList{"SL.txt", "Url.txt"}));
}

TEST(CliSend, ctrlCEndsTheRun) {
    TestServer server;
    server.setDefaultResponse(TestResponse::silent());
    ProgramDir dir;
    QByteArray sites;
    for (int i = 0; i < 40; ++i)
        sites += "s" + QByteArray::number(i) + ".example\r\n";
    ASSERT_TRUE(writeFileBytes(dir.file("Url.txt"), sites));
    ASSERT_TRUE(
        writeFileBytes(dir.file("SL.txt"), QByteArray::fromStdString("5" + server.url("/{@url}"))));
    const Outcome o = runCli(dir.args({"send", "--threads", "4"}), [&server](qint64 pid) {
        // Every worker waits on a server that never answers.
        EXPECT_TRUE(server.waitForConnections(4, 60s));
        ::kill(static_cast<pid_t>(pid), SIGINT);
    });
    EXPECT_EQ(o.code, 130) << show(o);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^fetched [0-4] URLs, 0 succeeded\n"
                                                  "已停止: 成功 0 / 共 0; 有效外链 0\n$"))
                    .match(o.out)
                    .hasMatch())
        << show(o);
    EXPECT_LT(server.connectionCount(), 40);
    EXPECT_FALSE(QFile::exists(dir.file("SendLog.txt")));
}

// Today's markup: each outcome is printed as it is, and the exit code says the worst of them.
class CliTodayTest : public CliBrowserTest {
protected:
    void SetUp() override {
        CliBrowserTest::SetUp();
        if (IsSkipped())
            return;
        m_engine->setMarkup(FakeEngine::Markup::Today);
        ASSERT_TRUE(writeEngineSettings(m_dir.path(), m_engine->address(), true, false));
    }
};

// The phone page with --device: a rank of its own, stored as the phone's; "all" asks both pages
// of each engine that has a phone page; an engine without one, asked by name, fails saying what
// to add; a device that is none is a usage error.
TEST_F(CliTodayTest, devicesOnTheCommandLine) {
    ASSERT_TRUE(writeEngineSettings(m_dir.path(), m_engine->address(), true, false,
                                    "BaiduMobileAddress=" + m_engine->mobileAddress() +
                                        "\r\nHaosouMobileAddress=" + m_engine->mobileAddress() +
                                        "\r\n"));
    m_engine->plan("seo", FakeEngine::TodayPlan{.placed = {{{1, 3}, "https://target.cn/"}}});
    m_engine->planMobile("seo", FakeEngine::TodayPlan{.placed = {{{1, 0}, "https://target.cn/m"}}});
    const struct {
        const char* name;
        QStringList options;
        int code;
        QStringList lines; // parts of each line of standard output, in order
        int phonePages;    // phone pages served
    } cases[] = {
        {"the phone page", {"--device", "mobile"}, 0, {"百度（手机）"}, 1},
        {"both pages", {"--device", "all"}, 0, {"百度", "百度（手机）"}, 1},
        {"an engine without a phone page",
         {"--engine", "sogou", "--device", "mobile"},
         4,
         {"SogouMobileAddress"},
         0},
        {"every engine on the phone: those that have one",
         {"--engine", "all", "--device", "mobile"},
         0,
         {"百度（手机）", "好搜（手机）"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto phonePages = [this] {
            const std::vector<FakeEngine::Request> served = m_engine->served();
            return static_cast<int>(
                std::count_if(served.begin(), served.end(),
                              [](const FakeEngine::Request& r) { return r.mobile; }));
        };
        const int phoneBefore = phonePages();
        const Outcome o = runCli(m_dir.args(QStringList{"rank", "target.cn", "seo"} + c.options));
        EXPECT_EQ(o.code, c.code) << show(o);
        const QStringList lines = o.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), c.lines.size()) << show(o);
        for (qsizetype i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].contains(c.lines[i])) << show(o);
        EXPECT_EQ(phonePages() - phoneBefore, c.phonePages);
    }
    // The phone's result is a row of its own beside the desktop's.
    RankDatabase db(DatabaseAddress::file(m_dir.file("Sort.mdb")));
    QStringList devices;
    for (const RankDatabase::HistoryRow& row : db.historyRows(10))
        devices << deviceKey(row.device) + ":" + QString::number(row.engine) + ":" +
                       QString::number(row.rank);
    devices.sort();
    EXPECT_EQ(devices, (QStringList{"mobile:0:1", "mobile:2:1", "pc:0:4"}));

    const Outcome refused =
        runInProcess(m_dir.args({"rank", "target.cn", "seo", "--device", "tablet"}));
    EXPECT_EQ(refused.code, 2) << show(refused);
    EXPECT_TRUE(refused.err.startsWith(QStringLiteral("unknown device \"tablet\"")))
        << show(refused);
}

// A run keeps the list it read, and first removes the lists older than the settings keep.
TEST_F(CliTodayTest, aRunKeepsItsListAndRemovesOldOnes) {
    IniFile(m_dir.file("Setting.ini")).writeInteger("SortQuery", "SnapshotDays", 30);
    m_engine->plan(
        "seo", FakeEngine::TodayPlan{.placed = {{{1, 3}, "https://target.cn/"}}, .lastPage = 1});
    const ListKey key{"seo", 0, Device::Pc};
    const QDate today = QDate::currentDate();
    {
        RankDatabase db(DatabaseAddress::file(m_dir.file("Sort.mdb")));
        for (const int age : {31, 30}) {
            db.setToday([&] { return today.addDays(-age); });
            ResultLists(db).store(key, {{1, QStringLiteral("https://old.cn/"), {}, {}}},
                                  LockWait{});
        }
    }
    const Outcome o = runCli(m_dir.args({"rank", "target.cn", "seo"}));
    EXPECT_EQ(o.code, 0) << show(o);
    RankDatabase db(DatabaseAddress::file(m_dir.file("Sort.mdb")));
    ResultLists lists(db);
    EXPECT_EQ(lists.days(key), (std::vector<QDate>{today, today.addDays(-30)}));
    const std::vector<ListedResult> read = lists.list(key, today);
    ASSERT_EQ(read.size(), 10u);
    EXPECT_EQ(read[3].url, QStringLiteral("https://target.cn/"));
    // The run's end made today's competitor summary: nothing is left for a later answer.
    QSqlQuery summaries(db.connection());
    ASSERT_TRUE(summaries.exec(QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM CompetitorStale), Web, QueryDate FROM CompetitorDay")));
    ASSERT_TRUE(summaries.next());
    EXPECT_EQ(summaries.value(0).toInt(), 0);
    EXPECT_EQ(summaries.value(1).toString(), QStringLiteral("target.cn"));
    EXPECT_EQ(summaries.value(2).toString(), today.toString(Qt::ISODate));
    EXPECT_EQ(lists.competitors("target.cn", today, today).size(), 3u);
}

// batch follows each row's device, a phone page read once for every row that asks it; the
// workers' list of the day and batch --status count each device's queries.
TEST_F(CliTodayTest, batchFollowsEachRowsDevice) {
    ASSERT_TRUE(writeEngineSettings(m_dir.path(), m_engine->address(), true, false,
                                    "BaiduMobileAddress=" + m_engine->mobileAddress() +
                                        "\r\nHaosouMobileAddress=" + m_engine->mobileAddress() +
                                        "\r\n"));
    m_engine->plan("seo", FakeEngine::TodayPlan{.placed = {{{1, 3}, "https://target.cn/"}}});
    m_engine->planMobile("seo",
                         FakeEngine::TodayPlan{.placed = {{{1, 0}, "https://target.cn/m"},
                                                          {{1, 4}, "https://www.target.cn/"}}});
    {
        RankDatabase db(DatabaseAddress::file(m_dir.file("Sort.mdb")));
        db.insertBatch("target.cn", "seo", 1, DeviceChoice::Both);
        db.insertBatch("www.target.cn", "seo", 1, DeviceChoice::Mobile);
        db.insertBatch("target.cn", "seo", 3, DeviceChoice::Mobile);
    }
    auto pagesServed = [this] {
        QStringList pages;
        for (const FakeEngine::Request& r : m_engine->served())
            pages << QString::number(r.engine) + (r.mobile ? "m" : "");
        pages.sort();
        return pages;
    };
    auto expectLines = [](const Outcome& o) {
        EXPECT_EQ(o.code, 0) << show(o);
        const QStringList lines = o.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4) << show(o);
        QStringList phone;
        for (const QString& line : lines)
            if (line.contains(QStringLiteral("（手机）")))
                phone << line;
        EXPECT_EQ(phone.size(), 3) << show(o);
    };

    // A worker claims a keyword, engine and device at a time.
    const Outcome worker = runCli(m_dir.args({"batch", "--worker", "w1"}));
    expectLines(worker);
    EXPECT_EQ(pagesServed(), (QStringList{"0", "0m", "2m"}));
    const Outcome status = runInProcess(m_dir.args({"batch", "--status"}));
    EXPECT_EQ(status.code, 0) << show(status);
    const QStringList said = status.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(said.size(), 3) << show(status);
    EXPECT_TRUE(said[0].contains("done 4,")) << show(status);
    EXPECT_TRUE(said[1].startsWith("  pc: done 1,")) << show(status);
    EXPECT_TRUE(said[2].startsWith("  mobile: done 3,")) << show(status);

    // The whole list in one run.
    expectLines(runCli(m_dir.args({"batch"})));
    EXPECT_EQ(pagesServed(), (QStringList{"0", "0", "0m", "0m", "2m", "2m"}));
    RankDatabase db(DatabaseAddress::file(m_dir.file("Sort.mdb")));
    QStringList rows;
    for (const RankDatabase::HistoryRow& row : db.historyRows(10))
        rows << QStringLiteral("%1|%2|%3|%4")
                    .arg(gbkToQString(row.site), deviceKey(row.device))
                    .arg(row.engine)
                    .arg(row.rank);
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"target.cn|mobile|0|1", "target.cn|mobile|2|1", "target.cn|pc|0|4",
                                 "www.target.cn|mobile|0|1"}));
}

TEST_F(CliTodayTest, outcomesAndExitCodes) {
    using Plan = FakeEngine::TodayPlan;
    using Trouble = FakeEngine::Trouble;
    const std::string url = "https://www.target.cn/a?b=1&c=2";
    m_engine->plan("ranked", Plan{.placed = {{{2, 3}, url}}});
    m_engine->plan("absent", Plan{.lastPage = 2});
    m_engine->plan("blocked", Plan{.trouble = {{2, Trouble::Captcha302}}});
    m_engine->plan("failed", Plan{.trouble = {{1, Trouble::ServerError}}});
    const QString prefix = QStringLiteral("\"www.target.cn\" 在 百度 关键词 ");
    const struct {
        const char* keyword;
        int code;
        QString line;
    } cases[] = {
        {"ranked", 0,
         prefix + QStringLiteral("\"ranked\" 查询中排名第 14 位（新） ") +
             QString::fromStdString(url)},
        {"absent", 0, prefix + QStringLiteral("\"absent\" 的前 2 页中未找到（共 20 个结果）")},
        {"blocked", 3,
         prefix + QStringLiteral("\"blocked\" 查询中遇到验证页面，没有结果: 第 2 页是验证页面")},
        {"failed", 4,
         prefix + QStringLiteral("\"failed\" 查询失败，没有结果: 第 1 页: HTTP 状态 500")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        const Outcome o = runCli(m_dir.args({"rank", "www.target.cn", c.keyword}));
        EXPECT_EQ(o.code, c.code) << show(o);
        EXPECT_TRUE(o.out.startsWith(c.line)) << show(o);
        EXPECT_EQ(o.out.count('\n'), 1) << show(o);
    }
    EXPECT_EQ(storedRanks(m_dir.path()), (QStringList{stored("www.target.cn", "ranked", 0, 14),
                                                      stored("www.target.cn", "absent", 0, 0)}));

    // A batch goes on past a failure and a block; the failure decides the exit code.
    {
        RankDatabase db(DatabaseAddress::file(m_dir.file("Sort.mdb")));
        db.insertBatch("www.target.cn", "failed", 2);  // 搜狗
        db.insertBatch("www.target.cn", "blocked", 1); // 百度
        db.insertBatch("www.target.cn", "ranked", 1);
    }
    const Outcome o = runCli(m_dir.args({"batch"}));
    EXPECT_EQ(o.code, 4) << show(o);
    const QStringList lines = o.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << show(o);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("在 搜狗 关键词 \"failed\" 查询失败"))) << show(o);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("查询中遇到验证页面"))) << show(o);
    EXPECT_TRUE(lines[2].contains(QStringLiteral("查询中排名第 14 位"))) << show(o);
}

// The digest after a batch: a server that is down fails it on a line of its own, and the exit
// code stays the batch's; a worker that works the list through sends it, and says so.
TEST_F(CliTodayTest, theDigestNeverDecidesTheExitCode) {
    using Plan = FakeEngine::TodayPlan;
    m_engine->plan("ranked", Plan{.placed = {{{1, 2}, "https://www.target.cn/"}}});
    m_engine->plan("failed", Plan{.trouble = {{1, FakeEngine::Trouble::ServerError}}});
    {
        RankDatabase db(DatabaseAddress::file(m_dir.file("Sort.mdb")));
        db.insertBatch("www.target.cn", "ranked", 1);
        db.insertBatch("www.target.cn", "failed", 1);
    }
    // A loopback port bound and not listening: connections to it are refused.
    const int dead = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(getsockname(dead, reinterpret_cast<sockaddr*>(&address), &size), 0);
    auto mailTo = [&](int port) {
        QFile file(m_dir.file("Setting.ini"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("\r\n[Alerts]\r\nFailures=1\r\n[Mail]\r\nServer=smtp://127.0.0.1:" +
                   QByteArray::number(port) +
                   "\r\nStartTls=0\r\nFrom=seo@moting.test\r\nTo=me@moting.test\r\n");
    };
    mailTo(ntohs(address.sin_port));
    const Outcome o = runCli(m_dir.args({"batch"}));
    close(dead);
    EXPECT_EQ(o.code, 4) << show(o);
    EXPECT_EQ(o.out.count('\n'), 2) << show(o);
    const QStringList errors = o.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(errors.isEmpty()) << show(o);
    EXPECT_TRUE(errors.back().startsWith(QStringLiteral("摘要邮件未发送: 无法连接邮件服务器")))
        << show(o);

    // aiosmtpd in plain (StartTls=0 asks for no TLS), saving what it takes.
    QProcess python;
    if (!QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/aiosmtpd")))
        GTEST_SKIP() << "python3-aiosmtpd is not installed (scripts/setup-deps.sh)";
    QTemporaryDir saved;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(MT_TESTS_DIR "/modules/smtpserver.py"), QStringLiteral("--mode"),
                  QStringLiteral("plain"), QStringLiteral("--out"), saved.path()});
    ASSERT_TRUE(python.waitForStarted(10000) && python.waitForReadyRead(20000));
    const int port = python.readLine().trimmed().toInt();
    // The first [Mail] of the file counts: the settings written again without the dead one.
    ASSERT_TRUE(writeEngineSettings(m_dir.path(), m_engine->address(), true, false));
    mailTo(port);
    const Outcome worker = runCli(m_dir.args({"batch", "--worker", "w1"}));
    python.closeWriteChannel();
    python.waitForFinished(10000);
    EXPECT_EQ(worker.code, 4) << show(worker);
    EXPECT_TRUE(worker.err.split('\n', Qt::SkipEmptyParts)
                    .contains(QStringLiteral("摘要邮件已发送到 me@moting.test")))
        << show(worker);
    QFile message(saved.filePath(QStringLiteral("message1.eml")));
    ASSERT_TRUE(message.open(QIODevice::ReadOnly));
    EXPECT_TRUE(message.readAll().contains("To: me@moting.test"));
}

// An engine added in Setting.ini alone is one the command line knows by its key and name.
TEST_F(CliTodayTest, anAddedEngineByKeyOrName) {
    ASSERT_TRUE(writeEngineSettings(
        m_dir.path(), m_engine->address(), true, false,
        "Added=find\r\nFindName=\xD5\xD2\xD5\xD2\r\nFindAddress=" + m_engine->address() +
            "\r\nFindPage=/search?q={keyword}&first={first}\r\nFindBlocks=#b_results > "
            "li\r\nFindSkip=.b_ad\r\nFindUrlFrom=h2 > a\r\nFindUrlAttribute=href\r\n"));
    m_engine->plan("seo", FakeEngine::TodayPlan{.placed = {{{1, 1}, "https://target.cn/"}}});
    for (const QString& name :
         {QStringLiteral("find"), QStringLiteral("找找"), QStringLiteral("3")}) {
        const Outcome o = runCli(m_dir.args({"rank", "target.cn", "seo", "--engine", name}));
        EXPECT_EQ(o.code, 0) << show(o);
        // Asked again the same day: still against the days before, of which there are none.
        EXPECT_EQ(o.out,
                  QStringLiteral("\"target.cn\" 在 找找 关键词 \"seo\" 查询中排名第 2 位（新） "
                                 "https://target.cn/\n"));
    }
    const Outcome history = runCli(m_dir.args({"history", "--csv", "--limit", "1"}));
    EXPECT_TRUE(history.out.contains(QStringLiteral("target.cn,seo,找找,电脑,2,")))
        << show(history);
    const Outcome unknown = runCli(m_dir.args({"rank", "target.cn", "seo", "--engine", "bing"}));
    EXPECT_EQ(unknown.code, 1) << show(unknown);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("baidu, sogou, haosou, find or all")))
        << show(unknown);
}

// ---------------------------------------------------------------------------------------------
// History and the site list.

class CliHistoryTest : public testing::Test {
protected:
    void SetUp() override {
        RankDatabase db(DatabaseAddress::file(m_dir.file("Sort.mdb")));
        QDate day(2024, 3, 5);
        db.setToday([&day] { return day; });
        db.StoreRank("plain.example", "seo", 0, 3);
        day = day.addDays(1);
        db.StoreRank(qStringToGbk(QStringLiteral("a,b.中文")), qStringToGbk("优化"), 1, 0);
        day = day.addDays(1);
        db.StoreRank("say \"hi\".example", "k, \"q\"", 2, 120,
                     QStringLiteral("https://say.example/a,b?c=1&d=2"));
        // The phone page's rank of the first query, on its day: a row of its own.
        day = QDate(2024, 3, 5);
        db.StoreRank("plain.example", "seo", 0, 8, {}, Device::Mobile);
    }

    ProgramDir m_dir;
};

const QStringList kHeader = {"网址", "关键词", "搜索引擎", "设备", "排名", "查询日期"};

TEST_F(CliHistoryTest, csvParsesBackNewestFirst) {
    const Outcome o = runCli(m_dir.args({"history", "--csv"}));
    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_EQ(
        parseCsv(o.out),
        (QList<QStringList>{kHeader + QStringList{"结果网址"},
                            {"plain.example", "seo", "百度", "手机", "8", "2024-03-05", ""},
                            {"say \"hi\".example", "k, \"q\"", "好搜", "电脑", "120", "2024-03-07",
                             "https://say.example/a,b?c=1&d=2"},
                            {"a,b.中文", "优化", "搜狗", "电脑", "未找到", "2024-03-06", ""},
                            {"plain.example", "seo", "百度", "电脑", "3", "2024-03-05", ""}}));
    // Only the fields that need them are quoted.
    EXPECT_TRUE(o.out.contains("\n\"say \"\"hi\"\".example\",\"k, \"\"q\"\"\",好搜,电脑,120,"
                               "2024-03-07,\"https://say.example/a,b?c=1&d=2\"\n"))
        << show(o);
    EXPECT_EQ(storedRanks(m_dir.path()).size(), 4);
}

// The same rows as the CSV, to a spreadsheet file; a folder that is not there is an error.
TEST_F(CliHistoryTest, xlsxHoldsTheCsvRows) {
    const QString file = m_dir.file("history.xlsx");
    const Outcome o = runCli(m_dir.args({"history", "--xlsx", file}));
    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_EQ(o.out, QStringLiteral("4 rows written to %1\n").arg(file));
    EXPECT_EQ(xlsxSheetRows(file),
              (QList<QStringList>{kHeader + QStringList{"结果网址"},
                                  {"plain.example", "seo", "百度", "手机", "8", "2024-03-05"},
                                  {"say \"hi\".example", "k, \"q\"", "好搜", "电脑", "120",
                                   "2024-03-07", "https://say.example/a,b?c=1&d=2"},
                                  {"a,b.中文", "优化", "搜狗", "电脑", "未找到", "2024-03-06"},
                                  {"plain.example", "seo", "百度", "电脑", "3", "2024-03-05"}}));
    // The ranks, in their column, are numbers; 未找到 stays text.
    EXPECT_EQ(xlsxNumberCells(file), (QStringList{"E2", "E3", "E5"}));

    const QString nowhere = m_dir.file("none/history.xlsx");
    const Outcome refused = runCli(m_dir.args({"history", "--xlsx", nowhere}));
    EXPECT_EQ(refused.code, 1) << show(refused);
    EXPECT_EQ(refused.err, QStringLiteral("Cannot create file %1.\n").arg(nowhere))
        << show(refused);
}

TEST_F(CliHistoryTest, limitTakesTheNewest) {
    const Outcome o = runCli(m_dir.args({"history", "--csv", "--limit", "1"}));
    ASSERT_EQ(o.code, 0) << show(o);
    const QList<QStringList> rows = parseCsv(o.out);
    ASSERT_EQ(rows.size(), 2) << show(o);
    EXPECT_EQ(rows[1].value(0), QStringLiteral("plain.example"));
    EXPECT_EQ(rows[1].value(3), QStringLiteral("手机"));
}

TEST_F(CliHistoryTest, tableColumnsLineUp) {
    const Outcome o = runCli(m_dir.args({"history"}));
    ASSERT_EQ(o.code, 0) << show(o);
    const QStringList lines = o.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << show(o);
    // Each line's cell in a column starts at the same terminal cell as the header's.
    const QList<QStringList> cells = {kHeader,
                                      {"plain.example", "seo", "百度", "手机", "8"},
                                      {"say \"hi\".example", "k, \"q\"", "好搜", "电脑", "120"},
                                      {"a,b.中文", "优化", "搜狗", "电脑", "未找到"},
                                      {"plain.example", "seo", "百度", "电脑", "3"}};
    QList<int> columns;
    for (qsizetype row = 0; row < cells.size(); ++row) {
        qsizetype from = 0;
        for (qsizetype col = 0; col < cells[row].size(); ++col) {
            const qsizetype at = lines[row].indexOf(cells[row][col], from);
            ASSERT_GE(at, 0) << lines[row].toStdString();
            const int start = terminalCells(lines[row].left(at));
            if (row == 0)
                columns << start;
            else
                EXPECT_EQ(start, columns[col]) << lines[row].toStdString();
            from = at + cells[row][col].size();
        }
    }
}

// --device narrows the listing to the desktop's or the phone's rows, in any case; all, the
// default, lists both.
TEST_F(CliHistoryTest, deviceChoosesTheRowsListed) {
    const struct {
        QStringList options;
        QStringList rows; // site and device, newest first
    } cases[] = {
        {{},
         {"plain.example 手机", "say \"hi\".example 电脑", "a,b.中文 电脑", "plain.example 电脑"}},
        {{"--device", "all"},
         {"plain.example 手机", "say \"hi\".example 电脑", "a,b.中文 电脑", "plain.example 电脑"}},
        {{"--device", "pc"}, {"say \"hi\".example 电脑", "a,b.中文 电脑", "plain.example 电脑"}},
        {{"--device", " Mobile "}, {"plain.example 手机"}},
        {{"--device", "手机"}, {"plain.example 手机"}},
        {{"--device", "pc", "--limit", "1"}, {"say \"hi\".example 电脑"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const Outcome o = runInProcess(m_dir.args(QStringList{"history", "--csv"} + c.options));
        ASSERT_EQ(o.code, 0) << show(o);
        QList<QStringList> records = parseCsv(o.out);
        ASSERT_FALSE(records.isEmpty()) << show(o);
        EXPECT_EQ(records.takeFirst(), kHeader + QStringList{"结果网址"});
        QStringList rows;
        for (const QStringList& record : records)
            rows << record.value(0) + " " + record.value(3);
        EXPECT_EQ(rows, c.rows);
    }
}

// An exported CSV read into another program folder gives the same history, the desktop's and the
// phone's row of one query and day both; read again, it adds nothing.
TEST_F(CliHistoryTest, importedCsvGivesTheSameHistory) {
    const Outcome exported = runCli(m_dir.args({"history", "--csv"}));
    ASSERT_EQ(exported.code, 0) << show(exported);
    ProgramDir other;
    const QString file = other.file("history.csv");
    ASSERT_TRUE(writeFileBytes(file, exported.out.toUtf8()));
    const struct {
        int added;
        int kept;
    } rounds[] = {{4, 0}, {0, 4}};
    for (const auto& round : rounds) {
        const Outcome o = runCli(other.args({"history", "--import", file}));
        ASSERT_EQ(o.code, 0) << show(o);
        EXPECT_EQ(o.out, QStringLiteral("%1 rows imported, %2 already in the history kept as "
                                        "they were\n")
                             .arg(round.added)
                             .arg(round.kept));
        EXPECT_EQ(runCli(other.args({"history", "--csv"})).out, exported.out);
    }
}

// The trend of a site and keyword drawn into a PNG picture of 900 × 500: both devices' lines,
// or one device's. (What a line looks like is the window's chart test's.)
TEST_F(CliHistoryTest, chartIsAPng) {
    const QString file = m_dir.file("trend.png");
    for (const QStringList& device :
         {QStringList{}, QStringList{"--device", "mobile"}, QStringList{"--device", "pc"}}) {
        SCOPED_TRACE(device.join(' ').toStdString());
        QFile::remove(file);
        const Outcome o = runCli(m_dir.args(
            QStringList{"history", "--chart", file, "--site", "plain.example", "--keyword", "seo"} +
            device));
        ASSERT_EQ(o.code, 0) << show(o);
        EXPECT_EQ(o.out, QStringLiteral("chart written to %1\n").arg(file));
        const QByteArray png = readFileBytes(file);
        ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n")) << png.left(16).toHex().constData();
        EXPECT_EQ(png.mid(16, 8).toHex(), QByteArray("00000384000001f4"));
    }
}

// ---------------------------------------------------------------------------------------------
// Stored result lists and the competitors counted from them.

// The lists of two days (yesterday and today, as the commands count days from the real today)
// and one of 40 days ago, with the ranks of own.example on them. Its own host stands in the
// lists with "www." and as a subdomain.
class CliResultListTest : public testing::Test {
protected:
    void SetUp() override {
        RankDatabase db(DatabaseAddress::file(m_dir.file("Sort.mdb")));
        QDate day = m_old;
        db.setToday([&day] { return day; });
        ResultLists lists(db);
        const ListKey seo{"seo", 0, Device::Pc};
        const ListKey chinese{qStringToGbk(QStringLiteral("优化")), 0, Device::Pc};
        lists.store(seo, {{1, "https://old.example/o", "Old", {}}}, LockWait{});
        db.StoreRank("own.example", "seo", 0, 2);

        day = m_yesterday;
        lists.store(seo,
                    {{1, "https://rival.example/a", "Rival A", {}},
                     {2, "https://www.own.example/", "Own home", {}},
                     {3, "https://other.example/b", "Other, \"B\"", {}},
                     {4, "https://blog.own.example/p", "Own blog", {}},
                     {5, "https://third.example/c", "Third", {}}},
                    LockWait{});
        db.StoreRank("own.example", "seo", 0, 2, "https://www.own.example/");

        day = m_today;
        lists.store(seo,
                    {{1, "https://other.example/b", "Other, \"B\"", {}},
                     {2, "https://rival.example/a", "Rival A", {}},
                     {3, "https://www.own.example/", "Own home", {}},
                     {4, "https://blog.own.example/p", "Own blog", {}},
                     {5, "https://new.example/n", "新页面", {}}},
                    LockWait{});
        db.StoreRank("own.example", "seo", 0, 3, "https://www.own.example/");
        // Not found on this list: all of it stood above the site, its subdomain aside.
        lists.store(chinese,
                    {{1, "https://rival.example/z", "对手页", {}},
                     {2, "https://WWW.Own.example/q", "Own", {}},
                     {3, "https://blog.own.example/q", "Own blog", {}}},
                    LockWait{});
        db.StoreRank("own.example", qStringToGbk(QStringLiteral("优化")), 0, 0);
        // The phone's list of a query the site's rank was not read for: no competitor.
        lists.store({"seo", 0, Device::Mobile}, {{1, "https://m.rival.example/a", "M", {}}},
                    LockWait{});
    }

    QString date(QDate day) const { return day.toString(Qt::ISODate); }

    ProgramDir m_dir;
    const QDate m_today = QDate::currentDate();
    const QDate m_yesterday = m_today.addDays(-1);
    const QDate m_old = m_today.addDays(-40);
};

const QStringList kListHeader = {"位置", "变化", "网站", "标题", "网址"};

// Each place's move since the list before: up, down, the same, or new; the list before is the
// newest of an earlier day, and the first list stored has none to compare with.
TEST_F(CliResultListTest, serpCsvGivesEachPlacesMove) {
    const QList<QStringList> today = {
        kListHeader,
        {"1", "↑2", "other.example", "Other, \"B\"", "https://other.example/b"},
        {"2", "↓1", "rival.example", "Rival A", "https://rival.example/a"},
        {"3", "↓1", "www.own.example", "Own home", "https://www.own.example/"},
        {"4", "", "blog.own.example", "Own blog", "https://blog.own.example/p"},
        {"5", "新", "new.example", "新页面", "https://new.example/n"}};
    const QList<QStringList> yesterday = {
        kListHeader,
        {"1", "新", "rival.example", "Rival A", "https://rival.example/a"},
        {"2", "新", "www.own.example", "Own home", "https://www.own.example/"},
        {"3", "新", "other.example", "Other, \"B\"", "https://other.example/b"},
        {"4", "新", "blog.own.example", "Own blog", "https://blog.own.example/p"},
        {"5", "新", "third.example", "Third", "https://third.example/c"}};
    const struct {
        QStringList options;
        QList<QStringList> records;
    } cases[] = {
        {{}, today},
        {{"--engine", "baidu", "--device", "pc"}, today},
        {{"--engine", "百度", "--date", date(m_today)}, today},
        {{"--date", date(m_yesterday)}, yesterday},
        {{"--date", date(m_old)},
         {kListHeader, {"1", "", "old.example", "Old", "https://old.example/o"}}},
        {{"--device", "mobile"},
         {kListHeader, {"1", "", "m.rival.example", "M", "https://m.rival.example/a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const Outcome o = runInProcess(m_dir.args(
            QStringList{"history", "--serp", "--keyword", " seo ", "--csv"} + c.options));
        ASSERT_EQ(o.code, 0) << show(o);
        EXPECT_EQ(o.err, QString());
        EXPECT_EQ(parseCsv(o.out), c.records);
    }
    // Fields with commas and quotes are quoted, as the history's CSV quotes them.
    const Outcome o = runInProcess(m_dir.args({"history", "--serp", "--keyword", "seo", "--csv"}));
    EXPECT_TRUE(o.out.startsWith("位置,变化,网站,标题,网址\n1,↑2,other.example,\"Other, "
                                 "\"\"B\"\"\",https://other.example/b\n"))
        << show(o);
}

// On a terminal: the header and a line per place, columns lined up as the history's.
TEST_F(CliResultListTest, serpTableLinesUp) {
    const Outcome o = runInProcess(m_dir.args(
        {"history", "--serp", "--keyword", QStringLiteral("优化"), "--engine", "baidu"}));
    ASSERT_EQ(o.code, 0) << show(o);
    const QStringList lines = o.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << show(o);
    // The host as the lists keep it: lower case.
    const QList<QStringList> cells = {
        {"位置", "变化", "网站", "标题", "网址"},
        {"1", "", "rival.example", "对手页", "https://rival.example/z"},
        {"2", "", "www.own.example", "Own", "https://WWW.Own.example/q"},
        {"3", "", "blog.own.example", "Own blog", "https://blog.own.example/q"}};
    for (qsizetype row = 0; row < cells.size(); ++row) {
        qsizetype from = 0;
        for (const QString& cell : cells[row]) {
            if (cell.isEmpty())
                continue;
            const qsizetype at = lines[row].indexOf(cell, from);
            ASSERT_GE(at, 0) << lines[row].toStdString();
            from = at + cell.size();
        }
    }
    EXPECT_EQ(terminalCells(lines[1].left(lines[1].indexOf("rival.example"))),
              terminalCells(lines[0].left(lines[0].indexOf("网站"))));
    for (qsizetype row = 1; row < lines.size(); ++row)
        EXPECT_EQ(terminalCells(lines[row].left(lines[row].indexOf("https://"))),
                  terminalCells(lines[0].left(lines[0].indexOf("网址"))));
}

// A query or day without a list is an error that names the query and the days that have one.
TEST_F(CliResultListTest, serpWithoutAListNamesTheDaysThatHaveOne) {
    const struct {
        QStringList options;
        QString err;
    } cases[] = {
        {{"--keyword", "seo", "--date", "2000-01-01"},
         QStringLiteral("No result list is stored for \"seo\" on 百度 (电脑) on 2000-01-01; lists "
                        "are stored for %1, %2, %3.\n")
             .arg(date(m_today), date(m_yesterday), date(m_old))},
        {{"--keyword", "seo", "--engine", "sogou"},
         "No result list is stored for \"seo\" on 搜狗 (电脑): lists are kept only for engines "
         "read by their recipe.\n"},
        {{"--keyword", "absent", "--device", "手机"},
         "No result list is stored for \"absent\" on 百度 (手机): lists are kept only for "
         "engines read by their recipe.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const Outcome o = runInProcess(m_dir.args(QStringList{"history", "--serp"} + c.options));
        EXPECT_EQ(o.code, 1) << show(o);
        EXPECT_EQ(o.out, QString());
        EXPECT_EQ(o.err, c.err);
    }
}

// The hosts above the site in the period: most keywords first, then most days, then the better
// average, then by name; the site's own host, with "www." or as a subdomain, never; the phone's
// list, where the site's rank was not read, not at all.
TEST_F(CliResultListTest, competitorsTableInItsOrder) {
    const struct {
        QStringList options;
        QList<QStringList> records;
    } cases[] = {
        {{},
         {{"网站", "关键词数", "平均位置", "最好位置", "天数", "次数", "关键词"},
          {"rival.example", "2", "1.3", "1", "2", "3", "seo、优化"},
          {"other.example", "1", "1.0", "1", "1", "1", "seo"}}},
        {{"--days", "1"},
         {{"网站", "关键词数", "平均位置", "最好位置", "天数", "次数", "关键词"},
          {"rival.example", "2", "1.5", "1", "1", "2", "seo、优化"},
          {"other.example", "1", "1.0", "1", "1", "1", "seo"}}},
        {{"--days", "41"},
         {{"网站", "关键词数", "平均位置", "最好位置", "天数", "次数", "关键词"},
          {"rival.example", "2", "1.3", "1", "2", "3", "seo、优化"},
          {"old.example", "1", "1.0", "1", "1", "1", "seo"},
          {"other.example", "1", "1.0", "1", "1", "1", "seo"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const Outcome o = runInProcess(
            m_dir.args(QStringList{"competitors", "--site", "own.example", "--csv"} + c.options));
        ASSERT_EQ(o.code, 0) << show(o);
        EXPECT_EQ(o.err, QString());
        EXPECT_EQ(parseCsv(o.out), c.records);
    }
    // The program itself prints the same, into a pipe.
    const Outcome own = runCli(m_dir.args({"competitors", "--site", "own.example", "--csv"}));
    EXPECT_EQ(own.code, 0) << show(own);
    EXPECT_EQ(parseCsv(own.out), cases[0].records);
    const Outcome table =
        runInProcess(m_dir.args({"competitors", "--site", "own.example", "--days", "1"}));
    ASSERT_EQ(table.code, 0) << show(table);
    const QStringList lines = table.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << show(table);
    EXPECT_TRUE(lines[0].startsWith("网站")) << show(table);
    EXPECT_TRUE(lines[1].startsWith("rival.example ")) << show(table);
    EXPECT_TRUE(lines[1].endsWith("  seo、优化")) << show(table);
    EXPECT_TRUE(lines[2].startsWith("other.example ")) << show(table);
}

// No list above the site in the period: said in a line, and no failure.
TEST_F(CliResultListTest, competitorsOfNothingSaySo) {
    const QString none = QStringLiteral("No competitor was found above %1 in the last %2 days "
                                        "(result lists are kept only for engines read by their "
                                        "recipe).\n");
    const Outcome unknown = runInProcess(m_dir.args({"competitors", "--site", "else.example"}));
    EXPECT_EQ(unknown.code, 0) << show(unknown);
    EXPECT_EQ(unknown.out, none.arg("else.example").arg(30));
    EXPECT_EQ(unknown.err, QString());
    // Only the list of 40 days ago is outside the period, and the header alone is the CSV.
    RankDatabase db(DatabaseAddress::file(m_dir.file("Sort.mdb")));
    db.setToday([this] { return m_old; });
    db.StoreRank("solo.example", "seo", 0, 5);
    const Outcome csv =
        runInProcess(m_dir.args({"competitors", "--site", "solo.example", "--csv"}));
    EXPECT_EQ(csv.code, 0) << show(csv);
    EXPECT_EQ(csv.out, "网站,关键词数,平均位置,最好位置,天数,次数,关键词\n");
    EXPECT_EQ(csv.err, none.arg("solo.example").arg(30));
}

// A stored text with an escape sequence (from an imported file) reaches the terminal as
// letters, never as a command to it; data written to a file or a pipe stays exact.
TEST(CliTerminal, controlCharactersAreShownEscaped) {
    ProgramDir dir;
    {
        RankDatabase db(DatabaseAddress::file(dir.file("Sort.mdb")));
        db.StoreRank("\x1b]0;owned\x07red.example", "kw\x1b[2J", 0, 4);
    }
    const QString site = QStringLiteral("\\x1B]0;owned\\x07red.example");
    const QString keyword = QStringLiteral("kw\\x1B[2J");
    const struct {
        const char* name;
        QStringList words;
        bool terminal;
        QString shown; // in the output when escaped; empty: exact
    } cases[] = {
        {"table", {"history"}, false, site},
        {"csvToAPipe", {"history", "--csv"}, false, {}},
        {"csvToATerminal", {"history", "--csv"}, true, keyword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedOutput captured;
        captured.setTerminal(c.terminal);
        ASSERT_EQ(runCommandLine(dir.args(c.words)), 0) << captured.err().toStdString();
        const QString out = captured.out();
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(out.contains(QStringLiteral("\x1b]0;owned\x07red.example")))
                << qPrintable(out);
        } else {
            EXPECT_TRUE(out.contains(c.shown)) << qPrintable(out);
            EXPECT_FALSE(out.contains(QChar(0x1b))) << qPrintable(out);
            EXPECT_FALSE(out.contains(QChar(0x07))) << qPrintable(out);
        }
    }

    // An error line names what was given, escaped.
    const Outcome refused =
        runInProcess(dir.args({"rank", "a.example", "seo", "--engine", "x\x1b[31m"}));
    EXPECT_EQ(refused.code, 1) << show(refused);
    EXPECT_TRUE(refused.err.startsWith(QStringLiteral("Unknown engine \"x\\x1B[31m\"")))
        << show(refused);

    // The program itself on a terminal (script(1) gives it one).
    QProcess script;
    script.start(QStringLiteral("script"), {"-qec",
                                            QStringLiteral("%1 history --csv --dir %2")
                                                .arg(QStringLiteral(MT_CLI_EXECUTABLE), dir.path()),
                                            "/dev/null"});
    ASSERT_TRUE(script.waitForFinished(60000));
    const QString onTerminal = QString::fromUtf8(script.readAllStandardOutput());
    EXPECT_EQ(script.exitCode(), 0) << qPrintable(onTerminal);
    EXPECT_TRUE(onTerminal.contains(site)) << qPrintable(onTerminal);
    EXPECT_FALSE(onTerminal.contains(QChar(0x1b))) << qPrintable(onTerminal);
}

// A site imported with markup in it is drawn as written: an <img> naming /dev/zero is not
// read (it once grew the program past 2 GB), and the chart is written at once.
TEST_F(CliHistoryTest, chartOfASiteWithMarkupIsWrittenPromptly) {
    const QString site = QStringLiteral("<img src=\"/dev/zero\">z.example.com");
    const QString csv = m_dir.file("markup.csv");
    ASSERT_TRUE(writeFileBytes(csv, "\xEF\xBB\xBF网址,关键词,搜索引擎,排名,查询日期,结果网址\r\n"
                                    "\"<img src=\"\"/dev/zero\"\">z.example.com\",kw,百度,4,"
                                    "2024-03-05,\r\n"
                                    "\"<img src=\"\"/dev/zero\"\">z.example.com\",kw,百度,未找到,"
                                    "2024-03-12,\r\n"));
    const Outcome imported = runCli(m_dir.args({"history", "--import", csv}));
    ASSERT_EQ(imported.code, 0) << show(imported);
    EXPECT_EQ(imported.out,
              QStringLiteral("2 rows imported, 0 already in the history kept as they were\n"));

    const QString file = m_dir.file("c.png");
    // Drawing takes a few hundred megabytes of address space; a bound well above it makes the
    // old fault fail here instead of filling the machine. The sanitizers reserve terabytes.
    std::function<void(qint64)> bounded;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    bounded = [](qint64 pid) {
        const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
        EXPECT_EQ(prlimit(static_cast<pid_t>(pid), RLIMIT_AS, &limit, nullptr), 0);
    };
#endif
    QElapsedTimer took;
    took.start();
    const Outcome o = runCli(
        m_dir.args({"history", "--chart", file, "--site", site, "--keyword", "kw"}), bounded);
    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_LT(took.elapsed(), 60000);
    EXPECT_EQ(o.out, QStringLiteral("chart written to %1\n").arg(file));
    const QByteArray png = readFileBytes(file);
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n")) << png.left(16).toHex().constData();
    EXPECT_EQ(png.mid(16, 8).toHex(), QByteArray("00000384000001f4"));
}

// Columns line up after an emoji (two UTF-16 units, two cells) and CJK text alike.
TEST(CliTable, columnsLineUpAfterWideCharacters) {
    // An arrow and an ellipsis are one cell wide, as a change ("↑2") shows them.
    const QStringList lines = alignedTable({"site", "rank"}, {{QStringLiteral("a😀.cn"), "1"},
                                                              {QStringLiteral("中文.cn"), "2"},
                                                              {"plain.example", "3"},
                                                              {QStringLiteral("↑2 ↓1"), "4"},
                                                              {QStringLiteral("新…"), "5"}})
                                  .split('\n');
    ASSERT_EQ(lines.size(), 6);
    const int column = terminalCells(lines[0].left(lines[0].indexOf("rank")));
    for (int row = 1; row < 6; ++row)
        EXPECT_EQ(terminalCells(lines[row].left(lines[row].indexOf(QString::number(row)))), column)
            << lines[row].toStdString();
}

// An export through a link writes the file the link names, in another folder too; the link
// stays as the user made it, and nothing else changes.
TEST_F(CliHistoryTest, exportsThroughALinkWriteTheFileItNames) {
    const struct {
        const char* name;
        QStringList options; // "{out}" stands for the link
        QString said;        // "{out}" as above
        QByteArray starts;   // the file's first bytes
    } cases[] = {
        {"xlsx", {"--xlsx", "{out}"}, "4 rows written to {out}\n", "PK\x03\x04"},
        {"chart",
         {"--chart", "{out}", "--site", "plain.example", "--keyword", "seo"},
         "chart written to {out}\n",
         "\x89PNG\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("exports"));
        const QString target = m_dir.file(QStringLiteral("exports/%1.out").arg(c.name));
        const QString link = m_dir.file(QStringLiteral("%1.link").arg(c.name));
        ASSERT_TRUE(writeFileBytes(target, "last week's export"));
        ASSERT_TRUE(QFile::link(QStringLiteral("exports/%1.out").arg(c.name), link));
        const QMap<QString, QByteArray> before = folderState(m_dir.path());

        QStringList words{"history"};
        for (const QString& option : c.options)
            words << QString(option).replace("{out}", link);
        const Outcome o = runCli(m_dir.args(words));

        ASSERT_EQ(o.code, 0) << show(o);
        EXPECT_EQ(o.out, QString(c.said).replace("{out}", link));
        EXPECT_EQ(QFile::symLinkTarget(link), target);
        EXPECT_TRUE(readFileBytes(target).startsWith(c.starts));
        QMap<QString, QByteArray> after = folderState(m_dir.path());
        after.remove(QStringLiteral("exports/%1.out").arg(c.name));
        QMap<QString, QByteArray> unchanged = before;
        unchanged.remove(QStringLiteral("exports/%1.out").arg(c.name));
        EXPECT_EQ(after, unchanged);
    }
}

// Cells a spreadsheet would run as formulas leave the CSV as text, with a ' before them, and an
// import takes it off again: the history comes back as it was. A workbook keeps a site or a
// keyword of digits as text; only the ranks are numbers.
TEST(CliHistoryCells, formulasLeaveAsTextAndComeBackExactly) {
    ProgramDir dir;
    {
        RankDatabase db(DatabaseAddress::file(dir.file("Sort.mdb")));
        QDate day(2024, 3, 5);
        db.setToday([&day] { return day; });
        db.StoreRank("=HYPERLINK(\"http://evil.example\",\"x\")", "+cmd|' /C calc'!A0", 0, 3,
                     QStringLiteral("@SUM(1+1)*cmd|' /C calc'!A0"));
        day = day.addDays(1);
        db.StoreRank("12345", "007", 1, 0);
        day = day.addDays(1);
        db.StoreRank("'=a.example", "-2", 2, 12);
    }
    const Outcome csv = runCli(dir.args({"history", "--csv"}));
    ASSERT_EQ(csv.code, 0) << show(csv);
    EXPECT_EQ(csv.out, QStringLiteral("网址,关键词,搜索引擎,设备,排名,查询日期,结果网址\n"
                                      "''=a.example,-2,好搜,电脑,12,2024-03-07,\n"
                                      "12345,007,搜狗,电脑,未找到,2024-03-06,\n"
                                      "\"'=HYPERLINK(\"\"http://evil.example\"\",\"\"x\"\")\","
                                      "'+cmd|' /C calc'!A0,百度,电脑,3,2024-03-05,"
                                      "'@SUM(1+1)*cmd|' /C calc'!A0\n"));

    ProgramDir other;
    ASSERT_TRUE(writeFileBytes(other.file("history.csv"), csv.out.toUtf8()));
    const Outcome imported = runCli(other.args({"history", "--import", other.file("history.csv")}));
    ASSERT_EQ(imported.code, 0) << show(imported);
    EXPECT_EQ(storedRanks(other.path()), storedRanks(dir.path()));
    EXPECT_EQ(runCli(other.args({"history", "--csv"})).out, csv.out);

    const QString book = dir.file("history.xlsx");
    const Outcome xlsx = runCli(dir.args({"history", "--xlsx", book}));
    ASSERT_EQ(xlsx.code, 0) << show(xlsx);
    EXPECT_EQ(
        xlsxSheetRows(book),
        (QList<QStringList>{kHeader + QStringList{"结果网址"},
                            {"'=a.example", "-2", "好搜", "电脑", "12", "2024-03-07"},
                            {"12345", "007", "搜狗", "电脑", "未找到", "2024-03-06"},
                            {"=HYPERLINK(\"http://evil.example\",\"x\")", "+cmd|' /C calc'!A0",
                             "百度", "电脑", "3", "2024-03-05", "@SUM(1+1)*cmd|' /C calc'!A0"}}));
    EXPECT_EQ(xlsxNumberCells(book), (QStringList{"E2", "E4"}));
}

TEST(CliSites, addAndListKeepTheFileInGbk) {
    ProgramDir dir;
    const QByteArray before = QByteArray(kGbkChinese) + ".com\r\n\r\nold.example/";
    ASSERT_TRUE(writeFileBytes(dir.file("Url.txt"), before));

    Outcome o = runCli(dir.args({"sites", "add", QStringLiteral("  中文.net  ")}));
    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_EQ(o.out, QString());
    EXPECT_EQ(readFileBytes(dir.file("Url.txt")),
              QByteArray(kGbkChinese) + ".com\r\n\r\nold.example/\r\n" + kGbkChinese + ".net\r\n");

    o = runCli(dir.args({"sites", "list"}));
    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_EQ(o.out, QStringLiteral("中文.com\n\nold.example/\n中文.net\n"));
    // Replaced whole: nothing beside it.
    EXPECT_EQ(dir.entries(), QStringList{"Url.txt"});
}

TEST(CliSites, listWithoutAFileIsEmptyAndMakesNone) {
    ProgramDir dir;
    const Outcome o = runCli(dir.args({"sites", "list"}));
    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_EQ(o.out, QString());
    EXPECT_EQ(dir.entries(), QStringList());
}

// ---------------------------------------------------------------------------------------------
// Characters GBK lacks, through every way in and out, run in-process: kept whole, in GB18030
// where a file holds them; what no code page holds is refused by name, never stored as "?".

struct TextStep {
    QStringList words; // "{dir}" stands for the program folder, here and in out and err
    int code;
    QString out;
    QString err;
};

struct TextCase {
    const char* name;
    QByteArray csv;   // written to h.csv first, unless empty
    QByteArray sites; // written to Url.txt first, unless empty
    std::vector<TextStep> steps;
    QByteArray sitesAfter; // "<missing>": no Url.txt
    QStringList stored;    // the rows of Sort.mdb: site|keyword|engine|rank
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class CliTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(CliTextTest, keptWholeOrRefusedByName) {
    const TextCase& c = GetParam();
    ProgramDir dir;
    if (!c.csv.isEmpty()) {
        ASSERT_TRUE(writeFileBytes(dir.file("h.csv"), c.csv));
    }
    if (!c.sites.isEmpty()) {
        ASSERT_TRUE(writeFileBytes(dir.file("Url.txt"), c.sites));
    }
    for (const TextStep& step : c.steps) {
        QStringList words;
        for (const QString& w : step.words)
            words << QString(w).replace(QStringLiteral("{dir}"), dir.path());
        SCOPED_TRACE(words.join(' ').toStdString());
        const Outcome o = runInProcess(dir.args(words));
        EXPECT_EQ(o.code, step.code) << show(o);
        EXPECT_EQ(o.out, QString(step.out).replace(QStringLiteral("{dir}"), dir.path()));
        EXPECT_EQ(o.err, QString(step.err).replace(QStringLiteral("{dir}"), dir.path()));
    }
    EXPECT_EQ(readFileBytes(dir.file("Url.txt")), c.sitesAfter);
    EXPECT_EQ(storedRanks(dir.path()), c.stored);
}

const QString kCsvHeader = QStringLiteral("网址,关键词,搜索引擎,设备,排名,查询日期,结果网址\n");

INSTANTIATE_TEST_SUITE_P(
    Cases, CliTextTest,
    testing::Values(
        TextCase{"importAndExportKeepAnEmoji",
                 "网址,关键词,搜索引擎,排名,查询日期\nnaïve.example,naïve 😀,百度,3,2024-03-09\n",
                 {},
                 {{{"history", "--import", "{dir}/h.csv"},
                   0,
                   "1 rows imported, 0 already in the history kept as they were\n",
                   {}},
                  {{"history", "--csv"},
                   0,
                   kCsvHeader + QStringLiteral("naïve.example,naïve 😀,百度,电脑,3,2024-03-09,\n"),
                   {}}},
                 "<missing>",
                 {QStringLiteral("naïve.example|naïve 😀|0|3")}},
        TextCase{"sitesAddAndListKeepAnEmoji",
                 {},
                 QByteArray(kGbkChinese) + ".com\r\n",
                 {{{"sites", "add", QStringLiteral("naïve😀.cn")}, 0, {}, {}},
                  {{"sites", "list"}, 0, QStringLiteral("中文.com\nnaïve😀.cn\n"), {}}},
                 QByteArray(kGbkChinese) + ".com\r\nna\x81\x30\x8A\x37ve\x94\x39\xFC\x36.cn\r\n",
                 {}},
        // Code page 936's euro sign, on one byte, as files from Windows hold it.
        TextCase{"euroSignOfAnOldFileStaysOneByte",
                 {},
                 "\x80.cn\r\n",
                 {{{"sites", "add", QStringLiteral("€.net")}, 0, {}, {}},
                  {{"sites", "list"}, 0, QStringLiteral("€.cn\n€.net\n"), {}}},
                 "\x80.cn\r\n\x80.net\r\n",
                 {}},
        TextCase{"siteWithHalfACharacter",
                 {},
                 {},
                 {{{"sites", "add", QStringLiteral("a") + QChar(0xD800) + QStringLiteral(".cn")},
                   1,
                   {},
                   "The site holds U+D800 (half of a surrogate pair), which is no character.\n"}},
                 "<missing>",
                 {}},
        // Refused before the browser starts or the database is made.
        TextCase{"keywordWithHalfACharacter",
                 {},
                 {},
                 {{{"rank", "a.example", QStringLiteral("naïve ") + QChar(0xDE00)},
                   1,
                   {},
                   "The keyword holds U+DE00 (half of a surrogate pair), which is no "
                   "character.\n"}},
                 "<missing>",
                 {}},
        TextCase{"importOfBytesThatAreNoUtf8",
                 "网址,关键词,搜索引擎,排名,查询日期\na.example,na\xEFve,百度,3,2024-03-09\n",
                 {},
                 {{{"history", "--import", "{dir}/h.csv"},
                   1,
                   {},
                   "{dir}/h.csv: The CSV text is not UTF-8: line 2 holds the byte \\xEF.\n"}},
                 "<missing>",
                 {}}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// An argument that is no UTF-8 (a keyword typed in a GBK terminal) is refused before anything
// runs, rather than read as U+FFFD; the program's real argument list only carries such bytes.
TEST(CliText, anArgumentThatIsNoUtf8IsRefused) {
    ProgramDir dir;
    QProcess process;
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("exec \"$0\" rank a.example \"$(printf 'na\\357ve\\033')\" "
                                  "--dir \"$1\""),
                   QStringLiteral(MT_CLI_EXECUTABLE), dir.path()});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray());
    EXPECT_EQ(process.readAllStandardError(),
              QByteArray("The argument \"na\\xEFve\\x1B\" is not UTF-8: it holds the byte "
                         "\\xEF.\n"));
    EXPECT_EQ(dir.entries(), QStringList());
}

// ---------------------------------------------------------------------------------------------
// Exit codes and messages of the commands that fail before any page or fetch, run in-process.

const QByteArray kAccessFile = QByteArray("\0\1\0\0Standard Jet DB\0", 20) + QByteArray(500, 'z');

struct ExitCase {
    const char* name;
    QStringList words; // "{dir}" stands for the program folder
    std::function<void(const ProgramDir&)> prepare;
    int code;
    QString errFirst; // the first line of standard error; "{dir}" as above
    QStringList filesAfter;
    // The command starts the browser before it fails: run as its own process, as Chromium
    // wants a process of its own.
    bool ownProcess = false;
    // A file only permissions keep from being read: as root the program runs as nobody, in a
    // folder nobody owns.
    bool asNobody = false;
};

// The last run of the send command: its log of five lines and its report.
void lastSendRun(const ProgramDir& dir) {
    writeFileBytes(dir.file("SendLog.txt"), "http://x.example/1\t10:00:01\r\n"
                                            "http://x.example/2\t10:00:02\r\n"
                                            "http://x.example/3\t10:00:03\r\n"
                                            "http://x.example/4\t10:00:04\r\n"
                                            "http://x.example/5\t10:00:05\r\n");
    writeFileBytes(dir.file("SendReport.csv"),
                   "\xEF\xBB\xBF行号,模板,任务,成功,主要失败原因,次数\r\n"
                   "1,5http://x.example/{@url},5,5,,\r\n");
    writeFileBytes(dir.file("SL.txt"), "5http://127.0.0.1:1/{@url}\r\n");
}

// A history of five rows, one of them for the chart's site and keyword.
void fiveRanks(const ProgramDir& dir) {
    RankDatabase db(DatabaseAddress::file(dir.file("Sort.mdb")));
    QDate day(2024, 3, 1);
    db.setToday([&day] { return day; });
    for (int rank = 1; rank <= 5; ++rank) {
        db.StoreRank("a.example", "seo", 0, rank);
        day = day.addDays(1);
    }
}

// A result list of "seo" on each of seven days, 2024-03-01 to 2024-03-07.
void sevenLists(const ProgramDir& dir) {
    RankDatabase db(DatabaseAddress::file(dir.file("Sort.mdb")));
    QDate day(2024, 3, 1);
    db.setToday([&day] { return day; });
    for (int n = 0; n < 7; ++n, day = day.addDays(1))
        ResultLists(db).store({"seo", 0, Device::Pc}, {{1, "https://a.example/", "A", {}}},
                              LockWait{});
}

void noFiles(const ProgramDir&) {}

void sitesOnly(const ProgramDir& dir) {
    writeFileBytes(dir.file("Url.txt"), "a.example\r\n");
}

void foreignDatabase(const ProgramDir& dir) {
    writeFileBytes(dir.file("Sort.mdb"), kAccessFile);
}

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class CliExitTest : public testing::TestWithParam<ExitCase> {};

TEST_P(CliExitTest, exitCodeAndMessage) {
    const ExitCase& c = GetParam();
    ProgramDir dir;
    c.prepare(dir);
    const bool foreign = readFileBytes(dir.file("Sort.mdb")) == kAccessFile;
    QStringList words;
    for (const QString& w : c.words)
        words << QString(w).replace(QStringLiteral("{dir}"), dir.path());

    if (c.asNobody && geteuid() == 0) {
        for (const QString& name : dir.entries())
            ASSERT_EQ(lchown(QFile::encodeName(dir.file(name)).constData(), 65534, 65534), 0);
        ASSERT_EQ(chown(QFile::encodeName(dir.path()).constData(), 65534, 65534), 0);
    }
    const QMap<QString, QByteArray> before = folderState(dir.path());

    const Outcome o = c.asNobody && geteuid() == 0 ? runCliAsNobody(words)
                      : c.ownProcess               ? runCli(words)
                                                   : runInProcess(words);

    EXPECT_EQ(o.code, c.code) << show(o);
    if (c.code == 0 && c.errFirst.isEmpty()) {
        EXPECT_TRUE(o.out.startsWith(QStringLiteral("usage: moting-seo-cli "))) << show(o);
        EXPECT_EQ(o.err, QString());
    } else {
        EXPECT_EQ(o.out, QString());
        EXPECT_EQ(o.err.section('\n', 0, 0), QString(c.errFirst).replace("{dir}", dir.path()))
            << show(o);
        // Wrong usage is followed by the usage; an error is one line.
        if (c.code == 2) {
            EXPECT_TRUE(o.err.contains(QStringLiteral("\nusage: moting-seo-cli"))) << show(o);
        } else {
            EXPECT_EQ(o.err.count('\n'), 1) << show(o);
        }
    }
    EXPECT_EQ(dir.entries(), c.filesAfter);
    if (foreign) {
        EXPECT_EQ(readFileBytes(dir.file("Sort.mdb")), kAccessFile);
    }
    // Whatever was there before the run keeps its bytes, or, what is no file, its kind and its
    // link's target.
    const QMap<QString, QByteArray> after = folderState(dir.path());
    for (auto entry = before.begin(); entry != before.end(); ++entry)
        EXPECT_EQ(after.value(entry.key(), "gone"), entry.value()) << entry.key().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliExitTest,
    testing::
        Values(
            ExitCase{"help", {"--help"}, noFiles, 0, {}, {}},
            ExitCase{"helpAfterACommand", {"rank", "--help"}, noFiles, 0, {}, {}},
            // An option of another command is no option of this one.
            ExitCase{"rankWithThreads",
                     {"rank", "a.example", "seo", "--threads", "2", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "rank takes no option --threads",
                     {}},
            ExitCase{"batchWithLimit",
                     {"batch", "--limit", "1", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "batch takes no option --limit",
                     {}},
            ExitCase{"sendWithEngine",
                     {"send", "--engine", "baidu", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "send takes no option --engine",
                     {}},
            ExitCase{"historyWithThreads",
                     {"history", "--threads", "5", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "history takes no option --threads",
                     {}},
            ExitCase{"sitesWithCsv",
                     {"sites", "list", "--csv", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "sites takes no option --csv",
                     {}},
            ExitCase{"templatesWithPasses",
                     {"templates", "check", "--passes", "2", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "templates takes no option --passes",
                     {}},
            ExitCase{"sendWithWorker",
                     {"send", "--worker", "w1", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "send takes no option --worker",
                     {}},
            ExitCase{"sitesWithDb",
                     {"sites", "list", "--db", "postgresql://u@h/d", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "sites takes no option --db",
                     {}},
            ExitCase{"workerAndStatus",
                     {"batch", "--worker", "w1", "--status", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "batch takes --worker or --status, not both",
                     {}},
            ExitCase{"workerWithoutName",
                     {"batch", "--worker", "", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "--worker needs a name",
                     {}},
            // A password on the command line would show in every process list.
            ExitCase{"dbWithPassword",
                     {"history", "--db", "postgresql://u:secret@127.0.0.1:1/d", "--dir", "{dir}"},
                     noFiles,
                     1,
                     "The database address holds a password; give it in PGPASSWORD, ~/.pgpass or "
                     "Setting.ini instead.",
                     {}},
            ExitCase{"dbWithPasswordInTheQuery",
                     {"history", "--db",
                      "postgresql://u@127.0.0.1:1/d?sslmode=require&PassWord=secret", "--dir",
                      "{dir}"},
                     noFiles,
                     1,
                     "The database address holds a password; give it in PGPASSWORD, ~/.pgpass or "
                     "Setting.ini instead.",
                     {}},
            // Another program's connection string names a file by its own rules: refused, never
            // taken for some other file.
            ExitCase{
                "dbAsAConnectionString",
                {"history", "--db", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb", "--dir",
                 "{dir}"},
                noFiles,
                1,
                "A connection string (Provider=…) is no database address: give the folder of its "
                "Sort.mdb with --dir, or an address of the form "
                "postgresql://user@host:port/dbname.",
                {}},
            ExitCase{"dbOfAnotherKind",
                     {"history", "--db", "mysql://u@127.0.0.1/d", "--dir", "{dir}"},
                     noFiles,
                     1,
                     "mysql://u@127.0.0.1/d is no database address of the form "
                     "postgresql://user@host:port/dbname.",
                     {}},
            // Whatever the form, a password given on the command line is refused, never shown.
            ExitCase{"dbPasswordAfterTheName",
                     {"history", "--db", "postgresql://u@127.0.0.1:1/d;Password=secret", "--dir",
                      "{dir}"},
                     noFiles,
                     1,
                     "The database address holds a password; give it in PGPASSWORD, ~/.pgpass or "
                     "Setting.ini instead.",
                     {}},
            ExitCase{"dbPasswordInTheUser",
                     {"history", "--db", "postgresql://u;password=secret@127.0.0.1:1/d", "--dir",
                      "{dir}"},
                     noFiles,
                     1,
                     "The database address holds a password; give it in PGPASSWORD, ~/.pgpass or "
                     "Setting.ini instead.",
                     {}},
            ExitCase{"dbOptionsNotShown",
                     {"history", "--db", "postgresql://u@127.0.0.1:1/d?sslmode=disable&sslkey=k",
                      "--dir", "{dir}"},
                     noFiles,
                     1,
                     "Cannot open the database postgresql://u@127.0.0.1:1/d: connection to server "
                     "at \"127.0.0.1\", port 1 failed: Connection refused Is the server running on "
                     "that host and accepting TCP/IP connections?.",
                     {}},
            ExitCase{
                "dbUnreachable",
                {"history", "--db", "postgresql://u@127.0.0.1:1/d", "--dir", "{dir}"},
                noFiles,
                1,
                "Cannot open the database postgresql://u@127.0.0.1:1/d: connection to server at "
                "\"127.0.0.1\", port 1 failed: Connection refused Is the server running on that "
                "host and accepting TCP/IP connections?.",
                {}},
            ExitCase{"missingTemplates",
                     {"send", "--dir", "{dir}"},
                     sitesOnly,
                     1,
                     "没有链接模板，无法群发。请把链接模板写进 "
                     "{dir}/SL.txt：每行一个模板，先写一个数字（模板适用的"
                     "最高网址类型，5 到 9 适用于所有网址），紧接着写网址，用 {_url} 或 {@url} "
                     "代表您的网址，例如 5http://www.example.com/whois/{@url}.",
                     // The settings are saved first, as the button saves them.
                     {"Setting.ini", "Url.txt"}},
            ExitCase{
                "foreignDatabaseHistory",
                {"history", "--dir", "{dir}"},
                foreignDatabase,
                1,
                "{dir}/Sort.mdb is not an SQLite database (an Access file cannot be read); the "
                "file was left as it is.",
                {"Sort.mdb"}},
            ExitCase{
                "foreignDatabaseBatch",
                {"batch", "--dir", "{dir}"},
                foreignDatabase,
                1,
                "{dir}/Sort.mdb is not an SQLite database (an Access file cannot be read); the "
                "file was left as it is.",
                // The failed run said for a run nobody watched.
                {"LastRun.json", "Sort.mdb"}},
            ExitCase{"databaseIsAFolder",
                     {"history", "--dir", "{dir}"},
                     [](const ProgramDir& dir) { QDir(dir.path()).mkdir("Sort.mdb"); },
                     1,
                     "数据库文件 {dir}/Sort.mdb "
                     "不是普通文件（是文件夹、管道或设备），未作改动。请检查这个"
                     "文件，或换用另一个数据库文件.",
                     {"Sort.mdb"}},
            ExitCase{"sendWithTheSiteListUnreadable",
                     {"send", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         QDir(dir.path()).mkdir("Url.txt");
                         writeFileBytes(dir.file("SL.txt"), "5http://127.0.0.1:1/{@url}\r\n");
                     },
                     1,
                     "Cannot open file {dir}/Url.txt.",
                     // The settings are saved first, as the button saves them; nothing is sent.
                     {"SL.txt", "Setting.ini", "Url.txt"}},
            // The browser would load a local file as a result page and keep it in temp.txt.
            ExitCase{
                "engineAddressIsNoWebPage",
                {"rank", "a.example", "seo", "--dir", "{dir}"},
                [](const ProgramDir& dir) {
                    writeFileBytes(dir.file("Setting.ini"),
                                   "[Engines]\r\nBaiduAddress=file:///etc/passwd\r\n");
                },
                1,
                "[Engines] BaiduAddress=file:///etc/passwd in Setting.ini is no web address: an "
                "engine's address starts with http:// or https:// and names a host.",
                {"Setting.ini"}},
            // A list that is no text is never rewritten: what could not be read would be lost.
            ExitCase{
                "sitesAddToAListThatIsNoText",
                {"sites", "add", "x.example", "--dir", "{dir}"},
                [](const ProgramDir& dir) {
                    writeFileBytes(dir.file("Url.txt"), QByteArray("\xFF\xFE"
                                                                   "a\0\r\0\n\0",
                                                                   8));
                },
                1,
                "{dir}/Url.txt was not saved: its line 1 is no text (a binary or UTF-16 file?), "
                "and what could not be read would be lost; the file was left as it is.",
                {"Url.txt"}},
            ExitCase{"siteListUnreadable",
                     {"sites", "add", "x.example", "--dir", "{dir}"},
                     [](const ProgramDir& dir) { QDir(dir.path()).mkdir("Url.txt"); },
                     1,
                     "Cannot open file {dir}/Url.txt.",
                     {"Url.txt"}},
            ExitCase{"unknownEngine",
                     {"rank", "a.example", "seo", "--engine", "google", "--dir", "{dir}"},
                     noFiles,
                     1,
                     "Unknown engine \"google\" (baidu, sogou, haosou or all).",
                     {}},
            ExitCase{"missingFolder",
                     {"history", "--dir", "{dir}/nowhere"},
                     noFiles,
                     1,
                     "The folder {dir}/nowhere does not exist.",
                     {}},
            ExitCase{"emptyBatchList",
                     {"batch", "--dir", "{dir}"},
                     noFiles,
                     0,
                     "The batch list is empty.",
                     {"LastRun.json", "Sort.mdb"}},
            ExitCase{"unknownCommand",
                     {"frob", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "unknown command frob",
                     {}},
            ExitCase{"noCommand", {"--dir", "{dir}"}, noFiles, 2, "no command", {}},
            ExitCase{"missingKeyword",
                     {"rank", "a.example", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "rank needs SITE and KEYWORD",
                     {}},
            ExitCase{"missingOptionValue",
                     {"history", "--dir", "{dir}", "--limit"},
                     noFiles,
                     2,
                     "--limit needs a value",
                     {}},
            ExitCase{"badNumber",
                     {"send", "--threads", "2x", "--dir", "{dir}"},
                     sitesOnly,
                     2,
                     "--threads needs a whole number, not \"2x\"",
                     {"Url.txt"}},
            ExitCase{"unknownOption",
                     {"history", "--colour", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "unknown option --colour",
                     {}},
            ExitCase{"chartWithoutSite",
                     {"history", "--chart", "{dir}/c.png", "--keyword", "k", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "history --chart needs --site and --keyword, and they need --chart",
                     {}},
            ExitCase{"siteWithoutChart",
                     {"history", "--site", "a.example", "--keyword", "k", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "history --chart needs --site and --keyword, and they need --chart",
                     {}},
            ExitCase{"twoHistoryOutputs",
                     {"history", "--csv", "--import", "{dir}/h.csv", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "history takes one of --csv, --xlsx, --chart and --import",
                     {}},
            ExitCase{"historyOfAnUnknownDevice",
                     {"history", "--device", "tablet", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "unknown device \"tablet\" (pc, mobile or all)",
                     {}},
            ExitCase{"importOfOneDevice",
                     {"history", "--import", "{dir}/h.csv", "--device", "pc", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "history --import takes every row of the file: no --device",
                     {}},
            ExitCase{"chartOfADeviceNothingIsStoredFor",
                     {"history", "--chart", "{dir}/c.png", "--site", "a.example", "--keyword",
                      "seo", "--device", "mobile", "--dir", "{dir}"},
                     fiveRanks,
                     1,
                     "No result is stored for a.example and seo on the device mobile.",
                     {"Sort.mdb"}},
            ExitCase{"chartOfNothingStored",
                     {"history", "--chart", "{dir}/c.png", "--site", "a.example", "--keyword", "k",
                      "--dir", "{dir}"},
                     noFiles,
                     1,
                     "No result is stored for a.example and k.",
                     {"Sort.mdb"}},
            ExitCase{"importMissingFile",
                     {"history", "--import", "{dir}/h.csv", "--dir", "{dir}"},
                     noFiles,
                     1,
                     "Cannot open file {dir}/h.csv.",
                     {}},
            ExitCase{"importMalformedFile",
                     {"history", "--import", "{dir}/h.csv", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         writeFileBytes(dir.file("h.csv"), "网址,关键词,搜索引擎,排名,查询日期\n"
                                                           "a.example,k,百度,1,2024-13-01\n");
                     },
                     1,
                     "{dir}/h.csv: Record 2 of the file: the date \"2024-13-01\" is no date of the "
                     "form yyyy-MM-dd.",
                     {"h.csv"}},
            ExitCase{"serpWithoutKeyword",
                     {"history", "--serp", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "history --serp needs --keyword",
                     {}},
            ExitCase{
                "serpWithChart",
                {"history", "--serp", "--keyword", "k", "--chart", "{dir}/c.png", "--dir", "{dir}"},
                noFiles,
                2,
                "history --serp takes no --xlsx, --chart or --import",
                {}},
            ExitCase{"serpWithImport",
                     {"history", "--serp", "--keyword", "k", "--import", "{dir}/h.csv",
                      "--dir", "{dir}"},
                     noFiles,
                     2,
                     "history --serp takes no --xlsx, --chart or --import",
                     {}},
            ExitCase{
                "serpWithXlsx",
                {"history", "--serp", "--keyword", "k", "--xlsx", "{dir}/h.xlsx", "--dir", "{dir}"},
                noFiles,
                2,
                "history --serp takes no --xlsx, --chart or --import",
                {}},
            ExitCase{
                "serpWithSite",
                {"history", "--serp", "--keyword", "k", "--site", "a.example", "--dir", "{dir}"},
                noFiles,
                2,
                "history --serp takes no --site: the list is the keyword's",
                {}},
            ExitCase{"serpOfEveryEngine",
                     {"history", "--serp", "--keyword", "k", "--engine", "all", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "history --serp takes one engine, not all",
                     {}},
            ExitCase{"serpOfAnUnknownEngine",
                     {"history", "--serp", "--keyword", "k", "--engine", "bing", "--dir", "{dir}"},
                     noFiles,
                     1,
                     "Unknown engine \"bing\" (baidu, sogou, haosou or all).",
                     {}},
            ExitCase{"serpOfBothDevices",
                     {"history", "--serp", "--keyword", "k", "--device", "all", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "history --serp takes one device, pc or mobile, not \"all\"",
                     {}},
            ExitCase{
                "serpOfNoDay",
                {"history", "--serp", "--keyword", "k", "--date", "2024-02-30", "--dir", "{dir}"},
                noFiles,
                2,
                "--date needs a day of the form YYYY-MM-DD, not \"2024-02-30\"",
                {}},
            ExitCase{
                "serpOfADayWrittenOtherwise",
                {"history", "--serp", "--keyword", "k", "--date", "5.3.2024", "--dir", "{dir}"},
                noFiles,
                2,
                "--date needs a day of the form YYYY-MM-DD, not \"5.3.2024\"",
                {}},
            ExitCase{"engineWithoutSerp",
                     {"history", "--engine", "baidu", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "history takes --engine and --date with --serp only",
                     {}},
            ExitCase{"dateWithoutSerp",
                     {"history", "--date", "2024-03-01", "--csv", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "history takes --engine and --date with --serp only",
                     {}},
            ExitCase{"serpOfNothingStored",
                     {"history", "--serp", "--keyword", "k", "--dir", "{dir}"},
                     noFiles,
                     1,
                     "No result list is stored for \"k\" on 百度 (电脑): lists are kept only for "
                     "engines read by their recipe.",
                     {"Sort.mdb"}},
            ExitCase{
                "serpOfADayWithoutAList",
                {"history", "--serp", "--keyword", "seo", "--date", "2024-02-01", "--dir", "{dir}"},
                sevenLists,
                1,
                "No result list is stored for \"seo\" on 百度 (电脑) on 2024-02-01; lists "
                "are stored for 2024-03-07, 2024-03-06, 2024-03-05, 2024-03-04, 2024-03-03, "
                "… (7 days in all).",
                {"Sort.mdb"}},
            ExitCase{"competitorsWithoutSite",
                     {"competitors", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "competitors needs --site",
                     {}},
            ExitCase{"competitorsWithAnArgument",
                     {"competitors", "a.example", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "competitors takes no arguments",
                     {}},
            ExitCase{"competitorsOfNoDays",
                     {"competitors", "--site", "a.example", "--days", "0", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "--days needs a number from 1 to 3650, not 0",
                     {}},
            ExitCase{"competitorsOfTooManyDays",
                     {"competitors", "--site", "a.example", "--days", "3651", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "--days needs a number from 1 to 3650, not 3651",
                     {}},
            ExitCase{"competitorsOfDaysNoNumber",
                     {"competitors", "--site", "a.example", "--days", "a month", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "--days needs a whole number, not \"a month\"",
                     {}},
            ExitCase{"competitorsWithLimit",
                     {"competitors", "--site", "a.example", "--limit", "5", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "competitors takes no option --limit",
                     {}},
            ExitCase{"historyWithDays",
                     {"history", "--days", "5", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "history takes no option --days",
                     {}},
            ExitCase{"templatesWithoutCheck",
                     {"templates", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "use: templates check",
                     {}},
            ExitCase{"templatesCheckWithoutTemplates",
                     {"templates", "check", "--dir", "{dir}"},
                     sitesOnly,
                     1,
                     "没有链接模板，无法群发。请把链接模板写进 "
                     "{dir}/SL.txt：每行一个模板，先写一个数字（模板适用的"
                     "最高网址类型，5 到 9 适用于所有网址），紧接着写网址，用 {_url} 或 {@url} "
                     "代表您的网址，例如 5http://www.example.com/whois/{@url}.",
                     {"Url.txt"}},
            ExitCase{"siteWithALineBreak",
                     {"sites", "add", "a.example\r\nb.example", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "a site cannot hold control characters such as line breaks",
                     {}},
            ExitCase{
                "siteListIsAFifo",
                {"sites", "list", "--dir", "{dir}"},
                [](const ProgramDir& dir) { mkfifo(QFile::encodeName(dir.file("Url.txt")), 0600); },
                1,
                "Cannot open file {dir}/Url.txt: it is no regular file.",
                {"Url.txt"}},
            ExitCase{"templatesLinkedToDevZero",
                     {"send", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         sitesOnly(dir);
                         QFile::link("/dev/zero", dir.file("SL.txt"));
                     },
                     1,
                     "Cannot open file {dir}/SL.txt: it is no regular file.",
                     {"SL.txt", "Setting.ini", "Url.txt"}},
            // A send that cannot read its lists, or has no site, leaves the last run's log and
            // report as they were; the settings are saved first, as the button saves them.
            ExitCase{"sendKeepsTheLastRunWhenTheSiteListIsAFolder",
                     {"send", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         lastSendRun(dir);
                         QDir(dir.path()).mkdir("Url.txt");
                     },
                     1,
                     "Cannot open file {dir}/Url.txt.",
                     {"SL.txt", "SendLog.txt", "SendReport.csv", "Setting.ini", "Url.txt"}},
            ExitCase{"sendKeepsTheLastRunWhenTheSiteListIsAFifo",
                     {"send", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         lastSendRun(dir);
                         mkfifo(QFile::encodeName(dir.file("Url.txt")), 0600);
                     },
                     1,
                     "Cannot open file {dir}/Url.txt: it is no regular file.",
                     {"SL.txt", "SendLog.txt", "SendReport.csv", "Setting.ini", "Url.txt"}},
            ExitCase{"sendKeepsTheLastRunWhenTheSiteListIsLinkedToDevZero",
                     {"send", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         lastSendRun(dir);
                         QFile::link("/dev/zero", dir.file("Url.txt"));
                     },
                     1,
                     "Cannot open file {dir}/Url.txt: it is no regular file.",
                     {"SL.txt", "SendLog.txt", "SendReport.csv", "Setting.ini", "Url.txt"}},
            ExitCase{"sendKeepsTheLastRunWhenTheSiteListLinksNowhere",
                     {"send", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         lastSendRun(dir);
                         QFile::link("gone.txt", dir.file("Url.txt"));
                     },
                     1,
                     "Cannot open file {dir}/Url.txt.",
                     {"SL.txt", "SendLog.txt", "SendReport.csv", "Setting.ini", "Url.txt"}},
            ExitCase{"sendKeepsTheLastRunWhenTheSiteListMayNotBeRead",
                     {"send", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         lastSendRun(dir);
                         writeFileBytes(dir.file("Url.txt"), "a.example\r\n");
                         QFile::setPermissions(dir.file("Url.txt"), {});
                     },
                     1,
                     "Cannot open file {dir}/Url.txt.",
                     {"SL.txt", "SendLog.txt", "SendReport.csv", "Setting.ini", "Url.txt"},
                     true,
                     true},
            ExitCase{"sendKeepsTheLastRunWithoutASiteList",
                     {"send", "--dir", "{dir}"},
                     lastSendRun,
                     1,
                     "没有网址，无法群发。请先加入要推广的网址：每行一个，保存在 {dir}/Url.txt.",
                     {"SL.txt", "SendLog.txt", "SendReport.csv", "Setting.ini"}},
            ExitCase{"sendKeepsTheLastRunWithAnEmptySiteList",
                     {"send", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         lastSendRun(dir);
                         writeFileBytes(dir.file("Url.txt"), "");
                     },
                     1,
                     "没有网址，无法群发。请先加入要推广的网址：每行一个，保存在 {dir}/Url.txt.",
                     {"SL.txt", "SendLog.txt", "SendReport.csv", "Setting.ini", "Url.txt"}},
            ExitCase{"sendWithAMalformedProxy",
                     {"send", "--proxy", "ftp://127.0.0.1:1", "--dir", "{dir}"},
                     lastSendRun,
                     2,
                     "--proxy ftp://127.0.0.1:1 不是可用的代理: 只支持 http:// 和 socks5:// 代理",
                     {"SL.txt", "SendLog.txt", "SendReport.csv"}},
            ExitCase{"rankWithAMalformedProxy",
                     {"rank", "a.example", "seo", "--proxy", "127.0.0.1:8080", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "--proxy 127.0.0.1:8080 不是可用的代理: 它应写成 http://主机:端口 或 "
                     "socks5://主机:端口",
                     {}},
            ExitCase{"sendKeepsTheLastRunWhenAProxyLacksItsPassword",
                     {"send", "--proxy", "http://u@127.0.0.1:1", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         // A desktop without a keyring, whatever the machine testing has.
                         qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
                         lastSendRun(dir);
                         writeFileBytes(dir.file("Url.txt"), "a.example\r\n");
                     },
                     1,
                     "代理 http://u@127.0.0.1:1 需要密码: 请在设置中保存到系统钥匙串，或写在 "
                     "Setting.ini 的代理行中（http://u@127.0.0.1:1：这台电脑的桌面没有可用的系统"
                     "钥匙串服务（Secret Service 或 KWallet），无法在钥匙串中保存或读取密码。）.",
                     {"SL.txt", "SendLog.txt", "SendReport.csv", "Url.txt"}},
            ExitCase{"sendKeepsTheLastRunWhenTheProxyListIsMalformed",
                     {"send", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         lastSendRun(dir);
                         writeFileBytes(dir.file("Url.txt"), "a.example\r\n");
                         writeFileBytes(dir.file("Setting.ini"), "[Proxy]\r\nProxy1=nonsense\r\n");
                     },
                     1,
                     "Setting.ini [Proxy] Proxy1 不是可用的代理: 它应写成 http://主机:端口 或 "
                     "socks5://主机:端口.",
                     {"SL.txt", "SendLog.txt", "SendReport.csv", "Setting.ini", "Url.txt"}},
            ExitCase{"proxiesWithoutCheck",
                     {"proxies", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "use: proxies check [--proxy URL ...]",
                     {}},
            ExitCase{
                "proxiesCheckWithNoProxy",
                {"proxies", "check", "--dir", "{dir}"},
                noFiles,
                1,
                "没有代理可检查: 在 Setting.ini 的 [Proxy] 中写入 Proxy1=http://主机:端口，或用 "
                "--proxy URL.",
                {}},
            ExitCase{"sendKeepsTheLastRunWhenTheTemplatesAreAFifo",
                     {"send", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         lastSendRun(dir);
                         sitesOnly(dir);
                         QFile::remove(dir.file("SL.txt"));
                         mkfifo(QFile::encodeName(dir.file("SL.txt")), 0600);
                     },
                     1,
                     "Cannot open file {dir}/SL.txt: it is no regular file.",
                     {"SL.txt", "SendLog.txt", "SendReport.csv", "Setting.ini", "Url.txt"}},
            // An export never puts a plain file in the place of a FIFO, a socket, a folder or
            // a device, nor of a link to one; the history is read, not changed.
            ExitCase{"xlsxIntoAFifo",
                     {"history", "--xlsx", "{dir}/f.xlsx", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         fiveRanks(dir);
                         mkfifo(QFile::encodeName(dir.file("f.xlsx")), 0600);
                     },
                     1,
                     "Cannot create file {dir}/f.xlsx: it is no regular file.",
                     {"Sort.mdb", "f.xlsx"},
                     true},
            ExitCase{"xlsxIntoASocket",
                     {"history", "--xlsx", "{dir}/f.xlsx", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         fiveRanks(dir);
                         makeSocket(dir.file("f.xlsx"));
                     },
                     1,
                     "Cannot create file {dir}/f.xlsx: it is no regular file.",
                     {"Sort.mdb", "f.xlsx"},
                     true},
            ExitCase{"xlsxIntoAFolder",
                     {"history", "--xlsx", "{dir}/f.xlsx", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         fiveRanks(dir);
                         QDir(dir.path()).mkdir("f.xlsx");
                         writeFileBytes(dir.file("f.xlsx/inside.txt"), "kept\r\n");
                     },
                     1,
                     "Cannot create file {dir}/f.xlsx: it is a folder.",
                     {"Sort.mdb", "f.xlsx"},
                     true},
            ExitCase{"xlsxThroughALinkToAFifo",
                     {"history", "--xlsx", "{dir}/f.xlsx", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         fiveRanks(dir);
                         mkfifo(QFile::encodeName(dir.file("pipe")), 0600);
                         QFile::link("pipe", dir.file("f.xlsx"));
                     },
                     1,
                     "Cannot create file {dir}/f.xlsx: it is no regular file.",
                     {"Sort.mdb", "f.xlsx", "pipe"},
                     true},
            ExitCase{"chartIntoAFifo",
                     {"history", "--chart", "{dir}/c.png", "--site", "a.example", "--keyword",
                      "seo", "--dir", "{dir}"},
                     [](const ProgramDir& dir) {
                         fiveRanks(dir);
                         mkfifo(QFile::encodeName(dir.file("c.png")), 0600);
                     },
                     1,
                     "Cannot create file {dir}/c.png: it is no regular file.",
                     {"Sort.mdb", "c.png"},
                     true},
            // An empty site or keyword would load every page and store a row without it.
            ExitCase{"rankWithAnEmptySite",
                     {"rank", " ", "seo", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "the site is empty",
                     {}},
            ExitCase{"rankWithAnEmptyKeyword",
                     {"rank", "a.example", "", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "the keyword is empty",
                     {}},
            ExitCase{"sitesAddWithoutSite",
                     {"sites", "add", "  ", "--dir", "{dir}"},
                     noFiles,
                     2,
                     "sites add needs a site",
                     {}},
            // Refused before any page: no engine is reachable here, and none is asked. The browser
            // has made its profile folder by then.
            ExitCase{"keywordTooLongToStore",
                     {"rank", "a.example", QString(31, QChar(0x4E2D)), "--dir", "{dir}"},
                     noFiles,
                     1,
                     "关键词最多 30 个字符.",
                     {"Sort.mdb", "browser"},
                     true},
            ExitCase{"siteTooLongToStore",
                     {"rank", QString(197, 'a') + ".com", "seo", "--dir", "{dir}"},
                     noFiles,
                     1,
                     "网址最多 200 个字符.",
                     {"Sort.mdb", "browser"},
                     true}),
    [](const testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

// "temp.txt" that cannot be written: the rank stands, the failure is one line, the exit code
// stays what the rank gives.
TEST_F(CliBrowserTest, unwritableTempFileIsSaidOnce) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("temp.txt"));
    m_engine->place("seo", {"www.target-a.cn", 3, 1, false});
    const Outcome o = runCli(m_dir.args({"rank", "www.target-a.cn", "seo"}));
    EXPECT_EQ(o.code, 0) << show(o);
    EXPECT_EQ(o.out, reportLine("www.target-a.cn", 0, "seo", 22));
    EXPECT_EQ(o.err, QStringLiteral("Cannot write file %1/temp.txt: it is a folder; the ranks are "
                                    "not affected.\n")
                         .arg(m_dir.path()))
        << show(o);
    EXPECT_EQ(m_engine->pagesServed(), 3);
    EXPECT_EQ(storedRanks(m_dir.path()), QStringList{stored("www.target-a.cn", "seo", 0, 22)});
}

// A browser profile folder that cannot be made: Chromium's own complaints reach standard error
// only with --verbose.
TEST_F(CliBrowserTest, chromiumLogsOnlyWithVerbose) {
    ASSERT_TRUE(writeFileBytes(m_dir.file("browser"), "not a folder"));
    m_engine->place("seo", {"www.target-a.cn", 1, 0, false});
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose);
        QStringList words{"rank", "www.target-a.cn", "seo"};
        if (verbose)
            words << "--verbose";
        const Outcome o = runCli(m_dir.args(words));
        EXPECT_EQ(o.code, 0) << show(o);
        EXPECT_EQ(o.out, reportLine("www.target-a.cn", 0, "seo", 1));
        if (verbose)
            EXPECT_TRUE(o.err.contains(QStringLiteral(":ERROR:"))) << show(o);
        else
            EXPECT_EQ(o.err, QString()) << show(o);
    }
}

} // namespace

// The SQL driver is a plugin, found through the application's library paths.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
