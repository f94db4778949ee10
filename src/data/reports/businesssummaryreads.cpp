#include "data/reports/businesssummaryreads.h"

#include "data/reports/reportreads.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace BusinessSummaryReads {

QString lineCostSql()
{
    return QStringLiteral("(sl.qty + COALESCE(sl.bonus_qty,0)) * COALESCE(sl.unit_cost, i.purchase_price, 0)");
}

QString periodCostSql(const QString& saleFilter)
{
    return QStringLiteral("SELECT TOTAL(%1) FROM sales s JOIN sale_lines sl ON sl.sale_id = s.sale_id "
                          "LEFT JOIN items i ON i.id = sl.item_id WHERE s.sale_date >= ? AND s.sale_date < ?")
               .arg(lineCostSql())
           + saleFilter;
}

QString branchItemStockJoin()
{
    const BranchContext& ctx = BranchContext::instance();
    const bool all = ctx.isAllBranches() && ctx.isAdminLike();
    const int branchId = ctx.branchId();
    if (!all && !(branchId > 0 && ctx.canAccessBranch(branchId)))
        return QStringLiteral("JOIN item_branches ib ON 0 LEFT JOIN item_branch_stock bs ON 0");
    return QStringLiteral("JOIN item_branches ib ON ib.item_id=i.id")
        + (all ? QStringLiteral(" AND ib.branch_id IN (SELECT id FROM branches)")
               : QStringLiteral(" AND ib.branch_id=%1").arg(branchId))
        + QStringLiteral(" LEFT JOIN item_branch_stock bs ON bs.item_id=i.id AND bs.branch_id=ib.branch_id");
}

Scope branchViewScope()
{
    const DatabaseManager& dm = DatabaseManager::instance();
    Scope scope;
    scope.sales = dm.branchFilterSql(QStringLiteral("sales"));
    scope.saleAlias = dm.branchFilterSql(QStringLiteral("s"));
    scope.jobsheets = dm.branchFilterSql(QStringLiteral("jobsheets"));
    scope.jobAlias = dm.branchFilterSql(QStringLiteral("j"));
    scope.purchases = dm.branchFilterSql(QStringLiteral("purchases"));
    scope.purchaseReturns = dm.branchFilterSql(QStringLiteral("purchase_returns"));
    scope.expenses = dm.branchFilterSql(QStringLiteral("expenses"));
    // The stock value follows the branch rule of every other figure: a user who may not see
    // All Branches gets his branch, or nothing.
    scope.itemBranches = dm.branchFilterSql(QStringLiteral("ib"));
    scope.supplierBalances = dm.branchFilterSql(QStringLiteral("supplier_branch_balances"));
    scope.itemStockJoin = branchItemStockJoin();
    return scope;
}

bool cashAndBank(CashAndBank* out, QString* error)
{
    *out = CashAndBank();
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlQuery q(dm.database());
    // Another branch's till is not this branch's cash: only the branch view's accounts.
    if (!q.exec(QStringLiteral("SELECT id, name, account_type, COALESCE(sub_type,'') FROM accounts WHERE is_closed=0")
                + dm.branchFilterSql(QStringLiteral("accounts")))) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        const QString text = (q.value(1).toString() + QLatin1Char(' ') + q.value(2).toString() + QLatin1Char(' ')
                              + q.value(3).toString())
                                 .toLower();
        const double balance = dm.getAccountBalance(q.value(0).toInt());
        if (text.contains(QLatin1String("bank")))
            out->bank += balance;
        else if (text.contains(QLatin1String("cash")))
            out->cash += balance;
    }
    return true;
}

Summary read(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope)
{
    Summary out;
    Figures& f = out.figures;
    const QVariantList period = ReportReads::period(from, to);
    const QString end = period.at(1).toString();

    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(total), TOTAL(paid), TOTAL(COALESCE(due_discount,0)), "
                                         "TOTAL(MAX(0, COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0))) "
                                         "FROM sales WHERE sale_date >= ? AND sale_date < ?")
                              + scope.sales,
                          period, {&f.sales, &f.salesPaid, &f.salesDisc, &f.customerDue});
    ReportReads::firstRow(db, periodCostSql(scope.saleAlias), period, {&f.cogs});
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(COALESCE(estimated_cost,0)), TOTAL(COALESCE(paid_amount,0)), "
                                         "TOTAL(COALESCE(due_discount,0)) FROM jobsheets WHERE job_date >= ? AND job_date < ? "
                                         "AND COALESCE(status,'') NOT IN ('Cancelled')")
                              + scope.jobsheets,
                          period, {&f.repairInc, &f.repairPaid, &f.repairDisc});
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(total), TOTAL(paid), TOTAL(COALESCE(due_discount,0)) FROM purchases "
                                         "WHERE purchase_date >= ? AND purchase_date < ?")
                              + scope.purchases,
                          period, {&f.purchases, &f.purchasePaid, &f.purchaseDisc});
    // A return without a return date counts by the day it was recorded.
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT (SELECT TOTAL(total_amount) FROM purchase_returns WHERE return_date >= ? "
                                         "AND return_date < ?%1) + (SELECT TOTAL(total_amount) FROM purchase_returns WHERE "
                                         "(return_date IS NULL OR return_date = '') AND created_at >= ? AND created_at < ?%1)")
                              .arg(scope.purchaseReturns),
                          {from, end, from, end}, {&f.purchaseReturns});
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(amount) FROM expenses WHERE expense_date >= ? AND expense_date < ?")
                              + scope.expenses,
                          period, {&f.expenses});
    // Whole-branch figures, not tied to the period.
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(CASE WHEN bs.qty > 0 THEN bs.qty * COALESCE(ib.purchase_price,0) ELSE 0 END) "
                                         "FROM item_branches ib JOIN item_branch_stock bs ON bs.item_id = ib.item_id "
                                         "AND bs.branch_id = ib.branch_id WHERE 1=1")
                              + scope.itemBranches,
                          {}, {&f.stockValue});
    // What the suppliers are owed as the balance sheet counts it: each purchase's due less
    // its due discount, plus the opening dues, less the returns.
    double supplierDue = 0;
    f.supplierDueRead = ReportReads::firstRow(
        db,
        QStringLiteral("SELECT (SELECT TOTAL(MAX(0, COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0))) "
                       "FROM purchases WHERE 1=1%1) + (SELECT TOTAL(MAX(0, COALESCE(opening_balance,0)"
                       "-COALESCE(opening_balance_paid,0))) FROM supplier_branch_balances WHERE 1=1%2) "
                       "- (SELECT TOTAL(total_amount) FROM purchase_returns WHERE 1=1%3)")
            .arg(scope.purchases, scope.supplierBalances, scope.purchaseReturns),
        {}, {&supplierDue});
    f.supplierDue = f.supplierDueRead ? qMax(0.0, supplierDue)
                                      : qMax(0.0, f.purchases - f.purchasePaid - f.purchaseDisc - f.purchaseReturns);

    {
        // One grouped pass per table, the three summed per day. A job sheet without a
        // status is not in the trend's repair column, but its day is listed.
        QSqlQuery q(db);
        const QString sql = QStringLiteral(
            "SELECT d, TOTAL(s), TOTAL(r), TOTAL(e) FROM ("
            "SELECT substr(sales.sale_date,1,10) AS d, TOTAL(sales.total) AS s, 0 AS r, 0 AS e FROM sales "
            "WHERE sales.sale_date >= ? AND sales.sale_date < ?%1 GROUP BY 1 "
            "UNION ALL SELECT substr(j.job_date,1,10), 0, TOTAL(CASE WHEN j.status != 'Cancelled' "
            "THEN COALESCE(j.estimated_cost,0) ELSE 0 END), 0 FROM jobsheets j "
            "WHERE j.job_date >= ? AND j.job_date < ?%2 GROUP BY 1 "
            "UNION ALL SELECT substr(expenses.expense_date,1,10), 0, 0, TOTAL(expenses.amount) FROM expenses "
            "WHERE expenses.expense_date >= ? AND expenses.expense_date < ?%3 GROUP BY 1"
            ") GROUP BY d ORDER BY d")
                                .arg(scope.sales, scope.jobAlias, scope.expenses);
        if (ReportReads::run(q, sql, {from, end, from, end, from, end}))
            while (q.next())
                out.trend.append({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(),
                                  q.value(3).toDouble()});
    }
    {
        QSqlQuery q(db);
        const QString sql = QStringLiteral(
            "SELECT sl.item_name, TOTAL(sl.qty + COALESCE(sl.bonus_qty,0)), TOTAL(sl.line_total), TOTAL(%1) "
            "FROM sale_lines sl JOIN sales s ON s.sale_id = sl.sale_id LEFT JOIN items i ON i.id = sl.item_id "
            "WHERE s.sale_date >= ? AND s.sale_date < ?%2 GROUP BY sl.item_name ORDER BY SUM(sl.line_total) DESC "
            "LIMIT 10")
                                .arg(lineCostSql(), scope.saleAlias);
        if (ReportReads::run(q, sql, period))
            while (q.next())
                out.topItems.append({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(),
                                     q.value(3).toDouble()});
    }
    {
        QSqlQuery q(db);
        const QString sql = QStringLiteral(
            "SELECT COALESCE(customer_name,'(Walk-in)'), TOTAL(total), TOTAL(paid) FROM sales "
            "WHERE sale_date >= ? AND sale_date < ?%1 GROUP BY customer_name ORDER BY SUM(total) DESC LIMIT 10")
                                .arg(scope.sales);
        if (ReportReads::run(q, sql, period))
            while (q.next())
                out.topCustomers.append({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble()});
    }
    {
        QSqlQuery q(db);
        const QString sql = QStringLiteral(
            "SELECT i.name, COALESCE(bs.qty,0), i.min_stock, COALESCE(NULLIF(TRIM(u.short_name),''),u.name,''), "
            "i.conversion_rate, COALESCE(NULLIF(TRIM(su.short_name),''),su.name,'') FROM items i %1 "
            "LEFT JOIN units u ON u.id = i.unit_id LEFT JOIN units su ON su.id = i.secondary_unit_id "
            "WHERE COALESCE(bs.qty,0) <= i.min_stock AND i.min_stock > 0 ORDER BY COALESCE(bs.qty,0) ASC LIMIT 15")
                                .arg(scope.itemStockJoin);
        if (ReportReads::run(q, sql, {}))
            while (q.next()) {
                LowStock l;
                l.name = q.value(0).toString();
                l.qty = q.value(1).toDouble();
                l.minStock = q.value(2).toDouble();
                l.unit = q.value(3).toString();
                l.rate = q.value(4).toDouble();
                l.secondaryUnit = q.value(5).toString();
                out.lowStock.append(l);
            }
    }
    return out;
}

} // namespace BusinessSummaryReads
