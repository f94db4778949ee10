// Expenses through the companion facade: save, edit and delete net to zero on the paying
// account, the lists are the current branch's, and expenses of loan repayments stay as the
// loan wrote them.

#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "support/testmain.h"

#include <QtTest>

using namespace CompanionFixture;

namespace {

// A record that passes the checks as it stands, so a test can spoil or change one key and know
// that this key caused the result. An id of 0 saves a new expense; any other id edits the one it
// names.
QVariantMap expenseRecord(const QString& title, double amount, int accountId, int id = 0)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("category"), QStringLiteral("Utilities")},
            {QStringLiteral("amount"), amount},
            {QStringLiteral("expense_date"), QStringLiteral("2026-03-04")},
            {QStringLiteral("payment_method"), QStringLiteral("Cash")},
            {QStringLiteral("notes"), QString()},
            {QStringLiteral("account_id"), accountId}};
}

// Money out minus money in of the expense postings on the account.
double expenseNet(int accountId)
{
    // SUM over no rows is NULL, so COALESCE turns an account without postings into 0. The EXP-
    // filter keeps the float out of the figure. An expense of 300 that is later given back counts
    // 0, whether its entry is reversed or removed.
    return scalar(QStringLiteral("SELECT COALESCE(SUM(debit),0)-COALESCE(SUM(credit),0) FROM account_transactions "
                                 "WHERE account_id=? AND reference LIKE 'EXP-%'"),
                  {accountId})
        .toDouble();
}

// Ids are compared across branches, so this is the right expense only straight after the insert or
// save that is meant. On an empty table MAX gives NULL, which reads as 0.
int lastExpenseId()
{
    return scalar(QStringLiteral("SELECT MAX(id) FROM expenses")).toInt();
}

} // namespace

// Each test starts with two accounts in branch 3 that hold 1000 each. Saving and deleting answer
// with a bool and leave the reason in lastError, so a test reads that text right after the call,
// before another call can replace it.
class TstMobileBridgeExpenses : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        m_cash = addAccount(QStringLiteral("Cash"), 3);
        m_bank = addAccount(QStringLiteral("Bank"), 3);
        QString error;
        // Expenses are checked against the account's balance, so both accounts need money before
        // anything can be saved. The account id in the reference keeps the two floats apart.
        for (int account : {m_cash, m_bank})
            QVERIFY2(dm().linkPaymentToAccount(account, 1000, true, QStringLiteral("Sell"), QStringLiteral("float"),
                                               QStringLiteral("Cash"), QStringLiteral("F-%1").arg(account),
                                               QStringLiteral("F"), &error),
                     qPrintable(error));
    }
    // Releases the environment before init constructs the next one, so two never exist at the same
    // time.
    void cleanup() { m_env.reset(); }

    void saveEditAndDeleteNetToZero()
    {
        MobileBridge bridge;
        QVERIFY2(bridge.saveExpense(expenseRecord(QStringLiteral("Electricity"), 300, m_cash)),
                 qPrintable(bridge.lastError()));
        const int id = lastExpenseId();
        // The postings and the balance are checked separately: 300 went out under an EXP-
        // reference, and the account really fell from 1000 to 700.
        QCOMPARE(expenseNet(m_cash), 300.0);
        QCOMPARE(dm().getAccountBalance(m_cash), 700.0);
        const QString firestoreId = scalar(QStringLiteral("SELECT firestore_id FROM expenses WHERE id=?"), {id}).toString();
        QVERIFY(firestoreId.startsWith(QStringLiteral("exp_")));

        // Moved to another account and raised: the first account gets its 300 back.
        QVERIFY2(bridge.saveExpense(expenseRecord(QStringLiteral("Electricity bill"), 450, m_bank, id)),
                 qPrintable(bridge.lastError()));
        QCOMPARE(expenseNet(m_cash), 0.0);
        QCOMPARE(expenseNet(m_bank), 450.0);
        // An edit keeps the identity given at the first save. A new one would make the edited
        // expense a different record in the sync outbox.
        QCOMPARE(scalar(QStringLiteral("SELECT firestore_id FROM expenses WHERE id=?"), {id}).toString(), firestoreId);

        // Called after the move, so the 450 has to go back to the bank account. The cash account
        // was already settled by the edit and must stay at 1000.
        QVERIFY2(bridge.deleteExpense(id), qPrintable(bridge.lastError()));
        QCOMPARE(expenseNet(m_cash), 0.0);
        QCOMPARE(expenseNet(m_bank), 0.0);
        QCOMPARE(dm().getAccountBalance(m_cash), 1000.0);
        QCOMPARE(dm().getAccountBalance(m_bank), 1000.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM expenses")), 0);
        // One identity for the upsert and the delete that follows it.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT record_id) FROM sync_outbox WHERE record_type='expenses'")),
                 1);
        // The delete must be queued under the id read after the first save. The expense row is
        // gone by then, so that id has to be taken from it before it is removed.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='expenses' AND record_id=? "
                                      "AND operation='delete'"),
                       {firestoreId}),
                 1);
        QCOMPARE(bridge.lastError(), QString());
    }

    // 300 + the 1000 coming back covers 1200 on the same account; another account needs it all.
    void anEditIsCheckedAgainstTheBalanceItMeets()
    {
        // The old amount is returned before the new one is tested. Rent of 700 leaves 300, so
        // raising it to 1000 works because 300 + 700 = 1000. The balance is then 0, and 0 + 1000
        // does not cover 1200, so the last edit is refused and the postings stay at 1000.
        MobileBridge bridge;
        QVERIFY2(bridge.saveExpense(expenseRecord(QStringLiteral("Rent"), 700, m_cash)), qPrintable(bridge.lastError()));
        const int id = lastExpenseId();
        QVERIFY2(bridge.saveExpense(expenseRecord(QStringLiteral("Rent"), 1000, m_cash, id)),
                 qPrintable(bridge.lastError()));
        QVERIFY(!bridge.saveExpense(expenseRecord(QStringLiteral("Rent"), 1200, m_cash, id)));
        QVERIFY(bridge.lastError().contains(QStringLiteral("nsufficient"), Qt::CaseInsensitive));
        QCOMPARE(expenseNet(m_cash), 1000.0);
    }

    void loanRepaymentExpensesStayAsTheLoanWroteThem()
    {
        // Inserted with plain SQL, so it has no EXP- posting. The LOAN-PAY- text in the notes is
        // what marks it as part of a loan repayment.
        QVERIFY(exec(QStringLiteral("INSERT INTO expenses (title, amount, expense_date, payment_method, notes, "
                                    "account_id, branch_id) VALUES ('Loan interest', 50, '2026-03-01', 'Cash', "
                                    "'LOAN-PAY-7', ?, 3)"),
                     {m_cash}));
        const int id = lastExpenseId();
        MobileBridge bridge;
        QVERIFY(!bridge.deleteExpense(id));
        QCOMPARE(bridge.lastError(),
                 QStringLiteral("This expense belongs to a loan repayment. Delete it from Loan Management."));
        // The record sent here has empty notes, so the refusal must come from the notes of the
        // stored row. Clearing them in an edit does not free the expense.
        QVERIFY(!bridge.saveExpense(expenseRecord(QStringLiteral("Loan interest"), 80, m_cash, id)));
        QCOMPARE(bridge.lastError(),
                 QStringLiteral("This expense belongs to a loan repayment. Change it from Loan Management."));
        // The marker is refused on a new expense too, so an ordinary expense cannot be saved as
        // one that belongs to a loan.
        QVariantMap marked = expenseRecord(QStringLiteral("Fake"), 10, m_cash);
        marked.insert(QStringLiteral("notes"), QStringLiteral("LOAN-PAY-9"));
        QVERIFY(!bridge.saveExpense(marked));
        QCOMPARE(scalar(QStringLiteral("SELECT amount FROM expenses WHERE id=?"), {id}).toDouble(), 50.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM expenses")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference LIKE 'EXP-%'")), 0);
    }

    // Each row replaces one key of a good record. The rows are built before init has run, so ids
    // that do not exist yet are written as -1 for an account and -2 for an expense, and refusals()
    // turns them into real ones.
    void refusals_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("Enter a title, a positive amount, a valid date, an enabled payment "
                                               "method, and an active account.");
        QTest::newRow("blank title") << "title" << QVariant(QStringLiteral("  ")) << invalid;
        QTest::newRow("zero amount") << "amount" << QVariant(0.0) << invalid;
        QTest::newRow("not a date") << "expense_date" << QVariant(QStringLiteral("04/03/2026")) << invalid;
        QTest::newRow("switched-off method") << "payment_method" << QVariant(QStringLiteral("Card")) << invalid;
        // Cheque is not switched off in this test; it is refused because expenses do not accept
        // it.
        QTest::newRow("not an expense method") << "payment_method" << QVariant(QStringLiteral("Cheque")) << invalid;
        QTest::newRow("no account") << "account_id" << QVariant(0) << invalid;
        QTest::newRow("another branch's account") << "account_id" << QVariant(-1)
                                                  << QStringLiteral("Select an active payment account.");
        QTest::newRow("another branch's expense") << "id" << QVariant(-2) << QStringLiteral("Expense not found.");
    }
    void refusals()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, message);
        dm().setPaymentMethodEnabled(QStringLiteral("Card"), false);
        QVariantMap record = expenseRecord(QStringLiteral("Tea"), 20, m_cash);
        // Creates an account that exists but belongs to branch 2, so the refusal is about the
        // branch and not about an unknown id.
        if (value == QVariant(-1))
            value = addAccount(QStringLiteral("North cash"), 2);
        // Likewise a real expense of branch 2. The answer is the same "not found", which does not
        // reveal that it exists elsewhere.
        if (value == QVariant(-2)) {
            QVERIFY(exec(QStringLiteral("INSERT INTO expenses (title, amount, expense_date, payment_method, account_id, "
                                        "branch_id) VALUES ('North', 5, '2026-03-01', 'Cash', 0, 2)")));
            value = lastExpenseId();
        }
        // insert replaces the value under an existing key, so the record keeps its other good
        // fields.
        record.insert(key, value);
        MobileBridge bridge;
        QVERIFY(!bridge.saveExpense(record));
        QCOMPARE(bridge.lastError(), message);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference LIKE 'EXP-%'")), 0);
    }

    // A page is what the screen asks for, from one row up to 100,000: a long history is
    // not cut at a thousand rows.
    void aPageIsAsLongAsAsked()
    {
        const int branch = DatabaseManager::instance().currentBranchId();
        // The recursive query makes 1205 rows in one statement, more than a thousand, without 1205
        // saves through the facade.
        QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k+1 FROM n WHERE k<1205) "
                                    "INSERT INTO expenses (title, amount, expense_date, payment_method, account_id, "
                                    "branch_id) SELECT 'Tea ' || k, 10, '2026-03-01', 'Cash', 0, ? FROM n"),
                     {branch}));
        MobileBridge bridge;
        QCOMPARE(bridge.expenseRows(QString(), 5000).size(), 1205);
        // Skipping 100 leaves 1105 rows, enough to fill a page of 1100.
        QCOMPARE(bridge.expenseRows(QString(), 1100, 100).size(), 1100);
        // Sizes below one are raised to one row, and a negative offset still returns a row.
        // Without a size the page is 25 rows, while the count ignores paging.
        QCOMPARE(bridge.expenseRows(QString(), 0).size(), 1);
        QCOMPARE(bridge.expenseRows(QString(), -4, -9).size(), 1);
        QCOMPARE(bridge.expenseRows().size(), 25);
        QCOMPARE(bridge.expenseCount(), 1205);
    }

    void listsAreTheCurrentBranchs()
    {
        // The latest date and a large amount on purpose: if branch 2 leaked in, this row would
        // head the list and add 999 to the total.
        QVERIFY(exec(QStringLiteral("INSERT INTO expenses (title, amount, expense_date, payment_method, account_id, "
                                    "branch_id) VALUES ('North rent', 999, '2026-03-09', 'Cash', 0, 2)")));
        MobileBridge bridge;
        QVERIFY(bridge.saveExpense(expenseRecord(QStringLiteral("Tea"), 20, m_cash)));
        // Saved second but dated a day later, so it must come first. The two expenses of the same
        // day follow with the later saved one ahead: Paper, Tea again, Tea.
        QVariantMap later = expenseRecord(QStringLiteral("Paper"), 30, m_cash);
        later.insert(QStringLiteral("expense_date"), QStringLiteral("2026-03-05"));
        QVERIFY(bridge.saveExpense(later));
        QVERIFY(bridge.saveExpense(expenseRecord(QStringLiteral("Tea again"), 15, m_cash)));

        const QVariantList rows = bridge.expenseRows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Paper"));
        QCOMPARE(rows.at(1).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Tea again"));
        QCOMPARE(rows.at(1).toMap().value(QStringLiteral("account_name")).toString(), QStringLiteral("Cash"));
        QCOMPARE(bridge.expenseRows(QString(), 1, 2).size(), 1);
        QCOMPARE(bridge.expenseCount(), 3);
        // 20 + 30 + 15 = 65. The search for "tea" ignores case and finds two of the three, 20 + 15
        // = 35.
        QCOMPARE(bridge.expenseTotal(), 65.0);
        QCOMPARE(bridge.expenseCount(QStringLiteral("tea")), 2);
        QCOMPARE(bridge.expenseTotal(QStringLiteral("tea")), 35.0);

        // Without a current branch the lists give empty results and zeros, so lastError is what
        // tells this apart from a branch that has no expenses.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(bridge.expenseRows().isEmpty());
        QCOMPARE(bridge.expenseCount(), 0);
        QCOMPARE(bridge.expenseTotal(), 0.0);
        QCOMPARE(bridge.lastError(), QStringLiteral("Select a branch before viewing expenses."));
        QVERIFY(!bridge.saveExpense(expenseRecord(QStringLiteral("Tea"), 20, m_cash)));
        QCOMPARE(bridge.lastError(), QStringLiteral("Select an authorized branch before making financial changes."));
        // The id is that of a stored expense, so the refusal comes from the missing branch and not
        // from a failed lookup.
        QVERIFY(!bridge.deleteExpense(lastExpenseId()));
        QCOMPARE(bridge.lastError(), QStringLiteral("Select an authorized branch before making financial changes."));
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
    }

    void rightsComeFirst()
    {
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        MobileBridge bridge;
        QVERIFY(!bridge.saveExpense(expenseRecord(QStringLiteral("Tea"), 20, m_cash)));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to create expenses."));
        // The id decides which right is asked for: 0 needs the right to create, 5 the right to
        // edit. No expense 5 exists, so the right is checked before the expense is looked up, and
        // the delete below shows the same.
        QVERIFY(!bridge.saveExpense(expenseRecord(QStringLiteral("Tea"), 20, m_cash, 5)));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to edit expenses."));
        QVERIFY(!bridge.deleteExpense(5));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to delete expenses."));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    // Both ids belong to the environment that init has just built and change meaning with the next
    // one.
    int m_cash = 0;
    int m_bank = 0;
};

ORVANE_TEST_MAIN(TstMobileBridgeExpenses)
#include "tst_mobilebridgeexpenses.moc"
