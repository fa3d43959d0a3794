#include "store/rankdb.h"

#include "core/datafiles.h"
#include "core/keyring.h"
#include "core/settingkeys.h"
#include "store/sqldialect.h"
#include "text/apperror.h"
#include "text/codepage.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>

namespace {

// The Outcome column of a stored rank: only ranks found and sites not found are stored.
QString outcomeText(int rank) {
    return rank > 0 ? QStringLiteral("ranked") : QStringLiteral("not found");
}

// Another copy of the program writing at the same moment is waited for, not failed.
constexpr int kBusyTimeoutMs = 10000;

// A waiting store's tries: short, so that its waiting callback comes round often.
constexpr std::chrono::milliseconds kLockTry{200};

// An empty or missing file becomes a new database; anything else must already be one.
constexpr char kWhatToDo[] = "请检查这个文件，或换用另一个数据库文件";

// What SQLite's words about a file mean for the person who chose it.
QString fileProblem(const QString& cause) {
    if (cause.contains(QLatin1String("disk I/O error")))
        return QStringLiteral("读写时出错（它也许不是普通文件，或磁盘出了故障）");
    if (cause.contains(QLatin1String("unable to open database file")))
        return QStringLiteral("打不开（所在的文件夹不存在、链接已失效，或没有权限）");
    if (cause.contains(QLatin1String("malformed")) ||
        cause.contains(QLatin1String("not a database")))
        return QStringLiteral("已损坏，或不是数据库");
    if (cause.contains(QLatin1String("readonly")) || cause.contains(QLatin1String("read-only")))
        return QStringLiteral("不能写入（文件或所在的文件夹是只读的）");
    return QStringLiteral("无法使用");
}

[[noreturn]] void throwFileError(const QString& path, const QString& cause) {
    throw AppError(
        QStringLiteral("数据库文件 %1 %2（%3）。%4")
            .arg(path, fileProblem(cause), cause.trimmed(), QString::fromUtf8(kWhatToDo)));
}

void refuseForeignFile(const QString& path) {
    // A FIFO would block the check below, and SQLite can use neither it nor a device or a
    // folder; a link to nothing would make a new file somewhere else.
    const QFileInfo info(path);
    if (info.isSymLink() && !info.exists())
        throw AppError(QStringLiteral("数据库文件 %1 是一个失效的链接（指向 %2），文件未作改动。%3")
                           .arg(path, info.symLinkTarget(), QString::fromUtf8(kWhatToDo)));
    if (info.exists() && !info.isFile())
        throw AppError(
            QStringLiteral("数据库文件 %1 不是普通文件（是文件夹、管道或设备），未作改动。%2")
                .arg(path, QString::fromUtf8(kWhatToDo)));
    QFile file(path);
    if (!file.exists() || file.size() == 0)
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot open file %1").arg(path));
    if (file.read(16) != QByteArray("SQLite format 3\0", 16))
        throw AppError(QStringLiteral("%1 is not an SQLite database (an Access file cannot be "
                                      "read); the file was left as it is")
                           .arg(path));
}

// A stored device word; anything else (a file another tool wrote to) is the desktop's.
Device storedDevice(const QVariant& value) {
    return parseDevice(value.toString()).value_or(Device::Pc);
}

DeviceChoice storedDeviceChoice(const QVariant& value) {
    return parseDeviceChoice(value.toString()).value_or(DeviceChoice::Pc);
}

// Inserts a row unless exists finds it; true when it was added.
bool insertUnlessStored(QSqlQuery& exists, const QVariantList& key, QSqlQuery& insert,
                        const QVariantList& values) {
    for (const QVariant& value : key)
        exists.addBindValue(value);
    execOrThrow(exists);
    const bool stored = exists.next();
    exists.finish();
    if (stored)
        return false;
    for (const QVariant& value : values)
        insert.addBindValue(value);
    execOrThrow(insert);
    return true;
}

// Characters as SQLite's length() counts them in the stored UTF-8 text: up to the first NUL.
qsizetype storedLength(const Text& text) {
    const QList<uint> chars = gbkToQString(text).toUcs4();
    return std::find(chars.begin(), chars.end(), 0u) - chars.begin();
}

} // namespace

QString rankFieldsError(const Text& site, const Text& keyword) {
    // The checks in the schema's column order: the first that fails names the message.
    if (storedLength(site) > kMaxSiteChars)
        return tooLongMessage(QStringLiteral("网址"), kMaxSiteChars);
    if (storedLength(keyword) > kMaxKeywordChars)
        return tooLongMessage(QStringLiteral("关键词"), kMaxKeywordChars);
    return {};
}

// The schema's checks, made first in its column order, so that both databases name the same
// field (PostgreSQL would check in the order of the checks' names); the schema still holds them.
static void checkFields(const Text& site, const Text& keyword, int engine,
                        std::optional<int> rank) {
    if (const QString error = rankFieldsError(site, keyword); !error.isEmpty())
        throw AppError(error);
    if (engine < 0 || engine > 65535)
        throw AppError(QStringLiteral("Field SearcherType holds whole numbers from 0 to 65535"));
    if (rank && (*rank < -32768 || *rank > 32767))
        throw AppError(QStringLiteral("Field SortNum holds whole numbers from -32768 to 32767"));
}

DatabaseAddress rankDatabaseAddress(const QString& programDir, const IniFile& settings,
                                    const QString& url) {
    const QString address =
        (url.isEmpty() ? gbkToQString(Settings::DatabaseUrl.read(settings)) : url).trimmed();
    if (address.isEmpty())
        return DatabaseAddress::file(programDir + DataFiles::RankDatabase);
    // An address of another form is said when the database is first used.
    QString password = gbkToQString(Settings::DatabasePassword.read(settings));
    // Not in the file: the keyring's, else the PostgreSQL client's own (PGPASSWORD, ~/.pgpass),
    // as before the keyring, when it has none or there is no keyring.
    if (password.isEmpty() && !QUrl(address).userName().isEmpty()) {
        const KeyringAnswer stored = readSecret(databaseSecretKey(address));
        if (stored.status == KeyringStatus::Found)
            password = stored.password;
    }
    return DatabaseAddress::server(address, password);
}

QString shownAddress(const QString& address) {
    // Its options and anything after them stay out of messages, whatever they hold.
    return QUrl(address)
        .adjusted(QUrl::RemovePassword | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString();
}

AddressProblem serverAddressProblem(const QString& address) {
    // A connection string of an Access-era file names a file by its own rules; taking it for
    // an address would open something else.
    for (const char* key : {"provider=", "driver=", "data source=", "dbq="})
        if (address.trimmed().startsWith(QLatin1String(key), Qt::CaseInsensitive))
            return AddressProblem::ConnectionString;
    // A password in the address would show in every process list and message: refused in
    // the user part and in the query alike.
    // Read leniently here, so that a malformed address cannot hide one.
    const QUrl lenient(address);
    bool passwordInQuery = false;
    for (const auto& item : QUrlQuery(lenient).queryItems())
        passwordInQuery |= item.first.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0;
    // Nor after a ";" in any part, percent-encoded or not, as connection strings write it.
    static const QRegularExpression passwordKey(QStringLiteral(R"(password\s*=)"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QString decoded = QUrl::fromPercentEncoding(address.toUtf8());
    if (!lenient.password().isEmpty() || passwordInQuery || decoded.contains(passwordKey))
        return AddressProblem::Password;
    const QUrl url(address, QUrl::StrictMode);
    const QString name = url.path().mid(1);
    const QString scheme = url.scheme().toLower();
    // A name or user with ";", "=" or a blank would read as more settings of the connection.
    static const QRegularExpression setting(QStringLiteral(R"([;=\s])"));
    if (!url.isValid() ||
        (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres")) ||
        url.host().isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) ||
        name.contains(setting) || url.userName().contains(setting))
        return AddressProblem::Form;
    return AddressProblem::None;
}

RankDatabase::RankDatabase(const DatabaseAddress& address)
    : m_path(address.isServer() ? QString() : address.path), m_serverUrl(address.url),
      m_password(address.password) {
    static std::atomic<int> counter{0};
    m_name = QStringLiteral("rankdb-%1").arg(++counter);
}

RankDatabase::~RankDatabase() {
    close();
}

QSqlDatabase& RankDatabase::connection() {
    open();
    return m_db;
}

void RankDatabase::open() {
    if (m_db.isOpen())
        return;
    if (!m_serverUrl.isEmpty()) {
        openServer();
        return;
    }
    refuseForeignFile(m_path);
    if (!m_db.isValid())
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(m_path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!m_db.open()) {
        const QSqlError error = m_db.lastError();
        m_db.close();
        throwFileError(m_path,
                       error.databaseText().isEmpty() ? error.text() : error.databaseText());
    }
    try {
        // Read before anything is written: a file of another program or of a newer release is
        // left exactly as it is.
        checkFileSchema();
        execOrThrow(m_db, schemaStatements(SqlDialect::Sqlite));
        upgrade();
    } catch (const DatabaseBusy&) {
        m_db.close();
        throw;
    } catch (const AppError& e) {
        m_db.close();
        if (e.message().startsWith(QStringLiteral("数据库文件")))
            throw;
        throwFileError(m_path, e.message());
    }
    // A result list's entries go with it. Per connection, and outside any transaction.
    execOrThrow(m_db, {QStringLiteral("PRAGMA foreign_keys = ON")});
    // Without them every store, import row and claim scans the whole history. A file that
    // cannot be written now (read-only, or held by another writer) works without them, only
    // slower, and gets them at a later open; a file that has them is not written to.
    for (const QString& statement : historyIndexStatements())
        QSqlQuery(m_db).exec(statement);
}

void RankDatabase::openServer() {
    switch (serverAddressProblem(m_serverUrl)) {
    case AddressProblem::None:
        break;
    case AddressProblem::ConnectionString:
        throw AppError(
            QStringLiteral("A connection string (%1…) is no database address: give "
                           "the folder of its Sort.mdb with --dir, or an address "
                           "of the form postgresql://user@host:port/dbname")
                .arg(m_serverUrl.trimmed().section(QLatin1Char('='), 0, 0) + QLatin1Char('=')));
    case AddressProblem::Password:
        throw AppError(QStringLiteral("The database address holds a password; give it in "
                                      "PGPASSWORD, ~/.pgpass or Setting.ini instead"));
    case AddressProblem::Form:
        throw AppError(QStringLiteral("%1 is no database address of the form "
                                      "postgresql://user@host:port/dbname")
                           .arg(shownAddress(m_serverUrl)));
    }
    const QUrl url(m_serverUrl, QUrl::StrictMode);
    const QString name = url.path().mid(1);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw AppError(QStringLiteral("Cannot open the database %1: Qt's PostgreSQL driver is "
                                      "not installed (Debian package libqt6sql6-psql)")
                           .arg(shownAddress(m_serverUrl)));
    if (!m_db.isValid())
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
    m_db.setHostName(url.host());
    m_db.setPort(url.port(5432));
    m_db.setDatabaseName(name);
    if (!url.userName().isEmpty())
        m_db.setUserName(url.userName());
    // Without one, the client library looks in PGPASSWORD and ~/.pgpass.
    if (!m_password.isEmpty())
        m_db.setPassword(m_password);
    m_db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=moting-seo"));
    if (!m_db.open()) {
        const QString reason = m_db.lastError().databaseText().simplified();
        m_db.close();
        throw AppError(QStringLiteral("Cannot open the database %1: %2")
                           .arg(shownAddress(m_serverUrl), reason));
    }
    // The first program to connect makes the schema, in one transaction; the others wait for
    // it and find it done. The server's notices (a table that exists already) are no news, and
    // would land on standard error.
    try {
        execOrThrow(m_db, {QStringLiteral("SET client_min_messages = warning")});
        inTransaction(m_db, beginSchemaStatements(SqlDialect::Postgres), [this] {
            execOrThrow(m_db, schemaStatements(SqlDialect::Postgres));
            QSqlQuery version(m_db);
            if (!version.exec(readVersionStatement(SqlDialect::Postgres)) || !version.next())
                throwSqlError(version.lastError());
            const int found = version.value(0).toInt();
            // A newer release's tables are not this one's to write; the transaction takes
            // nothing back that was there.
            if (found > kSchemaVersion)
                throw AppError(
                    QStringLiteral(
                        "数据库 %1 是更新版本的程序建立的（数据库版本 %2，本程序只认识到 "
                        "%3），本程序不读也不写它。请用新版本的程序连接它")
                        .arg(shownAddress(m_serverUrl))
                        .arg(found)
                        .arg(kSchemaVersion));
            if (found < 2)
                // Every result, batch row and claim stored before was of the desktop page.
                execOrThrow(
                    m_db, {QStringLiteral("ALTER TABLE QuerySort ADD COLUMN IF NOT EXISTS Device "
                                          "TEXT NOT NULL DEFAULT 'pc'"),
                           QStringLiteral("ALTER TABLE BatchQuery ADD COLUMN IF NOT EXISTS Device "
                                          "TEXT NOT NULL DEFAULT 'pc'"),
                           QStringLiteral("ALTER TABLE BatchClaims ADD COLUMN IF NOT EXISTS Device "
                                          "TEXT NOT NULL DEFAULT 'pc'"),
                           QStringLiteral("ALTER TABLE BatchClaims DROP CONSTRAINT IF EXISTS "
                                          "batchclaims_pkey"),
                           QStringLiteral("ALTER TABLE BatchClaims ADD PRIMARY KEY (Day, Web, "
                                          "SearchKey, SearcherType, Device)")});
            if (found < kSchemaVersion)
                execOrThrow(m_db, {writeVersionStatement(SqlDialect::Postgres, kSchemaVersion)});
        });
    } catch (...) {
        m_db.close();
        throw;
    }
}

void RankDatabase::checkFileSchema() {
    auto rows = [this](const QString& sql) {
        QSqlQuery query(m_db);
        if (!query.exec(sql))
            throwSqlError(query.lastError());
        QStringList values;
        while (query.next())
            values << query.value(0).toString();
        return values;
    };
    const int version = rows(readVersionStatement(SqlDialect::Sqlite)).value(0).toInt();
    if (version > kSchemaVersion)
        throw AppError(
            QStringLiteral("数据库文件 %1 是更新版本的程序写的（数据库版本 %2，本程序只认识到 "
                           "%3），为了不损坏它，本程序不读也不写它，文件未作改动。请用新版本的程序"
                           "打开它，或换用另一个数据库文件")
                .arg(m_path)
                .arg(version)
                .arg(kSchemaVersion));
    const QStringList tables = rows(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
    if (tables.isEmpty())
        return; // a new file
    auto foreign = [this](const QString& why) {
        return AppError(
            QStringLiteral("数据库文件 %1 不是本程序的排名数据库（%2），文件未作改动。%3")
                .arg(m_path, why, QString::fromUtf8(kWhatToDo)));
    };
    if (!tables.contains(QStringLiteral("QuerySort"), Qt::CaseInsensitive))
        throw foreign(QStringLiteral("其中没有 QuerySort 表"));
    const QStringList columns =
        rows(QStringLiteral("SELECT name FROM pragma_table_info('QuerySort')"));
    static const QStringList required{"Web", "SearchKey", "SearcherType", "SortNum", "QueryDate"};
    static const QStringList known = required + QStringList{"id", "Url", "Outcome", "Device"};
    for (const QString& column : required)
        if (!columns.contains(column, Qt::CaseInsensitive))
            throw foreign(QStringLiteral("QuerySort 表没有 %1 列").arg(column));
    QStringList unknown;
    for (const QString& column : columns)
        if (!known.contains(column, Qt::CaseInsensitive))
            unknown << column;
    if (!unknown.isEmpty())
        throw AppError(
            QStringLiteral("数据库文件 %1 的 QuerySort 表有本程序不认识的列（%2），也许是更新版本的"
                           "程序写的；为了不损坏它，本程序不读也不写它，文件未作改动。请用新版本"
                           "的程序打开它，或换用另一个数据库文件")
                .arg(m_path, unknown.join(QStringLiteral(", "))));
}

void RankDatabase::upgrade() {
    auto version = [this] {
        QSqlQuery query(m_db);
        if (!query.exec(readVersionStatement(SqlDialect::Sqlite)) || !query.next())
            throwSqlError(query.lastError());
        return query.value(0).toInt();
    };
    if (version() >= kSchemaVersion)
        return;
    // One writer upgrades; another copy that opens the file meanwhile waits, then finds it done.
    auto columnsOf = [this](const char* table) {
        QSqlQuery columns(m_db);
        if (!columns.exec(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table))))
            throwSqlError(columns.lastError());
        QStringList names;
        while (columns.next())
            names << columns.value(1).toString();
        return names;
    };
    inTransaction(m_db, beginSchemaStatements(SqlDialect::Sqlite), [&] {
        if (version() < 1) {
            const QStringList names = columnsOf("QuerySort");
            const char* const steps[] = {
                names.contains(QStringLiteral("Url"))
                    ? nullptr
                    : "ALTER TABLE QuerySort ADD COLUMN Url TEXT NOT NULL DEFAULT ''",
                names.contains(QStringLiteral("Outcome"))
                    ? nullptr
                    : "ALTER TABLE QuerySort ADD COLUMN Outcome TEXT NOT NULL DEFAULT ''",
                // Rows stored before: a rank above 0 was found, 0 was not.
                "UPDATE QuerySort SET Outcome = CASE WHEN SortNum > 0 THEN 'ranked' "
                "ELSE 'not found' END WHERE Outcome = ''",
            };
            for (const char* step : steps) {
                QSqlQuery query(m_db);
                if (step && !query.exec(QString::fromUtf8(step)))
                    throwSqlError(query.lastError());
            }
            execOrThrow(m_db, {writeVersionStatement(SqlDialect::Sqlite, 1)});
        }
        if (version() < 2) {
            // Every result and batch row stored before was read on the desktop page.
            QStringList steps;
            for (const char* table : {"QuerySort", "BatchQuery"})
                if (!columnsOf(table).contains(QStringLiteral("Device")))
                    steps << QStringLiteral("ALTER TABLE %1 ADD COLUMN Device TEXT NOT NULL "
                                            "DEFAULT 'pc'")
                                 .arg(QLatin1String(table));
            // The device joins the claims' key, which SQLite cannot alter: the table is made
            // again with its rows.
            if (!columnsOf("BatchClaims").contains(QStringLiteral("Device")))
                steps << QStringLiteral("ALTER TABLE BatchClaims RENAME TO BatchClaimsBefore")
                      << schemaStatements(SqlDialect::Sqlite).filter(QStringLiteral("BatchClaims"))
                      << QStringLiteral(
                             "INSERT INTO BatchClaims (Day, Web, SearchKey, SearcherType, State, "
                             "Worker, LeaseUntil, Failures, Blocks, LastError) SELECT Day, Web, "
                             "SearchKey, SearcherType, State, Worker, LeaseUntil, Failures, "
                             "Blocks, LastError FROM BatchClaimsBefore")
                      << QStringLiteral("DROP TABLE BatchClaimsBefore");
            execOrThrow(m_db, steps);
            execOrThrow(m_db, {writeVersionStatement(SqlDialect::Sqlite, 2)});
        }
        // 3: the result lists' tables, which the schema's statements have just made.
        if (version() < 3)
            execOrThrow(m_db, {writeVersionStatement(SqlDialect::Sqlite, 3)});
    });
}

void RankDatabase::close() {
    if (!m_db.isValid())
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

std::optional<int> RankDatabase::StoreRank(const Text& site, const Text& keyword, int engine,
                                           int rank, const QString& url, Device device) {
    return storeRankWaiting(site, keyword, engine, rank, url, LockWait{}, {}, device);
}

std::optional<int> RankDatabase::storeRankWaiting(const Text& site, const Text& keyword, int engine,
                                                  int rank, const QString& url,
                                                  const LockWait& wait,
                                                  const std::function<void()>& alongside,
                                                  Device device) {
    checkFields(site, keyword, engine, rank);
    std::optional<int> previous;
    writeWaiting(wait, [&] {
        previous = storeRankRows(site, keyword, engine, rank, url, device);
        if (alongside)
            alongside();
    });
    return previous;
}

void RankDatabase::writeWaiting(const LockWait& wait, const std::function<void()>& work) {
    if (wait.limit <= std::chrono::milliseconds::zero()) {
        writeOnce(0, work);
        return;
    }
    const QDeadlineTimer deadline(wait.limit);
    for (;;) {
        // Never 0: a server would take it for no limit at all.
        const auto left = std::clamp<qint64>(deadline.remainingTime(), 1, kLockTry.count());
        try {
            writeOnce(static_cast<int>(left), work);
            return;
        } catch (const DatabaseBusy&) {
            if (deadline.hasExpired())
                throw;
        }
        if (wait.waiting)
            wait.waiting();
    }
}

void RankDatabase::writeOnce(int lockWaitMs, const std::function<void()>& work) {
    QSqlDatabase& db = connection();
    const SqlDialect dialect = dialectOf(db);
    // The file's own time-out again for everything else this connection does.
    struct RestoreBusyTimeout {
        QSqlDatabase& db;
        bool set;
        ~RestoreBusyTimeout() {
            if (set)
                QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(kBusyTimeoutMs));
        }
    } restore{db, lockWaitMs > 0 && dialect == SqlDialect::Sqlite};
    // Take the write lock at the start: a transaction that reads first and then wants to write
    // is refused at once when another connection writes, instead of waiting its turn.
    inTransaction(db, beginWriteStatements(dialect, lockWaitMs), work);
}

std::optional<int> RankDatabase::storeRankRows(const Text& site, const Text& keyword, int engine,
                                               int rank, const QString& url, Device device) {
    QSqlDatabase& db = connection();
    const SqlDialect dialect = dialectOf(db);
    const QString siteText = boundText(dialect, gbkToQString(site));
    const QString keywordText = boundText(dialect, gbkToQString(keyword));
    const QString day = m_today().toString(Qt::ISODate);
    QSqlQuery earlier = prepareOrThrow(
        db, QStringLiteral("SELECT id FROM QuerySort WHERE Web = ? AND SearchKey = ? "
                           "AND SearcherType = ? AND Device = ? AND QueryDate = ? "
                           "ORDER BY id LIMIT 1"));
    earlier.addBindValue(siteText);
    earlier.addBindValue(keywordText);
    earlier.addBindValue(engine);
    earlier.addBindValue(deviceKey(device));
    earlier.addBindValue(day);
    execOrThrow(earlier);
    if (earlier.next()) {
        QSqlQuery remove = prepareOrThrow(db, QStringLiteral("DELETE FROM QuerySort WHERE id = ?"));
        remove.addBindValue(earlier.value(0));
        execOrThrow(remove);
    }
    std::optional<int> previous;
    QSqlQuery before = prepareOrThrow(
        db, QStringLiteral("SELECT SortNum FROM QuerySort WHERE Web = ? AND SearchKey = ? "
                           "AND SearcherType = ? AND Device = ? AND QueryDate < ? "
                           "ORDER BY QueryDate DESC, id DESC LIMIT 1"));
    before.addBindValue(siteText);
    before.addBindValue(keywordText);
    before.addBindValue(engine);
    before.addBindValue(deviceKey(device));
    before.addBindValue(day);
    execOrThrow(before);
    if (before.next())
        previous = before.value(0).toInt();
    QSqlQuery insert = prepareOrThrow(
        db, QStringLiteral("INSERT INTO QuerySort (Web, SearchKey, SearcherType, SortNum, "
                           "QueryDate, Url, Outcome, Device) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    insert.addBindValue(siteText);
    insert.addBindValue(keywordText);
    insert.addBindValue(engine);
    insert.addBindValue(rank);
    insert.addBindValue(day);
    // A null text would go in as NULL.
    insert.addBindValue(url.isNull() ? QStringLiteral("") : url);
    insert.addBindValue(outcomeText(rank));
    insert.addBindValue(deviceKey(device));
    execOrThrow(insert);
    competitorsChanged(day);
    return previous;
}

void RankDatabase::competitorsChanged(const QString& day) {
    QSqlQuery mark = prepareOrThrow(connection(),
                                    QStringLiteral("INSERT INTO CompetitorStale (QueryDate) VALUES "
                                                   "(?) ON CONFLICT (QueryDate) DO NOTHING"));
    mark.addBindValue(day);
    execOrThrow(mark);
}

void RankDatabase::deleteRank(qint64 id) {
    writeWaiting(LockWait{}, [&] {
        QSqlQuery query = prepareOrThrow(
            connection(), QStringLiteral("DELETE FROM QuerySort WHERE id = ? RETURNING QueryDate"));
        query.addBindValue(id);
        execOrThrow(query);
        if (!query.next())
            return;
        const QString day = query.value(0).toString();
        query.finish();
        competitorsChanged(day);
    });
}

std::vector<RankDatabase::HistoryRow> RankDatabase::historyRows(int limit,
                                                                std::optional<Device> device) {
    QSqlQuery query = prepareOrThrow(
        connection(),
        QStringLiteral("SELECT id, Web, SearchKey, SearcherType, SortNum, QueryDate, Url, Device "
                       "FROM QuerySort %1ORDER BY id DESC LIMIT ?")
            .arg(device ? QStringLiteral("WHERE Device = ? ") : QString()));
    if (device)
        query.addBindValue(deviceKey(*device));
    query.addBindValue(limit);
    execOrThrow(query);
    std::vector<HistoryRow> rows;
    while (query.next())
        rows.push_back({query.value(0).toLongLong(), qStringToGbk(query.value(1).toString()),
                        qStringToGbk(query.value(2).toString()), query.value(3).toInt(),
                        query.value(4).toInt(),
                        QDate::fromString(query.value(5).toString(), Qt::ISODate),
                        query.value(6).toString(), storedDevice(query.value(7))});
    return rows;
}

std::vector<RankDatabase::TrendRow> RankDatabase::trendRows(const Text& site, const Text& keyword,
                                                            std::optional<Device> device) {
    QSqlDatabase& db = connection();
    // The desktop's line before the phone's, whatever the keys' alphabetical order.
    QSqlQuery query = prepareOrThrow(
        db, QStringLiteral("SELECT SearcherType, QueryDate, SortNum, Device, Url FROM QuerySort "
                           "WHERE Web = ? AND SearchKey = ? %1"
                           "ORDER BY SearcherType, CASE WHEN Device = 'mobile' THEN 1 ELSE 0 END, "
                           "QueryDate, id")
                .arg(device ? QStringLiteral("AND Device = ? ") : QString()));
    query.addBindValue(boundText(dialectOf(db), gbkToQString(site)));
    query.addBindValue(boundText(dialectOf(db), gbkToQString(keyword)));
    if (device)
        query.addBindValue(deviceKey(*device));
    execOrThrow(query);
    std::vector<TrendRow> rows;
    while (query.next())
        rows.push_back(
            {query.value(0).toInt(), QDate::fromString(query.value(1).toString(), Qt::ISODate),
             query.value(2).toInt(), storedDevice(query.value(3)), query.value(4).toString()});
    return rows;
}

RankDatabase::ImportCount RankDatabase::importRows(const std::vector<HistoryRow>& rows) {
    QSqlDatabase& db = connection();
    return inTransaction(db, beginWriteStatements(dialectOf(db)), [&] {
        ImportCount count;
        QSet<QString> days;
        QSqlQuery exists = prepareOrThrow(
            db, QStringLiteral("SELECT 1 FROM QuerySort WHERE Web = ? AND SearchKey = ? "
                               "AND SearcherType = ? AND Device = ? AND QueryDate = ? LIMIT 1"));
        QSqlQuery insert = prepareOrThrow(
            db, QStringLiteral("INSERT INTO QuerySort (Web, SearchKey, SearcherType, SortNum, "
                               "QueryDate, Url, Outcome, Device) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const HistoryRow& row : rows) {
            checkFields(row.site, row.keyword, row.engine, row.rank);
            const QString site = boundText(dialectOf(db), gbkToQString(row.site));
            const QString keyword = boundText(dialectOf(db), gbkToQString(row.keyword));
            const QString day = row.day.toString(Qt::ISODate);
            const QString device = deviceKey(row.device);
            const bool added = insertUnlessStored(
                exists, {site, keyword, row.engine, device, day}, insert,
                {site, keyword, row.engine, row.rank, day,
                 row.url.isNull() ? QStringLiteral("") : row.url, outcomeText(row.rank), device});
            count.count(added);
            if (added)
                days.insert(day);
        }
        for (const QString& day : days)
            competitorsChanged(day);
        return count;
    });
}

std::vector<RankDatabase::BatchRow> RankDatabase::batchRows() {
    QSqlQuery query = prepareOrThrow(
        connection(), QStringLiteral("SELECT id, Web, SearchKey, SearcherType, Device FROM "
                                     "BatchQuery ORDER BY id"));
    execOrThrow(query);
    std::vector<BatchRow> rows;
    while (query.next())
        rows.push_back({query.value(0).toLongLong(), qStringToGbk(query.value(1).toString()),
                        qStringToGbk(query.value(2).toString()), query.value(3).toInt(),
                        storedDeviceChoice(query.value(4))});
    return rows;
}

void RankDatabase::insertBatch(const Text& site, const Text& keyword, int code,
                               DeviceChoice device) {
    checkFields(site, keyword, code, std::nullopt);
    QSqlDatabase& db = connection();
    QSqlQuery query =
        prepareOrThrow(db, QStringLiteral("INSERT INTO BatchQuery (Web, SearchKey, "
                                          "SearcherType, Device) VALUES (?, ?, ?, ?)"));
    query.addBindValue(boundText(dialectOf(db), gbkToQString(site)));
    query.addBindValue(boundText(dialectOf(db), gbkToQString(keyword)));
    query.addBindValue(code);
    query.addBindValue(deviceChoiceKey(device));
    execOrThrow(query);
}

RankDatabase::ImportCount RankDatabase::insertBatches(const std::vector<BatchRow>& rows) {
    QSqlDatabase& db = connection();
    const SqlDialect dialect = dialectOf(db);
    return inTransaction(db, beginWriteStatements(dialect), [&] {
        ImportCount count;
        QSet<QString> days;
        QSqlQuery exists = prepareOrThrow(
            db, QStringLiteral("SELECT 1 FROM BatchQuery WHERE Web = ? AND SearchKey = ? "
                               "AND SearcherType = ? AND Device = ? LIMIT 1"));
        QSqlQuery insert = prepareOrThrow(db, QStringLiteral("INSERT INTO BatchQuery (Web, "
                                                             "SearchKey, SearcherType, Device) "
                                                             "VALUES (?, ?, ?, ?)"));
        for (const BatchRow& row : rows) {
            checkFields(row.site, row.keyword, row.code, std::nullopt);
            const QString site = boundText(dialect, gbkToQString(row.site));
            const QString keyword = boundText(dialect, gbkToQString(row.keyword));
            const QString device = deviceChoiceKey(row.device);
            count.count(insertUnlessStored(exists, {site, keyword, row.code, device}, insert,
                                           {site, keyword, row.code, device}));
        }
        return count;
    });
}

void RankDatabase::deleteBatch(qint64 id) {
    QSqlQuery query =
        prepareOrThrow(connection(), QStringLiteral("DELETE FROM BatchQuery WHERE id = ?"));
    query.addBindValue(id);
    execOrThrow(query);
}
