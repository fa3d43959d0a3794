#include "app/runresultsmodel.h"

#include "app/plaintooltip.h"
#include "rank/engines.h"
#include "rank/reportlines.h"
#include "store/historycsv.h"
#include "text/codepage.h"

#include <QColor>

namespace {

// Each kind of outcome sorts after every key of the kinds before it.
constexpr qint64 kKindStep = qint64(1) << 32;

qint64 resultKey(const QueryResult& r) {
    switch (r.outcome) {
    case Outcome::Ranked:
        return r.rank;
    case Outcome::NotFound:
        return kKindStep;
    case Outcome::Blocked:
        return 2 * kKindStep;
    case Outcome::Failed:
    case Outcome::Stopped:
        break;
    }
    return 3 * kKindStep;
}

QString resultText(const QueryResult& r) {
    switch (r.outcome) {
    case Outcome::Ranked:
        return QStringLiteral("排名第 %1 位").arg(r.rank);
    case Outcome::NotFound:
        return rankText(0);
    case Outcome::Blocked:
        return QStringLiteral("验证");
    case Outcome::Failed:
    case Outcome::Stopped:
        break;
    }
    return QStringLiteral("失败：") + r.reason;
}

// A change is said only where the history compared it: a rank that was stored, or "—" for a
// site not found. A rank kept nowhere and a query without a result have none.
QString changeText(const QueryResult& r) {
    if (r.outcome == Outcome::NotFound || (r.outcome == Outcome::Ranked && r.stored))
        return rankChange(r.rank, r.previous);
    return {};
}

// Gains first (the biggest on top), then the same, losses, 新, —, and the rows without a change.
qint64 changeKey(const QueryResult& r) {
    if (r.outcome == Outcome::Ranked && r.stored)
        return r.previous && *r.previous > 0 ? r.rank - *r.previous : kKindStep;
    return r.outcome == Outcome::NotFound ? 2 * kKindStep : 3 * kKindStep;
}

} // namespace

RunResultsModel::RunResultsModel(const std::vector<RankOutcome>& outcomes, QObject* parent)
    : QAbstractTableModel(parent) {
    m_rows.reserve(outcomes.size());
    for (const RankOutcome& o : outcomes) {
        const QueryResult& r = o.result;
        if (r.outcome == Outcome::Stopped)
            continue;
        Row row;
        row.cells = {gbkToQString(o.site),
                     gbkToQString(o.keyword),
                     SortQuerySearcherTypeGetText(o.engine),
                     deviceName(o.device),
                     resultText(r),
                     changeText(r),
                     r.outcome == Outcome::Ranked ? r.url : QString()};
        row.resultKey = resultKey(r);
        row.changeKey = changeKey(r);
        // A block's reason (skipped, or what the engine's page said) is there to be pointed at.
        if (r.outcome == Outcome::Blocked)
            row.resultTip = r.reason;
        m_rows.push_back(std::move(row));
    }
}

int RunResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int RunResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RunResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    const QString& text = row.cells[index.column()];
    switch (role) {
    case Qt::DisplayRole:
        return text;
    case Qt::ToolTipRole:
        // Long reasons and addresses are cut by their column's width.
        if (index.column() == Result && !row.resultTip.isEmpty())
            return plainToolTip(row.resultTip);
        return text.isEmpty() ? QVariant() : QVariant(plainToolTip(text));
    case Qt::ForegroundRole:
        if (index.column() == Change && text.startsWith(QChar(u'↑')))
            return QColor(Qt::darkGreen);
        if (index.column() == Change && text.startsWith(QChar(u'↓')))
            return QColor(Qt::red);
        return {};
    case kSortRole:
        if (index.column() == Result)
            return row.resultKey;
        if (index.column() == Change)
            return row.changeKey;
        return text;
    default:
        return {};
    }
}

QVariant RunResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return titles().at(section);
    // Rows are numbered in the order the queries ended, however they are sorted.
    return QAbstractTableModel::headerData(section, orientation, role);
}

QStringList RunResultsModel::titles() {
    return {QStringLiteral("网址"),    QStringLiteral("关键词"), QStringLiteral("搜索引擎"),
            QStringLiteral("设备"),    QStringLiteral("结果"),   QStringLiteral("变化"),
            QStringLiteral("结果网址")};
}
