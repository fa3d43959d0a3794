#pragma once

#include "store/device.h"
#include "text/text.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

class IniFile;
class RankDatabase;
struct LockWait;

// One result of an engine's list as a scan saw it.
struct ListedResult {
    int position = 0; // by the counting rule, over every page loaded
    QString url;
    QString title;
    QString host; // lower case; the store fills it from url
    bool operator==(const ListedResult&) const = default;
};

// Which result list: a keyword on one engine's page for one device, on a day.
struct ListKey {
    Text keyword;
    int engine = 0;
    Device device = Device::Pc;
};

// A host that ranked above a site of the user's over a period.
struct Competitor {
    QString host;
    int keywords = 0;        // keywords on which it stood above the site at least once
    double average = 0;      // the average position of its results above the site
    int best = 0;            // its best position then
    int days = 0;            // days on which it did
    int times = 0;           // lists in which it did
    QStringList keywordList; // those keywords, in the database's order of texts
};

// The result lists the scans saw, kept beside the rank history in the same database: one list
// per keyword, engine, device and day, the newest scan of a day replacing the day's list.
class ResultLists {
public:
    explicit ResultLists(RankDatabase& database) : m_db(database) {}

    // Stores today's list of the query in one transaction, replacing the list stored earlier
    // today; an empty list stores nothing. Waits as wait says while another writer holds the
    // database. Throws AppError.
    void store(const ListKey& key, const std::vector<ListedResult>& results, const LockWait& wait);
    // The days a list of the query was stored on, the newest first.
    std::vector<QDate> days(const ListKey& key);
    // The list of a day, by position; empty when none was stored.
    std::vector<ListedResult> list(const ListKey& key, QDate day);
    // The hosts that stood above site (a history's site, as stored) in the lists of the days
    // from to to on which its rank was stored: every result above its rank, or every result of
    // a list it was not found in (the newest rank of a day, where a file holds two). The
    // site's own host (with or without "www.") is left out. The most keywords first, then the
    // most days, then the better average; each one's keywords in the order of their texts.
    // Read from each day's summary of the site, made again first for the days whose lists or
    // ranks changed since. Throws AppError.
    std::vector<Competitor> competitors(const Text& site, QDate from, QDate to);
    // Makes the summaries of every day whose lists or ranks changed since they were made: a
    // run's last step, so the competitors after it are read at once. Throws AppError.
    void refreshCompetitors();
    // Removes the lists of the days before the first of keepDays days up to today, in one
    // statement; returns how many lists went.
    int removeOlderThan(int keepDays);
    // The same for [SortQuery] SnapshotDays of settings: what a program does as it starts.
    int removeExpired(const IniFile& settings);

private:
    std::vector<QString> staleDays(const QString& from, const QString& to);
    // Within a write transaction: the day's summaries of every site, made from its lists.
    void remakeDay(const QString& day);

    RankDatabase& m_db;
};

// The host of a destination as the lists keep it: lower case, in its own script.
QString resultHost(const QString& url);

// How result moved since the list before: "↑2", "↓1", "新" (a page the list before did not
// hold), or "" (the same place, or no list before to compare with). Pages are told apart by
// their address.
QString positionChange(const std::vector<ListedResult>& before, const ListedResult& result,
                       bool hasBefore);
