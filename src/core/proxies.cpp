#include "core/proxies.h"

#include "core/settingkeys.h"
#include "text/apperror.h"
#include "text/codepage.h"
#include "text/inifile.h"

#include <QUrl>
#include <algorithm>
#include <string>

std::optional<ProxyEndpoint> parseProxy(const QString& text, QString* why) {
    auto refuse = [why](const QString& reason) -> std::optional<ProxyEndpoint> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const QString trimmed = text.trimmed();
    if (!trimmed.contains(QStringLiteral("://")))
        return refuse(QStringLiteral("它应写成 http://主机:端口 或 socks5://主机:端口"));
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return refuse(QStringLiteral("它不是有效的地址"));
    ProxyEndpoint p;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http"))
        p.scheme = ProxyEndpoint::Scheme::Http;
    else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        p.scheme = ProxyEndpoint::Scheme::Socks5;
    else
        return refuse(QStringLiteral("只支持 http:// 和 socks5:// 代理"));
    p.host = url.host();
    if (p.host.isEmpty())
        return refuse(QStringLiteral("没有主机名"));
    if (url.port() <= 0)
        return refuse(QStringLiteral("没有端口"));
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return refuse(QStringLiteral("代理地址不能带路径"));
    if (url.hasQuery() || url.hasFragment())
        return refuse(QStringLiteral("代理地址不能带查询或片段"));
    p.port = url.port();
    p.user = url.userName(QUrl::FullyDecoded);
    // "user:@host" gives an empty password on purpose.
    p.passwordInLine = trimmed.section(QStringLiteral("://"), 1)
                           .section(QLatin1Char('@'), 0, -2)
                           .contains(QLatin1Char(':'));
    p.password = url.password(QUrl::FullyDecoded);
    if (!p.user.isEmpty() || !p.passwordInLine)
        return p;
    return refuse(QStringLiteral("有密码却没有用户名"));
}

namespace {

std::string proxyKey(int n) {
    return "Proxy" + std::to_string(n);
}

} // namespace

QStringList readProxyLines(const IniFile& settingsFile) {
    const IniFile settings = settingsFile.frozen();
    QStringList lines;
    for (int n = 1; n <= kMaxProxies; ++n) {
        const QString line = gbkToQString(settings.readText("Proxy", proxyKey(n), {})).trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

void writeProxyLines(IniFile& settings, const QStringList& lines) {
    // Refused whole: the lines after the last key would be dropped without a word.
    if (lines.size() > kMaxProxies)
        throw AppError(QStringLiteral("A proxy list holds at most %1 lines, not %2")
                           .arg(kMaxProxies)
                           .arg(lines.size()));
    const IniFile before = settings.frozen();
    for (int n = 1; n <= kMaxProxies; ++n) {
        const auto i = static_cast<qsizetype>(n - 1);
        const Text line = i < lines.size()
                              ? qStringToGbkStrict(lines[i].trimmed(), QStringLiteral("A proxy"))
                              : Text();
        // Only the keys that change: the file is written once a key.
        if (before.readText("Proxy", proxyKey(n), {}) != line)
            settings.writeText("Proxy", proxyKey(n), line);
    }
}

ProxySettings readProxySettings(const IniFile& settingsFile) {
    const IniFile settings = settingsFile.frozen();
    ProxySettings s;
    for (int n = 1; n <= kMaxProxies; ++n) {
        const QString line = gbkToQString(settings.readText("Proxy", proxyKey(n), {})).trimmed();
        if (line.isEmpty())
            continue;
        QString why;
        const std::optional<ProxyEndpoint> p = parseProxy(line, &why);
        if (!p)
            throw AppError(QStringLiteral("Setting.ini [Proxy] %1 不是可用的代理: %2")
                               .arg(QString::fromStdString(proxyKey(n)), why));
        // The same proxy twice would only take two turns.
        if (!s.proxies.contains(*p))
            s.proxies << *p;
    }
    const QString use = gbkToQString(Settings::ProxyUseFor.read(settings)).trimmed().toLower();
    s.forRank = use != QLatin1String("send");
    s.forSend = use != QLatin1String("rank");
    s.coolDown = std::chrono::minutes(Settings::ProxyCoolDown.readInRange(settings));
    s.retries = Settings::ProxyRetries.readInRange(settings);
    return s;
}

QList<ProxyEndpoint> proxiesForRun(const IniFile& settings, ProxyJob job,
                                   const QStringList& given) {
    if (!given.isEmpty()) {
        QList<ProxyEndpoint> list;
        for (const QString& line : given) {
            QString why;
            const std::optional<ProxyEndpoint> p = parseProxy(line, &why);
            if (!p)
                throw AppError(QStringLiteral("--proxy %1 不是可用的代理: %2").arg(line, why));
            if (!list.contains(*p))
                list << *p;
        }
        return list;
    }
    const ProxySettings s = readProxySettings(settings);
    if (job == ProxyJob::Rank ? !s.forRank : !s.forSend)
        return {};
    return s.proxies;
}

ProxyRotation::ProxyRotation(QList<ProxyEndpoint> proxies, std::chrono::milliseconds coolDown,
                             Clock clock)
    : m_proxies(std::move(proxies)), m_coolDown(coolDown), m_clock(std::move(clock)),
      m_backAt(static_cast<size_t>(m_proxies.size())),
      m_tallies(static_cast<size_t>(m_proxies.size())) {}

std::chrono::steady_clock::time_point ProxyRotation::now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

std::optional<size_t> ProxyRotation::next() {
    const auto at = now();
    const std::lock_guard lock(m_lock);
    for (size_t tried = 0; tried < m_backAt.size(); ++tried) {
        const size_t i = m_turn;
        m_turn = (m_turn + 1) % m_backAt.size();
        if (m_backAt[i] <= at)
            return i;
    }
    return std::nullopt;
}

void ProxyRotation::setAside(size_t i, const QString& why) {
    const auto at = now();
    const std::lock_guard lock(m_lock);
    if (i >= m_backAt.size())
        return;
    m_backAt[i] = std::max(m_backAt[i], at + m_coolDown);
    ++m_tallies[i].setAside;
    if (!why.isEmpty())
        m_tallies[i].lastError = why;
}

bool ProxyRotation::isSetAside(size_t i) const {
    const auto at = now();
    const std::lock_guard lock(m_lock);
    return i < m_backAt.size() && m_backAt[i] > at;
}

std::chrono::milliseconds ProxyRotation::waitForNext() const {
    const auto at = now();
    const std::lock_guard lock(m_lock);
    if (m_backAt.empty())
        return {};
    const auto soonest = *std::min_element(m_backAt.begin(), m_backAt.end());
    return soonest <= at ? std::chrono::milliseconds(0)
                         : std::chrono::ceil<std::chrono::milliseconds>(soonest - at);
}

void ProxyRotation::count(size_t i, bool failed, const QString& error) {
    const std::lock_guard lock(m_lock);
    if (i >= m_tallies.size())
        return;
    Tally& t = m_tallies[i];
    ++t.jobs;
    if (failed) {
        ++t.failures;
        if (!error.isEmpty())
            t.lastError = error;
    }
}

std::vector<ProxyRotation::Tally> ProxyRotation::tallies() const {
    const std::lock_guard lock(m_lock);
    return m_tallies;
}

QString ProxyRotation::setAsideLine(size_t i) const {
    const std::lock_guard lock(m_lock);
    if (i >= m_tallies.size())
        return {};
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(m_coolDown).count();
    return QStringLiteral("代理 %1 已搁置 %2 分钟: %3")
        .arg(m_proxies[static_cast<qsizetype>(i)].name())
        .arg(minutes)
        .arg(m_tallies[i].lastError);
}
