#include "app/sendtab.h"

#include "app/application.h"
#include "app/messagebox.h"
#include "app/proxypasswords.h"
#include "app/sendreportmodel.h"
#include "app/sitelisteditor.h"
#include "app/spinvalue.h"
#include "app/statusline.h"
#include "core/datafiles.h"
#include "core/proxies.h"
#include "core/settingkeys.h"
#include "sender/dispenser.h"
#include "sender/fetchsettings.h"
#include "sender/sendrun.h"
#include "sender/sitelist.h"
#include "sender/startrun.h"
#include "sender/verifyrun.h"
#include "text/codepage.h"
#include "text/inifile.h"
#include "ui_sendtab.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QProgressBar>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTimer>

SendTab::SendTab(const QString& programDir, IniFile& settings, StatusLine& status,
                 QStatusBar& statusBar, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::SendTab>()), ProgramDir(programDir),
      SettingsFile(settings), m_status(status) {
    ui->setupUi(this);
    ui->ThreadCount->setRange(Settings::ThreadCount.min, Settings::ThreadCount.max);
    ui->SendCount->setRange(Settings::SendCount.min, Settings::SendCount.max);
    ui->ThreadCount->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    ui->SendCount->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);

    // A fixed size, so that a new text never lays out the status bar again; shown from the
    // first run on.
    m_progressPanel = new QProgressBar(&statusBar);
    m_progressPanel->setObjectName(QStringLiteral("ProgressPanel"));
    m_progressPanel->setFixedSize(240, 18);
    m_progressPanel->setRange(0, 1000);
    m_progressPanel->setTextVisible(true);
    m_progressPanel->setAlignment(Qt::AlignCenter);
    m_progressPanel->hide();
    statusBar.addPermanentWidget(m_progressPanel);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(250);
    connect(m_progressTimer, &QTimer::timeout, this, &SendTab::showSendProgress);

    m_sites = new SiteList(this);
    ui->UrlList->setModel(m_sites);
    m_siteEditor = new SiteListEditor(*m_sites, ProgramDir + DataFiles::Sites, *ui->UrlList,
                                      *ui->Url, m_status, this);
    m_dispenser = std::make_unique<Dispenser>(*m_sites, [this] { return m_sendCount.load(); });

    // In the file's order until the user picks a column.
    m_reportModel = new SendReportModel(this);
    m_reportSorted = new QSortFilterProxyModel(this);
    m_reportSorted->setSourceModel(m_reportModel);
    m_reportSorted->setSortRole(SendReportModel::kSortRole);
    ui->ReportGrid->setModel(m_reportSorted);
    ui->ReportGrid->sortByColumn(SendReportModel::Line, Qt::AscendingOrder);
    ui->ReportGrid->verticalHeader()->hide();
    ui->ReportGrid->verticalHeader()->setDefaultSectionSize(ui->ReportGrid->fontMetrics().height() +
                                                            6);
    QHeaderView* titles = ui->ReportGrid->horizontalHeader();
    titles->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The template takes what the counts leave; a long one is cut, its whole line in the tip.
    titles->setSectionResizeMode(SendReportModel::Template, QHeaderView::Stretch);
    // Workers read the passes afresh at every step; they get them from here, never from the
    // widget. A text that is no number counts as the minimum.
    auto mirrorSendCount = [this] {
        m_sendCount = spinValue(ui->SendCount, ui->SendCount->minimum());
    };
    connect(ui->SendCount, &QSpinBox::textChanged, this, mirrorSendCount);

    connectReported(ui->AddUrlButton, &QPushButton::clicked, this, &SendTab::AddUrlButtonClick);
    connectReported(ui->Url, &QLineEdit::returnPressed, this, &SendTab::AddUrlButtonClick);
    connectReported(ui->StartButton, &QPushButton::clicked, this, &SendTab::StartButtonClick);
    connectReported(ui->StopButton, &QPushButton::clicked, this, &SendTab::stopButtonClick);
    connectReported(ui->QuitButton, &QPushButton::clicked, this, &SendTab::QuitButtonClick);

    runReported([this] { LoadSendSettings(); });
    mirrorSendCount();
    // A missing list is an empty one; a list that cannot be read is said.
    runReported([&] { m_sites->load(ProgramDir + DataFiles::Sites); });
}

SendTab::~SendTab() {
    // A run still going is stopped and its workers joined before anything they use goes.
    m_run.reset();
}

void SendTab::stop() {
    m_run.reset();
}

void SendTab::LoadSendSettings() {
    ui->ThreadCount->setValue(Settings::ThreadCount.read(SettingsFile));
    ui->SendCount->setValue(Settings::SendCount.read(SettingsFile));
}

void SendTab::SaveSendSettings() {
    const int threads = spinValue(ui->ThreadCount, ui->ThreadCount->minimum());
    const int passes = spinValue(ui->SendCount, ui->SendCount->minimum());
    Settings::ThreadCount.write(SettingsFile, threads);
    Settings::SendCount.write(SettingsFile, passes);
}

void SendTab::QuitButtonClick() {
    window()->close();
}

void SendTab::AddUrlButtonClick() {
    m_siteEditor->addFromField();
}

void SendTab::StartButtonClick() {
    // One run at a time: the button is off until "完成", this guards other ways in.
    if (m_run)
        return;
    SaveSendSettings();
    // Both lists are read before the last run's log goes: one that cannot be read is an error
    // box (connectReported), as is a proxy that is none or lacks its password. Either way the
    // last run's log and report stay.
    std::shared_ptr<ProxyRotation> proxies =
        sendProxies(SettingsFile, {},
                    [this](QList<ProxyEndpoint>& list) { return askProxyPasswords(list, this); });
    if (!readSendLists())
        return;
    const int workers = spinValue(ui->ThreadCount, ui->ThreadCount->minimum());
    // https and redirects as the settings dialog left them.
    FetchOptions options;
    readFetchSettings(SettingsFile, options);
    m_run = startSendRun(ProgramDir, *m_sites, *m_dispenser, m_status, options, workers,
                         std::move(proxies));
    startRun(RunKind::Send, m_dispenser->jobCount());
}

void SendTab::verifyLinksMenuClick() {
    if (m_run) {
        MessageBox::information(this, QStringLiteral("群发或验证正在进行，请在完成后再验证外链。"));
        return;
    }
    const QString logPath = ProgramDir + DataFiles::SendLog;
    const QString noLog =
        QStringLiteral("还没有群发记录（%1 不存在或是空的）：群发一次后，才能验证它生成的外链。")
            .arg(QDir::toNativeSeparators(logPath));
    if (const QFileInfo log(logPath); !log.exists() || (log.isFile() && log.size() == 0)) {
        MessageBox::information(this, noLog);
        return;
    }
    SaveSendSettings();
    std::shared_ptr<ProxyRotation> proxies =
        sendProxies(SettingsFile, {},
                    [this](QList<ProxyEndpoint>& list) { return askProxyPasswords(list, this); });
    // The log's URLs are told apart by today's templates and sites; without either there is
    // nothing to tell them by, which is said as for a send run.
    if (!readSendLists())
        return;
    // The run filled its templates with the sites so tidied.
    m_sites->TidySiteList();
    auto jobs = std::make_unique<LoggedJobs>(logPath, m_dispenser->lines(), m_sites->entries());
    if (jobs->jobCount() == 0) {
        MessageBox::information(this, noLog);
        return;
    }
    const int workers = spinValue(ui->ThreadCount, ui->ThreadCount->minimum());
    FetchOptions options;
    readFetchSettings(SettingsFile, options);
    // The run reads the jobs where they are: they move into the tab only once it has started.
    m_run = startVerifyRun(ProgramDir, *jobs, m_status, options, workers, std::move(proxies));
    m_loggedJobs = std::move(jobs);
    startRun(RunKind::Verify, m_loggedJobs->jobCount());
}

bool SendTab::readSendLists() {
    if (const QString nothing = loadSendLists(ProgramDir, *m_sites, *m_dispenser);
        !nothing.isEmpty()) {
        MessageBox::warning(this, nothing);
        return false;
    }
    return true;
}

void SendTab::startRun(RunKind kind, long long jobTotal) {
    m_runKind = kind;
    m_jobTotal = jobTotal;
    setRunning(true);
    connect(m_run.get(), &SendRun::finished, this, &SendTab::sendRunFinished, Qt::QueuedConnection);
    // A short run may have ended before the connection above, its signal gone unheard: the tab
    // would wait for it for ever. Heard as well, the second call finds the run gone.
    if (m_run->isFinished())
        QMetaObject::invokeMethod(this, &SendTab::sendRunFinished, Qt::QueuedConnection);
    m_sendElapsed.start();
    m_progressPanel->show();
    m_status.setPolled(true);
    showSendProgress();
    m_progressTimer->start();
}

void SendTab::stopButtonClick() {
    if (!m_run || m_run->isFinished())
        return;
    m_run->abort();
    ui->StopButton->setEnabled(false);
    m_status.SetStatusText(qStringToGbk(QStringLiteral("正在停止…")));
}

void SendTab::setRunning(bool running) {
    ui->StartButton->setEnabled(!running);
    ui->StopButton->setEnabled(running);
    m_siteEditor->setRunning(running);
    emit runningChanged(running);
}

void SendTab::sendRunFinished() {
    if (!m_run || !m_run->isFinished())
        return;
    showSendProgress();
    m_progressTimer->stop();
    m_status.setPolled(false);
    const SendReport report = m_run->report();
    const SendEnd end = m_run->end();
    const QString runError = m_run->error();
    m_run.reset();
    const long long unmatched = m_loggedJobs ? m_loggedJobs->unmatched() : 0;
    m_loggedJobs.reset();
    setRunning(false);
    QString summary = sendSummary(report, end);
    if (m_runKind == RunKind::Send) {
        // What "清理失效模板" goes by; a check of the log leaves it as the send run left it.
        m_lastRun = LastRun{report, end};
        showReport(report, ProgramDir + DataFiles::SendReport, runError);
    } else {
        if (unmatched > 0)
            summary += QStringLiteral("; %1 条记录对不上现在的模板和网址").arg(unmatched);
        showReport(report, ProgramDir + DataFiles::VerifyReport, runError);
    }
    m_status.SetStatusText(qStringToGbk(summary));
    if (!runError.isEmpty())
        MessageBox::error(this, runError + QLatin1Char('.'));
}

void SendTab::showReport(const SendReport& report, const QString& path, const QString& runError) {
    m_reportModel->setReport(report);
    // A file the run could not write is not pointed to as if it held this account.
    ui->ReportPathLabel->setText(QStringLiteral("报告文件：") + QDir::toNativeSeparators(path) +
                                 (runError.contains(path) || !QFileInfo::exists(path)
                                      ? QStringLiteral("（未能写入）")
                                      : QString()));
    ui->SendPages->setCurrentWidget(ui->ReportPage);
}

void SendTab::showSendProgress() {
    m_status.applyPendingStatus();
    if (!m_run)
        return;
    const long long done = m_run->jobsDone();
    m_progressPanel->setValue(
        m_jobTotal > 0 ? static_cast<int>(std::min<long long>(done, m_jobTotal) * 1000 / m_jobTotal)
                       : 0);
    m_progressPanel->setFormat(::sendProgressText(done, m_jobTotal, m_sendElapsed.elapsed()));
}

void SendTab::cleanTemplatesMenuClick() {
    const QString path = ProgramDir + DataFiles::Templates;
    if (m_run) {
        MessageBox::information(this, QStringLiteral("群发进行中，请在完成后再清理。"));
        return;
    }
    if (!m_lastRun) {
        MessageBox::information(this,
                                QStringLiteral("还没有群发过：群发一次后，才知道哪些模板失效。"));
        return;
    }
    // A template that failed for the sites it reached may still work for the others.
    if (m_lastRun->end != SendEnd::Finished) {
        MessageBox::information(this, QStringLiteral("上次群发没有做完（%1），不知道哪些模板对"
                                                     "所有网址都失败；请完整群发一次后再清理。")
                                          .arg(sendEndWord(m_lastRun->end)));
        return;
    }
    if (m_lastRun->cleaned) {
        MessageBox::information(this, QStringLiteral("上次群发的失效模板已经清理过了。"));
        return;
    }
    const size_t dead = m_lastRun->report.deadLines().size();
    const size_t unnamed = m_lastRun->report.unnamedLines().size();
    if (dead == 0 && unnamed == 0) {
        MessageBox::information(this, QStringLiteral("上次群发没有失效的模板。"));
        return;
    }
    const QString file = QDir::toNativeSeparators(path);
    QString question =
        dead > 0 ? QStringLiteral("从 %1 删除上次群发中对所有网址都失败的 %2 个模板？"
                                  "原文件将保存为 SL.txt.bak。")
                       .arg(file)
                       .arg(dead)
                 : QStringLiteral("上次群发没有失效的模板。勾选下面一项并确定，即从 %1 删除其中的"
                                  "无效模板；原文件将保存为 SL.txt.bak。")
                       .arg(file);
    // The 无效 ones answer, so they are the user's choice, never taken by default.
    bool alsoUnnamed = false;
    MessageBox::Answer answer;
    if (unnamed > 0) {
        question +=
            QStringLiteral("\n\n另有 %1 个无效模板：页面能打开，却从不提及您的网址。").arg(unnamed);
        answer = MessageBox::confirm(this, question,
                                     QStringLiteral("同时清理无效模板（能打开但从不提及网址）"),
                                     alsoUnnamed);
    } else {
        answer = MessageBox::confirm(this, question);
    }
    if (answer != MessageBox::Answer::Ok || (dead == 0 && !alsoUnnamed))
        return;
    int unnamedRemoved = 0;
    const int removed = removeDeadTemplates(path, m_lastRun->report, alsoUnnamed, &unnamedRemoved);
    const int deadRemoved = removed - unnamedRemoved;
    // The lines the file no longer holds as they were are gone all the same.
    m_lastRun->cleaned = true;
    QString summary = cleanedSummary(m_lastRun->report, deadRemoved);
    if (alsoUnnamed)
        summary += QStringLiteral("; 无效模板已清理 %1 个").arg(unnamedRemoved);
    m_status.SetStatusText(qStringToGbk(summary));
    if (removed == 0) {
        MessageBox::information(this, alsoUnnamed
                                          ? QStringLiteral("SL.txt 在群发后改过，已没有上次失效或"
                                                           "无效的模板；文件没有改动。")
                                          : QStringLiteral("SL.txt 在群发后改过，已没有上次失效的"
                                                           "模板；文件没有改动。"));
        return;
    }
    MessageBox::information(
        this,
        alsoUnnamed
            ? QStringLiteral("已删除 %1 个失效模板和 %2 个无效模板；原文件保存为 SL.txt.bak。")
                  .arg(deadRemoved)
                  .arg(unnamedRemoved)
            : QStringLiteral("已删除 %1 个失效模板；原文件保存为 SL.txt.bak。").arg(removed));
}
