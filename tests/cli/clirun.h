#pragma once

// Running the command-line program as its own process, as cron and scripts do, or its commands
// in this process.
#include "cli/commandline.h"
#include "cli/output.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

inline bool browserTestsOff() {
    // The sanitizer run sets this: Chromium's own libraries do not run under it.
    return qEnvironmentVariableIntValue("MT_SKIP_BROWSER_TESTS") == 1;
}

struct Outcome {
    int code = -1; // -1: crashed, or still running when given up on
    QString out;   // standard output, read as UTF-8
    QString err;
};

// Waits for a started program to end (a hung one is killed after timeoutMs, and failed) and
// takes what it printed and its exit code.
inline Outcome finishedOutcome(QProcess& process, const QStringList& args, int timeoutMs) {
    Outcome outcome;
    if (!process.waitForFinished(timeoutMs)) {
        ADD_FAILURE() << "the program did not end: " << args.join(' ').toStdString();
        process.kill();
        process.waitForFinished();
    }
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() == QProcess::NormalExit)
        outcome.code = process.exitCode();
    return outcome;
}

// Runs the program to its end. started sees the process once it runs (to signal it later);
// a hung program is killed after a generous bound, so a fault fails instead of hanging.
// fileSizeLimit: the largest file the program may write (0: no limit), a full disk as the
// program meets it.
inline Outcome runCli(const QStringList& args, const std::function<void(qint64 pid)>& started = {},
                      rlim_t fileSizeLimit = 0) {
    QProcess process;
    if (fileSizeLimit > 0)
        process.setChildProcessModifier([fileSizeLimit] {
            std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    // No display at all, and the program chooses its own platform.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // As cron starts it: no locale set, yet the output is UTF-8.
    env.remove(QStringLiteral("LANG"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // rank and batch run Chromium inside the program. Under AddressSanitizer, LeakSanitizer's
    // exit scan stops every thread and its tracer now and then crashes on Chromium's threads
    // ("Tracer caught signal 11"), failing a run that printed the right output; the other
    // commands keep the leak check, as do AddressSanitizer's other checks.
    if (!args.isEmpty() &&
        (args.first() == QLatin1String("rank") || args.first() == QLatin1String("batch")))
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(MT_CLI_EXECUTABLE), args);
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "cannot start " << MT_CLI_EXECUTABLE;
        return {};
    }
    if (started)
        started(process.processId());
    return finishedOutcome(process, args, 240000);
}

// The same command line run in this process, its output captured: for the cases that end
// before any page or fetch, in milliseconds.
inline Outcome runInProcess(const QStringList& args) {
    const CapturedOutput captured;
    Outcome outcome;
    outcome.code = runCommandLine(args);
    outcome.out = captured.out();
    outcome.err = captured.err();
    return outcome;
}

// The program run as the user nobody, from a copy that user may run (the build tree may be closed
// to it): for a test that runs as root, to whom a file without read permission is readable.
// The folders the program works in must be open to nobody.
inline Outcome runCliAsNobody(const QStringList& args) {
    QTemporaryDir copyDir;
    const QString program = copyDir.filePath(QStringLiteral("moting-seo-cli"));
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    if (!QFile::copy(QStringLiteral(MT_CLI_EXECUTABLE), program) ||
        !QFile::setPermissions(copyDir.path(), open) || !QFile::setPermissions(program, open)) {
        ADD_FAILURE() << "cannot copy " << MT_CLI_EXECUTABLE;
        return {};
    }
    QProcess process;
    process.setChildProcessModifier([] {
        const gid_t nobodyGroup = 65534;
        const uid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(nobodyGroup) != 0 || setuid(nobody) != 0)
            _exit(99);
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("HOME"), copyDir.path());
    process.setProcessEnvironment(env);
    process.start(program, args);
    return finishedOutcome(process, args, 60000);
}

inline std::string show(const Outcome& o) {
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3")
        .arg(o.code)
        .arg(o.out, o.err)
        .toStdString();
}

class ProgramDir {
public:
    ProgramDir() { EXPECT_TRUE(m_dir.isValid()); }
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Every name, a FIFO's, a socket's and a dead link's too.
    QStringList entries() const {
        QStringList names = QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                   QDir::NoDotAndDotDot);
        names.sort(Qt::CaseSensitive);
        return names;
    }
    // The program's arguments with this folder as its program folder.
    QStringList args(QStringList words) const { return words << QStringLiteral("--dir") << path(); }

private:
    QTemporaryDir m_dir;
};
