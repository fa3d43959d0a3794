#pragma once

// A real SMTP server for tests: aiosmtpd on loopback (tests/modules/smtpserver.py), saving each
// message it takes into a folder of its own; and a loopback port where nothing listens. A test
// program that uses them defines MT_MODULES_TEST_DIR.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

class MailServer {
public:
    struct Options {
        // mode: starttls, smtps or plain; a login it asks for when a user is given.
        Options(QString mode = QStringLiteral("starttls"), QString user = {}, QString password = {})
            : mode(std::move(mode)), user(std::move(user)), password(std::move(password)) {}
        QString mode;
        QString user;
        QString password;
        QString certFile; // for starttls and smtps
        QString keyFile;
    };

    explicit MailServer(const Options& options) {
        QStringList args{QStringLiteral(MT_MODULES_TEST_DIR "/smtpserver.py"),
                         QStringLiteral("--mode"), options.mode, QStringLiteral("--out"),
                         m_out.path()};
        if (!options.certFile.isEmpty())
            args << QStringLiteral("--cert") << options.certFile << QStringLiteral("--key")
                 << options.keyFile;
        if (!options.user.isEmpty())
            args << QStringLiteral("--user") << options.user << QStringLiteral("--password")
                 << options.password;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), args);
        if (m_process.waitForStarted(10000) && m_process.waitForReadyRead(20000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~MailServer() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    MailServer(const MailServer&) = delete;
    MailServer& operator=(const MailServer&) = delete;

    static bool available() {
        return QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                 {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")}) == 0;
    }

    int port() const { return m_port; }
    // The n-th message taken (from 1), and its envelope as JSON; empty when none.
    QString message(int n) const { return m_out.filePath(QStringLiteral("message%1.eml").arg(n)); }
    QString envelope(int n) const {
        QFile file(m_out.filePath(QStringLiteral("message%1.json").arg(n)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    int count() const {
        return static_cast<int>(
            QDir(m_out.path()).entryList({QStringLiteral("*.eml")}, QDir::Files).size());
    }

private:
    QTemporaryDir m_out;
    QProcess m_process;
    int m_port = 0;
};

// A loopback port where nothing listens: bound and kept, so no other server takes it.
class DeadPort {
public:
    DeadPort() : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~DeadPort() { close(m_fd); }
    DeadPort(const DeadPort&) = delete;
    DeadPort& operator=(const DeadPort&) = delete;
    int port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
};
