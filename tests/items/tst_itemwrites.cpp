// Item creation, update and deletion with their branch, stock, serial, tombstone and
// outbox effects.

#include "itemfixture.h"
#include "support/testmain.h"

#include "core/testhooks.h"

#include <cmath>

using namespace ItemFixture;

// Each test starts from a reset business and builds its own products, so ids, codes and row counts
// can be compared as exact values.
class TstItemWrites : public QObject
{
    Q_OBJECT

private slots:
    // Opening happens once, while the reset in init() runs before every test and before every data
    // row of openingChecks().
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void addWithOpeningSerials()
    {
        DatabaseManager& db = DatabaseManager::instance();
        // A one-branch shop: codes without branch prefix or device code.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_session.biz.secondBranch}));
        // The branch was switched off by plain SQL, which BranchContext does not notice, so it is
        // told to read the branches again before the mode is checked.
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().isSingleBranchMode());
        const int category = db.addMaster(QStringLiteral("categories"), {{"name", "Mobile Phones"}});
        // The spaces around the name are there to be trimmed; the stored name is compared as
        // "Phone X" below.
        QVariantMap data = product(QStringLiteral(" Phone X "));
        data.insert(QStringLiteral("category_id"), category);
        data.insert(QStringLiteral("track_serial"), 1);
        data.insert(QStringLiteral("opening_qty"), 3);
        data.insert(QStringLiteral("opening_cost"), 70);
        // addMaster() may have queued the category already. Emptying the outbox here means the one
        // category entry counted below was queued by addItem().
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        QString err;
        // As many numbers as the opening quantity of 3; the second has spaces around it and must
        // be stored as SN2.
        const int id = db.addItem(data, {QStringLiteral("SN1"), QStringLiteral(" SN2 "), QStringLiteral("SN3")}, &err);
        QVERIFY2(id > 0, qPrintable(err));

        const QVariantMap item = db.getItem(id);
        // No code or SKU was passed in, so both are made by addItem(); the SKU begins with the
        // letters of the category "Mobile Phones".
        QCOMPARE(item.value("item_code").toString(), QStringLiteral("ITM-D-00001"));
        QCOMPARE(item.value("sku").toString(), QStringLiteral("MOB-D-0001"));
        QCOMPARE(item.value("name").toString(), QStringLiteral("Phone X"));
        QCOMPARE(item.value("track_serial").toInt(), 1);
        QCOMPARE(item.value("is_available").toInt(), 1);
        QVERIFY(item.value("branch_assigned").toBool());
        QCOMPARE(item.value("stock").toDouble(), 3.0);
        QCOMPARE(item.value("sale_price").toDouble(), 100.0);
        // The quantity is kept per branch: the item read through getItem() shows 3 while the stock
        // column of the catalogue row stays 0.
        QCOMPARE(scalar(QStringLiteral("SELECT stock FROM items WHERE id=?"), {id}).toDouble(), 0.0);
        // The opening quantity is one incoming movement of 3 at cost 70, not one movement for each
        // serial.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=? AND note='Opening stock' "
                                      "AND movement='IN' AND qty=3 AND unit_cost=70 AND branch_id=?"),
                       {id, m_session.biz.mainBranch}),
                 1);
        // Every serial carries the opening cost and the branch, so each unit can be followed by
        // itself.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE item_id=? AND status='In Stock' "
                                      "AND ref_note='Opening' AND purchase_cost=70 AND branch_id=?"),
                       {id, m_session.biz.mainBranch}),
                 3);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE serial_no='SN2'")).toInt(), 1);
        // One entry for each kind of record, whatever the number of serials: those travel inside
        // the product's payload, as the next checks show.
        QCOMPARE(outboxCount(QStringLiteral("product")), 1);
        QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 1);
        QCOMPARE(outboxCount(QStringLiteral("category")), 1);
        const QVariantMap payload = outboxPayload(QStringLiteral("product"), QStringLiteral("ITM-D-00001"));
        QCOMPARE(payload.value("serials").toList().size(), 3);
        QCOMPARE(payload.value("branch_assignments").toList().size(), 1);
        QVERIFY(payload.contains("vat_percent"));
    }

    void repeatedSerialRollsBackEverything()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QVariantMap data = product(QStringLiteral("Phone"));
        data.insert(QStringLiteral("track_serial"), 1);
        // Two numbers for a quantity of 2, so the count check passes and the repeat itself is what
        // fails.
        data.insert(QStringLiteral("opening_qty"), 2);
        QString err;
        QCOMPARE(db.addItem(data, {QStringLiteral("A"), QStringLiteral("A")}, &err), 0);
        // The start of the message is compared, as it names the serial; the wording after it is
        // left open.
        QVERIFY2(err.startsWith(QStringLiteral("Serial 'A': ")), qPrintable(err));
        // By the time the second 'A' is refused, other rows may have been written, so every table
        // the add touches is checked, the outbox included: a queued entry would announce a product
        // that does not exist.
        for (const char* table : {"items", "item_branches", "item_branch_stock", "stock_movements", "item_serials",
                                  "sync_outbox"})
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), 0);
    }

    void openingChecks_data()
    {
        // The columns are the opening quantity, how many serials to pass and the expected message;
        // the values of a row must follow in that order.
        QTest::addColumn<double>("qty");
        QTest::addColumn<int>("serials");
        QTest::addColumn<QString>("error"); // empty: created
        // The whole part of the quantity decides: 2.5 asks for 2 serials, so 3 are refused and 2
        // accepted.
        QTest::newRow("2.5 needs 2 serials") << 2.5 << 3 << "Serial count must be 2.";
        QTest::newRow("2.5 with 2 serials") << 2.5 << 2 << "";
        QTest::newRow("negative") << -1.0 << 0 << "Opening stock quantity must be a valid non-negative number.";
        // NaN is not less than zero, so a check for negative numbers alone would let it through.
        QTest::newRow("not a number") << std::nan("") << 0
                                      << "Opening stock quantity must be a valid non-negative number.";
        // With nothing in stock, the four numbers passed are neither counted against the quantity
        // nor stored.
        QTest::newRow("zero ignores serials") << 0.0 << 4 << "";
    }
    void openingChecks()
    {
        QFETCH(double, qty);
        QFETCH(int, serials);
        QFETCH(QString, error);
        DatabaseManager& db = DatabaseManager::instance();
        QVariantMap data = product(QStringLiteral("Phone"));
        data.insert(QStringLiteral("track_serial"), 1);
        data.insert(QStringLiteral("opening_qty"), qty);
        // S0, S1 and so on are all different, so a refusal can come from the quantity or the count
        // but not from a repeat.
        QList<QString> numbers;
        for (int i = 0; i < serials; ++i)
            numbers << QStringLiteral("S%1").arg(i);
        QString err;
        const int id = db.addItem(data, numbers, &err);
        // Covers both outcomes: a refusal gives the exact message, and a success leaves the empty
        // string as it was.
        QCOMPARE(err, error);
        QCOMPARE(id > 0, error.isEmpty());
        if (id > 0) {
            // The fraction is kept in the stock: 2.5 stays 2.5 although it has two serials.
            QCOMPARE(db.branchStock(id, -1), qty);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials")), qty > 0 ? serials : 0);
            // Reads the flag of the single item, not a number of rows; it stays 1 even when the
            // opening quantity is zero.
            QCOMPARE(count(QStringLiteral("SELECT track_serial FROM items")), 1);
        }
    }

    void duplicatesAndBranch()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        QVariantMap first = product(QStringLiteral("Charger"), QStringLiteral("ABC-1"));
        first.insert(QStringLiteral("barcode"), QStringLiteral("8901"));
        QVERIFY(db.addItem(first, {}, &err) > 0);

        // The SKU differs in case alone and still counts as taken; the message names the stored
        // product so the user can find it.
        QCOMPARE(db.addItem(product(QStringLiteral("Other"), QStringLiteral("abc-1")), {}, &err), 0);
        QCOMPARE(err, QStringLiteral("This product already exists in the global catalog (Charger, SKU ABC-1)."));
        QVariantMap byBarcode = product(QStringLiteral("Other"));
        byBarcode.insert(QStringLiteral("barcode"), QStringLiteral(" 8901 "));
        // The charger was created in the first branch. Seen from the second one, the refusal must
        // add that the product exists but is not assigned there. The barcode has spaces around it,
        // which do not hide the match.
        db.setCurrentBranchId(m_session.biz.secondBranch);
        QCOMPARE(db.addItem(byBarcode, {}, &err), 0);
        QVERIFY(err.endsWith(QStringLiteral(" It is not assigned to this branch yet - ask an admin to assign it "
                                            "instead of creating a duplicate.")));

        // With all branches selected there is no single branch to give the product and its opening
        // stock to, so creating is refused.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(db.addItem(product(QStringLiteral("New")), {}, &err), 0);
        QCOMPARE(err, QStringLiteral("Select an authorized branch before creating a product."));
        // Pulled records are stored whatever the selection, with only the item row.
        {
            // The guard marks the writes in this block as coming from another device and ends with
            // the block. All Branches mode is still on, which is what refused the product just
            // above.
            DatabaseManager::RemoteApplyGuard pulling;
            QVariantMap pulled = product(QStringLiteral("Pulled"), QStringLiteral("P-1"));
            // A pulled record keeps the code it came with; drawing a new one would give the same
            // product two codes on two devices.
            pulled.insert(QStringLiteral("item_code"), QStringLiteral("ITM-REMOTE-7"));
            // Given so that its absence can be checked: the quantity in a pulled record must not
            // become an opening movement here.
            pulled.insert(QStringLiteral("opening_qty"), 5);
            const int id = db.addItem(pulled, {}, &err);
            QVERIFY2(id > 0, qPrintable(err));
            QCOMPARE(scalar(QStringLiteral("SELECT item_code FROM items WHERE id=?"), {id}).toString(),
                     QStringLiteral("ITM-REMOTE-7"));
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE item_id=?"), {id}), 0);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=?"), {id}), 0);
        }
    }

    void warehouseOpeningStock()
    {
        DatabaseManager& db = DatabaseManager::instance();
        // An UPDATE changes nothing if the setting has no row, so the test relies on the reset
        // business having one.
        QVERIFY(exec(QStringLiteral("UPDATE settings SET value='1' WHERE key='warehouse_enabled'")));
        QVariantMap data = product(QStringLiteral("Cable"));
        data.insert(QStringLiteral("opening_qty"), 4);
        QString err;
        const int id = db.addItem(data, {}, &err);
        QVERIFY2(id > 0, qPrintable(err));
        // scalar() turns into 0 when there is no such warehouse, which the check after it catches
        // before the comparisons use it.
        const int main = scalar(QStringLiteral("SELECT id FROM warehouses WHERE branch_id=? AND is_main=1"),
                                {m_session.biz.mainBranch})
                             .toInt();
        QVERIFY(main > 0);
        // No warehouse was named, so the opening stock has to land in the branch's main one, both
        // on the movement and in the stock kept per warehouse.
        QCOMPARE(scalar(QStringLiteral("SELECT warehouse_id FROM stock_movements WHERE item_id=?"), {id}).toInt(), main);
        QCOMPARE(scalar(QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE item_id=? AND warehouse_id=?"),
                        {id, main})
                     .toDouble(),
                 4.0);
    }

    // An edit names only what it changes; everything else keeps its stored value.
    void partialUpdateKeepsAbsentFields()
    {
        DatabaseManager& db = DatabaseManager::instance();
        // Text, decimal and whole-number fields are filled, so that an update writing blanks or
        // zeros over absent fields would show.
        QVariantMap data = product(QStringLiteral("Burger"), QStringLiteral("BRG-1"));
        data.insert(QStringLiteral("description"), QStringLiteral("Beef"));
        data.insert(QStringLiteral("kitchen_station"), QStringLiteral("Grill"));
        data.insert(QStringLiteral("vat_percent"), 7.5);
        data.insert(QStringLiteral("is_veg"), 0);
        data.insert(QStringLiteral("cooking_time_min"), 12);
        QString err;
        const int id = db.addItem(data, {}, &err);
        QVERIFY(id > 0);
        // The creation was queued too; emptied here, the single product entry at the end belongs
        // to the update.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));

        // One key in the map, and the name is not among them: an update does not need the fields a
        // creation does.
        QVERIFY2(db.updateItem(id, {{"model", "Double"}}, &err), qPrintable(err));
        const QVariantMap item = db.getItem(id, true);
        QCOMPARE(item.value("model").toString(), QStringLiteral("Double"));
        QCOMPARE(item.value("name").toString(), QStringLiteral("Burger"));
        QCOMPARE(item.value("sku").toString(), QStringLiteral("BRG-1"));
        QCOMPARE(item.value("description").toString(), QStringLiteral("Beef"));
        QCOMPARE(item.value("kitchen_station").toString(), QStringLiteral("Grill"));
        QCOMPARE(item.value("vat_percent").toDouble(), 7.5);
        QCOMPARE(item.value("cooking_time_min").toInt(), 12);
        QCOMPARE(item.value("is_active").toInt(), 1);
        // The queued payload holds the whole product, not just the changed model, so a receiver
        // does not lose the kept fields.
        QCOMPARE(outboxPayload(QStringLiteral("product"), item.value("item_code").toString())
                     .value("kitchen_station")
                     .toString(),
                 QStringLiteral("Grill"));
        QCOMPARE(outboxCount(QStringLiteral("product")), 1);
    }

    void updatePricesGoToTheBranch()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        const int id = db.addItem(product(QStringLiteral("Case"), QStringLiteral("CASE-1"), 100), {}, &err);
        QVERIFY(id > 0);
        // A price edit made in a branch changes that branch's prices, and the catalogue price
        // stays at the 100 of the creation.
        QVERIFY(db.updateItem(id, {{"sale_price", 150}, {"purchase_price", 90}}, &err));
        QCOMPARE(scalar(QStringLiteral("SELECT sale_price FROM items WHERE id=?"), {id}).toDouble(), 100.0);
        const QVariantMap branch = db.itemBranchPrices(id, -1);
        QCOMPARE(branch.value("sale_price").toDouble(), 150.0);
        QCOMPARE(branch.value("purchase_price").toDouble(), 90.0);
        QCOMPARE(branch.value("wholesale_price").toDouble(), 90.0); // kept, not zeroed

        // The sale price decides whether the branch prices are written: a purchase price of 10 on
        // its own leaves the stored 90.
        QVERIFY(db.updateItem(id, {{"purchase_price", 10}}, &err)); // no sale price: branch untouched
        QCOMPARE(db.itemBranchPrices(id, -1).value("purchase_price").toDouble(), 90.0);

        // A pulled record of a business with two active branches leaves catalogue prices.
        {
            // With two active branches a pulled sale price of 500 is accepted, as the call returns
            // true, but not taken over.
            DatabaseManager::RemoteApplyGuard pulling;
            QVERIFY(db.updateItem(id, {{"sale_price", 500}}, &err));
        }
        QCOMPARE(scalar(QStringLiteral("SELECT sale_price FROM items WHERE id=?"), {id}).toDouble(), 100.0);
        // Leaves one active branch, after which the same pulled record does set the catalogue
        // price.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_session.biz.secondBranch}));
        {
            DatabaseManager::RemoteApplyGuard pulling;
            QVERIFY(db.updateItem(id, {{"sale_price", 500}}, &err));
        }
        QCOMPARE(scalar(QStringLiteral("SELECT sale_price FROM items WHERE id=?"), {id}).toDouble(), 500.0);
        // The branch keeps its own 150 even when the catalogue price moves to 500.
        QCOMPARE(db.itemBranchPrices(id, -1).value("sale_price").toDouble(), 150.0);
    }

    void updateRefusals()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        const int a = db.addItem(product(QStringLiteral("A"), QStringLiteral("ABC-1")), {}, &err);
        const int b = db.addItem(product(QStringLiteral("B"), QStringLiteral("XYZ-1")), {}, &err);
        QVERIFY(a > 0 && b > 0);
        // Trimmed and compared without regard to case, " abc-1 " is the SKU of the other item.
        QVERIFY(!db.updateItem(b, {{"sku", " abc-1 "}}, &err));
        QCOMPARE(err, QStringLiteral("SKU already used by another item."));
        QVERIFY(db.updateItem(a, {{"sku", "abc-1"}}, &err)); // its own SKU in another case
        // The refusal above left its text in `err`; cleared, it can show that an unknown id
        // returns false without a message.
        err.clear();
        QVERIFY(!db.updateItem(9999, {{"name", "Ghost"}}, &err));
        QVERIFY(err.isEmpty());
        // Both items exist and the new name is valid, so the mode alone is the reason for this
        // refusal; the stored name is read back to show that nothing was written.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(!db.updateItem(a, {{"name", "Renamed"}}, &err));
        QCOMPARE(err, QStringLiteral("Write requires an authorized current branch; All Branches mode is read-only."));
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {a}).toString(), QStringLiteral("A"));
    }

    void deleteWritesTombstonesAndQueues()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        QVariantMap data = product(QStringLiteral("Lamp"), QStringLiteral("LAMP-1"));
        data.insert(QStringLiteral("track_serial"), 1);
        const int id = db.addItem(data, {}, &err);
        QVERIFY(id > 0);
        // The serial is inserted directly, without opening stock: a stock movement would make
        // deleteItem() refuse the product, as deleteRefusals() shows.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no) VALUES (?, 'L1')"), {id}));
        // Read before the deletion, since the row that holds the code is gone afterwards.
        const QString code = scalar(QStringLiteral("SELECT item_code FROM items WHERE id=?"), {id}).toString();
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));

        QVERIFY2(db.deleteItem(id, &err), qPrintable(err));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_branches")), 0);
        // The deletion is remembered under the SKU and under the item code, so either one is
        // enough to recognise the product. The lookup trims its text, and a blank one matches
        // nothing.
        QVERIFY(db.isProductTombstoned(QStringLiteral(" LAMP-1 ")));
        QVERIFY(db.isProductTombstoned(code));
        QVERIFY(!db.isProductTombstoned(QStringLiteral("  ")));
        // The entry is queued under the item code and carries the id the product had, which can no
        // longer be read from items.
        const QVariantMap payload = outboxPayload(QStringLiteral("product"), code);
        QCOMPARE(payload.value("item_id").toInt(), id);
        QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox")).toString(), QStringLiteral("delete"));

        // Creating the SKU again clears its tombstone; the code's stays, and the deleted
        // product's code is not drawn again: the other devices may still hold it under it.
        const int again = db.addItem(product(QStringLiteral("Lamp"), QStringLiteral("LAMP-1")), {}, &err);
        QVERIFY(again > 0);
        QVERIFY(!db.isProductTombstoned(QStringLiteral("LAMP-1")));
        QVERIFY(db.isProductTombstoned(code));
        // Pins the first code, so that the second one below is seen to be the next number and not
        // the same one again.
        QCOMPARE(code, QStringLiteral("ITM-D-00001"));
        QCOMPARE(scalar(QStringLiteral("SELECT item_code FROM items WHERE id=?"), {again}).toString(),
                 QStringLiteral("ITM-D-00002"));
    }

    void deleteRefusals()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        // An id of 0 is refused as well; the message is compared for the unknown id after it.
        QVERIFY(!db.deleteItem(0, &err));
        QVERIFY(!db.deleteItem(4242, &err));
        QCOMPARE(err, QStringLiteral("Product was not found."));

        QVariantMap data = product(QStringLiteral("Stocked"));
        // One piece of opening stock writes a movement, and that history is enough to block the
        // deletion.
        data.insert(QStringLiteral("opening_qty"), 1);
        const int stocked = db.addItem(data, {}, &err);
        QVERIFY(stocked > 0);
        QVERIFY(!db.deleteItem(stocked, &err));
        QCOMPARE(err, QStringLiteral("This product has stock movements, sales or purchases — cannot delete."));

        // A commit that fails leaves the item, no tombstone and nothing queued.
        const int plain = db.addItem(product(QStringLiteral("Plain"), QStringLiteral("PL-1")), {}, &err);
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        // SQLite checks foreign keys per connection and only when switched on; without this the
        // reference below would hold nothing back.
        QVERIFY(exec(QStringLiteral("PRAGMA foreign_keys=ON")));
        // A deferred reference is checked at the commit, so the DELETE itself goes through and the
        // failure comes after the deletion's other writes. That is the case where a tombstone or
        // outbox entry could be left behind.
        QVERIFY(exec(QStringLiteral("CREATE TABLE hold_item (item_id INTEGER REFERENCES items(id) "
                                    "DEFERRABLE INITIALLY DEFERRED)")));
        QVERIFY(exec(QStringLiteral("INSERT INTO hold_item VALUES (?)"), {plain}));
        QVERIFY(!db.deleteItem(plain, &err));
        // Dropped before the remaining checks, because a failing check leaves the test at once and
        // the table would stay for the next one.
        QVERIFY(exec(QStringLiteral("DROP TABLE hold_item")));
        QVERIFY(!err.isEmpty());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE id=?"), {plain}), 1);
        QVERIFY(!db.isProductTombstoned(QStringLiteral("PL-1")));
        QCOMPARE(outboxCount(), 0);
    }

    // Last, so no later test sees the stored "off". The switch is read through a cache of
    // about two seconds; dropping it makes the next read see the stored value.
    void serialTrackingOffStoresNoSerials()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QVERIFY(db.isSerialTrackingEnabled());
        // Stores the switch; the value read back may still be the cached one until the cache is
        // dropped.
        db.setSerialTrackingEnabled(false);
        TestHooks::reset(TestHooks::kSerialTrackingCache);
        QVERIFY(!db.isSerialTrackingEnabled());
        // The product asks for serial tracking and has two pieces but no numbers. With the switch
        // on, the count check would want two; with it off, the product is created, its own flag is
        // stored as 0 and the stock is still booked.
        QVariantMap data = product(QStringLiteral("Phone"));
        data.insert(QStringLiteral("track_serial"), 1);
        data.insert(QStringLiteral("opening_qty"), 2);
        QString err;
        const int id = db.addItem(data, {}, &err);
        QVERIFY2(id > 0, qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT track_serial FROM items WHERE id=?"), {id}).toInt(), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials")), 0);
        QCOMPARE(db.branchStock(id, -1), 2.0);
    }

private:
    // The environment shared by all tests of the class; init() resets it and cleanupTestCase()
    // lets it go.
    Session m_session;
};

ORVANE_TEST_GUILESS_MAIN(TstItemWrites)
#include "tst_itemwrites.moc"
