#include "rank/reportlines.h"

#include <gtest/gtest.h>

namespace {

TEST(QueryRunner, RankChange) {
    // The move a digest or a notice counts: found where it was not counts up, lost counts down.
    const struct {
        int rank;
        std::optional<int> previous;
        const char* change;
        int move;
    } cases[] = {
        {3, std::nullopt, "新", 0}, {3, 0, "新", 1}, {3, 6, "↑3", 1},
        {9, 2, "↓7", -1},           {4, 4, "=", 0},  {0, 5, "—", -1},
        {0, std::nullopt, "—", 0},  {0, 0, "—", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rankChange(c.rank, c.previous), QString::fromUtf8(c.change)) << c.rank;
        EXPECT_EQ(rankMove(c.rank, c.previous), c.move) << c.rank << " " << c.previous.value_or(-1);
    }
}

// The report says the change only for a rank that was stored, against the days before.
TEST(QueryRunner, ReportLineWithChange) {
    RankOutcome o{"www.a.cn", "seo", 0, {}};
    o.result.outcome = Outcome::Ranked;
    o.result.rank = 2;
    EXPECT_EQ(reportLine(o),
              QStringLiteral("\"www.a.cn\" 在 百度 关键词 \"seo\" 查询中排名第 2 位\r\n"));
    o.result.stored = true;
    o.result.previous = 5;
    EXPECT_EQ(reportLine(o),
              QStringLiteral("\"www.a.cn\" 在 百度 关键词 \"seo\" 查询中排名第 2 位（↑3）\r\n"));
    o.result.url = QStringLiteral("https://www.a.cn/x");
    EXPECT_EQ(outcomeLine(o), QStringLiteral("\"www.a.cn\" 在 百度 关键词 \"seo\" 查询中排名第 2 "
                                             "位（↑3） https://www.a.cn/x"));
}

// A phone page's rank is another rank: its lines say so after the engine's name.
TEST(QueryRunner, PhonePageLines) {
    RankOutcome o{"www.a.cn", "seo", 2, {}, Device::Mobile};
    o.result.outcome = Outcome::Failed;
    o.result.reason = QStringLiteral("第 1 页: HTTP 状态 500");
    EXPECT_EQ(reportLine(o), QStringLiteral("\"www.a.cn\" 在 好搜（手机） 关键词 \"seo\" 查询失败，"
                                            "没有结果: 第 1 页: HTTP 状态 500\r\n"));
    o.result.outcome = Outcome::NotFound;
    o.result.pages = 3;
    EXPECT_EQ(outcomeLine(o),
              QStringLiteral("\"www.a.cn\" 在 好搜（手机） 关键词 \"seo\" 的前 3 页中未找到"));
}

} // namespace
