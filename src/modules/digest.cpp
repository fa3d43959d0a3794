/*
 * Builds and sends the mail that follows a batch run. sendRunDigest reads the mail settings and
 * evaluates the alert rules over the day's rank pairs and failed queries. When events exist, or
 * the settings ask for a mail every time, composeDigest turns those events into a subject, one row
 * per query, the new rival hosts above each site, and plain and HTML bodies. dayWorkbook then
 * attaches every rank of the day as an XLSX file. The two test-mail functions read the same
 * settings and call the same sendMail, one blocking and one on a worker thread that answers
 * through the event loop.
 */
#include "modules/digest.h"

#include "modules/reportloader.h"
#include "rank/engines.h"
#include "sender/mailmessage.h"
#include "sender/smtpmail.h"
#include "store/historycsv.h"
#include "store/rankdb.h"
#include "store/resultlists.h"
#include "text/apperror.h"
#include "text/codepage.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <set>
#include <tuple>

namespace {

QString escaped(const QString& value) {
    return value.toHtmlEscaped();
}

QString siteHost(const QString& site) {
    QString host = site.trimmed().toLower();
    for (const QLatin1String scheme : {QLatin1String("https://"), QLatin1String("http://")})
        if (host.startsWith(scheme))
            host = host.mid(scheme.size());
    host = host.section(QLatin1Char('/'), 0, 0);
    if (host.startsWith(QLatin1String("www.")))
        host = host.mid(4);
    return host;
}

bool isOwnHost(const QString& host, const QString& site) {
    QString bare = host;
    if (bare.startsWith(QLatin1String("www.")))
        bare = bare.mid(4);
    return bare == siteHost(site);
}

// The hosts of list above rank (every host of a list the site was not found in).
std::set<QString> hostsAbove(const std::vector<ListedResult>& list, int rank, const QString& site) {
    // A host counts only once, and empty hosts and the site's own host are skipped. The comparison
    // is strict, so with rank 3 only positions 1 and 2 are taken.
    std::set<QString> hosts;
    for (const ListedResult& result : list)
        if ((rank == 0 || result.position < rank) && !result.host.isEmpty() &&
            !isOwnHost(result.host, site))
            hosts.insert(result.host);
    return hosts;
}

// A value outside the listed kinds falls through to an empty phrase. The top-N phrases insert the
// event's level, and a failure carries its reason.
QString eventWords(const AlertEvent& event) {
    switch (event.kind) {
    case AlertKind::Drop:
        return QStringLiteral("下降");
    case AlertKind::Rise:
        return QStringLiteral("上升");
    case AlertKind::EnteredTop:
        return QStringLiteral("进入前%1").arg(event.level);
    case AlertKind::LeftTop:
        return QStringLiteral("跌出前%1").arg(event.level);
    case AlertKind::UrlChanged:
        return QStringLiteral("排名网址变化");
    case AlertKind::Failed:
        return QStringLiteral("查询失败：%1").arg(event.reason);
    }
    return {};
}

using QueryKey = std::tuple<QString, QString, int, int>;

// The device is part of the key, so phone and desktop results of one keyword stay apart. Site and
// keyword are decoded from GBK so the row shows readable text.
QueryKey keyOf(const RankPair& pair) {
    return {gbkToQString(pair.site), gbkToQString(pair.keyword), pair.engine,
            static_cast<int>(pair.device)};
}

// Merges the events of one query into one row, joining their phrases with "，". For example, a Drop
// and a LeftTop of one query give a single row whose notes read "下降，跌出前10".
std::vector<DigestRow> digestRows(const std::vector<AlertEvent>& events) {
    std::vector<DigestRow> rows;
    std::map<QueryKey, size_t> rowOf;
    for (const AlertEvent& event : events) {
        const RankPair& pair = event.pair;
        const QueryKey key = keyOf(pair);
        // A failure has a row of its own even beside a rank of the same query.
        const bool failed = event.kind == AlertKind::Failed;
        // A failure skips the lookup and is never entered into rowOf, so a later rank event of the
        // same query does not land on the failure's row.
        auto found = failed ? rowOf.end() : rowOf.find(key);
        if (found == rowOf.end()) {
            DigestRow row;
            row.site = std::get<0>(key);
            row.keyword = std::get<1>(key);
            // The engine number stands in for a name the engine table does not know.
            row.engine = SortQuerySearcherTypeGetText(pair.engine);
            if (row.engine.isEmpty())
                row.engine = QString::number(pair.engine);
            row.device = deviceName(pair.device);
            if (failed) {
                row.before = QStringLiteral("-");
                row.now = QStringLiteral("查询失败");
            } else {
                row.before = rankText(pair.previousRank.value_or(0));
                row.now = rankText(pair.rank);
                // A missing earlier rank counts as 0, the same as not found.
                const int before = pair.previousRank.value_or(0);
                // move is set only when both ranks were found. For example, 8 then 3 gives move 5
                // (up), while 0 then 3 leaves move at 0.
                if (before > 0 && pair.rank > 0)
                    row.move = before - pair.rank;
                if (!pair.previousUrl.isEmpty() && !pair.url.isEmpty() &&
                    pair.previousUrl != pair.url)
                    row.url = pair.previousUrl + QStringLiteral(" → ") + pair.url;
                // The index is taken before push_back, so it is the new row's position.
                rowOf[key] = rows.size();
            }
            rows.push_back(row);
            // found still points at the map's end from before the insert, so it must be looked up
            // again before rows[found->second] is used.
            found = failed ? rowOf.end() : rowOf.find(key);
        }
        DigestRow& row = failed ? rows.back() : rows[found->second];
        row.notes += (row.notes.isEmpty() ? QString() : QStringLiteral("，")) + eventWords(event);
    }
    // stable_sort keeps each site's rows in event order while grouping the sites, which both text
    // builders rely on.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const DigestRow& a, const DigestRow& b) { return a.site < b.site; });
    return rows;
}

// Only sites with a row, and only pairs with an earlier rank and both result lists on hand, are
// checked. Hosts above the site today that were not above it on the earlier day are listed. For
// example, with a,b,c,d above rank 5 before and a,e,b above rank 4 today, only e is added, as
// "e（keyword）".
std::map<QString, QStringList> newEntrants(RankDatabase& database, QDate day,
                                           const std::vector<DigestRow>& rows) {
    std::set<QString> sites;
    for (const DigestRow& row : rows)
        sites.insert(row.site);
    std::map<QString, QStringList> entrants;
    ResultLists lists(database);
    for (const RankPair& pair : dayRankPairs(database, day)) {
        const QString site = gbkToQString(pair.site);
        if (!sites.count(site) || !pair.previousRank)
            continue;
        const ListKey key{pair.keyword, pair.engine, pair.device};
        const std::vector<ListedResult> today = lists.list(key, day);
        const std::vector<ListedResult> before = lists.list(key, pair.previousDay);
        if (today.empty() || before.empty())
            continue;
        const std::set<QString> was = hostsAbove(before, *pair.previousRank, site);
        // seen stops a host from repeating within one query. The same host can still appear once
        // per keyword.
        std::set<QString> seen;
        // In today's order, the nearest the top first.
        for (const ListedResult& result : today) {
            const QString& host = result.host;
            if ((pair.rank == 0 || result.position < pair.rank) && !host.isEmpty() &&
                !isOwnHost(host, site) && !was.count(host) && seen.insert(host).second)
                entrants[site] << QStringLiteral("%1（%2）").arg(host, gbkToQString(pair.keyword));
        }
    }
    return entrants;
}

// Gives the arrow and the size of the move, or nothing when move is 0.
QString moveText(const DigestRow& row) {
    if (row.move > 0)
        return QStringLiteral("▲%1").arg(row.move);
    if (row.move < 0)
        return QStringLiteral("▼%1").arg(-row.move);
    return {};
}

// A site heading is written each time the site changes, so rows must already be grouped by site.
// Entrants follow all rows, in the map's site order.
QString plainText(const Digest& digest) {
    QString text = QStringLiteral("%1 的排名变化\n").arg(digest.day.toString(Qt::ISODate));
    QString site;
    for (const DigestRow& row : digest.rows) {
        if (row.site != site) {
            site = row.site;
            text += QStringLiteral("\n%1\n").arg(site);
        }
        text +=
            QStringLiteral("  %1 | %2 | %3 | %4 → %5 %6 | %7%8\n")
                .arg(row.keyword, row.engine, row.device, row.before, row.now, moveText(row),
                     row.notes, row.url.isEmpty() ? QString() : QStringLiteral(" | ") + row.url);
    }
    for (const auto& [entrantSite, hosts] : digest.entrants)
        text += QStringLiteral("\n%1 上方的新对手：%2\n")
                    .arg(entrantSite, hosts.join(QStringLiteral("、")));
    // This note comes after the entrants, and it is written only when there are no rows, as on a
    // day sent because the settings ask for a mail every time.
    if (digest.rows.empty())
        text += QStringLiteral("\n今天没有触发警报的变化。\n");
    text += QStringLiteral("\n当天的全部排名见附件。\n");
    return text;
}

// Every text taken from rows, hosts and the subject is escaped. moveText and the colour are not
// escaped because they are built here from fixed strings and numbers.
QString htmlText(const Digest& digest) {
    QString html =
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                       "<body style=\"font-family:sans-serif\"><h2>%2 的排名变化</h2>")
            .arg(escaped(digest.subject), digest.day.toString(Qt::ISODate));
    if (digest.rows.empty())
        html += QStringLiteral("<p>今天没有触发警报的变化。</p>");
    QString site;
    // site starts null, so the first call, made before any table is open, writes nothing. Each
    // later call closes the open table and adds that site's entrants under it.
    auto closeTable = [&] {
        if (site.isNull())
            return;
        html += QStringLiteral("</table>");
        const auto found = digest.entrants.find(site);
        if (found != digest.entrants.end()) {
            QStringList hosts;
            for (const QString& host : found->second)
                hosts << escaped(host);
            html += QStringLiteral("<p>上方的新对手：%1</p>").arg(hosts.join(QStringLiteral("、")));
        }
    };
    for (const DigestRow& row : digest.rows) {
        if (row.site != site) {
            closeTable();
            site = row.site;
            html += QStringLiteral(
                        "<h3>%1</h3><table border=\"1\" cellpadding=\"4\" "
                        "style=\"border-collapse:collapse\"><tr><th>关键词</th><th>搜索引擎</th>"
                        "<th>设备</th><th>原排名</th><th>新排名</th><th>变化</th><th>排名网址</th>"
                        "<th>说明</th></tr>")
                        .arg(escaped(site));
        }
        // Green marks a rise, red a drop, and inherit leaves a row with no move uncoloured.
        const QString color = row.move > 0   ? QStringLiteral("#1a7f37")
                              : row.move < 0 ? QStringLiteral("#cf222e")
                                             : QStringLiteral("inherit");
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td>"
                               "<td style=\"color:%6\">%7</td><td>%8</td><td>%9</td></tr>")
                    .arg(escaped(row.keyword), escaped(row.engine), escaped(row.device),
                         escaped(row.before), escaped(row.now), color, moveText(row),
                         escaped(row.url), escaped(row.notes));
    }
    // The last site's table is still open after the loop.
    closeTable();
    html += QStringLiteral("<p>当天的全部排名见附件。</p></body></html>");
    return html;
}

QString failedText(const QString& why) {
    return QStringLiteral("摘要邮件未发送: %1").arg(why);
}

} // namespace

// The levels are counted separately and listed in ascending order because std::map orders them.
// Rises and drops always appear, even when they are 0, while URL and failure counts appear only
// when above 0. For example, two rises and one LeftTop at level 10 give "排名变化：▲2 ▼0，跌出前10：1"
// followed by the ISO day in brackets.
QString digestSubject(const std::vector<AlertEvent>& events, QDate day) {
    int rises = 0;
    int drops = 0;
    int urls = 0;
    int failures = 0;
    std::map<int, int> left;
    std::map<int, int> entered;
    for (const AlertEvent& event : events) {
        switch (event.kind) {
        case AlertKind::Rise:
            ++rises;
            break;
        case AlertKind::Drop:
            ++drops;
            break;
        case AlertKind::LeftTop:
            ++left[event.level];
            break;
        case AlertKind::EnteredTop:
            ++entered[event.level];
            break;
        case AlertKind::UrlChanged:
            ++urls;
            break;
        case AlertKind::Failed:
            ++failures;
            break;
        }
    }
    QStringList parts{QStringLiteral("排名变化：▲%1 ▼%2").arg(rises).arg(drops)};
    for (const auto& [level, count] : entered)
        parts << QStringLiteral("进入前%1：%2").arg(level).arg(count);
    for (const auto& [level, count] : left)
        parts << QStringLiteral("跌出前%1：%2").arg(level).arg(count);
    if (urls > 0)
        parts << QStringLiteral("网址变化：%1").arg(urls);
    if (failures > 0)
        parts << QStringLiteral("查询失败：%1").arg(failures);
    return parts.join(QStringLiteral("，")) +
           QStringLiteral("（%1）").arg(day.toString(Qt::ISODate));
}

// The order matters: entrants need rows, and both bodies read the subject, rows and entrants
// already filled in.
Digest composeDigest(RankDatabase& database, QDate day, const std::vector<AlertEvent>& events) {
    Digest digest;
    digest.day = day;
    digest.subject = digestSubject(events, day);
    digest.rows = digestRows(events);
    digest.entrants = newEntrants(database, day, digest.rows);
    digest.plain = plainText(digest);
    digest.html = htmlText(digest);
    return digest;
}

QByteArray dayWorkbook(RankDatabase& database, QDate day) {
    QStringList header = historyTableHeader();
    // The two extra columns match the last two fields of each row below.
    header << QStringLiteral("上次排名") << QStringLiteral("上次查询日期");
    QList<QStringList> rows;
    for (const RankPair& pair : dayRankPairs(database, day))
        rows << QStringList{gbkToQString(pair.site),
                            gbkToQString(pair.keyword),
                            SortQuerySearcherTypeGetText(pair.engine),
                            deviceName(pair.device),
                            rankText(pair.rank),
                            day.toString(Qt::ISODate),
                            pair.url,
                            pair.previousRank ? rankText(*pair.previousRank) : QString(),
                            pair.previousDay.toString(Qt::ISODate)};
    // The module returns only bytes, so the file is written to a temporary folder and read back.
    // The folder and file are removed when folder goes out of scope.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw AppError(
            QStringLiteral("Cannot create a temporary folder: %1").arg(folder.errorString()));
    const QString path = folder.filePath(QStringLiteral("digest.xlsx"));
    // kHistoryRankColumn is passed as the number column, so the rank column is stored as numbers.
    writeXlsxTable(path, QStringLiteral("排名历史"), header, rows, {kHistoryRankColumn});
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot open file %1").arg(path));
    return file.readAll();
}

// The checks run from cheapest to dearest. A missing server returns before any alerts are
// evaluated, and settings problems are found only once a mail is known to be due. An AppError from
// reading settings, building the workbook or composing the mail becomes a Failed outcome.
DigestOutcome sendRunDigest(RankDatabase& database, const IniFile& settings, QDate day,
                            const std::vector<FailedQuery>& failures) {
    try {
        const MailSettings mail = readMailSettings(settings);
        if (mail.server.isEmpty())
            return {DigestState::NotNeeded, QStringLiteral("未设置邮件服务器，不发摘要邮件")};
        const std::vector<AlertEvent> events =
            evaluateAlerts(readAlertRules(settings), dayRankPairs(database, day), failures);
        // When the settings ask for a mail every time, a day with no events still sends a digest
        // with empty rows.
        if (events.empty() && !mail.always)
            return {DigestState::NotNeeded, QStringLiteral("没有触发警报，不发摘要邮件")};
        if (const QString problem = mailSettingsProblem(mail); !problem.isEmpty())
            return {DigestState::Failed, failedText(problem)};
        const Digest digest = composeDigest(database, day, events);
        MailContent content;
        content.from = mail.from;
        content.to = mail.to;
        content.subject = digest.subject;
        content.plain = digest.plain;
        content.html = digest.html;
        content.attachments.push_back(
            {QStringLiteral("rank-%1.xlsx").arg(day.toString(Qt::ISODate)),
             "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
             dayWorkbook(database, day)});
        // sendMail answers with an empty string when the server took the mail.
        const QString error = sendMail(mail, composeMail(content));
        if (!error.isEmpty())
            return {DigestState::Failed, failedText(error)};
        return {DigestState::Sent,
                QStringLiteral("摘要邮件已发送到 %1").arg(mail.to.join(QStringLiteral(", ")))};
    } catch (const AppError& e) {
        return {DigestState::Failed, failedText(e.message())};
    }
}

namespace {

// Plain text only, with no HTML body or attachment.
MailContent testMail(const MailSettings& mail) {
    MailContent content;
    content.from = mail.from;
    content.to = mail.to;
    content.subject = QStringLiteral("墨汀SEO 测试邮件");
    content.plain = QStringLiteral("这是一封测试邮件：排名警报的摘要邮件将用同样的设置发送。\n");
    return content;
}

} // namespace

// Blocks the caller until sendMail returns. A settings error is returned as the answer instead of
// thrown.
QString sendTestMail(const IniFile& settings) {
    try {
        const MailSettings mail = readMailSettings(settings);
        return sendMail(mail, composeMail(testMail(mail)));
    } catch (const AppError& e) {
        return e.message();
    }
}

void startTestMail(const IniFile& settings, QObject* context,
                   std::function<void(const QString& error)> done) {
    MailSettings mail;
    try {
        // The settings are read on the caller's thread, so the worker only gets copies of mail and
        // message.
        mail = readMailSettings(settings);
    } catch (const AppError& e) {
        // Queued, so done runs after startTestMail returns, as it does on success, and never
        // inside the call.
        QMetaObject::invokeMethod(
            context, [done = std::move(done), error = e.message()] { done(error); },
            Qt::QueuedConnection);
        return;
    }
    const QByteArray message = composeMail(testMail(mail));
    // The QPointer becomes null if context is deleted while the mail is being sent, so done is
    // skipped rather than called for a window that is gone.
    const QPointer<QObject> guard(context);
    QThread* thread = QThread::create([mail, message, guard, done = std::move(done)] {
        const QString error = sendMail(mail, message);
        // Posted to the application, which outlives every window; the window may be gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, error] {
                if (guard)
                    done(error);
            },
            Qt::QueuedConnection);
    });
    // The thread deletes itself once its function has returned and the answer has been posted.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}
