/*
 * Tests paying off the supplier due of a fixed asset and deleting the asset with its postings
 * reversed. An asset is written by SQL together with the posting of its purchase, its due is paid
 * through dm(), and deleteFixedAsset must then either give back every amount taken from the
 * accounts or change nothing. Most tests follow that order, since an asset that still owes can't
 * be deleted. After a refusal they check the message and then that rows, postings and balances
 * stand as before.
 */
#include "duesfixture.h"
#include "support/testmain.h"

#include "data/settings/sessioninfo.h"

using namespace DuesFixture;

namespace {

// An asset bought for 50000 from account `account`, 20000 of it left owing; the purchase
// posting took the 30000 paid (plus `postingOffset`, to test the match).
int addAsset(int account, double postingOffset = 0.0)
{
    if (!exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, purchase_price, account_id, initial_due, "
                             "due_amount, supplier_id, branch_id) VALUES ('AST-9', 'Generator', 50000, ?, 20000, 20000, "
                             "'SUP-1', ?)"),
              {account, branch()}))
        return 0;
    // The posting is tied to the asset by its reference, the asset code, and by its type. Its
    // amount has to fit what was paid at purchase: 50000 less the 20000 left owing is 30000. The
    // fixed code means one such asset a test.
    Posting p;
    p.account = account;
    p.debit = 30000 + postingOffset;
    p.reference = QStringLiteral("AST-9");
    p.type = QStringLiteral("Fixed Asset Purchase");
    // 0 stands for failure both here and above, so callers can tell it from the id of an asset.
    if (addPosting(p) <= 0)
        return 0;
    return scalar(QStringLiteral("SELECT id FROM assets WHERE asset_code='AST-9'")).toInt();
}

// Pays the 20000 owing in two parts of 10000, dated 1 and 2 June 2024, so that a deletion
// afterwards has two due payments to reverse beside the purchase. The error text is logged here,
// as the caller sees only false.
bool payOff(int assetId, int account)
{
    QString err;
    for (int i = 0; i < 2; ++i) {
        if (!dm().payFixedAssetDue(assetId, 10000, QStringLiteral("Cash"), account, QStringLiteral("2024-06-0%1").arg(i + 1),
                                   &err)) {
            qWarning().noquote() << "asset due payment failed:" << err;
            return false;
        }
    }
    return true;
}

// Reversals carry references that begin with AST-DEL-, so a count of 0 shows that a refused
// deletion left none behind.
int reversalCount()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference LIKE 'AST-DEL-%'")).toInt();
}

} // namespace

class TstFixedAssets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init() { QVERIFY(resetDues()); }

    void paidOffAssetIsDeletedWithEveryPostingReversed()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 100000);
        const int id = addAsset(cash);
        QVERIFY(id > 0);
        QString err;
        // The due of 20000 is still open, so the deletion is refused before anything is reversed.
        // Passing null for the code is allowed; it is filled in only when asked for, as further
        // down.
        QVERIFY(!dm().deleteFixedAsset(id, nullptr, &err));
        QCOMPARE(err, QStringLiteral("Settle the asset's outstanding supplier due before deleting it."));
        QVERIFY(payOff(id, cash));
        QCOMPARE(num(QStringLiteral("SELECT due_amount FROM assets")), 0.0);
        // 100000 less the 30000 at purchase and two payments of 10000.
        QCOMPARE(dm().getAccountBalance(cash), 50000.0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type='Fixed Asset Payment' "
                                       "AND reference LIKE 'AST-9-PAY-%'"))
                     .toInt(),
                 2);

        QString code;
        QVERIFY2(dm().deleteFixedAsset(id, &code, &err), qPrintable(err));
        QCOMPARE(code, QStringLiteral("AST-9"));
        QCOMPARE(assetCount(), 0);
        QCOMPARE(dm().getAccountBalance(cash), 100000.0);
        QSqlQuery q(dm().database());
        QVERIFY(q.exec(QStringLiteral("SELECT reference, type, credit FROM account_transactions "
                                      "WHERE reference LIKE 'AST-DEL-%' ORDER BY id")));
        // Each posting gets a reversal of its own, numbered from 1 after the asset's id, with the
        // purchase first and the payments in their order. The credits of 30000, 10000 and 10000
        // add up to the 50000 that brings the account back to 100000.
        const QStringList expected = {QStringLiteral("AST-DEL-%1-1|Fixed Asset Reversal|30000").arg(id),
                                      QStringLiteral("AST-DEL-%1-2|Fixed Asset Payment Reversal|10000").arg(id),
                                      QStringLiteral("AST-DEL-%1-3|Fixed Asset Payment Reversal|10000").arg(id)};
        // arg writes a double in its short form, so the credit of 30000.0 reads 30000 and fits the
        // expected text.
        QStringList got;
        while (q.next())
            got.append(QStringLiteral("%1|%2|%3").arg(q.value(0).toString(), q.value(1).toString()).arg(q.value(2).toDouble()));
        QCOMPARE(got, expected);
        QCOMPARE(outboxCount(QStringLiteral("assets"), QStringLiteral("delete")), 1);
    }

    void thePurchasePostingMustMatchToTheCent_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("a cent off") << 0.01 << false;
        // Rounded to cents, 30000.008 and 30000.01 would be the same figure, yet one passes and
        // the other doesn't. The test therefore pins a limit on the difference from 30000, lying
        // above 0.008 and no higher than a cent.
        QTest::newRow("within the tolerance") << 0.008 << true;
    }

    void thePurchasePostingMustMatchToTheCent()
    {
        QFETCH(double, offset);
        QFETCH(bool, deleted);
        const int cash = fundedAccount(QStringLiteral("Cash"), 100000);
        const int id = addAsset(cash, offset);
        QVERIFY(payOff(id, cash));
        QString err;
        QCOMPARE(dm().deleteFixedAsset(id, nullptr, &err), deleted);
        QCOMPARE(assetCount(), deleted ? 0 : 1);
        if (!deleted) {
            QCOMPARE(err, QStringLiteral("Asset purchase has an ambiguous or mismatched account posting."));
            QCOMPARE(reversalCount(), 0);
        }
    }

    void aRefusedReversalDeletesNothing()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 100000);
        const int id = addAsset(cash);
        QVERIFY(payOff(id, cash));
        // With no cost and no account this row has nothing to reverse. It is here to show that the
        // asset's child rows survive a refused deletion.
        QVERIFY(exec(QStringLiteral("INSERT INTO asset_maintenance (asset_id, date, cost, account_id, branch_id) "
                                    "VALUES (?, '2024-06-03', 0, 0, ?)"),
                     {id, branch()}));
        // The account of the due payments is closed: their reversals are refused.
        const int other = fundedAccount(QStringLiteral("Bank"), 10);
        // The payments are moved to the second account while the purchase stays with the first, so
        // one reversal is possible and the others are not. The possible one must not remain on its
        // own, which the count of 0 below proves. The account is closed last, after its postings
        // are in place.
        QVERIFY(exec(QStringLiteral("UPDATE account_transactions SET account_id=? WHERE type='Fixed Asset Payment'"), {other}));
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {other}));
        // Taken after the payments, so that only entries added by the deletion could make a
        // difference. A refused deletion must not be announced to the cloud.
        const int outboxBefore = outboxCount();
        QString err;
        QVERIFY(!dm().deleteFixedAsset(id, nullptr, &err));
        QCOMPARE(err, QStringLiteral("Asset was not deleted because an account posting could not be reversed: "
                                     "The selected account is not available."));
        QCOMPARE(assetCount(), 1);
        QCOMPARE(reversalCount(), 0);
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM asset_maintenance")), 1.0);
        QCOMPARE(outboxCount(), outboxBefore);
    }

    void noBusinessIdentityDeletesNothing()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 100000);
        const int id = addAsset(cash);
        QVERIFY(payOff(id, cash));
        // Set after the payments, so that these are made under the usual identity and the refusal
        // can only come from the deletion. The asset is paid off by then, which rules out the
        // refusal for an open due.
        SessionInfo::current().businessId = QStringLiteral("default");
        QString err;
        QVERIFY(!dm().deleteFixedAsset(id, nullptr, &err));
        QCOMPARE(err, QStringLiteral("Asset was not deleted because its cloud business identity is unavailable."));
        QCOMPARE(assetCount(), 1);
        QCOMPARE(reversalCount(), 0);
        QCOMPARE(dm().getAccountBalance(cash), 50000.0);
    }

    void childRecordsAreVerifiedToo()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 100000);
        const int id = addAsset(cash);
        QVERIFY(payOff(id, cash));
        // Written by plain SQL, so no posting exists for the 700. The test then puts right one
        // obstacle at a time, and each further call must get as far as the next: the payment's
        // note, the missing posting, the row of another branch.
        QVERIFY(exec(QStringLiteral("INSERT INTO asset_additional_costs (asset_id, paid, due_amount, branch_id) "
                                    "VALUES (?, 700, 0, ?)"),
                     {id, branch()}));
        const int cost = scalar(QStringLiteral("SELECT MAX(id) FROM asset_additional_costs")).toInt();
        QVERIFY(exec(QStringLiteral("INSERT INTO asset_additional_cost_payments (cost_id, amount, account_id, note, "
                                    "branch_id) VALUES (?, 700, ?, 'initial payment in cash', ?)"),
                     {cost, cash, branch()}));
        QString err;
        QVERIFY(!dm().deleteFixedAsset(id, nullptr, &err));
        const int payment = scalar(QStringLiteral("SELECT MAX(id) FROM asset_additional_cost_payments")).toInt();
        QCOMPARE(err, QStringLiteral("Additional cost payment %1 has no recognized payment identity.").arg(payment));

        // The longer note 'initial payment in cash' was not accepted; this one is. Recognized, the
        // payment is then expected to have a posting of its own, which is still missing.
        QVERIFY(exec(QStringLiteral("UPDATE asset_additional_cost_payments SET note='Initial payment'")));
        QVERIFY(!dm().deleteFixedAsset(id, nullptr, &err));
        QCOMPARE(err, QStringLiteral("Additional cost payment %1's original account posting could not be verified.")
                          .arg(payment));

        Posting p;
        p.account = cash;
        p.debit = 700;
        // The posting is found by the id of the cost, not by that of its payment, so the reference
        // is built from cost.
        p.reference = QStringLiteral("AAC-%1").arg(cost);
        p.type = QStringLiteral("Asset Additional Cost");
        QVERIFY(addPosting(p) > 0);
        // The deletion is refused for the branch of this row, so one child record of another
        // branch is enough to hold back an asset that is otherwise ready to go.
        QVERIFY(exec(QStringLiteral("INSERT INTO asset_maintenance (asset_id, date, cost, account_id, branch_id) "
                                    "VALUES (?, '2024-06-03', 100, ?, ?)"),
                     {id, cash, world().otherBranch}));
        QVERIFY(!dm().deleteFixedAsset(id, nullptr, &err));
        QCOMPARE(err, QStringLiteral("The asset has unassigned or cross-branch child records. Review ownership before "
                                     "deleting it."));
        QVERIFY(exec(QStringLiteral("DELETE FROM asset_maintenance")));
        QVERIFY2(dm().deleteFixedAsset(id, nullptr, &err), qPrintable(err));
        // Four reversals: the purchase, the two due payments and the additional cost. Together
        // they give back 30000 + 20000 + 700, which takes the account from 49300 to 100000.
        QCOMPARE(reversalCount(), 4);
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM asset_additional_cost_payments")), 0.0);
        QCOMPARE(dm().getAccountBalance(cash), 100000.0);
    }

    void payingTheDue_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("message"); // empty: paid
        QTest::addColumn<double>("dueAfter");

        // Paid to the cent: 1000.004 is the whole 1000.00, 1000.005 a cent over it; 0.0002 is
        // no cent, 0.005 the smallest there is.
        QTest::newRow("whole due to the cent") << 1000.004 << "" << "" << 0.0;
        QTest::newRow("half a cent over is a cent over") << 1000.005 << "" << "Amount exceeds the asset due (1000.00)."
                                                         << 1000.0;
        QTest::newRow("a cent over") << 1000.01 << "" << "Amount exceeds the asset due (1000.00)." << 1000.0;
        QTest::newRow("no amount") << 0.0001 << "" << "Enter a valid amount." << 1000.0;
        QTest::newRow("less than half a cent") << 0.0002 << "" << "Enter a valid amount." << 1000.0;
        // 0.005 is rounded up to a cent, so 1000 becomes 999.99.
        QTest::newRow("smallest amount") << 0.005 << "" << "" << 999.99;
        QTest::newRow("no such day") << 10.0 << "2025-02-30" << "Enter a valid payment date." << 1000.0;
        // The 600 is below the due of 1000, so it gets past that check and is stopped by the
        // account, which holds 500. The text in this row is a mark for the test, not the message
        // itself.
        QTest::newRow("more than the account holds") << 600.0 << "" << "insufficient" << 1000.0;
    }

    void payingTheDue()
    {
        QFETCH(double, amount);
        QFETCH(QString, date);
        QFETCH(QString, message);
        QFETCH(double, dueAfter);
        // The 5000 in the other rows is more than enough, so that a refusal there can't come from
        // the balance.
        const int cash = fundedAccount(QStringLiteral("Cash"), message == QLatin1String("insufficient") ? 500 : 5000);
        // The whole price of 1000 is owing, so nothing was paid at purchase and no purchase
        // posting is needed.
        QVERIFY(exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, purchase_price, initial_due, due_amount, "
                                    "branch_id) VALUES ('AST-2', 'Van', 1000, 1000, 1000, ?)"),
                     {branch()}));
        const int id = scalar(QStringLiteral("SELECT id FROM assets")).toInt();
        QString err;
        const bool paid = dm().payFixedAssetDue(id, amount, QStringLiteral("Cash"), cash, date, &err);
        QCOMPARE(paid, message.isEmpty());
        if (message == QLatin1String("insufficient"))
            QVERIFY(err.startsWith(QStringLiteral("Insufficient account balance.")));
        else if (!paid)
            QCOMPARE(err, message);
        // A refusal leaves the due at 1000 and, as checked next, no posting: due and account
        // change together or not at all.
        QCOMPARE(num(QStringLiteral("SELECT due_amount FROM assets")), dueAfter);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type='Fixed Asset Payment'")).toInt(),
                 paid ? 1 : 0);
        // An empty date means today. The first ten characters of the stored time are its day.
        if (paid && date.isEmpty())
            QCOMPARE(scalar(QStringLiteral("SELECT substr(transaction_time,1,10) FROM account_transactions "
                                           "WHERE type='Fixed Asset Payment'"))
                         .toString(),
                     QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    }

    void anAssetOfAnotherBranchIsNotFound()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 5000);
        QVERIFY(exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, initial_due, due_amount, branch_id) "
                                    "VALUES ('AST-3', 'Van', 1000, 1000, ?)"),
                     {world().otherBranch}));
        const int id = scalar(QStringLiteral("SELECT id FROM assets")).toInt();
        QString err;
        // The asset is left out by its branch before its due or the account is looked at. The same
        // goes for the deletion below: 1000 is still owing, yet the message is that it was not
        // found and not that the due must be settled.
        QVERIFY(!dm().payFixedAssetDue(id, 10, QStringLiteral("Cash"), cash, QString(), &err));
        QCOMPARE(err, QStringLiteral("Asset not found."));
        QVERIFY(!dm().deleteFixedAsset(id, nullptr, &err));
        QCOMPARE(err, QStringLiteral("Asset not found in the current branch."));
    }
};

ORVANE_TEST_GUILESS_MAIN(TstFixedAssets)
#include "tst_fixedassets.moc"
