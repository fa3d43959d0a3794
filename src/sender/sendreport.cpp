/*
 * Counts a send run's outcomes per template line and turns them into verdicts, summary lines and
 * CSV reports, and removes dead templates from the template file. TemplateTally::add takes one
 * job's result, and merge folds one tally into another. verdict, deadLines and unnamedLines then
 * read the totals. The report writers, the line lists and removeDeadTemplates all pick template
 * lines through isTemplate and index tallies by the same 0-based line number as report.lines.
 */
#include "sender/sendreport.h"

#include "sender/dispenser.h"
#include "text/atomicfile.h"
#include "text/codepage.h"
#include "text/csvtext.h"
#include "text/datafile.h"

#include <QFile>
#include <algorithm>

namespace {

bool isTemplate(const Text& line) {
    return templateDigit(line) >= 0;
}

// The view points into bytes without copying, so it is valid only while that QByteArray lives.
std::string_view viewOf(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

} // namespace

QString verdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Valid:
        return QStringLiteral("有效");
    case Verdict::TextOnly:
        return QStringLiteral("仅文字");
    case Verdict::Unnamed:
        return QStringLiteral("无效");
    case Verdict::Dead:
        return QStringLiteral("失效");
    case Verdict::None:
        break;
    }
    // Verdict::None has no text, so its 判定 cell stays empty.
    return {};
}

// Each call counts one job. Failures are keyed by their reason text, so results that read the same
// share one count. A success whose page was not read adds only to successes.
void TemplateTally::add(const FetchResult& result, const PageProof* page) {
    ++jobs;
    if (!result.ok) {
        ++failures[fetchFailureText(result.failure, result.status)];
        return;
    }
    ++successes;
    if (!page)
        return;
    switch (page->mention) {
    case Mention::Link:
        ++linked;
        nofollow += page->nofollow ? 1 : 0;
        // A linked page that is noindex counts as linked but not valid. With only such pages,
        // verdict gives TextOnly, not Valid.
        valid += page->noindex ? 0 : 1;
        break;
    case Mention::Text:
        ++textOnly;
        break;
    case Mention::None:
        ++unnamed;
        break;
    }
    noindex += page->noindex ? 1 : 0;
}

// A failure's proof is never read: it goes to the page-less overload. Otherwise the reader's
// result is taken once and passed by address for this call only.
void TemplateTally::add(const FetchResult& result, const LinkProof* proof) {
    if (!proof || !result.ok) {
        add(result);
        return;
    }
    const PageProof page = proof->result();
    add(result, &page);
}

// Failure counts add up by reason, so the same reason from two workers becomes one entry.
void TemplateTally::merge(const TemplateTally& other) {
    jobs += other.jobs;
    successes += other.successes;
    for (const auto& [reason, count] : other.failures)
        failures[reason] += count;
    linked += other.linked;
    textOnly += other.textOnly;
    unnamed += other.unnamed;
    nofollow += other.nofollow;
    noindex += other.noindex;
    valid += other.valid;
}

// The first rule that holds wins. For example, jobs 3 and successes 1 with no page read gives
// None. Any job that succeeded and reached no rule below also gives None.
Verdict TemplateTally::verdict() const {
    if (jobs == 0)
        return Verdict::None;
    if (successes == 0)
        return Verdict::Dead;
    if (valid > 0)
        return Verdict::Valid;
    if (linked + textOnly > 0)
        return Verdict::TextOnly;
    if (unnamed > 0)
        return Verdict::Unnamed;
    return Verdict::None;
}

// The strict > keeps the first reason in the map's key order on a tie; with no failures the result
// is an empty reason and 0.
std::pair<QString, int> TemplateTally::commonestFailure() const {
    std::pair<QString, int> best;
    for (const auto& [reason, count] : failures)
        if (count > best.second)
            best = {reason, count};
    return best;
}

// The sums are long long, although each tally's counts are int.
long long SendReport::jobs() const {
    long long total = 0;
    for (const TemplateTally& tally : tallies)
        total += tally.jobs;
    return total;
}

long long SendReport::successes() const {
    long long total = 0;
    for (const TemplateTally& tally : tallies)
        total += tally.successes;
    return total;
}

long long SendReport::validLinks() const {
    long long total = 0;
    for (const TemplateTally& tally : tallies)
        total += tally.valid;
    return total;
}

// Bounded by both vectors; only template lines qualify, by the same Unnamed verdict shown in the
// report.
std::vector<int> SendReport::unnamedLines() const {
    std::vector<int> lines;
    for (size_t i = 0; i < tallies.size() && i < this->lines.size(); ++i)
        if (isTemplate(this->lines[i]) && tallies[i].verdict() == Verdict::Unnamed)
            lines.push_back(static_cast<int>(i));
    return lines;
}

// A line with jobs but no success, which is exactly when verdict gives Dead.
std::vector<int> SendReport::deadLines() const {
    std::vector<int> dead;
    for (size_t i = 0; i < tallies.size() && i < lines.size(); ++i)
        if (isTemplate(lines[i]) && tallies[i].jobs > 0 && tallies[i].successes == 0)
            dead.push_back(static_cast<int>(i));
    return dead;
}

QString sendEndWord(SendEnd end) {
    switch (end) {
    case SendEnd::Stopped:
        return QStringLiteral("已停止");
    case SendEnd::Failed:
        return QStringLiteral("出错中止");
    case SendEnd::Finished:
        break;
    }
    return QStringLiteral("完成");
}

namespace {

QString proxySummary(const SendReport& report) {
    if (report.proxies.empty())
        return {};
    // Counts proxies set aside at least once, not the number of times.
    const auto setAside = std::count_if(report.proxies.begin(), report.proxies.end(),
                                        [](const ProxyTally& p) { return p.setAside > 0; });
    return QStringLiteral("; 代理 %1 个, 搁置 %2 个").arg(report.proxies.size()).arg(setAside);
}

} // namespace

QString sendSummary(const SendReport& report, SendEnd end) {
    QString counts = QStringLiteral("%1: 成功 %2 / 共 %3")
                         .arg(sendEndWord(end))
                         .arg(report.successes())
                         .arg(report.jobs());
    if (report.verified)
        counts += QStringLiteral("; 有效外链 %1").arg(report.validLinks());
    // Dead templates are counted only for a finished run; a cut-short run's zero successes prove
    // nothing.
    if (end != SendEnd::Finished)
        return counts + proxySummary(report);
    return counts + QStringLiteral("; 失效模板 %1 个").arg(report.deadLines().size()) +
           proxySummary(report);
}

QString cleanedSummary(const SendReport& report, int removed) {
    // The dead count is written as 0, since the removed ones are counted in %5 instead. %4
    // receives the valid-links part or nothing.
    return QStringLiteral("%1: 成功 %2 / 共 %3%4; 失效模板 0 个 (已清理 %5 个)")
               .arg(sendEndWord(SendEnd::Finished))
               .arg(report.successes())
               .arg(report.jobs())
               .arg(report.verified ? QStringLiteral("; 有效外链 %1").arg(report.validLinks())
                                    : QString())
               .arg(removed) +
           proxySummary(report);
}

void writeSendReport(const QString& path, const SendReport& report) {
    // The byte-order mark tells spreadsheet programs the file is UTF-8.
    QString csv = QChar(0xFEFF);
    csv +=
        csvLine({QStringLiteral("行号"), QStringLiteral("模板"), QStringLiteral("任务"),
                 QStringLiteral("成功"), QStringLiteral("主要失败原因"), QStringLiteral("次数"),
                 QStringLiteral("链接"), QStringLiteral("仅文字"), QStringLiteral("未提及"),
                 QStringLiteral("nofollow"), QStringLiteral("noindex"), QStringLiteral("判定")}) +
        QStringLiteral("\r\n");
    for (size_t i = 0; i < report.lines.size(); ++i) {
        if (!isTemplate(report.lines[i]))
            continue;
        // A line past the end of tallies gets an empty tally, whose verdict is None and whose 判定
        // text is empty.
        const TemplateTally tally = i < report.tallies.size() ? report.tallies[i] : TemplateTally();
        const auto [reason, count] = tally.commonestFailure();
        // 行号 is 1-based (i + 1). The template text is converted from GBK, and the count cell stays
        // blank when nothing failed.
        QStringList row{QString::number(i + 1),
                        gbkToQString(report.lines[i]),
                        QString::number(tally.jobs),
                        QString::number(tally.successes),
                        reason,
                        count > 0 ? QString::number(count) : QString()};
        if (report.verified)
            row << QString::number(tally.linked) << QString::number(tally.textOnly)
                << QString::number(tally.unnamed) << QString::number(tally.nofollow)
                << QString::number(tally.noindex);
        else
            row << QString() << QString() << QString() << QString() << QString();
        row << verdictText(tally.verdict());
        csv += csvLine(row) + QStringLiteral("\r\n");
    }
    const QByteArray bytes = csv.toUtf8();
    writeFileWhole(path, viewOf(bytes));
}

void writeProxyReport(const QString& path, const std::vector<ProxyTally>& proxies) {
    QString csv = QChar(0xFEFF);
    csv += csvLine({QStringLiteral("代理"), QStringLiteral("任务"), QStringLiteral("失败"),
                    QStringLiteral("搁置"), QStringLiteral("最后的错误")}) +
           QStringLiteral("\r\n");
    for (const ProxyTally& p : proxies)
        csv += csvLine({p.proxy, QString::number(p.jobs), QString::number(p.failures),
                        QString::number(p.setAside), p.lastError}) +
               QStringLiteral("\r\n");
    const QByteArray bytes = csv.toUtf8();
    writeFileWhole(path, viewOf(bytes));
}

int removeDeadTemplates(const QString& path, const SendReport& report, bool alsoUnnamed,
                        int* unnamedRemoved) {
    // read.lines and the raw lines split below are taken to match one for one. The comparison uses
    // read.lines, while the copy written back uses the raw ones.
    const QByteArray old = readDataFile(path);
    // Lines are compared as the run read them (a UTF-8 file's converted to GBK) and kept as
    // the file holds them.
    const FileLines read = readFileLines(old);
    std::string_view raw = viewOf(old);
    Text kept;
    // The 3-byte UTF-8 byte-order mark is kept off the split and put back in front of the kept
    // lines.
    if (read.utf8) {
        raw.remove_prefix(3);
        kept = "\xEF\xBB\xBF";
    }
    const TextList lines = splitFileLines(raw);
    // Each line to go, and whether it is a 无效 one rather than a dead one.
    std::vector<std::pair<Text, bool>> dead;
    for (const int line : report.deadLines())
        dead.emplace_back(report.lines[static_cast<size_t>(line)], false);
    if (alsoUnnamed)
        for (const int line : report.unnamedLines())
            dead.emplace_back(report.lines[static_cast<size_t>(line)], true);
    int removed = 0;
    int unnamed = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The file may have been edited since the run: only a line that still reads as the
        // dead template goes, each dead one once.
        const auto match = std::find_if(dead.begin(), dead.end(), [&](const auto& entry) {
            return entry.first == read.lines[i];
        });
        if (match != dead.end()) {
            unnamed += match->second ? 1 : 0;
            // Each entry removes at most one file line, the first that matches. A second identical
            // line stays unless the report lists it twice.
            dead.erase(match);
            ++removed;
            continue;
        }
        // Every kept line is written with CRLF, whatever ending it had.
        kept += lines[i] + "\r\n";
    }
    if (unnamedRemoved)
        *unnamedRemoved = removed == 0 ? 0 : unnamed;
    if (removed == 0)
        return 0;
    // The untouched old bytes go to "<path>.bak" before the file is replaced. When nothing is
    // removed, neither file is written.
    writeFileWhole(path + QStringLiteral(".bak"), viewOf(old));
    writeFileWhole(path, kept);
    return removed;
}

QString sendProgressText(long long done, long long total, qint64 elapsedMs) {
    QString text = QStringLiteral("%1/%2").arg(done).arg(total);
    // An estimate from the first second or the first few jobs would jump about.
    if (done >= 5 && done < total && elapsedMs >= 1000) {
        const qint64 left =
            static_cast<qint64>(static_cast<double>(elapsedMs) * static_cast<double>(total - done) /
                                static_cast<double>(done) / 1000.0);
        text +=
            QStringLiteral(" · 剩余 %1:%2").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    return text;
}
