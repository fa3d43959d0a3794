#pragma once

#include "store/rankquery.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <vector>

class QRect;
class QSortFilterProxyModel;
class QTableView;

// What a rank run ended with, for the results dialog.
struct RunResults {
    std::vector<RankOutcome> outcomes; // in the order the queries ended; stopped ones are left out
    QString summary;                   // the status line's last word on the run
    QString fileError;                 // why the pages' copy could not be kept; empty when it was
};

// "查询结果": every finished query of a run, not found ones included, in a table that sorts by
// any column, under the run's summary; 复制 puts the rows as shown on the clipboard, 导出 writes
// them to CSV or XLSX. A batch's report in a message box runs off the screen.
class RunResultsDialog : public QDialog {
    Q_OBJECT

public:
    // folder: where the export is suggested, with its separator.
    RunResultsDialog(const RunResults& results, const QString& folder, QWidget* parent = nullptr);
    ~RunResultsDialog() override;

    // Shows the results modally over owner and frees the dialog when it closes. In test mode it
    // is shown without waiting, for the test to read and close.
    static void showResults(QWidget* owner, const RunResults& results, const QString& folder);
    static void setTestMode(bool on);

    // The whole table with the summary and the buttons, but within available and room for the
    // window's frame: what does not fit scrolls in the table, the buttons stay in reach.
    QSize sizeWithin(const QRect& available) const;

private:
    // The titles, then the rows in the order shown.
    QList<QStringList> shownRows() const;
    void copyResults();
    void exportResults();

    QString m_folder;
    QSortFilterProxyModel* m_sorted = nullptr;
    QTableView* m_grid = nullptr;
};
