/*
 * Builds the Chinese report lines for rank outcomes: each starts with a subject naming the site,
 * engine, device and keyword, then gives the rank with its change since an earlier stored rank, a
 * block or failure reason, or how far the site was looked for. outcomeLine reuses reportLine,
 * dropping its CR LF before adding command-line details.
 */
#include "rank/reportlines.h"

#include "rank/engines.h"
#include "text/codepage.h"

namespace {

// "site" 在 engine 关键词 "keyword"; the phone page's ranks are others: "百度（手机）".
QString subject(const RankOutcome& o) {
    // Site and keyword are converted from GBK; the phone marker follows the engine name directly.
    return QStringLiteral("\"") + gbkToQString(o.site) + QStringLiteral("\" 在 ") +
           SortQuerySearcherTypeGetText(o.engine) +
           (o.device == Device::Mobile ? QStringLiteral("（手机）") : QString()) +
           QStringLiteral(" 关键词 \"") + gbkToQString(o.keyword) + QStringLiteral("\"");
}

} // namespace

QString rankChange(int rank, std::optional<int> previous) {
    // Checked first, so a site not found now gives "—" even without an earlier rank.
    if (rank <= 0)
        return QStringLiteral("—");
    if (!previous || *previous <= 0)
        return QStringLiteral("新");
    if (rank < *previous)
        return QStringLiteral("↑%1").arg(*previous - rank);
    if (rank > *previous)
        return QStringLiteral("↓%1").arg(rank - *previous);
    return QStringLiteral("=");
}

int rankMove(int rank, std::optional<int> previous) {
    // Nothing stored before is no move, however it stands now.
    if (!previous)
        return 0;
    const int before = *previous;
    // Both unfound (for example 0 now and -1 before) counts as no move, the same as 7 and 7.
    if (rank == before || (rank <= 0 && before <= 0))
        return 0;
    // Reached only with rank above 0, so the site is newly found: up.
    if (before <= 0)
        return 1;
    if (rank <= 0)
        return -1;
    // A lower number is better: 3 after 5 gives 1.
    return rank < before ? 1 : -1;
}

QString reportLine(const RankOutcome& outcome) {
    const QueryResult& r = outcome.result;
    switch (r.outcome) {
    case Outcome::Ranked:
        return subject(outcome) + QStringLiteral(" 查询中排名第 ") + QString::number(r.rank) +
               QStringLiteral(" 位") +
               (r.stored ? QStringLiteral("（%1）").arg(rankChange(r.rank, r.previous))
                         : QString()) +
               QStringLiteral("\r\n");
    case Outcome::Blocked:
        return subject(outcome) + QStringLiteral(" 查询中遇到验证页面，没有结果: ") + r.reason +
               QStringLiteral("\r\n");
    case Outcome::Failed:
        return subject(outcome) + QStringLiteral(" 查询失败，没有结果: ") + r.reason +
               QStringLiteral("\r\n");
    // Both fall through to the empty line below.
    case Outcome::NotFound:
    case Outcome::Stopped:
        break;
    }
    return {};
}

QString outcomeLine(const RankOutcome& outcome) {
    const QueryResult& r = outcome.result;
    if (r.outcome == Outcome::NotFound)
        return subject(outcome) + QStringLiteral(" 的前 %1 页中未找到").arg(r.pages) +
               (r.results > 0 ? QStringLiteral("（共 %1 个结果）").arg(r.results) : QString());
    QString line = reportLine(outcome);
    // Removes the trailing "\r\n"; a Stopped outcome stays empty.
    line.chop(2);
    // The verification can be passed only where a person sees the page.
    if (r.outcome == Outcome::Blocked)
        line += QStringLiteral("（请在窗口程序中运行一次查询并完成验证，之后命令行也能通过）");
    if (r.outcome == Outcome::Ranked && !r.url.isEmpty())
        line += QLatin1Char(' ') + r.url;
    return line;
}
