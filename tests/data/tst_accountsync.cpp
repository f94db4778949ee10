/*
 * Drives the ledger's posting sync and its duplicate clean-up on a database laid out by the
 * fixture, and checks what they leave behind. A test adds accounts and postings, calls the
 * database manager, then reads account_transactions, the balances and the sync_outbox rows queued
 * for upload. The posting's sync identity ties these together: it is what an upsert or a delete is
 * queued under, and it helps decide which of several duplicates stays. The clean-up tests also
 * follow account_transaction_dup_checks, the table of postings still to be looked at. The tests
 * share the one database and the current branch, so they rely on the reset between them.
 */
#include "accountsfixture.h"
#include "support/testmain.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace AccountsFixture;

namespace {

// The ids come in the order they were queued, so a comparison with a list checks the order and the
// number of rows as well. A query that fails gives an empty list, the same as no matching rows.
QStringList outboxIds(const QString& recordType, const QString& operation)
{
    QStringList ids;
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("SELECT record_id FROM sync_outbox WHERE record_type=? AND operation=? ORDER BY id"));
    q.addBindValue(recordType);
    q.addBindValue(operation);
    if (q.exec()) {
        while (q.next())
            ids << q.value(0).toString();
    }
    return ids;
}

// Ascending ids, so the last entry is the posting with the highest id; deleteByReference uses that
// to find the posting it has just had written.
QList<int> postingIds()
{
    QList<int> ids;
    QSqlQuery q(dm().database());
    if (q.exec(QStringLiteral("SELECT id FROM account_transactions ORDER BY id"))) {
        while (q.next())
            ids << q.value(0).toInt();
    }
    return ids;
}

} // namespace

class TstAccountSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    // Qt Test calls this before every test function and again before each data row, so rows of the
    // same test don't see each other's postings or queue.
    void init() { QVERIFY(reset()); }

    void identityIsMadeOnceAndKept()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        const int id = addPosting({.account = cash, .credit = 5.0});
        const QString first = dm().accountTransactionSyncId(id);
        QVERIFY(first.startsWith(QStringLiteral("atx_")));
        // The 4 characters of "atx_" and 36 after them.
        QCOMPARE(first.size(), 40);
        QCOMPARE(dm().accountTransactionSyncId(id), first);
        // The identity is stored in the posting's row when it is first asked for; the second call
        // above therefore returns the same text instead of making another.
        QCOMPARE(scalar(QStringLiteral("SELECT firestore_id FROM account_transactions WHERE id=?"), {id}).toString(),
                 first);

        // An identity already in the row is kept though it lacks the "atx_" prefix; only the
        // spaces around it are dropped from the result.
        const int legacy = addPosting({.account = cash, .credit = 5.0, .firestoreId = QStringLiteral("  old-77 ")});
        QCOMPARE(dm().accountTransactionSyncId(legacy), QStringLiteral("old-77"));

        // An id with no posting comes back as its own number in text, and the count of 2 below
        // shows that asking creates no row.
        QCOMPARE(dm().accountTransactionSyncId(987654), QStringLiteral("987654"));
        QCOMPARE(postingCount(), 2);
    }

    void upsertCarriesAccountAndBusiness()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        const int id = addPosting({.account = cash, .credit = 5.0});
        QVERIFY(dm().queueAccountTransactionUpsert(id));
        const QString syncId = dm().accountTransactionSyncId(id);
        // One row only: writing the posting through the fixture queues no upsert of its own, and
        // the record id is the posting's sync identity, not its local id.
        QCOMPARE(outboxIds(QStringLiteral("account_transactions"), QStringLiteral("upsert")), QStringList{syncId});
        const QJsonObject payload = QJsonDocument::fromJson(
                                        scalar(QStringLiteral("SELECT payload FROM sync_outbox")).toString().toUtf8())
                                        .object();
        QCOMPARE(payload.value(QStringLiteral("firestore_id")).toString(), syncId);
        QCOMPARE(payload.value(QStringLiteral("business_id")).toString(), QStringLiteral("B1"));
        // The account has been given no sync id of its own in this test, so the payload names it
        // by its local id as text.
        QCOMPARE(payload.value(QStringLiteral("account_firestore_id")).toString(), QString::number(cash));
        QCOMPARE(payload.value(QStringLiteral("account_number")).toString(), QStringLiteral("AC-Cash"));
        QVERIFY(!dm().queueAccountTransactionUpsert(987654));
    }

    void deleteNeedsAnIdentity()
    {
        QString err;
        // An identity of spaces only counts as missing. The call then fails with a message and
        // leaves the queue untouched.
        QVERIFY(!dm().queueAccountTransactionDelete(QStringLiteral("  "), &err));
        QCOMPARE(err, QStringLiteral("Account transaction sync identity is missing."));
        QCOMPARE(outboxCount(), 0);

        // No posting with this identity exists in the ledger: a delete can be queued from the
        // identity alone, which is all that remains once the row is gone.
        QVERIFY(dm().queueAccountTransactionDelete(QStringLiteral("atx_1"), &err));
        const QJsonObject payload = QJsonDocument::fromJson(
                                        scalar(QStringLiteral("SELECT payload FROM sync_outbox")).toString().toUtf8())
                                        .object();
        QCOMPARE(payload.value(QStringLiteral("firestore_id")).toString(), QStringLiteral("atx_1"));
        QVERIFY(QDateTime::fromString(payload.value(QStringLiteral("deleted_at")).toString(), Qt::ISODate).isValid());
        QCOMPARE(outboxIds(QStringLiteral("account_transactions"), QStringLiteral("delete")), QStringList{"atx_1"});
    }

    void deleteByReference()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        const int bank = addAccount(QStringLiteral("Bank"));
        // The posting is asked for under the reference C-17-DUE but is stored with its own id
        // appended, for example C-17-DUE-1 for posting 1; the exact form is used for the delete
        // further down.
        QVERIFY(dm().linkPaymentToAccount(cash, 50.0, true, QStringLiteral("Sell"), QString(), QStringLiteral("Cash"),
                                          QStringLiteral("C-17-DUE"), QStringLiteral("C-17"), nullptr,
                                          QStringLiteral("2024-05-01")));
        const int dated = postingIds().constLast();
        const int a = addPosting({.account = cash, .credit = 10.0, .reference = QStringLiteral("S-5")});
        const int b = addPosting({.account = bank, .credit = 20.0, .reference = QStringLiteral("S-5")});
        addPosting({.account = cash, .credit = 30.0, .reference = QStringLiteral("S-5"), .branch = world().otherBranch});
        // Empties the queue, so that what is read from it later comes from the deletes below.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));

        // A dated posting is not found by its base reference.
        QList<int> affected{bank};
        dm().deleteAccountTransactionsByReference(QStringLiteral("C-17-DUE"), &affected);
        QCOMPARE(postingCount(), 4);

        // Asking for the identity gives one to the first S-5 posting before it is deleted. The
        // second S-5 posting is never asked, yet its queued delete also starts with "atx_", so the
        // delete itself makes a missing identity.
        const QString syncA = dm().accountTransactionSyncId(a);
        dm().deleteAccountTransactionsByReference(QStringLiteral("S-5"), &affected);
        // The list is added to, not replaced: bank was in it beforehand and isn't entered twice,
        // and cash is appended after it.
        QCOMPARE(affected, (QList<int>{bank, cash}));
        QCOMPARE(postingCount(), 2); // the dated one and the other branch's
        const QStringList deletes = outboxIds(QStringLiteral("account_transactions"), QStringLiteral("delete"));
        QCOMPARE(deletes.size(), 2);
        QVERIFY(deletes.contains(syncA));
        QVERIFY(deletes.at(0).startsWith(QStringLiteral("atx_")) && deletes.at(1).startsWith(QStringLiteral("atx_")));
        // The 10 of S-5 is gone from the sum, and the other branch's 30 isn't part of the balance
        // seen from the current branch, which leaves the dated 50.
        QCOMPARE(dm().getAccountBalance(cash), 50.0);
        Q_UNUSED(b);

        dm().deleteAccountTransactionsByReference(QStringLiteral("C-17-DUE-%1").arg(dated));
        QCOMPARE(postingCount(), 1);

        // All Branches mode deletes nothing.
        addPosting({.account = cash, .credit = 1.0, .reference = QStringLiteral("S-6")});
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        dm().deleteAccountTransactionsByReference(QStringLiteral("S-6"));
        QCOMPARE(postingCount(), 2);
    }

    void deleteAccount()
    {
        const int used = addAccount(QStringLiteral("Used"));
        addPosting({.account = used, .credit = 1.0});
        const int elsewhere = addAccount(QStringLiteral("Elsewhere"));
        addPosting({.account = elsewhere, .credit = 1.0, .branch = world().otherBranch});
        // Gives the account a sync id of its own, which the queued delete must carry in place of
        // the local id.
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET firestore_id='acc_x' WHERE id=?"), {elsewhere}));
        const int dhaka = addAccount(QStringLiteral("Dhaka"), world().otherBranch);

        QString err;
        QVERIFY(!dm().deleteAccountSynced(used, &err));
        QCOMPARE(err, QStringLiteral("This account has transactions. Delete its transactions first, or use Close Account."));
        // An account of another branch is reported as not found rather than as forbidden.
        QVERIFY(!dm().deleteAccountSynced(dhaka, &err));
        QCOMPARE(err, QStringLiteral("Account not found."));
        // This account's only posting lies in the other branch, and that doesn't hold up the
        // delete; for the first account a posting in the current branch did.
        QVERIFY(dm().deleteAccountSynced(elsewhere, &err));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM accounts WHERE id=?"), {elsewhere}).toInt(), 0);
        QCOMPARE(outboxIds(QStringLiteral("accounts"), QStringLiteral("delete")), QStringList{"acc_x"});

        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        // The account still has its posting, but the message is the one about the branch: the
        // write permission is checked before the transactions are.
        QVERIFY(!dm().deleteAccountSynced(used, &err));
        QCOMPARE(err, QStringLiteral("Write requires an authorized current branch; All Branches mode is read-only."));
    }

    // Which postings count as the same one.
    void duplicateKey_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<QString>("secondTime");
        QTest::addColumn<int>("secondBranch"); // 0: main, 1: the other branch
        QTest::addColumn<int>("deleted");

        // Amounts are compared rounded to two decimals, not by their distance: 10.004 and 10.001
        // both round to 10.00 and match, while 10.004 and 10.006, only 0.002 apart, become 10.00
        // and 10.01 and stay separate.
        QTest::newRow("10.004 and 10.001") << 10.004 << 10.001 << "2024-05-01 10:00:00" << 0 << 1;
        QTest::newRow("10.004 and 10.006") << 10.004 << 10.006 << "2024-05-01 10:00:00" << 0 << 0;
        // Times are compared to the whole second, with either separator between date and time.
        QTest::newRow("T in the time, fraction after the second") << 10.0 << 10.0 << "2024-05-01T10:00:00.250" << 0
                                                                   << 1;
        QTest::newRow("another second") << 10.0 << 10.0 << "2024-05-01 10:00:01" << 0 << 0;
        QTest::newRow("whatever the branch") << 10.0 << 10.0 << "2024-05-01 10:00:00" << 1 << 1;
    }

    void duplicateKey()
    {
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(QString, secondTime);
        QFETCH(int, secondBranch);
        QFETCH(int, deleted);
        const int cash = addAccount(QStringLiteral("Cash"));
        const int kept = addPosting({.account = cash, .credit = first, .reference = QStringLiteral("S-1")});
        addPosting({.account = cash, .credit = second, .reference = QStringLiteral("S-1"), .time = secondTime,
                    .branch = secondBranch ? world().otherBranch : 0});
        QCOMPARE(dm().removeDuplicateAccountTransactions(), deleted);
        QCOMPARE(postingCount(), 2 - deleted);
        // Of two equal postings the earlier one stays.
        QVERIFY(postingIds().contains(kept));
        // A second run finds nothing more to remove.
        QCOMPARE(dm().removeDuplicateAccountTransactions(), 0);
    }

    void duplicateKeepsTheIdentity_data()
    {
        QTest::addColumn<QStringList>("identities"); // per duplicate, in id order; "" for none
        QTest::addColumn<int>("keptIndex");
        QTest::addColumn<QStringList>("queuedDeletes");

        // A posting with an identity is kept ahead of an older one without. No delete is queued,
        // since the removed ones had no identity to delete under.
        QTest::newRow("only the second has one") << QStringList{"", "atx_b", ""} << 1 << QStringList{};
        // Both rows stand for the same synced record, so queueing a delete for the removed one
        // would also delete the one that is kept.
        QTest::newRow("same identity twice") << QStringList{"atx_a", "atx_a"} << 0 << QStringList{};
        // With two different identities the lower id wins, and the other record has to be deleted
        // by its own identity.
        QTest::newRow("two identities") << QStringList{"atx_a", "atx_b"} << 0 << QStringList{"atx_b"};
        QTest::newRow("none has one") << QStringList{"", ""} << 0 << QStringList{};
    }

    void duplicateKeepsTheIdentity()
    {
        QFETCH(QStringList, identities);
        QFETCH(int, keptIndex);
        QFETCH(QStringList, queuedDeletes);
        const int cash = addAccount(QStringLiteral("Cash"));
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET firestore_id='acc_cash' WHERE id=?"), {cash}));
        QList<int> ids;
        // An empty entry is passed as a null value, so the posting has no identity at all rather
        // than an empty text.
        for (const QString& fid : std::as_const(identities))
            ids << addPosting({.account = cash, .credit = 9.99, .reference = QStringLiteral("S-1"),
                               .firestoreId = fid.isEmpty() ? QVariant() : QVariant(fid)});
        QCOMPARE(dm().removeDuplicateAccountTransactions(), identities.size() - 1);
        QCOMPARE(postingIds(), QList<int>{ids.at(keptIndex)});
        QCOMPARE(outboxIds(QStringLiteral("account_transactions"), QStringLiteral("delete")), queuedDeletes);
        // Removing postings changes the account's balance, so the account is queued too, once,
        // however many duplicates went.
        QCOMPARE(outboxIds(QStringLiteral("accounts"), QStringLiteral("upsert")), QStringList{"acc_cash"});
        QCOMPARE(dm().getAccountBalance(cash), 9.99);
    }

    // The clean-up reads only postings written or changed since its last run, and still
    // finds an old posting that a new or edited one duplicates.
    void cleanUpLooksOnlyAtChanges()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        const int old = addPosting({.account = cash, .credit = 10.0, .reference = QStringLiteral("S-1")});
        const int other = addPosting({.account = cash, .credit = 20.0, .reference = QStringLiteral("S-2")});
        QCOMPARE(dm().removeDuplicateAccountTransactions(), 0);
        // The run clears the marks of the postings it has looked at, even when it removes none.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transaction_dup_checks")).toInt(), 0);

        // A new copy of an old posting.
        const int copy = addPosting({.account = cash, .credit = 10.0, .reference = QStringLiteral("S-1")});
        // Only the new copy is marked. The old posting it repeats has no mark and must be found by
        // a look-up from the copy.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transaction_dup_checks")).toInt(), 1);
        QCOMPARE(dm().removeDuplicateAccountTransactions(), 1);
        QCOMPARE(postingIds(), (QList<int>{old, other}));
        Q_UNUSED(copy);

        // An edit that turns one old posting into a copy of another.
        QVERIFY(exec(QStringLiteral("UPDATE account_transactions SET credit=10, reference='S-1' WHERE id=?"), {other}));
        // The edited posting now equals the first one and has the higher id, so it is the one to
        // go.
        QCOMPARE(dm().removeDuplicateAccountTransactions(), 1);
        QCOMPARE(postingIds(), QList<int>{old});
        QCOMPARE(dm().getAccountBalance(cash), 10.0);

        // Postings the last run already looked at are not read again.
        addPosting({.account = cash, .credit = 10.0, .reference = QStringLiteral("S-1")});
        // Takes the new copy's mark away, as if a run had already looked at it. With no mark left
        // the clean-up has nothing to start from, and the duplicate stays: 2 postings.
        QVERIFY(exec(QStringLiteral("DELETE FROM account_transaction_dup_checks")));
        QCOMPARE(dm().removeDuplicateAccountTransactions(), 0);
        QCOMPARE(postingCount(), 2);
    }

    // A file from before the change marks: its postings were never looked at, so the
    // first run after the open goes through the whole ledger.
    void olderFileIsCleanedOnce()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        // The triggers and the table go before the postings are written, so the three rows below
        // leave no marks, as in a file that never had them.
        QVERIFY(SqlTest::execAll({QStringLiteral("DROP TRIGGER trg_acctx_sums_insert"),
                                  QStringLiteral("DROP TRIGGER trg_acctx_sums_delete"),
                                  QStringLiteral("DROP TRIGGER trg_acctx_dup_update"),
                                  QStringLiteral("DROP TABLE account_transaction_dup_checks")}));
        addPosting({.account = cash, .credit = 10.0, .reference = QStringLiteral("S-1")});
        addPosting({.account = cash, .credit = 10.0, .reference = QStringLiteral("S-1")});
        addPosting({.account = cash, .credit = 11.0, .reference = QStringLiteral("S-2")});
        // Has to run before the clean-up: it restores the sums and makes the unmarked postings
        // count as not yet looked at. The balance is first 10 + 10 + 11 = 31, then 21 once one
        // copy of S-1 is removed.
        dm().ensureAccountBalances(); // as the open does
        QCOMPARE(dm().getAccountBalance(cash), 31.0);
        QCOMPARE(dm().removeDuplicateAccountTransactions(), 1);
        QCOMPARE(dm().getAccountBalance(cash), 21.0);
        QCOMPARE(dm().removeDuplicateAccountTransactions(), 0);
    }

    // A backlog larger than the look-up limit (an old file's first run) is read in one
    // pass and gives the same result.
    void largeBacklogIsScannedWhole()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        // The rows differ only in their reference, S-0 to S-19999. Rows 1 to 20000 use each once,
        // and rows 20001 to 20100 come round to S-1 to S-100 again, so exactly 100 are duplicates
        // and 20000 postings of 1 remain.
        QVERIFY(exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20100) "
            "INSERT INTO account_transactions (account_id, transaction_time, type, description, reference, debit, "
            "credit, branch_id) SELECT ?, '2024-05-01 10:00:00', 'Sell', 'Posting', 'S-' || (i % 20000), 0, 1, ? "
            "FROM n"),
                     {cash, world().mainBranch}));
        QCOMPARE(dm().removeDuplicateAccountTransactions(), 100);
        QCOMPARE(postingCount(), 20000);
        QCOMPARE(dm().getAccountBalance(cash), 20000.0);
        // No marks are left over, neither for the postings kept nor for those removed.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transaction_dup_checks")).toInt(), 0);
    }
};

// The moc include below is needed because the Q_OBJECT class is declared in a source file and not
// in a header.
ORVANE_TEST_GUILESS_MAIN(TstAccountSync)
#include "tst_accountsync.moc"
