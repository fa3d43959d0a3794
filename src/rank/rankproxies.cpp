#include "rank/rankproxies.h"

#include "core/proxies.h"
#include "core/settingkeys.h"
#include "text/apperror.h"
#include "text/inifile.h"

std::shared_ptr<ProxyRotation> rankProxies(const IniFile& settings, const QStringList& given,
                                           const std::shared_ptr<ProxyRotation>& kept,
                                           const AskProxyPasswords& ask) {
    QList<ProxyEndpoint> proxies = proxiesForRun(settings, ProxyJob::Rank, given);
    if (proxies.isEmpty())
        return {};
    for (const ProxyEndpoint& p : proxies) {
        if (p.scheme == ProxyEndpoint::Scheme::Socks5 && !p.user.isEmpty())
            throw AppError(QStringLiteral("浏览器不支持带用户名的 SOCKS5 代理 %1：排名查询请用 "
                                          "http 代理，或不带用户名的 SOCKS5 代理")
                               .arg(p.name()));
    }
    resolveProxyPasswords(proxies, ask);
    if (kept && kept->proxies() == proxies)
        return kept;
    return std::make_shared<ProxyRotation>(
        proxies, std::chrono::minutes(Settings::ProxyCoolDown.readInRange(settings)));
}

int rankProxyRetries(const IniFile& settings) {
    return Settings::ProxyRetries.readInRange(settings);
}
