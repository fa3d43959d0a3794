#include "report/rankchart.h"

#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QCursor>
#include <QDateTimeAxis>
#include <QGraphicsScene>
#include <QImage>
#include <QImageWriter>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace {

qreal dayValue(QDate day) {
    // Noon, so that a change of daylight-saving time never moves a point across a day.
    return static_cast<qreal>(QDateTime(day, QTime(12, 0)).toMSecsSinceEpoch());
}

// A tick step of 1, 2 or 5 times a power of ten that gives at most about ten rank labels; never
// 2, whose label would crowd the label 1.
int rankStep(int worst) {
    for (int power = 1;; power *= 10)
        for (const int step : {1, 2, 5})
            if (step * power != 2 && worst / (step * power) <= 10)
                return step * power;
}

// Qt Charts takes every title, legend name and label as rich text and loads what its markup
// names: a site written as <img src="/dev/zero"> would read that file for ever. What a user
// wrote is shown as written, runs of spaces too.
QString plainInChart(const QString& text) {
    return text.toHtmlEscaped().replace(QStringLiteral("  "), QStringLiteral(" &nbsp;"));
}

QColor engineColor(int engine) {
    static const QColor colors[] = {QColor(0x2b, 0x6c, 0xd6), QColor(0xe0, 0x6c, 0x1b),
                                    QColor(0x2e, 0x9e, 0x4f), QColor(0x9b, 0x3d, 0xc2),
                                    QColor(0xc2, 0x3d, 0x5a), QColor(0x5a, 0x5a, 0x5a)};
    return colors[engine % std::size(colors)];
}

// A phone's point: a ring in the engine's colour, so that a day of the phone alone (a dot,
// no line to be dashed) still shows whose it is.
QImage phonePoint(const QColor& color) {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 6));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(3, 3, 26, 26));
    return image;
}

// The mark of a day another page took the place: one colour for every engine, bordered in the
// engine's.
const QColor kUrlChangeColor(0xff, 0xc1, 0x07);

// Which page gave way to which on the marked day nearest to at, as plain text: an address may
// look like markup.
QString urlChangeTip(const std::vector<RankTrend::UrlChange>& changes, QPointF at) {
    const auto nearest = std::min_element(
        changes.begin(), changes.end(),
        [at](const RankTrend::UrlChange& a, const RankTrend::UrlChange& b) {
            return std::abs(dayValue(a.day) - at.x()) < std::abs(dayValue(b.day) - at.x());
        });
    if (nearest == changes.end())
        return {};
    return Qt::convertFromPlainText(QStringLiteral("%1 结果网址变化（第 %2 位）\n%3\n→ %4")
                                        .arg(nearest->day.toString(Qt::ISODate))
                                        .arg(nearest->rank)
                                        .arg(nearest->from, nearest->to),
                                    Qt::WhiteSpaceNoWrap);
}

} // namespace

std::unique_ptr<QChart> makeRankChart(const RankTrend& trend, const QString& title,
                                      const QStringList& engineNames) {
    auto chart = std::make_unique<QChart>();
    chart->setTitle(plainInChart(title));
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    // Each name beside a stretch of its line, so the legend shows which lines are dashed.
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);

    auto* days = new QDateTimeAxis;
    days->setFormat(QStringLiteral("yyyy-MM-dd"));
    days->setTitleText(QStringLiteral("查询日期"));
    const QDate first = trend.first.isValid() ? trend.first : QDate::currentDate();
    const QDate last = trend.last.isValid() ? trend.last : first;
    // Room on both sides, so that the first and the last day's dots are drawn whole, and ticks
    // a whole number of days apart, at most eight of them: more, beside the label 未找到, and
    // the dates no longer fit between them.
    const qint64 span = first.daysTo(last);
    const qint64 pad = std::max<qint64>(1, span / 10);
    qint64 dayStep = 1;
    for (const qint64 wider : {2, 3, 7, 14, 30, 61, 91, 183, 365})
        if ((span + 2 * pad + dayStep - 1) / dayStep > 7)
            dayStep = wider;
    const qint64 ticks = (span + 2 * pad + dayStep - 1) / dayStep;
    const QDate from = first.addDays(-pad);
    const QDate to = from.addDays(ticks * dayStep);
    days->setRange(QDateTime(from, QTime(12, 0)), QDateTime(to, QTime(12, 0)));
    days->setTickCount(static_cast<int>(ticks + 1));
    chart->addAxis(days, Qt::AlignBottom);

    // Labelled ranks, 1 among them, rank 1 at the top; a day not found sits one step below the
    // last label, on a row of its own named 未找到, never on the line as a rank.
    auto* ranks = new QCategoryAxis;
    ranks->setTitleText(QStringLiteral("排名"));
    const int worst = std::max(trend.worst, 10);
    const int step = rankStep(worst);
    const int top = (worst + step - 1) / step * step;
    const int notFoundRow = top + step;
    const bool anyNotFound = trend.anyNotFound();
    ranks->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    ranks->setStartValue(0.5);
    ranks->append(QStringLiteral("1"), 1);
    for (int rank = step; rank <= top; rank += step)
        if (rank > 1)
            ranks->append(QString::number(rank), rank);
    if (anyNotFound)
        ranks->append(QStringLiteral("未找到"), notFoundRow);
    // Room above 1 and below the last row, so that their dots are drawn whole.
    ranks->setRange(0.5, anyNotFound ? notFoundRow + step * 0.5 : top + 0.5);
    ranks->setReverse(true);
    chart->addAxis(ranks, Qt::AlignLeft);

    size_t linesNotFound = 0;
    for (const RankTrend::Line& line : trend.lines)
        linesNotFound += line.notFound.empty() ? 0 : 1;
    size_t notFoundIndex = 0;
    for (const RankTrend::Line& line : trend.lines) {
        const QString name = engineNames.value(line.engine);
        // The phone's line in its engine's colour, dashed and named for the phone.
        const bool phone = line.device == Device::Mobile;
        const QString shownName = plainInChart(
            (name.isEmpty() ? QString::number(line.engine) : name) +
            (phone ? QStringLiteral("（%1）").arg(deviceName(line.device)) : QString()));
        const QColor color = engineColor(line.engine);
        auto attach = [&](QXYSeries* series, bool inLegend) {
            series->setName(shownName);
            chart->addSeries(series);
            series->attachAxis(days);
            series->attachAxis(ranks);
            if (!inLegend)
                for (QLegendMarker* marker : chart->legend()->markers(series))
                    marker->setVisible(false);
        };
        // Each run is a series of its own; the legend names the engine once.
        const size_t seriesCount = std::max<size_t>(line.runs.size(), 1);
        for (size_t i = 0; i < seriesCount; ++i) {
            auto* series = new QLineSeries;
            series->setPen(QPen(color, 2, phone ? Qt::DashLine : Qt::SolidLine));
            series->setPointsVisible(true);
            series->setMarkerSize(7);
            if (phone) {
                series->setLightMarker(phonePoint(color));
                // A picture takes the marker size as its width; a dot, as its radius.
                series->setMarkerSize(13);
            }
            if (i < line.runs.size())
                for (const RankTrend::Point& point : line.runs[i])
                    series->append(dayValue(point.day), point.rank);
            attach(series, i == 0);
        }
        if (line.notFound.empty())
            continue;
        // Engines not found on the same day stand a little apart on the row, so each shows.
        auto* missed = new QScatterSeries;
        missed->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
        missed->setMarkerSize(8);
        // The phone's days not found are hollow, the desktop's filled.
        missed->setColor(phone ? QColor(Qt::white) : color);
        missed->setBorderColor(color);
        const qreal offset =
            (static_cast<qreal>(notFoundIndex++) - static_cast<qreal>(linesNotFound - 1) / 2) *
            step * 0.2;
        for (const QDate& day : line.notFound)
            missed->append(dayValue(day), notFoundRow + offset);
        attach(missed, false);
    }
    // The days another page took the place, over every line and after them in the legend, one
    // entry for all.
    bool changeNamed = false;
    for (const RankTrend::Line& line : trend.lines) {
        if (line.urlChanges.empty())
            continue;
        auto* changed = new QScatterSeries;
        changed->setName(QStringLiteral("结果网址变化"));
        changed->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
        changed->setMarkerSize(14);
        changed->setColor(kUrlChangeColor);
        changed->setBorderColor(engineColor(line.engine));
        for (const RankTrend::UrlChange& change : line.urlChanges)
            changed->append(dayValue(change.day), change.rank);
        chart->addSeries(changed);
        changed->attachAxis(days);
        changed->attachAxis(ranks);
        if (changeNamed)
            for (QLegendMarker* marker : chart->legend()->markers(changed))
                marker->setVisible(false);
        changeNamed = true;
        // Which page gave way to which, as the pointer rests on a mark.
        QObject::connect(changed, &QXYSeries::hovered, changed,
                         [changes = line.urlChanges](QPointF at, bool over) {
                             if (!over) {
                                 QToolTip::hideText();
                                 return;
                             }
                             QToolTip::showText(QCursor::pos(), urlChangeTip(changes, at));
                         });
    }
    return chart;
}

QByteArray rankChartPng(const RankTrend& trend, const QString& title,
                        const QStringList& engineNames, QSize size) {
    std::unique_ptr<QChart> chart = makeRankChart(trend, title, engineNames);
    QGraphicsScene scene;
    chart->resize(size);
    scene.addItem(chart.get());
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
    }
    scene.removeItem(chart.get());
    QByteArray png;
    QBuffer buffer(&png);
    QImageWriter writer(&buffer, "png");
    if (!buffer.open(QIODevice::WriteOnly) || !writer.write(image))
        return {};
    return png;
}
