/*
 * Presents a send report as a sortable table with one row per template line. setReport keeps only
 * the lines templateDigit accepts. For each one it stores the line's 1-based number in the report,
 * its text converted from GBK, the tally at the same index when there is one, and the report-wide
 * verified flag. data serves display text, sort keys under kSortRole, alignments and a tooltip for
 * the template. headerData takes its titles from titles(), whose order matches the Column values.
 */
#include "app/sendreportmodel.h"

#include "app/plaintooltip.h"
#include "sender/dispenser.h"
#include "text/codepage.h"

namespace {

// The best verdict first; a row with nothing to tell sorts last.
int verdictOrder(Verdict verdict) {
    switch (verdict) {
    case Verdict::Valid:
        return 0;
    case Verdict::TextOnly:
        return 1;
    case Verdict::Unnamed:
        return 2;
    case Verdict::Dead:
        return 3;
    case Verdict::None:
        break;
    }
    // Verdict::None and any other value not listed sort after Dead.
    return 4;
}

} // namespace

SendReportModel::SendReportModel(QObject* parent) : QAbstractTableModel(parent) {}

void SendReportModel::setReport(const SendReport& report) {
    beginResetModel();
    m_rows.clear();
    for (size_t i = 0; i < report.lines.size(); ++i) {
        if (templateDigit(report.lines[i]) < 0)
            continue;
        Row row;
        row.line = static_cast<int>(i) + 1;
        row.text = gbkToQString(report.lines[i]);
        // When tallies is shorter than lines, the row keeps a default-constructed tally.
        if (i < report.tallies.size())
            row.tally = report.tallies[i];
        // The verified flag covers the whole report and is copied into each row.
        row.verified = report.verified;
        m_rows.push_back(std::move(row));
    }
    endResetModel();
}

QStringList SendReportModel::titles() {
    return {QStringLiteral("行号"), QStringLiteral("模板"), QStringLiteral("任务"),
            QStringLiteral("成功"), QStringLiteral("有效"), QStringLiteral("判定")};
}

int SendReportModel::rowCount(const QModelIndex& parent) const {
    // A flat table: under a valid parent there are no rows or columns.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SendReportModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SendReportModel::data(const QModelIndex& index, int role) const {
    // A row past the end gives an empty value rather than reading beyond m_rows.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    const TemplateTally& tally = row.tally;
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Line:
            return QString::number(row.line);
        case Template:
            return row.text;
        case Jobs:
            return QString::number(tally.jobs);
        case Successes:
            return QString::number(tally.successes);
        case Valid:
            // Unread pages prove nothing: no count rather than a 0 that looks like a verdict.
            return row.verified ? QString::number(tally.valid) : QString();
        case Judgement:
            return verdictText(tally.verdict());
        default:
            return {};
        }
    }
    if (role == kSortRole) {
        switch (index.column()) {
        case Line:
            return row.line;
        case Template:
            return row.text;
        case Jobs:
            return tally.jobs;
        case Successes:
            return tally.successes;
        case Valid:
            // Unverified rows sort as -1, below any real count, including 0.
            return row.verified ? tally.valid : -1;
        case Judgement:
            return verdictOrder(tally.verdict());
        default:
            return {};
        }
    }
    // Judgement is checked first, so it is centred. Every other column except Template is
    // right-aligned.
    if (role == Qt::TextAlignmentRole && index.column() == Judgement)
        return QVariant::fromValue(Qt::AlignCenter);
    if (role == Qt::TextAlignmentRole && index.column() != Template)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    // A long template is cut in its column; the whole line is there to be pointed at.
    if (role == Qt::ToolTipRole && index.column() == Template)
        return plainToolTip(row.text);
    return {};
}

QVariant SendReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers, other roles and out-of-range sections are left to the base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return titles().at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
