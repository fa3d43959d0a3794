#pragma once

#include "sender/sendreport.h"

#include <QElapsedTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>

class Dispenser;
class IniFile;
class LoggedJobs;
class QProgressBar;
class QSortFilterProxyModel;
class QStatusBar;
class QTimer;
class SendReportModel;
class SendRun;
class SiteList;
class SiteListEditor;
class StatusLine;
namespace Ui {
class SendTab;
}

// "外链群发": the site list, the run's settings, the send run with its progress bar, the check of
// the last run's backlinks, and the table of the last run's (or check's) report.
class SendTab : public QWidget {
    Q_OBJECT

public:
    enum class RunKind { Send, Verify };

    // The progress bar goes into statusBar; status receives the workers' texts.
    SendTab(const QString& programDir, IniFile& settings, StatusLine& status, QStatusBar& statusBar,
            QWidget* parent = nullptr);
    ~SendTab() override;

    void LoadSendSettings();
    void SaveSendSettings();
    // A send run or a check is under way.
    bool isRunning() const { return m_run != nullptr; }
    // The run under way is a check of the last log, which closing the window only cuts short.
    bool isVerifying() const { return m_run != nullptr && m_runKind == RunKind::Verify; }
    // The window closes: a run under way ends and its workers are joined.
    void stop();

    // Adds the site typed (or the lines pasted) into Url; Enter in Url does the same.
    void AddUrlButtonClick();
    void StartButtonClick();
    // "停止": the run under way ends as its workers give up what they fetch; what is logged
    // stays.
    void stopButtonClick();
    void QuitButtonClick();
    // "清理失效模板": the templates that failed for every site in the last run leave "SL.txt",
    // and the 无效 ones too when the user ticks it in the question.
    void cleanTemplatesMenuClick();
    // "验证外链…": each URL of the last run's "SendLog.txt" fetched again, its page read for
    // its proof, the account written to "VerifyReport.csv" and shown in the table.
    void verifyLinksMenuClick();

signals:
    // A send run or a check started (true) or ended (false).
    void runningChanged(bool running);

private:
    // Reads "Url.txt" and "SL.txt" afresh; without a template or a site there is nothing to
    // send, which the user is told with where the file goes, and false comes back.
    bool readSendLists();
    // Fetch options, workers, the signal and the progress shared by both kinds of run.
    void startRun(RunKind kind, long long jobTotal);
    // The table shows the run's account, the label its file; runError: why the run failed, if
    // it did.
    void showReport(const SendReport& report, const QString& path, const QString& runError);
    // The site list's edits wait while a run uses it; the buttons follow the run.
    void setRunning(bool running);
    void sendRunFinished();
    void showSendProgress();

    std::unique_ptr<Ui::SendTab> ui;
    QString ProgramDir;
    IniFile& SettingsFile;
    StatusLine& m_status;
    QProgressBar* m_progressPanel = nullptr;
    QTimer* m_progressTimer = nullptr;
    QElapsedTimer m_sendElapsed;
    // The last send run's account and how it ended, for "清理失效模板"; cleaned once its dead
    // templates have left "SL.txt".
    struct LastRun {
        SendReport report;
        SendEnd end = SendEnd::Finished;
        bool cleaned = false;
    };
    std::optional<LastRun> m_lastRun;
    SiteList* m_sites = nullptr;
    SiteListEditor* m_siteEditor = nullptr;
    // The passes as the spin edit shows them, for workers, which must not touch a widget.
    std::atomic<int> m_sendCount{2};
    // Holds the templates and DispenserLock.
    std::unique_ptr<Dispenser> m_dispenser;
    SendReportModel* m_reportModel = nullptr;
    QSortFilterProxyModel* m_reportSorted = nullptr;
    long long m_jobTotal = 0;
    RunKind m_runKind = RunKind::Send;
    // The jobs of a check under way; the run reads them until it has ended.
    std::unique_ptr<LoggedJobs> m_loggedJobs;
    // Ended first when the tab goes, so its workers stop before what they use is freed.
    std::unique_ptr<SendRun> m_run;
};
