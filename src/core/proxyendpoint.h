#pragma once

#include <QString>

// Which work a proxy list serves.
enum class ProxyJob { Rank, Send };

// One proxy: http or socks5, with a user when it asks for one. Header only: the browser module
// takes it as it is.
struct ProxyEndpoint {
    enum class Scheme { Http, Socks5 };
    Scheme scheme = Scheme::Http;
    QString host;
    int port = 0;
    QString user;
    QString password;
    // The line gave the password itself (a machine of one user); otherwise it comes from the
    // system keyring, or is asked for.
    bool passwordInLine = false;

    QString schemeName() const {
        return scheme == Scheme::Socks5 ? QStringLiteral("socks5") : QStringLiteral("http");
    }
    // How the program names the proxy, in lists, messages and the keyring: never its password.
    QString name() const {
        const QString where = host.contains(QLatin1Char(':'))
                                  ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                                  : QStringLiteral("%1:%2").arg(host).arg(port);
        return user.isEmpty() ? QStringLiteral("%1://%2").arg(schemeName(), where)
                              : QStringLiteral("%1://%2@%3").arg(schemeName(), user, where);
    }
    bool needsPassword() const { return !user.isEmpty() && !passwordInLine && password.isEmpty(); }
    friend bool operator==(const ProxyEndpoint&, const ProxyEndpoint&) = default;
};
