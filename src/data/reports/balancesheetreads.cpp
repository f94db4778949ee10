#include "data/reports/balancesheetreads.h"

#include "data/reports/accountkinds.h"
#include "data/reports/businesssummaryreads.h"
#include "data/reports/installmentmoney.h"
#include "data/reports/medicinestocklosses.h"
#include "data/reports/reportreads.h"
#include "data/reports/supplierreturncredit.h"

#include "data/dashboard/daysums.h"
#include "data/databasemanager.h"
#include "data/documents/duesettlements.h"
#include "data/manufacturing/mfgstock.h"
#include "data/repairs/rmabooks.h"
#include "data/parties/duehelpers.h"
#include "data/stock/sellablestock.h"
#include "data/stock/sizecost.h"
#include "data/stock/stocksql.h"
#include "data/stock/transitstock.h"

#include <QDate>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

#include <cmath>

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

// One number from a statement written with numbered marks (?1, ...); 0 when it fails (logged).
double numberedScalar(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Dues::prepareNumbered(q, sql, values) || !q.exec()) {
        qWarning().noquote() << "[BalanceSheet] query failed:" << q.lastError().text() << sql.left(120);
        return 0;
    }
    return q.next() ? q.value(0).toDouble() : 0.0;
}

// When a quotation's or an order's advance was taken: on its document's day; an order's
// that came over from its quotation, on the quotation's (the money stays with the
// quotation's posting).
const QString kQuotationAdvanceTaken = QStringLiteral("COALESCE(NULLIF(quotations.quotation_date,''), quotations.created_at)");
const QString kOrderAdvanceTaken = QStringLiteral(
    "COALESCE((SELECT MIN(qa.transaction_time) FROM account_transactions qa WHERE qa.reference = sale_orders.source_quotation "
    "AND COALESCE(sale_orders.source_quotation,'') <> '' AND qa.branch_id = sale_orders.branch_id "
    "AND qa.type = 'Quotation Advance'), NULLIF(sale_orders.order_date,''), sale_orders.created_at)");

struct OpeningsThen
{
    double open = 0;           // what was still owed of the openings
    double advanceApplied = 0; // what her advances had paid of them
};

// The customers' opening dues in the view as the day ended (`end`: the day after): an
// opening dated after the day was not brought in yet; what payments made after it put on
// one was still owed; what her advance paid of it, only as far as she held advances by
// then (`now`: the day is today or later, the advance as applied). `filter` is the branch
// condition on customer_branch_balances.
OpeningsThen customerOpeningsThen(const QSqlDatabase& db, const QString& filter, const QString& end, bool now)
{
    OpeningsThen out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString sql =
        QStringLiteral("SELECT b.customer_id, b.branch_id, COALESCE(b.opening_balance,0) - COALESCE(b.opening_balance_paid,0) + "
                       "(SELECT TOTAL(MIN(COALESCE(pdp.amount,0) + COALESCE(pdp.discount,0), COALESCE(pdp.opening_applied,0))) "
                       "FROM partner_due_payments pdp WHERE pdp.partner_type = 'customer' AND pdp.partner_id = b.customer_id "
                       "AND pdp.branch_id = b.branch_id AND pdp.payment_date >= ?1), COALESCE(b.advance_applied,0) "
                       "FROM customer_branch_balances b WHERE (COALESCE(b.opening_balance_date,'') = '' "
                       "OR b.opening_balance_date < ?1) AND (ABS(COALESCE(b.opening_balance,0)) > 0.0001 "
                       "OR ABS(COALESCE(b.advance_applied,0)) > 0.0001)")
        + QString(filter).replace(QStringLiteral("customer_branch_balances."), QStringLiteral("b."));
    if (!Dues::prepareNumbered(q, sql, {end}) || !q.exec()) {
        qWarning().noquote() << "[BalanceSheet] the customers' openings could not be read:" << q.lastError().text();
        return out;
    }
    // What she held as advances by the day, her openings aside: taken on her quotations and
    // orders, given back by deletions of invoices her payments made by then were on, less
    // what her sales dated by then used of them then. Read only for the few openings an
    // advance paid part of, on an earlier day.
    const QString dated = QStringLiteral("COALESCE(substr(s.sale_date,1,10),'') < ?1");
    const QString held = QStringLiteral(
        "SELECT (SELECT TOTAL(quotations.advance_amount) FROM quotations WHERE quotations.customer_id = ?2 "
        "AND quotations.branch_id = ?3 AND quotations.advance_amount <> 0 AND %2 < ?1) "
        "+ (SELECT TOTAL(sale_orders.advance_amount) FROM sale_orders WHERE sale_orders.customer_id = ?2 "
        "AND sale_orders.branch_id = ?3 AND sale_orders.advance_amount <> 0 AND %3 < ?1) "
        "- (SELECT TOTAL(rs.paid_part) FROM partner_due_payments rp JOIN due_settlements rs ON rs.partner_due_uid = rp.sync_uid "
        "AND rs.source = 'reversal' AND rs.document_type = 'sale' AND substr(rs.sync_uid,1,4) IN ('rev-','reb-') "
        "WHERE rp.partner_type = 'customer' AND rp.partner_id = ?2 AND rp.branch_id = ?3 AND rp.payment_date < ?1) "
        "- (SELECT TOTAL(s.advance_applied) FROM sales s WHERE s.customer_id = ?2 AND s.branch_id = ?3 "
        "AND s.advance_applied <> 0 AND %1) "
        "+ (SELECT TOTAL(ds.advance_part) FROM sales s JOIN due_settlements ds ON ds.document_id = s.sale_id "
        "AND ds.document_type = 'sale' AND ds.branch_id = s.branch_id WHERE s.customer_id = ?2 AND s.branch_id = ?3 "
        "AND ds.advance_part <> 0 AND ds.settled_on >= ?1 AND %1)")
                             .arg(dated, kQuotationAdvanceTaken, kOrderAdvanceTaken);
    while (q.next()) {
        const double applied = q.value(3).toDouble();
        double then = applied;
        if (!now && applied > 0.0001) {
            QSqlQuery h(db);
            h.setForwardOnly(true);
            if (Dues::prepareNumbered(h, held, {end, q.value(0), q.value(1)}) && h.exec() && h.next())
                then = qBound(0.0, h.value(0).toDouble(), applied);
            else
                qWarning().noquote() << "[BalanceSheet] a customer's advances could not be read:" << h.lastError().text();
        }
        out.open += qMax(0.0, q.value(2).toDouble() + applied - then);
        out.advanceApplied += then;
    }
    return out;
}

// The suppliers' opening balances in the view as the day ended, as customerOpeningsThen.
double supplierOpeningsThen(const QSqlDatabase& db, const QString& filter, const QString& end)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString sql =
        QStringLiteral("SELECT TOTAL(MAX(0, COALESCE(b.opening_balance,0) - COALESCE(b.opening_balance_paid,0) + "
                       "(SELECT TOTAL(MIN(COALESCE(pdp.amount,0) + COALESCE(pdp.discount,0), COALESCE(pdp.opening_applied,0))) "
                       "FROM partner_due_payments pdp WHERE pdp.partner_type = 'supplier' AND pdp.partner_id = b.supplier_id "
                       "AND pdp.branch_id = b.branch_id AND pdp.payment_date >= ?1))) "
                       "FROM supplier_branch_balances b WHERE (COALESCE(b.opening_balance_date,'') = '' "
                       "OR b.opening_balance_date < ?1) AND ABS(COALESCE(b.opening_balance,0)) > 0.0001")
        + QString(filter).replace(QStringLiteral("supplier_branch_balances."), QStringLiteral("b."));
    if (!Dues::prepareNumbered(q, sql, {end}) || !q.exec() || !q.next()) {
        qWarning().noquote() << "[BalanceSheet] the suppliers' openings could not be read:" << q.lastError().text();
        return 0;
    }
    return q.value(0).toDouble();
}

// The kept sum of each account over the branches in view, and what was posted after the
// day: a balance as on the day is the first less the second.
struct AccountSums
{
    double kept = 0;
    qint64 keptCount = 0;
    double after = 0;
    qint64 afterCount = 0;
    double transfers = 0; // transfers in less transfers out, up to today
};

} // namespace

QStringList filterAliases()
{
    return {QStringLiteral("customer_branch_balances"), QStringLiteral("ib"),
            QStringLiteral("l"),           QStringLiteral("l2"),
            QStringLiteral("assets"),      QStringLiteral("c"),
            QStringLiteral("supplier_branch_balances"), QStringLiteral("pr"),
            QStringLiteral("mfg_purchases"), QStringLiteral("quotations"),
            QStringLiteral("sale_orders"), QStringLiteral("accounts"),
            QStringLiteral("mfg_productions"), QStringLiteral("w"),
            QStringLiteral("t"),           QStringLiteral("k"),
            QStringLiteral("x"),           QStringLiteral("s"),
            QStringLiteral("p"),           QStringLiteral("pdp"),
            QStringLiteral("m"),           QStringLiteral("tf"),
            QStringLiteral("tt"),          QStringLiteral("rc")};
}

Scope branchViewScope()
{
    DatabaseManager& dm = DatabaseManager::instance();
    Scope scope;
    for (const QString& alias : filterAliases())
        scope.filters.insert(alias, dm.branchFilterSql(alias));
    scope.statements = StatementReads::branchViewScope();
    return scope;
}

QString rawMaterialValueSql(const QString& ledgerFilter)
{
    // What came in at its own costs less what went out at the costs it carried: the value
    // the moving average the productions price materials at is taken from (MfgStock).
    return QStringLiteral("SELECT TOTAL(%1) FROM mfg_stock_ledger l WHERE (l.transaction_date IS NULL OR "
                          "TRIM(l.transaction_date) = '' OR l.transaction_date < ?)%2")
        .arg(MfgStock::rowValueSql(QStringLiteral("l")), ledgerFilter);
}

double retainedEarnings(const QSqlDatabase& db, const QString& upTo, const StatementReads::Scope& scope)
{
    return StatementReads::figures(db, QString(), upTo, scope).netProfit();
}

Figures read(const QSqlDatabase& db, const Scope& scope, const QString& asOf)
{
    Figures f;
    const Filters& filters = scope.filters;
    const auto fl = [&filters](const char* alias) { return filters.value(QLatin1String(alias)); };
    const QDate today = QDate::currentDate();
    QDate day = QDate::fromString(asOf.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        day = today;
    f.asOf = day.toString(QStringLiteral("yyyy-MM-dd"));
    const bool earlier = day < today;
    const QString end = ReportReads::dayAfter(f.asOf);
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
        // Postings dated after today (a cheque written ahead) are not in today's books.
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
        QSqlQuery x(db);
        if (ReportReads::run(x,
                             QStringLiteral("SELECT x.account_id, TOTAL(x.credit_micro - x.debit_micro) / 1000000.0 "
                                            "FROM account_day_transfer_sums x WHERE x.day < ?")
                                 + fl("x") + QStringLiteral(" GROUP BY x.account_id"),
                             upTo))
            while (x.next())
                sums[x.value(0).toLongLong()].transfers = x.value(1).toDouble();
        else
            qWarning().noquote() << "[BalanceSheet] query failed:" << x.lastError().text();
    }
    // The plain balance: the postings up to today; an account that never had one shows
    // its stored balance; one whose postings all come later shows 0.
    const auto accountBalanceAsOf = [&](qint64 id, double stored) {
        if (id <= 0)
            return 0.0;
        const AccountSums s = sums.value(id);
        if (s.keptCount - s.afterCount > 0)
            return s.kept - s.after;
        return s.keptCount == 0 ? stored : 0.0;
    };
    // An equity or loan account counts its transfers the other way round: money moved out
    // of it into the till adds to the capital or the loan.
    const auto fundedAccountBalanceAsOf = [&](qint64 id, double stored) {
        if (id <= 0)
            return 0.0;
        const AccountSums s = sums.value(id);
        if (s.keptCount - s.afterCount <= 0)
            return accountBalanceAsOf(id, stored);
        return s.kept - s.after - 2.0 * s.transfers;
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
                const double stored = q.value(4).toDouble();
                switch (AccountKinds::kindOf(displayName, q.value(2).toString(), q.value(3).toString())) {
                case AccountKinds::PersonalLoanReceivable:
                    f.personalLoanReceivable += accountBalanceAsOf(id, stored);
                    break;
                case AccountKinds::Equity: {
                    const double eq = fundedAccountBalanceAsOf(id, stored);
                    f.capital += eq;
                    f.equityDetail.append({displayName, eq});
                    break;
                }
                case AccountKinds::LoanLiability: {
                    const double lb = fundedAccountBalanceAsOf(id, stored);
                    f.loanLedgerLiab += lb;
                    f.loanDetail.append({displayName, lb});
                    break;
                }
                case AccountKinds::Bank:
                    f.bankBal += accountBalanceAsOf(id, stored);
                    break;
                case AccountKinds::Cash:
                    f.cashBal += accountBalanceAsOf(id, stored);
                    break;
                case AccountKinds::Skipped:
                case AccountKinds::Derived:
                case AccountKinds::Other:
                    break;
                }
            }
        } else {
            qWarning().noquote() << "[BalanceSheet] query failed:" << q.lastError().text();
        }
    }

    // --- The sales and purchases dated up to the day, from their kept sums as they stand.
    const QString daySums = scope.statements.daySums;
    if (const auto s = DocumentDaySums::sum(db, QStringLiteral("sales"), QDate(), day, daySums)) {
        f.salesDue = s->open;
        f.salesOverpay = s->overpaid;
        f.advancesApplied = s->advanceApplied;
        f.taxPayable = s->tax;
    } else {
        qWarning().noquote() << "[BalanceSheet] the sales could not be read";
    }
    if (const auto p = DocumentDaySums::sum(db, QStringLiteral("purchases"), QDate(), day, daySums)) {
        f.supplierPayableRaw = p->open;
        f.supplierAdvance = p->overpaid;
    } else {
        qWarning().noquote() << "[BalanceSheet] the purchases could not be read";
    }
    // A document settled by payments and a discount and then written down below that (a
    // return against its due) is owed (owes) what its payments and its discount came to
    // beyond its total, as its own due reads; the kept sums count only what was paid beyond
    // it. Only the few documents with such a discount are read, off their own index.
    {
        const QString beyond = QStringLiteral(
            "SELECT TOTAL(MIN(COALESCE(%1.due_discount,0), COALESCE(%1.paid,0) + COALESCE(%1.due_discount,0) - "
            "COALESCE(%1.total,0))) FROM %2 %1 WHERE COALESCE(%1.due_discount,0) > 0.005 AND COALESCE(%1.paid,0) + "
            "COALESCE(%1.due_discount,0) - COALESCE(%1.total,0) > 0.005 AND COALESCE(substr(%1.%3,1,10),'') < ?");
        f.salesOverpay += dated(beyond.arg(QStringLiteral("s"), QStringLiteral("sales"), QStringLiteral("sale_date")) + fl("s"));
        f.supplierAdvance +=
            dated(beyond.arg(QStringLiteral("p"), QStringLiteral("purchases"), QStringLiteral("purchase_date")) + fl("p"));
    }
    // What happened after the day to those documents is undone, each record by its own
    // date: a return made later had not written its sale down yet (nor taken its refund off
    // what was paid); money posted later for a document (its payment, a due collected) was
    // still owed; a due settlement made later (a customer's or supplier's payment spread
    // onto the document, a discount let go, an advance applied, the paid value an exchange
    // carried off it, an installment's principal, a reversal of any of these) had not moved
    // its paid amount or its due discount yet. Only the documents dated up to the day and
    // touched after it are read, and only by what touched them.
    {
        const QVariantList later{end, end, end, end};
        QSqlQuery q(db);
        if (ReportReads::run(
                q,
                QStringLiteral(
                    "SELECT COALESCE(s.total,0), COALESCE(s.paid,0), COALESCE(s.due_discount,0), TOTAL(u.t), "
                    "TOTAL(u.p), TOTAL(u.x), TOTAL(u.c), TOTAL(u.k), TOTAL(u.d), TOTAL(u.a) FROM ("
                    "SELECT r.sale_invoice AS id, r.branch_id AS b, COALESCE(r.sale_total_lowered,0) AS t, "
                    "COALESCE(r.sale_paid_lowered,0) AS p, COALESCE(r.sale_tax_lowered,0) AS x, 0 AS c, "
                    "(SELECT TOTAL(COALESCE(ri.qty,0) * COALESCE(ri.unit_cost,0)) FROM sale_return_items ri "
                    "WHERE ri.return_invoice = r.return_invoice) AS k, 0 AS d, 0 AS a FROM sale_returns r "
                    "WHERE COALESCE(NULLIF(r.return_date,''), r.created_at) >= ? "
                    // An installment receipt names its sale but paid it off by its principal
                    // only (the rest was interest): that part is the receipt's settlement.
                    "UNION ALL SELECT pl.invoice_ref, t.branch_id, 0, 0, 0, COALESCE(t.credit,0) - COALESCE(t.debit,0), "
                    "0, 0, 0 FROM account_transactions t JOIN payment_links pl ON pl.transaction_id = t.id "
                    "WHERE t.transaction_time >= ? AND t.type = 'Sell' AND NOT EXISTS (SELECT 1 FROM "
                    "installment_payments ip WHERE ip.receipt_no = pl.pay_ref) "
                    "UNION ALL SELECT ds.document_id, ds.branch_id, 0, 0, 0, COALESCE(ds.paid_part,0), 0, "
                    "COALESCE(ds.discount_part,0), COALESCE(ds.advance_part,0) FROM due_settlements ds "
                    "WHERE ds.settled_on >= ? AND ds.document_type = 'sale') u "
                    "JOIN sales s ON s.sale_id = u.id AND s.branch_id = u.b "
                    "WHERE COALESCE(substr(s.sale_date,1,10),'') < ?")
                    + fl("s") + QStringLiteral(" GROUP BY s.sale_id, s.branch_id"),
                later)) {
            while (q.next()) {
                const double total = q.value(0).toDouble(), paid = q.value(1).toDouble(),
                             dueDiscount = q.value(2).toDouble();
                const double totalThen = total + q.value(3).toDouble();
                const double paidThen = paid + q.value(4).toDouble() - q.value(6).toDouble();
                const double discountLater = q.value(8).toDouble();
                const double dueDiscountThen = dueDiscount - discountLater;
                f.salesDue += qMax(0.0, totalThen - paidThen - dueDiscountThen) - qMax(0.0, total - paid - dueDiscount);
                f.salesOverpay += qMax(0.0, paidThen + dueDiscountThen - totalThen) - qMax(0.0, paid + dueDiscount - total);
                f.advancesApplied -= q.value(9).toDouble();
                f.taxPayable += q.value(5).toDouble();
                // The return's value less its tax was still sold, and its goods' cost still
                // spent; a due discount let go later was still sales income.
                f.laterChanges +=
                    q.value(3).toDouble() - q.value(5).toDouble() - q.value(7).toDouble() + discountLater;
            }
        } else {
            qWarning().noquote() << "[BalanceSheet] query failed:" << q.lastError().text();
        }
        // The suppliers a return left owing the shop: their purchases as they stood on the
        // day, as the loop below undoes what happened to them since.
        QHash<QString, SupplierReturnCredit::Supplier> returned =
            SupplierReturnCredit::suppliers(db, {fl("pr"), fl("p"), fl("supplier_branch_balances")}, end);
        QSqlQuery p(db);
        if (ReportReads::run(
                p,
                QStringLiteral(
                    "SELECT COALESCE(p.total,0), COALESCE(p.paid,0), COALESCE(p.due_discount,0), TOTAL(u.p), "
                    "TOTAL(u.c), TOTAL(u.d), COALESCE(p.supplier_id,'') FROM ("
                    "SELECT r.purchase_invoice AS id, r.branch_id AS b, COALESCE(r.purchase_paid_lowered,0) AS p, "
                    "0 AS c, 0 AS d FROM purchase_returns r WHERE COALESCE(NULLIF(r.return_date,''), r.created_at) >= ? "
                    "UNION ALL SELECT pl.invoice_ref, t.branch_id, 0, COALESCE(t.debit,0) - COALESCE(t.credit,0), 0 "
                    "FROM account_transactions t JOIN payment_links pl ON pl.transaction_id = t.id "
                    "WHERE t.transaction_time >= ? AND t.type = 'Purchase' "
                    "UNION ALL SELECT ds.document_id, ds.branch_id, 0, COALESCE(ds.paid_part,0), "
                    "COALESCE(ds.discount_part,0) FROM due_settlements ds "
                    "WHERE ds.settled_on >= ? AND ds.document_type = 'purchase') u "
                    "JOIN purchases p ON p.purchase_id = u.id AND p.branch_id = u.b "
                    "WHERE COALESCE(substr(p.purchase_date,1,10),'') < ?")
                    + fl("p") + QStringLiteral(" GROUP BY p.purchase_id, p.branch_id"),
                later)) {
            while (p.next()) {
                const double total = p.value(0).toDouble(), paid = p.value(1).toDouble(),
                             dueDiscount = p.value(2).toDouble();
                const double paidThen = paid + p.value(3).toDouble() - p.value(4).toDouble();
                const double discountLater = p.value(5).toDouble();
                const double openLater = qMax(0.0, total - paidThen - (dueDiscount - discountLater))
                    - qMax(0.0, total - paid - dueDiscount);
                f.supplierPayableRaw += openLater;
                if (const auto supplier = returned.find(p.value(6).toString()); supplier != returned.end())
                    supplier->open += openLater;
                f.supplierAdvance += qMax(0.0, paidThen + dueDiscount - discountLater - total)
                    - qMax(0.0, paid + dueDiscount - total);
                // A discount a supplier let go later was not yet earned on the day.
                f.laterChanges -= discountLater;
            }
        } else {
            qWarning().noquote() << "[BalanceSheet] query failed:" << p.lastError().text();
        }
        f.supplierReturnCredit = SupplierReturnCredit::credit(returned);
    }

    // --- The modules, in the statement's order.
    const QString inUse = QStringLiteral("lower(COALESCE(NULLIF(TRIM(%1status),''), 'in use')) NOT IN "
                                         "('disposed','sold','written off','write-off','write off','scrapped')");
    {
        const OpeningsThen c = customerOpeningsThen(db, fl("customer_branch_balances"), end, !earlier);
        f.customerOpeningDue = c.open;
        f.openingAdvanceApplied = c.advanceApplied;
        f.supplierOpeningPayable = supplierOpeningsThen(db, fl("supplier_branch_balances"), end);
    }
    {
        bool read = false;
        f.inventory = BusinessSummaryReads::stockValue(db, fl("ib"), &read);
        if (!read)
            qWarning().noquote() << "[BalanceSheet] the stock value could not be read";
        // The stock as the day ended: what moved in or out after it taken back (a document
        // entered after its date moved its stock on that date; one dated ahead has not moved
        // it yet), at the cost each movement moved it at (ItemCost's moved costs), and what
        // the goods taken back at their own cost left over (their residuals) given back; a
        // movement the costs do not count (a transfer's leg) at the cost its product (its
        // size) is kept at.
        const QStringList tables = db.tables();
        const bool moved = tables.contains(QStringLiteral("stock_cost_moves"));
        const bool residues = tables.contains(QStringLiteral("stock_cost_residuals"));
        const QString kept = SizeCost::kept(tables)
            ? QStringLiteral("CASE WHEN COALESCE(m.variant_id,0) > 0 THEN %1 END, ")
                  .arg(SizeCost::unitCostSql(QStringLiteral("m.variant_id"), QStringLiteral("m.branch_id"),
                                             QStringLiteral("ib.purchase_price")))
            : QString();
        const QString after =
            QStringLiteral("SELECT TOTAL(COALESCE(m.qty,0) * COALESCE(%1%2ib.purchase_price, 0)) FROM stock_movements m "
                           "JOIN items i ON i.id = m.item_id JOIN item_branches ib ON ib.item_id = m.item_id "
                           "AND ib.branch_id = m.branch_id %3WHERE ")
                .arg(moved ? QStringLiteral("k.unit_cost, ") : QString(), kept,
                     moved ? QStringLiteral("LEFT JOIN stock_cost_moves k ON k.movement_id = m.id ") : QString())
            + StockSql::movementsFromSql(QStringLiteral("m")) + QStringLiteral(" AND COALESCE(i.item_type,'') != 'Service'")
            + fl("ib");
        const QString leftOver =
            QStringLiteral("SELECT TOTAL(r.value) FROM stock_cost_residuals r JOIN items i ON i.id = r.item_id "
                           "JOIN item_branches ib ON ib.item_id = r.item_id AND ib.branch_id = r.branch_id "
                           "WHERE r.day >= ? AND COALESCE(i.item_type,'') != 'Service'")
            + fl("ib");
        f.inventory -= residues ? sheetScalar(db, QStringLiteral("SELECT (%1) - (%2)").arg(after, leftOver), {end, end, end})
                                : sheetScalar(db, after, {end, end});
        // A medicine kept in batches is worth what its batches hold, each unit at its batch's
        // cost, and the books follow its batches: what a sale or a return moved at its batch's
        // cost, and what the units sold beyond a batch cost beyond that (MedicineStockLosses).
        // Its stock of an earlier day is what it holds now less what its batches' good units
        // moved after the day and what those units sold beyond lost, not what its movements
        // moved at the product's running cost: that cost lets a sale beyond the product's
        // stock go at the cost it had then, and the units are bought again at another. (Today
        // is what it holds now.)
        if (earlier && SellableStock::batchesKept(db)) {
            const QString batched =
                QStringLiteral(" AND EXISTS (SELECT 1 FROM medicine_batches kb WHERE kb.item_id = m.item_id)");
            const QString batches =
                QStringLiteral("SELECT TOTAL(mbm.qty_delta * COALESCE(mbm.unit_cost,0)) FROM medicine_batch_movements mbm "
                               "WHERE mbm.bucket = 'good' AND mbm.created_at >= ? AND NOT (mbm.ref_type = 'ADJUSTMENT' "
                               "AND mbm.movement_type = '%1')")
                    .arg(QLatin1String(SellableStock::kSoldBeyond))
                + scope.statements.batchMovements;
            const bool soldBeyond = MedicineStockLosses::anySoldBeyond(db);
            const QString lost = soldBeyond ? QStringLiteral("SELECT TOTAL(sb.v) FROM (%1) sb WHERE sb.day >= ?")
                                                  .arg(MedicineStockLosses::soldBeyondRowsSql(scope.statements.batchMovements))
                                            : QStringLiteral("SELECT 0");
            QVariantList binds{end, end, end};
            if (soldBeyond)
                binds << end;
            f.inventory += sheetScalar(db, QStringLiteral("SELECT (%1) - (%2) + (%3)").arg(after + batched, batches, lost), binds);
        }
    }
    // Goods sent between two places of the view and not received by the end of the day: out
    // of the source's stock, in nobody's yet, still the shop's.
    {
        const bool sizes = SizeCost::kept(db);
        const TransitStock::Value transit =
            TransitStock::inView(db, {fl("tf"), fl("tt"), sizes}, day.addDays(1));
        f.inTransit = transit.value;
        // What the branches of the view got from the others, less what they sent them: out of
        // (into) the view's stock with no money moved, so not a gain or a loss of its own.
        f.branchTransfers = TransitStock::acrossView(db, {fl("tf"), fl("tt"), sizes}, day.addDays(1)).value;
    }
    // Money the documents of the view took into no account (a sale's payment, a collection
    // without an account) less what they paid out of none, not yet linked to an account by the
    // end of the day: off the due, and in no till. Each record by its own day, so a link made
    // later was still to be made on the day.
    {
        const QString noAccount =
            QStringLiteral("SELECT TOTAL(ds.paid_part) FROM due_settlements ds JOIN %1 %2 ON %2.%3 = ds.document_id "
                           "AND %2.branch_id = ds.branch_id WHERE ds.source IN ('%4','%5') AND ds.document_type = '%6' "
                           "AND ds.settled_on < ? AND COALESCE(substr(%2.%7,1,10),'') < ?");
        // An installment sale's down payment is posted by its contract, under the contract's
        // number: in the till, whatever the sale's own record of it says. What the contracts
        // took that no sale holds is their customers' (InstallmentMoney).
        const InstallmentMoney::Held contracts = InstallmentMoney::asOf(db, fl("c"), end);
        f.installmentAdvances = contracts.advances;
        f.paidInNoAccount =
            sheetScalar(db,
                        noAccount.arg(QStringLiteral("sales"), QStringLiteral("s"), QStringLiteral("sale_id"),
                                      QLatin1String(DueSettlements::kUnposted), QLatin1String(DueSettlements::kCollection),
                                      QStringLiteral("sale"), QStringLiteral("sale_date"))
                            + fl("s"),
                        {end, end})
            - contracts.downPaymentsPosted
            - sheetScalar(db,
                          noAccount.arg(QStringLiteral("purchases"), QStringLiteral("p"), QStringLiteral("purchase_id"),
                                        QLatin1String(DueSettlements::kUnposted), QLatin1String(DueSettlements::kCollection),
                                        QStringLiteral("purchase"), QStringLiteral("purchase_date"))
                              + fl("p"),
                          {end, end});
    }
    f.rawMaterialInventory = sheetScalar(db, rawMaterialValueSql(fl("l")), upTo);
    f.outForRepair = sheetScalar(db, RmaBooks::heldValueSql(fl("rc")), {end, end});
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
    const QString assetDated = QStringLiteral("(date(purchase_date) IS NULL OR purchase_date < ?)");
    const QString costDated = QStringLiteral("(date(c.expense_date) IS NULL OR c.expense_date < ?)");
    const QString costJoin = QStringLiteral("FROM asset_additional_costs c JOIN assets a ON a.id = c.asset_id "
                                            "AND a.branch_id = c.branch_id WHERE ");
    f.fixedAssetsOriginal = dated(QStringLiteral("SELECT TOTAL(COALESCE(purchase_price,0)) FROM assets WHERE ") + inUse.arg(QString())
                                  + QStringLiteral(" AND ") + assetDated + fl("assets"));
    f.fixedAssetsAdditional = dated(QStringLiteral("SELECT TOTAL(COALESCE(c.amount,0)) ") + costJoin
                                    + inUse.arg(QStringLiteral("a.")) + QStringLiteral(" AND ") + costDated + fl("c"));
    // What is owed on them as the day ended: what is owed now and what was paid of it after
    // the day (a due payment posted later, an additional cost's due paid later).
    f.fixedAssetPayablePurchase =
        dated(QStringLiteral("SELECT TOTAL(CASE WHEN COALESCE(due_amount,0) > 0 THEN due_amount ELSE 0 END) FROM assets "
                             "WHERE ")
              + inUse.arg(QString()) + QStringLiteral(" AND ") + assetDated + fl("assets"))
        + sheetScalar(db,
                      QStringLiteral("SELECT TOTAL(COALESCE(t.debit,0) - COALESCE(t.credit,0)) FROM account_transactions t "
                                     "JOIN payment_links pl ON pl.transaction_id = t.id JOIN assets ON assets.asset_code = "
                                     "pl.invoice_ref AND assets.branch_id = t.branch_id WHERE t.transaction_time >= ? "
                                     "AND t.type = 'Fixed Asset Payment' AND ")
                          + inUse.arg(QStringLiteral("assets."))
                          + QStringLiteral(" AND (date(assets.purchase_date) IS NULL OR assets.purchase_date < ?)")
                          + fl("assets"),
                      {end, end});
    f.fixedAssetPayableAdditional =
        dated(QStringLiteral("SELECT TOTAL(CASE WHEN COALESCE(c.due_amount,0) > 0 THEN c.due_amount ELSE 0 END) ") + costJoin
              + inUse.arg(QStringLiteral("a.")) + QStringLiteral(" AND ") + costDated + fl("c"))
        + sheetScalar(db,
                      QStringLiteral("SELECT TOTAL(COALESCE(cp.amount,0)) FROM asset_additional_cost_payments cp JOIN "
                                     "asset_additional_costs c ON c.id = cp.cost_id AND c.branch_id = cp.branch_id JOIN "
                                     "assets a ON a.id = c.asset_id AND a.branch_id = c.branch_id WHERE "
                                     "COALESCE(NULLIF(cp.pay_date,''), cp.created_at) >= ? AND ")
                          + inUse.arg(QStringLiteral("a.")) + QStringLiteral(" AND ") + costDated + fl("c"),
                      {end, end});
    f.purchaseReturns = dated(QStringLiteral("SELECT TOTAL(pr.total_amount) FROM purchase_returns pr "
                                                 "WHERE COALESCE(NULLIF(pr.return_date,''), pr.created_at) < ?")
                                  + fl("pr"));
    // What is owed on the material purchases as the day ended: what is owed now, what was
    // paid of it after the day (less what was refunded), and what a return made after the
    // day took off it.
    f.mfgPayable =
        numberedScalar(db,
                       QStringLiteral("SELECT (SELECT TOTAL(CASE WHEN COALESCE(due_amount,0) > 0 THEN due_amount ELSE 0 END) "
                                      "FROM mfg_purchases WHERE status='Posted' AND purchase_date < ?1%1) "
                                      "+ (SELECT TOTAL(COALESCE(pp.amount,0)) FROM mfg_purchase_payments pp JOIN "
                                      "mfg_purchases ON mfg_purchases.purchase_no = pp.purchase_no AND (pp.branch_id = "
                                      "mfg_purchases.branch_id OR COALESCE(pp.branch_id,0) = 0) WHERE pp.payment_date >= ?1 "
                                      "AND mfg_purchases.status='Posted' AND mfg_purchases.purchase_date < ?1%1) "
                                      "+ (SELECT TOTAL(COALESCE(r.total_amount,0)) FROM mfg_purchase_returns r JOIN "
                                      "mfg_purchases ON mfg_purchases.purchase_no = r.purchase_no AND r.branch_id = "
                                      "mfg_purchases.branch_id WHERE r.return_date >= ?1 AND COALESCE(r.adjusted,0) = 1 "
                                      "AND mfg_purchases.status='Posted' AND mfg_purchases.purchase_date < ?1%1)")
                           .arg(fl("mfg_purchases")),
                       {end});
    // Only the quotations and orders that hold an advance, off the indexes kept of them
    // (the file makes them when it opens): a shop's thousands of quotations without one are
    // not walked. A file without them (opened read-only from an older program) walks the
    // documents.
    {
        const double advanceIndexes = undated(QStringLiteral(
            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
            "('idx_quotations_advance', 'idx_sale_orders_advance')"));
        const auto advances = [&](const char* table, const char* index, const QString& taken) {
            const QString served = advanceIndexes >= 2 ? QStringLiteral(" INDEXED BY %1").arg(QLatin1String(index))
                                                       : QString();
            return dated(QStringLiteral("SELECT TOTAL(advance_amount) FROM %1%2 WHERE advance_amount <> 0 AND %3 < ?")
                             .arg(QLatin1String(table), served, taken)
                         + fl(table));
        };
        f.quotationAdvances = advances("quotations", "idx_quotations_advance", kQuotationAdvanceTaken);
        f.saleOrderAdvances = advances("sale_orders", "idx_sale_orders_advance", kOrderAdvanceTaken);
    }
    // What her payments made by the day had put on invoices deleted since is her advance from
    // the payment's day (the deleted invoice is in no day's books); his payments' shares of
    // purchases deleted since are his, less what of it went onto his purchases dated up to
    // the day by then.
    f.returnedAdvances =
        dated(QStringLiteral("SELECT -TOTAL(ds.paid_part) FROM due_settlements ds JOIN partner_due_payments pdp "
                             "ON pdp.sync_uid = ds.partner_due_uid WHERE ds.source = 'reversal' AND ds.partner_due_uid > '' "
                             "AND ds.document_type = 'sale' AND substr(ds.sync_uid,1,4) IN ('rev-','reb-') "
                             "AND pdp.partner_type = 'customer' AND pdp.payment_date < ?")
              + fl("pdp"));
    f.supplierAdvance +=
        dated(QStringLiteral("SELECT -TOTAL(ds.paid_part) FROM due_settlements ds JOIN partner_due_payments pdp "
                             "ON pdp.sync_uid = ds.partner_due_uid WHERE ds.source = 'reversal' AND ds.partner_due_uid > '' "
                             "AND ds.document_type = 'purchase' AND substr(ds.sync_uid,1,4) IN ('rev-','reb-') "
                             "AND pdp.partner_type = 'supplier' AND pdp.payment_date < ?")
              + fl("pdp"))
        - sheetScalar(db,
                      QStringLiteral("SELECT TOTAL(ds.advance_part) FROM due_settlements ds JOIN purchases p "
                                     "ON p.purchase_id = ds.document_id AND p.branch_id = ds.branch_id "
                                     "WHERE ds.advance_part <> 0 AND ds.document_type = 'purchase' "
                                     "AND COALESCE(ds.partner_due_uid,'') = '' AND ds.settled_on < ? "
                                     "AND COALESCE(substr(p.purchase_date,1,10),'') < ?")
                          + fl("p"),
                      {end, end});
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
    // Salaries as the day stood: a slip counts from its month's first day until its payment
    // is reversed, and is owed to the employee until it is paid, with what it recovers of an
    // advance not paid out yet by then; an advance is owed to the shop from the day it is
    // paid out, less what the slips counted on the day recover of it. Each as recorded,
    // whatever was paid or reversed since.
    {
        const QString advanceAccounts =
            QStringLiteral("COALESCE(a.payment_account_id,0) > 0 AND a.payment_account_id IN "
                           "(SELECT id FROM accounts WHERE 1=1%1)")
                .arg(fl("accounts"));
        const QString reversedBy = QStringLiteral("(lower(COALESCE(hp.payment_status,'')) = 'reversed' AND "
                                                  "(COALESCE(hp.payment_reversed_at,'') = '' OR hp.payment_reversed_at < ?1))");
        const QString advanceLines =
            QStringLiteral("FROM hr_payroll_items pi JOIN hr_salary_advances a ON a.id = pi.component_id "
                           "WHERE lower(COALESCE(pi.component_type,'')) = 'advance' AND ")
            + advanceAccounts;
        f.salariesPayable = numberedScalar(
            db,
            QStringLiteral("SELECT TOTAL(CASE WHEN lower(COALESCE(hp.payment_status,'')) IN ('paid','reversed') "
                           "AND (COALESCE(hp.paid_at,'') = '' OR hp.paid_at < ?1) THEN 0 ELSE COALESCE(hp.net_salary,0) END "
                           "+ (SELECT TOTAL(pi.amount) %1 AND pi.payroll_id = hp.id AND a.created_at >= ?1)) "
                           "FROM hr_payroll hp WHERE hp.month || '-01' < ?1 AND NOT %2 AND ")
                    .arg(advanceLines, reversedBy)
                + scope.statements.payroll,
            {end});
        f.employeeAdvanceReceivable = numberedScalar(
            db,
            QStringLiteral("SELECT TOTAL(MAX(0, IFNULL(a.remaining_amount, a.amount) "
                           // recovered by slips of later months: not yet on the day
                           "+ (SELECT TOTAL(pi.amount) FROM hr_payroll_items pi JOIN hr_payroll hp ON hp.id = pi.payroll_id "
                           "WHERE pi.component_id = a.id AND lower(COALESCE(pi.component_type,'')) = 'advance' "
                           "AND lower(COALESCE(hp.payment_status,'')) <> 'reversed' AND hp.month || '-01' >= ?1) "
                           // given back by a reversal made later: still recovered on the day
                           "- (SELECT TOTAL(pi.amount) FROM hr_payroll_items pi JOIN hr_payroll hp ON hp.id = pi.payroll_id "
                           "WHERE pi.component_id = a.id AND lower(COALESCE(pi.component_type,'')) = 'advance' "
                           "AND lower(COALESCE(hp.payment_status,'')) = 'reversed' AND COALESCE(hp.payment_reversed_at,'') >= ?1 "
                           "AND hp.month || '-01' < ?1 AND COALESCE(hp.advances_returned_at,'') <> ''))) "
                           "FROM hr_salary_advances a WHERE %1 AND a.created_at < ?1")
                .arg(advanceAccounts),
            {end});
    }
    f.toDate = StatementReads::figures(db, QString(), f.asOf, scope.statements);
    // A job is owed its value less what it took, as the statement counts both; a collection
    // posted after the day was still owed on it.
    f.jobsDue = f.toDate.repairOpen()
        + sheetScalar(db,
                      QStringLiteral("SELECT TOTAL(COALESCE(t.credit,0) - COALESCE(t.debit,0)) FROM account_transactions t "
                                     "JOIN payment_links pl ON pl.transaction_id = t.id JOIN jobsheets j "
                                     "ON j.job_id = pl.invoice_ref AND j.branch_id = t.branch_id "
                                     "WHERE t.transaction_time >= ? AND t.type = 'Job Collection' "
                                     "AND COALESCE(j.status,'') <> 'Cancelled' AND substr(j.job_date,1,10) < ?")
                          + fl("t"),
                      {end, end});
    if (earlier) {
        // The goods on the way that day, and those that crossed into or out of the view, at
        // the cost their source keeps now.
        if (f.showsInTransit())
            f.todayOnly.append(QLatin1String(kInTransitLine));
        if (f.showsBranchTransfers())
            f.todayOnly.append(QLatin1String(kBranchTransfersLine));
    }
    return f;
}

Totals totals(const Figures& f)
{
    Totals t;
    const double cashBank = f.cashBal + f.bankBal;
    t.receivable = f.salesDue + f.customerOpeningDue + f.jobsDue;
    t.fixedAssets = f.fixedAssetsOriginal + f.fixedAssetsAdditional;
    t.fixedAssetPayable = f.fixedAssetPayablePurchase + f.fixedAssetPayableAdditional;
    // The returns are pooled against what is owed; a supplier's credit beyond his own dues
    // is his debt to the shop, not less owed to the others.
    t.supplierPayable =
        qMax(0.0, f.supplierPayableRaw + f.supplierOpeningPayable - f.purchaseReturns + f.supplierReturnCredit)
        + f.mfgPayable;
    // Every advance taken less what was applied of it, as the customers' records hold it:
    // not floored, so an advance applied beyond what was taken shows as what it is.
    t.customerAdvance = f.quotationAdvances + f.saleOrderAdvances + f.returnedAdvances - f.advancesApplied
        - f.openingAdvanceApplied + f.salesOverpay + f.installmentAdvances;
    t.totalLoans = f.loanModuleLiab + f.loanLedgerLiab;
    t.currentAssets = cashBank + f.paidInNoAccount + t.receivable + f.personalLoanReceivable + f.loanModuleReceivable
        + f.employeeAdvanceReceivable + f.inventory + f.inTransit + f.outForRepair + f.rawMaterialInventory
        + f.wipInventory
        + f.supplierAdvance + f.supplierReturnCredit;
    t.totalAssets = t.currentAssets + t.fixedAssets;
    t.currentLiabilities = t.supplierPayable + t.customerAdvance + t.fixedAssetPayable + f.salariesPayable + f.taxPayable;
    t.totalLiabilities = t.currentLiabilities + t.totalLoans;
    t.openingBalanceEquity = t.totalAssets - t.totalLiabilities - f.capital - f.branchTransfers - f.retainedEarnings();
    t.totalEquity = f.capital + f.branchTransfers + f.retainedEarnings() + t.openingBalanceEquity;
    t.difference = t.totalAssets - (t.totalLiabilities + t.totalEquity);
    return t;
}

QList<QStringList> statementRows(const Figures& f, const std::function<QString(double)>& money)
{
    const Totals t = totals(f);
    const double cashBank = f.cashBal + f.bankBal;
    const double retainedEarnings = f.retainedEarnings();

    QList<QStringList> rows;
    const auto section = [&rows](const QString& title) { rows.append({title, QString()}); };
    const auto line = [&rows, &money](const QString& title, double v) { rows.append({title, money(v)}); };
    const QString indent(6, QLatin1Char(' '));
    section(QStringLiteral("ASSETS"));
    section(QStringLiteral("1. CURRENT ASSETS"));
    line(QStringLiteral("1.1 Cash"), f.cashBal);
    line(QStringLiteral("1.1b Bank"), f.bankBal);
    line(QStringLiteral("1.1c Cash & Bank (Total)"), cashBank);
    if (f.showsPaidInNoAccount())
        line(QLatin1String(kNoAccountLine), f.paidInNoAccount);
    line(QStringLiteral("1.2 Accounts Receivable"), t.receivable);
    line(QStringLiteral("1.2b Receivable Personal Loan (Ledger)"), f.personalLoanReceivable);
    line(QStringLiteral("1.2c Loans Given (Loan Management \u2014 receivable)"), f.loanModuleReceivable);
    line(QStringLiteral("1.2d Employee Salary Advances (receivable)"), f.employeeAdvanceReceivable);
    line(QStringLiteral("1.3 Finished Goods / Main Inventory (at Cost)"), f.inventory);
    if (f.showsInTransit())
        line(QLatin1String(kInTransitLine), f.inTransit);
    if (f.showsOutForRepair())
        line(QLatin1String(kOutForRepairLine), f.outForRepair);
    line(QStringLiteral("1.4 Raw Material Inventory"), f.rawMaterialInventory);
    line(QStringLiteral("1.5 Work in Progress (WIP)"), f.wipInventory);
    line(QStringLiteral("1.6 Supplier Advances"), f.supplierAdvance + f.supplierReturnCredit);
    line(QStringLiteral("Subtotal Current Assets"), t.currentAssets);
    section(QStringLiteral("2. FIXED ASSETS"));
    line(QStringLiteral("Fixed Assets (Original Cost)"), f.fixedAssetsOriginal);
    line(QStringLiteral("Fixed Assets \u2014 Additional Cost / Improvement"), f.fixedAssetsAdditional);
    line(QStringLiteral("Fixed Assets (Total Capitalized Cost)"), t.fixedAssets);
    line(QStringLiteral("Subtotal Fixed Assets"), t.fixedAssets);
    line(QStringLiteral("TOTAL ASSETS"), t.totalAssets);
    section(QStringLiteral("LIABILITIES & EQUITY"));
    section(QStringLiteral("1. CURRENT LIABILITIES"));
    line(QStringLiteral("1.1 Accounts Payable"), t.supplierPayable);
    line(QStringLiteral("1.2 Customer Advances"), t.customerAdvance);
    line(QStringLiteral("1.3 Fixed Asset Payable"), t.fixedAssetPayable);
    line(QStringLiteral("1.4 Salaries Payable (generated, not yet paid)"), f.salariesPayable);
    line(QStringLiteral("1.5 Tax Collected (owed)"), f.taxPayable);
    line(QStringLiteral("Total Current Liabilities"), t.currentLiabilities);
    section(QStringLiteral("2. LOANS (LIABILITIES)"));
    line(QStringLiteral("2.1 Business Loans (Loan Management)"), f.loanModuleLiab);
    line(QStringLiteral("2.2 Loan Accounts (Ledger, Liability type)"), f.loanLedgerLiab);
    for (const auto& d : f.loanDetail)
        line(indent + d.first, d.second);
    line(QStringLiteral("Total Loans"), t.totalLoans);
    line(QStringLiteral("TOTAL LIABILITIES"), t.totalLiabilities);
    section(QStringLiteral("3. OWNER'S EQUITY"));
    line(QStringLiteral("3.1 Capital Account (ledger accounts classified as Equity/Capital)"), f.capital);
    for (const auto& d : f.equityDetail)
        line(indent + d.first, d.second);
    if (f.equityDetail.isEmpty())
        section(indent
                + QStringLiteral("(no Equity / Capital ledger account found - create one in Accounts with Type = Equity)"));
    if (f.showsBranchTransfers())
        line(QLatin1String(kBranchTransfersLine), f.branchTransfers);
    line(QStringLiteral("3.2 Retained Earnings / Net Profit (to date)"), retainedEarnings);
    line(QStringLiteral("3.3 Opening Balance Equity (opening stock & opening balances)"), t.openingBalanceEquity);
    line(QStringLiteral("Total Owner's Equity"), t.totalEquity);
    line(QStringLiteral("TOTAL LIABILITIES & EQUITY"), t.totalLiabilities + t.totalEquity);
    line(QStringLiteral("Balance Check Difference (Assets \u2212 Liabilities \u2212 Equity)"), t.difference);
    return rows;
}

} // namespace BalanceSheetReads
