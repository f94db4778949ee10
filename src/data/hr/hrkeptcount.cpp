/*
 * Keeps counts in ItemListCounts under the statement's text and the version of the HR histories,
 * and runs the statement only on a miss.
 */
#include "data/hr/hrkeptcount.h"

#include "data/catalogue/itemlistcounts.h"
#include "data/databasemanager.h"

#include <QSqlQuery>

namespace HrKeptCount {

int of(const QString& countSql)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    // Read before counting, so a count is not kept under a version newer than its rows.
    const std::optional<qint64> version = ItemListCounts::version(db, ItemListCounts::List::HrHistories);
    if (version) {
        if (const std::optional<int> kept = ItemListCounts::lookup(countSql, *version))
            return *kept;
    }
    QSqlQuery q(db);
    if (!q.exec(countSql) || !q.next())
        return 0;
    const int count = q.value(0).toInt();
    if (version)
        ItemListCounts::store(countSql, *version, count);
    return count;
}

} // namespace HrKeptCount
