#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <map>

// A notice on the desktop, through the freedesktop notification service, for a person away from
// the window. It is sent without waiting for an answer: a desktop without the service, or a bus
// that hangs, costs the run nothing. False when there is no bus to send it on. The body is plain
// text (a site's name is never read as markup).
bool sendDesktopNotice(const QString& summary, const QString& body,
                       const QDBusConnection& bus = QDBusConnection::sessionBus());

// Notices a person can click: a click on one (the service's default action) calls what was
// given with it, such as showing the window. Lives on the UI thread, as long as its notices may
// be clicked.
class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    explicit DesktopNotifier(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                             QObject* parent = nullptr);

    // As sendDesktopNotice, with onClick for a click on it.
    bool notify(const QString& summary, const QString& body, std::function<void()> onClick);

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    bool m_listening = false;
    std::map<uint, std::function<void()>> m_onClick;
};
