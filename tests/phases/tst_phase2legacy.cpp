// A file from before branch-owned inventory passes the inventory completion in one open:
// variant stock keyed by branch, pharmacy batch rows owned by their warehouse's branch,
// legacy batch valuation kept only where a branch's own records prove it, sale orders
// placed by agreeing evidence, and manufacturing numbers unique per branch.

#include "phasefixture.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QtTest>

#include <memory>

using namespace PhaseFixture;

namespace {

const QString kMarker = QStringLiteral("phase2_inventory_completion_version");

// Branch 1 is the main branch, 2 and 3 are active, 4 is inactive and 5 is deleted.
// Warehouse 3 belongs to branch 2, 4 to branch 3, 5 to branch 1, 6 to no branch.
bool createBranchesAndWarehouses()
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.createBranchTables() || !dm.addColumnIfMissing(QStringLiteral("warehouses"), QStringLiteral("branch_id"),
                                                          QStringLiteral("INTEGER NOT NULL DEFAULT 0")))
        return false;
    for (const QString& table : {QStringLiteral("sale_orders"), QStringLiteral("sales"), QStringLiteral("quotations"),
                                 QStringLiteral("item_serials"), QStringLiteral("account_transactions"),
                                 QStringLiteral("purchases")}) {
        if (!dm.addColumnIfMissing(table, QStringLiteral("branch_id"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")))
            return false;
    }
    // Rows written below carry the branch they had before the default-branch triggers
    // existed.
    if (!dropBranchDefaultTriggers())
        return false;
    QStringList statements;
    statements << QStringLiteral(
        "INSERT OR IGNORE INTO branches(id,business_id,branch_uuid,name,code,status,is_main,deleted_at) VALUES "
        "(1,'default','uuid-1','Main Branch','MAIN','Active',1,NULL),"
        "(2,'default','uuid-2','North','N','Active',0,NULL),"
        "(3,'default','uuid-3','South','S','Active',0,''),"
        "(4,'default','uuid-4','Old Town','OT','Inactive',0,NULL),"
        "(5,'default','uuid-5','Harbour','H','Active',0,'2024-01-01 10:00:00')");
    statements << QStringLiteral("INSERT INTO warehouses(id,code,name,branch_id) VALUES "
                                 "(3,'W3','North store',2),(4,'W4','South store',3),(5,'W5','Main store',1),"
                                 "(6,'W6','Unowned store',0)");
    return execAll(statements);
}

// Variant stock of the shape the variant module had before branches.
bool createLegacyVariantStock()
{
    return execAll({
        QStringLiteral("INSERT INTO items(id,item_code,name,sku) VALUES(1,'IT-1','Shirt','SKU-1'),"
                       "(2,'IT-2','Paracetamol','SKU-2')"),
        QStringLiteral("INSERT INTO item_variants(id,item_id,sku,size,color) VALUES(1,1,'SH-M-R','M','Red'),"
                       "(2,1,'SH-L-R','L','Red')"),
        QStringLiteral("DROP TABLE item_variant_stock"),
        QStringLiteral("CREATE TABLE item_variant_stock (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       "variant_id INTEGER NOT NULL,warehouse_id INTEGER NOT NULL DEFAULT 0,quantity REAL DEFAULT 0,"
                       "min_stock REAL DEFAULT 0,updated_at TEXT DEFAULT (datetime('now','localtime')),"
                       "UNIQUE(variant_id, warehouse_id),"
                       "FOREIGN KEY (variant_id) REFERENCES item_variants(id) ON DELETE CASCADE)"),
        // Warehouse 9 no longer exists; NULL quantities come from very old builds.
        QStringLiteral("INSERT INTO item_variant_stock(id,variant_id,warehouse_id,quantity,min_stock,updated_at) VALUES "
                       "(11,1,3,5,1,'2023-01-01 09:00:00'),(12,1,0,NULL,NULL,'2023-01-02 09:00:00'),"
                       "(13,2,9,7,0,'2023-01-03 09:00:00'),(14,2,4,2.5,2,'2023-01-04 09:00:00')"),
        QStringLiteral("DROP TABLE item_variant_branch_prices"),
    });
}

// Pharmacy batch tables without their branch column, and a ledger per batch.
bool createLegacyPharmacy()
{
    return execAll({
        QStringLiteral("DROP TABLE batch_warehouse_stock"),
        QStringLiteral("DROP TABLE medicine_batch_movements"),
        QStringLiteral("DROP TABLE sale_line_batches"),
        QStringLiteral("CREATE TABLE batch_warehouse_stock (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       "batch_id INTEGER NOT NULL,warehouse_id INTEGER NOT NULL,qty_good REAL NOT NULL DEFAULT 0,"
                       "qty_quarantine REAL NOT NULL DEFAULT 0,qty_damaged REAL NOT NULL DEFAULT 0,updated_at TEXT,"
                       "UNIQUE(batch_id, warehouse_id))"),
        QStringLiteral("CREATE TABLE medicine_batch_movements (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       "movement_uuid TEXT UNIQUE NOT NULL,batch_id INTEGER NOT NULL,item_id INTEGER NOT NULL,"
                       "warehouse_id INTEGER NOT NULL,movement_type TEXT NOT NULL,bucket TEXT NOT NULL DEFAULT 'good',"
                       "qty_delta REAL NOT NULL,unit_cost REAL DEFAULT 0,unit_price REAL DEFAULT 0,ref_type TEXT,ref_id TEXT,"
                       "created_at TEXT)"),
        QStringLiteral("CREATE TABLE sale_line_batches (id INTEGER PRIMARY KEY AUTOINCREMENT,uuid TEXT UNIQUE NOT NULL,"
                       "sale_id TEXT NOT NULL,item_id INTEGER NOT NULL,batch_id INTEGER NOT NULL,"
                       "warehouse_id INTEGER NOT NULL,qty REAL NOT NULL)"),
        QStringLiteral("DELETE FROM medicine_batch_branch_prices"),
        QStringLiteral("INSERT INTO medicine_batches(id,uuid,item_id,batch_no,expiry_date) VALUES "
                       "(1,'b1',2,'B1','2030-01-01'),(2,'b2',2,'B2','2030-01-01'),(3,'b3',2,'B3','2030-01-01'),"
                       "(4,'b4',2,'B4','2030-01-01'),(5,'b5',2,'B5','2030-01-01'),(6,'b6',2,'B6','2030-01-01'),"
                       "(7,'b7',2,'B7','2030-01-01')"),
        // Batch 1 lies in branches 2 and 3; batch 6 only in the unowned warehouse.
        QStringLiteral("INSERT INTO batch_warehouse_stock(id,batch_id,warehouse_id,qty_good) VALUES "
                       "(1,1,3,10),(2,1,4,4),(3,2,3,10),(4,3,3,10),(5,4,3,5),(6,5,3,0),(7,6,6,8),(8,7,3,3),(9,2,4,1)"),
        QStringLiteral("INSERT INTO medicine_batch_movements(movement_uuid,batch_id,item_id,warehouse_id,movement_type,"
                       "bucket,qty_delta,unit_cost) VALUES "
                       // Batch 1, branch 2: 10 units worth 840; branch 3: 4 units at 100, and
                       // quarantine stock that does not count.
                       "('m1',1,2,3,'purchase','good',6,80),('m2',1,2,3,'purchase','good',4,90),"
                       "('m3',1,2,4,'purchase','good',4,100),('m4',1,2,4,'purchase','quarantine',2,5),"
                       // Batch 2: the ledger is off by less than the tolerance.
                       "('m5',2,2,3,'purchase','good',9.99995,50),"
                       // Batch 3: the ledger misses a tenth of a unit.
                       "('m6',3,2,3,'purchase','good',9.9,60),"
                       // Batch 4: the quantities agree, but one cost is negative.
                       "('m7',4,2,3,'purchase','good',6,40),('m8',4,2,3,'adjust','good',-1,-3),"
                       // Batch 5: sold out.
                       "('m9',5,2,3,'purchase','good',3,10),('m10',5,2,3,'sale','good',-3,10),"
                       "('m11',6,2,6,'purchase','good',8,20),('m12',7,2,3,'purchase','good',3,60)"),
        QStringLiteral("INSERT INTO sale_line_batches(uuid,sale_id,item_id,batch_id,warehouse_id,qty) VALUES "
                       "('s1','S-2',2,1,4,1),('s2','S-2',2,6,6,1)"),
        QStringLiteral("INSERT INTO purchases(purchase_id,branch_id) VALUES('P-N1',2),('P-N2',2),('P-S1',3),"
                       "('P-S2',3),('P-N3',2),('P-N4',2),('P-N7',2)"),
        QStringLiteral("INSERT INTO purchase_lines(purchase_id,item_id,qty,batch_id,mrp) VALUES "
                       // Batch 1: branch 2 agrees to four decimals, branch 3 does not.
                       "('P-N1',2,6,1,120),('P-N2',2,4,1,120.00004),('P-S1',2,2,1,120),('P-S2',2,2,1,125),"
                       "('P-N3',2,10,3,130),('P-N4',2,6,4,150),('P-N4',2,1,4,0),('P-N7',2,3,7,70)"),
        // A price row kept from before: never overwritten.
        QStringLiteral("INSERT INTO medicine_batch_branch_prices(batch_id,branch_id,purchase_price,mrp) "
                       "VALUES(7,2,11,22)"),
    });
}

bool createLegacyOrders()
{
    return execAll({
        QStringLiteral("INSERT INTO sales(sale_id,branch_id) VALUES('S-2',2),('S-0',0)"),
        QStringLiteral("INSERT INTO quotations(quotation_id,branch_id) VALUES('Q-2',2),('Q-3',3)"),
        QStringLiteral("INSERT INTO item_serials(item_id,serial_no,status,ref_note,branch_id) VALUES "
                       "(1,'SN-1','Reserved','SO-1',2),(1,'SN-7','Reserved','SO-7',2),(1,'SN-10','Sold','SO-10',2)"),
        QStringLiteral("INSERT INTO accounts(id,name,account_type) VALUES(901,'Cash test','Asset')"),
        QStringLiteral("INSERT INTO account_transactions(account_id,reference,type,branch_id) VALUES "
                       "(901,'SO-2','Sale Order Advance',3),(901,'SO-4','Sale Order Advance',4),"
                       "(901,'SO-5','Sale Order Advance',5),(901,'SO-9','Sale Order Advance',2),"
                       "(901,'SO-3','Customer Payment',2)"),
        QStringLiteral("INSERT INTO sale_orders(order_id,converted_sale,source_quotation,branch_id) VALUES "
                       "('SO-1','S-2','Q-2',0),"   // sale, quotation and serial agree on 2
                       "('SO-2','S-2',NULL,0),"    // sale in 2, advance in 3
                       "('SO-3',NULL,NULL,0),"     // no evidence (a payment of another type)
                       "('SO-4',NULL,NULL,0),"     // advance in an inactive branch
                       "('SO-5',NULL,NULL,0),"     // advance in a deleted branch
                       "('SO-6','S-0','Q-3',0),"   // the sale has no branch; the quotation decides
                       "('SO-7','S-GONE',NULL,0)," // the sale is gone; the reservation decides
                       "('SO-8','S-2',NULL,3),"    // already placed
                       "('SO-9',NULL,NULL,0),"     // advance in 2
                       "('SO-10',NULL,NULL,0)"),   // a sold serial is no reservation
    });
}

// The manufacturing tables of an older build: numbers unique across the whole shop, a
// child table that cascades, and production without a branch column. They take the place
// of the ready file's own.
bool createLegacyManufacturing()
{
    QStringList triggers; // an older build marked no records for sync
    for (const char* table : {"mfg_production_materials", "mfg_production_outputs"})
        for (const char* event : {"ins", "upd", "del"})
            triggers << QStringLiteral("DROP TRIGGER IF EXISTS trg_%1_sync_%2").arg(QLatin1String(table), QLatin1String(event));
    // nor kept sums of the finished goods
    for (const char* event : {"ins", "upd", "del"})
        triggers << QStringLiteral("DROP TRIGGER IF EXISTS trg_mfg_finished_sums_out_%1").arg(QLatin1String(event));
    // nor kept month sums of the material returns
    for (const char* event : {"insert", "delete", "update"}) {
        triggers << QStringLiteral("DROP TRIGGER IF EXISTS trg_pms_mfg_purchase_returns_material_%1").arg(QLatin1String(event));
        for (const char* when : {"before", "after"})
            triggers << QStringLiteral("DROP TRIGGER IF EXISTS trg_pms_mfg_purchase_returns_moves_mfg_purchases_%1_%2")
                            .arg(QLatin1String(when), QLatin1String(event));
    }
    return execAll(triggers) && execAll({
        QStringLiteral("DROP TABLE IF EXISTS mfg_purchase_payments"),
        QStringLiteral("DROP TABLE IF EXISTS mfg_purchases"),
        QStringLiteral("DROP TABLE IF EXISTS mfg_productions"),
        QStringLiteral("DROP TABLE IF EXISTS mfg_purchase_items"),
        QStringLiteral("CREATE TABLE mfg_purchases (id INTEGER PRIMARY KEY AUTOINCREMENT,purchase_no TEXT UNIQUE NOT NULL,"
                       "supplier TEXT,total REAL DEFAULT 0,created_at TEXT DEFAULT (datetime('now','localtime')),"
                       "branch_id INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE INDEX idx_mfg_purchases_supplier ON mfg_purchases(supplier)"),
        QStringLiteral("CREATE TABLE mfg_purchase_payments (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       "purchase_id INTEGER NOT NULL REFERENCES mfg_purchases(id) ON DELETE CASCADE,amount REAL)"),
        QStringLiteral("CREATE TABLE mfg_productions (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       "production_no TEXT UNIQUE NOT NULL,qty REAL DEFAULT 0)"),
        QStringLiteral("CREATE TABLE mfg_purchase_items (id INTEGER PRIMARY KEY AUTOINCREMENT,purchase_no TEXT,"
                       "material TEXT,qty REAL DEFAULT 0)"),
        QStringLiteral("INSERT INTO mfg_purchases(id,purchase_no,supplier,total,created_at,branch_id) VALUES "
                       "(4,'MP-1','Mill',100,'2023-05-01 10:00:00',3),(9,'MP-2','Mill',50,'2023-05-02 10:00:00',0)"),
        QStringLiteral("INSERT INTO mfg_purchase_payments(purchase_id,amount) VALUES(4,60),(9,50)"),
        QStringLiteral("INSERT INTO mfg_productions(id,production_no,qty) VALUES(2,'PR-1',10),(3,'PR-2',5)"),
        QStringLiteral("INSERT INTO mfg_purchase_items(id,purchase_no,material,qty) VALUES "
                       "(1,'MP-1','Cotton',5),(2,'MP-2','Dye',1),(3,'MP-9','Thread',2)"),
    });
}

QList<QVariantList> rows(const QString& sql)
{
    QList<QVariantList> out;
    QSqlQuery q(db());
    if (!q.exec(sql)) {
        qWarning().noquote() << q.lastError().text() << sql;
        return out;
    }
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        out << row;
    }
    return out;
}

} // namespace

class TestPhase2Legacy : public QObject
{
    Q_OBJECT

private slots:
    // One legacy file, migrated once, serves the tests up to the variant stock test; the
    // tests after it build files of their own.
    void initTestCase();
    void cleanupTestCase() { m_env.reset(); }

    void batchRowsTakeTheirWarehouseBranch();
    void legacyValuation_data();
    void legacyValuation();
    void saleOrders_data();
    void saleOrders();
    void manufacturingNumbersArePerBranch();
    void variantStockIsKeyedByBranch();
    void purchaseItemsOfSeveralBranchesStayUnowned();
    void priceOfAMissingBranch_data();
    void priceOfAMissingBranch();
    void orphanedVariantStockFailsWhole();

private:
    // A new environment with a freshly opened file.
    bool freshFile();
    // Builds the legacy file and opens it; false when the open failed.
    bool openLegacy(const QStringList& extra = {});

    std::unique_ptr<TestEnvironment> m_env;
    int m_backupsBeforeLegacyOpen = 0;
};

void TestPhase2Legacy::initTestCase()
{
    QVERIFY(freshFile());
    QVERIFY2(openLegacy(), qPrintable(DatabaseManager::instance().lastError()));
}

bool TestPhase2Legacy::freshFile()
{
    m_env.reset();
    m_env = std::make_unique<TestEnvironment>();
    startBackupService();
    return TestEnvironment::openDatabase();
}

bool TestPhase2Legacy::openLegacy(const QStringList& extra)
{
    if (!createBranchesAndWarehouses() || !createLegacyVariantStock() || !createLegacyPharmacy()
        || !createLegacyOrders() || !createLegacyManufacturing() || !execAll(extra) || !setMarker(kMarker, QVariant()))
        return false;
    DatabaseManager::instance().close();
    m_backupsBeforeLegacyOpen = preMigrationBackups();
    return DatabaseManager::instance().open();
}

void TestPhase2Legacy::variantStockIsKeyedByBranch()
{
    QCOMPARE(marker(kMarker), QVariant(QStringLiteral("2")));
    QCOMPARE(preMigrationBackups(), m_backupsBeforeLegacyOpen + 1);

    const QList<QVariantList> expected = {
        {11, 1, 2, 3, 5.0, 1.0, QStringLiteral("2023-01-01 09:00:00")},
        {12, 1, 0, 0, 0.0, 0.0, QStringLiteral("2023-01-02 09:00:00")},
        {13, 2, 0, 9, 7.0, 0.0, QStringLiteral("2023-01-03 09:00:00")},
        {14, 2, 3, 4, 2.5, 2.0, QStringLiteral("2023-01-04 09:00:00")},
    };
    const QList<QVariantList> actual = rows(QStringLiteral(
        "SELECT id,variant_id,branch_id,warehouse_id,quantity,min_stock,updated_at FROM item_variant_stock ORDER BY id"));
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        for (int c = 0; c < expected[i].size(); ++c)
            QCOMPARE(actual[i][c].toString(), expected[i][c].toString());
    }
    // One row per variant, branch and warehouse.
    QVERIFY(exec(QStringLiteral("INSERT INTO item_variant_stock(variant_id,branch_id,warehouse_id) VALUES(1,3,3)")));
    QVERIFY(!exec(QStringLiteral("INSERT INTO item_variant_stock(variant_id,branch_id,warehouse_id) VALUES(1,2,3)")));
    // The keyed table has its own indexes and keeps the variant module's lookups.
    for (const char* index : {"idx_ivs_branch_wh", "idx_ivs_variant_branch", "idx_ivs_warehouse_branch",
                              "idx_ivs_variant", "idx_ivs_wh"})
        QVERIFY2(objectExists(QLatin1String(index)), index);
    QVERIFY(objectExists(QStringLiteral("item_variant_branch_prices")));
    QVERIFY(!objectExists(QStringLiteral("item_variant_stock_phase2_new")));

    // Nothing is left to do at the next open.
    DatabaseManager::instance().close();
    QVERIFY(TestEnvironment::openDatabase());
    const QStringList before = snapshot();
    const int backups = preMigrationBackups();
    DatabaseManager::instance().close();
    QVERIFY(TestEnvironment::openDatabase());
    QCOMPARE(preMigrationBackups(), backups);
    QCOMPARE(snapshot().filter(QStringLiteral("item_variant_stock")), before.filter(QStringLiteral("item_variant_stock")));
}

void TestPhase2Legacy::batchRowsTakeTheirWarehouseBranch()
{
    // Warehouse 3 -> branch 2, 4 -> 3, the unowned warehouse 6 -> 0.
    QCOMPARE(rows(QStringLiteral("SELECT warehouse_id,branch_id FROM batch_warehouse_stock ORDER BY id")),
             (QList<QVariantList>{{3, 2}, {4, 3}, {3, 2}, {3, 2}, {3, 2}, {3, 2}, {6, 0}, {3, 2}, {4, 3}}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements WHERE branch_id<>"
                                   "(SELECT COALESCE(w.branch_id,0) FROM warehouses w WHERE w.id=warehouse_id)"))
                 .toInt(),
             0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements WHERE branch_id=0")).toInt(), 1);
    QCOMPARE(rows(QStringLiteral("SELECT uuid,branch_id FROM sale_line_batches ORDER BY id")),
             (QList<QVariantList>{{QStringLiteral("s1"), 3}, {QStringLiteral("s2"), 0}}));
}

void TestPhase2Legacy::legacyValuation_data()
{
    QTest::addColumn<int>("batch");
    QTest::addColumn<int>("branch");
    QTest::addColumn<bool>("hasRow");
    QTest::addColumn<QVariant>("purchasePrice");
    QTest::addColumn<QVariant>("mrp");

    const QVariant null;
    QTest::newRow("weighted cost, near-equal MRPs") << 1 << 2 << true << QVariant(84.0) << QVariant(120.0);
    QTest::newRow("second branch of the batch, MRPs disagree") << 1 << 3 << true << QVariant(100.0) << null;
    QTest::newRow("ledger within tolerance") << 2 << 2 << true << QVariant(50.0) << null;
    QTest::newRow("ledger short by 0.1") << 3 << 2 << true << null << QVariant(130.0);
    QTest::newRow("negative unit cost") << 4 << 2 << true << null << QVariant(150.0);
    QTest::newRow("sold out, no MRP") << 5 << 2 << false << null << null;
    QTest::newRow("unowned warehouse") << 6 << 0 << false << null << null;
    QTest::newRow("existing row kept") << 7 << 2 << true << QVariant(11.0) << QVariant(22.0);
}

void TestPhase2Legacy::legacyValuation()
{
    QFETCH(int, batch);
    QFETCH(int, branch);
    QFETCH(bool, hasRow);
    QFETCH(QVariant, purchasePrice);
    QFETCH(QVariant, mrp);

    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_branch_prices WHERE batch_id=?"),
                    {batch}).toInt(),
             hasRow ? (batch == 1 ? 2 : 1) : 0);
    if (!hasRow)
        return;
    const QList<QVariantList> row = rows(
        QStringLiteral("SELECT purchase_price,mrp FROM medicine_batch_branch_prices WHERE batch_id=%1 AND branch_id=%2")
            .arg(batch)
            .arg(branch));
    QCOMPARE(row.size(), 1);
    QCOMPARE(row[0][0].isNull(), purchasePrice.isNull());
    QCOMPARE(row[0][1].isNull(), mrp.isNull());
    if (!purchasePrice.isNull())
        QVERIFY2(qFuzzyCompare(row[0][0].toDouble(), purchasePrice.toDouble()), qPrintable(row[0][0].toString()));
    if (!mrp.isNull())
        QCOMPARE(row[0][1].toDouble(), mrp.toDouble());
}

void TestPhase2Legacy::saleOrders_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("branch");
    QTest::newRow("sale, quotation and serial agree") << "SO-1" << 2;
    QTest::newRow("sale and advance disagree") << "SO-2" << 0;
    QTest::newRow("no evidence") << "SO-3" << 0;
    QTest::newRow("inactive branch") << "SO-4" << 0;
    QTest::newRow("deleted branch") << "SO-5" << 0;
    QTest::newRow("unowned sale, quotation decides") << "SO-6" << 3;
    QTest::newRow("missing sale, reservation decides") << "SO-7" << 2;
    QTest::newRow("already placed") << "SO-8" << 3;
    QTest::newRow("advance alone") << "SO-9" << 2;
    QTest::newRow("sold serial is no reservation") << "SO-10" << 0;
}

void TestPhase2Legacy::saleOrders()
{
    QFETCH(QString, order);
    QFETCH(int, branch);
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM sale_orders WHERE order_id=?"), {order}).toInt(), branch);
}

void TestPhase2Legacy::manufacturingNumbersArePerBranch()
{

    // Rows, ids and the child rows that cascade from a purchase are all still there.
    QCOMPARE(rows(QStringLiteral("SELECT id,purchase_no,supplier,total,created_at,branch_id FROM mfg_purchases "
                                 "ORDER BY id")),
             (QList<QVariantList>{{4, QStringLiteral("MP-1"), QStringLiteral("Mill"), 100.0,
                                   QStringLiteral("2023-05-01 10:00:00"), 3},
                                  {9, QStringLiteral("MP-2"), QStringLiteral("Mill"), 50.0,
                                   QStringLiteral("2023-05-02 10:00:00"), 0}}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_payments")).toInt(), 2);
    QVERIFY(objectExists(QStringLiteral("idx_mfg_purchases_supplier")));
    QCOMPARE(rows(QStringLiteral("SELECT id,production_no,branch_id FROM mfg_productions ORDER BY id")),
             (QList<QVariantList>{{2, QStringLiteral("PR-1"), 0}, {3, QStringLiteral("PR-2"), 0}}));

    // The same number in another branch is allowed, twice in one branch is not.
    QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchases(purchase_no,branch_id) VALUES('MP-1',1)")));
    QVERIFY(!exec(QStringLiteral("INSERT INTO mfg_purchases(purchase_no,branch_id) VALUES('MP-1',3)")));
    QVERIFY(exec(QStringLiteral("INSERT INTO mfg_productions(production_no,branch_id) VALUES('PR-1',2)")));
    QVERIFY(!exec(QStringLiteral("INSERT INTO mfg_productions(production_no,branch_id) VALUES('PR-1',2)")));

    // Items follow an unambiguous purchase; a purchase without a branch or no purchase
    // at all leaves them unowned.
    QCOMPARE(rows(QStringLiteral("SELECT id,branch_id FROM mfg_purchase_items ORDER BY id")),
             (QList<QVariantList>{{1, 3}, {2, 0}, {3, 0}}));
    QVERIFY(objectExists(QStringLiteral("idx_mfg_purchase_items_branch_no")));
}

void TestPhase2Legacy::purchaseItemsOfSeveralBranchesStayUnowned()
{
    // Without a shop-wide key, purchases of two branches may share a number.
    QVERIFY(freshFile());
    QVERIFY2(openLegacy({QStringLiteral("DROP TABLE mfg_purchase_payments"), QStringLiteral("DROP TABLE mfg_purchases"),
                         QStringLiteral("CREATE TABLE mfg_purchases (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                        "purchase_no TEXT NOT NULL,branch_id INTEGER NOT NULL DEFAULT 0)"),
                         QStringLiteral("INSERT INTO mfg_purchases(purchase_no,branch_id) VALUES('MP-1',1),('MP-1',2),"
                                        "('MP-2',3),('MP-2',0)")}),
             qPrintable(DatabaseManager::instance().lastError()));
    QCOMPARE(rows(QStringLiteral("SELECT purchase_no,branch_id FROM mfg_purchase_items ORDER BY id")),
             (QList<QVariantList>{{QStringLiteral("MP-1"), 0}, {QStringLiteral("MP-2"), 3},
                                  {QStringLiteral("MP-9"), 0}}));
    QVERIFY(objectExists(QStringLiteral("uq_mfg_purchases_branch_no")));
}

void TestPhase2Legacy::priceOfAMissingBranch_data()
{
    QTest::addColumn<QString>("mrp");
    QTest::addColumn<bool>("opens");
    QTest::newRow("a value is known") << "70" << false;
    QTest::newRow("nothing is known") << "0" << true;
}

// Stock in a warehouse of a branch that does not exist: a price row for it would refer to
// nothing, so the whole completion fails; with nothing to write it goes through.
void TestPhase2Legacy::priceOfAMissingBranch()
{
    QFETCH(QString, mrp);
    QFETCH(bool, opens);
    const QStringList extra = {
        QStringLiteral("INSERT INTO warehouses(id,code,name,branch_id) VALUES(8,'W8','Ghost store',99)"),
        QStringLiteral("INSERT INTO batch_warehouse_stock(batch_id,warehouse_id,qty_good) VALUES(6,8,1)"),
        QStringLiteral("INSERT INTO purchases(purchase_id,branch_id) VALUES('P-G',99)"),
        QStringLiteral("INSERT INTO purchase_lines(purchase_id,item_id,qty,batch_id,mrp) VALUES('P-G',2,1,6,%1)")
            .arg(mrp),
    };
    QVERIFY(freshFile());
    QVERIFY(createBranchesAndWarehouses() && createLegacyVariantStock() && createLegacyPharmacy()
            && createLegacyOrders() && createLegacyManufacturing() && execAll(extra) && setMarker(kMarker, QVariant()));
    const QStringList before = snapshot();

    QCOMPARE(DatabaseManager::instance().ensurePhase2InventoryCompletion(), opens);
    if (opens) {
        QCOMPARE(marker(kMarker), QVariant(QStringLiteral("2")));
        return;
    }
    QCOMPARE(DatabaseManager::instance().lastError(),
             QStringLiteral("Could not preserve verified legacy pharmacy valuation: FOREIGN KEY constraint failed"));
    QCOMPARE(snapshot(), before);
    // Enforcement is back on after the failed run.
    QCOMPARE(scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
}

// Stock of a variant that no longer exists cannot be keyed: the open fails and the file
// keeps its old shape, so nothing is lost.
void TestPhase2Legacy::orphanedVariantStockFailsWhole()
{
    QVERIFY(freshFile());
    QVERIFY(!openLegacy({QStringLiteral("PRAGMA foreign_keys=OFF"),
                         QStringLiteral("INSERT INTO item_variant_stock(id,variant_id,warehouse_id,quantity) "
                                        "VALUES(15,77,3,1)"),
                         QStringLiteral("PRAGMA foreign_keys=ON")}));
    QVERIFY(isFailure(DatabaseManager::instance().lastError(),
                      QStringLiteral("Could not migrate variant stock ownership: FOREIGN KEY constraint failed")));
    QVERIFY(!DatabaseManager::instance().isOpen());

    // The data layer's connection is closed; look at the file directly.
    const QString name = QStringLiteral("phase2_file_check");
    {
        QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        file.setDatabaseName(DatabaseManager::instance().databasePath());
        QVERIFY(file.open());
        const auto count = [&file](const QString& sql) {
            QSqlQuery q(file);
            return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
        };
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('item_variant_stock') "
                                      "WHERE name='branch_id'")),
                 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_variant_stock")), 5);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='phase2_inventory_completion_version'")),
                 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('mfg_productions') "
                                      "WHERE name='branch_id'")),
                 0);
        file.close();
    }
    QSqlDatabase::removeDatabase(name);
}

ORVANE_TEST_GUILESS_MAIN(TestPhase2Legacy)
#include "tst_phase2legacy.moc"
