#pragma once

#include "core/proxyendpoint.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class IniFile;

// "http://host:port", "socks5://user@host:port" or "http://user:password@host:port" (the
// password %-encoded where it holds ":", "@" or "/"); socks5h:// is read as socks5://. Empty
// when it is none, with why.
std::optional<ProxyEndpoint> parseProxy(const QString& text, QString* why = nullptr);

// The [Proxy] section: the list and what it is used for.
struct ProxySettings {
    QList<ProxyEndpoint> proxies;
    bool forRank = true;
    bool forSend = true;
    std::chrono::minutes coolDown{10};
    int retries = 2;
};

// The first key of the list is Proxy1; a gap ends nothing, a line left empty is passed over.
inline constexpr int kMaxProxies = 100;

// Throws AppError naming a line that is no proxy, and as reads do.
ProxySettings readProxySettings(const IniFile& settings);
// The list's lines as written (for the settings dialog), without the empty ones.
QStringList readProxyLines(const IniFile& settings);
// Writes the lines as Proxy1... and empties the keys after them; AppError, and nothing written,
// for more than kMaxProxies.
void writeProxyLines(IniFile& settings, const QStringList& lines);
// The list a run goes through: the [Proxy] list when it is meant for the job, or the ones given
// for the run (--proxy), which win; AppError for a line that is no proxy.
QList<ProxyEndpoint> proxiesForRun(const IniFile& settings, ProxyJob job, const QStringList& given);

// Proxies taken in turn, one set aside for a while when it fails. Safe on any thread: send
// workers share one. Its mutex is a leaf: nothing else is locked while it is held.
class ProxyRotation {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Tally {
        long long jobs = 0;
        long long failures = 0;
        int setAside = 0;
        QString lastError;
    };

    explicit ProxyRotation(QList<ProxyEndpoint> proxies, std::chrono::milliseconds coolDown,
                           Clock clock = {});

    bool empty() const { return m_proxies.empty(); }
    size_t size() const { return static_cast<size_t>(m_proxies.size()); }
    const ProxyEndpoint& at(size_t i) const { return m_proxies[static_cast<qsizetype>(i)]; }
    const QList<ProxyEndpoint>& proxies() const { return m_proxies; }

    // The next proxy in turn that is not set aside; none when every one is.
    std::optional<size_t> next();
    // Sets the proxy aside for the cool-down (or till a later end already set).
    void setAside(size_t i, const QString& why);
    bool isSetAside(size_t i) const;
    // How long until the first proxy set aside comes back; zero when one is free.
    std::chrono::milliseconds waitForNext() const;
    // A job done through proxy i, and whether it failed there.
    void count(size_t i, bool failed, const QString& error = {});
    std::vector<Tally> tallies() const;
    // "http://a:1 已搁置 10 分钟: 连接被拒绝"
    QString setAsideLine(size_t i) const;

private:
    std::chrono::steady_clock::time_point now() const;

    const QList<ProxyEndpoint> m_proxies;
    const std::chrono::milliseconds m_coolDown;
    const Clock m_clock;
    mutable std::mutex m_lock;
    size_t m_turn = 0;
    std::vector<std::chrono::steady_clock::time_point> m_backAt;
    std::vector<Tally> m_tallies;
};
