// Reads of the accounts, statements and opening page that must not grow with the shop: the
// customers' receivable and the suppliers' payable of the Trial Balance and the Balance
// Sheet, the opening page's figure of what the customers owe, the types of the account
// ledger's type filter, the account book of a long range (totals, a late page and the
// running balance before it) and the opening page's sales of a year. Run small
// (./bench_pagereads 10000) and large (the default, 1,000,000 sales and as many postings,
// 20,000 customers, 100,000 purchases over 2,000 suppliers).
//
// Every seventh sale and every tenth purchase is still owing; the rest are paid. The
// postings carry twelve types. Baselines from the same run, on the same file: the
// statements the reads used before (every sale of every customer for the receivable, every
// purchase of every supplier for the payable, the owing invoices for the opening page's
// due, a DISTINCT over every posting of the branch for the types), so each line prints
// before → after.

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/dashboard/dashboardreads.h"
#include "data/dashboard/daysums.h"
#include "data/databasemanager.h"
#include "data/money/accountbook.h"
#include "data/money/accountchart.h"
#include "data/money/financialstatements.h"
#include "data/parties/partyduesums.h"
#include "data/parties/partyledger.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

namespace {

using namespace Bench;

constexpr int kPageReadsCustomers = 20000;
constexpr int kPageReadsSuppliers = 2000;

// The payable as the statements read it before the dues were kept: every purchase of every
// supplier.
const char* const kPageReadsOldPayable =
    "SELECT COALESCE(SUM(MAX(0, "
    "COALESCE((SELECT SUM(MAX(0, COALESCE(p.total,0)-COALESCE(p.paid,0)-COALESCE(p.due_discount,0))) "
    "FROM purchases p WHERE p.supplier_id=s.supplier_id AND p.branch_id=%1),0) "
    "- COALESCE((SELECT SUM(COALESCE(r.total_amount,0)) FROM purchase_returns r WHERE r.supplier_id=s.supplier_id "
    "AND r.branch_id=%1 AND EXISTS (SELECT 1 FROM purchases p WHERE (p.purchase_id=r.purchase_invoice "
    "OR p.invoice_no=r.purchase_invoice) AND p.supplier_id=r.supplier_id AND p.branch_id=r.branch_id)),0) "
    "+ COALESCE((SELECT SUM(MAX(0, opening_balance-opening_balance_paid)) FROM supplier_branch_balances "
    "WHERE supplier_id=s.supplier_id AND branch_id=%1),0) "
    "+ COALESCE((SELECT SUM(due_amount) FROM assets WHERE supplier_id=s.supplier_id AND branch_id=%1 AND due_amount>0),0) "
    "+ COALESCE((SELECT SUM(due_amount) FROM asset_additional_costs WHERE supplier_id=s.supplier_id AND branch_id=%1 "
    "AND due_amount>0),0))),0) FROM suppliers s WHERE TRIM(COALESCE(s.supplier_id,'')) <> ''";

// The opening page's customer due before the dues were kept: the owing invoices off their
// index, grouped per customer.
const char* const kPageReadsOldOpeningDue =
    "SELECT COALESCE(SUM(MAX(0, due)),0) FROM (SELECT customer_id, SUM(v) AS due FROM ("
    "SELECT COALESCE(customer_id,'') AS customer_id, COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0) AS v "
    "FROM sales WHERE branch_id=%1 AND (COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0)) > 0.009 "
    "UNION ALL SELECT COALESCE(customer_id,''), MAX(0, COALESCE(opening_balance,0)-COALESCE(opening_balance_paid,0)) "
    "FROM customer_branch_balances WHERE branch_id=%1 "
    "UNION ALL SELECT customer_id, -MAX(0, SUM(a)) FROM ("
    "SELECT COALESCE(customer_id,'') AS customer_id, advance_amount AS a FROM quotations WHERE branch_id=%1 "
    "AND advance_amount <> 0 UNION ALL SELECT COALESCE(customer_id,''), advance_amount FROM sale_orders "
    "WHERE branch_id=%1 AND advance_amount <> 0 UNION ALL SELECT COALESCE(customer_id,''), -advance_applied FROM sales "
    "WHERE branch_id=%1 AND advance_applied <> 0 UNION ALL SELECT COALESCE(customer_id,''), -advance_applied "
    "FROM customer_branch_balances WHERE branch_id=%1 AND advance_applied <> 0) GROUP BY customer_id"
    ") GROUP BY customer_id)";

bool fillPageReads(QSqlDatabase db, int branchId, int rows)
{
    const QString b = QString::number(branchId);
    bool ok = exec(db, QStringLiteral("BEGIN")) && fillCustomers(db, kPageReadsCustomers);
    ok = ok && fillOwingSales(db, rows, kPageReadsCustomers, branchId);
    // A busy customer: one sale in a hundred of the file's own.
    ok = ok && exec(db, QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('BUSY', 'Busy', '019')"));
    ok = ok && exec(db, series(std::max(10, rows / 100)) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, sale_date, total, paid, branch_id) SELECT 'B-INV-' || i, 'BUSY', "
        "datetime('2020-01-01', '+' || i || ' hours'), 100, CASE WHEN i % 3 = 0 THEN 0 ELSE 100 END, %1 FROM n")
                            .arg(branchId));
    ok = ok && exec(db, QStringLiteral("INSERT INTO accounts (id, name, account_type, branch_id) "
                                       "VALUES (1, 'Cash', 'Asset', %1)")
                            .arg(b));
    ok = ok && exec(db, series(rows) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, transaction_time, type, description, payment_method, "
        "reference, debit, credit, branch_id) "
        "SELECT 1, datetime('2020-01-01', '+' || (i / 2) || ' minutes'), "
        "CASE i % 12 WHEN 0 THEN 'Sell' WHEN 1 THEN 'Purchase' WHEN 2 THEN 'Expense' WHEN 3 THEN 'Fund Transfer' "
        "WHEN 4 THEN 'Sale Return Refund' WHEN 5 THEN 'Purchase Return Refund' WHEN 6 THEN 'Job Collection' "
        "WHEN 7 THEN 'Quotation Advance' WHEN 8 THEN 'Sale Order Advance' WHEN 9 THEN 'Deposit' "
        "WHEN 10 THEN 'Withdraw' ELSE 'Opening Balance' END, 'Posting ' || i, 'Cash', 'R-' || i, "
        "CASE WHEN i % 2 = 0 THEN 0 ELSE 5 END, CASE WHEN i % 2 = 0 THEN 7 ELSE 0 END, %1 FROM n")
                            .arg(b));
    // A tenth as many purchases as sales over the suppliers, every tenth still owing.
    ok = ok && exec(db, series(kPageReadsSuppliers) + QStringLiteral(
        "INSERT INTO suppliers (supplier_id, name) SELECT 'SP' || i, 'Supplier ' || i FROM n"));
    ok = ok && exec(db, series(std::max(100, rows / 10)) + QStringLiteral(
        "INSERT INTO purchases (purchase_id, supplier_id, purchase_date, total, paid, branch_id) "
        "SELECT 'PUR-' || i, 'SP' || (1 + i % %1), datetime('2020-01-01', '+' || (i / 40) || ' minutes'), 500, "
        "CASE WHEN i % 10 = 0 THEN 200 ELSE 500 END, %2 FROM n")
                            .arg(kPageReadsSuppliers)
                            .arg(b));
    return exec(db, QStringLiteral("COMMIT")) && ok;
}

void reportPageRead(const char* what, const std::vector<double>& before, const std::vector<double>& after)
{
    std::printf("%-52s before %9.3f ms  after %8.3f ms  (x%.1f)\n", what, median(before), median(after),
                ratio(median(before), median(after)));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = countArgument(argc, argv, 1000000, 1000);
    quietLogging();

    TestEnvironment env;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!openAsOwner())
        return 1;
    const int branchId = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    QElapsedTimer fillTimer;
    fillTimer.start();
    if (branchId <= 0 || !fillPageReads(db, branchId, rows))
        return 1;
    dm.recalculateAccountBalances();
    // Reopened as a shop's file is: the indexes made at open, no statistics taken by hand.
    dm.close();
    if (!openAsOwner())
        return 1;
    db = dm.database();
    std::printf("filled %d sales, %d postings, %d customers in %.1f s\n", rows, rows, kPageReadsCustomers,
                msSince(fillTimer) / 1000.0);

    const QString bound = QString::number(branchId);
    double before = 0.0;
    const auto oldReceivable = timeRuns(3, [&](int) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral(
                "SELECT COALESCE(SUM(MAX(0, COALESCE((SELECT SUM(MAX(0, COALESCE(total,0)-COALESCE(paid,0)-"
                "COALESCE(due_discount,0))) FROM sales WHERE customer_id=c.customer_id AND branch_id=%1),0))),0) "
                "FROM customers c WHERE COALESCE(c.deleted_at,'')='' AND TRIM(COALESCE(c.customer_id,'')) <> ''")
                        .arg(bound))
            || !q.next())
            return false;
        before = q.value(0).toDouble();
        return true;
    });
    double after = 0.0;
    const auto newReceivable = timeRuns(3, [&](int) { return (after = FinancialStatements::customerReceivable()) > 0; });
    reportPageRead("statements: receivable of 20,000 customers", oldReceivable, newReceivable);
    std::printf("  receivable %.2f (every sale) vs %.2f (kept dues)\n", before, after);

    const auto oldPayable = timeRuns(3, [&](int) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(kPageReadsOldPayable).arg(bound)) || !q.next())
            return false;
        before = q.value(0).toDouble();
        return true;
    });
    const auto newPayable = timeRuns(3, [&](int) { return (after = FinancialStatements::supplierPayable()) > 0; });
    reportPageRead("statements: payable of 2,000 suppliers", oldPayable, newPayable);
    std::printf("  payable %.2f (every purchase) vs %.2f (kept dues)\n", before, after);
    const auto oldOpeningDue = timeRuns(3, [&](int) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(kPageReadsOldOpeningDue).arg(bound)) || !q.next())
            return false;
        before = q.value(0).toDouble();
        return true;
    });
    const auto newOpeningDue = timeRuns(3, [&](int) {
        return (after = PartyDueSums::customerDueTotal(db, branchId, false).value_or(-1)) > 0;
    });
    reportPageRead("dashboard: what the customers owe", oldOpeningDue, newOpeningDue);
    std::printf("  due %.2f (owing invoices) vs %.2f (kept dues)\n", before, after);

    // One customer's ledger, read whole each time: a busy customer with one sale in a hundred
    // of the file's (10,000 at the large size).
    const auto ledger = timeRuns(3, [&](int) {
        return !PartyLedger::customerLedger(QStringLiteral("BUSY"), QString()).isEmpty();
    });
    std::printf("%-52s %9.3f ms for %d rows\n", "customer ledger: the whole history of a busy one", median(ledger),
                int(PartyLedger::customerLedger(QStringLiteral("BUSY"), QString()).size()));

    int oldCount = 0;
    const auto oldTypes = timeRuns(5, [&](int) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT DISTINCT type FROM account_transactions WHERE branch_id=? "
                                 "AND type IS NOT NULL AND type<>'' ORDER BY type"));
        q.addBindValue(branchId);
        oldCount = 0;
        if (!q.exec())
            return false;
        while (q.next())
            ++oldCount;
        return oldCount > 0;
    });
    int newCount = 0;
    const auto newTypes = timeRuns(5, [&](int) {
        return (newCount = int(AccountChart::storedAccountTransactionTypes(0).size())) > 0;
    });
    reportPageRead("ledger: the type filter of the branch", oldTypes, newTypes);
    const auto newAccountTypes = timeRuns(5, [&](int) {
        return !AccountChart::storedAccountTransactionTypes(1).isEmpty();
    });
    std::printf("  %d types (DISTINCT) vs %d (walked); one account's types %.3f ms\n", oldCount, newCount,
                median(newAccountTypes));

    // The account book of the whole history of the one account, its last page of 200.
    AccountBook::Filter book;
    book.accountId = 1;
    book.branchId = branchId;
    book.from = QDate(2020, 1, 1);
    book.to = QDate(2021, 12, 31);
    const QString bookFrom = QStringLiteral("2020-01-01");
    const QString bookTo = QStringLiteral("2022-01-01");
    const int lastOffset = std::max(0, rows - 200);
    const auto oldTotals = timeRuns(3, [&](int) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(debit),0), COALESCE(SUM(credit),0) FROM "
                                 "account_transactions WHERE account_id=? AND branch_id=? AND transaction_time >= ? "
                                 "AND transaction_time < ?"));
        for (const QVariant& v : {QVariant(1), QVariant(branchId), QVariant(bookFrom), QVariant(bookTo)})
            q.addBindValue(v);
        return q.exec() && q.next() && q.value(0).toInt() == rows;
    });
    const auto newTotals = timeRuns(3, [&](int) { return AccountBook::totals(book).count == rows; });
    reportPageRead("account book: totals of the whole history", oldTotals, newTotals);
    double oldNet = 0.0;
    const auto oldNetBefore = timeRuns(3, [&](int) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT COALESCE(SUM(n),0) FROM (SELECT COALESCE(credit,0)-COALESCE(debit,0) AS n "
                                 "FROM account_transactions WHERE account_id=? AND branch_id=? AND transaction_time >= ? "
                                 "AND transaction_time < ? ORDER BY transaction_time ASC, id ASC LIMIT ?)"));
        for (const QVariant& v : {QVariant(1), QVariant(branchId), QVariant(bookFrom), QVariant(bookTo), QVariant(lastOffset)})
            q.addBindValue(v);
        if (!q.exec() || !q.next())
            return false;
        oldNet = q.value(0).toDouble();
        return true;
    });
    double newNet = 0.0;
    const auto newNetBefore = timeRuns(3, [&](int) {
        newNet = AccountBook::netBefore(book, lastOffset);
        return true;
    });
    reportPageRead("account book: balance before the last page", oldNetBefore, newNetBefore);
    std::printf("  %.2f (summed) vs %.2f (kept days)\n", oldNet, newNet);
    const auto oldPage = timeRuns(3, [&](int) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id, transaction_time, description FROM account_transactions WHERE account_id=? "
                                 "AND branch_id=? AND transaction_time >= ? AND transaction_time < ? "
                                 "ORDER BY transaction_time ASC, id ASC LIMIT 200 OFFSET ?"));
        for (const QVariant& v : {QVariant(1), QVariant(branchId), QVariant(bookFrom), QVariant(bookTo), QVariant(lastOffset)})
            q.addBindValue(v);
        return q.exec() && drainRows(q);
    });
    const auto newPage = timeRuns(3, [&](int) { return !AccountBook::page(book, lastOffset, 200).isEmpty(); });
    reportPageRead("account book: last page of 200", oldPage, newPage);

    // The opening page's sales of a year (every sale of the file falls in it).
    const QDate yearFrom(2020, 1, 1);
    const QDate yearTo(2020, 12, 31);
    const auto oldYear = timeRuns(3, [&](int) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT substr(sale_date,1,10), COALESCE(SUM(total),0) FROM sales "
                                 "WHERE sale_date >= ? AND sale_date < ?")
                  + dm.branchFilterSql() + QStringLiteral(" GROUP BY 1"));
        q.addBindValue(QStringLiteral("2020-01-01"));
        q.addBindValue(QStringLiteral("2021-01-01"));
        return q.exec() && drainRows(q);
    });
    const auto newYear = timeRuns(3, [&](int) {
        return DocumentDaySums::read(db, QStringLiteral("sales"), yearFrom, yearTo, dm.branchFilterSql()).has_value();
    });
    reportPageRead("dashboard: sales of a year by day", oldYear, newYear);
    const auto wholePeriod = timeRuns(3, [&](int) { return DashboardReads::readPeriod(yearFrom, yearTo).salesByDay.has_value(); });
    std::printf("  every figure of the year's opening page: %.3f ms\n", median(wholePeriod));
    return 0;
}
