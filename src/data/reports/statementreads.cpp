#include "data/reports/statementreads.h"

#include "data/reports/businesssummaryreads.h"
#include "data/reports/reportreads.h"

#include <QSqlQuery>
#include <QVariantList>

namespace StatementReads {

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

ProfitLoss profitLoss(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope)
{
    ProfitLoss p;
    const QVariantList period = ReportReads::period(from, to);
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(total - COALESCE(due_discount,0)) FROM sales "
                                         "WHERE sale_date >= ? AND sale_date < ?")
                              + scope.sales,
                          period, {&p.salesRevenue});
    // The same rule as the business summary: only a cancelled job is left out.
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(COALESCE(estimated_cost,0) - COALESCE(due_discount,0)) FROM jobsheets "
                                         "WHERE job_date >= ? AND job_date < ? AND COALESCE(status,'') NOT IN ('Cancelled')")
                              + scope.jobsheets,
                          period, {&p.repairRevenue});
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(COALESCE(due_discount,0)) FROM purchases "
                                         "WHERE purchase_date >= ? AND purchase_date < ?")
                              + scope.purchases,
                          period, {&p.otherIncome});
    ReportReads::firstRow(db, BusinessSummaryReads::periodCostSql(scope.saleAlias), period, {&p.cogs});
    // Absent until the manufacturing module is first used: then there is no loss.
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(p.rejected_qty * p.unit_cost) FROM mfg_productions p "
                                         "WHERE p.production_date >= ? AND p.production_date < ? AND p.status = 'Completed'")
                              + scope.productions,
                          period, {&p.manufacturingLoss});
    // The total and the buckets from the same grouped rows, so they always agree.
    QSqlQuery q(db);
    if (ReportReads::run(q,
                         QStringLiteral("SELECT lower(COALESCE(category,'')), TOTAL(amount) FROM expenses "
                                        "WHERE expense_date >= ? AND expense_date < ?")
                             + scope.expenses + QStringLiteral(" GROUP BY 1"),
                         period))
        while (q.next()) {
            const double amount = q.value(1).toDouble();
            p.buckets[expenseBucket(q.value(0).toString())] += amount;
            p.expenses += amount;
        }
    return p;
}

SalesSummary salesSummary(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope)
{
    SalesSummary s;
    double invoices = 0, paid = 0, partial = 0, due = 0;
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(total), TOTAL(discount), TOTAL(COALESCE(due_discount,0)), COUNT(*), "
                                         "TOTAL(CASE WHEN paid >= total THEN 1 ELSE 0 END), "
                                         "TOTAL(CASE WHEN paid > 0 AND paid < total THEN 1 ELSE 0 END), "
                                         "TOTAL(CASE WHEN paid <= 0 THEN 1 ELSE 0 END) FROM sales "
                                         "WHERE sale_date >= ? AND sale_date < ?")
                              + scope.sales,
                          ReportReads::period(from, to), {&s.gross, &s.discount, &s.dueDiscount, &invoices, &paid, &partial, &due});
    s.discount += s.dueDiscount;
    s.invoices = int(invoices);
    s.paidInvoices = int(paid);
    s.partialInvoices = int(partial);
    s.dueInvoices = int(due);
    ReportReads::firstRow(db, BusinessSummaryReads::periodCostSql(scope.saleAlias), ReportReads::period(from, to),
                          {&s.cogs});
    return s;
}

PurchaseSummary purchaseSummary(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope)
{
    PurchaseSummary p;
    double count = 0;
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(total), TOTAL(discount), TOTAL(COALESCE(due_discount,0)), TOTAL(paid), "
                                         "COUNT(*) FROM purchases WHERE purchase_date >= ? AND purchase_date < ?")
                              + scope.purchases,
                          ReportReads::period(from, to), {&p.gross, &p.discount, &p.dueDiscount, &p.paid, &count});
    p.discount += p.dueDiscount;
    p.invoices = int(count);
    return p;
}

PaymentSummary paymentSummary(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope)
{
    PaymentSummary p;
    const QVariantList period = ReportReads::period(from, to);
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(paid - COALESCE(due_discount,0)) FROM sales "
                                         "WHERE sale_date >= ? AND sale_date < ?")
                              + scope.sales,
                          period, {&p.sales});
    // Money taken is money taken, whatever became of the job since.
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(COALESCE(paid_amount,0) - COALESCE(due_discount,0)) FROM jobsheets "
                                         "WHERE job_date >= ? AND job_date < ?")
                              + scope.jobsheets,
                          period, {&p.repair});
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(paid - COALESCE(due_discount,0)) FROM purchases "
                                         "WHERE purchase_date >= ? AND purchase_date < ?")
                              + scope.purchases,
                          period, {&p.supplier});
    ReportReads::firstRow(db,
                          QStringLiteral("SELECT TOTAL(amount) FROM expenses WHERE expense_date >= ? AND expense_date < ?")
                              + scope.expenses,
                          period, {&p.expense});
    return p;
}

QList<ExpenseCategory> expenseCategories(const QSqlDatabase& db, const QString& from, const QString& to,
                                         const Scope& scope)
{
    QList<ExpenseCategory> out;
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
    const QString end = ReportReads::dayAfter(to);
    QSqlQuery q(db);
    const QString sql = QStringLiteral(
        "SELECT d, TOTAL(ci), TOTAL(co) FROM ("
        "SELECT substr(sales.sale_date,1,10) AS d, TOTAL(CASE WHEN lower(sales.payment_method) = 'cash' "
        "THEN sales.paid - COALESCE(sales.due_discount,0) ELSE 0 END) AS ci, 0 AS co FROM sales "
        "WHERE sales.sale_date >= ? AND sales.sale_date < ?%1 GROUP BY 1 "
        "UNION ALL SELECT substr(expenses.expense_date,1,10), 0, TOTAL(CASE WHEN "
        "lower(COALESCE(expenses.payment_method,'')) = 'cash' THEN expenses.amount ELSE 0 END) FROM expenses "
        "WHERE expenses.expense_date >= ? AND expenses.expense_date < ?%2 GROUP BY 1"
        ") GROUP BY d ORDER BY d")
                            .arg(scope.sales, scope.expenses);
    if (ReportReads::run(q, sql, {from, end, from, end}))
        while (q.next())
            out.append({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble()});
    return out;
}

} // namespace StatementReads
