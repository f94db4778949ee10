// Sale returns: what a customer's invoices can still give back, the posting of one return
// and of a batch of them (stock, serials, variants, the sale's amounts, the refund, the
// outbox), the refusals, and deleting a return, which undoes every effect.

#include "salefixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "variant/variantservice.h"
#include "support/openingswatch.h"

using namespace SaleFixture;

namespace {

// A till of the main branch holding `funds`, so refunds can be paid out of it.
int fundedTill(int branchId, double funds)
{
    // Returns the till's id even when the deposit fails, with a warning in the log. Funds of 0
    // make an empty till, with no deposit posted.
    const int till = account(QStringLiteral("Till"), branchId);
    QString err;
    if (funds > 0
        && !dm().linkPaymentToAccount(till, funds, true, QStringLiteral("Deposit"), QStringLiteral("float"),
                                      QStringLiteral("Cash"), QStringLiteral("FLOAT"), QString(), &err))
        qWarning() << "fundedTill:" << err;
    return till;
}

QString postedSale(const QList<QVariantMap>& lines, double total, double paid, const QString& customer = QString())
{
    // The customer defaults to none, which makes a walk-in sale. On failure the id comes back
    // empty after a warning, so the caller has to check it or will go on with no sale.
    QVariantMap h = header(total, customer);
    h.insert(QStringLiteral("paid"), paid);
    QString err;
    const QString id = dm().createSale(h, lines, &err);
    if (id.isEmpty())
        qWarning() << "postedSale:" << err;
    return id;
}

QVariantMap returnHeader(const QString& saleId, double value, double refund, int accountId)
{
    // `value` is what the returned goods are worth and comes off the sale's total; `refund` is the
    // money handed back. An accountId of 0 means no account, which is enough as long as the refund
    // is 0.
    return {{QStringLiteral("sale_invoice"), saleId},
            {QStringLiteral("customer_name"), QStringLiteral("Karim")},
            {QStringLiteral("total_amount"), value},
            {QStringLiteral("refund_amount"), refund},
            {QStringLiteral("refund_method"), QStringLiteral("Cash")},
            {QStringLiteral("account_id"), accountId}};
}

QVariantMap saleRow(const QString& saleId)
{
    // The two amounts a return can lower, in one map, so that a single comparison checks both.
    return {{QStringLiteral("total"), scalar(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {saleId})},
            {QStringLiteral("paid"), scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {saleId})}};
}

QStringList outboxTypes()
{
    // Each entry reads type:operation, for example sale_return:upsert. Ordering by id gives the
    // order of queueing, so positions in the list show what goes out before what.
    QStringList types;
    QSqlQuery q(dm().database());
    q.exec(QStringLiteral("SELECT record_type || ':' || operation FROM sync_outbox ORDER BY id"));
    while (q.next())
        types.append(q.value(0).toString());
    return types;
}

} // namespace

// Posts sales through the data layer, returns parts of them and deletes the returns, then compares
// the figures the data layer reports with the rows in the tables. init() gives each test a reset
// shop, which is why fixed numbers such as D-SR-000001 can be expected. Most tests start an
// openings watch after their setup and check it after the last posting, so work added to a test
// belongs between the two. Tests that look at the outbox empty it, mark it as synced or note its
// last id first, to tell the rows of the step under test from those of the setup.
class SaleReturnsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        // The pharmacy module isn't installed here, so a batch row left behind for a sale would
        // make the return of that sale be refused.
        exec(QStringLiteral("DELETE FROM sale_line_batches"));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void returningPartOfALineAndDeletingIt();
    void aFailingDocumentLeavesNothing();
    void stockTravelsInItsMovements();
    void whatCarriesNoStockComesBackWithNone_data();
    void whatCarriesNoStockComesBackWithNone();
    void theProductsTransactionsListReturnsAndTransfers();
    void refusals_data();
    void refusals();
    void batchNumbersFollowEachOther();
    void serialsComeBackOneAtATime();
    void deletionGivesBackOnlyWhatWasTakenOff();
    void deletionAfterTheGoodsWereSoldAgainChangesNothing();
    void variantLineWritesOneMovement();
    void returnableLines();
    void returnableLinesKeepToTheBranch();
    void historyListsAndCounts();
    void medicineBatchesWithoutTheModuleRefuse();

private:
    SaleSession m_session;
};

// Follows one return through every table it touches, then deletes it and expects the same places
// back at their former values.
void SaleReturnsTest::returningPartOfALineAndDeletingIt()
{
    const int item = stockedItem(QStringLiteral("Kettle"), 10);
    const int till = fundedTill(m_session.biz.mainBranch, 500);
    const QString saleId = postedSale({line(item, 3, 50)}, 150, 150);
    QVERIFY(!saleId.isEmpty());
    QCOMPARE(stockOf(item), 7.0);
    // Drops what the setup queued, so the order checked below is that of the return's own records.
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    // A batch of one document: each document is a header with the list of its lines, and the
    // answer holds one number for each.
    const QStringList numbers =
        dm().createSaleReturns({{returnHeader(saleId, 100, 100, till), {returnLine(item, 2, 50)}}}, &err);
    QVERIFY2(numbers.size() == 1, qPrintable(err));
    const QString ret = numbers.first();
    QCOMPARE(ret, QStringLiteral("D-SR-000001"));
    // 10 in stock - 3 sold + 2 returned = 9.
    QCOMPARE(stockOf(item), 9.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=? AND movement='SALE_RETURN' "
                                  "AND qty=2 AND note=?"),
                   {item, QStringLiteral("Sale Return %1 / %2").arg(ret, saleId)}),
             1);
    // Two kettles at 50 take 100 off the total, and the refund of 100 takes as much off what was
    // paid: 150 - 100 = 50 for both.
    QCOMPARE(saleRow(saleId), (QVariantMap{{QStringLiteral("total"), 50.0}, {QStringLiteral("paid"), 50.0}}));
    QCOMPARE(scalar(QStringLiteral("SELECT debit FROM account_transactions WHERE reference=? AND type='Sale Return "
                                   "Refund'"),
                    {ret})
                 .toDouble(),
             100.0);
    // Only the refund moves this till, 500 - 100 = 400. The 150 paid for the sale never went into
    // it.
    QCOMPARE(dm().getAccountBalance(till), 400.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM payment_links WHERE pay_ref=? AND invoice_ref=?"),
                   {ret, saleId}),
             1);
    // The movement goes out before the return, and the sale's lowered amounts after it.
    const QStringList types = outboxTypes();
    // A position of -1 means the return was not queued and 0 that nothing went out before it, so
    // asking for more than 0 rules out both.
    const qsizetype returnAt = types.indexOf(QStringLiteral("sale_return:upsert"));
    QVERIFY2(returnAt > 0, qPrintable(types.join(QLatin1Char(' '))));
    QVERIFY(types.indexOf(QStringLiteral("stock_movement:upsert")) < returnAt);
    // The last movement is looked at as well as the first, so that no movement may follow the
    // return.
    QVERIFY(types.lastIndexOf(QStringLiteral("stock_movement:upsert")) < returnAt);
    QVERIFY(types.indexOf(QStringLiteral("sale:update")) > returnAt);
    const QVariantMap payload = outboxPayload(QStringLiteral("sale_return"), ret);
    QCOMPARE(payload.value(QStringLiteral("lines")).toList().size(), 1);
    QCOMPARE(payload.value(QStringLiteral("sale_invoice")).toString(), saleId);
    // The empty last argument asks for the line without a serial number.
    QCOMPARE(dm().getReturnedQtyForSaleLine(saleId, item, QString()), 2.0);

    // Emptied again, so the list read after the deletion holds only the deletion's records.
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    QVERIFY2(dm().deleteSaleReturn(ret, &err), qPrintable(err));
    QCOMPARE(stockOf(item), 7.0);
    QCOMPARE(saleRow(saleId), (QVariantMap{{QStringLiteral("total"), 150.0}, {QStringLiteral("paid"), 150.0}}));
    QCOMPARE(dm().getAccountBalance(till), 500.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference=?"), {ret}), 0);
    // The return's number is looked for on both sides of the link, so no link may name it as
    // payment or as invoice.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM payment_links WHERE pay_ref=? OR invoice_ref=?"), {ret, ret}), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_returns")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_return_items")), 0);
    // The history keeps the return's movement and shows the one that undid it.
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty) FROM stock_movements WHERE item_id=?"), {item}).toDouble(), 7.0);
    // The reversal is a movement of its own, with -2. The sum above is therefore 10 - 3 + 2 - 2 =
    // 7, the same as the stock.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=? AND note=? AND qty=-2"),
                   {item, QStringLiteral("Sale Return %1 deleted").arg(ret)}),
             1);
    const QStringList after = outboxTypes();
    QVERIFY2(after.contains(QStringLiteral("sale_return:delete")), qPrintable(after.join(QLatin1Char(' '))));
    // One ledger row is deleted and the till is sent once with its restored balance; a second
    // upsert of the account would fail here.
    QCOMPARE(after.count(QStringLiteral("account_transactions:delete")), 1);
    QCOMPARE(after.count(QStringLiteral("accounts:upsert")), 1);
    QVERIFY(after.contains(QStringLiteral("sale:update")));
    // The deletion's record names the return but carries no lines, unlike the one that posted it.
    const QVariantMap deleted = outboxPayload(QStringLiteral("sale_return"), ret);
    QCOMPARE(deleted.value(QStringLiteral("return_invoice")).toString(), ret);
    QVERIFY(!deleted.contains(QStringLiteral("lines")));

    // Deleting the same return twice is refused, so its effects can't be undone a second time.
    QVERIFY(!dm().deleteSaleReturn(ret, &err));
    QCOMPARE(err, QStringLiteral("Sale return not found."));
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

// A product the server has is not sent again for the stock a return or its deletion moves:
// the movements carry it (a cashier may write those, not the product).
void SaleReturnsTest::stockTravelsInItsMovements()
{
    const int item = stockedItem(QStringLiteral("Kettle"), 10);
    const int till = fundedTill(m_session.biz.mainBranch, 500);
    const QString saleId = postedSale({line(item, 3, 50)}, 150, 150);
    QVERIFY(!saleId.isEmpty());
    // Makes sure the product was queued once; otherwise the zeros expected below would prove
    // nothing about sending it again.
    QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='product' AND status<>'dead'")) > 0);
    // Everything so far reached the server.
    exec(QStringLiteral("UPDATE sync_outbox SET status='synced'"));
    // Counts only rows queued after `mark`. The older rows are kept, marked as synced, because
    // they are the record that the server has the product.
    const auto productRowsAfter = [](qint64 mark) {
        return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='product' AND id>?"), {mark});
    };
    const auto movementRowsAfter = [](qint64 mark) {
        return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='stock_movement' AND id>?"), {mark});
    };
    // COALESCE turns the NULL that MAX gives for an empty outbox into 0, so every later row counts
    // as new.
    const auto mark = [] { return scalar(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM sync_outbox")).toLongLong(); };

    QString err;
    qint64 before = mark();
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    // One kettle comes back through createSaleReturn() and the next through createSaleReturns(),
    // since both ways of posting must leave the product out.
    const QString single = dm().createSaleReturn(returnHeader(saleId, 50, 50, till), {returnLine(item, 1, 50)}, &err);
    QVERIFY2(!single.isEmpty(), qPrintable(err));
    QCOMPARE(productRowsAfter(before), 0);
    QCOMPARE(movementRowsAfter(before), 1);
    exec(QStringLiteral("UPDATE sync_outbox SET status='synced'"));

    before = mark();
    const QStringList batch = dm().createSaleReturns({{returnHeader(saleId, 50, 50, till), {returnLine(item, 1, 50)}}}, &err);
    QVERIFY2(batch.size() == 1, qPrintable(err));
    QCOMPARE(productRowsAfter(before), 0);
    QCOMPARE(movementRowsAfter(before), 1);
    exec(QStringLiteral("UPDATE sync_outbox SET status='synced'"));

    before = mark();
    QVERIFY2(dm().deleteSaleReturn(single, &err), qPrintable(err));
    QCOMPARE(productRowsAfter(before), 0);
    QCOMPARE(movementRowsAfter(before), 1);
    // 10 - 3 sold + 2 returned - 1 for the deleted return = 8.
    QCOMPARE(stockOf(item), 8.0);

    // A product the server has never been sent goes out with the movement, once.
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    // With the outbox emptied nothing shows that the product was ever sent, so this deletion has
    // to queue it, and just once.
    before = mark();
    QVERIFY2(dm().deleteSaleReturn(batch.first(), &err), qPrintable(err));
    QCOMPARE(productRowsAfter(before), 1);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

// A service or a menu dish taken back: its sale moved no stock, and its return moves none
// (no movement to send, nothing to rebuild stock from on another device); the refund is paid.
void SaleReturnsTest::whatCarriesNoStockComesBackWithNone_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("a menu dish") << QStringLiteral("Menu");
    QTest::newRow("a service") << QStringLiteral("Service");
}

void SaleReturnsTest::whatCarriesNoStockComesBackWithNone()
{
    QFETCH(QString, type);
    QString err;
    // Added with its item_type and no opening stock, so the movement count of 0 below is not
    // disturbed by the setup.
    const int item = dm().addItem({{QStringLiteral("name"), QStringLiteral("Kacchi")},
                                   {QStringLiteral("sku"), QStringLiteral("KACCHI")},
                                   {QStringLiteral("sale_price"), 250},
                                   {QStringLiteral("is_active"), 1},
                                   {QStringLiteral("item_type"), type}},
                                  {}, &err);
    QVERIFY2(item > 0, qPrintable(err));
    const int till = fundedTill(m_session.biz.mainBranch, 500);
    const QString saleId = postedSale({line(item, 2, 250)}, 500, 500);
    QVERIFY(!saleId.isEmpty());
    // The sale itself must have moved nothing, or the return would have something to give back.
    QCOMPARE(movementSum(item), 0.0);
    // Read after the sale, so the 250 that leaves and later comes back is the return's refund
    // alone.
    const double cash = dm().getAccountBalance(till);
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    const QString taken = dm().createSaleReturn(returnHeader(saleId, 250, 250, till), {returnLine(item, 1, 250)}, &err);
    QVERIFY2(!taken.isEmpty(), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=?"), {item}), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='stock_movement'")), 0);
    QCOMPARE(stockOf(item), movementSum(item));
    QCOMPARE(dm().getAccountBalance(till), cash - 250);
    // Deleting the return gives the money back to the till and must not write a reversal for stock
    // that never moved.
    QVERIFY2(dm().deleteSaleReturn(taken, &err), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=?"), {item}), 0);
    QCOMPARE(stockOf(item), movementSum(item));
    QCOMPARE(dm().getAccountBalance(till), cash);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

// The product's transactions list its sales, its returns and the transfers that moved it,
// a transfer without an invoice's actions.
void SaleReturnsTest::theProductsTransactionsListReturnsAndTransfers()
{
    const int item = stockedItem(QStringLiteral("Kettle"), 10);
    const int till = fundedTill(m_session.biz.mainBranch, 500);
    const QString saleId = postedSale({line(item, 3, 50)}, 150, 150);
    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    const QStringList returned = dm().createSaleReturns({{returnHeader(saleId, 50, 50, till), {returnLine(item, 1, 50)}}}, &err);
    QVERIFY2(returned.size() == 1, qPrintable(err));
    // Switched on only now, after the sale and the return. The main warehouse must then be able to
    // give 2 of the 10 - 3 + 1 = 8 kettles to the transfer.
    QVERIFY2(dm().setWarehouseEnabled(true, &err), qPrintable(err));
    const int store = dm().getMainWarehouseId();
    const int east = dm().addWarehouse({{QStringLiteral("code"), QStringLiteral("EAST")}, {QStringLiteral("name"), QStringLiteral("East")}}, &err);
    QVERIFY2(east > 0, qPrintable(err));
    const QString transfer = dm().createStockTransfer({{QStringLiteral("from_warehouse_id"), store}, {QStringLiteral("to_warehouse_id"), east}},
                                                      {{{QStringLiteral("item_id"), item}, {QStringLiteral("qty"), 2}}}, &err);
    QVERIFY2(!transfer.isEmpty(), qPrintable(err));

    QStringList seen;
    // Each entry is put together as type|number|quantity|status, so one comparison covers all
    // four.
    for (const QVariantMap& t : dm().getItemTransactionHistory(item, 25, 0))
        seen << t.value(QStringLiteral("transaction_type")).toString() + QLatin1Char('|')
                    + t.value(QStringLiteral("invoice_no")).toString() + QLatin1Char('|')
                    + QString::number(t.value(QStringLiteral("qty")).toDouble()) + QLatin1Char('|')
                    + t.value(QStringLiteral("payment_status")).toString();
    // Sorted, so the test does not depend on the order the history gives. A space sorts before
    // '|', which is why "Sale Return|" stands ahead of "Sale|" in the expected list.
    seen.sort();
    QCOMPARE(seen, (QStringList{QStringLiteral("Sale Return|%1|1|Returned").arg(returned.first()),
                                QStringLiteral("Sale|%1|3|Paid").arg(saleId),
                                QStringLiteral("Transfer|%1|2|Transfer").arg(transfer)}));
    // Switched off again, as the other tests here count on a shop without warehouses.
    dm().setWarehouseEnabled(false, &err);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

// A batch stands or falls as a whole: the kettle's document is valid and comes first, the lamp's
// asks for 2 where 1 was sold, and neither may leave a trace.
void SaleReturnsTest::aFailingDocumentLeavesNothing()
{
    const int kettle = stockedItem(QStringLiteral("Kettle"), 10);
    const int lamp = stockedItem(QStringLiteral("Lamp"), 10);
    const int till = fundedTill(m_session.biz.mainBranch, 500);
    const QString first = postedSale({line(kettle, 3, 50)}, 150, 150);
    const QString second = postedSale({line(lamp, 1, 20)}, 20, 20);
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    const QStringList numbers =
        dm().createSaleReturns({{returnHeader(first, 100, 100, till), {returnLine(kettle, 2, 50)}},
                                {returnHeader(second, 40, 0, 0), {returnLine(lamp, 2, 20)}}},
                               &err);
    // No numbers come back, not even for the valid document, and the message names the product
    // that stopped the batch.
    QVERIFY(numbers.isEmpty());
    QCOMPARE(err, QStringLiteral("Return qty exceeds sold qty for Lamp"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_returns")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_return_items")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE movement='SALE_RETURN'")), 0);
    // 10 - 3 sold = 7: the two kettles of the first document are not in stock, just as its refund
    // has not left the till.
    QCOMPARE(stockOf(kettle), 7.0);
    QCOMPARE(saleRow(first), (QVariantMap{{QStringLiteral("total"), 150.0}, {QStringLiteral("paid"), 150.0}}));
    QCOMPARE(dm().getAccountBalance(till), 500.0);
    // Nothing may be queued either, or other devices would receive a return that this one doesn't
    // have.
    QCOMPARE(outboxCount(), 0);

    // A batch without documents is an error with its own message, not a success with no numbers.
    QVERIFY(dm().createSaleReturns({}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("No return items."));
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

void SaleReturnsTest::refusals_data()
{
    // An empty `sale` stands for the sale the test posts, "-" for no invoice at all, and other
    // text is sent as the invoice number. The posted sale has 3 kettles at 50, so each row breaks
    // one rule against that.
    QTest::addColumn<QString>("sale");
    QTest::addColumn<double>("qty");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("refund");
    QTest::addColumn<bool>("withAccount");
    QTest::addColumn<QString>("message");
    QTest::newRow("only zero quantities") << "" << 0.0 << 100.0 << 100.0 << true << "No return items.";
    QTest::newRow("no invoice") << "-" << 1.0 << 50.0 << 0.0 << true << "Original invoice required.";
    QTest::newRow("unknown invoice") << "NO-SUCH" << 1.0 << 50.0 << 0.0 << true
                                     << "Return requires an accessible original sale in the current branch.";
    QTest::newRow("refund beyond the goods") << "" << 2.0 << 100.0 << 150.0 << true
                                             << "The refund cannot exceed the value of the returned goods.";
    QTest::newRow("refund with no account") << "" << 1.0 << 50.0 << 50.0 << false
                                            << "Select the account the refund is paid from.";
    // Just above the 3 sold: even a thousandth too many is refused, not rounded away.
    QTest::newRow("more than sold") << "" << 3.001 << 50.0 << 0.0 << true << "Return qty exceeds sold qty for Kettle";
}

void SaleReturnsTest::refusals()
{
    QFETCH(QString, sale);
    QFETCH(double, qty);
    QFETCH(double, value);
    QFETCH(double, refund);
    QFETCH(bool, withAccount);
    QFETCH(QString, message);
    const int item = stockedItem(QStringLiteral("Kettle"), 10);
    const int till = fundedTill(m_session.biz.mainBranch, 500);
    const QString saleId = postedSale({line(item, 3, 50)}, 150, 150);
    // Turns the data row's code into the invoice to send: the posted sale, none, or the text as it
    // stands.
    const QString target = sale.isEmpty() ? saleId : sale == QLatin1String("-") ? QString() : sale;
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    // Without an account the header carries 0. That matters only in the row that asks for a
    // refund, which is refused for it.
    QVERIFY(dm().createSaleReturn(returnHeader(target, value, refund, withAccount ? till : 0),
                                  {returnLine(item, qty, 50)}, &err)
                .isEmpty());
    QCOMPARE(err, message);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_returns")), 0);
    // After each refusal the shop stands as the sale left it: 10 - 3 = 7 in stock, 150 total and
    // paid, 500 in the till and an empty outbox.
    QCOMPARE(stockOf(item), 7.0);
    QCOMPARE(saleRow(saleId), (QVariantMap{{QStringLiteral("total"), 150.0}, {QStringLiteral("paid"), 150.0}}));
    QCOMPARE(dm().getAccountBalance(till), 500.0);
    QCOMPARE(outboxCount(), 0);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

// Three returns in one call, two of them for sale b. That sale has 2 kettles, so the third
// document fits only because the second took just one.
void SaleReturnsTest::batchNumbersFollowEachOther()
{
    const int item = stockedItem(QStringLiteral("Kettle"), 10);
    const QString a = postedSale({line(item, 2, 50)}, 100, 0);
    const QString b = postedSale({line(item, 2, 50)}, 100, 0);
    QVariantMap named = returnHeader(b, 50, 0, 0);
    // A return_invoice given in the header is used as the number; the other two documents get the
    // next numbers of the series, in the order they were sent.
    named.insert(QStringLiteral("return_invoice"), QStringLiteral("OWN-1"));
    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    const QStringList numbers = dm().createSaleReturns({{returnHeader(a, 50, 0, 0), {returnLine(item, 1, 50)}},
                                                        {returnHeader(b, 50, 0, 0), {returnLine(item, 1, 50)}},
                                                        {named, {returnLine(item, 1, 50)}}},
                                                       &err);
    QCOMPARE(numbers, (QStringList{QStringLiteral("D-SR-000001"), QStringLiteral("D-SR-000002"), QStringLiteral("OWN-1")}));
    // 10 - 2 - 2 sold + 3 returned = 9.
    QCOMPARE(stockOf(item), 9.0);
    // A sale with nothing paid keeps its paid at 0 while its total comes down.
    QCOMPARE(saleRow(b), (QVariantMap{{QStringLiteral("total"), 0.0}, {QStringLiteral("paid"), 0.0}}));
    QCOMPARE(outboxCount(QStringLiteral("sale_return")), 3);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

void SaleReturnsTest::serialsComeBackOneAtATime()
{
    const int phone = stockedItem(QStringLiteral("Phone"), 4, {"A1", "A2", "A3", "A4"});
    const QString saleId = postedSale({line(phone, 3, 100, QStringLiteral("A1,A2,A3"))}, 300, 0);
    QVERIFY(!saleId.isEmpty());
    // The single line of three phones is offered as three rows, one for each serial number.
    QCOMPARE(dm().getReturnableSaleLines(QString()).size(), 3);

    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    const QString ret =
        dm().createSaleReturn(returnHeader(saleId, 100, 0, 0), {returnLine(phone, 1, 100, QStringLiteral("A2"))}, &err);
    QVERIFY2(!ret.isEmpty(), qPrintable(err));
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='A2'")).toString(),
             QStringLiteral("In Stock"));
    // Back in stock, the phone may no longer carry the time it was sold.
    QVERIFY(scalar(QStringLiteral("SELECT sold_at FROM item_serials WHERE serial_no='A2'")).isNull());
    // 4 - 3 sold + 1 returned = 2.
    QCOMPARE(stockOf(phone), 2.0);
    QStringList offered;
    // A2 has come back, so only the serials still with the customer are offered.
    for (const QVariantMap& row : dm().getReturnableSaleLines(QString()))
        offered.append(row.value(QStringLiteral("serial_no")).toString());
    QCOMPARE(offered, (QStringList{QStringLiteral("A1"), QStringLiteral("A3")}));

    // A2 was on the sale but has nothing left to return, so the quantity is refused. A4, tried
    // next, was never on this sale and gets a different message.
    QVERIFY(dm().createSaleReturn(returnHeader(saleId, 100, 0, 0), {returnLine(phone, 1, 100, QStringLiteral("A2"))},
                                  &err)
                .isEmpty());
    QCOMPARE(err, QStringLiteral("Return qty exceeds sold qty for Phone"));
    QVERIFY(dm().createSaleReturn(returnHeader(saleId, 100, 0, 0), {returnLine(phone, 1, 100, QStringLiteral("A4"))},
                                  &err)
                .isEmpty());
    QCOMPARE(err, QStringLiteral("Returned product is not on the original sale or is not assigned to its branch."));

    QVERIFY2(dm().deleteSaleReturn(ret, &err), qPrintable(err));
    // The deletion makes A2 sold again and points it back to the same sale, so it can be returned
    // once more.
    QCOMPARE(scalar(QStringLiteral("SELECT status || '/' || ref_note FROM item_serials WHERE serial_no='A2'")).toString(),
             QStringLiteral("Sold/") + saleId);
    QCOMPARE(stockOf(phone), 1.0);
    QCOMPARE(dm().getReturnableSaleLines(QString()).size(), 3);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

void SaleReturnsTest::deletionGivesBackOnlyWhatWasTakenOff()
{
    const int item = stockedItem(QStringLiteral("Kettle"), 10);
    // Two units worth 100 sold for 80 after a discount, 80 paid.
    const QString saleId = postedSale({line(item, 2, 50)}, 80, 80);
    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    const QString ret = dm().createSaleReturn(returnHeader(saleId, 100, 0, 0), {returnLine(item, 2, 50)}, &err);
    QVERIFY2(!ret.isEmpty(), qPrintable(err));
    // The goods are worth 100 but the sale's total was only 80, so the total stops at 0 and does
    // not go to -20. With no refund, the paid 80 stays.
    QCOMPARE(saleRow(saleId), (QVariantMap{{QStringLiteral("total"), 0.0}, {QStringLiteral("paid"), 80.0}}));
    QVERIFY2(dm().deleteSaleReturn(ret, &err), qPrintable(err));
    // The deletion adds back the 80 that came off, not the 100 of the return's value, which would
    // leave the sale at 100.
    QCOMPARE(saleRow(saleId), (QVariantMap{{QStringLiteral("total"), 80.0}, {QStringLiteral("paid"), 80.0}}));
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

void SaleReturnsTest::deletionAfterTheGoodsWereSoldAgainChangesNothing()
{
    const int item = stockedItem(QStringLiteral("Kettle"), 3);
    const QString saleId = postedSale({line(item, 3, 50)}, 150, 0);
    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    const QString ret = dm().createSaleReturn(returnHeader(saleId, 100, 0, 0), {returnLine(item, 2, 50)}, &err);
    QVERIFY2(!ret.isEmpty(), qPrintable(err));
    // The two returned kettles are sold again: 3 - 3 + 2 - 2 = 0, so the deletion has no stock to
    // take them from.
    QVERIFY(!postedSale({line(item, 2, 50)}, 100, 0).isEmpty());
    QCOMPARE(stockOf(item), 0.0);

    QVERIFY(!dm().deleteSaleReturn(ret, &err));
    QCOMPARE(err, QStringLiteral("Insufficient stock."));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_returns WHERE return_invoice=?"), {ret}), 1);
    // The sale stays lowered by the return that still stands, 150 - 100 = 50, and the check after
    // it makes sure that no reversal movement was left behind.
    QCOMPARE(saleRow(saleId), (QVariantMap{{QStringLiteral("total"), 50.0}, {QStringLiteral("paid"), 0.0}}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note LIKE '%deleted'")), 0);

    // With all branches in view there is no single branch to delete in. This is refused with its
    // own message, ahead of the stock shortage that still exists.
    BranchContext::instance().setAllBranchesMode(true);
    QVERIFY(!dm().deleteSaleReturn(ret, &err));
    QCOMPARE(err, QStringLiteral("Return deletion requires its authorized current branch."));
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

void SaleReturnsTest::variantLineWritesOneMovement()
{
    // The product itself gets no stock; the 4 shirts are booked on its variant below.
    const int shirt = stockedItem(QStringLiteral("Shirt"), 0);
    Variant::VariantService& variants = Variant::VariantService::instance();
    // One size and one colour make one variant, whose id the sale and the return must both carry.
    QVERIFY(variants.createVariantMatrix(shirt, {QStringLiteral("M")}, {QStringLiteral("Red")}) == 1);
    const int medium = variants.variantsForItem(shirt, false).first().value(QStringLiteral("id")).toInt();
    QString err;
    QVERIFY2(variants.adjustVariantStock(medium, 4, 0, QStringLiteral("opening"), 40, &err), qPrintable(err));
    QVariantMap sold = line(shirt, 3, 90);
    sold.insert(QStringLiteral("variant_id"), medium);
    const QString saleId = postedSale({sold}, 270, 0);
    QVERIFY(!saleId.isEmpty());
    QCOMPARE(variants.variantStock(medium, -1), 1.0);

    QVariantMap back = returnLine(shirt, 2, 90);
    back.insert(QStringLiteral("variant_id"), medium);
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    const QString ret = dm().createSaleReturn(returnHeader(saleId, 180, 0, 0), {back}, &err);
    QVERIFY2(!ret.isEmpty(), qPrintable(err));
    // 4 - 3 sold + 2 returned = 3 for the variant, and the product's own stock shows the same 3.
    QCOMPARE(variants.variantStock(medium, -1), 3.0);
    QCOMPARE(stockOf(shirt), 3.0);
    // The pattern takes any note that starts with this return's number, so a second movement, say
    // one for the product beside the variant's, would make the count 2.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note LIKE ?"),
                   {QStringLiteral("Sale Return %1%").arg(ret)}),
             1);
    QCOMPARE(scalar(QStringLiteral("SELECT variant_id FROM sale_return_items WHERE return_invoice=?"), {ret}).toInt(),
             medium);

    QVERIFY2(dm().deleteSaleReturn(ret, &err), qPrintable(err));
    // Deleting takes the two shirts from the variant and the product alike, 3 - 2 = 1.
    QCOMPARE(variants.variantStock(medium, -1), 1.0);
    QCOMPARE(stockOf(shirt), 1.0);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

void SaleReturnsTest::returnableLines()
{
    const int kettle = stockedItem(QStringLiteral("Kettle"), 20);
    // The same product stands on two lines, 5 and 3, at one price. Returns name the product and
    // not the line, so the sold quantity is 8 for both together.
    const QString saleId = postedSale({line(kettle, 5, 10), line(kettle, 3, 10)}, 80, 20, QStringLiteral("C-1"));
    QVERIFY(!saleId.isEmpty());
    QVERIFY(!postedSale({line(kettle, 1, 10)}, 10, 10).isEmpty()); // a walk-in sale
    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    QVERIFY2(!dm().createSaleReturn(returnHeader(saleId, 60, 0, 0), {returnLine(kettle, 6, 10)}, &err).isEmpty(),
             qPrintable(err));

    // The customer is given with spaces around it, which must not keep the sale from being found.
    const QList<QVariantMap> rows = dm().getReturnableSaleLines(QStringLiteral(" C-1 "));
    QCOMPARE(rows.size(), 1);
    const QVariantMap row = rows.first();
    QCOMPARE(row.value(QStringLiteral("sale_id")).toString(), saleId);
    // The 6 returned fill the first line's 5 and then 1 of the second's 3. The first line is no
    // longer offered, and the second shows 1 returned and 2 left, with 8 as the quantity of the
    // whole group.
    QCOMPARE(row.value(QStringLiteral("max_qty")).toDouble(), 2.0);
    QCOMPARE(row.value(QStringLiteral("already_returned")).toDouble(), 1.0);
    QCOMPARE(row.value(QStringLiteral("sold_qty")).toDouble(), 3.0);
    QCOMPARE(row.value(QStringLiteral("group_qty")).toDouble(), 8.0);
    // The return took 60 off the total; 20 was paid.
    QCOMPARE(row.value(QStringLiteral("invoice_due")).toDouble(), 0.0);
    QCOMPARE(row.value(QStringLiteral("sale_date")).toString(), QStringLiteral("2026-03-10"));
    // An empty customer means walk-in sales, not all sales: C-1's open line is left out and only
    // the walk-in kettle is counted.
    QCOMPARE(dm().getReturnableSaleLines(QString()).size(), 1);
    QCOMPARE(dm().getReturnableSaleLines(QStringLiteral("C-404")).size(), 0);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

void SaleReturnsTest::returnableLinesKeepToTheBranch()
{
    const int kettle = stockedItem(QStringLiteral("Kettle"), 5);
    QVERIFY(!postedSale({line(kettle, 1, 10)}, 10, 0, QStringLiteral("C-1")).isEmpty());
    // Written straight into the tables, so the sale belongs to the second branch while the session
    // stays in the main one.
    exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_id, sale_date, total, paid) "
                        "VALUES ('OTHER-1', ?, 'C-1', '2026-03-11', 10, 0)"),
         {m_session.biz.secondBranch});
    exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price) "
                        "VALUES ('OTHER-1', ?, 'Kettle', 1, 10)"),
         {kettle});
    QCOMPARE(dm().getReturnableSaleLines(QStringLiteral("C-1")).size(), 1);
    // In the branch's own view the customer has one line to return; with all branches in view the
    // other branch's sale joins it.
    BranchContext::instance().setAllBranchesMode(true);
    QCOMPARE(dm().getReturnableSaleLines(QStringLiteral("C-1")).size(), 2);
}

void SaleReturnsTest::historyListsAndCounts()
{
    const int item = stockedItem(QStringLiteral("Kettle"), 40);
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    QStringList numbers;
    for (int i = 0; i < 3; ++i) {
        const QString saleId = postedSale({line(item, 2, 10)}, 20, 0);
        QString err;
        numbers.append(dm().createSaleReturn(returnHeader(saleId, 10, 0, 0), {returnLine(item, 1, 10)}, &err));
        QVERIFY2(!numbers.last().isEmpty(), qPrintable(err));
    }
    // Checked here, before the UPDATE further down moves a return to another branch by hand.
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    QCOMPARE(dm().countSaleReturns(QString()), 3);
    // A limit of 0 lists everything.
    QCOMPARE(dm().getAllSaleReturns(QString(), 0, 0).size(), 3);
    // A negative offset counts as 0, so this is the first page, with the newest return on top.
    const QList<QVariantMap> page = dm().getAllSaleReturns(QString(), 2, -10);
    QCOMPARE(page.size(), 2);
    QCOMPARE(page.first().value(QStringLiteral("return_invoice")).toString(), numbers.last());
    // Skipping 2 of the 3 leaves one for the last page.
    QCOMPARE(dm().getAllSaleReturns(QString(), 2, 2).size(), 1);
    // The search text is trimmed and may match inside the number. A '%' is looked for as a
    // character and doesn't match everything, so the next check finds none.
    QCOMPARE(dm().countSaleReturns(QStringLiteral(" 000002 ")), 1);
    QCOMPARE(dm().countSaleReturns(QStringLiteral("%")), 0);
    // Each return carries the customer name that returnHeader() sets.
    QCOMPARE(dm().countSaleReturns(QStringLiteral("Karim")), 3);
    // Three characters or more are looked up in the returns' trigram index, not by reading
    // every return: in any letter case, in the number, the invoice or the customer.
    {
        // Counts and explains the statements run while it lives, so the searches being checked
        // have to stay inside this block.
        StatementCounter counter(dm().database());
        QCOMPARE(dm().countSaleReturns(QStringLiteral("karIM")), 3);
        // The last six characters of the second number, 000002, are enough to find that one
        // return.
        QCOMPARE(dm().getAllSaleReturns(numbers.at(1).right(6), 25, 0).size(), 1);
        const QString plan = counter.plans(dm().database(), QStringLiteral("sale_returns_search MATCH"));
        QVERIFY2(plan.contains(QLatin1String("VIRTUAL TABLE INDEX")), qPrintable(plan));
        // No statement may fall back to LIKE for search texts this long.
        QCOMPARE(counter.count(QStringLiteral("LIKE")), 0);
    }
    exec(QStringLiteral("UPDATE sale_returns SET branch_id=? WHERE return_invoice=?"),
         {m_session.biz.secondBranch, numbers.first()});
    // The moved return is gone from the main branch's count, and its items can't be read by number
    // either, until all branches are in view.
    QCOMPARE(dm().countSaleReturns(QString()), 2);
    QVERIFY(dm().getSaleReturnItems(numbers.first()).isEmpty());
    BranchContext::instance().setAllBranchesMode(true);
    QCOMPARE(dm().countSaleReturns(QString()), 3);
}

void SaleReturnsTest::medicineBatchesWithoutTheModuleRefuse()
{
    const int item = stockedItem(QStringLiteral("Tablet"), 10);
    const QString saleId = postedSale({line(item, 2, 10)}, 20, 0);
    // A row as a program with the pharmacy module left it (its batch is not needed here).
    exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
    QVERIFY(exec(QStringLiteral("INSERT INTO sale_line_batches (uuid, sale_id, item_id, batch_id, warehouse_id, qty) "
                                "VALUES ('u1', ?, ?, 1, 0, 2)"),
                 {saleId, item}));
    exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    // The return is refused as a whole: booking the product's stock alone would leave the batches
    // the sale drew from out of step with it. Stock stays at 10 - 2 = 8.
    QVERIFY(dm().createSaleReturn(returnHeader(saleId, 10, 0, 0), {returnLine(item, 1, 10)}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Medicine batches of this return cannot be booked: the pharmacy module is not "
                                 "available."));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_returns")), 0);
    QCOMPARE(stockOf(item), 8.0);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

ORVANE_TEST_GUILESS_MAIN(SaleReturnsTest)
#include "tst_salereturns.moc"
