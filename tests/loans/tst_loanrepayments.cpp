/*
 * Runs LoanService against the fixture's database to check what recording and deleting a repayment
 * leave behind: the payment row, account postings, the interest expense, sync outbox rows and the
 * amounts spread over the installments. The tests create a loan through the fixture, call
 * addRepayment or deleteRepayment, then read the result by SQL or through the service. They share
 * one database, reset before every test and data row, so ids and balances start from a known
 * state. Where a call must be refused or fail halfway, row counts taken just before it are
 * compared with those after it.
 */
#include "loansfixture.h"
#include "support/testmain.h"

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "core/undonames.h"

#include <QtTest>

namespace {

namespace Fx = AccountsFixture;
namespace Lf = LoanFixture;

// A null or non-numeric QVariant turns into 0 here, so a lookup of an id that finds nothing can
// read as 0. Check such an id against 0 before building on it.
int repaymentCount(const QString& sql, const QVariantList& binds = {})
{
    return Fx::scalar(sql, binds).toInt();
}

QString repaymentText(const QString& sql, const QVariantList& binds = {})
{
    return Fx::scalar(sql, binds).toString();
}

// "principal_paid/interest_paid" of each installment, in order.
QStringList repaymentAllocation(int loanId)
{
    // Two fixed decimals turn the amounts into plain strings: a double a hair off 666.67 still
    // reads as 666.67, and a failed comparison prints the figures.
    QStringList out;
    for (const QVariantMap& row : LoanService::listInstallments(loanId))
        out << QStringLiteral("%1/%2").arg(QString::number(row.value("principal_paid").toDouble(), 'f', 2),
                                           QString::number(row.value("interest_paid").toDouble(), 'f', 2));
    return out;
}

// A three-month flat loan of 10,000 at 10 % that began before the program, 4,000 and 100
// of it repaid then: 3333.33/83.33, 3333.33/83.33 and 3333.34/83.34 due.
int repaymentOldLoan(int cash)
{
    // Flat interest is 10000 * 10 % * 3/12 = 250, and the last installment takes the odd cent of
    // both principal and interest.
    LoanService::LoanInput in = Lf::bankLoanInput(cash, 10000, 10, 3);
    in.isOld = true;
    // Two months back, so that a repayment dated today falls after the loan date.
    in.loanDate = QDate::currentDate().addMonths(-2);
    in.openingPaidPrincipal = 4000;
    in.openingPaidInterest = 100;
    return Lf::createLoanOrZero(in);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and a slot ending in _data fills the
// table for the slot of the same name. The order matters: the first two tests spell out loan
// number LN-D-0001, and the second one deletes that loan, after which the number is not given
// again. A later test has to read its loan's number instead.
class TstLoanRepayments : public QObject
{
    Q_OBJECT

private slots:
    // A failed check here makes Qt Test skip the tests, so none runs without its database.
    void initTestCase() { QVERIFY(Fx::setUp()); }
    void cleanupTestCase() { Fx::tearDown(); }
    // Runs before every test and every data row. Literal ids such as payment 1 and expense 1
    // depend on this reset starting the numbering over: both rows of interestBecomesAnExpense
    // expect the same ids.
    void init() { QVERIFY(Lf::resetLoanWorld()); }

    // Interest paid on a loan taken is an expense of its own, recognisable by its notes,
    // and its sync record is in the outbox whether or not a business is signed in.
    void interestBecomesAnExpense_data()
    {
        QTest::addColumn<QString>("business");
        QTest::newRow("signed-in business") << "B1";
        QTest::newRow("no business yet") << "default";
    }
    void interestBecomesAnExpense()
    {
        QFETCH(QString, business);
        // The employee is the owner in both rows, so the business is the one thing that differs
        // between them.
        AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("u1")}}, QStringLiteral("u1"), business,
                                           QStringLiteral("php_api"), false);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("owner"), 0);
        const int cash = Lf::cashAccount(500);
        const int loan = Lf::createLoanOrZero(Lf::bankLoanInput(cash));
        QVERIFY(loan > 0);
        int paymentId = 0;
        QString err;
        QVERIFY2(LoanService::addRepayment(Lf::repaymentOf(loan, cash, 1000, 120), &paymentId, &err), qPrintable(err));
        QCOMPARE(paymentId, 1);

        // The total is the sum of both parts, 1000 + 120. An underscore matches any character in
        // LIKE, so it is escaped to demand a real one after "lnpay"; the doubled backslashes reach
        // SQL as single ones.
        QCOMPARE(repaymentCount(QStringLiteral("SELECT COUNT(*) FROM loan_payments WHERE id=1 AND total_amount=1120 "
                                               "AND principal_amount=1000 AND interest_amount=120 AND expense_id=1 "
                                               "AND reference='CHQ-1' AND firestore_id LIKE 'lnpay\\_%' ESCAPE '\\'")),
                 1);
        const QVariantMap expense = Fx::dm().getExpense(1, Fx::world().mainBranch);
        QCOMPARE(expense.value("title").toString(), QStringLiteral("Loan Interest"));
        QCOMPARE(expense.value("category").toString(), QStringLiteral("Banking & Financial"));
        QCOMPARE(expense.value("amount").toDouble(), 120.0);
        // The notes carry the payment's id, and isLoanRepaymentExpense has to recognise exactly
        // this text. A change to the format must be made on both sides.
        QCOMPARE(expense.value("notes").toString(), QStringLiteral("LOAN-PAY-1 | City Bank (LN-D-0001)"));
        QVERIFY(DatabaseManager::isLoanRepaymentExpense(expense.value("notes").toString()));
        const QString expenseSyncId = expense.value("firestore_id").toString();
        QVERIFY(expenseSyncId.startsWith(QLatin1String("exp_")));
        // Exactly one upsert under the expense's sync id: a missing row would leave other devices
        // without the expense, and a second one would queue it twice.
        QCOMPARE(repaymentCount(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='expenses' "
                                               "AND operation='upsert' AND record_id=?"),
                                {expenseSyncId}),
                 1);

        // Principal and interest are posted separately: 1000 as a loan repayment here, 120 as an
        // expense below. The posting's id is fetched because its own reference ends in it, as in
        // LNP-1-7 for payment 1 and posting 7.
        const int principalPosting = repaymentCount(
            QStringLiteral("SELECT id FROM account_transactions WHERE type='Loan Repayment' AND debit=1000 "
                           "AND description='Loan principal repaid — City Bank (LN-D-0001)'"));
        QVERIFY(principalPosting > 0);
        QCOMPARE(repaymentText(QStringLiteral("SELECT reference FROM account_transactions WHERE id=?"), {principalPosting}),
                 QStringLiteral("LNP-1-%1").arg(principalPosting));
        // The end of the reference is left open with % because this posting's id is not looked up.
        QCOMPARE(repaymentCount(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type='Expense' AND debit=120 "
                                               "AND reference LIKE 'EXP-1-%' "
                                               "AND description='Expense — Loan Interest / Fee (City Bank, LN-D-0001)'")),
                 1);
        // 500 at the start plus the 12000 borrowed makes 12500; the repayment takes both parts
        // out, leaving 11380.
        QCOMPARE(Fx::dm().getAccountBalance(cash), 12500.0 - 1120.0);
        QCOMPARE(repaymentAllocation(loan).first(), QStringLiteral("1000.00/120.00"));
        const QVariantMap record = LoanService::loanById(loan);
        // Outstanding counts principal alone: 12000 - 1000 = 11000, whatever interest was paid.
        // The first installment counts as paid because 1000 and 120 cover both of its parts.
        QCOMPARE(record.value("outstanding").toDouble(), 11000.0);
        QCOMPARE(record.value("installments_paid").toInt(), 1);
        QCOMPARE(record.value("paid_interest").toDouble(), 120.0);
    }

    // Undoing everything in order leaves the account where it began.
    void deletingRepaymentThenLoanRestoresTheAccount()
    {
        const int cash = Lf::cashAccount(500);
        const int loan = Lf::createLoanOrZero(Lf::bankLoanInput(cash));
        int paymentId = 0;
        QString err;
        QVERIFY2(LoanService::addRepayment(Lf::repaymentOf(loan, cash, 1000, 120), &paymentId, &err), qPrintable(err));
        // Read now, since the expense row is gone by the time its delete record is looked up in
        // the outbox.
        const QString expenseSyncId = repaymentText(QStringLiteral("SELECT firestore_id FROM expenses WHERE id=1"));

        // A loan with repayments is refused, so the order is fixed: repayments first, then the
        // loan.
        QVERIFY(!LoanService::deleteLoan(loan, &err));
        QCOMPARE(err, QStringLiteral("This loan has repayments.\nDelete its repayments first (each one is reversed in "
                                     "the account), then delete the loan."));

        // Deleting the repayment removes its row and the interest expense, but the account gets
        // new credits that give the money back, 120 for the interest and 1000 for the principal.
        // Their references end in DEL in place of a posting id.
        QVERIFY2(LoanService::deleteRepayment(paymentId, &err), qPrintable(err));
        QCOMPARE(Lf::loanRows("expenses"), 0);
        QCOMPARE(Lf::loanRows("loan_payments"), 0);
        QCOMPARE(repaymentCount(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type='Expense Reversal' "
                                               "AND credit=120 AND reference='EXP-1-DEL' "
                                               "AND description='Expense deleted — Loan Interest / Fee (LN-D-0001)'")),
                 1);
        QCOMPARE(repaymentCount(QStringLiteral("SELECT COUNT(*) FROM account_transactions "
                                               "WHERE type='Loan Repayment Reversal' AND credit=1000 "
                                               "AND reference='LNP-1-DEL'")),
                 1);
        // The deletion travels under the same sync id the expense was sent with; under another id
        // the other devices could not match it to their copy.
        QCOMPARE(repaymentCount(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='expenses' "
                                               "AND operation='delete' AND record_id=?"),
                                {expenseSyncId}),
                 1);
        QCOMPARE(repaymentAllocation(loan).first(), QStringLiteral("0.00/0.00"));

        QVERIFY2(LoanService::deleteLoan(loan, &err), qPrintable(err));
        // The sums cancel out: 500 + 12000 - 1120, then 1120 back with the repayment and 12000 out
        // again with the loan.
        QCOMPARE(Fx::dm().getAccountBalance(cash), 500.0);
    }

    // Another device deleted the repayment first, and its reversal was pulled here before the
    // repayment's deletion was: deleting it here writes no second reversal, nor a second row
    // under the reversal's identity, and the account counts the money back once.
    void aReversalAlreadyHereIsNotWrittenAgain()
    {
        const int cash = Lf::cashAccount(500);
        const int loan = Lf::createLoanOrZero(Lf::bankLoanInput(cash));
        int paymentId = 0;
        QString err;
        // Without interest there is no expense, so the principal's reversal is the one that
        // matters here.
        QVERIFY2(LoanService::addRepayment(Lf::repaymentOf(loan, cash, 1000, 0), &paymentId, &err), qPrintable(err));
        // The identity is derived from the payment's own sync id, not from a local row number.
        // That is what lets two devices arrive at the same name for the same reversal.
        const QString reversal = UndoNames::repaymentReversal(
            QStringLiteral("principal"), repaymentText(QStringLiteral("SELECT firestore_id FROM loan_payments WHERE id=?"), {paymentId}));
        // Written straight into the table, as a pulled row would be, so no outbox record comes
        // with it. The check at the end that the outbox has none for this identity relies on that.
        QVERIFY(Fx::exec(QStringLiteral("INSERT INTO account_transactions (account_id, type, description, reference, debit, "
                                        "credit, branch_id, firestore_id) VALUES (?, 'Loan Repayment Reversal', "
                                        "'Loan repayment deleted', 'LNP-1-DEL', 0, 1000, ?, ?)"),
                         {cash, Fx::world().mainBranch, reversal}));
        // Taken after the reversal is in place, so an unchanged balance means the 1000 was not
        // credited a second time.
        const double before = Fx::dm().getAccountBalance(cash);
        QVERIFY2(LoanService::deleteRepayment(paymentId, &err), qPrintable(err));
        QCOMPARE(repaymentCount(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE firestore_id=?"), {reversal}), 1);
        QCOMPARE(Fx::dm().getAccountBalance(cash), before);
        // A reversal that came from another device must not be queued to be sent again.
        QCOMPARE(repaymentCount(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id=?"), {reversal}), 0);
        QCOMPARE(Lf::loanRows("loan_payments"), 0);
    }

    void collectionOfALoanGiven()
    {
        // A loan given moves money the other way: the 3000 leaves the account when the loan is
        // made, hence the balance of 0 below, and collections bring it back.
        const int cash = Lf::cashAccount(3000);
        const int loan = Lf::createLoanOrZero(Lf::givenLoanInput(cash, 3000));
        QCOMPARE(Fx::dm().getAccountBalance(cash), 0.0);
        int paymentId = 0;
        QString err;
        QVERIFY2(LoanService::addRepayment(Lf::repaymentOf(loan, cash, 1000, 50), &paymentId, &err), qPrintable(err));
        // Interest received is income, so it gets a posting of its own and no expense, unlike
        // interest on a loan taken.
        QCOMPARE(Lf::loanRows("expenses"), 0);
        // Named by its number, this machine's (a number deleted in this file before is not given again).
        const QString number = LoanService::loanById(loan).value(QStringLiteral("loan_no")).toString();
        QVERIFY2(number.startsWith(QLatin1String("LN-D-")), qPrintable(number));
        QCOMPARE(repaymentCount(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type='Loan Collection' "
                                               "AND credit=1000 AND description='Loan principal collected — Karim (%1)'")
                                    .arg(number)),
                 1);
        QCOMPARE(repaymentCount(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type='Loan Interest Income' "
                                               "AND credit=50 AND reference LIKE 'LNI-1-%' "
                                               "AND description='Interest received — Karim (%1)'")
                                    .arg(number)),
                 1);
        QCOMPARE(LoanService::loanById(loan).value("outstanding").toDouble(), 2000.0);

        // The collection goes back out of the account it came into: not while it is spent.
        Fx::Posting spent;
        // The collection brought in 1050. Spending 1000 leaves 50, too little to take 1050 back
        // out, so the deletion has to be refused.
        spent.account = cash;
        spent.debit = 1000;
        spent.reference = QStringLiteral("SPENT");
        const int spentId = Fx::addPosting(spent);
        // Counted with the spending posting included, so the refused deletion must leave exactly
        // this number.
        const int postings = Fx::postingCount();
        QVERIFY(!LoanService::deleteRepayment(paymentId, &err));
        QVERIFY2(err.startsWith(QLatin1String("Insufficient account balance.")), qPrintable(err));
        QCOMPARE(Fx::postingCount(), postings);
        // With the spending gone the account holds 1050 again, and the same deletion now goes
        // through and ends at 0.
        QVERIFY(Fx::exec(QStringLiteral("DELETE FROM account_transactions WHERE id=?"), {spentId}));
        QVERIFY2(LoanService::deleteRepayment(paymentId, &err), qPrintable(err));
        QCOMPARE(repaymentCount(QStringLiteral("SELECT COUNT(*) FROM account_transactions "
                                               "WHERE type='Loan Interest Income Reversal' AND debit=50 "
                                               "AND reference='LNI-1-DEL'")),
                 1);
        QCOMPARE(Fx::dm().getAccountBalance(cash), 0.0);
    }

    // With no principal there must be no empty principal posting: the count rises by one, for the
    // interest expense, where a repayment with both parts makes two postings. The payment is still
    // stored and linked to its expense, and the 50 goes to the first installment's interest.
    void interestOnlyOnALoanTaken()
    {
        const int cash = Lf::cashAccount(100);
        const int loan = Lf::createLoanOrZero(Lf::bankLoanInput(cash));
        const int postings = Fx::postingCount();
        QString err;
        QVERIFY2(LoanService::addRepayment(Lf::repaymentOf(loan, cash, 0, 50), nullptr, &err), qPrintable(err));
        QCOMPARE(Fx::postingCount(), postings + 1);
        QCOMPARE(repaymentCount(QStringLiteral("SELECT COUNT(*) FROM loan_payments WHERE principal_amount=0 "
                                               "AND expense_id>0")),
                 1);
        QCOMPARE(repaymentAllocation(loan).first(), QStringLiteral("0.00/50.00"));
    }

    // Each row breaks one rule and keeps the other figures plausible, so that the message names
    // the rule meant. The total in particular matches the parts wherever the total is not the
    // point.
    void refusesRepayment_data()
    {
        QTest::addColumn<int>("loan"); // 0: the test's loan
        QTest::addColumn<QString>("account"); // "cash", "none", "poor"
        QTest::addColumn<double>("principal");
        QTest::addColumn<double>("interest");
        QTest::addColumn<double>("total");
        QTest::addColumn<int>("days"); // from today
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such loan") << 999 << "cash" << 10.0 << 0.0 << 10.0 << 0 << false << "Loan not found.";
        QTest::newRow("negative interest") << 0 << "cash" << 10.0 << -1.0 << 9.0 << 0 << false
                                           << "Amounts cannot be negative.";
        QTest::newRow("interest beyond the largest") << 0 << "cash" << 10.0 << 1e13 << 1e13 + 10 << 0 << false
                                                     << "Interest/Fee cannot be more than 1,000,000,000,000.";
        // Interest of 0.004 rounds to 0.00, so nothing is left to pay. NaN in the next row ends in
        // the same message instead of slipping through comparisons, which are false for NaN.
        QTest::newRow("nothing") << 0 << "cash" << 0.0 << 0.004 << 0.0 << 0 << false << "Enter the repayment amount.";
        QTest::newRow("not a number") << 0 << "cash" << qQNaN() << 0.0 << 0.0 << 0 << false
                                      << "Enter the repayment amount.";
        // The parts make 110.00, so the typed total is two cents off. A difference just under one
        // cent is accepted, as storesTheSumOfTheParts shows.
        QTest::newRow("total off by more than a cent") << 0 << "cash" << 100.0 << 10.0 << 110.02 << 0 << false
                                                       << "Total must equal Principal + Interest/Fee.";
        QTest::newRow("tomorrow") << 0 << "cash" << 100.0 << 0.0 << 100.0 << 1 << false
                                  << "Payment date cannot be in the future.";
        // Holds as long as the fixture dates its loan later than yesterday.
        QTest::newRow("before the loan") << 0 << "cash" << 100.0 << 0.0 << 100.0 << -1 << false
                                         << "Payment date cannot be before the loan date.";
        QTest::newRow("a cent beyond the outstanding") << 0 << "cash" << 12000.01 << 0.0 << 12000.01 << 0 << false
                                                       << "Principal (৳ 12000.01) is more than the outstanding loan "
                                                          "(৳ 12000.00).";
        // The same missing account gives a different message for a loan taken and a loan given,
        // because the money flows in opposite directions.
        QTest::newRow("no account to pay from") << 0 << "none" << 100.0 << 0.0 << 100.0 << 0 << false
                                                << "Select the account the money is paid from.";
        QTest::newRow("no account to collect into") << 0 << "none" << 100.0 << 0.0 << 100.0 << 0 << true
                                                    << "Select the account the collection is deposited into.";
        // The account holds 100, enough for the principal but not for the 105 in total, so the
        // check has to count the interest too.
        QTest::newRow("account cannot pay") << 0 << "poor" << 100.0 << 5.0 << 105.0 << 0 << false
                                            << "Insufficient account balance.";
    }
    void refusesRepayment()
    {
        QFETCH(int, loan);
        QFETCH(QString, account);
        QFETCH(double, principal);
        QFETCH(double, interest);
        QFETCH(double, total);
        QFETCH(int, days);
        QFETCH(bool, given);
        QFETCH(QString, message);
        // 12000 lets the account fund a loan given of the same size. The loan's money never
        // touches the second account, which stays at 100.
        const int cash = Lf::cashAccount(12000);
        const int poor = Lf::cashAccount(100, QStringLiteral("Petty"));
        const int id = Lf::createLoanOrZero(given ? Lf::givenLoanInput(cash, 12000) : Lf::bankLoanInput(cash));
        QVERIFY(id > 0);
        // Id 0 in the table stands for the loan just created, whose id the table cannot know. The
        // account is left at 0 here and chosen below, where "none" keeps it 0.
        LoanService::RepaymentInput in = Lf::repaymentOf(loan > 0 ? loan : id, 0, principal, interest);
        in.total = total;
        in.accountId = account == QLatin1String("cash") ? cash : account == QLatin1String("poor") ? poor : 0;
        in.date = QDate::currentDate().addDays(days);
        // Counted after the loan is made, since creating it writes postings of its own.
        const int postings = Fx::postingCount();
        QString err;
        QVERIFY(!LoanService::addRepayment(in, nullptr, &err));
        // Compared by its start, because some messages go on with further details after the text
        // in the table.
        QVERIFY2(err.startsWith(message), qPrintable(err));
        QCOMPARE(Lf::loanRows("loan_payments"), 0);
        QCOMPARE(Fx::postingCount(), postings);
    }

    // 12000.004 rounds to 12000.00 and so is not beyond the outstanding, while the 12000.01 in the
    // table above is. Paying the whole principal closes the loan even though this repayment
    // carries no interest.
    void acceptsTheWholeOutstandingOnTheLoanDate()
    {
        const int cash = Lf::cashAccount(100);
        const int loan = Lf::createLoanOrZero(Lf::bankLoanInput(cash));
        QString err;
        LoanService::RepaymentInput in = Lf::repaymentOf(loan, cash, 12000.004, 0);
        in.total = 12000.0;
        QVERIFY2(LoanService::addRepayment(in, nullptr, &err), qPrintable(err));
        QCOMPARE(repaymentText(QStringLiteral("SELECT total_amount FROM loan_payments")).toDouble(), 12000.0);
        QCOMPARE(LoanService::loanById(loan).value("status").toString(), QStringLiteral("Closed"));
    }

    // The stored total is the sum of the parts, not the total as typed.
    void storesTheSumOfTheParts()
    {
        const int cash = Lf::cashAccount(1000);
        const int loan = Lf::createLoanOrZero(Lf::bankLoanInput(cash));
        // 0.31 - (0.1 + 0.2) is just under a cent in doubles, so the typed total passes.
        LoanService::RepaymentInput in = Lf::repaymentOf(loan, cash, 0.1, 0.2);
        in.total = 0.31;
        QString err;
        QVERIFY2(LoanService::addRepayment(in, nullptr, &err), qPrintable(err));
        // 0.1 + 0.2 is stored as 0.30 and the 0.31 typed is dropped. The account loses the same
        // 0.30, so payment and posting agree.
        QCOMPARE(repaymentText(QStringLiteral("SELECT total_amount FROM loan_payments")).toDouble(), 0.3);
        QCOMPARE(Fx::dm().getAccountBalance(cash), 13000.0 - 0.3);
    }

    void openingRepaymentStays()
    {
        const int cash = Lf::cashAccount(0);
        const int loan = repaymentOldLoan(cash);
        QVERIFY(loan > 0);
        // What was repaid before the program is kept as an ordinary payment row marked is_opening,
        // so deleteRepayment can be handed its id and has to refuse it.
        const int opening = repaymentCount(QStringLiteral("SELECT id FROM loan_payments WHERE is_opening=1"));
        QString err;
        QVERIFY(!LoanService::deleteRepayment(opening, &err));
        QCOMPARE(err, QStringLiteral("The opening (before-software) repayment cannot be deleted.\nDelete the loan and add "
                                     "it again if the figures need to change."));
        // An id with no row gets a message of its own, not the one for opening payments.
        QVERIFY(!LoanService::deleteRepayment(opening + 100, &err));
        QCOMPARE(err, QStringLiteral("Repayment not found."));
    }

    // Principal and interest run on separate tracks, opening payment first; what the
    // installments show depends only on the payments there are now.
    void allocationFollowsThePayments()
    {
        const int cash = Lf::cashAccount(20000);
        const int loan = repaymentOldLoan(cash);
        // The opening 4000 fills the first installment and leaves 666.67 for the second; the 100
        // of interest splits into 83.33 and 16.67.
        QCOMPARE(repaymentAllocation(loan), (QStringList{"3333.33/83.33", "666.67/16.67", "0.00/0.00"}));
        int first = 0;
        int second = 0;
        QString err;
        QVERIFY2(LoanService::addRepayment(Lf::repaymentOf(loan, cash, 3000, 100), &first, &err), qPrintable(err));
        // 7000 of principal so far: two full installments and 333.34 on the third. Interest stands
        // at 200, so 33.34 reaches the third. The 500 that follows adds to principal alone.
        QCOMPARE(repaymentAllocation(loan), (QStringList{"3333.33/83.33", "3333.33/83.33", "333.34/33.34"}));
        QVERIFY2(LoanService::addRepayment(Lf::repaymentOf(loan, cash, 500, 0), &second, &err), qPrintable(err));
        QCOMPARE(repaymentAllocation(loan), (QStringList{"3333.33/83.33", "3333.33/83.33", "833.34/33.34"}));
        QVERIFY2(LoanService::deleteRepayment(first, &err), qPrintable(err));
        // Without the 3000/100 payment, 4500 and 100 remain and are spread afresh from the first
        // installment: 3333.33 + 1166.67 and 83.33 + 16.67. The later 500 moves forward to fill
        // the gap.
        QCOMPARE(repaymentAllocation(loan), (QStringList{"3333.33/83.33", "1166.67/16.67", "0.00/0.00"}));
    }

    // A failure anywhere in the repayment leaves no payment, expense, posting or outbox row.
    void failedRepaymentLeavesNothing_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("expense") << "BEFORE INSERT ON expenses";
        QTest::newRow("posting") << "BEFORE INSERT ON account_transactions";
        QTest::newRow("outbox") << "BEFORE INSERT ON sync_outbox";
        QTest::newRow("expense link") << "BEFORE UPDATE OF expense_id ON loan_payments";
        QTest::newRow("allocation") << "BEFORE UPDATE ON loan_installments";
    }
    void failedRepaymentLeavesNothing()
    {
        QFETCH(QString, trigger);
        const int cash = Lf::cashAccount(5000);
        const int loan = Lf::createLoanOrZero(Lf::bankLoanInput(cash));
        // The loan is created and the rows are counted before the trigger exists; otherwise the
        // trigger could block the loan itself.
        const int postings = Fx::postingCount();
        const int outbox = Fx::outboxCount();
        // RAISE(ABORT) undoes the statement that failed but not the earlier ones of the
        // transaction. Rows written before it vanish only if the service rolls back.
        QVERIFY(Fx::exec(QStringLiteral("CREATE TEMP TRIGGER loan_repay_block %1 BEGIN SELECT RAISE(ABORT, 'held by the "
                                        "test'); END")
                             .arg(trigger)));
        QString err;
        const bool ok = LoanService::addRepayment(Lf::repaymentOf(loan, cash, 1000, 120), nullptr, &err);
        // Dropped before any check on the result: a failing QVERIFY leaves the function at once,
        // and the trigger would stay and break the tests after it.
        QVERIFY(Fx::exec(QStringLiteral("DROP TRIGGER loan_repay_block")));
        QVERIFY(!ok);
        QVERIFY2(err.contains(QLatin1String("held by the test")), qPrintable(err));
        QCOMPARE(Lf::loanRows("loan_payments"), 0);
        QCOMPARE(Lf::loanRows("expenses"), 0);
        QCOMPARE(Fx::postingCount(), postings);
        QCOMPARE(Fx::outboxCount(), outbox);
        QCOMPARE(repaymentAllocation(loan).first(), QStringLiteral("0.00/0.00"));
        // 5000 plus the 12000 borrowed, with nothing paid out.
        QCOMPARE(Fx::dm().getAccountBalance(cash), 17000.0);
    }

    void failedRepaymentDeletionChangesNothing()
    {
        const int cash = Lf::cashAccount(5000);
        const int loan = Lf::createLoanOrZero(Lf::bankLoanInput(cash));
        int paymentId = 0;
        QVERIFY(LoanService::addRepayment(Lf::repaymentOf(loan, cash, 1000, 120), &paymentId));
        const int postings = Fx::postingCount();
        const int outbox = Fx::outboxCount();
        // Blocks the removal of the payment row. Whatever the deletion did before that point, such
        // as reversing postings, dropping the expense or queuing records, has to be undone with
        // it.
        QVERIFY(Fx::exec(QStringLiteral("CREATE TEMP TRIGGER loan_repay_keep BEFORE DELETE ON loan_payments "
                                        "BEGIN SELECT RAISE(ABORT, 'kept by the test'); END")));
        QString err;
        const bool ok = LoanService::deleteRepayment(paymentId, &err);
        QVERIFY(Fx::exec(QStringLiteral("DROP TRIGGER loan_repay_keep")));
        QVERIFY(!ok);
        QVERIFY2(err.contains(QLatin1String("kept by the test")), qPrintable(err));
        // The expense, the postings, the outbox and the installment amounts must all stand as they
        // did after the repayment, or the payment would remain with half of its effects gone.
        QCOMPARE(Lf::loanRows("expenses"), 1);
        QCOMPARE(Fx::postingCount(), postings);
        QCOMPARE(Fx::outboxCount(), outbox);
        QCOMPARE(repaymentAllocation(loan).first(), QStringLiteral("1000.00/120.00"));
    }
};

// The class is declared in a .cpp file, so its moc output has to be included at the end for
// Q_OBJECT to link.
ORVANE_TEST_MAIN(TstLoanRepayments)
#include "tst_loanrepayments.moc"
