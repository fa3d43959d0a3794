/*
 * Qt plugin object that serves the ReportModule interface. Its chart view, chart PNG and XLSX
 * table calls forward to the free functions of the report sources, adding only the widget
 * wrapping.
 */
#include "modules/moduleinterfaces.h"
#include "report/rankchart.h"
#include "report/xlsxtable.h"

#include <QChartView>
#include <QObject>

// The module's object, as reportloader.cpp loads it.
class ReportPlugin : public QObject, public ReportModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MT_REPORT_MODULE_IID)
    Q_INTERFACES(ReportModule)

public:
    QWidget* createRankChartView(const RankTrend& trend, const QString& title,
                                 const QStringList& engineNames, QWidget* parent) override {
        // release() hands the chart to the view, which owns it from then on. The parent, when
        // given, owns the view.
        auto* view = new QChartView(makeRankChart(trend, title, engineNames).release(), parent);
        view->setRenderHint(QPainter::Antialiasing);
        return view;
    }

    QByteArray rankChartPng(const RankTrend& trend, const QString& title,
                            const QStringList& engineNames, QSize size) override {
        // The :: qualifier calls the free function, not this member of the same name.
        return ::rankChartPng(trend, title, engineNames, size);
    }

    QByteArray xlsxTable(const QString& sheet, const QStringList& header,
                         const QList<QStringList>& rows, const QList<int>& numberColumns) override {
        return ::xlsxTable(sheet, header, rows, numberColumns);
    }
};

#include "reportmodule.moc"
