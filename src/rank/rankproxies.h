#pragma once

#include "core/keyring.h"

#include <QStringList>
#include <memory>

class IniFile;
class ProxyRotation;

// The proxies a rank run goes through: those given for the run (--proxy), else the [Proxy]
// list when it serves rank queries; null when there are none. kept: the rotation of an
// earlier run, kept on when it holds the same proxies, so its turn and the proxies it set aside
// carry over. Passwords come from the lines, the keyring, else ask. Throws AppError for a line
// that is no proxy, a password that is missing, and a SOCKS5 proxy with a user, which the
// browser cannot use.
std::shared_ptr<ProxyRotation> rankProxies(const IniFile& settings, const QStringList& given,
                                           const std::shared_ptr<ProxyRotation>& kept = {},
                                           const AskProxyPasswords& ask = {});
// [Proxy] Retries.
int rankProxyRetries(const IniFile& settings);
