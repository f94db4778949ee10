/*
 * Answers two questions about a period: a map of headline figures, and the rows of a report asked
 * for by name. The figures come from kept day sums where these can be read, and otherwise from
 * sums over the tables. The rows come from one statement picked by the report's name, its values
 * bound in placeholder order. SQL run from here passes the branch scoper once its binds are
 * complete, and a refusal there ends up in setError. The figures compare stored text against a
 * half-open range, while the row reports compare through SQLite's date() with both ends included.
 */
#include "companion/mobilebridge.h"

#include "query/mobilequery.h"
#include "companion/mobilereportsql.h"
#include "data/dashboard/daysums.h"
#include "data/reports/bookdaysums.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/money/financialstatements.h"
#include "data/purchases/purchasefigures.h"
#include "data/stock/stockvalue.h"

#include <QDate>
#include <QHash>

#include <algorithm>

// The companion's headline figures of a period and the raw rows of its named row reports.
// Every statement goes through the branch scoper, so each reads the branch view only.

namespace {

// Periods are compared on the stored text from the first day up to (not including) the day
// after the last, which the date indexes can search; a stored time of day on the last day
// is still inside. Empty when either day is not a date: the period then matches nothing.
struct ReportRowsPeriod
{
    // First day, inclusive, as yyyy-MM-dd, a form in which text order is also date order.
    QString from;
    // The day after the last, in the same form; it is compared with `<`, never `<=`.
    QString toExclusive;
    // False for a default-built period, whose two strings are empty and are not to be bound as
    // bounds.
    bool valid = false;
};

// For 2024-01-01 to 2024-01-31 this gives "2024-01-01" and "2024-02-01". A sale stored as
// "2024-01-31 18:20" sorts before "2024-02-01" and is counted; `<= '2024-01-31'` would drop it,
// because the longer text sorts after the bare day.
ReportRowsPeriod reportRowsPeriod(const QString& from, const QString& to)
{
    const QDate f = QDate::fromString(from, Qt::ISODate);
    const QDate t = QDate::fromString(to, Qt::ISODate);
    if (!f.isValid() || !t.isValid())
        return {};
    // The order of the two days is not checked. From 2024-03-10 to 2024-03-01 is still valid here,
    // but asks for text from "2024-03-10" on and before "2024-03-02", which no row can meet.
    return {f.toString(Qt::ISODate), t.addDays(1).toString(Qt::ISODate), true};
}

// The rows a report returns at most: as asked, and a negative ask (SQLite's "every row")
// held to the list ceiling rather than the whole table.
int reportRowsLimit(int requested)
{
    // An ask of 0 stays 0, and LIMIT 0 returns no rows; just the negative values mean "as many as
    // allowed".
    return requested < 0 ? MobileQuery::kMostListRows : std::min(requested, MobileQuery::kMostListRows);
}

} // namespace

// Collects each figure from its kept sum or, where there is none, from a scoped statement. When
// the branch scope is refused the map still comes back with its keys, the scoped figures and both
// dues at 0, and the reason is passed to setError; callers have to look at the error to tell that
// from a shop without business.
QVariantMap MobileBridge::reportSummary(const QString& from, const QString& to)
{
    const ReportRowsPeriod period = reportRowsPeriod(from, to);
    QSqlDatabase db = DatabaseManager::instance().database();
    // Shared by the scalar() calls below: a refused one leaves its reason here, and it is read
    // once, after the last of them.
    QString refusal;
    // Reads one number. It takes the first entry of the first row's map, and a QVariantMap is
    // ordered by key, not by column, so the statement must select exactly one column.
    auto scalar = [&](const QString& sql, const QVariantList& binds) -> double {
        QString error;
        QString scoped = sql;
        QVariantList scopedBinds = binds;
        // The scoper works through pointers, so it is handed copies of the text and the binds and
        // the caller's own stay as they were.
        if (!MobileQuery::mobileBranchScope(&scoped, &scopedBinds, &error)) {
            refusal = error;
            return 0.0;
        }
        // The query's own error is not asked for; an empty result counts as 0.
        const QVariantList rows = MobileQuery::queryRows(db, scoped, scopedBinds, nullptr);
        return rows.isEmpty() ? 0.0 : rows.first().toMap().constBegin().value().toDouble();
    };
    // The statement must hold two placeholders, first the inclusive start and then the exclusive
    // end.
    auto dated = [&](const QString& sql) -> double {
        // Null bounds compare false: a period that is not one holds nothing.
        return period.valid ? scalar(sql, {period.from, period.toExclusive}) : scalar(sql, {QVariant(), QVariant()});
    };

    // The sales, what was paid on them and the purchases from their kept days, and the
    // expenses and job sheets likewise, where the file keeps them.
    const bool keptReadable = period.valid && MobileReportKit::branchViewReadable(nullptr);
    // The kept sums do not go through scalar(), so the branch filter is handed to them as an
    // argument, and they are used only once the branch view has proved readable.
    const QString keptBranches = DatabaseManager::instance().branchFilterSql();
    const QDate firstDay = QDate::fromString(period.from, Qt::ISODate);
    // Turns the exclusive end back into the last day, as DocumentDaySums::sum takes the period as
    // two dates: "2024-02-01" becomes 2024-01-31. For a period that is not one both dates are
    // invalid, but keptReadable is then false and they go unused.
    const QDate lastDay = QDate::fromString(period.toExclusive, Qt::ISODate).addDays(-1);
    // No value means "not kept, ask the table", which is different from a kept sum of 0. Callers
    // must test the optional itself and not the amount in it.
    const auto keptDays = [&](const char* table) -> std::optional<DocumentDaySums::Day> {
        if (!keptReadable || !DocumentDaySums::kept(db, QLatin1String(table)))
            return std::nullopt;
        return DocumentDaySums::sum(db, QLatin1String(table), firstDay, lastDay, keptBranches);
    };
    const auto sales = keptDays("sales");
    const auto purchases = keptDays("purchases");

    QVariantMap summary;
    // Just the chosen side of the conditional is evaluated, so the table is not summed when a kept
    // figure exists. The same pattern holds for the figures below.
    summary.insert(QStringLiteral("sales"),
                   sales ? sales->total
                         : dated(QStringLiteral("SELECT COALESCE(SUM(total),0) FROM sales WHERE sale_date>=? AND sale_date<?")));
    // `paid` holds money only: a due discount is kept apart from it.
    summary.insert(QStringLiteral("paid"),
                   sales ? sales->paid
                         : dated(QStringLiteral("SELECT COALESCE(SUM(paid),0) FROM sales WHERE sale_date>=? AND sale_date<?")));
    summary.insert(QStringLiteral("purchases"),
                   purchases ? purchases->total
                             : dated(QStringLiteral("SELECT COALESCE(SUM(total),0) FROM purchases "
                                                    "WHERE purchase_date>=? AND purchase_date<?")));
    // The kept expenses come split by category, while this summary needs one amount, so the parts
    // are added up below.
    const auto spent = keptReadable
        ? BookDaySums::expensesByLowerCategory(db, period.from, period.toExclusive, keptBranches)
        : std::nullopt;
    double expenses = 0;
    // With nothing kept this walks an empty map and leaves 0. That 0 is not reported, because the
    // insert below tests `spent` and goes to the table instead.
    for (double amount : spent.value_or(QMap<QString, double>()))
        expenses += amount;
    summary.insert(QStringLiteral("expenses"),
                   spent ? expenses
                         : dated(QStringLiteral("SELECT COALESCE(SUM(amount),0) FROM expenses "
                                                "WHERE expense_date>=? AND expense_date<?")));
    // The count is turned into a double so that the figure has the same type whether it was kept
    // or counted by scalar().
    const auto jobs = keptReadable ? BookDaySums::jobs(db, period.from, period.toExclusive, keptBranches) : std::nullopt;
    summary.insert(QStringLiteral("jobs"),
                   jobs ? double(jobs->count)
                        : dated(QStringLiteral("SELECT COUNT(*) FROM jobsheets WHERE job_date>=? AND job_date<?")));
    // Customers and products are counted whole, without the period. These two always go through
    // scalar(), so a refused scope is noticed even if no dated statement ran.
    summary.insert(QStringLiteral("customers"), scalar(QStringLiteral("SELECT COUNT(*) FROM customers"), {}));
    summary.insert(QStringLiteral("products"), scalar(QStringLiteral("SELECT COUNT(*) FROM items"), {}));
    // The dues are the shop's standing, not the period's; without a readable branch view
    // they are not read at all.
    const bool readable = refusal.isEmpty();
    // This must come after the last scalar() call, since a refusal found later would not hold the
    // dues back.
    summary.insert(QStringLiteral("sales_due"), readable ? FinancialStatements::customerReceivable() : 0.0);
    summary.insert(QStringLiteral("supplier_due"),
                   readable ? DatabaseManager::instance().getPurchaseInvoiceDueTotal() : 0.0);
    if (!readable)
        setError(refusal);
    return summary;
}

// Turns the name into a statement, binds the period if the statement asks for one, then the limit,
// and last scopes and runs it. A refused scope gives an empty list and an error, while a period
// without rows gives an empty list alone.
QVariantList MobileBridge::reportRows(const QString& report, const QString& from, const QString& to, int limit)
{
    // Built on the first call and kept for the life of the program, so nothing that changes with
    // the user, branch or day may be written into the text. Each statement ends in `LIMIT ?`. One
    // that takes a period must spell its placeholders exactly `date(?)`, because that text decides
    // below whether dates are bound; another spelling would leave the number of binds wrong.
    static const QHash<QString, QString> kStatements = {
        {QStringLiteral("sales"),
         QStringLiteral("SELECT sale_id,sale_date,customer_name,total,paid,MAX(0,total-paid-COALESCE(due_discount,0)) due,"
                        "payment_method FROM sales WHERE date(sale_date) BETWEEN date(?) AND date(?) "
                        "ORDER BY id DESC LIMIT ?")},
        // What a purchase owes as every reader counts it: its returns off, never below nothing.
        {QStringLiteral("purchases"),
         QStringLiteral("SELECT purchase_id,purchase_date,supplier_name,total,paid,MAX(0,%1) due,payment_method "
                        "FROM purchases WHERE date(purchase_date) BETWEEN date(?) AND date(?) ORDER BY id DESC LIMIT ?")
             .arg(PurchaseFigures::openTerm(QStringLiteral("purchases")))},
        {QStringLiteral("expenses"),
         QStringLiteral("SELECT title,category,expense_date,amount,payment_method FROM expenses "
                        "WHERE date(expense_date) BETWEEN date(?) AND date(?) ORDER BY id DESC LIMIT ?")},
        {QStringLiteral("jobs"),
         QStringLiteral("SELECT job_id,job_date,customer_id,status,priority,estimated_cost,advance FROM jobsheets "
                        "WHERE date(job_date) BETWEEN date(?) AND date(?) ORDER BY id DESC LIMIT ?")},
        {QStringLiteral("hr_employees"),
         QStringLiteral("SELECT e.employee_id,e.name,e.phone,b.department,b.designation,b.joining_date,b.salary,"
                        "b.status,b.branch_id FROM hr_employees e JOIN hr_employee_branches b "
                        "ON b.employee_id=e.employee_id ORDER BY e.name LIMIT ?")},
        {QStringLiteral("hr_attendance"),
         QStringLiteral("SELECT employee_id,employee_name,attendance_date,check_in,check_out,status FROM hr_attendance "
                        "WHERE date(attendance_date) BETWEEN date(?) AND date(?) "
                        "ORDER BY attendance_date DESC,id DESC LIMIT ?")},
        {QStringLiteral("hr_leave"),
         QStringLiteral("SELECT employee_id,employee_name,from_date,to_date,reason,status FROM hr_leaves "
                        "WHERE date(from_date)<=date(?) AND date(to_date)>=date(?) "
                        "ORDER BY from_date DESC,id DESC LIMIT ?")},
        {QStringLiteral("hr_salary"),
         QStringLiteral("SELECT employee_id,employee_name,month,basic_salary,allowance,deduction,advance,net_salary,"
                        "payment_status FROM hr_payroll WHERE date(month || '-01') BETWEEN date(?) AND date(?) "
                        "ORDER BY month DESC,id DESC LIMIT ?")},
        {QStringLiteral("hr_salary_payments"),
         QStringLiteral("SELECT employee_id,employee_name,month,net_salary,payment_account,payment_method,"
                        "payment_reference,paid_at FROM hr_payroll WHERE payment_status='Paid' "
                        "AND date(paid_at) BETWEEN date(?) AND date(?) ORDER BY paid_at DESC,id DESC LIMIT ?")},
        {QStringLiteral("hr_advances"),
         QStringLiteral("SELECT employee_id,amount,apply_month,status,note,remaining_amount,recovered_amount "
                        "FROM hr_salary_advances ORDER BY apply_month DESC,id DESC LIMIT ?")},
        {QStringLiteral("hr_advance_outstanding"),
         QStringLiteral("SELECT employee_id,amount,apply_month,status,remaining_amount,recovered_amount "
                        "FROM hr_salary_advances WHERE COALESCE(remaining_amount,amount)>COALESCE(recovered_amount,0) "
                        "ORDER BY apply_month,id LIMIT ?")},
        {QStringLiteral("installment_contracts"),
         QStringLiteral("SELECT contract_no,customer_name,customer_phone,contract_start_date,total_obligation,"
                        "amount_paid,outstanding,status FROM installment_contracts ORDER BY id DESC LIMIT ?")},
        {QStringLiteral("installment_schedule"),
         QStringLiteral("SELECT c.contract_no,c.customer_name,s.sequence_no,s.due_date,s.amount_due,s.amount_paid,"
                        "s.status FROM installment_schedule s JOIN installment_contracts c "
                        "ON c.contract_id=s.contract_id AND c.branch_id=s.branch_id "
                        "ORDER BY s.due_date,s.sequence_no LIMIT ?")},
        {QStringLiteral("installment_due"),
         QStringLiteral("SELECT c.contract_no,c.customer_name,s.sequence_no,s.due_date,s.amount_due,s.amount_paid,"
                        "(s.amount_due-s.amount_paid) outstanding,s.status FROM installment_schedule s "
                        "JOIN installment_contracts c ON c.contract_id=s.contract_id AND c.branch_id=s.branch_id "
                        "WHERE date(s.due_date) BETWEEN date(?) AND date(?) "
                        "AND s.status IN ('Pending','Partial','Overdue') ORDER BY s.due_date LIMIT ?")},
        {QStringLiteral("installment_collections"),
         QStringLiteral("SELECT c.contract_no,c.customer_name,p.receipt_no,p.payment_date,p.amount,p.payment_method,"
                        "p.account_id,p.status FROM installment_payments p JOIN installment_contracts c "
                        "ON c.contract_id=p.contract_id AND c.branch_id=p.branch_id "
                        "WHERE date(p.payment_date) BETWEEN date(?) AND date(?) "
                        "ORDER BY p.payment_date DESC,p.id DESC LIMIT ?")},
        {QStringLiteral("installment_outstanding"),
         QStringLiteral("SELECT contract_no,customer_name,contract_start_date,total_obligation,amount_paid,"
                        "outstanding,status FROM installment_contracts WHERE outstanding>0 "
                        "ORDER BY outstanding DESC LIMIT ?")},
        {QStringLiteral("installment_overdue"),
         QStringLiteral("SELECT c.contract_no,c.customer_name,s.sequence_no,s.due_date,s.amount_due,s.amount_paid,"
                        "(s.amount_due-s.amount_paid) outstanding FROM installment_schedule s "
                        "JOIN installment_contracts c ON c.contract_id=s.contract_id AND c.branch_id=s.branch_id "
                        "WHERE date(s.due_date)<date(?) AND s.status IN ('Pending','Partial','Overdue') "
                        "ORDER BY s.due_date LIMIT ?")},
        // The agreement keeps the applicant, the contract the customer: the contract's
        // customer is the one the shop knows, the applicant's name stands in without it.
        {QStringLiteral("installment_agreements"),
         QStringLiteral("SELECT a.agreement_no,a.contract_id,COALESCE(NULLIF(c.customer_name,''),a.applicant_name) "
                        "customer_name,a.status,a.created_at FROM installment_agreements a "
                        "LEFT JOIN installment_contracts c ON c.contract_id=a.contract_id AND c.branch_id=a.branch_id "
                        "ORDER BY a.id DESC LIMIT ?")},
    };
    // Other names for the same reports. The keys have to be lower case, since the asked name is
    // lowered before the lookup, and each value has to be a key of kStatements: "HR_Payroll"
    // becomes "hr_payroll" and then "hr_salary".
    static const QHash<QString, QString> kAliases = {{QStringLiteral("hr_leaves"), QStringLiteral("hr_leave")},
                                                     {QStringLiteral("hr_payroll"), QStringLiteral("hr_salary")},
                                                     {QStringLiteral("installments"),
                                                      QStringLiteral("installment_contracts")},
                                                     {QStringLiteral("installment_payments"),
                                                      QStringLiteral("installment_collections")}};
    // Used for a name that is neither "stock" nor in kStatements: the latest sales, whatever the
    // period. A due never falls below 0: total 1000, paid 900 and a due discount of 150 give 0,
    // not -50.
    static const QString kRecentSales =
        QStringLiteral("SELECT sale_id,sale_date,customer_name,total,paid,MAX(0,total-paid-COALESCE(due_discount,0)) due,"
                       "payment_method FROM sales ORDER BY id DESC LIMIT ?");

    const QString name = kAliases.value(report.toLower(), report.toLower());
    QVariantList binds;
    QString sql;
    // Stock is put together on each call, as its text depends on the branch in view and on the
    // cost term built for the open database.
    if (name == QLatin1String("stock")) {
        const bool every = BranchContext::instance().isAllBranches();
        // As every stock value counts it: a medicine's good units at what their batches cost,
        // each size at its own.
        const QString held = StockValue::heldSql(DatabaseManager::instance().database(), QStringLiteral("bs.qty"),
                                                      QStringLiteral("i.id"), QStringLiteral("ib.branch_id"),
                                                      QStringLiteral("ib.purchase_price"));
        // The rows of an item are added over its branches, and its cost is value over quantity: 6
        // units worth 300 in one branch and 4 worth 200 in another give 500 / 10 = 50. NULLIF
        // turns a quantity of 0 into NULL, so the division yields NULL and then 0. The LEFT JOIN
        // on stock keeps items that have no stock row. arg() fills both %1 and applies to this
        // first literal alone, before the pieces are joined.
        sql = QStringLiteral(
                  "SELECT i.id,i.name AS item_name,i.sku,COALESCE(SUM(bs.qty),0) stock,"
                  "COALESCE(SUM(%1)/NULLIF(SUM(bs.qty),0),0) cost_price,"
                  "COALESCE(SUM(%1),0) value,"
                  "COALESCE(NULLIF(TRIM(u.short_name),''),u.name,'') unit_short,i.conversion_rate,"
                  "COALESCE(NULLIF(TRIM(su.short_name),''),su.name,'') secondary_unit_short FROM items i "
                  "JOIN item_branches ib ON ib.item_id=i.id LEFT JOIN item_branch_stock bs ON bs.item_id=i.id "
                  "AND bs.branch_id=ib.branch_id LEFT JOIN units u ON u.id=i.unit_id "
                  "LEFT JOIN units su ON su.id=i.secondary_unit_id WHERE ")
                  .arg(held)
            + (every ? QStringLiteral("ib.branch_id IN (SELECT id FROM branches)") : QStringLiteral("ib.branch_id=?"))
            + QStringLiteral(" GROUP BY i.id ORDER BY value DESC LIMIT ?");
        // The branch placeholder stands before the LIMIT one, so its value goes in first; with all
        // branches in view there is no such placeholder and nothing is bound.
        if (!every)
            binds << DatabaseManager::instance().currentBranchId();
    } else {
        sql = kStatements.value(name, kRecentSales);
    }
    // Both days count in full, as date() cuts off a time of day. A payroll month is tested by its
    // first day, "2024-05" as 2024-05-01. A day that SQLite cannot read becomes NULL and matches
    // no row.
    if (sql.contains(QLatin1String("date(?)"))) {
        // Overdue has one date placeholder and ignores `from`. The comparison is strict, so an
        // instalment due on the closing day itself is not yet overdue.
        if (name == QLatin1String("installment_overdue"))
            binds << (to.isEmpty() ? QDate::currentDate().toString(Qt::ISODate) : to);
        else if (name == QLatin1String("hr_leave"))
            binds << to << from;
        else
            binds << from << to;
    }
    // Last, because each statement ends in its LIMIT placeholder.
    binds << reportRowsLimit(limit);

    QString error;
    // Runs after the last bind is added, so the scoper gets the statement and its values as a
    // matching pair.
    if (!MobileQuery::mobileBranchScope(&sql, &binds, &error)) {
        setError(error);
        return {};
    }
    return MobileQuery::queryRows(DatabaseManager::instance().database(), sql, binds, nullptr);
}
