/*
 * One UNION query reads the sites of QuerySort and BatchQuery, dropping duplicate rows. Blank
 * sites are skipped and the rest are sorted without regard to case.
 */
#include "app/ownsites.h"

#include "store/rankdb.h"
#include "store/sqldialect.h"

#include <QSqlQuery>
#include <QVariant>

QStringList ownSites(RankDatabase& database) {
    QSqlQuery query = prepareOrThrow(
        database.connection(),
        QStringLiteral("SELECT Web FROM QuerySort UNION SELECT Web FROM BatchQuery"));
    execOrThrow(query);
    QStringList sites;
    while (query.next()) {
        const QString site = query.value(0).toString();
        // A row another tool wrote may hold no site.
        if (!site.trimmed().isEmpty())
            sites << site;
    }
    sites.sort(Qt::CaseInsensitive);
    return sites;
}
