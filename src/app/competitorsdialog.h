#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>
#include <memory>

class QComboBox;
class QLabel;
class QSortFilterProxyModel;
class QSpinBox;
class QStandardItemModel;
class QTableView;
class RankDatabase;
struct DatabaseAddress;

// "竞争对手": the hosts that ranked above one of the user's sites in the result lists of the last
// days: 网站, 关键词数 (the keywords as its tooltip), 平均位置, 最好位置, 天数, 次数, sorted by
// any column; exported as shown to CSV or XLSX.
class CompetitorsDialog : public QDialog {
    Q_OBJECT

public:
    enum Column { Host, Keywords, Average, Best, Days, Times, ColumnCount };

    // sites: the user's sites; site: the one chosen first; folder: where exports are suggested,
    // with its separator.
    CompetitorsDialog(const DatabaseAddress& database, const QStringList& sites,
                      const QString& site, const QString& folder, QWidget* parent = nullptr);
    ~CompetitorsDialog() override;

private:
    void readCompetitors();
    // The titles, then the rows in the order shown.
    QList<QStringList> shownRows() const;
    void exportCsv();
    void exportXlsx();

    std::unique_ptr<RankDatabase> m_db;
    QString m_folder;
    QComboBox* m_site = nullptr;
    QSpinBox* m_days = nullptr;
    QLabel* m_note = nullptr;
    QStandardItemModel* m_model = nullptr;
    QSortFilterProxyModel* m_sorted = nullptr;
    QTableView* m_grid = nullptr;
};
