#pragma once

#include "core/proxyendpoint.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Passwords in the desktop's keyring (the Secret Service, or KWallet), under the service name
// "moting-seo". Each call waits for the keyring's answer in an event loop of its own, for a
// bounded time, so it is used from a thread with an event loop: the UI thread of the window or
// of the command line.
enum class KeyringStatus { Found, NotFound, NoService, Failed };

struct KeyringAnswer {
    KeyringStatus status = KeyringStatus::Failed;
    QString password;
    // What went wrong, in words for the user; empty when nothing did.
    QString error;
};

KeyringAnswer readSecret(const QString& key);
// Found when it was stored.
KeyringAnswer writeSecret(const QString& key, const QString& password);
// Found when no entry is left under the key (the Secret Service does not tell one removed from
// one that was never there).
KeyringAnswer deleteSecret(const QString& key);

QString proxySecretKey(const ProxyEndpoint& proxy);
QString databaseSecretKey(const QString& url);
// The digest mail's password: one entry per server and user.
QString mailSecretKey(const QString& server, const QString& user);

// Fills in the keyring's password of each proxy that needs one; returns one line for each proxy
// still without one, saying why.
QStringList fillProxyPasswords(QList<ProxyEndpoint>& proxies);

// Asks a person for the passwords still missing (the window); returns one line for each proxy
// left without one.
using AskProxyPasswords = std::function<QStringList(QList<ProxyEndpoint>&)>;
// Every password a run's proxies need: the line's, else the keyring's, else asked for; AppError
// naming each proxy still without one and why: a run never goes out through a proxy that would
// refuse it.
void resolveProxyPasswords(QList<ProxyEndpoint>& proxies, const AskProxyPasswords& ask = {});
