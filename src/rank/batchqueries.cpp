/*
 * Turns the batch table's rows into queries and joins those queries into four parallel item lists.
 * It also reads such lists back into queries. makeBatchQueries expands each row, and
 * makeBatchLists joins its output so that entry i of every list is query i. parseQueries undoes
 * that join, with the site list deciding how many queries there are.
 */
#include "rank/batchqueries.h"

#include "text/apperror.h"
#include "text/codepage.h"
#include "text/strsearch.h"

std::vector<RankQuery> makeBatchQueries(const std::vector<RankDatabase::BatchRow>& rows,
                                        const EngineProfiles& engines) {
    std::vector<RankQuery> queries;
    for (const RankDatabase::BatchRow& row : rows) {
        // A code of 0 means every engine, and code n means engine n-1 alone: with three engines,
        // code 3 gives first 2, end 3; code 0 gives 0 to 2.
        const int first = row.code == 0 ? 0 : row.code - 1;
        const int end = row.code == 0 ? static_cast<int>(engines.size()) : row.code;
        for (int engine = first; engine < end; ++engine)
            for (const Device device : {Device::Pc, Device::Mobile}) {
                // A device the row's choice leaves out gives no query.
                if (!choiceIncludes(row.device, device))
                    continue;
                // Every engine on the phone means those that have a phone page; one named
                // without it is asked, and fails saying what to add.
                if (device == Device::Mobile && row.code == 0 &&
                    !hasMobile(engines[static_cast<size_t>(engine)]))
                    continue;
                RankQuery q{row.site, row.keyword, engine};
                q.device = device;
                queries.push_back(std::move(q));
            }
    }
    return queries;
}

BatchLists makeBatchLists(const std::vector<RankDatabase::BatchRow>& rows,
                          const EngineProfiles& engines) {
    BatchLists lists;
    for (const RankQuery& q : makeBatchQueries(rows, engines)) {
        lists.BatchWebs += q.site + kItemSeparator;
        lists.BatchKeys += q.keyword + kItemSeparator;
        lists.BatchEngines += std::to_string(q.engine) + kItemSeparator;
        lists.BatchDevices += deviceKey(q.device).toStdString() + kItemSeparator;
    }
    // No separator after the last entry, or reading the lists back gives an empty extra one.
    if (!lists.BatchWebs.empty()) {
        lists.BatchWebs.pop_back();
        lists.BatchKeys.pop_back();
        lists.BatchEngines.pop_back();
        lists.BatchDevices.pop_back();
    }
    return lists;
}

std::vector<RankQuery> parseQueries(const BatchLists& lists) {
    // The separator is the single byte kItemSeparator, viewed as a one-character string.
    const std::string_view separator(&kItemSeparator, 1);
    const TextList sites = SplitText(lists.BatchWebs, separator, true);
    const TextList keywords = SplitText(lists.BatchKeys, separator, true);
    const TextList engines = SplitText(lists.BatchEngines, separator, true);
    const TextList devices = SplitText(lists.BatchDevices, separator, true);
    std::vector<RankQuery> queries;
    for (size_t i = 0; i < sites.size(); ++i) {
        // An engine list shorter than the site list hands an empty entry to parseWholeNumber.
        const Text entry = i < engines.size() ? engines[i] : Text();
        const auto engine = parseWholeNumber(entry);
        if (!engine)
            throw AppError(
                QStringLiteral("'%1' is not a valid integer value").arg(gbkToQString(entry)));
        // A missing keyword becomes empty text, so a site without one still makes a query.
        RankQuery q{sites[i], i < keywords.size() ? keywords[i] : Text(), *engine};
        // Lists without devices are the desktop's.
        if (i < devices.size() && !devices[i].empty()) {
            const std::optional<Device> device = parseDevice(gbkToQString(devices[i]));
            // An unknown device throws here, before parseQueries returns any query.
            if (!device)
                throw AppError(
                    QStringLiteral("'%1' is not a device").arg(gbkToQString(devices[i])));
            q.device = *device;
        }
        queries.push_back(std::move(q));
    }
    return queries;
}
