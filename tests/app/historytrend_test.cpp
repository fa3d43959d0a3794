#include "../folderstate.h"
#include "app/historymodel.h"
#include "app/mainform.h"
#include "app/messagebox.h"
#include "app/rankchartdialog.h"
#include "historysupport.h"
#include "store/rankdb.h"
#include "testsupport.h"
#include "text/codepage.h"
#include "windowparts.h"

#include <QAction>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QHeaderView>
#include <QImage>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <QUrl>
#include <cmath>

namespace {

const QDate kDay(2024, 3, 9);

struct Stored {
    int day; // after kDay
    Text site;
    int engine;
    int rank;
};

// a.com over six days on three engines, with days not found and not queried; b.com once.
const Stored kStores[] = {
    {0, "a.com", 0, 5}, {1, "a.com", 0, 3},  {2, "a.com", 0, 0}, {3, "a.com", 0, 8},
    {4, "a.com", 0, 6}, {0, "a.com", 1, 12}, {2, "a.com", 1, 9}, {3, "a.com", 1, 7},
    {5, "a.com", 2, 0}, {1, "b.com", 0, 1},  {5, "a.com", 0, 4},
};

void storeKnownRows(TMainForm& form) {
    QDate day;
    rankTab(form).dataQuery().setToday([&day] { return day; });
    for (const Stored& s : kStores) {
        day = kDay.addDays(s.day);
        rankTab(form).StoreRank(s.site, "seo", s.engine, s.rank);
    }
    rankTab(form).dataQuery().setToday([] { return QDate::currentDate(); });
}

QTableView* gridOf(TMainForm& form) {
    return historyGrid(form);
}

// The grid row showing this site on this day.
int rowOf(TMainForm& form, const QString& site, QDate day) {
    const QAbstractItemModel* model = gridOf(form)->model();
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, HistoryModel::Web).data().toString() == site &&
            model->index(r, HistoryModel::QueryDate).data().toString() == day.toString(Qt::ISODate))
            return r;
    return -1;
}

// Each line of the chart as "engine: day=rank day=rank", days as offsets from kDay, and the
// days not found as "engine 未找到: day day"; a series the legend leaves out (a further run of
// the same engine, its days not found) is marked "+".
QStringList chartLines(QChart* chart) {
    QStringList lines;
    for (QAbstractSeries* series : chart->series()) {
        auto* xy = qobject_cast<QXYSeries*>(series);
        if (!xy)
            continue;
        const bool notFound = qobject_cast<QScatterSeries*>(xy) != nullptr;
        const bool named = chart->legend()->markers(xy).value(0)->isVisible();
        QStringList points;
        for (const QPointF& p : xy->points()) {
            const qint64 day = kDay.daysTo(QDateTime::fromMSecsSinceEpoch(qint64(p.x())).date());
            points << (notFound ? QString::number(day)
                                : QStringLiteral("%1=%2").arg(day).arg(p.y()));
        }
        lines << (named ? QString() : QStringLiteral("+")) + xy->name() +
                     (notFound ? QStringLiteral(" 未找到") : QString()) + ": " + points.join(' ');
    }
    return lines;
}

// The look of each line the legend names, by its name: "solid" or "dashed", and "ring" where
// its points are rings rather than dots.
QStringList linePens(QChart* chart) {
    QStringList pens;
    for (QAbstractSeries* series : chart->series()) {
        auto* line = qobject_cast<QLineSeries*>(series);
        if (line && chart->legend()->markers(line).value(0)->isVisible())
            pens << line->name() + ": " +
                        (line->pen().style() == Qt::DashLine    ? QStringLiteral("dashed")
                         : line->pen().style() == Qt::SolidLine ? QStringLiteral("solid")
                                                                : QStringLiteral("other")) +
                        (line->lightMarker().isNull() ? QString() : QStringLiteral(" ring"));
    }
    return pens;
}

// The rank axis: the labels top down, each at its rank.
QCategoryAxis* rankAxis(QChart* chart) {
    return qobject_cast<QCategoryAxis*>(chart->axes(Qt::Vertical).value(0));
}

QStringList rankLabels(QCategoryAxis* axis) {
    QStringList labels;
    for (const QString& label : axis->categoriesLabels())
        labels << QStringLiteral("%1@%2").arg(label).arg(axis->endValue(label));
    return labels;
}

// What the chart's text items show: the title, the legend, the axes' titles and labels.
QStringList chartTexts(QChart* chart) {
    QStringList texts;
    for (QGraphicsItem* item : chart->scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
            texts << text->toPlainText();
    return texts;
}

// Whether any text item of the chart holds a picture: markup taken for markup.
bool chartTextHoldsImage(QChart* chart) {
    for (QGraphicsItem* item : chart->scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
            for (QTextBlock block = text->document()->begin(); block.isValid();
                 block = block.next())
                for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
                    if (fragment.fragment().charFormat().isImageFormat())
                        return true;
    return false;
}

// The chart the dialog shows, drawn by the report module.
// The height of each series of days not found, in the chart's order.
QList<qreal> notFoundHeights(QChart* chart) {
    QList<qreal> heights;
    for (QAbstractSeries* series : chart->series())
        if (auto* missed = qobject_cast<QScatterSeries*>(series))
            heights << missed->at(0).y();
    return heights;
}

QChart* chartOf(RankChartDialog* dialog) {
    auto* view = qobject_cast<QChartView*>(dialog->chartView());
    return view ? view->chart() : nullptr;
}

RankChartDialog* openChart(TMainForm& form) {
    RankChartDialog* dialog = nullptr;
    for (RankChartDialog* d : form.findChildren<RankChartDialog*>())
        if (d->isVisible())
            dialog = d;
    return dialog;
}

} // namespace

class HistoryTrendTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        MessageBox::setTestMode(true);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(writeFileBytes(m_dir->filePath("Url.txt"), {}));
    }
    void cleanup() {
        QCOMPARE(MessageBox::takeShown().size(), 0);
        MessageBox::setTestMode(true);
    }

    // A double-click on a row opens "排名走势" of its site and keyword: one line per engine over
    // the days it was queried, broken where the site was not found, those days on a row 未找到
    // below the ranks; rank 1 at the top and labelled. The context menu opens it too, for the row
    // selected; the picture saves as PNG.
    void chartOfTheSelectedRow() {
        TMainForm form(m_dir->path());
        storeKnownRows(form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        showRankTab(form);

        QTableView* grid = gridOf(form);
        const int row = rowOf(form, "a.com", kDay.addDays(3));
        QVERIFY(row >= 0);
        const QPoint at = grid->visualRect(grid->model()->index(row, 1)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        RankChartDialog* dialog = openChart(form);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("排名走势"));
        QChart* chart = chartOf(dialog);
        QVERIFY(chart);
        QCOMPARE(chart->title(), QStringLiteral("排名走势：a.com — seo"));
        QCOMPARE(chartLines(chart), (QStringList{
                                        "百度: 0=5 1=3",
                                        "+百度: 3=8 4=6 5=4",
                                        "+百度 未找到: 2",
                                        "搜狗: 0=12 2=9 3=7", // day 1 not queried
                                        "好搜: ",             // stored, never found
                                        "+好搜 未找到: 5",
                                    }));
        QCategoryAxis* ranks = rankAxis(chart);
        QVERIFY(ranks && ranks->isReverse());
        QCOMPARE(rankLabels(ranks), (QStringList{"1@1", "5@5", "10@10", "15@15", "未找到@20"}));
        QVERIFY(ranks->min() < 1 && ranks->max() > 20);
        // The days not found sit on the 未找到 row, each engine a little apart from the other.
        const QList<qreal> notFoundAt = notFoundHeights(chart);
        QCOMPARE(notFoundAt.size(), 2);
        QVERIFY(notFoundAt[0] != notFoundAt[1]);
        for (const qreal y : notFoundAt)
            QVERIFY2(std::abs(y - 20) < 2, qPrintable(QString::number(y)));
        // Drawn, the axis shows 1 and 未找到 among its labels, and never 0.
        drainEvents();
        const QStringList texts = chartTexts(chart);
        QVERIFY2(texts.contains("1") && texts.contains("未找到") && !texts.contains("0"),
                 qPrintable(texts.join('|')));

        const QString png = m_dir->filePath("trend.png");
        MessageBox::setNextFileName(png);
        click(dialog, "SaveChartButton");
        const QImage image(png);
        QCOMPARE(image.size(), QSize(900, 500));
        QVERIFY(!QFile::exists(png + ".part"));
        dialog->close();
        drainEvents();
        QVERIFY(!openChart(form));

        // From the context menu, for b.com's one day.
        grid->setCurrentIndex(grid->model()->index(rowOf(form, "b.com", kDay.addDays(1)), 1));
        findControl<QAction>(&form, "RankChartMenu")->trigger();
        dialog = openChart(form);
        QVERIFY(dialog);
        QCOMPARE(chartLines(chartOf(dialog)), QStringList{"百度: 1=1"});
        QCOMPARE(rankLabels(rankAxis(chartOf(dialog))).join(' '),
                 QStringLiteral("1@1 2@2 3@3 4@4 5@5 6@6 7@7 8@8 9@9 10@10"));
        dialog->close();
    }

    // The phone page ranks otherwise: its days are a line of their own beside the desktop's,
    // dashed, in the engine's colour, named "百度（手机）", its days not found on the 未找到 row
    // apart from the desktop's. The chart of a phone row is the chart of both devices.
    void chartOfBothDevices() {
        TMainForm form(m_dir->path());
        RankDatabase& db = rankTab(form).dataQuery();
        QDate day;
        db.setToday([&day] { return day; });
        const struct {
            int day;
            int engine;
            Device device;
            int rank;
        } stores[] = {
            {0, 0, Device::Pc, 5},     {1, 0, Device::Pc, 3},     {2, 0, Device::Pc, 0},
            {0, 0, Device::Mobile, 9}, {1, 0, Device::Mobile, 0}, {2, 0, Device::Mobile, 7},
            {1, 1, Device::Mobile, 6},
        };
        for (const auto& s : stores) {
            day = kDay.addDays(s.day);
            db.StoreRank("a.com", "seo", s.engine, s.rank, {}, s.device);
        }
        showRankTab(form);
        QTableView* grid = gridOf(form);
        QAbstractItemModel* model = grid->model();
        int phoneRow = -1;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, HistoryModel::DeviceColumn).data().toString() == "手机")
                phoneRow = r;
        QVERIFY(phoneRow >= 0);
        grid->setCurrentIndex(model->index(phoneRow, HistoryModel::Web));
        findControl<QAction>(&form, "RankChartMenu")->trigger();
        RankChartDialog* dialog = openChart(form);
        QVERIFY(dialog);
        QChart* chart = chartOf(dialog);
        QVERIFY(chart);
        QCOMPARE(chartLines(chart), (QStringList{
                                        "百度: 0=5 1=3",
                                        "+百度 未找到: 2",
                                        "百度（手机）: 0=9",
                                        "+百度（手机）: 2=7",
                                        "+百度（手机） 未找到: 1",
                                        "搜狗（手机）: 1=6",
                                    }));
        QCOMPARE(linePens(chart), (QStringList{"百度: solid", "百度（手机）: dashed ring",
                                               "搜狗（手机）: dashed ring"}));
        // One colour per engine, whichever the device.
        QList<QColor> colours;
        for (QAbstractSeries* series : chart->series())
            if (auto* line = qobject_cast<QLineSeries*>(series);
                line && line->name() != "搜狗（手机）")
                colours << line->pen().color();
        QVERIFY(!colours.isEmpty());
        QVERIFY(std::all_of(colours.begin(), colours.end(),
                            [&](const QColor& c) { return c == colours.front(); }));
        const QList<qreal> notFoundAt = notFoundHeights(chart);
        QCOMPARE(notFoundAt.size(), 2);
        QVERIFY(notFoundAt[0] != notFoundAt[1]);
        // The desktop's days not found filled, the phone's hollow.
        QStringList notFoundFill;
        for (QAbstractSeries* series : chart->series())
            if (auto* missed = qobject_cast<QScatterSeries*>(series))
                notFoundFill << (missed->color() == missed->borderColor() ? "filled" : "hollow");
        QCOMPARE(notFoundFill, (QStringList{"filled", "hollow"}));
        drainEvents();
        const QStringList texts = chartTexts(chart);
        QVERIFY2(texts.contains("百度（手机）") && texts.contains("百度"),
                 qPrintable(texts.join('|')));
        dialog->close();
    }

    // A day another page of the site ranked than on the line's ranked day before is marked by a
    // triangle on its point, one legend entry for all; resting on a mark names both pages. A
    // day not found between is passed over; an unknown page marks nothing.
    void chartMarksTheDaysTheRankingPageChanged() {
        TMainForm form(m_dir->path());
        RankDatabase& db = rankTab(form).dataQuery();
        QDate day;
        db.setToday([&day] { return day; });
        const QString a = QStringLiteral("https://a.com/a");
        const QString b = QStringLiteral("https://a.com/b?<i>x</i>");
        const struct {
            int day;
            Device device;
            int rank;
            QString url;
        } stores[] = {
            {0, Device::Pc, 5, a},     {1, Device::Pc, 3, a},     {2, Device::Pc, 4, b},
            {3, Device::Pc, 0, {}},    {4, Device::Pc, 2, a},     {5, Device::Pc, 2, {}},
            {6, Device::Pc, 1, b},     {0, Device::Mobile, 7, a}, {1, Device::Mobile, 6, b},
            {2, Device::Mobile, 6, b},
        };
        for (const auto& s : stores) {
            day = kDay.addDays(s.day);
            db.StoreRank("a.com", "seo", 0, s.rank, s.url, s.device);
        }
        showRankTab(form);
        QTableView* grid = gridOf(form);
        grid->setCurrentIndex(grid->model()->index(0, HistoryModel::Web));
        findControl<QAction>(&form, "RankChartMenu")->trigger();
        RankChartDialog* dialog = openChart(form);
        QVERIFY(dialog);
        QChart* chart = chartOf(dialog);
        QStringList marks;
        QList<QScatterSeries*> markSeries;
        for (QAbstractSeries* series : chart->series()) {
            auto* scatter = qobject_cast<QScatterSeries*>(series);
            if (!scatter || scatter->name() != QStringLiteral("结果网址变化"))
                continue;
            QVERIFY(scatter->markerShape() == QScatterSeries::MarkerShapeTriangle);
            markSeries << scatter;
            QStringList points;
            for (const QPointF& p : scatter->points())
                points << QStringLiteral("%1=%2")
                              .arg(
                                  kDay.daysTo(QDateTime::fromMSecsSinceEpoch(qint64(p.x())).date()))
                              .arg(p.y());
            const bool named = chart->legend()->markers(scatter).value(0)->isVisible();
            marks << (named ? QString() : QStringLiteral("+")) + points.join(' ');
        }
        QCOMPARE(marks, (QStringList{"2=4 4=2", "+1=6"}));
        drainEvents();
        QVERIFY(chartTexts(chart).contains(QStringLiteral("结果网址变化")));

        markSeries[0]->hovered(markSeries[0]->at(0), true);
        QTextDocument tip;
        tip.setHtml(QToolTip::text());
        QCOMPARE(tip.toPlainText(), QStringLiteral("%1 结果网址变化（第 4 位）\n%2\n→ %3")
                                        .arg(kDay.addDays(2).toString(Qt::ISODate), a, b));
        markSeries[0]->hovered(markSeries[0]->at(0), false);
        dialog->close();
    }

    // A site, keyword or engine name with markup in it is shown in the chart as written: no
    // picture it names is loaded (an <img src="/dev/zero"> once read that file for ever), no
    // heading drawn.
    void chartShowsMarkupAsWritten() {
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QString picture = m_dir->filePath("red.png");
        QVERIFY(red.save(picture));
        const QString site = QStringLiteral("<img src=\"%1\">z.example.com")
                                 .arg(QUrl::fromLocalFile(picture).toString());
        const QString keyword = QStringLiteral("<h1>kw</h1>  x");
        QVERIFY(writeFileBytes(m_dir->filePath("Setting.ini"),
                               "[Engines]\r\nBaiduName=<i>Bd</i> & co\r\n"));
        TMainForm form(m_dir->path());
        QDate day = kDay;
        rankTab(form).dataQuery().setToday([&day] { return day; });
        rankTab(form).StoreRank(qStringToGbk(site), qStringToGbk(keyword), 0, 3);
        day = day.addDays(1);
        rankTab(form).StoreRank(qStringToGbk(site), qStringToGbk(keyword), 0, 0);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        showRankTab(form);

        QTableView* grid = gridOf(form);
        const int row = rowOf(form, site, kDay);
        QVERIFY(row >= 0);
        const QPoint at = grid->visualRect(grid->model()->index(row, 1)).center();
        QElapsedTimer drawn;
        drawn.start();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        RankChartDialog* dialog = openChart(form);
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        drainEvents();
        QChart* chart = chartOf(dialog);
        const QStringList texts = chartTexts(chart);
        QVERIFY2(texts.contains(QStringLiteral("排名走势：%1 — %2").arg(site, keyword)),
                 qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(QStringLiteral("<i>Bd</i> & co")), qPrintable(texts.join('|')));
        QVERIFY(!chartTextHoldsImage(chart));
        QVERIFY2(drawn.elapsed() < 20000, qPrintable(QString::number(drawn.elapsed())));

        // Saved as a picture, the same.
        const QString png = m_dir->filePath("markup.png");
        MessageBox::setNextFileName(png);
        click(dialog, "SaveChartButton");
        QCOMPARE(QImage(png).size(), QSize(900, 500));
        dialog->close();
    }

    // "保存为图片" where a FIFO or a folder stands, or through a link to a FIFO, is refused, said,
    // and leaves everything as it was; through a link to a file it writes that file, and the
    // link stays.
    void chartSavesWhereTheNameLeads_data() {
        QTest::addColumn<QString>("stands"); // what is at "trend.png" before
        QTest::addColumn<QString>("why");    // empty: written
        QTest::newRow("a FIFO") << "FIFO"
                                << ": it is no regular file";
        QTest::newRow("a folder") << "folder"
                                  << ": it is a folder";
        QTest::newRow("a link to a FIFO") << "link to a FIFO"
                                          << ": it is no regular file";
        QTest::newRow("a link to a file") << "link to a file"
                                          << "";
    }

    void chartSavesWhereTheNameLeads() {
        QFETCH(QString, stands);
        QFETCH(QString, why);
        TMainForm form(m_dir->path());
        storeKnownRows(form);
        showRankTab(form);
        QTableView* grid = gridOf(form);
        grid->setCurrentIndex(grid->model()->index(rowOf(form, "a.com", kDay.addDays(3)), 1));
        findControl<QAction>(&form, "RankChartMenu")->trigger();
        RankChartDialog* dialog = openChart(form);
        QVERIFY(dialog);
        const QString png = m_dir->filePath("trend.png");
        const QString target = m_dir->filePath("pictures/last.png");
        QVERIFY(QDir(m_dir->path()).mkdir("pictures"));
        if (stands == "FIFO") {
            QCOMPARE(mkfifo(QFile::encodeName(png).constData(), 0600), 0);
        } else if (stands == "folder") {
            QVERIFY(QDir(m_dir->path()).mkdir("trend.png"));
        } else if (stands == "link to a FIFO") {
            QCOMPARE(mkfifo(QFile::encodeName(target).constData(), 0600), 0);
            QVERIFY(QFile::link("pictures/last.png", png));
        } else {
            QVERIFY(writeFileBytes(target, "last week's picture"));
            QVERIFY(QFile::link("pictures/last.png", png));
        }
        const QMap<QString, QByteArray> before = folderState(m_dir->path());
        MessageBox::setNextFileName(png);
        click(dialog, "SaveChartButton");

        QMap<QString, QByteArray> after = folderState(m_dir->path());
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        if (why.isEmpty()) {
            QCOMPARE(shown.size(), 0);
            QCOMPARE(QFile::symLinkTarget(png), target);
            QCOMPARE(QImage(target).size(), QSize(900, 500));
            after.remove("pictures/last.png");
            QMap<QString, QByteArray> others = before;
            others.remove("pictures/last.png");
            QCOMPARE(after, others);
        } else {
            QCOMPARE(shown.size(), 1);
            QVERIFY(shown[0].kind == MessageBox::Kind::Error);
            QCOMPARE(shown[0].text, QStringLiteral("Cannot create file %1%2.").arg(png, why));
            QCOMPARE(after, before);
        }
        dialog->close();
    }

    // Exported rows go back into another history as they were, a site or keyword a spreadsheet
    // would run as a formula too (written as text, with a ' before it), the phone's row of a
    // query and day beside the desktop's; rows already there are kept once; a malformed file
    // adds nothing and says where it is wrong.
    void csvImportRoundTrips() {
        const QString csv = m_dir->filePath("history.csv");
        QStringList exported;
        {
            TMainForm form(m_dir->path());
            storeKnownRows(form);
            rankTab(form).StoreRank("e.com", "k,\"5\"", 2, 2,
                                    QStringLiteral("https://e.com/a?b=1,2"));
            rankTab(form).StoreRank(std::string(kGbkChinese) + ".com", kGbkChinese, 1, 0);
            rankTab(form).StoreRank("=cmd|' /C calc'!A0", "'@x", 0, 4);
            // The phone's rank of a.com on the day of its last desktop rank.
            rankTab(form).dataQuery().setToday([] { return kDay.addDays(5); });
            rankTab(form).dataQuery().StoreRank("a.com", "seo", 0, 2, {}, Device::Mobile);
            showRankTab(form);
            exported = gridRows(gridOf(form));
            MessageBox::setNextFileName(csv);
            findControl<QAction>(&form, "ExportCsvMenu")->trigger();
        }
        const QByteArray written = readFileBytes(csv);
        QVERIFY(written.contains("\r\n'=cmd|' /C calc'!A0,''@x,百度,电脑,4,"));
        QVERIFY(written.contains("\r\na.com,seo,百度,手机,2,2024-03-14,\r\n"));
        QVERIFY(written.contains("\r\na.com,seo,百度,电脑,4,2024-03-14,\r\n"));
        QTemporaryDir other;
        QVERIFY(writeFileBytes(other.filePath("Url.txt"), {}));
        TMainForm form(other.path());
        showRankTab(form);
        const struct {
            QString file;
            QString said;
            QStringList rows;
        } steps[] = {
            {csv, "已导入 15 条记录；0 条已在历史中，保持不变。", exported},
            {csv, "已导入 0 条记录；15 条已在历史中，保持不变。", exported},
        };
        for (const auto& step : steps) {
            MessageBox::setNextFileName(step.file);
            findControl<QAction>(&form, "ImportCsvMenu")->trigger();
            const QList<MessageBox::Shown> shown = MessageBox::takeShown();
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].text, step.said);
            QCOMPARE(gridRows(gridOf(form)), step.rows);
        }
        // The destination that ranked, which the grid shows only as a tooltip, comes along.
        QCOMPARE(rankTab(form).dataQuery().historyRows(100).at(3).url,
                 QStringLiteral("https://e.com/a?b=1,2"));

        // One bad row in the middle: nothing of the file goes in.
        QByteArray bad = readFileBytes(csv);
        const QByteArray good = bad;
        bad.replace(",百度,电脑,5,", ",百度,电脑,five,");
        QVERIFY(bad != good);
        QVERIFY(writeFileBytes(m_dir->filePath("bad.csv"), bad));
        QTemporaryDir third;
        QVERIFY(writeFileBytes(third.filePath("Url.txt"), {}));
        TMainForm empty(third.path());
        showRankTab(empty);
        MessageBox::setNextFileName(m_dir->filePath("bad.csv"));
        findControl<QAction>(&empty, "ImportCsvMenu")->trigger();
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].kind == MessageBox::Kind::Error);
        QVERIFY2(shown[0].text.contains("the rank \"five\" is neither 未找到 nor a whole number"),
                 qPrintable(shown[0].text));
        QCOMPARE(gridRows(gridOf(empty)), QStringList());
    }

    // For the documentation: set MT_SCREENSHOT_DIR to a folder to get the pictures.
    void screenshots() {
        if (screenshotDir().isEmpty())
            QSKIP("MT_SCREENSHOT_DIR is not set");
        TMainForm form(m_dir->path());
        QDate day;
        rankTab(form).dataQuery().setToday([&day] { return day; });
        const char* const keywords[] = {"seo \xD3\xC5\xBB\xAF", "\xB9\xD8\xBC\xFC\xB4\xCA"};
        for (int d = 0; d < 14; ++d) {
            day = kDay.addDays(d);
            for (int engine = 0; engine < 3; ++engine)
                for (const char* keyword : keywords) {
                    const int rank = (d * 7 + engine * 11 + int(std::strlen(keyword))) % 23;
                    // Now and then another page of the site takes the place.
                    const QString url =
                        QStringLiteral("https://example.com/page%1").arg((d / 4 + engine) % 3);
                    if (engine != 2 || d % 5 != 3)
                        rankTab(form).StoreRank("example.com", keyword, engine,
                                                rank > 19 ? 0 : rank + 1,
                                                rank > 19 ? QString() : url);
                }
            // Baidu's phone page, which ranks otherwise.
            for (const char* keyword : keywords) {
                const int rank = (d * 5 + 3 + int(std::strlen(keyword))) % 17;
                rankTab(form).dataQuery().StoreRank(
                    "example.com", keyword, 0, rank > 14 ? 0 : rank + 2,
                    rank > 14 ? QString()
                              : QStringLiteral("https://example.com/m/page%1").arg(d / 5),
                    Device::Mobile);
            }
        }
        form.show();
        form.resize(1100, 760);
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        showRankTab(form);
        findControl<QLineEdit>(&form, "HistoryFilter")->setText(QStringLiteral("百度"));
        gridOf(form)->sortByColumn(HistoryModel::SortNum, Qt::AscendingOrder);
        drainEvents();
        QVERIFY(saveScreenshot(&form, "history", ShotWindow::Maximised));
        gridOf(form)->setCurrentIndex(gridOf(form)->model()->index(0, 1));
        findControl<QAction>(&form, "RankChartMenu")->trigger();
        RankChartDialog* dialog = openChart(form);
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        drainEvents();
        QVERIFY(saveScreenshot(dialog, "chart", ShotWindow::Maximised));
        dialog->close();
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

std::unique_ptr<QObject> makeHistoryTrendTest() {
    return std::make_unique<HistoryTrendTest>();
}

#include "historytrend_test.moc"
