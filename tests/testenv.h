#pragma once

// What several test programs share about the machine they run on: an environment variable set
// for one test, and the crontab of a user of the tests' own.
#include <QByteArray>
#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <memory>
#include <optional>
#include <unistd.h>

// Sets an environment variable for one test and puts the old value back.
class EnvOverride {
public:
    EnvOverride(const char* name, const QByteArray& value)
        : m_name(name),
          m_old(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                : std::nullopt) {
        qputenv(name, value);
    }
    ~EnvOverride() {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

// The real crontab of a user made for the tests (as root; a test that needs it is skipped
// otherwise). ctest runs tests side by side, so one at a time holds it, for as long as its lock
// lives.
namespace testcron {

inline constexpr char kUser[] = "mt-crontest";

inline bool available() {
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("crontab")).isEmpty())
        return false;
    QProcess id;
    id.start(QStringLiteral("id"), {QString::fromLatin1(kUser)});
    if (id.waitForFinished() && id.exitCode() == 0)
        return true;
    return QProcess::execute(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-s"),
                                                         QStringLiteral("/usr/sbin/nologin"),
                                                         QString::fromLatin1(kUser)}) == 0;
}

inline std::unique_ptr<QLockFile> lock() {
    auto held = std::make_unique<QLockFile>(
        QDir::temp().filePath(QStringLiteral("%1.lock").arg(QLatin1String(kUser))));
    held->setStaleLockTime(0);
    held->lock();
    return held;
}

// As `crontab -l` prints it; empty for none.
inline QByteArray read() {
    QProcess list;
    list.start(QStringLiteral("crontab"),
               {QStringLiteral("-u"), QString::fromLatin1(kUser), QStringLiteral("-l")});
    list.waitForFinished();
    return list.exitCode() == 0 ? list.readAllStandardOutput() : QByteArray();
}

// A null crontab removes the user's.
inline void write(const QByteArray& crontab) {
    QProcess set;
    const QString user = QString::fromLatin1(kUser);
    if (crontab.isNull()) {
        set.start(QStringLiteral("crontab"), {QStringLiteral("-u"), user, QStringLiteral("-r")});
    } else {
        set.start(QStringLiteral("crontab"), {QStringLiteral("-u"), user, QStringLiteral("-")});
        set.write(crontab);
        set.closeWriteChannel();
    }
    set.waitForFinished();
}

} // namespace testcron
