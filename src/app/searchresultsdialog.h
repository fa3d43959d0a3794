#pragma once

#include "store/device.h"
#include "store/resultlists.h"

#include <QDate>
#include <QDialog>
#include <QUrl>
#include <memory>
#include <vector>

class QDateEdit;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
class RankDatabase;
class SiteMatcher;
struct DatabaseAddress;

// "搜索结果": the list of results a scan saw for one keyword on one engine's page for one device,
// on one day: 位置, 变化 (against the list of the day before that has one), 网站, 标题, 网址. The
// user's own sites stand out. A date picker and 前一次 / 后一次 go through the days with a list; a
// day without one, or a query without any, says so. A result opens in the system's browser.
class SearchResultsDialog : public QDialog {
    Q_OBJECT

public:
    enum Column { Position, Change, Host, Title, Url, ColumnCount };

    // day: the day shown first; ownSites: the sites as the user typed them.
    SearchResultsDialog(const DatabaseAddress& database, const QString& keyword, int engine,
                        Device device, QDate day, const QStringList& ownSites,
                        QWidget* parent = nullptr);
    ~SearchResultsDialog() override;

    QDate shownDay() const;

private:
    // The day the date picker holds: its list, or why there is none.
    void showChosenDay();
    void showOlder();
    void showNewer();
    // The list's day before or after the day shown; invalid when there is none.
    QDate olderDay(QDate day) const;
    QDate newerDay(QDate day) const;
    bool isOwn(const QString& url) const;
    // The chosen row's address, when it is one a browser may open.
    QUrl chosenUrl() const;
    void openChosen();
    void updateOpenButton();

    std::unique_ptr<RankDatabase> m_db;
    ListKey m_key;
    QString m_keyword;
    std::vector<QDate> m_days; // the newest first
    std::vector<SiteMatcher> m_own;
    QLabel* m_title = nullptr;
    QLabel* m_note = nullptr;
    QDateEdit* m_dayEdit = nullptr;
    QPushButton* m_older = nullptr;
    QPushButton* m_newer = nullptr;
    QPushButton* m_open = nullptr;
    QStandardItemModel* m_model = nullptr;
    QTableView* m_grid = nullptr;
};
