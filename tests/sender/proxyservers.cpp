/*
 * Starts real tinyproxy and microsocks processes for the tests, each listening on a free loopback
 * port, with its configuration and output kept in its own temporary folder. ProxyProcess::start
 * takes a callback that builds the arguments for a given port, spawns the program and polls until
 * the port accepts a connection. It tries a new port when the program ends at once. stop ends the
 * process with SIGTERM, then SIGKILL, and the destructor runs it too. The url methods give the
 * proxy URL the sender parses, and deadProxyUrl names a loopback port where nothing listens.
 */
#include "proxyservers.h"

#include "../loopbackport.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// posix_spawn takes the environment as an argument; passing environ gives the child the test's own
// environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// How long a proxy may take to accept its first connection, and how often that is tried.
constexpr auto kStartLimit = 5s;
// With a 5 s limit and 20 ms between tries, a start is checked about 250 times before it gives up.
constexpr auto kStartPoll = 20ms;
// A port taken by another program between picking and binding it: a new one is tried.
constexpr int kStartTries = 3;

bool accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Percent-encodes both parts and ends with "@", so user "u" and password "p w" give "u:p%20w@"; an
// empty user gives no credentials, whatever the password.
QString credentials(const QString& user, const QString& password) {
    if (user.isEmpty())
        return {};
    return QString::fromUtf8(QUrl::toPercentEncoding(user)) + QLatin1Char(':') +
           QString::fromUtf8(QUrl::toPercentEncoding(password)) + QLatin1Char('@');
}

} // namespace

// Stops a process that is still running, so each proxy ends with its test object.
ProxyProcess::~ProxyProcess() {
    stop();
}

QString ProxyProcess::output() const {
    QFile file(m_dir.filePath(QStringLiteral("output.txt")));
    // Returns the program's collected stdout and stderr, or empty text if the file cannot be
    // opened.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool ProxyProcess::start(const QString& program,
                         const std::function<QStringList(uint16_t)>& arguments) {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    if (!QFileInfo(program).isExecutable()) {
        m_error = QStringLiteral("%1 is not installed").arg(program);
        return false;
    }
    const std::string outputPath = m_dir.filePath(QStringLiteral("output.txt")).toStdString();
    for (int attempt = 0; attempt < kStartTries; ++attempt) {
        // Each attempt takes a fresh port; 0 means none could be found, and start gives up at
        // once.
        const uint16_t port = freeLoopbackPort();
        if (port == 0) {
            m_error = QStringLiteral("no free loopback port");
            return false;
        }
        std::vector<std::string> words{program.toStdString()};
        // The callback runs again on each attempt because the configuration depends on the port.
        for (const QString& word : arguments(port))
            words.push_back(word.toStdString());
        // argv points into the strings in words, which must stay alive and unchanged until
        // posix_spawn returns; the list ends with nullptr, as exec requires.
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child reads nothing and appends both of its outputs to output.txt, so the messages
        // from every attempt stay for the error text.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        // argv[0] is the program's full path, which posix_spawn uses without searching PATH.
        const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            m_pid = -1;
            m_error = QStringLiteral("cannot start %1").arg(program);
            return false;
        }
        const auto limit = std::chrono::steady_clock::now() + kStartLimit;
        bool exited = false;
        while (std::chrono::steady_clock::now() < limit) {
            int status = 0;
            // With WNOHANG, waitpid returns the pid only once the child has ended; reaping it here
            // and setting m_pid to -1 makes a later stop do nothing.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                exited = true;
                m_pid = -1;
                break;
            }
            if (accepts(port)) {
                m_port = port;
                return true;
            }
            std::this_thread::sleep_for(kStartPoll);
        }
        // A program still running that never accepted is stopped and not retried; only one that
        // ended by itself gets another port.
        if (!exited) {
            stop();
            m_error =
                QStringLiteral("%1 did not accept connections in time: %2").arg(program, output());
            return false;
        }
        // Kept as the error only if all three attempts end this way.
        m_error = QStringLiteral("%1 ended at its start: %2").arg(program, output());
    }
    return false;
}

void ProxyProcess::stop() {
    // m_pid is -1 after a failed start or an earlier stop, so a second call returns here.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    // Bounded: a proxy that ignores SIGTERM is killed.
    const auto limit = std::chrono::steady_clock::now() + 2s;
    int status = 0;
    // waitpid with WNOHANG returns 0 while the child runs, checked every 10 ms for up to 2 s.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        // Past the limit, SIGKILL is sent and a blocking waitpid reaps the child.
        if (std::chrono::steady_clock::now() > limit) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    // m_port goes back to 0 together with the process.
    m_pid = -1;
    m_port = 0;
}

bool TinyProxy::available() {
    return QFileInfo(QString::fromLatin1(kProgram)).isExecutable();
}

TinyProxy::TinyProxy(QString name, QString user, QString password) : m_name(std::move(name)) {
    const QString config = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
    // The lambda captures by reference; start calls it inside this constructor, while user,
    // password and config are still in scope, and it rewrites the config file for each port tried.
    start(QString::fromLatin1(kProgram), [&](uint16_t port) {
        QString text = QStringLiteral("Port %1\n"
                                      "Listen 127.0.0.1\n"
                                      "Timeout 30\n"
                                      "MaxClients 200\n"
                                      "Allow 127.0.0.1\n"
                                      "LogLevel Warning\n"
                                      "DisableViaHeader Yes\n"
                                      "AddHeader \"X-Via-Proxy\" \"%2\"\n")
                           .arg(port)
                           .arg(m_name);
        if (!user.isEmpty())
            text += QStringLiteral("BasicAuth %1 %2\n").arg(user, password);
        QFile file(config);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
        // In the foreground, its log on standard error: nothing written outside the folder.
        return QStringList{QStringLiteral("-d"), QStringLiteral("-c"), config};
    });
}

QString TinyProxy::url(const QString& user, const QString& password) const {
    return QStringLiteral("http://%1%2:%3")
        .arg(credentials(user, password), QStringLiteral("127.0.0.1"))
        .arg(port());
}

bool MicroSocks::available() {
    return QFileInfo(QString::fromLatin1(kProgram)).isExecutable();
}

MicroSocks::MicroSocks(QString user, QString password, QString bindAddress) {
    start(QString::fromLatin1(kProgram), [&](uint16_t port) {
        QStringList words{QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                          QString::number(port)};
        if (!user.isEmpty())
            words << QStringLiteral("-u") << user << QStringLiteral("-P") << password;
        if (!bindAddress.isEmpty())
            words << QStringLiteral("-b") << bindAddress;
        return words;
    });
}

QString MicroSocks::url(const QString& user, const QString& password) const {
    return QStringLiteral("socks5://%1%2:%3")
        .arg(credentials(user, password), QStringLiteral("127.0.0.1"))
        .arg(port());
}

// The port was free when picked and nothing is started on it, so a connection to it is refused.
uint16_t deadProxyPort() {
    return freeLoopbackPort();
}

QString deadProxyUrl(const QString& scheme) {
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(deadProxyPort());
}
