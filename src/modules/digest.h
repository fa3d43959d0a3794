#pragma once

#include "store/alerts.h"
#include "store/rankquery.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

class IniFile;
class QObject;
class RankDatabase;

// The mail after a batch run: what moved on a day, by site, with the day's ranks as a workbook.

// One line of the digest's table: a query whose rank raised an alert, or that failed.
struct DigestRow {
    QString site;
    QString keyword;
    QString engine; // its name
    QString device; // 电脑 / 手机
    QString before; // the earlier day's rank, "未找到", or "" for a failure
    QString now;    // the day's rank, "未找到", or "查询失败"
    int move = 0;   // places up (above 0) or down (below 0); 0 for no number to give
    QString url;    // "old → new" when the ranking page changed
    QString notes;  // the alerts, in words
};

struct Digest {
    QDate day;
    QString subject;
    std::vector<DigestRow> rows;
    // Per site: hosts above it on the day that were not above it on the earlier day, each with
    // the keyword it came up on.
    std::map<QString, QStringList> entrants;
    QString plain;
    QString html;
};

// "排名变化：▲3 ▼2，跌出前10：1": the events counted, for the subject.
QString digestSubject(const std::vector<AlertEvent>& events, QDate day);
// The digest of events, with the new entrants above each site read from the result lists.
Digest composeDigest(RankDatabase& database, QDate day, const std::vector<AlertEvent>& events);
// The day's ranks as an XLSX workbook's bytes. Throws AppError.
QByteArray dayWorkbook(RankDatabase& database, QDate day);

enum class DigestState { Sent, NotNeeded, Failed };
struct DigestOutcome {
    DigestState state = DigestState::NotNeeded;
    QString text; // "摘要邮件已发送到 …", "摘要邮件未发送: …", or why none was needed
};

// After a batch run: the alerts of day against the earlier day, and the digest sent when one
// was raised or [Mail] Always says so. Never throws: a failure is the outcome's.
DigestOutcome sendRunDigest(RankDatabase& database, const IniFile& settings, QDate day,
                            const std::vector<FailedQuery>& failures);
// A short message with the same settings; empty when the server took it, else why not. Waits
// for the server, up to its time-out.
QString sendTestMail(const IniFile& settings);
// The same for the window's "发送测试邮件": the settings read here, the message sent on a thread
// of its own, and done called on the main thread with the answer (not when context is gone by
// then).
void startTestMail(const IniFile& settings, QObject* context,
                   std::function<void(const QString& error)> done);
