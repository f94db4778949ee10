// Saving an edited purchase invoice: stock moves by the difference (per bin), an unchanged
// save moves nothing, serials are reconciled, a changed paid amount is posted, and every
// refusal leaves the database as it was.

#include "purchasefixture.h"
#include "core/money.h"
#include "data/purchases/purchaseedits.h"
#include "variant/variantservice.h"
#include "support/testmain.h"

using namespace PurchaseFixture;

namespace {

// What an edit may change, read as one text so a refused edit can be compared whole.
QString purchaseEditSnapshot()
{
    // The parts cover lines, movements, branch stock, serials, account postings, purchase headers
    // and the sync queue, so a refused edit that wrote to one of them shows up as a changed text.
    // COALESCE turns the null that SUM and GROUP_CONCAT give on an empty table into 0 or an empty
    // text. Bin stock and variant stock are not read here, so a test that depends on them has to
    // compare them separately.
    QStringList parts;
    for (const char* sql :
         {"SELECT COUNT(*) || '/' || COALESCE(SUM(qty),0) || '/' || COALESCE(SUM(unit_cost),0) FROM purchase_lines",
          "SELECT COUNT(*) || '/' || COALESCE(SUM(qty),0) || '/' || COALESCE(SUM(unit_cost),0) FROM stock_movements",
          "SELECT COALESCE(GROUP_CONCAT(item_id || ':' || qty),'') FROM item_branch_stock",
          "SELECT COALESCE(GROUP_CONCAT(item_id || ':' || serial_no || ':' || status || ':' || purchase_cost),'') "
          "FROM item_serials",
          "SELECT COUNT(*) || '/' || COALESCE(SUM(debit-credit),0) FROM account_transactions",
          "SELECT COALESCE(GROUP_CONCAT(purchase_id || ':' || total || ':' || paid || ':' || supplier_name),'') "
          "FROM purchases",
          "SELECT COUNT(*) FROM sync_outbox"})
        parts.append(scalar(QString::fromLatin1(sql)).toString());
    return parts.join(QLatin1Char('|'));
}

// With account left at 0 the key is not inserted at all, so the edit names no payment account. The
// paid-amount tests use this to tell a raise that needs an account from a reduction that does not.
QVariantMap purchaseEditHeader(double total, double paid, int account = 0)
{
    QVariantMap h = purchaseHeader(total, paid);
    if (account > 0)
        h.insert(QStringLiteral("_cash_account_id"), account);
    return h;
}

} // namespace

// The tests share one session, and Qt Test runs init() before each test function and again before
// each data row. A test can therefore count rows over a whole table without seeing what an earlier
// row or test posted, as long as the reset in init() stays in place.
class PurchaseEditTest : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails Qt Test skips the test functions, so none of them runs against a
    // session that did not open.
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void raisedQuantityWritesOneDifference();
    void unchangedSaveMovesNothing();
    void reducedQuantityAndRepricing();
    void paidChanges_data();
    void paidChanges();
    void refusalsLeaveDatabaseUnchanged_data();
    void refusalsLeaveDatabaseUnchanged();
    void serialsAreReconciled();
    void linesMoveToTheirOwnBin();
    void variantStockFollowsTheEdit();
    void editOfAPurchaseMadeElsewhereMovesStockHere();
    void otherBranchIsRefused();

private:
    PurchaseSession m_session;
};

// The purchase is posted with 5 and saved again with 8. The edit must not reverse 5 and receive 8,
// which would leave two movements; it writes one movement of 8 - 5 = 3.
void PurchaseEditTest::raisedQuantityWritesOneDifference()
{
    const int item = newItem(QStringLiteral("Cable"), 10);
    const QString id = postPurchase(purchaseHeader(50), {purchaseLine(item, 5, 10)});
    QVERIFY(!id.isEmpty());
    // Whatever the posting queued is removed, so the queue checks at the end count the edit alone.
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    QString err;
    QVERIFY2(PurchaseEdits::updatePurchase(id, purchaseHeader(80), {purchaseLine(item, 8, 10)}, &err), qPrintable(err));
    QCOMPARE(stockOf(item), 8.0);
    // The edit's movements carry this prefix before the purchase id, while the first receipt has
    // the bare id as its note. Looking up the prefixed note therefore leaves the original receipt
    // out.
    const QString note = QStringLiteral("PURCHASE_UPDATE ") + id;
    QCOMPARE(rows(QStringLiteral("stock_movements"), QStringLiteral("note=?"), {note}), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT qty FROM stock_movements WHERE note=?"), {note}).toDouble(), 3.0);
    // Direction and sign go together: an increase is IN with a positive quantity, a reduction is
    // OUT with a negative one, as the test for a reduced quantity shows.
    QCOMPARE(scalar(QStringLiteral("SELECT movement FROM stock_movements WHERE note=?"), {note}).toString(),
             QStringLiteral("IN"));
    QCOMPARE(scalar(QStringLiteral("SELECT qty FROM purchase_lines WHERE purchase_id=?"), {id}).toDouble(), 8.0);
    // The edited purchase and its difference travel as separate queue entries, one of each here. A
    // second movement entry would mean the edit had queued more than the difference.
    QCOMPARE(rows(QStringLiteral("sync_outbox"), QStringLiteral("record_type='purchase' AND operation='update'")), 1);
    QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 1);
}

void PurchaseEditTest::unchangedSaveMovesNothing()
{
    const int item = newItem(QStringLiteral("Cable"), 10);
    const QString id = postPurchase(purchaseHeader(50), {purchaseLine(item, 5, 10)});
    QVERIFY(!id.isEmpty());
    // The baselines are taken after the posting, which writes movements of its own. The checks
    // below compare against these counts and not against zero.
    const int movements = rows(QStringLiteral("stock_movements"));
    const int postings = rows(QStringLiteral("account_transactions"));
    // The branch's purchase price is kept as read, so the check covers the case where saving the
    // same cost again would average it in a second time and shift it.
    const QVariant cost = scalar(QStringLiteral("SELECT purchase_price FROM item_branches WHERE item_id=?"), {item});
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    QString err;
    QVERIFY2(PurchaseEdits::updatePurchase(id, purchaseHeader(50), {purchaseLine(item, 5, 10)}, &err), qPrintable(err));
    QCOMPARE(rows(QStringLiteral("stock_movements")), movements);
    QCOMPARE(rows(QStringLiteral("account_transactions")), postings);
    QCOMPARE(stockOf(item), 5.0);
    QCOMPARE(scalar(QStringLiteral("SELECT purchase_price FROM item_branches WHERE item_id=?"), {item}), cost);
    // The purchase is still queued as an update although no stock moved, so header changes reach
    // other devices. No stock movement goes with it.
    QCOMPARE(rows(QStringLiteral("sync_outbox"), QStringLiteral("record_type='purchase' AND operation='update'")), 1);
    QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 0);
}

void PurchaseEditTest::reducedQuantityAndRepricing()
{
    const int item = newItem(QStringLiteral("Toner"), 9);
    // Eight units at 9 make the total of 72, and the receipt starts with a unit cost of 9.
    const QString id = postPurchase(purchaseHeader(72), {purchaseLine(item, 8, 9)});
    QVERIFY(!id.isEmpty());

    // 8 -> 5 with a bonus of 2 at cost 9: one OUT of 1, receipts re-priced to 45 / 7.
    QString err;
    // The empty braces are the serials and the 2 after them is the bonus. Stock counts paid and
    // bonus units together: 5 + 2 = 7 against the 8 received, which gives the difference of -1.
    // The bonus adds nothing to the total, so 5 x 9 = 45 is what the seven units cost.
    QVERIFY2(PurchaseEdits::updatePurchase(id, purchaseHeader(45), {purchaseLine(item, 5, 9, {}, 2)}, &err), qPrintable(err));
    QCOMPARE(stockOf(item), 7.0);
    QCOMPARE(scalar(QStringLiteral("SELECT qty FROM stock_movements WHERE note=?"),
                    {QStringLiteral("PURCHASE_UPDATE ") + id})
                 .toDouble(),
             -1.0);
    QCOMPARE(scalar(QStringLiteral("SELECT movement FROM stock_movements WHERE note=?"),
                    {QStringLiteral("PURCHASE_UPDATE ") + id})
                 .toString(),
             QStringLiteral("OUT"));
    // The bare id as note picks the first receipt, not the edit's OUT row. Its cost must have gone
    // from 9 to about 6.4286, so an edit rewrites the price of a receipt already on file. That
    // value has no exact binary form, hence the tolerance instead of an equality check.
    QVERIFY(qAbs(scalar(QStringLiteral("SELECT unit_cost FROM stock_movements WHERE note=? AND movement='IN'"), {id})
                     .toDouble()
                 - 45.0 / 7.0)
            < 1e-9);
}

// A filled error column means the save must be refused with that text. With no error, an empty
// postedType means the save succeeds without a new account row. The balance change is relative to
// the till after the purchase was posted.
void PurchaseEditTest::paidChanges_data()
{
    QTest::addColumn<double>("storedPaid");
    QTest::addColumn<double>("newPaid");
    QTest::addColumn<bool>("giveAccount");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("postedType");
    QTest::addColumn<double>("balanceChange");

    // The till pays the 50 that was added, so its balance falls by 50.
    QTest::newRow("raised from 100 to 150") << 100.0 << 150.0 << true << QString() << "Purchase" << -50.0;
    // The same raise as in the row above, but without an account. The edit must not fall back on
    // the account that paid the first 100.
    QTest::newRow("raised without an account")
        << 100.0 << 150.0 << false << "Select a payment account for the changed paid amount." << QString() << 0.0;
    // A reduction needs no account from the caller: the 50 returns to the till that paid, under a
    // type of its own.
    QTest::newRow("lowered goes back to the paying account")
        << 150.0 << 100.0 << false << QString() << "Purchase Adjustment" << 50.0;
    // Taken to the cent: 100.004 is the 100 paid, 100.005 a cent more that needs an account.
    QTest::newRow("a change of less than half a cent posts nothing") << 100.0 << 100.004 << false << QString()
                                                                      << QString() << 0.0;
    QTest::newRow("half a cent is a cent") << 100.0 << 100.005 << false
                                           << "Select a payment account for the changed paid amount." << QString() << 0.0;
}

void PurchaseEditTest::paidChanges()
{
    QFETCH(double, storedPaid);
    QFETCH(double, newPaid);
    QFETCH(bool, giveAccount);
    QFETCH(QString, error);
    QFETCH(QString, postedType);
    QFETCH(double, balanceChange);

    const int item = newItem(QStringLiteral("Router"), 20);
    // The deposit gives the till enough money for every row, so a refusal here cannot come from a
    // short balance.
    const int till = depositedAccount(QStringLiteral("Till"), 1000);
    QVariantMap header = purchaseEditHeader(200, storedPaid, till);
    // The cash to post is given apart from the paid amount in the header. Both have the same
    // value, so the purchase starts with its paid amount taken from the till.
    header.insert(QStringLiteral("_cash_to_post"), storedPaid);
    const QString id = postPurchase(header, {purchaseLine(item, 10, 20)});
    QVERIFY(!id.isEmpty());
    // Read after the posting, so the expected balance needs only the change made by the edit and
    // not what the first payment took.
    const double balance = dm().getAccountBalance(till);
    const QString before = purchaseEditSnapshot();
    const int postings = rows(QStringLiteral("account_transactions"), QStringLiteral("reference=?"), {id});

    QString err;
    // Total, item, quantity and cost are the stored ones. Only the paid amount differs, so a new
    // account row can come from nothing else.
    const bool ok = PurchaseEdits::updatePurchase(id, purchaseEditHeader(200, newPaid, giveAccount ? till : 0),
                                        {purchaseLine(item, 10, 20)}, &err);
    // For a refused row the message and the whole snapshot are compared, and the test ends there
    // because the checks below describe a save that went through.
    if (!error.isEmpty()) {
        QVERIFY(!ok);
        QCOMPARE(err, error);
        QCOMPARE(purchaseEditSnapshot(), before);
        return;
    }
    QVERIFY2(ok, qPrintable(err));
    // The stored amount is rounded to the cent and not kept as typed: an edit to 100.004 leaves
    // 100 in the database.
    QCOMPARE(scalar(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id=?"), {id}).toDouble(),
             Money::cents(newPaid));
    QVERIFY(qAbs(dm().getAccountBalance(till) - (balance + balanceChange)) < 1e-9);
    // An accepted change that rounds away must leave the number of rows for this purchase as it
    // was, not add a row with a zero amount.
    if (postedType.isEmpty()) {
        QCOMPARE(rows(QStringLiteral("account_transactions"), QStringLiteral("reference=?"), {id}), postings);
        return;
    }
    // Exactly one row is added for the difference. The rows of the first payment stay, so the
    // account history is extended and not rewritten.
    QCOMPARE(rows(QStringLiteral("account_transactions"), QStringLiteral("reference=?"), {id}), postings + 1);
    // The highest id is the row written last, which after the count above is the edit's own
    // posting.
    QCOMPARE(scalar(QStringLiteral("SELECT type FROM account_transactions WHERE reference=? ORDER BY id DESC LIMIT 1"),
                    {id})
                 .toString(),
             postedType);
    // Adding debit and credit gives the amount whichever side it was booked on. It is 50 for the
    // raise from 100 to 150 and for the reduction from 150 to 100.
    QCOMPARE(scalar(QStringLiteral("SELECT debit+credit FROM account_transactions WHERE reference=? ORDER BY id DESC "
                                   "LIMIT 1"),
                    {id})
                 .toDouble(),
             50.0);
}

// The scenario word selects the branch in the test that breaks one rule, and the error is compared
// as a whole text. A new row needs a matching branch there; without one the unchanged purchase
// would be saved and the row would fail.
void PurchaseEditTest::refusalsLeaveDatabaseUnchanged_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("error");
    QTest::newRow("reduction beyond the branch stock") << "sold" << "Not enough stock to reduce Fan by 2.00.";
    QTest::newRow("fractional tracked quantity") << "fraction" << "Serial count must match the quantity for Phone.";
    QTest::newRow("too few serials") << "fewSerials" << "Serial count must match the quantity for Phone.";
    QTest::newRow("same serial in another case") << "duplicate" << "Duplicate serial number: p-1";
    QTest::newRow("serial already on file") << "onFile" << "Serial number already exists: OLD-1";
    QTest::newRow("sold serial leaving") << "soldSerial" << "Serial P-2 is no longer available to remove from this purchase.";
    QTest::newRow("paid above the new total") << "overpaid" << "Purchase total cannot be less than the amount already paid.";
    QTest::newRow("purchase return") << "returned" << "This purchase has purchase returns and cannot be edited.";
    QTest::newRow("RMA case") << "rma" << "This purchase is linked to an RMA record and cannot be edited.";
    QTest::newRow("invalid line") << "invalid" << "A purchase line has an invalid product, quantity, or cost.";
    QTest::newRow("no lines") << "empty" << "Add at least one line.";
}

void PurchaseEditTest::refusalsLeaveDatabaseUnchanged()
{
    QFETCH(QString, scenario);
    QFETCH(QString, error);

    // Every scenario starts from the same purchase: 10 fans at 10 and 2 phones at 100 make 300, of
    // which 100 is paid from the till.
    const int fan = newItem(QStringLiteral("Fan"), 10);
    const int phone = newItem(QStringLiteral("Phone"), 100, true);
    const int till = depositedAccount(QStringLiteral("Till"), 1000);
    QVariantMap header = purchaseEditHeader(300, 100, till);
    header.insert(QStringLiteral("_cash_to_post"), 100);
    const QString id = postPurchase(header, {purchaseLine(fan, 10, 10), purchaseLine(phone, 2, 100, {"P-1", "P-2"})});
    QVERIFY(!id.isEmpty());
    // OLD-1 comes into stock outside the purchase, so it is a serial that this purchase may not
    // claim.
    QVERIFY(dm().stockIn(phone, 1, 100, QStringLiteral("opening"), {QStringLiteral("OLD-1")}, nullptr, QString()));

    // The lines and header begin as a valid, unchanged save. Each branch below alters a single
    // thing, so the refusal can be traced to it.
    QList<QVariantMap> lines{purchaseLine(fan, 10, 10), purchaseLine(phone, 2, 100, {"P-1", "P-2"})};
    QVariantMap edit = purchaseEditHeader(300, 100);
    if (scenario == QLatin1String("sold")) {
        // Stock is set directly to 1, as if nine fans had gone. Going from 10 to 8 needs 2 back,
        // which is more than the branch holds, even though the new quantity itself is valid.
        exec(QStringLiteral("UPDATE item_branch_stock SET qty=1 WHERE item_id=?"), {fan});
        lines[0] = purchaseLine(fan, 8, 10);
    } else if (scenario == QLatin1String("fraction")) {
        // Two serials match neither 2 nor 3 units. A quantity cut down to a whole number before
        // the comparison would let this line through.
        lines[1] = purchaseLine(phone, 2.5, 100, {"P-1", "P-2"});
    } else if (scenario == QLatin1String("fewSerials")) {
        lines[1] = purchaseLine(phone, 2, 100, {"P-1"});
    } else if (scenario == QLatin1String("duplicate")) {
        // Two serials for two units pass the count, so the comparison without regard to case is
        // what refuses the line. The message quotes the second one as it was typed.
        lines[1] = purchaseLine(phone, 2, 100, {"P-1", "p-1"});
    } else if (scenario == QLatin1String("onFile")) {
        // The quantity is raised to 3 to keep the count right. P-1 and P-2 are on file too, but
        // through this very purchase, so only OLD-1 is a clash.
        lines[1] = purchaseLine(phone, 3, 100, {"P-1", "P-2", "OLD-1"});
    } else if (scenario == QLatin1String("soldSerial")) {
        // Leaving P-2 out of the edit would take a sold unit back out of stock. The quantity drops
        // to 1 so that the serial count still fits.
        exec(QStringLiteral("UPDATE item_serials SET status='Sold' WHERE serial_no='P-2'"));
        lines[1] = purchaseLine(phone, 1, 100, {"P-1"});
    } else if (scenario == QLatin1String("overpaid")) {
        // One cent below the 100 already paid. The lines still add up to 300, so it is the total
        // in the header that is held against the payment.
        edit = purchaseEditHeader(99.99, 100);
    } else if (scenario == QLatin1String("returned")) {
        // A return row that names the purchase is enough to block the edit, even without any
        // returned lines.
        exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_id, branch_id) "
                            "VALUES ('PR-1', ?, 'SUP-0001', ?)"),
             {id, m_session.biz.mainBranch});
    } else if (scenario == QLatin1String("rma")) {
        exec(QStringLiteral("INSERT INTO rma_records (purchase_id, branch_id) VALUES (?, ?)"),
             {id, m_session.biz.mainBranch});
    } else if (scenario == QLatin1String("invalid")) {
        // The zero quantity has no bonus beside it, so the line would bring in nothing.
        lines[0] = purchaseLine(fan, 0, 10);
    } else if (scenario == QLatin1String("empty")) {
        lines.clear();
    }
    // Taken after the branch has run, because some scenarios change stock or serials themselves
    // and those changes belong to the state that must survive.
    const QString before = purchaseEditSnapshot();

    QString err;
    QVERIFY(!PurchaseEdits::updatePurchase(id, edit, lines, &err));
    QCOMPARE(err, error);
    QCOMPARE(purchaseEditSnapshot(), before);
}

void PurchaseEditTest::serialsAreReconciled()
{
    const int phone = newItem(QStringLiteral("Phone"), 100, true);
    const QString id = postPurchase(purchaseHeader(200), {purchaseLine(phone, 2, 100, {"AB-1", "CD-2"})});
    QVERIFY(!id.isEmpty());

    // "ab-1" is the same unit in another case; CD-2 leaves, EF-3 joins, and a bonus unit
    // is stored as a row of its own.
    QVariantMap header = purchaseHeader(240);
    // A new date and a new cost are sent together, so the kept serial can show that it takes both
    // over from the edited purchase.
    header.insert(QStringLiteral("purchase_date"), QStringLiteral("2026-04-01"));
    QString err;
    // Two serials go with a quantity of 2, and the bonus unit needs none. The call also passes
    // blanks around the first serial, which must be trimmed before it is matched or stored.
    QVERIFY2(PurchaseEdits::updatePurchase(id, header, {purchaseLine(phone, 2, 120, {" ab-1 ", "EF-3"}, 1)}, &err),
             qPrintable(err));
    // One serial left and one joined, so the count stays at 2. The renamed unit keeps a single row
    // and is not added beside its old spelling.
    QCOMPARE(rows(QStringLiteral("item_serials"), QStringLiteral("item_id=?"), {phone}), 2);
    // Each paid unit keeps the line's cost of 120. Spreading the 240 over all three units, as is
    // done for the receipt's cost, would give 80 here.
    QCOMPARE(scalar(QStringLiteral("SELECT purchase_cost FROM item_serials WHERE serial_no='ab-1'")).toDouble(), 120.0);
    QCOMPARE(scalar(QStringLiteral("SELECT purchase_date FROM item_serials WHERE serial_no='ab-1'")).toString(),
             QStringLiteral("2026-04-01"));
    // A serial that leaves the purchase is deleted, not kept under another status.
    QCOMPARE(rows(QStringLiteral("item_serials"), QStringLiteral("serial_no='CD-2'")), 0);
    // The new serial is tied to the purchase through its reference note and is available at once.
    QCOMPARE(rows(QStringLiteral("item_serials"), QStringLiteral("serial_no='EF-3' AND status='In Stock' AND ref_note=?"),
                  {id}),
             1);
    // A tracked line is stored as one row per serial, so two serials and the bonus row make three.
    QCOMPARE(rows(QStringLiteral("purchase_lines"), QStringLiteral("purchase_id=?"), {id}), 3);
    QCOMPARE(rows(QStringLiteral("purchase_lines"), QStringLiteral("purchase_id=? AND qty=0 AND bonus_qty=1"), {id}),
             1);
    // Two paid units and one bonus unit. The bonus counts as stock although it has no serial row.
    QCOMPARE(stockOf(phone), 3.0);

    // The kept serial is found by the text its line row now carries.
    QVERIFY2(PurchaseEdits::updatePurchase(id, purchaseHeader(120), {purchaseLine(phone, 1, 120, {"EF-3"})}, &err),
             qPrintable(err));
    QCOMPARE(rows(QStringLiteral("item_serials"), QStringLiteral("item_id=?"), {phone}), 1);
}

void PurchaseEditTest::linesMoveToTheirOwnBin()
{
    // Switched on before the purchase is posted, so the first receipt already goes into a bin.
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','1')"));
    const int store = dm().getMainWarehouseId();
    QString err;
    const int shelf =
        dm().addWarehouse({{QStringLiteral("code"), QStringLiteral("SHELF")}, {QStringLiteral("name"), QStringLiteral("Back shelf")}},
                          &err);
    QVERIFY2(store > 0 && shelf > 0, qPrintable(err));
    const int item = newItem(QStringLiteral("Kettle"), 10);
    // The line names no warehouse, and the check below shows that it lands in the main one.
    const QString id = postPurchase(purchaseHeader(50), {purchaseLine(item, 5, 10)});
    QVERIFY(!id.isEmpty());
    QCOMPARE(dm().getWarehouseStock(item, store), 5.0);

    // Place and quantity change in the same edit: 5 leave the main store and 6 enter the shelf.
    // The branch as a whole gains only 1, so a difference worked out per item alone would put 1 on
    // the shelf and leave 5 behind.
    QVariantMap moved = purchaseLine(item, 6, 10);
    moved.insert(QStringLiteral("warehouse_id"), shelf);
    QVERIFY2(PurchaseEdits::updatePurchase(id, purchaseHeader(60), {moved}, &err), qPrintable(err));
    QCOMPARE(dm().getWarehouseStock(item, store), 0.0);
    QCOMPARE(dm().getWarehouseStock(item, shelf), 6.0);
    QCOMPARE(stockOf(item), 6.0);

    // A second edit sees the stock where the first one put it.
    QVERIFY2(PurchaseEdits::updatePurchase(id, purchaseHeader(70), {purchaseLine(item, 7, 10)}, &err), qPrintable(err));
    QCOMPARE(dm().getWarehouseStock(item, shelf), 0.0);
    QCOMPARE(dm().getWarehouseStock(item, store), 7.0);
}

void PurchaseEditTest::variantStockFollowsTheEdit()
{
    const int shirt = newItem(QStringLiteral("Shirt"), 40);
    Variant::VariantService& variants = Variant::VariantService::instance();
    // Two sizes in one colour give two variants.
    QVERIFY(variants.createVariantMatrix(shirt, {QStringLiteral("M"), QStringLiteral("L")}, {QStringLiteral("Blue")}) == 2);
    const QList<QVariantMap> sizes = variants.variantsForItem(shirt, false);
    const int medium = sizes.at(0).value(QStringLiteral("id")).toInt();
    const int large = sizes.at(1).value(QStringLiteral("id")).toInt();
    // The variant is added to an ordinary line of the shirt, so both variants share one item id
    // and only variant_id tells their stock apart.
    auto variantLine = [shirt](int variant, double qty) {
        QVariantMap ln = purchaseLine(shirt, qty, 40);
        ln.insert(QStringLiteral("variant_id"), variant);
        ln.insert(QStringLiteral("variant_size"), variant == 0 ? QString() : QStringLiteral("M"));
        return ln;
    };
    const QString id = postPurchase(purchaseHeader(200), {variantLine(medium, 5)});
    QVERIFY(!id.isEmpty());
    QCOMPARE(variants.variantStock(medium, -1), 5.0);

    QString err;
    // The five shirts are split into 2 and 3. The item's total does not change, yet one variant
    // loses 3 and the other gains 3, so the difference has to be worked out for each variant and
    // not for the item.
    QVERIFY2(PurchaseEdits::updatePurchase(id, purchaseHeader(200), {variantLine(medium, 2), variantLine(large, 3)},
                                           &err),
             qPrintable(err));
    QCOMPARE(variants.variantStock(medium, -1), 2.0);
    QCOMPARE(variants.variantStock(large, -1), 3.0);
    QCOMPARE(stockOf(shirt), 5.0);
    QCOMPARE(rows(QStringLiteral("purchase_lines"), QStringLiteral("purchase_id=? AND variant_id=?"), {id, large}), 1);

    // Taking back more of a size than is left is refused, and nothing moves.
    exec(QStringLiteral("UPDATE item_variant_stock SET quantity=1 WHERE variant_id=?"), {large});
    const QString before = purchaseEditSnapshot();
    QVERIFY(!PurchaseEdits::updatePurchase(id, purchaseHeader(200), {variantLine(medium, 2)}, &err));
    QCOMPARE(purchaseEditSnapshot(), before);
    // The snapshot does not include variant stock, so both quantities are checked here. Medium had
    // no change to make and large keeps the 1 set above.
    QCOMPARE(variants.variantStock(medium, -1), 2.0);
    QCOMPARE(variants.variantStock(large, -1), 1.0);
}

// A purchase made on another device, edited here: the stock follows the new lines on this
// device as a local edit's does, with a movement of this device's own, queued to travel;
// the purchase's first movement is the other device's. Its serials are reconciled.
void PurchaseEditTest::editOfAPurchaseMadeElsewhereMovesStockHere()
{
    const int item = newItem(QStringLiteral("Cable"), 10);
    const int phone = newItem(QStringLiteral("Handset"), 0, true);
    // The keys mark the purchase as imported and give it the other device's number. The total is 5
    // x 10 + 2 x 100 = 250.
    QVariantMap pulled = purchaseHeader(250);
    pulled.insert(QStringLiteral("_sync_remote_import"), true);
    pulled.insert(QStringLiteral("_sync_remote_id"), QStringLiteral("Z-PO-00002"));
    pulled.insert(QStringLiteral("branch_id"), m_session.biz.mainBranch);
    QString id;
    {
        // The guard lives only inside these braces. It covers the import and is gone before the
        // edit, which must run as ordinary local work and queue its movements.
        DatabaseManager::RemoteApplyGuard applying;
        id = postPurchase(pulled, {purchaseLine(item, 5, 10), purchaseLine(phone, 2, 100, {"Z1", "Z2"})});
    }
    QCOMPARE(id, QStringLiteral("Z-PO-00002"));
    // The other device's receipts arrive as records of their own. The sums checked below work out
    // only if the import wrote no receipts itself: with a second movement of 5, the cable would
    // end at 8 and not at 3.
    pulledMovement(item, 5, id, QStringLiteral("mv-z2-cable"));
    pulledMovement(phone, 2, id, QStringLiteral("mv-z2-phone"));
    // Cleared so that the two movement entries counted later can only be the edit's.
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    QString err;
    QVERIFY2(PurchaseEdits::updatePurchase(id, purchaseHeader(130),
                                           {purchaseLine(item, 3, 10), purchaseLine(phone, 1, 100, {"Z2"})}, &err),
             qPrintable(err));
    QCOMPARE(stockOf(item), 3.0);
    QCOMPARE(stockOf(phone), 1.0);
    // Stock and the sum of movements must agree: 5 - 2 = 3 for the cable and 2 - 1 = 1 for the
    // handset.
    QCOMPARE(movementSum(item), 3.0);
    QCOMPARE(movementSum(phone), 1.0);
    const QString note = QStringLiteral("PURCHASE_UPDATE ") + id;
    QCOMPARE(scalar(QStringLiteral("SELECT group_concat(qty || ' ' || movement) FROM stock_movements WHERE note=? "
                                   "ORDER BY item_id"),
                    {note})
                 .toString(),
             QStringLiteral("-2.0 OUT,-1.0 OUT"));
    // Only this device's two differences are queued. The receipts that came from the other device
    // are not sent back.
    QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 2);
    QCOMPARE(rows(QStringLiteral("item_serials"), QStringLiteral("item_id=? AND status='In Stock'"), {phone}), 1);
    QCOMPARE(rows(QStringLiteral("item_serials"), QStringLiteral("serial_no='Z1'")), 0);
    QCOMPARE(rows(QStringLiteral("sync_outbox"), QStringLiteral("record_type='purchase' AND operation='update'")), 1);
}

void PurchaseEditTest::otherBranchIsRefused()
{
    const int item = newItem(QStringLiteral("Cable"), 10);
    const QString id = postPurchase(purchaseHeader(50), {purchaseLine(item, 5, 10)});
    QVERIFY(!id.isEmpty());
    // The current branch is held in two places, the database manager and the branch context. Both
    // are switched so that they agree on the second branch.
    dm().setCurrentBranchId(m_session.biz.secondBranch);
    BranchContext::instance().setCurrentBranch(m_session.biz.secondBranch);
    const QString before = purchaseEditSnapshot();
    QString err;
    QVERIFY(!PurchaseEdits::updatePurchase(id, purchaseHeader(80), {purchaseLine(item, 8, 10)}, &err));
    // The purchase exists, but from another branch it is reported the same way as one that does
    // not.
    QCOMPARE(err, QStringLiteral("Purchase not found."));
    QCOMPARE(purchaseEditSnapshot(), before);
}

// The macro supplies main() for this test program. The moc include after it is needed because a
// class with Q_OBJECT is declared in a .cpp file, so its generated code has to be compiled along
// with it.
ORVANE_TEST_GUILESS_MAIN(PurchaseEditTest)
#include "tst_purchaseedits.moc"
