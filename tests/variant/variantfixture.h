/*
 * Inserts products and warehouses straight into the test database and reads stock back with plain
 * SQL, so checks see the stored rows. All helpers work on the DatabaseManager connection, which
 * must be open before the first call. The add helpers report a failed insert by returning 0 rather
 * than stopping the test.
 */
#pragma once

// Shared set-up of the variant tests: an opened database with two branches of the
// default business, a user whose rights the test sets directly, and helpers to lay out
// products, warehouses and stock.

#include "../branch/branchfixture.h"

#include "data/branches/branchaccesspolicy.h"
#include "variant/variantservice.h"

namespace VariantFixture {

using SqlTest::exec;
using SqlTest::scalar;

// The signed-in user as the branch context sees it; a test flips these at will.
class TestPolicy : public BranchAccessPolicy
{
public:
    // Starts as an admin with role branch 0; a test of a branch-bound user has to change both
    // fields.
    bool admin = true;
    int roleBranch = 0;
    bool isAdminLike() const override { return admin; }
    int roleBranchId() const override { return roleBranch; }
    QStringList userIdentities() const override { return {}; }
};

inline int addProduct(int id, const QString& sku, const QString& code, double sale = 150, double purchase = 100,
                      double wholesale = 130)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("INSERT INTO items (id, item_code, name, sku, stock, purchase_price, sale_price, "
                             "wholesale_price) VALUES (?,?,?,?,0,?,?,?)"));
    q.addBindValue(id);
    // Qt binds a null QString as SQL NULL, so a null code or sku is stored as an empty string
    // instead.
    q.addBindValue(code.isNull() ? QStringLiteral("") : code);
    q.addBindValue(QStringLiteral("Product %1").arg(id));
    q.addBindValue(sku.isNull() ? QStringLiteral("") : sku);
    q.addBindValue(purchase);
    q.addBindValue(sale);
    q.addBindValue(wholesale);
    if (!q.exec()) {
        qWarning().noquote() << "addProduct failed:" << q.lastError().text();
        return 0;
    }
    return id;
}

inline int addWarehouse(const QString& code, int branchId, bool active)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main, is_active) VALUES (?,?,?,0,?)"));
    q.addBindValue(code);
    q.addBindValue(code);
    q.addBindValue(branchId);
    q.addBindValue(active ? 1 : 0);
    // A failed insert gives 0 without logging, unlike addProduct.
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

inline double branchQty(int itemId, int branchId)
{
    // No matching row also reads as 0, so this cannot tell a missing stock row from an empty one.
    return scalar(QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM item_branch_stock WHERE item_id=? AND branch_id=?"),
                  {itemId, branchId})
        .toDouble();
}

inline double variantTotal(int itemId, int branchId)
{
    // Stock is reached through the variant's item: two variants holding 3 and 4 in the branch give
    // 7.
    return scalar(QStringLiteral("SELECT COALESCE(SUM(s.quantity),0) FROM item_variant_stock s JOIN item_variants v "
                                 "ON v.id=s.variant_id WHERE v.item_id=? AND s.branch_id=?"),
                  {itemId, branchId})
        .toDouble();
}

inline int count(const QString& sql, const QVariantList& binds = {})
{
    return scalar(sql, binds).toInt();
}

inline int outboxRows()
{
    // Counts the whole table, so compare the values before and after an action.
    return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox"));
}

} // namespace VariantFixture
