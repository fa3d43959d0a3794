/*
 * Puts the report module behind plain functions. reportModule loads it on first use through
 * loadModule, and each call passes it engine names worked out here. The module only returns file
 * bytes: writeMade turns empty bytes into an AppError and otherwise writes the whole file through
 * writeFileWhole, so PNG charts and XLSX tables are saved and checked the same way.
 */
#include "modules/reportloader.h"

#include "modules/moduleinterfaces.h"
#include "modules/moduleloader.h"
#include "text/apperror.h"
#include "text/atomicfile.h"

namespace {

ReportModule& reportModule() {
    static const ModulePlaces report = {"report", MT_REPORT_MODULE_NAME, MT_REPORT_MODULE_INSTALLED,
                                        MT_REPORT_MODULE_BUILT};
    return loadModule<ReportModule>(report);
}

} // namespace

QWidget* createRankChartView(const RankTrend& trend, const QString& title, QWidget* parent) {
    return reportModule().createRankChartView(trend, title, rankChartEngineNames(trend), parent);
}

QString rankChartTitle(const QString& site, const QString& keyword) {
    return QStringLiteral("排名走势：%1 — %2").arg(site, keyword);
}

// Builds a list indexed by engine number, padded with empty names. For example, lines for engines
// 0 and 2 give [name0, "", name2]. Negative engines are skipped, and a repeated engine fills the
// same slot again.
QStringList rankChartEngineNames(const RankTrend& trend, const EngineProfiles& profiles) {
    QStringList names;
    for (const RankTrend::Line& line : trend.lines) {
        if (line.engine < 0)
            continue;
        while (names.size() <= line.engine)
            names << QString();
        names[line.engine] = SortQuerySearcherTypeGetText(line.engine, profiles);
    }
    return names;
}

namespace {

// An empty result means the module could not make the file, so nothing is written.
void writeMade(const QString& path, const QByteArray& bytes) {
    if (bytes.isEmpty())
        throw AppError(QStringLiteral("Cannot create file %1").arg(path));
    writeFileWhole(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

} // namespace

void saveRankChartPng(const RankTrend& trend, const QString& title, const QString& path,
                      QSize size) {
    writeMade(path, reportModule().rankChartPng(trend, title, rankChartEngineNames(trend), size));
}

void writeXlsxTable(const QString& path, const QString& sheet, const QStringList& header,
                    const QList<QStringList>& rows, const QList<int>& numberColumns) {
    writeMade(path, reportModule().xlsxTable(sheet, header, rows, numberColumns));
}
