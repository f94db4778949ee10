// Quotations and sale orders becoming sales and sale orders: the advance carried over and
// never posted twice, the new money posted alone, the source marked once and only in its
// own branch.

#include "salefixture.h"
#include "support/testmain.h"

using namespace SaleFixture;

namespace {

// Subtotal and total get the same figure and discount is 0, so a test's line amounts must add up
// to `total`. The three advance keys go in only when `advance` is above 0. Without them the header
// describes a document on which no money was taken, and `accountId` is ignored.
QVariantMap sourceHeader(double total, const QString& customerId, double advance = 0, int accountId = 0)
{
    QVariantMap h{{QStringLiteral("customer_id"), customerId},
                  {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                  {QStringLiteral("subtotal"), total},
                  {QStringLiteral("discount"), 0},
                  {QStringLiteral("total"), total}};
    if (advance > 0) {
        h.insert(QStringLiteral("advance_amount"), advance);
        h.insert(QStringLiteral("advance_account_id"), accountId);
        h.insert(QStringLiteral("advance_payment_method"), QStringLiteral("bKash"));
    }
    return h;
}

// `paid` is the whole amount settled on the new sale, with the advance already included, not the
// extra cash handed over now. Paying 800 on a document that holds a 300 advance therefore means
// 500 of new money for `accountId`.
QVariantMap payment(double paid, int accountId)
{
    return {{QStringLiteral("paid"), paid}, {QStringLiteral("_cash_account_id"), accountId}};
}

// Sums the credit side alone, so a posting made twice raises the result and cannot be hidden by a
// debit. COALESCE turns the NULL that SUM gives for an account without rows into 0.
double creditTo(int accountId)
{
    return scalar(QStringLiteral("SELECT COALESCE(SUM(credit),0) FROM account_transactions WHERE account_id=?"),
                  {accountId})
        .toDouble();
}

} // namespace

// Qt Test calls `init()` before each test slot, so every case builds its own accounts, stock and
// documents on a reset session and none depends on the order of the slots. The session itself is
// opened once; if that fails, Qt Test runs none of the cases.
class OrderConversionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void quotationBecomesOrderWithItsAdvance();
    void secondOrderFromOneQuotationIsRefused();
    void twoAdvancesAreRefused();
    void orderBecomesSalePostingOnlyNewMoney();
    void quotationBecomesSale();
    void paymentWithoutAccountIsRefused();
    void markingConfirmsOnce();
    void otherBranchSourcesAreNotConverted();

private:
    SaleSession m_session;
};

// Follows one advance of 300 from quotation to order. The till is credited when the quotation is
// saved, and the conversion only changes which document claims the money: the quotation drops to
// 0, the order shows 300, and the till still reads 300 instead of 600.
void OrderConversionsTest::quotationBecomesOrderWithItsAdvance()
{
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    const int cable = stockedItem(QStringLiteral("Cable"), 20);
    QString err;
    const QString quotation =
        dm().createQuotation(sourceHeader(1000, QStringLiteral("C-1"), 300, till), {line(cable, 10, 100)}, &err);
    QVERIFY2(!quotation.isEmpty(), qPrintable(err));
    QCOMPARE(creditTo(till), 300.0);
    // The query names no quotation, so it relies on the one created above being the only one with
    // an outbox row.
    QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type='quotation'")).toString(),
             QStringLiteral("create"));

    const QString order = dm().convertQuotationToSaleOrder(quotation, &err);
    QVERIFY2(!order.isEmpty(), qPrintable(err));
    const QVariantMap q = dm().getQuotation(quotation);
    QCOMPARE(q.value(QStringLiteral("status")).toString(), QStringLiteral("Converted"));
    QCOMPARE(q.value(QStringLiteral("converted_to")).toString(), order);
    // The advance has to leave the quotation in the same conversion that gives it to the order. If
    // both kept it, two documents would claim the same 300.
    QCOMPARE(q.value(QStringLiteral("advance_amount")).toDouble(), 0.0);
    const QVariantMap o = dm().getSaleOrder(order);
    QCOMPARE(o.value(QStringLiteral("advance_amount")).toDouble(), 300.0);
    QCOMPARE(o.value(QStringLiteral("advance_account_id")).toInt(), till);
    QCOMPARE(o.value(QStringLiteral("advance_payment_method")).toString(), QStringLiteral("bKash"));
    QCOMPARE(o.value(QStringLiteral("status")).toString(), QStringLiteral("Confirmed"));
    QCOMPARE(o.value(QStringLiteral("source_quotation")).toString(), quotation);
    QCOMPARE(o.value(QStringLiteral("notes")).toString(), QStringLiteral("From Quotation ") + quotation);
    // The money stays where the quotation put it.
    QCOMPARE(creditTo(till), 300.0);
    // The order holds the 10 pieces of its line out of the 20 in stock.
    QCOMPARE(dm().getReservedStock(cable), 10.0);
    // The queued payload must carry the new status too, or other devices would still see a
    // quotation open for conversion.
    QCOMPARE(outboxPayload(QStringLiteral("quotation"), quotation).value(QStringLiteral("status")).toString(),
             QStringLiteral("Converted"));

    QVERIFY(dm().convertQuotationToSaleOrder(quotation, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Already converted."));
}

// Here the order is saved through `createSaleOrder()` with `source_quotation` in its header, not
// through the convert call. That path must mark the quotation by itself, as `converted_to` is
// checked before any mark call is made.
void OrderConversionsTest::secondOrderFromOneQuotationIsRefused()
{
    const int cable = stockedItem(QStringLiteral("Cable"), 20);
    QString err;
    const QString quotation = dm().createQuotation(sourceHeader(500, QStringLiteral("C-1")), {line(cable, 5, 100)}, &err);
    QVERIFY2(!quotation.isEmpty(), qPrintable(err));
    QVariantMap h = sourceHeader(500, QStringLiteral("C-1"));
    h.insert(QStringLiteral("source_quotation"), quotation);
    const QString first = dm().createSaleOrder(h, {line(cable, 5, 100)}, &err);
    QVERIFY2(!first.isEmpty(), qPrintable(err));
    QCOMPARE(dm().getQuotation(quotation).value(QStringLiteral("converted_to")).toString(), first);

    // Saving the same conversion again would hold the stock twice.
    QVERIFY(dm().createSaleOrder(h, {line(cable, 5, 100)}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("The quotation was already converted."));
    // The refused save leaves one order and 5 reserved pieces; a second order getting through
    // would have made it 10.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_orders")), 1);
    QCOMPARE(dm().getReservedStock(cable), 5.0);
    // Marking with the order already recorded is a confirmation and returns true, so a caller that
    // marks after saving does not fail.
    QVERIFY(dm().markQuotationConvertedToSaleOrder(quotation, first, &err));
}

// An order with its own advance made from a quotation that holds one: the order would show
// one advance while the account held both.
void OrderConversionsTest::twoAdvancesAreRefused()
{
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    const int cable = stockedItem(QStringLiteral("Cable"), 20);
    QString err;
    const QString quotation =
        dm().createQuotation(sourceHeader(1000, QStringLiteral("C-1"), 300, till), {line(cable, 10, 100)}, &err);
    QVERIFY2(!quotation.isEmpty(), qPrintable(err));
    // The order brings 200 of its own while the quotation still holds 300. Only the link added on
    // the next line makes the two advances meet.
    QVariantMap h = sourceHeader(1000, QStringLiteral("C-1"), 200, till);
    h.insert(QStringLiteral("source_quotation"), quotation);
    QVERIFY(dm().createSaleOrder(h, {line(cable, 10, 100)}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Both documents already contain an advance. The advances must be reconciled before "
                                 "conversion."));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_orders")), 0);
    // Still 300 and not 500: the refusal comes without the order's 200 being posted. The quotation
    // also keeps its advance, so it can still be converted by an order that brings none.
    QCOMPARE(creditTo(till), 300.0);
    QCOMPARE(dm().getQuotation(quotation).value(QStringLiteral("advance_amount")).toDouble(), 300.0);
}

// Settles an order of 1000 with 800, of which 300 was taken as advance. Only 800 - 300 = 500 is
// posted under the sale's number, which brings the till to 300 + 500 = 800, while the sale itself
// shows the full 800 as paid.
void OrderConversionsTest::orderBecomesSalePostingOnlyNewMoney()
{
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    const int phone = stockedItem(QStringLiteral("Phone"), 2, {QStringLiteral("SN1"), QStringLiteral("SN2")});
    QString err;
    const QString order = dm().createSaleOrder(sourceHeader(1000, QStringLiteral("C-1"), 300, till),
                                               {line(phone, 1, 1000, QStringLiteral("SN1"))}, &err);
    QVERIFY2(!order.isEmpty(), qPrintable(err));
    // Joining status and note into one value checks both at once: the serial is held, and held for
    // this very order.
    QCOMPARE(scalar(QStringLiteral("SELECT status || '/' || ref_note FROM item_serials WHERE serial_no='SN1'")).toString(),
             QStringLiteral("Reserved/") + order);
    QCOMPARE(dm().getReservedStock(phone), 1.0);

    // The caller cannot hand the order's advance to somebody else.
    QVariantMap stranger = payment(800, till);
    stranger.insert(QStringLiteral("customer_id"), QStringLiteral("C-2"));
    QVERIFY(dm().convertSaleOrderToSale(order, stranger, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("The customer cannot be changed because this sale order has a recorded advance."));

    const QString sale = dm().convertSaleOrderToSale(order, payment(800, till), &err);
    QVERIFY2(!sale.isEmpty(), qPrintable(err));
    // Looks up by the sale's own number, so the 300 posted earlier for the order is not part of
    // the figure.
    QCOMPARE(scalar(QStringLiteral("SELECT credit FROM account_transactions WHERE reference=?"), {sale}).toDouble(),
             500.0);
    QCOMPARE(creditTo(till), 800.0);
    const QVariantMap s = dm().getSale(sale);
    QCOMPARE(s.value(QStringLiteral("paid")).toDouble(), 800.0);
    QCOMPARE(s.value(QStringLiteral("advance_applied")).toDouble(), 300.0);
    // `payment()` passes no method, so bKash comes from the advance recorded on the order.
    QCOMPARE(s.value(QStringLiteral("payment_method")).toString(), QStringLiteral("bKash"));
    QCOMPARE(s.value(QStringLiteral("notes")).toString(), QStringLiteral("Converted from Sale Order ") + order);
    QCOMPARE(dm().getSaleOrder(order).value(QStringLiteral("converted_sale")).toString(), sale);
    // The sale ends the reservation as the serial turns from Reserved to Sold. If it stayed, the
    // same phone would count as both sold and held.
    QCOMPARE(dm().getReservedStock(phone), 0.0);
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='SN1'")).toString(),
             QStringLiteral("Sold"));
    // The conversion has already marked the order, so repeating the same sale number is accepted,
    // while a different number is refused and cannot redirect the link.
    QVERIFY(dm().markSaleOrderConverted(order, sale, &err));
    QVERIFY(!dm().markSaleOrderConverted(order, QStringLiteral("D-INV-99999"), &err));
    QCOMPARE(err, QStringLiteral("Sale order has already been converted to another document."));
}

// Covers the limits of an advance: of 1200 held, 1000 is applied because the total is 1000, and
// the requested 100 is raised to that 1000. New money is 1000 - 1000 = 0, so no account row may
// exist for the sale.
void OrderConversionsTest::quotationBecomesSale()
{
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    const int cable = stockedItem(QStringLiteral("Cable"), 20);
    QString err;
    // An advance above the total is applied only up to the total; a lower paid is raised to it.
    const QString quotation =
        dm().createQuotation(sourceHeader(1000, QStringLiteral("C-1"), 1200, till), {line(cable, 10, 100)}, &err);
    QVERIFY2(!quotation.isEmpty(), qPrintable(err));
    QVariantMap pay = payment(100, till);
    // The caller's values are treated differently by key. An empty payment method is kept as given
    // and not replaced by the quotation's bKash, whereas the subtotal of 5 is ignored in favour of
    // the quotation's 1000.
    pay.insert(QStringLiteral("payment_method"), QString());
    pay.insert(QStringLiteral("subtotal"), 5);
    const QString sale = dm().convertQuotationToSale(quotation, pay, &err);
    QVERIFY2(!sale.isEmpty(), qPrintable(err));
    const QVariantMap s = dm().getSale(sale);
    QCOMPARE(s.value(QStringLiteral("paid")).toDouble(), 1000.0);
    QCOMPARE(s.value(QStringLiteral("subtotal")).toDouble(), 1000.0);
    QCOMPARE(s.value(QStringLiteral("payment_method")).toString(), QString());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference=?"), {sale}), 0);
    QCOMPARE(dm().getQuotation(quotation).value(QStringLiteral("converted_to")).toString(), sale);
    QVERIFY(dm().markQuotationConverted(quotation, sale, &err));
    QVERIFY(!dm().markQuotationConverted(quotation, QStringLiteral("D-INV-99999"), &err));
    QCOMPARE(err, QStringLiteral("Quotation has already been converted to another document."));
    // A second conversion is refused even though marking with the same sale number was just
    // accepted: confirming a link is repeatable, creating a sale is not.
    QVERIFY(dm().convertQuotationToSale(quotation, pay, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Already converted."));
}

void OrderConversionsTest::paymentWithoutAccountIsRefused()
{
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    const int cable = stockedItem(QStringLiteral("Cable"), 20);
    QString err;
    const QString quotation =
        dm().createQuotation(sourceHeader(1000, QStringLiteral("C-1"), 300, till), {line(cable, 10, 100)}, &err);
    QVERIFY2(!quotation.isEmpty(), qPrintable(err));
    // Clears the row queued by creating the quotation, so that the outbox count of 0 further down
    // speaks for the refused conversion alone.
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    // 500 paid beyond the advance with no account to take it: refused, nothing written.
    QVERIFY(dm().convertQuotationToSale(quotation, {{QStringLiteral("paid"), 800}}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Sale payment does not match the applied advance and selected account."));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);
    QCOMPARE(outboxCount(), 0);
    // The quotation must still be a Draft, because the conversion below uses it again with a
    // payment that fits.
    QCOMPARE(dm().getQuotation(quotation).value(QStringLiteral("status")).toString(), QStringLiteral("Draft"));

    // Paying no more than the advance needs no account; `account_id` also names one.
    const QString sale = dm().convertQuotationToSale(quotation, {{QStringLiteral("paid"), 300}}, &err);
    QVERIFY2(!sale.isEmpty(), qPrintable(err));
    QCOMPARE(dm().getSale(sale).value(QStringLiteral("paid")).toDouble(), 300.0);
    // Paid 300 minus the advance of 300 leaves nothing to post, so the till keeps the credit from
    // the quotation.
    QCOMPARE(creditTo(till), 300.0);
}

// Goes through the mark calls on their own: an empty number, an unknown number, a first mark, a
// repeated mark, and a mark in All Branches mode.
void OrderConversionsTest::markingConfirmsOnce()
{
    const int cable = stockedItem(QStringLiteral("Cable"), 20);
    QString err;
    QVERIFY(!dm().markQuotationConverted(QString(), QStringLiteral("S"), &err));
    QCOMPARE(err, QStringLiteral("Invalid conversion reference."));
    QVERIFY(!dm().markQuotationConverted(QStringLiteral("D-QT-77777"), QStringLiteral("S"), &err));
    QCOMPARE(err, QStringLiteral("Quotation not found or already converted."));

    const QString quotation = dm().createQuotation(sourceHeader(100, QStringLiteral("C-1")), {line(cable, 1, 100)}, &err);
    QVERIFY2(!quotation.isEmpty(), qPrintable(err));
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    // No sale is created in this test. Marking records the number it is given and queues the
    // quotation with that number in `converted_to`.
    QVERIFY2(dm().markQuotationConverted(quotation, QStringLiteral("D-INV-00009"), &err), qPrintable(err));
    QCOMPARE(outboxPayload(QStringLiteral("quotation"), quotation).value(QStringLiteral("converted_to")).toString(),
             QStringLiteral("D-INV-00009"));
    // Confirming again changes nothing and queues nothing.
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    QVERIFY(dm().markQuotationConverted(quotation, QStringLiteral("D-INV-00009"), &err));
    // True is returned for the repeat, but without a new outbox row, so confirming does not cause
    // sync traffic.
    QCOMPARE(outboxCount(), 0);

    const QString order = dm().createSaleOrder(sourceHeader(100, QStringLiteral("C-1")), {line(cable, 1, 100)}, &err);
    QVERIFY2(!order.isEmpty(), qPrintable(err));
    // Switched on only after both documents exist, since what follows tests how conversions are
    // refused in this mode. The two entry points answer with different messages, and the payment
    // of 0 keeps a missing account from being the reason.
    QVERIFY(BranchContext::instance().setAllBranchesMode(true));
    QVERIFY(!dm().markSaleOrderConverted(order, QStringLiteral("D-INV-00010"), &err));
    QCOMPARE(err, QStringLiteral("Sale order conversion is disabled in All Branches mode."));
    QVERIFY(dm().convertSaleOrderToSale(order, payment(0, 0), &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Unassigned or cross-branch sale orders cannot be converted."));
}

void OrderConversionsTest::otherBranchSourcesAreNotConverted()
{
    // B1 stays in the main branch and can be sold there; B2 is moved below to the second branch
    // and reserved for its order.
    const int phone = stockedItem(QStringLiteral("Phone"), 2, {QStringLiteral("B1"), QStringLiteral("B2")});
    const int second = m_session.biz.secondBranch;
    // Documents of the second branch, whose number a user of the main branch might type.
    exec(QStringLiteral("INSERT INTO sale_orders (order_id, customer_id, total, status, branch_id) "
                        "VALUES ('B-SO-1', 'C-1', 100, 'Draft', ?)"),
         {second});
    exec(QStringLiteral("INSERT INTO quotations (quotation_id, customer_id, total, status, branch_id) "
                        "VALUES ('B-QT-1', 'C-1', 100, 'Draft', ?)"),
         {second});
    exec(QStringLiteral("UPDATE item_serials SET status='Reserved', ref_note='B-SO-1', branch_id=? WHERE serial_no='B2'"),
         {second});

    QString err;
    // Each pass names one foreign source and leaves the other key out. The line itself sells B1,
    // which the main branch does have, so the source document is what gets the sale refused.
    for (const char* key : {"source_sale_order", "source_quotation"}) {
        QVariantMap h = header(100, QStringLiteral("C-1"));
        h.insert(QLatin1String(key), QLatin1String(key) == QLatin1String("source_quotation") ? QStringLiteral("B-QT-1")
                                                                                             : QStringLiteral("B-SO-1"));
        QVERIFY(dm().createSale(h, {line(phone, 1, 100, QStringLiteral("B1"))}, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("The source document or its advance changed. Reload it and try again."));
    }
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM sale_orders WHERE order_id='B-SO-1'")).toString(),
             QStringLiteral("Draft"));
    // The other branch's reservation must survive untouched; releasing it would free a phone that
    // its order still counts on.
    QCOMPARE(scalar(QStringLiteral("SELECT status || '/' || ref_note FROM item_serials WHERE serial_no='B2'")).toString(),
             QStringLiteral("Reserved/B-SO-1"));
    // A foreign quotation is reported as if it did not exist, while a foreign order is named as
    // belonging to another branch. Both texts are fixed here, so changing either one breaks this
    // test.
    QVERIFY(!dm().markQuotationConverted(QStringLiteral("B-QT-1"), QStringLiteral("D-INV-1"), &err));
    QCOMPARE(err, QStringLiteral("Quotation not found or already converted."));
    QVERIFY(!dm().markSaleOrderConverted(QStringLiteral("B-SO-1"), QStringLiteral("D-INV-1"), &err));
    QCOMPARE(err, QStringLiteral("Sale order is unassigned or belongs to another branch."));
}

// The test class with its Q_OBJECT lives in a .cpp file, so the moc output must be included at the
// end of this same file for the class to link.
ORVANE_TEST_GUILESS_MAIN(OrderConversionsTest)
#include "tst_orderconversions.moc"
