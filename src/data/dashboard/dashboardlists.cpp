/*
 * Reads the figures and lists of the dashboard: a day's cash flow, dues, stock and expiry alerts,
 * the sales invoices, the global search and the restaurant and apparel figures. The functions
 * assemble SQL from fixed text, the branch filter of DatabaseManager and bound values, so the
 * placeholders and the binds must stay in the same order. Where a result is optional, an empty one
 * means the read failed, which differs from a zero or an empty list. Several reads first try kept
 * sums, marks or lists and fall back to the full statement when those cannot answer. The global
 * search has two steps: globalSearchStatements builds the statements, and runGlobalSearch runs
 * them on the connection it is given.
 */
#include "data/dashboard/dashboardlists.h"

#include "data/sales/salefigures.h"
#include "data/sales/salereturnedsums.h"
#include "data/dashboard/daysums.h"

#include "data/dashboard/dashboardsql.h"
#include "data/reports/medicinestocklosses.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/modulehooks.h"
#include "data/catalogue/itemlistcounts.h"
#include "data/parties/partyledger.h"
#include "data/schema/trigramindex.h"
#include "data/stock/branchstocksums.h"
#include "data/stock/stockshortage.h"
#include "data/stock/stocksql.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace DashboardLists {

namespace {

// Year first and zero-padded, so comparing two such texts gives the same order as comparing the
// days. The range conditions and namesEarlierDocument depend on that.
const QString kListsDayFormat = QStringLiteral("yyyy-MM-dd");
constexpr double kListsMoneyTolerance = 0.009;

using DashboardSql::run;

std::optional<double> listScalar(const char* what, const QString& sql, const QVariantList& binds = {})
{
    return DashboardSql::scalar(what, sql, binds);
}

// Cuts the number toward zero, so 7.9 becomes 7. A failed read stays an empty optional and does
// not turn into 0.
std::optional<int> listCount(const char* what, const QString& sql, const QVariantList& binds = {})
{
    const std::optional<double> v = listScalar(what, sql, binds);
    return v ? std::optional<int>(int(*v)) : std::nullopt;
}

// The number itself and every part of it before a hyphen: "INV-7-2" names INV-7-2,
// INV-7 and INV. A posting whose reference begins with a document number followed by a
// hyphen belongs to that document.
QStringList candidateNumbers(const QString& reference)
{
    QStringList out;
    if (reference.isEmpty())
        return out;
    out << reference;
    // Goes from left to right, so "INV-7-2" gives INV-7-2, INV and INV-7 in that order. The
    // callers collect the parts in a set or accept whichever matches, so the order does not matter
    // to them.
    for (qsizetype i = reference.indexOf(QLatin1Char('-')); i >= 0; i = reference.indexOf(QLatin1Char('-'), i + 1)) {
        // A reference that begins with a hyphen would otherwise give an empty number.
        if (i > 0)
            out << reference.left(i);
    }
    return out;
}

// The first day each of the numbers was dated, looked up by the table's unique number
// index, a chunk of numbers per statement.
QHash<QString, QString> documentDays(const char* table, const char* numberColumn, const char* dateColumn,
                                     const QSet<QString>& numbers, bool* ok)
{
    QHash<QString, QString> days;
    const QStringList all(numbers.begin(), numbers.end());
    // SQLite limits how many placeholders one statement may hold, so 1,000 numbers are read as
    // 400, 400 and 200. An empty set runs no statement and gives an empty map.
    constexpr qsizetype kChunk = 400;
    QSqlQuery q(DatabaseManager::instance().database());
    for (qsizetype start = 0; start < all.size(); start += kChunk) {
        const QStringList chunk = all.mid(start, kChunk);
        QStringList marks;
        QVariantList binds;
        for (const QString& n : chunk) {
            marks << QStringLiteral("?");
            binds << n;
        }
        const QString sql = QStringLiteral("SELECT %1, substr(%2,1,10) FROM %3 WHERE %1 IN (%4)")
                                .arg(QLatin1String(numberColumn), QLatin1String(dateColumn), QLatin1String(table),
                                     marks.join(QLatin1Char(',')));
        // `ok` is only ever set to false here, so one flag can serve several calls in a row. The
        // map returned on failure is incomplete and must not be used to decide anything.
        if (!run(q, "document dates of the cash flow", sql, binds)) {
            *ok = false;
            return days;
        }
        while (q.next()) {
            const QString day = q.value(1).toString();
            const QString number = q.value(0).toString();
            // The statement has no branch filter, so a number may come back more than once; the
            // earliest day is kept.
            if (!days.contains(number) || day < days.value(number))
                days.insert(number, day);
        }
    }
    return days;
}

// True when one of the reference's candidate numbers is a sale or a purchase dated before `day`.
// With INV-7 dated the 1st, "INV-7-2" posted on the 3rd is a due payment, but posted on the 1st it
// is not. A number found in neither map, or found without a date, decides nothing.
bool namesEarlierDocument(const QString& reference, const QString& day,
                          const QHash<QString, QString>& saleDays, const QHash<QString, QString>& purchaseDays)
{
    for (const QString& n : candidateNumbers(reference)) {
        const auto sale = saleDays.constFind(n);
        if (sale != saleDays.constEnd() && !sale.value().isEmpty() && sale.value() < day)
            return true;
        const auto purchase = purchaseDays.constFind(n);
        if (purchase != purchaseDays.constEnd() && !purchase.value().isEmpty() && purchase.value() < day)
            return true;
    }
    return false;
}

// One row of account_transactions, held in memory because its cash row can be chosen only after
// the document dates have been looked up for the whole day. `day` is the first ten characters of
// the posting's time.
struct Posting
{
    QString type;
    double debit = 0.0;
    double credit = 0.0;
    QString reference;
    QString description;
    QString day;
};

// Decides from the posting alone, without its document's date. "INV-7-DUE" and "inv-7-due-2"
// count, "INV-7-DUES" does not. The reference and the description are compared without regard to
// case, the type exactly.
bool markedDue(const Posting& p)
{
    // An installment collection pays a due, and its reversal gives that money back from the
    // same row.
    return p.reference.endsWith(QLatin1String("-DUE"), Qt::CaseInsensitive)
        || p.reference.contains(QLatin1String("-DUE-"), Qt::CaseInsensitive)
        || p.description.startsWith(QLatin1String("Installment collection"), Qt::CaseInsensitive)
        || p.type == QLatin1String("Installment Collection Reversal");
}

// The posting types of each row; a sale's or purchase's money paid on a day after the
// document's goes to the due row beside it. Whatever no row names (deposits, withdrawals,
// asset payments, ...) is the other movements' row, an opening balance none.
struct CashRowTypes
{
    // Where `row` and `dueRow` are the same, the due test has no effect on where the money goes.
    CashFlowRow row;
    CashFlowRow dueRow;
    std::initializer_list<const char*> types;
};

// A posting type stands in one list only, because cashRowOf stops at the first match and a second
// entry would get no money. cashRowTypes reads the same table, so a type added here reaches both
// the sums and the list of a row's types. "Installment Collection Reversal" is listed under sales,
// but markedDue sends it to the due row.
const CashRowTypes kCashRowTypes[] = {
    {CashSalesCollection, CashSalesDueCollection,
     {"Sell", "Sell Adjustment", "Quotation Advance", "Sale Order Advance", "Installment Collection Reversal"}},
    {CashPurchasePayment, CashPurchaseDuePayment, {"Purchase", "Purchase Adjustment", "MfgPurchase"}},
    // A salary paid is an expense of the shop (an advance is the employee's debt).
    {CashExpense, CashExpense,
     {"Expense", "Expense Reversal", "Expense Payment", "Salary Payment", "Salary Payment Reversal"}},
    {CashRepairCollection, CashRepairCollection, {"Job Collection", "Job Advance"}},
    {CashSaleReturnRefund, CashSaleReturnRefund, {"Sale Return Refund"}},
    {CashPurchaseReturnRefund, CashPurchaseReturnRefund, {"Purchase Return Refund"}},
    {CashSalaryPayment, CashSalaryPayment, {"Salary Advance", "Salary Advance Reversal"}},
    {CashLoanMovement, CashLoanMovement,
     {"Loan Received", "Loan Given", "Loan Repayment", "Loan Collection", "Loan Reversal", "Loan Repayment Reversal",
      "Loan Interest Income", "Loan Interest Income Reversal"}},
    {CashFundTransfer, CashFundTransfer, {"Fund Transfer"}},
};

// Matches the whole type, case included. Null means that no row names the type, and cashFlow then
// decides between the other movements and leaving it out.
const CashRowTypes* cashRowOf(const QString& type)
{
    for (const CashRowTypes& rule : kCashRowTypes) {
        for (const char* t : rule.types) {
            if (type == QLatin1String(t))
                return &rule;
        }
    }
    return nullptr;
}

} // namespace

// The date test of cashFlow for a single reference. It does not look at the "-DUE" marks, which
// cashFlow checks separately, and it gives false when a look-up fails, so false does not prove
// that the document is of the same day.
bool referenceIsEarlierDocument(const QString& reference, const QDate& day)
{
    QSet<QString> numbers;
    for (const QString& n : candidateNumbers(reference))
        numbers.insert(n);
    bool ok = true;
    const auto sales = documentDays("sales", "sale_id", "sale_date", numbers, &ok);
    const auto purchases = documentDays("purchases", "purchase_id", "purchase_date", numbers, &ok);
    return ok && namesEarlierDocument(reference, day.toString(kListsDayFormat), sales, purchases);
}

// Works in three passes: read the day's postings and gather the document numbers they may name,
// look up the dates of those numbers in one go, then add each posting to its row. Looking up dates
// per posting would cost two statements for each. A closed database, an invalid day or a failed
// read gives nothing rather than a partial sum.
std::optional<CashFlow> cashFlow(const QDate& day)
{
    DatabaseManager& db = DatabaseManager::instance();
    if (!db.isOpen() || !day.isValid())
        return std::nullopt;
    // The day's postings by the time index: a range on the stored text, not date() of
    // every posting ever made.
    QSqlQuery q(db.database());
    if (!run(q, "cash flow",
                 QStringLiteral("SELECT t.type, t.debit, t.credit, COALESCE(t.reference,''), "
                                "COALESCE(t.description,''), substr(t.transaction_time,1,10) "
                                "FROM account_transactions t WHERE t.transaction_time >= ? AND t.transaction_time < ?")
                     + db.branchFilterSql(QStringLiteral("t")),
                 {day.toString(kListsDayFormat), day.addDays(1).toString(kListsDayFormat)}))
        return std::nullopt;
    QList<Posting> postings;
    QSet<QString> numbers;
    while (q.next()) {
        Posting p{q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toString(),
                  q.value(4).toString(), q.value(5).toString()};
        // A posting already marked due needs no document date, so its numbers are left out of the
        // look-up.
        if (!markedDue(p)) {
            for (const QString& n : candidateNumbers(p.reference))
                numbers.insert(n);
        }
        postings.append(p);
    }
    // Ends this read before documentDays runs its own statements on the same connection.
    q.finish();
    bool ok = true;
    const auto saleDays = documentDays("sales", "sale_id", "sale_date", numbers, &ok);
    const auto purchaseDays = documentDays("purchases", "purchase_id", "purchase_date", numbers, &ok);
    if (!ok)
        return std::nullopt;

    // The braces set each row to zero; the loop below only adds.
    CashFlow v{};
    for (const Posting& p : std::as_const(postings)) {
        const bool due = markedDue(p) || namesEarlierDocument(p.reference, p.day, saleDays, purchaseDays);
        // A credit is money coming in and a debit money going out.
        const double in = p.credit - p.debit;
        if (const CashRowTypes* rule = cashRowOf(p.type)) {
            const CashFlowRow row = due ? rule->dueRow : rule->row;
            // Out rows hold what was paid as a positive amount. A purchase debited 500 has `in` =
            // -500 and adds 500 to its row; a later credit of 100 in the same row brings it down
            // to 400. In and Net rows take `in` with its own sign.
            v[row] += cashRowDirection(row) == CashDirection::Out ? -in : in;
        } else if (!isOpeningBalance(p.type)) {
            // A posting type missing from kCashRowTypes still counts here, so the net cash flow
            // stays complete when a new type appears. An opening balance is no movement of the day
            // and is left out.
            v[CashOtherMovement] += in;
        }
    }
    return v;
}

// A sales or purchase row and its due row give the same list, because the type alone does not tell
// them apart; the due test does. The list is empty for the other movements, which are defined by
// not being named.
QStringList cashRowTypes(int row)
{
    QStringList types;
    for (const CashRowTypes& rule : kCashRowTypes) {
        if (rule.row != row && rule.dueRow != row)
            continue;
        for (const char* t : rule.types)
            types << QLatin1String(t);
    }
    return types;
}

bool isOpeningBalance(const QString& postingType)
{
    return postingType == QLatin1String("Opening Balance");
}

// Fixes the sign for both cashFlow and netCashFlow, so a row must get the same answer in each. In
// and Net are summed alike here; Net marks rows such as loans and fund transfers, whose money can
// go either way.
CashDirection cashRowDirection(int row)
{
    switch (row) {
    case CashSalesCollection:
    case CashSalesDueCollection:
    case CashRepairCollection:
    case CashPurchaseReturnRefund:
        return CashDirection::In;
    case CashPurchasePayment:
    case CashPurchaseDuePayment:
    case CashExpense:
    case CashSaleReturnRefund:
    case CashSalaryPayment:
        return CashDirection::Out;
    default:
        return CashDirection::Net;
    }
}

// Takes back the sign change cashFlow made for Out rows, so the result is credits less debits of
// the day without opening balances. Sales of 1000, purchases of 400 and a transfer of -50 give
// 550.
double netCashFlow(const CashFlow& flow)
{
    double net = 0.0;
    for (int row = 0; row < CashFlowRowCount; ++row)
        net += cashRowDirection(row) == CashDirection::Out ? -flow[size_t(row)] : flow[size_t(row)];
    return net;
}

// ---- Due and alert tables --------------------------------------------------------------

std::optional<QList<DueRow>> salesDues(int limit)
{
    DatabaseManager& db = DatabaseManager::instance();
    if (!db.isOpen())
        return std::nullopt;
    // The condition and the order are the open-due index's own expressions, so the largest
    // dues are read off the index and the statement stops after `limit` rows.
    QSqlQuery q(db.database());
    // The limit of 0.009 drops what rounding leaves over: a due of 0.004 is not shown, one of 0.01
    // is. It is written out rather than bound because SQLite has to see an index's condition in
    // the statement before it can use such an index.
    if (!run(q, "sales dues",
                 QStringLiteral("SELECT customer_name, sale_id, "
                                "(COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0)) FROM sales "
                                "WHERE (COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0)) > 0.009")
                     + db.branchFilterSql()
                     + QStringLiteral(" ORDER BY (COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0)) DESC "
                                      "LIMIT ?"),
                 {limit}))
        return std::nullopt;
    QList<DueRow> rows;
    // The false at the end marks an invoice, as opposed to a supplier's opening balance.
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble(), false});
    return rows;
}

std::optional<QList<DueRow>> purchaseDues(int limit)
{
    DatabaseManager& db = DatabaseManager::instance();
    if (!db.isOpen())
        return std::nullopt;
    // Kept while nothing they read changes: the opening page shows them at every visit.
    const QString key = QStringLiteral("purchase_dues|%1|").arg(limit) + db.branchFilterSql(QStringLiteral("p"));
    QSqlDatabase connection = db.database();
    // The version is taken before the tables are read. If they change in between, the list is
    // stored under the older version and a look-up with the newer one does not return it. The key
    // holds the row limit and the branch filter, so views of different branches or lengths do not
    // share a list. Without a version nothing is looked up or stored.
    const std::optional<qint64> version = ItemListCounts::version(connection, ItemListCounts::List::PurchaseDues);
    if (version) {
        if (const std::optional<QVariant> kept = ItemListCounts::lookupValue(key, *version)) {
            QList<DueRow> rows;
            // Unpacks party, reference, due and opening flag in the order in which they are packed
            // at the end of this function. The two places must change together.
            for (const QVariant& v : kept->toList()) {
                const QVariantList r = v.toList();
                rows.append({r.value(0).toString(), r.value(1).toString(), r.value(2).toDouble(), r.value(3).toBool()});
            }
            return rows;
        }
    }
    QList<DueRow> rows;
    // Only invoices open before their returns can be due after them; the open-invoice
    // index holds exactly those (its condition is written as the index's own). They are
    // ranked by what is shown: the due after the same branch's returns.
    QSqlQuery q(db.database());
    // A return belongs to a purchase by its purchase number or by the supplier's invoice number.
    // Blank invoice numbers are left out, or a return without one would be taken off each purchase
    // that lacks one. A purchase of 1000 with 300 paid passes the inner condition with 700 open,
    // but returns of 700 bring its due to 0 and the outer condition drops it. The outer query is
    // needed because the ranking and the limit apply to the due after returns.
    if (!run(q, "purchase dues",
                 QStringLiteral("SELECT supplier_name, purchase_id, due FROM ("
                                "SELECT p.supplier_name, p.purchase_id, p.total-p.paid-COALESCE(p.due_discount,0) "
                                "- COALESCE((SELECT SUM(r.total_amount) FROM purchase_returns r "
                                "WHERE r.branch_id=p.branch_id AND (r.purchase_invoice=p.purchase_id "
                                "OR (COALESCE(p.invoice_no,'')<>'' AND r.purchase_invoice=p.invoice_no))),0) AS due "
                                "FROM purchases p WHERE p.total-p.paid-COALESCE(p.due_discount,0) > 0")
                     + db.branchFilterSql(QStringLiteral("p"))
                     + QStringLiteral(") WHERE due > 0.009 ORDER BY due DESC LIMIT ?"),
                 {limit}))
        return std::nullopt;
    // Rows arrive with the largest due first and are marked as invoices.
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble(), false});

    // Unpaid opening balances, one row a supplier, in one grouped statement.
    if (!run(q, "supplier opening balances",
                 QStringLiteral("SELECT s.name, SUM(MAX(0,b.opening_balance-b.opening_balance_paid)) "
                                "FROM supplier_branch_balances b JOIN suppliers s ON s.supplier_id=b.supplier_id "
                                "WHERE b.opening_balance-b.opening_balance_paid > 0")
                     + db.branchFilterSql(QStringLiteral("b"))
                     + QStringLiteral(" GROUP BY b.supplier_id HAVING SUM(MAX(0,b.opening_balance-b.opening_balance_paid))"
                                      " > 0.009 ORDER BY s.name COLLATE NOCASE")))
        return std::nullopt;
    // Opening balances follow the invoices and do not count toward `limit`, so the list can be
    // longer than `limit`.
    while (q.next())
        rows.append({q.value(0).toString(), QStringLiteral("Opening Balance"), q.value(1).toDouble(), true});
    // A failed read has returned before this point, so only complete lists are kept.
    if (version) {
        QVariantList kept;
        for (const DueRow& r : std::as_const(rows))
            kept.append(QVariant(QVariantList{r.party, r.reference, r.due, r.opening}));
        ItemListCounts::storeValue(key, *version, kept);
    }
    return rows;
}

// Takes the first source that can answer: the marks of the current branch, the marks over all
// branches, or the products themselves. Each gives the same six columns, lowest stock first, so
// the table looks the same whichever was used.
std::optional<QList<StockAlertRow>> stockAlerts(int limit)
{
    DatabaseManager& db = DatabaseManager::instance();
    if (!db.isOpen())
        return std::nullopt;
    QList<StockAlertRow> rows;
    // Shared by the marks and the full statement, so both must select name, SKU, stock, unit,
    // conversion rate and secondary unit in this order. A missing conversion rate reads as 1. The
    // last field is true when the product is out of stock and false when it is merely low.
    const auto readAlerts = [&rows](QSqlQuery& q) {
        while (q.next()) {
            const double qty = q.value(2).toDouble();
            rows.append({q.value(0).toString(), q.value(1).toString(), qty, q.value(3).toString(),
                         q.value(4).isNull() ? 1.0 : q.value(4).toDouble(), q.value(5).toString(), qty <= 0.0});
        }
    };
    // The alerts off kept marks (`marks`, one row a product, with its stock and a low mark),
    // in stock order, instead of found among every product.
    const auto fromMarks = [&](const char* marks, const QString& where, const QVariantList& binds)
        -> std::optional<QList<StockAlertRow>> {
        QSqlQuery q(db.database());
        // `where` stands before "m.low=1" and must end with AND when it is not empty. Its binds
        // come before the limit for the same reason.
        if (!run(q, "stock alerts",
                 QStringLiteral("SELECT i.name, i.sku, m.qty, COALESCE(NULLIF(TRIM(u.short_name),''),u.name,''), "
                                "i.conversion_rate, COALESCE(NULLIF(TRIM(su.short_name),''),su.name,'') "
                                "FROM %1 m JOIN items i ON i.id=m.item_id "
                                "LEFT JOIN units u ON u.id=i.unit_id LEFT JOIN units su ON su.id=i.secondary_unit_id "
                                "WHERE %2m.low=1 ORDER BY m.qty LIMIT ?")
                     .arg(QLatin1String(marks), where),
                 binds + QVariantList{limit}))
            return std::nullopt;
        readAlerts(q);
        return rows;
    };
    // In one branch the low and the sold-out products are kept marked per branch (the marks
    // the card counts).
    if (db.branchStockActive() && BranchStockSums::ready(db.database()))
        return fromMarks("branch_stock_marks", QStringLiteral("m.branch_id=? AND "), {db.currentBranchId()});
    // Across the branches, off the marks of each product's stock over them all.
    const BranchContext& ctx = BranchContext::instance();
    // These marks sum the stock over the branches, so they answer only the all-branches view of an
    // admin-like user. In another case, or while the marks are not ready, the statement below
    // works the stock out from the products.
    if (ctx.isAllBranches() && ctx.isAdminLike() && !ctx.isSingleBranchMode()
        && BranchStockSums::allBranchesReady(db.database()))
        return fromMarks("stock_total_marks", QString(), {});
    // The brackets keep the expression whole where it is compared and used for sorting.
    const QString stock = QLatin1Char('(') + db.branchStockExpr(QStringLiteral("i")) + QLatin1Char(')');
    // The rule of the "Low / Out Stock" card, in every view: out of stock, or at or under a
    // set minimum.
    const QString condition = QStringLiteral("%1<=0 OR (i.min_stock>0 AND %1<=i.min_stock)").arg(stock);
    QSqlQuery q(db.database());
    // Services are left out. EXISTS gives a product once, however many of the viewed branches it
    // belongs to, where a join would repeat it. The condition needs its brackets because it holds
    // an OR after an AND. With a minimum of 5, a stock of 5 is low; with a minimum of 0, a stock
    // of 3 is not, and a stock of 0 still is.
    if (!run(q, "stock alerts",
                 QStringLiteral("SELECT i.name, i.sku, %1, COALESCE(NULLIF(TRIM(u.short_name),''),u.name,''), "
                                "i.conversion_rate, COALESCE(NULLIF(TRIM(su.short_name),''),su.name,'') "
                                "FROM items i LEFT JOIN units u ON u.id=i.unit_id "
                                "LEFT JOIN units su ON su.id=i.secondary_unit_id "
                                "WHERE i.item_type!='Service' AND EXISTS(SELECT 1 FROM item_branches ib "
                                "WHERE ib.item_id=i.id")
                         .arg(stock)
                     + db.branchFilterSql(QStringLiteral("ib"))
                     + QStringLiteral(") AND (%1) ORDER BY %2 LIMIT ?").arg(condition, stock),
                 {limit}))
        return std::nullopt;
    readAlerts(q);
    return rows;
}

std::optional<QList<BatchAlertRow>> medicineBatchAlerts(int warnDays, int limit)
{
    DatabaseManager& db = DatabaseManager::instance();
    if (!db.isOpen())
        return std::nullopt;
    // A database without the medicine tables has no batches to warn of, so the answer is an empty
    // list and not a failure.
    if (!db.tableExists(QStringLiteral("medicine_batches")) || !db.tableExists(QStringLiteral("batch_warehouse_stock")))
        return QList<BatchAlertRow>();
    const QDate today = QDate::currentDate();
    // The stored expiry text is compared with the day after the window, so the batches are
    // read by their expiry index, not every batch through date(); their stock rows come
    // through the index of rows that still hold stock (its condition is named as is). The
    // joins are written in the order they are to run: left to itself, the planner read every
    // stock row of the branch's store and sorted them all for the first few (0.6 s with
    // 200,000 stocked batches), where the expiry index gives the first few at once.
    QSqlQuery q(db.database());
    // CROSS JOIN makes SQLite keep the written join order. With 30 warning days the bound is the
    // 31st day from today, not included, so a batch expiring on the 30th day is still listed even
    // if its text carries a time. Batches already expired are listed too, and a negative warning
    // counts as 0. A batch held in two warehouses gives two rows. Quantities up to 0.0001 count as
    // empty.
    if (!run(q, "medicine batch alerts",
                 QStringLiteral("SELECT i.name, b.batch_no, COALESCE(s.qty_good,0), b.expiry_date "
                                "FROM medicine_batches b CROSS JOIN batch_warehouse_stock s CROSS JOIN items i "
                                "CROSS JOIN warehouses w WHERE s.batch_id=b.id AND i.id=b.item_id "
                                "AND w.id=s.warehouse_id AND w.branch_id=s.branch_id "
                                "AND s.qty_good > 0 AND s.qty_good > 0.0001 AND b.expiry_date < ? "
                                "AND EXISTS(SELECT 1 FROM item_branches ib WHERE ib.item_id=i.id "
                                "AND ib.branch_id=s.branch_id)")
                     + db.branchFilterSql(QStringLiteral("s"))
                     + QStringLiteral(" ORDER BY b.expiry_date ASC LIMIT ?"),
                 {today.addDays(std::max(0, warnDays) + 1).toString(kListsDayFormat), limit}))
        return std::nullopt;
    QList<BatchAlertRow> rows;
    while (q.next()) {
        const QString expiry = q.value(3).toString();
        // An expiry of yesterday gives -1 and counts as expired; one of today gives 0 and does
        // not. Text that is no valid day also gives 0, and the row still shows the stored text.
        const QDate d = QDate::fromString(expiry.left(10), kListsDayFormat);
        const int left = d.isValid() ? int(today.daysTo(d)) : 0;
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble(), expiry, left < 0, left});
    }
    return rows;
}

// ---- Sales invoices ----------------------------------------------------------------------

double InvoiceRow::due() const
{
    // What the customer still owes: a due discount settles its part as a payment does.
    return std::max(0.0, total - paid - dueDiscount);
}

namespace {

// The period's sales by the date index: the stored text compared with the day bounds.
QString invoiceScope()
{
    // Holds two placeholders, filled by invoiceBounds. It starts without WHERE or AND, so the
    // caller writes the word before it, and it expects the sales table under the name "s".
    return QStringLiteral("s.sale_date >= ? AND s.sale_date < ?")
        + DatabaseManager::instance().branchFilterSql(QStringLiteral("s"));
}

// `to` is included: the second bound is the day after it and is compared with "<", so sales at any
// hour of the last day count.
QVariantList invoiceBounds(const QDate& from, const QDate& to)
{
    return {from.toString(kListsDayFormat), to.addDays(1).toString(kListsDayFormat)};
}

// An invoice's profit as every summary counts it: its net sale less its cost of goods,
// returns taken into both (see SaleFigures), and less what its medicines' units sold beyond
// a batch cost beyond their lines, as the books count it: over the sale "s" and what
// invoiceSoldBeyondJoin() joins of that as "sb".
QString invoiceProfitSql()
{
    // A sale without such units has no "sb" row; COALESCE makes that 0, since subtracting NULL
    // would make the whole profit NULL.
    return QStringLiteral("(%1 - COALESCE(sb.v,0))").arg(SaleFigures::profitTerm(QStringLiteral("s")));
}

// Binds the period's bounds (invoiceBounds) before the statement's own.
QString invoiceSoldBeyondJoin()
{
    // LEFT, because an inner join would drop the invoices with no such units from the count, the
    // totals and the page.
    return QStringLiteral(" LEFT JOIN (%1) sb ON sb.sale_id = s.sale_id")
        .arg(MedicineStockLosses::soldBeyondOfSalesSql());
}

// The caller may pass no `error` when it does not want the text.
void setListError(QString* error, const QSqlQuery& q)
{
    if (error)
        *error = q.lastError().text();
}

// Runs an invoice read with its values; false with the database's text when it fails.
bool runInvoiceRead(QSqlQuery& q, const QString& sql, const QVariantList& binds, QString* error)
{
    // A statement that fails to prepare is not bound or executed, so the error reported is the one
    // from preparing it.
    bool ran = q.prepare(sql);
    if (ran) {
        for (const QVariant& v : binds)
            q.addBindValue(v);
        ran = q.exec();
    }
    if (!ran)
        setListError(error, q);
    return ran;
}

} // namespace

// Gives the same five figures in two ways: added up from the kept day sums, or, when those do not
// answer, from the sales themselves. A change to what counts as due or profit has to reach both,
// or the totals would shift depending on which way was taken.
std::optional<InvoiceTotals> invoiceTotals(const QDate& from, const QDate& to, QString* error)
{
    // The kept day sums answer with at most one row a day of the period.
    DatabaseManager& dm = DatabaseManager::instance();
    // An empty result means that the kept sums cannot answer this period and branch view; the full
    // statement further down then does.
    if (const auto kept = DocumentDaySums::read(dm.database(), QStringLiteral("sales"), from, to, dm.branchFilterSql())) {
        InvoiceTotals totals{0, 0.0, 0.0, 0.0, 0.0};
        for (const DocumentDaySums::Day& day : *kept) {
            totals.count += day.count;
            totals.total += day.total;
            totals.paid += day.paid;
            totals.due += day.open;
            totals.profit += day.profit();
        }
        // The kept days hold what the lines cost: what the medicines sold beyond a batch cost
        // besides, off the few sales that did.
        if (!MedicineStockLosses::anySoldBeyond(dm.database()))
            return totals;
        QSqlQuery beyond(dm.database());
        // CROSS JOIN makes SQLite start from the sales that sold beyond a batch and look up each
        // sale, instead of going through the period's sales. TOTAL gives 0.0 where SUM would give
        // NULL for no rows. The bounds are bound twice: first for the subquery, then for the
        // scope.
        if (!runInvoiceRead(beyond,
                            QStringLiteral("SELECT TOTAL(x.v) FROM (%1) x CROSS JOIN sales s ON s.sale_id = x.sale_id "
                                           "WHERE ")
                                    .arg(MedicineStockLosses::soldBeyondOfSalesSql())
                                + invoiceScope(),
                            invoiceBounds(from, to) + invoiceBounds(from, to), error))
            return std::nullopt;
        if (beyond.next())
            totals.profit -= beyond.value(0).toDouble();
        return totals;
    }
    QSqlQuery q(dm.database());
    // MAX is taken per invoice, so an overpaid one does not hide what others owe: 100 open and 30
    // overpaid give a due of 100, not 70.
    const QString sql = QStringLiteral("SELECT COUNT(*), COALESCE(SUM(s.total),0), COALESCE(SUM(s.paid),0), "
                                       "COALESCE(SUM(MAX(0,s.total-s.paid-COALESCE(s.due_discount,0))),0), "
                                       "COALESCE(SUM(%1),0) FROM sales s%2 WHERE ")
                            .arg(invoiceProfitSql(), invoiceSoldBeyondJoin())
        + invoiceScope();
    // The join stands before WHERE in the statement, so its pair of bounds is bound first and the
    // scope's pair second.
    if (!runInvoiceRead(q, sql, invoiceBounds(from, to) + invoiceBounds(from, to), error))
        return std::nullopt;
    // A sum without GROUP BY gives one row even for a period without sales, so a missing row is a
    // failure.
    if (!q.next()) {
        setListError(error, q);
        return std::nullopt;
    }
    return InvoiceTotals{q.value(0).toInt(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble(),
                         q.value(4).toDouble()};
}

// Reads one page of the invoices that invoiceTotals sums, with the same scope and the same profit
// expression, so the rows of all pages add up to its figures.
std::optional<QList<InvoiceRow>> invoicePage(const QDate& from, const QDate& to, int offset, int limit,
                                             QString* error)
{
    QSqlQuery q(DatabaseManager::instance().database());
    // Sales with the same date text are ordered by id as well. Without that second key their order
    // could differ between two reads, and a row could show on two pages or on none.
    const QString sql = QStringLiteral("SELECT s.sale_id, substr(s.sale_date,1,10), s.customer_name, s.total, s.paid, "
                                       "COALESCE(s.due_discount,0), TRIM(COALESCE(s.created_by,'')), %1 "
                                       "FROM sales s%2 WHERE ")
                            .arg(invoiceProfitSql(), invoiceSoldBeyondJoin())
        + invoiceScope() + QStringLiteral(" ORDER BY s.sale_date DESC, s.id DESC LIMIT ? OFFSET ?");
    // Follows the placeholders: the join's bounds, the scope's bounds, the limit, then the offset.
    // A negative offset counts as 0.
    const QVariantList binds = invoiceBounds(from, to) + invoiceBounds(from, to) + QVariantList{limit, std::max(0, offset)};
    if (!runInvoiceRead(q, sql, binds, error))
        return std::nullopt;
    QList<InvoiceRow> rows;
    while (q.next()) {
        // Filled by position, so the columns selected above and the fields of InvoiceRow must keep
        // the same order.
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toDouble(),
                     q.value(4).toDouble(), q.value(5).toDouble(), q.value(6).toString(), q.value(7).toDouble()});
    }
    return rows;
}

// ---- Global search ----------------------------------------------------------------------

namespace {

// What a group of hits carries: `label` is also the name used in the log when the group's read
// fails, and `type` goes into the group beside it.
struct SearchKind
{
    const char* label;
    const char* type;
};

// The position in this table is the kind number: globalSearchStatements uses it for its
// statements, runGlobalSearch as the index here and searchHit in its switch. Moving or inserting
// an entry means renumbering the other two.
constexpr SearchKind kSearchKinds[] = {
    {"Customers", "Customer"}, {"Suppliers", "Supplier"}, {"Sales Invoices", "Sale"}, {"Purchases", "Purchase"},
    {"Products", "Item"},      {"Serial Numbers", "Serial"}, {"Job Sheets", "Job"},    {"Devices", "Device"},
};

// Each column has a placeholder of its own, so the caller binds the pattern once per column. The
// brackets keep the ORs together when an AND follows. The backslash is the escape character the
// pattern has to use for a literal % or _.
QString likeColumns(std::initializer_list<const char*> columns)
{
    QStringList parts;
    for (const char* c : columns)
        parts << QLatin1String(c) + QStringLiteral(" LIKE ? ESCAPE '\\'");
    return QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

// For three characters or more, the rows the kind's trigram index names as containing the
// text (a superset of the LIKE matches, which still decide); nothing where the index cannot
// answer, and the kind's LIKE then reads its rows in order until it has enough.
QString trigramSubset(const char* index, const char* rowid, const QString& term, QVariantList* binds)
{
    // Returns before `binds` is touched, so an empty text goes with no extra values.
    if (!TrigramIndex::answers(term) || !DatabaseManager::instance().tableExists(QLatin1String(index)))
        return QString();
    // Starts with AND and must stand straight after the kind's LIKE conditions, since its values
    // are added behind theirs in `binds`.
    return QStringLiteral(" AND %1 IN (%2)")
        .arg(QLatin1String(rowid),
             TrigramIndex::matchingIds(DatabaseManager::instance().database(), QLatin1String(index),
                                       TrigramIndex::phrase(term), {term}, binds));
}

// The same pattern for each of the `n` columns that likeColumns was given.
QVariantList repeated(const QString& value, int n)
{
    QVariantList out;
    for (int i = 0; i < n; ++i)
        out << value;
    return out;
}

} // namespace

// Builds the statements without running them, which lets the caller run them elsewhere. The
// DatabaseManager calls (branch filter, current branch, table checks) are made here, so
// runGlobalSearch needs nothing but the statements and a connection. The statements stand in kind
// order, which is also the order of the groups shown.
QList<SearchStatement> globalSearchStatements(const QString& text, int perKind)
{
    QList<SearchStatement> statements;
    DatabaseManager& db = DatabaseManager::instance();
    const QString term = text.trimmed();
    // One character would match too much to be of use, so it gives no statements, as does a closed
    // database.
    if (!db.isOpen() || term.size() < 2)
        return statements;
    const QString pat = StockSql::likeContains(term);
    const auto searchKind = [&](int kind, const QString& sql, const QVariantList& binds) {
        statements.append({kind, sql, binds});
    };
    // Added last to each statement's values, because LIMIT is the last placeholder in each.
    const QVariantList limit{perKind};

    // Customers and suppliers are searched without a branch filter, unlike sales and purchases.
    searchKind(0,
        QStringLiteral("SELECT customer_id, name, phone FROM customers WHERE ")
            + likeColumns({"name", "phone", "customer_id"}) + QStringLiteral(" ORDER BY name LIMIT ?"),
        repeated(pat, 3) + limit);
    searchKind(1,
        QStringLiteral("SELECT supplier_id, name, phone FROM suppliers WHERE ")
            + likeColumns({"name", "phone", "supplier_id"}) + QStringLiteral(" ORDER BY name LIMIT ?"),
        repeated(pat, 3) + limit);

    {
        // The sales list's own search: its trigram index answers three characters or more,
        // the index of each text's beginning one or two.
        QVariantList binds;
        // salesSearchPredicate fills `binds` itself, and its text is joined on behind "1=1", so
        // the statement stays valid whichever condition it returns. The source table depends on
        // the term as well, so both calls must get the same one.
        const QString predicate = db.salesSearchPredicate(QString(), term, &binds);
        searchKind(2,
            QStringLiteral("SELECT sale_id, customer_name, total, sale_date FROM ")
                + DatabaseManager::salesSearchSource(term) + QStringLiteral(" WHERE 1=1") + predicate
                + db.branchFilterSql() + QStringLiteral(" ORDER BY sale_date DESC, id DESC LIMIT ?"),
            binds + limit);
    }
    // The plus sign before purchase_date changes no value, but it keeps SQLite from using an index
    // on that column for the sorting. The rows are found first and sorted afterwards.
    searchKind(3,
        QStringLiteral("SELECT purchase_id, supplier_name, total, purchase_date, invoice_no FROM purchases WHERE ")
            + likeColumns({"purchase_id", "supplier_name", "invoice_no", "supplier_phone"})
            + db.branchFilterSql() + QStringLiteral(" ORDER BY +purchase_date DESC, id DESC LIMIT ?"),
        repeated(pat, 4) + limit);
    // Products, serials, job sheets and devices: their trigram indexes name the rows that
    // contain the text, so the LIKE reads those, not the whole table.
    QVariantList productBinds = QVariantList{db.currentBranchId()} + repeated(pat, 4);
    // The branch id is bound first because its placeholder is in the JOIN, before the four LIKEs.
    // The subset's values come next and the limit last.
    const QString productSubset = trigramSubset("items_search", "i.id", term, &productBinds);
    // With a subset, NOT INDEXED keeps SQLite off the other indexes of the table; a look-up by the
    // row ids the subset names is still allowed. Without a subset the planner may choose freely.
    // The stock shown is that of the current branch, and a product without a stock row there shows
    // 0.
    searchKind(4,
        QStringLiteral("SELECT i.sku, i.name, i.item_code, COALESCE(bs.qty,0) FROM items i")
            + (productSubset.isEmpty() ? QString() : QStringLiteral(" NOT INDEXED"))
            + QStringLiteral(" JOIN item_branches ib ON ib.item_id=i.id AND ib.branch_id=?"
                             " LEFT JOIN item_branch_stock bs ON bs.item_id=i.id AND bs.branch_id=ib.branch_id WHERE ")
            + likeColumns({"i.name", "i.sku", "i.item_code", "i.model"}) + productSubset
            + QStringLiteral(" ORDER BY i.name LIMIT ?"),
        productBinds + limit);
    QVariantList serialBinds = repeated(pat, 1);
    const QString serialSubset = trigramSubset("item_serials_search", "s.id", term, &serialBinds);
    // LEFT JOIN keeps a serial number whose product row is missing, with an empty name. There is
    // no ORDER BY, so the first matches found fill the limit.
    searchKind(5,
        QStringLiteral("SELECT s.serial_no, COALESCE(i.name,''), s.status FROM item_serials s")
            + (serialSubset.isEmpty() ? QString() : QStringLiteral(" NOT INDEXED"))
            + QStringLiteral(" LEFT JOIN items i ON i.id = s.item_id WHERE s.serial_no LIKE ? ESCAPE '\\'")
            + serialSubset + db.branchFilterSql(QStringLiteral("s")) + QStringLiteral(" LIMIT ?"),
        serialBinds + limit);
    QVariantList jobBinds = repeated(pat, 3);
    const QString jobSubset = trigramSubset("jobsheets_search", "id", term, &jobBinds);
    // Newest job sheets first, by id. The three LIKE patterns are followed by the subset's values
    // and the limit.
    searchKind(6,
        QStringLiteral("SELECT job_id, problem, status FROM jobsheets")
            + (jobSubset.isEmpty() ? QString() : QStringLiteral(" NOT INDEXED")) + QStringLiteral(" WHERE ")
            + likeColumns({"job_id", "problem", "status"}) + jobSubset + db.branchFilterSql()
            + QStringLiteral(" ORDER BY id DESC LIMIT ?"),
        jobBinds + limit);
    QVariantList deviceBinds = repeated(pat, 5);
    const QString deviceSubset = trigramSubset("devices_search", "d.id", term, &deviceBinds);
    // A device is placed in a branch through its job sheets, so one without a job sheet in the
    // viewed branches is not found. EXISTS keeps a device with several job sheets to a single row.
    searchKind(7,
        QStringLiteral("SELECT d.device_id, d.brand, d.model, d.serial_number FROM devices d")
            + (deviceSubset.isEmpty() ? QString() : QStringLiteral(" NOT INDEXED")) + QStringLiteral(" WHERE ")
            + likeColumns({"d.device_id", "d.brand", "d.model", "d.serial_number", "d.imei"}) + deviceSubset
            + QStringLiteral(" AND EXISTS(SELECT 1 FROM jobsheets j WHERE j.device_id=d.device_id")
            + db.branchFilterSql(QStringLiteral("j")) + QStringLiteral(") LIMIT ?"),
        deviceBinds + limit);
    return statements;
}

namespace {

// A blank party leaves the number alone, without a dangling dash.
QString searchPartyLine(const QString& number, const QString& party)
{
    const QString p = party.trimmed();
    return p.isEmpty() ? number : number + QStringLiteral("  -  ") + p;
}

// A row of kind `kind`'s statement as the popup shows it.
SearchHit searchHit(int kind, const QSqlQuery& r)
{
    // Reads the columns by position, so a change to a SELECT in globalSearchStatements has to be
    // followed here. The amount stays empty for kinds that have none, which differs from an amount
    // of 0.
    switch (kind) {
    case 0: // customers
    case 1: {
        return SearchHit{r.value(0).toString(), r.value(1).toString(),
                         r.value(0).toString() + QStringLiteral("  ") + r.value(2).toString(),
                         r.value(1).toString(), std::nullopt, QString()};
    }
    // A sale carries its total as the amount and the first ten characters of its date, without the
    // time.
    case 2: {
        return SearchHit{r.value(0).toString(), searchPartyLine(r.value(0).toString(), r.value(1).toString()),
                         QString(), r.value(1).toString().trimmed(), r.value(2).toDouble(),
                         r.value(3).toString().left(10)};
    }
    case 3: {
        // The date, followed by the supplier's invoice number when there is one.
        QString detail = r.value(3).toString().left(10);
        const QString invoice = r.value(4).toString().trimmed();
        if (!invoice.isEmpty())
            detail += QStringLiteral("   Inv: ") + invoice;
        return SearchHit{r.value(0).toString(), searchPartyLine(r.value(0).toString(), r.value(1).toString()),
                         QString(), r.value(1).toString().trimmed(), r.value(2).toDouble(), detail};
    }
    case 4: {
        return SearchHit{r.value(0).toString(), r.value(1).toString(),
                         QStringLiteral("Code: ") + r.value(2).toString() + QStringLiteral("   Stock: ")
                             + r.value(3).toString(),
                         r.value(1).toString(), std::nullopt, QString()};
    }
    case 5: {
        return SearchHit{r.value(0).toString(), r.value(0).toString(),
                         r.value(1).toString() + QStringLiteral("   ") + r.value(2).toString(),
                         r.value(1).toString(), std::nullopt, QString()};
    }
    case 6: {
        // The problem text is cut to 60 characters so that the status after it stays in view.
        return SearchHit{r.value(0).toString(), r.value(0).toString(),
                         r.value(1).toString().left(60) + QStringLiteral("   ") + r.value(2).toString(),
                         r.value(0).toString(), std::nullopt, QString()};
    }
    case 7: {
        return SearchHit{r.value(0).toString(), r.value(1).toString() + QLatin1Char(' ') + r.value(2).toString(),
                         r.value(0).toString() + QStringLiteral("   S/N: ") + r.value(3).toString(),
                         r.value(0).toString(), std::nullopt, QString()};
    }
    default:
        return {};
    }
}

} // namespace

// Uses only the connection passed in. Qt allows a connection to be used only on the thread that
// opened it, so a caller on another thread must bring its own. `stopped` is asked before each
// statement, not during one, so a running read finishes first.
QList<SearchGroup> runGlobalSearch(const QSqlDatabase& db, const QList<SearchStatement>& statements,
                                   const std::function<bool()>& stopped)
{
    QList<SearchGroup> groups;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    for (const SearchStatement& statement : statements) {
        // A stopped search returns nothing at all, not even the groups already found.
        if (stopped && stopped())
            return {};
        // The kind is used as an index without a check, so it must be 0 to 7.
        const SearchKind& kind = kSearchKinds[statement.kind];
        bool ok = q.prepare(statement.sql);
        for (const QVariant& v : statement.binds)
            q.addBindValue(v);
        ok = ok && q.exec();
        // One kind that cannot be read is logged and skipped; the others still show their hits.
        if (!ok) {
            qWarning().noquote() << "Dashboard could not read" << kind.label << ":" << q.lastError().text();
            continue;
        }
        SearchGroup g{QLatin1String(kind.label), QLatin1String(kind.type), {}};
        while (q.next())
            g.hits.append(searchHit(statement.kind, q));
        // A kind without hits gets no group, so no empty heading appears.
        if (!g.hits.isEmpty())
            groups.append(g);
    }
    return groups;
}

// Builds and runs the search in one call on the shared connection, and returns when the last kind
// has been read.
QList<SearchGroup> globalSearch(const QString& text, int perKind)
{
    DatabaseManager& db = DatabaseManager::instance();
    return runGlobalSearch(db.database(), globalSearchStatements(text, perKind));
}

// ---- Business-mode figures ------------------------------------------------------------

RestaurantFigures restaurantFigures()
{
    // Each figure is read by a statement of its own, so one that fails stays empty while the
    // others still show. With the database closed the figures are returned as they start out.
    RestaurantFigures f;
    DatabaseManager& db = DatabaseManager::instance();
    if (!db.isOpen())
        return f;
    const QString orders = db.branchFilterSql(QStringLiteral("o"));
    const QDate today = QDate::currentDate();
    // From today up to, but not including, tomorrow.
    const QVariantList todayBounds{today.toString(kListsDayFormat), today.addDays(1).toString(kListsDayFormat)};
    // An order stands as its sale does: what returns took off it is no sale of the day.
    f.todaySales = listScalar("restaurant sales of today",
                              QStringLiteral("SELECT COALESCE(SUM(o.grand_total - %1),0) FROM rst_orders o "
                                             "WHERE created_at >= ? AND created_at < ? AND status!='Cancelled'")
                                      .arg(SaleReturnedSums::sql(SaleReturnedSums::Part::Total, QStringLiteral("o.sale_id"),
                                                                 QStringLiteral("o.branch_id")))
                                  + orders,
                              todayBounds);
    // Open means neither completed nor cancelled; the table and kitchen figures below use the same
    // rule, so the three agree.
    f.openOrders = listCount("open restaurant orders",
                             QStringLiteral("SELECT COUNT(*) FROM rst_orders o WHERE status NOT IN "
                                            "('Completed','Cancelled')")
                                 + orders);
    // Two open orders at one table count as one table in use. Orders without a table hold NULL or
    // 0 there and are left out.
    f.openTables = listCount("open restaurant tables",
                             QStringLiteral("SELECT COUNT(DISTINCT table_id) FROM rst_orders o WHERE status NOT IN "
                                            "('Completed','Cancelled') AND COALESCE(table_id,0)>0")
                                 + orders);
    // A table set up for a branch counts there; one set up before tables had a branch
    // belongs to every branch.
    QString tablesScope;
    // The column is looked for first because a statement naming a missing column would fail and
    // the count would be empty.
    if (db.hasColumn(QStringLiteral("rst_tables"), QStringLiteral("branch_id"))) {
        const QString scoped = db.branchFilterSql(QStringLiteral("t"));
        // An empty filter means no branch limit, so no clause is needed. Otherwise the "1=1" takes
        // up the AND that the filter begins with.
        if (!scoped.isEmpty())
            tablesScope = QStringLiteral(" AND (COALESCE(t.branch_id,0)=0 OR (1=1") + scoped + QStringLiteral("))");
    }
    f.totalTables = listCount("restaurant tables",
                              QStringLiteral("SELECT COUNT(*) FROM rst_tables t WHERE active=1") + tablesScope);
    // Counts order lines, not quantities: one line of three portions is one item waiting.
    f.kitchenWait = listCount("kitchen items waiting",
                              QStringLiteral("SELECT COUNT(*) FROM rst_order_items oi JOIN rst_orders o "
                                             "ON o.id=oi.order_id WHERE o.status NOT IN ('Completed','Cancelled') "
                                             "AND oi.kitchen_status IN ('Not Accepted','Accepted','Cooking')")
                                  + orders);
    // The day is the one on which the order was made, since created_at is compared.
    f.cancelledToday = listCount("cancelled restaurant orders",
                                 QStringLiteral("SELECT COUNT(*) FROM rst_orders o WHERE status='Cancelled' "
                                                "AND created_at >= ? AND created_at < ?")
                                     + ModuleHooks::mergedOrderCondition(QStringLiteral("o")) + orders,
                                 todayBounds);
    // Each material's balance in the branch view comes from the ledger's kept sums, one
    // row per material and branch, not from its history.
    f.lowIngredients = listCount(
        "low ingredients",
        QStringLiteral("SELECT COUNT(*) FROM mfg_raw_materials r LEFT JOIN (SELECT k.material_code, "
                       "SUM(k.net_micro)/1000000.0 AS bal FROM mfg_stock_sums k WHERE 1=1")
            + db.branchFilterSql(QStringLiteral("k"))
            + QStringLiteral(" GROUP BY k.material_code) s ON s.material_code=r.code "
                             "WHERE COALESCE(s.bal,0) <= COALESCE(r.min_stock,0)"));
    {
        // Names up to ten of the materials counted just above, under the same condition, largest
        // shortage first and by code where shortages are equal. net_micro holds millionths, so
        // 2500000 is 2.5. With a minimum of 5 and 2 held, 3 are short; with no minimum and -2
        // held, 2 are short. A material exactly at its minimum is listed with 0 short.
        QSqlQuery q(db.database());
        q.setForwardOnly(true);
        if (run(q, "low ingredient names",
                QStringLiteral("SELECT COALESCE(NULLIF(TRIM(r.name),''), r.code), COALESCE(r.base_unit,''), "
                               "COALESCE(s.bal,0), MAX(COALESCE(r.min_stock,0),0) - COALESCE(s.bal,0) AS lack "
                               "FROM mfg_raw_materials r LEFT JOIN (SELECT k.material_code, "
                               "SUM(k.net_micro)/1000000.0 AS bal FROM mfg_stock_sums k WHERE 1=1")
                    + db.branchFilterSql(QStringLiteral("k"))
                    + QStringLiteral(" GROUP BY k.material_code) s ON s.material_code=r.code "
                                     "WHERE COALESCE(s.bal,0) <= COALESCE(r.min_stock,0) ORDER BY lack DESC, r.code "
                                     "LIMIT 10"),
                {})) {
            while (q.next()) {
                const QString unit = q.value(1).toString().trimmed();
                // Adds the unit after the quantity, or leaves the bare number when the material
                // has none.
                const auto amount = [&unit](double v) {
                    const QString n = StockShortage::quantityText(v);
                    return unit.isEmpty() ? n : QStringLiteral("%1 %2").arg(n, unit);
                };
                f.lowIngredientLines << QStringLiteral("%1: %2 held, %3 short")
                                            .arg(q.value(0).toString(), amount(q.value(2).toDouble()),
                                                 amount(std::max(0.0, q.value(3).toDouble())));
            }
        }
    }
    // The raw materials' stock value, the same figure the stock value card and the
    // balance sheet count.
    f.ingredientValue = PartyLedger::mfgRawStockValue();
    return f;
}

ApparelFigures apparelFigures(const QDate& from, const QDate& to)
{
    // The two sold figures follow the period; the low variants are those of the present stock,
    // whatever `from` and `to` are.
    ApparelFigures f;
    DatabaseManager& db = DatabaseManager::instance();
    if (!db.isOpen())
        return f;
    const QVariantList bounds{from.toString(kListsDayFormat), to.addDays(1).toString(kListsDayFormat)};
    // Shared by both sales statements, so the variant units are counted over the same sales as the
    // units sold.
    const QString period = QStringLiteral("s.sale_date >= ? AND s.sale_date < ?") + db.branchFilterSql(QStringLiteral("s"));
    f.unitsSold = listCount("units sold",
                            QStringLiteral("SELECT COALESCE(SUM(sl.qty),0) FROM sales s JOIN sale_lines sl "
                                           "ON sl.sale_id=s.sale_id WHERE ")
                                + period,
                            bounds);
    // A part of the units sold: lines without a variant hold NULL or 0 and are left out.
    f.variantUnits = listCount("variant units sold",
                               QStringLiteral("SELECT COALESCE(SUM(sl.qty),0) FROM sales s JOIN sale_lines sl "
                                              "ON sl.sale_id=s.sale_id WHERE COALESCE(sl.variant_id,0)>0 AND ")
                                   + period,
                               bounds);
    const BranchContext& ctx = BranchContext::instance();
    // An admin-like user viewing all branches gets the stock of the active, undeleted ones summed;
    // otherwise the current branch alone counts. The condition goes inside the stock subquery:
    // placed in the outer WHERE it would drop the variants with no stock row, which count as 0 and
    // therefore as low.
    const QString scope = ctx.isAllBranches() && ctx.isAdminLike()
        ? QStringLiteral("s0.branch_id IN (SELECT id FROM branches WHERE status='Active' AND "
                         "(deleted_at IS NULL OR deleted_at=''))")
        : QStringLiteral("s0.branch_id=%1").arg(db.currentBranchId());
    // With no level of its own and a product minimum of 4, a variant with 4 left is low; with its
    // own level of 2 it is not. A variant at 0 or below is low even when neither has a minimum.
    // Inactive variants are not counted.
    f.lowVariants = listCount("low variants",
                              // A size without its own alert level takes the product's.
                              QStringLiteral("SELECT COUNT(*) FROM item_variants v JOIN items i ON i.id=v.item_id "
                                             "LEFT JOIN (SELECT s0.variant_id, "
                                             "SUM(s0.quantity) AS q FROM item_variant_stock s0 WHERE %1 "
                                             "GROUP BY s0.variant_id) s ON s.variant_id=v.id WHERE v.is_active=1 AND "
                                             "(COALESCE(s.q,0)<=0 OR COALESCE(s.q,0)<=(CASE WHEN COALESCE(v.min_stock,0)>0 "
                                             "THEN v.min_stock ELSE COALESCE(i.min_stock,0) END))")
                                  .arg(scope));
    return f;
}

// Counts the batches that still hold stock: first those close to expiry, then those already
// expired. With 7 warning days, a batch expiring today or on the seventh day is close, one of
// yesterday is expired and one of the eighth day is in neither count. A negative warning counts as
// 0.
std::optional<ExpiryCounts> generalExpiryCounts(int warnDays)
{
    DatabaseManager& db = DatabaseManager::instance();
    if (!db.isOpen())
        return std::nullopt;
    const QDate today = QDate::currentDate();
    QSqlQuery q(db.database());
    // Batches without an expiry are left out, because an empty text sorts before any day and would
    // count as expired. COALESCE turns the NULL that SUM gives for no rows into 0. The binds
    // follow the text: today, the last warning day, then today again for the expired ones.
    if (!run(q, "expiry counts",
                 QStringLiteral("SELECT COALESCE(SUM(CASE WHEN substr(b.expiry_date,1,10)>=? AND "
                                "substr(b.expiry_date,1,10)<=? THEN 1 ELSE 0 END),0), "
                                "COALESCE(SUM(CASE WHEN substr(b.expiry_date,1,10)<? THEN 1 ELSE 0 END),0) "
                                "FROM item_batches b WHERE b.qty_remaining>0.000001 AND COALESCE(b.expiry_date,'')<>''")
                     + db.branchFilterSql(QStringLiteral("b")),
                 {today.toString(kListsDayFormat), today.addDays(std::max(0, warnDays)).toString(kListsDayFormat),
                  today.toString(kListsDayFormat)})
        || !q.next())
        return std::nullopt;
    return ExpiryCounts{q.value(0).toInt(), q.value(1).toInt()};
}

} // namespace DashboardLists
