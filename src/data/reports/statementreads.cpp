#include "data/reports/statementreads.h"

#include "core/documentdue.h"

#include "data/reports/accountkinds.h"
#include "data/reports/bookdaysums.h"
#include "data/reports/countedstocklosses.h"
#include "data/reports/medicinestocklosses.h"
#include "data/reports/reportreads.h"
#include "data/reports/returnedinvoicedays.h"

#include "data/databasemanager.h"
#include "data/hr/hrpayroll.h"
#include "data/hr/hrscope.h"
#include "data/repairs/rmabooks.h"
#include "data/stock/sizecost.h"

#include <QDate>
#include <QMap>
#include <QHash>
#include <QPair>
#include <QSqlQuery>
#include <QVariantList>

namespace StatementReads {

namespace {

QDate dayOf(const QString& text)
{
    return text.isEmpty() ? QDate() : QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

// The months whose first day lies in the period, as "yyyy-MM" bounds of the slips' month.
QVariantList payrollMonths(const QString& from, const QString& to)
{
    const QDate f = dayOf(from);
    const QDate t = dayOf(to);
    // A month counts when its first day is in the period: from the month of `from` (the
    // next one when `from` is past the first) to the month of `to`.
    // No first day: every month (an empty text, not a null one, which would compare with
    // nothing).
    const QString first = !f.isValid() ? QStringLiteral("")
        : f.day() == 1             ? f.toString(QStringLiteral("yyyy-MM"))
                                   : f.addMonths(1).toString(QStringLiteral("yyyy-MM"));
    return {first, t.isValid() ? t.toString(QStringLiteral("yyyy-MM")) : QStringLiteral("9999-12")};
}

// The money a job sheet took: its paid total (DocumentDue::jobPaid) holds the discounts its
// collections allowed, which are no money. As the jobs' kept days count it.
QString jobMoneySql()
{
    return DocumentDue::jobPaidSql(QStringLiteral("jobsheets")) + QStringLiteral(" - COALESCE(jobsheets.due_discount,0)");
}

// What the slips in scope (`payroll`, on alias "hp") paid out beyond themselves, kept by the
// owner's choice, in the postings' period (`ranged`, on alias "t").
QString keptSalariesSql(const QString& ranged, const QString& payroll)
{
    return QStringLiteral("SELECT TOTAL(COALESCE(t.debit,0) - COALESCE(t.credit,0)) FROM hr_payroll hp "
                          "JOIN account_transactions t ON t.reference = %1 WHERE t.type IN ('Salary Payment', "
                          "'Salary Payment Reversal') AND %2 AND ")
               .arg(HrPayroll::keptPaymentReferenceSql(QStringLiteral("hp")), ranged)
        + payroll;
}

} // namespace

Scope branchViewScope()
{
    DatabaseManager& dm = DatabaseManager::instance();
    Scope s;
    s.sales = dm.branchFilterSql(QStringLiteral("sales"));
    s.saleAlias = dm.branchFilterSql(QStringLiteral("s"));
    s.daySums = dm.branchFilterSql();
    s.jobsheets = dm.branchFilterSql(QStringLiteral("jobsheets"));
    s.purchases = dm.branchFilterSql(QStringLiteral("purchases"));
    s.purchaseReturns = dm.branchFilterSql(QStringLiteral("purchase_returns"));
    s.expenses = dm.branchFilterSql(QStringLiteral("expenses"));
    s.productions = dm.branchFilterSql(QStringLiteral("p"));
    s.payroll = HrScope::hrAssignmentExists(QStringLiteral("hp.employee_id"), false);
    s.installments = dm.branchFilterSql(QStringLiteral("ip"));
    s.loanPayments = dm.branchFilterSql(QStringLiteral("lp"));
    s.batchMovements = dm.branchFilterSql(QStringLiteral("mbm"));
    s.maintenance = dm.branchFilterSql(QStringLiteral("am"));
    s.adjustments = dm.branchFilterSql(QStringLiteral("sa"));
    s.transferLosses = dm.branchFilterSql(QStringLiteral("tr"));
    s.cashAccounts = dm.branchFilterSql(QStringLiteral("a"));
    s.accountSums = dm.branchFilterSql(QStringLiteral("k"));
    s.accountDays = dm.branchFilterSql(QStringLiteral("d"));
    s.duePayments = dm.branchFilterSql(QStringLiteral("pdp"));
    s.stockMovements = dm.branchFilterSql(QStringLiteral("sm"));
    s.costResiduals = dm.branchFilterSql(QStringLiteral("cr"));
    s.rmaCases = dm.branchFilterSql(QStringLiteral("rc"));
    return s;
}

ExpenseBucket expenseBucket(const QString& category)
{
    const QString c = category.toLower();
    const auto has = [&c](const char* word) { return c.contains(QLatin1String(word)); };
    if (has("rent"))
        return Rent;
    if (has("salary") || has("wage"))
        return Salary;
    if (has("electric"))
        return Electricity;
    if (has("internet") || has("net"))
        return Internet;
    if (has("transport") || has("fuel"))
        return Transport;
    if (has("market") || has("ads"))
        return Marketing;
    return OfficeOther;
}

QString writtenOffRowsSql(const Scope& scope, const QStringList& tables)
{
    const bool batches = tables.contains(QStringLiteral("medicine_batch_movements"));
    const bool residuals = tables.contains(QStringLiteral("stock_cost_residuals"));
    const QString productCost = QStringLiteral("(SELECT ib.purchase_price FROM item_branches ib WHERE ib.item_id = l.item_id "
                                               "AND ib.branch_id = sa.branch_id)");
    const QString carried =
        SizeCost::kept(tables)
        ? QStringLiteral("CASE WHEN COALESCE(l.variant_id,0) > 0 THEN %1 ELSE %2 END")
              .arg(SizeCost::unitCostSql(QStringLiteral("l.variant_id"), QStringLiteral("sa.branch_id"), productCost),
                   productCost)
        : productCost;
    // Every stock adjustment but an opening correction is stock lost (a decrease: damaged,
    // expired, lost, stolen, used in the shop, a count short, ...) or gained (an increase:
    // found, a supplier's free units, a count over, ...) at the cost the count gave it (the
    // product's cost in the branch when it gave none), on the adjustment's day; a gain is a
    // write-off taken back. An opening correction states stock the shop had before it used
    // the program: an opening, not a profit. A reversed adjustment counts nowhere. A
    // medicine counted off as damaged or expired is its batches' (below), which book it.
    const QString batchBooked =
        QStringLiteral(" AND NOT (sa.adj_type LIKE '%Decrease%' AND (lower(COALESCE(sa.reason,'')) LIKE '%damage%' "
                       "OR lower(COALESCE(sa.reason,'')) LIKE '%expire%' OR lower(COALESCE(sa.reason,'')) LIKE '%write%') "
                       "AND EXISTS (SELECT 1 FROM medicine_details md WHERE md.item_id = l.item_id))");
    const QString adjusted =
        QStringLiteral("SELECT sa.adjustment_date AS day, CASE WHEN sa.adj_type LIKE '%Decrease%' THEN 1 ELSE -1 END "
                       "* COALESCE(l.qty,0) * COALESCE(NULLIF(l.unit_cost,0), %3, 0) AS v "
                       "FROM stock_adjustments sa JOIN stock_adjustment_lines l ON l.adjustment_id = sa.id "
                       "WHERE COALESCE(sa.status,'') <> 'Reversed' "
                       "AND lower(TRIM(COALESCE(sa.reason,''))) <> 'opening stock correction'%1%2")
            .arg(batches ? batchBooked : QString(), scope.adjustments, carried);
    // Units a transfer's receipt found damaged or short left the source's stock and reached
    // no branch's: a loss of the receiving branch on the receipt's day, at what they were
    // valued at on the way (the purchase price the source keeps, else the cost on the
    // transfer's line). A receipt keeps only what the transfer still had pending (two made
    // apart are one); a transfer received before receipts were kept counts what its lines
    // hold on the day of its last receipt.
    const QString unitCost =
        QStringLiteral("COALESCE(NULLIF((SELECT ib.purchase_price FROM item_branches ib WHERE ib.item_id = %1.item_id "
                       "AND ib.branch_id = t.from_branch_id), 0), (SELECT MAX(COALESCE(tl.unit_cost,0)) FROM "
                       "stock_transfer_lines tl WHERE tl.transfer_id = t.id AND tl.item_id = %1.item_id), 0)");
    const QString lostOnTheWay =
        QStringLiteral(" UNION ALL SELECT tr.day, tr.v FROM (SELECT r.received_at AS day, r.branch_id AS branch_id, "
                       "(COALESCE(r.kept_damaged,0) + COALESCE(r.kept_shortage,0)) * %1 AS v FROM "
                       "stock_transfer_receipts r JOIN stock_transfers t ON t.id = r.transfer_id "
                       "WHERE COALESCE(r.kept_damaged,0) + COALESCE(r.kept_shortage,0) > 0 UNION ALL "
                       "SELECT t.received_at, t.to_branch_id, (COALESCE(l.damaged_qty,0) + COALESCE(l.shortage_qty,0)) * %2 "
                       "FROM stock_transfer_lines l JOIN stock_transfers t ON t.id = l.transfer_id "
                       "WHERE COALESCE(l.damaged_qty,0) + COALESCE(l.shortage_qty,0) > 0 AND COALESCE(t.received_at,'') <> '' "
                       "AND NOT EXISTS (SELECT 1 FROM stock_transfer_receipts x WHERE x.transfer_id = t.id)) tr WHERE 1=1%3")
            .arg(unitCost.arg(QStringLiteral("r")), unitCost.arg(QStringLiteral("l")), scope.transferLosses);
    // Goods sent back to a supplier leave the stock at what they cost on their lines; what the
    // return's value falls short of that is lost on its day (beyond it, a gain).
    const QString sentBack =
        QStringLiteral(" UNION ALL SELECT COALESCE(NULLIF(purchase_returns.return_date,''), purchase_returns.created_at), "
                       "(SELECT TOTAL(ri.qty * COALESCE(ri.unit_cost,0)) FROM purchase_return_items ri JOIN items rii "
                       "ON rii.id = ri.item_id WHERE ri.return_invoice = purchase_returns.return_invoice "
                       "AND lower(TRIM(COALESCE(rii.item_type,''))) NOT IN ('service','menu')) "
                       "- COALESCE(purchase_returns.total_amount,0) FROM purchase_returns WHERE 1=1%1")
            .arg(scope.purchaseReturns);
    // The last goods taken back at their own cost, carried at another: what the stock's
    // value was left with (or lacked) is lost (gained) on the movement's day.
    const QString residue =
        residuals ? QStringLiteral(" UNION ALL SELECT cr.day, cr.value FROM stock_cost_residuals cr WHERE 1=1%1")
                        .arg(scope.costResiduals)
                  : QString();
    // Raw materials sent back to their supplier leave the stock at what they cost on their
    // purchase (the cost their ledger rows carry); what the return takes off the purchase
    // falls short of that is lost on its day (beyond it, a gain).
    const QString materialsSentBack =
        tables.contains(QStringLiteral("mfg_purchase_returns")) && tables.contains(QStringLiteral("mfg_stock_ledger"))
        ? QStringLiteral(" UNION ALL SELECT p.return_date, (SELECT TOTAL(l.qty_out * COALESCE(l.unit_cost,0)) FROM "
                         "mfg_stock_ledger l WHERE l.reference_no = p.return_no AND l.transaction_type = "
                         "'Supplier Return' AND l.branch_id = p.branch_id) - "
                         "COALESCE(p.net_reduction, p.total_amount, 0) "
                         "FROM mfg_purchase_returns p WHERE 1=1%1")
              .arg(scope.productions)
        : QString();
    // A unit out for repair that the supplier turned down is lost on the day it came back.
    const QString turnedDown = QStringLiteral(" UNION ALL ") + RmaBooks::writtenOffRowsSql(scope.rmaCases);
    const QString countedBySize = QStringLiteral(" UNION ALL ") + CountedStockLosses::sizeTableRowsSql(scope.stockMovements);
    if (!batches)
        return adjusted + lostOnTheWay + sentBack + materialsSentBack + turnedDown + countedBySize + residue;
    // What went into a medicine batch's damaged bucket, at the cost it went in at: units
    // marked damaged or counted off as damaged, and those returned damaged (their sale's
    // cost of goods gave their cost back, and no stock holds them); what of it went back to
    // the supplier (who allowed its price on the return) came out of the loss, as did a
    // reversal. Expired units written off straight from the sellable stock are lost the
    // same way; units disposed of from the damaged bucket were written off already. A
    // return or a purchase return counts on its own date, and not once it is deleted (its
    // undoing movements go with it); a stock adjustment and its reversal on the
    // adjustment's date (a reversed one reads as never made); the rest on the day they were
    // booked.
    return QStringLiteral(
               "SELECT CASE mbm.ref_type "
               "WHEN 'SALE_RETURN' THEN (SELECT COALESCE(NULLIF(r.return_date,''), r.created_at) FROM sale_returns r "
               "WHERE r.return_invoice = mbm.ref_id) "
               "WHEN 'PURCHASE_RETURN' THEN (SELECT COALESCE(NULLIF(r.return_date,''), r.created_at) FROM "
               "purchase_returns r WHERE r.return_invoice = mbm.ref_id) "
               "WHEN 'STOCK_ADJUSTMENT' THEN (SELECT a.adjustment_date FROM stock_adjustments a "
               "WHERE a.adjustment_no = mbm.ref_id) "
               "WHEN 'STOCK_ADJUSTMENT_REVERSAL' THEN (SELECT a.adjustment_date FROM stock_adjustments a "
               "WHERE a.adjustment_no = mbm.ref_id) "
               "ELSE mbm.created_at END AS day, "
               "CASE WHEN mbm.bucket = 'damaged' THEN mbm.qty_delta ELSE -mbm.qty_delta END * COALESCE(mbm.unit_cost,0) AS v "
               "FROM medicine_batch_movements mbm WHERE (mbm.bucket = 'damaged' OR mbm.movement_type = 'DISPOSE') "
               "AND (mbm.bucket = 'good' OR mbm.movement_type <> 'DISPOSE')%1 UNION ALL ")
        .arg(scope.batchMovements)
        + MedicineStockLosses::rowsSql(scope.batchMovements) + QStringLiteral(" UNION ALL ") + adjusted + lostOnTheWay
        + sentBack + materialsSentBack + turnedDown + countedBySize + residue;
}

QString productionRowsSql(const QString& productions)
{
    return QStringLiteral("SELECT p.production_date AS day, COALESCE(p.labour_cost,0) AS labour FROM mfg_productions p "
                          "WHERE p.status = 'Completed' AND COALESCE(p.labour_cost,0) <> 0")
        + productions;
}

Figures figures(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope)
{
    Figures f;
    const QDate fromDay = dayOf(from);
    const QDate toDay = dayOf(to);
    if (const auto s = DocumentDaySums::sum(db, QStringLiteral("sales"), fromDay, toDay, scope.daySums))
        f.sales = *s;
    else
        f.complete = false;
    if (const auto p = DocumentDaySums::sum(db, QStringLiteral("purchases"), fromDay, toDay, scope.daySums))
        f.purchases = *p;
    else
        f.complete = false;

    // The period as a range on the stored date text; no first day reads from the first.
    const QString lower = from.isEmpty() ? QString() : from;
    const QString upper = ReportReads::dayAfter(to);
    const auto ranged = [&](const QString& column) {
        return lower.isEmpty() ? QStringLiteral("%1 < ?").arg(column) : QStringLiteral("%1 >= ? AND %1 < ?").arg(column);
    };
    const QVariantList period = lower.isEmpty() ? QVariantList{upper} : QVariantList{lower, upper};
    const auto read = [&](const QString& sql, const QVariantList& binds, std::initializer_list<double*> out) {
        if (!ReportReads::firstRow(db, sql, binds, out))
            f.complete = false;
    };

    // Only a cancelled job is left out (a job without a status counts). From the jobs' kept
    // days where the file keeps them.
    if (const auto jobs = BookDaySums::jobs(db, lower, upper, scope.daySums)) {
        f.repairIncome = jobs->estimate;
        f.repairPaid = jobs->livePaid;
        f.repairDiscount = jobs->dueDiscount;
    } else {
        read(QStringLiteral("SELECT TOTAL(COALESCE(estimated_cost,0)), TOTAL(%2), "
                            "TOTAL(COALESCE(due_discount,0)) FROM jobsheets WHERE %1 AND COALESCE(status,'') <> 'Cancelled'")
                     .arg(ranged(QStringLiteral("job_date")), jobMoneySql())
                 + scope.jobsheets,
             period, {&f.repairIncome, &f.repairPaid, &f.repairDiscount});
    }
    const QStringList tables = db.tables();
    // Absent until the manufacturing module is first used: then no run put labour into its
    // goods and no food was wasted. Food the kitchen had already taken when its line was
    // cancelled: the ingredients left the stock for nothing sold, a cost of the day it was
    // wasted (what was given back stands as a negative row beside it, as the waste register
    // shows it). Both in one read.
    const QString wasted = QStringLiteral("SELECT TOTAL(CASE WHEN p.qty_in > 0 THEN -p.total_value ELSE p.total_value END) "
                                          "FROM mfg_stock_ledger p WHERE p.transaction_type = 'Waste' AND %1")
                               .arg(ranged(QStringLiteral("p.transaction_date")))
        + scope.productions;
    const QString made = QStringLiteral("SELECT TOTAL(r.labour) FROM (%1) r WHERE %2")
                             .arg(productionRowsSql(scope.productions), ranged(QStringLiteral("r.day")));
    const bool productions = tables.contains(QStringLiteral("mfg_productions"));
    const bool ledger = tables.contains(QStringLiteral("mfg_stock_ledger"));
    if (productions && ledger)
        read(QStringLiteral("SELECT (%1), (%2)").arg(made, wasted), period + period,
             {&f.productionLabour, &f.foodWaste});
    else if (productions)
        read(made, period, {&f.productionLabour});
    else if (ledger)
        read(wasted, period, {&f.foodWaste});
    // A fixed asset's maintenance was paid out as an expense on its day (an additional cost
    // is capitalised on the asset instead); read with the stock written off as damaged.
    const QString maintained = QStringLiteral("SELECT TOTAL(COALESCE(am.cost,0)) FROM asset_maintenance am WHERE %1")
                                   .arg(ranged(QStringLiteral("am.date")))
        + scope.maintenance;
    read(QStringLiteral("SELECT (%1), (SELECT TOTAL(w.v) FROM (%2) w WHERE %3)")
             .arg(maintained,
                  writtenOffRowsSql(scope, tables),
                  ranged(QStringLiteral("w.day"))),
         period + period, {&f.assetMaintenance, &f.writtenOff});
    // An installment collection pays its sale off by its principal (the rise of the sale's
    // paid amount it keeps); the rest is the interest the shop earned, on the day collected.
    if (tables.contains(QStringLiteral("installment_payments")))
        read(QStringLiteral("SELECT TOTAL(ip.amount - COALESCE(ip.sale_paid_delta,0)) FROM installment_payments ip "
                            "JOIN installment_contracts c ON c.contract_id = ip.contract_id AND c.branch_id = ip.branch_id "
                            "WHERE %1 AND ip.status = 'Posted' AND COALESCE(c.sale_id,'') <> ''")
                     .arg(ranged(QStringLiteral("ip.payment_date")))
                 + scope.installments,
             period, {&f.installmentInterest});
    // The interest a loan given brought in (a loan taken books its interest as an expense).
    if (tables.contains(QStringLiteral("loan_payments")))
        read(QStringLiteral("SELECT TOTAL(COALESCE(lp.interest_amount,0)) FROM loan_payments lp JOIN loans l "
                            "ON l.id = lp.loan_id AND l.branch_id = lp.branch_id WHERE %1 AND COALESCE(lp.is_opening,0) = 0 "
                            "AND lower(COALESCE(l.loan_type,'')) = 'loan given'")
                     .arg(ranged(QStringLiteral("lp.pay_date")))
                 + scope.loanPayments,
             period, {&f.loanInterest});
    // A return without a return date counts by the day it was recorded.
    if (const auto returns = BookDaySums::purchaseReturns(db, lower, upper, scope.daySums)) {
        f.purchaseReturns = returns->total;
    } else {
        const QString when = QStringLiteral("COALESCE(NULLIF(return_date,''), created_at)");
        read(QStringLiteral("SELECT TOTAL(total_amount) FROM purchase_returns WHERE %1").arg(ranged(when))
                 + scope.purchaseReturns,
             period, {&f.purchaseReturns});
    }
    // The total and the buckets from the same grouped rows, so they always agree: the
    // expenses' kept days where the file keeps them.
    if (const auto kept = BookDaySums::expensesByLowerCategory(db, lower, upper, scope.daySums)) {
        for (auto it = kept->cbegin(); it != kept->cend(); ++it) {
            f.buckets[expenseBucket(it.key())] += it.value();
            f.expenses += it.value();
        }
    } else {
        QSqlQuery q(db);
        if (ReportReads::run(q,
                             QStringLiteral("SELECT lower(COALESCE(category,'')), TOTAL(amount) FROM expenses WHERE %1")
                                     .arg(ranged(QStringLiteral("expense_date")))
                                 + scope.expenses + QStringLiteral(" GROUP BY 1"),
                             period)) {
            while (q.next()) {
                const double amount = q.value(1).toDouble();
                f.buckets[expenseBucket(q.value(0).toString())] += amount;
                f.expenses += amount;
            }
        } else {
            f.complete = false;
        }
    }
    // A salary is an expense of the month it is for, from the day the month begins: what
    // the slip pays and what it recovered of an advance (paid out before, as the
    // employee's debt). A slip whose payment was reversed was undone on the day of the
    // reversal: a period counts the slips of its months not reversed by its end, less those
    // of earlier months reversed within it (one reversed without a day recorded counts
    // nowhere). So the profit to any day is what it was on that day, whatever happened later.
    // A discount let go on an opening due when it was paid, on the payment's day: the
    // payment's discount shared over what it settled as the payment shared it, the opening
    // taking its part first (the documents' shares are their due discounts). Read with the
    // salaries, in one statement.
    {
        const QVariantList months = payrollMonths(from, to);
        const QString reversed = QStringLiteral("lower(COALESCE(hp.payment_status,'')) = 'reversed'");
        const QString salariesSql =
            QStringLiteral("SELECT TOTAL(CASE WHEN hp.month >= ? AND NOT (%1 AND (COALESCE(hp.payment_reversed_at,'') = '' "
                           "OR hp.payment_reversed_at < ?)) THEN 1 WHEN hp.month < ? AND %1 AND "
                           "COALESCE(hp.payment_reversed_at,'') >= ? AND hp.payment_reversed_at < ? THEN -1 ELSE 0 END "
                           "* (COALESCE(hp.net_salary,0) + COALESCE(hp.advance,0))) FROM hr_payroll hp "
                           "WHERE hp.month <= ? AND ")
                .arg(reversed)
            + scope.payroll;
        const QString discounts =
            QStringLiteral("SELECT MIN(pdp.discount, ROUND(pdp.discount * pdp.opening_applied / "
                           "(COALESCE(pdp.amount,0) + pdp.discount), 2)) AS d, pdp.partner_type AS kind "
                           "FROM partner_due_payments pdp WHERE pdp.discount > 0.0001 AND pdp.opening_applied > 0.0001 "
                           "AND %1%2")
                .arg(ranged(QStringLiteral("pdp.payment_date")), scope.duePayments);
        double salaries = 0, allowed = 0, received = 0;
        read(QStringLiteral("SELECT (%1), (SELECT TOTAL(CASE WHEN kind = 'customer' THEN d ELSE 0 END) FROM (%2)), "
                            "(SELECT TOTAL(CASE WHEN kind = 'supplier' THEN d ELSE 0 END) FROM (%2))")
                 .arg(salariesSql, discounts),
             QVariantList{months.at(0).toString(), upper, months.at(0).toString(),
                          lower.isEmpty() ? QStringLiteral("~") : lower, upper, months.at(1)}
                 + period + period,
             {&salaries, &allowed, &received});
        // A second payment of a slip the owner kept (the month paid on two devices apart)
        // cost the salary that much more, on the day it was paid out.
        double kept = 0;
        read(keptSalariesSql(ranged(QStringLiteral("t.transaction_time")), scope.payroll), period, {&kept});
        salaries += kept;
        f.payroll = salaries;
        f.buckets[Salary] += salaries;
        f.openingDiscountAllowed = allowed;
        f.openingDiscountReceived = received;
    }
    return f;
}

ProfitLoss profitLoss(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope)
{
    return ProfitLoss{figures(db, from, to, scope)};
}

SalesSummary salesSummary(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope)
{
    SalesSummary s;
    if (const auto day = DocumentDaySums::sum(db, QStringLiteral("sales"), dayOf(from), dayOf(to), scope.daySums))
        s.sales = *day;
    // The invoices with a return, from the counts kept by sale day: one row a day.
    if (const auto kept = ReturnedInvoiceDays::count(db, dayOf(from), dayOf(to), scope.daySums)) {
        s.returnedInvoices = *kept;
        return s;
    }
    // A file without them: counted from the smaller side, each of the period's sales looked
    // up among the returns, or each return looked up with its sale (a month of a large shop
    // has far more sales than the shop has returns; a day of a small one fewer). Both give
    // the same count.
    double returns = 0;
    ReportReads::firstRow(db, QStringLiteral("SELECT COUNT(*) FROM sale_returns"), {}, {&returns});
    const bool byReturns = returns < double(s.sales.count);
    double returned = 0;
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT COUNT(DISTINCT r.sale_invoice) FROM sale_returns r %1 sales s "
                                         "ON s.sale_id = r.sale_invoice AND s.branch_id = r.branch_id "
                                         "WHERE s.sale_date >= ? AND s.sale_date < ?")
                                  .arg(byReturns ? QStringLiteral("CROSS JOIN") : QStringLiteral("JOIN"))
                              + scope.saleAlias,
                          ReportReads::period(from, to), {&returned});
    s.returnedInvoices = int(returned);
    return s;
}

PurchaseSummary purchaseSummary(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope)
{
    PurchaseSummary p;
    if (const auto day = DocumentDaySums::sum(db, QStringLiteral("purchases"), dayOf(from), dayOf(to), scope.daySums))
        p.purchases = *day;
    if (const auto returns = BookDaySums::purchaseReturns(db, from, ReportReads::dayAfter(to), scope.daySums)) {
        p.returns = returns->total;
        p.returnCount = returns->count;
        return p;
    }
    double count = 0;
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(total_amount), COUNT(*) FROM purchase_returns WHERE "
                                         "COALESCE(NULLIF(return_date,''), created_at) >= ? AND "
                                         "COALESCE(NULLIF(return_date,''), created_at) < ?")
                              + scope.purchaseReturns,
                          ReportReads::period(from, to), {&p.returns, &count});
    p.returnCount = int(count);
    return p;
}

PaymentSummary paymentSummary(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope)
{
    // What was paid on the period's documents: `paid` holds money only (a due discount is
    // kept apart from it), and an advance used on a sale was money taken before.
    PaymentSummary p;
    const Figures f = figures(db, from, to, scope);
    p.sales = f.sales.paid - f.sales.advanceApplied;
    p.repair = 0;
    p.supplier = f.purchases.paid;
    p.expense = f.expenses + f.assetMaintenance;
    // Money taken is money taken, whatever became of the job since; a collection's discount
    // is none.
    if (const auto jobs = BookDaySums::jobs(db, from, ReportReads::dayAfter(to), scope.daySums))
        p.repair = jobs->paid;
    else
        ReportReads::firstRow(db,
                              QStringLiteral("SELECT TOTAL(%1) FROM jobsheets WHERE job_date >= ? AND job_date < ?")
                                      .arg(jobMoneySql())
                                  + scope.jobsheets,
                              ReportReads::period(from, to), {&p.repair});
    // Salaries paid out in the period are money out with the expenses.
    double salaries = 0;
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(COALESCE(hp.net_salary,0)) FROM hr_payroll hp WHERE "
                                         "lower(COALESCE(hp.payment_status,'')) = 'paid' AND hp.paid_at >= ? "
                                         "AND hp.paid_at < ? AND ")
                              + scope.payroll,
                          ReportReads::period(from, to), {&salaries});
    double kept = 0;
    ReportReads::firstRow(db,
                          keptSalariesSql(QStringLiteral("t.transaction_time >= ? AND t.transaction_time < ?"),
                                          scope.payroll),
                          ReportReads::period(from, to), {&kept});
    p.expense += salaries + kept;
    // The money accounts in view (tills and banks, open or closed) and what moved in them.
    QStringList ids;
    {
        QSqlQuery q(db);
        if (ReportReads::run(q,
                             QStringLiteral("SELECT a.id, a.name, a.account_type, COALESCE(a.sub_type,'') FROM accounts a "
                                            "WHERE 1=1")
                                 + scope.cashAccounts,
                             {}))
            while (q.next()) {
                const AccountKinds::Kind kind =
                    AccountKinds::kindOf(q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
                if (kind == AccountKinds::Cash || kind == AccountKinds::Bank)
                    ids << QString::number(q.value(0).toLongLong());
            }
    }
    if (!ids.isEmpty()) {
        double inMicro = 0, outMicro = 0;
        ReportReads::firstRow(db,
                              QStringLiteral("SELECT TOTAL(d.credit_micro), TOTAL(d.debit_micro) FROM account_day_sums d "
                                             "WHERE d.account_id IN (%1) AND d.day >= ? AND d.day <= ?%2")
                                  .arg(ids.join(QLatin1Char(',')), scope.accountDays),
                              {from, to}, {&inMicro, &outMicro});
        p.moneyIn = inMicro / 1000000.0;
        p.moneyOut = outMicro / 1000000.0;
    }
    return p;
}

QList<ExpenseCategory> expenseCategories(const QSqlDatabase& db, const QString& from, const QString& to,
                                         const Scope& scope)
{
    QList<ExpenseCategory> out;
    // From the expenses' kept days where the file keeps them, largest first; an expense
    // without a category shows under "Other".
    if (const auto kept = BookDaySums::expenseCategories(db, from, ReportReads::dayAfter(to), scope.daySums)) {
        for (const BookDaySums::Category& c : *kept)
            out.append({c.named ? c.category : QStringLiteral("Other"), c.amount});
        std::stable_sort(out.begin(), out.end(),
                         [](const ExpenseCategory& a, const ExpenseCategory& b) { return a.amount > b.amount; });
        return out;
    }
    QSqlQuery q(db);
    if (ReportReads::run(q,
                         QStringLiteral("SELECT COALESCE(category,'Other'), TOTAL(amount) FROM expenses "
                                        "WHERE expense_date >= ? AND expense_date < ?")
                             + scope.expenses + QStringLiteral(" GROUP BY category ORDER BY TOTAL(amount) DESC"),
                         ReportReads::period(from, to)))
        while (q.next())
            out.append({q.value(0).toString(), q.value(1).toDouble()});
    return out;
}

QList<CashDay> cashDays(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope)
{
    QList<CashDay> out;
    // The tills: the open accounts in view that the balance sheet counts as cash.
    QList<qint64> tills;
    double untouched = 0; // tills never posted to stand at their stored balance
    {
        QSqlQuery q(db);
        if (!ReportReads::run(q,
                              QStringLiteral("SELECT a.id, a.name, a.account_type, COALESCE(a.sub_type,''), "
                                             "COALESCE(a.balance,0), (SELECT TOTAL(k.posting_count) FROM "
                                             "account_branch_sums k WHERE k.account_id = a.id%1) FROM accounts a "
                                             "WHERE a.is_closed = 0").arg(scope.accountSums)
                                  + scope.cashAccounts,
                              {}))
            return out;
        while (q.next()) {
            if (AccountKinds::kindOf(q.value(1).toString(), q.value(2).toString(), q.value(3).toString())
                != AccountKinds::Cash)
                continue;
            if (q.value(5).toDouble() > 0)
                tills << q.value(0).toLongLong();
            else
                untouched += q.value(4).toDouble();
        }
    }
    if (tills.isEmpty() && qAbs(untouched) < 0.005)
        return out;
    QStringList ids;
    for (qint64 id : std::as_const(tills))
        ids << QString::number(id);
    const QString inTills = ids.isEmpty() ? QStringLiteral("0") : ids.join(QLatin1Char(','));
    // What stood in the tills before the first day: their kept balances less every day since.
    double keptMicro = 0;
    if (!ReportReads::firstRow(db,
                               QStringLiteral("SELECT (SELECT TOTAL(k.net_micro) FROM account_branch_sums k WHERE "
                                              "k.account_id IN (%1)%2) - (SELECT TOTAL(d.net_micro) FROM account_day_sums d "
                                              "WHERE d.account_id IN (%1) AND d.day >= ?%3)")
                                   .arg(inTills, scope.accountSums, scope.accountDays),
                               {from}, {&keptMicro}))
        return out;
    const double opening = keptMicro / 1000000.0 + untouched;
    QSqlQuery q(db);
    if (!ReportReads::run(q,
                          QStringLiteral("SELECT d.day, TOTAL(d.credit_micro), TOTAL(d.debit_micro) FROM account_day_sums d "
                                         "WHERE d.account_id IN (%1) AND d.day >= ? AND d.day <= ?%2 GROUP BY d.day "
                                         "ORDER BY d.day")
                              .arg(inTills, scope.accountDays),
                          {from, to}))
        return out;
    // A till's opening balance paid in on a day of the period is what the till opened with,
    // not money that came in that day.
    QHash<QString, QPair<double, double>> openings;
    {
        QSqlQuery o(db);
        if (!ReportReads::run(o,
                              QStringLiteral("SELECT substr(d.transaction_time,1,10), TOTAL(COALESCE(d.credit,0)), "
                                             "TOTAL(COALESCE(d.debit,0)) FROM account_transactions d "
                                             "WHERE d.transaction_time >= ? AND d.transaction_time < ? "
                                             "AND d.type = 'Opening Balance' AND d.account_id IN (%1)%2 "
                                             "GROUP BY substr(d.transaction_time,1,10)")
                                  .arg(inTills, scope.accountDays),
                              {from, ReportReads::dayAfter(to)}))
            return out;
        while (o.next())
            openings.insert(o.value(0).toString(), {o.value(1).toDouble(), o.value(2).toDouble()});
    }
    double running = opening;
    while (q.next()) {
        CashDay d;
        d.day = q.value(0).toString();
        const QPair<double, double> opened = openings.value(d.day);
        d.opening = running + opened.first - opened.second;
        d.in = q.value(1).toDouble() / 1000000.0 - opened.first;
        d.out = q.value(2).toDouble() / 1000000.0 - opened.second;
        running = d.closing();
        out.append(d);
    }
    return out;
}

} // namespace StatementReads
