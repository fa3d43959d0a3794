/*
 * Keeps the day's rows of the BatchClaims table in step with the workers. seed lists each query,
 * and claimNext hands one keyword, engine and device group to this worker under a lease, which
 * renew extends. done, storeDone, release and giveBack close or return single queries. Every
 * statement is limited to the Day that RankDatabase::today gives. Seeding and claiming run inside
 * inTransaction with beginClaimsStatement. status and failedQueries read the same rows for
 * progress and for the report.
 */
#include "store/batchclaims.h"

#include "store/sqldialect.h"
#include "text/codepage.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <map>

namespace {

// Open, or claimed by a worker whose lease has run out.
QString claimable(SqlDialect dialect) {
    // A claimed row whose LeaseUntil has fallen below the database's clock in seconds counts as
    // open again, so a dead worker's rows come back without any cleanup.
    return QStringLiteral("(State = 'open' OR (State = 'claimed' AND LeaseUntil < %1))")
        .arg(nowSecondsExpression(dialect));
}

void bindQuery(QSqlQuery& query, SqlDialect dialect, const QString& day, const RankQuery& q) {
    // Binds five values in kQueryRow's order: Day, Web, SearchKey, SearcherType, Device. A
    // statement that uses this must place its kQueryRow placeholders last and in that order.
    query.addBindValue(day);
    query.addBindValue(boundText(dialect, gbkToQString(q.site)));
    query.addBindValue(boundText(dialect, gbkToQString(q.keyword)));
    query.addBindValue(q.engine);
    query.addBindValue(deviceKey(q.device));
}

// A query's own row of the day.
constexpr char kQueryRow[] = "Day = ? AND Web = ? AND SearchKey = ? AND SearcherType = ? AND "
                             "Device = ?";

} // namespace

int BatchClaims::Status::claimed() const {
    int sum = 0;
    for (const auto& [worker, count] : claimedBy)
        sum += count;
    return sum;
}

BatchClaims::BatchClaims(RankDatabase& database, QString worker, int leaseSeconds)
    : m_database(database), m_worker(std::move(worker)), m_leaseSeconds(leaseSeconds) {}

QString BatchClaims::day() const {
    return m_database.today().toString(Qt::ISODate);
}

void BatchClaims::seed(const std::vector<RankQuery>& queries) {
    QSqlDatabase& db = m_database.connection();
    const SqlDialect dialect = dialectOf(db);
    const QString today = day();
    // ON CONFLICT DO NOTHING leaves an existing row untouched, so a second seed on the same day
    // keeps the states, failures and claims already there.
    inTransaction(db, {beginClaimsStatement(dialect)}, [&] {
        // Typed casts: PostgreSQL cannot tell a parameter's type from a select list.
        QSqlQuery insert = prepareOrThrow(
            db,
            QStringLiteral("INSERT INTO BatchClaims (Day, Web, SearchKey, SearcherType, Device, "
                           "State) SELECT CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT), "
                           "CAST(? AS INTEGER), CAST(? AS TEXT), CASE WHEN EXISTS (SELECT 1 FROM "
                           "QuerySort WHERE Web = ? AND SearchKey = ? AND SearcherType = ? AND "
                           "Device = ? AND QueryDate = ?) "
                           "THEN 'done' ELSE 'open' END WHERE 1 = 1 ON CONFLICT DO NOTHING"));
        for (const RankQuery& q : queries) {
            // The first five values fill the select list. The next five feed the EXISTS check
            // against QuerySort for today.
            bindQuery(insert, dialect, today, q);
            insert.addBindValue(boundText(dialect, gbkToQString(q.site)));
            insert.addBindValue(boundText(dialect, gbkToQString(q.keyword)));
            insert.addBindValue(q.engine);
            insert.addBindValue(deviceKey(q.device));
            insert.addBindValue(today);
            execOrThrow(insert);
        }
    });
}

std::vector<RankQuery> BatchClaims::claimNext() {
    QSqlDatabase& db = m_database.connection();
    const SqlDialect dialect = dialectOf(db);
    const QString today = day();
    return inTransaction(db, {beginClaimsStatement(dialect)}, [&] {
        // A rank stored today (by the window, or by a worker that died before it could say
        // so) needs no scan.
        QSqlQuery stored = prepareOrThrow(
            db, QStringLiteral("UPDATE BatchClaims SET State = 'done' WHERE Day = ? AND %1 AND "
                               "EXISTS (SELECT 1 FROM QuerySort q WHERE q.Web = BatchClaims.Web "
                               "AND q.SearchKey = BatchClaims.SearchKey AND q.SearcherType = "
                               "BatchClaims.SearcherType AND q.Device = BatchClaims.Device AND "
                               "q.QueryDate = BatchClaims.Day)")
                    .arg(claimable(dialect)));
        stored.addBindValue(today);
        execOrThrow(stored);

        // The fewest failures first, so that a query that keeps failing waits for the rest; a
        // keyword, engine and device that another worker is claiming right now is passed over.
        QSqlQuery groups = prepareOrThrow(
            db,
            QStringLiteral("SELECT SearchKey, SearcherType, Device FROM BatchClaims WHERE "
                           "Day = ? AND %1 GROUP BY SearchKey, SearcherType, Device "
                           "ORDER BY MIN(Failures), %2SearchKey, SearcherType, "
                           "CASE WHEN Device = 'pc' THEN 0 ELSE 1 END")
                .arg(claimable(dialect), m_shuffled ? QStringLiteral("RANDOM(), ") : QString()));
        groups.addBindValue(today);
        execOrThrow(groups);
        struct Candidate {
            QString keyword;
            int engine;
            QString device;
        };
        std::vector<Candidate> candidates;
        while (groups.next())
            candidates.push_back(
                {groups.value(0).toString(), groups.value(1).toInt(), groups.value(2).toString()});
        // finish frees the result set before the loop runs other statements on the connection.
        groups.finish();

        std::vector<RankQuery> claimed;
        QSqlQuery lock = prepareOrThrow(db, tryGroupLockQuery(dialect));
        QSqlQuery group = prepareOrThrow(
            db, QStringLiteral("SELECT Web FROM BatchClaims WHERE Day = ? AND SearchKey = ? AND "
                               "SearcherType = ? AND Device = ? AND %1 ORDER BY Web%2")
                    .arg(claimable(dialect), skipLockedClause(dialect)));
        for (const auto& [keyword, engine, device] : candidates) {
            // The lock key is "day|device|keyword" with the engine bound beside it. A true first
            // value in the reply means the lock is this worker's.
            lock.addBindValue(today + QLatin1Char('|') + device + QLatin1Char('|') + keyword);
            lock.addBindValue(engine);
            execOrThrow(lock);
            const bool mine = lock.next() && lock.value(0).toBool();
            lock.finish();
            if (!mine)
                continue;
            group.addBindValue(today);
            group.addBindValue(keyword);
            group.addBindValue(engine);
            group.addBindValue(device);
            execOrThrow(group);
            // Each site of the group becomes one RankQuery; the keyword, engine and device come
            // from the group.
            while (group.next()) {
                RankQuery q{qStringToGbk(group.value(0).toString()), qStringToGbk(keyword), engine};
                q.device = parseDevice(device).value_or(Device::Pc);
                claimed.push_back(std::move(q));
            }
            group.finish();
            // The first group that yields rows ends the loop. A group found empty here, because
            // its rows were taken after the listing, lets the loop try the next one.
            if (!claimed.empty())
                break;
        }
        if (claimed.empty())
            return claimed;

        // LeaseUntil is the database's clock plus m_leaseSeconds, so every machine measures leases
        // by the same clock. Worker and seconds are bound first, then the five values of
        // kQueryRow.
        QSqlQuery take = prepareOrThrow(
            db, QStringLiteral("UPDATE BatchClaims SET State = 'claimed', Worker = ?, "
                               "LeaseUntil = %1 + ? WHERE %2")
                    .arg(nowSecondsExpression(dialect), QLatin1String(kQueryRow)));
        for (const RankQuery& q : claimed) {
            take.addBindValue(m_worker);
            take.addBindValue(m_leaseSeconds);
            bindQuery(take, dialect, today, q);
            execOrThrow(take);
        }
        return claimed;
    });
}

void BatchClaims::renew() {
    QSqlDatabase& db = m_database.connection();
    // Every row still claimed under this worker's name today is extended. That includes a lapsed
    // claim, as long as no other worker has taken it since.
    QSqlQuery query = prepareOrThrow(
        db, QStringLiteral("UPDATE BatchClaims SET LeaseUntil = %1 + ? WHERE Day = ? AND "
                           "Worker = ? AND State = 'claimed'")
                .arg(nowSecondsExpression(dialectOf(db))));
    query.addBindValue(m_leaseSeconds);
    query.addBindValue(day());
    query.addBindValue(m_worker);
    execOrThrow(query);
}

void BatchClaims::finish(const RankQuery& query, const QString& assignment,
                         const QVariantList& values) {
    QSqlDatabase& db = m_database.connection();
    // The assignment's placeholders are bound first, then the five values of kQueryRow, so values
    // must match the assignment's ? marks exactly.
    QSqlQuery update = prepareOrThrow(db, QStringLiteral("UPDATE BatchClaims SET %1 WHERE %2")
                                              .arg(assignment, QLatin1String(kQueryRow)));
    for (const QVariant& value : values)
        update.addBindValue(value);
    bindQuery(update, dialectOf(db), day(), query);
    execOrThrow(update);
}

void BatchClaims::done(const RankQuery& query) {
    // The worker's name is kept on a done row as well.
    finish(query, QStringLiteral("State = 'done', Worker = ?"), {m_worker});
}

std::optional<int> BatchClaims::storeDone(const RankQuery& query, int rank, const QString& url,
                                          const LockWait& wait) {
    // done is the callback handed to storeRankWaiting, so the claim is marked inside the store.
    return m_database.storeRankWaiting(
        query.site, query.keyword, query.engine, rank, url, wait, [&] { done(query); },
        query.device);
}

void BatchClaims::release(const RankQuery& query, Outcome outcome, const QString& reason) {
    // The old Failures on the right of each assignment, in both databases.
    finish(query,
           QStringLiteral("Failures = Failures + 1, Blocks = Blocks + ?, LastError = ?, "
                          "Worker = '', LeaseUntil = 0, "
                          "State = CASE WHEN Failures + 1 >= %1 THEN 'failed' ELSE 'open' END")
               .arg(kMaxFailures),
           {outcome == Outcome::Blocked ? 1 : 0, reason});
}

void BatchClaims::giveBack(const RankQuery& query) {
    // Failures and Blocks are left unchanged.
    finish(query, QStringLiteral("State = 'open', Worker = '', LeaseUntil = 0"), {});
}

std::vector<FailedQuery> BatchClaims::failedQueries() {
    QSqlQuery query = prepareOrThrow(
        m_database.connection(),
        QStringLiteral("SELECT Web, SearchKey, SearcherType, Device, Blocks, LastError FROM "
                       "BatchClaims WHERE Day = ? AND State = 'failed' ORDER BY Web, SearchKey, "
                       "SearcherType, Device"));
    query.addBindValue(day());
    execOrThrow(query);
    std::vector<FailedQuery> failed;
    while (query.next())
        failed.push_back(
            {{qStringToGbk(query.value(0).toString()), qStringToGbk(query.value(1).toString()),
              query.value(2).toInt(), parseDevice(query.value(3).toString()).value_or(Device::Pc)},
             query.value(4).toInt() > 0 ? Outcome::Blocked : Outcome::Failed,
             query.value(5).toString()});
    return failed;
}

BatchClaims::Status BatchClaims::status(std::optional<Device> only) {
    QSqlDatabase& db = m_database.connection();
    QSqlQuery query = prepareOrThrow(
        db, QStringLiteral("SELECT State, Worker, Failures, Blocks, "
                           "CASE WHEN LeaseUntil < %1 THEN 1 ELSE 0 END, Device FROM BatchClaims "
                           "WHERE Day = ? ORDER BY Worker")
                .arg(nowSecondsExpression(dialectOf(db))));
    query.addBindValue(day());
    execOrThrow(query);
    Status status;
    std::map<QString, int> holders;
    // seen is set for every row before the only filter is applied, so devices lists each device of
    // the day whatever only asks for.
    bool seen[2] = {false, false};
    while (query.next()) {
        const Device device = parseDevice(query.value(5).toString()).value_or(Device::Pc);
        seen[device == Device::Mobile ? 1 : 0] = true;
        if (only && *only != device)
            continue;
        const QString state = query.value(0).toString();
        const int failures = query.value(2).toInt();
        const int blocks = query.value(3).toInt();
        const bool expired = query.value(4).toInt() != 0;
        // The order of these tests matters. A done or failed row counts first, and a live claim
        // counts for its worker. An expired claim falls through and counts as left, blocked or
        // retry, according to its history.
        if (state == QLatin1String("done"))
            ++status.done;
        else if (state == QLatin1String("failed"))
            ++status.failed;
        else if (state == QLatin1String("claimed") && !expired)
            ++holders[query.value(1).toString()];
        else if (failures == 0)
            ++status.left;
        else if (blocks > 0)
            ++status.blocked;
        else
            ++status.retry;
    }
    // std::map keeps the workers sorted by name, so claimedBy is in name order.
    status.claimedBy.assign(holders.begin(), holders.end());
    for (const Device device : {Device::Pc, Device::Mobile})
        if (seen[device == Device::Mobile ? 1 : 0])
            status.devices.push_back(device);
    return status;
}
