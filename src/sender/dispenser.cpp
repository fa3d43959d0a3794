/*
 * Hands out send-run jobs by filling template lines with sites. A template line is one leading
 * digit, the highest site kind it suits, followed by a URL body with a placeholder. LoadTemplates
 * fills Templates and reset rewinds the cursor. NextJob moves the shared pass, site and template
 * cursor one step per call under DispenserLock, so concurrent workers each get their own step.
 * jobCount and hasTemplates read the same state under that lock without moving the cursor.
 */
#include "sender/dispenser.h"

#include "sender/sitekind.h"
#include "sender/sitelist.h"
#include "text/apperror.h"
#include "text/datafile.h"
#include "text/strsearch.h"

#include <QDir>
#include <algorithm>

int templateDigit(const Text& line) {
    return !line.empty() && line[0] >= '0' && line[0] <= '9' ? line[0] - '0' : -1;
}

Text jobFor(const Text& line, const Text& site) {
    if (templateDigit(line) < SiteKind(site))
        return {};
    return fillTemplate(std::string_view(line).substr(1), site);
}

Text fillTemplate(std::string_view body, const Text& site) {
    // When the body holds {_url}, only that placeholder is filled, so a {@url} beside it stays as
    // written; site a.b.com becomes a_b_com.
    if (PosFrom("{_url}", body, 1) > 0)
        return ReplaceText(body, "{_url}", ReplaceText(site, ".", "_", false), false);
    return ReplaceText(body, "{@url}", site, false);
}

Dispenser::Dispenser(const SiteList& sites, std::function<int()> passCount)
    : m_sites(sites), m_passCount(std::move(passCount)) {}

void Dispenser::LoadTemplates(const QString& path) {
    std::lock_guard lock(DispenserLock);
    Templates.clear();
    // No file yet is no template yet.
    if (dataFileMissing(path))
        return;
    // A byte-order mark (an editor's UTF-8) is no part of the first template.
    Templates = readFileLines(readDataFile(path)).lines;
}

void Dispenser::reset() {
    std::lock_guard lock(DispenserLock);
    SendPass = 1;
    SiteIndex = 0;
    TemplateIndex = 0;
}

TextList Dispenser::lines() {
    std::lock_guard lock(DispenserLock);
    return Templates;
}

Text Dispenser::NextJob(int* templateLine, Text* jobSite) {
    std::lock_guard lock(DispenserLock);
    for (;;) {
        const int templateCount = static_cast<int>(Templates.size());
        // Both counts are rechecked on every loop turn, so lowering the pass count mid-run ends
        // the run at the next call.
        if (SendPass > m_passCount() || templateCount == 0 || m_sites.size() == 0)
            return {};
        // Site and line are read before the cursor moves on, so templateLine names the line
        // actually used; every wrap resets an index, keeping both in range here.
        const Text site = m_sites.at(SiteIndex);
        const int lineIndex = TemplateIndex;
        const Text& line = Templates[static_cast<size_t>(lineIndex)];
        // The template moves fastest: 2 templates and 3 sites give 6 steps before SendPass grows.
        if (++TemplateIndex >= templateCount) {
            ++SiteIndex;
            TemplateIndex = 0;
        }
        if (SiteIndex >= m_sites.size()) {
            ++SendPass;
            SiteIndex = 0;
        }
        // An empty URL would end the worker that got it while jobs remain; pass it over.
        Text job = jobFor(line, site);
        if (!job.empty()) {
            if (templateLine)
                *templateLine = lineIndex;
            if (jobSite)
                *jobSite = site;
            return job;
        }
    }
}

bool Dispenser::hasTemplates() {
    std::lock_guard lock(DispenserLock);
    return std::any_of(Templates.begin(), Templates.end(),
                       [](const Text& line) { return templateDigit(line) >= 0; });
}

QString noTemplatesMessage(const QString& path) {
    return QStringLiteral("没有链接模板，无法群发。请把链接模板写进 %1：每行一个模板，先写一个数字"
                          "（模板适用的最高网址类型，5 到 9 适用于所有网址），紧接着写网址，"
                          "用 {_url} 或 {@url} 代表您的网址，例如 "
                          "5http://www.example.com/whois/{@url}")
        .arg(QDir::toNativeSeparators(path));
}

long long Dispenser::jobCount() {
    std::lock_guard lock(DispenserLock);
    long long perPass = 0;
    for (const Text& site : m_sites.entries()) {
        const int kind = SiteKind(site);
        // This mirrors jobFor's empty results without building each URL: with a non-empty site
        // only a bare digit line fills to nothing, so only an empty site needs a real fill.
        for (const Text& line : Templates)
            if (templateDigit(line) >= kind &&
                !(site.empty() ? fillTemplate(std::string_view(line).substr(1), site).empty()
                               : line.size() == 1))
                ++perPass;
    }
    // A negative pass count counts as no passes.
    return perPass * std::max(0, m_passCount());
}
