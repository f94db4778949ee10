// The reads of the Loans page when it is shown: the loan list with every derived figure,
// one loan's schedule, and the repayments of a month and of a year. Two branches of N
// loans each (default 2,000), 12 installments a loan, the first half of them due in the
// past, 6 payments a loan. The baselines, in the same run: the same figures read the
// per-loan way (loan list with two correlated sums, then one installment query per loan,
// each building the same records), and the plain read of every installment row of the
// branch.

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/loans/loanservice.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

#include <cstdio>

namespace {

using namespace Bench;

// Writes `loans` loans with the ids firstId to firstId + loans - 1, then 12 installments and 6
// payments for each. Account 1 must already exist, since the loans and payments name it. The &&
// chain stops at the first insert that fails, and the transaction is left to the caller.
bool fillLoanBranch(QSqlDatabase db, int branch, int loans, int firstId)
{
    // Starting six months back puts due dates on both sides of today. On 15 July the start is 15
    // January: installment 5 falls on 15 June, installment 6 on 15 July and installment 12 on the
    // next 15 January.
    const QString start = QDate::currentDate().addMonths(-6).toString(Qt::ISODate);
    // In all three inserts .arg() binds tighter than +, so the markers are filled in the literal
    // alone and the text from series() stays untouched. In the later two, i counts from 0, so
    // integer division picks the loan and the remainder its row: with firstId 2001, i = 29 gives
    // loan 2003, seq 6. Installments 1 to 4 are fully paid; installment 5 has its principal paid
    // but 120 of interest owing.
    return exec(db, series(loans, firstId) + QStringLiteral(
                        "INSERT INTO loans (id, loan_no, loan_type, lender_name, contact, loan_account_no, principal, "
                        "interest_rate, interest_method, tenure_months, frequency, loan_date, deposit_account_id, "
                        "branch_id, notes) SELECT i, 'LN-' || printf('%04d', i), "
                        "CASE i % 3 WHEN 0 THEN 'Loan Given' WHEN 1 THEN 'Bank Loan' ELSE 'Personal Loan' END, "
                        "'Lender ' || i, 'Contact ' || i, 'AC-' || i, 12000, 12, 'Flat', 12, 'Monthly', '%1', 1, %2, "
                        "'' FROM n")
                        .arg(start)
                        .arg(branch))
        && exec(db, series(loans * 12, 0) + QStringLiteral(
                        "INSERT INTO loan_installments (loan_id, seq, due_date, principal_due, interest_due, "
                        "principal_paid, interest_paid, branch_id) SELECT %1 + i / 12, i % 12 + 1, "
                        "date('%2', '+' || (i % 12 + 1) || ' months'), 1000, 120, "
                        "CASE WHEN i % 12 < 5 THEN 1000 ELSE 0 END, CASE WHEN i % 12 < 4 THEN 120 ELSE 0 END, %3 FROM n")
                        .arg(firstId)
                        .arg(start)
                        .arg(branch))
        && exec(db, series(loans * 6, 0) + QStringLiteral(
                        "INSERT INTO loan_payments (loan_id, pay_date, account_id, total_amount, principal_amount, "
                        "interest_amount, reference, branch_id) SELECT %1 + i / 6, "
                        "date('%2', '+' || (i % 6 + 1) || ' months'), 1, 1000, 900, 100, 'R-' || i, %3 FROM n")
                        .arg(firstId)
                        .arg(start)
                        .arg(branch));
}

// Fills the file at `path` through a connection of its own while the data layer is closed. The
// tables and the main branch's row must already be there. A failed step turns off the later ones
// through `ok`, COMMIT included, so closing the connection drops the unfinished transaction.
bool fillLoans(const QString& path, int loans)
{
    const QString name = QStringLiteral("bench_loan_fill");
    bool ok = true;
    {
        // The block ends the lives of db and q before removeDatabase, which needs every copy of
        // the connection and every query on it gone.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open() && exec(db, QStringLiteral("BEGIN"));
        ok = ok && exec(db, QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                                           "VALUES ('default', 'bench-branch-2', 'Second', 'SEC', 'Active', 0)"));
        QSqlQuery q(db);
        ok = ok && q.exec(QStringLiteral("SELECT (SELECT id FROM branches WHERE is_main=1), "
                                         "(SELECT id FROM branches WHERE code='SEC')"))
            && q.next();
        const int mainBranch = ok ? q.value(0).toInt() : 0;
        const int otherBranch = ok ? q.value(1).toInt() : 0;
        // Ends the SELECT so that it does not stay open during the inserts and the commit.
        q.finish();
        ok = ok && exec(db, QStringLiteral("INSERT INTO accounts (id, name, account_type, branch_id) VALUES "
                                           "(1, 'Cash', 'Asset', %1)")
                                .arg(mainBranch));
        // The other branch's loans first, so the main branch's are the newest.
        ok = ok && fillLoanBranch(db, otherBranch, loans, 1) && fillLoanBranch(db, mainBranch, loans, loans + 1);
        // ANALYZE comes after the rows are in, so the planner's statistics describe the filled
        // tables.
        ok = ok && exec(db, QStringLiteral("COMMIT")) && exec(db, QStringLiteral("ANALYZE"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The same records built the per-loan way: the list with its two correlated sums, then each
// loan's installments read on their own and summed into the record.
bool perLoanBaseline(QSqlDatabase db, int branch, int expected)
{
    // One pass over the branch's loans, with a second query run inside the loop for each. Returns
    // false when a query fails or the number of records is not `expected`.
    QSqlQuery list(db);
    list.setForwardOnly(true);
    list.prepare(QStringLiteral(
        "SELECT l.*, COALESCE(a.name,'') AS deposit_account_name, "
        "COALESCE((SELECT SUM(p.principal_amount) FROM loan_payments p WHERE p.loan_id=l.id AND "
        "p.branch_id=l.branch_id),0) AS paid_principal, "
        "COALESCE((SELECT SUM(p.interest_amount) FROM loan_payments p WHERE p.loan_id=l.id AND "
        "p.branch_id=l.branch_id),0) AS paid_interest FROM loans l "
        "LEFT JOIN accounts a ON a.id=l.deposit_account_id AND a.branch_id=l.branch_id "
        "WHERE 1=1 AND l.branch_id=? ORDER BY l.id DESC"));
    list.addBindValue(branch);
    if (!list.exec())
        return false;
    // Prepared once and run again for each loan with new bound values, so the baseline pays for
    // the extra queries but not for parsing them each time.
    QSqlQuery inst(db);
    inst.setForwardOnly(true);
    inst.prepare(QStringLiteral("SELECT due_date, principal_due, interest_due, principal_paid, interest_paid "
                                "FROM loan_installments WHERE loan_id=? AND branch_id=? ORDER BY seq, id"));
    const QDate today = QDate::currentDate();
    QList<QVariantMap> records;
    while (list.next()) {
        QVariantMap m;
        const QSqlRecord rec = list.record();
        for (int i = 0; i < rec.count(); ++i)
            m.insert(rec.fieldName(i), list.value(i));
        // Column 0 of l.* is taken as the loan's id, so this relies on id being the first column
        // of the loans table.
        inst.addBindValue(list.value(0));
        inst.addBindValue(branch);
        if (!inst.exec())
            return false;
        int total = 0;
        int paid = 0;
        double interest = 0.0;
        double pending = 0.0;
        double overdue = 0.0;
        QString next;
        while (inst.next()) {
            ++total;
            // Clamped at zero, so an overpaid installment does not lower what the others owe.
            const double rp = std::max(0.0, inst.value(1).toDouble() - inst.value(3).toDouble());
            const double ri = std::max(0.0, inst.value(2).toDouble() - inst.value(4).toDouble());
            // Added before the paid check, so settled installments count too: 12 x 120 = 1440 for
            // a filled loan.
            interest += inst.value(2).toDouble();
            // An installment is settled only when both remainders are at most 0.011. Installment 5
            // of a filled loan has rp = 0 but ri = 120, so it stays open and the paid count ends
            // at 4.
            if (rp <= 0.011 && ri <= 0.011) {
                ++paid;
                continue;
            }
            const QDate due = QDate::fromString(inst.value(0).toString(), Qt::ISODate);
            // Interest is pending from the due day itself, but an amount is overdue only from the
            // day after. On 15 July, installments 5 and 6 give 240 pending, while only the 120 of
            // installment 5 is overdue.
            if (due.isValid() && due <= today)
                pending += ri;
            if (due.isValid() && due < today)
                overdue += rp + ri;
            // The rows come in seq order, so the first unsettled one gives the next due date, even
            // when that date has passed.
            if (next.isEmpty())
                next = inst.value(0).toString();
        }
        m.insert(QStringLiteral("installments_total"), total);
        m.insert(QStringLiteral("installments_paid"), paid);
        m.insert(QStringLiteral("scheduled_interest_total"), interest);
        m.insert(QStringLiteral("interest_pending"), pending);
        m.insert(QStringLiteral("overdue_amount"), overdue);
        m.insert(QStringLiteral("next_due_date"), next);
        records.append(m);
    }
    return records.size() == expected;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int loans = countArgument(argc, argv, 2000, 10);
    // Text that is not a number converts to 0, which is raised to one run.
    const int repeats = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 7;
    quietLogging();

    TestEnvironment env;
    DatabaseManager& dm = DatabaseManager::instance();
    // Opened and closed once before the fill, which then finds the tables and the main branch in
    // the file.
    if (!dm.open()) {
        std::fprintf(stderr, "first open failed: %s\n", qPrintable(dm.lastError()));
        return 1;
    }
    const QString path = dm.databasePath();
    dm.close();
    // The fill comes before openAsOwner, so the branch list loaded there already holds the second
    // branch.
    if (!fillLoans(path, loans) || !openAsOwner())
        return 1;
    const int branch = dm.mainBranchId();
    // listLoans is given no branch, so the selection made here decides whose loans it reads; the
    // row counts below would not fit if both branches came back.
    if (!BranchContext::instance().setCurrentBranch(branch)) {
        std::fprintf(stderr, "could not select the main branch\n");
        return 1;
    }

    // Each run checks its result, and a false one leaves the vector empty, which is tested once
    // after all the reads. The first loan must be Overdue because of installment 5's unpaid
    // interest.
    const std::vector<double> listMs = timeRuns(repeats, [&](int) {
        const QList<QVariantMap> rows = LoanService::listLoans();
        return rows.size() == loans && rows.first().value(QStringLiteral("status")).toString()
                                           == QLatin1String("Overdue");
    });
    // Loans with id % 3 = 1 are bank loans, so even the smallest fill, ten consecutive ids, holds
    // at least three.
    const std::vector<double> filteredMs = timeRuns(repeats, [&](int) {
        return !LoanService::listLoans(QStringLiteral("lender"), QStringLiteral("Bank Loan"), QStringLiteral("Open"))
                    .isEmpty();
    });
    const std::vector<double> perLoanMs = timeRuns(repeats, [&](int) {
        return perLoanBaseline(dm.database(), branch, loans);
    });
    const std::vector<double> rawMs = timeRuns(repeats, [&](int) {
        QSqlQuery q(dm.database());
        q.prepare(QStringLiteral("SELECT loan_id, due_date, principal_due, interest_due, principal_paid, interest_paid "
                                 "FROM loan_installments WHERE branch_id=?"));
        q.addBindValue(branch);
        return drainRows(q);
    });
    // The main branch's ids run from loans + 1 to 2 x loans, so this is one from their middle:
    // 3000 for 2,000 loans.
    const int someLoan = loans + loans / 2;
    const std::vector<double> scheduleMs = timeRuns(repeats, [&](int) {
        return !LoanService::loanById(someLoan).isEmpty() && LoanService::listInstallments(someLoan).size() == 12;
    });
    const QDate today = QDate::currentDate();
    qsizetype monthRows = 0;
    // The range starts on the first of the month: on the 15th, 1 - 15 = -14 days. The row count is
    // printed rather than checked.
    const std::vector<double> monthMs = timeRuns(repeats, [&](int) {
        monthRows = LoanService::listPayments(0, today.addDays(1 - today.day()), today).size();
        return true;
    });
    // All six payments of a loan fall between five months ago and about today, well inside this
    // range, so the count must be loans x 6.
    const std::vector<double> yearMs = timeRuns(repeats, [&](int) {
        return LoanService::listPayments(0, today.addYears(-1), today.addMonths(1)).size() == loans * 6;
    });
    if (listMs.empty() || filteredMs.empty() || perLoanMs.empty() || rawMs.empty() || scheduleMs.empty()
        || monthMs.empty() || yearMs.empty()) {
        std::fprintf(stderr, "a read failed or returned an unexpected result\n");
        return 1;
    }
    dm.close();

    const double list = median(listMs);
    std::printf("%d loans in each of 2 branches, %d installments and %d payments each; medians of %d\n", loans,
                loans * 12, loans * 6, repeats);
    std::printf("listLoans, whole branch with figures: %.2f ms\n", list);
    std::printf("listLoans, search + type + Open: %.2f ms\n", median(filteredMs));
    std::printf("loanById + listInstallments of one loan: %.3f ms\n", median(scheduleMs));
    std::printf("listPayments, this month (%lld rows): %.2f ms\n", static_cast<long long>(monthRows), median(monthMs));
    std::printf("listPayments, a year (%d rows): %.2f ms\n", loans * 6, median(yearMs));
    std::printf("baseline, per-loan records (one installment query a loan): %.2f ms\n", median(perLoanMs));
    std::printf("baseline, plain read of the branch's installment rows: %.2f ms\n", median(rawMs));
    // Above 1, listLoans beats the per-loan way; the next ratio tells how many times the plain row
    // read it costs.
    std::printf("ratio per-loan / listLoans: %.1f\n", ratio(median(perLoanMs), list));
    std::printf("ratio listLoans / plain installment read: %.1f\n", ratio(list, median(rawMs)));
    return 0;
}
