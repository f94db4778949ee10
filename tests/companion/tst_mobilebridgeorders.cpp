// Quotations, sale orders and purchase orders through the companion facade: the rights
// (create or edit by whether an id is given), the author filled in, the details' messages,
// and a quotation becoming a sale with its number and payment chosen by the data layer.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "support/testmain.h"

#include <QtTest>

using namespace CompanionFixture;

namespace {

// A header for customer C1, whom init() adds. With a discount of 0 the subtotal equals the total,
// so callers pass lines that add up to `total`, such as 2 at 500 for 1000. Sale orders use it too.
QVariantMap quotationHeader(double total)
{
    return {{QStringLiteral("customer_id"), QStringLiteral("C1")},
            {QStringLiteral("customer_name"), QStringLiteral("Karim")},
            {QStringLiteral("quotation_date"), QDate::currentDate().toString(Qt::ISODate)},
            {QStringLiteral("subtotal"), total},
            {QStringLiteral("discount"), 0},
            {QStringLiteral("total"), total}};
}

// Sets the session directly because the display name is what the author test varies; user and
// business stay the same from row to row.
void signInNamed(const QString& displayName)
{
    AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("owner-1")},
                                        {QStringLiteral("display_name"), displayName}},
                                       QStringLiteral("owner-1"), kCompanionBusiness, QStringLiteral("php_api"), false);
}

} // namespace

// Each test gets a new environment with one customer, one stocked item and one cash account in
// branch 3. Documents are made and converted through MobileBridge, and the results are read back
// partly through its details calls and partly by SQL, so that a wrong posting or a changed row
// shows even when the facade's answer looks right.
class TstMobileBridgeOrders : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        QVERIFY(addCustomer(QStringLiteral("C1"), QStringLiteral("Karim"), QStringLiteral("017")));
        // The stock of 20 covers the largest sale made here, which takes 2.
        m_item = addStockedItem(QStringLiteral("Widget"), 20);
        m_cash = addAccount(QStringLiteral("Cash"), 3);
    }
    void cleanup() { m_env.reset(); }

    void aQuotationBecomesASale()
    {
        MobileBridge bridge;
        // An id of spaces counts as no id, so this makes a new quotation instead of looking for
        // one to edit.
        const QString quotation = bridge.saveQuotation(QStringLiteral("  "), quotationHeader(1000),
                                                       saleLines(m_item, 2, 500));
        QVERIFY2(!quotation.isEmpty(), qPrintable(bridge.lastError()));
        // A screen's '_' keys would pick the sale number; the payment account comes through.
        const QVariantMap payment{{QStringLiteral("paid"), 600},
                                  {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                                  {QStringLiteral("_cash_account_id"), m_cash},
                                  {QStringLiteral("_sync_remote_id"), QStringLiteral("MINE-1")}};
        const QString sale = bridge.convertQuotationToSale(quotation, payment);
        QVERIFY2(!sale.isEmpty(), qPrintable(bridge.lastError()));
        // The number has the data layer's own form; had the `_sync_remote_id` above been taken
        // over, it would read MINE-1 and fail here.
        QVERIFY(sale.contains(QStringLiteral("-INV-")));
        QCOMPARE(bridge.lastError(), QString());
        const QVariantMap details = bridge.saleDetails(sale);
        // Two units at 500 give 1000; the payment of 600 is kept apart from the total and leaves
        // 400 unpaid.
        QCOMPARE(details.value(QStringLiteral("total")).toDouble(), 1000.0);
        QCOMPARE(details.value(QStringLiteral("paid")).toDouble(), 600.0);
        QCOMPARE(details.value(QStringLiteral("lines")).toList().size(), 1);
        // One credit of 600 on this account shows that `_cash_account_id` was honoured although
        // the other '_' key was dropped.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=? AND credit=600"),
                       {m_cash}),
                 1);
        // The quotation keeps the sale's number, which ties the two documents together.
        QCOMPARE(bridge.quotationDetails(quotation).value(QStringLiteral("converted_to")).toString(), sale);
        // Once converted, never again.
        QVERIFY(bridge.convertQuotationToSale(quotation, payment).isEmpty());
        QVERIFY(!bridge.lastError().isEmpty());
        // Counted after the refused second conversion, so a sale left behind by it would show as
        // 2.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 1);
    }

    // A quotation with an advance becomes an order holding that advance, and the order a
    // sale that posts only the new money; an order holding an advance is not deleted.
    void aQuotationBecomesAnOrderAndTheOrderASale()
    {
        MobileBridge bridge;
        QVariantMap header = quotationHeader(1000);
        // The amount, the account and the method travel with the quotation; the conversion to an
        // order below is given nothing but the quotation's id.
        header.insert(QStringLiteral("advance_amount"), 300);
        header.insert(QStringLiteral("advance_account_id"), m_cash);
        header.insert(QStringLiteral("advance_payment_method"), QStringLiteral("Cash"));
        const QString quotation = bridge.createQuotation(header, saleLines(m_item, 2, 500));
        QVERIFY2(!quotation.isEmpty(), qPrintable(bridge.lastError()));
        const QString order = bridge.convertQuotationToSaleOrder(quotation);
        QVERIFY2(!order.isEmpty(), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.saleOrderDetails(order).value(QStringLiteral("advance_amount")).toDouble(), 300.0);
        QCOMPARE(bridge.saleOrders().size(), 1);
        QVERIFY(!bridge.deleteSaleOrder(order));
        QVERIFY(!bridge.lastError().isEmpty());
        // Marking it again names the same order and changes nothing.
        QVERIFY2(bridge.markQuotationConvertedToSaleOrder(quotation, order), qPrintable(bridge.lastError()));

        // `paid` is the whole sum including the advance: 1000 here means 300 already held and 700
        // new. The account is named by `account_id`, without the underscore used when a quotation
        // is converted.
        const QString sale = bridge.convertSaleOrderToSale(
            order, {{QStringLiteral("paid"), 1000}, {QStringLiteral("account_id"), m_cash}});
        QVERIFY2(!sale.isEmpty(), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.saleDetails(sale).value(QStringLiteral("paid")).toDouble(), 1000.0);
        // Credits on the account come to 300 + 700 = 1000. Posting the full payment again on top
        // of the advance would give 1300.
        QCOMPARE(scalar(QStringLiteral("SELECT COALESCE(SUM(credit),0) FROM account_transactions WHERE account_id=?"),
                        {m_cash})
                     .toDouble(),
                 1000.0);
    }

    // Columns are the session's display name, the header's `created_by` and the author expected in
    // the stored order.
    void theAuthorIsFilledIn_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        QTest::newRow("the signed-in user") << "Nadia" << "" << "Nadia";
        // Both names are spaces alone, so neither counts as given and the fallback "Admin" is
        // stored.
        QTest::newRow("no name") << "  " << " " << "Admin";
        // A name in the header wins over the signed-in user's.
        QTest::newRow("the header's own") << "Nadia" << "Rafi" << "Rafi";
    }
    void theAuthorIsFilledIn()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, given);
        QFETCH(QString, stored);
        // Has to come before the save, since the author is filled in from the session of that
        // moment.
        signInNamed(displayName);
        QVariantMap header = quotationHeader(500);
        // The shared header carries a quotation date, so the order's own date is added here.
        header.insert(QStringLiteral("order_date"), QDate::currentDate().toString(Qt::ISODate));
        header.insert(QStringLiteral("created_by"), given);
        MobileBridge bridge;
        const QString order = bridge.saveSaleOrder(QString(), header, saleLines(m_item, 1, 500));
        QVERIFY2(!order.isEmpty(), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.saleOrderDetails(order).value(QStringLiteral("created_by")).toString(), stored);
    }

    // A blank id saves a new document and needs the create right, an id the edit right.
    void savingNeedsTheRightOfWhatItDoes()
    {
        MobileBridge bridge;
        // Made before the change of user, so that the waiter has an existing quotation to try to
        // edit.
        const QString quotation = bridge.createQuotation(quotationHeader(500), saleLines(m_item, 1, 500));
        QVERIFY2(!quotation.isEmpty(), qPrintable(bridge.lastError()));
        signIn(QStringLiteral("waiter-1"), QStringLiteral("waiter"), 3, kCompanionBusiness);
        RoleManager& roles = RoleManager::instance();
        // These two checks state what the test rests on: the role may create but not edit. If the
        // role's rights change, the test stops here instead of failing later for an unclear
        // reason.
        QVERIFY(roles.hasPermission(QStringLiteral("sales.create")));
        QVERIFY(!roles.hasPermission(QStringLiteral("sales.edit")));
        QVERIFY(bridge.saveQuotation(quotation, quotationHeader(700), saleLines(m_item, 1, 700)).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to save this quotation."));
        // The refused edit carried 700; the stored 500 shows that nothing was written before the
        // right was checked.
        QCOMPARE(scalar(QStringLiteral("SELECT total FROM quotations WHERE quotation_id=?"), {quotation}).toDouble(),
                 500.0);
        // The same user and the same call, but a blank id makes it a create, which the role
        // allows. Success also clears the refusal left by the call above.
        QVERIFY(!bridge.saveQuotation(QStringLiteral(" "), quotationHeader(700), saleLines(m_item, 1, 700)).isEmpty());
        QCOMPARE(bridge.lastError(), QString());
    }

    // An unknown id gives an empty map and a message naming the kind of document. The calls are
    // made in a row on one bridge because the test also follows how lastError() carries over from
    // one call to the next.
    void detailsSayWhatIsMissing()
    {
        MobileBridge bridge;
        QVERIFY(bridge.quotationDetails(QStringLiteral("NOPE")).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Quotation not found."));
        QVERIFY(bridge.saleOrderDetails(QStringLiteral("NOPE")).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Sale order not found."));
        QVERIFY(bridge.purchaseOrderDetails(QStringLiteral("NOPE")).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Purchase order not found."));
        const QString quotation = bridge.createQuotation(quotationHeader(500), saleLines(m_item, 1, 500));
        // A create leaves an earlier message as it was.
        QCOMPARE(bridge.lastError(), QStringLiteral("Purchase order not found."));
        QCOMPARE(bridge.quotationDetails(quotation).value(QStringLiteral("lines")).toList().size(), 1);
        // Unlike the create above, a details call that succeeds clears the earlier message.
        QCOMPARE(bridge.lastError(), QString());
        QCOMPARE(bridge.quotations().size(), 1);
        // An id that is not blank means an edit, so an unknown one is refused and no new quotation
        // is made under it.
        QVERIFY(bridge.saveQuotation(QStringLiteral("NOPE"), quotationHeader(1), saleLines(m_item, 1, 1)).isEmpty());
        QVERIFY(!bridge.lastError().isEmpty());
    }

    void purchaseOrdersAreMadeAndMarkedOnce()
    {
        MobileBridge bridge;
        // The total of 300 matches the single line below, 3 units at 100.
        const QVariantMap header{{QStringLiteral("supplier_id"), QStringLiteral("SUP1")},
                                 {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
                                 {QStringLiteral("total"), 300}};
        const QVariantList lines{QVariantMap{{QStringLiteral("item_id"), m_item},
                                             {QStringLiteral("item_name"), QStringLiteral("Widget")},
                                             {QStringLiteral("qty"), 3},
                                             {QStringLiteral("unit_cost"), 100},
                                             {QStringLiteral("line_total"), 300}}};
        const QString order = bridge.createPurchaseOrder(header, lines);
        QVERIFY2(!order.isEmpty(), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.purchaseOrders().size(), 1);
        QVariantMap changed = header;
        // The lines stay at 300 while the header says 400; the details then return 400, so the
        // header's total is stored as given and not added up from the lines.
        changed.insert(QStringLiteral("total"), 400);
        QVERIFY2(bridge.updatePurchaseOrder(order, changed, lines), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.purchaseOrderDetails(order).value(QStringLiteral("total")).toDouble(), 400.0);
        // Marking just records the purchase's number on the order; this test makes no purchase
        // called P-1.
        QVERIFY2(bridge.markPurchaseOrderConverted(order, QStringLiteral("P-1")), qPrintable(bridge.lastError()));
        // A converted order is final.
        QVERIFY(!bridge.updatePurchaseOrder(order, header, lines));
        // A second mark is refused even under another number, so the first link cannot be
        // replaced.
        QVERIFY(!bridge.markPurchaseOrderConverted(order, QStringLiteral("P-2")));
        QVERIFY(!bridge.lastError().isEmpty());
        QVERIFY(!bridge.deletePurchaseOrder(order));
    }

    // `call` picks the branch of the switch in the test below, so the numbers here and the cases
    // there must be changed together; 6 falls to the default.
    void refusalsWriteNothing_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<QString>("message");
        QTest::newRow("create quotation") << 0 << "You do not have permission to save this quotation.";
        QTest::newRow("create sale order") << 1 << "You do not have permission to save this sale order.";
        QTest::newRow("delete quotation") << 2 << "You do not have permission to delete quotations.";
        QTest::newRow("quotation to sale") << 3 << "You do not have permission to create a sale invoice.";
        QTest::newRow("quotation to order") << 4 << "You do not have permission to create a sale order.";
        QTest::newRow("purchase order") << 5 << "You do not have permission to create purchase orders.";
        QTest::newRow("receive purchase order") << 6 << "You do not have permission to receive purchase orders.";
    }
    void refusalsWriteNothing()
    {
        QFETCH(int, call);
        QFETCH(QString, message);
        // Signed in after init() has built its records, so the viewer's missing rights affect only
        // the call under test.
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        MobileBridge bridge;
        // No quotation or order Q-1 exists. That the message speaks of permission and not of a
        // missing document shows that the right is checked first.
        const QString q = QStringLiteral("Q-1");
        switch (call) {
        case 0: QVERIFY(bridge.createQuotation(quotationHeader(1), saleLines(m_item, 1, 1)).isEmpty()); break;
        case 1: QVERIFY(bridge.createSaleOrder(quotationHeader(1), saleLines(m_item, 1, 1)).isEmpty()); break;
        case 2: QVERIFY(!bridge.deleteQuotation(q)); break;
        case 3: QVERIFY(bridge.convertQuotationToSale(q, {}).isEmpty()); break;
        case 4: QVERIFY(bridge.convertQuotationToSaleOrder(q).isEmpty()); break;
        // Empty header and lines are enough, because the refusal comes before the content is
        // looked at.
        case 5: QVERIFY(bridge.createPurchaseOrder({}, {}).isEmpty()); break;
        default: QVERIFY(!bridge.markPurchaseOrderConverted(q, q)); break;
        }
        QCOMPARE(bridge.lastError(), message);
        // Nothing may be queued for sync by a refused call. The count covers the whole outbox, so
        // the records made in init() must not queue anything either.
        QCOMPARE(outboxCount(), 0);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    // Ids of the item and the account, filled by init() for the database of the current test.
    int m_item = 0;
    int m_cash = 0;
};

ORVANE_TEST_MAIN(TstMobileBridgeOrders)
#include "tst_mobilebridgeorders.moc"
