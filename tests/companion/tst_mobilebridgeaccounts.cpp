// Money accounts through the companion facade: deposits and withdrawals, edits that would
// leave an account short, the opening balance kept as one posting, fund transfers between
// open accounts of the branch, document postings left to their documents, and the chart's
// accounts and types.

#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "support/testmain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace CompanionFixture;

namespace {

// Counts stored rows whatever their branch or type, so a test can tell a call that was refused
// cleanly from one that returned false after writing something.
int postingsOf(int accountId)
{
    return count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=?"), {accountId});
}

// The newest posting is the one with the highest row id, not the latest transaction_time, so a
// posting entered with an old date is still found. With no postings MAX gives NULL and the result
// is 0.
int lastPostingOf(int accountId)
{
    return scalar(QStringLiteral("SELECT MAX(id) FROM account_transactions WHERE account_id=?"), {accountId}).toInt();
}

} // namespace

// Each test function, and each data row of one, runs between its own init() and cleanup(), so it
// starts with a new environment and two accounts without postings. The tests act through
// MobileBridge, then read balances through dm() and rows through SQL, so a wrong write shows even
// when the return value is right. A credit raises an account's balance and a debit lowers it; a
// failed call returns false or 0 and leaves its reason in lastError().
class TstMobileBridgeAccounts : public QObject
{
    Q_OBJECT

private slots:
    // Order matters here: the branches must exist before accounts are put into one. A failed
    // QVERIFY leaves init() at once, and QtTest then skips the test function, so no test runs with
    // account ids of 0.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        // Both accounts belong to branch 3, the branch the tests work in; accounts of branch 2 are
        // added later where a foreign one is needed.
        m_cash = addAccount(QStringLiteral("Cash"), 3);
        m_bank = addAccount(QStringLiteral("Bank"), 3);
    }
    void cleanup() { m_env.reset(); }

    // Each row is a second posting tried on an account that already holds 500. The values must be
    // streamed in the order and type of the columns, which is why amounts are written 10.0 and not
    // 10: QtTest compares each value's type with its column.
    void depositsAndWithdrawalsAreChecked_data()
    {
        QTest::addColumn<double>("debit");
        QTest::addColumn<double>("credit");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("when");
        const QString oneSide = QStringLiteral("Choose an account and enter either a debit or a credit amount.");
        QTest::newRow("both sides") << 10.0 << 10.0 << QStringLiteral("Deposit") << oneSide << QString();
        QTest::newRow("no amount") << 0.0 << 0.0 << QStringLiteral("Deposit") << oneSide << QString();
        // Taken as plain arithmetic, a debit of -5 would raise the balance from 500 to 505, so the
        // sign has to be refused before anything is computed.
        QTest::newRow("negative") << -5.0 << 0.0 << QStringLiteral("Withdrawal") << oneSide << QString();
        // 600 out of 500 would leave -100. The expected text leaves out its first letter, so the
        // match holds whether the word starts with a capital or not.
        QTest::newRow("beyond the balance") << 600.0 << 0.0 << QStringLiteral("Withdrawal")
                                            << QStringLiteral("nsufficient") << QString();
        // An opening typed by hand would be deleted by the next opening change.
        QTest::newRow("reserved type") << 0.0 << 50.0 << QStringLiteral("Opening Balance")
                                       << QStringLiteral("Only a Deposit or a Withdrawal can be posted here.") << QString();
        // The amount and type are valid here, so the time alone causes the refusal. An empty time,
        // as in the other rows, is accepted: the opening deposit of 500 is posted without one.
        QTest::newRow("unreadable time") << 0.0 << 50.0 << QStringLiteral("Deposit")
                                         << QStringLiteral("Enter the transaction time as yyyy-MM-dd HH:mm:ss.")
                                         << QStringLiteral("yesterday");
        // A transfer consists of two legs under one reference. A single posting of this type would
        // be a leg without its partner, so the type is left to transferAccountFunds.
        QTest::newRow("transfer type") << 0.0 << 50.0 << QStringLiteral("Fund Transfer")
                                       << QStringLiteral("Only a Deposit or a Withdrawal can be posted here.") << QString();
    }
    void depositsAndWithdrawalsAreChecked()
    {
        QFETCH(double, debit);
        QFETCH(double, credit);
        QFETCH(QString, type);
        QFETCH(QString, error);
        QFETCH(QString, when);
        MobileBridge bridge;
        QVERIFY2(bridge.addAccountTransaction(m_cash, 0, 500, QStringLiteral("Deposit"), QStringLiteral("float"),
                                              QStringLiteral("Cash"), QString(), QString()),
                 qPrintable(bridge.lastError()));
        QCOMPARE(dm().getAccountBalance(m_cash), 500.0);
        // Taken after the deposit, whose own outbox row is therefore already in the figure; a
        // refused posting must leave the figure as it is.
        const int outbox = outboxCount(QStringLiteral("account_transactions"));
        QVERIFY(!bridge.addAccountTransaction(m_cash, debit, credit, type, QStringLiteral("x"), QStringLiteral("Cash"),
                                              QString(), QString(), when));
        // Compared with contains() because one data row expects only a fragment of the message.
        QVERIFY2(bridge.lastError().contains(error), qPrintable(bridge.lastError()));
        // The one posting is the deposit of 500. Together with the outbox check this shows that a
        // refusal leaves neither a row nor a queued record behind.
        QCOMPARE(postingsOf(m_cash), 1);
        QCOMPARE(outboxCount(QStringLiteral("account_transactions")), outbox);
    }

    // Covers what the bridge fills in or normalises: a missing type, the case of a type, a given
    // time, and the sync identity that goes with each posting.
    void aWithdrawalPostsWithItsOutboxRowAndTime()
    {
        MobileBridge bridge;
        // The type is left empty on purpose. With only a credit given the posting is stored as a
        // Deposit, which the first type query below confirms.
        QVERIFY(bridge.addAccountTransaction(m_cash, 0, 500, QString(), QStringLiteral("float"), QStringLiteral("Cash"),
                                             QString(), QString(), QStringLiteral("2026-03-01 09:00:00")));
        // The type is accepted in any case but stored in its fixed spelling: "withdrawal" goes in
        // and "Withdrawal" is read back. Queries that match on the type text depend on that one
        // spelling.
        QVERIFY2(bridge.addAccountTransaction(m_cash, 200, 0, QStringLiteral("withdrawal"), QStringLiteral("rent"),
                                              QStringLiteral("Cash"), QStringLiteral("R-1"), QString()),
                 qPrintable(bridge.lastError()));
        QCOMPARE(dm().getAccountBalance(m_cash), 300.0);
        QCOMPARE(scalar(QStringLiteral("SELECT type FROM account_transactions WHERE account_id=? ORDER BY id LIMIT 1"),
                        {m_cash})
                     .toString(),
                 QStringLiteral("Deposit"));
        QCOMPARE(scalar(QStringLiteral("SELECT transaction_time FROM account_transactions WHERE account_id=? "
                                       "ORDER BY id LIMIT 1"),
                        {m_cash})
                     .toString(),
                 QStringLiteral("2026-03-01 09:00:00"));
        QCOMPARE(scalar(QStringLiteral("SELECT type FROM account_transactions WHERE id=?"), {lastPostingOf(m_cash)})
                     .toString(),
                 QStringLiteral("Withdrawal"));
        // Two postings, two upserts: each one queues its own record.
        QCOMPARE(outboxCount(QStringLiteral("account_transactions"), QStringLiteral("upsert")), 2);
        // The posting carries a sync id of its own, a text starting with "atx_", separate from the
        // numeric row id.
        QVERIFY(scalar(QStringLiteral("SELECT firestore_id FROM account_transactions WHERE id=?"), {lastPostingOf(m_cash)})
                    .toString()
                    .startsWith(QStringLiteral("atx_")));
    }

    // The deposit of 500 has paid for 200 already: down to 100 would leave -100.
    void anEditThatWouldGoNegativeIsRefused()
    {
        MobileBridge bridge;
        QVERIFY(bridge.addAccountTransaction(m_cash, 0, 500, QStringLiteral("Deposit"), QString(), QStringLiteral("Cash"),
                                             QString(), QString()));
        // Has to be read before the withdrawal is posted, as the highest id changes with it.
        const int deposit = lastPostingOf(m_cash);
        QVERIFY(bridge.addAccountTransaction(m_cash, 200, 0, QStringLiteral("Withdrawal"), QString(),
                                             QStringLiteral("Cash"), QString(), QString()));
        QVERIFY(!bridge.updateAccountTransaction(deposit, 100, false, QStringLiteral("Cash"), QString()));
        QVERIFY2(bridge.lastError().contains(QStringLiteral("negative")), qPrintable(bridge.lastError()));
        // Deleting the deposit is held to the same rule as lowering it: without the 500 the
        // withdrawal of 200 would leave -200.
        QVERIFY(!bridge.deleteAccountTransaction(deposit));
        // Still 500 - 200, so neither refused call changed anything.
        QCOMPARE(dm().getAccountBalance(m_cash), 300.0);
        // A larger amount passes, since 700 - 200 = 500 stays above zero. The edit replaces the
        // payment method and note along with the amount, in the same row.
        QVERIFY2(bridge.updateAccountTransaction(deposit, 700, false, QStringLiteral("Bank"), QStringLiteral("fixed")),
                 qPrintable(bridge.lastError()));
        QCOMPARE(dm().getAccountBalance(m_cash), 500.0);
        QCOMPARE(scalar(QStringLiteral("SELECT note FROM account_transactions WHERE id=?"), {deposit}).toString(),
                 QStringLiteral("fixed"));
        // A deposit does not become a withdrawal by an edit.
        QVERIFY(!bridge.updateAccountTransaction(deposit, 700, true, QStringLiteral("Bank"), QString()));
        // The amount is checked for its own sake: zero is refused with a message about the amount,
        // not about the balance.
        QVERIFY(!bridge.updateAccountTransaction(deposit, 0, false, QStringLiteral("Bank"), QString()));
        QCOMPARE(bridge.lastError(), QStringLiteral("Enter a valid amount."));
        // An id without a row is reported as not found in the current branch, the failure a caller
        // sees for a posting that has gone.
        QVERIFY(!bridge.deleteAccountTransaction(999999));
        QCOMPARE(bridge.lastError(), QStringLiteral("Transaction not found in current branch."));
    }

    // A sale's payment is changed through the sale: editing the posting alone would part the
    // sale's paid figure from its money.
    void aDocumentsPostingIsLeftToTheDocument()
    {
        QString error;
        // Posted through the database manager, as a document's payment is, and not by
        // addAccountTransaction. The true puts the money in, so the balance becomes 400.
        QVERIFY2(dm().linkPaymentToAccount(m_cash, 400, true, QStringLiteral("Sell"), QStringLiteral("sale"),
                                           QStringLiteral("Cash"), QStringLiteral("S-1-PAY"), QStringLiteral("S-1"),
                                           &error),
                 qPrintable(error));
        const int posting = lastPostingOf(m_cash);
        MobileBridge bridge;
        // Neither the edit to 100 nor the deletion would take the balance below zero, so the
        // balance rule cannot be what refuses them; the message must point to the document.
        QVERIFY(!bridge.updateAccountTransaction(posting, 100, false, QStringLiteral("Cash"), QString()));
        QVERIFY2(bridge.lastError().contains(QStringLiteral("document")), qPrintable(bridge.lastError()));
        QVERIFY(!bridge.deleteAccountTransaction(posting));
        QCOMPARE(postingsOf(m_cash), 1);
        QCOMPARE(dm().getAccountBalance(m_cash), 400.0);
    }

    // Two stored opening rows of 100 and 50 read 150; setting 200 leaves one row of 200 and
    // queues the other's sync delete; a transfer then moves money with both legs together.
    void anOpeningOfTwoRowsThenATransfer()
    {
        // The two rows are written by SQL because setAccountOpeningBalance leaves only one. Their
        // fixed sync ids let the test tell afterwards which row was kept and which was removed.
        QVERIFY(exec(QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, description, "
                                    "payment_method, debit, credit, branch_id, firestore_id) VALUES "
                                    "(?, '2026-01-05 09:30:00', 'Opening Balance', 'Opening Balance', 'Cash', 0, 100, 3, "
                                    "'atx_first'), (?, '2026-01-06 09:30:00', 'Opening Balance', 'Opening Balance', "
                                    "'Cash', 0, 50, 3, 'atx_second')"),
                     {m_cash, m_cash}));
        MobileBridge bridge;
        QCOMPARE(bridge.accountOpeningBalance(m_cash), 150.0);
        const int before = outboxCount();
        // 150.003 differs from the stored 150 by less than a cent. The call succeeds as a change
        // of nothing, so no record is queued and the two rows stay as they are.
        QVERIFY(bridge.setAccountOpeningBalance(m_cash, 150.003));
        QCOMPARE(outboxCount(), before);
        // A real change merges the rows: the earlier one takes the whole 200 and the later one
        // goes. Keeping "atx_first" means the synced record is updated under its old identity and
        // not replaced by a new one.
        QVERIFY2(bridge.setAccountOpeningBalance(m_cash, 200), qPrintable(bridge.lastError()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=? "
                                      "AND type='Opening Balance'"),
                       {m_cash}),
                 1);
        QCOMPARE(scalar(QStringLiteral("SELECT firestore_id FROM account_transactions WHERE account_id=? "
                                       "AND type='Opening Balance' AND credit=200"),
                        {m_cash})
                     .toString(),
                 QStringLiteral("atx_first"));
        // The removed row needs a queued delete under its own sync id. Without it, the 50 would
        // remain wherever the row had already been synced.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='account_transactions' "
                                      "AND operation='delete' AND record_id='atx_second'")),
                 1);
        QCOMPARE(bridge.accountOpeningBalance(m_cash), 200.0);
        QCOMPARE(dm().getAccountBalance(m_cash), 200.0);

        // A note of blanks and a date without a time are both accepted here. The money moves from
        // the first account to the second: 200 - 120 = 80 in cash and 120 in the bank.
        QVERIFY2(bridge.transferAccountFunds(m_cash, m_bank, 120, QStringLiteral("  "), QStringLiteral("2026-02-01")),
                 qPrintable(bridge.lastError()));
        QCOMPARE(dm().getAccountBalance(m_cash), 80.0);
        QCOMPARE(dm().getAccountBalance(m_bank), 120.0);
        // Read from the bank's leg and then searched for across all accounts. Finding two rows
        // shows that both legs share the reference and the given day; the trailing % allows for a
        // time after the date.
        const QString reference = scalar(QStringLiteral("SELECT reference FROM account_transactions WHERE account_id=? "
                                                        "AND type='Fund Transfer'"),
                                         {m_bank})
                                      .toString();
        QVERIFY(reference.startsWith(QStringLiteral("FT-")));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference=? "
                                      "AND transaction_time LIKE '2026-02-01%'"),
                       {reference}),
                 2);
        // Editing one leg moves both; deleting one removes both.
        const int bankLeg = lastPostingOf(m_bank);
        // Only the bank's leg is named, yet cash must follow: the transfer shrinks from 120 to 50,
        // giving 200 - 50 = 150 and 50. If one leg moved alone, the two accounts would no longer
        // add up to 200.
        QVERIFY2(bridge.updateAccountTransaction(bankLeg, 50, false, QStringLiteral("Bank Transfer"), QString()),
                 qPrintable(bridge.lastError()));
        QCOMPARE(dm().getAccountBalance(m_cash), 150.0);
        QCOMPARE(dm().getAccountBalance(m_bank), 50.0);
        // Cash gets its 50 back and holds 200 again, and no row with the reference is left on
        // either side.
        QVERIFY2(bridge.deleteAccountTransaction(bankLeg), qPrintable(bridge.lastError()));
        QCOMPARE(dm().getAccountBalance(m_cash), 200.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference=?"), {reference}), 0);
    }

    // An opening created after other postings must not be dated later than them, or the history
    // would start with money before its opening. It therefore takes the time of the earliest
    // posting, and the balance becomes 10 + 300 = 310.
    void anOpeningOfANewRowTakesTheFirstPostingsTime()
    {
        MobileBridge bridge;
        QVERIFY(bridge.addAccountTransaction(m_cash, 0, 10, QStringLiteral("Deposit"), QString(), QStringLiteral("Cash"),
                                             QString(), QString(), QStringLiteral("2024-01-05 09:30:00")));
        QVERIFY2(bridge.setAccountOpeningBalance(m_cash, 300), qPrintable(bridge.lastError()));
        QCOMPARE(scalar(QStringLiteral("SELECT transaction_time FROM account_transactions WHERE account_id=? "
                                       "AND type='Opening Balance'"),
                        {m_cash})
                     .toString(),
                 QStringLiteral("2024-01-05 09:30:00"));
        QCOMPARE(dm().getAccountBalance(m_cash), 310.0);
        // Zero is the limit for an opening: -1 is refused by its value alone.
        QVERIFY(!bridge.setAccountOpeningBalance(m_cash, -1));
        QCOMPARE(bridge.lastError(), QStringLiteral("Enter a valid opening balance."));
    }

    // Each row has one fault only: the first target is closed but in the right branch, the second
    // is open but in branch 2. Both get the same message, so the caller isn't told which of the
    // two applies.
    void aClosedOrForeignTransferTargetIsRefused_data()
    {
        QTest::addColumn<int>("branch");
        QTest::addColumn<bool>("closed");
        QTest::newRow("closed") << 3 << true;
        QTest::newRow("another branch") << 2 << false;
    }
    void aClosedOrForeignTransferTargetIsRefused()
    {
        QFETCH(int, branch);
        QFETCH(bool, closed);
        const int target = addAccount(QStringLiteral("Target"), branch, closed);
        MobileBridge bridge;
        // With 500 in cash a transfer of 100 is covered, so the refusals below come from the
        // target and not from the funds.
        QVERIFY(bridge.addAccountTransaction(m_cash, 0, 500, QStringLiteral("Deposit"), QString(), QStringLiteral("Cash"),
                                             QString(), QString()));
        QVERIFY(!bridge.transferAccountFunds(m_cash, target, 100, QString()));
        QCOMPARE(bridge.lastError(), QStringLiteral("Both accounts must belong to the current branch."));
        QCOMPARE(postingsOf(target), 0);
        QCOMPARE(dm().getAccountBalance(m_cash), 500.0);
        QVERIFY(!bridge.transferAccountFunds(m_cash, m_cash, 100, QString()));
        QCOMPARE(bridge.lastError(),
                 QStringLiteral("Choose two different accounts and enter an amount greater than zero."));
        // Here both accounts are fine and the amount is not: 600 is more than the 500 held. The
        // receiving leg must not be written either.
        QVERIFY(!bridge.transferAccountFunds(m_cash, m_bank, 600, QString()));
        QCOMPARE(postingsOf(m_bank), 0);
    }

    // Checks the order of the checks: the branch mode and the user's rights are settled before
    // amounts, balances or rows are looked at.
    void rightsAndAllBranchesComeFirst()
    {
        MobileBridge bridge;
        // With all branches shown there is no single branch a posting could belong to, so every
        // write tried in this mode must fail, including a new account, which reports failure as id
        // 0.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(!bridge.addAccountTransaction(m_cash, 0, 5, QStringLiteral("Deposit"), QString(), QString(), QString(),
                                              QString()));
        QCOMPARE(bridge.lastError(), QStringLiteral("Select an authorized branch before posting a transaction."));
        QVERIFY(!bridge.transferAccountFunds(m_cash, m_bank, 5, QString()));
        QVERIFY(!bridge.setAccountOpeningBalance(m_cash, 5));
        QVERIFY(!bridge.linkPaymentAccount(m_cash, 5, QStringLiteral("Sale"), QStringLiteral("S-9"), QString()));
        QCOMPARE(bridge.saveAccount({{QStringLiteral("name"), QStringLiteral("X")}}), 0);
        // Switched off before the viewer signs in, so that the refusals after this point are
        // caused by the role and not by the branch mode.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 0);

        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        QVERIFY(!bridge.addAccountTransaction(m_cash, 0, 5, QStringLiteral("Deposit"), QString(), QString(), QString(),
                                              QString()));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to add account transactions."));
        // Cash is empty, so a transfer of 5 would fail for lack of money too. The message about
        // permission shows that rights are checked first.
        QVERIFY(!bridge.transferAccountFunds(m_cash, m_bank, 5, QString()));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to transfer funds."));
        // The table holds no postings at this point, so id 1 does not exist. A viewer is still
        // told about permission and not that the row is missing, so the answer gives away nothing
        // about what is stored.
        QVERIFY(!bridge.deleteAccountTransaction(1));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to delete transactions."));
        QVERIFY(!bridge.saveAccountType(0, QStringLiteral("Wallet")));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to manage account types."));
    }

    // The balance column is what cash holds after linking 10 to the 50 already there: a sale
    // brings money in, 60, and a purchase takes it out, 40. An empty type counts as a sale, and
    // case is ignored.
    void aListedPaymentIsLinkedOnce_data()
    {
        QTest::addColumn<QString>("payType");
        QTest::addColumn<double>("balance");
        QTest::newRow("sale") << QStringLiteral("Sale") << 60.0;
        QTest::newRow("empty") << QString() << 60.0;
        QTest::newRow("purchase any case") << QStringLiteral("pURCHASE") << 40.0;
    }
    void aListedPaymentIsLinkedOnce()
    {
        QFETCH(QString, payType);
        QFETCH(double, balance);
        MobileBridge bridge;
        QVERIFY(bridge.addAccountTransaction(m_cash, 0, 50, QStringLiteral("Deposit"), QString(), QStringLiteral("Cash"),
                                             QString(), QString()));
        // The listed document says 10 was paid and no account holds it.
        const bool purchase = payType.compare(QLatin1String("purchase"), Qt::CaseInsensitive) == 0;
        // Both kinds are linked by INV-7. For the purchase that is the invoice number and not its
        // purchase_id, P-7, while for the sale it is the sale_id itself.
        QVERIFY(purchase ? exec(QStringLiteral("INSERT INTO purchases (purchase_id, invoice_no, purchase_date, supplier_name, "
                                               "branch_id, total, paid) VALUES ('P-7','INV-7','2026-02-03','Rahim',3,70,10)"))
                         : exec(QStringLiteral("INSERT INTO sales (sale_id, sale_date, customer_name, branch_id, total, paid) "
                                               "VALUES ('INV-7','2026-02-01','Karim',3,100,10)")));
        // The limit is what the document says was paid, 10, and not its total of 100 or 70; 11 is
        // therefore one too many.
        QVERIFY(!bridge.linkPaymentAccount(m_cash, 11, payType, QStringLiteral("INV-7"), QStringLiteral("Karim")));
        QCOMPARE(dm().getAccountBalance(m_cash), 50.0);
        QVERIFY2(bridge.linkPaymentAccount(m_cash, 10, payType, QStringLiteral("INV-7"), QStringLiteral("Karim")),
                 qPrintable(bridge.lastError()));
        QCOMPARE(dm().getAccountBalance(m_cash), balance);
        // A second link of the same payment would count it twice and bring cash to 70, or to 30
        // for the purchase.
        QVERIFY(!bridge.linkPaymentAccount(m_cash, 10, payType, QStringLiteral("INV-7"), QStringLiteral("Karim")));
        QCOMPARE(dm().getAccountBalance(m_cash), balance);
    }

    // The queued record is built from the stored row: keys a screen adds never travel.
    void anAccountIsSavedFromItsOwnFields()
    {
        MobileBridge bridge;
        // The balance, branch and closed state in the map are all ignored: a new account starts at
        // 0, open, in the current branch. The name is stored without its surrounding blanks.
        const int id = bridge.saveAccount({{QStringLiteral("name"), QStringLiteral("  Wallet ")},
                                           {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                           {QStringLiteral("balance"), 999},
                                           {QStringLiteral("branch_id"), 1},
                                           {QStringLiteral("is_closed"), 1}});
        QVERIFY2(id > 0, qPrintable(bridge.lastError()));
        // The fields are joined into one text so that one comparison covers them. A NULL in any of
        // them would make the whole result NULL and fail the test. The balance reads 0.0 because
        // it is stored as a real number.
        QCOMPARE(scalar(QStringLiteral("SELECT name || '|' || balance || '|' || branch_id || '|' || is_closed "
                                       "FROM accounts WHERE id=?"),
                        {id})
                     .toString(),
                 QStringLiteral("Wallet|0.0|3|0"));
        const QString syncId = scalar(QStringLiteral("SELECT firestore_id FROM accounts WHERE id=?"), {id}).toString();
        QVERIFY(!syncId.isEmpty());
        // Outbox records are filed under the sync id, so it must differ from the local row id,
        // which only means something in this database.
        QVERIFY(syncId != QString::number(id));
        const QString payload = scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type='accounts' "
                                                      "AND record_id=? ORDER BY id DESC LIMIT 1"),
                                       {syncId})
                                    .toString();
        // Field by field: a random identity in the record (a branch's uuid) may hold "999".
        const QJsonObject sent = QJsonDocument::fromJson(payload.toUtf8()).object();
        // Guards the checks below: text that cannot be parsed gives an empty object, in which a
        // missing balance reads as 0.0 and the loop finds nothing, so both would pass.
        QVERIFY2(!sent.isEmpty(), qPrintable(payload));
        QCOMPARE(sent.value(QStringLiteral("balance")).toDouble(), 0.0);
        for (auto it = sent.begin(); it != sent.end(); ++it)
            QVERIFY2(it.value().toVariant().toString() != QStringLiteral("999"), qPrintable(payload));
        // An edit changes what it names and keeps the rest.
        QCOMPARE(bridge.saveAccount({{QStringLiteral("id"), id}, {QStringLiteral("note"), QStringLiteral("till")}}), 0);
        QCOMPARE(bridge.lastError(), QStringLiteral("Account name is required."));
        // The map has no account_type, so "Asset" must survive the edit, and the sync id must stay
        // the same or the edit would reach other devices as a second account.
        QCOMPARE(bridge.saveAccount({{QStringLiteral("id"), id}, {QStringLiteral("name"), QStringLiteral("Wallet 2")},
                                     {QStringLiteral("note"), QStringLiteral("till")}}),
                 id);
        QCOMPARE(scalar(QStringLiteral("SELECT account_type || '|' || note || '|' || firestore_id FROM accounts WHERE id=?"),
                        {id})
                     .toString(),
                 QStringLiteral("Asset|till|") + syncId);
        // An account of branch 2 cannot be renamed by giving its id; the stored name is read back
        // to show that the refusal came before the write.
        const int foreign = addAccount(QStringLiteral("North cash"), 2);
        QCOMPARE(bridge.saveAccount({{QStringLiteral("id"), foreign}, {QStringLiteral("name"), QStringLiteral("Mine")}}),
                 0);
        QCOMPARE(bridge.lastError(), QStringLiteral("Account is not available in the current branch."));
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM accounts WHERE id=?"), {foreign}).toString(),
                 QStringLiteral("North cash"));
    }

    void anAccountHoldingMoneyStaysOpen()
    {
        MobileBridge bridge;
        QVERIFY(bridge.addAccountTransaction(m_cash, 0, 5, QStringLiteral("Deposit"), QString(), QStringLiteral("Cash"),
                                             QString(), QString()));
        QVERIFY(!bridge.closeAccount(m_cash));
        QVERIFY(bridge.lastError().contains(QStringLiteral("balance")));
        // The bank has no postings and so holds nothing, which makes it free to close.
        QVERIFY2(bridge.closeAccount(m_bank), qPrintable(bridge.lastError()));
        // Closing it again sends the closed state once more.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox WHERE record_type='accounts'")));
        QVERIFY(bridge.closeAccount(m_bank));
        QCOMPARE(outboxCount(QStringLiteral("accounts")), 1);
        // The queued record must carry the closed state itself; the text matches the compact JSON
        // form, without a space after the colon.
        QVERIFY(scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type='accounts'"))
                    .toString()
                    .contains(QStringLiteral("\"is_closed\":1")));
        QVERIFY(!bridge.closeAccount(addAccount(QStringLiteral("North"), 2)));
        // Cash alone remains: the bank is closed and North belongs to branch 2. The listed balance
        // of 5 comes from the deposit.
        const QVariantList listed = bridge.accounts();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Cash"));
        QCOMPARE(listed.first().toMap().value(QStringLiteral("balance")).toDouble(), 5.0);
    }

    void accountTypesAreKept()
    {
        MobileBridge bridge;
        // Saved under id 0, which adds a type; an existing id renames it. The blanks are trimmed
        // before the name is compared, so "Wallet" is refused next as a duplicate of " Wallet ".
        QVERIFY2(bridge.saveAccountType(0, QStringLiteral(" Wallet ")), qPrintable(bridge.lastError()));
        QVERIFY(!bridge.saveAccountType(0, QStringLiteral("Wallet")));
        QVERIFY(bridge.lastError().contains(QStringLiteral("already exists")));
        QVERIFY(!bridge.saveAccountType(0, QStringLiteral("  ")));
        QCOMPARE(bridge.lastError(), QStringLiteral("Type name is required."));
        const int typeId = scalar(QStringLiteral("SELECT id FROM account_types WHERE name='Wallet'")).toInt();
        // An account refers to its type by name, not by id. That is why a type in use cannot be
        // deleted, and why a rename has to reach the accounts too.
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET account_type='Wallet' WHERE id=?"), {m_cash}));
        const int north = addAccount(QStringLiteral("North"), 2);
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET account_type='Wallet' WHERE id=?"), {north}));
        QVERIFY(!bridge.deleteAccountType(typeId));
        QCOMPARE(bridge.lastError(), QStringLiteral("This type is in use or does not exist."));
        QVERIFY2(bridge.saveAccountType(typeId, QStringLiteral("Pocket")), qPrintable(bridge.lastError()));
        // This branch's accounts follow the new name, queued; another branch renames its own.
        QCOMPARE(scalar(QStringLiteral("SELECT account_type FROM accounts WHERE id=?"), {m_cash}).toString(),
                 QStringLiteral("Pocket"));
        QCOMPARE(scalar(QStringLiteral("SELECT account_type FROM accounts WHERE id=?"), {north}).toString(),
                 QStringLiteral("Wallet"));
        bool pocketListed = false;
        // The module name is matched without regard to blanks or case, so " TYPES " lists the
        // account types.
        for (const QVariant& row : bridge.accountModuleRows(QStringLiteral(" TYPES ")))
            pocketListed |= row.toMap().value(QStringLiteral("name")) == QStringLiteral("Pocket");
        QVERIFY(pocketListed);
        // A closed account no longer counts as using its type, so the deletion goes through
        // although the row still says "Pocket". North's account says "Wallet" and does not stand
        // in the way.
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {m_cash}));
        QVERIFY2(bridge.deleteAccountType(typeId), qPrintable(bridge.lastError()));
        QVERIFY(!bridge.deleteAccountType(typeId));
    }

    void listsOfTheChart()
    {
        MobileBridge bridge;
        // Two accounts exist, and 0 as the second argument returns one of them: it means neither
        // an empty list nor an unlimited one.
        QCOMPARE(bridge.accounts(QString(), 0).size(), 1);
        QCOMPARE(bridge.accountTransactionTypes(), QStringList{QStringLiteral("All")});
        // An Income account is left out of the accounts that can take a payment, even when the
        // type is stored with blanks around it. Cash is then the only one offered.
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET account_type=' Income ' WHERE id=?"), {m_bank}));
        const QVariantList payable = bridge.openPaymentAccounts();
        QCOMPARE(payable.size(), 1);
        QCOMPARE(payable.first().toMap().value(QStringLiteral("id")).toInt(), m_cash);
        QVERIFY(bridge.addAccountTransaction(m_cash, 0, 5, QStringLiteral("Deposit"), QString(), QStringLiteral("Cash"),
                                             QString(), QString()));
        QVERIFY(bridge.transferAccountFunds(m_cash, m_bank, 2, QString()));
        // "All" comes first, followed by the types found on this account. The extra parentheses
        // keep the commas inside the braces from being read as separate macro arguments.
        QCOMPARE(bridge.accountTransactionTypes(m_cash),
                 (QStringList{QStringLiteral("All"), QStringLiteral("Deposit"), QStringLiteral("Fund Transfer")}));
        QCOMPARE(bridge.accountTransactions(m_cash).size(), 2);
        // Text that is not an account id does not filter: all three rows come back, the deposit
        // and the two legs of the transfer. Given the bank's id, only its own leg remains.
        QCOMPARE(bridge.ledgerEntries(QStringLiteral("nope")).size(), 3);
        QCOMPARE(bridge.ledgerEntries(QString::number(m_bank)).size(), 1);

        addAccount(QStringLiteral("Cash North"), 2);
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QStringList names;
        for (const QVariant& row : bridge.accounts())
            names << row.toMap().value(QStringLiteral("name")).toString();
        // Across branches each name gets its branch added, which keeps similar accounts apart, and
        // the order follows the account names.
        QCOMPARE(names, (QStringList{QStringLiteral("Bank \u2013 South"), QStringLiteral("Cash \u2013 South"),
                                     QStringLiteral("Cash North \u2013 North")}));
        // A payment has to be posted in one branch, so no account is offered while all are shown.
        // The mode sits in the shared BranchContext instance, not in this class, and is therefore
        // switched back afterwards.
        QVERIFY(bridge.openPaymentAccounts().isEmpty());
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
    }

private:
    // Owned here so that cleanup() can end it after each test and init() can build the next one
    // from nothing.
    std::unique_ptr<TestEnvironment> m_env;
    int m_cash = 0;
    int m_bank = 0;
};

// The class is declared in a .cpp file, so the code moc generates for Q_OBJECT has to be included
// here, after the full declaration.
ORVANE_TEST_MAIN(TstMobileBridgeAccounts)
#include "tst_mobilebridgeaccounts.moc"
