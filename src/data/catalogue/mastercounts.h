#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// The products of each master entry counted in two steps, for a page that counts on a
// connection of its own: the statement is made on the interface thread (it follows the
// branch view) and run on any connection. DatabaseManager::masterProductCounts does both
// on the interface connection.
namespace MasterCounts {

struct Read
{
    QString sql; // empty: the user may list no products, or the table has no such figure
    QVariantList binds;
};
Read read(const QString& table);
// Entry id → products; entries without products are absent.
QHash<int, int> run(const QSqlDatabase& db, const Read& read);

} // namespace MasterCounts
