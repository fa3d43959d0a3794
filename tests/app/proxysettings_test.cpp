// The settings dialog's "代理与节奏" page and the passwords it keeps: through what a user sees,
// against the test's own keyring (see main.cpp), or, in NoKeyringTest, with no keyring at all.

#include "app/messagebox.h"
#include "app/proxypasswords.h"
#include "app/settingform.h"
#include "core/keyring.h"
#include "core/proxies.h"
#include "core/settingkeys.h"
#include "proxyservers.h"
#include "store/rankdb.h"
#include "testserver.h"
#include "testsupport.h"
#include "text/inifile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

void typeLine(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// On the box itself: a check box in a wide cell takes no click beside its text.
void tick(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

void typeSpin(QSpinBox* box, const QString& text) {
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

// A program folder's "Setting.ini" and the dialog over it, on its proxy page.
struct Dialog {
    explicit Dialog(const QByteArray& stored = {}) {
        if (!stored.isEmpty())
            writeFileBytes(path(), stored);
        form = std::make_unique<TSettingForm>(settings, nullptr);
        form->show();
        auto* pages = control<QTabWidget>("PageControl1");
        pages->setCurrentWidget(control<QWidget>("TabSheet4"));
    }
    QString path() const { return dir.filePath(QStringLiteral("Setting.ini")); }
    QByteArray file() const { return readFileBytes(path()); }
    template <typename T> T* control(const char* name) { return findControl<T>(form.get(), name); }
    QStringList listed() {
        auto* list = control<QTableWidget>("ProxyList");
        QStringList rows;
        for (int row = 0; row < list->rowCount(); ++row)
            rows << list->item(row, 0)->text();
        return rows;
    }
    void add(const QString& line, bool toKeyring) {
        typeLine(control<QLineEdit>("ProxyLine"), line);
        auto* box = control<QCheckBox>("ProxyToKeyring");
        if (box->isEnabled() && box->isChecked() != toKeyring)
            tick(box);
        click(form.get(), "ProxyAdd");
    }

    QTemporaryDir dir;
    IniFile settings{dir.filePath(QStringLiteral("Setting.ini"))};
    std::unique_ptr<TSettingForm> form;
};

bool keyringUp() {
    return qEnvironmentVariableIsEmpty("MT_KEYRING_NO_SERVICE");
}

} // namespace

class ProxySettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        MessageBox::takeShown();
        if (!keyringUp())
            QSKIP("runs against the test's own keyring");
    }
    void cleanup() { QCOMPARE(MessageBox::takeShown().size(), 0); }

    // A typed line as the list shows it, as the file gets it, and what the keyring holds.
    void typedProxy_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("toKeyring");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("keyring"); // "" for no entry
        QTest::newRow("no user") << "http://10.0.0.1:3128" << true << "http://10.0.0.1:3128"
                                 << QByteArray("Proxy1=http://10.0.0.1:3128\r\n") << "";
        QTest::newRow("user without a password")
            << "socks5://bob@10.0.0.2:1080" << true << "socks5://bob@10.0.0.2:1080"
            << QByteArray("Proxy1=socks5://bob@10.0.0.2:1080\r\n") << "";
        QTest::newRow("password to the keyring")
            << "socks5://bob:pw1@10.0.0.3:1080" << true << "socks5://bob@10.0.0.3:1080"
            << QByteArray("Proxy1=socks5://bob@10.0.0.3:1080\r\n") << "pw1";
        QTest::newRow("encoded password to the keyring")
            << "http://amy:p%40ss%3Aw@10.0.0.4:8080" << true << "http://amy@10.0.0.4:8080"
            << QByteArray("Proxy1=http://amy@10.0.0.4:8080\r\n") << "p@ss:w";
        QTest::newRow("password kept in the line")
            << "http://cat:plain@10.0.0.5:8080" << false << "http://cat:****@10.0.0.5:8080"
            << QByteArray("Proxy1=http://cat:plain@10.0.0.5:8080\r\n") << "";
    }
    void typedProxy() {
        QFETCH(QString, typed);
        QFETCH(bool, toKeyring);
        QFETCH(QString, shown);
        QFETCH(QByteArray, line);
        QFETCH(QString, keyring);
        const QString key = proxySecretKey(*parseProxy(typed));
        deleteSecret(key);
        Dialog dialog;
        dialog.add(typed, toKeyring);
        QCOMPARE(dialog.listed(), QStringList{shown});
        // The password waits for "确定": nothing is stored before.
        QCOMPARE(readSecret(key).status, KeyringStatus::NotFound);
        click(dialog.form.get(), "OKButton");
        const QByteArray file = dialog.file();
        QVERIFY2(file.contains("[Proxy]\r\n" + line), file.constData());
        if (keyring.isEmpty()) {
            QCOMPARE(readSecret(key).status, KeyringStatus::NotFound);
        } else {
            const KeyringAnswer stored = readSecret(key);
            QCOMPARE(stored.status, KeyringStatus::Found);
            QCOMPARE(stored.password, keyring);
            QVERIFY(!file.contains(keyring.toUtf8()));
            QVERIFY(!file.contains(QUrl::toPercentEncoding(keyring)));
        }
        // Opened again, the list shows what the file holds.
        dialog.form = std::make_unique<TSettingForm>(dialog.settings, nullptr);
        QCOMPARE(dialog.listed(), QStringList{shown});
        deleteSecret(key);
    }

    // The keyring is offered only for a typed line with a password.
    void keyringOfferedForAPassword() {
        Dialog dialog;
        auto* line = dialog.control<QLineEdit>("ProxyLine");
        auto* box = dialog.control<QCheckBox>("ProxyToKeyring");
        QVERIFY(!box->isEnabled());
        typeLine(line, "http://u@h:1");
        QVERIFY(!box->isEnabled());
        typeLine(line, "http://u:p@h:1");
        QVERIFY(box->isEnabled());
        QVERIFY(box->isChecked());
    }

    // What the proxies are for, how long one is set aside, the retries, the pauses: read from
    // the file, changed, written.
    void pageRoundTrip() {
        Dialog dialog("[SortQuery]\r\nQuerySleep=1500\r\nQueryPause=100\r\nQueryPauseMax=900\r\n"
                      "ShuffleBatch=0\r\n[Proxy]\r\nUseFor=send\r\nCoolDown=30\r\nRetries=4\r\n"
                      "Proxy1=http://a:1\r\nProxy3=socks5://u@b:2\r\n");
        QCOMPARE(dialog.listed(), (QStringList{"http://a:1", "socks5://u@b:2"}));
        QCOMPARE(dialog.control<QComboBox>("ProxyUseFor")->currentText(),
                 QStringLiteral("外链群发"));
        QCOMPARE(dialog.control<QSpinBox>("ProxyCoolDown")->value(), 30);
        QCOMPARE(dialog.control<QSpinBox>("ProxyRetries")->value(), 4);
        QCOMPARE(dialog.control<QSpinBox>("QuerySleep")->value(), 1500);
        // A missing upper end is the lower one.
        QCOMPARE(dialog.control<QSpinBox>("QuerySleepMax")->value(), 1500);
        QCOMPARE(dialog.control<QSpinBox>("QueryPause")->value(), 100);
        QCOMPARE(dialog.control<QSpinBox>("QueryPauseMax")->value(), 900);
        QVERIFY(!dialog.control<QCheckBox>("ShuffleBatch")->isChecked());

        dialog.control<QComboBox>("ProxyUseFor")->setCurrentIndex(0);
        typeSpin(dialog.control<QSpinBox>("ProxyCoolDown"), "0");
        typeSpin(dialog.control<QSpinBox>("ProxyRetries"), "99");
        typeSpin(dialog.control<QSpinBox>("QuerySleepMax"), "4000");
        tick(dialog.control<QCheckBox>("ShuffleBatch"));
        dialog.control<QTableWidget>("ProxyList")->selectRow(0);
        click(dialog.form.get(), "ProxyRemove");
        click(dialog.form.get(), "OKButton");

        IniFile written(dialog.path());
        QCOMPARE(readProxyLines(written), QStringList{"socks5://u@b:2"});
        const ProxySettings proxies = readProxySettings(written);
        QVERIFY(proxies.forRank && !proxies.forSend);
        QCOMPARE(Settings::ProxyCoolDown.read(written), 0);
        QCOMPARE(Settings::ProxyRetries.read(written), 9); // the second digit is refused
        QCOMPARE(Settings::QuerySleepMax.read(written), 4000);
        QCOMPARE(Settings::QueryPauseMax.read(written), 900);
        QVERIFY(Settings::ShuffleBatch.read(written));
        QVERIFY(dialog.file().contains("UseFor=rank\r\n"));
    }

    // "确定" refuses what cannot be used, naming it, and writes nothing.
    void refusals_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("field"); // a spin edit typed into, or "" for none
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("a line of the file that is no proxy")
            << QByteArray("[Proxy]\r\nProxy1=http://a:1\r\nProxy2=ftp://b:2\r\n") << ""
            << ""
            << "代理“ftp://b:2”无法使用：";
    }
    void refusals() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, message);
        Dialog dialog(stored);
        dialog.control<QTabWidget>("PageControl1")->setCurrentIndex(0);
        click(dialog.form.get(), "OKButton");
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.startsWith(message), qPrintable(shown[0].text));
        QCOMPARE(dialog.file(), stored);
        QCOMPARE(dialog.control<QTabWidget>("PageControl1")->currentWidget(),
                 dialog.control<QWidget>("TabSheet4"));
    }

    // An upper end below its lower one is brought up to it; one the file lacks, left alone,
    // stays unwritten and so follows its lower end.
    void upperEnds_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("line"); // empty: the key is not written
        QTest::newRow("below the lower end: brought up")
            << QByteArray("[SortQuery]\r\nQuerySleep=3000\r\n") << "QuerySleepMax"
            << "1000" << QByteArray("QuerySleepMax=") << QByteArray("QuerySleepMax=3000");
        QTest::newRow("missing and left alone")
            << QByteArray("[SortQuery]\r\nQuerySleep=3000\r\n") << "QuerySleep"
            << "500" << QByteArray("QuerySleepMax=") << QByteArray();
        QTest::newRow("stored and kept")
            << QByteArray("[SortQuery]\r\nQuerySleep=1000\r\nQuerySleepMax=5000\r\n")
            << "QuerySleep"
            << "2000" << QByteArray("QuerySleepMax=") << QByteArray("QuerySleepMax=5000");
        QTest::newRow("stored below a raised lower end: brought up")
            << QByteArray("[SortQuery]\r\nQueryPause=500\r\nQueryPauseMax=800\r\n") << "QueryPause"
            << "900" << QByteArray("QueryPauseMax=") << QByteArray("QueryPauseMax=900");
        QTest::newRow("pause between queries below: brought up")
            << QByteArray("[SortQuery]\r\nQueryPause=500\r\nQueryPauseMax=800\r\n")
            << "QueryPauseMax"
            << "20" << QByteArray("QueryPauseMax=") << QByteArray("QueryPauseMax=500");
    }
    void upperEnds() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, line);
        Dialog dialog(stored);
        typeSpin(dialog.control<QSpinBox>(field.toLatin1().constData()), typed);
        click(dialog.form.get(), "OKButton");
        const QByteArray file = dialog.file();
        if (line.isEmpty())
            QVERIFY2(!file.contains(key), file.constData());
        else
            QVERIFY2(file.contains("\r\n" + line + "\r\n"), file.constData());
    }

    // A typed line that is no proxy is not added.
    void typedLineRefused() {
        Dialog dialog;
        dialog.add("http://nohost", true);
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].text.startsWith(QStringLiteral("“http://nohost”不是可用的代理：")));
        QVERIFY(dialog.listed().isEmpty());
        QCOMPARE(dialog.control<QLineEdit>("ProxyLine")->text(), QStringLiteral("http://nohost"));
    }

    // The shared database's password to the keyring: the file keeps none, and the store finds it
    // there.
    void databasePasswordToKeyring() {
        const QString url = QStringLiteral("postgresql://moting@db.example.lan:5432/moting");
        deleteSecret(databaseSecretKey(url));
        Dialog dialog;
        QVERIFY(dialog.control<QCheckBox>("DatabasePasswordToKeyring")->isChecked());
        typeLine(dialog.control<QLineEdit>("DatabaseUrl"), url);
        typeLine(dialog.control<QLineEdit>("DatabasePassword"), "s3cret");
        click(dialog.form.get(), "OKButton");
        QVERIFY(dialog.file().contains("[Database]\r\nUrl=" + url.toUtf8() + "\r\nPassword=\r\n"));
        QVERIFY(!dialog.file().contains("s3cret"));
        QCOMPARE(readSecret(databaseSecretKey(url)).password, QStringLiteral("s3cret"));
        IniFile written(dialog.path());
        QCOMPARE(rankDatabaseAddress(dialog.dir.path(), written, {}).password,
                 QStringLiteral("s3cret"));
        // A password in the file wins over the keyring's.
        Settings::DatabasePassword.write(written, "infile");
        QCOMPARE(rankDatabaseAddress(dialog.dir.path(), written, {}).password,
                 QStringLiteral("infile"));
        // A password already in the file shows unticked, and stays there.
        dialog.form = std::make_unique<TSettingForm>(dialog.settings, nullptr);
        QVERIFY(!dialog.control<QCheckBox>("DatabasePasswordToKeyring")->isChecked());
        click(dialog.form.get(), "OKButton");
        QVERIFY(dialog.file().contains("Password=infile\r\n"));
        deleteSecret(databaseSecretKey(url));
    }

    // An address without a user has no key the store would read: refused, not lost.
    void databasePasswordWithoutUser() {
        Dialog dialog;
        typeLine(dialog.control<QLineEdit>("DatabaseUrl"), "postgresql://db.example.lan/moting");
        typeLine(dialog.control<QLineEdit>("DatabasePassword"), "s3cret");
        click(dialog.form.get(), "OKButton");
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].text.startsWith(QStringLiteral("数据库地址中没有用户名")));
        QVERIFY(!QFile::exists(dialog.path()));
    }

    // "测试" checks each proxy in the background and shows what it found in its row.
    void testButton() {
        if (!TinyProxy::available())
            QSKIP("tinyproxy is not installed");
        TinyProxy proxy;
        QVERIFY2(proxy.running(), qPrintable(proxy.error()));
        TestServer page;
        const std::string body = "当前 IP：127.0.0.1";
        page.setDefaultResponse(TestResponse::raw("HTTP/1.1 200 OK\r\nContent-Length: " +
                                                  std::to_string(body.size()) + "\r\n\r\n" + body));
        const QByteArray stored = "[Proxy]\r\nCheckUrl=" + QByteArray::fromStdString(page.url()) +
                                  "\r\nProxy1=" + proxy.url().toUtf8() +
                                  "\r\nProxy2=" + deadProxyUrl().toUtf8() + "\r\n";
        Dialog dialog(stored);
        click(dialog.form.get(), "ProxyTest");
        auto* list = dialog.control<QTableWidget>("ProxyList");
        QTRY_VERIFY_WITH_TIMEOUT(list->item(0, 1)->text().startsWith(QStringLiteral("可用")) &&
                                     list->item(1, 1)->text().startsWith(QStringLiteral("失败：")),
                                 60000);
        QVERIFY2(list->item(0, 1)->text().contains(QStringLiteral("对外地址 127.0.0.1")),
                 qPrintable(list->item(0, 1)->text()));
    }

    // Asked for once per proxy, kept in the keyring when ticked; cancelled, the proxy is named.
    void askedPasswords() {
        ProxyEndpoint first = *parseProxy(QStringLiteral("http://ann@10.1.0.1:3128"));
        const QString key = proxySecretKey(first);
        deleteSecret(key);
        QList<ProxyEndpoint> proxies = {first, *parseProxy(QStringLiteral("http://x:y@h:1")), first,
                                        *parseProxy(QStringLiteral("http://zed@h:2"))};
        MessageBox::setNextPassword(QStringLiteral("typed"));
        MessageBox::setNextCheck(true);
        // The second question (zed's) is cancelled: no answer is queued for it.
        const QStringList missing = askProxyPasswords(proxies, nullptr);
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].kind, MessageBox::Kind::Password);
        QCOMPARE(shown[0].text, QStringLiteral("代理 http://ann@10.1.0.1:3128 需要密码："));
        QCOMPARE(shown[0].check, QStringLiteral("保存到系统钥匙串"));
        QCOMPARE(proxies[0].password, QStringLiteral("typed"));
        QCOMPARE(proxies[1].password, QStringLiteral("y"));
        QCOMPARE(proxies[2].password, QStringLiteral("typed"));
        QVERIFY(proxies[3].password.isEmpty());
        QCOMPARE(missing, QStringList{QStringLiteral("http://zed@h:2：没有输入密码")});
        QCOMPARE(readSecret(key).password, QStringLiteral("typed"));
        // Next time the keyring has it: nothing is asked.
        QList<ProxyEndpoint> again = {first};
        QVERIFY(fillProxyPasswords(again).isEmpty());
        QVERIFY(askProxyPasswords(again, nullptr).isEmpty());
        QCOMPARE(again[0].password, QStringLiteral("typed"));
        deleteSecret(key);
    }
};

// Run with MT_KEYRING_NO_SERVICE=1: no session bus, so no keyring.
class NoKeyringTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        MessageBox::takeShown();
        if (keyringUp())
            QSKIP("runs without a keyring (MT_KEYRING_NO_SERVICE=1)");
    }
    void cleanup() {
        MessageBox::setTestMode(true);
        QCOMPARE(MessageBox::takeShown().size(), 0);
    }

    // Declined, nothing is written and the password waits in its row; agreed, it is written
    // plainly. Never dropped.
    void proxyPasswordWithoutKeyring() {
        Dialog dialog;
        dialog.add("socks5://bob:pw1@10.0.0.3:1080", true);
        MessageBox::setTestMode(true, MessageBox::Answer::Cancel);
        click(dialog.form.get(), "OKButton");
        QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.contains(QStringLiteral("没有可用的系统钥匙串服务")),
                 qPrintable(shown[0].text));
        QVERIFY(shown[0].text.contains(QStringLiteral("socks5://bob@10.0.0.3:1080")));
        QVERIFY(!QFile::exists(dialog.path()));

        MessageBox::setTestMode(true, MessageBox::Answer::Ok);
        click(dialog.form.get(), "OKButton");
        QCOMPARE(MessageBox::takeShown().size(), 1);
        QVERIFY(dialog.file().contains("Proxy1=socks5://bob:pw1@10.0.0.3:1080\r\n"));
        QCOMPARE(dialog.listed(), QStringList{"socks5://bob:****@10.0.0.3:1080"});
    }

    void databasePasswordWithoutKeyring() {
        Dialog dialog;
        typeLine(dialog.control<QLineEdit>("DatabaseUrl"), "postgresql://moting@db/m");
        typeLine(dialog.control<QLineEdit>("DatabasePassword"), "s3cret");
        MessageBox::setTestMode(true, MessageBox::Answer::Cancel);
        click(dialog.form.get(), "OKButton");
        QCOMPARE(MessageBox::takeShown().size(), 1);
        QVERIFY(!QFile::exists(dialog.path()));
        MessageBox::setTestMode(true, MessageBox::Answer::Ok);
        click(dialog.form.get(), "OKButton");
        QCOMPARE(MessageBox::takeShown().size(), 1);
        QVERIFY(dialog.file().contains("Password=s3cret\r\n"));
        // The store reads the file's; with no keyring it would have gone on without one.
        IniFile written(dialog.path());
        QCOMPARE(rankDatabaseAddress(dialog.dir.path(), written, {}).password,
                 QStringLiteral("s3cret"));
    }

    // A password asked for serves the run even when the keyring cannot keep it; that is said.
    void askedPasswordNotKept() {
        QList<ProxyEndpoint> proxies = {*parseProxy(QStringLiteral("http://ann@10.1.0.1:3128"))};
        const QStringList before = fillProxyPasswords(proxies);
        QCOMPARE(before.size(), 1);
        QVERIFY(before[0].contains(QStringLiteral("没有可用的系统钥匙串服务")));
        MessageBox::setNextPassword(QStringLiteral("typed"));
        MessageBox::setNextCheck(true);
        QVERIFY(askProxyPasswords(proxies, nullptr).isEmpty());
        QCOMPARE(proxies[0].password, QStringLiteral("typed"));
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1].kind, MessageBox::Kind::Warning);
        QVERIFY(shown[1].text.contains(QStringLiteral("只用于这一次，没有保存")));
    }
};

std::unique_ptr<QObject> makeProxySettingsTest() {
    return std::make_unique<ProxySettingsTest>();
}

std::unique_ptr<QObject> makeNoKeyringTest() {
    return std::make_unique<NoKeyringTest>();
}

#include "proxysettings_test.moc"
