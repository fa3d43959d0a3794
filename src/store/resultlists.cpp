/*
 * Keeps each day's result list of a keyword, engine and device in ResultList, with its entries in
 * ResultEntry and hosts and pages stored once each in ResultHost and ResultPage, and works out
 * from those lists which hosts stood above a site. The per-site tally of one day (a DaySummary) is
 * counted by countDay, packed by encodeSummary and kept in CompetitorDay. remakeDay makes a day's
 * tallies again and clears its CompetitorStale mark. competitors() first remakes the stale days of
 * a period, then adds up the stored tallies in CompetitorTotals. A day it cannot remake, or whose
 * stored bytes do not decode, is counted in memory from its lists instead. Writes go through
 * RankDatabase::writeWaiting.
 */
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
#include <bit>
#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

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
    // Throws when the statement returns no row. finish() ends the read so the same prepared
    // statement can be bound and run again for the next row.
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
    // values are bound in order to the positional placeholders of find and, when find returns no
    // row, of add; both statements must take the same values in the same order. An existing row's
    // id is returned without any insert.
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

// Binds the keyword (GBK turned to QString, then through boundText for the dialect), the engine
// and the device key in that order, matching "SearchKey = ? AND SearcherType = ? AND Device = ?".
// Callers bind any further values after these.
void bindKey(QSqlQuery& query, SqlDialect dialect, const ListKey& key) {
    query.addBindValue(boundText(dialect, gbkToQString(key.keyword)));
    query.addBindValue(key.engine);
    query.addBindValue(deviceKey(key.device));
}

// What one day's lists say of the hosts above one site. A period's competitors add up a
// summary a day instead of reading every result above the site in every list: a year of
// lists holds some ten million results, and a site that is rarely on the first page has
// nearly all of them above it.
struct HostTally {
    // Together, positionSum / results gives the host's average position above the site.
    qint64 host = 0;
    quint64 lists = 0; // lists it stood above the site in
    quint64 results = 0;
    quint64 positionSum = 0;
    // 0 marks no position counted yet.
    quint64 best = 0;
    quint32 firstKeyword = 0; // its keywords: indexes into DaySummary::keywords, kept in
    quint32 keywordCount = 0; // keywordIndexes from firstKeyword on
};

struct DaySummary {
    QStringList keywords;
    std::vector<HostTally> hosts; // by host id
    std::vector<quint32> keywordIndexes;
};

// How long the competitors wait for another writer before they count a changed day without
// keeping its summaries: a person is waiting for the answer.
constexpr std::chrono::milliseconds kRemakeWait{200};

// A stored summary: its form's number, then unsigned numbers of 7 bits a byte (LEB128): the
// keywords (a length and UTF-8 each), the hosts (the id's step from the one before, lists,
// results, the sum of positions, the best, then the keywords' indexes, counted first).
constexpr char kSummaryForm = 1;

// Writes seven bits a byte, lowest first, with the high bit set on every byte but the last.
// Example 300: 0xAC, then 0x02. A value under 128 takes one byte.
void putNumber(QByteArray& out, quint64 value) {
    while (value >= 0x80) {
        out.append(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(static_cast<char>(value));
}

// The hosts must come in ascending id order, because each id is written as an unsigned step from
// the one before. countDay's std::map gives that order. The reserve is only an estimate.
QByteArray encodeSummary(const DaySummary& summary) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(16 * summary.hosts.size() + 32 * summary.keywords.size()));
    out.append(kSummaryForm);
    putNumber(out, static_cast<quint64>(summary.keywords.size()));
    for (const QString& keyword : summary.keywords) {
        const QByteArray utf8 = keyword.toUtf8();
        putNumber(out, static_cast<quint64>(utf8.size()));
        out.append(utf8);
    }
    putNumber(out, summary.hosts.size());
    qint64 previous = 0;
    for (const HostTally& t : summary.hosts) {
        // Ids 5, 9 and 12 are written as 5, 4 and 3.
        putNumber(out, static_cast<quint64>(t.host - previous));
        previous = t.host;
        for (quint64 n : {t.lists, t.results, t.positionSum, t.best, quint64{t.keywordCount}})
            putNumber(out, n);
        for (quint32 i = 0; i < t.keywordCount; ++i)
            putNumber(out, summary.keywordIndexes[t.firstKeyword + i]);
    }
    return out;
}

// Reads what encodeSummary wrote; nothing for bytes that are no such summary (a damaged row),
// whose day is then counted again from its lists.
std::optional<DaySummary> decodeSummary(const QByteArray& bytes) {
    const auto* at = reinterpret_cast<const uchar*>(bytes.constData());
    const auto* const end = at + bytes.size();
    // Fails when the bytes end before a byte without the high bit, or after ten bytes (shift 0 to
    // 63).
    auto number = [&](quint64& value) {
        value = 0;
        for (int shift = 0; shift < 64 && at != end; shift += 7) {
            const uchar byte = *at++;
            value |= quint64{byte & 0x7fu} << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    };
    // Every item takes a byte at least: a count above what is left is damage, not a size.
    auto count = [&](quint64& value) {
        // Refusing such a count keeps the reserve below and the loops from trusting a damaged
        // size.
        return number(value) && value <= static_cast<quint64>(end - at);
    };
    if (at == end || static_cast<char>(*at++) != kSummaryForm)
        return std::nullopt;
    DaySummary summary;
    quint64 keywords = 0;
    if (!count(keywords))
        return std::nullopt;
    for (quint64 k = 0; k < keywords; ++k) {
        quint64 length = 0;
        // The keyword's bytes must all lie within what is left.
        if (!number(length) || length > static_cast<quint64>(end - at))
            return std::nullopt;
        summary.keywords << QString::fromUtf8(reinterpret_cast<const char*>(at),
                                              static_cast<qsizetype>(length));
        at += length;
    }
    quint64 hosts = 0;
    if (!count(hosts))
        return std::nullopt;
    summary.hosts.reserve(hosts);
    qint64 host = 0;
    for (quint64 h = 0; h < hosts; ++h) {
        HostTally t;
        quint64 step = 0, used = 0;
        // The step check keeps the running host id within qint64.
        if (!number(step) || !number(t.lists) || !number(t.results) || !number(t.positionSum) ||
            !number(t.best) || !count(used) ||
            step > static_cast<quint64>(std::numeric_limits<qint64>::max() - host))
            return std::nullopt;
        host += static_cast<qint64>(step);
        t.host = host;
        t.firstKeyword = static_cast<quint32>(summary.keywordIndexes.size());
        t.keywordCount = static_cast<quint32>(used);
        for (quint64 i = 0; i < used; ++i) {
            quint64 index = 0;
            // An index must name one of this summary's keywords, so CompetitorTotals::add never
            // reads past its ids.
            if (!number(index) || index >= keywords)
                return std::nullopt;
            summary.keywordIndexes.push_back(static_cast<quint32>(index));
        }
        summary.hosts.push_back(t);
    }
    // Bytes left over after the last host also count as damage.
    if (at != end)
        return std::nullopt;
    return summary;
}

// The summaries of every site ranked on day (an ISO date), counted from the day's lists and
// ranks; a site with nothing above it in any list has none.
QHash<QString, DaySummary> countDay(QSqlDatabase& db, const QString& day) {
    // Joins keyword, engine and device with a unit separator (0x1f), so the fields of one query
    // key cannot run into one another.
    auto keyOf = [](const QVariant& keyword, const QVariant& engine, const QVariant& device) {
        return keyword.toString() + QChar(0x1f) + engine.toString() + QChar(0x1f) +
               device.toString();
    };
    struct DayList {
        QString keyword;
        std::vector<std::pair<int, qint64>> entries; // position and host, by position
    };
    std::unordered_map<qint64, DayList> lists;
    QHash<QString, qint64> listOfQuery;
    QSqlQuery listed = prepareOrThrow(
        db, QStringLiteral("SELECT id, SearchKey, SearcherType, Device FROM ResultList "
                           "WHERE QueryDate = ?"));
    listed.addBindValue(day);
    execOrThrow(listed);
    while (listed.next()) {
        const qint64 id = listed.value(0).toLongLong();
        lists[id].keyword = listed.value(1).toString();
        // QHash::insert replaces, so if two lists of the day shared one query, the one read last
        // stands for it.
        listOfQuery.insert(keyOf(listed.value(1), listed.value(2), listed.value(3)), id);
    }
    if (lists.empty())
        return {};
    // Ordered by list, then position, so each list's entries end up by position. The break on the
    // site's rank below relies on that order.
    QSqlQuery entries = prepareOrThrow(
        db, QStringLiteral("SELECT e.ListId, e.Position, e.HostId FROM ResultList l "
                           "JOIN ResultEntry e ON e.ListId = l.id WHERE l.QueryDate = ? "
                           "ORDER BY e.ListId, e.Position"));
    entries.setForwardOnly(true);
    entries.addBindValue(day);
    execOrThrow(entries);
    while (entries.next())
        lists[entries.value(0).toLongLong()].entries.emplace_back(entries.value(1).toInt(),
                                                                  entries.value(2).toLongLong());
    // Each site's rank on each list's query; the newest where a file holds two of a day.
    QHash<QString, std::map<qint64, int>> ranks;
    // Ordered by id, so a later row of the same site and list overwrites an earlier one in the
    // map. A rank whose query has no list that day is skipped.
    QSqlQuery ranked = prepareOrThrow(
        db, QStringLiteral("SELECT Web, SearchKey, SearcherType, Device, SortNum FROM QuerySort "
                           "WHERE QueryDate = ? ORDER BY id"));
    ranked.setForwardOnly(true);
    ranked.addBindValue(day);
    execOrThrow(ranked);
    while (ranked.next()) {
        const auto list =
            listOfQuery.constFind(keyOf(ranked.value(1), ranked.value(2), ranked.value(3)));
        if (list != listOfQuery.constEnd())
            ranks[ranked.value(0).toString()][*list] = ranked.value(4).toInt();
    }

    QHash<QString, DaySummary> summaries;
    for (auto site = ranks.constBegin(); site != ranks.constEnd(); ++site) {
        struct Tally {
            HostTally counts;
            qint64 lastList = -1;
            std::vector<quint32> keywords;
        };
        // std::map keeps hosts in ascending id order, which encodeSummary's steps need.
        std::map<qint64, Tally> tallies; // by host id, the order a summary keeps
        QHash<QString, quint32> keywordIndex;
        DaySummary summary;
        for (const auto& [listId, rank] : site.value()) {
            const DayList& list = lists[listId];
            auto known = keywordIndex.constFind(list.keyword);
            if (known == keywordIndex.constEnd()) {
                known = keywordIndex.insert(list.keyword,
                                            static_cast<quint32>(summary.keywords.size()));
                summary.keywords << list.keyword;
            }
            // A rank of 0 or less (not found) lets every entry of the list count as above the
            // site. With rank 4, only positions below 4 are counted.
            const int bound = rank <= 0 ? std::numeric_limits<int>::max() : rank;
            for (const auto& [position, host] : list.entries) {
                if (position >= bound)
                    break;
                Tally& t = tallies[host];
                // Lists, not results: two pages of a host above the site are one list.
                if (t.lastList != listId) {
                    ++t.counts.lists;
                    t.lastList = listId;
                }
                ++t.counts.results;
                t.counts.positionSum += static_cast<quint64>(position);
                if (t.counts.best == 0 || static_cast<quint64>(position) < t.counts.best)
                    t.counts.best = static_cast<quint64>(position);
                // A linear search keeps each keyword once per host. The set per host is small.
                if (std::find(t.keywords.begin(), t.keywords.end(), *known) == t.keywords.end())
                    t.keywords.push_back(*known);
            }
        }
        // A site with no host above it in any list gets no summary and no CompetitorDay row.
        if (tallies.empty())
            continue;
        summary.hosts.reserve(tallies.size());
        // Each host's keyword indexes are laid out one after another in keywordIndexes, and
        // firstKeyword and keywordCount mark its stretch.
        for (auto& [host, t] : tallies) {
            t.counts.host = host;
            t.counts.firstKeyword = static_cast<quint32>(summary.keywordIndexes.size());
            t.counts.keywordCount = static_cast<quint32>(t.keywords.size());
            summary.keywordIndexes.insert(summary.keywordIndexes.end(), t.keywords.begin(),
                                          t.keywords.end());
            summary.hosts.push_back(t.counts);
        }
        summaries.insert(site.key(), summary);
    }
    return summaries;
}

// A period's summaries of one site added up, host by host.
class CompetitorTotals {
public:
    // Maps the day's own keyword indexes to ids shared across the period, so the same keyword on
    // several days sets one bit. days counts the days a host appears in.
    void add(const DaySummary& day) {
        std::vector<quint32> ids;
        ids.reserve(static_cast<size_t>(day.keywords.size()));
        for (const QString& keyword : day.keywords) {
            auto known = m_keywordIds.constFind(keyword);
            if (known == m_keywordIds.constEnd()) {
                known = m_keywordIds.insert(keyword, static_cast<quint32>(m_keywords.size()));
                m_keywords << keyword;
            }
            ids.push_back(*known);
        }
        for (const HostTally& t : day.hosts) {
            Total& total = m_totals[t.host];
            total.lists += t.lists;
            total.results += t.results;
            total.positionSum += t.positionSum;
            // A day's best of 0 (none) never replaces a known best.
            if (total.best == 0 || (t.best != 0 && t.best < total.best))
                total.best = t.best;
            ++total.days;
            for (quint32 i = 0; i < t.keywordCount; ++i) {
                const quint32 id = ids[day.keywordIndexes[t.firstKeyword + i]];
                // The bitset grows by 64-bit words: id 70 is bit 6 of word 1.
                if (total.keywords.size() <= id / 64)
                    total.keywords.resize(id / 64 + 1);
                total.keywords[id / 64] |= quint64{1} << (id % 64);
            }
        }
    }

    // The hosts but the site's own, named and sorted.
    std::vector<Competitor> competitors(QSqlDatabase& db, const QString& own) const {
        // A host with no name in ResultHost, the site's own host, and a host with no results are
        // skipped; the last also keeps the average from dividing by zero. Positions 2 and 5 give
        // an average of 3.5.
        const QHash<qint64, QString> names = hostNames(db);
        std::vector<Competitor> found;
        found.reserve(m_totals.size());
        for (const auto& [id, total] : m_totals) {
            const QString host = names.value(id);
            if (host.isEmpty() || isOwnHost(host, own) || total.results == 0)
                continue;
            Competitor c;
            c.host = host;
            c.average = static_cast<double>(total.positionSum) / static_cast<double>(total.results);
            c.best = static_cast<int>(total.best);
            c.days = total.days;
            c.times = static_cast<int>(total.lists);
            // countr_zero finds the lowest set bit, and bits &= bits - 1 clears it, so each set
            // keyword is visited once.
            for (qsizetype word = 0; word < static_cast<qsizetype>(total.keywords.size()); ++word)
                for (quint64 bits = total.keywords[static_cast<size_t>(word)]; bits != 0;
                     bits &= bits - 1)
                    c.keywordList << m_keywords[word * 64 + std::countr_zero(bits)];
            std::sort(c.keywordList.begin(), c.keywordList.end());
            c.keywords = static_cast<int>(c.keywordList.size());
            found.push_back(std::move(c));
        }
        // More keywords first, then more days, then the lower average, and the host name last, so
        // equal competitors always come in the same order.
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

private:
    struct Total {
        quint64 lists = 0;
        quint64 results = 0;
        quint64 positionSum = 0;
        quint64 best = 0;
        int days = 0;
        std::vector<quint64> keywords; // a bit for each of m_keywords
    };

    // The names of the hosts counted, a few hundred ids a statement.
    QHash<qint64, QString> hostNames(QSqlDatabase& db) const {
        // The ids are numbers formatted straight into the IN list, 500 to a statement, so no
        // statement grows with the number of hosts.
        QHash<qint64, QString> names;
        std::vector<qint64> ids;
        ids.reserve(m_totals.size());
        for (const auto& entry : m_totals)
            ids.push_back(entry.first);
        constexpr size_t kChunk = 500;
        for (size_t first = 0; first < ids.size(); first += kChunk) {
            QStringList numbers;
            for (size_t i = first; i < std::min(ids.size(), first + kChunk); ++i)
                numbers << QString::number(ids[i]);
            QSqlQuery query = prepareOrThrow(
                db, QStringLiteral("SELECT id, Host FROM ResultHost WHERE id IN (%1)")
                        .arg(numbers.join(QLatin1Char(','))));
            query.setForwardOnly(true);
            execOrThrow(query);
            while (query.next())
                names.insert(query.value(0).toLongLong(), query.value(1).toString());
        }
        return names;
    }

    std::unordered_map<qint64, Total> m_totals;
    QHash<QString, quint32> m_keywordIds;
    QStringList m_keywords;
};

} // namespace

// IgnoreIDNWhitelist decodes "xn--" labels under any top-level domain. The result is lowercased,
// and a URL with no host gives an empty text.
QString resultHost(const QString& url) {
    // In its own script whatever its top-level domain: QUrl gives some only as "xn--".
    return QUrl::fromAce(QUrl(url).host(QUrl::FullyEncoded).toLatin1(), QUrl::IgnoreIDNWhitelist)
        .toLower();
}

// Matches the earlier entry by URL only. Returns empty when there is no earlier list or the
// position is the same, "新" when the URL is new, and otherwise the move: was 7, now 3 gives "↑4".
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
    // An empty result leaves the day's earlier list in place, since nothing is deleted.
    if (results.empty())
        return;
    // The keyword's length is checked before any write, with no site.
    if (const QString refused = rankFieldsError({}, key.keyword); !refused.isEmpty())
        throw AppError(refused);
    // The day is fixed outside the transaction, so a repeated run of the work after a lock wait
    // stores under the same day.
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
        // Called inside the same transaction as the new list, so the change and the new list are
        // kept together or not at all.
        m_db.competitorsChanged(day);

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
        // Declared inside the work, so a run after a rolled-back try does not reuse host ids from
        // the undone transaction. It spares a lookup for a host that appears again; pages are
        // looked up for every result.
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

// Newest day first. A stored date that does not parse as ISO gives an invalid QDate.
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
    // One result per entry, in position order, with the page's URL and title and its host name.
    while (query.next())
        results.push_back({query.value(0).toInt(), query.value(1).toString(),
                           query.value(2).toString(), query.value(3).toString()});
    return results;
}

// ISO dates compare as text in date order, so a text range selects a day range.
std::vector<QString> ResultLists::staleDays(const QString& from, const QString& to) {
    QSqlQuery query = prepareOrThrow(
        m_db.connection(),
        QStringLiteral("SELECT QueryDate FROM CompetitorStale WHERE QueryDate >= ? AND "
                       "QueryDate <= ? ORDER BY QueryDate"));
    query.addBindValue(from);
    query.addBindValue(to);
    execOrThrow(query);
    std::vector<QString> days;
    while (query.next())
        days.push_back(query.value(0).toString());
    return days;
}

// Must run inside a write transaction, as both callers give it through writeWaiting. The day's
// stale mark and old summaries are removed, then every site counted anew gets one row; a site no
// longer counted gets none.
void ResultLists::remakeDay(const QString& day) {
    QSqlDatabase& db = m_db.connection();
    for (const char* table : {"CompetitorStale", "CompetitorDay"}) {
        QSqlQuery remove = prepareOrThrow(
            db, QStringLiteral("DELETE FROM %1 WHERE QueryDate = ?").arg(QLatin1String(table)));
        remove.addBindValue(day);
        execOrThrow(remove);
    }
    QSqlQuery insert = prepareOrThrow(
        db, QStringLiteral("INSERT INTO CompetitorDay (Web, QueryDate, Summary) VALUES (?, ?, ?)"));
    const QHash<QString, DaySummary> summaries = countDay(db, day);
    for (auto at = summaries.constBegin(); at != summaries.constEnd(); ++at) {
        insert.addBindValue(at.key());
        insert.addBindValue(day);
        insert.addBindValue(encodeSummary(at.value()));
        execOrThrow(insert);
    }
}

void ResultLists::refreshCompetitors() {
    // "0000" and "9999" take in every ISO date. Each day is its own transaction, and LockWait{}
    // tries once with the database's own wait.
    for (const QString& day : staleDays(QStringLiteral("0000"), QStringLiteral("9999")))
        m_db.writeWaiting(LockWait{}, [&] { remakeDay(day); });
}

std::vector<Competitor> ResultLists::competitors(const Text& site, QDate from, QDate to) {
    QSqlDatabase& db = m_db.connection();
    const QString siteText = boundText(dialectOf(db), gbkToQString(site));
    const QString fromText = from.toString(Qt::ISODate);
    const QString toText = to.toString(Qt::ISODate);
    // The days counted for this answer alone, not read from their stored summaries.
    std::map<QString, DaySummary> counted;
    // A stale day is remade with at most kRemakeWait of waiting for the lock. If that throws, the
    // day is counted in memory for this answer only.
    for (const QString& day : staleDays(fromText, toText)) {
        try {
            m_db.writeWaiting(LockWait{kRemakeWait, {}}, [&] { remakeDay(day); });
        } catch (const AppError&) {
            // A database this program may only read, or another writer's: the answer is the
            // same, only slower, and a later one makes the summaries.
            counted[day] = countDay(db, day).value(siteText);
        }
    }
    CompetitorTotals totals;
    QSqlQuery stored = prepareOrThrow(
        db, QStringLiteral("SELECT QueryDate, Summary FROM CompetitorDay WHERE Web = ? AND "
                           "QueryDate >= ? AND QueryDate <= ?"));
    stored.addBindValue(siteText);
    stored.addBindValue(fromText);
    stored.addBindValue(toText);
    execOrThrow(stored);
    std::vector<QString> damaged;
    while (stored.next()) {
        const QString day = stored.value(0).toString();
        // A day counted here is skipped in the stored rows, so it is added once even if an old
        // summary of it is still stored.
        if (counted.contains(day))
            continue;
        if (const std::optional<DaySummary> summary = decodeSummary(stored.value(1).toByteArray()))
            totals.add(*summary);
        else
            damaged.push_back(day);
    }
    // The read is ended before countDay runs its own queries on the same connection.
    stored.finish();
    for (const QString& day : damaged)
        counted[day] = countDay(db, day).value(siteText);
    for (const auto& [day, summary] : counted)
        totals.add(summary);
    // The own host is taken from the site as typed, so its own pages and subdomains are not listed
    // as competitors.
    return totals.competitors(db, siteHost(gbkToQString(site)));
}

int ResultLists::removeOlderThan(int keepDays) {
    // Rows dated before today minus keepDays go: with keepDays 30, the day 30 days back is kept
    // and every earlier one is removed.
    const QString first = m_db.today().addDays(-keepDays).toString(Qt::ISODate);
    int removed = 0;
    m_db.writeWaiting(LockWait{}, [&] {
        for (const char* table : {"ResultList", "CompetitorDay", "CompetitorStale"}) {
            QSqlQuery remove = prepareOrThrow(
                m_db.connection(),
                QStringLiteral("DELETE FROM %1 WHERE QueryDate < ?").arg(QLatin1String(table)));
            remove.addBindValue(first);
            execOrThrow(remove);
            // The lists are the count; their summaries go with them.
            if (qstrcmp(table, "ResultList") == 0)
                removed = remove.numRowsAffected();
        }
    });
    return removed;
}

int ResultLists::removeExpired(const IniFile& settings) {
    // The number of days kept comes from Settings::SnapshotDays, read within its range, and the
    // return value is the number of lists removed.
    return removeOlderThan(Settings::SnapshotDays.readInRange(settings));
}
