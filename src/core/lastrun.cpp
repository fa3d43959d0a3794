#include "core/lastrun.h"

#include "core/datafiles.h"
#include "text/apperror.h"
#include "text/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString statePath(const QString& dataFolder) {
    return QDir(dataFolder).filePath(DataFiles::LastRun);
}

// Larger than any state file: a file this big is no state file.
constexpr qint64 kMaxBytes = qint64{1024} * 1024;

} // namespace

void writeLastRun(const QString& dataFolder, const LastRun& run) {
    const QJsonObject object{
        {QStringLiteral("started"), run.started.toString(Qt::ISODate)},
        {QStringLiteral("ended"), run.ended.toString(Qt::ISODate)},
        {QStringLiteral("exitCode"), run.exitCode},
        {QStringLiteral("ranked"), run.ranked},
        {QStringLiteral("notFound"), run.notFound},
        {QStringLiteral("blocked"), run.blocked},
        {QStringLiteral("failed"), run.failed},
        {QStringLiteral("rises"), run.rises},
        {QStringLiteral("drops"), run.drops},
        {QStringLiteral("worker"), run.worker},
        {QStringLiteral("digest"), run.digest},
    };
    writeFileWhole(statePath(dataFolder), QJsonDocument(object).toJson().toStdString());
}

std::optional<LastRun> readLastRun(const QString& dataFolder) {
    const QString path = statePath(dataFolder);
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBytes)
        throw AppError(QStringLiteral("Cannot open file %1").arg(path));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject())
        throw AppError(
            QStringLiteral("%1 不是上次运行的记录（%2）").arg(path, error.errorString()));
    const QJsonObject object = document.object();
    LastRun run;
    run.started =
        QDateTime::fromString(object.value(QStringLiteral("started")).toString(), Qt::ISODate);
    run.ended =
        QDateTime::fromString(object.value(QStringLiteral("ended")).toString(), Qt::ISODate);
    if (!run.started.isValid())
        throw AppError(QStringLiteral("%1 不是上次运行的记录（没有开始时间）").arg(path));
    run.exitCode = object.value(QStringLiteral("exitCode")).toInt();
    run.ranked = object.value(QStringLiteral("ranked")).toInt();
    run.notFound = object.value(QStringLiteral("notFound")).toInt();
    run.blocked = object.value(QStringLiteral("blocked")).toInt();
    run.failed = object.value(QStringLiteral("failed")).toInt();
    run.rises = object.value(QStringLiteral("rises")).toInt();
    run.drops = object.value(QStringLiteral("drops")).toInt();
    run.worker = object.value(QStringLiteral("worker")).toString();
    run.digest = object.value(QStringLiteral("digest")).toString();
    return run;
}

QString lastRunSummary(const LastRun& run) {
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
    const QString end = run.ended.date() == run.started.date()
                            ? run.ended.toString(QStringLiteral("HH:mm"))
                            : run.ended.toString(format);
    QString line = QStringLiteral("%1 至 %2, 退出码 %3: 排名 %4, 未找到 %5, 被拦截 %6, 失败 %7")
                       .arg(run.started.toString(format), end)
                       .arg(run.exitCode)
                       .arg(run.ranked)
                       .arg(run.notFound)
                       .arg(run.blocked)
                       .arg(run.failed);
    if (run.rises + run.drops > 0)
        line += QStringLiteral(", ▲%1 ▼%2").arg(run.rises).arg(run.drops);
    if (!run.worker.isEmpty())
        line += QStringLiteral(" (工作机 %1)").arg(run.worker);
    if (!run.digest.isEmpty())
        line += QStringLiteral("; ") + run.digest;
    return line;
}
