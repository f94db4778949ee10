// The expiry exchange service: posting with its stock, pool, log, expense and outbox rows
// and their undoing by a cancel; what an invoice still allows; the pool's average cost; the
// rights, branch and All Branches checks; exchanges pulled from another device; batches.

#include "expiryfixture.h"
#include "support/testmain.h"

#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacystockengine.h"
#include "variant/variantservice.h"
#include "support/openingswatch.h"

using namespace ExpiryFixture;

namespace {

DatabaseManager& expiryDm()
{
    return DatabaseManager::instance();
}

int rowsIn(const QString& sql, const QVariantList& binds = {})
{
    return scalar(sql, binds).toInt();
}

// Every row count and stock figure a posting can touch, to compare before and after.
QString expiryFootprint()
{
    // The figures are joined into one string, so a single comparison covers them all. There must
    // be a row in item_branch_stock: group_concat over no rows is NULL, and || with a NULL makes
    // the whole string NULL. The tests stock a product before they call this.
    return scalar(QStringLiteral(
                      "SELECT (SELECT COUNT(*) FROM expiry_exchanges) || '/' || (SELECT COUNT(*) FROM expiry_exchange_items) "
                      "|| '/' || (SELECT COUNT(*) FROM expired_stock_log) || '/' || (SELECT COALESCE(SUM(qty),0) FROM "
                      "expired_stock) || '/' || (SELECT COUNT(*) FROM stock_movements) || '/' || (SELECT COUNT(*) FROM "
                      "expenses) || '/' || (SELECT COUNT(*) FROM sync_outbox) || '/' || (SELECT group_concat(item_id || ':' "
                      "|| qty) FROM item_branch_stock) || '/' || (SELECT COUNT(*) FROM item_batch_sales) || '/' || "
                      "(SELECT COALESCE(SUM(qty_remaining),0) FROM item_batches)"))
        .toString();
}

QVariantMap outboxPayloadOf(const QString& type, const QString& recordId, const QString& operation)
{
    // The row is found by its type, record and operation, not by being the newest, so other
    // records queued by the same posting do not get in the way.
    return payloadOf(outboxRow(scalar(QStringLiteral("SELECT outbox_id FROM sync_outbox WHERE record_type=? AND "
                                                     "record_id=? AND operation=?"),
                                      {type, recordId, operation})
                                   .toString()));
}

// One batch as received: `cost` is for one piece and `expiry` is "yyyy-MM-dd" text.
struct OpeningBatch
{
    QString batchNo;
    double qty = 0;
    double cost = 0;
    QString expiry;
};

// Napa, a medicine priced `cost`, held in the pharmacy's batches of the main warehouse with
// the branch's stock to match; 0 when it could not be made.
int stockedMedicine(int branch, double cost, const QList<OpeningBatch>& batches)
{
    // The product starts with no branch stock; the figure is written at the end, when the batches'
    // sum is known.
    const int napa = stockedProduct(QStringLiteral("Napa"), cost, 0, branch);
    Pharmacy::PharmacyService& pharmacy = Pharmacy::PharmacyService::instance();
    QString err;
    // The three steps run in this order and stop at the first that fails. The row in
    // medicine_details is in place before the pharmacy is initialized, and the main warehouse is
    // asked for only after that.
    if (napa <= 0 || !exec(QStringLiteral("INSERT INTO medicine_details (uuid, item_id) VALUES (?, ?)"),
                           {Pharmacy::newUuid(), napa})
        || !pharmacy.initialize(&err)) {
        qWarning() << "medicine:" << err;
        return 0;
    }
    Pharmacy::StockEngine engine(expiryDm().database());
    double held = 0;
    for (const OpeningBatch& b : batches) {
        if (!engine.openingStock(napa, pharmacy.mainWarehouse(), b.qty, b.cost, 0, b.batchNo, b.expiry)) {
            qWarning() << "batch:" << engine.lastError();
            return 0;
        }
        // Batches of 2 and 10 make 12, which becomes the branch's stock below.
        held += b.qty;
    }
    // The engine's batches and the branch's stock are two separate records. They must start out
    // equal, since the tests expect an exchange to lower both by the same quantity.
    return exec(QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) VALUES (?,?,?)"),
                {napa, branch, held})
        ? napa
        : 0;
}

void allowAllBut(const QString& refused)
{
    // The lambda keeps its own copy of the key, as it is called long after this function has
    // returned. The check stays in force until the next reset() installs the role's own again.
    PermissionCheck::install([refused](const QString& key) { return key != refused; });
}

} // namespace

// The tests share one open session and empty it before each test, so none may count on rows of
// another. Several expect the number D-EXC-000001, which holds only because the exchanges start
// from none each time. QVERIFY and QCOMPARE return from the test on failure, so anything a test
// switches on must be switched off before its checks.
class TstExpiryService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    // Posting changes stock, pool, log, expense and outbox rows; a cancel reverses all of
    // them and a second cancel is refused.
    void postingAndItsCancel()
    {
        const int main = m_session.biz.mainBranch;
        // The cost of 2.5 carries through the whole test: two pieces make the 5.0 found in the
        // pool, in the exchange's total and in the expense.
        const int milk = stockedProduct(QStringLiteral("Milk"), 2.5, 10, main);
        QVERIFY(sold(QStringLiteral("INV-1"), QStringLiteral("C1"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{milk, 5}}));
        QString err;
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // Two pieces come back and two fresh ones go out. The line's own unit_cost is 0, yet the
        // pool is valued at 2.5 a piece, so the service found the product's cost itself.
        const QString no = Expiry::createExchange(exchangeHeader(QStringLiteral("C1")),
                                                  {exchangeLine(milk, QStringLiteral("INV-1"), 2, 2)}, &err);
        QCOMPARE(no, QStringLiteral("D-EXC-000001"));
        // The two stocks move apart: the branch goes from 10 to 8 by what was handed out, and the
        // pool from 0 to 2 by what came back. The sale of 5 changed neither.
        QCOMPARE(stockOf(milk, main), 8.0);
        QCOMPARE(poolQty(milk, main), 2.0);
        QCOMPARE(poolValue(milk, main), 5.0);
        // The columns are joined to compare the row at once; a NULL in one of them would make the
        // text empty and fail the check. SQLite writes real numbers with a decimal point, hence
        // "2.0".
        QCOMPARE(scalar(QStringLiteral("SELECT log_type || ' ' || qty || ' ' || unit_cost || ' ' || ref_no || ' ' || note "
                                       "FROM expired_stock_log")).toString(),
                 QStringLiteral("EXCHANGE_IN 2.0 2.5 D-EXC-000001 From Customer C1"));
        // The movement is for the fresh goods going out, so it is negative. What came in is told
        // by the pool's log instead.
        QCOMPARE(scalar(QStringLiteral("SELECT movement || ' ' || qty || ' ' || branch_id FROM stock_movements")).toString(),
                 QStringLiteral("EXPIRY_EXCHANGE -2.0 %1").arg(main));
        const QVariantMap header = Expiry::getExchange(no);
        QCOMPARE(header.value(QStringLiteral("status")).toString(), QStringLiteral("Completed"));
        QCOMPARE(header.value(QStringLiteral("branch_id")).toInt(), main);
        QCOMPARE(header.value(QStringLiteral("total_cost")).toDouble(), 5.0);
        // The exchange keeps its expense's local row id, which is how the expense is fetched here
        // and how the cancel's effect on it can be followed.
        const int expenseId = header.value(QStringLiteral("expense_id")).toInt();
        const QVariantMap expense = expiryDm().getExpense(expenseId, main);
        QCOMPARE(expense.value(QStringLiteral("category")).toString(), QStringLiteral("Expiry Replacement"));
        QCOMPARE(expense.value(QStringLiteral("amount")).toDouble(), 5.0);
        // Account 0 stands for no money account: the loss is booked as a cost, but no cash has
        // left.
        QCOMPARE(expense.value(QStringLiteral("account_id")).toInt(), 0);
        QCOMPARE(expense.value(QStringLiteral("title")).toString(),
                 QStringLiteral("Expiry Exchange D-EXC-000001 \u2013 Customer C1"));
        // Read now because the cancel deletes the expense row, and its delete record can then be
        // found by this identity alone.
        const QString expenseIdentity = expense.value(QStringLiteral("firestore_id")).toString();
        QVERIFY(expenseIdentity.startsWith(QLatin1String("exp_")));
        // Nothing went through a money account.
        QCOMPARE(rowsIn(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 0);

        // The outbox holds the exchange, its expense and its stock movement.
        QCOMPARE(outboxCount(QStringLiteral("expenses")), 1);
        QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 1);
        const QVariantMap sent = outboxPayloadOf(QStringLiteral("expiry_exchanges"), no, QStringLiteral("upsert"));
        QCOMPARE(sent.value(QStringLiteral("expense_firestore_id")).toString(), expenseIdentity);
        // The local row id stays out of the record: on another device the same number could belong
        // to a different expense. The identity checked above travels in its place.
        QVERIFY(!sent.contains(QStringLiteral("expense_id")));
        QCOMPARE(sent.value(QStringLiteral("branch_id")).toInt(), main);
        QCOMPARE(sent.value(QStringLiteral("lines")).toList().size(), 1);
        QCOMPARE(sent.value(QStringLiteral("lines")).toList().first().toMap().value(QStringLiteral("new_qty")).toDouble(),
                 2.0);
        // The exchange goes out first: the server weighs its expense against the goods the
        // exchange handed out, so it must hold the exchange when the expense comes, whatever
        // page each falls in.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(record_type, ',') FROM (SELECT record_type FROM sync_outbox "
                                       "WHERE record_type IN ('expiry_exchanges', 'expenses') ORDER BY created_at, id)"))
                     .toString(),
                 QStringLiteral("expiry_exchanges,expenses"));

        QVERIFY2(Expiry::cancelExchange(no, &err), qPrintable(err));
        QCOMPARE(stockOf(milk, main), 10.0);
        QCOMPARE(poolQty(milk, main), 0.0);
        // The goods leave the pool at the cost they came in at: 5 less 2 x 2.5 is 0.
        QCOMPARE(poolValue(milk, main), 0.0);
        // The cancel writes a log row of its own with the sign turned, and the highest id picks it
        // out from the posting's row.
        QCOMPARE(scalar(QStringLiteral("SELECT log_type || ' ' || qty || ' ' || unit_cost FROM expired_stock_log "
                                       "ORDER BY id DESC LIMIT 1")).toString(),
                 QStringLiteral("CANCEL -2.0 2.5"));
        QCOMPARE(scalar(QStringLiteral("SELECT movement || ' ' || qty FROM stock_movements ORDER BY id DESC LIMIT 1"))
                     .toString(),
                 QStringLiteral("EXPIRY_EXCHANGE_CANCEL 2.0"));
        // The expense row is removed outright, while the exchange itself stays on record as
        // Cancelled.
        QCOMPARE(rowsIn(QStringLiteral("SELECT COUNT(*) FROM expenses")), 0);
        // The row is gone by now, so the delete record has to carry the identity itself for a
        // receiver to know which expense is meant.
        QCOMPARE(outboxPayloadOf(QStringLiteral("expenses"), expenseIdentity, QStringLiteral("delete"))
                     .value(QStringLiteral("firestore_id"))
                     .toString(),
                 expenseIdentity);
        // A cancel is sent as an upsert with a new status, not as a delete. The posting's own
        // record was still pending under the same type and number, so the payload read here must
        // already be the newer one.
        QCOMPARE(outboxPayloadOf(QStringLiteral("expiry_exchanges"), no, QStringLiteral("upsert"))
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("Cancelled"));
        QVERIFY(!Expiry::getExchange(no).value(QStringLiteral("cancelled_at")).toString().isEmpty());

        // Taken after the first cancel, as a second one that went through would show: stock would
        // rise from 10 to 12 and two more pieces would leave an empty pool.
        const QString before = expiryFootprint();
        QVERIFY(!Expiry::cancelExchange(no, &err));
        QCOMPARE(err, QStringLiteral("This exchange is already cancelled."));
        QCOMPARE(expiryFootprint(), before);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // Sold 5, returned 1, exchanged 2 before: 2 more are accepted, 2.5 refused; a cancelled
    // exchange no longer counts; two lines of one exchange are checked together.
    void whatAnInvoiceStillAllows()
    {
        const int main = m_session.biz.mainBranch;
        // With 50 in stock no line here can fail for want of goods, so each refusal comes from the
        // invoice's limit.
        const int bread = stockedProduct(QStringLiteral("Bread"), 1, 50, main);
        QVERIFY(sold(QStringLiteral("INV-5"), QStringLiteral("C1"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{bread, 5}}));
        QVERIFY(returned(QStringLiteral("SR-1"), QStringLiteral("INV-5"), bread, 1, main));
        QString err;
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // 5 sold less 1 returned allows 4; this exchange takes 2 of them and leaves 2.
        const QString first = Expiry::createExchange(exchangeHeader(QStringLiteral("C1")),
                                                     {exchangeLine(bread, QStringLiteral("INV-5"), 2)}, &err);
        QVERIFY2(!first.isEmpty(), qPrintable(err));

        QVERIFY(Expiry::createExchange(exchangeHeader(QStringLiteral("C1")),
                                       {exchangeLine(bread, QStringLiteral("INV-5"), 2.5)}, &err)
                    .isEmpty());
        // The message shows both figures, the 2.5 asked for and the 2 left, with the product and
        // the invoice.
        QCOMPARE(err, QStringLiteral("Bread: expired qty 2.5 is more than available 2 (invoice INV-5)."));
        // Exactly what is left is accepted, so the limit itself is within bounds. After this the
        // invoice allows nothing more.
        const QString second = Expiry::createExchange(exchangeHeader(QStringLiteral("C1")),
                                                      {exchangeLine(bread, QStringLiteral("INV-5"), 2)}, &err);
        QVERIFY2(!second.isEmpty(), qPrintable(err));

        // Cancelling both gives their 2 + 2 back to the invoice. The return of 1 still counts, so
        // 4 are allowed again and not 5.
        QVERIFY2(Expiry::cancelExchange(first, &err), qPrintable(err));
        QVERIFY2(Expiry::cancelExchange(second, &err), qPrintable(err));
        // Either line alone would fit within 4; together they ask for 5. A check line by line
        // against the stored rows would let both through, so the sum of the product's lines on the
        // invoice is what must be weighed.
        QVERIFY(Expiry::createExchange(exchangeHeader(QStringLiteral("C1")),
                                       {exchangeLine(bread, QStringLiteral("INV-5"), 3),
                                        exchangeLine(bread, QStringLiteral("INV-5"), 2)},
                                       &err)
                    .isEmpty());
        QCOMPARE(err, QStringLiteral("Bread: expired qty 5 is more than available 4 (invoice INV-5)."));
        // The same two lines with 3 + 1 use up the 4 exactly and are accepted.
        QVERIFY2(!Expiry::createExchange(exchangeHeader(QStringLiteral("C1")),
                                         {exchangeLine(bread, QStringLiteral("INV-5"), 3),
                                          exchangeLine(bread, QStringLiteral("INV-5"), 1)},
                                         &err)
                      .isEmpty(),
                 qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // Taking 3 of a pool row holding 4 worth 10 logs -3 at 2.5 and leaves 1 worth 2.5; the
    // rest goes out exactly to 0.
    void poolAverageCost()
    {
        const int main = m_session.biz.mainBranch;
        const int juice = stockedProduct(QStringLiteral("Juice"), 2.5, 10, main);
        QVERIFY(sold(QStringLiteral("INV-2"), QStringLiteral("C2"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{juice, 4}}));
        QString err;
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // The new quantity is given as 0 on purpose: left out, it would follow the expired
        // quantity and hand out 4. All 4 come back at 2.5, so the pool holds 10.
        QVERIFY2(!Expiry::createExchange(exchangeHeader(QStringLiteral("C2")),
                                         {exchangeLine(juice, QStringLiteral("INV-2"), 4, 0)}, &err)
                      .isEmpty(),
                 qPrintable(err));
        QCOMPARE(poolValue(juice, main), 10.0);
        // A take-back only books no expense and moves no stock.
        QCOMPARE(rowsIn(QStringLiteral("SELECT COUNT(*) FROM expenses")), 0);
        QCOMPARE(rowsIn(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), 0);

        // The pool's average is 10 / 4 = 2.5, so taking 3 removes 7.5 and leaves 2.5 for the last
        // piece. The 0 is the variant, meaning the plain product.
        QVERIFY2(Expiry::disposeExpired(juice, 0, 3, QStringLiteral("Destroyed"), &err), qPrintable(err));
        // A disposal belongs to no exchange and has no reference number; COALESCE puts "-" there,
        // as a NULL would blank the whole joined text.
        QCOMPARE(scalar(QStringLiteral("SELECT log_type || ' ' || qty || ' ' || unit_cost || ' ' || COALESCE(ref_no,'-') "
                                       "|| ' ' || note FROM expired_stock_log ORDER BY id DESC LIMIT 1")).toString(),
                 QStringLiteral("DISPOSE -3.0 2.5 - Destroyed"));
        QCOMPARE(poolQty(juice, main), 1.0);
        QCOMPARE(poolValue(juice, main), 2.5);

        // Above zero, but so small that the service takes it for nothing; a plain test for more
        // than 0 would have let it pass.
        QVERIFY(!Expiry::disposeExpired(juice, 0, 0.00005, QString(), &err));
        QCOMPARE(err, QStringLiteral("Enter a quantity."));
        // One piece is left, so 1.5 is refused in full; the service does not dispose of the part
        // it has.
        QVERIFY(!Expiry::disposeExpired(juice, 0, 1.5, QString(), &err));
        QCOMPARE(err, QStringLiteral("Expired stock is only 1 (needed 1.5)."));
        // Taking the last piece must leave quantity and value both at 0, with no remainder of
        // value on an empty row.
        QVERIFY(Expiry::disposeExpired(juice, 0, 1, QString(), &err));
        QCOMPARE(poolQty(juice, main), 0.0);
        QCOMPARE(poolValue(juice, main), 0.0);
        // A pool emptied by disposal cannot give back what the exchange took in.
        const QString no = scalar(QStringLiteral("SELECT exchange_no FROM expiry_exchanges")).toString();
        // The cancel would have to take 4 back out of a pool that holds 0. The message puts the
        // product in front of the pool's own refusal and adds a hint at the likely reason.
        QVERIFY(!Expiry::cancelExchange(no, &err));
        QCOMPARE(err, QStringLiteral("Juice: Expired stock is only 0 (needed 4). (already disposed?)"));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // A posting that fails on its second line leaves nothing behind, and the next one takes
    // the same number.
    void rollbackLeavesNoTrace()
    {
        const int main = m_session.biz.mainBranch;
        const int tea = stockedProduct(QStringLiteral("Tea"), 3, 10, main);
        // Only 3 in stock but 5 sold below, so asking for 4 passes the invoice's limit and fails
        // on the stock.
        const int sugar = stockedProduct(QStringLiteral("Sugar"), 4, 3, main);
        QVERIFY(sold(QStringLiteral("INV-3"), QStringLiteral("C3"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{tea, 5}, {sugar, 5}}));
        // With this batch the tea line has something to draw from, and the undoing must cover the
        // batch's remaining quantity and its draw record as well. The footprint holds both.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_batches (item_id, batch_no, expiry_date, qty_in, qty_remaining, "
                                    "branch_id) VALUES (?, 'T1', '2031-01-01', 10, 10, ?)"),
                     {tea, main}));
        const QString before = expiryFootprint();
        QString err;
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // The line that can be met comes first, so that the failure of the second finds work
        // already done and to be undone.
        QVERIFY(Expiry::createExchange(exchangeHeader(QStringLiteral("C3")),
                                       {exchangeLine(tea, QStringLiteral("INV-3"), 2),
                                        exchangeLine(sugar, QStringLiteral("INV-3"), 4)},
                                       &err)
                    .isEmpty());
        // The goods' place is named as the main warehouse even though this test never turns
        // warehouses on.
        QCOMPARE(err, QStringLiteral("Sugar: Not enough stock in Main Warehouse (available: 3)"));
        QCOMPARE(expiryFootprint(), before);

        // The same exchange with 3 sugar takes the last of the stock and goes through. It gets
        // number 1, so the failed attempt did not use one up.
        const QString no = Expiry::createExchange(exchangeHeader(QStringLiteral("C3")),
                                                  {exchangeLine(tea, QStringLiteral("INV-3"), 2),
                                                   exchangeLine(sugar, QStringLiteral("INV-3"), 3)},
                                                  &err);
        QCOMPARE(no, QStringLiteral("D-EXC-000001"));
        QCOMPARE(stockOf(sugar, main), 0.0);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // Lines the posting refuses, each leaving nothing behind and no number used.
    void postingRefusals_data()
    {
        // `change` replaces single values in an otherwise good exchange, so each row differs from
        // an accepted posting in one thing. An exchange without lines cannot be put that way and
        // has its own flag.
        QTest::addColumn<QVariantMap>("change");
        QTest::addColumn<bool>("noLines");
        QTest::addColumn<QString>("message");
        QTest::newRow("no lines") << QVariantMap() << true << "Select at least one product and enter a quantity.";
        // A line is present here but its quantity counts as nil, which has a different message
        // from having no lines at all.
        QTest::newRow("every quantity nil") << QVariantMap{{QStringLiteral("qty"), 0.00005}} << false
                                            << "Enter an expired quantity greater than zero.";
        // The -1 is put into the map directly, because exchangeLine() leaves a negative new
        // quantity out.
        QTest::newRow("negative new quantity") << QVariantMap{{QStringLiteral("new_qty"), -1}} << false
                                               << "New quantity cannot be negative.";
        QTest::newRow("no invoice") << QVariantMap{{QStringLiteral("sale_id"), QString()}} << false
                                    << "Original sale invoice is required for every exchange line.";
        // A missing product is answered with the message for a missing invoice: to the user the
        // line simply points at no sale.
        QTest::newRow("no product") << QVariantMap{{QStringLiteral("item_id"), 0}} << false
                                    << "Original sale invoice is required for every exchange line.";
        // Well formed but not in the calendar, so checking the pattern of the text alone would not
        // be enough.
        QTest::newRow("not a day") << QVariantMap{{QStringLiteral("exchange_date"), QStringLiteral("2026-02-30")}} << false
                                   << "Enter a valid exchange date.";
    }
    void postingRefusals()
    {
        QFETCH(QVariantMap, change);
        QFETCH(bool, noLines);
        QFETCH(QString, message);
        const int main = m_session.biz.mainBranch;
        const int milk = stockedProduct(QStringLiteral("Milk"), 2, 10, main);
        QVERIFY(sold(QStringLiteral("INV-1"), QStringLiteral("C1"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{milk, 5}}));
        QVariantMap header = exchangeHeader(QStringLiteral("C1"));
        QVariantMap line = exchangeLine(milk, QStringLiteral("INV-1"), 1);
        // The date belongs to the header and the other keys to the line. Both sides of the choice
        // are maps of the same type, so the insert reaches the chosen map itself and replaces the
        // value already there.
        for (auto it = change.cbegin(); it != change.cend(); ++it)
            (it.key() == QLatin1String("exchange_date") ? header : line).insert(it.key(), it.value());
        const QString before = expiryFootprint();
        QString err;
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY(Expiry::createExchange(header, noLines ? QList<QVariantMap>() : QList<QVariantMap>{line}, &err).isEmpty());
        QCOMPARE(err, message);
        QCOMPARE(expiryFootprint(), before);
        // An ordinary posting afterwards must succeed and take the first number, which shows that
        // the refusal neither used a number nor left the service unable to post.
        QCOMPARE(Expiry::createExchange(exchangeHeader(QStringLiteral("C1")),
                                        {exchangeLine(milk, QStringLiteral("INV-1"), 1)}, &err),
                 QStringLiteral("D-EXC-000001"));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // The outbox rows are part of the posting and of the cancel: when the outbox refuses
    // one, the whole write is undone and the user is told.
    void outboxRefusalUndoesTheWrite_data()
    {
        // The type names the outbox record to be refused and `cancel` the write it belongs to. One
        // posting queues three kinds of record, and the refusal of any one must undo the other two
        // as well.
        QTest::addColumn<QString>("refusedType");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("message");
        QTest::newRow("exchange record at posting")
            << "expiry_exchanges" << false << "The exchange could not be queued for sync; nothing was saved.";
        QTest::newRow("expense record at posting")
            << "expenses" << false << "The replacement expense could not be queued for sync; nothing was saved.";
        // This message starts with the product's name, unlike the others, since the stock movement
        // belongs to a line and not to the exchange as a whole.
        QTest::newRow("stock movement at posting")
            << "stock_movement" << false << "Milk: The stock movement could not be queued for sync.";
        QTest::newRow("exchange record at cancel")
            << "expiry_exchanges" << true << "The cancellation could not be queued for sync; nothing was changed.";
    }
    void outboxRefusalUndoesTheWrite()
    {
        QFETCH(QString, refusedType);
        QFETCH(bool, cancel);
        QFETCH(QString, message);
        const int main = m_session.biz.mainBranch;
        const int milk = stockedProduct(QStringLiteral("Milk"), 2.5, 10, main);
        QVERIFY(sold(QStringLiteral("INV-1"), QStringLiteral("C1"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{milk, 5}}));
        QString err;
        QString no;
        // A cancel needs an exchange to work on, and it must be posted before the triggers exist,
        // or they would refuse that posting instead.
        if (cancel) {
            no = Expiry::createExchange(exchangeHeader(QStringLiteral("C1")),
                                        {exchangeLine(milk, QStringLiteral("INV-1"), 2)}, &err);
            QVERIFY2(!no.isEmpty(), qPrintable(err));
        }
        // For a cancel this holds the state after the posting, so an undone cancel must come back
        // to the posted exchange and not to an empty table.
        const QString before = expiryFootprint();
        // A record still pending is rewritten in place rather than added again.
        for (const char* event : {"INSERT", "UPDATE"})
            QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER expiry_test_refuse_%1 BEFORE %1 ON sync_outbox "
                                        "WHEN NEW.record_type='%2' BEGIN SELECT RAISE(ABORT, 'outbox full'); END")
                             .arg(QLatin1String(event), refusedType)));
        const bool done = cancel ? Expiry::cancelExchange(no, &err)
                                 : !Expiry::createExchange(exchangeHeader(QStringLiteral("C1")),
                                                           {exchangeLine(milk, QStringLiteral("INV-1"), 2)}, &err)
                                        .isEmpty();
        // Dropped before the result is checked: a failing check leaves the test at once, and
        // triggers still in place would refuse the outbox rows of the tests that follow.
        for (const char* event : {"INSERT", "UPDATE"})
            QVERIFY(exec(QStringLiteral("DROP TRIGGER expiry_test_refuse_%1").arg(QLatin1String(event))));
        QVERIFY(!done);
        QCOMPARE(err, message);
        QCOMPARE(expiryFootprint(), before);
        // The footprint counts exchanges but does not see their status, so the status is checked
        // here. For a refused posting the next one must still get the first number.
        if (cancel)
            QCOMPARE(Expiry::getExchange(no).value(QStringLiteral("status")).toString(), QStringLiteral("Completed"));
        else
            QCOMPARE(Expiry::createExchange(exchangeHeader(QStringLiteral("C1")),
                                            {exchangeLine(milk, QStringLiteral("INV-1"), 2)}, &err),
                     QStringLiteral("D-EXC-000001"));
    }

    // The exchange's record goes to the signed-in business, else the one the document store
    // was set up with; nothing is queued for a blank number or while pulled records apply.
    void exchangeRecordBusiness()
    {
        const int main = m_session.biz.mainBranch;
        const int milk = stockedProduct(QStringLiteral("Milk"), 2, 10, main);
        // Two lines of the same product on one invoice, 6 pieces in all, which covers the 4
        // expired pieces of the exchange below.
        QVERIFY(sold(QStringLiteral("INV-1"), QStringLiteral("C1"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{milk, 5}, {milk, 1}}));
        QString err;
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // The three lines give the new quantity in its three forms: left out with 1 expired, so 1
        // goes out; 0 for a take-back of 2; and 3 against 1 expired, as more may go out than came
        // back.
        const QString no = Expiry::createExchange(exchangeHeader(QStringLiteral("C1")),
                                                  {exchangeLine(milk, QStringLiteral("INV-1"), 1),
                                                   exchangeLine(milk, QStringLiteral("INV-1"), 2, 0),
                                                   exchangeLine(milk, QStringLiteral("INV-1"), 1, 3)},
                                                  &err);
        QVERIFY2(!no.isEmpty(), qPrintable(err));
        const QVariantList lines =
            outboxPayloadOf(QStringLiteral("expiry_exchanges"), no, QStringLiteral("upsert")).value(QStringLiteral("lines")).toList();
        QStringList handedOut;
        // QString::number writes whole numbers without decimals, so 1.0 reads "1" here, while the
        // same value joined in SQL would read "1.0".
        for (const QVariant& line : lines)
            handedOut << QString::number(line.toMap().value(QStringLiteral("new_qty")).toDouble());
        QCOMPARE(handedOut, QStringList({QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("3")}));

        const int queued = outboxCount(QStringLiteral("expiry_exchanges"));
        // A blank number is no failure: the call answers true and queues nothing, so a caller that
        // undoes its work on false is not made to do so.
        QVERIFY(Expiry::queueExpiryExchangeSync(QStringLiteral("  "), QStringLiteral("upsert")));
        // While this flag is set, changes are taken to come from the sync itself; queueing them
        // would send back what has just been received. The call still answers true, and the count
        // below covers this case together with the blank number.
        expiryDm().setRemoteSyncInProgress(true);
        QVERIFY(Expiry::queueExpiryExchangeSync(no, QStringLiteral("delete")));
        expiryDm().setRemoteSyncInProgress(false);
        QCOMPARE(outboxCount(QStringLiteral("expiry_exchanges")), queued);

        // With the flag down again the same call does queue a record.
        QVERIFY(Expiry::queueExpiryExchangeSync(no, QStringLiteral("delete")));
        const QVariantMap removal = outboxPayloadOf(QStringLiteral("expiry_exchanges"), no, QStringLiteral("delete"));
        QCOMPARE(removal.value(QStringLiteral("exchange_no")).toString(), no);
        // A receiver needs just the number to remove an exchange, so the delete record goes
        // without the lines.
        QVERIFY(!removal.contains(QStringLiteral("lines")));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // The handed-out goods leave the branch's batches, earliest expiry first, under the
    // exchange number, and a cancel gives exactly those back.
    void batchesDrawnAndGivenBack()
    {
        const int main = m_session.biz.mainBranch;
        const int yogurt = stockedProduct(QStringLiteral("Yogurt"), 2, 10, main);
        // LATE is inserted first and gets the lower id. A draw in the order of entry would begin
        // with LATE, so the result below can only come from sorting by expiry date.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_batches (item_id, batch_no, expiry_date, qty_in, qty_remaining, "
                                    "branch_id) VALUES (?, 'LATE', ?, 5, 5, ?), (?, 'SOON', ?, 2, 2, ?)"),
                     {yogurt, inDays(60), main, yogurt, inDays(5), main}));
        QVERIFY(sold(QStringLiteral("INV-4"), QStringLiteral("C4"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{yogurt, 3}}));
        QString err;
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // Three pieces need both batches: SOON gives its 2 and LATE the 1 still missing.
        const QString no = Expiry::createExchange(exchangeHeader(QStringLiteral("C4")),
                                                  {exchangeLine(yogurt, QStringLiteral("INV-4"), 3)}, &err);
        QVERIFY2(!no.isEmpty(), qPrintable(err));
        // For an exchange the sale_id column of the draw records holds the exchange number, which
        // is how the cancel can tell its own draws from those of sales.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(b.batch_no || ':' || d.qty, ',') FROM item_batch_sales d "
                                       "JOIN item_batches b ON b.id=d.batch_id WHERE d.sale_id=? ORDER BY d.id"),
                        {no})
                     .toString(),
                 QStringLiteral("SOON:2.0,LATE:1.0"));
        // The draw records say how much came from which batch, so the pieces go back where they
        // were taken, 2 to SOON and 1 to LATE, and the records themselves are removed.
        QVERIFY2(Expiry::cancelExchange(no, &err), qPrintable(err));
        QCOMPARE(rowsIn(QStringLiteral("SELECT COUNT(*) FROM item_batch_sales")), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(batch_no || ':' || qty_remaining, ',') FROM item_batches "
                                       "ORDER BY id"))
                     .toString(),
                 QStringLiteral("LATE:5.0,SOON:2.0"));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // With warehouses on, the goods leave the branch's main warehouse and the line says so.
    void warehouseModeUsesTheMainWarehouse()
    {
        const int main = m_session.biz.mainBranch;
        QString err;
        // Turned on before the warehouse is asked for and before any stock is written, so the
        // whole test runs in one mode.
        QVERIFY(exec(QStringLiteral("UPDATE settings SET value='1' WHERE key='warehouse_enabled'")));
        const int warehouse = expiryDm().getMainWarehouseId();
        QVERIFY(warehouse > 0);
        // Made without branch stock: the 6 pieces are put into the warehouse by the next call, and
        // that is where the exchange must find them.
        const int rice = newItem(QStringLiteral("Rice"), 5);
        QVERIFY2(expiryDm().setWarehouseStock(rice, warehouse, 6, &err), qPrintable(err));
        QVERIFY(sold(QStringLiteral("INV-6"), QStringLiteral("C6"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{rice, 4}}));
        // The list a user picks from must show the stock the posting will draw on, so main_stock
        // is the warehouse's 6 here. The 400 is the largest number of lines wanted.
        const QList<QVariantMap> offered = Expiry::customerSoldLines(QStringLiteral("C6"), QString(), 400);
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.first().value(QStringLiteral("main_stock")).toDouble(), 6.0);
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const QString no = Expiry::createExchange(exchangeHeader(QStringLiteral("C6")),
                                                  {exchangeLine(rice, QStringLiteral("INV-6"), 4)}, &err);
        QVERIFY2(!no.isEmpty(), qPrintable(err));
        // 6 in the warehouse less the 4 handed out.
        QCOMPARE(expiryDm().getWarehouseStock(rice, warehouse), 2.0);
        // The exchange line and the stock movement both name the warehouse, so the way of the
        // goods can be followed from either record.
        QCOMPARE(Expiry::getExchangeItems(no).first().value(QStringLiteral("warehouse_id")).toInt(), warehouse);
        QCOMPARE(scalar(QStringLiteral("SELECT warehouse_id FROM stock_movements")).toInt(), warehouse);
        QVERIFY2(Expiry::cancelExchange(no, &err), qPrintable(err));
        // The cancel puts the 4 back into the same warehouse, 2 + 4 = 6.
        QCOMPARE(expiryDm().getWarehouseStock(rice, warehouse), 6.0);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // Each write checks its right, a usable branch and All Branches mode before it acts.
    void writesAreCheckedWhereTheyStart_data()
    {
        // A row tests one thing at a time: either one right is missing, or the rights are whole,
        // given as an empty text, and All Branches mode is on.
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("refusedRight");
        QTest::addColumn<bool>("allBranches");
        QTest::addColumn<QString>("message");
        const QString readOnly = QStringLiteral("Write requires an authorized current branch; All Branches mode is read-only.");
        QTest::newRow("post without sales.create")
            << "post" << "sales.create" << false << "You do not have permission to record expiry exchanges.";
        QTest::newRow("cancel without sales.delete")
            << "cancel" << "sales.delete" << false << "You do not have permission to cancel expiry exchanges.";
        QTest::newRow("dispose without inventory.edit")
            << "dispose" << "inventory.edit" << false << "You do not have permission to dispose of expired stock.";
        QTest::newRow("post in All Branches") << "post" << "" << true << readOnly;
        QTest::newRow("cancel in All Branches") << "cancel" << "" << true << readOnly;
        QTest::newRow("dispose in All Branches") << "dispose" << "" << true << readOnly;
    }
    void writesAreCheckedWhereTheyStart()
    {
        QFETCH(QString, write);
        QFETCH(QString, refusedRight);
        QFETCH(bool, allBranches);
        QFETCH(QString, message);
        const int main = m_session.biz.mainBranch;
        const int soap = stockedProduct(QStringLiteral("Soap"), 1, 10, main);
        QVERIFY(sold(QStringLiteral("INV-7"), QStringLiteral("C7"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{soap, 4}}));
        QString err;
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // Posted while everything is still allowed. It gives the cancel an exchange, puts 2 pieces
        // into the pool for the disposal and leaves 2 on the invoice for another posting, so each
        // write below would succeed but for the check under test.
        const QString no = Expiry::createExchange(exchangeHeader(QStringLiteral("C7")),
                                                  {exchangeLine(soap, QStringLiteral("INV-7"), 2)}, &err);
        QVERIFY2(!no.isEmpty(), qPrintable(err));
        // Taken after that posting and before anything is restricted, so a refused write must
        // leave exactly this state.
        const QString before = expiryFootprint();
        if (!refusedRight.isEmpty())
            allowAllBut(refusedRight);
        if (allBranches)
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        bool done = true;
        if (write == QLatin1String("post"))
            done = !Expiry::createExchange(exchangeHeader(QStringLiteral("C7")),
                                           {exchangeLine(soap, QStringLiteral("INV-7"), 1)}, &err)
                        .isEmpty();
        else if (write == QLatin1String("cancel"))
            done = Expiry::cancelExchange(no, &err);
        else
            done = Expiry::disposeExpired(soap, 0, 1, QString(), &err);
        // Back to a single branch before the checks, as a failing one would leave the test with
        // the mode still on. For the rows that never turned it on this changes nothing.
        BranchContext::instance().setAllBranchesMode(false);
        QVERIFY(!done);
        QCOMPARE(err, message);
        QCOMPARE(expiryFootprint(), before);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // An exchange pulled from another device never entered this device's pool: cancelling it
    // here is refused and changes nothing; one of another branch is not found here.
    void exchangeOfAnotherDeviceOrBranch()
    {
        const int main = m_session.biz.mainBranch;
        const int salt = stockedProduct(QStringLiteral("Salt"), 1, 10, main);
        // Written directly, as pulled records would stand: there is an exchange but no row in the
        // pool or its log. The second one belongs to the other branch.
        QVERIFY(exec(QStringLiteral("INSERT INTO expiry_exchanges (exchange_no, exchange_date, status, branch_id, "
                                    "total_qty, total_new_qty) VALUES ('B-EXC-000001', '2026-03-01', 'Completed', ?, 2, 2), "
                                    "('NORTH-D-EXC-000001', '2026-03-01', 'Completed', ?, 1, 1)"),
                     {main, m_session.biz.secondBranch}));
        QVERIFY(exec(QStringLiteral("INSERT INTO expiry_exchange_items (exchange_no, item_id, item_name, qty, new_qty, "
                                    "sale_invoice) VALUES ('B-EXC-000001', ?, 'Salt', 2, 2, 'B-INV-1')"),
                     {salt}));
        // The salt's stock of 10 is part of this, so a cancel that wrongly gave the 2 pieces back
        // would show as 12.
        const QString before = expiryFootprint();
        QString err;
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // The exchange is of this branch and Completed, so neither of those checks refuses it.
        // Cancelling would take 2 out of a pool that never received them and add 2 to a stock that
        // never gave them.
        QVERIFY(!Expiry::cancelExchange(QStringLiteral("B-EXC-000001"), &err));
        QCOMPARE(err, QStringLiteral("This exchange was recorded on another device; cancel it there."));
        // For another branch's exchange the answer is the same as for a number that does not
        // exist.
        QVERIFY(!Expiry::cancelExchange(QStringLiteral("NORTH-D-EXC-000001"), &err));
        QCOMPARE(err, QStringLiteral("Exchange not found."));
        QCOMPARE(expiryFootprint(), before);
        // Reading keeps to the branch too: the caller gets an empty map and not the other branch's
        // header.
        QCOMPARE(Expiry::getExchange(QStringLiteral("NORTH-D-EXC-000001")), QVariantMap());
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // Goods come back only to the branch and the customer that bought them.
    void invoiceMustBeTheCustomersInThisBranch()
    {
        const int main = m_session.biz.mainBranch;
        const int oil = stockedProduct(QStringLiteral("Oil"), 1, 10, main);
        // The two sales differ from what C8 may exchange here in one point each: INV-8 is C8's but
        // of the other branch, INV-9 is of this branch but C9's.
        QVERIFY(sold(QStringLiteral("INV-8"), QStringLiteral("C8"), m_session.biz.secondBranch,
                     QStringLiteral("2026-03-01 10:00:00"), {{oil, 4}}));
        QVERIFY(sold(QStringLiteral("INV-9"), QStringLiteral("C9"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{oil, 4}}));
        QString err;
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // The right customer and the right product, so the branch alone is the reason for the
        // refusal.
        QVERIFY(Expiry::createExchange(exchangeHeader(QStringLiteral("C8")),
                                       {exchangeLine(oil, QStringLiteral("INV-8"), 1)}, &err)
                    .isEmpty());
        QCOMPARE(err, QStringLiteral("Invoice INV-8 is not a sale of this branch."));
        // Now the branch is right and only the customer is not, and the message changes with it.
        QVERIFY(Expiry::createExchange(exchangeHeader(QStringLiteral("C8")),
                                       {exchangeLine(oil, QStringLiteral("INV-9"), 1)}, &err)
                    .isEmpty());
        QCOMPARE(err, QStringLiteral("Invoice INV-9 was not sold to this customer."));
        // The list of lines to choose from follows the same rule as the posting and offers C8
        // nothing here, so a user is not shown a line that would be refused.
        QVERIFY(Expiry::customerSoldLines(QStringLiteral("C8"), QString(), 400).isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // Returned and exchanged quantities go to an invoice's lines of one product in line
    // order: sold 3 and 4 with 5 returned leaves 0 and 2.
    void soldLinesShareWhatCameBack()
    {
        const int main = m_session.biz.mainBranch;
        const int flour = stockedProduct(QStringLiteral("Flour"), 1, 10, main);
        const int ghee = stockedProduct(QStringLiteral("Ghee"), 1, 10, main);
        // Flour is on two lines of one invoice. The return names the product and not the line, so
        // its 5 must be shared out: the first line takes all of its 3 and the second the other 2,
        // which leaves 4 - 2 = 2.
        QVERIFY(sold(QStringLiteral("INV-10"), QStringLiteral("C10"), main, QStringLiteral("2026-02-01 10:00:00"),
                     {{flour, 3}, {flour, 4}}));
        QVERIFY(sold(QStringLiteral("INV-11"), QStringLiteral("C10"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{ghee, 1}}));
        QVERIFY(returned(QStringLiteral("SR-10"), QStringLiteral("INV-10"), flour, 5, main));
        const QList<QVariantMap> lines = Expiry::customerSoldLines(QStringLiteral("C10"), QString(), 400);
        QStringList seen;
        // The two texts go into one arg() call, which fills both places at once, so a "%3" inside
        // a name would not be taken for the place of a figure.
        for (const QVariantMap& line : lines)
            seen << QStringLiteral("%1 %2 used %3 left %4")
                        .arg(line.value(QStringLiteral("sale_id")).toString(),
                             line.value(QStringLiteral("display_name")).toString())
                        .arg(line.value(QStringLiteral("used_qty")).toDouble())
                        .arg(line.value(QStringLiteral("available_qty")).toDouble());
        // The newer invoice comes first, while the lines of one invoice keep their own order. A
        // line with nothing left is still listed, with 0 available.
        QCOMPARE(seen, QStringList({QStringLiteral("INV-11 Ghee used 0 left 1"), QStringLiteral("INV-10 Flour used 3 left 0"),
                                    QStringLiteral("INV-10 Flour used 2 left 2")}));
        QCOMPARE(lines.first().value(QStringLiteral("main_stock")).toDouble(), 10.0);
        // Part of an invoice number is enough, and its case does not matter.
        QCOMPARE(Expiry::customerSoldLines(QStringLiteral("C10"), QStringLiteral("nv-11"), 400).size(), 1);
        // The percent sign is looked for as a character. As an SQL wildcard it would have matched
        // all three lines.
        QCOMPARE(Expiry::customerSoldLines(QStringLiteral("C10"), QStringLiteral("%"), 400).size(), 0);
        // The limit counts lines and not invoices: of the three lines two are returned.
        QCOMPARE(Expiry::customerSoldLines(QStringLiteral("C10"), QString(), 2).size(), 2);
        // Blank text is no customer and gives an empty list, not the lines of all customers.
        QVERIFY(Expiry::customerSoldLines(QStringLiteral("  "), QString(), 400).isEmpty());
    }

    // The reports count completed exchanges of the period only, the product report beside
    // what the period sold; the list pages and finds an invoice's exchanges.
    void reportsAndHistory()
    {
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const int main = m_session.biz.mainBranch;
        const int cake = stockedProduct(QStringLiteral("Cake"), 2, 100, main);
        QVERIFY(sold(QStringLiteral("INV-20"), QStringLiteral("C20"), main, QStringLiteral("2026-03-02 09:00:00"),
                     {{cake, 8}}));
        // Sold in January and so outside the March period; if it were counted, the sold quantity
        // below would be 48 and the rate about 4 percent.
        QVERIFY(sold(QStringLiteral("INV-21"), QStringLiteral("C21"), main, QStringLiteral("2026-01-02 09:00:00"),
                     {{cake, 40}}));
        QString err;
        QStringList numbers;
        // Three exchanges of one cake each on three days, so that a count or quantity tells how
        // many of them a report took in.
        for (const QString& date : {QStringLiteral("2026-03-05"), QStringLiteral("2026-03-06"), QStringLiteral("2026-03-07")}) {
            numbers << Expiry::createExchange(exchangeHeader(QStringLiteral("C20"), date),
                                              {exchangeLine(cake, QStringLiteral("INV-20"), 1)}, &err);
            QVERIFY2(!numbers.last().isEmpty(), qPrintable(err));
        }
        // The middle one is cancelled and leaves two completed. It stays in the history list,
        // which shows cancelled exchanges too.
        QVERIFY2(Expiry::cancelExchange(numbers.at(1), &err), qPrintable(err));

        const QList<QVariantMap> products =
            Expiry::reportByProduct(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"), QString());
        QCOMPARE(products.size(), 1);
        QCOMPARE(products.first().value(QStringLiteral("qty")).toDouble(), 2.0);
        QCOMPARE(products.first().value(QStringLiteral("exchanges")).toInt(), 2);
        QCOMPARE(products.first().value(QStringLiteral("sold_qty")).toDouble(), 8.0);
        // The rate is a percentage of what was sold in the period: 2 / 8 x 100 = 25. The cost is 2
        // cakes at 2 each.
        QCOMPARE(products.first().value(QStringLiteral("rate")).toDouble(), 25.0);
        QCOMPARE(products.first().value(QStringLiteral("cost")).toDouble(), 4.0);
        // The bounds are whole days: the last exchange falls on the period's last day.
        QCOMPARE(Expiry::reportByProduct(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-06"), QString())
                     .first()
                     .value(QStringLiteral("qty"))
                     .toDouble(),
                 1.0);
        // A bound that is not a date gives an empty report, not one without an end.
        QVERIFY(Expiry::reportByProduct(QStringLiteral("2026-03-01"), QStringLiteral("bad"), QString()).isEmpty());

        const QList<QVariantMap> customers =
            Expiry::reportByCustomer(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"), QString());
        QCOMPARE(customers.size(), 1);
        QCOMPARE(customers.first().value(QStringLiteral("exchanges")).toInt(), 2);
        // The last date comes from the completed exchanges, and the 7th is the later of the two.
        QCOMPARE(customers.first().value(QStringLiteral("last_date")).toString(), QStringLiteral("2026-03-07"));
        // The period starts in January, but a month without exchanges gets no row, even though
        // January had a sale.
        const QList<QVariantMap> months = Expiry::reportMonthly(QStringLiteral("2026-01-01"), QStringLiteral("2026-03-31"));
        QCOMPARE(months.size(), 1);
        QCOMPARE(months.first().value(QStringLiteral("month")).toString(), QStringLiteral("2026-03"));
        QCOMPARE(months.first().value(QStringLiteral("cost")).toDouble(), 4.0);
        const QVariantMap figures = Expiry::summary(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"));
        QCOMPARE(figures.value(QStringLiteral("exchanges")).toInt(), 2);
        QCOMPARE(figures.value(QStringLiteral("expired_qty")).toDouble(), 2.0);
        // Both cakes entered at a cost of 2, so the expired goods are worth 4, the same figure as
        // the cost in the product report.
        QCOMPARE(figures.value(QStringLiteral("expired_value")).toDouble(), 4.0);
        // The pool is searched by part of the name without regard to case.
        QCOMPARE(Expiry::reportExpiredStock(QStringLiteral("cak")).size(), 1);

        int total = 0;
        // `total` counts all matches and not just the page, so a caller can work out the number of
        // pages: 3 found, 2 on this page. The newest exchange comes first.
        QList<QVariantMap> page = Expiry::listExchanges(QString(), QString(), QString(), 2, 0, &total);
        QCOMPARE(total, 3);
        QCOMPARE(page.size(), 2);
        QCOMPARE(page.first().value(QStringLiteral("exchange_no")).toString(), numbers.last());
        // The search text is trimmed and matched against the lines' invoice as well. An offset
        // past the end gives an empty page, yet the total still says 3.
        page = Expiry::listExchanges(QStringLiteral(" INV-20 "), QString(), QString(), 25, 5, &total);
        QCOMPARE(total, 3);
        QVERIFY(page.isEmpty());
        // A text of spaces is no filter. The one day asked for is that of the cancelled exchange,
        // which the history still finds.
        Expiry::listExchanges(QStringLiteral("   "), QStringLiteral("2026-03-06"), QStringLiteral("2026-03-06"), 25, 0,
                              &total);
        QCOMPARE(total, 1);

        // Another branch sees none of it.
        QVERIFY(BranchContext::instance().setCurrentBranch(m_session.biz.secondBranch));
        expiryDm().setCurrentBranchId(m_session.biz.secondBranch);
        Expiry::listExchanges(QString(), QString(), QString(), 25, 0, &total);
        QCOMPARE(total, 0);
        // A branch without exchanges gives a sum of 0 for the same period that held 2 cakes in the
        // main branch.
        QVERIFY(Expiry::summary(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"))
                    .value(QStringLiteral("expired_qty"))
                    .toDouble()
                == 0.0);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // A size and colour line moves the variant's stock through the variant service and
    // keeps its own pool row.
    void variantLine()
    {
        const int main = m_session.biz.mainBranch;
        // Stocked at 0 because the shirt's pieces belong to its variants and are set on the medium
        // one below.
        const int shirt = stockedProduct(QStringLiteral("Shirt"), 7, 0, main);
        Variant::VariantService& variants = Variant::VariantService::instance();
        QString err;
        // The product is marked as having variants before the first one is added to it.
        QVERIFY2(variants.setItemHasVariants(shirt, true, &err), qPrintable(err));
        const int medium = variants.addVariant({{QStringLiteral("item_id"), shirt},
                                                {QStringLiteral("sku"), QStringLiteral("SH-M-R")},
                                                {QStringLiteral("size"), QStringLiteral("M")},
                                                {QStringLiteral("color"), QStringLiteral("Red")}},
                                               &err);
        QVERIFY2(medium > 0, qPrintable(err));
        QVERIFY2(variants.setVariantStock(medium, 5, 0, &err), qPrintable(err));
        // All four fields are given here, since the variant comes after the price: 2 pieces at 10
        // of the medium red shirt.
        QVERIFY(sold(QStringLiteral("INV-30"), QStringLiteral("C30"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{shirt, 2, 10, medium}}));
        QVariantMap line = exchangeLine(shirt, QStringLiteral("INV-30"), 2);
        // exchangeLine() builds a line for the plain product, so the variant and its size and
        // colour are added by hand. The last two end up in the name of the pool row.
        line.insert(QStringLiteral("variant_id"), medium);
        line.insert(QStringLiteral("variant_size"), QStringLiteral("M"));
        line.insert(QStringLiteral("variant_color"), QStringLiteral("Red"));
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const QString no = Expiry::createExchange(exchangeHeader(QStringLiteral("C30")), {line}, &err);
        QVERIFY2(!no.isEmpty(), qPrintable(err));
        // The variant's own stock falls from 5 to 3.
        QCOMPARE(variants.variantStock(medium), 3.0);
        // The pool keeps the 2 shirts under the variant's id, so expired pieces of another size or
        // colour would not be mixed with them.
        QCOMPARE(poolQty(shirt, main, medium), 2.0);
        QCOMPARE(scalar(QStringLiteral("SELECT item_name FROM expired_stock WHERE variant_id=?"), {medium}).toString(),
                 QStringLiteral("Shirt (M / Red)"));
        QVERIFY2(Expiry::cancelExchange(no, &err), qPrintable(err));
        // The cancel gives the 2 pieces back to the variant they came from, 3 + 2 = 5.
        QCOMPARE(variants.variantStock(medium), 5.0);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // A medicine's fresh goods leave its pharmacy batches under the exchange number, and a
    // cancel books exactly those back.
    void medicineThroughThePharmacyBatches()
    {
        const int main = m_session.biz.mainBranch;
        // One batch of 10 at a cost of 1, which the helper also writes as the branch's stock, so
        // both records start at 10.
        const int napa = stockedMedicine(main, 1, {{QStringLiteral("NP1"), 10, 1, QStringLiteral("2031-12-31")}});
        QVERIFY(napa > 0);
        QString err;
        QVERIFY(sold(QStringLiteral("INV-40"), QStringLiteral("C40"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{napa, 4}}));
        // Adds up the good pieces of all the medicine's batches in whatever warehouse they lie;
        // asked after the posting and again after the cancel.
        const QString goodStock = QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock s JOIN medicine_batches b "
                                                 "ON b.id=s.batch_id WHERE b.item_id=?");
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const QString no = Expiry::createExchange(exchangeHeader(QStringLiteral("C40")),
                                                  {exchangeLine(napa, QStringLiteral("INV-40"), 3)}, &err);
        QVERIFY2(!no.isEmpty(), qPrintable(err));
        QCOMPARE(scalar(goodStock, {napa}).toDouble(), 7.0);
        // As with ordinary batches, the exchange number stands in the sale_id column, though no
        // sale of that number exists.
        QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty) FROM sale_line_batches WHERE sale_id=?"), {no}).toDouble(), 3.0);
        // The branch's stock must follow the batches: 10 - 3 = 7 in both records.
        QCOMPARE(stockOf(napa, main), 7.0);
        QVERIFY2(Expiry::cancelExchange(no, &err), qPrintable(err));
        QCOMPARE(scalar(goodStock, {napa}).toDouble(), 10.0);
        // The draw records are gone after the cancel, so the same pieces cannot be given back a
        // second time from them.
        QCOMPARE(rowsIn(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches WHERE sale_id=?"), {no}), 0);
        QCOMPARE(stockOf(napa, main), 10.0);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // Expired tablets that cost 1.00 on the invoice come back into the pool at 1.00, and
    // the three fresh ones handed over leave the first batch (2 at 1.00) and the next (1 at
    // 1.50): the exchange's loss is 3.50, what they cost, not the product's 1.25.
    void aMedicineExchangeCostsItsBatches()
    {
        const int main = m_session.biz.mainBranch;
        // The product's cost of 1.25 matches neither batch, so the total tells which cost was
        // used: three pieces would be 3.75 at the product's cost and are 3.50 at the batches'. NP1
        // expires first and is too small for all three.
        const int napa = stockedMedicine(main, 1.25,
                                         {{QStringLiteral("NP1"), 2, 1, QStringLiteral("2031-06-30")},
                                          {QStringLiteral("NP2"), 10, 1.5, QStringLiteral("2032-06-30")}});
        QVERIFY(napa > 0);
        QString err;
        QVERIFY(sold(QStringLiteral("INV-41"), QStringLiteral("C41"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{napa, 4}}));
        // The invoice's line kept what its batches cost.
        QVERIFY(exec(QStringLiteral("UPDATE sale_lines SET unit_cost=1 WHERE sale_id='INV-41'")));
        const QList<QVariantMap> soldLines = Expiry::customerSoldLines(QStringLiteral("C41"), QString(), 10);
        QCOMPARE(soldLines.size(), 1);
        // The line offers the invoice's own cost of 1 and not the product's 1.25.
        QCOMPARE(soldLines.first().value(QStringLiteral("unit_cost")).toDouble(), 1.0);

        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // The line is passed on with a unit_cost of 0, so the pool's value below has to come from
        // what the service reads off the invoice.
        const QString no = Expiry::createExchange(exchangeHeader(QStringLiteral("C41")),
                                                  {exchangeLine(napa, QStringLiteral("INV-41"), 3)}, &err);
        QVERIFY2(!no.isEmpty(), qPrintable(err));
        // 2 x 1.00 from NP1 and 1 x 1.50 from NP2 make 3.50.
        QCOMPARE(scalar(QStringLiteral("SELECT total_cost FROM expiry_exchanges WHERE exchange_no=?"), {no}).toDouble(), 3.5);
        // The expense is reached through the exchange's own link to it, so this checks the link as
        // well as the amount.
        QCOMPARE(scalar(QStringLiteral("SELECT amount FROM expenses WHERE id=(SELECT expense_id FROM expiry_exchanges "
                                       "WHERE exchange_no=?)"),
                        {no})
                     .toDouble(),
                 3.5);
        // What came back is valued apart from what went out: 3 x 1.00 = 3.00 in the pool against a
        // loss of 3.50.
        QCOMPARE(poolValue(napa, main), 3.0);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

private:
    ExpirySession m_session;
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its moc output
// must be included here, after the class is complete.
ORVANE_TEST_GUILESS_MAIN(TstExpiryService)
#include "tst_expiryservice.moc"
