/*
 * Checks what the loan service reads back: loan status, installment status, filters, branch
 * limits, payment lists and totals, removal of duplicate loans, and the payment method word of an
 * account. The helpers insert loans, installments and payments as raw rows, and the tests then
 * compare the service's answers with figures worked out by hand. Paid amounts stand in two places,
 * on the installment and in the payment table, and the helpers do not link them, so a test that
 * needs both must write both. The tables are emptied before each test function, which lets a test
 * count rows and list all loans.
 */
#include "loansfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/loans/loanrules.h"

#include <QtTest>

namespace {

namespace Fx = AccountsFixture;
namespace Lf = LoanFixture;

// Due dates are given as days from today, so an installment stays late or upcoming whatever day
// the tests run. The ISO text is the form the rows are stored in, which lets a test compare
// next_due_date with this string directly.
QString readsDay(int offset)
{
    return QDate::currentDate().addDays(offset).toString(Qt::ISODate);
}

// The defaults make a valid loan of 1000 in the main branch, so a test sets just the fields it is
// about. Tests reuse one row object for several loans: a field set for one loan carries over to
// the next until it is changed.
struct ReadsLoanRow
{
    QString no = QStringLiteral("LN-9");
    QString type = QStringLiteral("Bank Loan");
    QString lender = QStringLiteral("City Bank");
    double principal = 1000.0;
    QString date = QStringLiteral("2025-01-01");
    // 0 is replaced by the main branch in readsLoan. A loan that really has branch 0 therefore
    // needs an UPDATE after the insert.
    int branch = 0;
    QString notes;
};

// Loan rows written straight into the tables, in states the service reaches only over
// time (installments falling due, payments of other devices).
int readsLoan(const ReadsLoanRow& row)
{
    QSqlQuery q(Fx::dm().database());
    q.prepare(QStringLiteral("INSERT INTO loans (loan_no, loan_type, lender_name, principal, loan_date, branch_id, notes, "
                             "contact, loan_account_no) VALUES (?,?,?,?,?,?,?,'','')"));
    q.addBindValue(row.no);
    q.addBindValue(row.type);
    q.addBindValue(row.lender);
    q.addBindValue(row.principal);
    q.addBindValue(row.date);
    q.addBindValue(row.branch > 0 ? row.branch : Fx::world().mainBranch);
    q.addBindValue(row.notes);
    // A failed insert is logged and gives id 0, which matches no loan, so the test then fails on
    // its figures with the SQL error already in the output.
    if (!q.exec()) {
        qWarning().noquote() << "readsLoan failed:" << q.lastError().text();
        return 0;
    }
    return q.lastInsertId().toInt();
}

// The due date is a QVariant so that text which is no real date can be stored as it is. The paid
// amounts go onto the installment row alone; no payment row is written, so the outstanding
// principal of the loan does not follow from them.
bool readsInstallment(int loan, int seq, const QVariant& due, double principalDue, double interestDue,
                      double principalPaid = 0.0, double interestPaid = 0.0, int branch = 0)
{
    return Fx::exec(QStringLiteral("INSERT INTO loan_installments (loan_id, seq, due_date, principal_due, interest_due, "
                                   "principal_paid, interest_paid, branch_id) VALUES (?,?,?,?,?,?,?,?)"),
                    {loan, seq, due, principalDue, interestDue, principalPaid, interestPaid,
                     branch > 0 ? branch : Fx::world().mainBranch});
}

// Adds a payment row without touching the installments of the loan or posting to an account. The
// branch is taken from the argument and not from the loan, which lets a test file a payment under
// another branch than its loan. An opening value of 1 marks a payment made before the loan was
// entered here.
int readsPayment(int loan, double principal, double interest, const QString& day = QStringLiteral("2025-02-01"),
                 int branch = 0, const QString& reference = QString(), int opening = 0)
{
    QSqlQuery q(Fx::dm().database());
    q.prepare(QStringLiteral("INSERT INTO loan_payments (loan_id, pay_date, total_amount, principal_amount, "
                             "interest_amount, reference, note, is_opening, branch_id) VALUES (?,?,?,?,?,?,'',?,?)"));
    q.addBindValue(loan);
    q.addBindValue(day);
    // The total is derived from its two parts, so paymentTotals can be checked as the sum of
    // principal and interest.
    q.addBindValue(principal + interest);
    q.addBindValue(principal);
    q.addBindValue(interest);
    q.addBindValue(reference);
    q.addBindValue(opening);
    q.addBindValue(branch > 0 ? branch : Fx::world().mainBranch);
    if (!q.exec()) {
        qWarning().noquote() << "readsPayment failed:" << q.lastError().text();
        return 0;
    }
    return q.lastInsertId().toInt();
}

// Keeps the order of the rows, so a comparison with the result checks the sorting as well as the
// selection.
QStringList readsLoanNumbers(const QList<QVariantMap>& loans)
{
    QStringList out;
    for (const QVariantMap& loan : loans)
        out << loan.value("loan_no").toString();
    return out;
}

} // namespace

// Fx::setUp runs once before all tests, and init runs before each test function and each data row.
// A test can therefore rely on empty loan tables but must insert all the loans it needs itself.
class TstLoanReads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(Fx::setUp()); }
    void cleanupTestCase() { Fx::tearDown(); }
    void init() { QVERIFY(Lf::resetLoanWorld()); }

    // What a loan shows, derived from its installments and payments and today's date.
    void statusFromInstallmentsAndToday()
    {
        // Principal repaid to within half a cent: closed.
        const int repaid = readsLoan({});
        // 1000 - 999.996 leaves 0.004, below half a cent. The outstanding figure must come back as
        // exactly 0, because QCOMPARE of a double with 0.0 allows no such remainder.
        QVERIFY(readsPayment(repaid, 999.996, 0) > 0);
        // An installment due yesterday, unpaid.
        ReadsLoanRow row;
        row.no = QStringLiteral("LN-2");
        const int late = readsLoan(row);
        // This installment alone makes up the late figures: 500 + 20 = 520 overdue, with 20 of
        // interest pending. The one due in 30 days adds to the scheduled interest, 20 + 20 = 40,
        // and to the installment count.
        QVERIFY(readsInstallment(late, 1, readsDay(-1), 500, 20));
        QVERIFY(readsInstallment(late, 2, readsDay(30), 500, 20));
        // Due today: its interest is pending, nothing is overdue yet.
        row.no = QStringLiteral("LN-3");
        const int today = readsLoan(row);
        QVERIFY(readsInstallment(today, 1, readsDay(0), 1000, 30));
        // Principal repaid, interest of a past installment open.
        row.no = QStringLiteral("LN-4");
        const int interestDue = readsLoan(row);
        // The installment has its principal paid in full and 10 of its 40 interest, so 30 stays
        // pending. The payment below repeats the same 1000 and 10 because the loan's outstanding
        // principal is read from the payments.
        QVERIFY(readsInstallment(interestDue, 1, readsDay(-3), 1000, 40, 1000, 10));
        QVERIFY(readsPayment(interestDue, 1000, 10) > 0);
        // Principal repaid, only future interest open.
        row.no = QStringLiteral("LN-5");
        const int futureInterest = readsLoan(row);
        // Differs from the loan above in the due date: the 40 of interest is not due for three
        // days, so nothing is pending and the repaid loan counts as closed.
        QVERIFY(readsInstallment(futureInterest, 1, readsDay(3), 1000, 40, 1000, 0));
        QVERIFY(readsPayment(futureInterest, 1000, 0) > 0);
        // A malformed due date is never late but can be the next installment; a remainder of a
        // cent counts as paid.
        row.no = QStringLiteral("LN-6");
        const int odd = readsLoan(row);
        QVERIFY(readsInstallment(odd, 1, readsDay(-40), 500, 0, 499.99, 0));
        // 30 February is no date, so the 15 of interest can be neither pending nor overdue. The
        // first installment is 40 days old but has just 0.01 open and counts as paid, which leaves
        // this one as the next due, with its text returned unchanged.
        QVERIFY(readsInstallment(odd, 2, QStringLiteral("2025-02-30"), 500, 15));
        // Flexible: no installments at all.
        row.no = QStringLiteral("LN-7");
        const int flexible = readsLoan(row);

        QHash<int, QVariantMap> byId;
        for (const QVariantMap& loan : LoanService::listLoans())
            byId.insert(loan.value("id").toInt(), loan);
        // The loans are looked up by id, so the checks below do not depend on the order of the
        // list. Seven entries show that loans without installments or payments are listed too.
        QCOMPARE(byId.size(), 7);
        QCOMPARE(byId[repaid].value("outstanding").toDouble(), 0.0);
        QCOMPARE(byId[repaid].value("status").toString(), QStringLiteral("Closed"));

        QCOMPARE(byId[late].value("status").toString(), QStringLiteral("Overdue"));
        QCOMPARE(byId[late].value("overdue_amount").toDouble(), 520.0);
        QCOMPARE(byId[late].value("interest_pending").toDouble(), 20.0);
        QCOMPARE(byId[late].value("next_due_date").toString(), readsDay(-1));
        QCOMPARE(byId[late].value("next_due_amount").toDouble(), 520.0);
        QCOMPARE(byId[late].value("installments_total").toInt(), 2);
        QCOMPARE(byId[late].value("installments_paid").toInt(), 0);
        QCOMPARE(byId[late].value("scheduled_interest_total").toDouble(), 40.0);

        // Interest due today is pending, yet the status stays Active: the principal is still open
        // here, and "Interest Due" is expected for the loan whose principal is repaid.
        QCOMPARE(byId[today].value("status").toString(), QStringLiteral("Active"));
        QCOMPARE(byId[today].value("interest_pending").toDouble(), 30.0);
        QCOMPARE(byId[today].value("overdue_amount").toDouble(), 0.0);

        QCOMPARE(byId[interestDue].value("status").toString(), QStringLiteral("Interest Due"));
        QCOMPARE(byId[interestDue].value("interest_pending").toDouble(), 30.0);
        QCOMPARE(byId[interestDue].value("paid_interest").toDouble(), 10.0);
        QCOMPARE(byId[futureInterest].value("status").toString(), QStringLiteral("Closed"));
        // A closed loan still reports its next installment, so the future interest of 40 remains
        // visible beside the status.
        QCOMPARE(byId[futureInterest].value("next_due_interest").toDouble(), 40.0);

        QCOMPARE(byId[odd].value("installments_paid").toInt(), 1);
        QCOMPARE(byId[odd].value("overdue_amount").toDouble(), 0.0);
        QCOMPARE(byId[odd].value("interest_pending").toDouble(), 0.0);
        QCOMPARE(byId[odd].value("next_due_date").toString(), QStringLiteral("2025-02-30"));
        QCOMPARE(byId[odd].value("status").toString(), QStringLiteral("Active"));

        QCOMPARE(byId[flexible].value("status").toString(), QStringLiteral("Active"));
        QCOMPARE(byId[flexible].value("next_due_date").toString(), QString());
        QCOMPARE(byId[flexible].value("installments_total").toInt(), 0);

        // One loan alone reads the same figures.
        QCOMPARE(LoanService::loanById(late), byId[late]);
        // An unknown id gives an empty map and not an error.
        QVERIFY(LoanService::loanById(9999).isEmpty());
    }

    // Five installments, one for each way a status can come out. The order of the tests matters in
    // the service: the second one is partly paid and past its date and must read Overdue, while
    // the fourth is partly paid and not yet due and reads Partial. An installment due today is
    // still Upcoming.
    void installmentStatuses()
    {
        const int loan = readsLoan({});
        QVERIFY(readsInstallment(loan, 1, readsDay(-10), 200, 10, 200, 10));
        QVERIFY(readsInstallment(loan, 2, readsDay(-5), 200, 10, 50, 0));
        QVERIFY(readsInstallment(loan, 3, readsDay(0), 200, 10));
        QVERIFY(readsInstallment(loan, 4, readsDay(5), 200, 10, 0, 10));
        // 199.986 of 200 leaves 0.014, more than a cent. Rounded to cents the paid amount is
        // 199.99 and the rest 0.01, which the installment list takes as Paid.
        QVERIFY(readsInstallment(loan, 5, readsDay(9), 200, 10, 199.986, 10));
        const QList<QVariantMap> rows = LoanService::listInstallments(loan);
        QStringList statuses;
        for (const QVariantMap& r : rows)
            statuses << r.value("status").toString();
        QCOMPARE(statuses, (QStringList{"Paid", "Overdue", "Upcoming", "Partial", "Paid"}));
        // Principal and interest are taken together: 200 + 10 = 210 due, 50 paid, 160 left.
        QCOMPARE(rows.at(1).value("remaining").toDouble(), 160.0);
        QCOMPARE(rows.at(1).value("total_due").toDouble(), 210.0);
        QCOMPARE(rows.at(1).value("total_paid").toDouble(), 50.0);
        QCOMPARE(rows.at(3).value("remaining_interest").toDouble(), 0.0);
        // The figures of the loan count the last one as unpaid (no cent rounding first).
        QCOMPARE(LoanService::loanById(loan).value("installments_paid").toInt(), 1);
        QCOMPARE(LoanService::listInstallments(9999).size(), 0);
    }

    void filtersAndSearch()
    {
        ReadsLoanRow row;
        row.no = QStringLiteral("LN-0001");
        row.lender = QStringLiteral("City Bank");
        const int active = readsLoan(row);
        row.no = QStringLiteral("LN-0002");
        row.type = QStringLiteral("Loan Given");
        row.lender = QStringLiteral("Karim 50%");
        const int overdue = readsLoan(row);
        QVERIFY(readsInstallment(overdue, 1, readsDay(-2), 1000, 0));
        row.no = QStringLiteral("LN-0003");
        row.type = QStringLiteral("Personal Loan");
        row.lender = QStringLiteral("Rahim");
        row.notes = QStringLiteral("family");
        const int closed = readsLoan(row);
        QVERIFY(readsPayment(closed, 1000, 0) > 0);
        // Type, lender and notes are still those of LN-0003, so both loans match "Personal Loan"
        // and "FAMILY". They differ in status: 5 of interest from two days ago is open here.
        row.no = QStringLiteral("LN-0004");
        const int interestDue = readsLoan(row);
        QVERIFY(readsInstallment(interestDue, 1, readsDay(-2), 1000, 5, 1000, 0));
        QVERIFY(readsPayment(interestDue, 1000, 0) > 0);
        Q_UNUSED(active);

        struct Case
        {
            const char* search;
            const char* type;
            const char* status;
            QStringList expected;
        };
        // Expected numbers are in list order, the loan inserted last first. "Open" is not a status
        // of a loan but stands for those not closed, so it takes in Active, Overdue and Interest
        // Due. Search text is trimmed and ignores case, and blanks alone filter nothing. "%" finds
        // the one lender with that sign in its name, and "_" finds none; as SQL wildcards they
        // would match all four loans.
        const QList<Case> cases = {
            {"", "", "", {"LN-0004", "LN-0003", "LN-0002", "LN-0001"}},
            {"", "Personal Loan", "", {"LN-0004", "LN-0003"}},
            {"", "", "Open", {"LN-0004", "LN-0002", "LN-0001"}},
            {"", "", "Interest Due", {"LN-0004"}},
            {"", "", "Closed", {"LN-0003"}},
            {"", "", "Overdue", {"LN-0002"}},
            {"  city ", "", "", {"LN-0001"}},
            {"   ", "", "", {"LN-0004", "LN-0003", "LN-0002", "LN-0001"}},
            {"FAMILY", "", "", {"LN-0004", "LN-0003"}},
            {"0002", "", "", {"LN-0002"}},
            // What the user types is matched as typed, % included.
            {"50%", "", "", {"LN-0002"}},
            {"%", "", "", {"LN-0002"}},
            {"_", "", "", {}},
        };
        const QList<QVariantMap> all = LoanService::listLoans();
        for (const Case& c : cases) {
            const QString search = QLatin1String(c.search);
            const QString type = QLatin1String(c.type);
            const QString status = QLatin1String(c.status);
            // The same filters run twice, once through listLoans and once over a list already
            // loaded. Both must agree in content and order, so a change to the matching in one has
            // to be made in the other.
            QCOMPARE(readsLoanNumbers(LoanService::listLoans(search, type, status)), c.expected);
            QCOMPARE(readsLoanNumbers(LoanService::filterLoans(all, search, type, status)), c.expected);
        }
    }

    void readsStayInTheirBranch()
    {
        const int main = readsLoan({});
        ReadsLoanRow row;
        row.no = QStringLiteral("LN-D");
        row.branch = Fx::world().otherBranch;
        const int dhaka = readsLoan(row);
        row.no = QStringLiteral("LN-0");
        const int orphan = readsLoan(row);
        // Branch 0 belongs to no branch. The loan must stay out of the lists, also in the
        // all-branches mode further down.
        QVERIFY(Fx::exec(QStringLiteral("UPDATE loans SET branch_id=0 WHERE id=?"), {orphan}));
        QVERIFY(readsPayment(main, 10, 0) > 0);
        QVERIFY(readsPayment(dhaka, 20, 0, QStringLiteral("2025-02-01"), Fx::world().otherBranch) > 0);
        // A payment filed under another branch than its loan belongs to neither list.
        QVERIFY(readsPayment(main, 30, 0, QStringLiteral("2025-02-01"), Fx::world().otherBranch) > 0);

        QCOMPARE(readsLoanNumbers(LoanService::listLoans()), QStringList{"LN-9"});
        // 10 and not 40: the payment of 30 filed under the other branch does not reduce this loan.
        QCOMPARE(LoanService::listLoans().first().value("paid_principal").toDouble(), 10.0);
        QCOMPARE(LoanService::listPayments(0).size(), 1);
        QVERIFY(LoanService::loanById(dhaka).isEmpty());
        QCOMPARE(LoanService::listInstallments(dhaka).size(), 0);

        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(readsLoanNumbers(LoanService::listLoans()), (QStringList{"LN-D", "LN-9"}));
        // The payments of 10 and 20 are listed. The 30 stays out even with all branches shown,
        // since its branch differs from that of its loan.
        QCOMPARE(LoanService::listPayments(0).size(), 2);
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));

        // A user bound to the other branch, in it, sees its loans only.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("accountant"),
                                                   Fx::world().otherBranch);
        QVERIFY(BranchContext::instance().setCurrentBranch(Fx::world().otherBranch));
        QCOMPARE(readsLoanNumbers(LoanService::listLoans()), QStringList{"LN-D"});
        // The branch id is set on the database manager directly, which puts the session in a
        // branch the user is not bound to. The reads must then give nothing, neither the main
        // branch's loans nor those of the user's own branch.
        Fx::dm().setCurrentBranchId(Fx::world().mainBranch);
        QCOMPARE(LoanService::listLoans().size(), 0);
        QCOMPARE(LoanService::listPayments(0).size(), 0);
    }

    void paymentListFilters()
    {
        const int cash = Lf::cashAccount(0, QStringLiteral("Main Till"));
        const int a = readsLoan({});
        ReadsLoanRow row;
        row.no = QStringLiteral("LN-22");
        row.lender = QStringLiteral("Sonali");
        const int b = readsLoan(row);
        const int p1 = readsPayment(a, 10, 0, QStringLiteral("2025-03-01"), 0, QStringLiteral("CHQ-77"));
        const int p2 = readsPayment(a, 10, 0, QStringLiteral("2025-03-05"));
        const int p3 = readsPayment(b, 10, 1, QStringLiteral("2025-03-05"));
        const int p4 = readsPayment(b, 10, 0, QStringLiteral("2025-03-09"));
        // readsPayment stores no account, so p3 gets one here for the check of the joined account
        // name.
        QVERIFY(Fx::exec(QStringLiteral("UPDATE loan_payments SET account_id=? WHERE id=?"), {cash, p3}));

        const auto ids = [](const QList<QVariantMap>& rows) {
            QList<int> out;
            for (const QVariantMap& r : rows)
                out << r.value("id").toInt();
            return out;
        };
        // Latest date first, and for the same date the higher id first: p3 comes before p2, both
        // of 5 March. Loan id 0 means the payments of all loans.
        QCOMPARE(ids(LoanService::listPayments(0)), (QList<int>{p4, p3, p2, p1}));
        QCOMPARE(ids(LoanService::listPayments(a)), (QList<int>{p2, p1}));
        QCOMPARE(ids(LoanService::listPayments(0, QDate(2025, 3, 5), QDate(2025, 3, 5))), (QList<int>{p3, p2}));
        // A period whose start is after its end is empty; the dates are not swapped. A null date
        // in the cases below leaves that side of the period open, and both end days belong to the
        // period.
        QCOMPARE(ids(LoanService::listPayments(0, QDate(2025, 3, 6), QDate(2025, 3, 4))), QList<int>{});
        QCOMPARE(ids(LoanService::listPayments(0, QDate(), QDate(2025, 3, 1))), QList<int>{p1});
        QCOMPARE(ids(LoanService::listPayments(0, QDate(2025, 3, 9), QDate())), QList<int>{p4});
        QCOMPARE(ids(LoanService::listPayments(0, QDate(), QDate(), QStringLiteral(" chq-77 "))), QList<int>{p1});
        QCOMPARE(ids(LoanService::listPayments(0, QDate(), QDate(), QStringLiteral("sonali"))), (QList<int>{p4, p3}));
        // The last row is the oldest payment of the loan, p3, the one with the account.
        const QVariantMap withAccount = LoanService::listPayments(b).last();
        QCOMPARE(withAccount.value("account_name").toString(), QStringLiteral("Main Till"));
        QCOMPARE(withAccount.value("loan_no").toString(), QStringLiteral("LN-22"));
        QCOMPARE(withAccount.value("lender_name").toString(), QStringLiteral("Sonali"));
        QCOMPARE(withAccount.value("loan_type").toString(), QStringLiteral("Bank Loan"));
        QCOMPARE(withAccount.value("interest_amount").toDouble(), 1.0);
        // A period is read off the branch's own date index, not the whole branch.
        QSqlQuery plan(Fx::dm().database());
        // Column 3 of SQLite's query plan holds the readable step, which names the index it uses.
        // The check is tied to that index name and to the statement as spelled out here.
        QVERIFY(plan.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT p.* FROM loan_payments p WHERE 1=1 AND p.branch_id=1 "
                                         "AND p.pay_date>='2025-03-01' AND p.pay_date<='2025-03-31'")));
        QString steps;
        while (plan.next())
            steps += plan.value(3).toString() + QLatin1Char('\n');
        QVERIFY2(steps.contains(QLatin1String("idx_loan_pay_branch_date")), qPrintable(steps));
    }

    // A history page, its totals and the period sums keep the payments the list keeps.
    void paymentPagesTotalsAndPeriodSums()
    {
        const int a = readsLoan({});
        ReadsLoanRow row;
        row.no = QStringLiteral("LN-22");
        row.lender = QStringLiteral("Sonali");
        const int b = readsLoan(row);
        row.no = QStringLiteral("LN-D");
        row.branch = Fx::world().otherBranch;
        const int dhaka = readsLoan(row);
        const int p1 = readsPayment(a, 100, 10, QStringLiteral("2025-03-01"), 0, QStringLiteral("CHQ-77"));
        const int opening = readsPayment(a, 500, 50, QStringLiteral("2025-03-02"), 0, QStringLiteral("OLD"), 1);
        const int p3 = readsPayment(b, 200, 20, QStringLiteral("2025-03-05"));
        const int p4 = readsPayment(b, 300, 30, QStringLiteral("2025-04-09"));
        QVERIFY(readsPayment(dhaka, 9000, 900, QStringLiteral("2025-03-05"), Fx::world().otherBranch) > 0);

        const auto ids = [](const QList<QVariantMap>& rows) {
            QList<int> out;
            for (const QVariantMap& r : rows)
                out << r.value("id").toInt();
            return out;
        };
        // The last two arguments are the offset and the page size. Four payments in pages of two
        // give p4 and p3, then the opening payment and p1, and an offset of 4 gives an empty page.
        QCOMPARE(ids(LoanService::listPaymentsPage(0, QDate(), QDate(), QString(), 0, 2)), (QList<int>{p4, p3}));
        QCOMPARE(ids(LoanService::listPaymentsPage(0, QDate(), QDate(), QString(), 2, 2)), (QList<int>{opening, p1}));
        QCOMPARE(ids(LoanService::listPaymentsPage(0, QDate(), QDate(), QString(), 4, 2)), QList<int>{});
        QCOMPARE(ids(LoanService::listPaymentsPage(b, QDate(), QDate(), QStringLiteral("sonali"), 0, 25)),
                 (QList<int>{p4, p3}));

        // Every payment of the branch counts in the totals, the opening one too.
        LoanService::PaymentTotals all = LoanService::paymentTotals(0, QDate(), QDate(), QString());
        // Four payments of this branch: 100 + 500 + 200 + 300 = 1100 principal and 10 + 50 + 20 +
        // 30 = 110 interest, 1210 together. The 9900 of the other branch must not appear.
        QCOMPARE(all.count, 4);
        QCOMPARE(all.total, 1210.0);
        QCOMPARE(all.principal, 1100.0);
        QCOMPARE(all.interest, 110.0);
        LoanService::PaymentTotals march =
            LoanService::paymentTotals(0, QDate(2025, 3, 1), QDate(2025, 3, 31), QStringLiteral("chq"));
        QCOMPARE(march.count, 1);
        QCOMPARE(march.principal, 100.0);
        QCOMPARE(LoanService::paymentTotals(0, QDate(2025, 4, 1), QDate(2025, 3, 1), QString()).count, 0);

        // The period leaves the opening payment out, whatever its date, and keeps to the branch.
        const QHash<int, LoanService::PeriodPaid> period =
            LoanService::periodPaymentSums(QDate(2025, 3, 1), QDate(2025, 3, 31));
        // Loan a has 100 and 10 without its opening payment of 500 and 50; loan b has 200, as its
        // 300 falls in April. Loans without a payment in the period have no entry.
        QCOMPARE(period.size(), 2);
        QCOMPARE(period.value(a).principal, 100.0);
        QCOMPARE(period.value(a).interest, 10.0);
        QCOMPARE(period.value(b).principal, 200.0);
        QVERIFY(!period.contains(dhaka));
        QVERIFY(LoanService::periodPaymentSums(QDate(2025, 4, 1), QDate(2025, 3, 1)).isEmpty());
        // Unlike in the payment list, a null date does not mean an open side here: without both
        // dates the result is empty.
        QVERIFY(LoanService::periodPaymentSums(QDate(), QDate(2025, 3, 31)).isEmpty());
    }

    // Copies of one loan: the one with the most payments stays; copies with repayments or
    // with money of their own are left for the user.
    void duplicateRepair()
    {
        ReadsLoanRow row;
        row.no = QStringLiteral("LN-0005");
        // 5000.004 and 5000.001 are the same amount in cents, so the loans still count as copies
        // of each other.
        row.principal = 5000.004;
        const int first = readsLoan(row);
        row.principal = 5000.001;
        const int withOpening = readsLoan(row);
        QVERIFY(readsPayment(withOpening, 100, 0, QStringLiteral("2025-01-01"), 0, QStringLiteral("OPENING"), 1) > 0);
        const int plainCopy = readsLoan(row);
        QVERIFY(readsInstallment(plainCopy, 1, readsDay(5), 5000, 0));
        const int paidCopy = readsLoan(row);
        QVERIFY(readsPayment(paidCopy, 5, 0) > 0);
        // This copy has no payments, but an account posting refers to it through its id in the
        // reference "LOAN-<id>-77". That money of its own keeps the loan from being removed.
        const int postedCopy = readsLoan(row);
        Fx::Posting money;
        money.account = Lf::cashAccount(0);
        money.credit = 5000;
        money.type = QStringLiteral("Loan Received");
        money.reference = QStringLiteral("LOAN-%1-77").arg(postedCopy);
        QVERIFY(Fx::addPosting(money) > 0);
        row.lender = QStringLiteral("Another lender");
        const int different = readsLoan(row);
        // Two loans without a number, alike in all other fields. Both must stay, since an empty
        // number does not make loans copies.
        row.no.clear();
        const int unnumbered = readsLoan(row);
        const int unnumberedCopy = readsLoan(row);

        QString err;
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("accountant"),
                                                   Fx::world().mainBranch);
        // The refusal must come before any row is touched, as the counts further down expect all
        // copies to be still there. Null may be passed for the two counters.
        QVERIFY(!LoanService::removeDuplicateLoans(nullptr, nullptr, &err));
        QCOMPARE(err, QStringLiteral("Only the owner or an administrator can remove duplicate loans."));
        Fx::signInOwner();

        // Started at -1 so that a count the service did not write cannot pass for a result.
        int removed = -1;
        int skipped = -1;
        QVERIFY2(LoanService::removeDuplicateLoans(&removed, &skipped, &err), qPrintable(err));
        // Removed are the first loan and plainCopy; skipped are paidCopy and postedCopy.
        QCOMPARE(removed, 2);
        QCOMPARE(skipped, 2);
        QList<int> left;
        QSqlQuery q(Fx::dm().database());
        QVERIFY(q.exec(QStringLiteral("SELECT id FROM loans ORDER BY id")));
        while (q.next())
            left << q.value(0).toInt();
        // paidCopy has as many payments as withOpening and a higher id: it would have gone,
        // but its repayment keeps it. The first row had none, so withOpening stays.
        QCOMPARE(left, (QList<int>{withOpening, paidCopy, postedCopy, different, unnumbered, unnumberedCopy}));
        // The installment of plainCopy goes with its loan. The two payments left are the opening
        // one of withOpening and the 5 of paidCopy.
        QCOMPARE(Lf::loanRows("loan_installments"), 0);
        QCOMPARE(Lf::loanRows("loan_payments"), 2);
        Q_UNUSED(first);

        // A second run finds nothing more to remove: the copies still there are those left for the
        // user.
        QVERIFY(LoanService::removeDuplicateLoans(&removed, &skipped, &err));
        QCOMPARE(removed, 0);
    }

    // The rows show which field decides the word: a mobile sub type comes before "bank" in the
    // name, names are compared without regard to case, and an account with no matching word falls
    // back to Cash.
    void methodWordOfAnAccount_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("subType");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("method");
        QTest::newRow("name ends in bank") << "Asset" << "" << "Dutch-Bangla BANK" << "Bank Transfer";
        QTest::newRow("bKash by name") << "Asset" << "" << "bKash Merchant" << "Mobile Banking";
        QTest::newRow("mobile sub type wins over bank") << "Asset" << "Mobile" << "Bank wallet" << "Mobile Banking";
        QTest::newRow("nagad") << "Asset" << "" << "Nagad 017" << "Mobile Banking";
        QTest::newRow("all empty") << "" << "" << "" << "Cash";
        QTest::newRow("till") << "Asset" << "Cash" << "Till" << "Cash";
    }
    void methodWordOfAnAccount()
    {
        QFETCH(QString, type);
        QFETCH(QString, subType);
        QFETCH(QString, name);
        QFETCH(QString, method);
        QSqlQuery q(Fx::dm().database());
        // The account is inserted directly so that type, sub type and name can be any text, empty
        // included.
        q.prepare(QStringLiteral("INSERT INTO accounts (name, account_type, sub_type, branch_id) VALUES (?,?,?,?)"));
        q.addBindValue(name);
        q.addBindValue(type);
        q.addBindValue(subType);
        q.addBindValue(Fx::world().mainBranch);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QCOMPARE(LoanRules::methodForAccount(q.lastInsertId().toInt()), method);
        // An account id that does not exist gives the same fallback word, so callers get a usable
        // method and no empty string.
        QCOMPARE(LoanRules::methodForAccount(987654), QStringLiteral("Cash"));
        QVERIFY(!LoanRules::accountIsOpenPayment(0));
    }
};

ORVANE_TEST_MAIN(TstLoanReads)
#include "tst_loanreads.moc"
