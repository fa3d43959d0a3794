#pragma once

#include <QString>

// The names of the files and folders in the program's data folder, said once: users and their
// scripts know them by these names.
namespace DataFiles {
inline const QString Settings = QStringLiteral("Setting.ini");
inline const QString Sites = QStringLiteral("Url.txt");
inline const QString Templates = QStringLiteral("SL.txt");
inline const QString RankDatabase = QStringLiteral("Sort.mdb");
inline const QString SendLog = QStringLiteral("SendLog.txt");
inline const QString SendReport = QStringLiteral("SendReport.csv");
// By proxy, beside the send report, when the run went through proxies.
inline const QString SendProxyReport = QStringLiteral("SendProxyReport.csv");
inline const QString VerifyReport = QStringLiteral("VerifyReport.csv");
// The last batch run's times, exit code and counts, written by the command line's batch.
inline const QString LastRun = QStringLiteral("LastRun.json");
inline const QString LastPage = QStringLiteral("temp.txt");
// The result-page browser's profile: its cookies keep a verification a person passed.
inline const QString Browser = QStringLiteral("browser");
} // namespace DataFiles
