#pragma once

#include <QDBusConnection>
#include <QString>

// A notice on the desktop, through the freedesktop notification service, for a person away from
// the window. It is sent without waiting for an answer: a desktop without the service, or a bus
// that hangs, costs the run nothing. False when there is no bus to send it on. The body is plain
// text (a site's name is never read as markup).
bool sendDesktopNotice(const QString& summary, const QString& body,
                       const QDBusConnection& bus = QDBusConnection::sessionBus());
