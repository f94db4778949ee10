// The pharmacy facade's entry checks and its documents: the business mode and the rights
// every method asks for, All Branches, the pharmacist's confirmation round trip of a sale,
// a paid purchase, a return refunded at the sold price, the medicine record and the
// settings.

#include "pharmacy/pharmacybridge.h"
#include "pharmacybridgefixture.h"
#include "support/testmain.h"

#include <QSignalSpy>
#include <QtTest>

using namespace PharmacyBridgeFixture;

namespace {

// Exercises a PharmacyBridge over a small stocked shop: sales, purchases, returns, stock
// conversion, medicine records and settings. Calls that act answer with a map holding ok, plus an
// error or an id, while plain listings answer a refusal with an empty result. The tests therefore
// check three things together: the answer, the rows in the database and the bridge's changed
// signal, which is expected once per successful write and not at all after a refusal. Rights,
// business mode and current branch are switched under a test to show which check answers first.
QVariantMap saleLine(int itemId, double qty, double price, qint64 batchId = 0)
{
    QVariantMap line{{QStringLiteral("itemId"), itemId}, {QStringLiteral("qty"), qty}, {QStringLiteral("unitPrice"), price}};
    // The key is sent only for a picked batch; without it the choice of batch is left to the sale
    // itself.
    if (batchId > 0)
        line.insert(QStringLiteral("batchId"), batchId);
    return line;
}

// No entry unit is sent, so the quantity counts in tablets, which the paid purchase test checks.
// The expiry lies 400 days ahead of the day the test runs, so the line does not age.
QVariantMap purchaseLine(int itemId, const QString& batchNo, double qty, double rate)
{
    return {{QStringLiteral("itemId"), itemId},
            {QStringLiteral("batchNo"), batchNo},
            {QStringLiteral("expiryDate"), isoInDays(400)},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("rate"), rate}};
}

// A missing key reads as an empty string, so a successful answer compares as "no error".
QString errorOf(const QVariantMap& m)
{
    return m.value(QStringLiteral("error")).toString();
}

// A missing key reads as false, so an empty map counts as a failure.
bool okOf(const QVariantMap& m)
{
    return m.value(QStringLiteral("ok")).toBool();
}

// Every write of the facade, each with what a refusal must leave untouched.
int writesOfAnyKind()
{
    // Five row counts are added into one number, to be compared before and after a call. It shows
    // rows added or removed, not a change inside an existing row. Batches stocked by init() are
    // part of it, so a baseline has to be taken after the setup.
    return count(QStringLiteral("SELECT (SELECT COUNT(*) FROM sales)+(SELECT COUNT(*) FROM purchases)"
                                "+(SELECT COUNT(*) FROM sale_returns)+(SELECT COUNT(*) FROM account_transactions)"
                                "+(SELECT COUNT(*) FROM medicine_batches)"));
}

} // namespace

class TstPharmacyBridge : public QObject
{
    Q_OBJECT

private slots:
    // The shop must be opened first, because it fills m_shop with the warehouse the batches are
    // put into. Every test then starts with 50 of one ordinary medicine, 20 of one that needs RX,
    // and a cash account.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openPharmacyShop(&m_shop));
        m_napa = addPharmacyItem(QStringLiteral("Napa 500"), true, 10);
        // The last flag marks the medicine as one whose sale asks for the RX confirmation.
        m_rx = addPharmacyItem(QStringLiteral("Cef 200"), true, 50, true);
        QVERIFY(m_napa > 0 && m_rx > 0);
        QVERIFY(stockBatch(m_napa, m_shop.mainWh, QStringLiteral("N1"), 50, isoInDays(300)) > 0);
        QVERIFY(stockBatch(m_rx, m_shop.mainWh, QStringLiteral("C1"), 20, isoInDays(300)) > 0);
        m_cash = pharmacyAccount(QStringLiteral("Cash drawer"), 1000);
    }
    void cleanup() { m_env.reset(); }

    // An RX medicine second in the cart: the first call asks for RX and writes nothing, the
    // same cart with RX posts once, and every line carries the confirmation in the audit.
    void rxSaleAsksThenPostsOnce()
    {
        PharmacyBridge bridge;
        QSignalSpy changed(&bridge, &PharmacyBridge::changed);
        // The cart comes to 2 × 8 + 1 × 40 = 56, the amount passed as paid below.
        const QVariantList cart{saleLine(m_napa, 2, 8), saleLine(m_rx, 1, 40)};
        const int before = writesOfAnyKind();

        QVariantMap r = bridge.sale(cart, 0, 56, QStringLiteral("Cash"), QString(), {}, m_cash);
        // An unconfirmed sale is a failure that can be answered: ok is false, and confirm lists
        // the codes to send back with the same cart.
        QVERIFY(!okOf(r));
        QCOMPARE(r.value(QStringLiteral("confirm")).toStringList(), QStringList{QStringLiteral("RX")});
        // The codes are the service's own request, split.
        QVERIFY(errorOf(r).startsWith(QStringLiteral("CONFIRM:")));
        // "CONFIRM:" is eight characters long, so mid(8) leaves the comma-separated codes;
        // "CONFIRM:RX" becomes the list with RX alone.
        QCOMPARE(errorOf(r).mid(8).split(QLatin1Char(',')), QStringList{QStringLiteral("RX")});
        // Codes match exactly: a lower-case or padded code is no confirmation.
        r = bridge.sale(cart, 0, 56, QStringLiteral("Cash"), QString(), {QStringLiteral("rx"), QStringLiteral(" RX")},
                        m_cash);
        QCOMPARE(r.value(QStringLiteral("confirm")).toStringList(), QStringList{QStringLiteral("RX")});
        // Two calls have been refused by now, and neither may have made listening screens reload.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(writesOfAnyKind(), before);

        r = bridge.sale(cart, 0, 56, QStringLiteral("Cash"), QString(), {QStringLiteral("RX")}, m_cash);
        QVERIFY2(okOf(r), qPrintable(errorOf(r)));
        const QString saleId = r.value(QStringLiteral("id")).toString();
        QVERIFY(!saleId.isEmpty());
        // One signal for the whole sale, not one for each of its two lines.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id=? AND branch_id=3"), {saleId}), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_sale_audit WHERE sale_id=? AND rule='RX'"),
                       {saleId}),
                 2);
        // The account was opened with 1000, yet the postings sum to 56, so the opening balance is
        // not among these rows. Money received counts as credit.
        QCOMPARE(scalar(QStringLiteral("SELECT ROUND(SUM(credit-debit),2) FROM account_transactions WHERE account_id=?"),
                        {m_cash})
                     .toDouble(),
                 56.0);
    }

    // Covers a refusal that no confirmation can lift, a price that is not a number, and a batch
    // picked by hand. Only the last posts, which is why a single signal is expected at the end.
    void saleEdges()
    {
        PharmacyBridge bridge;
        QSignalSpy changed(&bridge, &PharmacyBridge::changed);
        // Here the RX flag is off and the one after it is on, which makes the medicine controlled.
        const int ctrl = addPharmacyItem(QStringLiteral("Pethidine"), true, 0, false, true);
        QVERIFY(stockBatch(ctrl, m_shop.mainWh, QStringLiteral("K1"), 5, isoInDays(300)) > 0);
        QVariantMap r = bridge.sale({saleLine(ctrl, 1, 5)}, 0, 0, QStringLiteral("Cash"), QString(), {}, 0);
        QCOMPARE(errorOf(r), QStringLiteral("Controlled medicine requires a named customer"));
        QVERIFY(!r.contains(QStringLiteral("confirm")));
        // Only ok and error are present. With no confirm key, a screen has nothing to offer the
        // user to accept; a customer has to be named instead.
        QCOMPARE(r.size(), 2);
        // NaN makes every ordered comparison false, so a test such as "price below zero" would let
        // it pass. It has to be refused explicitly.
        QCOMPARE(errorOf(bridge.sale({saleLine(m_napa, 1, qQNaN())}, 0, 0, QString(), QString(), {}, 0)),
                 QStringLiteral("Enter a valid quantity and price."));

        // A picked batch takes the whole line; the same medicine may then stand twice. An
        // empty method is kept empty.
        const qint64 second = stockBatch(m_napa, m_shop.mainWh, QStringLiteral("N2"), 10, isoInDays(500));
        // N2 expires in 500 days and N1 in 300, so a choice by earliest expiry would take N1. Both
        // lines name N2, and 2 + 1 = 3 must come out of it. Nothing is paid, so no account is
        // needed.
        r = bridge.sale({saleLine(m_napa, 2, 8, second), saleLine(m_napa, 1, 8, second)}, 0, 0, QString(), QString(),
                        {}, 0);
        QVERIFY2(okOf(r), qPrintable(errorOf(r)));
        const QString saleId = r.value(QStringLiteral("id")).toString();
        QCOMPARE(scalar(QStringLiteral("SELECT payment_method FROM sales WHERE sale_id=?"), {saleId}).toString(),
                 QString());
        QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty) FROM sale_line_batches WHERE sale_id=? AND batch_id=?"),
                        {saleId, second})
                     .toDouble(),
                 3.0);
        QCOMPARE(changed.count(), 1);
    }

    // Follows three kinds of lookup: the medicine search and its limit, which batches are listed,
    // and stock that has no batch yet on its way into one.
    void lookupsAndConversion()
    {
        PharmacyBridge bridge;
        // A blank search gives nothing rather than the first page of all medicines.
        QVERIFY(bridge.searchMedicines(QString()).isEmpty());
        QVERIFY(bridge.searchMedicines(QStringLiteral("   ")).isEmpty());
        // One transaction around the loop commits the sixty-one items together instead of one at a
        // time.
        QVERIFY(db().transaction());
        // Sixty-one is one more than the sixty rows a search returns. The two-digit padding makes
        // text order match number order, so "Many 00" comes first and "Many 10" does not slip in
        // before "Many 02".
        for (int i = 0; i < 61; ++i)
            addPharmacyItem(QStringLiteral("Many %1").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(db().commit());
        const QVariantList many = bridge.searchMedicines(QStringLiteral("Many"));
        QCOMPARE(many.size(), 60);
        QCOMPARE(many.first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Many 00"));

        // Only quarantined stock is still a batch row; an emptied batch is none.
        const int held = addPharmacyItem(QStringLiteral("Held"));
        const qint64 batch = stockBatch(held, m_shop.mainWh, QStringLiteral("H1"), 4, isoInDays(100));
        // SQL reads the right-hand sides from the old row, so quarantine receives the 4 good units
        // before qty_good becomes 0.
        QVERIFY(exec(QStringLiteral("UPDATE batch_warehouse_stock SET qty_quarantine=qty_good, qty_good=0 "
                                    "WHERE batch_id=?"),
                     {batch}));
        QVariantList rows = bridge.batches(held);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toMap().value(QStringLiteral("qty_good")).toDouble(), 0.0);
        // With both quantities at 0 the batch holds nothing and leaves the list.
        QVERIFY(exec(QStringLiteral("UPDATE batch_warehouse_stock SET qty_quarantine=0 WHERE batch_id=?"), {batch}));
        QVERIFY(bridge.batches(held).isEmpty());

        // Stock kept before batches: nothing to convert, a missing batch number, then once.
        QSignalSpy changed(&bridge, &PharmacyBridge::changed);
        const int old = addPharmacyItem(QStringLiteral("Old stock"));
        // The item has no stock at all yet, so a valid batch number and expiry still leave nothing
        // to move.
        QCOMPARE(errorOf(bridge.convertUnbatched(old, QStringLiteral("O1"), isoInDays(300))),
                 QStringLiteral("Nothing to convert"));
        // Puts 9 units in branch 3 without a batch, the state the conversion exists for.
        QVERIFY(BranchFixture::setStock(old, 3, 9));
        // Asks the bridge again on each call, so it shows the stock as it is at that moment.
        const auto unbatchedOf = [&bridge](int item) {
            for (const QVariant& v : bridge.unbatchedStock()) {
                if (v.toMap().value(QStringLiteral("item_id")).toInt() == item)
                    return v.toMap().value(QStringLiteral("qty")).toDouble();
            }
            // An item missing from the list reads as 0, the same as one listed with nothing left.
            // The literal must be a double, as both returns have to deduce the same type.
            return 0.0;
        };
        QCOMPARE(unbatchedOf(old), 9.0);
        QCOMPARE(errorOf(bridge.convertUnbatched(old, QString(), isoInDays(300))),
                 QStringLiteral("Batch number is required"));
        // The spy was set before both refused conversions, so it covers "nothing to convert" as
        // well as the missing batch number.
        QCOMPARE(changed.count(), 0);
        const QVariantMap r = bridge.convertUnbatched(old, QStringLiteral("O1"), isoInDays(300));
        QVERIFY2(okOf(r), qPrintable(errorOf(r)));
        // Unlike a sale or a purchase, a conversion returns no id: ok is the only key.
        QCOMPARE(r.size(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(bridge.batches(old).size(), 1);
        // All 9 units went into the batch, so none remain outside one.
        QCOMPARE(unbatchedOf(old), 0.0);
    }

    // Rights and mode are checked before anything: each refusal in the words of the right,
    // nothing written and no signal.
    void rightsRefusedFirst_data()
    {
        // The method column is text that call() compares exactly. A name it does not know gives an
        // empty map, so a misspelt row fails on an empty error instead of passing unnoticed. The
        // viewer rows cover the writes; the kitchen rows cover the views and the sync.
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("error");
        const QString viewer = QStringLiteral("viewer");
        QTest::newRow("sale") << viewer << "sale" << "You do not have permission to create sales.";
        QTest::newRow("purchase") << viewer << "purchase" << "You do not have permission to create purchases.";
        QTest::newRow("return") << viewer << "saleReturn" << "You do not have permission to create sale returns.";
        QTest::newRow("convert") << viewer << "convertUnbatched" << "You do not have permission to edit batch stock.";
        QTest::newRow("medicine") << viewer << "saveMedicineDetail" << "You do not have permission to edit medicines.";
        QTest::newRow("settings") << viewer << "savePharmacyConfig" << "You do not have permission to change settings.";
        QTest::newRow("import") << viewer << "catalogImport" << "You do not have permission to add medicines.";
        const QString kitchen = QStringLiteral("kitchen");
        QTest::newRow("dashboard") << kitchen << "dashboard" << "You do not have permission to view the pharmacy.";
        QTest::newRow("inventory") << kitchen << "batchInventory" << "You do not have permission to view stock.";
        QTest::newRow("alerts") << kitchen << "medicineAlerts" << "You do not have permission to view stock.";
        QTest::newRow("report") << kitchen << "report" << "You do not have permission to view reports.";
        QTest::newRow("config") << kitchen << "pharmacyConfig" << "You do not have permission to view settings.";
        QTest::newRow("return lines") << kitchen << "saleReturnLines" << "You do not have permission to view sales.";
        QTest::newRow("sync") << kitchen << "syncNow" << "You do not have permission to sync the pharmacy.";
    }
    void rightsRefusedFirst()
    {
        QFETCH(QString, role);
        QFETCH(QString, method);
        QFETCH(QString, error);
        // Signing in comes after init(), whose stock and account are set up before the role under
        // test takes over.
        signInAs(role);
        PharmacyBridge bridge;
        QSignalSpy changed(&bridge, &PharmacyBridge::changed);
        const int before = writesOfAnyKind();
        // Some calls carry arguments that would fail anyway: an empty configuration, for instance,
        // is answered with "Pharmacy name is required" for a user who has the right. Getting the
        // permission text shows the right is checked first.
        QCOMPARE(errorOf(call(bridge, method)), error);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(writesOfAnyKind(), before);
    }

    // Listings of a user without the right, and every method outside a pharmacy business.
    void listingsAndModeRefused()
    {
        signInAs(QStringLiteral("kitchen"));
        PharmacyBridge bridge;
        // These methods return a list, a map or text without an error field, so emptiness is all a
        // refused caller sees.
        QVERIFY(bridge.searchMedicines(QStringLiteral("Napa")).isEmpty());
        QVERIFY(bridge.batches(m_napa).isEmpty());
        QVERIFY(bridge.reportList().isEmpty());
        QVERIFY(bridge.medicineDetail(m_napa).isEmpty());
        QVERIFY(bridge.invoiceHtml(QStringLiteral("X"), QStringLiteral("a4")).isEmpty());

        signInAs(QStringLiteral("owner"));
        // The owner repeats the kitchen's queries on the same bridge and gets rows, so the empty
        // answers above came from the missing right and not from missing data.
        QCOMPARE(bridge.searchMedicines(QStringLiteral("Napa")).size(), 1);
        QCOMPARE(bridge.batches(m_napa).size(), 1);
        QCOMPARE(bridge.reportList().size(), 20);
        QCOMPARE(bridge.businessMode(), 1);

        // The mode is changed by SQL because savePharmacyConfig refuses to change it. The same
        // bridge must report the new mode at once, so it may not hold on to the old one.
        QVERIFY(exec(QStringLiteral("UPDATE settings SET value='General' WHERE key='business_mode'")));
        QCOMPARE(bridge.businessMode(), 0);
        const QString off = QStringLiteral("Pharmacy mode is not active.");
        // The owner is still signed in, so the refusals below can only come from the mode.
        for (const QString& method : {QStringLiteral("sale"), QStringLiteral("dashboard"),
                                      QStringLiteral("batchInventory"), QStringLiteral("report"),
                                      QStringLiteral("savePharmacyConfig"), QStringLiteral("catalogImport")})
            QCOMPARE(errorOf(call(bridge, method)), off);
        QVERIFY(bridge.searchMedicines(QStringLiteral("Napa")).isEmpty());
        QVERIFY(bridge.reportList().isEmpty());
        // Lists have no room for the message, so outside a pharmacy business they are simply
        // empty.
        QVERIFY(bridge.medicineMasters(QStringLiteral("generics")).isEmpty());
    }

    // All Branches: the stock screens and the money writes answer with the branch message.
    void allBranchesGivesBranchMessage()
    {
        PharmacyBridge bridge;
        // With all branches selected there is no single branch to read stock from or post money
        // to.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        const int before = writesOfAnyKind();
        // Stock and alerts each have their own wording, while the three money writes below share
        // one.
        QCOMPARE(errorOf(bridge.batchInventory()), QStringLiteral("Select an authorized branch to view pharmacy stock."));
        QCOMPARE(errorOf(bridge.medicineAlerts()), QStringLiteral("Select an authorized branch to view pharmacy alerts."));
        const QString money = QStringLiteral("Select an authorized branch before making financial changes.");
        QCOMPARE(errorOf(bridge.sale({saleLine(m_napa, 1, 8)}, 0, 0, QStringLiteral("Cash"), QString(), {}, 0)), money);
        QCOMPARE(errorOf(bridge.purchase(QString(), QStringLiteral("INV-1"), 0,
                                         {purchaseLine(m_napa, QStringLiteral("P1"), 5, 2)})),
                 money);
        // The invoice does not exist and no lines are sent, yet the branch message is expected, so
        // the branch is checked before the contents.
        QCOMPARE(errorOf(bridge.saleReturn(QStringLiteral("S-1"), {}, QString())), money);
        QCOMPARE(writesOfAnyKind(), before);
    }

    // A paid purchase leaves the chosen account inside its own posting; without an
    // account it is refused whole.
    void paidPurchaseTakesItsAccount()
    {
        PharmacyBridge bridge;
        QSignalSpy changed(&bridge, &PharmacyBridge::changed);
        // Ten at a rate of 3 make 30, the amount passed as paid, so the purchase is settled in
        // full.
        const QVariantList lines{purchaseLine(m_napa, QStringLiteral("P7"), 10, 3)};
        const int before = writesOfAnyKind();
        QVariantMap r = bridge.purchase(QString(), QStringLiteral("SUP-1"), 30, lines);
        // The account argument is left out here. Paying anything requires one, and the refusal
        // must leave no purchase or batch behind.
        QCOMPARE(errorOf(r), QStringLiteral("Select a payment account for the purchase."));
        QCOMPARE(writesOfAnyKind(), before);

        // The same invoice number and batch number are sent again, so the refused attempt must not
        // have used them up.
        r = bridge.purchase(QString(), QStringLiteral("SUP-1"), 30, lines, m_cash);
        QVERIFY2(okOf(r), qPrintable(errorOf(r)));
        QCOMPARE(changed.count(), 1);
        const QString id = r.value(QStringLiteral("id")).toString();
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM purchases WHERE purchase_id=? AND branch_id=3"), {id}), 1);
        // Money paid out counts as debit, hence -30, where a sale paid into the account gives a
        // positive sum.
        QCOMPARE(scalar(QStringLiteral("SELECT ROUND(SUM(credit-debit),2) FROM account_transactions WHERE account_id=?"),
                        {m_cash})
                     .toDouble(),
                 -30.0);
        // The answer carries the purchase id but not the batch, so the stock is found through its
        // batch number.
        QCOMPARE(scalar(QStringLiteral("SELECT s.qty_good FROM batch_warehouse_stock s JOIN medicine_batches b ON "
                                       "b.id=s.batch_id WHERE b.batch_no='P7'"))
                     .toDouble(),
                 10.0);
        // A line without its entry unit was typed in tablets, as many as it holds.
        QCOMPARE(scalar(QStringLiteral("SELECT entry_unit || '/' || entry_qty FROM purchase_lines WHERE purchase_id=?"),
                        {id})
                     .toString(),
                 QStringLiteral("Tablet/10.0"));
    }

    // The refund is the sold price of the batch line, whatever price the screen sends.
    void returnRefundsTheSoldPrice()
    {
        PharmacyBridge bridge;
        // Three at 5 are paid in full with 15, which gives the refund below a known starting
        // balance.
        QVariantMap r = bridge.sale({saleLine(m_napa, 3, 5)}, 0, 15, QStringLiteral("Cash"), QString(), {}, m_cash);
        QVERIFY2(okOf(r), qPrintable(errorOf(r)));
        const QString saleId = r.value(QStringLiteral("id")).toString();

        // The invoice number is padded on both sides and must still be found, as it would be when
        // typed or pasted.
        r = bridge.saleReturnLines(QStringLiteral("  ") + saleId + QStringLiteral(" "));
        QVERIFY(okOf(r));
        const QVariantList lines = r.value(QStringLiteral("lines")).toList();
        QCOMPARE(lines.size(), 1);
        // A return refers to this line's id, not to the medicine, so it goes back to the batch
        // that was sold.
        const QVariantMap sold = lines.first().toMap();
        QCOMPARE(sold.value(QStringLiteral("sold")).toDouble(), 3.0);
        QCOMPARE(sold.value(QStringLiteral("returned")).toDouble(), 0.0);
        QCOMPARE(sold.value(QStringLiteral("price")).toDouble(), 5.0);
        QCOMPARE(sold.value(QStringLiteral("name")).toString(), QStringLiteral("Napa 500"));

        // The price of 999 is bait: a refund that used it would be 1998, while the sold price
        // gives 2 × 5 = 10.
        const QVariantList back{QVariantMap{{QStringLiteral("saleLineBatchId"), sold.value(QStringLiteral("id"))},
                                            {QStringLiteral("qty"), 2},
                                            {QStringLiteral("price"), 999}}};
        // Counted before the refused return, so the expected increase of one also shows that the
        // refusal posted nothing.
        const int postings = count(QStringLiteral("SELECT COUNT(*) FROM account_transactions"));
        r = bridge.saleReturn(saleId, back, QStringLiteral("Wrong strength"));
        QVERIFY2(!okOf(r), "a cash refund needs an account");
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_returns")), 0);

        // Set after the sale and the refused return, so it counts the signal of the successful
        // return alone.
        QSignalSpy changed(&bridge, &PharmacyBridge::changed);
        r = bridge.saleReturn(saleId, back, QStringLiteral("Wrong strength"), m_cash);
        QVERIFY2(okOf(r), qPrintable(errorOf(r)));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT refund_amount FROM sale_returns WHERE return_invoice=?"),
                        {r.value(QStringLiteral("id"))})
                     .toDouble(),
                 10.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), postings + 1);
        // The account took in 15 and paid back 10, which leaves 5.
        QCOMPARE(scalar(QStringLiteral("SELECT ROUND(SUM(credit-debit),2) FROM account_transactions WHERE account_id=?"),
                        {m_cash})
                     .toDouble(),
                 5.0);
        // The lines are read again because the return changes them: 2 of the 3 sold now show as
        // returned.
        r = bridge.saleReturnLines(saleId);
        QCOMPARE(r.value(QStringLiteral("lines")).toList().first().toMap().value(QStringLiteral("returned")).toDouble(),
                 2.0);

        // Another branch does not see the invoice's lines.
        QVERIFY(BranchContext::instance().setCurrentBranch(2));
        r = bridge.saleReturnLines(saleId);
        // An invoice of another branch is not an error: the answer is ok with no lines.
        QVERIFY(okOf(r));
        QVERIFY(r.value(QStringLiteral("lines")).toList().isEmpty());
        QVERIFY(bridge.invoiceHtml(saleId, QStringLiteral("80")).isEmpty());
        QVERIFY(BranchContext::instance().setCurrentBranch(3));
        // Back in its own branch the same number and format give a document, so the empty one
        // before was due to the branch.
        QVERIFY(!bridge.invoiceHtml(saleId, QStringLiteral("80")).isEmpty());
    }

    // A save of one field leaves the others as stored; counts are kept above zero.
    void medicineRecordKeepsWhatIsNotSent()
    {
        PharmacyBridge bridge;
        QSignalSpy changed(&bridge, &PharmacyBridge::changed);
        // With the flag off, the item exists but has no medicine record, so its detail is empty
        // until the first save creates one.
        const int item = addPharmacyItem(QStringLiteral("Seclo 20"), false);
        QVERIFY(bridge.medicineDetail(item).isEmpty());
        QVERIFY(okOf(bridge.saveMedicineDetail(item, {{QStringLiteral("strength"), QStringLiteral(" 20 mg ")},
                                                      {QStringLiteral("stripsPerBox"), 0},
                                                      {QStringLiteral("isControlled"), true},
                                                      {QStringLiteral("storageCondition"), QStringLiteral("Cool")}})));
        // Kept for the second save, which must update this record. Replacing the row would give it
        // a new uuid.
        const QString uuid = scalar(QStringLiteral("SELECT uuid FROM medicine_details WHERE item_id=?"), {item}).toString();
        QVariantMap d = bridge.medicineDetail(item);
        QCOMPARE(d.size(), 14);
        QCOMPARE(d.value(QStringLiteral("strength")).toString(), QStringLiteral("20 mg"));
        // A count sent as 0 is stored as 0.01, while unitsPerStrip, which was not sent, starts at
        // 1.
        QCOMPARE(d.value(QStringLiteral("stripsPerBox")).toDouble(), 0.01);
        QCOMPARE(d.value(QStringLiteral("unitsPerStrip")).toDouble(), 1.0);
        QCOMPARE(d.value(QStringLiteral("isControlled")).toBool(), true);

        // Only the price is sent. A save that wrote defaults for the other fields would clear the
        // strength, the storage condition and the controlled flag checked below.
        QVERIFY(okOf(bridge.saveMedicineDetail(item, {{QStringLiteral("mrp"), 12.5}})));
        d = bridge.medicineDetail(item);
        QCOMPARE(d.value(QStringLiteral("mrp")).toDouble(), 12.5);
        QCOMPARE(d.value(QStringLiteral("strength")).toString(), QStringLiteral("20 mg"));
        QCOMPARE(d.value(QStringLiteral("storageCondition")).toString(), QStringLiteral("Cool"));
        QCOMPARE(d.value(QStringLiteral("isControlled")).toBool(), true);
        QCOMPARE(scalar(QStringLiteral("SELECT uuid FROM medicine_details WHERE item_id=?"), {item}).toString(), uuid);
        QCOMPARE(changed.count(), 2);

        QCOMPARE(errorOf(bridge.saveMedicineDetail(0, {})), QStringLiteral("Invalid item id"));
        // An id above zero is not enough; the item must exist. Neither failed save may raise the
        // signal, so the count stays at 2.
        QVERIFY(!okOf(bridge.saveMedicineDetail(999999, {{QStringLiteral("mrp"), 1}})));
        QCOMPARE(changed.count(), 2);
        QVERIFY(bridge.medicineDetail(0).isEmpty());
    }

    void mastersAndSettings()
    {
        // The names are inserted out of order and one is inactive, so both the sorting and the
        // filter show in the result.
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_generics (uuid, name, is_active) VALUES "
                                    "('g1','paracetamol',1), ('g2','Amoxicillin',1), ('g3','Old',0)")));
        PharmacyBridge bridge;
        // The list name is trimmed and its case ignored, and the short name and the table name
        // lead to the same list.
        const QVariantList generics = bridge.medicineMasters(QStringLiteral(" Generics "));
        QCOMPARE(generics, bridge.medicineMasters(QStringLiteral("medicine_generics")));
        QStringList names;
        for (const QVariant& v : generics)
            names << v.toMap().value(QStringLiteral("name")).toString();
        // The extra parentheses keep the comma between the braces from splitting the macro's
        // arguments.
        QCOMPARE(names, (QStringList{QStringLiteral("Amoxicillin"), QStringLiteral("paracetamol")}));
        QVERIFY(bridge.medicineMasters(QStringLiteral("drug_groups")).isEmpty());
        // Text around a table name gives no rows either; a name has to match a known list as a
        // whole.
        QVERIFY(bridge.medicineMasters(QStringLiteral("items; DROP TABLE items")).isEmpty());

        // Set before the settings are first read, so the zero expected below covers reading them
        // as well as the refused saves.
        QSignalSpy changed(&bridge, &PharmacyBridge::changed);
        QVariantMap config = bridge.pharmacyConfig();
        QVERIFY(okOf(config));
        QCOMPARE(config.value(QStringLiteral("mode")).toInt(), 1);
        // The count includes ok, so 22 settings come with it.
        QCOMPARE(config.size(), 23);
        QCOMPARE(errorOf(bridge.savePharmacyConfig({{QStringLiteral("mode"), 0}})),
                 QStringLiteral("Business mode is locked after setup and cannot be changed."));
        // No name is stored yet, so an empty save fails for lack of one. Once a name has been
        // saved, the last save in this test succeeds without sending it.
        QCOMPARE(errorOf(bridge.savePharmacyConfig({})), QStringLiteral("Pharmacy name is required"));
        const QVariantMap named{{QStringLiteral("mode"), 1},
                                {QStringLiteral("pharmacyName"), QStringLiteral("  Lazz Pharma ")},
                                {QStringLiteral("drugLicenseNo"), QStringLiteral("DL-9")},
                                {QStringLiteral("expiryWarningDays"), 45}};
        // The mode sent equals the stored one, which is allowed. The same map goes through with
        // 180 days, so the 45 is what is refused here.
        QVERIFY(!okOf(bridge.savePharmacyConfig(named)));
        QCOMPARE(changed.count(), 0);
        QVariantMap good = named;
        good.insert(QStringLiteral("expiryWarningDays"), 180);
        QVERIFY(okOf(bridge.savePharmacyConfig(good)));
        QCOMPARE(changed.count(), 1);
        config = bridge.pharmacyConfig();
        // Stored without the spaces it was sent with.
        QCOMPARE(config.value(QStringLiteral("pharmacyName")).toString(), QStringLiteral("Lazz Pharma"));
        QCOMPARE(config.value(QStringLiteral("expiryWarningDays")).toInt(), 180);
        // Keys not sent keep their stored values.
        QVERIFY(okOf(bridge.savePharmacyConfig({{QStringLiteral("fefoSelling"), false}})));
        config = bridge.pharmacyConfig();
        QCOMPARE(config.value(QStringLiteral("fefoSelling")).toBool(), false);
        QCOMPARE(config.value(QStringLiteral("pharmacyName")).toString(), QStringLiteral("Lazz Pharma"));
    }

private:
    // Turns a method name from the test data into one call with fixed arguments. The arguments
    // need not be enough for success, since the tests here expect a refusal before they are looked
    // at. A new row in the data needs a branch here too.
    QVariantMap call(PharmacyBridge& bridge, const QString& method)
    {
        if (method == QLatin1String("sale"))
            return bridge.sale({saleLine(m_napa, 1, 8)}, 0, 0, QStringLiteral("Cash"), QString(), {}, 0);
        if (method == QLatin1String("purchase"))
            return bridge.purchase(QString(), QStringLiteral("INV"), 0, {purchaseLine(m_napa, QStringLiteral("Q1"), 1, 1)});
        if (method == QLatin1String("saleReturn"))
            return bridge.saleReturn(QStringLiteral("S"), {}, QString());
        if (method == QLatin1String("convertUnbatched"))
            return bridge.convertUnbatched(m_napa, QStringLiteral("B"), isoInDays(200));
        if (method == QLatin1String("saveMedicineDetail"))
            return bridge.saveMedicineDetail(m_napa, {{QStringLiteral("mrp"), 1}});
        if (method == QLatin1String("savePharmacyConfig"))
            return bridge.savePharmacyConfig({});
        if (method == QLatin1String("catalogImport"))
            return bridge.catalogImport({});
        if (method == QLatin1String("dashboard"))
            return bridge.dashboard();
        if (method == QLatin1String("batchInventory"))
            return bridge.batchInventory();
        if (method == QLatin1String("medicineAlerts"))
            return bridge.medicineAlerts();
        if (method == QLatin1String("report"))
            return bridge.report(1, QString(), QString(), QString(), 1, 50);
        if (method == QLatin1String("pharmacyConfig"))
            return bridge.pharmacyConfig();
        if (method == QLatin1String("saleReturnLines"))
            return bridge.saleReturnLines(QStringLiteral("S"));
        if (method == QLatin1String("syncNow"))
            return bridge.syncNow();
        // An unknown name falls through to an empty map, whose error is empty and matches no
        // expected message.
        return {};
    }

    // Owns the environment from init() to cleanup(); the bridges are locals of the tests, so they
    // are gone before it is.
    std::unique_ptr<TestEnvironment> m_env;
    PharmacyShop m_shop;
    // These ids are assigned anew for every test, as each has its own database; 0 means not yet
    // created.
    int m_napa = 0;
    int m_rx = 0;
    int m_cash = 0;
};

ORVANE_TEST_MAIN(TstPharmacyBridge)
#include "tst_pharmacybridge.moc"
