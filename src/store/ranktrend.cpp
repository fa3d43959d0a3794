#include "store/ranktrend.h"

#include <optional>

RankTrend makeRankTrend(const std::vector<TrendRow>& rows) {
    RankTrend trend;
    bool runEnded = true;
    // The destination of the line's last ranked day; a day not found leaves it standing, so the
    // page that ranks after a gap is compared with the one that ranked before it.
    std::optional<QString> lastUrl;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TrendRow& row = rows[i];
        if (!row.day.isValid())
            continue;
        // Of two rows of one day (from an older file) the later one stands for the day.
        if (i + 1 < rows.size() && rows[i + 1].engine == row.engine &&
            rows[i + 1].device == row.device && rows[i + 1].day == row.day)
            continue;
        if (!trend.first.isValid() || row.day < trend.first)
            trend.first = row.day;
        if (!trend.last.isValid() || row.day > trend.last)
            trend.last = row.day;
        if (trend.lines.empty() || trend.lines.back().engine != row.engine ||
            trend.lines.back().device != row.device) {
            trend.lines.push_back({row.engine, row.device, {}, {}, {}});
            runEnded = true;
            lastUrl.reset();
        }
        RankTrend::Line& line = trend.lines.back();
        if (row.rank <= 0) {
            line.notFound.push_back(row.day);
            runEnded = true;
            continue;
        }
        if (runEnded)
            line.runs.emplace_back();
        line.runs.back().push_back({row.day, row.rank});
        if (lastUrl && !lastUrl->isEmpty() && !row.url.isEmpty() && *lastUrl != row.url)
            line.urlChanges.push_back({row.day, row.rank, *lastUrl, row.url});
        lastUrl = row.url;
        runEnded = false;
        trend.worst = std::max(trend.worst, row.rank);
    }
    return trend;
}
