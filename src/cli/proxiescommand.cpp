/*
 * Runs "proxies check". Every proxy in the settings, or only those given with --proxy, is checked
 * at the same time against the check page named in the settings. The results are printed as one
 * table row per proxy, followed by a count of usable and failed ones. The exit code is 1 when any
 * check failed.
 */
#include "cli/commands.h"
#include "cli/output.h"
#include "core/proxies.h"
#include "core/settingkeys.h"
#include "sender/proxycheck.h"
#include "text/apperror.h"
#include "text/codepage.h"
#include "text/inifile.h"

#include <future>
#include <vector>

namespace {

// How long one proxy has to bring the check page; they are checked side by side.
constexpr std::chrono::milliseconds kCheckTimeout{15000};

} // namespace

int runProxies(const Options& o) {
    if (o.args != QStringList{QStringLiteral("check")})
        throw UsageError("use: proxies check [--proxy URL ...]");
    const IniFile settings = settingsFile(o).frozen();
    // Every proxy of the list, whatever it is used for; or only the ones given.
    const QList<ProxyEndpoint> proxies = o.proxies.isEmpty()
                                             ? readProxySettings(settings).proxies
                                             : proxiesForRun(settings, ProxyJob::Send, o.proxies);
    if (proxies.isEmpty())
        throw AppError(QStringLiteral("没有代理可检查: 在 Setting.ini 的 [Proxy] 中写入 "
                                      "Proxy1=http://主机:端口，或用 --proxy URL"));
    const QString checkUrl = gbkToQString(Settings::ProxyCheckUrl.read(settings)).trimmed();
    std::vector<std::future<ProxyCheckResult>> checks;
    checks.reserve(static_cast<size_t>(proxies.size()));
    // Starts one async task per proxy, each with its own copy of the proxy and URL, so slow
    // proxies wait side by side instead of one after another.
    for (const ProxyEndpoint& proxy : proxies)
        checks.push_back(std::async(std::launch::async, [proxy, checkUrl] {
            return checkProxy(proxy, checkUrl, kCheckTimeout);
        }));
    QList<QStringList> rows;
    int failed = 0;
    for (qsizetype i = 0; i < proxies.size(); ++i) {
        // get() is taken in list order, so rows follow the order of the proxy list whatever order
        // the checks end in. A result that took longer blocks only the rows after it.
        const ProxyCheckResult result = checks[static_cast<size_t>(i)].get();
        failed += result.ok ? 0 : 1;
        rows << QStringList{proxies[i].name(),
                            result.ok ? QStringLiteral("可用") : QStringLiteral("失败"),
                            result.address.isEmpty() ? QStringLiteral("—") : result.address,
                            QString::number(result.time.count()), result.error};
    }
    printOut(
        alignedTable({QStringLiteral("代理"), QStringLiteral("结果"), QStringLiteral("出口地址"),
                      QStringLiteral("用时 (ms)"), QStringLiteral("错误")},
                     rows));
    printOut(QStringLiteral("可用 %1 个; 失败 %2 个 (检查页 %3)")
                 .arg(proxies.size() - failed)
                 .arg(failed)
                 .arg(checkUrl));
    // Any single failure makes the command exit 1, so a script can tell that not every proxy
    // answered.
    return failed == 0 ? 0 : 1;
}
