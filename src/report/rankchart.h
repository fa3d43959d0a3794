#pragma once

#include "store/ranktrend.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

class QChart;

// "排名走势": the trend as a chart, one line per engine and device (bridging days not queried, a
// gap where the site was not found, a dot for a single day), dates along the bottom, rank 1 at
// the top, the days not found on a row 未找到 below the ranks. A line is named by engineNames at
// its engine's number, or by the number where that is empty; a phone's line is dashed, its
// points rings and its days not found hollow, and its name says so: "百度（手机）". A day another
// page of the site ranked than the day before is marked by a triangle on its point (one legend
// entry "结果网址变化"; resting the pointer on it names both pages). The title and the names are
// shown as written, never as markup.
std::unique_ptr<QChart> makeRankChart(const RankTrend& trend, const QString& title,
                                      const QStringList& engineNames);

// The chart drawn into a PNG picture of this size: the bytes of its file, empty when it cannot
// be made. Needs a QApplication.
QByteArray rankChartPng(const RankTrend& trend, const QString& title,
                        const QStringList& engineNames, QSize size);
