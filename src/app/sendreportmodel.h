#pragma once

#include "sender/sendreport.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

// A send run's (or a check's) account as the send tab's table shows it: one row per template
// line, 行号, 模板, 任务, 成功, 有效 (the backlinks that count; empty when the pages were not
// read) and 判定.
class SendReportModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Line, Template, Jobs, Successes, Valid, Judgement, ColumnCount };
    // What the columns sort by: numbers for the counts and the line, the verdict from 有效 to
    // 失效 (then the rows without one), the text for the template.
    static constexpr int kSortRole = Qt::UserRole;

    explicit SendReportModel(QObject* parent = nullptr);

    // Shows this account in place of the one shown.
    void setReport(const SendReport& report);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    static QStringList titles();

private:
    struct Row {
        int line = 0; // 1-based, as the file's editor counts
        QString text;
        TemplateTally tally;
        bool verified = false;
    };
    std::vector<Row> m_rows;
};
