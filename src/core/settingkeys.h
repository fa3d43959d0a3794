#pragma once

#include "text/inifile.h"

#include <QStringList>
#include <algorithm>
#include <climits>
#include <string_view>

// A whole-number key of "Setting.ini": where it lives, what a missing or malformed value means,
// and the range the program brings a value into before it uses it.
struct IntSetting {
    std::string_view section;
    std::string_view key;
    int defaultValue;
    int min = INT_MIN;
    int max = INT_MAX;

    // As stored, else the default; not brought into the range.
    int read(const IniFile& settings) const {
        return settings.readInteger(section, key, defaultValue);
    }
    // As stored, else this fallback (for a default known only at run time).
    int readOr(const IniFile& settings, int fallback) const {
        return settings.readInteger(section, key, fallback);
    }
    int readInRange(const IniFile& settings) const { return clamp(read(settings)); }
    int clamp(int value) const { return std::clamp(value, min, max); }
    void write(IniFile& settings, int value) const { settings.writeInteger(section, key, value); }
};

struct BoolSetting {
    std::string_view section;
    std::string_view key;
    bool defaultValue;

    bool read(const IniFile& settings) const {
        return settings.readBool(section, key, defaultValue);
    }
    void write(IniFile& settings, bool value) const { settings.writeBool(section, key, value); }
};

// A text key, read as it is stored (GBK), else the default.
struct TextSetting {
    std::string_view section;
    std::string_view key;
    std::string_view defaultValue;

    Text read(const IniFile& settings) const {
        return settings.readText(section, key, Text(defaultValue));
    }
    void write(IniFile& settings, const Text& value) const {
        settings.writeText(section, key, value);
    }
};

// Every key the program reads or writes, each declared here once. The section [Engines] is the
// engine table's: its keys are named after the engines (see loadEngineProfiles).
namespace Settings {

// [Setting]: the backlink sender.
inline constexpr IntSetting ThreadCount{"Setting", "ThreadCount", 8, 1, 20};
inline constexpr IntSetting SendCount{"Setting", "SendCount", 2, 1, 100};
inline constexpr BoolSetting AllowHttps{"Setting", "AllowHttps", false};
inline constexpr BoolSetting FollowRedirects{"Setting", "FollowRedirects", false};
// Seconds a whole fetch may take.
inline constexpr IntSetting FetchTimeLimit{"Setting", "FetchTimeLimit", 60, 1, 3600};
// How many bytes of each page a send run reads to prove that it names the site; 0 reads none.
inline constexpr IntSetting VerifyBytes{"Setting", "VerifyBytes", 512 * 1024, 0, 64 * 1024 * 1024};

// [SortQuery]: the rank query.
inline constexpr BoolSetting SortToDB{"SortQuery", "SortToDB", true};
// Milliseconds between two result pages: an hour at most, or a run would seem to hang.
inline constexpr IntSetting QuerySleep{"SortQuery", "QuerySleep", 2000, 0, 3600 * 1000};
// The longest of those pauses: each is drawn at random between QuerySleep and this. Missing (or
// below QuerySleep), it is QuerySleep: every pause the same.
inline constexpr IntSetting QuerySleepMax{"SortQuery", "QuerySleepMax", 2000, 0, 3600 * 1000};
// Milliseconds between the end of one query to an engine and the first page of the next query to
// the same engine, drawn between QueryPause and QueryPauseMax (missing: QueryPause).
inline constexpr IntSetting QueryPause{"SortQuery", "QueryPause", 0, 0, 3600 * 1000};
inline constexpr IntSetting QueryPauseMax{"SortQuery", "QueryPauseMax", 0, 0, 3600 * 1000};
// A batch asks each engine for its keywords in a shuffled order, not in the list's.
inline constexpr BoolSetting ShuffleBatch{"SortQuery", "ShuffleBatch", true};
// Results looked at.
inline constexpr IntSetting Depth{"SortQuery", "Depth", 500, 1, 1000};
// Results asked for a page; the engine's own largest page size applies as well.
inline constexpr IntSetting PageSize{"SortQuery", "PageSize", 10, 1, 100};
// Seconds a batch waits for a person to pass a verification page before it skips the query as
// blocked; 0 waits for as long as it takes.
inline constexpr IntSetting VerificationWait{"SortQuery", "VerificationWait", 0, 0, 86400};
// Seconds a result page may take to load.
inline constexpr IntSetting PageTimeout{"SortQuery", "PageTimeout", 60, 1, 3600};
// Kilobytes of the last result page kept in "temp.txt": a page of any size leaves a file of at
// most this much; 0 keeps the file empty.
inline constexpr IntSetting TempFileLimit{"SortQuery", "TempFileLimit", 1024, 0, 65536};
// Results a scan keeps loading for, after every site is found, to keep that many in the day's
// result list; 0 keeps what the ranks needed loaded.
inline constexpr IntSetting SnapshotDepth{"SortQuery", "SnapshotDepth", 0, 0, 100};
// Days a result list is kept; older ones are removed at start-up.
inline constexpr IntSetting SnapshotDays{"SortQuery", "SnapshotDays", 400, 1, 36500};

// [Window]: the main window's place and size (0: as designed).
inline constexpr IntSetting WindowLeft{"Window", "Left", 0};
inline constexpr IntSetting WindowTop{"Window", "Top", 0};
inline constexpr IntSetting WindowWidth{"Window", "Width", 0};
inline constexpr IntSetting WindowHeight{"Window", "Height", 0};
inline constexpr BoolSetting WindowMaximized{"Window", "Maximized", false};
// The tab shown last: 0 "外链群发", 1 "排名查询".
inline constexpr IntSetting WindowTab{"Window", "Tab", 0, 0, 1};

// [Database]: where the rank history lives. An empty Url means "Sort.mdb" in the program folder;
// postgresql://user@host:port/dbname a shared PostgreSQL database, whose password is the
// PostgreSQL client's own (PGPASSWORD, ~/.pgpass) unless Password gives one.
inline constexpr TextSetting DatabaseUrl{"Database", "Url", ""};
inline constexpr TextSetting DatabasePassword{"Database", "Password", ""};
// How long a batch worker's claim on a query holds without being renewed, in seconds: a worker
// that died gives its queries back after this long.
inline constexpr IntSetting ClaimLease{"Database", "LeaseSeconds", 600, 5, 86400};

// [Proxy]: proxies the browser and the send workers go through, one a line (Proxy1, Proxy2,
// ...: see proxies.h). UseFor: "rank", "send", or "both".
inline constexpr TextSetting ProxyUseFor{"Proxy", "UseFor", "both"};
// Minutes a proxy that failed, or whose page was a verification page, is set aside.
inline constexpr IntSetting ProxyCoolDown{"Proxy", "CoolDown", 10, 0, 24 * 60};
// How many more proxies a rank query tries after the first failed it.
inline constexpr IntSetting ProxyRetries{"Proxy", "Retries", 2, 0, 10};
// The page a proxy's check loads: one that answers with the address it sees.
inline constexpr TextSetting ProxyCheckUrl{"Proxy", "CheckUrl", "http://myip.ipip.net/"};

// [Schedule]: the batch list run by itself (schedule.h): on or off, the time of day (HH:MM) and
// the days of the week (1 Monday to 7 Sunday, "1,2,3,4,5").
inline constexpr BoolSetting ScheduleEnabled{"Schedule", "Enabled", false};
inline constexpr TextSetting ScheduleTime{"Schedule", "Time", "06:00"};
inline constexpr TextSetting ScheduleDays{"Schedule", "Days", "1,2,3,4,5,6,7"};

// [Alerts]: what moved in a day's ranks that a batch run tells by mail. Places of a drop or rise
// (0: not told), the tops whose entering or leaving is told ("3,10"), a ranking page that is
// another one, a query blocked or failed on every try of the day.
inline constexpr IntSetting AlertDropAtLeast{"Alerts", "DropAtLeast", 0, 0, 1000};
inline constexpr IntSetting AlertRiseAtLeast{"Alerts", "RiseAtLeast", 0, 0, 1000};
inline constexpr TextSetting AlertTopLevels{"Alerts", "TopLevels", ""};
inline constexpr BoolSetting AlertUrlChanged{"Alerts", "UrlChanged", false};
inline constexpr BoolSetting AlertFailures{"Alerts", "Failures", false};

// [Mail]: the digest after a batch run, through the user's SMTP server: smtp://host:port (with
// STARTTLS unless StartTls=0) or smtps://host:port (TLS from the start). To: addresses separated
// by commas. Always: a digest after every batch, not only one that raised an alert. CaFile: the
// authorities the server's certificate is verified against; empty, the system's.
inline constexpr TextSetting MailServer{"Mail", "Server", ""};
inline constexpr BoolSetting MailStartTls{"Mail", "StartTls", true};
inline constexpr TextSetting MailUser{"Mail", "User", ""};
inline constexpr TextSetting MailPassword{"Mail", "Password", ""};
inline constexpr TextSetting MailFrom{"Mail", "From", ""};
inline constexpr TextSetting MailTo{"Mail", "To", ""};
inline constexpr BoolSetting MailAlways{"Mail", "Always", false};
inline constexpr TextSetting MailCaFile{"Mail", "CaFile", ""};

// Every whole-number key, for the check of the values a file holds.
inline constexpr const IntSetting* kIntSettings[] = {
    &ThreadCount,   &SendCount,    &FetchTimeLimit,   &VerifyBytes,      &QuerySleep,
    &Depth,         &PageSize,     &PageTimeout,      &TempFileLimit,    &VerificationWait,
    &WindowLeft,    &WindowTop,    &WindowWidth,      &WindowHeight,     &ClaimLease,
    &SnapshotDepth, &SnapshotDays, &QuerySleepMax,    &QueryPause,       &QueryPauseMax,
    &ProxyCoolDown, &ProxyRetries, &AlertDropAtLeast, &AlertRiseAtLeast,
};

} // namespace Settings

// One line for each whole-number key whose value the program does not take as written, saying
// what it uses instead: "Setting.ini [SortQuery] QuerySleep=2000000000 is out of range (0 to
// 3600000); 3600000 is used". Empty when every value is taken as written. Throws as reads do.
QStringList settingsWarnings(const IniFile& settings);
