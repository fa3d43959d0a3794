#include "eitherdatabase.h"
#include "store/rankdb.h"
#include "store/resultlists.h"
#include "store/sqldialect.h"
#include "text/apperror.h"

#include <QSqlQuery>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

const QDate kDay(2026, 5, 1);

ListedResult result(int position, const QString& url) {
    return {position, url, QStringLiteral("标题 %1").arg(position), {}};
}

// A list of hosts, by position: "b.cn" at 1, and so on, each its own page.
std::vector<ListedResult> listOf(const QStringList& hosts) {
    std::vector<ListedResult> list;
    for (const QString& host : hosts)
        list.push_back(result(static_cast<int>(list.size()) + 1,
                              QStringLiteral("https://%1/p%2").arg(host).arg(list.size() + 1)));
    return list;
}

qint64 count(RankDatabase& db, const char* table) {
    QSqlQuery query(db.connection());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) ||
        !query.next())
        return -1;
    return query.value(0).toLongLong();
}

} // namespace

void PrintTo(const ListedResult& r, std::ostream* os) {
    *os << r.position << " " << r.url.toStdString() << " " << r.title.toStdString() << " "
        << r.host.toStdString();
}

namespace {

QString shown(const Competitor& c) {
    return QStringLiteral("%1 kw=%2 avg=%3 best=%4 days=%5 times=%6 [%7]")
        .arg(c.host)
        .arg(c.keywords)
        .arg(c.average, 0, 'f', 2)
        .arg(c.best)
        .arg(c.days)
        .arg(c.times)
        .arg(c.keywordList.join(QLatin1Char(',')));
}

class ResultListsTest : public OnEitherDatabase {
protected:
    void SetUp() override {
        OnEitherDatabase::SetUp();
        if (IsSkipped())
            return;
        m_db = std::make_unique<RankDatabase>(connection());
        m_db->setToday([this] { return m_today; });
    }
    void on(int day) { m_today = kDay.addDays(day); }

    QDate m_today = kDay;
    std::unique_ptr<RankDatabase> m_db;
};

INSTANTIATE_TEST_SUITE_P(Databases, ResultListsTest, eitherDatabase, databaseName);

// One list per keyword, engine, device and day, read back as stored; the day's second store
// replaces its list whole; pages and hosts are kept once however many lists name them.
TEST_P(ResultListsTest, OneListPerQueryAndDay) {
    ResultLists lists(*m_db);
    const ListKey pc{"seo 优化", 0, Device::Pc};
    const ListKey phone{"seo 优化", 0, Device::Mobile};
    const std::vector<ListedResult> first = {result(1, "https://WWW.B.cn/x?a=1&b=2"),
                                             result(2, "https://中文.example/路径"),
                                             {3, "https://c.cn/", "it's \"quoted\"", {}},
                                             // a recipe that reads no title
                                             {4, "https://c.cn/", QString(), {}}};
    lists.store(pc, first, LockWait{});
    lists.store(phone, listOf({"m.b.cn"}), LockWait{});
    on(1);
    lists.store(pc, listOf({"c.cn", "b.cn"}), LockWait{});
    lists.store(pc, listOf({"d.cn"}), LockWait{}); // the same day again
    lists.store(pc, {}, LockWait{});               // nothing to keep: the day's list stays

    EXPECT_EQ(lists.days(pc), (std::vector<QDate>{kDay.addDays(1), kDay}));
    EXPECT_EQ(lists.days(phone), std::vector<QDate>{kDay});
    EXPECT_EQ(lists.days(ListKey{"seo 优化", 1, Device::Pc}), std::vector<QDate>{});
    std::vector<ListedResult> expected = first;
    expected[0].host = QStringLiteral("www.b.cn");
    expected[1].host = QStringLiteral("中文.example");
    expected[2].host = QStringLiteral("c.cn");
    expected[3].host = QStringLiteral("c.cn");
    expected[3].title = QStringLiteral("");
    EXPECT_EQ(lists.list(pc, kDay), expected);
    const std::vector<ListedResult> replaced = lists.list(pc, kDay.addDays(1));
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].host, QStringLiteral("d.cn"));
    EXPECT_TRUE(lists.list(pc, kDay.addDays(2)).empty());
    EXPECT_EQ(count(*m_db, "ResultList"), 3);
    EXPECT_EQ(count(*m_db, "ResultEntry"), 6);
    // Hosts once each, those of the replaced list too.
    EXPECT_EQ(count(*m_db, "ResultHost"), 6);

    // A keyword the history could not hold is refused in the same words.
    EXPECT_THROW(lists.store(ListKey{std::string(31, 'k'), 0, Device::Pc}, first, LockWait{}),
                 AppError);
}

// Lists older than the days kept go with their entries, in one statement; newer ones stay.
TEST_P(ResultListsTest, OldListsAreRemoved) {
    ResultLists lists(*m_db);
    const ListKey key{"k", 2, Device::Pc};
    for (int day = 0; day < 5; ++day) {
        on(day);
        lists.store(key, listOf({"a.cn", "b.cn", "c.cn"}), LockWait{});
    }
    on(10);
    // Days 0-2 are more than 7 days before day 10; day 3 is 7 days old and stays.
    EXPECT_EQ(lists.removeOlderThan(7), 3);
    EXPECT_EQ(lists.days(key), (std::vector<QDate>{kDay.addDays(4), kDay.addDays(3)}));
    EXPECT_EQ(count(*m_db, "ResultEntry"), 6);
    EXPECT_EQ(lists.removeOlderThan(7), 0);
}

// The hosts above a site, from a small history with a known answer: on k1 the site ranks 3rd
// and then 1st, on k2 it is not found (every result is above it), on the phone's k1 it ranks
// 2nd; a day before the period and another site's rows count for nothing; the site's own
// hosts (www., a subdomain) are no competitors.
TEST_P(ResultListsTest, CompetitorsAboveTheSite) {
    ResultLists lists(*m_db);
    const auto day = [&](int d, const char* keyword, int engine, Device device, int rank,
                         const QStringList& hosts) {
        on(d);
        m_db->StoreRank("a.cn", keyword, engine, rank, {}, device);
        lists.store(ListKey{keyword, engine, device}, listOf(hosts), LockWait{});
    };
    day(0, "k1", 0, Device::Pc, 3, {"b.cn", "c.cn", "a.cn", "d.cn"});
    day(0, "k2", 0, Device::Pc, 0, {"b.cn", "www.a.cn", "e.cn"});
    day(0, "k1", 0, Device::Mobile, 2, {"m.a.cn", "a.cn", "c.cn"});
    day(1, "k1", 0, Device::Pc, 1, {"a.cn", "b.cn"});
    day(1, "k2", 1, Device::Pc, 3, {"e.cn", "c.cn", "a.cn"});
    day(-1, "k1", 0, Device::Pc, 4, {"x.cn", "y.cn", "z.cn", "a.cn"}); // before the period
    on(1);
    m_db->StoreRank("other.cn", "k1", 0, 4); // another site's rank: its lists are not a.cn's
    QStringList found;
    for (const Competitor& c : lists.competitors("a.cn", kDay, kDay.addDays(1)))
        found << shown(c);
    // The most keywords first, then the most days.
    EXPECT_EQ(found, (QStringList{"c.cn kw=2 avg=2.00 best=2 days=2 times=2 [k1,k2]",
                                  "b.cn kw=2 avg=1.00 best=1 days=1 times=2 [k1,k2]",
                                  "e.cn kw=1 avg=2.00 best=1 days=2 times=2 [k2]"}));
    // The site as the history keeps it, typed with www.: its own host still left out.
    EXPECT_TRUE(lists.competitors("www.a.cn", kDay, kDay.addDays(1)).empty());
    EXPECT_TRUE(lists.competitors("a.cn", kDay.addDays(5), kDay.addDays(6)).empty());
}

// Competitors are read from a summary of each day, made again after whatever changes a day's
// lists or ranks: a run's store the same day, a rank deleted or imported, old lists removed.
// A damaged summary is counted again from the lists, and of two ranks of a day (a file of an
// earlier release) the newer counts.
TEST_P(ResultListsTest, CompetitorsFollowEveryChangeOfTheirDay) {
    ResultLists lists(*m_db);
    auto hosts = [&] {
        QStringList found;
        for (const Competitor& c : lists.competitors("a.cn", kDay, kDay))
            found << QStringLiteral("%1×%2").arg(c.host).arg(c.times);
        return found.join(QLatin1Char(' '));
    };
    auto sql = [&](const QString& statement) {
        m_db->writeWaiting(LockWait{}, [&] {
            QSqlQuery query(m_db->connection());
            ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
        });
    };
    auto damage = [&](const QByteArray& bytes) {
        m_db->writeWaiting(LockWait{}, [&] {
            QSqlQuery query(m_db->connection());
            query.prepare(QStringLiteral("UPDATE CompetitorDay SET Summary = ?"));
            query.addBindValue(bytes);
            ASSERT_TRUE(query.exec());
            ASSERT_EQ(query.numRowsAffected(), 1);
        });
    };
    lists.store(ListKey{"k1", 0, Device::Pc}, listOf({"b.cn", "c.cn", "a.cn"}), LockWait{});
    m_db->StoreRank("a.cn", "k1", 0, 3);
    lists.store(ListKey{"k2", 0, Device::Pc}, listOf({"c.cn", "a.cn"}), LockWait{});
    m_db->StoreRank("a.cn", "k2", 0, 2);
    EXPECT_EQ(hosts(), "c.cn×2 b.cn×1");
    EXPECT_EQ(count(*m_db, "CompetitorStale"), 0);
    EXPECT_EQ(count(*m_db, "CompetitorDay"), 1);

    const struct {
        const char* change;
        std::function<void()> apply;
        const char* after;
    } steps[] = {
        {"k1 asked again the same day",
         [&] {
             lists.store(ListKey{"k1", 0, Device::Pc}, listOf({"d.cn", "a.cn"}), LockWait{});
             m_db->StoreRank("a.cn", "k1", 0, 2);
         },
         "c.cn×1 d.cn×1"},
        {"a damaged summary", [&] { damage(QByteArray::fromHex("01FFFFFF")); }, "c.cn×1 d.cn×1"},
        {"a summary cut short", [&] { damage(QByteArray::fromHex("0101")); }, "c.cn×1 d.cn×1"},
        {"k2's rank deleted",
         [&] {
             for (const RankDatabase::HistoryRow& row : m_db->historyRows(10))
                 if (row.keyword == Text("k2"))
                     m_db->deleteRank(row.id);
         },
         "d.cn×1"},
        {"k2's rank imported as not found",
         [&] {
             m_db->importRows({{0, "a.cn", "k2", 0, 0, kDay, {}, Device::Pc}});
         },
         "c.cn×1 d.cn×1"},
        {"an older row of k1 ranked first, beside the newer",
         [&] {
             sql(QStringLiteral("INSERT INTO QuerySort (id, Web, SearchKey, SearcherType, "
                                "SortNum, QueryDate, Device) VALUES (-1, 'a.cn', 'k1', 0, 1, "
                                "'%1', 'pc')")
                     .arg(kDay.toString(Qt::ISODate)));
             m_db->writeWaiting(LockWait{},
                                [&] { m_db->competitorsChanged(kDay.toString(Qt::ISODate)); });
         },
         "c.cn×1 d.cn×1"},
        {"the lists older than kept",
         [&] {
             on(10);
             lists.removeOlderThan(5);
             on(0);
         },
         ""},
    };
    for (const auto& step : steps) {
        step.apply();
        EXPECT_EQ(hosts(), QString::fromUtf8(step.after)) << step.change;
    }
    EXPECT_EQ(count(*m_db, "CompetitorDay"), 0);
    EXPECT_EQ(count(*m_db, "CompetitorStale"), 0);
}

// A run's end makes the summaries of the days it changed; nothing is left to make after it.
TEST_P(ResultListsTest, RefreshMakesEveryChangedDay) {
    ResultLists lists(*m_db);
    for (int d = 0; d < 3; ++d) {
        on(d);
        lists.store(ListKey{"k1", 0, Device::Pc}, listOf({"b.cn", "a.cn"}), LockWait{});
        m_db->StoreRank("a.cn", "k1", 0, 2);
        m_db->StoreRank("z.cn", "k1", 0, 0);
    }
    EXPECT_EQ(count(*m_db, "CompetitorStale"), 3);
    lists.refreshCompetitors();
    EXPECT_EQ(count(*m_db, "CompetitorStale"), 0);
    // a.cn's and z.cn's summary of each day.
    EXPECT_EQ(count(*m_db, "CompetitorDay"), 6);
    const std::vector<Competitor> found = lists.competitors("z.cn", kDay, kDay.addDays(2));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(shown(found[1]), "a.cn kw=1 avg=2.00 best=2 days=3 times=3 [k1]");
}

// While another writer holds the database the competitors are counted from the lists at
// once, and the day's summaries are made by a later answer.
TEST_P(ResultListsTest, CompetitorsAnswerWhileAnotherWriterHoldsTheDatabase) {
    ResultLists lists(*m_db);
    lists.store(ListKey{"k1", 0, Device::Pc}, listOf({"b.cn", "a.cn"}), LockWait{});
    m_db->StoreRank("a.cn", "k1", 0, 2);
    RankDatabase other(connection());
    QSqlDatabase& held = other.connection();
    execOrThrow(held, beginWriteStatements(dialectOf(held)));
    const std::vector<Competitor> found = lists.competitors("a.cn", kDay, kDay);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(shown(found[0]), "b.cn kw=1 avg=1.00 best=1 days=1 times=1 [k1]");
    execOrThrow(held, {QStringLiteral("ROLLBACK")});
    EXPECT_EQ(count(*m_db, "CompetitorStale"), 1);
    EXPECT_EQ(lists.competitors("a.cn", kDay, kDay).size(), 1u);
    EXPECT_EQ(count(*m_db, "CompetitorStale"), 0);
}

TEST(PositionChange, AgainstTheListBefore) {
    const std::vector<ListedResult> before = {result(1, "https://a/"), result(2, "https://b/"),
                                              result(3, "https://c/")};
    const struct {
        ListedResult now;
        bool hasBefore;
        const char* change;
    } cases[] = {
        {result(1, "https://c/"), true, "↑2"},  {result(3, "https://a/"), true, "↓2"},
        {result(2, "https://b/"), true, ""},    {result(4, "https://new/"), true, "新"},
        {result(1, "https://new/"), false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            positionChange(c.hasBefore ? before : std::vector<ListedResult>{}, c.now, c.hasBefore),
            QString::fromUtf8(c.change))
            << c.now.url.toStdString();
}

} // namespace

namespace {

// A competitor as the table shows it.
struct Row {
    QString host;
    int keywords;
    double average;
    int best;
    int days;
    int times;
    QStringList keywordList;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.host.toStdString() << " " << r.keywords << " " << r.average << " " << r.best << " "
        << r.days << " " << r.times << " " << r.keywordList.join(',').toStdString();
}

std::vector<Row> rowsOf(const std::vector<Competitor>& found) {
    std::vector<Row> rows;
    for (const Competitor& c : found)
        rows.push_back({c.host, c.keywords, c.average, c.best, c.days, c.times, c.keywordList});
    return rows;
}

class CompetitorsTest : public OnEitherDatabase {};

// Only the results above the site's rank count (a list it was not found in, all of them), the
// site's own host and subdomains never; a host with two results above it in one list stood
// above it in one list.
TEST_P(CompetitorsTest, competitorsCountTheListsAboveTheSite) {
    RankDatabase db(connection());
    QDate day(2024, 3, 9);
    db.setToday([&day] { return day; });
    ResultLists lists(db);
    lists.store({"seo", 0, Device::Pc},
                {{1, "https://a.example/1", "A1", {}},
                 {2, "https://a.example/2", "A2", {}},
                 {3, "https://b.example/1", "B", {}},
                 {4, "https://www.own.cn/", "Own", {}},
                 {5, "https://c.example/1", "C", {}}},
                LockWait{});
    db.StoreRank("own.cn", "seo", 0, 4, "https://www.own.cn/");
    lists.store({"seo", 0, Device::Mobile},
                {{1, "https://b.example/m", "B", {}}, {2, "https://m.own.cn/", "Own", {}}},
                LockWait{});
    db.StoreRank("own.cn", "seo", 0, 2, "https://m.own.cn/", Device::Mobile);
    lists.store({"k2", 1, Device::Pc},
                {{1, "https://c.example/k", "C", {}},
                 {2, "https://D.example/k", "D", {}},
                 {3, "https://shop.own.cn/k", "Own", {}}},
                LockWait{});
    db.StoreRank("own.cn", "k2", 1, 0);
    // A list of a query the site's rank was not stored for, and one of a day outside.
    lists.store({"k3", 0, Device::Pc}, {{1, "https://e.example/", "E", {}}}, LockWait{});
    day = day.addDays(-1);
    lists.store({"seo", 0, Device::Pc}, {{1, "https://f.example/", "F", {}}}, LockWait{});
    db.StoreRank("own.cn", "seo", 0, 3);
    day = QDate(2024, 3, 9);

    EXPECT_EQ(rowsOf(lists.competitors("own.cn", day, day)),
              (std::vector<Row>{{"c.example", 1, 1.0, 1, 1, 1, {"k2"}},
                                {"a.example", 1, 1.5, 1, 1, 1, {"seo"}},
                                {"b.example", 1, 2.0, 1, 1, 2, {"seo"}},
                                {"d.example", 1, 2.0, 2, 1, 1, {"k2"}}}));
    // The day before joins the period: f.example, and nothing else changes.
    const std::vector<Row> twoDays = rowsOf(lists.competitors("own.cn", day.addDays(-1), day));
    ASSERT_EQ(twoDays.size(), 5u);
    EXPECT_EQ(twoDays[1], (Row{"f.example", 1, 1.0, 1, 1, 1, {"seo"}}));
    // Typed with "www." the site is another history's: none of its ranks were stored.
    EXPECT_TRUE(lists.competitors("www.own.cn", day, day).empty());
}

// A host above the site on two keywords and two days comes first; the keywords in the
// database's order of texts.
TEST_P(CompetitorsTest, competitorsOrderByKeywordsThenDays) {
    RankDatabase db(connection());
    QDate day(2024, 3, 1);
    db.setToday([&day] { return day; });
    ResultLists lists(db);
    for (int d = 0; d < 2; ++d, day = day.addDays(1)) {
        for (const char* keyword : {"zz", "aa"}) {
            lists.store({keyword, 0, Device::Pc},
                        {{1, "https://often.example/", "O", {}},
                         {2, QStringLiteral("https://once%1.example/").arg(d), "1", {}},
                         {3, "https://own.cn/", "Own", {}}},
                        LockWait{});
            db.StoreRank("own.cn", keyword, 0, 3);
        }
    }
    const std::vector<Row> rows =
        rowsOf(lists.competitors("own.cn", QDate(2024, 3, 1), QDate(2024, 3, 2)));
    EXPECT_EQ(rows, (std::vector<Row>{{"often.example", 2, 1.0, 1, 2, 4, {"aa", "zz"}},
                                      {"once0.example", 2, 2.0, 2, 1, 2, {"aa", "zz"}},
                                      {"once1.example", 2, 2.0, 2, 1, 2, {"aa", "zz"}}}));
}

INSTANTIATE_TEST_SUITE_P(Databases, CompetitorsTest, eitherDatabase, databaseName);

} // namespace
