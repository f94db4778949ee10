/*
 * Posts money into and out of accounts through the post() helper, then reads the tables back to
 * check what was written: the posting, its payment link, the sync_outbox rows and the balance. The
 * tests share one database session, and init() resets it before each data row, so counts such as
 * one posting or zero queued rows are exact totals and not differences. Refused and accepted
 * amounts are paired around the cent rounding, and the later tests run postings inside a
 * transaction the caller opened, to show who owns commit and rollback. Expected texts are compared
 * in full, so rewording a message in the data layer fails a row here.
 */
#include "accountsfixture.h"
#include "support/testmain.h"

#include "data/transactionguard.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace AccountsFixture;

namespace {

// Compared character for character with the error handed back, so this copy has to change together
// with the message in the data layer.
const QString kBranchRefusal =
    QStringLiteral("Payment requires an authorized current branch; All Branches mode is read-only.");
const QString kNotAvailable = QStringLiteral("The selected account is not available.");

// Supplies the fixed parts of a posting: type Sell, method Cash and the description.
// storedPosting() checks the type and method again, so changing them here breaks that test. By
// default the pay and invoice references are both S-1, and a null date asks for an undated
// posting.
bool post(int account, double amount, bool incoming, QString* err = nullptr, const QString& payRef = QStringLiteral("S-1"),
          const QString& invoiceRef = QStringLiteral("S-1"), const QString& date = QString())
{
    return dm().linkPaymentToAccount(account, amount, incoming, QStringLiteral("Sell"), QStringLiteral("Sale S-1"),
                                     QStringLiteral("Cash"), payRef, invoiceRef, err, date);
}

QJsonObject outboxPayload(const QString& recordType)
{
    // Newest row first, so the payload belongs to the last record queued of that type. With no
    // such row the text is empty, parses to a null document and gives an empty object, and the
    // callers' comparisons then fail on empty strings.
    const QString text = scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type=? ORDER BY id DESC"),
                                {recordType})
                             .toString();
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

class TstPaymentPosting : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails, Qt Test runs none of the test functions, so they can rely on an open
    // session.
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    // Qt Test calls this before each data row, not only once per function, so a row never sees the
    // accounts or postings of the row before it.
    void init() { QVERIFY(reset()); }

    // Every refusal leaves nothing behind: no posting, no link, nothing queued.
    void refusals_data()
    {
        QTest::addColumn<QString>("accountKind"); // "cash" (balance 100), "closed", "foreign", "missing"
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("allBranches");
        QTest::addColumn<QString>("message");

        const QString insufficient = QStringLiteral("Insufficient account balance.\n\nAccount: Cash\n"
                                                    "Available: \u09F3 100.00\nRequired: \u09F3 150.00");
        // Account, amount and date would all pass here; only the branch mode can cause the
        // refusal.
        QTest::newRow("All Branches") << "cash" << 10.0 << true << "" << true << kBranchRefusal;
        QTest::newRow("amount 0.0001") << "cash" << 0.0001 << true << "" << false
                                       << QStringLiteral("Select a valid account and amount.");
        QTest::newRow("negative amount") << "cash" << -5.0 << true << "" << false
                                         << QStringLiteral("Select a valid account and amount.");
        QTest::newRow("date without leading zeros") << "cash" << 10.0 << true << "2024-5-1" << false
                                                    << QStringLiteral("Enter a valid payment date.");
        // Only a plain date is taken: a time part is refused, not cut off.
        QTest::newRow("date with a time") << "cash" << 10.0 << true << "2024-05-01T10:00:00" << false
                                          << QStringLiteral("Enter a valid payment date.");
        QTest::newRow("no such day") << "cash" << 10.0 << true << "2024-02-30" << false
                                     << QStringLiteral("Enter a valid payment date.");
        QTest::newRow("closed account") << "closed" << 10.0 << true << "" << false << kNotAvailable;
        // This account is opened with 500.00 and the money is incoming, so a lack of funds cannot
        // be the reason; the branch is.
        QTest::newRow("other branch's account") << "foreign" << 10.0 << true << "" << false << kNotAvailable;
        QTest::newRow("missing account") << "missing" << 10.0 << true << "" << false << kNotAvailable;
        QTest::newRow("150 out of 100") << "cash" << 150.0 << false << "" << false << insufficient;
        // 100.006 rounds to 100.01, one cent more than the 100.00 available. The expected text is
        // the message above cut at its last space, which drops 150.00, with the rounded amount put
        // in its place. The counterpart in accepted_data() is 100.004, which rounds to 100.00 and
        // passes.
        QTest::newRow("balance + 0.006 out") << "cash" << 100.006 << false << "" << false
                                             << insufficient.left(insufficient.lastIndexOf(QLatin1Char(' ')))
                                                    + QStringLiteral(" 100.01");
        // Money is posted to the cent: less than half a cent is nothing.
        QTest::newRow("0.00011 in is no cent") << "cash" << 0.00011 << true << "" << false
                                               << QStringLiteral("Select a valid account and amount.");
    }

    void refusals()
    {
        QFETCH(QString, accountKind);
        QFETCH(double, amount);
        QFETCH(bool, incoming);
        QFETCH(QString, date);
        QFETCH(bool, allBranches);
        QFETCH(QString, message);
        const int cash = addAccount(QStringLiteral("Cash"));
        // This opening posting gives the balance of 100 and is the single posting still counted
        // after a refusal.
        QVERIFY(addPosting({.account = cash, .credit = 100.0, .reference = QStringLiteral("OPEN")}));
        const int closed = addAccount(QStringLiteral("Old"), 0, 0.0, QStringLiteral("Asset"), 1);
        const int foreign = addAccount(QStringLiteral("Dhaka cash"), world().otherBranch, 500.0);
        // Any other kind, here "missing", falls through to an id that must not belong to an
        // account.
        const int account = accountKind == QLatin1String("cash")     ? cash
                            : accountKind == QLatin1String("closed") ? closed
                            : accountKind == QLatin1String("foreign") ? foreign
                                                                     : 987654;
        // Switched on only after the accounts exist. The mode is held by a shared instance and is
        // not switched back in this function, so the rows that follow depend on init() for a
        // normal branch.
        if (allBranches)
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QString err;
        QVERIFY(!post(account, amount, incoming, &err, QStringLiteral("S-1"), QStringLiteral("S-1"), date));
        QCOMPARE(err, message);
        QCOMPARE(postingCount(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM payment_links")).toInt(), 0);
        QCOMPARE(outboxCount(), 0);
        // Checked on the cash account even when the row aimed at another one, so a refused posting
        // cannot have landed there instead.
        QCOMPARE(dm().getAccountBalance(cash), 100.0);
    }

    void accepted_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<double>("balanceAfter");
        QTest::addColumn<double>("posted"); // to the cent, half a cent away from zero

        // 0.005 is rounded away from zero to 0.01, so 100.00 becomes 100.01.
        QTest::newRow("half a cent in is a cent") << 0.005 << true << 100.01 << 0.01;
        // The funds check has to use the rounded amount: 100.004 becomes 100.00, which is just
        // covered, and the debit stored is 100.00 with nothing left over.
        QTest::newRow("balance + 0.004 out is the balance") << 100.004 << false << 0.0 << 100.0;
        QTest::newRow("all of it out") << 100.0 << false << 0.0 << 100.0;
        QTest::newRow("in to a drawn account") << 25.0 << true << 125.0 << 25.0;
    }

    void accepted()
    {
        QFETCH(double, amount);
        QFETCH(bool, incoming);
        QFETCH(double, balanceAfter);
        QFETCH(double, posted);
        const int cash = addAccount(QStringLiteral("Cash"));
        QVERIFY(addPosting({.account = cash, .credit = 100.0, .reference = QStringLiteral("OPEN")}));
        QString err;
        QVERIFY2(post(cash, amount, incoming, &err), qPrintable(err));
        // Sums such as 100 + 0.01 are not exact in binary, hence the tolerance. The computed
        // balance and the stored one are both checked, since they must move together.
        QVERIFY(qAbs(dm().getAccountBalance(cash) - balanceAfter) < 1e-9);
        QVERIFY(qAbs(storedBalance(cash) - balanceAfter) < 1e-9);
        // An undated posting keeps its pay reference unchanged, so S-1 finds it and the opening
        // row, OPEN, stays out.
        const QVariant debit = scalar(QStringLiteral("SELECT debit FROM account_transactions WHERE reference='S-1'"));
        const QVariant credit = scalar(QStringLiteral("SELECT credit FROM account_transactions WHERE reference='S-1'"));
        QCOMPARE(debit.toDouble(), incoming ? 0.0 : posted);
        QCOMPARE(credit.toDouble(), incoming ? posted : 0.0);
    }

    void incomingToNegativeAccountIsNotChecked()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        QVERIFY(addPosting({.account = cash, .debit = 30.0}));
        // The balance is -30 and only rises to -20. A funds check applied to incoming money would
        // refuse this, and an overdrawn account could not be paid back in steps.
        QVERIFY(post(cash, 10.0, true));
        QCOMPARE(dm().getAccountBalance(cash), -20.0);
    }

    // The stored row, its reference, link and identity, undated and dated.
    void storedPosting_data()
    {
        QTest::addColumn<QString>("payRef");
        QTest::addColumn<QString>("invoiceRef");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("baseRef");

        QTest::newRow("undated") << "S-9" << "S-9" << "" << "S-9";
        // With no pay reference the invoice reference takes its place.
        QTest::newRow("no pay reference") << "" << "INV-4" << "" << "INV-4";
        // The spaces around the date are deliberate: it must be trimmed before it is validated and
        // stored.
        QTest::newRow("dated customer due") << "C-17-DUE" << "C-17" << " 2024-05-01 " << "C-17-DUE";
    }

    void storedPosting()
    {
        QFETCH(QString, payRef);
        QFETCH(QString, invoiceRef);
        QFETCH(QString, date);
        QFETCH(QString, baseRef);
        const int cash = addAccount(QStringLiteral("Cash"));
        QString err;
        QVERIFY2(post(cash, 42.5, true, &err, payRef, invoiceRef, date), qPrintable(err));
        QSqlQuery q(dm().database());
        QVERIFY(q.exec(QStringLiteral("SELECT id, reference, firestore_id, added_by, branch_id, transaction_time, "
                                      "credit, debit, note, type, payment_method FROM account_transactions")));
        QVERIFY(q.next());
        const int id = q.value(0).toInt();
        // A dated posting gets its own row id appended, for example C-17-DUE-5 for row 5, so
        // several payments on one due keep distinct references. An undated one keeps the base
        // reference.
        const QString expectedRef = date.isEmpty() ? baseRef : baseRef + QStringLiteral("-%1").arg(id);
        QCOMPARE(q.value(1).toString(), expectedRef);
        QVERIFY(q.value(2).toString().startsWith(QStringLiteral("atx_")));
        // The four characters of the prefix leave 36 for the identity itself.
        QCOMPARE(q.value(2).toString().size(), 40);
        QCOMPARE(q.value(3).toString(), QStringLiteral("Rahim"));
        QCOMPARE(q.value(4).toInt(), world().mainBranch);
        const QString time = q.value(5).toString();
        // Ten characters of date, a space and eight of time; a date given without a time must
        // still be stored in this full form.
        QCOMPARE(time.size(), 19);
        if (!date.isEmpty())
            QVERIFY(time.startsWith(date.trimmed() + QLatin1Char(' ')));
        QCOMPARE(q.value(6).toDouble(), 42.5);
        QCOMPARE(q.value(7).toDouble(), 0.0);
        // The note has to be NULL, not an empty string.
        QVERIFY(q.value(8).isNull());
        QCOMPARE(q.value(9).toString(), QStringLiteral("Sell"));
        QCOMPARE(q.value(10).toString(), QStringLiteral("Cash"));
        // The link is looked up by the final reference, row id included. A link stored under the
        // bare C-17-DUE would no longer lead from the posting to its invoice.
        QCOMPARE(scalar(QStringLiteral("SELECT invoice_ref FROM payment_links WHERE pay_ref=?"), {expectedRef}).toString(),
                 invoiceRef);
        // One upsert for the posting, although its dated reference depends on the row id, and one
        // for the account whose balance it moved.
        QCOMPARE(outboxCount(QStringLiteral("account_transactions"), QStringLiteral("upsert")), 1);
        QCOMPARE(outboxCount(QStringLiteral("accounts"), QStringLiteral("upsert")), 1);
    }

    // A document operation posts inside its own transaction: a failed posting takes only
    // its own rows back and leaves the document's rows and transaction open; the posting
    // before it counts in the balance at once.
    void failedPostingLeavesCallersTransaction_data()
    {
        QTest::addColumn<bool>("callerUsesGuard");
        QTest::newRow("caller's guard") << true;
        QTest::newRow("caller's plain transaction") << false;
    }

    void failedPostingLeavesCallersTransaction()
    {
        QFETCH(bool, callerUsesGuard);
        const int cash = addAccount(QStringLiteral("Cash"));
        // Makes the link insert fail for S-BAD only, so the first posting goes through. In SQLite,
        // RAISE(ABORT) undoes just the failing statement and keeps the transaction open, so
        // removing the other rows of that posting is left to the posting code. The trigger lives
        // as long as the connection, hence IF NOT EXISTS.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS refuse_link BEFORE INSERT ON payment_links "
                                    "WHEN NEW.invoice_ref='S-BAD' BEGIN SELECT RAISE(ABORT, 'link refused'); END")));
        QSqlDatabase db = dm().database();
        std::unique_ptr<TransactionGuard> guard;
        // The posting has to nest in both kinds of transaction: one opened by the guard class and
        // one opened directly on the connection, which the guard class did not start.
        if (callerUsesGuard)
            guard = std::make_unique<TransactionGuard>(db);
        else
            QVERIFY(db.transaction());
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-1','Karim','017')")));
        QString err;
        QVERIFY2(post(cash, 70.0, true, &err, QStringLiteral("S-1"), QStringLiteral("S-1")), qPrintable(err));
        QCOMPARE(dm().getAccountBalance(cash), 70.0);
        QVERIFY(!post(cash, 30.0, true, &err, QStringLiteral("S-BAD"), QStringLiteral("S-BAD")));
        QVERIFY(err.contains(QStringLiteral("link refused")));
        // Stays at 70, not 100: the refused 30 has left no trace in the balance.
        QCOMPARE(dm().getAccountBalance(cash), 70.0);
        // Still inside the caller's transaction: its row and the first posting are there.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")).toInt(), 1);
        QCOMPARE(postingCount(), 1);
        QCOMPARE(outboxCount(QStringLiteral("account_transactions")), 1);
        // The commit is part of the test. Had the failed posting ended the transaction, there
        // would be nothing left to commit and this would fail.
        if (callerUsesGuard)
            QVERIFY(guard->commit());
        else
            QVERIFY(db.commit());
        // Dropped after the commit because the later tests use the same connection.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER temp.refuse_link")));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT reference FROM account_transactions")).toString(), QStringLiteral("S-1"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM payment_links")).toInt(), 1);
        QCOMPARE(dm().getAccountBalance(cash), 70.0);
    }

    // A caller that rolls its document back takes the posting and its outbox rows with it.
    void callerRollbackTakesThePostingBack()
    {
        const int cash = addAccount(QStringLiteral("Cash"), 0, 5.0);
        {
            // Never committed, so leaving this block rolls everything back.
            TransactionGuard guard(dm().database());
            QVERIFY(post(cash, 70.0, true));
            // The result is 70, not 75: the 5.00 given to the account counts only while it has no
            // postings. Once the posting is rolled back the balance is 5.00 again.
            QCOMPARE(dm().getAccountBalance(cash), 70.0);
        }
        QCOMPARE(postingCount(), 0);
        QCOMPARE(outboxCount(), 0);
        QCOMPARE(dm().getAccountBalance(cash), 5.0);
    }

    void nothingQueuedWhileApplyingPulledRecords()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        // While this is set the posting is still written but not queued, so records that came from
        // the server are not sent back to it.
        dm().setRemoteSyncInProgress(true);
        QVERIFY(post(cash, 12.0, true));
        dm().setRemoteSyncInProgress(false);
        QCOMPARE(postingCount(), 1);
        QCOMPARE(outboxCount(), 0);
    }

    // The account is given its identity before the posting is queued, so both records
    // name the account the same way.
    void accountIdentityComesFirst()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        QVERIFY(post(cash, 12.0, true));
        const QString accountId = scalar(QStringLiteral("SELECT firestore_id FROM accounts WHERE id=?"), {cash}).toString();
        QVERIFY(accountId.startsWith(QStringLiteral("acc_")));
        const QJsonObject posting = outboxPayload(QStringLiteral("account_transactions"));
        // If the posting were queued before the account had its identity, this field could not
        // match the one stored on the account.
        QCOMPARE(posting.value(QStringLiteral("account_firestore_id")).toString(), accountId);
        QCOMPARE(posting.value(QStringLiteral("account_name")).toString(), QStringLiteral("Cash"));
        QCOMPARE(posting.value(QStringLiteral("business_id")).toString(), QStringLiteral("B1"));
        QCOMPARE(scalar(QStringLiteral("SELECT record_id FROM sync_outbox WHERE record_type='accounts'")).toString(),
                 accountId);

        // A second posting keeps the identity.
        QVERIFY(post(cash, 3.0, true, nullptr, QStringLiteral("S-2"), QStringLiteral("S-2")));
        // The identity must not change, since the posting queued earlier already names the account
        // by it.
        QCOMPARE(scalar(QStringLiteral("SELECT firestore_id FROM accounts WHERE id=?"), {cash}).toString(), accountId);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstPaymentPosting)
#include "tst_paymentposting.moc"
