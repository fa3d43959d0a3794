// Result lists over a year: a "Sort.mdb" holding the lists of 100 keywords × 3 engines × 2
// devices, the top 50 of each, every day, with the ranks of 3 sites beside them. Prints the
// file's size and rows, and the time of what the program asks of it: one day's list (history
// --serp), the days of a query, the competitors of a site over 30 and 365 days (from each
// day's summaries, and when today's must be made again first), making a day's summaries (what
// a run's end adds), and the store of one list of 50 (what a scan adds to its query).
// Run: build/release/bench/resultlists_bench [days] [runs] [file]   (days 365 by default, fewer
// for a quick run; file: where to keep the database, else a temporary folder)
#include "store/rankdb.h"
#include "store/resultlists.h"
#include "store/sqldialect.h"
#include "text/codepage.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int kKeywords = 100;
constexpr int kEngines = 3;
constexpr int kDevices = 2;
constexpr int kDepth = 50;
constexpr int kPoolPages = 200; // the pages that come and go in one keyword's lists
constexpr int kHosts = 2000;
constexpr int kSites = 3;

// The sites whose ranks are stored: one near the top of most lists, one further down in half
// of them, one never in the top 50 (every result of every list stands above it).
const char* const kSiteHosts[kSites] = {"www.mysite-a.com", "shop.mysite-b.cn", "mysite-c.net"};
const char* const kSiteNames[kSites] = {"mysite-a.com", "shop.mysite-b.cn", "mysite-c.net"};

std::mt19937 g_random(20240101);

int randomBelow(int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(g_random);
}

QString chineseText(int characters) {
    // Common characters of titles.
    static const QString pool = QStringLiteral(
        "北京上海广州深圳公司装修设计价格多少钱哪家好排名推荐官网首页新闻资讯最新报价"
        "品牌口碑评价服务中心免费在线咨询电话地址教程方法技巧大全视频图片下载手机版");
    QString text;
    for (int i = 0; i < characters; ++i)
        text += pool[randomBelow(static_cast<int>(pool.size()))];
    return text;
}

QString hostName(int host) {
    static const char* const forms[] = {"www.%1.com", "%1.cn", "m.%1.com", "bbs.%1.net"};
    return QString::fromLatin1(forms[host % 4])
        .arg(QStringLiteral("host%1site").arg(host, 4, 10, QLatin1Char('0')));
}

// A page of a host: an address of about 60 characters and a title of about 20 characters.
struct Page {
    QString url;
    QString title;
    int host = 0; // index into the hosts, kHosts + s for site s
};

QString pageUrl(const QString& host) {
    static const char hex[] = "0123456789abcdef";
    QString tail;
    for (int i = 0; i < 16; ++i)
        tail += QLatin1Char(hex[randomBelow(16)]);
    return QStringLiteral("https://%1/article/2025/%2/%3.html")
        .arg(host)
        .arg(randomBelow(1231) + 101, 4, 10, QLatin1Char('0'))
        .arg(tail);
}

// Hosts drawn as results are: a few big ones often, most rarely.
int randomHost() {
    const double u = std::uniform_real_distribution<double>(0, 1)(g_random);
    return std::min(kHosts - 1, static_cast<int>(kHosts * u * u * u));
}

Text keywordText(int keyword) {
    return qStringToGbk(QStringLiteral("关键词%1装修").arg(keyword));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double millisecondsOf(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

struct Filled {
    qint64 lists = 0;
    qint64 entries = 0;
    qint64 pages = 0;
    qint64 ranks = 0;
};

// Fills the database with direct statements in one transaction: the store under test is
// timed apart, through ResultLists::store.
Filled fill(RankDatabase& database, QDate first, int days) {
    QSqlDatabase& db = database.connection();
    execOrThrow(db, {QStringLiteral("PRAGMA foreign_keys = OFF"), QStringLiteral("BEGIN")});
    Filled filled;
    QSqlQuery addHost = prepareOrThrow(db, QStringLiteral("INSERT INTO ResultHost (id, Host) "
                                                          "VALUES (?, ?)"));
    for (int h = 0; h < kHosts + kSites; ++h) {
        addHost.addBindValue(h + 1);
        addHost.addBindValue(h < kHosts ? hostName(h)
                                        : QString::fromLatin1(kSiteHosts[h - kHosts]));
        execOrThrow(addHost);
    }
    QSqlQuery addPage = prepareOrThrow(db, QStringLiteral("INSERT INTO ResultPage (id, Url, "
                                                          "Title) VALUES (?, ?, ?)"));
    std::vector<Page> pages;
    auto newPage = [&](int host) {
        const QString name =
            host < kHosts ? hostName(host) : QString::fromLatin1(kSiteHosts[host - kHosts]);
        pages.push_back({pageUrl(name), chineseText(18 + randomBelow(5)), host});
        addPage.addBindValue(static_cast<qint64>(pages.size()));
        addPage.addBindValue(pages.back().url);
        addPage.addBindValue(pages.back().title);
        execOrThrow(addPage);
        return static_cast<int>(pages.size() - 1);
    };
    // Each keyword's pool; site a has two pages in every pool, site b in every other one.
    std::vector<std::vector<int>> pools(kKeywords);
    for (int k = 0; k < kKeywords; ++k) {
        pools[k].push_back(newPage(kHosts));
        pools[k].push_back(newPage(kHosts));
        if (k % 2 == 0)
            pools[k].push_back(newPage(kHosts + 1));
        while (pools[k].size() < kPoolPages)
            pools[k].push_back(newPage(randomHost()));
    }
    // Each query's list, as page numbers; the sites' pages start in their usual places.
    std::vector<std::vector<int>> shown(kKeywords * kEngines * kDevices);
    for (int k = 0; k < kKeywords; ++k)
        for (int q = 0; q < kEngines * kDevices; ++q) {
            std::vector<int> pool = pools[k];
            std::shuffle(pool.begin() + 3, pool.end(), g_random);
            std::vector<int>& list = shown[k * kEngines * kDevices + q];
            list.assign(pool.begin() + 3, pool.begin() + 3 + kDepth);
            list.insert(list.begin() + 3 + randomBelow(10), pool[0]);
            list.resize(kDepth);
            if (k % 2 == 0)
                list.insert(list.begin() + 20 + randomBelow(20), pool[2]);
            list.resize(kDepth);
        }

    QString entrySql = QStringLiteral("INSERT INTO ResultEntry (ListId, Position, HostId, PageId) "
                                      "VALUES (?, ?, ?, ?)");
    for (int i = 1; i < kDepth; ++i)
        entrySql += QStringLiteral(", (?, ?, ?, ?)");
    QSqlQuery addEntries = prepareOrThrow(db, entrySql);
    QSqlQuery addList = prepareOrThrow(db, QStringLiteral("INSERT INTO ResultList (id, SearchKey, "
                                                          "SearcherType, Device, QueryDate) "
                                                          "VALUES (?, ?, ?, ?, ?)"));
    QSqlQuery addRank = prepareOrThrow(
        db, QStringLiteral("INSERT INTO QuerySort (Web, SearchKey, SearcherType, SortNum, "
                           "QueryDate, Url, Outcome, Device) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    for (int d = 0; d < days; ++d) {
        const QString day = first.addDays(d).toString(Qt::ISODate);
        // A page of each keyword's pool makes way for a new one now and then.
        for (int k = 0; k < kKeywords; ++k)
            if (d > 0 && randomBelow(2) == 0)
                pools[k][3 + randomBelow(kPoolPages - 3)] = newPage(randomHost());
        for (int k = 0; k < kKeywords; ++k) {
            const QString keyword = gbkToQString(keywordText(k));
            for (int q = 0; q < kEngines * kDevices; ++q) {
                std::vector<int>& list = shown[k * kEngines * kDevices + q];
                if (d > 0) {
                    // A few moves: neighbours change places.
                    for (int m = 2 + randomBelow(4); m > 0; --m) {
                        const int at = randomBelow(kDepth - 1);
                        std::swap(list[at], list[at + 1]);
                    }
                    // 1–3 pages of the pool come in, lower down more often.
                    for (int n = 1 + randomBelow(3); n > 0; --n) {
                        int page = pools[k][randomBelow(kPoolPages)];
                        if (std::find(list.begin(), list.end(), page) != list.end())
                            continue;
                        const int out =
                            kDepth - 1 - std::min(randomBelow(kDepth), randomBelow(kDepth));
                        if (pages[list[out]].host >= kHosts)
                            continue; // the sites' pages stay
                        list.erase(list.begin() + out);
                        const int in =
                            kDepth - 1 - std::min(randomBelow(kDepth), randomBelow(kDepth));
                        list.insert(list.begin() + in, page);
                    }
                }
                const qint64 listId = ++filled.lists;
                addList.addBindValue(listId);
                addList.addBindValue(keyword);
                addList.addBindValue(q / kDevices);
                addList.addBindValue(q % kDevices == 0 ? QStringLiteral("pc")
                                                       : QStringLiteral("mobile"));
                addList.addBindValue(day);
                execOrThrow(addList);
                for (int p = 0; p < kDepth; ++p) {
                    addEntries.addBindValue(listId);
                    addEntries.addBindValue(p + 1);
                    addEntries.addBindValue(pages[list[p]].host + 1);
                    addEntries.addBindValue(list[p] + 1);
                }
                execOrThrow(addEntries);
                filled.entries += kDepth;
                for (int s = 0; s < kSites; ++s) {
                    const auto at = std::find_if(list.begin(), list.end(), [&](int page) {
                        return pages[page].host == kHosts + s;
                    });
                    const int rank = at == list.end() ? 0 : static_cast<int>(at - list.begin()) + 1;
                    addRank.addBindValue(QString::fromLatin1(kSiteNames[s]));
                    addRank.addBindValue(keyword);
                    addRank.addBindValue(q / kDevices);
                    addRank.addBindValue(rank);
                    addRank.addBindValue(day);
                    addRank.addBindValue(rank > 0 ? pages[*at].url : QStringLiteral(""));
                    addRank.addBindValue(rank > 0 ? QStringLiteral("ranked")
                                                  : QStringLiteral("not found"));
                    addRank.addBindValue(q % kDevices == 0 ? QStringLiteral("pc")
                                                           : QStringLiteral("mobile"));
                    execOrThrow(addRank);
                    ++filled.ranks;
                }
            }
        }
        QSqlQuery stale = prepareOrThrow(
            db, QStringLiteral("INSERT INTO CompetitorStale (QueryDate) VALUES (?)"));
        stale.addBindValue(day);
        execOrThrow(stale);
        if ((d + 1) % 30 == 0)
            std::fprintf(stderr, "  %d of %d days filled\n", d + 1, days);
    }
    execOrThrow(db, {QStringLiteral("COMMIT"), QStringLiteral("PRAGMA foreign_keys = ON")});
    filled.pages = static_cast<qint64>(pages.size());
    return filled;
}

qint64 rowsOf(RankDatabase& database, const char* table) {
    QSqlQuery count = prepareOrThrow(
        database.connection(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
    execOrThrow(count);
    return count.next() ? count.value(0).toLongLong() : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int days = argc > 1 ? std::clamp(std::atoi(argv[1]), 2, 3650) : 365;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    QTemporaryDir dir;
    const QString path =
        argc > 3 ? QString::fromLocal8Bit(argv[3]) : dir.filePath(QStringLiteral("Sort.mdb"));
    if (QFileInfo::exists(path)) {
        std::fprintf(stderr, "%s is there already\n", qPrintable(path));
        return 1;
    }
    const QDate first(2025, 1, 1);
    const QDate last = first.addDays(days - 1);

    Filled filled;
    const double fillSeconds = millisecondsOf([&] {
                                   RankDatabase database(DatabaseAddress::file(path));
                                   filled = fill(database, first, days);
                               }) /
                               1000;

    // Measured as a command finds the file: a fresh connection.
    RankDatabase database(DatabaseAddress::file(path));
    database.setToday([last] { return last; });
    ResultLists lists(database);
    // Each day's competitor summaries, as the end of each day's run makes them.
    const double summarySeconds = millisecondsOf([&] { lists.refreshCompetitors(); }) / 1000;
    const double megabytes = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
    std::printf("%d days of lists: %lld lists, %lld entries, %lld pages, %lld hosts, %lld ranks "
                "(filled in %.0f s)\n",
                days, rowsOf(database, "ResultList"), rowsOf(database, "ResultEntry"),
                rowsOf(database, "ResultPage"), rowsOf(database, "ResultHost"),
                rowsOf(database, "QuerySort"), fillSeconds);
    std::printf("file: %.1f MB (%.0f bytes per result)\n", megabytes,
                megabytes * 1024 * 1024 / static_cast<double>(filled.entries));
    QSqlQuery summaryBytes =
        prepareOrThrow(database.connection(),
                       QStringLiteral("SELECT COUNT(*), SUM(length(Summary)) FROM CompetitorDay"));
    execOrThrow(summaryBytes);
    summaryBytes.next();
    std::printf("competitor summaries: %lld, %.1f MB, made in %.1f s (%.0f ms a day)\n",
                summaryBytes.value(0).toLongLong(),
                summaryBytes.value(1).toDouble() / (1024.0 * 1024.0), summarySeconds,
                summarySeconds * 1000 / days);

    // One day's list and a query's days: many queries, each a different one.
    std::vector<double> listTimes, dayTimes;
    size_t listed = 0;
    for (int i = 0; i < 200; ++i) {
        const ListKey key{keywordText(randomBelow(kKeywords)), randomBelow(kEngines),
                          randomBelow(2) == 0 ? Device::Pc : Device::Mobile};
        const QDate day = first.addDays(randomBelow(days));
        listTimes.push_back(millisecondsOf([&] { listed += lists.list(key, day).size(); }));
        dayTimes.push_back(millisecondsOf([&] { listed += lists.days(key).size(); }));
    }
    if (listed != 200 * (kDepth + static_cast<size_t>(days))) {
        std::fprintf(stderr, "the lists read back hold %zu rows\n", listed);
        return 1;
    }

    struct Period {
        const char* site;
        int days;
        std::vector<double> times;
        size_t found = 0;
    };
    std::vector<Period> periods;
    for (const char* site : kSiteNames)
        for (int period : {30, 365})
            if (period <= days)
                periods.push_back({site, period, {}, 0});
    for (Period& p : periods)
        for (int run = 0; run < runs; ++run)
            p.times.push_back(millisecondsOf([&] {
                p.found = lists.competitors(Text(p.site), last.addDays(1 - p.days), last).size();
            }));

    // A day's run ends: its summaries made again, whole (every list of the day changed).
    std::vector<double> remakeTimes, firstTimes;
    for (int run = 0; run < runs; ++run) {
        execOrThrow(database.connection(),
                    {QStringLiteral("INSERT INTO CompetitorStale (QueryDate) VALUES ('%1')")
                         .arg(last.toString(Qt::ISODate))});
        remakeTimes.push_back(millisecondsOf([&] { lists.refreshCompetitors(); }));
        // The competitors asked while a run still stores: the day is made again first.
        execOrThrow(database.connection(),
                    {QStringLiteral("INSERT INTO CompetitorStale (QueryDate) VALUES ('%1')")
                         .arg(last.toString(Qt::ISODate))});
        firstTimes.push_back(millisecondsOf(
            [&] { lists.competitors(Text(kSiteNames[2]), last.addDays(-29), last); }));
    }

    // The store a scan adds: new lists of the next day, their pages mostly known.
    database.setToday([last] { return last.addDays(1); });
    std::vector<double> storeTimes;
    for (int i = 0; i < 60; ++i) {
        const ListKey key{keywordText(i % kKeywords), i / kKeywords % kEngines, Device::Pc};
        std::vector<ListedResult> results = lists.list(key, last);
        for (int n = 0; n < 2; ++n)
            results[static_cast<size_t>(45 + n)].url = pageUrl(hostName(randomHost()));
        storeTimes.push_back(millisecondsOf([&] { lists.store(key, results, LockWait{}); }));
    }

    std::printf("\n%-44s %10s\n", "what", "median ms");
    std::printf("%-44s %10.2f\n", "list of one query and day (history --serp)", median(listTimes));
    std::printf("%-44s %10.2f\n", "days of one query", median(dayTimes));
    for (const Period& p : periods)
        std::printf("%-44s %10.1f   (%zu hosts)\n",
                    QStringLiteral("competitors of %1, %2 days")
                        .arg(p.site)
                        .arg(p.days)
                        .toUtf8()
                        .constData(),
                    median(p.times), p.found);
    std::printf("%-44s %10.1f\n", "a day's summaries made (a run's end)", median(remakeTimes));
    std::printf("%-44s %10.1f\n",
                "competitors of mysite-c.net, 30 days, today's "
                "summaries out of date",
                median(firstTimes));
    std::printf("%-44s %10.2f\n", "store of one list of 50", median(storeTimes));
    return 0;
}
