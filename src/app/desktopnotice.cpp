#include "app/desktopnotice.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

bool sendDesktopNotice(const QString& summary, const QString& body, const QDBusConnection& bus) {
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("moting-seo"));
    // Normal urgency: the window asks for attention too.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar{1}));
    // Servers may read the body as simple markup.
    call << QStringLiteral("墨汀高效SEO综合工具") << uint{0} << QString() << summary
         << body.toHtmlEscaped() << QStringList() << hints << int{-1};
    return bus.send(call);
}
