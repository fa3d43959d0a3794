#pragma once

#include "store/device.h"

#include <QDate>
#include <QString>
#include <algorithm>
#include <vector>

// One stored result of a site and keyword, as the database gives them for a trend.
struct TrendRow {
    int engine;
    QDate day;
    int rank; // 0: not found
    Device device = Device::Pc;
    QString url{}; // the destination that ranked, if known
};

// A site's rank for a keyword over the days, one line per engine and device (the phone page
// ranks otherwise, so its ranks never join the desktop's line), as the chart draws it. A line
// runs from one ranked day to the next ranked day the query ran, over days it did not run (a
// weekly query is a line, not a row of dots); a day it ran and did not find the site ends the
// run and is kept apart, to be drawn as 未找到 below the ranks. A ranked day whose destination
// differs from that of the line's ranked day before it (both known) is marked: another page of
// the site took the place.
struct RankTrend {
    struct Point {
        QDate day;
        int rank;
        bool operator==(const Point&) const = default;
    };
    struct UrlChange {
        QDate day;
        int rank;
        QString from; // the destination of the ranked day before
        QString to;
        bool operator==(const UrlChange&) const = default;
    };
    struct Line {
        int engine;
        Device device;
        std::vector<std::vector<Point>> runs;
        std::vector<QDate> notFound;         // in day order
        std::vector<UrlChange> urlChanges{}; // in day order
    };
    QDate first; // the first and last day with any stored result
    QDate last;
    int worst = 0; // the largest rank drawn; 0 when nothing ranked
    // Every engine and device with a stored result: by engine number, the desktop first.
    std::vector<Line> lines;

    // Inline: the report module uses this header without the store's library.
    bool anyNotFound() const {
        return std::any_of(lines.begin(), lines.end(),
                           [](const Line& line) { return !line.notFound.empty(); });
    }
    bool anyUrlChange() const {
        return std::any_of(lines.begin(), lines.end(),
                           [](const Line& line) { return !line.urlChanges.empty(); });
    }
};

// rows: by engine, then device (the desktop first), then day (as RankDatabase::trendRows gives
// them).
RankTrend makeRankTrend(const std::vector<TrendRow>& rows);
