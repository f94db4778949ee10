#include "data/catalogue/mastercounts.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

// How many products use each master entry, in one grouped read: the master data screens
// list every entry with this figure on every keystroke of their search, so the cost must
// follow the number of entries, not the size of the catalogue.

QHash<int, int> DatabaseManager::masterProductCounts(const QString& table)
{
    return MasterCounts::run(m_db, MasterCounts::read(table));
}

namespace MasterCounts {

Read read(const QString& table)
{
    Read read;
    // Identifiers come from this fixed list only.
    QString column;
    if (table == QLatin1String("categories"))
        column = QStringLiteral("category_id");
    else if (table == QLatin1String("brands"))
        column = QStringLiteral("brand_id");
    else if (table == QLatin1String("warranties"))
        column = QStringLiteral("warranty_id");
    else if (table != QLatin1String("units"))
        return read;

    // The same products as the unfiltered catalogue list: the current branch's
    // assignments, or any branch's in All Branches mode (administrators only).
    const BranchContext& ctx = BranchContext::instance();
    QString scope;
    QVariantList binds;
    if (ctx.isAllBranches()) {
        if (!ctx.isAdminLike())
            return read;
        scope = QStringLiteral("EXISTS (SELECT 1 FROM item_branches ibs WHERE ibs.item_id=i.id "
                               "AND ibs.branch_id IN (SELECT id FROM branches))");
    } else {
        const int branch = DatabaseManager::instance().currentBranchId();
        if (branch < 1 || !ctx.canAccessBranch(branch))
            return read;
        scope = QStringLiteral("EXISTS (SELECT 1 FROM item_branches ibs WHERE ibs.item_id=i.id AND ibs.branch_id=?)");
        binds << branch;
    }

    QString sql;
    if (column.isEmpty()) {
        // A product counts once for a unit, whether it is its base unit, its second unit
        // or both.
        sql = QStringLiteral("SELECT u, COUNT(*) FROM ("
                             "SELECT COALESCE(i.unit_id,0) AS u FROM items i WHERE %1 "
                             "UNION ALL "
                             "SELECT i.secondary_unit_id FROM items i WHERE %1 "
                             "AND COALESCE(i.secondary_unit_id,0)<>COALESCE(i.unit_id,0)"
                             ") GROUP BY u")
                  .arg(scope);
        if (!binds.isEmpty())
            binds << binds.first(); // the scope appears twice
    } else {
        sql = QStringLiteral("SELECT COALESCE(i.%1,0), COUNT(*) FROM items i WHERE %2 GROUP BY 1").arg(column, scope);
    }
    read.sql = sql;
    read.binds = binds;
    return read;
}

QHash<int, int> run(const QSqlDatabase& db, const Read& read)
{
    QHash<int, int> counts;
    if (read.sql.isEmpty())
        return counts;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(read.sql);
    for (const QVariant& v : std::as_const(read.binds))
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning() << "masterProductCounts failed:" << q.lastError().text();
        return {};
    }
    while (q.next()) {
        const int id = q.value(0).toInt();
        if (id > 0)
            counts.insert(id, q.value(1).toInt());
    }
    return counts;
}

} // namespace MasterCounts
