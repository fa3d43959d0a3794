/*
 * Tests the alert rules on a small rank history stored in either database backend. SetUp stores,
 * for each query and device, a rank on an earlier day and one on kToday, switching the database's
 * today before each StoreRank. dayRankPairs pairs each of the day's ranks with the latest earlier
 * one, and evaluateAlerts turns those pairs plus failed queries into events under an AlertRules.
 * shown flattens the events into text lines so whole lists compare at once. The settings test
 * writes an ini file and checks how readAlertRules cleans its values.
 */
#include "eitherdatabase.h"
#include "store/alerts.h"
#include "store/rankdb.h"
#include "text/codepage.h"
#include "text/inifile.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// A fixed day keeps the test independent of the clock; every stored day is counted back from it.
const QDate kToday(2026, 5, 10);

// The switch has no default, so the trailing return covers any value outside the listed kinds.
QString kindName(AlertKind kind) {
    switch (kind) {
    case AlertKind::Drop:
        return QStringLiteral("drop");
    case AlertKind::Rise:
        return QStringLiteral("rise");
    case AlertKind::EnteredTop:
        return QStringLiteral("entered");
    case AlertKind::LeftTop:
        return QStringLiteral("left");
    case AlertKind::UrlChanged:
        return QStringLiteral("url");
    case AlertKind::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

// "keyword device kind[level]", one per event.
QStringList shown(const std::vector<AlertEvent>& events) {
    // A level is appended only when positive, so the "rise" pc query entering the top 3 reads
    // "rise pc entered3", while a drop reads "drop pc drop".
    QStringList lines;
    for (const AlertEvent& e : events)
        lines << QStringLiteral("%1 %2 %3%4")
                     .arg(gbkToQString(e.pair.keyword), deviceKey(e.pair.device), kindName(e.kind),
                          e.level > 0 ? QString::number(e.level) : QString());
    return lines;
}

class AlertsTest : public OnEitherDatabase {
protected:
    void SetUp() override {
        OnEitherDatabase::SetUp();
        // When the base fixture skipped this backend, nothing is stored and m_db stays null.
        if (IsSkipped())
            return;
        m_db = std::make_unique<RankDatabase>(connection());
        // A small history: the day before (yesterday), today, and one query last asked three
        // days ago. Each line: keyword, device, rank before, rank today, URL before, URL today.
        struct Row {
            const char* keyword;
            Device device;
            int daysBefore;
            int before;
            int now;
            const char* urlBefore;
            const char* urlNow;
        };
        // A rank of 0 stands for not found, as the cases below treat it. For example, "drop" going
        // from 3 to 8 falls 5 places, and "gone" going from 5 to 0 leaves the results.
        const Row rows[] = {
            {"drop", Device::Pc, 1, 3, 8, "https://a.cn/1", "https://a.cn/1"},
            {"gone", Device::Pc, 1, 5, 0, "https://a.cn/2", ""},
            {"rise", Device::Pc, 1, 12, 2, "https://a.cn/3", "https://a.cn/3"},
            {"small", Device::Pc, 1, 7, 6, "https://a.cn/4", "https://a.cn/4"},
            {"page", Device::Pc, 1, 4, 4, "https://a.cn/old", "https://a.cn/new"},
            {"both", Device::Pc, 1, 9, 9, "https://a.cn/5", "https://a.cn/5"},
            {"both", Device::Mobile, 1, 9, 11, "https://m.a.cn/5", "https://m.a.cn/5"},
            {"gap", Device::Pc, 3, 2, 15, "https://a.cn/6", "https://a.cn/6"},
            {"back", Device::Pc, 1, 0, 4, "", "https://a.cn/7"},
            {"absent", Device::Pc, 1, 0, 0, "", ""},
        };
        for (const Row& row : rows) {
            // This lambda refers to row, so it is swapped for one returning kToday before the next
            // store.
            m_db->setToday([&] { return kToday.addDays(-row.daysBefore); });
            m_db->StoreRank("a.cn", row.keyword, 0, row.before, QString::fromLatin1(row.urlBefore),
                            row.device);
            m_db->setToday([] { return kToday; });
            m_db->StoreRank("a.cn", row.keyword, 0, row.now, QString::fromLatin1(row.urlNow),
                            row.device);
        }
        // Asked for the first time today: nothing to compare with.
        m_db->StoreRank("a.cn", "new", 0, 1, "https://a.cn/8");
        // Older than the day before, for "gap" too: the latest earlier day is the one compared.
        m_db->setToday([] { return kToday.addDays(-5); });
        // "gap" now has ranks 5 and 3 days back. The expected pair uses the day 3 back (rank 2),
        // not the older rank 40.
        m_db->StoreRank("a.cn", "gap", 0, 40, "https://a.cn/6");
        // Reset so the tests read kToday as today.
        m_db->setToday([] { return kToday; });
    }

    std::unique_ptr<RankDatabase> m_db;
};

// Runs every test once per backend in eitherDatabase, naming each run with databaseName.
INSTANTIATE_TEST_SUITE_P(Databases, AlertsTest, eitherDatabase, databaseName);

// Each of the day's ranks beside the latest earlier one of the same query and device.
TEST_P(AlertsTest, DayRanksBesideTheLatestEarlierDay) {
    // Each line reads "keyword device rank<-previous day url". A query with no earlier rank prints
    // "-" and an empty day and URL, as "new" does.
    QStringList lines;
    for (const RankPair& p : dayRankPairs(*m_db, kToday))
        lines << QStringLiteral("%1 %2 %3<-%4 %5 %6")
                     .arg(gbkToQString(p.keyword), deviceKey(p.device))
                     .arg(p.rank)
                     .arg(p.previousRank ? QString::number(*p.previousRank) : QStringLiteral("-"))
                     .arg(p.previousDay.toString(Qt::ISODate), p.previousUrl);
    EXPECT_EQ(lines, (QStringList{
                         "absent pc 0<-0 2026-05-09 ",
                         "back pc 4<-0 2026-05-09 ",
                         "both pc 9<-9 2026-05-09 https://a.cn/5",
                         "both mobile 11<-9 2026-05-09 https://m.a.cn/5",
                         "drop pc 8<-3 2026-05-09 https://a.cn/1",
                         "gap pc 15<-2 2026-05-07 https://a.cn/6",
                         "gone pc 0<-5 2026-05-09 https://a.cn/2",
                         "new pc 1<--  ",
                         "page pc 4<-4 2026-05-09 https://a.cn/old",
                         "rise pc 2<-12 2026-05-09 https://a.cn/3",
                         "small pc 6<-7 2026-05-09 https://a.cn/4",
                     }))
        << lines.join('\n').toStdString();
    // Nothing is stored for the day after kToday, so there are no pairs.
    EXPECT_TRUE(dayRankPairs(*m_db, kToday.addDays(1)).empty());
}

// Each rule alone and together, over the same day.
TEST_P(AlertsTest, RulesRaiseTheirEvents) {
    // The failed query appears only as a "failed" event, and only when rules.failures is set.
    const std::vector<FailedQuery> failures = {
        {{"a.cn", "blocked", 1, Device::Mobile}, Outcome::Blocked, QStringLiteral("验证页面")}};
    // The rules as [Alerts] gives them: drop, rise, top levels, page changed, failures.
    struct Case {
        const char* name;
        int drop;
        int rise;
        const char* levels;
        bool url;
        bool failures;
        QStringList events;
    };
    // Worked cases: with a drop of at least 2, "small" (7 to 6) is a rise and is left out, while
    // "both" mobile (9 to 11) is exactly 2 and is in. At 6, "drop" (a fall of 5) is out, and "gap"
    // (2 to 15) and "gone" (to not found) stay in. A rise of 10 still catches "rise" (12 to 2), so
    // the bound is inclusive. Under top 5, "gone" at rank 5 counts as having been inside.
    const Case cases[] = {
        {"nothing set", 0, 0, "", false, false, {}},
        {"drop of 2 or more",
         2,
         0,
         "",
         false,
         false,
         {"both mobile drop", "drop pc drop", "gap pc drop", "gone pc drop"}},
        {"drop of 6 or more: not found counts as any drop",
         6,
         0,
         "",
         false,
         false,
         {"gap pc drop", "gone pc drop"}},
        {"rise of 1 or more",
         0,
         1,
         "",
         false,
         false,
         {"back pc rise", "rise pc rise", "small pc rise"}},
        {"rise of 2 or more", 0, 2, "", false, false, {"back pc rise", "rise pc rise"}},
        {"top 3 and 10",
         0,
         0,
         "10,3",
         false,
         false,
         {"back pc entered10", "both mobile left10", "drop pc left3", "gap pc left3",
          "gap pc left10", "gone pc left10", "rise pc entered3", "rise pc entered10"}},
        {"top 5: rank 5 in, not found out",
         0,
         0,
         "5",
         false,
         false,
         {"back pc entered5", "drop pc left5", "gap pc left5", "gone pc left5",
          "rise pc entered5"}},
        {"ranking page changed", 0, 0, "", true, false, {"page pc url"}},
        {"failures", 0, 0, "", false, true, {"blocked mobile failed"}},
        {"all at once",
         5,
         10,
         "3",
         true,
         true,
         {"back pc rise", "drop pc drop", "drop pc left3", "gap pc drop", "gap pc left3",
          "gone pc drop", "page pc url", "rise pc rise", "rise pc entered3",
          "blocked mobile failed"}},
    };
    // The pairs are computed once and shared by every case.
    const std::vector<RankPair> pairs = dayRankPairs(*m_db, kToday);
    for (const Case& c : cases) {
        AlertRules rules;
        rules.dropAtLeast = c.drop;
        rules.riseAtLeast = c.rise;
        // The levels text goes through the same parser the settings use, so "10,3" checks levels
        // given out of order.
        rules.topLevels = parseTopLevels(QString::fromLatin1(c.levels));
        rules.urlChanged = c.url;
        rules.failures = c.failures;
        const QStringList events = shown(evaluateAlerts(rules, pairs, failures));
        EXPECT_EQ(events, c.events) << c.name << ": " << events.join(", ").toStdString();
        // With this data, every rule that is set raises at least one event, so any() must match
        // whether events are expected.
        EXPECT_EQ(rules.any(), !c.events.isEmpty()) << c.name;
    }
}

} // namespace

// The rules as "Setting.ini" holds them; the top levels sorted, repeated and bad ones dropped.
TEST(AlertRulesTest, ReadFromTheSettings) {
    // RiseAtLeast=-4 reads as 0. TopLevels "10, 3,x,0,3" becomes {3, 10}: the space is accepted,
    // "x" and 0 are dropped, the second 3 is dropped, and the rest are sorted.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Setting.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Alerts]\r\nDropAtLeast=3\r\nRiseAtLeast=-4\r\nTopLevels=10, 3,x,0,3\r\n"
               "UrlChanged=1\r\nFailures=0\r\n");
    file.close();
    const AlertRules rules = readAlertRules(IniFile(path));
    EXPECT_EQ(rules.dropAtLeast, 3);
    EXPECT_EQ(rules.riseAtLeast, 0);
    EXPECT_EQ(rules.topLevels, (std::vector<int>{3, 10}));
    EXPECT_TRUE(rules.urlChanged);
    EXPECT_FALSE(rules.failures);
    // A settings file that does not exist gives rules with nothing set.
    EXPECT_FALSE(readAlertRules(IniFile(dir.filePath(QStringLiteral("none.ini")))).any());
}
