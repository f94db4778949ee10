/*
 * Drives LoanService against a test database and checks what creating, editing and deleting a loan
 * leaves behind in its rows, its plan, the account postings and the balances. Most tests open a
 * cash account with a known balance, call the service, then compare balances read through the data
 * manager with rows read by plain SQL, so a wrong figure in either place shows. Refused or failed
 * writes are checked the other way round, by counts taken before the call that must be unchanged
 * after it. The tests share one database and rely on init() to reset it, because many expect the
 * first loan id or the first loan number.
 */
#include "loaninputmeta.h"
#include "loansfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"

#include <QtTest>

namespace {

namespace Fx = AccountsFixture;
namespace Lf = LoanFixture;

// Goes through QVariant::toInt, so a null or missing value reads as 0 just as a count of zero
// does. Text comparisons call Fx::scalar directly instead.
int loanWritesCount(const QString& sql, const QVariantList& binds = {})
{
    return Fx::scalar(sql, binds).toInt();
}

// Where a refused loan would have taken or put its money.
int loanWritesAccountFor(const QString& kind, int cash)
{
    // The cash account comes from the caller because its opening balance matters to the rows that
    // test for too little money; the other accounts are made on demand, so a row has no more
    // accounts than it needs.
    if (kind == QLatin1String("cash"))
        return cash;
    if (kind == QLatin1String("other branch"))
        return Fx::addAccount(QStringLiteral("Dhaka Till"), Fx::world().otherBranch);
    if (kind == QLatin1String("closed"))
        return Fx::addAccount(QStringLiteral("Old Till"), 0, 0.0, QStringLiteral("Asset"), 1);
    if (kind == QLatin1String("income"))
        return Fx::addAccount(QStringLiteral("Sales Income"), 0, 0.0, QStringLiteral("Income"));
    // "none" ends here, as does an unknown word: id 0 stands for no account chosen.
    return 0;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// of its _data partner. A failed QVERIFY or QCOMPARE returns from the slot at once, so cleanup
// that must happen has to come before the checks.
class TstLoanWrites : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(Fx::setUp()); }
    void cleanupTestCase() { Fx::tearDown(); }
    // Runs before each test and each data row. The loan numbering must start afresh too: several
    // tests expect LN-D-0001 for their first loan, whatever ran before them.
    void init() { QVERIFY(Lf::resetLoanWorld()); }

    // The first bank loan: its plan, its number, one dated credit of the principal and a
    // sync identity that no other device can also give.
    void bankLoanPostsItsPrincipalAndPlan()
    {
        // The opening 500 makes the balance check below tell an added principal (12500) from a
        // balance merely set to it (12000).
        const int cash = Lf::cashAccount(500);
        QString err;
        int id = 0;
        QVERIFY2(LoanService::createLoan(Lf::bankLoanInput(cash), &id, &err), qPrintable(err));
        QCOMPARE(id, 1);
        // The 12000 principal over 12 months gives 1000 a line, and its 1440 of interest gives 120
        // a line. Counting only lines with exactly these figures proves both the number of lines
        // and that the split is even.
        QCOMPARE(loanWritesCount(QStringLiteral("SELECT COUNT(*) FROM loan_installments WHERE loan_id=1 "
                                                "AND principal_due=1000 AND interest_due=120 AND principal_paid=0")),
                 12);
        const int atx = loanWritesCount(QStringLiteral("SELECT id FROM account_transactions WHERE type='Loan Received'"));
        QVERIFY(atx > 0);
        // The reference ends in the id of the posting itself, so it can only be right if it was
        // written with that row's id known.
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT reference FROM account_transactions WHERE id=?"), {atx}).toString(),
                 QStringLiteral("LOAN-1-%1").arg(atx));
        // All conditions sit in one count, so a single row must carry all of them. substr keeps
        // the first ten characters, the yyyy-MM-dd part, since the time of day cannot be foreseen.
        QCOMPARE(loanWritesCount(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE id=? AND credit=12000 "
                                                "AND debit=0 AND description='Loan received — City Bank (LN-D-0001)' "
                                                "AND payment_method='Cash' AND substr(transaction_time,1,10)=?"),
                                 {atx, QDate::currentDate().toString(Qt::ISODate)}),
                 1);
        QCOMPARE(Fx::dm().getAccountBalance(cash), 12500.0);

        const QVariantMap loan = LoanService::loanById(id);
        QCOMPARE(loan.value("loan_no").toString(), QStringLiteral("LN-D-0001"));
        QCOMPARE(loan.value("status").toString(), QStringLiteral("Active"));
        // Outstanding counts principal only: the 1440 of interest still to come is not in it,
        // while the next due amount below is principal and interest together, 1000 + 120.
        QCOMPARE(loan.value("outstanding").toDouble(), 12000.0);
        QCOMPARE(loan.value("deposit_account_name").toString(), QStringLiteral("Cash"));
        QCOMPARE(loan.value("installments_total").toInt(), 12);
        QCOMPARE(loan.value("scheduled_interest_total").toDouble(), 1440.0);
        // With no first due date expected other than the default, the first line falls one month
        // after the loan and the twelfth, which is the maturity, twelve months after it.
        QCOMPARE(loan.value("first_due_date").toString(), QDate::currentDate().addMonths(1).toString(Qt::ISODate));
        QCOMPARE(loan.value("maturity_date").toString(), QDate::currentDate().addMonths(12).toString(Qt::ISODate));
        QCOMPARE(loan.value("next_due_amount").toDouble(), 1120.0);
        QVERIFY(loan.value("firestore_id").toString().startsWith(QLatin1String("loan_")));
        // The prefix "loan_" takes 5 characters, which leaves 36, the length of a UUID written
        // without braces.
        QCOMPARE(loan.value("firestore_id").toString().size(), 41);
        QCOMPARE(loan.value("branch_id").toInt(), Fx::world().mainBranch);
    }

    // Money lent runs the other way from a bank loan: the account is debited, 8000 - 3000 = 5000.
    // This loan also has no plan, so its due and maturity dates must be null and not some computed
    // date.
    void loanGivenPaysOutOfTheAccount()
    {
        const int cash = Lf::cashAccount(8000);
        const int id = Lf::createLoanOrZero(Lf::givenLoanInput(cash, 3000));
        QVERIFY(id > 0);
        QCOMPARE(loanWritesCount(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type='Loan Given' "
                                                "AND debit=3000 AND description='Loan given to Karim (LN-D-0001)'")),
                 1);
        QCOMPARE(Fx::dm().getAccountBalance(cash), 5000.0);
        const QVariantMap loan = LoanService::loanById(id);
        QCOMPARE(loan.value("installments_total").toInt(), 0);
        QVERIFY(loan.value("first_due_date").isNull());
        QVERIFY(loan.value("maturity_date").isNull());
        QCOMPARE(loan.value("status").toString(), QStringLiteral("Active"));
    }

    void refusesInput_data()
    {
        // Each row holds an input, the kind of account to put in it and the start of the expected
        // message. The account is a word because the database is reset before each row, so an id
        // made here would not survive.
        QTest::addColumn<LoanService::LoanInput>("input");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("message");
        const LoanService::LoanInput bank = Lf::bankLoanInput(0);
        // Streaming `in` into a row copies it, so changing it afterwards leaves earlier rows
        // alone. Resetting it to `bank` keeps one fault per row; where it is not reset, the next
        // line overwrites the same field or builds on the value already set.
        LoanService::LoanInput in = bank;
        // The type is matched with its exact capitals; a near match is refused and not corrected.
        in.loanType = QStringLiteral("bank loan");
        QTest::newRow("type in lower case") << in << "cash" << "Select loan type (Bank Loan / Personal Loan / Loan Given).";
        in = bank;
        in.lenderName = QStringLiteral("   ");
        QTest::newRow("blank lender") << in << "cash" << "Enter the bank / lender name.";
        in = Lf::givenLoanInput(0, 100);
        in.lenderName.clear();
        QTest::newRow("blank borrower") << in << "cash" << "Enter the borrower name (who is taking the loan from you).";
        in = bank;
        // Half a cent counts as nothing, so the lowest amount accepted lies above 0.005.
        in.principal = 0.005;
        QTest::newRow("principal 0.005") << in << "cash" << "Loan amount must be greater than zero.";
        // Every ordered comparison with NaN is false, so a check written as "refuse if principal
        // <= 0" would let it pass. This row keeps the check in a form that catches it.
        in.principal = qQNaN();
        QTest::newRow("principal not a number") << in << "cash" << "Loan amount must be greater than zero.";
        in = bank;
        in.interestRate = -1;
        QTest::newRow("negative rate") << in << "cash" << "Interest rate cannot be negative.";
        // Beyond what the loan form takes: a plan of such a loan overflows its cent count.
        in = bank;
        // In cents this is 1e19, above the roughly 9.22e18 that a signed 64-bit integer can hold.
        in.principal = 1e17;
        QTest::newRow("principal 1e17") << in << "cash" << "Loan amount cannot be more than 1,000,000,000,000.";
        // One above the limit, which a double still holds exactly at this size, so the row tests
        // the boundary itself.
        in.principal = 1e12 + 1;
        QTest::newRow("principal beyond the largest") << in << "cash"
                                                      << "Loan amount cannot be more than 1,000,000,000,000.";
        in = bank;
        in.interestRate = 1e300;
        QTest::newRow("rate 1e300") << in << "cash" << "Interest rate cannot be more than 100 %.";
        in.interestRate = 100.01;
        QTest::newRow("rate beyond the form's") << in << "cash" << "Interest rate cannot be more than 100 %.";
        // Infinity gets the message for negative rates and not the one for rates above 100 %, so
        // it must be caught before the upper limit is compared.
        in.interestRate = qInf();
        QTest::newRow("rate infinite") << in << "cash" << "Interest rate cannot be negative.";
        in = bank;
        in.tenureMonths = 601;
        QTest::newRow("tenure beyond the form's") << in << "cash" << "Loan tenure cannot be more than 600 months.";
        in = bank;
        in.loanDate = QDate();
        QTest::newRow("no loan date") << in << "cash" << "Enter a valid loan date.";
        in = bank;
        // Only a new loan is held to today; the test of old loans below creates one dated three
        // days ahead.
        in.loanDate = QDate::currentDate().addDays(1);
        QTest::newRow("new loan tomorrow") << in << "cash" << "Loan date cannot be in the future.";
        in = bank;
        in.tenureMonths = 0;
        QTest::newRow("monthly without tenure") << in << "cash" << "Enter the loan tenure (months) for an installment loan.";
        // The tenure is still 0 here: weekly loans need one just as monthly ones do.
        in.frequency = QStringLiteral("Weekly");
        QTest::newRow("weekly without tenure") << in << "cash" << "Enter the loan tenure (months) for an installment loan.";
        in = bank;
        in.firstDueDate = in.loanDate.addDays(-1);
        QTest::newRow("first due before the loan") << in << "cash" << "First installment date cannot be before the loan date.";
        // These rows keep the valid bank input, so the account is the one thing that can be
        // refused. An account of another branch, a closed one and an income one are answered just
        // like none at all.
        QTest::newRow("no account") << bank << "none" << "Select the Bank/Cash account that receives the loan money.";
        QTest::newRow("another branch's account") << bank << "other branch"
                                                  << "Select the Bank/Cash account that receives the loan money.";
        QTest::newRow("closed account") << bank << "closed" << "Select the Bank/Cash account that receives the loan money.";
        QTest::newRow("income account") << bank << "income" << "Select the Bank/Cash account that receives the loan money.";
        in = Lf::givenLoanInput(0, 100);
        QTest::newRow("given without account") << in << "none" << "Select the Bank/Cash account the loan money is paid from.";
        // The account holds 1000, so this asks for 0.006 too much: an excess of just over half a
        // cent is already refused.
        in.principal = 1000.006;
        QTest::newRow("given beyond the balance") << in << "cash"
                                                  << "Insufficient account balance.\n\nAccount: Cash\n";
        in = bank;
        // The remaining rows have no account, yet their messages are about the opening amounts: an
        // old loan is not asked for an account before these are checked.
        in.isOld = true;
        in.openingPaidInterest = -1;
        QTest::newRow("old, negative opening") << in << "none" << "Previously paid amounts cannot be negative.";
        in.openingPaidInterest = 0;
        // The loan is 12000, so the opening principal is over it by 0.006, again just more than
        // half a cent.
        in.openingPaidPrincipal = 12000.006;
        QTest::newRow("old, opening above the loan") << in << "none"
                                                     << "Previously paid principal cannot exceed the loan amount.";
        in.openingPaidPrincipal = 0;
        // Paid interest cannot be measured against the loan amount as paid principal is, so it has
        // the same fixed upper limit as the loan itself.
        in.openingPaidInterest = 1e15;
        QTest::newRow("old, opening interest beyond the largest")
            << in << "none" << "Previously paid interest cannot be more than 1,000,000,000,000.";
    }
    void refusesInput()
    {
        QFETCH(LoanService::LoanInput, input);
        QFETCH(QString, account);
        QFETCH(QString, message);
        const int cash = Lf::cashAccount(1000);
        input.depositAccountId = loanWritesAccountFor(account, cash);
        // Counted after the accounts are set up, so a posting made by that setup cannot be taken
        // for one of the refused loan.
        const int postings = Fx::postingCount();
        QString err;
        // Starts at -1, a value no row has, to show that a refused call leaves the caller's id
        // untouched.
        int id = -1;
        QVERIFY(!LoanService::createLoan(input, &id, &err));
        // Compares the start only, because the message about a short balance goes on with details
        // after the account name.
        QVERIFY2(err.startsWith(message), qPrintable(err));
        QCOMPARE(id, -1);
        QCOMPARE(Lf::loanRows("loans"), 0);
        QCOMPARE(Fx::postingCount(), postings);
    }

    // An old loan moves no money: what was repaid before is one opening payment, spread
    // over the plan at once.
    void oldLoanRecordsItsOpeningPayment()
    {
        const int cash = Lf::cashAccount(100);
        // 10000 over three months is 3333.33 for the first line; 10 % a year for three months is
        // 250 of interest, or 83.33 for the first line.
        LoanService::LoanInput in = Lf::bankLoanInput(cash, 10000, 10, 3);
        in.isOld = true;
        in.loanDate = QDate::currentDate().addDays(3); // an old loan may carry any date
        in.openingPaidPrincipal = 4000;
        in.openingPaidInterest = 100;
        const int postings = Fx::postingCount();
        const int id = Lf::createLoanOrZero(in);
        QVERIFY(id > 0);
        QCOMPARE(Fx::postingCount(), postings);
        // An account was passed in, yet 0 is stored: an old loan keeps no link to an account, as
        // no money reached one.
        QCOMPARE(loanWritesCount(QStringLiteral("SELECT deposit_account_id FROM loans WHERE id=?"), {id}), 0);
        // The total is 4000 + 100. In LIKE an underscore matches any character, so it is escaped
        // to demand a real one after "lnpay".
        QCOMPARE(loanWritesCount(QStringLiteral("SELECT COUNT(*) FROM loan_payments WHERE loan_id=? AND is_opening=1 "
                                                "AND account_id=0 AND total_amount=4100 AND reference='OPENING' "
                                                "AND firestore_id LIKE 'lnpay\\_%' ESCAPE '\\'"),
                                 {id}),
                 1);
        const QList<QVariantMap> plan = LoanService::listInstallments(id);
        QCOMPARE(plan.size(), 3);
        // Principal and interest are spread separately, each filling the first line before the
        // next: 4000 - 3333.33 leaves 666.67 and 100 - 83.33 leaves 16.67. Outstanding falls by
        // the principal alone, 10000 - 4000 = 6000.
        QCOMPARE(plan.at(0).value("principal_paid").toDouble(), 3333.33);
        QCOMPARE(plan.at(0).value("interest_paid").toDouble(), 83.33);
        QCOMPARE(plan.at(1).value("principal_paid").toDouble(), 666.67);
        QCOMPARE(plan.at(1).value("interest_paid").toDouble(), 16.67);
        QCOMPARE(LoanService::loanById(id).value("outstanding").toDouble(), 6000.0);

        // Amounts of half a cent or less count as nothing paid, so the loan is created without an
        // opening payment and not with an empty one.
        in.openingPaidPrincipal = 0.004;
        in.openingPaidInterest = 0.005;
        const int tiny = Lf::createLoanOrZero(in);
        QVERIFY(tiny > 0);
        QCOMPARE(loanWritesCount(QStringLiteral("SELECT COUNT(*) FROM loan_payments WHERE loan_id=?"), {tiny}), 0);
    }

    void plansWithoutTenure()
    {
        const int cash = Lf::cashAccount(0);
        LoanService::LoanInput in = Lf::bankLoanInput(cash, 900, 0, 6, QStringLiteral("None"));
        // A flexible loan uses its tenure only for the maturity date; it gets no installments.
        in.frequency = QStringLiteral("Flexible");
        const int flexible = Lf::createLoanOrZero(in);
        QVERIFY(flexible > 0);
        QCOMPARE(LoanService::loanById(flexible).value("maturity_date").toString(),
                 QDate::currentDate().addMonths(6).toString(Qt::ISODate));
        QCOMPARE(LoanService::listInstallments(flexible).size(), 0);
        // A one-time loan needs no tenure, unlike a monthly or weekly one: it gets a single line,
        // due on the first due date.
        in.frequency = QStringLiteral("One-time");
        in.tenureMonths = 0;
        in.firstDueDate = in.loanDate; // on the loan date itself is allowed
        const int oneTime = Lf::createLoanOrZero(in);
        QVERIFY(oneTime > 0);
        const QList<QVariantMap> plan = LoanService::listInstallments(oneTime);
        QCOMPARE(plan.size(), 1);
        QCOMPARE(plan.first().value("due_date").toString(), in.loanDate.toString(Qt::ISODate));
    }

    void writesNeedABranchAndTheRight()
    {
        const int cash = Lf::cashAccount(0);
        const int id = Lf::createLoanOrZero(Lf::bankLoanInput(cash));
        QVERIFY(id > 0);
        const QString noBranch = QStringLiteral("Select a branch before changing loans.");
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QString err;
        // An empty input would fail other checks as well, so getting this message shows that the
        // branch is checked before the input.
        QVERIFY(!LoanService::createLoan(LoanService::LoanInput(), nullptr, &err));
        QCOMPARE(err, noBranch);
        QVERIFY(!LoanService::updateLoanInfo(id, QString(), QString(), QString(), QString(), &err));
        QCOMPARE(err, noBranch);
        QVERIFY(!LoanService::deleteLoan(id, &err));
        QCOMPARE(err, noBranch);
        QVERIFY(!LoanService::addRepayment(Lf::repaymentOf(id, cash, 10, 0), nullptr, &err));
        QCOMPARE(err, noBranch);
        // Must be switched back before the checks of rights below, or the refusal for the missing
        // branch would come first and hide them.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));

        // A cashier sees the accounts but changes no loan.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("cashier"), Fx::world().mainBranch);
        QVERIFY(!LoanService::createLoan(Lf::bankLoanInput(cash), nullptr, &err));
        QCOMPARE(err, QStringLiteral("You do not have permission to create in the accounts module."));
        QVERIFY(!LoanService::updateLoanInfo(id, QStringLiteral("X"), QString(), QString(), QString(), &err));
        QCOMPARE(err, QStringLiteral("You do not have permission to edit in the accounts module."));
        QVERIFY(!LoanService::deleteLoan(id, &err));
        QCOMPARE(err, QStringLiteral("You do not have permission to delete in the accounts module."));
        // A repayment asks for the right to create and not to edit, although it belongs to an
        // existing loan.
        QVERIFY(!LoanService::addRepayment(Lf::repaymentOf(id, cash, 10, 0), nullptr, &err));
        QCOMPARE(err, QStringLiteral("You do not have permission to create in the accounts module."));
        // The messages alone do not prove that nothing was written, so the rows and the lender's
        // name are checked too.
        QCOMPARE(Lf::loanRows("loans"), 1);
        QCOMPARE(Lf::loanRows("loan_payments"), 0);
        QCOMPARE(LoanService::loanById(id).value("lender_name").toString(), QStringLiteral("City Bank"));
    }

    void editsTheDescriptiveFieldsOnly()
    {
        const int cash = Lf::cashAccount(0);
        const int id = Lf::createLoanOrZero(Lf::bankLoanInput(cash));
        QString err;
        // The spaces around each value are there to be trimmed; the exact comparisons below fail
        // if one is left.
        QVERIFY2(LoanService::updateLoanInfo(id, QStringLiteral("  Eastern Bank "), QStringLiteral(" Gulshan "),
                                             QStringLiteral(" EB-1 "), QStringLiteral(" renewed "), &err),
                 qPrintable(err));
        const QVariantMap loan = LoanService::loanById(id);
        QCOMPARE(loan.value("lender_name").toString(), QStringLiteral("Eastern Bank"));
        QCOMPARE(loan.value("contact").toString(), QStringLiteral("Gulshan"));
        QCOMPARE(loan.value("loan_account_no").toString(), QStringLiteral("EB-1"));
        QCOMPARE(loan.value("notes").toString(), QStringLiteral("renewed"));
        QCOMPARE(loan.value("principal").toDouble(), 12000.0);
        // Saving again without a change still counts as saved.
        QVERIFY(LoanService::updateLoanInfo(id, QStringLiteral("Eastern Bank"), QStringLiteral("Gulshan"),
                                            QStringLiteral("EB-1"), QStringLiteral("renewed"), &err));
        // The lender is checked after trimming, so spaces alone count as empty. The other three
        // fields are empty here too, but the message names only the lender.
        QVERIFY(!LoanService::updateLoanInfo(id, QStringLiteral("  "), QString(), QString(), QString(), &err));
        QCOMPARE(err, QStringLiteral("Enter the bank / lender name."));

        // The loan belongs to the main branch, so from here it must look as if it did not exist.
        // Edit and delete word this differently, and both texts are fixed here.
        QVERIFY(BranchContext::instance().setCurrentBranch(Fx::world().otherBranch));
        QVERIFY(!LoanService::updateLoanInfo(id, QStringLiteral("Other"), QString(), QString(), QString(), &err));
        QCOMPARE(err, QStringLiteral("Loan not found in the current branch."));
        QVERIFY(!LoanService::deleteLoan(id, &err));
        QCOMPARE(err, QStringLiteral("Loan not found."));
    }

    void deletingALoanReversesItsMoney()
    {
        const int cash = Lf::cashAccount(500);
        const int taken = Lf::createLoanOrZero(Lf::bankLoanInput(cash, 2000, 0, 2, QStringLiteral("None")));
        QVERIFY(taken > 0);
        QString err;
        QVERIFY2(LoanService::deleteLoan(taken, &err), qPrintable(err));
        // Deleting posts an opposite entry and does not erase the first one: 500 + 2000 - 2000
        // gives the 500 checked below. The reference holds the loan's id, since the loan row is
        // gone afterwards.
        QCOMPARE(loanWritesCount(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type='Loan Reversal' "
                                                "AND debit=2000 AND reference='LOAN-1-DEL' "
                                                "AND description='Loan deleted — City Bank (LN-D-0001)'")),
                 1);
        QCOMPARE(Fx::dm().getAccountBalance(cash), 500.0);
        QCOMPARE(Lf::loanRows("loans"), 0);
        QCOMPARE(Lf::loanRows("loan_installments"), 0);

        // A loan given comes back in, whatever the account holds now. The deleted loan's
        // number is not given again.
        const int given = Lf::createLoanOrZero(Lf::givenLoanInput(cash, 500));
        QCOMPARE(LoanService::loanById(given).value(QStringLiteral("loan_no")).toString(), QStringLiteral("LN-D-0002"));
        // The loan took the whole 500: lending the exact balance is allowed, and the later credit
        // must work from an account at 0.
        QCOMPARE(Fx::dm().getAccountBalance(cash), 0.0);
        QVERIFY2(LoanService::deleteLoan(given, &err), qPrintable(err));
        QCOMPARE(Fx::dm().getAccountBalance(cash), 500.0);
    }

    void loanTakenNeedsItsPrincipalBackToDelete()
    {
        const int cash = Lf::cashAccount(0);
        const int id = Lf::createLoanOrZero(Lf::bankLoanInput(cash, 1000, 0, 1, QStringLiteral("None")));
        // The loan brought in 1000 and 400 of it is spent, so the account holds 600 and cannot
        // give the 1000 back.
        Fx::Posting spent;
        spent.account = cash;
        spent.debit = 400;
        spent.reference = QStringLiteral("SPENT");
        QVERIFY(Fx::addPosting(spent) > 0);
        const int postings = Fx::postingCount();
        QString err;
        QVERIFY(!LoanService::deleteLoan(id, &err));
        QVERIFY2(err.startsWith(QLatin1String("Insufficient account balance.")), qPrintable(err));
        QCOMPARE(Fx::postingCount(), postings);
        // The refusal must come before any part of the loan is removed, so its one installment is
        // still there.
        QCOMPARE(Lf::loanRows("loan_installments"), 1);
    }

    void oldLoanDeletesWithoutPosting()
    {
        const int cash = Lf::cashAccount(50);
        LoanService::LoanInput in = Lf::bankLoanInput(cash, 3000, 0, 3, QStringLiteral("None"));
        in.isOld = true;
        // The opening payment gives the loan a row in loan_payments, so the deletion has one to
        // clear from that table as well.
        in.openingPaidPrincipal = 1000;
        const int id = Lf::createLoanOrZero(in);
        const int postings = Fx::postingCount();
        QString err;
        QVERIFY2(LoanService::deleteLoan(id, &err), qPrintable(err));
        QCOMPARE(Fx::postingCount(), postings);
        QCOMPARE(Lf::loanRows("loans") + Lf::loanRows("loan_installments") + Lf::loanRows("loan_payments"), 0);
    }

    // A failure late in the write leaves nothing of it: no loan, plan, opening payment,
    // posting or outbox row.
    void failedCreationLeavesNothing_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("old");
        QTest::newRow("installment") << "loan_installments" << false;
        // Each row blocks a different table of the write, so the failure comes after a different
        // amount of work. The opening payment needs an old loan, and the posting needs a new one,
        // as neither kind writes the other's row.
        QTest::newRow("posting") << "account_transactions" << false;
        QTest::newRow("outbox row of the posting") << "sync_outbox" << false;
        QTest::newRow("opening payment") << "loan_payments" << true;
    }
    void failedCreationLeavesNothing()
    {
        QFETCH(QString, table);
        QFETCH(bool, old);
        const int cash = Lf::cashAccount(100);
        LoanService::LoanInput in = Lf::bankLoanInput(cash, 3000, 5, 3);
        in.isOld = old;
        in.openingPaidPrincipal = old ? 500 : 0;
        const int postings = Fx::postingCount();
        const int outbox = Fx::outboxCount();
        // RAISE(ABORT) undoes only the statement that fails and leaves earlier ones of the same
        // transaction in place, so the tables end up empty only if createLoan rolls back itself.
        // The table name is put in with arg() because SQL cannot bind a name. A TEMP trigger is
        // seen only by the connection that made it, so the service must write through the same
        // one.
        QVERIFY(Fx::exec(QStringLiteral("CREATE TEMP TRIGGER loan_writes_block BEFORE INSERT ON %1 "
                                        "BEGIN SELECT RAISE(ABORT, 'held by the test'); END")
                             .arg(table)));
        QString err;
        const bool ok = LoanService::createLoan(in, nullptr, &err);
        // Dropped before the result is checked: a failed check returns at once and would leave the
        // trigger to block the inserts of later tests.
        QVERIFY(Fx::exec(QStringLiteral("DROP TRIGGER loan_writes_block")));
        QVERIFY(!ok);
        // Shows that the trigger caused the failure. Without this, a refusal by an earlier check
        // would leave the tables just as empty and the test would pass for the wrong reason.
        QVERIFY2(err.contains(QLatin1String("held by the test")), qPrintable(err));
        QCOMPARE(Lf::loanRows("loans") + Lf::loanRows("loan_installments") + Lf::loanRows("loan_payments"), 0);
        QCOMPARE(Fx::postingCount(), postings);
        QCOMPARE(Fx::outboxCount(), outbox);
        QCOMPARE(Fx::dm().getAccountBalance(cash), 100.0);
    }

    void failedDeletionChangesNothing()
    {
        const int cash = Lf::cashAccount(100);
        const int id = Lf::createLoanOrZero(Lf::bankLoanInput(cash, 3000, 5, 3));
        const int postings = Fx::postingCount();
        // Blocks the loan's own row, so a reversal posting or the removal of installments done
        // before it must be undone with it.
        QVERIFY(Fx::exec(QStringLiteral("CREATE TEMP TRIGGER loan_writes_keep BEFORE DELETE ON loans "
                                        "BEGIN SELECT RAISE(ABORT, 'kept by the test'); END")));
        QString err;
        const bool ok = LoanService::deleteLoan(id, &err);
        QVERIFY(Fx::exec(QStringLiteral("DROP TRIGGER loan_writes_keep")));
        QVERIFY(!ok);
        QVERIFY2(err.contains(QLatin1String("kept by the test")), qPrintable(err));
        QCOMPARE(Fx::postingCount(), postings);
        QCOMPARE(Lf::loanRows("loan_installments"), 3);
        // 100 + 3000: the money of the loan is still in the account, so no reversal was kept.
        QCOMPARE(Fx::dm().getAccountBalance(cash), 3100.0);
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the moc code for it has to be included below,
// after the class is complete.
ORVANE_TEST_MAIN(TstLoanWrites)
#include "tst_loanwrites.moc"
