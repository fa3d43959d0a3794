// The batch list's rows as queries: engines and devices expanded, and the item lists the batch
// dialog hands to the window read back.
#include "rank/batchqueries.h"
#include "text/apperror.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

QStringList shown(const std::vector<RankQuery>& queries) {
    QStringList list;
    for (const RankQuery& q : queries)
        list << QString::fromStdString(q.site + "|" + std::to_string(q.engine) + "|") +
                    deviceKey(q.device);
    return list;
}

TEST(BatchQueries, RowsExpandToEnginesAndDevices) {
    const EngineProfiles& engines = defaultEngineProfiles(); // 搜狗 has no phone page
    const struct {
        const char* name;
        int code;
        DeviceChoice device;
        QStringList queries;
    } cases[] = {
        {"one engine on the desktop", 2, DeviceChoice::Pc, {"a.cn|1|pc"}},
        {"one engine on the phone", 1, DeviceChoice::Mobile, {"a.cn|0|mobile"}},
        {"one engine on both, the desktop first",
         3,
         DeviceChoice::Both,
         {"a.cn|2|pc", "a.cn|2|mobile"}},
        // Named, it is asked, and its query fails saying what the table lacks.
        {"an engine without a phone page, named", 2, DeviceChoice::Mobile, {"a.cn|1|mobile"}},
        {"every engine on the desktop",
         0,
         DeviceChoice::Pc,
         {"a.cn|0|pc", "a.cn|1|pc", "a.cn|2|pc"}},
        {"every engine on the phone: those with a phone page",
         0,
         DeviceChoice::Mobile,
         {"a.cn|0|mobile", "a.cn|2|mobile"}},
        {"every engine on both",
         0,
         DeviceChoice::Both,
         {"a.cn|0|pc", "a.cn|0|mobile", "a.cn|1|pc", "a.cn|2|pc", "a.cn|2|mobile"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(makeBatchQueries({{0, "a.cn", "k", c.code, c.device}}, engines)),
                  c.queries);
    }
}

// The lists carry the device to the window and back; lists without devices, as an earlier
// release's, are the desktop's.
TEST(BatchQueries, ItemListsKeepTheDevice) {
    const EngineProfiles& engines = defaultEngineProfiles();
    const std::vector<RankDatabase::BatchRow> rows = {{0, "a.cn", "k1", 1, DeviceChoice::Both},
                                                      {0, "b.cn", "k2", 2, DeviceChoice::Pc}};
    const BatchLists lists = makeBatchLists(rows, engines);
    EXPECT_EQ(lists.BatchDevices, "pc\xFFmobile\xFFpc");
    const std::vector<RankQuery> back = parseQueries(lists);
    EXPECT_EQ(shown(back), shown(makeBatchQueries(rows, engines)));
    EXPECT_EQ(back[1].keyword, "k1");

    EXPECT_EQ(shown(parseQueries({"a.cn\xFF"
                                  "b.cn",
                                  "k\xFFk",
                                  "0\xFF"
                                  "1",
                                  {}})),
              (QStringList{"a.cn|0|pc", "b.cn|1|pc"}));
    EXPECT_THROW(parseQueries({"a.cn", "k", "0", "tablet"}), AppError);
}

} // namespace
