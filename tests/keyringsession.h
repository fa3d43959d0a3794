#pragma once

// A session bus of the test's own with an unlocked keyring (gnome-keyring's Secret Service) in a
// temporary home, so keyring tests never touch the user's keyring. The bus and the keyring end
// when the test process does, after it: the shell that holds them waits on a pipe from this
// process, and so a bus that closes under the process's own connections never ends it early.

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

namespace keyringsession {

// The shell holding the bus: kept where the program can reach it to its end, never deleted
// (that would end the bus while this process still talks on it).
inline QProcess* g_session = nullptr;

// Points this process at a bus that does not exist: every keyring call meets no service.
inline void useNoBus() {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/moting-seo-test-bus");
}

// Starts the bus and the keyring and points this process's session bus at them; call before
// anything in the process uses the session bus. False, with why, when it cannot be had here.
inline bool start(QString* why) {
    for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            *why = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
            return false;
        }
    QTemporaryDir home;
    home.setAutoRemove(false); // the shell removes it once the keyring has ended
    if (!home.isValid() || !QDir(home.path()).mkpath(QStringLiteral("run"))) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    QFile(home.filePath(QStringLiteral("run")))
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString script = QStringLiteral(
        "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"\n"
        "printf unlock | gnome-keyring-daemon --unlock --components=secrets --foreground "
        ">/dev/null 2>&1 &\n"
        "keyring=$!\n"
        "cat >/dev/null\n"
        "kill $keyring; wait $keyring; rm -rf \"$HOME\"\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    g_session = new QProcess; // NOLINT: lives as long as the process
    QProcess* session = g_session;
    session->setProcessEnvironment(env);
    session->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    session->start(QStringLiteral("dbus-run-session"),
                   {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script});
    if (!session->waitForStarted()) {
        *why = QStringLiteral("dbus-run-session did not start");
        return false;
    }
    QByteArray line;
    while (!line.endsWith('\n') && session->state() == QProcess::Running)
        if (session->waitForReadyRead(30000))
            line += session->readLine();
        else
            break;
    const QString address = QString::fromUtf8(line.trimmed());
    if (address.isEmpty()) {
        *why = QStringLiteral("the session bus gave no address");
        return false;
    }
    // Ready once the keyring holds its name on the bus.
    const QString probe = QStringLiteral("keyring-session-probe");
    bool ready = false;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(address, probe);
        for (int i = 0; i < 600 && bus.isConnected() && !ready; ++i) {
            ready = bus.interface()
                        ->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
                        .value();
            if (!ready)
                QThread::msleep(50);
        }
    }
    QDBusConnection::disconnectFromBus(probe);
    if (!ready) {
        *why = QStringLiteral("gnome-keyring did not take its name on the bus");
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    return true;
}

} // namespace keyringsession
