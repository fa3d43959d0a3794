#pragma once

#include "core/proxyendpoint.h"

#include <QString>
#include <chrono>

// What a check of one proxy found: whether the check page came through it, the address the
// page saw it come from ("—" when the page names none), how long it took, and why it failed.
struct ProxyCheckResult {
    bool ok = false;
    QString address;
    std::chrono::milliseconds time{0};
    QString error;
};

// Fetches checkUrl (an http or https page that answers with the address it sees) through proxy
// within timeout. Blocks; safe on any thread. A proxy needing a password it lacks fails with the
// reason, without a connection.
ProxyCheckResult checkProxy(const ProxyEndpoint& proxy, const QString& checkUrl,
                            std::chrono::milliseconds timeout);

// The first IPv4 or IPv6 address in text; empty when it holds none.
QString firstAddressIn(const QString& text);
