#pragma once

#include "store/device.h"
#include "store/rankdb.h"

#include <QWidget>
#include <memory>

class HistoryFilterModel;
class HistoryModel;
namespace Ui {
class HistoryPanel;
}

// "历史排名查询": the rank history's grid with its filter, the change column, export to CSV or
// XLSX, import from CSV, the rank chart, a row's search results, the competitors of its site and
// deleting a row.
class HistoryPanel : public QWidget {
    Q_OBJECT

public:
    HistoryPanel(const QString& programDir, const DatabaseAddress& database,
                 QWidget* parent = nullptr);
    ~HistoryPanel() override;

    // Reads the history afresh; its first row becomes current, which fills the query fields.
    void RefreshHistory();
    // Reads it afresh for a result just stored: the row that was current stays current and
    // the query fields are left as the user typed them.
    void refreshKeepingPlace();
    // The window closes: the history lets its database go.
    void closeHistory();
    // "搜索结果" of the selected row's keyword, engine and device on its day.
    void showSearchResults();
    // "竞争对手", of the selected row's site when a row is selected.
    void showCompetitors();

signals:
    // The current row changed to this site, keyword, engine (-1: none the table knows) and
    // device.
    void recordChosen(const QString& site, const QString& keyword, int engine, Device device);

private:
    void readHistory();
    void SortQueryAfterScroll();
    void deleteHistoryRow();
    // The rows the grid shows, as the user filtered and sorted them, header first.
    QList<QStringList> shownHistory() const;
    // ... to a CSV or a spreadsheet file the user chooses.
    void exportHistoryCsv();
    void exportHistoryXlsx();
    // Adds the rows of an exported CSV that the history lacks.
    void importHistoryCsv();
    // "排名走势" of the selected row's site and keyword, on both devices.
    void showRankChart();

    // The row of SortQuery that is current in the grid; -1 when none is.
    int currentSourceRow() const;

    std::unique_ptr<Ui::HistoryPanel> ui;
    QString ProgramDir;
    // The dialogs a row opens read the database on connections of their own.
    DatabaseAddress m_database;
    // The data set's own connection to the rank database.
    std::unique_ptr<RankDatabase> m_sortQueryDb;
    HistoryModel* SortQuery = nullptr;
    // What the grid shows of SortQuery: filtered and sorted; rows map back to it.
    HistoryFilterModel* m_historyView = nullptr;
    // The program moves the current row: no record is chosen by it.
    bool m_quiet = false;
};
