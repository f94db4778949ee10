// Warehouse mode and each branch's Main Store, warehouse records, bins, transfers and
// the warehouse stock reports.

#include "stockfixture.h"
#include "support/testmain.h"

using namespace StockFixture;

// Qt Test calls the private slots by name: initTestCase once, init before each test function or
// data row, and a slot ending in _data to supply rows to the slot of the same name. The tests act
// through DatabaseManager and then check the outcome a second way, with fixture helpers such as
// binQty and branchQty or with plain SQL. What they keep coming back to is that a branch's bins
// add up to its branch stock.
class TstWarehouses : public QObject
{
    Q_OBJECT

private:
    Session m_session;
    // Both ids stay 0 until initTestCase copies them from the session. Tests treat m_main as the
    // branch they start in and m_north as the other branch.
    int m_main = 0;
    int m_north = 0;

    DatabaseManager& db() { return DatabaseManager::instance(); }

    int warehouseCount() { return count(QStringLiteral("SELECT COUNT(*) FROM warehouses")); }

    // DatabaseManager and BranchContext are each told the current branch. Changing one alone would
    // leave the two disagreeing about whose warehouses are in view, so tests switch branch through
    // this helper.
    void selectBranch(int branchId)
    {
        db().setCurrentBranchId(branchId);
        BranchContext::instance().setCurrentBranch(branchId);
    }

private slots:
    // A failed check here makes Qt Test skip the test functions, so none of them runs with branch
    // ids of 0.
    void initTestCase()
    {
        QVERIFY(m_session.open());
        m_main = m_session.biz.mainBranch;
        m_north = m_session.biz.secondBranch;
    }
    // Runs before each data row as well, so a row can switch the mode, alter the policy or enter
    // All Branches mode without undoing it. Expected values such as one backup taken or a first
    // transfer number rely on this.
    void init() { StockFixture::reset(m_session); }
    // The history provider is replaced by an empty one while the environment still exists, and the
    // environment is released after that.
    void cleanupTestCase()
    {
        MigrationBackup::setHistoryProvider({});
        m_session.env.reset();
    }

    void switchingOnSeedsMainStoreFromBranchStock()
    {
        // One whole and one fractional quantity, so seeding that rounded or dropped fractions
        // would show up in Beta's bin.
        const int a = newItem(QStringLiteral("Alpha"), QStringLiteral("A-1"), 7);
        const int b = newItem(QStringLiteral("Beta"), QStringLiteral("B-1"), 0.5);
        QVERIFY(a > 0 && b > 0);
        // Two serials of the same item, one in each branch. Seeding has to tell them apart by
        // branch_id, because item and status are equal.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) VALUES "
                                    "(?, 'S-MAIN', 'In Stock', ?), (?, 'S-NORTH', 'In Stock', ?)"),
                     {a, m_main, a, m_north}));

        QVERIFY(switchOn());
        QVERIFY(db().isWarehouseEnabled());
        QCOMPARE(backups().taken, 1);
        const int store = db().getMainWarehouseId();
        QVERIFY(store > 0);
        const QVariantMap w = db().getWarehouse(store);
        QCOMPARE(w.value("name").toString(), QStringLiteral("Main Store"));
        QCOMPARE(w.value("code").toString(), QStringLiteral("MAIN"));
        QCOMPARE(w.value("notes").toString(), QStringLiteral("Default main store"));
        QCOMPARE(binQty(a, store), 7.0);
        QCOMPARE(binQty(b, store), 0.5);
        QCOMPARE(branchQty(a, m_main), 7.0); // seeding does not count the stock twice
        QCOMPARE(scalar(QStringLiteral("SELECT warehouse_id FROM item_serials WHERE serial_no='S-MAIN'")).toInt(), store);
        // toInt() gives 0 for a NULL as well as for a stored 0, so this accepts either form of a
        // serial that has no warehouse.
        QCOMPARE(scalar(QStringLiteral("SELECT warehouse_id FROM item_serials WHERE serial_no='S-NORTH'")).toInt(), 0);

        // Asking for the state it is already in takes no backup and writes nothing.
        QVERIFY(db().setWarehouseEnabled(true));
        QCOMPARE(backups().taken, 1);

        // Off only writes the switch: bins stay.
        QVERIFY(db().setWarehouseEnabled(false));
        QVERIFY(!db().isWarehouseEnabled());
        QCOMPARE(binQty(a, store), 7.0);
    }

    // The settings page saves the switch with every other setting: asking for the mode the
    // shop is already in is no change, whoever asks.
    void askingForTheCurrentModeIsNoChange()
    {
        // From here the user is an ordinary one tied to the main branch, who may not change the
        // mode.
        policy().adminLike = false;
        policy().roleBranch = m_main;
        QString err;
        // Succeeds for this user because the mode is already off, which shows that the comparison
        // with the current state comes before the permission check.
        QVERIFY2(db().setWarehouseEnabled(false, &err), qPrintable(err));
        QVERIFY(!db().setWarehouseEnabled(true, &err));
        QCOMPARE(err, QStringLiteral("Only the owner or an admin can change warehouse stock mode."));
        // The refused attempt must stop before the backup step, so the count stays at 0.
        QCOMPARE(backups().taken, 0);
    }

    // Each row gives a cause, which the test turns into a setup, and the exact message expected.
    // The test's last branch takes whatever cause it does not name, so a row with a new cause
    // needs its own branch there.
    void switchingOnIsRefused_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("message");
        // The expected text is a fixed prefix followed by the message the backup reports, so its
        // ending has to match the string the test puts in backups().message.
        QTest::newRow("unverified backup")
            << "unverified" << "Verified backup required before seeding warehouse stock: checksum mismatch";
        QTest::newRow("not an admin") << "cashier" << "Only the owner or an admin can change warehouse stock mode.";
        QTest::newRow("all branches") << "allbranches"
                                      << "Select an authorized branch before changing warehouse stock mode.";
    }
    void switchingOnIsRefused()
    {
        QFETCH(QString, cause);
        QFETCH(QString, message);
        const int a = newItem(QStringLiteral("Alpha"), QStringLiteral("A-1"), 7);
        QVERIFY(a > 0);
        if (cause == QLatin1String("unverified")) {
            backups().verified = false;
            backups().message = QStringLiteral("checksum mismatch");
        } else if (cause == QLatin1String("cashier")) {
            policy().adminLike = false;
            policy().roleBranch = m_main;
        } else {
            BranchContext::instance().setAllBranchesMode(true);
        }
        // Counted after the setup and before the attempt, so the later comparison shows what the
        // refused call itself left behind.
        const int warehousesBefore = warehouseCount();
        QString err;
        QVERIFY(!db().setWarehouseEnabled(true, &err));
        QCOMPARE(err, message);
        QVERIFY(!db().isWarehouseEnabled());
        QCOMPARE(warehouseCount(), warehousesBefore); // no Main Store left behind
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM warehouses WHERE is_main=1")), 0);
        // The refusal must leave the branch stock alone too, not just the warehouse table.
        QCOMPARE(branchQty(a, m_main), 7.0);
    }

    // Bins left from an earlier spell of warehouse stock keep what they held; what moved
    // while it was off (those movements named no bin) lies in the Main Store, above or below
    // what the bins held.
    void switchingOnAgainBringsTheBinsUpToTheBranchStock()
    {
        // Worked figures: Alpha has 7 in the branch and 3 in East, so the Main Store gets 7 - 3 =
        // 4. Beta has 2 in the branch and 5 in East, so the Main Store gets 2 - 5 = -3. In both
        // cases the bins again add up to the branch stock.
        const int a = newItem(QStringLiteral("Alpha"), QStringLiteral("A-1"), 7);
        const int b = newItem(QStringLiteral("Beta"), QStringLiteral("B-1"), 2);
        QVERIFY(a > 0 && b > 0);
        // Warehouse records can be added while the mode is off; it is the bin quantities that need
        // it on.
        const int east = db().addWarehouse({{"code", "EAST"}, {"name", "East"}});
        QVERIFY(east > 0);
        // Written with SQL because adjustWarehouseStock and setWarehouseStock refuse while the
        // mode is off.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty) "
                                    "VALUES (?, ?, ?, 3), (?, ?, ?, 5)"),
                     {a, east, m_main, b, east, m_main}));
        QString err;
        QVERIFY2(db().setWarehouseEnabled(true, &err), qPrintable(err));
        const int store = db().getMainWarehouseId();
        QCOMPARE(binQty(a, east), 3.0);
        QCOMPARE(binQty(a, store), 4.0);
        QCOMPARE(binQty(b, east), 5.0);
        // A negative Main Store bin is the expected result here. Clamping it to 0 would make
        // Beta's bins add up to 5 against a branch stock of 2.
        QCOMPARE(binQty(b, store), -3.0);
        QCOMPARE(branchQty(a, m_main), 7.0);
        QCOMPARE(branchQty(b, m_main), 2.0);
    }

    void mainStoreCodeFollowsTheBranch()
    {
        // The blanks and lower case are deliberate: the branch code is trimmed and upper-cased
        // before it becomes the prefix, so ' ab ' leads to AB-MAIN.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET code=' ab ' WHERE id=?"), {m_north}));
        selectBranch(m_north);
        QString err;
        int id = db().ensureMainWarehouse(&err);
        QVERIFY2(id > 0, qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT code FROM warehouses WHERE id=?"), {id}).toString(),
                 QStringLiteral("AB-MAIN"));
        QCOMPARE(db().ensureMainWarehouse(&err), id); // found, not made again

        // Takes the Main Store away from the north branch but leaves its row, so AB-MAIN is still
        // in use. The next call finds no Main Store for the branch and cannot reuse that code, so
        // it falls back to one built from the branch id, for example BR-2-MAIN for id 2.
        QVERIFY(exec(QStringLiteral("UPDATE warehouses SET is_main=0, branch_id=? WHERE id=?"), {m_main, id}));
        id = db().ensureMainWarehouse(&err);
        QCOMPARE(scalar(QStringLiteral("SELECT code FROM warehouses WHERE id=?"), {id}).toString(),
                 QStringLiteral("BR-%1-MAIN").arg(m_north));

        // With no single branch selected there is no Main Store to name: the getter returns 0, and
        // the ensuring call returns 0 and gives the reason.
        BranchContext::instance().setAllBranchesMode(true);
        QCOMPARE(db().getMainWarehouseId(), 0);
        QCOMPARE(db().ensureMainWarehouse(&err), 0);
        QCOMPARE(err, QStringLiteral("Select a branch before creating or selecting its Main Store."));
    }

    void warehouseRecords()
    {
        QString err;
        // Codes are trimmed and upper-cased, while names are trimmed and keep their case.
        const int north = db().addWarehouse({{"code", "  north "}, {"name", " North Yard "}, {"is_active", 0}}, &err);
        QVERIFY2(north > 0, qPrintable(err));
        QCOMPARE(db().getWarehouse(north).value("code").toString(), QStringLiteral("NORTH"));
        QCOMPARE(db().getWarehouse(north).value("name").toString(), QStringLiteral("North Yard"));
        // Collides because "north" is turned into NORTH before it is stored. The refusal comes
        // from the database's own constraint, so the next check looks for the word UNIQUE rather
        // than a full sentence.
        QCOMPARE(db().addWarehouse({{"code", "north"}, {"name", "Again"}}, &err), 0);
        QVERIFY(err.contains(QStringLiteral("UNIQUE"), Qt::CaseInsensitive));
        // A name made of blanks is empty once trimmed, so it counts as missing.
        QCOMPARE(db().addWarehouse({{"code", "X"}, {"name", "  "}}, &err), 0);
        QCOMPARE(err, QStringLiteral("Code and name are required."));

        // Passing true leaves out inactive warehouses, and the one added above was created with
        // is_active 0.
        QCOMPARE(db().getAllWarehouses(true).size(), 0);
        QVERIFY(db().updateWarehouse(north, {{"code", "north"}, {"name", "North Yard"}}, &err));
        QCOMPARE(db().getWarehouse(north).value("is_active").toInt(), 1); // no is_active: active again
        QCOMPARE(db().getAllWarehouses(true).size(), 1);

        // Another branch's warehouse is not this branch's to change.
        selectBranch(m_north);
        QVERIFY(!db().updateWarehouse(north, {{"code", "N"}, {"name", "N"}}, &err));
        QCOMPARE(err, QStringLiteral("Warehouse belongs to a different branch."));
        // Reading is limited by branch as well: the record comes back as an empty map, with no
        // error text.
        QVERIFY(db().getWarehouse(north).isEmpty());
    }

    // The rows lie on both sides of the tolerance for leftover stock: 0.00005 counts as empty,
    // 0.0002 does not. The negative row shows that size matters and not sign, so a bin that is
    // below zero also blocks deletion.
    void deletingWarehouses_data()
    {
        QTest::addColumn<double>("bin");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("0.0002 left") << 0.0002 << false;
        QTest::newRow("-0.0002 left") << -0.0002 << false;
        QTest::newRow("0.00005 left") << 0.00005 << true;
    }
    void deletingWarehouses()
    {
        QFETCH(double, bin);
        QFETCH(bool, deleted);
        const int a = newItem(QStringLiteral("Alpha"), QStringLiteral("A-1"), 0);
        QString err;
        const int east = db().addWarehouse({{"code", "EAST"}, {"name", "East"}}, &err);
        QVERIFY(east > 0);
        // The bin is written with SQL, which allows a tiny or negative quantity and works although
        // this test has not switched the mode on.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty) "
                                    "VALUES (?, ?, ?, ?)"),
                     {a, east, m_main, bin}));
        QCOMPARE(db().deleteWarehouse(east, &err), deleted);
        if (!deleted)
            QCOMPARE(err, QStringLiteral("Warehouse still has stock. Transfer stock to Main Store first."));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM warehouses WHERE id=?"), {east}), deleted ? 0 : 1);

        // The Main Store is refused for what it is, with a message of its own. The test puts no
        // stock in it, so leftover stock is not the reason.
        const int store = db().getMainWarehouseId();
        QVERIFY(!db().deleteWarehouse(store, &err));
        QCOMPARE(err, QStringLiteral("Cannot delete Main Store."));
    }

    void allBranchesReadsButNeverWrites()
    {
        const int a = newItem(QStringLiteral("Alpha"), QStringLiteral("A-1"), 4);
        QVERIFY(switchOn());
        const int store = db().getMainWarehouseId();
        selectBranch(m_north);
        // The item was created for the main branch, so it is linked to the north branch before
        // stock is put in a bin there.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) VALUES (?, ?)"), {a, m_north}));
        const int northStore = db().getMainWarehouseId();
        QVERIFY(northStore > 0 && northStore != store);
        QString err;
        // Gives the second branch a different quantity, 2 against 4, so the combined report cannot
        // pass by showing one branch twice.
        QVERIFY2(db().adjustWarehouseStock(a, northStore, 2, &err), qPrintable(err));

        BranchContext::instance().setAllBranchesMode(true);
        QCOMPARE(db().getAllWarehouses(true).size(), 2);
        // One row per product even across branches: total_stock is 4 + 2 = 6, and the warehouses
        // map splits it by warehouse, keyed by the id as text.
        const QList<QVariantMap> spread = db().getProductStockByWarehouse({}, 0, false);
        QCOMPARE(spread.size(), 1);
        QCOMPARE(spread.first().value("total_stock").toDouble(), 6.0);
        const QVariantMap bins = spread.first().value("warehouses").toMap();
        QCOMPARE(bins.value(QString::number(store)).toDouble(), 4.0);
        QCOMPARE(bins.value(QString::number(northStore)).toDouble(), 2.0);
        QCOMPARE(db().getWarehouseStock(a, store), 4.0);
        QCOMPARE(db().getWarehouseDetails(store).value("total_qty").toDouble(), 4.0);
        // Each kind of write is tried in turn. Updating and deleting share one message, while
        // adding a warehouse and adjusting stock each have their own, so callers can show err as
        // it is.
        QVERIFY(!db().updateWarehouse(store, {{"code", "M"}, {"name", "M"}}, &err));
        QCOMPARE(err, QStringLiteral("Warehouse changes are disabled in All Branches mode."));
        QVERIFY(!db().deleteWarehouse(northStore, &err));
        QCOMPARE(err, QStringLiteral("Warehouse changes are disabled in All Branches mode."));
        QCOMPARE(db().addWarehouse({{"code", "Z"}, {"name", "Z"}}, &err), 0);
        QCOMPARE(err, QStringLiteral("Select an authorized branch before creating a warehouse."));
        QVERIFY(!db().adjustWarehouseStock(a, store, 1, &err));
        QCOMPARE(err, QStringLiteral("Stock cannot be changed while All Branches mode is active."));
        QCOMPARE(binQty(a, store), 4.0);

        // All Branches mode stays on while the user loses admin rights. The reads then give an
        // empty list or 0 instead of an error, and canAccessWarehouse is the call that explains
        // why.
        policy().adminLike = false;
        QVERIFY(db().getAllWarehouses(true).isEmpty());
        QCOMPARE(db().getWarehouseStock(a, store), 0.0);
        QVERIFY(!db().canAccessWarehouse(store, false, &err));
        QCOMPARE(err, QStringLiteral("All Branches warehouse access requires Owner/Admin permission."));
    }

    void binWritesNeedWarehouseMode()
    {
        const int a = newItem(QStringLiteral("Alpha"), QStringLiteral("A-1"), 4);
        QString err;
        // The id 1 stands for no warehouse made here. The message expected is the one about the
        // mode, so that check has to come before any complaint about the warehouse.
        QVERIFY(!db().adjustWarehouseStock(a, 1, 1, &err));
        QCOMPARE(err, QStringLiteral("Warehouse Management is disabled."));
        QVERIFY(!db().setWarehouseStock(a, 1, 1, &err));
        QCOMPARE(err, QStringLiteral("Warehouse Management is disabled."));

        QVERIFY(switchOn());
        const int store = db().getMainWarehouseId();
        // Sets the bin to 9 rather than adding 9 to the 4 it held, and the branch stock follows to
        // 9.
        QVERIFY(db().setWarehouseStock(a, store, 9, &err));
        QCOMPARE(branchQty(a, m_main), 9.0);
        // Taking 9.001 from 9 would leave -0.001, so even a very small shortfall is refused.
        QVERIFY(!db().adjustWarehouseStock(a, store, -9.001, &err));
        QCOMPARE(err, QStringLiteral("Insufficient stock."));
        const QList<QVariantMap> spread = db().getItemWarehouseStocks(a);
        QCOMPARE(spread.size(), 1);
        QCOMPARE(spread.first().value("qty").toDouble(), 9.0);
    }

    void consolidationMovesEverythingToMainStore()
    {
        const int a = newItem(QStringLiteral("Alpha"), QStringLiteral("A-1"), 10);
        QVERIFY(switchOn());
        const int store = db().getMainWarehouseId();
        QString err;
        const int east = db().addWarehouse({{"code", "EAST"}, {"name", "East"}}, &err);
        // createStockTransfer returns the transfer number, or an empty string on failure, so a
        // length above 0 means success. The bins now hold 4 in the Main Store and 6 in East.
        QVERIFY(db().createStockTransfer({{"from_warehouse_id", store}, {"to_warehouse_id", east}},
                                         {{{"item_id", a}, {"qty", 6}}}, &err)
                    .size() > 0);
        // Puts a serial straight into East, to check that consolidation moves serials along with
        // quantities.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id, warehouse_id) "
                                    "VALUES (?, 'S-E', 'In Stock', ?, ?)"),
                     {a, m_main, east}));

        policy().adminLike = false;
        policy().roleBranch = m_main;
        QVERIFY(!db().consolidateAllStockToMain(&err));
        QCOMPARE(err, QStringLiteral("Only the owner or an admin can consolidate warehouse stock."));
        QCOMPARE(binQty(a, east), 6.0);

        // A freshly built policy undoes both changes above at once, which gives the user admin
        // rights again.
        policy() = TestAccessPolicy();
        QVERIFY2(db().consolidateAllStockToMain(&err), qPrintable(err));
        // The Main Store's 4 and East's 6 make 10. The branch stock stays at 10 because goods only
        // change bins within the branch.
        QCOMPARE(binQty(a, store), 10.0);
        QCOMPARE(binQty(a, east), 0.0);
        QCOMPARE(branchQty(a, m_main), 10.0);
        QCOMPARE(scalar(QStringLiteral("SELECT warehouse_id FROM item_serials WHERE serial_no='S-E'")).toInt(), store);
    }

    void transferMovesStockInsideTheBranch()
    {
        const int a = newItem(QStringLiteral("Alpha"), QStringLiteral("A-1"), 10);
        // A stock of 1 is there to run short: a later transfer asks for 5.
        const int b = newItem(QStringLiteral("Beta"), QStringLiteral("B-1"), 1);
        QVERIFY(switchOn());
        const int store = db().getMainWarehouseId();
        QString err;
        const int east = db().addWarehouse({{"code", "EAST"}, {"name", "East"}}, &err);
        // Both serials sit in the source warehouse, but SN2 belongs to the north branch. The
        // transfer below names both, so the branch has to be checked as well as the warehouse.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id, warehouse_id) "
                                    "VALUES (?, 'SN1', 'In Stock', ?, ?), (?, 'SN2', 'In Stock', ?, ?)"),
                     {a, m_main, store, a, m_north, store}));

        // The header leaves out date, user and status on purpose; the checks on the saved header
        // below show what is filled in for them.
        const QString number = db().createStockTransfer(
            {{"from_warehouse_id", store}, {"to_warehouse_id", east}, {"notes", "restock"}},
            {{{"item_id", a}, {"qty", 3}, {"item_name", "Alpha"}, {"sku", "A-1"},
              {"serials", QStringList{"SN1", "SN2"}}}},
            &err);
        QCOMPARE(number, QStringLiteral("D-TRF-00001"));
        QCOMPARE(binQty(a, store), 7.0);
        QCOMPARE(binQty(a, east), 3.0);
        QCOMPARE(branchQty(a, m_main), 10.0);
        // Both legs are recorded, so each warehouse's movements add up to what it holds and
        // the branch's to its stock.
        const QString transferNote = QStringLiteral("Transfer D-TRF-00001: WH%1 \u2192 WH%2").arg(store).arg(east);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE movement='TRANSFER' AND qty=3 "
                                      "AND warehouse_id=? AND note=?"),
                       {east, transferNote}),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE movement='TRANSFER' AND qty=-3 "
                                      "AND warehouse_id=? AND note=?"),
                       {store, transferNote}),
                 1);
        // Only the serial of this branch in the source warehouse moves.
        QCOMPARE(scalar(QStringLiteral("SELECT warehouse_id FROM item_serials WHERE serial_no='SN1'")).toInt(), east);
        QCOMPARE(scalar(QStringLiteral("SELECT warehouse_id FROM item_serials WHERE serial_no='SN2'")).toInt(), store);

        const QVariantMap header = db().getStockTransfer(number);
        QCOMPARE(header.value("status").toString(), QStringLiteral("Completed"));
        QCOMPARE(header.value("created_by").toString(), QStringLiteral("Admin"));
        QCOMPARE(header.value("transfer_date").toString(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        QCOMPARE(header.value("to_name").toString(), QStringLiteral("East"));
        // Lines are looked up by the header's numeric id, while the header itself is fetched by
        // its transfer number.
        const QList<QVariantMap> lines = db().getStockTransferLines(header.value("id").toInt());
        QCOMPARE(lines.size(), 1);
        // The line keeps the serials as they were asked for, so SN2 is listed here although it
        // stayed where it was.
        QCOMPARE(lines.first().value("serials_json").toString(), QStringLiteral("[\"SN1\",\"SN2\"]"));

        // A bad second line takes the first one back with it.
        QVERIFY(db().createStockTransfer({{"from_warehouse_id", store}, {"to_warehouse_id", east}},
                                         {{{"item_id", a}, {"qty", 2}}, {{"item_id", b}, {"qty", 0}}}, &err)
                    .isEmpty());
        QCOMPARE(err, QStringLiteral("Invalid product or quantity in transfer line."));
        // Here the second line is valid but asks for 5 of Beta when 1 is there. Again the first
        // line's 2 of Alpha must not stay moved.
        QVERIFY(db().createStockTransfer({{"from_warehouse_id", store}, {"to_warehouse_id", east}},
                                         {{{"item_id", a}, {"qty", 2}}, {{"item_id", b}, {"qty", 5}}}, &err)
                    .isEmpty());
        // The refusal names the product, the source and the figures.
        const QString storeName = scalar(QStringLiteral("SELECT name FROM warehouses WHERE id=?"), {store}).toString();
        // The message adds the product's unit when it has one, so the expected text is built from
        // the same data. COALESCE turns a missing unit into an empty string, and amount() then
        // gives the bare figure.
        const QString unit = scalar(QStringLiteral("SELECT COALESCE(u.short_name,'') FROM items i LEFT JOIN units u "
                                                   "ON u.id=i.unit_id WHERE i.id=?"),
                                    {b})
                                 .toString();
        const auto amount = [&unit](const char* n) {
            return unit.isEmpty() ? QString::fromLatin1(n) : QStringLiteral("%1 %2").arg(QLatin1String(n), unit);
        };
        QCOMPARE(err, QStringLiteral("Not enough stock of Beta in %1: %2 available, %3 asked for.")
                          .arg(storeName, amount("1"), amount("5")));
        // Still 7, not 5 or 3: neither refused transfer took its 2 of Alpha. The counts that
        // follow show the same for the records, with one transfer and its two movements from the
        // successful call.
        QCOMPARE(binQty(a, store), 7.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_transfers")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE movement='TRANSFER'")), 2);

        QVERIFY(db().createStockTransfer({{"from_warehouse_id", store}, {"to_warehouse_id", store}},
                                         {{{"item_id", a}, {"qty", 1}}}, &err)
                    .isEmpty());
        QCOMPARE(err, QStringLiteral("Select different source and destination warehouses."));

        // The list keeps to the user's branch and takes the search text literally.
        QCOMPARE(db().getStockTransfers(QStringLiteral("rest"), {}, {}, 0, 5).size(), 1);
        QCOMPARE(db().getStockTransfers(QStringLiteral("re%k"), {}, {}, 0, 0).size(), 0);
        // The list, the header and the lines are each checked from the other branch, since knowing
        // a transfer's number or id must not be enough to read it.
        selectBranch(m_north);
        QVERIFY(db().getStockTransfers({}, {}, {}, 0, 0).isEmpty());
        QVERIFY(db().getStockTransfer(number).isEmpty());
        QVERIFY(db().getStockTransferLines(header.value("id").toInt()).isEmpty());
    }

    void stockReports()
    {
        // The last argument is the purchase price. The three items cover stock with a price, no
        // stock with a price, and, after the updates below, stock without a price.
        const int a = newItem(QStringLiteral("Alpha"), QStringLiteral("A-1"), 10, 2.5);
        const int b = newItem(QStringLiteral("Beta"), QStringLiteral("B-1"), 0, 4);
        // The underscore in the code is there for the searches below, where it must not act as a
        // wildcard.
        const int c = newItem(QStringLiteral("Gamma"), QStringLiteral("G_1"), 1, 1);
        QVERIFY(exec(QStringLiteral("UPDATE items SET min_stock=2 WHERE id IN (?, ?)"), {b, c}));
        // A missing price must count as 0 in the values, not turn the whole total into NULL.
        QVERIFY(exec(QStringLiteral("UPDATE item_branches SET purchase_price=NULL WHERE item_id=?"), {c}));
        QVERIFY(switchOn());
        const int store = db().getMainWarehouseId();
        QString err;
        const int east = db().addWarehouse({{"code", "EAST"}, {"name", "East"}}, &err);
        // Moves 4 of Alpha's 10, leaving 6 in the Main Store and 4 in East.
        QVERIFY(!db().createStockTransfer({{"from_warehouse_id", store}, {"to_warehouse_id", east}},
                                          {{{"item_id", a}, {"qty", 4}}}, &err)
                     .isEmpty());

        const QList<QVariantMap> list = db().getWarehouseStockList(0, {}, false);
        QCOMPARE(list.size(), 6); // three items in two warehouses, Main Store first
        QCOMPARE(list.at(0).value("warehouse_id").toInt(), store);
        QCOMPARE(list.at(0).value("qty").toDouble(), 6.0);
        // 6 in the bin at 2.5 each is 15.
        QCOMPARE(list.at(0).value("stock_value").toDouble(), 15.0);
        QCOMPARE(list.at(1).value("qty").toDouble(), 4.0);
        // "g_" finds Gamma through its code G_1, once for each warehouse, whatever the case. As a
        // wildcard, the "a_" below would match the start of Alpha, so its 0 rows show the
        // underscore is literal.
        QCOMPARE(db().getWarehouseStockList(0, QStringLiteral("g_"), false).size(), 2);
        QCOMPARE(db().getWarehouseStockList(0, QStringLiteral("a_"), false).size(), 0);
        QCOMPARE(db().getWarehouseLowStock(store).size(), 2); // Beta 0 and Gamma 1 against 2
        // East received Alpha alone, so Beta and Gamma are the two that are out of stock there.
        QCOMPARE(db().getWarehouseOutOfStock(east).size(), 2);

        const QVariantMap details = db().getWarehouseDetails(store);
        // Beta has nothing in the bin and is not counted. Quantity is 6 + 1 = 7, and value is 6 x
        // 2.5 plus Gamma's 1 at no price, which is 15.
        QCOMPARE(details.value("product_count").toInt(), 2);
        QCOMPARE(details.value("total_qty").toDouble(), 7.0);
        QCOMPARE(details.value("total_value").toDouble(), 15.0);

        const QList<QVariantMap> spread = db().getProductStockByWarehouse({}, 0, false);
        QCOMPARE(spread.size(), 3);
        for (const QVariantMap& row : spread) {
            const QVariantMap bins = row.value("warehouses").toMap();
            // Both warehouses appear for each product, even where it has no stock, so a reader of
            // the map finds a 0 rather than a missing key.
            QCOMPARE(bins.size(), 2);
            for (const int w : {store, east})
                QCOMPARE(bins.value(QString::number(w)).toDouble(),
                         db().getWarehouseStock(row.value("item_id").toInt(), w));
        }
        QCOMPARE(spread.at(0).value("total_stock").toDouble(), 10.0);
        QCOMPARE(spread.at(0).value("purchase_price").toDouble(), 2.5);
        QCOMPARE(spread.at(1).value("purchase_price").toDouble(), 0.0); // no stock: no price
        // With the last flag set, Beta drops out because its total is 0, leaving Alpha and Gamma.
        QCOMPARE(db().getProductStockByWarehouse({}, 0, true).size(), 2);
        // Up to two rows after skipping one: the full order is Alpha, Beta, Gamma, so the page
        // holds Beta and Gamma.
        const QList<QVariantMap> page = db().getProductStockByWarehouse({}, 0, false, 2, 1);
        QCOMPARE(page.size(), 2);
        QCOMPARE(page.at(0).value("item_id").toInt(), b);
        QCOMPARE(page.at(1).value("item_id").toInt(), c);
        // A name with letters outside ASCII is found in any case.
        QVERIFY(exec(QStringLiteral("UPDATE items SET name='Éclair' WHERE id=?"), {c}));
        QCOMPARE(db().getWarehouseStockList(0, QStringLiteral("ÉCLAIR"), false).size(), 2);
        QCOMPARE(db().getProductStockByWarehouse(QStringLiteral("éclair"), 0, false).size(), 1);

        // The selected branch is still the main one, but the user's role is now tied to the north
        // branch. Both reports come back empty, even when a warehouse id is given outright.
        policy().adminLike = false;
        policy().roleBranch = m_north;
        QVERIFY(db().getProductStockByWarehouse({}, 0, false).isEmpty());
        QVERIFY(db().getWarehouseStockList(store, {}, false).isEmpty());
    }
};

// Supplies the program's entry point for this class. The moc output is included after it because a
// Q_OBJECT class declared in a .cpp file has its generated code compiled in that same file.
ORVANE_TEST_GUILESS_MAIN(TstWarehouses)
#include "tst_warehouses.moc"
