#pragma once

#include "store/ranktrend.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

class QChart;

// "排名走势": the trend as a chart, one line per engine (a gap where the site was not found or
// not queried, a dot for a single day), dates along the bottom, rank 1 at the top. A line is
// named by engineNames at its engine's number, or by the number where that is empty.
std::unique_ptr<QChart> makeRankChart(const RankTrend& trend, const QString& title,
                                      const QStringList& engineNames);

// The chart drawn into a PNG picture of this size: the bytes of its file, empty when it cannot
// be made. Needs a QApplication.
QByteArray rankChartPng(const RankTrend& trend, const QString& title,
                        const QStringList& engineNames, QSize size);
