// The desktop notice reaches a notification service on a bus of the test's own (a real
// dbus-daemon), and costs nothing where there is none.
#include "app/desktopnotice.h"
#include "testsupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>
#include <memory>

namespace {

// What a desktop's notification service is asked, recorded.
class NoticeService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList received;
    QVariantMap hints;
    QStringList actions;

private:
    uint m_id = 40;

public slots:
    uint Notify(const QString& app, uint /*replaces*/, const QString& /*icon*/,
                const QString& summary, const QString& body, const QStringList& actionsGiven,
                const QVariantMap& hintsGiven, int /*expires*/) {
        received = {app, summary, body};
        hints = hintsGiven;
        actions = actionsGiven;
        return ++m_id;
    }
};

} // namespace

class DesktopNoticeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        m_daemon = std::make_unique<QProcess>();
        m_daemon->start(daemon,
                        {QStringLiteral("--session"), QStringLiteral("--nofork"),
                         QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        QVERIFY(m_daemon->waitForStarted(10000));
        QVERIFY(m_daemon->waitForReadyRead(10000));
        m_address = QString::fromUtf8(m_daemon->readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase() {
        QDBusConnection::disconnectFromBus(QStringLiteral("notice-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notice-sender"));
        if (m_daemon) {
            m_daemon->kill();
            m_daemon->waitForFinished(10000);
        }
    }

    // A site's name in the body is shown as written, not as markup the server may read.
    void noticeReachesTheService() {
        QDBusConnection service =
            QDBusConnection::connectToBus(m_address, QStringLiteral("notice-service"));
        QVERIFY(service.isConnected());
        NoticeService notices;
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notices,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

        const QDBusConnection sender =
            QDBusConnection::connectToBus(m_address, QStringLiteral("notice-sender"));
        QVERIFY(sendDesktopNotice(QStringLiteral("排名查询需要验证"),
                                  QStringLiteral("<b>a&b.example.com</b> 等待验证"), sender));
        QTRY_COMPARE_WITH_TIMEOUT(notices.received.size(), 3, 10000);
        QCOMPARE(notices.received[1], QStringLiteral("排名查询需要验证"));
        QCOMPARE(notices.received[2],
                 QStringLiteral("&lt;b&gt;a&amp;b.example.com&lt;/b&gt; 等待验证"));
        QCOMPARE(notices.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("moting-seo"));
    }

    // A click on a run's notice (the service's default action) brings the window back: the
    // notice's own call, not another's, and once.
    void aClickedNoticeCallsBack() {
        // The name is free once the test before has let it go.
        QDBusConnection::disconnectFromBus(QStringLiteral("notice-service"));
        QDBusConnection service =
            QDBusConnection::connectToBus(m_address, QStringLiteral("click-service"));
        NoticeService notices;
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notices,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
        const QDBusConnection sender =
            QDBusConnection::connectToBus(m_address, QStringLiteral("click-sender"));
        DesktopNotifier notifier(sender);
        QStringList clicked;
        QVERIFY(notifier.notify(QStringLiteral("排名查询完成"), QStringLiteral("▲3 ▼2"),
                                [&clicked] { clicked << QStringLiteral("first"); }));
        QTRY_COMPARE_WITH_TIMEOUT(notices.received.value(1), QStringLiteral("排名查询完成"), 10000);
        QCOMPARE(notices.actions.value(0), QStringLiteral("default"));
        QVERIFY(notifier.notify(QStringLiteral("定时查询完成"), QStringLiteral("▲0 ▼1"),
                                [&clicked] { clicked << QStringLiteral("second"); }));
        QTRY_COMPARE_WITH_TIMEOUT(notices.received.value(1), QStringLiteral("定时查询完成"), 10000);
        // Both ids are known to the notifier once their answers are in.
        QTest::qWait(200);
        auto invoke = [&service](uint id, const QString& action) {
            QDBusMessage signal = QDBusMessage::createSignal(
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
            signal << id << action;
            QVERIFY(service.send(signal));
        };
        invoke(42, QStringLiteral("default")); // the second notice
        QTRY_COMPARE_WITH_TIMEOUT(clicked, QStringList{QStringLiteral("second")}, 10000);
        invoke(41, QStringLiteral("other"));   // not a click on the notice
        invoke(42, QStringLiteral("default")); // that one is done
        invoke(41, QStringLiteral("default"));
        QTRY_COMPARE_WITH_TIMEOUT(clicked.size(), 2, 10000);
        QCOMPARE(clicked, (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
        QDBusConnection::disconnectFromBus(QStringLiteral("click-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("click-sender"));
    }

    void noBusNoNotice() {
        const QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("notice-none"));
        QVERIFY(!sendDesktopNotice(QStringLiteral("a"), QStringLiteral("b"), none));
        QDBusConnection::disconnectFromBus(QStringLiteral("notice-none"));
    }

private:
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
};

std::unique_ptr<QObject> makeDesktopNoticeTest() {
    return std::make_unique<DesktopNoticeTest>();
}

#include "desktopnotice_test.moc"
