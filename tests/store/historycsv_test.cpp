/*
 * Tests two things. The first is how makeRankTrend turns stored TrendRows into one line per engine
 * and device, with runs broken on not-found days and marks where the ranking page changed. The
 * second is how readHistoryCsv and importHistoryCsv parse exported history, name bad rows and
 * import a file all or nothing. Expected results are written as compact strings of day offsets
 * from kDay, built by runs() and weekly(), so each table row reads as data plus its rendering.
 */
#include "rank/engines.h"
#include "store/historycsv.h"
#include "store/rankdb.h"
#include "store/ranktrend.h"
#include "text/apperror.h"
#include "text/codepage.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The engine lookup the CSV reader is given: a cell's text resolves against the default profiles,
// so 百度 gives 0, sogou 1, 好搜 2 and the text "2" also 2.
int builtInEngine(const QString& name) {
    return findEngine(name, defaultEngineProfiles());
}

// Every expected day is an offset from this day; the CSV texts' first date is this day too, so
// rows[0].day compares equal to it.
const QDate kDay(2024, 3, 9);

// A line as "engine: its runs, apart by |; 未找到 on its days", days as offsets from kDay; a
// phone's line as "engine 手机: ...".
QString runs(const RankTrend::Line& line) {
    // One string per run; runs are joined by " | " below, so a line whose runs are all empty
    // renders as "engine: " with nothing after the colon.
    QStringList runs;
    for (const auto& run : line.runs) {
        QStringList points;
        for (const RankTrend::Point& p : run)
            points << QStringLiteral("%1=%2").arg(kDay.daysTo(p.day)).arg(p.rank);
        runs << points.join(' ');
    }
    // The two-string arg fills %2 and %3 in one pass, putting the phone marker straight after the
    // engine number and before the runs.
    QString text = QStringLiteral("%1%2: %3")
                       .arg(line.engine)
                       .arg(line.device == Device::Mobile ? QStringLiteral(" 手机") : QString(),
                            runs.join(" | "));
    // The 未找到 suffix is added only when the line has not-found days, so the check on anyNotFound
    // below can look for that word in the rendered text.
    if (!line.notFound.empty()) {
        QStringList days;
        for (const QDate& day : line.notFound)
            days << QString::number(kDay.daysTo(day));
        text += QStringLiteral("; 未找到 ") + days.join(' ');
    }
    return text;
}

// Rows one week apart from kDay: for example {12, 9, 7, 8} lands on offsets 0, 7, 14 and 21. A
// rank of 0 here stands for not found, as the cases use it.
std::vector<RankDatabase::TrendRow> weekly(int engine, std::initializer_list<int> ranks) {
    std::vector<RankDatabase::TrendRow> rows;
    int week = 0;
    for (const int rank : ranks)
        rows.push_back({engine, kDay.addDays(7 * week++), rank});
    return rows;
}

// A line runs over the days a query ran, bridging the days it did not; a day the site was not
// found ends a run and is kept as 未找到, never as a rank.
TEST(RankTrend, LinesBridgeDaysNotQueriedAndBreakWhereNotFound) {
    // worst is the largest rank over every line, and 0 when nothing ranked: "engines apart" gives
    // 30, "never found" gives 0.
    const struct {
        const char* name;
        std::vector<RankDatabase::TrendRow> rows; // engine, day, rank
        QStringList lines;
        int worst;
    } cases[] = {
        {"nothing stored", {}, {}, 0},
        {"one day", {{0, kDay, 4}}, {"0: 0=4"}, 4},
        {"consecutive days",
         {{0, kDay, 4}, {0, kDay.addDays(1), 2}, {0, kDay.addDays(2), 9}},
         {"0: 0=4 1=2 2=9"},
         9},
        {"a day not queried", {{0, kDay, 4}, {0, kDay.addDays(2), 2}}, {"0: 0=4 2=2"}, 4},
        {"a weekly query", weekly(1, {12, 9, 7, 8}), {"1: 0=12 7=9 14=7 21=8"}, 12},
        {"a day not found",
         {{0, kDay, 4}, {0, kDay.addDays(1), 0}, {0, kDay.addDays(2), 2}},
         {"0: 0=4 | 2=2; 未找到 1"},
         4},
        {"a weekly query not found in its second and third week",
         weekly(0, {5, 0, 0, 3, 2}),
         {"0: 0=5 | 21=3 28=2; 未找到 7 14"},
         5},
        {"not found first and last",
         {{0, kDay, 0}, {0, kDay.addDays(3), 6}, {0, kDay.addDays(5), 0}},
         {"0: 3=6; 未找到 0 5"},
         6},
        {"never found", {{2, kDay, 0}, {2, kDay.addDays(1), 0}}, {"2: ; 未找到 0 1"}, 0},
        {"engines apart",
         {{0, kDay, 1},
          {0, kDay.addDays(1), 3},
          {1, kDay.addDays(1), 30},
          {1, kDay.addDays(2), 20}},
         {"0: 0=1 1=3", "1: 1=30 2=20"},
         30},
        {"an engine's line never runs into the next engine's",
         {{0, kDay, 2}, {1, kDay.addDays(1), 4}},
         {"0: 0=2", "1: 1=4"},
         4},
        {"two rows of a day: the later",
         {{0, kDay, 4}, {0, kDay, 6}, {0, kDay.addDays(1), 5}},
         {"0: 0=6 1=5"},
         6},
        {"two rows of a day, the later not found",
         {{0, kDay, 4}, {0, kDay.addDays(1), 3}, {0, kDay.addDays(1), 0}},
         {"0: 0=4; 未找到 1"},
         4},
        {"two rows of a day, the later found", {{0, kDay, 0}, {0, kDay, 7}}, {"0: 0=7"}, 7},
        {"the phone's ranks are a line of their own, after the desktop's",
         {{0, kDay, 4},
          {0, kDay.addDays(1), 3},
          {0, kDay, 9, Device::Mobile},
          {0, kDay.addDays(1), 0, Device::Mobile},
          {1, kDay.addDays(1), 6, Device::Mobile}},
         {"0: 0=4 1=3", "0 手机: 0=9; 未找到 1", "1 手机: 1=6"},
         9},
        {"a day's desktop and phone rows are both kept",
         {{2, kDay, 0}, {2, kDay, 5, Device::Mobile}},
         {"2: ; 未找到 0", "2 手机: 0=5"},
         5},
    };
    for (const auto& c : cases) {
        const RankTrend trend = makeRankTrend(c.rows);
        QStringList lines;
        for (const RankTrend::Line& line : trend.lines)
            lines << runs(line);
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(trend.worst, c.worst) << c.name;
        // anyNotFound must agree with whether any rendered line carries 未找到.
        EXPECT_EQ(trend.anyNotFound(), c.lines.join(' ').contains(QStringLiteral("未找到")))
            << c.name;
        // first and last span all rows, not-found ones included: "not found first and last"
        // expects offsets 0 and 5, not 3. Empty input is skipped because minmax_element would
        // return end iterators.
        if (!c.rows.empty()) {
            const auto [first, last] = std::minmax_element(
                c.rows.begin(), c.rows.end(),
                [](const TrendRow& a, const TrendRow& b) { return a.day < b.day; });
            EXPECT_EQ(trend.first, first->day) << c.name;
            EXPECT_EQ(trend.last, last->day) << c.name;
        }
    }
}

// Where another page of the site took the place: each line's ranked days whose destination
// differs from its ranked day before, both known, as "day=rank from>to" (offsets from kDay).
TEST(RankTrend, MarksTheDaysTheRankingPageChanged) {
    const QString a = QStringLiteral("https://a.com/a");
    const QString b = QStringLiteral("https://a.com/b");
    // A row defaults to the desktop; an empty url is an unknown page, which the cases show never
    // counts as a change on either side.
    auto row = [](int engine, int day, int rank, const QString& url, Device device = Device::Pc) {
        return RankDatabase::TrendRow{engine, kDay.addDays(day), rank, device, url};
    };
    const struct {
        const char* name;
        std::vector<RankDatabase::TrendRow> rows;
        QStringList changes; // per line, apart by " / "
    } cases[] = {
        {"the same page every day", {row(0, 0, 3, a), row(0, 1, 2, a)}, {""}},
        {"a new page", {row(0, 0, 3, a), row(0, 1, 2, b), row(0, 2, 2, b)}, {"1=2 a>b"}},
        {"back and forth",
         {row(0, 0, 3, a), row(0, 1, 2, b), row(0, 2, 4, a)},
         {"1=2 a>b 2=4 b>a"}},
        {"a day not found between",
         {row(0, 0, 3, a), row(0, 1, 0, {}), row(0, 3, 5, b)},
         {"3=5 a>b"}},
        {"an unknown page before", {row(0, 0, 3, {}), row(0, 1, 2, b)}, {""}},
        {"an unknown page between", {row(0, 0, 3, a), row(0, 1, 2, {}), row(0, 2, 2, b)}, {""}},
        {"the later row of a day stands for it",
         {row(0, 0, 3, a), row(0, 1, 2, b), row(0, 1, 2, a)},
         {""}},
        {"lines are compared apart",
         {row(0, 0, 3, a), row(0, 0, 4, b, Device::Mobile), row(1, 1, 5, b)},
         {"", "", ""}},
        {"each device on its own",
         {row(0, 0, 3, a), row(0, 1, 3, a), row(0, 0, 4, a, Device::Mobile),
          row(0, 1, 6, b, Device::Mobile)},
         {"", "1=6 a>b"}},
    };
    auto shortName = [](const QString& url) { return url.section('/', -1); };
    for (const auto& c : cases) {
        const RankTrend trend = makeRankTrend(c.rows);
        QStringList lines;
        for (const RankTrend::Line& line : trend.lines) {
            QStringList changes;
            for (const RankTrend::UrlChange& change : line.urlChanges)
                changes << QStringLiteral("%1=%2 %3>%4")
                               .arg(kDay.daysTo(change.day))
                               .arg(change.rank)
                               .arg(shortName(change.from), shortName(change.to));
            // Each line adds one string even with no changes, so the expected list holds one entry
            // per line: "lines are compared apart" has three empty entries.
            lines << changes.join(' ');
        }
        EXPECT_EQ(lines, c.changes) << c.name;
        EXPECT_EQ(trend.anyUrlChange(), !c.changes.join(QString()).isEmpty()) << c.name;
    }
}

// The header every export-shaped test file starts with, seven column titles ending in CRLF; bodies
// are appended after it.
const char kHeader[] = "\xEF\xBB\xBF网址,关键词,搜索引擎,设备,排名,查询日期,结果网址\r\n";

TEST(HistoryCsv, ReadsExportedRows) {
    // The rows cover a quoted field holding a comma, a non-ASCII site, an engine given by key and
    // by number, and a device with spaces and another letter case.
    const QByteArray csv = QByteArray(kHeader) +
                           "a.com,\"k,1\",百度,电脑,3,2024-03-09,https://a.com/x\r\n"
                           "中文.com,中文,sogou,手机,0,2024-03-10,\r\n"
                           "b.com,kw,2, Mobile ,12,2024-03-11,\r\n"
                           "b.com,kw,2,PC,12,2024-03-11,\r\n";
    const std::vector<RankDatabase::HistoryRow> rows = readHistoryCsv(csv, builtInEngine);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].site, "a.com");
    EXPECT_EQ(rows[0].keyword, "k,1");
    EXPECT_EQ(rows[0].engine, 0);
    EXPECT_EQ(rows[0].rank, 3);
    EXPECT_EQ(rows[0].day, kDay);
    EXPECT_EQ(rows[0].url, "https://a.com/x");
    // The device by its name or its key, in any case.
    const Device devices[] = {Device::Pc, Device::Mobile, Device::Mobile, Device::Pc};
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].device, devices[i]) << i;
    // Sites are stored as GBK bytes, so the expectation converts the text before comparing.
    EXPECT_EQ(rows[1].site, qStringToGbk(QStringLiteral("中文.com")));
    EXPECT_EQ(rows[1].engine, 1); // by key as well as by name
    EXPECT_EQ(rows[1].rank, 0);
    EXPECT_EQ(rows[2].engine, 2); // and by number

    // Columns by their titles: reordered, one more, the destination and the device left out
    // (a file of a release before phone pages: the desktop's).
    const QByteArray reordered = "查询日期,备注,排名,搜索引擎,关键词,网址\n"
                                 "2024-03-09,x,7,好搜,seo,c.com\n";
    // Columns are found by title, so the extra 备注 column is skipped and the missing device falls
    // back to the desktop.
    const auto other = readHistoryCsv(reordered, builtInEngine);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].site, "c.com");
    EXPECT_EQ(other[0].engine, 2);
    EXPECT_EQ(other[0].rank, 7);
    EXPECT_TRUE(other[0].url.isEmpty());
    EXPECT_EQ(other[0].device, Device::Pc);
}

// A site or keyword an export wrote with a ' before it, so that a spreadsheet takes it for
// text, reads back without it; a ' the user typed before such a character stays.
TEST(HistoryCsv, FormulaCellsReadBackAsTheyWere) {
    const struct {
        QByteArray field; // as the file holds it
        Text stored;
    } cases[] = {
        {"\"'=HYPERLINK(\"\"http://x.example\"\")\"", "=HYPERLINK(\"http://x.example\")"},
        {"'+cmd|' /C calc'!A0", "+cmd|' /C calc'!A0"},
        {"'@a", "@a"},
        {"''-a", "'-a"},
        {"-3", "-3"},
        {"'a.com'", "'a.com'"},
    };
    for (const auto& c : cases) {
        // The same field fills both site and keyword, so one row checks that both columns are
        // unquoted alike. With "''-a" only the export's added quote goes, leaving "'-a"; with
        // "'a.com'" nothing goes, since a.com starts with no formula character.
        const QByteArray csv =
            QByteArray(kHeader) + c.field + "," + c.field + ",百度,电脑,3,2024-03-09,\r\n";
        const std::vector<RankDatabase::HistoryRow> rows = readHistoryCsv(csv, builtInEngine);
        ASSERT_EQ(rows.size(), 1u) << c.field.constData();
        EXPECT_EQ(rows[0].site, c.stored) << c.field.constData();
        EXPECT_EQ(rows[0].keyword, c.stored) << c.field.constData();
    }
}

TEST(HistoryCsv, WrongRowsAreNamed) {
    // said need only be part of the message. Record 2 is the first data row, the header being
    // record 1.
    const struct {
        QByteArray body;
        const char* said;
    } cases[] = {
        {"", "The file holds no history table"},
        {"网址,关键词,排名,查询日期\n", "the first line lacks the column 搜索引擎"},
        {"HEADER", "Record 2 of the file: the rank \"x\""},
        {"a.com,k,百度\n", "Record 2 of the file: 3 fields where the first line has 7"},
        {"a.com,k,Google,电脑,1,2024-03-09,\n", "no engine is called \"Google\""},
        {"a.com,k,百度,电脑,1.5,2024-03-09,\n",
         "the rank \"1.5\" is neither 未找到 nor a whole number"},
        {"a.com,k,百度,电脑,-1,2024-03-09,\n",
         "the rank \"-1\" is neither 未找到 nor a whole number"},
        {"a.com,k,百度,电脑,3,09.03.2024,\n", "the date \"09.03.2024\" is no date"},
        {"a.com,k,百度,电脑,3,2024-02-30,\n", "the date \"2024-02-30\" is no date"},
        {" ,k,百度,电脑,3,2024-03-09,\n", "the site or the keyword is empty"},
        {"a.com,k,百度,平板,3,2024-03-09,\n",
         "Record 2 of the file: the device \"平板\" is neither 电脑 nor 手机"},
        {"a.com,k,百度,,3,2024-03-09,\n", "the device \"\" is neither 电脑 nor 手机"},
    };
    // Three kinds of body: the "HEADER" marker builds a whole row whose rank is "x"; a body
    // without its own header line gets kHeader in front; an empty body, or one with its own header
    // line, is read as it stands.
    for (const auto& c : cases) {
        QByteArray csv = c.body;
        if (c.body == "HEADER")
            csv = QByteArray(kHeader) + "a.com,k,百度,电脑,x,2024-03-09,\r\n";
        else if (!c.body.isEmpty() && !c.body.startsWith("网址"))
            csv = QByteArray(kHeader) + c.body;
        // Every case must throw; getting past the read means a bad file was accepted.
        try {
            readHistoryCsv(csv, builtInEngine);
            ADD_FAILURE() << c.said << ": read";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.said)))
                << e.message().toStdString();
        }
    }
}

// Rows the history holds stay as they are, a row given twice goes in once, the phone's row of a
// query and day is a row beside the desktop's, and a file with a bad row adds nothing.
TEST(HistoryCsv, ImportKeepsStoredRowsAndIsAllOrNothing) {
    QTemporaryDir dir;
    RankDatabase db(DatabaseAddress::file(dir.filePath("Sort.mdb")));
    // With today fixed, the stored row at 292 is a.com's desktop rank 5 on kDay, which the file
    // below repeats with rank 9.
    db.setToday([] { return kDay; });
    db.StoreRank("a.com", "seo", 0, 5, "https://a.com/stored");

    // Each call overwrites the same in.csv and returns its path, so the second call at 320 is read
    // through the path taken here.
    auto write = [&](const QByteArray& body) {
        QFile file(dir.filePath("in.csv"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(kHeader) + body);
        return file.fileName();
    };
    // Of six rows, the a.com desktop row of the 9th meets the stored row and the last b.com row
    // repeats the first, so 4 are added and 2 kept.
    const QString path = write("b.com,seo,百度,电脑,2,2024-03-10,\r\n"
                               "b.com,seo,百度,手机,6,2024-03-10,\r\n"
                               "a.com,seo,百度,电脑,9,2024-03-09,https://a.com/imported\r\n"
                               "a.com,seo,百度,手机,8,2024-03-09,\r\n"
                               "a.com,seo,百度,电脑,4,2024-03-08,\r\n"
                               "b.com,seo,百度,电脑,2,2024-03-10,\r\n");
    const RankDatabase::ImportCount count = importHistoryCsv(db, path, builtInEngine);
    EXPECT_EQ(count.added, 4);
    EXPECT_EQ(count.kept, 2);
    QStringList rows;
    for (const RankDatabase::HistoryRow& row : db.historyRows(10))
        rows << QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(QString::fromStdString(row.site), deviceKey(row.device))
                    .arg(row.rank)
                    .arg(row.day.toString(Qt::ISODate), row.url);
    // Newest first, in the order of the file; the stored row of the 9th untouched.
    EXPECT_EQ(rows, (QStringList{"b.com pc 2 2024-03-10 ", "b.com mobile 6 2024-03-10 ",
                                 "a.com mobile 8 2024-03-09 ", "a.com pc 4 2024-03-08 ",
                                 "a.com pc 5 2024-03-09 https://a.com/stored"}));

    // The third row's keyword is 40 characters, past the keyword column's limit of 30, so the
    // import throws. The two good c.com rows before it must not be left behind, which the count of
    // 5 checks.
    write("c.com,seo,百度,电脑,2,2024-03-10,\r\n"
          "c.com,seo,百度,手机,2,2024-03-11,\r\n" +
          QByteArray("d.com,") + QByteArray(40, 'k') + ",百度,电脑,2,2024-03-11,\r\n");
    EXPECT_THROW(importHistoryCsv(db, path, builtInEngine), AppError);
    EXPECT_EQ(db.historyRows(10).size(), 5u);
    // A file that cannot be opened is also an AppError, not an empty import.
    EXPECT_THROW(importHistoryCsv(db, dir.filePath("missing.csv"), builtInEngine), AppError);
}

} // namespace
