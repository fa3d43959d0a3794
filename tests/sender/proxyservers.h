#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <sys/types.h>

// Real proxies for tests, each its own process on a free loopback port: started and waited for
// until it accepts connections, stopped when destroyed. A test skips (GTEST_SKIP) when
// available() is false: the program is not installed.
class ProxyProcess {
public:
    virtual ~ProxyProcess();
    ProxyProcess(const ProxyProcess&) = delete;
    ProxyProcess& operator=(const ProxyProcess&) = delete;

    uint16_t port() const { return m_port; }
    // Whether the program runs and accepts connections; when not, error() says why.
    bool running() const { return m_port != 0; }
    const QString& error() const { return m_error; }
    // What the program wrote on its standard output and error so far.
    QString output() const;

protected:
    ProxyProcess() = default;
    // Starts program with the arguments made for a port, retrying with another port when the
    // one picked was taken meanwhile; false with error() set when it never accepts.
    bool start(const QString& program, const std::function<QStringList(uint16_t)>& arguments);
    void stop();

    QTemporaryDir m_dir;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
    QString m_error;
};

// tinyproxy: an HTTP proxy. Each request it passes on carries "X-Via-Proxy: <name>", so a test
// server tells which proxy it came through; with a user it asks for basic authentication.
class TinyProxy : public ProxyProcess {
public:
    static constexpr const char* kProgram = "/usr/bin/tinyproxy";
    static bool available();

    explicit TinyProxy(QString name = QStringLiteral("tinyproxy"), QString user = {},
                       QString password = {});

    const QString& name() const { return m_name; }
    // "http://127.0.0.1:<port>", with "user:password@" when given.
    QString url(const QString& user = {}, const QString& password = {}) const;

private:
    QString m_name;
};

// microsocks: a SOCKS5 proxy, with a user and password when given; bindAddress makes its
// outgoing connections leave from that address (e.g. 127.0.0.3), which a test server sees as
// the peer.
class MicroSocks : public ProxyProcess {
public:
    static constexpr const char* kProgram = "/usr/bin/microsocks";
    static bool available();

    explicit MicroSocks(QString user = {}, QString password = {}, QString bindAddress = {});

    // "socks5://127.0.0.1:<port>", with "user:password@" when given.
    QString url(const QString& user = {}, const QString& password = {}) const;
};

// A loopback port nothing listens on: a connection to it is refused, as to a dead proxy.
uint16_t deadProxyPort();
QString deadProxyUrl(const QString& scheme = QStringLiteral("http"));
