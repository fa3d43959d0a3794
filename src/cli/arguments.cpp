/*
 * Turns the program's command-line words into Options, driven throughout by the static command
 * table. commandAt finds the command word before any parsing. parseArguments then registers help,
 * verbose, dir and only that command's options with a QCommandLineParser, and usageText prints the
 * table's synopses followed by kCommon. Every rejected input throws UsageError through refuse with
 * this program's own message. nonUtf8ArgumentError and hasVerboseOption read the raw words and
 * need no parse.
 */
#include "cli/arguments.h"

#include "core/proxies.h"
#include "text/codepage.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The name is written without dashes and is compared with what the user typed once its dashes are
// stripped.
struct OptionInfo {
    const char* name;
    const char* valueName; // nullptr: a switch
};

// The synopsis is printed verbatim by usageText; options is every option the parser accepts for
// this command besides help, verbose and dir.
struct CommandInfo {
    const char* name;
    const char* synopsis; // the lines of the overall usage
    std::vector<OptionInfo> options;
};

// Every command with its own options, in the order the usage lists them.
const std::vector<CommandInfo>& commands() {
    // Built once on the first call. Options such as db and proxy repeat across rows because each
    // row is the whole list registered for its command, and an option absent from a row is refused
    // for that command.
    static const std::vector<CommandInfo> commands = {
        {"rank",
         "  rank SITE KEYWORD [--engine ENGINE|all]  find SITE's rank for KEYWORD; ENGINE: baidu,\n"
         "                                          sogou, haosou or an engine added in "
         "Setting.ini\n"
         "       [--device pc|mobile|all]           on the desktop page (pc, the default), the\n"
         "                                          phone page, or both\n",
         {{"engine", "ENGINE"}, {"device", "DEVICE"}, {"db", "URL"}, {"proxy", "URL"}}},
        {"batch",
         "  batch                                   run the standing batch list of Sort.mdb\n"
         "  batch --worker NAME                     work the day's batch queries of a shared\n"
         "                                          database with other workers: each query\n"
         "                                          is taken by one of them\n"
         "  batch --status                          the day's progress of the workers\n",
         {{"worker", "NAME"}, {"status", nullptr}, {"db", "URL"}, {"proxy", "URL"}}},
        {"send",
         "  send [--threads N] [--passes N]         send the site list through SL.txt\n"
         "  send --verify [--threads N]             fetch again each URL of the last SendLog.txt\n"
         "                                          and tell whether its page still names the\n"
         "                                          site (VerifyReport.csv)\n"
         "       [--proxy URL ...]                  through these proxies instead of the\n"
         "                                          [Proxy] list (http://[user:pass@]host:port\n"
         "                                          or socks5://...); SendProxyReport.csv\n",
         {{"threads", "N"}, {"passes", "N"}, {"verify", nullptr}, {"proxy", "URL"}}},
        {"history",
         "  history [--limit N] [--csv | --xlsx FILE] [--device pc|mobile|all]\n"
         "                                          the newest rank results, of the desktop\n"
         "                                          page, the phone page or both (all, the\n"
         "                                          default)\n"
         "  history --chart FILE --site SITE --keyword KEYWORD [--device pc|mobile|all]\n"
         "                                          draw SITE's ranks for KEYWORD (one line per\n"
         "                                          engine and device, the phone's dashed) into\n"
         "                                          a PNG file\n"
         "  history --import FILE                   add the rows of an exported history CSV that\n"
         "                                          the history lacks\n"
         "  history --serp --keyword KEYWORD [--engine ENGINE] [--device pc|mobile]\n"
         "          [--date YYYY-MM-DD] [--csv]     the result list a scan of KEYWORD saw on\n"
         "                                          that day (default: the newest list; the\n"
         "                                          desktop page; baidu), each place's move\n"
         "                                          since the list before\n",
         {{"limit", "N"},
          {"csv", nullptr},
          {"xlsx", "FILE"},
          {"chart", "FILE"},
          {"site", "SITE"},
          {"keyword", "KEYWORD"},
          {"import", "FILE"},
          {"device", "DEVICE"},
          {"serp", nullptr},
          {"engine", "ENGINE"},
          {"date", "YYYY-MM-DD"},
          {"db", "URL"}}},
        {"competitors",
         "  competitors --site SITE [--days N] [--csv]\n"
         "                                          the hosts that stood above SITE in the\n"
         "                                          stored result lists of the last N days\n"
         "                                          (default 30, at most 3650)\n",
         {{"site", "SITE"}, {"days", "N"}, {"csv", nullptr}, {"db", "URL"}}},
        {"sites", "  sites add URL | sites list              the site list (Url.txt)\n", {}},
        {"proxies",
         "  proxies check [--proxy URL ...]         fetch [Proxy] CheckUrl through each proxy of\n"
         "                                          the list (or the ones given) and tell which\n"
         "                                          work and the address the page saw\n",
         {{"proxy", "URL"}}},
        {"schedule",
         "  schedule show                           the daily batch run: on or off, its time and\n"
         "                                          days, where it is installed, the next run\n"
         "                                          and the last run's result\n"
         "  schedule set --time HH:MM [--days 1-5|1,3,5|mon,tue|daily]\n"
         "                                          run the batch list at that time on those\n"
         "                                          days (a systemd user timer, else a crontab\n"
         "                                          line)\n"
         "  schedule off                            remove the daily run\n",
         {{"time", "HH:MM"}, {"days", "DAYS"}}},
        {"templates",
         "  templates check [--threads N]           fetch each link template of SL.txt once, with\n"
         "                                          the first site it suits, and say which work;\n"
         "                                          writes no SendLog.txt\n",
         {{"threads", "N"}}},
    };
    return commands;
}

// Exact, case-sensitive match; an empty or unknown name gives nullptr, which usageText and
// parseArguments treat as no command.
const CommandInfo* findCommand(const QString& name) {
    for (const CommandInfo& command : commands())
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

// The raw string begins with a line break, so after a synopsis ending in a newline it leaves one
// blank line.
const char kCommon[] = R"(
options for every command:
  --dir DIR     the program folder (Setting.ini, Url.txt, SL.txt, Sort.mdb, ...);
                default: this program's folder if it may be written,
                else ~/.local/share/moting-seo
  --verbose     the status-line texts and the browser's own log messages on
                standard error
  --proxy URL   (rank, batch, send, proxies) a proxy for this run instead of
                the [Proxy] list of Setting.ini; repeat it for more
  --db URL      (rank, batch, history, competitors) the rank database:
                postgresql://user@host:port/dbname for a shared one, its password
                from PGPASSWORD or ~/.pgpass; default: [Database] Url of
                Setting.ini, else Sort.mdb
  --help        this text

exit codes: 0 done (every query ranked or not found), 1 error, 2 wrong usage,
            3 a query was blocked by a verification page, 4 a query failed,
            130 interrupted (Ctrl+C), 143 terminated (SIGTERM))";

// Every usage error leaves through this throw; the text goes into the exception as UTF-8 via
// toStdString.
[[noreturn]] void refuse(const QString& text) {
    throw UsageError(text.toStdString());
}

// Accepts only what QString::toInt reads as an int: "12" gives 12, while "12x", "" or a number
// beyond int range fail, e.g. --threads needs a whole number, not "abc".
int toNumber(const QString& option, const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        refuse(QStringLiteral("%1 needs a whole number, not \"%2\"").arg(option, text));
    return value;
}

// The parser reports names without dashes; this restores the usual form, "v" giving "-v" and
// "limit" giving "--limit".
QString dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The position of the command: the first word that is no option and no option's value.
qsizetype commandAt(const QStringList& words) {
    // Example: for --dir /tmp rank a.com kw, --dir takes a value, so /tmp is skipped and the
    // result is 2; for --dir=/tmp rank, rank is found at 1.
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        // Everything after -- is positional, so the word right after it is the command; a trailing
        // -- gives -1.
        if (w == QLatin1String("--"))
            return i + 1 < words.size() ? i + 1 : -1;
        if (!w.startsWith(QLatin1Char('-')))
            return i;
        // Options that take a value, of any command: their value is no command.
        const QString name = w.mid(w.startsWith(QLatin1String("--")) ? 2 : 1);
        // A --name=value word carries its own value, so the next word is not skipped.
        if (name.contains(QLatin1Char('=')))
            continue;
        // A value option of any command counts, since the command is not known yet: --engine baidu
        // rank still finds rank.
        bool takesValue = name == QLatin1String("dir");
        for (const CommandInfo& command : commands())
            for (const OptionInfo& option : command.options)
                takesValue = takesValue || (name == QLatin1String(option.name) && option.valueName);
        // When a value option is the last word, i passes the end and the loop returns -1.
        if (takesValue)
            ++i;
    }
    return -1;
}

// An argument as the error shows it: what is UTF-8 as text, every other byte, and every
// control character (a terminal would obey it), as \xNN.
QString shownArgument(std::string_view bytes) {
    QString shown;
    while (!bytes.empty()) {
        // invalidUtf8At gives npos when the rest is valid, and the minimum turns that into the
        // whole remainder. Example: for a, b, byte 0xFF, c, the first pass shows ab and names
        // 0xFF, and the second shows c and stops.
        const size_t bad = std::min(invalidUtf8At(bytes), bytes.size());
        for (const QChar c : QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bad)))
            shown += c.unicode() < 0x20 || c.unicode() == 0x7F
                         ? byteName(static_cast<unsigned char>(c.unicode()))
                         : QString(c);
        // The valid part reached the end of the argument, so no bad byte is left to name.
        if (bad == bytes.size())
            break;
        // Only the offending byte is named; decoding resumes right after it.
        shown += byteName(static_cast<unsigned char>(bytes[bad]));
        bytes.remove_prefix(bad + 1);
    }
    return shown;
}

} // namespace

// Skips argv[0] and reports only the first argument that is not UTF-8, naming its first bad byte
// apart from the whole argument; an empty QString means every argument decoded.
QString nonUtf8ArgumentError(int argc, const char* const argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view bytes(argv[i]);
        const size_t bad = invalidUtf8At(bytes);
        if (bad != std::string_view::npos)
            return QStringLiteral("The argument \"%1\" is not UTF-8: it holds the byte %2")
                .arg(shownArgument(bytes), byteName(static_cast<unsigned char>(bytes[bad])));
    }
    return {};
}

// Works without the parser, so verbosity is known even when parsing fails; -v and --verbose count
// only before a --, since later words are positional.
bool hasVerboseOption(const QStringList& words) {
    for (const QString& w : words) {
        if (w == QLatin1String("--"))
            return false;
        if (w == QLatin1String("--verbose") || w == QLatin1String("-v"))
            return true;
    }
    return false;
}

// An unknown or empty name gives every synopsis in table order; a known name gives that command's
// synopsis alone. Both end with kCommon.
QString usageText(const QString& name) {
    const CommandInfo* command = findCommand(name);
    if (!command) {
        QString text = QStringLiteral("usage: moting-seo-cli COMMAND [options]\n\ncommands:\n");
        for (const CommandInfo& c : commands())
            text += QString::fromUtf8(c.synopsis);
        return text + QString::fromUtf8(kCommon);
    }
    QString text = QStringLiteral("usage: moting-seo-cli %1 [options]\n\n")
                       .arg(QString::fromLatin1(command->name)) +
                   QString::fromUtf8(command->synopsis);
    return text + QString::fromUtf8(kCommon);
}

// The command word is taken out first, so positional arguments are only the command's own. An
// unknown command comes back with its arguments for the caller to report, and any other failure
// throws UsageError.
Options parseArguments(const QStringList& words) {
    Options o;
    const qsizetype at = commandAt(words);
    QStringList rest = words;
    if (at >= 0)
        o.command = rest.takeAt(at);
    const CommandInfo* command = findCommand(o.command);

    QCommandLineParser parser;
    // Options after positionals still count, so rank a.com kw --engine all works.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption verbose(QStringList{QStringLiteral("v"), QStringLiteral("verbose")});
    const QCommandLineOption dir(QStringLiteral("dir"), {}, QStringLiteral("DIR"));
    parser.addOptions({help, verbose, dir});
    // Without a known command only help, verbose and dir are registered, so any other option is an
    // error.
    if (command)
        for (const OptionInfo& option : command->options)
            parser.addOption(option.valueName
                                 ? QCommandLineOption(QString::fromLatin1(option.name), {},
                                                      QString::fromLatin1(option.valueName))
                                 : QCommandLineOption(QString::fromLatin1(option.name)));
    // QCommandLineParser::parse expects the program name as its first element.
    if (!parser.parse(QStringList{QStringLiteral("moting-seo-cli")} + rest)) {
        // The parser's own texts, in the words this program has always used.
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().first();
            // A name found in some other command's table gets a message naming this command, e.g.
            // rank takes no option --limit; a name in no table gets unknown option --foo.
            for (const CommandInfo& other : commands())
                for (const OptionInfo& option : other.options)
                    if (command && name == QLatin1String(option.name))
                        refuse(
                            QStringLiteral("%1 takes no option %2").arg(o.command, dashed(name)));
            refuse(QStringLiteral("unknown option %1").arg(dashed(name)));
        }
        const QString error = parser.errorText();
        const qsizetype quote = error.indexOf(QLatin1Char('\''));
        // Keeps the text between the first and last single quote: Missing value after '--engine'.
        // becomes --engine needs a value.
        if (error.startsWith(QLatin1String("Missing value after")) && quote >= 0)
            refuse(
                QStringLiteral("%1 needs a value")
                    .arg(error.mid(quote + 1, error.lastIndexOf(QLatin1Char('\'')) - quote - 1)));
        refuse(error);
    }
    o.verbose = parser.isSet(verbose);
    o.dir = parser.value(dir);
    // Help outranks every later check. The old command name goes into args, so --help alone gives
    // args of one empty string, which usageText turns into the overall usage.
    if (parser.isSet(help)) {
        o.args = QStringList{o.command};
        o.command = QStringLiteral("help");
        return o;
    }
    if (o.command.isEmpty())
        refuse(QStringLiteral("no command"));
    o.args = parser.positionalArguments();
    if (!command)
        return o; // said by the caller, with the usage of all
    // Only the command's own options are asked for: the parser warns of any other name.
    auto isSet = [&](const char* name) {
        return std::any_of(
                   command->options.begin(), command->options.end(),
                   [name](const OptionInfo& o) { return std::strcmp(o.name, name) == 0; }) &&
               parser.isSet(QString::fromLatin1(name));
    };
    auto value = [&](const char* name) {
        return isSet(name) ? parser.value(QString::fromLatin1(name)) : QString();
    };
    // value() gives an empty QString for an unset option, so the string fields below are empty
    // when their option is absent; the others keep their Options defaults.
    if (isSet("engine"))
        o.engine = value("engine");
    if (isSet("device"))
        o.device = value("device");
    else if (o.command == QLatin1String("history") && !isSet("serp"))
        o.device = QStringLiteral("all"); // a rank asks the desktop page; the history shows all
    if (isSet("threads"))
        o.threads = toNumber(QStringLiteral("--threads"), value("threads"));
    if (isSet("passes"))
        o.passes = toNumber(QStringLiteral("--passes"), value("passes"));
    // A negative limit is clamped: --limit -5 gives 0.
    if (isSet("limit"))
        o.limit = std::max(0, toNumber(QStringLiteral("--limit"), value("limit")));
    o.csv = isSet("csv");
    o.xlsx = value("xlsx");
    o.chart = value("chart");
    o.site = value("site");
    o.keyword = value("keyword");
    o.importFile = value("import");
    o.serp = isSet("serp");
    o.date = value("date");
    // History accepts --engine and --date only together with --serp.
    if (o.command == QLatin1String("history") && !o.serp && (isSet("engine") || isSet("date")))
        refuse(QStringLiteral("history takes --engine and --date with --serp only"));
    o.time = value("time");
    // The schedule's --days are days of the week, the competitors' a number of days.
    if (o.command == QLatin1String("schedule")) {
        // The schedule's days are kept unparsed here; only a blank value such as "  " is refused.
        o.weekdays = value("days");
        if (isSet("days") && o.weekdays.trimmed().isEmpty())
            refuse(QStringLiteral("--days needs the days of the week, as 1-5, 1,3,5 or mon,tue"));
    } else if (isSet("days")) {
        // Example: --days 0 or --days 4000 are refused with the number quoted, while --days 30
        // sets 30.
        o.days = toNumber(QStringLiteral("--days"), value("days"));
        if (*o.days < 1 || *o.days > 3650)
            refuse(QStringLiteral("--days needs a number from 1 to 3650, not %1").arg(*o.days));
    }
    o.db = value("db");
    if (isSet("proxy")) {
        // values() returns every repetition of --proxy in order, and the first that parseProxy
        // rejects stops parsing with its reason.
        o.proxies = parser.values(QStringLiteral("proxy"));
        for (const QString& proxy : o.proxies)
            if (QString why; !parseProxy(proxy, &why))
                refuse(QStringLiteral("--proxy %1 不是可用的代理: %2").arg(proxy, why));
    }
    o.worker = value("worker");
    o.status = isSet("status");
    o.verify = isSet("verify");
    if (o.verify && isSet("passes"))
        refuse(QStringLiteral("send --verify takes no --passes: each logged URL is fetched once"));
    // isSet is true for --worker "  ", but the trimmed name is empty, so it is refused.
    if (isSet("worker") && o.worker.trimmed().isEmpty())
        refuse(QStringLiteral("--worker needs a name"));
    if (isSet("worker") && o.status)
        refuse(QStringLiteral("batch takes --worker or --status, not both"));
    return o;
}
