#include "data/reports/balancesheetreads.h"

#include "data/reports/businesssummaryreads.h"
#include "data/reports/reportreads.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace BalanceSheetReads {

namespace {

double sheetScalar(const QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        qWarning().noquote() << "[BalanceSheet] prepare failed:" << q.lastError().text();
        return 0;
    }
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    if (!q.exec()) {
        qWarning().noquote() << "[BalanceSheet] query failed:" << q.lastError().text() << sql.left(120);
        return 0;
    }
    return q.next() ? q.value(0).toDouble() : 0.0;
}

// The kept sum of each account over the branches in view, and what was posted after the
// day: a balance as on the day is the first less the second.
struct AccountSums
{
    double kept = 0;
    qint64 keptCount = 0;
    double after = 0;
    qint64 afterCount = 0;
};

bool sheetHasAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (text.contains(QLatin1String(w)))
            return true;
    return false;
}

} // namespace

QStringList filterAliases()
{
    return {QStringLiteral("sales"),       QStringLiteral("customer_branch_balances"), QStringLiteral("ib"),
            QStringLiteral("l"),           QStringLiteral("l2"),
            QStringLiteral("purchases"),   QStringLiteral("assets"),
            QStringLiteral("c"),           QStringLiteral("supplier_branch_balances"),
            QStringLiteral("pr"),          QStringLiteral("mfg_purchases"),
            QStringLiteral("quotations"),  QStringLiteral("sale_orders"),
            QStringLiteral("accounts"),    QStringLiteral("sale_returns"),
            QStringLiteral("s"),           QStringLiteral("jobsheets"),
            QStringLiteral("expenses"),    QStringLiteral("mfg_productions"),
            QStringLiteral("w"),           QStringLiteral("t"),
            QStringLiteral("k")};
}

Figures read(const QSqlDatabase& db, const QString& asOf, const Filters& filters)
{
    Figures f;
    const auto fl = [&filters](const char* alias) { return filters.value(QLatin1String(alias)); };
    const QString end = ReportReads::dayAfter(asOf);
    const QVariantList upTo{end};
    const auto dated = [&](const QString& sql) { return sheetScalar(db, sql, upTo); };
    const auto undated = [&](const QString& sql) { return sheetScalar(db, sql, {}); };

    // --- The ledger accounts.
    QHash<qint64, AccountSums> sums;
    {
        QSqlQuery q(db);
        if (ReportReads::run(q,
                             QStringLiteral("SELECT k.account_id, TOTAL(k.net_micro) / 1000000.0, TOTAL(k.posting_count) "
                                            "FROM account_branch_sums k WHERE 1=1") + fl("k")
                                 + QStringLiteral(" GROUP BY k.account_id"),
                             {}))
            while (q.next()) {
                AccountSums& s = sums[q.value(0).toLongLong()];
                s.kept = q.value(1).toDouble();
                s.keptCount = q.value(2).toLongLong();
            }
        else
            qWarning().noquote() << "[BalanceSheet] query failed:" << q.lastError().text();
        // Grouped by "+account_id" so the range on the posting time is what the planner
        // serves, not a walk of the account index over the whole ledger.
        QSqlQuery a(db);
        if (ReportReads::run(a,
                             QStringLiteral("SELECT t.account_id, TOTAL(COALESCE(t.credit,0) - COALESCE(t.debit,0)), "
                                            "COUNT(*) FROM account_transactions t WHERE t.transaction_time >= ?")
                                 + fl("t") + QStringLiteral(" GROUP BY +t.account_id"),
                             upTo))
            while (a.next()) {
                AccountSums& s = sums[a.value(0).toLongLong()];
                s.after = a.value(1).toDouble();
                s.afterCount = a.value(2).toLongLong();
            }
        else
            qWarning().noquote() << "[BalanceSheet] query failed:" << a.lastError().text();
    }
    // The plain balance: the postings up to the day; an account that never had one shows
    // its stored balance; one whose postings all came later shows 0.
    const auto plainBalance = [&](qint64 id, double stored) {
        if (id <= 0)
            return 0.0;
        const AccountSums s = sums.value(id);
        if (s.keptCount - s.afterCount > 0)
            return s.kept - s.after;
        return s.keptCount == 0 ? stored : 0.0;
    };
    // An equity or loan account counts its transfers the other way round: money moved out
    // of it into the till adds to the capital or the loan.
    const auto fundedBalance = [&](qint64 id, double stored) {
        if (id <= 0)
            return 0.0;
        const AccountSums s = sums.value(id);
        if (s.keptCount - s.afterCount <= 0)
            return plainBalance(id, stored);
        const double transfers =
            sheetScalar(db,
                        QStringLiteral("SELECT TOTAL(COALESCE(t.credit,0) - COALESCE(t.debit,0)) FROM account_transactions t "
                                       "WHERE t.account_id = ? AND t.transaction_time < ? "
                                       "AND lower(COALESCE(t.type,'')) LIKE '%transfer%'")
                            + fl("t"),
                        {id, end});
        return s.kept - s.after - 2.0 * transfers;
    };
    {
        QSqlQuery q(db);
        if (ReportReads::run(q,
                             QStringLiteral("SELECT id, name, account_type, COALESCE(sub_type,''), COALESCE(balance,0) "
                                            "FROM accounts WHERE is_closed=0")
                                 + fl("accounts"),
                             {})) {
            while (q.next()) {
                const qint64 id = q.value(0).toLongLong();
                const QString displayName = q.value(1).toString();
                const QString name = displayName.toLower();
                const QString type = q.value(2).toString().trimmed().toLower();
                const QString sub = q.value(3).toString().trimmed().toLower();
                const double stored = q.value(4).toDouble();
                if (type == QLatin1String("income") || type == QLatin1String("expense"))
                    continue;
                if (sub.contains(QLatin1String("receivable personal loan"))) {
                    f.personalLoanReceivable += plainBalance(id, stored);
                    continue;
                }
                const bool derivedSub = sheetHasAny(sub, {"fixed", "inventory", "receivable", "work in", "wip", "raw",
                                                          "payable", "customer advance"});
                const bool nameLoan = name.contains(QLatin1String("loan"));
                const bool isEquity = !nameLoan
                    && (sheetHasAny(type, {"equity", "capital", "owner"}) || sheetHasAny(sub, {"capital", "equity", "retained"})
                        || sheetHasAny(name, {"capital", "equity"}));
                const bool isLoanLiab = !isEquity && !derivedSub
                    && (sub.contains(QLatin1String("loan")) || type.contains(QLatin1String("liabilit")) || nameLoan);
                if (isEquity) {
                    const double eq = fundedBalance(id, stored);
                    f.capital += eq;
                    f.equityDetail.append({displayName, eq});
                } else if (isLoanLiab) {
                    const double lb = fundedBalance(id, stored);
                    f.loanLedgerLiab += lb;
                    f.loanDetail.append({displayName, lb});
                } else if (!derivedSub) {
                    const bool isBank = sheetHasAny(sub, {"bank", "saving"}) || type.contains(QLatin1String("saving"))
                        || sheetHasAny(name, {"bank", "dbbl", "saving", "save", "bkash", "nagad", "rocket", "upay"});
                    const bool isCash = !isBank
                        && (sub.contains(QLatin1String("cash")) || type.contains(QLatin1String("cash"))
                            || type == QLatin1String("current") || type == QLatin1String("asset")
                            || name.contains(QLatin1String("cash")));
                    if (isBank)
                        f.bankBal += plainBalance(id, stored);
                    else if (isCash)
                        f.cashBal += plainBalance(id, stored);
                }
            }
        } else {
            qWarning().noquote() << "[BalanceSheet] query failed:" << q.lastError().text();
        }
    }

    // --- The modules, in the statement's order.
    const QString inUse = QStringLiteral("lower(COALESCE(NULLIF(TRIM(%1status),''), 'in use')) NOT IN "
                                         "('disposed','sold','written off','write-off','write off','scrapped')");
    f.salesDueAsOf = dated(QStringLiteral("SELECT TOTAL(MAX(0, COALESCE(total,0) - COALESCE(paid,0) - "
                                          "COALESCE(due_discount,0))) FROM sales WHERE sale_date < ?")
                           + fl("sales"));
    f.customerOpeningDue = undated(QStringLiteral("SELECT TOTAL(MAX(0, COALESCE(opening_balance,0) - "
                                                  "COALESCE(opening_balance_paid,0))) FROM customer_branch_balances "
                                                  "WHERE 1=1")
                                   + fl("customer_branch_balances"));
    f.inventory = undated(QStringLiteral("SELECT TOTAL(COALESCE(bs.qty,0)*COALESCE(ib.purchase_price,0)) FROM item_branches ib "
                                         "JOIN items i ON i.id = ib.item_id LEFT JOIN item_branch_stock bs "
                                         "ON bs.item_id = ib.item_id AND bs.branch_id = ib.branch_id "
                                         "WHERE COALESCE(i.item_type,'') != 'Service'")
                          + fl("ib"));
    f.rawMaterialInventory = sheetScalar(
        db,
        QStringLiteral("SELECT TOTAL(MAX(0, CASE WHEN COALESCE(t.avgc,0) > 0 THEN t.q * t.avgc ELSE t.v END)) FROM ("
                       "SELECT m.q AS q, m.v AS v, CASE WHEN r.code IS NULL THEN NULL ELSE "
                       "(SELECT SUM(l2.qty_in*COALESCE(l2.unit_cost,0))/NULLIF(SUM(l2.qty_in),0) FROM mfg_stock_ledger l2 "
                       "WHERE l2.material_code = r.code AND l2.qty_in > 0%1) END AS avgc FROM ("
                       "SELECT l.material_code AS code, SUM(COALESCE(l.qty_in,0) - COALESCE(l.qty_out,0)) AS q, "
                       "SUM(CASE WHEN COALESCE(l.qty_in,0) > 0 THEN COALESCE(NULLIF(l.total_value,0), "
                       "l.qty_in * COALESCE(l.unit_cost,0)) ELSE -ABS(COALESCE(NULLIF(l.total_value,0), "
                       "COALESCE(l.qty_out,0) * COALESCE(l.unit_cost,0))) END) AS v FROM mfg_stock_ledger l "
                       "WHERE (l.transaction_date IS NULL OR TRIM(l.transaction_date) = '' OR l.transaction_date < ?)%2 "
                       "GROUP BY l.material_code) m LEFT JOIN mfg_raw_materials r ON r.code = m.code) t")
            .arg(fl("l2"), fl("l")),
        upTo);
    // Open work orders at the cost of what was issued to them and what they cost, in the
    // branches in view. A shop whose manufacturing keeps no work orders has none open: the
    // figure is 0 without asking for tables it does not have.
    const bool keepsWorkOrders = db.tables().contains(QStringLiteral("mfg_work_orders"));
    f.wipInventory = !keepsWorkOrders ? 0.0 : sheetScalar(
        db,
        QStringLiteral("SELECT TOTAL(COALESCE((SELECT TOTAL(CASE WHEN lower(m.movement_type)='issue' THEN m.total_cost "
                       "ELSE -m.total_cost END) FROM mfg_material_movements m WHERE m.work_order_id = w.id "
                       "AND m.status='Posted' AND COALESCE(m.movement_date, m.created_at) < ?),0) + "
                       "COALESCE((SELECT TOTAL(c.amount) FROM mfg_production_costs c WHERE c.work_order_id = w.id "
                       "AND COALESCE(c.cost_date, c.created_at) < ?),0)) FROM mfg_work_orders w "
                       "WHERE lower(COALESCE(w.status,'')) NOT IN ('completed','cancelled','rejected')")
            + fl("w"),
        {end, end});
    f.supplierAdvance = dated(QStringLiteral("SELECT TOTAL(CASE WHEN COALESCE(paid,0) > COALESCE(total,0) THEN paid - total "
                                             "ELSE 0 END) FROM purchases WHERE purchase_date < ?")
                              + fl("purchases"));
    const QString assetDated = QStringLiteral("(date(purchase_date) IS NULL OR purchase_date < ?)");
    const QString costDated = QStringLiteral("(date(c.expense_date) IS NULL OR c.expense_date < ?)");
    const QString costJoin = QStringLiteral("FROM asset_additional_costs c JOIN assets a ON a.id = c.asset_id "
                                            "AND a.branch_id = c.branch_id WHERE ");
    f.fixedAssetsOriginal = dated(QStringLiteral("SELECT TOTAL(COALESCE(purchase_price,0)) FROM assets WHERE ") + inUse.arg(QString())
                                  + QStringLiteral(" AND ") + assetDated + fl("assets"));
    f.fixedAssetsAdditional = dated(QStringLiteral("SELECT TOTAL(COALESCE(c.amount,0)) ") + costJoin
                                    + inUse.arg(QStringLiteral("a.")) + QStringLiteral(" AND ") + costDated + fl("c"));
    f.fixedAssetPayablePurchase = dated(QStringLiteral("SELECT TOTAL(CASE WHEN COALESCE(due_amount,0) > 0 THEN due_amount "
                                                       "ELSE 0 END) FROM assets WHERE ")
                                        + inUse.arg(QString()) + QStringLiteral(" AND ") + assetDated + fl("assets"));
    f.fixedAssetPayableAdditional = dated(QStringLiteral("SELECT TOTAL(CASE WHEN COALESCE(c.due_amount,0) > 0 THEN "
                                                         "c.due_amount ELSE 0 END) ")
                                          + costJoin + inUse.arg(QStringLiteral("a.")) + QStringLiteral(" AND ") + costDated
                                          + fl("c"));
    f.supplierPayableRaw = dated(QStringLiteral("SELECT TOTAL(MAX(0, COALESCE(total,0) - COALESCE(paid,0) - "
                                                "COALESCE(due_discount,0))) FROM purchases WHERE purchase_date < ?")
                                 + fl("purchases"));
    f.supplierOpeningPayable = undated(QStringLiteral("SELECT TOTAL(MAX(0, COALESCE(opening_balance,0) - "
                                                      "COALESCE(opening_balance_paid,0))) FROM supplier_branch_balances "
                                                      "WHERE 1=1")
                                       + fl("supplier_branch_balances"));
    f.purchaseReturnsAsOf = dated(QStringLiteral("SELECT TOTAL(pr.total_amount) FROM purchase_returns pr "
                                                 "WHERE COALESCE(NULLIF(pr.return_date,''), pr.created_at) < ?")
                                  + fl("pr"));
    f.mfgPayable = dated(QStringLiteral("SELECT TOTAL(CASE WHEN COALESCE(due_amount,0) > 0 THEN due_amount ELSE 0 END) "
                                        "FROM mfg_purchases WHERE status='Posted' AND purchase_date < ?")
                         + fl("mfg_purchases"));
    f.salesOverpay = dated(QStringLiteral("SELECT TOTAL(CASE WHEN COALESCE(paid,0) > COALESCE(total,0) THEN paid - total "
                                          "ELSE 0 END) FROM sales WHERE sale_date < ?")
                           + fl("sales"));
    f.quotationAdvances = dated(QStringLiteral("SELECT TOTAL(COALESCE(advance_amount,0)) FROM quotations "
                                               "WHERE COALESCE(NULLIF(quotation_date,''), created_at) < ?")
                                + fl("quotations"));
    f.saleOrderAdvances = dated(QStringLiteral("SELECT TOTAL(COALESCE(advance_amount,0)) FROM sale_orders "
                                               "WHERE COALESCE(NULLIF(order_date,''), created_at) < ?")
                                + fl("sale_orders"));
    f.advancesApplied = dated(QStringLiteral("SELECT TOTAL(COALESCE(advance_applied,0)) FROM sales WHERE sale_date < ?")
                              + fl("sales"));
    f.openingAdvanceApplied = undated(QStringLiteral("SELECT TOTAL(COALESCE(advance_applied,0)) FROM "
                                                     "customer_branch_balances WHERE 1=1")
                                      + fl("customer_branch_balances"));
    // A loan's principal less what was repaid of it by the day (an opening repayment
    // whatever its date), never below 0.
    const QString loanOutstanding =
        QStringLiteral("SELECT TOTAL(MAX(0, COALESCE(l.principal,0) - COALESCE((SELECT SUM(COALESCE(p.principal_amount,0)) "
                       "FROM loan_payments p WHERE p.loan_id = l.id AND p.branch_id = l.branch_id AND "
                       "(COALESCE(p.is_opening,0) = 1 OR p.pay_date IS NULL OR TRIM(p.pay_date) = '' OR p.pay_date < ?)),0))) "
                       "FROM loans l WHERE %1 AND (l.loan_date IS NULL OR TRIM(l.loan_date) = '' OR l.loan_date < ?)")
        + fl("l");
    f.loanModuleLiab = sheetScalar(db, loanOutstanding.arg(QStringLiteral("lower(COALESCE(l.loan_type,'')) != 'loan given'")),
                                   {end, end});
    f.loanModuleReceivable =
        sheetScalar(db, loanOutstanding.arg(QStringLiteral("lower(COALESCE(l.loan_type,'')) = 'loan given'")), {end, end});
    f.employeeAdvanceReceivable =
        dated(QStringLiteral("SELECT TOTAL(MAX(0, IFNULL(remaining_amount, amount))) FROM hr_salary_advances "
                             "WHERE COALESCE(payment_account_id,0) > 0 AND payment_account_id IN "
                             "(SELECT id FROM accounts WHERE 1=1%1) AND created_at < ?")
                  .arg(fl("accounts")));
    f.sales = dated(QStringLiteral("SELECT TOTAL(total - COALESCE(due_discount,0)) FROM sales WHERE sale_date < ?")
                    + fl("sales"));
    f.saleReturns = dated(QStringLiteral("SELECT TOTAL(COALESCE(total_amount,0)) FROM sale_returns "
                                         "WHERE COALESCE(NULLIF(return_date,''), created_at) < ?")
                          + fl("sale_returns"));
    f.supplierDiscountIncome = dated(QStringLiteral("SELECT TOTAL(COALESCE(due_discount,0)) FROM purchases "
                                                    "WHERE purchase_date < ?")
                                     + fl("purchases"));
    // The cost of goods from the one source the other statements use, from the first sale.
    f.cogs = sheetScalar(db, BusinessSummaryReads::periodCostSql(fl("s")), {QString(), end});
    f.repair = dated(QStringLiteral("SELECT TOTAL(COALESCE(estimated_cost,0) - COALESCE(due_discount,0)) FROM jobsheets "
                                    "WHERE COALESCE(status,'') <> 'Cancelled' AND job_date < ?")
                     + fl("jobsheets"));
    f.expenses = dated(QStringLiteral("SELECT TOTAL(amount) FROM expenses WHERE expense_date < ?") + fl("expenses"));
    f.manufacturingLosses = dated(QStringLiteral("SELECT TOTAL(rejected_qty * unit_cost) FROM mfg_productions "
                                                 "WHERE status='Completed' AND production_date < ?")
                                  + fl("mfg_productions"));
    return f;
}

QList<QStringList> statementRows(const Figures& f, const std::function<QString(double)>& money)
{
    const double cashBank = f.cashBal + f.bankBal;
    const double receivable = f.salesDueAsOf + f.customerOpeningDue;
    const double fixedAssets = f.fixedAssetsOriginal + f.fixedAssetsAdditional;
    const double fixedAssetPayable = f.fixedAssetPayablePurchase + f.fixedAssetPayableAdditional;
    const double supplierPayable =
        qMax(0.0, f.supplierPayableRaw + f.supplierOpeningPayable - f.purchaseReturnsAsOf) + f.mfgPayable;
    const double customerAdvance =
        qMax(0.0, f.quotationAdvances + f.saleOrderAdvances - f.advancesApplied - f.openingAdvanceApplied) + f.salesOverpay;
    const double totalLoans = f.loanModuleLiab + f.loanLedgerLiab;
    const double retainedEarnings = f.sales - f.saleReturns + f.repair + f.supplierDiscountIncome - f.cogs - f.expenses
        - f.manufacturingLosses;
    const double currentAssets = cashBank + receivable + f.personalLoanReceivable + f.loanModuleReceivable
        + f.employeeAdvanceReceivable + f.inventory + f.rawMaterialInventory + f.wipInventory + f.supplierAdvance;
    const double totalAssets = currentAssets + fixedAssets;
    const double currentLiabilities = supplierPayable + customerAdvance + fixedAssetPayable;
    const double totalLiabilities = currentLiabilities + totalLoans;
    const double openingBalanceEquity = totalAssets - totalLiabilities - f.capital - retainedEarnings;
    const double totalEquity = f.capital + retainedEarnings + openingBalanceEquity;
    const double totalLiabilitiesEquity = totalLiabilities + totalEquity;
    const double difference = totalAssets - totalLiabilitiesEquity;

    QList<QStringList> rows;
    const auto section = [&rows](const QString& title) { rows.append({title, QString()}); };
    const auto line = [&rows, &money](const QString& title, double v) { rows.append({title, money(v)}); };
    const QString indent(6, QLatin1Char(' '));
    section(QStringLiteral("ASSETS"));
    section(QStringLiteral("1. CURRENT ASSETS"));
    line(QStringLiteral("1.1 Cash"), f.cashBal);
    line(QStringLiteral("1.1b Bank"), f.bankBal);
    line(QStringLiteral("1.1c Cash & Bank (Total)"), cashBank);
    line(QStringLiteral("1.2 Accounts Receivable"), receivable);
    line(QStringLiteral("1.2b Receivable Personal Loan (Ledger)"), f.personalLoanReceivable);
    line(QStringLiteral("1.2c Loans Given (Loan Management \u2014 receivable)"), f.loanModuleReceivable);
    line(QStringLiteral("1.2d Employee Salary Advances (receivable)"), f.employeeAdvanceReceivable);
    line(QStringLiteral("1.3 Finished Goods / Main Inventory (at Cost)"), f.inventory);
    line(QStringLiteral("1.4 Raw Material Inventory"), f.rawMaterialInventory);
    line(QStringLiteral("1.5 Work in Progress (WIP)"), f.wipInventory);
    line(QStringLiteral("1.6 Supplier Advances"), f.supplierAdvance);
    line(QStringLiteral("Subtotal Current Assets"), currentAssets);
    section(QStringLiteral("2. FIXED ASSETS"));
    line(QStringLiteral("Fixed Assets (Original Cost)"), f.fixedAssetsOriginal);
    line(QStringLiteral("Fixed Assets \u2014 Additional Cost / Improvement"), f.fixedAssetsAdditional);
    line(QStringLiteral("Fixed Assets (Total Capitalized Cost)"), fixedAssets);
    line(QStringLiteral("Subtotal Fixed Assets"), fixedAssets);
    line(QStringLiteral("TOTAL ASSETS"), totalAssets);
    section(QStringLiteral("LIABILITIES & EQUITY"));
    section(QStringLiteral("1. CURRENT LIABILITIES"));
    line(QStringLiteral("1.1 Accounts Payable"), supplierPayable);
    line(QStringLiteral("1.2 Customer Advances"), customerAdvance);
    line(QStringLiteral("1.3 Fixed Asset Payable"), fixedAssetPayable);
    line(QStringLiteral("Total Current Liabilities"), currentLiabilities);
    section(QStringLiteral("2. LOANS (LIABILITIES)"));
    line(QStringLiteral("2.1 Business Loans (Loan Management)"), f.loanModuleLiab);
    line(QStringLiteral("2.2 Loan Accounts (Ledger, Liability type)"), f.loanLedgerLiab);
    for (const auto& d : f.loanDetail)
        line(indent + d.first, d.second);
    line(QStringLiteral("Total Loans"), totalLoans);
    line(QStringLiteral("TOTAL LIABILITIES"), totalLiabilities);
    section(QStringLiteral("3. OWNER'S EQUITY"));
    line(QStringLiteral("3.1 Capital Account (ledger accounts classified as Equity/Capital)"), f.capital);
    for (const auto& d : f.equityDetail)
        line(indent + d.first, d.second);
    if (f.equityDetail.isEmpty())
        section(indent
                + QStringLiteral("(no Equity / Capital ledger account found - create one in Accounts with Type = Equity)"));
    line(QStringLiteral("3.2 Retained Earnings / Net Profit (to date)"), retainedEarnings);
    line(QStringLiteral("3.3 Opening Balance Equity (opening stock & opening balances)"), openingBalanceEquity);
    line(QStringLiteral("Total Owner's Equity"), totalEquity);
    line(QStringLiteral("TOTAL LIABILITIES & EQUITY"), totalLiabilitiesEquity);
    line(QStringLiteral("Balance Check Difference (Assets \u2212 Liabilities \u2212 Equity)"), difference);
    return rows;
}

} // namespace BalanceSheetReads
