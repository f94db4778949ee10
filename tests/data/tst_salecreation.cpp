// Posting a sales invoice: what one sale writes, what a failing line leaves (nothing),
// bonus and service lines, numbering, conversion of quotations and sale orders, and the
// import of a sale pulled from the cloud.

#include "salefixture.h"
#include "support/testmain.h"

#include "support/statementcounter.h"
#include "variant/variantservice.h"
#include "support/openingswatch.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace SaleFixture;

// Qt Test runs the private slots in the order they are declared, with a slot ending in _data
// supplying the rows for the test of the same name. The tests share one session but not its
// contents: they check absolute counts and numbers, such as no sales at all or a first number of
// D-INV-00001, so each one needs the reset that init() does.
class SaleCreationTest : public QObject
{
    Q_OBJECT

private slots:
    // Opened once for the whole class. If opening fails, Qt Test skips the tests instead of
    // running them against no database.
    void initTestCase() { QVERIFY(m_session.open()); }
    // Qt Test calls this before every test and again before each data row, so the eleven rows of
    // failingLineLeavesNothing do not see each other's items, serials or accounts.
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void postsSerialBatchAndCashSale();
    // A new failure case needs an enumerator in Failure, a row here and a branch in the switch of
    // failingLineLeavesNothing().
    void failingLineLeavesNothing_data();
    void failingLineLeavesNothing();
    void bonusServiceAndVariantLines();
    void numbersFollowBranchAndDevice();
    void convertsQuotation();
    void convertsSaleOrderWithReservedSerials();
    void importsPulledSaleOnlyWhileApplying();
    void listsAndCountsSalesOfTheBranch();
    void closedBranchKeepsItsSalesListed();
    void storesWarrantyAndUnitDefaults();
    void queuesProductsAndChangedMastersOnly();
    void newRecordsSkipTheWaitingRowLookUp();
    void movementRecordsAsReadBack();
    void soldSerialTravelsWithTheSaleToASecondDevice();
    void linesGoInFewStatements();
    void postingReadsNothingBackItKnows();
    void aProductPartlyInBatchesSellsBeyondItsBatches_data();
    void aProductPartlyInBatchesSellsBeyondItsBatches();

private:
    // Holds the environment and the ids of the two branches the tests use. mainBranch is the
    // branch sales are posted in; secondBranch serves as the foreign or closed one.
    SaleSession m_session;
};

// Posts one sale that mixes a serial line, a batch line and a part payment, then follows it
// through each table it touches and into the outbox. The total of 400 is 1 x 300 for the phone
// plus 4 x 25 for the syrup; 250 is paid in cash, so 150 stays due.
void SaleCreationTest::postsSerialBatchAndCashSale()
{
    // The sale names S2, the middle serial, so a posting that merely took the first or the last
    // serial in stock would fail the checks on S2 below.
    const int phone = stockedItem(QStringLiteral("Phone"), 3, {QStringLiteral("S1"), QStringLiteral("S2"),
                                                               QStringLiteral("S3")});
    const int syrup = batchItem(QStringLiteral("Syrup"), 10, 30);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    // Drops whatever the setup queued. The checks further down on queue order and on the sale's
    // operation then see rows of this sale only.
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    QVariantMap h = header(400);
    h.insert(QStringLiteral("_cash_to_post"), 250);
    h.insert(QStringLiteral("_cash_account_id"), till);
    const QList<QVariantMap> lines{line(phone, 1, 300, QStringLiteral("S2")), line(syrup, 4, 25)};
    QString err;
    const QString saleId = dm().createSale(h, lines, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    QCOMPARE(saleId, QStringLiteral("D-INV-00001"));

    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id=? AND branch_id=? AND total=400 "
                                  "AND created_by<>''"),
                   {saleId, m_session.biz.mainBranch}),
             1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE sale_id=?"), {saleId}), 2);
    // The line keeps the item's cost at the time of sale, 50 from the fixture, beside its selling
    // price of 300.
    QCOMPARE(scalar(QStringLiteral("SELECT unit_cost FROM sale_lines WHERE sale_id=? AND item_id=?"), {saleId, phone})
                 .toDouble(),
             50.0);
    // Status and note are joined into one text because SQLite gives NULL when either side is NULL,
    // so a single comparison proves that both were written.
    QCOMPARE(scalar(QStringLiteral("SELECT status || '/' || ref_note FROM item_serials WHERE serial_no='S2'")).toString(),
             QStringLiteral("Sold/") + saleId);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE status='In Stock' AND item_id=?"), {phone}), 2);
    QCOMPARE(stockOf(phone), 2.0);
    QCOMPARE(stockOf(syrup), 6.0);
    // The batch must go down together with the item's stock: 10 - 4 = 6 in both places. If only
    // one moved, later sales would draw on a batch quantity that the stock does not match.
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty_remaining) FROM item_batches WHERE item_id=?"), {syrup}).toDouble(),
             6.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note=? AND movement='OUT'"), {saleId}), 2);
    // Movements are signed, so an OUT of 4 is stored as -4. That sign is what lets the stock of an
    // item be the sum of its movements.
    QCOMPARE(scalar(QStringLiteral("SELECT qty FROM stock_movements WHERE note=? AND item_id=?"), {saleId, syrup})
                 .toDouble(),
             -4.0);
    // The posting carries the cash taken, 250, and not the sale total of 400.
    QCOMPARE(scalar(QStringLiteral("SELECT credit FROM account_transactions WHERE account_id=? AND reference=?"),
                    {till, saleId})
                 .toDouble(),
             250.0);
    QCOMPARE(scalar(QStringLiteral("SELECT description FROM account_transactions WHERE reference=?"), {saleId}).toString(),
             QStringLiteral("Sale payment — Karim (%1)").arg(saleId));

    // Each entry reads as record type, colon, record id, in the order the rows were queued. Both
    // movements must stand ahead of the sale that caused them.
    const QStringList order = SyncFixture::queueOrder();
    const int saleAt = order.indexOf(QStringLiteral("sale:") + saleId);
    QVERIFY(saleAt >= 0);
    // Counting only the entries in front of the sale checks number and order at once: a movement
    // queued after the sale would leave this at 1.
    int movementsBefore = 0;
    for (int i = 0; i < saleAt; ++i)
        movementsBefore += order.at(i).startsWith(QLatin1String("stock_movement:")) ? 1 : 0;
    QCOMPARE(movementsBefore, 2);
    QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type='sale'")).toString(),
             QStringLiteral("create"));
    // The record names the branch by its uuid and not by the local row id, which another device
    // could have given to a different branch.
    const QVariantMap payload = outboxPayload(QStringLiteral("sale"), saleId);
    QCOMPARE(payload.value(QStringLiteral("branch_uuid")).toString(), QStringLiteral("uuid-main"));
    QCOMPARE(payload.value(QStringLiteral("lines")).toList().size(), 2);
    QCOMPARE(payload.value(QStringLiteral("lines")).toList().first().toMap().value(QStringLiteral("serial_no")).toString(),
             QStringLiteral("S2"));
    // These header keys steer the posting on this device. They are instructions and not data of
    // the sale, so none of them may leak into the record sent to other devices.
    for (const char* key : {"_cash_to_post", "_cash_account_id", "source_quotation", "source_sale_order"})
        QVERIFY2(!payload.contains(QLatin1String(key)), key);
}

namespace {

// The way a sale is made to fail. The test data carries it as an int, cast here and back again in
// the switch. RefusedCash is the one case where the lines are good and the header is at fault.
enum class Failure { MissingItem, Unassigned, NoModel, ShortStock, SerialCount, DuplicateSerial, UnavailableSerial,
                     ExpiredBatch, RefusedCash, NegativeQuantity, ZeroWithBonusMissing };

} // namespace

// The messages are compared in full, so a change of wording, number format or quoted name in the
// posting has to be made here as well.
void SaleCreationTest::failingLineLeavesNothing_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing item") << int(Failure::MissingItem) << QStringLiteral("Item not found.");
    QTest::newRow("item not assigned to the branch")
        << int(Failure::Unassigned) << QStringLiteral("Product is not assigned to the current branch.");
    QTest::newRow("item with models, none chosen") << int(Failure::NoModel) << QStringLiteral("Select a Model for 'Tablet'.");
    // Quantities in this message are written without trailing zeros, 10 and 12.5, while the
    // message on expired stock below uses two decimals.
    QTest::newRow("short stock") << int(Failure::ShortStock)
                                 << QStringLiteral("Insufficient stock for Cable (have 10, need 12.5)");
    QTest::newRow("serial count") << int(Failure::SerialCount) << QStringLiteral("Select 2 serial(s) for Phone");
    // Two names for two units satisfy the count, so this row gets past the serial count check and
    // fails on the repetition. It holds only if names are compared without regard to case and to
    // the blank after the comma.
    QTest::newRow("A1 and a1 on one line")
        << int(Failure::DuplicateSerial) << QStringLiteral("Duplicate or empty serial selected for Phone");
    QTest::newRow("serial not in stock") << int(Failure::UnavailableSerial)
                                         << QStringLiteral("Serial 'ZZ9' not available for Phone");
    // The batch holds 5 units but expired two days ago, so the sellable stock is 0.00 and even a
    // sale of one unit is refused, with a message of its own rather than the one for short stock.
    QTest::newRow("only expired batch stock")
        << int(Failure::ExpiredBatch)
        << QStringLiteral("Expired product cannot be sold: Milk has 5.00 expired unit(s). Sellable (non-expired) "
                          "stock is 0.00, you need 1.00.");
    QTest::newRow("cash posting refused") << int(Failure::RefusedCash)
                                          << QStringLiteral("The selected account is not available.");
    QTest::newRow("negative quantity") << int(Failure::NegativeQuantity)
                                       << QStringLiteral("Quantity for Cable must be greater than zero.");
    QTest::newRow("zero quantity") << int(Failure::ZeroWithBonusMissing)
                                   << QStringLiteral("Quantity for Cable must be greater than zero.");
}

// Builds a sale that fails in the way the data row names, notes the state just before posting, and
// checks afterwards that each table a sale writes to is as it was. This is what proves that the
// posting is one transaction and not a series of separate writes.
void SaleCreationTest::failingLineLeavesNothing()
{
    QFETCH(int, failure);
    QFETCH(QString, message);

    const int cable = stockedItem(QStringLiteral("Cable"), 10);
    const int phone = stockedItem(QStringLiteral("Phone"), 2, {QStringLiteral("A1"), QStringLiteral("B2")});
    QVariantMap h = header(500);
    // The first line is good: its effects must go with the failing one.
    QList<QVariantMap> lines{line(cable, 1, 20)};
    // Most cases append the bad line behind the good one, so the posting has work to undo.
    // ShortStock replaces the good line instead, and RefusedCash leaves the lines alone and spoils
    // the header.
    switch (Failure(failure)) {
    case Failure::MissingItem:
        lines << line(999999, 1, 10);
        break;
    case Failure::Unassigned: {
        // The item exists in the catalogue and is only taken off the branch, so the refusal must
        // come from the missing assignment and not from a missing item.
        const int other = stockedItem(QStringLiteral("Elsewhere"), 0);
        QString err;
        QVERIFY2(dm().unassignItemFromBranch(other, m_session.biz.mainBranch, &err), qPrintable(err));
        lines << line(other, 1, 10);
        break;
    }
    case Failure::NoModel: {
        const int tablet = stockedItem(QStringLiteral("Tablet"), 3);
        // A product counts as having models once a row in item_models links it to one, which needs
        // a brand and a model first. The tablet has 3 in stock, so the model not chosen is the
        // only thing wrong with its line.
        exec(QStringLiteral("INSERT INTO brands (name) VALUES ('Acme')"));
        exec(QStringLiteral("INSERT INTO brand_models (brand_id, name) VALUES ((SELECT id FROM brands LIMIT 1), 'X1')"));
        exec(QStringLiteral("INSERT INTO item_models (item_id, model_id, stock) VALUES (?, (SELECT id FROM brand_models "
                            "LIMIT 1), 3)"),
             {tablet});
        lines << line(tablet, 1, 10);
        break;
    }
    case Failure::ShortStock:
        // The cable has 10 in stock. A fractional 12.5 also shows that the message does not round
        // the quantity asked for.
        lines[0] = line(cable, 12.5, 20);
        break;
    case Failure::SerialCount:
        lines << line(phone, 2, 300, QStringLiteral("A1"));
        break;
    case Failure::DuplicateSerial:
        lines << line(phone, 2, 300, QStringLiteral("A1, a1"));
        break;
    case Failure::UnavailableSerial:
        lines << line(phone, 1, 300, QStringLiteral("ZZ9"));
        break;
    case Failure::ExpiredBatch:
        lines << line(batchItem(QStringLiteral("Milk"), 5, -2), 1, 10);
        break;
    case Failure::RefusedCash:
        h.insert(QStringLiteral("_cash_to_post"), 100);
        // The account exists and is sound, but it belongs to the second branch while the sale is
        // posted in the main one.
        h.insert(QStringLiteral("_cash_account_id"), account(QStringLiteral("North till"), m_session.biz.secondBranch));
        break;
    case Failure::NegativeQuantity:
        lines << line(cable, -2, 20);
        break;
    case Failure::ZeroWithBonusMissing:
        // The line carries no bonus quantity either, so nothing at all would leave the stock.
        lines << line(cable, 0, 20);
        break;
    }
    // Cleared only after the switch, because the cases above create items, batches and accounts
    // that may queue rows of their own. The two baselines that follow are taken here for the same
    // reason.
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    const int movements = count(QStringLiteral("SELECT COUNT(*) FROM stock_movements"));
    // Asking for the next number does not use it up, so it can be compared with the answer after
    // the failure.
    const QString nextNumber = dm().generateSaleId();

    QString err;
    QVERIFY(dm().createSale(h, lines, &err).isEmpty());
    QCOMPARE(err, message);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 0);
    // Compared with the baseline and not with zero, since the opening stock of the fixture items
    // has written movements already.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), movements);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE status<>'In Stock'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batch_sales")), 0);
    // The good first line would have taken one cable, so 9 here would mean that its stock write
    // outlived the refusal.
    QCOMPARE(stockOf(cable), 10.0);
    // A refused sale must not leave a gap in the invoice numbers: the next number offered is the
    // one offered before it.
    QCOMPARE(dm().generateSaleId(), nextNumber);
}

// Covers three kinds of line that treat stock differently: a bonus adds to what leaves the stock
// but not to the price, a service leaves no movement at all, and a variant line is checked against
// the stock of its variant and not only that of the item.
void SaleCreationTest::bonusServiceAndVariantLines()
{
    const int phone = stockedItem(QStringLiteral("Phone"), 3, {QStringLiteral("A1"), QStringLiteral("B2"),
                                                               QStringLiteral("C3")});
    QVariantMap service = product(QStringLiteral("Repair"));
    service.insert(QStringLiteral("item_type"), QStringLiteral("Service"));
    QString err;
    const int repair = dm().addItem(service, {}, &err);
    QVERIFY2(repair > 0, qPrintable(err));

    // Two units are sold and one is given as a bonus, so three leave the stock while the total of
    // 700 charges 2 x 300 plus 100 for the repair. The serial text has an empty entry between its
    // commas, which the posting accepts.
    QVariantMap bonusLine = line(phone, 2, 300, QStringLiteral("A1,,B2"));
    bonusLine.insert(QStringLiteral("bonus_qty"), 1);
    const QString saleId = dm().createSale(header(700), {bonusLine, line(repair, 1, 100)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // Sold and bonus units go out in a single movement: -(2 + 1) = -3.
    QCOMPARE(scalar(QStringLiteral("SELECT qty FROM stock_movements WHERE note=? AND item_id=?"), {saleId, phone})
                 .toDouble(),
             -3.0);
    QCOMPARE(stockOf(phone), 0.0);
    // SQLite writes REAL values with a decimal when it joins them to text, hence 2.0+1.0. The
    // serial text is stored just as it was handed in, with the empty entry.
    QCOMPARE(scalar(QStringLiteral("SELECT qty || '+' || bonus_qty || ' ' || serial_no FROM sale_lines WHERE item_id=?"),
                    {phone})
                 .toString(),
             QStringLiteral("2.0+1.0 A1,,B2"));
    // A service has no stock to move, yet its line must still be stored, or the invoice would not
    // add up to its total.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=?"), {repair}), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE item_id=?"), {repair}), 1);

    // A variant line: its stock comes from the variant service, which also writes the movement.
    const int shirt = stockedItem(QStringLiteral("Shirt"), 0);
    Variant::VariantService& variants = Variant::VariantService::instance();
    // One size by one colour makes a matrix of exactly one variant, which the next statement
    // relies on when it takes the first.
    QVERIFY(variants.createVariantMatrix(shirt, {QStringLiteral("M")}, {QStringLiteral("Blue")}) == 1);
    const int variant = variants.variantsForItem(shirt, false).first().value(QStringLiteral("id")).toInt();
    QVERIFY2(variants.adjustVariantStock(variant, 2, 0, QStringLiteral("opening"), 40, &err), qPrintable(err));

    // Three are asked for while the variant has two. The message names size and colour beside the
    // item, so the user can tell which variant is short.
    QVariantMap shirtLine = line(shirt, 3, 90);
    shirtLine.insert(QStringLiteral("variant_id"), variant);
    shirtLine.insert(QStringLiteral("variant_size"), QStringLiteral("M"));
    shirtLine.insert(QStringLiteral("variant_color"), QStringLiteral("Blue"));
    QVERIFY(dm().createSale(header(270), {shirtLine}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Insufficient stock for Shirt (M / Blue) (have 2, need 3)"));

    shirtLine.insert(QStringLiteral("qty"), 2);
    const QString shirtSale = dm().createSale(header(180), {shirtLine}, &err);
    QVERIFY2(!shirtSale.isEmpty(), qPrintable(err));
    QCOMPARE(variants.variantStock(variant, -1), 0.0);
    // The item starts at 0, gets 2 through the variant's opening stock and loses 2 by the sale.
    // The item's stock therefore has to follow the variant's in both directions.
    QCOMPARE(stockOf(shirt), 0.0);
    // Exactly one movement: a second one written by the sale itself would take the same shirts out
    // twice.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note=? AND variant_id=?"),
                   {shirtSale, variant}),
             1);
}

// Walks one number series through rows written elsewhere, deletions, renumbering, a new branch
// code, a rolled back sale and an overflow. The steps build on each other, so adding or removing a
// sale in the middle shifts the numbers expected after it.
void SaleCreationTest::numbersFollowBranchAndDevice()
{
    const int cable = stockedItem(QStringLiteral("Cable"), 50);
    QString err;
    QCOMPARE(dm().createSale(header(10), {line(cable, 1, 10)}, &err), QStringLiteral("D-INV-00001"));
    // A number written by another path is seen: the next one follows the largest.
    exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id) VALUES ('D-INV-00041', ?)"), {m_session.biz.mainBranch});
    QCOMPARE(dm().createSale(header(10), {line(cable, 1, 10)}, &err), QStringLiteral("D-INV-00042"));
    // The largest deleted, their numbers stay given: the count goes on from them.
    exec(QStringLiteral("DELETE FROM sales WHERE sale_id IN ('D-INV-00041','D-INV-00042')"));
    QCOMPARE(dm().createSale(header(10), {line(cable, 1, 10)}, &err), QStringLiteral("D-INV-00043"));
    // A renumbered row counts too.
    exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id) VALUES ('D-INV-00005', ?)"), {m_session.biz.mainBranch});
    // The inserted 00005 is below the highest number given, 00043, so it changes nothing and 00044
    // is next. Renaming that row to 00077 lifts the series, and 00078 follows.
    QCOMPARE(dm().generateSaleId(), QStringLiteral("D-INV-00044"));
    exec(QStringLiteral("UPDATE sales SET sale_id='D-INV-00077' WHERE sale_id='D-INV-00005'"));
    QCOMPARE(dm().generateSaleId(), QStringLiteral("D-INV-00078"));

    // The branch code becomes part of the prefix, and a new prefix starts a series of its own at
    // 00001 rather than going on from 00078.
    exec(QStringLiteral("UPDATE branches SET code='DHK' WHERE id=?"), {m_session.biz.mainBranch});
    QCOMPARE(dm().createSale(header(10), {line(cable, 1, 10)}, &err), QStringLiteral("DHK-D-INV-00001"));
    // The sale that took the last number is known: the next draw reads no row back.
    {
        // The counter lives in a block of its own, so it watches this one posting. No statement
        // may search the sales for the highest number, since the posting before it has just taken
        // 00001.
        StatementCounter counter(dm().database());
        QCOMPARE(dm().createSale(header(10), {line(cable, 1, 10)}, &err), QStringLiteral("DHK-D-INV-00002"));
        for (const QString& sql : counter.statements())
            QVERIFY2(!sql.contains(QLatin1String("FROM sales WHERE sale_id LIKE")), qPrintable(sql));
    }
    // The number offered is a preview: the sale that follows gets the same 00003.
    QCOMPARE(dm().generateSaleId(), QStringLiteral("DHK-D-INV-00003"));
    QCOMPARE(dm().createSale(header(10), {line(cable, 1, 10)}, &err), QStringLiteral("DHK-D-INV-00003"));
    // A sale whose number was drawn and then rolled back leaves the next number free.
    const int scarce = stockedItem(QStringLiteral("Scarce"), 1);
    // The first line is fine and the second asks for 5 of an item with 1 in stock, so the sale
    // fails as a whole. The next sale then gets 00004, which shows that a number goes back when
    // its sale does.
    QVERIFY(dm().createSale(header(10), {line(cable, 1, 10), line(scarce, 5, 10)}, &err).isEmpty());
    QCOMPARE(dm().createSale(header(10), {line(cable, 1, 10)}, &err), QStringLiteral("DHK-D-INV-00004"));
    QCOMPARE(dm().createSale(header(10), {line(cable, 1, 10)}, &err), QStringLiteral("DHK-D-INV-00005"));
    // A number typed past the largest one there is leaves nothing to count on from: the sale
    // is refused with the reason, and nothing is sold.
    exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id) VALUES ('DHK-D-INV-99999999999999999999', ?)"),
         {m_session.biz.mainBranch});
    // Taken just before the refused sale, because the cable has been sold several times by now and
    // a fixed figure would have to follow every change above.
    const double stockBefore = stockOf(cable);
    QVERIFY(dm().createSale(header(10), {line(cable, 1, 10)}, &err).isEmpty());
    QCOMPARE(err, DatabaseManager::numberSeriesFullMessage());
    // Twenty nines do not fit in a 64-bit integer. Had the count wrapped round, the new number
    // would be negative and show up as two dashes in a row, which is what this pattern looks for.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id LIKE 'DHK-D-INV--%'")), 0);
    QCOMPARE(stockOf(cable), stockBefore);
}

// The quotation must still be as the user saw it when the sale is posted: same customer, still
// open, and an advance equal to the smaller of the quotation's advance and the sale total. Any
// difference gives the same message, which asks the user to reload.
void SaleCreationTest::convertsQuotation()
{
    const int cable = stockedItem(QStringLiteral("Cable"), 50);
    exec(QStringLiteral("INSERT INTO quotations (quotation_id, customer_id, total, advance_amount, status) "
                        "VALUES ('Q-1', 'C-1', 500, 500, 'Draft')"));
    exec(QStringLiteral("INSERT INTO quotation_lines (quotation_id, item_id, qty, unit_price) VALUES ('Q-1', ?, 3, 100)"),
         {cable});

    QVariantMap h = header(300, QStringLiteral("C-1"));
    // The blanks around the id must be trimmed before the look-up, or Q-1 would not be found.
    h.insert(QStringLiteral("source_quotation"), QStringLiteral(" Q-1 "));
    // The sale may apply min(500, 300) = 300, so 299 is refused although it is less than what the
    // customer paid in advance.
    h.insert(QStringLiteral("advance_applied"), 299);
    QString err;
    QVERIFY(dm().createSale(h, {line(cable, 3, 100)}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("The source document or its advance changed. Reload it and try again."));

    // The advance of 500 is capped at the sale total of 300; nothing is left to pay in cash.
    h.insert(QStringLiteral("advance_applied"), 300);
    // The cash to post is the total less the advance, 300 - 300 = 0, so no account is needed for
    // this sale.
    h.insert(QStringLiteral("_cash_to_post"), 0);
    const QString saleId = dm().createSale(h, {line(cable, 3, 100)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    QCOMPARE(scalar(QStringLiteral("SELECT status || '/' || converted_to FROM quotations")).toString(),
             QStringLiteral("Converted/") + saleId);
    // No new money came in with this sale, so it writes no account posting.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 0);
    // The converted quotation is queued as a whole record, its line included, and not as a bare
    // change of status, so a device that receives it has the complete document.
    const QVariantMap payload = outboxPayload(QStringLiteral("quotation"), QStringLiteral("Q-1"));
    QCOMPARE(payload.value(QStringLiteral("status")).toString(), QStringLiteral("Converted"));
    QCOMPARE(payload.value(QStringLiteral("lines")).toList().size(), 1);

    // A second conversion is refused and changes nothing.
    QVERIFY(dm().createSale(h, {line(cable, 3, 100)}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("The source document or its advance changed. Reload it and try again."));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 1);

    // Another customer on the sale is refused; so is a status written in lower case.
    exec(QStringLiteral("INSERT INTO quotations (quotation_id, customer_id, total, advance_amount, status) "
                        "VALUES ('Q-2', 'C-1', 100, 0, 'converted'), ('Q-3', 'C-1', 100, 0, 'Draft')"));
    // Q-3 is still a draft and belongs to C-1, so the customer C-2 is the only thing that does not
    // fit.
    QVariantMap other = header(100, QStringLiteral("C-2"));
    other.insert(QStringLiteral("source_quotation"), QStringLiteral("Q-3"));
    QVERIFY(dm().createSale(other, {line(cable, 1, 100)}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("The source document or its advance changed. Reload it and try again."));
    // The customer is right now, and what stops the sale is the status of Q-2. It is stored in
    // lower case, so the check for a converted document must ignore case.
    other.insert(QStringLiteral("customer_id"), QStringLiteral("C-1"));
    other.insert(QStringLiteral("source_quotation"), QStringLiteral("Q-2"));
    QVERIFY(dm().createSale(other, {line(cable, 1, 100)}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("The source document or its advance changed. Reload it and try again."));
    // Q-2 is still refused on its own account, yet the message is the one about two sources: that
    // check comes before the state of either document is looked at.
    other.insert(QStringLiteral("source_sale_order"), QStringLiteral("SO-9"));
    QVERIFY(dm().createSale(other, {line(cable, 1, 100)}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("A sale cannot be converted from both a quotation and a sale order."));
}

// A sale order differs from a quotation in that it can hold serials back. The sale may take those
// reserved for its own order but not those of another, and what the order reserved and the sale
// did not take goes back into stock.
void SaleCreationTest::convertsSaleOrderWithReservedSerials()
{
    const int phone = stockedItem(QStringLiteral("Phone"), 4, {QStringLiteral("R1"), QStringLiteral("R2"),
                                                               QStringLiteral("R3"), QStringLiteral("X9")});
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    const int main = m_session.biz.mainBranch;
    exec(QStringLiteral("INSERT INTO sale_orders (order_id, customer_id, total, advance_amount, status, branch_id) "
                        "VALUES ('SO-1', 'C-1', 1000, 200, 'Open', ?)"),
         {main});
    // The reservation is tied to its order by ref_note, the same column that holds the sale id
    // once the serial is sold.
    exec(QStringLiteral("UPDATE item_serials SET status='Reserved', ref_note='SO-1' WHERE serial_no IN ('R1','R2','R3')"));
    exec(QStringLiteral("UPDATE item_serials SET status='Reserved', ref_note='SO-OTHER' WHERE serial_no='X9'"));

    // The payment must add up: an advance of 200 plus 800 in cash makes the total of 1000.
    QVariantMap h = header(1000, QStringLiteral("C-1"));
    h.insert(QStringLiteral("source_sale_order"), QStringLiteral("SO-1"));
    h.insert(QStringLiteral("advance_applied"), 200);
    h.insert(QStringLiteral("_cash_to_post"), 800);
    // An account id of 0 means none was chosen. With 800 to post the sale is refused, although the
    // amounts themselves are right.
    h.insert(QStringLiteral("_cash_account_id"), 0);
    QString err;
    QVERIFY(dm().createSale(h, {line(phone, 2, 500, QStringLiteral("R1,R3"))}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Sale payment does not match the applied advance and selected account."));
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM sale_orders")).toString(), QStringLiteral("Open"));

    // A serial reserved for another order cannot be sold.
    h.insert(QStringLiteral("_cash_account_id"), till);
    // R1 is reserved for this order and passes; X9 carries the mark of another order, so the whole
    // sale is refused and R1 stays reserved, as the successful sale below needs it to be.
    QVERIFY(dm().createSale(h, {line(phone, 2, 500, QStringLiteral("R1,X9"))}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Serial 'X9' not available for Phone"));

    const QString saleId = dm().createSale(h, {line(phone, 2, 500, QStringLiteral("R1,R3"))}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    QCOMPARE(scalar(QStringLiteral("SELECT status || '/' || converted_sale FROM sale_orders")).toString(),
             QStringLiteral("Converted/") + saleId);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE status='Sold' AND ref_note=?"), {saleId}), 2);
    // R2 was reserved but not sold. Its note must be cleared along with its status, or the serial
    // would still point to an order that is finished.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE serial_no='R2' AND status='In Stock' "
                                  "AND ref_note IS NULL")),
             1);
    // Only the 800 taken now is posted; the advance of 200 is not posted a second time under the
    // sale.
    QCOMPARE(scalar(QStringLiteral("SELECT credit FROM account_transactions WHERE reference=?"), {saleId}).toDouble(),
             800.0);
    QCOMPARE(outboxCount(QStringLiteral("sale_order")), 1);
}

// Hands the same header and lines to createSale() twice, outside and inside a RemoteApplyGuard.
// The import keys in the header have an effect only while the guard stands, so they alone cannot
// make an ordinary call skip the checks of a local sale.
void SaleCreationTest::importsPulledSaleOnlyWhileApplying()
{
    const int phone = stockedItem(QStringLiteral("Phone"), 1, {QStringLiteral("K1")});
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    QVariantMap h = header(900);
    h.insert(QStringLiteral("_sync_remote_import"), true);
    h.insert(QStringLiteral("_sync_remote_id"), QStringLiteral("B-INV-00007"));
    h.insert(QStringLiteral("branch_id"), m_session.biz.secondBranch);
    // Two units with two serials: K1 is in stock in the main branch here, while NEW-5 is a serial
    // this database has never seen.
    const QList<QVariantMap> lines{line(phone, 2, 450, QStringLiteral("K1,NEW-5"))};

    // Outside the application of pulled records the header is an ordinary local sale.
    QString err;
    // The import keys are ignored here, which leaves a local sale for a branch that is not the
    // current one, and that is refused.
    QVERIFY(dm().createSale(h, lines, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Sale requires an active, authorized current branch."));

    {
        // The guard works by its lifetime, so the block ends the import before the checks run. A
        // guard left standing would make later local sales count as pulled ones.
        DatabaseManager::RemoteApplyGuard applying;
        const QString saleId = dm().createSale(h, lines, &err);
        QCOMPARE(saleId, QStringLiteral("B-INV-00007"));
    }
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM sales WHERE sale_id='B-INV-00007'")).toInt(),
             m_session.biz.secondBranch);
    // K1 changes from in stock to sold, and NEW-5 is created as sold in the branch of the sale. An
    // import must not fail on a serial whose product record has not brought it yet.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE status='Sold' AND ref_note='B-INV-00007'")), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM item_serials WHERE serial_no='NEW-5'")).toInt(),
             m_session.biz.secondBranch);
    // The stock stays at 1 although two units were sold: movements travel as records of their own,
    // so taking the stock here as well would count them twice once those arrive.
    QCOMPARE(stockOf(phone), 1.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note='B-INV-00007'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM synced_sale_imports WHERE sale_id='B-INV-00007'")), 1);
    // An imported sale queues nothing, or the device would send back what it has just received.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 0);
}

void SaleCreationTest::listsAndCountsSalesOfTheBranch()
{
    const int main = m_session.biz.mainBranch;
    // The amounts due are 0, 250 and 250 in the main branch and 900 in the second. The last row
    // holds 017 in both name and phone, so a search that ignored the branch would find it.
    exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, customer_phone, total, paid, branch_id) VALUES "
                        "('D-INV-00001', 'Rafi', '01811', 100, 100, ?), ('D-INV-00002', 'Customer_1', '01701', 300, 50, ?), "
                        "('D-INV-00003', 'Lina', '01922', 500, 250, ?), ('N-INV-00001', 'Rafi 017', '01700', 900, 0, ?)"),
         {main, main, main, m_session.biz.secondBranch});
    // Reduces the rows to their sale ids, so one comparison checks both which sales came back and
    // in which order.
    auto ids = [](const QList<QVariantMap>& rows) {
        QStringList list;
        for (const QVariantMap& row : rows)
            list << row.value(QStringLiteral("sale_id")).toString();
        return list;
    };
    // The sort key is accepted with blanks around it and in any case. Ascending by name gives
    // Customer_1, Lina, Rafi. A limit of 0 means no limit.
    QCOMPARE(ids(dm().getAllSales(QString(), 0, 0, QStringLiteral(" Customer_Name "), true)),
             (QStringList{QStringLiteral("D-INV-00002"), QStringLiteral("D-INV-00003"), QStringLiteral("D-INV-00001")}));
    // The amount due is not a stored column but total less paid. Sales 00002 and 00003 both owe
    // 250, and the tie is settled in favour of the later one in descending order, which keeps
    // pages stable.
    QCOMPARE(ids(dm().getAllSales(QString(), 0, 0, QStringLiteral("due"), false)),
             (QStringList{QStringLiteral("D-INV-00003"), QStringLiteral("D-INV-00002"), QStringLiteral("D-INV-00001")}));
    // The key is not a plain column name, and its own desc has no effect: the list runs upwards as
    // 00001, 00002, 00003. A page of 2 after skipping 1 then holds the last two.
    QCOMPARE(ids(dm().getAllSales(QString(), 2, 1, QStringLiteral("total desc"), true)),
             (QStringList{QStringLiteral("D-INV-00002"), QStringLiteral("D-INV-00003")}));
    // The other branch's sale stays out of both the page and the count.
    QCOMPARE(ids(dm().getAllSales(QStringLiteral("017"), 0, 0, QString(), true)),
             (QStringList{QStringLiteral("D-INV-00002")}));
    QCOMPARE(dm().countSales(QStringLiteral("017")), 1);
    QCOMPARE(dm().countSales(QString()), 3);
    // A wildcard typed by the user matches itself only.
    QCOMPARE(dm().countSales(QStringLiteral("r_1")), 1);
    // Left unescaped, a percent sign would match all three sales of the branch instead of none.
    QCOMPARE(dm().countSales(QStringLiteral("%")), 0);
    // Knowing the id is not enough: a sale of another branch cannot be read by its number either.
    QVERIFY(dm().getSale(QStringLiteral("N-INV-00001")).isEmpty());
}

void SaleCreationTest::closedBranchKeepsItsSalesListed()
{
    const int second = m_session.biz.secondBranch;
    exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, total, paid, branch_id) VALUES "
                        "('D-INV-00001', 'Rafi', 100, 100, ?), ('N-INV-00001', 'Lina', 900, 0, ?)"),
         {m_session.biz.mainBranch, second});
    auto ids = [](const QList<QVariantMap>& rows) {
        QStringList list;
        for (const QVariantMap& row : rows)
            list << row.value(QStringLiteral("sale_id")).toString();
        return list;
    };
    // The shop closes its second branch: with one active branch left, the list shows every
    // sale the shop made, the closed branch's old ones too, and its count says the same.
    exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {second});
    // The status was changed directly in the table, so the context has to read the branches again
    // before it can notice that only one active branch is left.
    BranchContext::instance().refreshBranches();
    QVERIFY(BranchContext::instance().isSingleBranchMode());
    QCOMPARE(ids(dm().getAllSales(QString(), 25, 0, QStringLiteral("id"), false)),
             (QStringList{QStringLiteral("N-INV-00001"), QStringLiteral("D-INV-00001")}));
    QCOMPARE(dm().countSales(QString()), 2);
    // The search follows the same rule as the list and reaches the closed branch's sale. It also
    // ignores case, as the name is stored as Lina.
    QCOMPARE(ids(dm().getAllSales(QStringLiteral("lina"), 25, 0, QStringLiteral("id"), false)),
             QStringList{QStringLiteral("N-INV-00001")});
    QCOMPARE(dm().countSales(QStringLiteral("lina")), 1);
}

void SaleCreationTest::storesWarrantyAndUnitDefaults()
{
    const int cable = stockedItem(QStringLiteral("Cable"), 10);
    exec(QStringLiteral("INSERT INTO warranties (name, duration, duration_type) VALUES ('One month', 1, 'Month')"));
    const int warranty = scalar(QStringLiteral("SELECT id FROM warranties")).toInt();
    QVariantMap h = header(40);
    // One month after 31 January has no 31st to fall on, so the warranty ends on the last day of
    // February, the 29th in the leap year 2024.
    h.insert(QStringLiteral("sale_date"), QStringLiteral("2024-01-31 10:15"));
    // The blanks around the settings are there to be trimmed; the text between the braces must be
    // stored unchanged.
    h.insert(QStringLiteral("invoice_settings_json"), QStringLiteral("  {\"template\":\"A4\"}  "));
    QVariantMap withWarranty = line(cable, 2, 20);
    withWarranty.insert(QStringLiteral("warranty_id"), warranty);
    // A negative bonus is stored as 0. Taken as given, it would turn a sale of 2 into 4 coming
    // back and raise the stock from 10 to 12, where the check below wants 8.
    withWarranty.insert(QStringLiteral("bonus_qty"), -4);
    QString err;
    const QString saleId = dm().createSale(h, {withWarranty}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // Joining the columns makes any NULL among them spoil the whole text, so each of the six must
    // have a value. With a conversion rate of 1, the sale quantity and sale price equal the line's
    // own 2 and 20.
    QCOMPARE(scalar(QStringLiteral("SELECT warranty_label || '|' || warranty_end || '|' || conversion_rate || '|' || "
                                   "sale_qty || '|' || sale_unit_price || '|' || bonus_qty FROM sale_lines"))
                 .toString(),
             QStringLiteral("One month|2024-02-29|1.0|2.0|20.0|0.0"));
    QCOMPARE(stockOf(cable), 8.0);
    QCOMPARE(scalar(QStringLiteral("SELECT invoice_settings_json FROM sales")).toString(),
             QStringLiteral("{\"template\":\"A4\"}"));
    // A line handed in without its SKU names its product by the product's own, in the
    // stored line and in the record the other devices find the product by.
    const QString sku = scalar(QStringLiteral("SELECT sku FROM items WHERE id=?"), {cable}).toString();
    QVERIFY(!sku.isEmpty());
    QCOMPARE(scalar(QStringLiteral("SELECT sku FROM sale_lines")).toString(), sku);
    QCOMPARE(outboxPayload(QStringLiteral("sale"), saleId).value(QStringLiteral("lines")).toList().value(0).toMap()
                 .value(QStringLiteral("sku")).toString(),
             sku);
}

// A sale queues its product only while no record of it has gone out, and then as the
// catalogue's own record of the item after the sale, its category ahead of it; a product
// already in the outbox (waiting or sent) is left as it is, the sale carrying its serials.
void SaleCreationTest::queuesProductsAndChangedMastersOnly()
{
    exec(QStringLiteral("INSERT INTO categories (name) VALUES ('Phones')"));
    const int category = scalar(QStringLiteral("SELECT id FROM categories WHERE name='Phones'")).toInt();
    const int phone = stockedItem(QStringLiteral("Phone"), 4, {QStringLiteral("S1"), QStringLiteral("S2"),
                                                               QStringLiteral("S3"), QStringLiteral("S4")});
    exec(QStringLiteral("UPDATE items SET category_id=? WHERE id=?"), {category, phone});
    // With its outbox row gone, the product counts as never sent, so the first sale below has to
    // queue it.
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    const QString recordId = scalar(QStringLiteral("SELECT item_code FROM items WHERE id=?"), {phone}).toString();
    // The category travels under its sync identity, given to it when it is first queued.
    QString categoryId;
    auto sell = [&](const QString& serial) {
        QString err;
        const QString saleId = dm().createSale(header(300), {line(phone, 1, 300, serial)}, &err);
        QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    };
    // Captures categoryId by reference because the id does not exist yet at this point; it is
    // filled in after the first sale.
    auto categoryRows = [&](const char* status) {
        return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='category' AND record_id=? "
                                    "AND status=?"),
                     {categoryId, QLatin1String(status)});
    };

    sell(QStringLiteral("S1"));
    // Read only after the first sale, since queueing the category is what gives it this id.
    categoryId = scalar(QStringLiteral("SELECT firestore_id FROM categories WHERE id=?"), {category}).toString();
    QVERIFY(!categoryId.isEmpty());
    const QVariantMap queued = outboxPayload(QStringLiteral("product"), recordId);
    // The record shows the product after the sale: S1 is missing from the serials and the quantity
    // is 3 and not 4. A record made before the stock was written would offer the sold phone to
    // other devices.
    QCOMPARE(queued.value(QStringLiteral("serials")).toList(),
             (QVariantList{QStringLiteral("S2"), QStringLiteral("S3"), QStringLiteral("S4")}));
    QCOMPARE(queued.value(QStringLiteral("opening_qty")).toInt(), 3);
    QCOMPARE(queued.value(QStringLiteral("branch_assignments")).toList().size(), 1);
    // Queues the item again through the catalogue's own path. The payload must not change, which
    // proves that the sale builds the very same record.
    QVERIFY(dm().queueItemForSync(phone, QString()));
    QCOMPARE(outboxPayload(QStringLiteral("product"), recordId), queued);
    const QStringList order = SyncFixture::queueOrder();
    const int categoryAt = order.indexOf(QStringLiteral("category:") + categoryId);
    QVERIFY(categoryAt >= 0);
    // The product refers to its category, so a device that applies the records in order must meet
    // the category first.
    QVERIFY(categoryAt < order.indexOf(QStringLiteral("product:") + recordId));
    QCOMPARE(outboxPayload(QStringLiteral("category"), categoryId).value(QStringLiteral("name")).toString(),
             QStringLiteral("Phones"));

    // Unchanged and still waiting: the rows are left as they are.
    const QString categoryRow =
        scalar(QStringLiteral("SELECT outbox_id FROM sync_outbox WHERE record_type='category'")).toString();
    sell(QStringLiteral("S2"));
    QCOMPARE(scalar(QStringLiteral("SELECT outbox_id FROM sync_outbox WHERE record_type='category'")).toString(),
             categoryRow);
    // The waiting record still lists S2 although S2 is now sold. That is intended: the sale's own
    // record carries the change of that serial.
    QCOMPARE(outboxPayload(QStringLiteral("product"), recordId), queued);

    // Renamed and sent: the writer queued the new name; the next sale adds nothing.
    QString err;
    QVERIFY2(dm().updateMaster(QStringLiteral("categories"), category, {{QStringLiteral("name"), QStringLiteral("Handsets")}},
                               &err),
             qPrintable(err));
    // Marks everything as sent, the renamed category included. From here on a pending category row
    // could only come from the next sale.
    exec(QStringLiteral("UPDATE sync_outbox SET status='synced'"));
    sell(QStringLiteral("S3"));
    QCOMPARE(categoryRows("pending"), 0);

    // Its row gone from the outbox: the next sale queues it again, with what it holds now.
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    sell(QStringLiteral("S4"));
    QCOMPARE(categoryRows("pending"), 1);
    QCOMPARE(outboxPayload(QStringLiteral("category"), categoryId).value(QStringLiteral("name")).toString(),
             QStringLiteral("Handsets"));
}

// A sale's movements and its money posting are born under fresh random ids: no waiting
// outbox row can be theirs, so only the sale and its products are looked up. The hint
// serves one queueing only: the record queued again rewrites its waiting row.
void SaleCreationTest::newRecordsSkipTheWaitingRowLookUp()
{
    const int kettle = stockedItem(QStringLiteral("Kettle"), 5);
    const int cup = stockedItem(QStringLiteral("Cup"), 5);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    // The total is 1 x 100 for the kettle plus 2 x 25 for the cups, paid in full.
    QVariantMap h = header(150);
    h.insert(QStringLiteral("_cash_to_post"), 150);
    h.insert(QStringLiteral("_cash_account_id"), till);
    StatementCounter counter(dm().database());
    QString err;
    const QString saleId = dm().createSale(h, {line(kettle, 1, 100), line(cup, 2, 25)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // Counts the statements that ask whether a record already has a waiting row in the outbox.
    int lookUps = 0;
    for (const QString& sql : counter.statements())
        lookUps += sql.contains(QLatin1String("FROM sync_outbox WHERE record_type=")) ? 1 : 0;
    const int queued = count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox"));
    const int fresh = count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type IN "
                                           "('stock_movement','account_transactions')"));
    // Two movements, one for each line, and one account posting.
    QCOMPARE(fresh, 3);
    // One look-up for each queued record that is not fresh. A look-up made for a movement or the
    // posting would push the count above this difference.
    QCOMPARE(lookUps, queued - fresh);

    const QString movement = scalar(QStringLiteral("SELECT record_id FROM sync_outbox "
                                                   "WHERE record_type='stock_movement' LIMIT 1")).toString();
    const int movementId = scalar(QStringLiteral("SELECT id FROM stock_movements WHERE firestore_id=?"), {movement}).toInt();
    // Queued a second time, the movement does have a waiting row, so this time it must be looked
    // up and rewritten. Treated as fresh again, it would stand in the outbox twice.
    QVERIFY(dm().queueStockMovementForSync(movementId));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id=?"), {movement}), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), queued);
}

// A sale's movement records are made from what the posting wrote, not read back: the text
// is the one the stored movement gives when it is queued again on its own.
void SaleCreationTest::movementRecordsAsReadBack()
{
    const int kettle = stockedItem(QStringLiteral("Kettle"), 5);
    // The kettle has no SKU, and the cup below has a name outside ASCII and a fractional quantity.
    // These are the values where a record built in memory is likeliest to differ from one read
    // back, through NULL, encoding or number format.
    exec(QStringLiteral("UPDATE items SET sku=NULL WHERE id=?"), {kettle});
    const int cup = stockedItem(QStringLiteral("Cup — ১"), 5);
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    StatementCounter counter(dm().database());
    QString err;
    QVariantMap h = header(177.5);
    const QString saleId = dm().createSale(h, {line(kettle, 1, 100), line(cup, 2.5, 31)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // Checked before the movements are queued one by one further down, because the counter goes on
    // listening and that path may read the stored rows.
    for (const QString& sql : counter.statements())
        QVERIFY2(!sql.contains(QLatin1String("FROM stock_movements sm")), qPrintable(sql));

    QSqlQuery movements(dm().database());
    QVERIFY(movements.exec(QStringLiteral("SELECT id, firestore_id FROM stock_movements WHERE note='%1'").arg(saleId)));
    int seen = 0;
    while (movements.next()) {
        const QString syncId = movements.value(1).toString();
        const QString posted =
            scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_id=?"), {syncId}).toString();
        // Makes sure the creation time is part of the record, so that the comparison below covers
        // it too.
        QVERIFY(posted.contains(QLatin1String("\"created_at\"")));
        QVERIFY(dm().queueStockMovementForSync(movements.value(0).toInt()));
        // Compares the text itself and not the parsed values, so the order of keys and the format
        // of numbers must agree as well.
        QCOMPARE(scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_id=?"), {syncId}).toString(),
                 posted);
        ++seen;
    }
    // Without this count the test would pass if the query found no movements and the loop never
    // ran.
    QCOMPARE(seen, 2);
}

// A device that already has the product (it has synced up to now) receives a sale of one
// of its serials. The sale's records carry that serial's new state and nothing of the
// product's other serials; applied as a pull applies them, the second device's serials end
// up as the selling device's.
void SaleCreationTest::soldSerialTravelsWithTheSaleToASecondDevice()
{
    const QStringList serials{QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3"), QStringLiteral("S4")};
    const int phone = stockedItem(QStringLiteral("Phone"), 4, serials);
    // The product must have been queued by the setup, otherwise marking the rows as synced would
    // not stand for a product the other device already has.
    QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='product'")) > 0);
    exec(QStringLiteral("UPDATE sync_outbox SET status='synced'"));
    // The highest outbox id so far separates the rows of the sale from those before it. COALESCE
    // gives 0 for an empty table.
    const int sentBefore = count(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM sync_outbox"));

    // The second device: this database as it stands now, as another file.
    QTemporaryDir other;
    const QString secondDevice = other.filePath(QStringLiteral("second.db"));
    // VACUUM INTO writes a consistent copy of the open database into a new file, including changes
    // still in the write-ahead log, which a plain copy of the main file would miss.
    QVERIFY(exec(QStringLiteral("VACUUM INTO ?"), {secondDevice}));

    QString err;
    const QString saleId = dm().createSale(header(300), {line(phone, 1, 300, QStringLiteral("S2"))}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // Gives serial, status and note of each serial as one text, ordered by serial, so index 1 is
    // S2. COALESCE is needed because a NULL note would make the whole text NULL.
    const auto serialStates = [phone] {
        QStringList states;
        QSqlQuery q(dm().database());
        q.prepare(QStringLiteral("SELECT serial_no || ' ' || status || ' ' || COALESCE(ref_note,'') FROM item_serials "
                                 "WHERE item_id=? ORDER BY serial_no"));
        q.addBindValue(phone);
        q.exec();
        while (q.next())
            states << q.value(0).toString();
        return states;
    };
    const QStringList sellingDevice = serialStates();
    QCOMPARE(sellingDevice.at(1), QStringLiteral("S2 Sold ") + saleId);

    // What the sale queued: its own record and its movement, no product; no record names
    // a serial that stayed in stock.
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("SELECT record_type, payload FROM sync_outbox WHERE id > ? ORDER BY id"));
    q.addBindValue(sentBefore);
    QVERIFY(q.exec());
    QStringList types;
    QVariantMap saleRecord;
    while (q.next()) {
        types << q.value(0).toString();
        const QString payload = q.value(1).toString();
        // The quotes are part of the search, so only a complete JSON string S3 or S4 counts and
        // not the same letters inside a longer value.
        QVERIFY2(!payload.contains(QLatin1String("\"S3\"")) && !payload.contains(QLatin1String("\"S4\"")),
                 qPrintable(payload.left(300)));
        if (q.value(0).toString() == QLatin1String("sale"))
            saleRecord = QJsonDocument::fromJson(payload.toUtf8()).object().toVariantMap();
    }
    QVERIFY(!types.contains(QStringLiteral("product")));
    QVERIFY(types.contains(QStringLiteral("stock_movement")));
    QCOMPARE(types.count(QStringLiteral("sale")), 1);

    // On the second device the sale is applied as a pull applies it.
    dm().close();
    const QString path = dm().databasePath();
    // The database must be closed first, and its log files have to go with it: a log left from the
    // old file does not belong to the copy. The main file is removed too, because QFile::copy()
    // refuses to overwrite.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    QVERIFY(QFile::copy(secondDevice, path));
    QVERIFY(dm().open());
    // Proves that the swap worked: here S2 is still in stock with its opening note, so its state
    // at the end can only come from the import.
    QCOMPARE(serialStates().at(1), QStringLiteral("S2 In Stock opening"));
    // The record from the outbox becomes a header for the import once the two keys are added. Its
    // id is the one given by the selling device, and no local number is drawn.
    QVariantMap pulled = saleRecord;
    pulled.insert(QStringLiteral("_sync_remote_import"), true);
    pulled.insert(QStringLiteral("_sync_remote_id"), saleId);
    QList<QVariantMap> lines;
    for (const QVariant& l : saleRecord.value(QStringLiteral("lines")).toList())
        lines << l.toMap();
    {
        DatabaseManager::RemoteApplyGuard applying;
        QCOMPARE(dm().createSale(pulled, lines, &err), saleId);
    }
    // Compares all four serials, so the import must set S2 to sold with the same note and leave
    // the other three as they were.
    QCOMPARE(serialStates(), sellingDevice);
}

ORVANE_TEST_GUILESS_MAIN(SaleCreationTest)

namespace {

// The rows of a read, each as its columns' text joined by '/'.
QStringList linesAsText(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(dm().database());
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    QStringList out;
    // A failed query returns its error text as the only row, so the comparison in the test fails
    // and shows the reason.
    if (!q.exec())
        return {q.lastError().text()};
    while (q.next()) {
        QStringList row;
        // Values are turned into text by Qt here, which writes a whole REAL as 2 and not as the
        // 2.0 that SQLite gives when it joins text. The expected rows are written accordingly.
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i).toString();
        out << row.join(QLatin1Char('/'));
    }
    return out;
}

} // namespace

// A posting costs statements by what it writes, not by line: its lines are written together
// (one statement for up to sixteen of them, in the order they were handed in, each with its
// own cost and batch draw), its stock writes take no savepoint of their own, and what it
// asks of a document's server versions prepares nothing and reads no whole table.
void SaleCreationTest::linesGoInFewStatements()
{
    const int cheap = stockedItem(QStringLiteral("Cheap"), 100, {}, 40);
    const int dear = stockedItem(QStringLiteral("Dear"), 100, {}, 70);
    const int syrup = batchItem(QStringLiteral("Syrup"), 10, 30);
    QString err;
    // A first sale runs before the counter starts, so work done once per connection is not charged
    // to the posting that is measured. It also takes one unit of Cheap, which counts in the stock
    // check below.
    QVERIFY2(!dm().createSale(header(10), {line(cheap, 1, 10)}, &err).isEmpty(), qPrintable(err));

    StatementCounter counter(dm().database());
    // The batch line stands between the two plain ones, so writing the lines grouped by kind would
    // show up as a wrong order. The total is 2 x 50 + 4 x 30 + 100 = 320.
    const QString saleId = dm().createSale(header(320), {line(cheap, 2, 50), line(syrup, 4, 30), line(dear, 1, 100)},
                                           &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    QCOMPARE(counter.count(QStringLiteral("INSERT INTO sale_lines")), 1);
    QCOMPARE(counter.count(QStringLiteral("SAVEPOINT inventory_stock_write")), 0);
    QCOMPARE(counter.count(QStringLiteral("CREATE ")), 0);
    const QString versions = counter.plans(dm().database(), QStringLiteral("FROM sync_doc_versions"));
    // In an SQLite query plan, SCAN means the whole table is read. The plan must also not be
    // empty, or the check would pass without any such statement having run.
    QVERIFY2(!versions.isEmpty() && !versions.contains(QLatin1String("SCAN sync_doc_versions")), qPrintable(versions));
    QCOMPARE(linesAsText(QStringLiteral("SELECT item_id, qty, unit_cost FROM sale_lines WHERE sale_id=? ORDER BY id"),
                         {saleId}),
             (QStringList{QStringLiteral("%1/2/40").arg(cheap), QStringLiteral("%1/4/50").arg(syrup),
                          QStringLiteral("%1/1/70").arg(dear)}));
    // The draw from the batch must be tied to the sale and item of its line, with the full
    // quantity of 4.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batch_sales b JOIN sale_lines l ON l.sale_id=b.sale_id "
                                  "AND l.item_id=b.item_id WHERE b.sale_id=? AND b.qty=4"),
                   {saleId}),
             1);
    // 100 less 1 from the first sale and 2 from this one.
    QCOMPARE(stockOf(cheap), 97.0);
    QCOMPARE(stockOf(syrup), 6.0);

    // Seventeen lines: sixteen in one statement, the last in a second, in their order.
    QList<QVariantMap> many;
    QStringList expected;
    // The items alternate and the quantities run from 1 to 17, so each line is unlike the others
    // and a swap is noticed. They add up to 153 units at 10 each, the total of 1530, and both
    // items have enough stock left.
    for (int i = 0; i < 17; ++i) {
        many << line(i % 2 ? dear : cheap, 1 + i, 10);
        expected << QStringLiteral("%1/%2").arg(i % 2 ? dear : cheap).arg(1 + i);
    }
    counter.clear();
    const QString big = dm().createSale(header(1530), many, &err);
    QVERIFY2(!big.isEmpty(), qPrintable(err));
    QCOMPARE(counter.count(QStringLiteral("INSERT INTO sale_lines")), 2);
    // Ordered by row id, the stored lines must match the order they were handed in, across the
    // break between the two statements as well.
    QCOMPARE(linesAsText(QStringLiteral("SELECT item_id, qty FROM sale_lines WHERE sale_id=? ORDER BY id"), {big}),
             expected);
}

// What a posting has read or written it does not read again: the SKUs of lines handed in
// without one and the settings snapshot travel in the sale's record as its item reads found
// them and as the header row was given them, the branch found active is not checked again for
// the stock writes, and the account's copy reads the account's sums once.
void SaleCreationTest::postingReadsNothingBackItKnows()
{
    const int cheap = stockedItem(QStringLiteral("Cheap"), 100, {}, 40);
    const int dear = stockedItem(QStringLiteral("Dear"), 100, {}, 70);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    // Gives each product a SKU made from its own id, so the record shows whether a line got its
    // own product's SKU or its neighbour's.
    exec(QStringLiteral("UPDATE items SET sku='SKU-' || id WHERE id IN (?,?)"), {cheap, dear});
    QString err;
    QVERIFY2(!dm().createSale(header(10), {line(cheap, 1, 10)}, &err).isEmpty(), qPrintable(err));

    QVariantMap h = header(150);
    h.insert(QStringLiteral("_cash_to_post"), 150);
    h.insert(QStringLiteral("_cash_account_id"), till);
    StatementCounter counter(dm().database());
    const QString saleId = dm().createSale(h, {line(cheap, 2, 40), line(dear, 1, 70)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // The counts below compare pieces of SQL text, so rewording one of these statements in the
    // posting can make a check for zero pass without meaning anything.
    QCOMPARE(counter.count(QStringLiteral("FROM branches WHERE id=? AND status='Active'")), 1);
    QCOMPARE(counter.count(QStringLiteral("SELECT sku FROM items")), 0);
    QCOMPARE(counter.count(QStringLiteral("SELECT invoice_settings_json FROM sales")), 0);
    QCOMPARE(counter.count(QStringLiteral("FROM accounts a LEFT JOIN account_branch_sums")), 1);
    // Whether each line's product went out already is one question a line; the account's
    // copy asks once more.
    QCOMPARE(counter.count(QStringLiteral("FROM sync_server_known")), 3);

    const QVariantMap payload = outboxPayload(QStringLiteral("sale"), saleId);
    const QVariantList lines = payload.value(QStringLiteral("lines")).toList();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).toMap().value(QStringLiteral("sku")).toString(), QStringLiteral("SKU-%1").arg(cheap));
    QCOMPARE(lines.at(1).toMap().value(QStringLiteral("sku")).toString(), QStringLiteral("SKU-%1").arg(dear));
    const QString stored =
        scalar(QStringLiteral("SELECT invoice_settings_json FROM sales WHERE sale_id=?"), {saleId}).toString();
    // Both sides would be equal if both were empty, so the stored settings must hold something for
    // the comparison to count.
    QVERIFY(!stored.isEmpty());
    QCOMPARE(payload.value(QStringLiteral("invoice_settings_json")).toString(), stored);
    const QString accountSyncId =
        scalar(QStringLiteral("SELECT firestore_id FROM accounts WHERE id=?"), {till}).toString();
    const QVariantMap copy = outboxPayload(QStringLiteral("accounts"), accountSyncId);
    // The first sale took no cash, so the balance is the 150 of this one. The copy must therefore
    // be made after the posting is written, although the sums are read just once.
    QCOMPARE(copy.value(QStringLiteral("balance")).toDouble(), 150.0);
    QVERIFY(!copy.value(QStringLiteral("balance_stamp")).toString().isEmpty());
}

// The last column is the smaller of the quantity sold and the quantity in the batch, since the
// batch is used first. In the second row 12 are sold: 10 come from the batch and 2 from the stock
// outside it.
void SaleCreationTest::aProductPartlyInBatchesSellsBeyondItsBatches_data()
{
    QTest::addColumn<double>("outside"); // bought or counted without a batch
    QTest::addColumn<double>("inBatch"); // made or bought into one batch
    QTest::addColumn<double>("sold");
    QTest::addColumn<double>("fromBatch"); // what the batch gives; the rest comes from outside
    QTest::newRow("a production's one unit beside 31") << 31.0 << 1.0 << 2.0 << 1.0;
    QTest::newRow("10 in a batch and 5 without: 12") << 5.0 << 10.0 << 12.0 << 10.0;
    QTest::newRow("within the batch") << 5.0 << 10.0 << 4.0 << 4.0;
    QTest::newRow("the whole stock") << 5.0 << 10.0 << 15.0 << 10.0;
}

// Stock kept outside any batch sells once the batches are spent: a sale is refused only where
// the product's whole stock does not cover it. Its return and the deletion of that return,
// and the sale's deletion, give back the batch what it gave and the rest to the stock outside.
void SaleCreationTest::aProductPartlyInBatchesSellsBeyondItsBatches()
{
    QFETCH(double, outside);
    QFETCH(double, inBatch);
    QFETCH(double, sold);
    QFETCH(double, fromBatch);
    const int soap = stockedItem(QStringLiteral("Soap"), outside);
    QString err;
    // Two steps build the batch stock: stockIn raises the item's stock, and addItemBatch then
    // places that same quantity in a batch without raising the stock again.
    QVERIFY2(dm().stockIn(soap, inBatch, 50, QStringLiteral("production"), {}, &err, QString()), qPrintable(err));
    QVERIFY(dm().addItemBatch(soap, QStringLiteral("PRD-1"), inDays(90), inBatch, QStringLiteral("opening"),
                              QStringLiteral("PRD-1")));
    // What is left in the item's batches. It is compared next to stockOf(), because the two must
    // move by different amounts once a sale goes beyond the batch.
    const auto inBatchNow = [soap] {
        return scalar(QStringLiteral("SELECT SUM(qty_remaining) FROM item_batches WHERE item_id=?"), {soap}).toDouble();
    };

    const QString saleId = dm().createSale(header(sold * 10), {line(soap, sold, 10)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // In the row that sells 12 of 5 + 10, the stock falls to 3 and the batch to 0, so the
    // remaining 3 are all outside the batch.
    QCOMPARE(stockOf(soap), outside + inBatch - sold);
    QCOMPARE(inBatchNow(), inBatch - fromBatch);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty) FROM item_batch_sales WHERE sale_id=?"), {saleId}).toDouble(),
             fromBatch);
    // Nothing is left for one more unit than the stock holds.
    const double left = outside + inBatch - sold;
    // One unit more than the whole stock must be refused, whichever part of it is left. In the
    // last row nothing remains, so a single unit is already too much.
    QVERIFY(dm().createSale(header(10), {line(soap, left + 1, 10)}, &err).isEmpty());
    QVERIFY2(err.startsWith(QStringLiteral("Insufficient stock for Soap (have")), qPrintable(err));
    QCOMPARE(stockOf(soap), left);

    // A refund of 0 with no account keeps money out of the test, so only stock and batches change.
    const QVariantMap back{{QStringLiteral("sale_invoice"), saleId},
                           {QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
                           {QStringLiteral("total_amount"), sold * 10},
                           {QStringLiteral("refund_amount"), 0},
                           {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                           {QStringLiteral("account_id"), 0}};
    // The watch is set before the return and asked at the very end, so it spans the return, its
    // deletion and the deletion of the sale.
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    const QString returned = dm().createSaleReturn(back, {returnLine(soap, sold, 10)}, &err);
    QVERIFY2(!returned.isEmpty(), qPrintable(err));
    QCOMPARE(stockOf(soap), outside + inBatch);
    // The batch gets back exactly what it gave and not the whole quantity returned: in the row of
    // 12 that is 10, and the other 2 go to the stock outside.
    QCOMPARE(inBatchNow(), inBatch);
    // Deleting the return must restore the state right after the sale, batch draw included. The
    // sale is deleted only after this, when no return refers to it any more.
    QVERIFY2(dm().deleteSaleReturn(returned, &err), qPrintable(err));
    QCOMPARE(stockOf(soap), left);
    QCOMPARE(inBatchNow(), inBatch - fromBatch);
    QVERIFY2(dm().deleteSale(saleId, &err), qPrintable(err));
    // With the sale gone as well, stock and batch are back at what they held before it was posted.
    QCOMPARE(stockOf(soap), outside + inBatch);
    QCOMPARE(inBatchNow(), inBatch);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

#include "tst_salecreation.moc"
