#pragma once

#include "sender/httpfetch.h"
#include "text/text.h"

#include <QString>
#include <map>
#include <vector>

// What a template line's pages prove, as the report says it: 有效 (a page links to the site
// and lets engines index it), 仅文字 (pages name the site, but in no such link), 无效 (pages
// answer but never name it), 失效 (none answers); None when there is nothing to tell (no job,
// or answers whose pages were not read).
enum class Verdict { None, Valid, TextOnly, Unnamed, Dead };
QString verdictText(Verdict verdict);

// What happened to the jobs of one template line in a send run.
struct TemplateTally {
    int jobs = 0;
    int successes = 0;
    std::map<QString, int> failures; // by reason (fetchFailureText)
    // Successes whose page was read for its proof, and what it showed.
    int linked = 0;   // named the site in a link
    int textOnly = 0; // named it as text only
    int unnamed = 0;  // did not name it
    int nofollow = 0; // linked, but every link nofollow
    int noindex = 0;  // marked noindex, named or not
    int valid = 0;    // linked, and not noindex: the backlinks that count

    // page: what the page showed, for a success whose page was read.
    void add(const FetchResult& result, const PageProof* page = nullptr);
    // The same from the reader of the job's page, when it was read.
    void add(const FetchResult& result, const LinkProof* proof);
    void merge(const TemplateTally& other);
    Verdict verdict() const;
    // The commonest reason and its count; the first in order on a tie.
    std::pair<QString, int> commonestFailure() const;
};

// What went through one proxy in a run: each try of a job through it counts (a job its proxy
// failed is tried once more through the next), and each time it was set aside.
struct ProxyTally {
    QString proxy; // its name, never its password
    long long jobs = 0;
    long long failures = 0;
    int setAside = 0;
    QString lastError;
};

// A send run's account by template line: which templates work and which are dead.
struct SendReport {
    TextList lines;                     // "SL.txt" as the run loaded it
    std::vector<TemplateTally> tallies; // by line; lines that are no template stay empty

    // The pages were read for their proof (VerifyBytes above 0).
    bool verified = false;
    // By proxy, in the list's order; empty when the run went through none.
    std::vector<ProxyTally> proxies;

    long long jobs() const;
    long long successes() const;
    long long validLinks() const;
    // Lines that are templates, had jobs in the run and never succeeded (0-based).
    std::vector<int> deadLines() const;
    // Lines whose pages answered but never named the site (verdict 无效).
    std::vector<int> unnamedLines() const;
};

// How a send run ended: every job handed out, stopped on request (the button, Ctrl+C), or
// ended by a file that could not be written.
enum class SendEnd { Finished, Stopped, Failed };

// "完成", "已停止" or "出错中止".
QString sendEndWord(SendEnd end);

// "完成: 成功 N / 共 M; 有效外链 V; 失效模板 K 个" (有效外链 when the pages were read). A run
// cut short says how it ended and leaves the dead templates out, as only a whole run tells
// them: "已停止: 成功 N / 共 M; 有效外链 V". A run through proxies adds "; 代理 P 个, 搁置 S 个"
// (S: those set aside at least once).
QString sendSummary(const SendReport& report, SendEnd end = SendEnd::Finished);
// The summary of a whole run once its dead templates have left "SL.txt", removed being those
// the file still held: "完成: 成功 N / 共 M; 失效模板 0 个 (已清理 R 个)".
QString cleanedSummary(const SendReport& report, int removed);

// "SendReport.csv": UTF-8 with a byte-order mark, one row per template line (行号, 模板, 任务,
// 成功, 主要失败原因, 次数, then what the pages proved: 链接, 仅文字, 未提及, nofollow, noindex,
// 判定; empty when they were not read), written whole or not at all. Throws AppError when it
// cannot be.
void writeSendReport(const QString& path, const SendReport& report);

// "SendProxyReport.csv": UTF-8 with a byte-order mark, one row per proxy (代理, 任务, 失败, 搁置,
// 最后的错误), written whole or not at all. Throws AppError when it cannot be.
void writeProxyReport(const QString& path, const std::vector<ProxyTally>& proxies);

// Rewrites the template file without the report's dead lines (and its 无效 ones, when
// alsoUnnamed), the old file kept as "<path>.bak"; a line that changed since the run stays.
// Returns how many lines went; unnamedRemoved, when given, gets how many of them were 无效 ones.
// Throws AppError when a file cannot be read or written, leaving the templates as they were.
int removeDeadTemplates(const QString& path, const SendReport& report, bool alsoUnnamed = false,
                        int* unnamedRemoved = nullptr);

// "done/total · 剩余 m:ss" once the run has gone long enough to tell.
QString sendProgressText(long long done, long long total, qint64 elapsedMs);
