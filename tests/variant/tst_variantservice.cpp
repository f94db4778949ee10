/*
 * Checks the variant service against a real database: creating variants and their codes, changing
 * their stock, resolving prices, merging pulled lists and building the product's sync record. Each
 * test starts with two branches, Main being current, and one product without stock, the tee,
 * assigned to Main. Tests call the service and then read the tables directly, so an answer of
 * success or failure is compared with what was stored. The running rule is that a product's branch
 * stock equals the total of its variants, and that a refused write leaves rows, movements and the
 * sync outbox as they were. The service, the database manager and the branch context are shared
 * instances, so branch mode, policy and database are set anew for every test.
 */
#include "support/testmain.h"
#include "variantfixture.h"

#include "data/dashboard/dashboardlists.h"
#include "data/transactionguard.h"

using namespace VariantFixture;
using Variant::VariantService;

class TstVariantService : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and before every row of a data-driven one, so
    // no row sees the stock or settings another row left behind.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        // Assigning a fresh TestPolicy undoes a test that ended with admin switched off, while the
        // address handed to BranchContext stays the same.
        m_policy = TestPolicy();
        BranchContext::setAccessPolicy(&m_policy);
        QVERIFY(BranchFixture::openDatabase());
        m_main = BranchFixture::addBranch(QStringLiteral("Main"), QStringLiteral("MAIN"), QStringLiteral("Active"), true,
                                          QStringLiteral("default"), QStringLiteral("uuid-main"));
        // The branch uuids are fixed here because pulled variants name their price branch by uuid;
        // remoteApply relies on uuid-main and uuid-dhaka leading to these two rows.
        m_other = BranchFixture::addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"), QStringLiteral("Active"),
                                           false, QStringLiteral("default"), QStringLiteral("uuid-dhaka"));
        QVERIFY(m_main > 0 && m_other > 0);
        BranchContext& ctx = BranchContext::instance();
        // Refreshed after both branches exist and before one is chosen, so the context can know
        // the branch it is switched to.
        ctx.refreshBranches();
        QVERIFY(ctx.setCurrentBranch(m_main));
        QCOMPARE(ctx.branchId(), m_main);
        m_tee = addProduct(100, QStringLiteral("tee"), QStringLiteral("ITM-100"));
        QVERIFY(m_tee > 0);
        QVERIFY(BranchFixture::assignItem(m_tee, m_main));
    }
    void cleanup()
    {
        // The context must not keep the address of a policy owned by this test object, so it is
        // cleared before the environment goes.
        BranchContext::setAccessPolicy(nullptr);
        m_env.reset();
    }

    // The size x colour matrix and the generated codes of the examples.
    void matrixAndCodes()
    {
        VariantService& vs = VariantService::instance();
        QString err;
        // Two sizes by two colours make 4 variants. The size is the outer loop and the colour the
        // inner one, which the ids show: S/Red, S/Blue, M/Red, M/Blue.
        QCOMPARE(vs.createVariantMatrix(m_tee, {QStringLiteral("S"), QStringLiteral("M")},
                                        {QStringLiteral("Red"), QStringLiteral("Blue")}, {}, &err),
                 4);
        QCOMPARE(err, QString());
        QVERIFY(vs.itemHasVariants(m_tee));
        QSqlQuery q(DatabaseManager::instance().database());
        QVERIFY(q.exec(QStringLiteral("SELECT size, color, sku, barcode, sale_price FROM item_variants "
                                      "WHERE item_id=100 ORDER BY id")));
        const QStringList expected{"S|Red|TEE-S-RED", "S|Blue|TEE-S-BLUE", "M|Red|TEE-M-RED", "M|Blue|TEE-M-BLUE"};
        QStringList got;
        QSet<QString> barcodes;
        while (q.next()) {
            got << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()}.join('|');
            // The barcodes are checked by shape and by being distinct, since their exact digits
            // depend on the product id and are pinned further down for small ids.
            QVERIFY(QRegularExpression(QStringLiteral("^\\d{12}$")).match(q.value(3).toString()).hasMatch());
            barcodes.insert(q.value(3).toString());
            QCOMPARE(q.value(4).toDouble(), 150.0); // the product's own price is the base price
        }
        QCOMPARE(got, expected);
        QCOMPARE(barcodes.size(), 4);
        // Existing combinations are skipped; a blank-padded size is the same size.
        QCOMPARE(vs.createVariantMatrix(m_tee, {QStringLiteral(" S "), QStringLiteral("L")},
                                        {QStringLiteral("Red"), QStringLiteral("Blue")}, {}, &err),
                 2);

        // SKU: the product's code, size and colour upper-cased; a clash takes "-1".
        QCOMPARE(vs.suggestVariantSku(m_tee, QStringLiteral("m"), QStringLiteral("Navy Blue")),
                 QStringLiteral("TEE-M-NAVY BLUE"));
        QVERIFY(vs.addVariant({{"item_id", m_tee}, {"size", "m"}, {"color", "Navy Blue"}}, &err) > 0);
        QCOMPARE(vs.suggestVariantSku(m_tee, QStringLiteral("m"), QStringLiteral("Navy Blue")),
                 QStringLiteral("TEE-M-NAVY BLUE-1"));

        // Without SKU and code the product id stands in.
        QCOMPARE(addProduct(42, QString(), QString()), 42);
        QVERIFY(BranchFixture::assignItem(42, m_main));
        const int red = vs.addVariant({{"item_id", 42}, {"color", "Red"}}, &err);
        QVERIFY2(red > 0, qPrintable(err));
        QCOMPARE(vs.getVariant(red).value("sku").toString(), QStringLiteral("P42-RED"));

        // Barcode: 12 digits from the product id, size and colour; a taken one moves on.
        QCOMPARE(addProduct(1, QStringLiteral("one"), QStringLiteral("ITM-1")), 1);
        QCOMPARE(addProduct(7, QStringLiteral("seven"), QStringLiteral("ITM-7")), 7);
        QVERIFY(BranchFixture::assignItem(1, m_main));
        // Leading zeros are part of the code, so it must be handled as text; as a number the 12
        // digits would be lost.
        QCOMPARE(vs.generateVariantBarcode(7, QString(), QString()), QStringLiteral("000007000021"));
        QCOMPARE(vs.generateVariantBarcode(1, QStringLiteral("M"), QString()), QStringLiteral("000031000170"));
        // No barcode is given, so the generated one is stored. Size " M " yields the same digits
        // as "M", which shows that the size is trimmed before the code is worked out, and the
        // given SKU is trimmed too.
        const int m = vs.addVariant({{"item_id", 1}, {"size", " M "}, {"sku", "  ONE-M  "}}, &err);
        QVERIFY2(m > 0, qPrintable(err));
        QCOMPARE(vs.getVariant(m).value("barcode").toString(), QStringLiteral("000031000170"));
        QCOMPARE(vs.getVariant(m).value("sku").toString(), QStringLiteral("ONE-M"));
        // Now that the variant holds 000031000170, the next free number is one higher:
        // 000031000171.
        QCOMPARE(vs.generateVariantBarcode(1, QStringLiteral("M"), QString()), QStringLiteral("000031000171"));
    }

    // Every stock change keeps the product's branch stock equal to its variants' total and
    // writes a movement only when it succeeds.
    void stockChanges_data()
    {
        // The situation names what stockChanges prepares before the call; an empty one means the
        // plain case in the current branch with warehouse 0. The figures before and after are
        // those of the one variant under test, not of the product.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<double>("before");
        QTest::addColumn<double>("delta");
        QTest::addColumn<QString>("error"); // empty: the change goes through
        QTest::addColumn<double>("after");

        const QString scope = QStringLiteral("Variant stock write requires an assigned product and authorized current branch.");
        const QString foreign = QStringLiteral("Warehouse does not belong to the current branch.");
        // No stock row exists for the variant in this case, so the change has to create it.
        QTest::newRow("+5 on a new row") << "" << 0.0 << 5.0 << "" << 5.0;
        QTest::newRow("-3 to 0") << "" << 3.0 << -3.0 << "" << 0.0;
        // The message prints the figure as it is held: 3 without decimals, 2.5 with them. A change
        // may empty the stock, as the row above does, but not take it below zero.
        QTest::newRow("-4 of 3 refused") << "" << 3.0 << -4.0 << "Insufficient variant stock (available: 3)" << 3.0;
        QTest::newRow("-3 of 2.5 refused") << "" << 2.5 << -3.0 << "Insufficient variant stock (available: 2.5)" << 2.5;
        QTest::newRow("another branch's warehouse") << "otherWarehouse" << 3.0 << 1.0 << foreign << 3.0;
        // An inactive warehouse of the right branch gets the same answer as one of another branch,
        // while a negative id has a message of its own.
        QTest::newRow("inactive warehouse") << "inactiveWarehouse" << 3.0 << 1.0 << foreign << 3.0;
        QTest::newRow("negative warehouse") << "negativeWarehouse" << 3.0 << 1.0 << "Invalid warehouse for variant stock."
                                            << 3.0;
        QTest::newRow("all branches, admin") << "allAdmin" << 3.0 << 1.0 << scope << 3.0;
        // The same mode gives two messages. An admin can still read the variant and is stopped at
        // the write; for a user without admin rights the variant cannot be read at all, as
        // recordRules also shows, so it counts as not found.
        QTest::newRow("all branches, not admin") << "allUser" << 3.0 << 1.0 << "Variant not found" << 3.0;
        QTest::newRow("product not assigned") << "unassigned" << 3.0 << 1.0 << scope << 3.0;
        // With the warehouse setting on, warehouse 0 is no longer accepted for a change, even for
        // stock that was booked there earlier.
        QTest::newRow("warehouses on, none given") << "warehousesNone" << 3.0 << -1.0
                                                   << "Select a warehouse belonging to this branch." << 3.0;
        // The 3 sit under warehouse 0 and the 1.5 go to WH-MAIN, so two stock rows add up to 4.5.
        QTest::newRow("warehouses on, own warehouse") << "warehousesOwn" << 3.0 << 1.5 << "" << 4.5;
    }

    void stockChanges()
    {
        QFETCH(QString, situation);
        QFETCH(double, before);
        QFETCH(double, delta);
        QFETCH(QString, error);
        QFETCH(double, after);
        VariantService& vs = VariantService::instance();
        QString err;
        const int id = vs.addVariant({{"item_id", m_tee}, {"size", "M"}, {"color", "Red"}}, &err);
        QVERIFY2(id > 0, qPrintable(err));
        // A sibling with its own stock, so the product figure is a real sum.
        const int sibling = vs.addVariant({{"item_id", m_tee}, {"size", "L"}, {"color", "Red"}}, &err);
        // The sibling's 2 must be in place before the situation is set up, because several
        // situations make every such write fail. It is the 2 added to the expected product figure
        // below.
        QVERIFY(vs.setVariantStock(sibling, 2, 0, &err));
        // Skipped for 0 so that the new-row case really starts without a stock row for this
        // variant.
        if (before > 0)
            QVERIFY2(vs.setVariantStock(id, before, 0, &err), qPrintable(err));

        int warehouse = 0;
        if (situation == QLatin1String("otherWarehouse"))
            warehouse = addWarehouse(QStringLiteral("WH-DHK"), m_other, true);
        else if (situation == QLatin1String("inactiveWarehouse"))
            warehouse = addWarehouse(QStringLiteral("WH-OLD"), m_main, false);
        else if (situation == QLatin1String("negativeWarehouse"))
            warehouse = -1;
        else if (situation == QLatin1String("allAdmin") || situation == QLatin1String("allUser"))
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        // Admin rights are dropped after the mode was switched on, so the switch itself is made
        // under the same policy in both cases.
        if (situation == QLatin1String("allUser"))
            m_policy.admin = false;
        // Only the assignment goes; the stock figures stay, and the checks below still expect 3 +
        // 2 = 5 for the product.
        if (situation == QLatin1String("unassigned"))
            QVERIFY(exec(QStringLiteral("DELETE FROM item_branches WHERE item_id=?"), {m_tee}));
        if (situation.startsWith(QLatin1String("warehouses"))) {
            // Turned on after the opening stock was booked, since that used warehouse 0, which the
            // setting rules out.
            QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','1')")));
            if (situation == QLatin1String("warehousesOwn"))
                warehouse = addWarehouse(QStringLiteral("WH-MAIN"), m_main, true);
        }

        const QString movements = QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE variant_id=?");
        const int movementsBefore = count(movements, {id});
        // The spy starts after the preparation, so the signals of the opening stock are not
        // counted. A refused change must send none.
        QSignalSpy spy(&vs, &VariantService::stockChanged);
        // Emptied so that the exact comparison below concerns this call alone and no text from the
        // preparation can be taken for its answer.
        err.clear();
        const bool ok = vs.adjustVariantStock(id, delta, warehouse, QStringLiteral("test"), 4.5, &err);
        QCOMPARE(err, error);
        QCOMPARE(ok, error.isEmpty());
        QCOMPARE(spy.count(), ok ? 1 : 0);

        // Summed over the warehouses of Main, because a change can land in another warehouse row
        // than the opening stock. COALESCE turns the case without rows into 0.
        const double rowQty = scalar(QStringLiteral("SELECT COALESCE(SUM(quantity),0) FROM item_variant_stock "
                                                    "WHERE variant_id=? AND branch_id=?"),
                                     {id, m_main})
                                  .toDouble();
        QCOMPARE(rowQty, after);
        // Two checks of one rule: first that the product's branch figure equals the variants'
        // total, then that both have the expected size. For +5 on a new row this is 5 + 2 = 7; for
        // the refused -4 of 3 it stays 3 + 2 = 5.
        QCOMPARE(branchQty(m_tee, m_main), variantTotal(m_tee, m_main));
        QCOMPARE(branchQty(m_tee, m_main), after + 2);
        // Compared with the count taken before, as the opening stock wrote a movement of its own.
        QCOMPARE(count(movements, {id}), movementsBefore + (ok ? 1 : 0));
        if (ok) {
            QSqlQuery q(DatabaseManager::instance().database());
            QVERIFY(q.exec(QStringLiteral("SELECT movement, qty, unit_cost, note, branch_id, warehouse_id, item_id "
                                          "FROM stock_movements ORDER BY id DESC LIMIT 1")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), delta > 0 ? QStringLiteral("IN") : QStringLiteral("OUT"));
            // The quantity keeps its sign: -3 is stored as OUT with -3, not with 3. Code that sums
            // movements can add them up without looking at the direction.
            QCOMPARE(q.value(1).toDouble(), delta);
            QCOMPARE(q.value(2).toDouble(), 4.5);
            QCOMPARE(q.value(3).toString(), QStringLiteral("test"));
            QCOMPARE(q.value(4).toInt(), m_main);
            QCOMPARE(q.value(5).toInt(), warehouse);
            QCOMPARE(q.value(6).toInt(), m_tee);
        }
    }

    // Setting writes the difference as one movement; the figure it already holds writes
    // nothing. Stock a product held before it had variants blocks variant changes.
    void setAndLegacyStock()
    {
        VariantService& vs = VariantService::instance();
        QString err;
        const int id = vs.addVariant({{"item_id", m_tee}, {"size", "S"}}, &err);
        QVERIFY(vs.setVariantStock(id, 2, 0, &err));
        // From 2 to 5 writes one IN movement of 3, the difference and not the new figure, with no
        // unit cost.
        QVERIFY(vs.setVariantStock(id, 5, 0, &err));
        QSqlQuery q(DatabaseManager::instance().database());
        QVERIFY(q.exec(QStringLiteral("SELECT movement, qty, note, unit_cost FROM stock_movements ORDER BY id DESC")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("IN"));
        QCOMPARE(q.value(1).toDouble(), 3.0);
        QCOMPARE(q.value(2).toString(), QStringLiteral("Stock set"));
        QCOMPARE(q.value(3).toDouble(), 0.0);
        const int movements = count(QStringLiteral("SELECT COUNT(*) FROM stock_movements"));
        // Setting 5 on a stock of 5 succeeds, but the difference is 0 and no movement may appear.
        QVERIFY(vs.setVariantStock(id, 5, 0, &err));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), movements);

        // A second product with 10 in the branch before it had variants.
        QCOMPARE(addProduct(200, QStringLiteral("jeans"), QStringLiteral("ITM-200")), 200);
        QVERIFY(BranchFixture::assignItem(200, m_main));
        QVERIFY(BranchFixture::setStock(200, m_main, 10));
        err.clear();
        // The product holds 10 while its variants would hold 0, so the first variant is refused.
        // Neither the row nor the flag may remain, or the 10 would belong to no size.
        QCOMPARE(vs.addVariant({{"item_id", 200}, {"size", "30"}}, &err), 0);
        QCOMPARE(err, QStringLiteral("Existing branch stock does not match variant stock. Review the legacy quantity "
                                     "before enabling variants."));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_variants WHERE item_id=200")), 0);
        QVERIFY(!vs.itemHasVariants(200));
        // Within the tolerance the figures agree.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_variants (item_id, sku, size) VALUES (200, 'J-28', '28')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO item_variant_stock (variant_id, branch_id, warehouse_id, quantity) "
                                    "SELECT id, ?, 0, 10.00005 FROM item_variants WHERE sku='J-28'"),
                     {m_main}));
        QVERIFY2(vs.setItemHasVariants(200, true, &err), qPrintable(err));
        QVERIFY(vs.itemHasVariants(200));
        // The matching variant is removed first, and the flag can then be switched off although
        // the product still holds its plain 10.
        QVERIFY(exec(QStringLiteral("DELETE FROM item_variants WHERE sku='J-28'")));
        QVERIFY(vs.setItemHasVariants(200, false, &err));
        // The flag switched on by hand (as an older copy may have it) still guards the stock.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_variants (item_id, sku, size) VALUES (200, 'J-30', '30')")));
        const int jeans = scalar(QStringLiteral("SELECT id FROM item_variants WHERE sku='J-30'")).toInt();
        // J-30 was inserted directly and holds 0 while the branch holds 10. Accepting +1 and
        // writing the total of 1 to the product would lose the 10, so the change is refused and
        // both figures stay.
        QVERIFY(!vs.adjustVariantStock(jeans, 1, 0, QString(), 0, &err));
        QCOMPARE(err, QStringLiteral("Branch product stock does not match variant stock; no legacy quantity was "
                                     "overwritten."));
        QCOMPARE(branchQty(200, m_main), 10.0);
        QCOMPARE(vs.variantStock(jeans, 0), 0.0);
    }

    // The product record's variant flag is written through the service's rule: a product
    // holding plain stock is not switched, and the whole edit or creation is refused.
    void productRecordSwitchesThroughTheRule()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const QString rule = QStringLiteral("Existing branch stock does not match variant stock. Review the legacy "
                                            "quantity before enabling variants.");
        QCOMPARE(addProduct(200, QStringLiteral("jeans"), QStringLiteral("ITM-200")), 200);
        QVERIFY(BranchFixture::assignItem(200, m_main));
        QVERIFY(BranchFixture::setStock(200, m_main, 10));
        QString err;
        // The name comes in the same call as the refused flag, so it tells whether the edit is
        // undone as a whole: the product must still be called "Product 200".
        QVERIFY(!db.updateItem(200, {{"name", "Jeans"}, {"has_variants", 1}}, &err));
        QCOMPARE(err, rule);
        QVERIFY(!VariantService::instance().itemHasVariants(200));
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM items WHERE id=200")).toString(), QStringLiteral("Product 200"));
        // Passing the flag as 0 is no switch, so the same product can be edited and its 10 are
        // left alone.
        QVERIFY2(db.updateItem(200, {{"name", "Jeans"}, {"has_variants", 0}}, &err), qPrintable(err));
        QCOMPARE(branchQty(200, m_main), 10.0);

        // Without plain stock the switch goes through, and back.
        QVERIFY2(db.updateItem(m_tee, {{"name", "Tee"}, {"has_variants", 1}}, &err), qPrintable(err));
        QVERIFY(VariantService::instance().itemHasVariants(m_tee));
        QVERIFY2(db.updateItem(m_tee, {{"name", "Tee"}, {"has_variants", 0}}, &err), qPrintable(err));
        QVERIFY(!VariantService::instance().itemHasVariants(m_tee));

        // A new product cannot be made variant-kept with an opening stock of its own.
        err.clear();
        // The opening quantity of 5 would be plain stock without a variant to hold it. The answer
        // is 0 and no item row is left, so the same SKU can be used again by the next call.
        QCOMPARE(db.addItem({{"name", "Chino"}, {"sku", "CH-1"}, {"has_variants", 1}, {"opening_qty", 5}}, {}, &err), 0);
        QCOMPARE(err, rule);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE sku='CH-1'")), 0);
        const int chino = db.addItem({{"name", "Chino"}, {"sku", "CH-1"}, {"has_variants", 1}}, {}, &err);
        QVERIFY2(chino > 0, qPrintable(err));
        QVERIFY(VariantService::instance().itemHasVariants(chino));
    }

    // Inside a caller's transaction a refused change undoes only itself; the caller can go
    // on, and its rollback takes every change with it.
    void outerTransaction()
    {
        VariantService& vs = VariantService::instance();
        QString err;
        const int id = vs.addVariant({{"item_id", m_tee}, {"size", "S"}, {"color", "Red"}}, &err);
        QVERIFY(id > 0);
        // Counted after the variant was created, because creating it may queue rows too; the
        // rollback has to return to exactly these figures.
        const int movements = count(QStringLiteral("SELECT COUNT(*) FROM stock_movements"));
        const int outbox = outboxRows();
        {
            // The service calls below run inside this open transaction, so none of them may commit
            // or roll back the whole of it.
            TransactionGuard tx(DatabaseManager::instance().database());
            QVERIFY(tx.isActive());
            QVERIFY2(vs.adjustVariantStock(id, 5, 0, QStringLiteral("in"), 0, &err), qPrintable(err));
            // Asking for 9 of 5 fails, but the 5 booked just before must survive. The next -1
            // proves it: 5 - 1 = 4, with two movements for the two changes that went through.
            QVERIFY(!vs.adjustVariantStock(id, -9, 0, QStringLiteral("out"), 0, &err));
            QCOMPARE(err, QStringLiteral("Insufficient variant stock (available: 5)"));
            QVERIFY2(vs.adjustVariantStock(id, -1, 0, QStringLiteral("out"), 0, &err), qPrintable(err));
            QCOMPARE(vs.variantStock(id, 0), 4.0);
            QCOMPARE(branchQty(m_tee, m_main), 4.0);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), movements + 2);
            // The queued sync rows belong to the same transaction as the stock, so they vanish
            // with it and no change is sent that did not happen.
            QVERIFY(outboxRows() > outbox);
            tx.rollback();
        }
        QCOMPARE(vs.variantStock(id, 0), 0.0);
        QCOMPARE(branchQty(m_tee, m_main), 0.0);
        // The stock row itself was created inside the transaction, so it is gone and not merely
        // back at 0.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_variant_stock")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), movements);
        QCOMPARE(outboxRows(), outbox);
        // The connection is free again for a change of its own.
        QVERIFY(vs.adjustVariantStock(id, 2, 0, QString(), 0, &err));
        QCOMPARE(branchQty(m_tee, m_main), 2.0);
    }

    // Each price: the variant's branch row, else the product's branch row, else the base
    // price; a stored 0 is a price.
    void priceResolution_data()
    {
        QTest::addColumn<QVariant>("variantBranch"); // null: no price in that row
        QTest::addColumn<QVariant>("productBranch");
        QTest::addColumn<double>("expected");
        // A null QVariant of type double is bound as SQL NULL. That is what separates "no price"
        // from a stored price of 0.
        const QVariant none(QMetaType::fromType<double>());
        QTest::newRow("variant branch row") << QVariant(90.0) << QVariant(120.0) << 90.0;
        // A check for a price above 0 in place of a check for NULL would wrongly fall through to
        // 120 here, and to 150 in the product's zero case.
        QTest::newRow("variant branch 0") << QVariant(0.0) << QVariant(120.0) << 0.0;
        QTest::newRow("product branch row") << none << QVariant(120.0) << 120.0;
        QTest::newRow("product branch 0") << none << QVariant(0.0) << 0.0;
        QTest::newRow("base price") << none << none << 150.0;
    }

    void priceResolution()
    {
        QFETCH(QVariant, variantBranch);
        QFETCH(QVariant, productBranch);
        QFETCH(double, expected);
        VariantService& vs = VariantService::instance();
        QString err;
        // The purchase price makes addVariant write a branch price row. Without that row the
        // UPDATE below would match nothing and the variant's branch price would never be set.
        const int id = vs.addVariant({{"item_id", m_tee}, {"size", "M"}, {"purchase_price", 77.0}}, &err);
        QVERIFY2(id > 0, qPrintable(err));
        QVERIFY(exec(QStringLiteral("UPDATE item_variant_branch_prices SET sale_price=? WHERE variant_id=?"),
                     {variantBranch, id}));
        // This reaches every branch row the product has at this point. Dhaka is assigned further
        // down, after it, so its row stays without prices. The purchase price of 1 differs from
        // both 77 and 100, so a wrong source is noticed.
        QVERIFY(exec(QStringLiteral("UPDATE item_branches SET sale_price=?, purchase_price=1 WHERE item_id=?"),
                     {productBranch, m_tee}));
        QCOMPARE(vs.getVariant(id).value("sale_price").toDouble(), expected);
        // The single read and the list must resolve prices alike, so both are asked.
        QCOMPARE(vs.variantsForItem(m_tee).value(0).value("sale_price").toDouble(), expected);
        // The purchase price set in the variant's branch row wins over the product's.
        QCOMPARE(vs.getVariant(id).value("purchase_price").toDouble(), 77.0);
        QCOMPARE(vs.getVariant(id).value("price_branch_uuid").toString(), QStringLiteral("uuid-main"));
        // The base prices stay the product's own.
        QCOMPARE(scalar(QStringLiteral("SELECT purchase_price FROM item_variants WHERE id=?"), {id}).toDouble(), 100.0);
        // Another branch has no rows of its own: the base price.
        QVERIFY(BranchFixture::assignItem(m_tee, m_other));
        // Main's rows hold prices, yet in Dhaka the answer is 150, so prices of one branch do not
        // leak into another.
        QVERIFY(BranchContext::instance().setCurrentBranch(m_other));
        QCOMPARE(vs.getVariant(id).value("sale_price").toDouble(), 150.0);
    }

    // Record writes are all or nothing.
    void failedWritesLeaveNothing()
    {
        VariantService& vs = VariantService::instance();
        QString err;
        // A price row the database refuses: the new variant, its flag and its outbox row go.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER refuse_price BEFORE INSERT ON item_variant_branch_prices "
                                    "BEGIN SELECT RAISE(ABORT, 'price refused'); END")));
        const int outbox = outboxRows();
        // The sale price is what forces an insert into the price table; without it the trigger
        // would not fire.
        QCOMPARE(vs.addVariant({{"item_id", m_tee}, {"size", "S"}, {"sale_price", 500}}, &err), 0);
        QVERIFY2(err.contains(QStringLiteral("price refused")), qPrintable(err));
        QVERIFY(!vs.itemHasVariants(m_tee));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_variants")), 0);
        QCOMPARE(outboxRows(), outbox);
        QVERIFY(exec(QStringLiteral("DROP TRIGGER refuse_price")));

        // A row update the database refuses keeps the stored branch prices.
        const int s = vs.addVariant({{"item_id", m_tee}, {"size", "S"}, {"sale_price", 500}}, &err);
        const int m = vs.addVariant({{"item_id", m_tee}, {"size", "M"}}, &err);
        QVERIFY(s > 0 && m > 0);
        const QString taken = vs.getVariant(s).value("sku").toString();
        // One call carries a SKU that S already has and a new price. The SKU breaks the unique
        // index, so the price of 999 must not be kept either: M still reads 150 and has no price
        // row.
        QVERIFY(!vs.updateVariant(m, {{"sku", taken}, {"sale_price", 999}}, &err));
        QVERIFY2(err.contains(QStringLiteral("UNIQUE")), qPrintable(err));
        QCOMPARE(vs.getVariant(m).value("sale_price").toDouble(), 150.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_variant_branch_prices WHERE variant_id=?"), {m}), 0);

        // A variant row that cannot go keeps its attributes and stock rows.
        QVERIFY(vs.setVariantAttribute(m, QStringLiteral("fabric"), QStringLiteral("cotton"), &err));
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER keep_variant BEFORE DELETE ON item_variants "
                                    "BEGIN SELECT RAISE(ABORT, 'kept'); END")));
        QVERIFY(!vs.hardDeleteVariant(m, &err));
        QVERIFY2(err.contains(QStringLiteral("kept")), qPrintable(err));
        QCOMPARE(vs.variantAttributes(m).value("fabric").toString(), QStringLiteral("cotton"));
        QVERIFY(exec(QStringLiteral("DROP TRIGGER keep_variant")));

        // A clean hard delete of the last active variant clears the flag.
        QVERIFY(vs.deleteVariant(s, &err));
        QVERIFY(vs.itemHasVariants(m_tee));
        QSignalSpy spy(&vs, &VariantService::variantChanged);
        QVERIFY2(vs.hardDeleteVariant(m, &err), qPrintable(err));
        // The inactive S row still exists, so the flag follows the active variants and not the
        // number of rows.
        QVERIFY(!vs.itemHasVariants(m_tee));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_variant_attributes")), 0);
        // One with history stays.
        QVERIFY(vs.adjustVariantStock(s, 1, 0, QString(), 0, &err));
        QVERIFY(!vs.hardDeleteVariant(s, &err));
        QCOMPARE(err, QStringLiteral("Variant has transaction history and cannot be permanently deleted. "
                                     "Deactivate it instead."));
    }

    // Record writes: the write guard and the details of update.
    void recordRules()
    {
        VariantService& vs = VariantService::instance();
        QString err;
        const int id = vs.addVariant({{"item_id", m_tee}, {"size", "S"}, {"attributes", QVariantMap{{"fit", "slim"}}}},
                                     &err);
        QVERIFY(id > 0);
        QCOMPARE(vs.getVariant(id).value("attributes").toMap().value("fit").toString(), QStringLiteral("slim"));
        // The same size with the same empty colour. An empty colour counts as a value here, so two
        // variants without colour still clash.
        QCOMPARE(vs.addVariant({{"item_id", m_tee}, {"size", "S"}}, &err), 0);
        QVERIFY2(err.contains(QStringLiteral("UNIQUE")), qPrintable(err));
        // An empty map fails with a message, but id 0 fails without one; the error is cleared in
        // between so that the second case can be seen.
        QVERIFY(!vs.updateVariant(id, {}, &err));
        QCOMPARE(err, QStringLiteral("Nothing to update"));
        err.clear();
        QVERIFY(!vs.updateVariant(0, {{"size", "M"}}, &err));
        QCOMPARE(err, QString());

        // A price alone touches only the branch row, and still queues the product.
        QVERIFY(exec(QStringLiteral("UPDATE item_variants SET updated_at='2000-01-01 00:00:00' WHERE id=?"), {id}));
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        QSignalSpy changed(&vs, &VariantService::variantChanged);
        QVERIFY(vs.updateVariant(id, {{"wholesale_price", 140}}, &err));
        QCOMPARE(scalar(QStringLiteral("SELECT updated_at FROM item_variants WHERE id=?"), {id}).toString(),
                 QStringLiteral("2000-01-01 00:00:00"));
        QCOMPARE(changed.count(), 1);
        // The queued record is the product's, under its code ITM-100: a variant has no record of
        // its own.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='product' AND record_id=?"),
                       {QStringLiteral("ITM-100")}),
                 1);
        err.clear();
        // A name of blanks counts as empty and is refused without a message.
        QVERIFY(!vs.setVariantAttribute(id, QStringLiteral("   "), QStringLiteral("x"), &err));
        QCOMPARE(err, QString());
        // Setting a name again replaces its value, so the map still has one entry.
        QVERIFY(vs.setVariantAttribute(id, QStringLiteral("fit"), QStringLiteral("loose"), &err));
        QCOMPARE(vs.variantAttributes(id), (QVariantMap{{"fit", "loose"}}));

        // Only a purchase price: the stored sale price stays, a first row keeps nulls.
        QVERIFY(vs.updateVariant(id, {{"purchase_price", 60}}, &err));
        QVERIFY(scalar(QStringLiteral("SELECT sale_price FROM item_variant_branch_prices WHERE variant_id=?"), {id})
                    .isNull());
        QCOMPARE(scalar(QStringLiteral("SELECT wholesale_price FROM item_variant_branch_prices WHERE variant_id=?"),
                        {id})
                     .toDouble(),
                 140.0);
        QVERIFY(vs.updateVariant(id, {{"sale_price", 210}}, &err));
        // The other way round: a purchase price of 65 must not wipe the sale price of 210 stored
        // by the call before.
        QVERIFY(vs.updateVariant(id, {{"purchase_price", 65}}, &err));
        QCOMPARE(vs.getVariant(id).value("sale_price").toDouble(), 210.0);
        QCOMPARE(vs.getVariant(id).value("purchase_price").toDouble(), 65.0);

        QCOMPARE(addProduct(300, QStringLiteral("cap"), QStringLiteral("ITM-300")), 300);
        // Product 300 has no assignment to Main, and this is also what the remote write at the end
        // of the test gets past.
        QCOMPARE(vs.addVariant({{"item_id", 300}}, &err), 0);
        QCOMPARE(err, QStringLiteral("Assign the product to the current branch before adding variants."));
        QCOMPARE(vs.addVariant({{"item_id", 0}}, &err), 0);
        QCOMPARE(err, QStringLiteral("item_id is required"));

        // Stock read in All Branches: every active branch, no other.
        QVERIFY(vs.adjustVariantStock(id, 3, 0, QString(), 0, &err));
        const int closed = BranchFixture::addBranch(QStringLiteral("Closed"), QStringLiteral("CLS"),
                                                    QStringLiteral("Inactive"));
        // Written directly, because the service changes stock in the current branch alone. The
        // amounts 3, 4 and 100 are chosen apart, so the sum tells which branches were counted.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_variant_stock (variant_id, branch_id, warehouse_id, quantity) "
                                    "VALUES (?,?,0,4), (?,?,0,100)"),
                     {id, m_other, id, closed}));
        // In Main alone the answer is 3. In All Branches it becomes 3 + 4 = 7, and 107 would mean
        // the inactive branch was counted.
        QCOMPARE(vs.getVariant(id).value("stock").toDouble(), 3.0);
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(vs.getVariant(id).value("stock").toDouble(), 7.0);
        QCOMPARE(vs.itemTotalVariantStock(m_tee, 0), 7.0);
        QCOMPARE(vs.addVariant({{"item_id", m_tee}, {"size", "XL"}}, &err), 0);
        QCOMPARE(err, QStringLiteral("All Branches mode is read-only."));
        QVERIFY(!vs.updateVariant(id, {{"size", "XL"}}, &err));
        QCOMPARE(err, QStringLiteral("All Branches mode is read-only."));
        // Reads in All Branches: the variant's own prices, stock of every active branch.
        QCOMPARE(vs.getVariant(id).value("sale_price").toDouble(), 150.0);
        QCOMPARE(vs.getVariant(id).value("price_branch_uuid").toString(), QString());
        // Without admin rights a read across all branches gives empty results, not an error.
        m_policy.admin = false;
        QVERIFY(vs.getVariant(id).isEmpty());
        QVERIFY(vs.variantsForItem(m_tee).isEmpty());
        m_policy.admin = true;
        {
            // While this guard lives, a write is taken as coming from sync. It passes although All
            // Branches mode is still on and product 300 is still not assigned, both of which
            // stopped local writes above.
            DatabaseManager::RemoteApplyGuard remote;
            QVERIFY2(vs.addVariant({{"item_id", 300}, {"size", "XL"}}, &err) > 0, qPrintable(err));
        }
    }

    // Look-ups by code, ordering and the matrix.
    void lookups()
    {
        VariantService& vs = VariantService::instance();
        QString err;
        // M has CODE-1 as its SKU and S has the same text as its barcode, so the look-up has to
        // choose between them. The barcode wins, which gives S, while the look-up by SKU alone
        // gives M.
        const int m = vs.addVariant({{"item_id", m_tee}, {"size", "M"}, {"sort_order", 2}, {"sku", "CODE-1"}}, &err);
        const int s = vs.addVariant({{"item_id", m_tee}, {"size", "S"}, {"sort_order", 1}, {"barcode", "CODE-1"}}, &err);
        const int l = vs.addVariant({{"item_id", m_tee}, {"size", "L"}, {"sort_order", 1}}, &err);
        QVERIFY(m > 0 && s > 0 && l > 0);
        QCOMPARE(vs.resolveBarcodeOrSku(QStringLiteral("  CODE-1 ")).value("id").toInt(), s);
        QCOMPARE(vs.getVariantBySku(QStringLiteral("CODE-1")).value("id").toInt(), m);
        QVERIFY(vs.resolveBarcodeOrSku(QStringLiteral("   ")).isEmpty());
        QStringList order;
        for (const QVariantMap& row : vs.variantsForItem(m_tee))
            order << row.value("size").toString();
        // L and S share sort order 1 and are then ordered by size; M comes last with 2, although
        // by size alone it would stand before S.
        QCOMPARE(order, (QStringList{"L", "S", "M"}));

        const int wh = addWarehouse(QStringLiteral("WH-A"), m_main, true);
        QVERIFY2(vs.adjustVariantStock(s, 4, 0, QString(), 0, &err), qPrintable(err));
        QVERIFY2(vs.adjustVariantStock(s, 3, wh, QString(), 0, &err), qPrintable(err));
        // S now holds 4 under warehouse 0 and 3 in WH-A. Asking for warehouse -1 adds up all of
        // them, a real id reads that one row.
        QCOMPARE(vs.variantStock(s, -1), 7.0);
        QCOMPARE(vs.variantStock(s, wh), 3.0);
        QVERIFY(vs.deleteVariant(s, &err));
        // The look-up by SKU skips inactive variants, but a read by id still finds the row, which
        // is how old documents can be shown and the variant switched on again.
        QVERIFY(vs.getVariantBySku(vs.getVariant(s).value("sku").toString()).isEmpty());
        QCOMPARE(vs.getVariant(s).value("is_active").toInt(), 0);
        QCOMPARE(vs.variantsForItem(m_tee, false).size(), 3);
        // The 7 pieces are still stored but do not count while S is inactive; switching it on
        // again brings them back below.
        QCOMPARE(vs.itemTotalVariantStock(m_tee, 0), 0.0);
        QVERIFY(vs.syncParentItemStock(m_tee, &err));
        QVERIFY(vs.updateVariant(s, {{"is_active", 1}}, &err));
        QCOMPARE(vs.itemTotalVariantStock(m_tee, 0), 7.0);
        const QVariantMap matrix = vs.variantMatrix(m_tee, wh);
        QCOMPARE(matrix.value("sizes").toStringList(), (QStringList{"L", "S", "M"}));
        // With no colours in use the list holds one empty name, not nothing, so the matrix still
        // has a column. The cell key is size, bar, colour, hence "S|".
        QCOMPARE(matrix.value("colors").toStringList(), QStringList{QString()});
        QCOMPARE(matrix.value("cells").toMap().value("S|").toMap().value("stock").toDouble(), 3.0);
        // For the matrix, warehouse 0 means all of them: 4 + 3 = 7, against 3 for WH-A alone.
        QCOMPARE(vs.variantMatrix(m_tee, 0).value("cells").toMap().value("S|").toMap().value("stock").toDouble(), 7.0);
    }

    // A pulled list merges into the product's own variants, the same however often it
    // comes, and never into another product's.
    void remoteApply()
    {
        VariantService& vs = VariantService::instance();
        QString err;
        // Another local product whose generated SKU happens to match a pulled one.
        QCOMPARE(addProduct(42, QString(), QString()), 42);
        QVERIFY(BranchFixture::assignItem(42, m_main));
        const int foreign = vs.addVariant({{"item_id", 42}, {"color", "Red"}}, &err);
        QCOMPARE(vs.getVariant(foreign).value("sku").toString(), QStringLiteral("P42-RED"));
        // Read before the pull, so that the other product's variant can be compared afterwards.
        const QVariantMap foreignBefore = vs.getVariant(foreign);

        // The product already has S/Red locally under another SKU.
        const int local = vs.addVariant({{"item_id", m_tee}, {"size", "S"}, {"color", "Red"}, {"sku", "OLD-S-RED"}}, &err);
        QVERIFY(local > 0);

        // Four cases in one list: a size and colour that exist here under another SKU, a SKU that
        // belongs to another product, an entry without SKU and with an unknown price branch, and
        // an empty entry that must make nothing. The id 9999 is the sender's and must not decide
        // which local row is meant.
        const QVariantList pulled{
            QVariantMap{{"sku", "TEE-S-RED"}, {"size", "S"}, {"color", "Red"}, {"barcode", "111"},
                        {"price_branch_uuid", "uuid-main"}, {"sale_price", 0.0}, {"id", 9999}},
            QVariantMap{{"sku", "P42-RED"}, {"size", ""}, {"color", "Red"}, {"is_active", 1}, {"min_stock", 2}},
            QVariantMap{{"size", "M"}, {"color", "Blue"}, {"price_branch_uuid", "uuid-nowhere"}, {"sale_price", 5.0}},
            QVariantMap{},
        };
        // Lists every variant with its branch prices in a fixed order. The LEFT JOIN keeps
        // variants without a price row, and ids are included, so a second pull that deleted and
        // made rows anew would show as a difference.
        const auto snapshot = [] {
            QStringList rows;
            QSqlQuery q(DatabaseManager::instance().database());
            q.exec(QStringLiteral("SELECT v.id, v.item_id, v.sku, v.barcode, v.size, v.color, v.is_active, v.min_stock, "
                                  "p.branch_id, p.sale_price FROM item_variants v LEFT JOIN item_variant_branch_prices p "
                                  "ON p.variant_id=v.id ORDER BY v.id, p.branch_id"));
            while (q.next()) {
                QStringList cols;
                for (int i = 0; i < 10; ++i)
                    cols << q.value(i).toString();
                rows << cols.join('|');
            }
            return rows;
        };
        DatabaseManager::instance().setRemoteSyncInProgress(true);
        // Lives to the end of the test, so every later write in it counts as remote too.
        DatabaseManager::RemoteApplyGuard remote;
        QSignalSpy spy(&vs, &VariantService::variantChanged);
        QVERIFY2(vs.applyRemoteVariants(m_tee, pulled, &err), qPrintable(err));
        const QStringList first = snapshot();
        // The same list again must change nothing. By now S/Red already has the pulled SKU, so
        // this time the entry can be found by its code as well.
        QVERIFY2(vs.applyRemoteVariants(m_tee, pulled, &err), qPrintable(err));
        QCOMPARE(snapshot(), first);
        DatabaseManager::instance().setRemoteSyncInProgress(false);

        // The local twin took the pulled SKU and barcode, and the main branch's price 0.
        const QVariantMap twin = vs.getVariant(local);
        QCOMPARE(twin.value("sku").toString(), QStringLiteral("TEE-S-RED"));
        QCOMPARE(twin.value("barcode").toString(), QStringLiteral("111"));
        // The pulled 0 is stored as Main's price; falling back to the base would give 150.
        QCOMPARE(twin.value("sale_price").toDouble(), 0.0);
        // The other product's variant is untouched; this product got its own Red.
        QCOMPARE(vs.getVariant(foreign).value("min_stock"), foreignBefore.value("min_stock"));
        QCOMPARE(vs.getVariant(foreign).value("item_id").toInt(), 42);
        // P42-RED is already used by product 42, yet the tee must have a Red without size as its
        // own row.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_variants WHERE item_id=? AND color='Red' AND size=''"),
                       {m_tee}),
                 1);
        // A branch this device does not know: applied without prices.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_variants WHERE item_id=? AND size='M'"), {m_tee}), 1);
        // S/Red, Red without size and M/Blue make 3, so the empty entry added nothing.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_variants WHERE item_id=?"), {m_tee}), 3);
        QVERIFY(spy.count() >= 2);

        // Prices for a branch the product is not assigned to here yet are kept (its assignment
        // may come in a later page), and the sizes are merged with them.
        const QVariantList otherBranch{QVariantMap{{"size", "S"}, {"color", "Red"}, {"sku", "TEE-S-RED"},
                                                   {"price_branch_uuid", "uuid-dhaka"}, {"sale_price", 1.0},
                                                   {"barcode", "222"}},
                                       QVariantMap{{"size", "XL"}, {"color", "Red"},
                                                   {"branch_prices", QVariantList{QVariantMap{{"branch_uuid", "uuid-dhaka"},
                                                                                              {"sale_price", 2.0}}}}}};
        {
            DatabaseManager::RemoteApplyGuard again;
            QVERIFY2(vs.applyRemoteVariants(m_tee, otherBranch, &err), qPrintable(err));
        }
        QCOMPARE(vs.getVariant(local).value("barcode").toString(), QStringLiteral("222"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_variants WHERE item_id=? AND size='XL'"), {m_tee}), 1);
        // One row for S/Red at 1.0 and one for XL/Red at 2.0, though the tee was never assigned to
        // Dhaka in this test.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_variant_branch_prices WHERE branch_id=?"), {m_other}), 2);
    }

    // The product's sync record carries its variants with this branch's prices, and the
    // list it carries merges back into the product.
    void productRecordCarriesVariants()
    {
        VariantService& vs = VariantService::instance();
        QString err;
        // S gets a price of 0 on purpose: the record has to carry it as a price and not drop it as
        // empty.
        const int s = vs.addVariant({{"item_id", m_tee}, {"size", "S"}, {"sale_price", 0.0}}, &err);
        const int m = vs.addVariant({{"item_id", m_tee}, {"size", "M"}}, &err);
        QVERIFY(s > 0 && m > 0);
        QVERIFY(vs.adjustVariantStock(s, 3, 0, QString(), 0, &err));
        QVERIFY(vs.deleteVariant(m, &err));
        // Each change queues the product again, so the newest outbox row is the one that reflects
        // all the writes above.
        const QString json = scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type='product' "
                                                   "ORDER BY id DESC LIMIT 1"))
                                 .toString();
        const QVariantList variants =
            QJsonDocument::fromJson(json.toUtf8()).object().toVariantMap().value("variants").toList();
        // The inactive M is in the record as well; left out, another device would not learn that
        // it was switched off.
        QCOMPARE(variants.size(), 2);
        // Ordered by sort order, then size: M before S.
        QCOMPARE(variants.first().toMap().value("is_active").toInt(), 0);
        const QVariantMap first = variants.last().toMap();
        QCOMPARE(first.value("sku").toString(), QStringLiteral("TEE-S"));
        QCOMPARE(first.value("sale_price").toDouble(), 0.0);
        QCOMPARE(first.value("price_branch_uuid").toString(), QStringLiteral("uuid-main"));
        const QVariantList prices = first.value("branch_prices").toList();
        QCOMPARE(prices.size(), 1);
        QCOMPARE(prices.first().toMap().value("branch_uuid").toString(), QStringLiteral("uuid-main"));
        QCOMPARE(prices.first().toMap().value("sale_price").toDouble(), 0.0);
        // Stock stays out of the variant list, so merging the list cannot overwrite the quantities
        // another device holds.
        QVERIFY(!first.contains("stock"));
        // The record is the same whatever branch the header shows, one the product is not
        // assigned to too.
        QVERIFY(BranchContext::instance().setCurrentBranch(m_other));
        // Turned into JSON text for the comparison, so that two lists are equal when their sent
        // form is equal, whatever number types the variants hold.
        const auto asJson = [](const QVariantList& list) { return QJsonDocument(QJsonArray::fromVariantList(list)).toJson(); };
        // Queued while Dhaka is current. The prices must still be those of Main, or switching the
        // header would send different records for an unchanged product.
        QVERIFY(DatabaseManager::instance().queueItemForSync(m_tee, QString()));
        const QString again = scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type='product' "
                                                    "ORDER BY id DESC LIMIT 1"))
                                  .toString();
        QCOMPARE(asJson(QJsonDocument::fromJson(again.toUtf8()).object().toVariantMap().value("variants").toList()),
                 asJson(variants));
        QVERIFY(BranchContext::instance().setCurrentBranch(m_main));

        // Local edits since then are put back by the pulled list; stock is left alone.
        QVERIFY(vs.updateVariant(s, {{"barcode", "X"}, {"sale_price", 9.0}}, &err));
        QVERIFY(vs.updateVariant(m, {{"is_active", 1}}, &err));
        {
            DatabaseManager::RemoteApplyGuard remote;
            QVERIFY2(vs.applyRemoteVariants(m_tee, variants, &err), qPrintable(err));
        }
        QCOMPARE(vs.getVariant(s).value("barcode"), first.value("barcode"));
        QCOMPARE(vs.getVariant(s).value("sale_price").toDouble(), 0.0);
        QCOMPARE(vs.getVariant(m).value("is_active").toInt(), 0);
        // The 3 pieces booked before the record was made are neither doubled nor cleared, and the
        // two rows are reused, not added to.
        QCOMPARE(vs.variantStock(s, 0), 3.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_variants")), 2);
    }

    // A size without an alert level of its own takes the product's: it reads so, and it is
    // counted low at or under it; one with its own keeps it. Only the own level travels.
    void sizeWithoutItsOwnLevelTakesTheProducts()
    {
        VariantService& vs = VariantService::instance();
        QString err;
        // The product's level of 2 is set before the variants are added; S is given none of its
        // own and M gets 4.
        QVERIFY(exec(QStringLiteral("UPDATE items SET min_stock=2 WHERE id=?"), {m_tee}));
        const int s = vs.addVariant({{"item_id", m_tee}, {"size", "S"}}, &err);
        const int m = vs.addVariant({{"item_id", m_tee}, {"size", "M"}, {"min_stock", 4.0}}, &err);
        QVERIFY2(s > 0 && m > 0, qPrintable(err));
        QVERIFY(vs.adjustVariantStock(s, 2, 0, QString(), 0, &err));
        QVERIFY(vs.adjustVariantStock(m, 5, 0, QString(), 0, &err));
        QCOMPARE(vs.getVariant(s).value("min_stock").toDouble(), 2.0);
        QCOMPARE(vs.getVariant(m).value("min_stock").toDouble(), 4.0);
        // The list, inactive rows included, must give the same levels as the single read.
        for (const QVariantMap& v : vs.variantsForItem(m_tee, false))
            QCOMPARE(v.value("min_stock").toDouble(), v.value("id").toInt() == s ? 2.0 : 4.0);
        // S holds 2, at the product's level: low. M holds 5, above its own 4.
        const QDate today = QDate::currentDate();
        // The level itself counts as low: S with 2 at level 2 is in, M with 5 at level 4 is not.
        // The fallback of -1 makes a missing figure fail instead of passing as 0.
        QCOMPARE(DashboardLists::apparelFigures(today, today).lowVariants.value_or(-1), 1);
        // S goes from 2 to 3, above its level, and drops out of the count.
        QVERIFY(vs.adjustVariantStock(s, 1, 0, QString(), 0, &err));
        QCOMPARE(DashboardLists::apparelFigures(today, today).lowVariants.value_or(-1), 0);

        const QString json = scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type='product' "
                                                   "ORDER BY id DESC LIMIT 1"))
                                 .toString();
        for (const QVariant& v : QJsonDocument::fromJson(json.toUtf8()).object().toVariantMap().value("variants").toList()) {
            const QVariantMap row = v.toMap();
            // S travels with 0, meaning no level of its own, and not with the 2 it reads here.
            // Sending 2 would turn the product's level into one of S's own on the receiving side,
            // and a later change of the product would no longer reach it.
            QCOMPARE(row.value("min_stock").toDouble(), row.value("size").toString() == QLatin1String("S") ? 0.0 : 4.0);
            QVERIFY(!row.contains("own_min_stock"));
        }
    }

    // A pulled line's variant is found by its SKU in any letter case, one at a time and a
    // slice's keys together: both read an index, not every variant of the shop.
    void pulledLinesFindTheirVariantByAnIndex_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariant>("bound");
        // Both statements prefer an active variant and then the lowest id, so a SKU that matches
        // several rows in different letter case still gives one fixed answer.
        QTest::newRow("one at a time")
            << QStringLiteral("SELECT id, item_id FROM item_variants WHERE sku=? COLLATE NOCASE "
                              "ORDER BY is_active DESC, id LIMIT 1")
            << QVariant(QStringLiteral("TEE-M-RED"));
        // The keys come as one JSON array, so a single statement serves the whole slice. The LEFT
        // JOIN returns a line for each key, with a NULL id where no variant matches.
        QTest::newRow("a slice's keys")
            << QStringLiteral("SELECT j.value, v.id FROM json_each(?1) j LEFT JOIN item_variants v ON v.id="
                              "(SELECT id FROM item_variants WHERE sku=j.value COLLATE NOCASE "
                              "ORDER BY is_active DESC, id LIMIT 1)")
            << QVariant(QStringLiteral("[\"TEE-M-RED\",\"tee-l-blue\"]"));
    }
    void pulledLinesFindTheirVariantByAnIndex()
    {
        QFETCH(QString, sql);
        QFETCH(QVariant, bound);
        QSqlQuery q(DatabaseManager::instance().database());
        // Only the plan is asked for, so no variants are needed and the bound codes need not
        // exist.
        QVERIFY(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql));
        q.addBindValue(bound);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QStringList plan;
        // Column 3 of SQLite's query plan holds the readable text of each step.
        while (q.next())
            plan << q.value(3).toString();
        const QString text = plan.join(QLatin1Char('\n'));
        // SQLite can use an index for this comparison only when the index has the same NOCASE
        // collation, so a plain index on sku would not do.
        QVERIFY2(text.contains(QStringLiteral("item_variants USING INDEX idx_iv_sku_nocase")), qPrintable(text));
        // Needed beside the check above, because a walk through the whole index also names it:
        // SQLite would report that as a SCAN using the index, not a SEARCH. Scanning the JSON keys
        // is fine and is not matched here.
        QVERIFY2(!text.contains(QStringLiteral("SCAN item_variants")), qPrintable(text));
    }

private:
    // Made anew in init and dropped in cleanup, so it is empty between tests.
    std::unique_ptr<TestEnvironment> m_env;
    // Kept as a member because BranchContext is given its address; tests change its admin field in
    // place and the context sees the change at once.
    TestPolicy m_policy;
    int m_main = 0;
    int m_other = 0;
    // The id of the tee, 100, whose code ITM-100 is also its record id in the outbox.
    int m_tee = 0;
};

ORVANE_TEST_GUILESS_MAIN(TstVariantService)
#include "tst_variantservice.moc"
