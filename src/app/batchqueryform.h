#pragma once

#include "rank/batchqueries.h"

#include <QDialog>
#include <memory>

class BatchModel;
class RankDatabase;
struct DatabaseAddress;
namespace Ui {
class TBatchQueryForm;
}

// "排名批量查询": the standing list of rank queries kept in the rank database. A field that holds
// several lines (a pasted list of sites or keywords) adds a row for each line at once.
class TBatchQueryForm : public QDialog {
    Q_OBJECT

public:
    TBatchQueryForm(const DatabaseAddress& database, BatchLists& handOver, QWidget* parent);
    ~TBatchQueryForm() override;

    void AddBatchListButtonClick();
    void DeleteMenuClick();
    void StartQueryButtonClick();
    void QuitButtonClick();
    void RefreshBatchList();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    // Every line of the site field with every line of the keyword field, in one transaction;
    // the label above the grid says how many were added and skipped.
    void addLines();
    void deleteWithQuestion();
    void deleteCurrentRow();

    std::unique_ptr<Ui::TBatchQueryForm> ui;
    std::unique_ptr<RankDatabase> BatchQuery;
    BatchModel* m_model = nullptr;
    BatchLists& m_handOver;
};
