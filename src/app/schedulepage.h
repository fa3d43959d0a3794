#pragma once

#include "core/schedule.h"

#include <QObject>
#include <QString>

class IniFile;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

// The settings dialog's page "定时查询": the daily batch run ([Schedule], installed as a systemd
// timer or a crontab line when "确定" changes it), the alerts ([Alerts]) and the digest mail
// ([Mail], its password in the keyring or the file). Built in code, as one page of its own.
class SchedulePage : public QObject {
    Q_OBJECT

public:
    SchedulePage(QTabWidget* pages, IniFile& settings, QWidget* dialog);
    ~SchedulePage() override;

    QWidget* page() const { return m_page; }

    // The first typed value that cannot be used, shown with its field; false then.
    bool refuseTyped();
    // A mail password to go to the keyring goes there now; false when nothing is to be written.
    bool storePassword();
    // [Alerts] and [Mail] as the page shows them.
    void write();
    // [Schedule] written and, when it changed, installed or removed, the outcome shown. A
    // schedule that cannot be installed is shown and stored as it was.
    void applySchedule();

    void runNowClicked();
    void testMailClicked();

    // The command-line program the schedule and "立即运行" start: moting-seo-cli beside this
    // program. Tests name a program of their own; empty puts the real one back.
    static QString cliProgram();
    static void setCliProgramForTest(const QString& path);

private:
    void build();
    void load();
    Schedule typedSchedule() const;
    void showRuns();
    bool refuse(QWidget* field, const QString& text);
    // Why the mail fields cannot be used; empty when they can.
    QString mailRefusal(QWidget** field) const;
    void writeMail(IniFile& settings, const QString& password) const;

    QTabWidget* m_pages;
    IniFile& m_settings;
    QWidget* m_dialog;
    QString m_dataFolder;
    QWidget* m_page = nullptr;
    // What the file's [Mail] Password gets: empty once the keyring took it.
    QString m_filePassword;
    // Whether the stored schedule runs as a worker of a shared database.
    bool m_shared = false;

    QCheckBox* m_enabled = nullptr;
    QLineEdit* m_time = nullptr;
    QCheckBox* m_days[7] = {};
    QLabel* m_nextRun = nullptr;
    QLabel* m_lastRun = nullptr;
    QPushButton* m_runNow = nullptr;

    QSpinBox* m_drop = nullptr;
    QSpinBox* m_rise = nullptr;
    QLineEdit* m_topLevels = nullptr;
    QCheckBox* m_urlChanged = nullptr;
    QCheckBox* m_failures = nullptr;

    QLineEdit* m_server = nullptr;
    QCheckBox* m_startTls = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_toKeyring = nullptr;
    QLineEdit* m_from = nullptr;
    QLineEdit* m_to = nullptr;
    QCheckBox* m_always = nullptr;
    QLineEdit* m_caFile = nullptr;
    QPushButton* m_testMail = nullptr;
};
