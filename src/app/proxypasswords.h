#pragma once

#include "core/proxyendpoint.h"

#include <QList>
#include <QStringList>

class QWidget;

// Asks for the password of each proxy that still needs one (in neither its line nor the
// keyring), with the offer to keep it in the keyring; a proxy named twice is asked for once.
// Returns one line for each proxy left without one.
QStringList askProxyPasswords(QList<ProxyEndpoint>& proxies, QWidget* parent);
