// Purchase orders: create, update, delete, the branch-scoped lists, the supplier's open
// orders, the one-time marking and the conversion into a purchase.

#include "purchasefixture.h"
#include "data/purchases/purchaseorders.h"
#include "support/testmain.h"

using namespace PurchaseFixture;

namespace {

// No status is set here. Creating an order from this header gives a Draft, and updating with it
// keeps the stored status, so tests that need another status insert it themselves.
QVariantMap purchaseOrderHeader(double total, const QString& supplierId = QStringLiteral("SUP-0001"))
{
    return {{QStringLiteral("supplier_id"), supplierId},
            {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
            {QStringLiteral("supplier_phone"), QStringLiteral("01811000000")},
            {QStringLiteral("order_date"), QStringLiteral("2026-03-01")},
            {QStringLiteral("expected_date"), QStringLiteral("2026-03-08")},
            {QStringLiteral("subtotal"), total},
            {QStringLiteral("discount"), 0},
            {QStringLiteral("total"), total},
            {QStringLiteral("created_by"), QStringLiteral("user-1")}};
}

// Serials are passed as one comma-separated text, unlike the list a purchase line takes. The name
// is read from the items table, so the item has to exist first. The last key has no column behind
// it and serves to show what the sync payload carries.
QVariantMap orderLine(int itemId, double qty, double cost, const QString& serials = QString())
{
    return {{QStringLiteral("item_id"), itemId},
            {QStringLiteral("item_name"), scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {itemId})},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("unit_cost"), cost},
            {QStringLiteral("line_total"), qty * cost},
            {QStringLiteral("serial_no"), serials},
            {QStringLiteral("carried_note"), QStringLiteral("not stored")}};
}

QString purchaseOrderSnapshot()
{
    // In SQLite, joining a null to a text gives null, and GROUP_CONCAT skips nulls. Without the
    // inner COALESCE an order not yet converted would vanish from the text. Lines are only
    // counted, so a change of quantity inside a line would not show here.
    QStringList parts;
    for (const char* sql : {"SELECT COALESCE(GROUP_CONCAT(order_id || ':' || COALESCE(status,'') || ':' || "
                            "COALESCE(converted_purchase,'')),'') FROM purchase_orders",
                            "SELECT COUNT(*) FROM purchase_order_lines", "SELECT COUNT(*) FROM purchases",
                            "SELECT COUNT(*) FROM stock_movements", "SELECT COUNT(*) FROM sync_outbox"})
        parts.append(scalar(QString::fromLatin1(sql)).toString());
    return parts.join(QLatin1Char('|'));
}

} // namespace

class PurchaseOrderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // The order tables are emptied here in addition to the session's reset, lines before their
        // orders, because tests below count all orders without a filter.
        m_session.reset();
        exec(QStringLiteral("DELETE FROM purchase_order_lines"));
        exec(QStringLiteral("DELETE FROM purchase_orders"));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void createUpdateDelete();
    void convertedOrderIsFinal();
    void listsKeepToTheBranch();
    void openOrdersOfASupplier();
    void markedOnce();
    void convertedOnceAndRefusedTheSecondTime();
    void refusedPostingLeavesTheOrderOpen();
    void allBranchesModeWritesNothing();

private:
    PurchaseSession m_session;
};

void PurchaseOrderTest::createUpdateDelete()
{
    const int item = newItem(QStringLiteral("Cable"), 10);
    QString err;
    // An order without lines is refused before its header is written, so no empty order stays
    // behind.
    QVERIFY(PurchaseOrders::createPurchaseOrder(purchaseOrderHeader(50), {}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Add at least one line."));
    QCOMPARE(rows(QStringLiteral("purchase_orders")), 0);

    // Two lines for the same item are allowed and are not merged. The update further down sends
    // one line, which lets its count show that the old lines are replaced and not added to.
    const QString id = PurchaseOrders::createPurchaseOrder(purchaseOrderHeader(50), {orderLine(item, 5, 10), orderLine(item, 1, 10)}, &err);
    QVERIFY2(!id.isEmpty(), qPrintable(err));
    QVERIFY(id.contains(QStringLiteral("-POR-")));
    QCOMPARE(dm().getPurchaseOrder(id).value(QStringLiteral("status")).toString(), QStringLiteral("Draft"));
    QCOMPARE(dm().getPurchaseOrder(id).value(QStringLiteral("branch_id")).toInt(), m_session.biz.mainBranch);
    // The queued payload holds the new id, which the caller's header did not have, and the lines
    // as they were passed, including a key the table does not store.
    const QVariantMap created = outboxPayload(QStringLiteral("purchase_order"), id);
    QCOMPARE(created.value(QStringLiteral("order_id")).toString(), id);
    QCOMPARE(created.value(QStringLiteral("lines")).toList().first().toMap().value(QStringLiteral("carried_note")).toString(),
             QStringLiteral("not stored"));

    QVariantMap confirmed = purchaseOrderHeader(60);
    confirmed.insert(QStringLiteral("status"), QStringLiteral("Confirmed"));
    QVERIFY2(PurchaseOrders::updatePurchaseOrder(id, confirmed, {orderLine(item, 6, 10)}, &err), qPrintable(err));
    QCOMPARE(dm().getPurchaseOrderLines(id).size(), 1);
    QCOMPARE(dm().getPurchaseOrder(id).value(QStringLiteral("status")).toString(), QStringLiteral("Confirmed"));
    // This header has no status. The order must stay Confirmed and not fall back to the Draft that
    // a new order gets.
    QVERIFY2(PurchaseOrders::updatePurchaseOrder(id, purchaseOrderHeader(60), {orderLine(item, 6, 10)}, &err), qPrintable(err));
    QCOMPARE(dm().getPurchaseOrder(id).value(QStringLiteral("status")).toString(), QStringLiteral("Confirmed"));
    // An update without lines is refused as well, though with a different message from the one for
    // a new order.
    QVERIFY(!PurchaseOrders::updatePurchaseOrder(id, purchaseOrderHeader(60), {}, &err));
    QCOMPARE(err, QStringLiteral("Invalid data."));

    // The lines are deleted with the order, and the deletion is queued so that other devices
    // follow.
    QVERIFY2(PurchaseOrders::deletePurchaseOrder(id, &err), qPrintable(err));
    QCOMPARE(rows(QStringLiteral("purchase_order_lines")), 0);
    QCOMPARE(rows(QStringLiteral("sync_outbox"), QStringLiteral("record_type='purchase_order' AND operation='delete'")),
             1);
    // Deleting twice is reported as an error and does not pass as already done.
    QVERIFY(!PurchaseOrders::deletePurchaseOrder(id, &err));
    QCOMPARE(err, QStringLiteral("Not found."));
}

void PurchaseOrderTest::convertedOrderIsFinal()
{
    const int item = newItem(QStringLiteral("Cable"), 10);
    QString err;
    const QString id = PurchaseOrders::createPurchaseOrder(purchaseOrderHeader(50), {orderLine(item, 5, 10)}, &err);
    // The reference is stored as text. No purchase with this number is posted here, so the marking
    // alone is what closes the order.
    QVERIFY(PurchaseOrders::markPurchaseOrderConverted(id, QStringLiteral("D-PO-00009"), &err));
    // Taken after the marking, so the comparison covers the Converted status and the reference as
    // well as the row counts.
    const QString before = purchaseOrderSnapshot();
    QVERIFY(!PurchaseOrders::updatePurchaseOrder(id, purchaseOrderHeader(60), {orderLine(item, 6, 10)}, &err));
    QCOMPARE(err, QStringLiteral("Already converted — cannot edit."));
    QVERIFY(!PurchaseOrders::deletePurchaseOrder(id, &err));
    QCOMPARE(err, QStringLiteral("Converted order cannot be deleted."));
    QCOMPARE(purchaseOrderSnapshot(), before);
}

void PurchaseOrderTest::listsKeepToTheBranch()
{
    const int item = newItem(QStringLiteral("Cable"), 10);
    QString err;
    const QString mine = PurchaseOrders::createPurchaseOrder(purchaseOrderHeader(50), {orderLine(item, 5, 10)}, &err);
    QVariantMap other = purchaseOrderHeader(70);
    other.insert(QStringLiteral("supplier_name"), QStringLiteral("Karim 100% Supplies"));
    PurchaseOrders::createPurchaseOrder(other, {orderLine(item, 7, 10)}, &err);
    // Both orders are created in the main branch, and all but the first are then moved by hand.
    // This avoids switching branches in the middle of the test.
    exec(QStringLiteral("UPDATE purchase_orders SET branch_id=? WHERE order_id<>?"), {m_session.biz.secondBranch, mine});

    QCOMPARE(PurchaseOrders::countPurchaseOrders(QString()), 1);
    // A search of blanks counts as no search, and a limit of 0 does not mean zero rows: the order
    // is still returned.
    QCOMPARE(PurchaseOrders::getAllPurchaseOrders(QStringLiteral("  "), 0, 0).size(), 1);
    QCOMPARE(PurchaseOrders::getAllPurchaseOrders(QString(), 10, 0).first().value(QStringLiteral("order_id")).toString(), mine);
    // The number of fields per row is fixed at 14, so a column added to or dropped from the list
    // query has to be changed here as well.
    QCOMPARE(PurchaseOrders::getAllPurchaseOrders(QString(), 10, 0).first().size(), 14);
    QCOMPARE(PurchaseOrders::countPurchaseOrders(QStringLiteral("Rahim")), 1);
    // The order with this name is in the other branch, so nothing may be found. The phone number
    // of both orders contains 100 without the percent sign, so the sign has to be matched as a
    // plain character and not as a wildcard.
    QCOMPARE(PurchaseOrders::countPurchaseOrders(QStringLiteral("100%")), 0);

    // In this mode the branch filter falls away and both orders count, while the search still
    // narrows them to the one whose supplier name contains 100%.
    BranchContext::instance().setAllBranchesMode(true);
    QCOMPARE(PurchaseOrders::countPurchaseOrders(QString()), 2);
    QCOMPARE(PurchaseOrders::countPurchaseOrders(QStringLiteral("100%")), 1);
}

void PurchaseOrderTest::openOrdersOfASupplier()
{
    const int item = newItem(QStringLiteral("Cable"), 10);
    QString err;
    // Four orders are set up: a draft and a confirmed one that count as open, a cancelled one that
    // does not, and one for another supplier.
    const QString draft = PurchaseOrders::createPurchaseOrder(purchaseOrderHeader(50), {orderLine(item, 5, 10)}, &err);
    QVariantMap confirmed = purchaseOrderHeader(60);
    confirmed.insert(QStringLiteral("status"), QStringLiteral("Confirmed"));
    const QString open = PurchaseOrders::createPurchaseOrder(confirmed, {orderLine(item, 6, 10)}, &err);
    QVariantMap cancelled = purchaseOrderHeader(70);
    cancelled.insert(QStringLiteral("status"), QStringLiteral("Cancelled"));
    PurchaseOrders::createPurchaseOrder(cancelled, {orderLine(item, 7, 10)}, &err);
    PurchaseOrders::createPurchaseOrder(purchaseOrderHeader(80, QStringLiteral("SUP-0002")), {orderLine(item, 8, 10)}, &err);

    // A blank supplier gives an empty list, not the open orders of every supplier.
    QVERIFY(PurchaseOrders::getOpenPurchaseOrdersForSupplier(QStringLiteral("  ")).isEmpty());
    const QList<QVariantMap> found = PurchaseOrders::getOpenPurchaseOrdersForSupplier(QStringLiteral("SUP-0001"));
    QCOMPARE(found.size(), 2);
    // The confirmed order, created later, comes before the draft. Both have the same order date,
    // so the date alone does not decide the sequence.
    QCOMPARE(found.at(0).value(QStringLiteral("order_id")).toString(), open);
    QCOMPARE(found.at(1).value(QStringLiteral("order_id")).toString(), draft);
    QCOMPARE(found.at(0).size(), 5);
}

void PurchaseOrderTest::markedOnce()
{
    const int item = newItem(QStringLiteral("Cable"), 10);
    QString err;
    const QString id = PurchaseOrders::createPurchaseOrder(purchaseOrderHeader(50), {orderLine(item, 5, 10)}, &err);
    // An empty reference is refused and must leave the order unmarked; the successful marking
    // below would fail otherwise.
    QVERIFY(!PurchaseOrders::markPurchaseOrderConverted(id, QString(), &err));
    QCOMPARE(err, QStringLiteral("Invalid conversion reference."));
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    QVERIFY2(PurchaseOrders::markPurchaseOrderConverted(id, QStringLiteral("D-PO-00001"), &err), qPrintable(err));
    // The marking queues the order together with its line, not just the changed status.
    QCOMPARE(outboxPayload(QStringLiteral("purchase_order"), id).value(QStringLiteral("lines")).toList().size(), 1);
    // The second marking fails and the first reference stays, so an order cannot be pointed at
    // another purchase afterwards.
    QVERIFY(!PurchaseOrders::markPurchaseOrderConverted(id, QStringLiteral("D-PO-00002"), &err));
    QCOMPARE(err, QStringLiteral("Purchase Order not found or already converted."));
    QCOMPARE(dm().getPurchaseOrder(id).value(QStringLiteral("converted_purchase")).toString(),
             QStringLiteral("D-PO-00001"));
}

void PurchaseOrderTest::convertedOnceAndRefusedTheSecondTime()
{
    const int phone = newItem(QStringLiteral("Phone"), 100, true);
    const int cable = newItem(QStringLiteral("Cable"), 10);
    QString err;
    // Splitting the serial text at the commas gives A-1, a blank, an empty piece and B-2. Dropping
    // the two without content leaves two serials, which matches the quantity of 2. The total is 2
    // x 100 + 3 x 10 = 230.
    const QString id = PurchaseOrders::createPurchaseOrder(
        purchaseOrderHeader(230), {orderLine(phone, 2, 100, QStringLiteral("A-1, ,,B-2")), orderLine(cable, 3, 10)}, &err);
    QVERIFY2(!id.isEmpty(), qPrintable(err));

    // The blank supplier name must be filled from the order, and the 999 must not be used: the
    // stored purchase shows 230.
    QVariantMap header{{QStringLiteral("supplier_name"), QString()}, {QStringLiteral("total"), 999}};
    const QString purchase = PurchaseOrders::convertPurchaseOrderToPurchase(id, header, &err);
    QVERIFY2(!purchase.isEmpty(), qPrintable(err));
    const QVariantMap stored = dm().getPurchase(purchase);
    QCOMPARE(stored.value(QStringLiteral("supplier_name")).toString(), QStringLiteral("Rahim Traders"));
    QCOMPARE(stored.value(QStringLiteral("total")).toDouble(), 230.0);
    // With neither a paid amount nor a payment method in the header, the purchase is stored as
    // unpaid with the method Cash.
    QCOMPARE(stored.value(QStringLiteral("paid")).toDouble(), 0.0);
    QCOMPARE(stored.value(QStringLiteral("payment_method")).toString(), QStringLiteral("Cash"));
    QCOMPARE(stored.value(QStringLiteral("notes")).toString(), QStringLiteral("Converted from Purchase Order ") + id);
    // The serials are stored as typed, without the blank after the comma.
    QCOMPARE(rows(QStringLiteral("item_serials"), QStringLiteral("item_id=? AND serial_no IN ('A-1','B-2')"), {phone}), 2);
    QCOMPARE(stockOf(cable), 3.0);
    // The conversion marks the order itself, with the number of the new purchase, so the caller
    // has no separate marking to do.
    QCOMPARE(dm().getPurchaseOrder(id).value(QStringLiteral("status")).toString(), QStringLiteral("Converted"));
    QCOMPARE(dm().getPurchaseOrder(id).value(QStringLiteral("converted_purchase")).toString(), purchase);
    // This key ties the purchase to its order during posting only and is taken out before the
    // purchase is queued.
    QVERIFY(!outboxPayload(QStringLiteral("purchase"), purchase).contains(QStringLiteral("_source_purchase_order")));

    const QString before = purchaseOrderSnapshot();
    QVERIFY(PurchaseOrders::convertPurchaseOrderToPurchase(id, {}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Already converted."));
    // A purchase naming an order that is already converted is refused whole.
    QVariantMap again = purchaseHeader(30);
    // This goes round the conversion and posts a purchase directly. The check on the order is part
    // of posting too, so an order cannot be used twice by either way.
    again.insert(QStringLiteral("_source_purchase_order"), id);
    QVERIFY(dm().createPurchase(again, {purchaseLine(cable, 3, 10)}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Purchase Order not found or already converted."));
    QCOMPARE(purchaseOrderSnapshot(), before);
    // Had the cable line been posted before the refusal, stock would be 6 here.
    QCOMPARE(stockOf(cable), 3.0);
}

void PurchaseOrderTest::refusedPostingLeavesTheOrderOpen()
{
    const int phone = newItem(QStringLiteral("Phone"), 100, true);
    QString err;
    // Two phones with one serial are accepted in an order. The mismatch matters only once the
    // order is turned into a purchase.
    const QString id = PurchaseOrders::createPurchaseOrder(purchaseOrderHeader(200), {orderLine(phone, 2, 100, QStringLiteral("A-1"))},
                                                &err);
    const QString before = purchaseOrderSnapshot();
    QVERIFY(PurchaseOrders::convertPurchaseOrderToPurchase(id, {}, &err).isEmpty());
    // Only the presence of a message is checked, because its text comes from the posting and not
    // from the order.
    QVERIFY(!err.isEmpty());
    // Order, purchases, movements and queue are all as before, so the failed conversion can be
    // tried again once the serials are complete.
    QCOMPARE(purchaseOrderSnapshot(), before);
    QCOMPARE(dm().getPurchaseOrder(id).value(QStringLiteral("status")).toString(), QStringLiteral("Draft"));
}

void PurchaseOrderTest::allBranchesModeWritesNothing()
{
    const int item = newItem(QStringLiteral("Cable"), 10);
    QString err;
    // Created while a single branch is still selected, so the calls below have a real open order
    // to act on and do not fail merely because there is none.
    const QString id = PurchaseOrders::createPurchaseOrder(purchaseOrderHeader(50), {orderLine(item, 5, 10)}, &err);
    BranchContext::instance().setAllBranchesMode(true);
    const QString before = purchaseOrderSnapshot();
    // The four calls have valid arguments and would be accepted in a single branch, which leaves
    // the mode as the reason for each refusal. The snapshot does not cover line contents, so the
    // return value matters for the update.
    QVERIFY(PurchaseOrders::createPurchaseOrder(purchaseOrderHeader(50), {orderLine(item, 5, 10)}, &err).isEmpty());
    QVERIFY(!PurchaseOrders::updatePurchaseOrder(id, purchaseOrderHeader(60), {orderLine(item, 6, 10)}, &err));
    QVERIFY(!PurchaseOrders::deletePurchaseOrder(id, &err));
    QVERIFY(!PurchaseOrders::markPurchaseOrderConverted(id, QStringLiteral("D-PO-00001"), &err));
    QCOMPARE(purchaseOrderSnapshot(), before);
}

// This makes a test program of its own, with a main() separate from the one for purchase edits.
ORVANE_TEST_GUILESS_MAIN(PurchaseOrderTest)
#include "tst_purchaseorders.moc"
