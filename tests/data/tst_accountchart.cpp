/*
 * Runs AccountChart against a real test database and checks the outcome by reading the tables back
 * with SQL. Most tests seed accounts and postings through the fixture, call AccountChart, then
 * compare the returned error, the stored rows, the balance and the sync outbox. The fixture's own
 * rows do not enter the outbox, so the outbox counts are absolute numbers that depend on the reset
 * before each test. Refused calls are checked as closely as successful ones: they must leave no
 * posting, link or outbox row behind.
 */
#include "accountsfixture.h"
#include "data/money/accountchart.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace AccountsFixture;

namespace {

// Takes the newest outbox row of this type and operation, since one test can queue several. A
// payload that is empty or not JSON gives an empty object, so the caller's comparison fails on a
// missing value instead of crashing.
QJsonObject chartOutboxPayload(const QString& recordType, const QString& operation = QStringLiteral("upsert"))
{
    return QJsonDocument::fromJson(scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type=? "
                                                         "AND operation=? ORDER BY id DESC LIMIT 1"),
                                          {recordType, operation})
                                       .toString()
                                       .toUtf8())
        .object();
}

// The sub-type and account number are padded with blanks on purpose, so that a test reading them
// back also proves that they are trimmed on saving.
QVariantMap chartFields(const QString& name, const QString& type = QStringLiteral("Asset"))
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("account_type"), type},
            {QStringLiteral("sub_type"), QStringLiteral(" Cash ")},
            {QStringLiteral("account_number"), QStringLiteral(" 001 ")},
            {QStringLiteral("note"), QString()}};
}

} // namespace

class TstAccountChart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init() { QVERIFY(reset()); }

    // Each row gives an account's type, name and sub-type before the chart is brought up to date,
    // then the type and sub-type expected afterwards.
    void legacyTypesMoveToTheCurrentChart_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("subType");
        QTest::addColumn<QString>("endType");
        QTest::addColumn<QString>("endSubType");
        // With an old type the name decides where the account goes: "Loan" in it makes this one a
        // liability, while the savings account below becomes an asset.
        QTest::newRow("legacy loan") << "Current" << "Bank Loan" << "" << "Liability" << "Business Loan";
        QTest::newRow("legacy savings") << "Saving Account" << "DBBL Savings" << "" << "Asset" << "Bank";
        // The type changes but a sub-type that is already filled in stays: "Petty" is not replaced
        // by "Cash".
        QTest::newRow("legacy cash keeps its sub-type") << "cash" << "Drawer" << "Petty" << "Asset" << "Petty";
        // A sub-type made of blanks counts as empty and is filled in.
        QTest::newRow("equity blank") << "Equity" << "Capital" << "  " << "Equity" << "Owner Capital";
        // For equity the type outweighs the name: "Loan" in the name does not turn this into a
        // business loan.
        QTest::newRow("equity loan from owner") << "Equity" << "Loan from owner" << "" << "Equity" << "Owner Capital";
        QTest::newRow("asset cash box") << "Asset" << "Cash box" << "" << "Asset" << "Cash";
        QTest::newRow("asset bank") << "Asset" << "City Bank" << "" << "Asset" << "Bank";
        // A current type is never changed by the name, but the empty sub-type is still filled from
        // it.
        QTest::newRow("income named loan") << "Income" << "Loan Interest" << "" << "Income" << "Business Loan";
    }

    void legacyTypesMoveToTheCurrentChart()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QString, subType);
        QFETCH(QString, endType);
        QFETCH(QString, endSubType);
        // The old type must be in the type list too, or the check that it has left the list would
        // prove nothing. Types that are already there are ignored.
        QVERIFY(exec(QStringLiteral("INSERT OR IGNORE INTO account_types(name) VALUES (?)"), {type}));
        const int id = addAccount(name, 0, 0.0, type);
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET sub_type=? WHERE id=?"), {subType, id}));
        AccountChart::ensureAccountChart();
        QCOMPARE(scalar(QStringLiteral("SELECT account_type FROM accounts WHERE id=?"), {id}).toString(), endType);
        QCOMPARE(scalar(QStringLiteral("SELECT sub_type FROM accounts WHERE id=?"), {id}).toString(), endSubType);
        // lower() catches the old names in whatever case they were stored.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_types WHERE lower(name) IN "
                                       "('current','saving account','cash')"))
                     .toInt(),
                 0);
        // Bringing the chart up to date changes local rows without queuing them for sync.
        QCOMPARE(outboxCount(), 0);
    }

    void baseTypesAndIdentityIndexExist()
    {
        // Two base types are removed and the chart is ensured twice: the first call has to put
        // them back, and the second must not add them again. That is why the count below is
        // exactly 1 and not merely above zero.
        QVERIFY(exec(QStringLiteral("DELETE FROM account_types WHERE name IN ('Income','Expense')")));
        AccountChart::ensureAccountChart();
        AccountChart::ensureAccountChart();
        const QStringList names = AccountChart::accountTypeNames();
        for (const char* base : {"Asset", "Liability", "Equity", "Income", "Expense"})
            QCOMPARE(names.count(QLatin1String(base)), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='idx_accounts_firestore'")).toInt(),
                 1);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE "
                                       "name='idx_acctx_account_branch_type'"))
                     .toInt(),
                 1);
    }

    // The ledger's type filter lists each type the account (or the whole branch) posted,
    // once, in order, without empty types or another branch's, one index seek per type.
    void storedTypesAreWalkedOffTheIndex()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        const int bank = addAccount(QStringLiteral("Bank"));
        // Repeated types, an empty one and a "Purchase" that is turned into NULL further down: the
        // list must hold each name once and leave out both the empty text and the NULL.
        for (const char* type : {"Sell", "Expense", "Sell", "", "Purchase", "Sell"})
            addPosting({.account = cash, .credit = 5.0, .type = QLatin1String(type)});
        addPosting({.account = bank, .credit = 5.0, .type = QStringLiteral("Deposit")});
        addPosting({.account = bank, .credit = 5.0, .type = QStringLiteral("Zakat"), .branch = world().otherBranch});
        QVERIFY(exec(QStringLiteral("UPDATE account_transactions SET type=NULL WHERE type='Purchase'")));
        // Created after the seeding, so the statements it sees are those of the two lookups below.
        StatementCounter counter(dm().database());
        QVERIFY(counter.isAttached());
        QCOMPARE(AccountChart::storedAccountTransactionTypes(cash), (QStringList{QStringLiteral("Expense"),
                                                                                 QStringLiteral("Sell")}));
        // Account 0 stands for the whole branch. Bank's "Deposit" joins the list, while "Zakat",
        // posted in the other branch, stays out.
        QCOMPARE(AccountChart::storedAccountTransactionTypes(0),
                 (QStringList{QStringLiteral("Deposit"), QStringLiteral("Expense"), QStringLiteral("Sell")}));
        // In SQLite's query plans SCAN means walking a whole table or index, while SEARCH is a
        // seek. A plan that mentions DISTINCT would mean that the duplicates were read and then
        // sorted out, so the cost would grow with the number of postings.
        const QString plans = counter.plans(dm().database(), QStringLiteral("FROM account_transactions"));
        QVERIFY2(!plans.contains(QLatin1String("SCAN account_transactions")) && !plans.contains(QLatin1String("DISTINCT")),
                 qPrintable(plans));
    }

    void newAccountPostsItsOpeningAndQueuesBoth()
    {
        QString error;
        const int id = AccountChart::createAccount(chartFields(QStringLiteral(" Cash ")), 1000.0, &error);
        QVERIFY2(id > 0, qPrintable(error));
        // Joins the three columns so that one comparison covers them all. The blanks around each
        // value are gone, and a NULL in any of them would make the whole text NULL.
        QCOMPARE(scalar(QStringLiteral("SELECT name || '|' || sub_type || '|' || account_number FROM accounts "
                                       "WHERE id=?"),
                        {id})
                     .toString(),
                 QStringLiteral("Cash|Cash|001"));
        // The opening of an asset account is a credit, the side that raises the balance here.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=? "
                                       "AND type='Opening Balance' AND credit=1000 AND debit=0"),
                        {id})
                     .toInt(),
                 1);
        // The opening counts once. Had it also been kept as a stored balance that is added on top,
        // this would read 2000.
        QCOMPARE(dm().getAccountBalance(id), 1000.0);
        QCOMPARE(outboxCount(QStringLiteral("accounts")), 1);
        QCOMPARE(outboxCount(QStringLiteral("account_transactions")), 1);
        const QJsonObject account = chartOutboxPayload(QStringLiteral("accounts"));
        // The account gets its sync identity when it is created, and the payload names the branch
        // by code and uuid as well.
        QVERIFY(account.value(QStringLiteral("firestore_id")).toString().startsWith(QStringLiteral("acc_")));
        QVERIFY(!account.value(QStringLiteral("branch_code")).toString().isEmpty());
        QVERIFY(!account.value(QStringLiteral("branch_uuid")).toString().isEmpty());
        QCOMPARE(chartOutboxPayload(QStringLiteral("account_transactions")).value(QStringLiteral("type")).toString(),
                 QStringLiteral("Opening Balance"));
    }

    void zeroOpeningPostsNothing()
    {
        // No opening row is written for a zero amount, yet the account itself is still queued for
        // sync.
        const int id = AccountChart::createAccount(chartFields(QStringLiteral("Wallet")), 0.0);
        QVERIFY(id > 0);
        QCOMPARE(postingCount(), 0);
        QCOMPARE(outboxCount(QStringLiteral("accounts")), 1);
    }

    void failedOpeningLeavesNoAccount()
    {
        // Makes the second half of createAccount fail, after the account itself has been accepted.
        // RAISE(ABORT) undoes just the failing statement, so the account row disappears only if
        // createAccount rolls back its whole transaction.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER refuse_opening BEFORE INSERT ON account_transactions "
                                    "BEGIN SELECT RAISE(ABORT, 'opening refused'); END")));
        QString error;
        const int id = AccountChart::createAccount(chartFields(QStringLiteral("Cash")), 500.0, &error);
        // Dropped before the first check, because a failing QCOMPARE returns from the function at
        // once and would leave the trigger in place for the tests that follow.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER refuse_opening")));
        QCOMPARE(id, 0);
        // The database's own message reaches the caller.
        QVERIFY2(error.contains(QStringLiteral("opening refused")), qPrintable(error));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM accounts")).toInt(), 0);
        QCOMPARE(outboxCount(), 0);
    }

    void openingRewriteKeepsTheFirstRow()
    {
        const int id = addAccount(QStringLiteral("Cash"));
        // Two opening rows for one account, with fixed ids and sync ids so that the checks below
        // can tell which one was kept.
        QVERIFY(exec(QStringLiteral("INSERT INTO account_transactions (id, account_id, transaction_time, type, credit, "
                                    "debit, branch_id, firestore_id) VALUES "
                                    "(7, ?, '2024-01-01 09:00:00', 'Opening Balance', 100, 0, ?, 'atx-seven'), "
                                    "(9, ?, '2024-01-02 09:00:00', 'Opening Balance', 50, 0, ?, 'atx-nine')"),
                     {id, world().mainBranch, id, world().mainBranch}));
        // The form shows the sum of the opening rows, 100 + 50 = 150.
        QCOMPARE(AccountChart::accountForEdit(id).value(QStringLiteral("opening")).toDouble(), 150.0);
        QString error;
        // The new opening replaces that sum: row 7 is set to the full 300 and row 9 is removed. If
        // row 9 stayed, the balance would be 350.
        QVERIFY2(AccountChart::updateAccount(id, chartFields(QStringLiteral("Cash Box")), 300.0, &error), qPrintable(error));
        QCOMPARE(scalar(QStringLiteral("SELECT credit FROM account_transactions WHERE id=7")).toDouble(), 300.0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE id=9")).toInt(), 0);
        // The removed row is announced under its sync id, since its local id means nothing on
        // another device.
        QCOMPARE(chartOutboxPayload(QStringLiteral("account_transactions"), QStringLiteral("delete"))
                     .value(QStringLiteral("firestore_id"))
                     .toString(),
                 QStringLiteral("atx-nine"));
        // The kept row is queued under the sync id it already had, so it is updated elsewhere and
        // not added a second time.
        QCOMPARE(scalar(QStringLiteral("SELECT record_id FROM sync_outbox WHERE record_type='account_transactions' "
                                       "AND operation='upsert'"))
                     .toString(),
                 QStringLiteral("atx-seven"));
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM accounts WHERE id=?"), {id}).toString(),
                 QStringLiteral("Cash Box"));
        QCOMPARE(dm().getAccountBalance(id), 300.0);
    }

    void openingOfAnOldAccountComesFromItsStoredBalance()
    {
        // An account with a stored balance of 300 and no posting at all. Its opening is then read
        // from that stored figure.
        const int id = addAccount(QStringLiteral("Till"), 0, 300.0);
        QCOMPARE(AccountChart::accountForEdit(id).value(QStringLiteral("opening")).toDouble(), 300.0);
        // Unchanged (within the form's two decimals) posts nothing.
        QVERIFY(AccountChart::updateAccount(id, chartFields(QStringLiteral("Till")), 300.003));
        QCOMPARE(postingCount(), 0);
        // A real change writes one opening row with the full 350, not the difference of 50. The
        // balance is 350 and not 300 + 350 = 650, so the stored figure is no longer added once the
        // opening is posted.
        QVERIFY(AccountChart::updateAccount(id, chartFields(QStringLiteral("Till")), 350.0));
        QCOMPARE(scalar(QStringLiteral("SELECT credit FROM account_transactions WHERE account_id=? "
                                       "AND type='Opening Balance'"),
                        {id})
                     .toDouble(),
                 350.0);
        QCOMPARE(dm().getAccountBalance(id), 350.0);

        // Here the stored 80 is already matched by a posting of 80, so it must not be offered as
        // an opening as well.
        const int sold = addAccount(QStringLiteral("Bank"), 0, 80.0);
        addPosting({.account = sold, .credit = 80.0, .time = QStringLiteral("2023-06-01 08:00:00")});
        QCOMPARE(AccountChart::accountForEdit(sold).value(QStringLiteral("opening")).toDouble(), 0.0);
        QVERIFY(AccountChart::updateAccount(sold, chartFields(QStringLiteral("Bank")), 500.0));
        // The late opening takes the time of the posting that was already there instead of the
        // present time, so the statement does not begin with a movement dated before its opening.
        QCOMPARE(scalar(QStringLiteral("SELECT transaction_time FROM account_transactions WHERE account_id=? "
                                       "AND type='Opening Balance'"),
                        {sold})
                     .toString(),
                 QStringLiteral("2023-06-01 08:00:00"));
    }

    void refusedPostingsWriteNothing_data()
    {
        QTest::addColumn<bool>("allBranches");
        QTest::addColumn<bool>("otherBranchAccount");
        QTest::addColumn<QString>("message");
        // Here the account is in the user's own branch and the mode alone is the reason for
        // refusal. In the next row it is the other way round.
        QTest::newRow("All Branches") << true << false
                                      << "Select an authorized branch and account before posting.";
        QTest::newRow("another branch's account")
            << false << true << "Account does not belong to the current branch or is closed.";
    }

    void refusedPostingsWriteNothing()
    {
        QFETCH(bool, allBranches);
        QFETCH(bool, otherBranchAccount);
        QFETCH(QString, message);
        const int id = addAccount(QStringLiteral("Cash"), otherBranchAccount ? world().otherBranch : 0);
        BranchContext::instance().setAllBranchesMode(allBranches);
        QString error;
        // The posting is a credit, the amounts being debit first and then credit, so a lack of
        // money cannot be what stops it.
        QVERIFY(!AccountChart::addAccountTransaction(id, 0.0, 50.0, QStringLiteral("Deposit"), QStringLiteral("Deposit"),
                                            QStringLiteral("Cash"), QString(), QString(), QString(), &error));
        QCOMPARE(error, message);
        QCOMPARE(postingCount(), 0);
        QCOMPARE(outboxCount(), 0);
    }

    void postingOfAnotherBranchAccountIsNotQueued()
    {
        // The posting exists, but its account belongs to the other branch. To the caller this
        // looks like a posting that could not be loaded, and nothing is queued.
        const int other = addAccount(QStringLiteral("Cash"), world().otherBranch);
        const int posting = addPosting({.account = other, .credit = 5.0});
        QString error;
        QVERIFY(!AccountChart::queueAccountTransactionSyncRecord(posting, &error));
        QCOMPARE(error, QStringLiteral("Could not load account transaction for sync."));
        QCOMPARE(outboxCount(), 0);
    }

    void depositPostsAndQueues()
    {
        const int id = addAccount(QStringLiteral("Cash"));
        int posting = 0;
        QString error;
        // The last argument receives the id of the new posting. No time is passed, yet the row
        // must have one, as the check below shows.
        QVERIFY2(AccountChart::addAccountTransaction(id, 0.0, 250.0, QStringLiteral("Deposit"), QStringLiteral("Deposit"),
                                            QStringLiteral("Cash"), QString(), QString(), QString(), &error, &posting),
                 qPrintable(error));
        QVERIFY(posting > 0);
        QVERIFY(!scalar(QStringLiteral("SELECT transaction_time FROM account_transactions WHERE id=?"), {posting})
                     .toString()
                     .isEmpty());
        QCOMPARE(dm().getAccountBalance(id), 250.0);
        QCOMPARE(outboxCount(QStringLiteral("account_transactions")), 1);
        // A posting queues its account along with itself.
        QCOMPARE(outboxCount(QStringLiteral("accounts")), 1);
    }

    void closingNeedsAnEmptyAccount()
    {
        const int id = addAccount(QStringLiteral("Cash"));
        addPosting({.account = id, .credit = 40.0});
        QString error;
        // The refusal names the amount still held, with two decimals, and leaves the account open.
        QVERIFY(!AccountChart::closeAccount(id, &error));
        QVERIFY2(error.contains(QStringLiteral("40.00")), qPrintable(error));
        QCOMPARE(scalar(QStringLiteral("SELECT is_closed FROM accounts WHERE id=?"), {id}).toInt(), 0);
        // Leaves 40 - 39.996 = 0.004, which is zero at two decimals, so the account counts as
        // empty and may be closed.
        addPosting({.account = id, .debit = 39.996});
        QVERIFY2(AccountChart::closeAccount(id, &error), qPrintable(error));
        QCOMPARE(scalar(QStringLiteral("SELECT is_closed FROM accounts WHERE id=?"), {id}).toInt(), 1);
        // One row and not two: the refused attempt queued nothing.
        QCOMPARE(outboxCount(QStringLiteral("accounts")), 1);
        // A closed account no longer appears in the chart.
        QVERIFY(AccountChart::chartOfAccounts(QString()).isEmpty());
    }

    // A sale stored with 75 paid and nothing posted for it: the 75 is linked once, under the
    // sale's number, and its figures stay what the customer paid.
    void linkPostsOnceWithItsPosting()
    {
        const int id = addAccount(QStringLiteral("Bank"));
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, sale_date, total, paid, branch_id) "
                                    "VALUES ('INV-1','Rahim','2024-05-01',100,75,?)"),
                     {world().mainBranch}));
        QString error;
        // Naming an existing sale is not enough. The payment reference must itself belong to a
        // sale of this branch, and PAY-1 does not.
        QVERIFY(!AccountChart::linkPaymentToChosenAccount(QStringLiteral("PAY-1"), QStringLiteral("INV-1"), 75.0,
                                                          QStringLiteral("Sell"), QStringLiteral("Sale payment"), id,
                                                          &error));
        QCOMPARE(error, QStringLiteral("Payment PAY-1 is not of a sale of this branch."));
        QCOMPARE(postingCount(), 0);
        // The sale's own number serves as the payment reference for the money paid with the sale
        // itself.
        QVERIFY2(AccountChart::linkPaymentToChosenAccount(QStringLiteral("INV-1"), QStringLiteral("INV-1"), 75.0,
                                                 QStringLiteral("Sell"), QStringLiteral("Sale payment"), id, &error),
                 qPrintable(error));
        // The given text is followed by the invoice and the payment reference, one to a line.
        QCOMPARE(scalar(QStringLiteral("SELECT description FROM account_transactions WHERE reference='INV-1'")).toString(),
                 QStringLiteral("Sale payment\nInvoice: INV-1\nPay ref: INV-1"));
        // The comparison yields 1 when the link holds the id of the posting made for it, so the
        // link leads back to that row.
        QCOMPARE(scalar(QStringLiteral("SELECT l.transaction_id = t.id FROM payment_links l JOIN account_transactions t "
                                       "ON t.reference=l.pay_ref WHERE l.pay_ref='INV-1'"))
                     .toInt(),
                 1);
        // Repeating the call is stopped by the link already stored. The single posting and the
        // balance of 75, not 150, show that no money was added twice.
        QVERIFY(!AccountChart::linkPaymentToChosenAccount(QStringLiteral("INV-1"), QStringLiteral("INV-1"), 75.0,
                                                 QStringLiteral("Sell"), QStringLiteral("Sale payment"), id, &error));
        QCOMPARE(error, QStringLiteral("Payment INV-1 is already linked to an account."));
        QCOMPARE(postingCount(), 1);
        QCOMPARE(dm().getAccountBalance(id), 75.0);
        // Linking records which account the money went to. It is not a new payment, so the paid
        // amount of the sale does not rise.
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id='INV-1'")).toDouble(), 75.0);
    }

    // A purchase's payment out of no account, found by its bill number as the report names it.
    void purchaseLinkNeedsTheMoney()
    {
        const int id = addAccount(QStringLiteral("Bank"));
        // The purchase has two numbers: its own id PP-1 and the bill number PO-1.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_name, invoice_no, purchase_date, total, "
                                    "paid, branch_id) VALUES ('PP-1','Acme','PO-1','2024-05-01',100,60,?)"),
                     {world().mainBranch}));
        QString error;
        // A purchase takes money out of the account, and this account is empty, so 60 cannot be
        // covered. Linking the sale above needed no funds because it brings money in.
        QVERIFY(!AccountChart::linkPaymentToChosenAccount(QStringLiteral("PP-1"), QStringLiteral("PO-1"), 60.0,
                                                 QStringLiteral("Purchase"), QStringLiteral("Purchase payment"), id,
                                                 &error));
        QVERIFY2(error.startsWith(QStringLiteral("Insufficient account balance.")), qPrintable(error));
        QCOMPARE(postingCount(), 0);
        // No link may remain from the refused try, or a later one would be turned away as already
        // linked.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM payment_links")).toInt(), 0);
        addPosting({.account = id, .credit = 100.0});
        // With 100 in the account the payment goes through under the bill number, and 100 - 60 =
        // 40 remains.
        QVERIFY2(AccountChart::linkPaymentToChosenAccount(QStringLiteral("PO-1"), QStringLiteral("PO-1"), 60.0,
                                                 QStringLiteral("Purchase"), QStringLiteral("Purchase payment"), id,
                                                 &error),
                 qPrintable(error));
        QCOMPARE(dm().getAccountBalance(id), 40.0);
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id='PP-1'")).toDouble(), 60.0);
    }

    void typeRenameFollowsTheBranchAccounts()
    {
        // Four accounts show how far a rename reaches: one of this branch, one with the closed
        // flag, one whose type differs in case, and one of the other branch.
        QVERIFY(exec(QStringLiteral("INSERT INTO account_types(name) VALUES ('Wallet')")));
        const int typeId = scalar(QStringLiteral("SELECT id FROM account_types WHERE name='Wallet'")).toInt();
        const int here = addAccount(QStringLiteral("bKash"), 0, 0.0, QStringLiteral("Wallet"));
        const int closed = addAccount(QStringLiteral("Old"), 0, 0.0, QStringLiteral("Wallet"), 1);
        const int lower = addAccount(QStringLiteral("Nagad"), 0, 0.0, QStringLiteral("wallet"));
        const int there = addAccount(QStringLiteral("Rocket"), world().otherBranch, 0.0, QStringLiteral("Wallet"));
        QString error;
        QVERIFY2(AccountChart::renameAccountType(typeId, QStringLiteral("Wallet"), QStringLiteral("Mobile Wallet"), &error),
                 qPrintable(error));
        auto typeOf = [](int id) {
            return scalar(QStringLiteral("SELECT account_type FROM accounts WHERE id=?"), {id}).toString();
        };
        QCOMPARE(typeOf(here), QStringLiteral("Mobile Wallet"));
        QCOMPARE(typeOf(closed), QStringLiteral("Mobile Wallet"));
        // The type is matched by exact case, so "wallet" is a different type and stays as it is.
        QCOMPARE(typeOf(lower), QStringLiteral("wallet"));
        QCOMPARE(typeOf(there), QStringLiteral("Wallet"));
        // The open and the closed account of this branch were changed, and these two are queued.
        QCOMPARE(outboxCount(QStringLiteral("accounts")), 2);

        // "Asset" is already in the type list, so the rename fails as a whole and the accounts
        // keep the name they had.
        QVERIFY(!AccountChart::renameAccountType(typeId, QStringLiteral("Mobile Wallet"), QStringLiteral("Asset"), &error));
        QCOMPARE(error, QStringLiteral("Could not rename — \"Asset\" may already exist."));
        QCOMPARE(typeOf(here), QStringLiteral("Mobile Wallet"));
    }

    void typeInUseIsNotDeleted()
    {
        // Starts as true so that the false after the first call must have been written by that
        // call.
        bool existed = true;
        QVERIFY(AccountChart::addAccountType(QStringLiteral("  Card  "), &existed));
        QVERIFY(!existed);
        // The same name without blanks is found, which shows that the first one was stored
        // trimmed. Finding it is no failure: the call returns true and reports it through the
        // flag.
        QVERIFY(AccountChart::addAccountType(QStringLiteral("Card"), &existed));
        QVERIFY(existed);
        // Names that differ in case are separate types, so this adds a second one.
        QVERIFY(AccountChart::addAccountType(QStringLiteral("card"), &existed));
        QVERIFY(!existed);
        const int typeId = scalar(QStringLiteral("SELECT id FROM account_types WHERE name='Card'")).toInt();
        addAccount(QStringLiteral("Visa"), 0, 0.0, QStringLiteral("Card"));
        QString error;
        QVERIFY(!AccountChart::deleteAccountType(typeId, QStringLiteral("Card"), &error));
        QCOMPARE(error, QStringLiteral("This type is used by existing accounts and cannot be deleted."));
        // An open account holds on to its type. Once the accounts using it are closed, the type
        // can be deleted.
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET is_closed=1")));
        QVERIFY(AccountChart::deleteAccountType(typeId, QStringLiteral("Card"), &error));
        // The lookup in the list is case-sensitive, so the "card" added above does not disturb it.
        QVERIFY(!AccountChart::accountTypeNames().contains(QStringLiteral("Card")));
    }

    void chartListsTheBranchView()
    {
        addAccount(QStringLiteral("Cash"));
        addAccount(QStringLiteral("Cash"), world().otherBranch);
        addAccount(QStringLiteral("City Bank"));
        QCOMPARE(AccountChart::chartOfAccounts(QString()).size(), 2);
        // The search ignores case: "BANK" finds "City Bank".
        QCOMPARE(AccountChart::chartOfAccounts(QStringLiteral("BANK")).size(), 1);
        BranchContext::instance().setAllBranchesMode(true);
        // Across all branches the search also reads the branch name. No account is called Dhaka,
        // and the single hit is the other branch's Cash, since the main branch has two accounts.
        const QList<QVariantMap> all = AccountChart::chartOfAccounts(QStringLiteral("dhaka"));
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().value(QStringLiteral("branch_name")).toString(), QStringLiteral("Dhaka"));
        // No account is offered for posting while all branches are shown, in line with the refusal
        // that addAccountTransaction gives in this mode.
        QVERIFY(AccountChart::postableAccounts().isEmpty());
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the code moc generates for it is included at
// the end, where the class is already known.
ORVANE_TEST_GUILESS_MAIN(TstAccountChart)
#include "tst_accountchart.moc"
