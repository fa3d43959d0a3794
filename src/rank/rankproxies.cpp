#include "rank/rankproxies.h"

#include "core/proxies.h"
#include "core/settingkeys.h"
#include "text/apperror.h"
#include "text/inifile.h"

std::shared_ptr<ProxyRotation> rankProxies(const IniFile& settings, const QStringList& given,
                                           const std::shared_ptr<ProxyRotation>& kept) {
    const QList<ProxyEndpoint> proxies = proxiesForRun(settings, ProxyJob::Rank, given);
    if (proxies.isEmpty())
        return {};
    for (const ProxyEndpoint& p : proxies) {
        if (p.scheme == ProxyEndpoint::Scheme::Socks5 && !p.user.isEmpty())
            throw AppError(QStringLiteral("浏览器不支持带用户名的 SOCKS5 代理 %1：排名查询请用 "
                                          "http 代理，或不带用户名的 SOCKS5 代理")
                               .arg(p.name()));
        if (p.needsPassword())
            throw AppError(QStringLiteral("代理 %1 需要密码：请在设置中保存到系统钥匙串，或写在 "
                                          "Setting.ini 的代理行中")
                               .arg(p.name()));
    }
    if (kept && kept->proxies() == proxies)
        return kept;
    return std::make_shared<ProxyRotation>(
        proxies, std::chrono::minutes(Settings::ProxyCoolDown.readInRange(settings)));
}

int rankProxyRetries(const IniFile& settings) {
    return Settings::ProxyRetries.readInRange(settings);
}
