/*
 * Sends desktop notices through the freedesktop Notify method on the D-Bus session bus, or on the
 * bus given. sendDesktopNotice fires the call and never reads a reply. DesktopNotifier uses
 * asyncCall instead, to learn the id the service assigns, and keeps that id with its click
 * callback. When the service reports the "default" action for a kept id, the callback runs once
 * and is dropped. A close report for an id also drops it. The subscriptions to those two service
 * signals are made on the first notify, and are tried again on later calls until both succeed.
 */
#include "app/desktopnotice.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

QDBusMessage noticeCall(const QString& summary, const QString& body, const QStringList& actions) {
    // The arguments follow the Notify signature: app name, replaces id 0 (a new notice), no icon,
    // summary, the HTML-escaped body, actions, hints, and timeout -1 (the server's default).
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("moting-seo"));
    // Normal urgency: the window asks for attention too.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar{1}));
    // Servers may read the body as simple markup.
    call << QStringLiteral("墨汀高效SEO综合工具") << uint{0} << QString() << summary
         << body.toHtmlEscaped() << actions << hints << int{-1};
    return call;
}

} // namespace

bool sendDesktopNotice(const QString& summary, const QString& body, const QDBusConnection& bus) {
    if (!bus.isConnected())
        return false;
    // send only queues the message and returns whether that worked; no reply is awaited.
    return bus.send(noticeCall(summary, body, {}));
}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus) {}

bool DesktopNotifier::notify(const QString& summary, const QString& body,
                             std::function<void()> onClick) {
    if (!m_bus.isConnected())
        return false;
    if (!m_listening) {
        // Qt D-Bus names the slot a bus signal reaches by its signature; there is no other form.
        m_listening = m_bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"),
                                    this, SLOT(actionInvoked(uint, QString))) &&
                      m_bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"),
                                    this, SLOT(notificationClosed(uint, uint)));
    }
    // "default" is the notice's own click; the second word is its label where one is shown.
    auto* watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(
            noticeCall(summary, body, {QStringLiteral("default"), QStringLiteral("显示窗口")})),
        this);
    // The uint in the reply is the notice's id. It is stored only when the reply is valid and a
    // callback was given. The watcher deletes itself once finished.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, onClick = std::move(onClick)](QDBusPendingCallWatcher* done) {
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isValid() && onClick)
                    m_onClick[reply.value()] = onClick;
                done->deleteLater();
            });
    return true;
}

// Only the notice's own click counts; other action keys are ignored. The callback is copied before
// erase because erase destroys the stored function, and the entry is gone before the callback
// runs.
void DesktopNotifier::actionInvoked(uint id, const QString& action) {
    if (action != QLatin1String("default"))
        return;
    const auto it = m_onClick.find(id);
    if (it == m_onClick.end())
        return;
    const std::function<void()> click = it->second;
    m_onClick.erase(it);
    click();
}

// The signal arrives for notices from any sender; erasing an id that is not in the map does
// nothing.
void DesktopNotifier::notificationClosed(uint id, uint /*reason*/) {
    m_onClick.erase(id);
}
