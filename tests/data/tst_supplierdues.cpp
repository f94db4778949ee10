/*
 * Pays supplier dues through dm() and compares what is owed, paid and discounted afterwards,
 * partly by its due reads and partly by SQL on the tables. Each test adds a supplier, hangs
 * purchases, an opening due or assets on it, then reads the due or collects a payment against it.
 * A supplier-wide payment is spread over those parts, which is why many checks look at one
 * purchase's own paid and discount figures. Refused calls are checked twice: for the message, and
 * for rows and balances that stayed as they were.
 */
#include "duesfixture.h"
#include "support/testmain.h"

using namespace DuesFixture;

namespace {

const QString kSupplier = QStringLiteral("SUP-0001");

// Reads the stored column by SQL, so a check sees what the collection wrote to this purchase, not
// a due that dm() works out from several tables.
double purchasePaid(const QString& id)
{
    return num(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id=?"), {id});
}

// A purchase with no discount may hold NULL here; COALESCE makes that read as 0.
double purchaseDiscount(const QString& id)
{
    return num(QStringLiteral("SELECT COALESCE(due_discount,0) FROM purchases WHERE purchase_id=?"), {id});
}

// The due is bound twice, as the initial and as the open amount, so the asset starts wholly
// unpaid. A collection then lowers due_amount.
bool addAssetDue(const QString& code, double due)
{
    return exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, supplier_id, initial_due, due_amount, "
                               "branch_id) VALUES (?, 'Shelf', ?, ?, ?, ?)"),
                {code, kSupplier, due, due, branch()});
}

} // namespace

class TstSupplierDues : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    // Runs before each test function and also before each data row. singlePurchaseCollection adds
    // SUP-0001 and P-1 anew for its four rows and counts on the earlier ones being gone.
    void init() { QVERIFY(resetDues()); }

    // Builds the due up part by part: purchases, less matched returns, plus the unpaid opening,
    // plus asset dues.
    void theSupplierDueAddsEveryPart()
    {
        QVERIFY(addSupplier(kSupplier, QStringLiteral("ACME Traders")));
        QCOMPARE(dm().getSupplierDue(kSupplier), 0.0);
        QVERIFY(addPurchase({QStringLiteral("P-1"), kSupplier, {}, 1000, 300, 100})); // 600
        // 500 - 700 is -200, but a purchase counts for no less than 0. Set off against P-1 it
        // would bring the due down to 400.
        QVERIFY(addPurchase({QStringLiteral("P-2"), kSupplier, {}, 500, 700}));       // overpaid: 0
        QCOMPARE(dm().getSupplierDue(kSupplier), 600.0);
        // Gives P-1 an invoice number, so that the return below can name the purchase by that
        // instead of by its id.
        QVERIFY(exec(QStringLiteral("UPDATE purchases SET invoice_no='INV-77' WHERE purchase_id='P-1'")));
        // PR-1 reaches P-1 through INV-77 and takes 200 off: 600 - 200 = 400. PR-2 carries the
        // same supplier but names P-404, which no purchase has, so its 999 changes nothing.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_id, "
                                    "total_amount, branch_id) VALUES ('PR-1', 'INV-77', ?, 200, ?), "
                                    "('PR-2', 'P-404', ?, 999, ?)"),
                     {kSupplier, branch(), kSupplier, branch()}));
        QCOMPARE(dm().getSupplierDue(kSupplier), 400.0);
        // An opening of 500 with 200 already paid adds 300, and the asset adds 100: 400 + 300 +
        // 100 = 800. The asset with a due of 0 adds nothing.
        QVERIFY(setSupplierOpening(kSupplier, 500, 200));
        QVERIFY(addAssetDue(QStringLiteral("AST-1"), 100));
        QVERIFY(addAssetDue(QStringLiteral("AST-0"), 0));
        QCOMPARE(dm().getSupplierDue(kSupplier), 800.0);
        QCOMPARE(dm().getSupplierDue(QStringLiteral(" ")), 0.0);
        // The supplier record gives the opening in full, not the 300 of it that is still owed.
        QCOMPARE(dm().getSupplier(kSupplier).value(QStringLiteral("opening_balance")).toDouble(), 500.0);

        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(dm().getSupplierDue(kSupplier), 800.0);
    }

    // A list page's dues, read for its rows at once, are each supplier's own due: every part
    // counted for the right supplier, an id twice read once, blank and unknown ids owing nothing.
    void aPageOfSuppliersReadsEachOnesDue()
    {
        const QString second = QStringLiteral("SUP-0002");
        const QString clear = QStringLiteral("SUP-0003");
        QVERIFY(addSupplier(kSupplier, QStringLiteral("ACME Traders")));
        QVERIFY(addSupplier(second, QStringLiteral("Mill Co")));
        QVERIFY(addSupplier(clear, QStringLiteral("Paid Up Ltd")));
        QVERIFY(addPurchase({QStringLiteral("P-1"), kSupplier, {}, 1000, 300, 100})); // 600
        QVERIFY(addAssetDue(QStringLiteral("AST-1"), 100));                           // ACME's: 700
        QVERIFY(addPurchase({QStringLiteral("P-2"), second, {}, 400, 100}));          // 300
        QVERIFY(setSupplierOpening(second, 500, 200));                                // + 300
        // These rows name the supplier by text, not by id: ' mill co ' still counts for Mill Co,
        // with outer blanks and case ignored. The Draft row does not count, so the total is 300 +
        // 300 + 2000 = 2600 and not 3500.
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchases (purchase_no, supplier, purchase_date, net_total, "
                                    "paid_amount, due_amount, status, branch_id) "
                                    "VALUES ('MP-1',' mill co ','2024-01-10',3000,1000,2000,'Posted',?), "
                                    "('MP-2','Mill Co','2024-01-11',900,0,900,'Draft',?)"),
                     {branch(), branch()}));                                          // + 2000
        QVERIFY(addPurchase({QStringLiteral("P-3"), clear, {}, 500, 500}));
        const QStringList ids = {kSupplier, second, clear, kSupplier, QStringLiteral(" "), QStringLiteral("SUP-404")};
        for (const bool everyBranch : {false, true}) {
            QVERIFY(BranchContext::instance().setAllBranchesMode(everyBranch));
            const QHash<QString, double> dues = dm().getSupplierDues(ids);
            // The fallback of -1 tells a missing entry from a due of 0. An unknown id such as
            // SUP-404 must be present with 0, while the blank id must have no entry at all.
            QCOMPARE(dues.value(kSupplier, -1), 700.0);
            QCOMPARE(dues.value(second, -1), 2600.0);
            QCOMPARE(dues.value(clear, -1), 0.0);
            QCOMPARE(dues.value(QStringLiteral("SUP-404"), -1), 0.0);
            QVERIFY(!dues.contains(QStringLiteral(" ")));
            // Here the fallback is 0, because the blank id has no entry and the single read gives
            // 0 for it.
            for (const QString& id : ids)
                QCOMPARE(dues.value(id, 0.0), dm().getSupplierDue(id));
        }
        // The loop ends in all-branches mode, so it is switched off again before the last check.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        QVERIFY(dm().getSupplierDues({}).isEmpty());
    }

    void supplierWideAllocation()
    {
        // Opening due 50, one purchase due 80: payment 90 with discount 10.
        QVERIFY(addSupplier(kSupplier));
        QVERIFY(setSupplierOpening(kSupplier, 50));
        QVERIFY(addPurchase({QStringLiteral("P-1"), kSupplier, {}, 80}));
        QString err;
        QVERIFY2(dm().collectSupplierDue(kSupplier, 90, QStringLiteral("Cash"), &err, 10, QStringLiteral("2024-04-01")),
                 qPrintable(err));
        // 90 + 10 settles 100 of the 130 owed. The opening is served first and closed with 50, a
        // figure that includes its share of the discount.
        QCOMPARE(num(QStringLiteral("SELECT opening_balance_paid FROM supplier_branch_balances")), 50.0);
        // The other 50 goes to P-1. A tenth of the settled sum is discount, so it splits into 45
        // of money and 5 of discount.
        QCOMPARE(purchasePaid(QStringLiteral("P-1")), 45.0);
        QCOMPARE(purchaseDiscount(QStringLiteral("P-1")), 5.0);
        QCOMPARE(num(QStringLiteral("SELECT opening_applied FROM partner_due_payments WHERE partner_type='supplier'")),
                 50.0);
        QCOMPARE(outboxCount(QStringLiteral("supplier")), 1);
    }

    // The older purchase's goods all went back unpaid: it owes nothing, so the supplier's 500
    // goes to the purchase that still owes it, and each row then reads what it owes.
    void aPaymentPassesOverWhatWasSentBack()
    {
        QVERIFY(addSupplier(kSupplier));
        // The explicit dates make P-1 the older purchase.
        QVERIFY(addPurchase({QStringLiteral("P-1"), kSupplier, QStringLiteral("2024-01-01"), 1000}));
        QVERIFY(addPurchase({QStringLiteral("P-2"), kSupplier, QStringLiteral("2024-01-05"), 500}));
        // A return of 1000 with no refund cancels P-1's whole due and leaves 500 on P-2. Spreading
        // by age without looking at returns would put the 500 on P-1.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_id, "
                                    "total_amount, refund_amount, branch_id) VALUES ('PR-1', 'P-1', ?, 1000, 0, ?)"),
                     {kSupplier, branch()}));
        QCOMPARE(dm().getSupplierDue(kSupplier), 500.0);
        QString err;
        QVERIFY2(dm().collectSupplierDue(kSupplier, 500, QStringLiteral("Cash"), &err, 0, QStringLiteral("2024-02-01")),
                 qPrintable(err));
        QCOMPARE(purchasePaid(QStringLiteral("P-1")), 0.0);
        QCOMPARE(purchasePaid(QStringLiteral("P-2")), 500.0);
        QCOMPARE(dm().getSupplierDue(kSupplier), 0.0);
    }

    void leftoverDiscountNeverTurnsEarlierMoneyIntoDiscount()
    {
        // The purchase owes 5 of 105; an asset owes 95. Its proportional discount share is
        // 0.50; what is left of the discount may only replace money this payment put there.
        QVERIFY(addSupplier(kSupplier));
        QVERIFY(addPurchase({QStringLiteral("P-1"), kSupplier, {}, 105, 100}));
        QVERIFY(addAssetDue(QStringLiteral("AST-1"), 95));
        QString err;
        // 90 + 10 covers exactly 5 + 95. P-1's part starts as 4.50 of money and 0.50 of discount;
        // the 4.50 then gives way to discount, ending at 5. Replacing any more would push paid
        // below the 100 that was there before.
        QVERIFY2(dm().collectSupplierDue(kSupplier, 90, QStringLiteral("Cash"), &err, 10), qPrintable(err));
        QCOMPARE(purchasePaid(QStringLiteral("P-1")), 100.0);
        QCOMPARE(purchaseDiscount(QStringLiteral("P-1")), 5.0);
        QCOMPARE(num(QStringLiteral("SELECT due_amount FROM assets")), 0.0);
        QCOMPARE(dm().getSupplierDue(kSupplier), 0.0);
    }

    void aRefusedPaymentLeavesTheDueUnchanged()
    {
        QVERIFY(addSupplier(kSupplier));
        QVERIFY(setSupplierOpening(kSupplier, 50));
        QVERIFY(addPurchase({QStringLiteral("P-1"), kSupplier, {}, 80}));
        // The till holds 60, less than the 90 tried first and the 70 tried on the single purchase.
        // Both must fail without touching the 50 + 80 owed.
        const int till = fundedAccount(QStringLiteral("Till"), 60);
        QString err;
        QVERIFY(!dm().collectSupplierDue(kSupplier, 90, QStringLiteral("Cash"), &err, 0, QString(), till));
        QVERIFY(err.startsWith(QStringLiteral("Insufficient account balance.")));
        QCOMPARE(dm().getSupplierDue(kSupplier), 130.0);
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM partner_due_payments")), 0.0);
        QVERIFY(!dm().collectPurchaseDue(QStringLiteral("P-1"), 70, QStringLiteral("Cash"), &err, 0, till));
        QCOMPARE(purchasePaid(QStringLiteral("P-1")), 0.0);

        // 55 fits into the 60 and leaves 5, which also shows that the two refusals took nothing
        // from the till.
        QVERIFY2(dm().collectSupplierDue(kSupplier, 55, QStringLiteral("Cash"), &err, 0, QString(), till), qPrintable(err));
        QCOMPARE(dm().getSupplierDue(kSupplier), 75.0);
        QCOMPARE(dm().getAccountBalance(till), 5.0);
    }

    void singlePurchaseCollection_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("discount");
        QTest::addColumn<bool>("accepted");
        // With 60 owed, 50 + 10.008 is 0.008 over and passes, while 60.01 in the next row is
        // refused.
        QTest::newRow("up to the due and 0.009") << 50.0 << 10.008 << true;
        QTest::newRow("a cent over") << 50.0 << 10.01 << false;
        // The payment itself still counts: paid goes from 20 to 50 and the discount stays at 20.
        QTest::newRow("negative discount counts 0") << 30.0 << -4.0 << true;
        QTest::newRow("nothing") << 0.0 << 0.0 << false;
    }

    void singlePurchaseCollection()
    {
        QFETCH(double, amount);
        QFETCH(double, discount);
        QFETCH(bool, accepted);
        QVERIFY(addSupplier(kSupplier));
        QVERIFY(addPurchase({QStringLiteral("P-1"), kSupplier, {}, 100, 20, 20})); // due 60
        QString err;
        QCOMPARE(dm().collectPurchaseDue(QStringLiteral("P-1"), amount, QStringLiteral("Card"), &err, discount), accepted);
        // Both refused rows, 60.01 and 0, give the same message, with the due as its upper limit.
        if (!accepted) {
            QCOMPARE(err, QStringLiteral("Payment + discount must be between 0 and 60.00."));
            return;
        }
        // Money and discount are added to what the purchase already had: the first row ends with
        // 20 + 50 paid and 20 + 10.008 discounted.
        QCOMPARE(purchasePaid(QStringLiteral("P-1")), 20 + amount);
        QCOMPARE(purchaseDiscount(QStringLiteral("P-1")), 20 + qMax(0.0, discount));
    }

    void aPaymentPartlyOnAssetsIsNotReversedAutomatically()
    {
        QVERIFY(addSupplier(kSupplier));
        QVERIFY(addPurchase({QStringLiteral("P-1"), kSupplier, {}, 40}));
        QVERIFY(addAssetDue(QStringLiteral("AST-1"), 60));
        // The 100 paid below closes both the purchase (40) and the asset (60), so the till drops
        // from 500 to 400. The refused deletion must leave both figures there, including the
        // purchase part that could be undone by itself.
        const int till = fundedAccount(QStringLiteral("Till"), 500);
        QString err;
        QVERIFY2(dm().collectSupplierDue(kSupplier, 100, QStringLiteral("Cash"), &err, 0, QStringLiteral("2024-04-01"), till),
                 qPrintable(err));
        // The payment's posting is found by its reference; its id is what the info, edit and
        // delete calls take.
        const int tx = postingByReference(kSupplier + QStringLiteral("-DUE-"));
        QCOMPARE(dm().partnerDuePaymentInfo(tx).value(QStringLiteral("kind")).toString(), QStringLiteral("supplier_due"));
        QVERIFY(!dm().deletePartnerDuePayment(tx, &err));
        QCOMPARE(err, QStringLiteral("This payment was partly applied to assets or other records that cannot be reversed "
                                     "automatically. Nothing was changed."));
        QCOMPARE(purchasePaid(QStringLiteral("P-1")), 40.0);
        QCOMPARE(dm().getAccountBalance(till), 400.0);
    }

    void replacingASupplierPaymentNeedsOnlyTheExtraMoney()
    {
        // A payment of 40 replaced by 70 from the same account needs 30 more there.
        QVERIFY(addSupplier(kSupplier));
        QVERIFY(addPurchase({QStringLiteral("P-1"), kSupplier, {}, 100}));
        // After the first payment 29.99 is left, one cent short of the 30 extra. The refusal
        // quotes 69.99, the balance with the old 40 counted back in.
        const int till = fundedAccount(QStringLiteral("Till"), 69.99);
        QString err;
        QVERIFY2(dm().collectSupplierDue(kSupplier, 40, QStringLiteral("Cash"), &err, 0, QStringLiteral("2024-04-01"), till),
                 qPrintable(err));
        const int tx = postingByReference(kSupplier + QStringLiteral("-DUE-"));
        QVERIFY(!dm().editPartnerDuePayment(tx, 70, 0, QStringLiteral("Cash"), till, QStringLiteral("2024-04-02"), &err));
        QCOMPARE(err, QStringLiteral("The selected account does not have enough balance (69.99)."));
        QCOMPARE(purchasePaid(QStringLiteral("P-1")), 40.0);

        // A negative amount pays in, so the account now has exactly the 30.00 needed and the same
        // edit empties it.
        QVERIFY(pay(till, -0.01));
        QVERIFY2(dm().editPartnerDuePayment(tx, 70, 0, QStringLiteral("Cash"), till, QStringLiteral("2024-04-02"), &err),
                 qPrintable(err));
        QCOMPARE(purchasePaid(QStringLiteral("P-1")), 70.0);
        QCOMPARE(dm().getAccountBalance(till), 0.0);
        QCOMPARE(scalar(QStringLiteral("SELECT payment_date FROM partner_due_payments")).toString(),
                 QStringLiteral("2024-04-02"));
    }

private:
    // Money out of (positive) or into (negative) the account, outside any document.
    static bool pay(int account, double amount)
    {
        Posting p;
        p.account = account;
        // A debit takes money out of the account and a credit puts it in. At most one of them is
        // above zero: -0.01 becomes a credit of 0.01.
        p.debit = amount > 0 ? amount : 0;
        p.credit = amount < 0 ? -amount : 0;
        p.reference = QStringLiteral("ADJ");
        p.type = QStringLiteral("Adjustment");
        return addPosting(p) > 0;
    }
};

// The .moc include below has to come after the class, because moc's code for a Q_OBJECT class in a
// .cpp needs the full declaration.
ORVANE_TEST_GUILESS_MAIN(TstSupplierDues)
#include "tst_supplierdues.moc"
