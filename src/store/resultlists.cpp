#include "store/resultlists.h"

#include "core/settingkeys.h"
#include "store/rankdb.h"
#include "store/sqldialect.h"
#include "text/apperror.h"
#include "text/codepage.h"

#include <QHash>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <limits>

namespace {

// A site as typed ("www.a.cn/blog", "https://m.a.cn") by its host, without "www.".
QString siteHost(const QString& site) {
    QString typed = site.trimmed();
    if (!typed.contains(QLatin1String("://")))
        typed.prepend(QLatin1String("http://"));
    QString host = resultHost(typed);
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

// The host is the site's or one of its subdomains: the user's own, not a competitor.
bool isOwnHost(const QString& host, const QString& own) {
    const QString bare = host.startsWith(QLatin1String("www.")) ? host.mid(4) : host;
    return !own.isEmpty() && (bare == own || bare.endsWith(QLatin1Char('.') + own));
}

// Runs an INSERT … RETURNING id and gives the new row's id.
qint64 insertedId(QSqlQuery& insert) {
    execOrThrow(insert);
    if (!insert.next())
        throw AppError(QStringLiteral("The database gave no id for a new row"));
    const qint64 id = insert.value(0).toLongLong();
    insert.finish();
    return id;
}

// The id of a row holding value(s), added when none does. The list's writer holds the write
// lock, so no other writer adds the same row meanwhile.
qint64 idOf(QSqlQuery& find, QSqlQuery& add, const QVariantList& values) {
    for (const QVariant& value : values)
        find.addBindValue(value);
    execOrThrow(find);
    if (find.next()) {
        const qint64 id = find.value(0).toLongLong();
        find.finish();
        return id;
    }
    find.finish();
    for (const QVariant& value : values)
        add.addBindValue(value);
    return insertedId(add);
}

void bindKey(QSqlQuery& query, SqlDialect dialect, const ListKey& key) {
    query.addBindValue(boundText(dialect, gbkToQString(key.keyword)));
    query.addBindValue(key.engine);
    query.addBindValue(deviceKey(key.device));
}

} // namespace

QString resultHost(const QString& url) {
    // In its own script whatever its top-level domain: QUrl gives some only as "xn--".
    return QUrl::fromAce(QUrl(url).host(QUrl::FullyEncoded).toLatin1(), QUrl::IgnoreIDNWhitelist)
        .toLower();
}

QString positionChange(const std::vector<ListedResult>& before, const ListedResult& result,
                       bool hasBefore) {
    if (!hasBefore)
        return {};
    const auto was = std::find_if(before.begin(), before.end(),
                                  [&](const ListedResult& r) { return r.url == result.url; });
    if (was == before.end())
        return QStringLiteral("新");
    if (was->position > result.position)
        return QStringLiteral("↑%1").arg(was->position - result.position);
    if (was->position < result.position)
        return QStringLiteral("↓%1").arg(result.position - was->position);
    return {};
}

void ResultLists::store(const ListKey& key, const std::vector<ListedResult>& results,
                        const LockWait& wait) {
    if (results.empty())
        return;
    if (const QString refused = rankFieldsError({}, key.keyword); !refused.isEmpty())
        throw AppError(refused);
    const QString day = m_db.today().toString(Qt::ISODate);
    m_db.writeWaiting(wait, [&] {
        QSqlDatabase& db = m_db.connection();
        const SqlDialect dialect = dialectOf(db);
        // The day's earlier list goes with its entries.
        QSqlQuery remove = prepareOrThrow(
            db, QStringLiteral("DELETE FROM ResultList WHERE SearchKey = ? AND SearcherType = ? "
                               "AND Device = ? AND QueryDate = ?"));
        bindKey(remove, dialect, key);
        remove.addBindValue(day);
        execOrThrow(remove);
        QSqlQuery list = prepareOrThrow(
            db, QStringLiteral("INSERT INTO ResultList (SearchKey, SearcherType, Device, "
                               "QueryDate) VALUES (?, ?, ?, ?) RETURNING id"));
        bindKey(list, dialect, key);
        list.addBindValue(day);
        const qint64 listId = insertedId(list);

        QSqlQuery findHost =
            prepareOrThrow(db, QStringLiteral("SELECT id FROM ResultHost WHERE Host = ?"));
        QSqlQuery addHost = prepareOrThrow(
            db, QStringLiteral("INSERT INTO ResultHost (Host) VALUES (?) RETURNING id"));
        QSqlQuery findPage = prepareOrThrow(
            db, QStringLiteral("SELECT id FROM ResultPage WHERE Url = ? AND Title = ?"));
        QSqlQuery addPage = prepareOrThrow(
            db, QStringLiteral("INSERT INTO ResultPage (Url, Title) VALUES (?, ?) RETURNING id"));
        QSqlQuery entry = prepareOrThrow(
            db, QStringLiteral("INSERT INTO ResultEntry (ListId, Position, HostId, PageId) "
                               "VALUES (?, ?, ?, ?)"));
        QHash<QString, qint64> hosts;
        for (const ListedResult& r : results) {
            const QString host = resultHost(r.url);
            auto known = hosts.constFind(host);
            if (known == hosts.constEnd())
                known = hosts.insert(host, idOf(findHost, addHost, {boundText(dialect, host)}));
            // A recipe without a title reads none: a null text would go in as NULL.
            const qint64 page =
                idOf(findPage, addPage,
                     {boundText(dialect, r.url.isNull() ? QStringLiteral("") : r.url),
                      boundText(dialect, r.title.isNull() ? QStringLiteral("") : r.title)});
            entry.addBindValue(listId);
            entry.addBindValue(r.position);
            entry.addBindValue(*known);
            entry.addBindValue(page);
            execOrThrow(entry);
        }
    });
}

std::vector<QDate> ResultLists::days(const ListKey& key) {
    QSqlDatabase& db = m_db.connection();
    QSqlQuery query = prepareOrThrow(
        db, QStringLiteral("SELECT QueryDate FROM ResultList WHERE SearchKey = ? AND "
                           "SearcherType = ? AND Device = ? ORDER BY QueryDate DESC"));
    bindKey(query, dialectOf(db), key);
    execOrThrow(query);
    std::vector<QDate> days;
    while (query.next())
        days.push_back(QDate::fromString(query.value(0).toString(), Qt::ISODate));
    return days;
}

std::vector<ListedResult> ResultLists::list(const ListKey& key, QDate day) {
    QSqlDatabase& db = m_db.connection();
    QSqlQuery query = prepareOrThrow(
        db, QStringLiteral("SELECT e.Position, p.Url, p.Title, h.Host FROM ResultList l "
                           "JOIN ResultEntry e ON e.ListId = l.id "
                           "JOIN ResultPage p ON p.id = e.PageId "
                           "JOIN ResultHost h ON h.id = e.HostId "
                           "WHERE l.SearchKey = ? AND l.SearcherType = ? AND l.Device = ? AND "
                           "l.QueryDate = ? ORDER BY e.Position"));
    bindKey(query, dialectOf(db), key);
    query.addBindValue(day.toString(Qt::ISODate));
    execOrThrow(query);
    std::vector<ListedResult> results;
    while (query.next())
        results.push_back({query.value(0).toInt(), query.value(1).toString(),
                           query.value(2).toString(), query.value(3).toString()});
    return results;
}

std::vector<Competitor> ResultLists::competitors(const Text& site, QDate from, QDate to) {
    QSqlDatabase& db = m_db.connection();
    const SqlDialect dialect = dialectOf(db);
    const QString siteText = boundText(dialect, gbkToQString(site));
    // The entries above the site in the lists of the days its rank was stored: the history's
    // key index finds its rows, the lists' key each list, the entries' key its first places.
    // The bound is one range on the entries' key (a list the site was not found in is read
    // whole): with an OR the database reads every entry of each list and filters them, five
    // times the entries for a site in the top ten.
    const QString above =
        QStringLiteral(
            "FROM QuerySort q "
            "JOIN ResultList l ON l.SearchKey = q.SearchKey AND l.SearcherType = q.SearcherType "
            "AND l.Device = q.Device AND l.QueryDate = q.QueryDate "
            "JOIN ResultEntry e ON e.ListId = l.id AND "
            "e.Position < (CASE WHEN q.SortNum <= 0 THEN %1 ELSE q.SortNum END) "
            "WHERE q.Web = ? AND q.QueryDate >= ? AND q.QueryDate <= ? ")
            .arg(std::numeric_limits<qint32>::max());
    auto bind = [&](QSqlQuery& query) {
        query.addBindValue(siteText);
        query.addBindValue(from.toString(Qt::ISODate));
        query.addBindValue(to.toString(Qt::ISODate));
    };
    QSqlQuery totals = prepareOrThrow(
        db, QStringLiteral("SELECT h.Host, t.keywords, t.average, t.best, t.days, t.times FROM "
                           "(SELECT e.HostId AS host, COUNT(DISTINCT q.SearchKey) AS keywords, "
                           "AVG(CAST(e.Position AS DOUBLE PRECISION)) AS average, "
                           "MIN(e.Position) AS best, COUNT(DISTINCT q.QueryDate) AS days, "
                           // Lists, not results: two pages of a host above the site are one.
                           "COUNT(DISTINCT l.id) AS times %1GROUP BY e.HostId) t "
                           "JOIN ResultHost h ON h.id = t.host")
                .arg(above));
    bind(totals);
    execOrThrow(totals);
    const QString own = siteHost(gbkToQString(site));
    std::vector<Competitor> found;
    QHash<QString, size_t> index;
    while (totals.next()) {
        const QString host = totals.value(0).toString();
        if (isOwnHost(host, own))
            continue;
        index.insert(host, found.size());
        found.push_back({host,
                         totals.value(1).toInt(),
                         totals.value(2).toDouble(),
                         totals.value(3).toInt(),
                         totals.value(4).toInt(),
                         totals.value(5).toInt(),
                         {}});
    }
    QSqlQuery keywords = prepareOrThrow(
        db, QStringLiteral("SELECT h.Host, k.keyword FROM (SELECT DISTINCT e.HostId AS host, "
                           "q.SearchKey AS keyword %1) k JOIN ResultHost h ON h.id = k.host "
                           "ORDER BY k.keyword")
                .arg(above));
    bind(keywords);
    execOrThrow(keywords);
    while (keywords.next()) {
        const auto at = index.constFind(keywords.value(0).toString());
        if (at != index.constEnd())
            found[*at].keywordList << keywords.value(1).toString();
    }
    std::sort(found.begin(), found.end(), [](const Competitor& a, const Competitor& b) {
        if (a.keywords != b.keywords)
            return a.keywords > b.keywords;
        if (a.days != b.days)
            return a.days > b.days;
        if (a.average != b.average)
            return a.average < b.average;
        return a.host < b.host;
    });
    return found;
}

int ResultLists::removeOlderThan(int keepDays) {
    QSqlDatabase& db = m_db.connection();
    QSqlQuery remove =
        prepareOrThrow(db, QStringLiteral("DELETE FROM ResultList WHERE QueryDate < ?"));
    remove.addBindValue(m_db.today().addDays(-keepDays).toString(Qt::ISODate));
    execOrThrow(remove);
    return remove.numRowsAffected();
}

int ResultLists::removeExpired(const IniFile& settings) {
    return removeOlderThan(Settings::SnapshotDays.readInRange(settings));
}
