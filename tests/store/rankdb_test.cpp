#include "app/historymodel.h"
#include "eitherdatabase.h"
#include "store/rankdb.h"
#include "store/resultlists.h"
#include "store/sqldialect.h"
#include "text/apperror.h"
#include "text/codepage.h"
#include "text/inifile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QDate kDay(2024, 3, 9);

DatabaseAddress connStr(const QString& path) {
    return DatabaseAddress::file(path);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Counted with plain SQL rather than through the history model.
qint64 countRows(RankDatabase& db, const QString& table) {
    QSqlQuery query(db.connection());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

// One history row as the grid shows it.
struct Shown {
    QString web;
    QString keyword;
    QString engine;
    QString rank;
    QString date;
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& s, std::ostream* os) {
    const QString row = QStringList{s.web, s.keyword, s.engine, s.rank, s.date}.join('|');
    *os << row.toStdString();
}

std::vector<Shown> shownHistory(RankDatabase& db) {
    HistoryModel model;
    model.RefreshHistory(db);
    std::vector<Shown> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        auto text = [&](int column) { return model.index(r, column).data().toString(); };
        rows.push_back({text(HistoryModel::Web), text(HistoryModel::SearchKey),
                        text(HistoryModel::SearcherType), text(HistoryModel::SortNum),
                        text(HistoryModel::QueryDate)});
    }
    return rows;
}

QString isoDate(const QDate& day) {
    return day.toString(Qt::ISODate);
}

class RankDbTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString dbPath() const { return m_dir.filePath("Sort.mdb"); }

    QTemporaryDir m_dir;
};

using RankDbOnEither = OnEitherDatabase;

INSTANTIATE_TEST_SUITE_P(Databases, RankDbOnEither, eitherDatabase, databaseName);

// Where a program folder's rank database is: --db, else Setting.ini's [Database] Url with its
// password, else the folder's "Sort.mdb".
TEST(RankDbAddress, FromTheCommandLineTheSettingsOrTheFolder) {
    const struct {
        const char* name;
        QByteArray settings; // the content of Setting.ini
        QString url;         // --db
        DatabaseAddress expected;
    } cases[] = {
        {"no settings", {}, {}, DatabaseAddress::file("/p/中文/Sort.mdb")},
        {"settings' url and password",
         "[Database]\r\nUrl= postgresql://u@h/d \r\nPassword=secret\r\n",
         {},
         DatabaseAddress::server("postgresql://u@h/d", "secret")},
        {"--db wins, the settings' password stays",
         "[Database]\r\nUrl=postgresql://u@h/d\r\nPassword=secret\r\n", "postgresql://v@k/e",
         DatabaseAddress::server("postgresql://v@k/e", "secret")},
        // Checked when first used, and said then.
        {"another kind of address", {}, "mysql://u@h/d", DatabaseAddress::server("mysql://u@h/d")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString ini = dir.filePath("Setting.ini");
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.settings);
        file.close();
        const DatabaseAddress address =
            rankDatabaseAddress(QStringLiteral("/p/中文/"), IniFile(ini), c.url);
        EXPECT_EQ(address.path, c.expected.path);
        EXPECT_EQ(address.url, c.expected.url);
        EXPECT_EQ(address.password, c.expected.password);
        EXPECT_EQ(address.isServer(), c.expected.isServer());
    }
}

// What keeps an address from naming a shared database is known before any connection.
TEST(RankDbAddress, ProblemsFoundBeforeConnecting) {
    const struct {
        const char* address;
        AddressProblem expected;
    } cases[] = {
        {"postgresql://moting@db.example.lan:5432/moting", AddressProblem::None},
        {"postgres://u@h/d", AddressProblem::None},
        {"PostgreSQL://u@h/d?sslmode=require", AddressProblem::None},
        {"postgresql://u:secret@h/d", AddressProblem::Password},
        {"postgresql://u@h/d?sslmode=require&PassWord=secret", AddressProblem::Password},
        // However a connection string's habits slip a password in, it is refused.
        {"postgresql://u@h/d;Password=secret", AddressProblem::Password},
        {"postgresql://u;password=secret@h/d", AddressProblem::Password},
        {"postgresql://u@h/d?sslmode=disable;password=secret", AddressProblem::Password},
        {"postgresql://u@h/d#password=secret", AddressProblem::Password},
        {"postgresql://u@h/d%3Bpassword%20=secret", AddressProblem::Password},
        {"postgresql://u@h/d;sslmode=disable", AddressProblem::Form},
        {"postgresql://u;x@h/d", AddressProblem::Form},
        {"postgresql://u@h/d e", AddressProblem::Form},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb", AddressProblem::ConnectionString},
        {" dbq=x.mdb", AddressProblem::ConnectionString},
        {"mysql://u@h/d", AddressProblem::Form},
        {"postgresql://u@h/", AddressProblem::Form},
        {"postgresql://u@h/d/e", AddressProblem::Form},
        {"postgresql:///d", AddressProblem::Form},
        {"db.example.lan", AddressProblem::Form},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(serverAddressProblem(QString::fromUtf8(c.address)), c.expected);
    }
}

// Messages name the database without what may follow its name.
TEST(RankDbAddress, ShownWithoutOptions) {
    EXPECT_EQ(shownAddress("postgresql://u@h:5433/d?sslmode=require&x=y#z"),
              QStringLiteral("postgresql://u@h:5433/d"));
    EXPECT_EQ(shownAddress("postgresql://u:secret@h/d"), QStringLiteral("postgresql://u@h/d"));
}

// Each store is (site, keyword, engine, rank, day offset); the history lists the rows newest
// first.
TEST_P(RankDbOnEither, OneRowPerSiteKeywordEngineAndDay) {
    struct Store {
        const char* site;
        const char* keyword;
        int engine;
        int rank;
        int day;
    };
    const struct {
        const char* name;
        std::vector<Store> stores;
        std::vector<Store> history;
    } cases[] = {
        {"repeat on one day replaces and comes first",
         {{"a.com", "seo", 0, 5, 0}, {"b.com", "seo", 0, 7, 0}, {"a.com", "seo", 0, 3, 0}},
         {{"a.com", "seo", 0, 3, 0}, {"b.com", "seo", 0, 7, 0}}},
        {"three times on one day",
         {{"a.com", "seo", 1, 5, 0}, {"a.com", "seo", 1, 6, 0}, {"a.com", "seo", 1, 0, 0}},
         {{"a.com", "seo", 1, 0, 0}}},
        {"two days keep two rows",
         {{"a.com", "seo", 0, 5, 0}, {"a.com", "seo", 0, 3, 1}},
         {{"a.com", "seo", 0, 3, 1}, {"a.com", "seo", 0, 5, 0}}},
        {"a repeat replaces only the same day's row",
         {{"a.com", "seo", 0, 5, 0}, {"a.com", "seo", 0, 6, 1}, {"a.com", "seo", 0, 7, 1}},
         {{"a.com", "seo", 0, 7, 1}, {"a.com", "seo", 0, 5, 0}}},
        {"another engine, keyword or site is another row",
         {{"a.com", "seo", 0, 1, 0},
          {"a.com", "seo", 2, 2, 0},
          {"a.com", "seo2", 0, 3, 0},
          {"b.com", "seo", 0, 4, 0}},
         {{"b.com", "seo", 0, 4, 0},
          {"a.com", "seo2", 0, 3, 0},
          {"a.com", "seo", 2, 2, 0},
          {"a.com", "seo", 0, 1, 0}}},
    };
    const QString engines[] = {"百度", "搜狗", "好搜"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RankDatabase db(freshDatabase());
        QDate today = kDay;
        db.setToday([&] { return today; });
        for (const Store& s : c.stores) {
            today = kDay.addDays(s.day);
            db.StoreRank(s.site, s.keyword, s.engine, s.rank);
        }
        std::vector<Shown> expected;
        for (const Store& s : c.history)
            expected.push_back({s.site, s.keyword, engines[s.engine],
                                s.rank == 0 ? QStringLiteral("未找到") : QString::number(s.rank),
                                isoDate(kDay.addDays(s.day))});
        EXPECT_EQ(shownHistory(db), expected);
        EXPECT_EQ(countRows(db, "QuerySort"), static_cast<qint64>(c.history.size()));
    }
}

TEST_P(RankDbOnEither, HistoryShowsTheNewestHundred) {
    RankDatabase db(connection());
    db.setToday([] { return kDay; });
    for (int i = 0; i < 120; ++i)
        db.StoreRank("site.com", "k" + std::to_string(i), i % 3, i);
    EXPECT_EQ(countRows(db, "QuerySort"), 120);

    HistoryModel model;
    model.RefreshHistory(db);
    ASSERT_EQ(model.rowCount(), 100);
    for (int r = 0; r < model.rowCount(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(model.index(r, HistoryModel::SearchKey).data().toString(),
                  QStringLiteral("k%1").arg(119 - r));
        EXPECT_EQ(model.index(r, HistoryModel::SortNum).data().toInt(), 119 - r);
        if (r > 0) {
            EXPECT_LT(model.idAt(r), model.idAt(r - 1));
        }
    }
}

TEST_P(RankDbOnEither, HistoryColumns) {
    RankDatabase db(connection());
    db.setToday([] { return kDay; });
    db.StoreRank("a.com", "seo", 7, 2);
    HistoryModel model;
    model.RefreshHistory(db);
    QStringList titles;
    for (int c = HistoryModel::Web; c <= HistoryModel::QueryDate; ++c)
        titles << model.headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles,
              (QStringList{"网址", "关键词", "搜索引擎", "设备", "排名", "变化", "查询日期"}));
    // An engine outside 0-2 shows an empty cell.
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, HistoryModel::SearcherType).data().toString(), QString());
    EXPECT_EQ(model.index(0, HistoryModel::QueryDate).data().toString(), isoDate(kDay));
    EXPECT_EQ(model.index(0, HistoryModel::DeviceColumn).data().toString(), QStringLiteral("电脑"));
}

// The phone page ranks otherwise: a row's change is against the same device's earlier day, a
// trend gives each device's rows apart (the desktop's first), and the history lists one
// device's rows when asked.
TEST_P(RankDbOnEither, DevicesAreKeptApart) {
    RankDatabase db(connection());
    QDate day = kDay;
    db.setToday([&day] { return day; });
    const struct {
        int day;
        int engine;
        Device device;
        int rank;
    } stores[] = {
        {0, 0, Device::Pc, 5},      {1, 0, Device::Mobile, 9}, {2, 0, Device::Pc, 3},
        {3, 0, Device::Mobile, 12}, {3, 1, Device::Pc, 7},
    };
    for (const auto& s : stores) {
        day = kDay.addDays(s.day);
        db.StoreRank("a.com", "seo", s.engine, s.rank, {}, s.device);
    }

    HistoryModel model;
    model.RefreshHistory(db);
    QStringList shown;
    for (int r = 0; r < model.rowCount(); ++r) {
        auto text = [&](int column) { return model.index(r, column).data().toString(); };
        shown << QStringList{text(HistoryModel::SearcherType), text(HistoryModel::DeviceColumn),
                             text(HistoryModel::SortNum), text(HistoryModel::Change)}
                     .join(' ');
    }
    // Not against the other device's day in between: the phone's 12 after its 9 is ↓3, not ↓9
    // after the desktop's 3; the phone's first day is new.
    EXPECT_EQ(shown, (QStringList{"搜狗 电脑 7 新", "百度 手机 12 ↓3", "百度 电脑 3 ↑2",
                                  "百度 手机 9 新", "百度 电脑 5 新"}));

    auto trend = [&](std::optional<Device> device) {
        QStringList rows;
        for (const TrendRow& row : db.trendRows("a.com", "seo", device))
            rows << QStringLiteral("%1 %2 %3=%4")
                        .arg(row.engine)
                        .arg(deviceKey(row.device))
                        .arg(kDay.daysTo(row.day))
                        .arg(row.rank);
        return rows;
    };
    EXPECT_EQ(trend(std::nullopt),
              (QStringList{"0 pc 0=5", "0 pc 2=3", "0 mobile 1=9", "0 mobile 3=12", "1 pc 3=7"}));
    EXPECT_EQ(trend(Device::Pc), (QStringList{"0 pc 0=5", "0 pc 2=3", "1 pc 3=7"}));
    EXPECT_EQ(trend(Device::Mobile), (QStringList{"0 mobile 1=9", "0 mobile 3=12"}));

    auto listed = [&](int limit, std::optional<Device> device) {
        QStringList ranks;
        for (const RankDatabase::HistoryRow& row : db.historyRows(limit, device))
            ranks << QString::number(row.rank);
        return ranks.join(' ');
    };
    EXPECT_EQ(listed(10, std::nullopt), QStringLiteral("7 12 3 9 5"));
    EXPECT_EQ(listed(10, Device::Mobile), QStringLiteral("12 9"));
    // The limit counts the device's rows.
    EXPECT_EQ(listed(2, Device::Pc), QStringLiteral("7 3"));
}

// Texts go in as GBK bytes and come back unchanged, whatever quoting characters they hold.
TEST_P(RankDbOnEither, TextsRoundTrip) {
    const struct {
        const char* gbk;
        QString shown;
    } sites[] = {
        {"o'brien.com", "o'brien.com"},
        {"a\"b\".com", "a\"b\".com"},
        {"100%.com/?q=%25", "100%.com/?q=%25"},
        {"\xD6\xD0\xCE\xC4.com", "中文.com"},
        {"x.com';DROP TABLE QuerySort;--", "x.com';DROP TABLE QuerySort;--"},
        {"a_b\\c #1", "a_b\\c #1"},
    };
    const struct {
        const char* gbk;
        QString shown;
    } keywords[] = {
        {"it's", "it's"}, {"\"seo\"", "\"seo\""},
        {"50%", "50%"},   {"seo \xD3\xC5\xBB\xAF", "seo 优化"},
        {"''", "''"},
    };
    RankDatabase db(connection());
    db.setToday([] { return kDay; });
    for (const auto& site : sites) {
        for (const auto& keyword : keywords) {
            SCOPED_TRACE(std::string(site.gbk) + " / " + keyword.gbk);
            const qint64 before = countRows(db, "QuerySort");
            db.StoreRank(site.gbk, keyword.gbk, 1, 4);
            // Stored twice, so the day's row must be found again by the same texts.
            db.StoreRank(site.gbk, keyword.gbk, 1, 5);
            EXPECT_EQ(countRows(db, "QuerySort"), before + 1);
            const std::vector<Shown> history = shownHistory(db);
            ASSERT_FALSE(history.empty());
            EXPECT_EQ(history[0], (Shown{site.shown, keyword.shown, "搜狗", "5", isoDate(kDay)}));

            db.insertBatch(site.gbk, keyword.gbk, 3);
            const std::vector<RankDatabase::BatchRow> rows = db.batchRows();
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.back().site, site.gbk);
            EXPECT_EQ(rows.back().keyword, keyword.gbk);
            EXPECT_EQ(rows.back().code, 3);
        }
    }
}

// A value the column cannot hold fails with a message naming the field; nothing is stored and
// the day's earlier row stays.
TEST_P(RankDbOnEither, ValuesBeyondTheColumnsAreRefused) {
    const Text chinese = "\xD6\xD0"; // 中, one character, two bytes
    auto repeat = [](const Text& unit, int n) {
        Text out;
        for (int i = 0; i < n; ++i)
            out += unit;
        return out;
    };
    const struct {
        const char* name;
        Text site;
        Text keyword;
        int rank;
        const char* field; // empty: accepted
        const char* limit;
    } cases[] = {
        {"site of 200", repeat("a", 196) + ".com", "seo", 1, "", ""},
        {"site of 201", repeat("a", 197) + ".com", "seo", 1, "网址", "200"},
        {"Chinese site of 200", repeat(chinese, 200), "seo", 1, "", ""},
        {"Chinese site of 201", repeat(chinese, 201), "seo", 1, "网址", "200"},
        {"keyword of 30", "a.com", repeat("k", 30), 1, "", ""},
        {"keyword of 31", "a.com", repeat("k", 31), 1, "关键词", "30"},
        {"Chinese keyword of 30", "a.com", repeat(chinese, 30), 1, "", ""},
        {"Chinese keyword of 31", "a.com", repeat(chinese, 31), 1, "关键词", "30"},
        {"site and keyword too long: the site is named", repeat("a", 201), repeat("k", 31), 1,
         "网址", "200"},
        {"a keyword counts up to a NUL", "a.com", Text("k\0", 2) + repeat("k", 40), 1, "", ""},
        {"highest rank", "a.com", "seo", 32767, "", ""},
        {"rank too high, same key as the earlier row", "a.com", "seo", 32768, "SortNum", "32767"},
        {"lowest rank", "a.com", "seo", -32768, "", ""},
        {"rank too low, same key as the earlier row", "a.com", "seo", -32769, "SortNum", "-32768"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RankDatabase db(freshDatabase());
        db.setToday([] { return kDay; });
        db.StoreRank("a.com", "seo", 0, 9);
        db.insertBatch("a.com", "seo", 1);
        const std::vector<Shown> earlier = shownHistory(db);

        std::optional<QString> storeError;
        try {
            db.StoreRank(c.site, c.keyword, 0, c.rank);
        } catch (const AppError& e) {
            storeError = e.message();
        }
        // What a run checks before its first page says the same, for the text fields.
        const bool textField = storeError && std::string_view(c.field) != "SortNum";
        EXPECT_EQ(rankFieldsError(c.site, c.keyword), textField ? *storeError : QString());
        if (*c.field == '\0') {
            EXPECT_FALSE(storeError) << qPrintable(*storeError);
            continue;
        }
        ASSERT_TRUE(storeError);
        EXPECT_TRUE(storeError->contains(c.field) && storeError->contains(c.limit))
            << qPrintable(*storeError);
        EXPECT_EQ(shownHistory(db), earlier);

        if (c.rank == 1) {
            std::optional<QString> batchError;
            try {
                db.insertBatch(c.site, c.keyword, 0);
            } catch (const AppError& e) {
                batchError = e.message();
            }
            EXPECT_EQ(batchError, storeError);
            EXPECT_EQ(db.batchRows().size(), 1u);
        }
    }
}

// A text too long for its column that reaches the database past the program's own check (an
// older copy, another program) is refused by the schema, in the same words.
TEST_P(RankDbOnEither, SchemaRefusesTooLongTextsInTheUsersWords) {
    RankDatabase db(freshDatabase());
    const struct {
        const char* name;
        QString site;
        QString keyword;
        const char* message;
    } cases[] = {
        {"site of 201", QString(201, QLatin1Char('a')), "seo", "网址最多 200 个字符"},
        {"keyword of 31", "a.com", QString(31, QChar(0x4E2D)), "关键词最多 30 个字符"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSqlQuery insert(db.connection());
        insert.prepare("INSERT INTO BatchQuery (Web, SearchKey, SearcherType) VALUES (?, ?, 0)");
        insert.addBindValue(c.site);
        insert.addBindValue(c.keyword);
        ASSERT_FALSE(insert.exec());
        try {
            throwSqlError(insert.lastError());
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
            EXPECT_EQ(e.message(), rankFieldsError(qStringToGbk(c.site), qStringToGbk(c.keyword)));
        }
    }
}

TEST_F(RankDbTest, MissingOrEmptyFileGetsBothTables) {
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty file" : "missing file");
        QFile::remove(dbPath());
        if (empty) {
            ASSERT_TRUE(writeAll(dbPath(), {}));
        }
        {
            RankDatabase db(connStr(dbPath()));
            EXPECT_TRUE(db.batchRows().empty());
            QSqlQuery query(db.connection());
            ASSERT_TRUE(query.exec("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                   "name IN ('QuerySort', 'BatchQuery') ORDER BY name"));
            QStringList tables;
            while (query.next())
                tables << query.value(0).toString();
            EXPECT_EQ(tables, (QStringList{"BatchQuery", "QuerySort"}));
            EXPECT_EQ(countRows(db, "QuerySort"), 0);
        }
        EXPECT_TRUE(readAll(dbPath()).startsWith(QByteArray("SQLite format 3\0", 16)));
    }
}

// Whatever the database is asked to do, a file of another kind is neither read as a database
// nor changed.
TEST_F(RankDbTest, ForeignFileIsRefusedAndLeftAsItIs) {
    QByteArray access(4096, '\0');
    access.replace(0, 20, QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20));
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"Access file", access},
        {"text", "site\tkeyword\r\n\xD6\xD0\xCE\xC4\r\n"},
        {"three bytes", "abc"},
        {"truncated SQLite header", QByteArray("SQLite format", 13)},
    };
    const struct {
        const char* name;
        std::function<void(RankDatabase&)> use;
    } uses[] = {
        {"store", [](RankDatabase& db) { db.StoreRank("a.com", "seo", 0, 1); }},
        {"history",
         [](RankDatabase& db) {
             HistoryModel model;
             model.RefreshHistory(db);
         }},
        {"batch list", [](RankDatabase& db) { db.batchRows(); }},
        {"batch insert", [](RankDatabase& db) { db.insertBatch("a.com", "seo", 0); }},
    };
    for (const auto& file : files) {
        for (const auto& use : uses) {
            SCOPED_TRACE(std::string(file.name) + ", " + use.name);
            ASSERT_TRUE(writeAll(dbPath(), file.bytes));
            RankDatabase db(connStr(dbPath()));
            std::optional<QString> error;
            try {
                use.use(db);
            } catch (const AppError& e) {
                error = e.message();
            }
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->contains("not an SQLite database")) << qPrintable(*error);
            EXPECT_EQ(readAll(dbPath()), file.bytes);
            EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
                      QStringList{"Sort.mdb"});
        }
    }
}

// An SQLite file made by statements, as another program would make it.
void makeSqlite(const QString& path, const QStringList& statements) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "maker");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        for (const QString& sql : statements) {
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(sql)) << sql.toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("maker");
}

// A file the program does not own, or cannot use, is refused before anything is written, in
// words that name the file, what is wrong and what to do; its bytes and the folder stay as
// they were (no journal, no table added).
TEST_F(RankDbTest, FilesItDoesNotOwnAreRefusedUnchanged) {
    const QString path = dbPath();
    const struct {
        const char* name;
        std::function<void()> make;
        QString said;
    } files[] = {
        {"another program's file",
         [&] {
             makeSqlite(path, {"CREATE TABLE notes (a TEXT)", "INSERT INTO notes VALUES ('x')"});
         },
         "不是本程序的排名数据库（其中没有 QuerySort 表）"},
        {"a QuerySort of another kind",
         [&] {
             makeSqlite(path, {"CREATE TABLE QuerySort (Web, SearchKey, SearcherType, QueryDate)"});
         },
         "QuerySort 表没有 SortNum 列"},
        {"a newer release's version",
         [&] {
             ASSERT_TRUE(QFile::copy(QStringLiteral(MT_TEST_DATA "/sort-1.0.mdb"), path));
             QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
             makeSqlite(path, {"PRAGMA user_version = 99"});
         },
         QStringLiteral("数据库版本 99，本程序只认识到 %1").arg(RankDatabase::kSchemaVersion)},
        {"a column this release does not know",
         [&] {
             ASSERT_TRUE(QFile::copy(QStringLiteral(MT_TEST_DATA "/sort-1.0.mdb"), path));
             QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
             makeSqlite(path, {"ALTER TABLE QuerySort ADD COLUMN Weather TEXT"});
         },
         "不认识的列（Weather）"},
        {"a damaged file",
         [&] {
             QByteArray bytes(8192, '\x5a');
             bytes.replace(0, 16, QByteArray("SQLite format 3\0", 16));
             ASSERT_TRUE(writeAll(path, bytes));
         },
         "已损坏，或不是数据库"},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         "不是普通文件"},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkdir(path)); }, "不是普通文件"},
        {"a link to nothing", [&] { ASSERT_TRUE(QFile::link(m_dir.filePath("gone.mdb"), path)); },
         "是一个失效的链接"},
    };
    const struct {
        const char* name;
        std::function<void(RankDatabase&)> use;
    } uses[] = {
        {"history", [](RankDatabase& db) { db.historyRows(10); }},
        {"store", [](RankDatabase& db) { db.StoreRank("a.com", "seo", 0, 1); }},
    };
    for (const auto& file : files) {
        for (const auto& use : uses) {
            SCOPED_TRACE(std::string(file.name) + ", " + use.name);
            QDir(path).removeRecursively();
            QFile::remove(path);
            file.make();
            const QFileInfo made(path);
            const QByteArray before = made.isFile() ? readAll(path) : QByteArray();
            const QStringList entries = QDir(m_dir.path())
                                            .entryList(QDir::AllEntries | QDir::System |
                                                       QDir::Hidden | QDir::NoDotAndDotDot);
            std::optional<QString> error;
            {
                RankDatabase db(connStr(path));
                try {
                    use.use(db);
                } catch (const AppError& e) {
                    error = e.message();
                }
            }
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->startsWith(QStringLiteral("数据库文件 %1 ").arg(path)))
                << qPrintable(*error);
            EXPECT_TRUE(error->contains(file.said)) << qPrintable(*error);
            EXPECT_TRUE(error->contains(QStringLiteral("换用另一个数据库文件")))
                << qPrintable(*error);
            if (made.isFile()) {
                EXPECT_EQ(readAll(path), before);
            }
            EXPECT_EQ(QDir(m_dir.path())
                          .entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                     QDir::NoDotAndDotDot),
                      entries);
        }
    }
    QDir(path).removeRecursively();
    QFile::remove(path);
}

// A database a newer release has made its own is neither read nor written by this one.
TEST_P(RankDbOnEither, ANewerReleasesDatabaseIsLeftAlone) {
    RankDatabase first(connection());
    first.StoreRank("a.com", "seo", 0, 3);
    QSqlQuery raise(first.connection());
    ASSERT_TRUE(raise.exec(GetParam() == Backend::Sqlite
                               ? QStringLiteral("PRAGMA user_version = 99")
                               : QStringLiteral("UPDATE SchemaVersion SET Version = 99")));
    RankDatabase newer(connection());
    try {
        newer.StoreRank("b.com", "seo", 0, 4);
        ADD_FAILURE() << "stored into a newer release's database";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(
            QStringLiteral("数据库版本 99，本程序只认识到 %1").arg(RankDatabase::kSchemaVersion)))
            << qPrintable(e.message());
    }
    QSqlQuery count(first.connection());
    ASSERT_TRUE(count.exec("SELECT COUNT(*) FROM QuerySort") && count.next());
    EXPECT_EQ(count.value(0).toInt(), 1);
}

TEST_P(RankDbOnEither, BatchRowsInOrderAndDeletedById) {
    RankDatabase db(connection());
    db.insertBatch("a.com", "seo", 0);
    db.insertBatch("b.com", "\xD6\xD0\xCE\xC4", 3);
    db.insertBatch("a.com", "seo", 0);
    db.insertBatch("c.com", "seo", 2, DeviceChoice::Mobile);
    std::vector<RankDatabase::BatchRow> rows = db.batchRows();
    ASSERT_EQ(rows.size(), 4u);
    const Text order[][2] = {
        {"a.com", "seo"}, {"b.com", "\xD6\xD0\xCE\xC4"}, {"a.com", "seo"}, {"c.com", "seo"}};
    const int codes[] = {0, 3, 0, 2};
    const DeviceChoice devices[] = {DeviceChoice::Pc, DeviceChoice::Pc, DeviceChoice::Pc,
                                    DeviceChoice::Mobile};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].site, order[i][0]);
        EXPECT_EQ(rows[i].keyword, order[i][1]);
        EXPECT_EQ(rows[i].code, codes[i]);
        EXPECT_EQ(rows[i].device, devices[i]);
    }

    // Of two identical rows only the one chosen goes.
    const qint64 firstId = rows[0].id;
    db.deleteBatch(rows[2].id);
    rows = db.batchRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, firstId);
    EXPECT_EQ(
        std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.site == "a.com"; }),
        1);

    // A row added after a deletion comes last, not in the gap.
    db.insertBatch("d.com", "seo", 1);
    rows = db.batchRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.back().site, "d.com");
}

// A pasted list goes in as one: rows the list holds, and rows given twice, are counted and
// left out; a row refused in the middle leaves the list as it was.
TEST_P(RankDbOnEither, BatchesGoInTogetherOrNotAtAll) {
    RankDatabase db(connection());
    db.insertBatch("a.com", "seo", 1);
    auto listed = [&db] {
        QStringList rows;
        for (const RankDatabase::BatchRow& row : db.batchRows())
            rows << QStringLiteral("%1|%2|%3%4")
                        .arg(gbkToQString(row.site), gbkToQString(row.keyword))
                        .arg(row.code)
                        .arg(row.device == DeviceChoice::Pc
                                 ? QString()
                                 : QLatin1Char('|') + deviceChoiceKey(row.device));
        return rows;
    };
    const struct {
        const char* name;
        std::vector<RankDatabase::BatchRow> rows;
        int added; // -1: refused
        int kept;
        QStringList after;
    } cases[] = {
        {"new rows in their order",
         {{0, "b.com", "seo", 1}, {0, "\xD6\xD0\xCE\xC4.com", "seo", 1}, {0, "a.com", "seo", 0}},
         3,
         0,
         {"a.com|seo|1", "b.com|seo|1", "中文.com|seo|1", "a.com|seo|0"}},
        {"rows listed already and given twice",
         {{0, "a.com", "seo", 1}, {0, "c.com", "seo", 2}, {0, "c.com", "seo", 2}},
         1,
         2,
         {"a.com|seo|1", "b.com|seo|1", "中文.com|seo|1", "a.com|seo|0", "c.com|seo|2"}},
        {"a keyword too long in the middle",
         {{0, "d.com", "seo", 1}, {0, "e.com", Text(31, 'k'), 1}, {0, "f.com", "seo", 1}},
         -1,
         0,
         {"a.com|seo|1", "b.com|seo|1", "中文.com|seo|1", "a.com|seo|0", "c.com|seo|2"}},
        {"an engine code out of range last",
         {{0, "d.com", "seo", 1}, {0, "f.com", "seo", 70000}},
         -1,
         0,
         {"a.com|seo|1", "b.com|seo|1", "中文.com|seo|1", "a.com|seo|0", "c.com|seo|2"}},
        {"nothing",
         {},
         0,
         0,
         {"a.com|seo|1", "b.com|seo|1", "中文.com|seo|1", "a.com|seo|0", "c.com|seo|2"}},
    };
    for (const auto& c : cases) {
        if (c.added < 0) {
            EXPECT_THROW(db.insertBatches(c.rows), AppError) << c.name;
        } else {
            const RankDatabase::ImportCount count = db.insertBatches(c.rows);
            EXPECT_EQ(count.added, c.added) << c.name;
            EXPECT_EQ(count.kept, c.kept) << c.name;
        }
        EXPECT_EQ(listed(), c.after) << c.name;
    }
    // The same query on another device is a row of its own.
    const RankDatabase::ImportCount devices =
        db.insertBatches({{0, "a.com", "seo", 1, DeviceChoice::Mobile},
                          {0, "a.com", "seo", 1, DeviceChoice::Both},
                          {0, "a.com", "seo", 1, DeviceChoice::Mobile},
                          {0, "a.com", "seo", 1, DeviceChoice::Pc}});
    EXPECT_EQ(devices.added, 2);
    EXPECT_EQ(devices.kept, 2);
    EXPECT_EQ(listed().mid(5), (QStringList{"a.com|seo|1|mobile", "a.com|seo|1|all"}));
    // The connection is usable after a refusal: no transaction was left open.
    db.insertBatch("g.com", "seo", 3);
    EXPECT_EQ(listed().size(), 8);
}

// The database itself failing at the third row: the two before it are gone with it.
TEST_F(RankDbTest, BatchesFailingInTheDatabaseLeaveNoRows) {
    RankDatabase db(connStr(dbPath()));
    db.insertBatch("a.com", "seo", 0);
    QSqlQuery trigger(db.connection());
    ASSERT_TRUE(trigger.exec("CREATE TRIGGER refuse AFTER INSERT ON BatchQuery "
                             "WHEN NEW.Web = 'bad.com' BEGIN SELECT RAISE(ABORT, 'refused'); END"))
        << trigger.lastError().text().toStdString();
    EXPECT_THROW(db.insertBatches({{0, "b.com", "seo", 0},
                                   {0, "c.com", "seo", 0},
                                   {0, "bad.com", "seo", 0},
                                   {0, "d.com", "seo", 0}}),
                 AppError);
    RankDatabase other(connStr(dbPath()));
    const std::vector<RankDatabase::BatchRow> rows = other.batchRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].site, "a.com");
}

TEST_P(RankDbOnEither, DeleteRankRemovesOnlyThatRow) {
    RankDatabase db(connection());
    db.setToday([] { return kDay; });
    db.StoreRank("a.com", "seo", 0, 1);
    db.StoreRank("a.com", "seo", 1, 2);
    db.StoreRank("a.com", "seo", 2, 3);
    HistoryModel model;
    model.RefreshHistory(db);
    ASSERT_EQ(model.rowCount(), 3);
    db.deleteRank(model.idAt(1));
    EXPECT_EQ(shownHistory(db), (std::vector<Shown>{{"a.com", "seo", "好搜", "3", isoDate(kDay)},
                                                    {"a.com", "seo", "百度", "1", isoDate(kDay)}}));
}

// The window's data sets and a second copy of the program each hold their own connection.
TEST_P(RankDbOnEither, ConnectionsSeeEachOthersRows) {
    RankDatabase a(connection());
    RankDatabase b(connection());
    a.setToday([] { return kDay; });
    b.setToday([] { return kDay; });
    EXPECT_TRUE(b.batchRows().empty()); // b is open before a writes

    a.StoreRank("a.com", "seo", 0, 4);
    EXPECT_EQ(shownHistory(b), (std::vector<Shown>{{"a.com", "seo", "百度", "4", isoDate(kDay)}}));
    // b replaces the row a stored that day.
    b.StoreRank("a.com", "seo", 0, 2);
    EXPECT_EQ(shownHistory(a), (std::vector<Shown>{{"a.com", "seo", "百度", "2", isoDate(kDay)}}));

    b.insertBatch("b.com", "seo", 1);
    ASSERT_EQ(a.batchRows().size(), 1u);
    EXPECT_EQ(a.batchRows()[0].site, "b.com");
}

// A store meeting another connection's open write transaction waits for it to end.
TEST_P(RankDbOnEither, StoreWaitsForAnotherWriter) {
    RankDatabase a(connection());
    a.setToday([] { return kDay; });
    a.StoreRank("seed.com", "seo", 0, 1);

    QSqlDatabase& open = a.connection();
    ASSERT_TRUE(open.transaction());
    QSqlQuery insert(open);
    ASSERT_TRUE(insert.exec("INSERT INTO QuerySort (Web, SearchKey, SearcherType, SortNum, "
                            "QueryDate) VALUES ('a.com', 'seo', 0, 1, '2024-03-09')"));

    std::atomic<bool> started = false;
    std::optional<QString> error;
    std::thread other([&] {
        RankDatabase b(connection());
        b.setToday([] { return kDay; });
        try {
            started = true;
            b.StoreRank("b.com", "seo", 0, 2);
            // The same key again, now that the row exists: replaced under the same rules.
            b.StoreRank("b.com", "seo", 0, 3);
        } catch (const AppError& e) {
            error = e.message();
        }
    });
    while (!started)
        std::this_thread::yield();
    QThread::msleep(200);
    const bool committed = open.commit();
    other.join();

    EXPECT_TRUE(committed);
    EXPECT_FALSE(error) << qPrintable(*error);
    const std::vector<Shown> history = shownHistory(a);
    QStringList sites;
    for (const Shown& s : history)
        sites << s.web + "=" + s.rank;
    sites.sort();
    EXPECT_EQ(sites.join(' ').toStdString(), "a.com=1 b.com=3 seed.com=1");
}

// Another connection holds the history's write lock, as an import does while it runs, for hold
// and lets go; held says while. It takes the lock as every writer of the history does.
std::thread holdWriteLock(const DatabaseAddress& address, std::chrono::milliseconds hold,
                          std::atomic<int>& held) {
    return std::thread([address, hold, &held] {
        RankDatabase db(address);
        QSqlDatabase& open = db.connection();
        execOrThrow(open, beginWriteStatements(dialectOf(open)));
        held = 1;
        std::this_thread::sleep_for(hold);
        // 2 before the commit: a writer waiting for the lock may be through before commit()
        // returns here, but never before the commit begins.
        held = 2;
        if (!open.commit())
            held = -1;
    });
}

// A store that meets another writer's lock waits for it as long as its wait allows, trying again
// and again (the caller hears of each pause), and then stores; a lock held longer ends the store
// with DatabaseBusy before the lock is gone, storing nothing.
TEST_P(RankDbOnEither, StoreWaitsForALockAsLongAsItsWaitAllows) {
    using namespace std::chrono_literals;
    const struct {
        const char* name;
        std::chrono::milliseconds hold;
        std::chrono::milliseconds wait;
        bool stored;
    } cases[] = {
        // An import of 60,000 rows held "Sort.mdb" longer than SQLite's own 10 s: the rank's
        // store failed with "database is locked." and the result was lost.
        {"a lock longer than the file's own time-out, within the page time-out", 11500ms, 60s,
         true},
        {"a lock beyond the wait", 4000ms, 700ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DatabaseAddress address = freshDatabase();
        RankDatabase db(address);
        db.setToday([] { return kDay; });
        db.StoreRank("seed.com", "seo", 0, 1);
        std::atomic<int> held = 0;
        std::thread holder = holdWriteLock(address, c.hold, held);
        while (held == 0)
            std::this_thread::yield();
        int pauses = 0;
        std::optional<QString> busy;
        try {
            db.storeRankWaiting("a.com", "seo", 0, 4, {}, LockWait{c.wait, [&] { ++pauses; }});
        } catch (const DatabaseBusy& e) {
            busy = e.message();
        } catch (const AppError& e) {
            ADD_FAILURE() << "not taken for a lock: " << qPrintable(e.message());
        }
        const int heldAtTheEnd = held;
        holder.join();
        EXPECT_EQ(held, 2);
        EXPECT_GT(pauses, 0);
        const qint64 rows = countRows(db, "QuerySort");
        if (c.stored) {
            EXPECT_FALSE(busy) << qPrintable(*busy);
            EXPECT_EQ(heldAtTheEnd, 2);
            EXPECT_EQ(rows, 2);
        } else {
            EXPECT_TRUE(busy);
            EXPECT_EQ(heldAtTheEnd, 1) << "the store waited for the lock to go";
            EXPECT_EQ(rows, 1);
        }
    }
}

// The duplicate check of an import, the day's row of a store and the claims find a site,
// keyword, engine and day by the index, in a new file and in one of an earlier release alike;
// without it an import of 60,000 rows took a minute, holding the write lock all along.
TEST_P(RankDbOnEither, RowsAreFoundByTheirIndex) {
    std::vector<DatabaseAddress> files{connection()};
    if (GetParam() == Backend::Sqlite) {
        const QString earlier = m_dir.filePath("earlier.mdb");
        ASSERT_TRUE(QFile::copy(QStringLiteral(MT_TEST_DATA "/sort-1.0.mdb"), earlier));
        QFile::setPermissions(earlier, QFile::ReadOwner | QFile::WriteOwner);
        files.push_back(DatabaseAddress::file(earlier));
    }
    for (const DatabaseAddress& file : files) {
        SCOPED_TRACE(file.path.toStdString());
        RankDatabase db(file);
        QSqlQuery plan(db.connection());
        const QString lookUp = "SELECT 1 FROM QuerySort WHERE Web = 'a.com' AND SearchKey = "
                               "'seo' AND SearcherType = 0 AND QueryDate = '2024-03-09'";
        ASSERT_TRUE(plan.exec(GetParam() == Backend::Sqlite ? "EXPLAIN QUERY PLAN " + lookUp
                                                            : "SET enable_seqscan = off"))
            << qPrintable(plan.lastError().text());
        if (GetParam() == Backend::Postgres) {
            ASSERT_TRUE(plan.exec("EXPLAIN " + lookUp));
        }
        QString text;
        while (plan.next())
            text += plan.value(plan.record().count() - 1).toString() + '\n';
        EXPECT_TRUE(text.contains("QuerySortKey", Qt::CaseInsensitive)) << qPrintable(text);
    }
}

// A process killed in the middle of storing leaves a sound file that holds every row it
// reported stored.
TEST_F(RankDbTest, KilledWriterLeavesEveryReportedRow) {
    QProcess burst;
    burst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    burst.start(QStringLiteral(MT_STORE_BURST), {dbPath()});
    ASSERT_TRUE(burst.waitForStarted(30000)) << qPrintable(burst.errorString());

    QByteArray out;
    const QDeadlineTimer deadline(120000);
    while (out.count('\n') < 50 && burst.state() == QProcess::Running && !deadline.hasExpired()) {
        burst.waitForReadyRead(1000);
        out += burst.readAllStandardOutput();
    }
    ASSERT_EQ(burst.state(), QProcess::Running) << "the writer ended before it was killed";
    ASSERT_GE(out.count('\n'), 50);
    burst.kill();
    ASSERT_TRUE(burst.waitForFinished(30000));
    EXPECT_EQ(burst.exitStatus(), QProcess::CrashExit);
    out += burst.readAllStandardOutput();

    // Only whole lines count; a number cut off by the kill was never reported.
    const QList<QByteArray> lines = out.left(out.lastIndexOf('\n')).split('\n');
    const int reported = static_cast<int>(lines.size());
    for (int i = 0; i < reported; ++i)
        ASSERT_EQ(lines[i].toInt(), i);

    RankDatabase db(connStr(dbPath()));
    QSqlQuery check(db.connection());
    ASSERT_TRUE(check.exec("PRAGMA integrity_check"));
    ASSERT_TRUE(check.next());
    EXPECT_EQ(check.value(0).toString(), QStringLiteral("ok"));

    QSqlQuery keys(db.connection());
    ASSERT_TRUE(keys.exec("SELECT SearchKey FROM QuerySort"));
    QSet<QString> stored;
    qint64 rows = 0;
    while (keys.next()) {
        stored << keys.value(0).toString();
        ++rows;
    }
    EXPECT_EQ(rows, stored.size()) << "a row was stored twice";
    for (int i = 0; i < reported; ++i)
        ASSERT_TRUE(stored.contains(QStringLiteral("burst-%1").arg(i))) << i;
    // The store in flight when the process died may have finished, but nothing beyond it.
    EXPECT_LE(rows, reported + 1);
    if (rows == reported + 1) {
        EXPECT_TRUE(stored.contains(QStringLiteral("burst-%1").arg(reported)));
    }
}

} // namespace

namespace {

// A file as release 1.0 left it: five ranks over two days, two batch rows, no Url or Outcome
// column. The new columns are added in place, and every row stays.
TEST_F(RankDbTest, EarlierReleaseFileIsUpgradedInPlace) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(MT_TEST_DATA "/sort-1.0.mdb"), dbPath()));
    QFile::setPermissions(dbPath(), QFile::ReadOwner | QFile::WriteOwner);
    auto version = [](RankDatabase& db) {
        QSqlQuery query(db.connection());
        return query.exec(QStringLiteral("PRAGMA user_version")) && query.next()
                   ? query.value(0).toInt()
                   : -1;
    };
    auto rows = [](RankDatabase& db) {
        QSqlQuery query(db.connection());
        query.exec(QStringLiteral("SELECT id, Web, SearchKey, SearcherType, SortNum, QueryDate, "
                                  "Url, Outcome FROM QuerySort ORDER BY id"));
        QStringList out;
        while (query.next()) {
            QStringList cells;
            for (int i = 0; i < 8; ++i)
                cells << query.value(i).toString();
            out << cells.join('|');
        }
        return out;
    };
    const QStringList upgraded = {
        "1|www.example.com|seo|0|7|2026-11-30||ranked",
        "2|www.example.com|seo|1|0|2026-11-30||not found",
        "3|www.example.com|seo|0|5|2026-12-01||ranked",
        "4|blog.example.org|优化|2|12|2026-12-01||ranked",
        "5|it's.example.net|a'b|1|0|2026-12-01||not found",
    };
    {
        RankDatabase db(connStr(dbPath()));
        EXPECT_EQ(version(db), RankDatabase::kSchemaVersion);
        EXPECT_EQ(rows(db), upgraded);
        const std::vector<RankDatabase::BatchRow> batch = db.batchRows();
        ASSERT_EQ(batch.size(), 2u);
        EXPECT_EQ(batch[1].keyword, "\xD3\xC5\xBB\xAF");
        EXPECT_EQ(batch[1].code, 3);

        // The day's row of a query is still replaced, now with its destination.
        db.setToday([] { return QDate(2026, 12, 1); });
        db.StoreRank("www.example.com", "seo", 0, 2, QStringLiteral("https://example.com/a?b=1&c"));
        const std::vector<RankDatabase::HistoryRow> history = db.historyRows(1);
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].rank, 2);
        EXPECT_EQ(history[0].url, QStringLiteral("https://example.com/a?b=1&c"));
        EXPECT_EQ(countRows(db, "QuerySort"), 5);
    }
    // Opening it again changes nothing.
    const QByteArray once = readAll(dbPath());
    {
        RankDatabase db(connStr(dbPath()));
        EXPECT_EQ(version(db), RankDatabase::kSchemaVersion);
        EXPECT_EQ(rows(db).size(), 5);
    }
    EXPECT_EQ(readAll(dbPath()), once);
}

// The rows of QuerySort, BatchQuery and BatchClaims with their devices, in id / key order.
QStringList deviceRows(RankDatabase& db) {
    QStringList out;
    const char* const selects[] = {
        "SELECT id, Web, SearchKey, SearcherType, SortNum, QueryDate, Url, Outcome, Device "
        "FROM QuerySort ORDER BY id",
        "SELECT id, Web, SearchKey, SearcherType, Device FROM BatchQuery ORDER BY id",
        "SELECT Day, Web, SearchKey, SearcherType, State, Device FROM BatchClaims ORDER BY Day, "
        "Web",
    };
    for (const char* sql : selects) {
        QSqlQuery query(db.connection());
        EXPECT_TRUE(query.exec(QString::fromUtf8(sql))) << sql;
        while (query.next()) {
            QStringList cells;
            for (int i = 0; i < query.record().count(); ++i)
                cells << query.value(i).toString();
            out << cells.join('|');
        }
    }
    return out;
}

// A database of the release before the device was kept: every row is kept and is the desktop
// page's, a phone result of the same query and day goes in beside it, and a second opening
// changes nothing.
class DeviceUpgradeTest : public OnEitherDatabase {};

TEST_P(DeviceUpgradeTest, EveryRowKeptAsTheDesktopPages) {
    DatabaseAddress address = connection();
    if (GetParam() == Backend::Sqlite) {
        QFile::remove(address.path);
        ASSERT_TRUE(QFile::copy(QStringLiteral(MT_TEST_DATA "/sort-schema1.mdb"), address.path));
        QFile::setPermissions(address.path, QFile::ReadOwner | QFile::WriteOwner);
    } else {
        QFile dump(QStringLiteral(MT_TEST_DATA "/sort-schema1-postgres.sql"));
        ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
        const QString name = QUrl(address.url).path().mid(1);
        // As the tests' own role, which owns the database, so the program may alter its tables.
        sharedPgServer().psql(name, QStringLiteral("SET ROLE %1;\n").arg(PgServer::user()) +
                                        QString::fromUtf8(dump.readAll()));
    }
    const QStringList upgraded = {
        "1|it's.example.net|a'b|1|0|2026-12-02||not found|pc",
        "2|blog.example.org|优化|2|12|2026-12-02|https://blog.example.org/p/1|ranked|pc",
        "3|www.example.com|seo|0|5|2026-12-02|https://www.example.com/|ranked|pc",
        "4|www.example.com|seo|1|0|2026-12-01||not found|pc",
        "5|www.example.com|seo|0|7|2026-12-01|https://www.example.com/a?b=1&c=2|ranked|pc",
        "1|www.example.com|seo|0|pc",
        "2|blog.example.org|优化|3|pc",
        "2026-12-02|www.example.com|seo|0|done|pc",
    };
    {
        RankDatabase db(address);
        EXPECT_EQ(deviceRows(db), upgraded);
        // The phone's result of the same query and day is a row of its own; the desktop's
        // earlier day is no "previous" for it.
        db.setToday([] { return QDate(2026, 12, 2); });
        EXPECT_EQ(db.StoreRank("www.example.com", "seo", 0, 3, {}, Device::Mobile), std::nullopt);
        EXPECT_EQ(db.StoreRank("www.example.com", "seo", 0, 4), std::optional<int>(7));
        const std::vector<RankDatabase::HistoryRow> rows = db.historyRows(2);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].device, Device::Pc);
        EXPECT_EQ(rows[0].rank, 4);
        EXPECT_EQ(rows[1].device, Device::Mobile);
        EXPECT_EQ(rows[1].rank, 3);
        EXPECT_EQ(countRows(db, "QuerySort"), 6);
        // The result lists' tables came with the upgrade.
        ResultLists lists(db);
        lists.store(ListKey{"seo", 0, Device::Mobile},
                    {{1, QStringLiteral("https://www.example.com/"), QStringLiteral("t"), {}}},
                    LockWait{});
        EXPECT_EQ(lists.days(ListKey{"seo", 0, Device::Mobile}),
                  std::vector<QDate>{QDate(2026, 12, 2)});
        // A claim of the same query for the phone is a claim of its own.
        QSqlQuery claim(db.connection());
        EXPECT_TRUE(claim.exec("INSERT INTO BatchClaims (Day, Web, SearchKey, SearcherType, "
                               "Device) VALUES ('2026-12-02', 'www.example.com', 'seo', 0, "
                               "'mobile')"))
            << claim.lastError().text().toStdString();
    }
    RankDatabase again(address);
    EXPECT_EQ(deviceRows(again).size(), upgraded.size() + 2);
    QSqlQuery version(again.connection());
    ASSERT_TRUE(version.exec(readVersionStatement(dialectOf(again.connection()))) &&
                version.next());
    EXPECT_EQ(version.value(0).toInt(), RankDatabase::kSchemaVersion);
}

INSTANTIATE_TEST_SUITE_P(Databases, DeviceUpgradeTest, eitherDatabase, databaseName);

// A file of the release before the result lists, with phone rows: every row kept as it was,
// and the lists' tables beside them.
TEST_F(RankDbTest, FileBeforeTheResultListsKeepsEveryRow) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(MT_TEST_DATA "/sort-schema2.mdb"), dbPath()));
    QFile::setPermissions(dbPath(), QFile::ReadOwner | QFile::WriteOwner);
    const QStringList rows = {
        "1|it's.example.net|a'b|1|0|2026-12-02||not found|pc",
        "2|blog.example.org|优化|2|12|2026-12-02|https://blog.example.org/p/1|ranked|pc",
        "3|www.example.com|seo|0|5|2026-12-02|https://www.example.com/|ranked|pc",
        "4|www.example.com|seo|1|0|2026-12-01||not found|pc",
        "5|www.example.com|seo|0|7|2026-12-01|https://www.example.com/a?b=1&c=2|ranked|pc",
        "6|www.example.com|seo|2|0|2026-12-02||not found|mobile",
        "7|www.example.com|seo|0|3|2026-12-02|https://m.example.com/|ranked|mobile",
        "1|www.example.com|seo|0|pc",
        "2|blog.example.org|优化|3|pc",
        "2026-12-02|www.example.com|seo|0|done|pc",
    };
    RankDatabase db(connStr(dbPath()));
    EXPECT_EQ(deviceRows(db).join('\n').toStdString(), rows.join('\n').toStdString());
    QSqlQuery version(db.connection());
    ASSERT_TRUE(version.exec("PRAGMA user_version") && version.next());
    EXPECT_EQ(version.value(0).toInt(), RankDatabase::kSchemaVersion);
    db.setToday([] { return QDate(2026, 12, 2); });
    const ListKey key{"seo", 0, Device::Mobile};
    ResultLists(db).store(key, {{1, QStringLiteral("https://m.example.com/"), {}, {}}}, LockWait{});
    EXPECT_EQ(ResultLists(db).list(key, QDate(2026, 12, 2)).size(), 1u);
}

// A file that cannot be written cannot be upgraded: said, and left as it was.
TEST_F(RankDbTest, ReadOnlyEarlierFileIsLeftAsItIs) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes read-only files";
    ASSERT_TRUE(QFile::copy(QStringLiteral(MT_TEST_DATA "/sort-1.0.mdb"), dbPath()));
    QFile::setPermissions(dbPath(), QFile::ReadOwner);
    const QByteArray before = readAll(dbPath());
    RankDatabase db(connStr(dbPath()));
    EXPECT_THROW(db.historyRows(10), AppError);
    EXPECT_EQ(readAll(dbPath()), before);
}

} // namespace

namespace {

// A store tells the rank of the latest earlier day; a repeat the same day does not count.
TEST_P(RankDbOnEither, StoreTellsTheLatestEarlierDay) {
    RankDatabase db(connection());
    QDate day = kDay;
    db.setToday([&day] { return day; });
    EXPECT_EQ(db.StoreRank("a.com", "seo", 0, 9), std::nullopt);
    EXPECT_EQ(db.StoreRank("a.com", "seo", 0, 8), std::nullopt);
    EXPECT_EQ(db.StoreRank("a.com", "seo", 1, 3), std::nullopt);
    day = kDay.addDays(2);
    EXPECT_EQ(db.StoreRank("a.com", "seo", 0, 4), std::optional<int>(8));
    day = kDay.addDays(5);
    EXPECT_EQ(db.StoreRank("a.com", "seo", 0, 0), std::optional<int>(4));
    EXPECT_EQ(db.StoreRank("a.com", "other", 0, 1), std::nullopt);
}

} // namespace
