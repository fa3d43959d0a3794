#pragma once

#include "store/rankquery.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

// The finished queries of one rank run, in the order they ended, as the results dialog shows
// them: 网址, 关键词, 搜索引擎, 设备 (电脑, 手机), 结果 ("排名第 3 位", "未找到", "验证",
// "失败：<reason>"), 变化 (as the history says it) and the destination that ranked. Stopped queries
// are no rows.
class RunResultsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Site, Keyword, Engine, QueryDevice, Result, Change, Url, ColumnCount };
    // What the columns sort by: a number for 结果 (ranks in order, then 未找到, 验证, 失败) and
    // 变化 (the biggest gain first), the text for the others.
    static constexpr int kSortRole = Qt::UserRole;

    explicit RunResultsModel(const std::vector<RankOutcome>& outcomes, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The titles of the columns, as the table, the copy and the exports head them.
    static QStringList titles();

private:
    struct Row {
        QStringList cells;
        qint64 resultKey = 0;
        qint64 changeKey = 0;
        QString resultTip;
    };
    std::vector<Row> m_rows;
};
