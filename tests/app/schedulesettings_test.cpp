// The settings dialog's page "定时查询": the schedule installed in a real crontab (a test user's,
// as root), "立即运行" through a program of the test's own, the test mail to a real SMTP server
// on loopback, the mail password in the test's keyring, and the refusals of "确定".

#include "app/messagebox.h"
#include "app/schedulepage.h"
#include "app/settingform.h"
#include "core/keyring.h"
#include "core/schedule.h"
#include "mailserver.h"
#include "sender/smtpmail.h"
#include "testenv.h"
#include "testsupport.h"
#include "text/inifile.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSpinBox>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Select-all and one Backspace clear whatever the field held, so the typed text replaces the old
// value instead of being appended to it. The text then arrives as key events, so the field handles
// it as it would a user's typing.
void typeLine(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// The box is clicked only when its state differs, so asking for the state it already has leaves it
// alone instead of toggling it back. The click lands 8 pixels in from the left at mid height, near
// the box's indicator.
void tick(QCheckBox* box, bool on) {
    if (box->isChecked() != on)
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// The script is made readable, writable and executable by its owner alone. The result is false if
// either the write or the permission change fails, so callers can QVERIFY it.
bool writeScript(const QString& path, const QByteArray& text) {
    return writeFileBytes(path, text) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A program folder's "Setting.ini" and the dialog over it, on the page 定时查询.
struct Dialog {
    // Any stored bytes become Setting.ini before the form is built, so the form reads them on
    // opening. The empty default writes no file at all, which lets tests check that nothing was
    // saved.
    explicit Dialog(const QByteArray& stored = {}) {
        if (!stored.isEmpty())
            writeFileBytes(path(), stored);
        open();
    }
    // A fresh form is built over the same IniFile. Calling this again therefore shows what an
    // earlier "确定" stored, and replacing the unique_ptr destroys the previous form.
    void open() {
        form = std::make_unique<TSettingForm>(settings, nullptr);
        form->show();
        // Every test starts on TabSheet5, the page 定时查询.
        control<QTabWidget>("PageControl1")->setCurrentWidget(control<QWidget>("TabSheet5"));
    }
    QString folder() const { return dir.path(); }
    QString path() const { return dir.filePath(QStringLiteral("Setting.ini")); }
    QByteArray file() const { return readFileBytes(path()); }
    // The lookup is by object name beneath the form, and T must match the control's actual type.
    template <typename T> T* control(const char* name) { return findControl<T>(form.get(), name); }
    void type(const char* name, const QString& text) { typeLine(control<QLineEdit>(name), text); }

    // The members are declared in this order on purpose. The directory is constructed before the
    // settings that take their path from it, and the form, declared last, is destroyed before
    // both.
    QTemporaryDir dir;
    IniFile settings{dir.filePath(QStringLiteral("Setting.ini"))};
    std::unique_ptr<TSettingForm> form;
};

// A command line of the test's own that writes the arguments it was given, one a line.
struct FakeCli {
    // The script writes args.part and then renames it to args. A reader polling args therefore
    // sees either no file or the whole list, never a half-written one, which runNow's QTRY_COMPARE
    // relies on.
    FakeCli() {
        writeScript(program(), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" +
                                   dir.filePath(QStringLiteral("args.part")).toUtf8() +
                                   "\"\nmv \"" +
                                   dir.filePath(QStringLiteral("args.part")).toUtf8() + "\" \"" +
                                   dir.filePath(QStringLiteral("args")).toUtf8() + "\"\n");
        // The page runs this script instead of the real command line until the destructor clears
        // the override.
        SchedulePage::setCliProgramForTest(program());
    }
    ~FakeCli() { SchedulePage::setCliProgramForTest({}); }
    // Copying is deleted so that exactly one object resets the page's program when it is
    // destroyed.
    FakeCli(const FakeCli&) = delete;
    FakeCli& operator=(const FakeCli&) = delete;
    QString program() const { return dir.filePath(QStringLiteral("moting-seo-cli")); }
    // The args file exists only once the script's mv has run, so this reads a finished list.
    QString args() const { return QString::fromUtf8(readFileBytes(dir.filePath("args"))); }

    QTemporaryDir dir;
};

// The mail fields typed for a server on port of loopback, in plain SMTP.
void typeMail(Dialog& dialog, int port, const QString& user, const QString& password) {
    dialog.type("MailServer", QStringLiteral("smtp://127.0.0.1:%1").arg(port));
    tick(dialog.control<QCheckBox>("MailStartTls"), false);
    dialog.type("MailUser", user);
    dialog.type("MailPassword", password);
    dialog.type("MailFrom", QStringLiteral("seo@example.com"));
    dialog.type("MailTo", QStringLiteral("boss@example.com"));
}

// The one message box the test mail's answer shows, once it has come.
std::optional<MessageBox::Shown> mailAnswer() {
    // The loop polls up to 600 times at 50 ms each, about 30 seconds, and stops at the first
    // non-empty batch. qWait keeps the event loop turning, so the answer can arrive while the test
    // waits.
    QList<MessageBox::Shown> shown;
    for (int i = 0; i < 600 && shown.isEmpty(); ++i) {
        QTest::qWait(50);
        shown = MessageBox::takeShown();
    }
    // A timeout with nothing shown, or more than one box, both give nullopt, which the callers'
    // QVERIFY turns into a failure.
    if (shown.size() != 1)
        return std::nullopt;
    return shown.first();
}

// The keyring tests run only when MT_KEYRING_NO_SERVICE is unset or empty.
bool keyringUp() {
    return qEnvironmentVariableIsEmpty("MT_KEYRING_NO_SERVICE");
}

} // namespace

class ScheduleSettingsTest : public QObject {
    Q_OBJECT

private slots:
    // init discards any boxes recorded earlier. cleanup then requires each test to have taken
    // every box it caused, so an unexpected box fails the test.
    void init() { MessageBox::takeShown(); }
    void cleanup() { QCOMPARE(MessageBox::takeShown().size(), 0); }

    // The page shows the file's values and writes what it shows.
    void pageRoundTrip() {
        // The stored file uses CRLF line ends, as the program writes them.
        Dialog dialog("[Schedule]\r\nEnabled=0\r\nTime=07:30\r\nDays=1,3,5\r\n[Alerts]\r\n"
                      "DropAtLeast=3\r\nTopLevels=3,10\r\nFailures=1\r\n[Mail]\r\nServer=smtps://"
                      "mail.example.com:465\r\nUser=seo\r\nTo=a@example.com\r\nFrom=seo@"
                      "example.com\r\n");
        QCOMPARE(dialog.control<QLineEdit>("ScheduleTime")->text(), QStringLiteral("07:30"));
        QString days;
        // This builds one digit per box ScheduleDay1 to ScheduleDay7. For example, Days=1,3,5
        // gives "1010100".
        for (int day = 1; day <= 7; ++day) {
            const QByteArray name = "ScheduleDay" + QByteArray::number(day);
            days += dialog.control<QCheckBox>(name.constData())->isChecked() ? '1' : '0';
        }
        QCOMPARE(days, QStringLiteral("1010100"));
        QCOMPARE(dialog.control<QSpinBox>("AlertDropAtLeast")->value(), 3);
        QCOMPARE(dialog.control<QLineEdit>("AlertTopLevels")->text(), QStringLiteral("3,10"));
        QVERIFY(dialog.control<QCheckBox>("AlertFailures")->isChecked());
        QCOMPARE(dialog.control<QLineEdit>("MailServer")->text(),
                 QStringLiteral("smtps://mail.example.com:465"));
        QVERIFY(dialog.control<QLabel>("LastRun")->text().contains(QStringLiteral("还没有运行过")));

        // "6:05", typed without a leading zero, must be accepted and stored as QTime(6, 5).
        // Ticking day 7 extends the days 1,3,5 to 1,3,5,7.
        dialog.type("ScheduleTime", QStringLiteral("6:05"));
        tick(dialog.control<QCheckBox>("ScheduleDay7"), true);
        dialog.type("AlertTopLevels", QStringLiteral("5"));
        click(dialog.form.get(), "OKButton");
        const Schedule schedule = readSchedule(dialog.settings);
        QVERIFY(!schedule.enabled);
        QCOMPARE(schedule.time, QTime(6, 5));
        QCOMPARE(schedule.days, (QList<int>{1, 3, 5, 7}));
        // The raw bytes are checked to confirm CRLF lines and that the Server value, never touched
        // on the page, is written back unchanged.
        QVERIFY(dialog.file().contains("TopLevels=5\r\n"));
        QVERIFY(dialog.file().contains("Server=smtps://mail.example.com:465\r\n"));
    }

    // "确定" refuses what cannot be used, naming the field, and writes nothing.
    void refusals_data() {
        // Each row names the control to change, the text to type into it, and the beginning of the
        // refusal expected.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("a time past the day's end")
            << "ScheduleTime"
            << "25:00" << QStringLiteral("定时查询的“时间”应为 时:分");
        QTest::newRow("a time that is a word")
            << "ScheduleTime"
            << "morning" << QStringLiteral("定时查询的“时间”应为 时:分");
        // This row types nothing. Instead, refusals turns the schedule on and unticks all seven
        // days.
        QTest::newRow("on without a day")
            << "ScheduleEnabled"
            << "" << QStringLiteral("定时查询已开启，请在“星期”中至少勾选一天");
        QTest::newRow("tops that are no numbers")
            << "AlertTopLevels"
            << "3,ten" << QStringLiteral("警报的“进出前”应为大于 0 的整数");
        QTest::newRow("a top of 0") << "AlertTopLevels"
                                    << "0" << QStringLiteral("警报的“进出前”应为大于 0 的整数");
        QTest::newRow("a server that is no SMTP server")
            << "MailServer"
            << "http://mail.example.com" << QStringLiteral("“服务器”应为 smtp://主机:端口");
        // Only the opening of the sentence is given, because refusals matches the message with
        // startsWith.
        QTest::newRow("a server without recipients")
            << "MailServer"
            << "smtp://mail.example.com:587" << QStringLiteral("填写了邮件服务器，请在“收件人”");
    }
    void refusals() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        Dialog dialog;
        // The test leaves the page so that the last check can prove "确定" brings back TabSheet5,
        // where the refused field lies.
        dialog.control<QTabWidget>("PageControl1")->setCurrentIndex(0);
        const QByteArray name = field.toLatin1();
        if (field == QLatin1String("ScheduleEnabled")) {
            tick(dialog.control<QCheckBox>("ScheduleEnabled"), true);
            for (int day = 1; day <= 7; ++day) {
                const QByteArray box = "ScheduleDay" + QByteArray::number(day);
                tick(dialog.control<QCheckBox>(box.constData()), false);
            }
        } else {
            dialog.type(name.constData(), typed);
        }
        click(dialog.form.get(), "OKButton");
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.startsWith(message), qPrintable(shown[0].text));
        // "<missing>" is the value this test expects when no Setting.ini exists, showing the
        // refusal wrote nothing.
        QCOMPARE(dialog.file(), QByteArray("<missing>"));
        QCOMPARE(dialog.control<QTabWidget>("PageControl1")->currentWidget(),
                 dialog.control<QWidget>("TabSheet5"));
    }

    // On, "确定" writes the folder's one crontab line (no systemd user instance answers); again
    // unchanged, nothing more; off, the line is gone.
    void scheduleInstalledAndRemoved() {
        if (!testcron::available())
            QSKIP("needs root and crontab: the schedule goes to a test user's crontab");
        // The lock is held for the whole test so that other tests using the test user's crontab
        // cannot interleave with it.
        const auto crontabLock = testcron::lock();
        QTemporaryDir root;
        const EnvOverride config("XDG_CONFIG_HOME", root.filePath("config").toUtf8());
        // The temporary root goes first on PATH, so the page finds the fake systemctl written
        // below.
        const EnvOverride path("PATH", root.path().toUtf8() + ':' + qgetenv("PATH"));
        const EnvOverride cronUser("MT_CRONTAB_USER", QByteArray(testcron::kUser));
        // The fake systemctl fails only when its second argument is show-environment and succeeds
        // otherwise. This is the case in which no systemd user instance answers.
        QVERIFY(writeScript(root.filePath("systemctl"),
                            "#!/bin/sh\n[ \"$2\" = show-environment ] && exit 1\nexit 0\n"));
        const FakeCli cli;
        Dialog dialog;
        // Only the crontab lines containing this dialog's folder are counted, so entries belonging
        // to others are ignored.
        auto ourLines = [&] {
            QStringList lines;
            for (const QByteArray& line : testcron::read().split('\n'))
                if (line.contains(dialog.folder().toUtf8()))
                    lines << QString::fromUtf8(line);
            return lines;
        };
        tick(dialog.control<QCheckBox>("ScheduleEnabled"), true);
        dialog.type("ScheduleTime", QStringLiteral("6:15"));
        click(dialog.form.get(), "OKButton");
        QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.contains(QStringLiteral("crontab")), qPrintable(shown[0].text));
        QStringList lines = ourLines();
        QCOMPARE(lines.size(), 1);
        // A time of 6:15 becomes minute 15, hour 6, followed by "* *" and the days field.
        QVERIFY2(lines[0].startsWith(QStringLiteral("15 6 * * ")), qPrintable(lines[0]));
        // Both the program and the folder are single-quoted in the line.
        QVERIFY2(lines[0].contains(QLatin1Char('\'') + cli.program() +
                                   QStringLiteral("' batch --dir '") + dialog.folder()),
                 qPrintable(lines[0]));
        QVERIFY(readSchedule(dialog.settings).enabled);
        QVERIFY(dialog.control<QLabel>("NextRun")->text().contains(QStringLiteral("06:15")));

        // A second "确定" with nothing changed shows no box and still leaves exactly one line.
        click(dialog.form.get(), "OKButton");
        QCOMPARE(MessageBox::takeShown().size(), 0);
        QCOMPARE(ourLines().size(), 1);

        tick(dialog.control<QCheckBox>("ScheduleEnabled"), false);
        click(dialog.form.get(), "OKButton");
        shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(ourLines().isEmpty());
        QVERIFY(!readSchedule(dialog.settings).enabled);
    }

    // A schedule that cannot be installed is said, and not stored as on.
    void scheduleNotInstalledStaysOff() {
        // A program path that does not exist makes the install fail.
        SchedulePage::setCliProgramForTest(QStringLiteral("/nonexistent/moting-seo-cli"));
        Dialog dialog;
        tick(dialog.control<QCheckBox>("ScheduleEnabled"), true);
        click(dialog.form.get(), "OKButton");
        // The override is reset before any check, so a failed QCOMPARE, which returns at once,
        // cannot leave it in place for later tests.
        SchedulePage::setCliProgramForTest({});
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, MessageBox::Kind::Error);
        QVERIFY2(shown[0].text.contains(QStringLiteral("/nonexistent/moting-seo-cli")),
                 qPrintable(shown[0].text));
        QVERIFY(!readSchedule(dialog.settings).enabled);
        // After the failed install, the file records the schedule as off (Enabled=0).
        QVERIFY(dialog.file().contains("[Schedule]\r\nEnabled=0\r\n"));
    }

    // "立即运行" starts the command line's batch over the folder, as a worker with a shared
    // database.
    void runNow_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("worker");
        QTest::newRow("own database") << QByteArray() << false;
        // A Database Url in Setting.ini is what makes the run a worker, named by this machine's
        // host name.
        QTest::newRow("shared database")
            << QByteArray("[Database]\r\nUrl=postgresql://moting@db.example.lan/moting\r\n")
            << true;
    }
    void runNow() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, worker);
        const FakeCli cli;
        Dialog dialog(stored);
        click(dialog.form.get(), "RunNow");
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.startsWith(QStringLiteral("批量查询已在后台开始")),
                 qPrintable(shown[0].text));
        // The expected order is batch, then the optional --worker and host name, then --dir with
        // the cleaned folder. The script prints one argument per line, so the list is joined with
        // newlines and ends with one.
        QStringList expected{QStringLiteral("batch")};
        if (worker)
            expected << QStringLiteral("--worker") << QSysInfo::machineHostName();
        expected << QStringLiteral("--dir") << QDir::cleanPath(dialog.folder());
        // The page starts the program in the background, so the test polls until the file appears.
        QTRY_COMPARE(cli.args(), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    // "发送测试邮件" sends the values as typed, unsaved; a server that is down is said.
    void testMail() {
        if (!MailServer::available())
            QSKIP("python3-aiosmtpd is not installed");
        MailServer server({QStringLiteral("plain"), QStringLiteral("seo"), QStringLiteral("pw1")});
        // A port of 0 or below would mean the server did not start.
        QVERIFY(server.port() > 0);
        Dialog dialog;
        typeMail(dialog, server.port(), QStringLiteral("seo"), QStringLiteral("pw1"));
        click(dialog.form.get(), "TestMail");
        std::optional<MessageBox::Shown> answer = mailAnswer();
        QVERIFY(answer);
        QCOMPARE(answer->text, QStringLiteral("测试邮件已发送到 boss@example.com。"));
        // The server received exactly this one message.
        QCOMPARE(server.count(), 1);
        // Sending a test mail saves nothing to the file.
        QCOMPARE(dialog.file(), QByteArray("<missing>"));

        // The port held by dead is expected to refuse connections, as the error text asserted
        // below shows.
        const DeadPort dead;
        typeMail(dialog, dead.port(), QStringLiteral("seo"), QStringLiteral("pw1"));
        click(dialog.form.get(), "TestMail");
        answer = mailAnswer();
        QVERIFY(answer);
        QCOMPARE(answer->kind, MessageBox::Kind::Error);
        QVERIFY2(answer->text.startsWith(QStringLiteral("测试邮件未发送：无法连接邮件服务器")),
                 qPrintable(answer->text));
    }

    // A password saved to the keyring leaves none in the file; the mail finds it there.
    void mailPasswordInTheKeyring() {
        if (!keyringUp())
            QSKIP("runs against the test's own keyring");
        if (!MailServer::available())
            QSKIP("python3-aiosmtpd is not installed");
        MailServer server(
            {QStringLiteral("plain"), QStringLiteral("amy"), QStringLiteral("kr-secret")});
        QVERIFY(server.port() > 0);
        Dialog dialog;
        typeMail(dialog, server.port(), QStringLiteral("amy"), QStringLiteral("kr-secret"));
        // On a fresh dialog the keyring option is already ticked.
        QVERIFY(dialog.control<QCheckBox>("MailPasswordToKeyring")->isChecked());
        click(dialog.form.get(), "OKButton");
        QVERIFY(!dialog.file().contains("kr-secret"));
        // The server is written, while the password, checked above, is not.
        QVERIFY(dialog.file().contains("[Mail]\r\nServer=smtp://127.0.0.1:"));
        QCOMPARE(mailPassword(dialog.settings), QStringLiteral("kr-secret"));

        // Opened again, the field is empty and the test mail logs in with the keyring's.
        dialog.open();
        QVERIFY(dialog.control<QLineEdit>("MailPassword")->text().isEmpty());
        click(dialog.form.get(), "TestMail");
        const std::optional<MessageBox::Shown> answer = mailAnswer();
        QVERIFY(answer);
        QVERIFY2(answer->kind == MessageBox::Kind::Information, qPrintable(answer->text));
        // This server has received only the mail sent after reopening, which logged in with the
        // keyring's password.
        QCOMPARE(server.count(), 1);
        // The secret is keyed by server address and user, so the same typed values delete the
        // entry this test saved.
        deleteSecret(mailSecretKey(QStringLiteral("smtp://127.0.0.1:%1").arg(server.port()),
                                   QStringLiteral("amy")));
    }
};

// A runner gets the test object from this function and owns it.
std::unique_ptr<QObject> makeScheduleSettingsTest() {
    return std::make_unique<ScheduleSettingsTest>();
}

#include "schedulesettings_test.moc"
