/*
 * Builds and runs the "定时查询" page of the settings dialog, which holds the daily batch schedule,
 * the alert thresholds and the digest mail settings, all kept in the IniFile passed in. The
 * constructor builds the widgets and then fills them from the settings. Before a save, refuseTyped
 * checks the typed values and storePassword decides whether the mail password goes to the system
 * keyring or into the file. write then stores the alerts and mail, using the m_filePassword that
 * storePassword left, so storePassword must come first. applySchedule writes the schedule and
 * installs or removes the system schedule that starts the command-line program, putting the
 * earlier schedule back if that fails. runNowClicked starts that program at once, and
 * testMailClicked sends a mail with the unsaved values.
 */
#include "app/schedulepage.h"

#include "app/application.h"
#include "app/messagebox.h"
#include "app/spinvalue.h"
#include "core/keyring.h"
#include "core/lastrun.h"
#include "core/scheduleinstall.h"
#include "core/settingkeys.h"
#include "modules/digest.h"
#include "sender/smtpmail.h"
#include "store/alerts.h"
#include "text/apperror.h"
#include "text/codepage.h"
#include "text/inifile.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The path setCliProgramForTest puts in place of the real command-line program; while it is empty,
// cliProgram uses the program beside the window program.
QString& testProgram() {
    static QString program;
    return program;
}

// A text setting as the fields show it: read from the file, turned from GBK into a QString and
// trimmed, so blanks stored around a value never reach the field.
QString textOf(const IniFile& settings, const TextSetting& key) {
    return gbkToQString(key.read(settings)).trimmed();
}

// what names the value in the conversion's words. refuseTyped drops the result, so there the call
// only runs the strict conversion on each mail field before anything is written.
Text gbk(const QString& text, const char* what) {
    return qStringToGbkStrict(text, QLatin1String(what));
}

// "3,10": whole numbers above 0, blanks around them allowed; empty for none.
bool topLevelsValid(const QString& text) {
    // A blank part is let through only when the whole text is blank, so "" passes, while "3,,10"
    // fails at its empty middle part; " 3 , 10 " passes because each part is trimmed before toInt.
    for (const QString& part : text.split(QLatin1Char(','))) {
        if (part.trimmed().isEmpty() && text.trimmed().isEmpty())
            continue;
        bool ok = false;
        // toInt gives 0 when it fails, so "<= 0" alone would catch "abc" as well as "0" and "-2";
        // !ok also rejects any part toInt could not read.
        if (part.trimmed().toInt(&ok) <= 0 || !ok)
            return false;
    }
    return true;
}

QString nextRunText(const Schedule& schedule) {
    // The next run is counted from now; a schedule that is off, or one for which nextScheduledRun
    // gives no valid time, shows "—" instead of a date.
    const QDateTime next = nextScheduledRun(schedule, QDateTime::currentDateTime());
    if (!schedule.enabled || !next.isValid())
        return QStringLiteral("—");
    return next.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral("（") +
           scheduleDaysWords({next.date().dayOfWeek()}) + QStringLiteral("）");
}

// Monday first: index day holds the name of Qt's dayOfWeek day + 1, so 0 is 一 (1, Monday) and 6 is
// 日 (7, Sunday), the numbering Schedule::days uses.
const char* const kDayNames[] = {"一", "二", "三", "四", "五", "六", "日"};

} // namespace

// The page is a child of the dialog and lives as long as it. The data folder is the settings
// file's own folder, where the last run is read and the scheduled command works. build must come
// before load, which fills the widgets build makes.
SchedulePage::SchedulePage(QTabWidget* pages, IniFile& settings, QWidget* dialog)
    : QObject(dialog), m_pages(pages), m_settings(settings), m_dialog(dialog),
      m_dataFolder(QFileInfo(settings.path()).absolutePath()) {
    build();
    load();
}

SchedulePage::~SchedulePage() = default;

QString SchedulePage::cliProgram() {
    if (!testProgram().isEmpty())
        return testProgram();
    // Installed or built, the command line sits beside the window program.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/moting-seo-cli");
}

void SchedulePage::setCliProgramForTest(const QString& path) {
    testProgram() = path;
}

// Every widget gets an object name, so it can be found by that name; widgets placed in layouts
// become children of m_page, which the tab widget takes over at addTab.
void SchedulePage::build() {
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("TabSheet5"));
    auto named = [](QWidget* widget, const char* name, const QString& tip = {}) {
        widget->setObjectName(QLatin1String(name));
        if (!tip.isEmpty())
            widget->setToolTip(tip);
        return widget;
    };
    // A width of 0 leaves the field free to stretch with its layout column; the height is fixed at
    // 28 in either case.
    auto edit = [&](const char* name, const QString& tip, int width = 0) {
        auto* line = new QLineEdit;
        named(line, name, tip);
        line->setFixedHeight(28);
        if (width > 0)
            line->setFixedWidth(width);
        return line;
    };
    auto box = [&](const char* name, const QString& text, const QString& tip = {}) {
        auto* check = new QCheckBox(text);
        named(check, name, tip);
        return check;
    };
    auto* layout = new QVBoxLayout(m_page);
    layout->setContentsMargins(20, 6, 20, 0);
    layout->setSpacing(4);

    auto* scheduleGroup = new QGroupBox(QStringLiteral("每天定时批量查询"));
    auto* scheduleGrid = new QGridLayout(scheduleGroup);
    scheduleGrid->setVerticalSpacing(2);
    m_enabled = box("ScheduleEnabled", QStringLiteral("开启"),
                    QStringLiteral("按下面的时间和星期自动运行批量查询列表（不必打开本程序）。"));
    m_time = edit("ScheduleTime", QStringLiteral("每天运行的时间，时:分，如 06:15。"), 61);
    m_time->setPlaceholderText(QStringLiteral("06:15"));
    m_runNow = new QPushButton(QStringLiteral("立即运行"));
    named(m_runNow, "RunNow", QStringLiteral("现在就在后台运行一次批量查询（命令行程序）。"));
    auto* dayRow = new QHBoxLayout;
    dayRow->addWidget(m_enabled);
    dayRow->addSpacing(12);
    dayRow->addWidget(new QLabel(QStringLiteral("时间：")));
    dayRow->addWidget(m_time);
    dayRow->addSpacing(12);
    dayRow->addWidget(new QLabel(QStringLiteral("星期：")));
    // The boxes are named ScheduleDay1 to ScheduleDay7, with day 0 as Monday, matching the day + 1
    // numbers load and typedSchedule use.
    for (int day = 0; day < 7; ++day) {
        const QByteArray name = "ScheduleDay" + QByteArray::number(day + 1);
        m_days[day] = box(name.constData(), QString::fromUtf8(kDayNames[day]));
        dayRow->addWidget(m_days[day]);
    }
    dayRow->addStretch();
    scheduleGrid->addLayout(dayRow, 0, 0, 1, 2);
    m_nextRun = new QLabel;
    named(m_nextRun, "NextRun");
    m_lastRun = new QLabel;
    named(m_lastRun, "LastRun");
    m_lastRun->setWordWrap(true);
    scheduleGrid->addWidget(m_nextRun, 1, 0);
    scheduleGrid->addWidget(m_lastRun, 2, 0);
    // The button spans rows 1 and 2, so it stands beside both the next-run and the last-run lines.
    scheduleGrid->addWidget(m_runNow, 1, 1, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    scheduleGrid->setColumnStretch(0, 1);
    layout->addWidget(scheduleGroup);

    auto* alertGroup = new QGroupBox(QStringLiteral("警报（排名变化时发摘要邮件）"));
    auto* alertRow = new QHBoxLayout(alertGroup);
    // The range comes from the setting's own min and max, so the spin box cannot hold a value that
    // readInRange would not give back.
    auto spin = [&](const char* name, const QString& tip, const IntSetting& key) {
        auto* field = new QSpinBox;
        named(field, name, tip);
        field->setFixedSize(61, 28);
        field->setRange(key.min, key.max);
        return field;
    };
    m_drop = spin("AlertDropAtLeast", QStringLiteral("下跌至少这么多名时报警；0 不报。"),
                  Settings::AlertDropAtLeast);
    m_rise = spin("AlertRiseAtLeast", QStringLiteral("上升至少这么多名时报警；0 不报。"),
                  Settings::AlertRiseAtLeast);
    m_topLevels =
        edit("AlertTopLevels",
             QStringLiteral("进入或跌出前 N 名时报警，多个用逗号分隔，如 3,10；留空不报。"), 61);
    m_urlChanged = box("AlertUrlChanged", QStringLiteral("网址变化"),
                       QStringLiteral("排名的网页换成了网站的另一个网页时报警。"));
    m_failures = box("AlertFailures", QStringLiteral("查询失败"),
                     QStringLiteral("查询当天每次都被拦截或失败时报警。"));
    alertRow->addWidget(new QLabel(QStringLiteral("下跌≥")));
    alertRow->addWidget(m_drop);
    alertRow->addWidget(new QLabel(QStringLiteral("上升≥")));
    alertRow->addWidget(m_rise);
    alertRow->addWidget(new QLabel(QStringLiteral("进出前：")));
    alertRow->addWidget(m_topLevels);
    alertRow->addWidget(m_urlChanged);
    alertRow->addWidget(m_failures);
    alertRow->addStretch();
    layout->addWidget(alertGroup);

    auto* mailGroup = new QGroupBox(QStringLiteral("摘要邮件"));
    auto* mailGrid = new QGridLayout(mailGroup);
    mailGrid->setVerticalSpacing(3);
    m_server = edit("MailServer",
                    QStringLiteral("smtp://主机:端口（STARTTLS）或 smtps://主机:端口（一开始就用 "
                                   "TLS）；留空不发邮件。"));
    m_server->setPlaceholderText(QStringLiteral("smtp://smtp.example.com:587"));
    m_startTls = box("MailStartTls", QStringLiteral("要求 STARTTLS"),
                     QStringLiteral("smtp:// 时要求加密；不勾选则以明文与服务器通信。"));
    m_user = edit("MailUser", QStringLiteral("登录邮件服务器的用户名；留空不登录。"));
    m_password = edit("MailPassword", QStringLiteral("登录邮件服务器的密码。"));
    m_password->setEchoMode(QLineEdit::Password);
    m_toKeyring = box("MailPasswordToKeyring", QStringLiteral("保存到系统钥匙串"),
                      QStringLiteral("勾选则密码存入系统钥匙串，Setting.ini 中不写密码；不勾选则"
                                     "密码以明文写在 Setting.ini 中。"));
    m_from = edit("MailFrom", QStringLiteral("发件人地址。"));
    m_to = edit("MailTo", QStringLiteral("收件人地址，多个用逗号分隔。"));
    m_caFile =
        edit("MailCaFile", QStringLiteral("验证服务器证书所用的证书文件；留空使用系统的证书。"));
    m_always = box("MailAlways", QStringLiteral("每次都发"),
                   QStringLiteral("每次批量查询后都发摘要，没有警报也发。"));
    m_testMail = new QPushButton(QStringLiteral("发送测试邮件"));
    named(m_testMail, "TestMail", QStringLiteral("用上面填写的设置（未保存也可）发一封测试邮件。"));
    auto label = [](const char* text) { return new QLabel(QString::fromUtf8(text)); };
    mailGrid->addWidget(label("服务器："), 0, 0);
    mailGrid->addWidget(m_server, 0, 1, 1, 3);
    mailGrid->addWidget(m_startTls, 0, 4);
    mailGrid->addWidget(label("用户："), 1, 0);
    mailGrid->addWidget(m_user, 1, 1);
    mailGrid->addWidget(label("密码："), 1, 2);
    mailGrid->addWidget(m_password, 1, 3);
    mailGrid->addWidget(m_toKeyring, 1, 4);
    mailGrid->addWidget(label("发件人："), 2, 0);
    mailGrid->addWidget(m_from, 2, 1);
    mailGrid->addWidget(label("收件人："), 2, 2);
    mailGrid->addWidget(m_to, 2, 3, 1, 2);
    mailGrid->addWidget(label("证书："), 3, 0);
    mailGrid->addWidget(m_caFile, 3, 1);
    mailGrid->addWidget(m_always, 3, 2, 1, 2, Qt::AlignLeft);
    mailGrid->addWidget(m_testMail, 3, 4);
    layout->addWidget(mailGroup);
    layout->addStretch();
    m_pages->addTab(m_page, QStringLiteral("定时查询"));

    connectReported(m_runNow, &QPushButton::clicked, this, &SchedulePage::runNowClicked);
    connectReported(m_testMail, &QPushButton::clicked, this, &SchedulePage::testMailClicked);
}

// Fills every field from the file. It runs once, right after build.
void SchedulePage::load() {
    const Schedule schedule = readSchedule(m_settings);
    m_enabled->setChecked(schedule.enabled);
    m_time->setText(schedule.time.toString(QStringLiteral("HH:mm")));
    for (int day = 0; day < 7; ++day)
        m_days[day]->setChecked(schedule.days.contains(day + 1));
    m_drop->setValue(Settings::AlertDropAtLeast.readInRange(m_settings));
    m_rise->setValue(Settings::AlertRiseAtLeast.readInRange(m_settings));
    m_topLevels->setText(textOf(m_settings, Settings::AlertTopLevels));
    m_urlChanged->setChecked(Settings::AlertUrlChanged.read(m_settings));
    m_failures->setChecked(Settings::AlertFailures.read(m_settings));
    m_server->setText(textOf(m_settings, Settings::MailServer));
    m_startTls->setChecked(Settings::MailStartTls.read(m_settings));
    m_user->setText(textOf(m_settings, Settings::MailUser));
    m_password->setText(gbkToQString(Settings::MailPassword.read(m_settings)));
    // A password already written plainly stays so until the user says otherwise.
    m_toKeyring->setChecked(m_password->text().isEmpty());
    m_from->setText(textOf(m_settings, Settings::MailFrom));
    m_to->setText(textOf(m_settings, Settings::MailTo));
    m_always->setChecked(Settings::MailAlways.read(m_settings));
    m_caFile->setText(textOf(m_settings, Settings::MailCaFile));
    // A long address shows its start, not its end.
    for (QLineEdit* line : {m_server, m_user, m_from, m_to, m_caFile})
        line->setCursorPosition(0);
    // Whether a shared database was set when the page opened; applySchedule compares it with the
    // saved value to see whether the installed command must change.
    m_shared = !trimText(Settings::DatabaseUrl.read(m_settings)).empty();
    showRuns();
}

// readLastRun may throw AppError, for example on a record it cannot read; its message then stands
// where the summary would be, and the next-run line is shown either way.
void SchedulePage::showRuns() {
    m_nextRun->setText(QStringLiteral("下次运行：%1").arg(nextRunText(readSchedule(m_settings))));
    QString last;
    try {
        const std::optional<LastRun> run = readLastRun(m_dataFolder);
        last = run ? lastRunSummary(*run) : QStringLiteral("还没有运行过");
        if (run && !run->digest.isEmpty())
            last += QStringLiteral("；") + run->digest;
    } catch (const AppError& e) {
        last = e.message();
    }
    m_lastRun->setText(QStringLiteral("上次运行：%1").arg(last));
}

// An unreadable time keeps the Schedule's default time; refuseTyped refuses such a time before any
// save, so only a valid one reaches applySchedule.
Schedule SchedulePage::typedSchedule() const {
    Schedule schedule;
    schedule.enabled = m_enabled->isChecked();
    schedule.time = parseScheduleTime(m_time->text().trimmed()).value_or(schedule.time);
    schedule.days.clear();
    for (int day = 0; day < 7; ++day)
        if (m_days[day]->isChecked())
            schedule.days << day + 1;
    return schedule;
}

// Brings this page to the front and puts the focus on the field at fault before telling why. It
// always returns false, so a check can end with "return refuse(...)".
bool SchedulePage::refuse(QWidget* field, const QString& text) {
    m_pages->setCurrentWidget(m_page);
    field->setFocus();
    MessageBox::information(m_dialog, text);
    return false;
}

// An empty server means no mail: nothing is checked and field is left untouched. Otherwise field
// is set to the field each next check concerns before that check runs, so it points at the culprit
// when a reason comes back.
QString SchedulePage::mailRefusal(QWidget** field) const {
    const QString server = m_server->text().trimmed();
    if (server.isEmpty())
        return {};
    *field = m_server;
    // A server typed without a scheme, such as "smtp.example.com:587", is read by QUrl with
    // "smtp.example.com" as its scheme and an empty host, so it is refused here.
    const QUrl url(server, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("smtp") && scheme != QLatin1String("smtps")))
        return QStringLiteral("“服务器”应为 smtp://主机:端口 或 smtps://主机:端口，不是“%1”。")
            .arg(server);
    *field = m_to;
    MailSettings mail;
    mail.server = server;
    mail.from = m_from->text().trimmed();
    for (const QString& address : m_to->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!address.trimmed().isEmpty())
            mail.to << address.trimmed();
    if (mail.to.isEmpty())
        return QStringLiteral(
            "填写了邮件服务器，请在“收件人”中填写至少一个地址（多个用逗号分隔）。");
    // mailSettingsProblem's words decide the field: one naming "[Mail] From" moves the focus to
    // 发件人; any other problem stays on 收件人.
    const QString problem = mailSettingsProblem(mail);
    // The sender's words name the key of the field they refuse.
    if (problem.contains(QLatin1String("[Mail] From")))
        *field = m_from;
    return problem.isEmpty() ? QString() : problem + QStringLiteral("。");
}

// The checks run in order and the first failure ends them with its message. The time is checked
// even when the schedule is off, because applySchedule writes it either way.
bool SchedulePage::refuseTyped() {
    if (!parseScheduleTime(m_time->text().trimmed()))
        return refuse(
            m_time,
            QStringLiteral("定时查询的“时间”应为 时:分，如 06:15，不是“%1”。").arg(m_time->text()));
    if (m_enabled->isChecked() && typedSchedule().days.isEmpty())
        return refuse(m_days[0], QStringLiteral("定时查询已开启，请在“星期”中至少勾选一天。"));
    if (!topLevelsValid(m_topLevels->text()))
        return refuse(m_topLevels,
                      QStringLiteral("警报的“进出前”应为大于 0 的整数，多个用逗号分隔，如 3,10；"
                                     "不是“%1”。")
                          .arg(m_topLevels->text()));
    QWidget* field = nullptr;
    if (const QString why = mailRefusal(&field); !why.isEmpty())
        return refuse(field, why);
    for (const QLineEdit* line : {m_server, m_user, m_password, m_from, m_to, m_caFile})
        gbk(line->text(), "The mail setting");
    return true;
}

// Sets m_filePassword, the password write() puts into Setting.ini. It is cleared only when the
// keyring stored the password. The method returns false only when the server or user is missing or
// the user cancels the save.
bool SchedulePage::storePassword() {
    m_filePassword = m_password->text();
    if (m_filePassword.isEmpty() || !m_toKeyring->isChecked())
        return true;
    const QString server = m_server->text().trimmed();
    const QString user = m_user->text().trimmed();
    // The password is looked up by server and user: without them it would be lost there.
    if (server.isEmpty() || user.isEmpty())
        return refuse(m_password,
                      QStringLiteral("邮件密码要存入系统钥匙串，需先填写“服务器”和“用户”；或不勾选"
                                     "“保存到系统钥匙串”。"));
    const KeyringAnswer stored = writeSecret(mailSecretKey(server, user), m_filePassword);
    // Any status but Found counts as a failure, and stored.error is shown in the question below.
    if (stored.status == KeyringStatus::Found) {
        m_filePassword.clear();
        return true;
    }
    const QString question =
        QStringLiteral("%1\n\n邮件的密码没能存入系统钥匙串。是否把它以明文写在 Setting.ini 中？"
                       "选“取消”则不保存设置。")
            .arg(stored.error);
    // With Ok the password stays in m_filePassword and is written plainly; unchecking the box
    // makes the page show what was done.
    if (MessageBox::confirm(m_dialog, question) == MessageBox::Answer::Ok) {
        m_toKeyring->setChecked(false);
        return true;
    }
    m_pages->setCurrentWidget(m_page);
    return false;
}

// Settings and password are parameters, so testMailClicked can write the typed values to a
// temporary file with the password as typed, while a save uses m_filePassword.
void SchedulePage::writeMail(IniFile& settings, const QString& password) const {
    auto text = [&settings](const TextSetting& key, const QLineEdit* line) {
        key.write(settings, gbk(line->text().trimmed(), "The mail setting"));
    };
    text(Settings::MailServer, m_server);
    Settings::MailStartTls.write(settings, m_startTls->isChecked());
    text(Settings::MailUser, m_user);
    Settings::MailPassword.write(settings, gbk(password, "The password"));
    text(Settings::MailFrom, m_from);
    text(Settings::MailTo, m_to);
    Settings::MailAlways.write(settings, m_always->isChecked());
    text(Settings::MailCaFile, m_caFile);
}

// Expects storePassword to have run first, since m_filePassword is what it stores. The top levels
// are stored as parseTopLevels reads them, so " 3 , 10 " is saved as "3,10".
void SchedulePage::write() {
    Settings::AlertDropAtLeast.write(m_settings, spinValue(m_drop, 0));
    Settings::AlertRiseAtLeast.write(m_settings, spinValue(m_rise, 0));
    QStringList levels;
    for (const int level : parseTopLevels(m_topLevels->text()))
        levels << QString::number(level);
    Settings::AlertTopLevels.write(m_settings, gbk(levels.join(QLatin1Char(',')), "TopLevels"));
    Settings::AlertUrlChanged.write(m_settings, m_urlChanged->isChecked());
    Settings::AlertFailures.write(m_settings, m_failures->isChecked());
    writeMail(m_settings, m_filePassword);
}

// The new schedule is written before anything is installed; on an AppError the earlier one is
// written back, so the file never shows a schedule the system did not take.
void SchedulePage::applySchedule() {
    const Schedule before = readSchedule(m_settings);
    const Schedule schedule = typedSchedule();
    const bool shared = !trimText(Settings::DatabaseUrl.read(m_settings)).empty();
    writeSchedule(m_settings, schedule);
    // A shared database set or cleared changes the command of a schedule that is on.
    const bool commandChanged = schedule.enabled && shared != m_shared;
    // Nothing changed for the system: only the run lines are refreshed, and no message shows.
    if (schedule == before && !commandChanged) {
        showRuns();
        return;
    }
    QString done;
    try {
        if (schedule.enabled) {
            const QString program = cliProgram();
            if (!QFileInfo(program).isExecutable())
                throw AppError(QStringLiteral("找不到命令行程序 %1").arg(program));
            done = installSchedule(schedule, scheduledCommand(program, m_dataFolder, m_settings),
                                   ScheduleHost::current()) +
                   QStringLiteral("\n下次运行：") + nextRunText(schedule);
        } else if (before.enabled) {
            done = removeSchedule(m_dataFolder, ScheduleHost::current());
        }
    } catch (const AppError& e) {
        writeSchedule(m_settings, before);
        showRuns();
        m_pages->setCurrentWidget(m_page);
        MessageBox::error(m_dialog, QStringLiteral("定时查询没有设置成功：%1").arg(e.message()));
        return;
    }
    // Updated only once the install or removal succeeded, so a failed attempt is tried again at
    // the next save.
    m_shared = shared;
    showRuns();
    if (!done.isEmpty())
        MessageBox::information(m_dialog, done);
}

void SchedulePage::runNowClicked() {
    const QString program = cliProgram();
    if (!QFileInfo(program).isExecutable()) {
        MessageBox::error(m_dialog,
                          QStringLiteral("找不到命令行程序 %1，无法运行批量查询。").arg(program));
        return;
    }
    // The batch reads the settings as saved, as a scheduled run does.
    const ScheduledCommand command = scheduledCommand(program, m_dataFolder, m_settings);
    qint64 pid = 0;
    // The process is started detached, in the data folder, so it does not end with this window;
    // its pid is given in the message.
    if (!QProcess::startDetached(command.program, command.arguments(), m_dataFolder, &pid)) {
        MessageBox::error(m_dialog, QStringLiteral("无法启动 %1。").arg(command.program));
        return;
    }
    MessageBox::information(
        m_dialog, QStringLiteral("批量查询已在后台开始（进程 %1）：\n%2 %3\n结束后这里的“上次运行”"
                                 "显示结果。")
                      .arg(pid)
                      .arg(command.program, command.arguments().join(QLatin1Char(' '))));
}

// Takes only the mail fields as typed. The button stays disabled until startTestMail calls back
// with an error text, empty on success, so only one test mail is under way at a time.
void SchedulePage::testMailClicked() {
    if (m_server->text().trimmed().isEmpty()) {
        refuse(m_server, QStringLiteral("请先填写“服务器”。"));
        return;
    }
    QWidget* field = nullptr;
    if (const QString why = mailRefusal(&field); !why.isEmpty()) {
        refuse(field, why);
        return;
    }
    // The values as typed, through a copy of their own: nothing is saved before "确定". An empty
    // password is the keyring's, as a run would find it.
    QTemporaryDir folder;
    // The AppError goes up to the caller of this handler; nothing has been disabled yet at this
    // point.
    if (!folder.isValid())
        throw AppError(QStringLiteral("Cannot create a temporary folder"));
    IniFile typed(folder.filePath(QStringLiteral("Setting.ini")));
    writeMail(typed, m_password->text());
    // The recipients are taken now for the callback's message, so edits made while the mail is
    // under way do not change what it reports.
    const QString to = m_to->text().trimmed();
    m_testMail->setEnabled(false);
    startTestMail(typed, this, [this, to](const QString& error) {
        m_testMail->setEnabled(true);
        if (error.isEmpty())
            MessageBox::information(m_dialog, QStringLiteral("测试邮件已发送到 %1。").arg(to));
        else
            MessageBox::error(m_dialog, QStringLiteral("测试邮件未发送：%1").arg(error));
    });
}
