/*
 * Finds or creates a branch's main warehouse and moves into it the variant stock that lies outside
 * the branch's warehouses. The id that ensure returns is what fileSizes takes as its target, so
 * ensure comes first and its 0 must not be passed on. Both write through the caller's connection
 * and open no transaction, and both set `error` without testing it, so it must point to a string.
 */
#include "data/stock/mainstore.h"

#include <QSqlError>
#include <QSqlQuery>

namespace MainStore {

int ensure(const QSqlDatabase& db, int branchId, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM warehouses WHERE branch_id=? AND is_main=1 ORDER BY id LIMIT 1"));
    q.addBindValue(branchId);
    if (!q.exec()) {
        *error = QStringLiteral("Could not read the branch's main warehouse: %1").arg(q.lastError().text());
        return 0;
    }
    if (q.next())
        return q.value(0).toInt();

    // Reached only when the branch has no main warehouse: one that exists is returned above even
    // if the branch is inactive, but a new one is made for an active, undeleted branch alone.
    q.prepare(QStringLiteral("SELECT code, is_main FROM branches WHERE id=? AND status='Active' "
                             "AND (deleted_at IS NULL OR deleted_at='')"));
    q.addBindValue(branchId);
    if (!q.exec() || !q.next()) {
        *error = QStringLiteral("Branch %1 is missing or inactive.").arg(branchId);
        return 0;
    }
    const QString fallbackCode = QStringLiteral("BR-%1-MAIN").arg(branchId);
    // A branch with code " dhk " gets "DHK-MAIN". For branch 7 with a blank code only "-MAIN" is
    // left, and it becomes "BR-7-MAIN".
    QString code = q.value(1).toInt() == 1 ? QStringLiteral("MAIN")
                                           : q.value(0).toString().trimmed().toUpper() + QStringLiteral("-MAIN");
    if (code == QLatin1String("-MAIN"))
        code = fallbackCode;
    q.prepare(QStringLiteral("SELECT 1 FROM warehouses WHERE code=? LIMIT 1"));
    q.addBindValue(code);
    if (!q.exec()) {
        *error = QStringLiteral("Could not create Main Store: %1").arg(q.lastError().text());
        return 0;
    }
    // The look-up covers the warehouses of every branch, so a code used elsewhere also leads to
    // the fallback, which is built from the branch id.
    if (q.next())
        code = fallbackCode;
    q.prepare(QStringLiteral("INSERT INTO warehouses(branch_id,code,name,address,is_main,is_active,notes) "
                             "VALUES(?,?,'Main Store','',1,1,'Default main store')"));
    q.addBindValue(branchId);
    q.addBindValue(code);
    if (!q.exec()) {
        *error = QStringLiteral("Could not create Main Store: %1").arg(q.lastError().text());
        return 0;
    }
    return q.lastInsertId().toInt();
}

bool fileSizes(const QSqlDatabase& db, int branchId, int mainStoreId, QString* error)
{
    // Rows outside the branch's warehouses: warehouse 0, or one that is not the branch's.
    const QString outside = QStringLiteral("branch_id=? AND warehouse_id<>? AND warehouse_id NOT IN "
                                           "(SELECT id FROM warehouses WHERE branch_id=?)");
    QSqlQuery q(db);
    // Adds to what the Main Store already holds: 3 in warehouse 0 and 2 in a foreign one raise a
    // Main Store row of 4 to 9. Sums of zero are left out, so +3 and -3 make no row.
    q.prepare(QStringLiteral("INSERT INTO item_variant_stock (variant_id, branch_id, warehouse_id, quantity, updated_at) "
                             "SELECT variant_id, branch_id, ?, SUM(quantity), datetime('now','localtime') "
                             "FROM item_variant_stock WHERE %1 GROUP BY variant_id HAVING ABS(SUM(quantity)) > 0 "
                             "ON CONFLICT(variant_id, branch_id, warehouse_id) DO UPDATE SET "
                             "quantity=quantity+excluded.quantity, updated_at=excluded.updated_at")
                  .arg(outside));
    // The first value is the warehouse to insert under; the other three fill the condition in
    // `outside`.
    for (const QVariant& v : {QVariant(mainStoreId), QVariant(branchId), QVariant(mainStoreId), QVariant(branchId)})
        q.addBindValue(v);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    // Must follow the insert, which sums these same quantities. If this step fails after the
    // insert went through, the stock stands in both places until the caller rolls back.
    q.prepare(QStringLiteral("UPDATE item_variant_stock SET quantity=0, updated_at=datetime('now','localtime') "
                             "WHERE %1 AND quantity<>0")
                  .arg(outside));
    for (const QVariant& v : {QVariant(branchId), QVariant(mainStoreId), QVariant(branchId)})
        q.addBindValue(v);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

const QString& countedKey()
{
    // A one-time marker's ending: the settings of this device that never travel.
    static const QString key = QStringLiteral("warehouse_main_store_seeded");
    return key;
}

} // namespace MainStore
