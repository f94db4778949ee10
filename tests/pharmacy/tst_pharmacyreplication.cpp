// Two devices of one business, each with its own database, replicate pharmacy stock and a
// medicine's details through the loopback cloud stand-in.

#include "../branch/branchfixture.h"
#include "support/fixturebasics.h"
#include "cloud/apiclienttestutil.h"
#include "support/testmain.h"

#include "data/settings/businessmode.h"
#include "pharmacy/pharmacycatalog.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacysync.h"

using namespace BranchFixture;
using Pharmacy::PharmacyService;

namespace {

// Both devices hand this same uuid to addBranch, so the branch keeps one identity even where its
// local row id differs.
const QString kBranchUuid = QStringLiteral("0b1c2d3e-0000-4000-8000-00000000a001");
const QString kEmail = QStringLiteral("twodevices@example.com");
const QString kPassword = QStringLiteral("password1");

using FixtureBasics::db;
using FixtureBasics::num;

// An SQL NULL, such as group_concat over no rows, comes back as an empty string.
QString text(const QString& sql, const QVariantList& binds = {})
{
    return scalar(sql, binds).toString();
}

} // namespace

class TstPharmacyReplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }
    // Qt Test calls this after a failed check too, so no environment is carried into the next
    // test.
    void cleanup() { m_env.reset(); }

    // The devices take turns in one process: replacing m_env gives a new database, while the
    // singletons are configured and signed in again.
    void twoDevicesReplicate()
    {
        // ---- Device A: a purchase, a sale and the medicine's details --------------------
        m_env = std::make_unique<TestEnvironment>();
        ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
        const ApiTest::Owner owner = ApiTest::registerOwner(kEmail, kPassword);
        QVERIFY(owner.businessId > 0);
        QVERIFY(setUpDevice(owner.businessId));
        const int napa = addNapa();
        QVERIFY(napa > 0);
        QString err;
        QVERIFY2(Pharmacy::MedicineCatalog(db()).save(
                     {{"item_id", napa}, {"name", "Napa"}, {"strength", "500 mg"},
                      {"generic_id", Pharmacy::Masters(db()).ensure(Pharmacy::Generic, QStringLiteral("Paracetamol"))},
                      {"mrp", 2.0}, {"unit_id", 0}, {"unit_mapping_status", "Unknown"}},
                     &err)
                     == napa,
                 qPrintable(err));

        PharmacyService& service = PharmacyService::instance();
        QVERIFY2(service.initialize(&err), qPrintable(err));
        Pharmacy::PurchaseReceipt receipt;
        receipt.purchaseId = QStringLiteral("PUR-1");
        receipt.itemId = napa;
        receipt.warehouseId = m_wh;
        receipt.batchNo = QStringLiteral("P1");
        receipt.expiryDate = QStringLiteral("2031-06-30");
        receipt.qty = 30;
        // Device B must later show this rate as the branch's purchase_price, 1.25.
        receipt.rate = 1.25;
        receipt.mrp = 2;
        QVERIFY2(service.makeEngine()->receivePurchase(receipt), qPrintable(service.makeEngine()->lastError()));
        // Sets the item's branch stock to the same 30 the batch received, before 4 are sold.
        QVERIFY(setStock(napa, m_branch, 30));
        Pharmacy::SaleIn sale;
        sale.lines << Pharmacy::SaleLineIn{napa, 4, 2, {}, {}};
        const QString saleId = service.sale(sale, &err);
        QVERIFY2(!saleId.isEmpty(), qPrintable(err));
        // The push has to finish while this database exists; pendingSync() at 0 shows nothing is
        // left behind before the environment goes.
        QVERIFY2(service.syncNow(&err), qPrintable(err));
        QCOMPARE(service.pendingSync(), 0);
        // Uuid and movement list are kept as plain strings because device A's database is gone by
        // the time device B's rows are compared with them.
        const QString batchUuid = text(QStringLiteral("SELECT uuid FROM medicine_batches"));
        const QString movements = movementList();
        // 30 received less 4 sold leaves 26.
        QCOMPARE(num(QStringLiteral("SELECT qty_good FROM batch_warehouse_stock")), 26.0);
        int movementsHeld = 0;
        const QJsonArray held = m_standin.command(QStringLiteral("pharmacy.records"),
                                                  {{"business_id", owner.businessId}})
                                    .value(QStringLiteral("records"))
                                    .toArray();
        for (const QJsonValue& r : held)
            movementsHeld += r.toObject().value(QStringLiteral("record_type")).toString() == "medicine_batch_movement";
        QCOMPARE(movementsHeld, 2);
        // Reset first: assigning a new environment over the old one would construct the second
        // before destroying the first.
        m_env.reset();

        // ---- Device B: the records arrive before the item; then the item comes ---------
        m_env = std::make_unique<TestEnvironment>();
        ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
        QVERIFY2(ApiClient::instance().login(kEmail, kPassword), qPrintable(ApiClient::instance().lastError()));
        QVERIFY(setUpDevice(owner.businessId));
        PharmacyService& other = PharmacyService::instance();
        // The sync succeeds although the item is unknown here; the records that need it are parked
        // in pharmacy_inbox_deferred.
        QVERIFY2(other.syncNow(&err), qPrintable(err));
        // A second object on the same database, used only to read how many records the service's
        // syncs have left waiting.
        Pharmacy::PharmacySync probe(db(), nullptr);
        QVERIFY(probe.deferredCount() >= 3); // the batch, both movements and the detail wait
        // With DISTINCT, several waiting rows give this one text only if they share the reason; a
        // second reason would be joined on after a comma and fail the comparison.
        QCOMPARE(text(QStringLiteral("SELECT group_concat(DISTINCT last_error) FROM pharmacy_inbox_deferred")),
                 QStringLiteral("item not synced yet"));

        // The id is this database's own, so the later load uses napaHere and not device A's napa.
        const int napaHere = addNapa();
        QVERIFY2(other.syncNow(&err), qPrintable(err));
        QCOMPARE(probe.deferredCount(), 0);
        QCOMPARE(text(QStringLiteral("SELECT uuid FROM medicine_batches")), batchUuid);
        // The store is found by its code, since row ids are local. No stock is set by hand on this
        // device, so the 26 comes from the replicated records.
        QCOMPARE(num(QStringLiteral("SELECT s.qty_good FROM batch_warehouse_stock s JOIN warehouses w ON "
                                    "w.id=s.warehouse_id WHERE w.code='W-MAIN'")),
                 26.0);
        QCOMPARE(movementList(), movements);
        QCOMPARE(num(QStringLiteral("SELECT purchase_price FROM medicine_batch_branch_prices")), 1.25);
        const QVariantMap loaded = Pharmacy::MedicineCatalog(db()).load(napaHere);
        QCOMPARE(loaded.value("strength").toString(), QStringLiteral("500 mg"));
        QCOMPARE(loaded.value("generic_name").toString(), QStringLiteral("Paracetamol"));
        QCOMPARE(loaded.value("mrp").toDouble(), 2.0);
        // Nothing applied here goes back out as a stock record.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox WHERE record_type LIKE 'medicine_batch%'"))
                     .toInt(),
                 0);

        // A movement delivered again changes nothing.
        const QString before = movementList();
        // Putting the cursor back to 0 makes the next sync fetch the records from the start again.
        QVERIFY(exec(QStringLiteral("UPDATE settings SET value='0' WHERE key='ph_sync_cursor'")));
        QVERIFY2(other.syncNow(&err), qPrintable(err));
        QCOMPARE(movementList(), before);
        // Summed over every warehouse: applying both movements twice would give 52.
        QCOMPARE(num(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock")), 26.0);
    }

    // The server's scripted conflict for a pushed movement becomes one open conflict row.
    void serverConflictIsRecorded()
    {
        m_env = std::make_unique<TestEnvironment>();
        ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
        const ApiTest::Owner owner = ApiTest::registerOwner(QStringLiteral("conflicts@example.com"), kPassword);
        QVERIFY(setUpDevice(owner.businessId));
        const int napa = addNapa();
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES('md-1',?)"), {napa}));
        PharmacyService& service = PharmacyService::instance();
        QString err;
        QVERIFY(service.initialize(&err));
        // Gives the sync a movement to push.
        QVERIFY(service.makeEngine()->openingStock(napa, m_wh, 3, 1, 2, QStringLiteral("C1"), QStringLiteral("2031-01-31")));
        // The uuids are the test's own, so finding the row by m-9 with a shortfall of 2 shows the
        // server's values are stored as sent.
        const QJsonObject conflict{{"batch_uuid", "b"}, {"bucket", "good"}, {"shortfall_qty", 2}, {"movement_uuid", "m-9"}};
        // Must be queued before syncNow, whose exchange it is meant to alter.
        m_standin.addFault({{"kind", "stock_conflict"}, {"conflict", conflict}});
        QVERIFY2(service.syncNow(&err), qPrintable(err));
        QCOMPARE(service.openStockConflicts(), 1);
        QCOMPARE(num(QStringLiteral("SELECT shortfall_qty FROM pharmacy_stock_conflicts WHERE movement_uuid='m-9'")), 2.0);
    }

private:
    // The business's main branch (the same identity on every device), its main store, and
    // the owner signed in locally as admin in a Pharmacy shop.
    bool setUpDevice(qint64 businessId)
    {
        if (!openDatabase())
            return false;
        m_branch = addBranch(QStringLiteral("Main"), QStringLiteral("MAIN"), QStringLiteral("Active"), true,
                             QString::number(businessId), kBranchUuid);
        const QString uid = QStringLiteral("owner");
        AuthManager::instance().setSession({{QStringLiteral("id"), uid}}, uid, QString::number(businessId),
                                           QStringLiteral("php_api"), false);
        RoleManager::instance().setCurrentEmployee(uid, QStringLiteral("admin"), 0);
        BranchContext::instance().refreshBranches();
        if (!BranchContext::instance().setCurrentBranch(m_branch))
            return false;
        if (!Pharmacy::setSettingValue(db(), QStringLiteral("business_mode"), QStringLiteral("Pharmacy")))
            return false;
        if (!exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES ('W-MAIN','Main',?,1)"),
                  {m_branch}))
            return false;
        // A missing row reads as 0, which the check below turns into failure.
        m_wh = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-MAIN'")).toInt();
        return m_wh > 0;
    }
    // The medicine as the shop's item sync would bring it: the same SKU on every device.
    int addNapa()
    {
        const int item = addItem(QStringLiteral("Napa"));
        if (!exec(QStringLiteral("UPDATE items SET sku='NAPA-500' WHERE id=?"), {item}) || !assignItem(item, m_branch))
            return 0;
        return item;
    }
    // Sorting by uuid makes lists from two databases comparable whatever order the rows were
    // inserted in. COALESCE matters because joining a NULL ref_id with || makes the whole text
    // NULL, and group_concat would silently drop that movement.
    static QString movementList()
    {
        return text(QStringLiteral("SELECT group_concat(x, '; ') FROM (SELECT movement_uuid || ' ' || movement_type || ' ' "
                                   "|| qty_delta || ' ' || COALESCE(ref_id,'') AS x FROM medicine_batch_movements "
                                   "ORDER BY movement_uuid)"));
    }

    // Declared before m_env, so it is destroyed after it.
    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    int m_branch = 0;
    int m_wh = 0;
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file.
ORVANE_TEST_GUILESS_MAIN(TstPharmacyReplication)
#include "tst_pharmacyreplication.moc"
