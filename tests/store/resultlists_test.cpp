#include "eitherdatabase.h"
#include "store/rankdb.h"
#include "store/resultlists.h"

#include <QDate>
#include <gtest/gtest.h>
#include <vector>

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

class ResultListsTest : public OnEitherDatabase {};

// Only the results above the site's rank count (a list it was not found in, all of them), the
// site's own host and subdomains never; a host with two results above it in one list stood
// above it in one list.
TEST_P(ResultListsTest, competitorsCountTheListsAboveTheSite) {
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
TEST_P(ResultListsTest, competitorsOrderByKeywordsThenDays) {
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

INSTANTIATE_TEST_SUITE_P(Databases, ResultListsTest, eitherDatabase, databaseName);

} // namespace
