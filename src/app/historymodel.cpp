/*
 * HistoryModel is a read-only SQL model over the 100 QuerySort rows with the highest ids. Each row
 * also carries, in the Change column, the previous rank for the same site, keyword, engine and
 * device from an earlier date. data() rewrites the display: engine codes become names, the device
 * becomes its word, ranks become rank text, dates become ISO text, and the change shows as arrows
 * in colour. The URL is given as a tooltip and under kUrlRole. HistoryFilterModel sits on top: it
 * filters on shown text, numbers rows from 1, sorts the desktop before the phone and puts "not
 * found" after every rank.
 */
#include "app/historymodel.h"

#include "app/plaintooltip.h"
#include "rank/engines.h"
#include "rank/reportlines.h"
#include "store/historycsv.h"
#include "store/rankdb.h"
#include "text/apperror.h"

#include <QColor>
#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <climits>

void HistoryModel::RefreshHistory(RankDatabase& database) {
    clear();
    QSqlQuery query(database.connection());
    // The correlated subquery fills the seventh column (Change). It picks the SortNum of the
    // latest row with the same four keys and an earlier QueryDate, breaking equal dates by the
    // higher id. It is NULL when no such row exists.
    if (!query.exec(QStringLiteral(
            "SELECT id, Web, SearchKey, SearcherType, Device, SortNum, "
            "(SELECT p.SortNum FROM QuerySort p WHERE p.Web = q.Web AND p.SearchKey = q.SearchKey "
            "AND p.SearcherType = q.SearcherType AND p.Device = q.Device "
            "AND p.QueryDate < q.QueryDate ORDER BY p.QueryDate DESC, p.id DESC LIMIT 1), "
            "QueryDate, Url "
            "FROM QuerySort q ORDER BY id DESC LIMIT 100")))
        throw AppError(query.lastError().text());
    setQuery(std::move(query));
    // Every row at once: the grid is small and the query must not hold the file open.
    while (canFetchMore())
        fetchMore();
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
    // Caps the model at nine columns, id through Url.
    return std::min(QSqlQueryModel::columnCount(parent), static_cast<int>(Url) + 1);
}

qint64 HistoryModel::idAt(int row) const {
    return QSqlQueryModel::data(index(row, Id)).toLongLong();
}

Device HistoryModel::deviceAt(int row) const {
    // Anything but a device's word (a file another tool wrote to) is the desktop's, as the
    // database reads it.
    return parseDevice(QSqlQueryModel::data(index(row, DeviceColumn)).toString())
        .value_or(Device::Pc);
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    if ((role == Qt::ToolTipRole || role == kUrlRole) && index.column() == Web) {
        // The Web cell gives its row's Url both as a tooltip and under kUrlRole. An empty Url
        // gives no value for either role.
        const QString url = QSqlQueryModel::data(createIndex(index.row(), Url)).toString();
        if (url.isEmpty())
            return {};
        return role == kUrlRole ? url : plainToolTip(url);
    }
    if (index.column() == Change && (role == Qt::DisplayRole || role == Qt::ForegroundRole)) {
        // The Change cell's raw value is the previous rank. rankChange compares it with this row's
        // rank, or receives nullopt when there was none. The colour follows the text's first
        // character: green for ↑, red for ↓, none otherwise.
        const int rank = QSqlQueryModel::data(index.siblingAtColumn(SortNum)).toInt();
        const QVariant before = QSqlQueryModel::data(index);
        const QString change =
            rankChange(rank, before.isNull() ? std::nullopt : std::optional<int>(before.toInt()));
        if (role == Qt::DisplayRole)
            return change;
        if (change.startsWith(QChar(u'↑')))
            return QColor(Qt::darkGreen);
        if (change.startsWith(QChar(u'↓')))
            return QColor(Qt::red);
        return {};
    }
    if (index.column() == Url && role == Qt::ToolTipRole) {
        // Wider than its column more often than not.
        const QString url = QSqlQueryModel::data(index).toString();
        return url.isEmpty() ? QVariant() : QVariant(plainToolTip(url));
    }
    QVariant value = QSqlQueryModel::data(index, role);
    if (role != Qt::DisplayRole)
        return value;
    switch (index.column()) {
    case SearcherType:
        // A NULL engine code is passed as -1.
        return SortQuerySearcherTypeGetText(value.isNull() ? -1 : value.toInt());
    case DeviceColumn:
        return deviceName(deviceAt(index.row()));
    case SortNum:
        return rankText(value.toInt());
    case QueryDate:
        // yyyy-MM-dd whatever the locale: a Chinese window, a sortable text.
        return QDate::fromString(value.toString(), Qt::ISODate).toString(Qt::ISODate);
    default:
        return value;
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QSqlQueryModel::headerData(section, orientation, role);
    static const char* const titles[] = {"id",   "网址", "关键词",   "搜索引擎", "设备",
                                         "排名", "变化", "查询日期", "结果网址"};
    // Sections outside 0 to Url have no title.
    return section >= 0 && section <= Url ? QString::fromUtf8(titles[section]) : QVariant();
}

int HistoryModel::columnChars(int column) {
    // id gets 0 characters, so only its measured content sets its width.
    static const int chars[] = {0, 24, 24, 8, 5, 8, 6, 10, 30};
    return column >= 0 && column <= Url ? chars[column] : 0;
}

void HistoryFilterModel::setFilterText(const QString& text) {
    m_text = text.trimmed();
    // Trimmed, so surrounding spaces neither miss nor match, and the filter is applied at once.
    invalidateFilter();
}

QVariant HistoryFilterModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

bool HistoryFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    if (left.column() == HistoryModel::DeviceColumn) {
        // The desktop first, as everywhere else, whatever the names' character order.
        auto phone = [](const QModelIndex& index) {
            return index.data().toString() == deviceName(Device::Mobile);
        };
        // Only "phone vs not phone" matters: two equal devices compare false both ways, which
        // keeps the ordering strict.
        return !phone(left) && phone(right);
    }
    if (left.column() != HistoryModel::SortNum)
        return QSortFilterProxyModel::lessThan(left, right);
    // Ranks as numbers; "未找到" (0) after every rank.
    auto key = [this](const QModelIndex& index) {
        // EditRole gives the raw number, whereas DisplayRole is rankText's text. Mapping 0 to
        // INT_MAX puts it last in ascending order: 3 < INT_MAX.
        const int rank = sourceModel()->data(index, Qt::EditRole).toInt();
        return rank == 0 ? INT_MAX : rank;
    };
    return key(left) < key(right);
}

// Matches against the shown text, engine and device names included, so typing an engine's name
// finds its rows even though the database holds a number.
bool HistoryFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (m_text.isEmpty())
        return true;
    for (const int column : {HistoryModel::Web, HistoryModel::SearchKey, HistoryModel::SearcherType,
                             HistoryModel::DeviceColumn, HistoryModel::Url}) {
        const QModelIndex cell = sourceModel()->index(sourceRow, column, sourceParent);
        if (cell.data().toString().contains(m_text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
