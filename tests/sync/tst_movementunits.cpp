// The serial-numbered units a pulled stock movement brings into its branch or takes out of
// it: a role that is not sent purchases knows the units it may sell from the movements alone
// (without their cost), a unit this device holds keeps its state, and a movement's units stay
// on it here so that a record sent again still names them. The units a file of the last
// release bought go out once, on movements the other devices hold already. A unit an RMA case
// holds reads as the case's work on file says, whichever of the case and its movements came
// first.

#include "support/testmain.h"
#include "syncfixture.h"


#include "cloud/apiclient.h"
#include "core/rolecatalogue.h"
#include "data/repairs/rmacases.h"
#include "data/settings/permissioncheck.h"
#include "data/stock/movementunits.h"
#include "sync/pullapply.h"
#include "sync/pullapply_documents.h"
#include "sync/syncmanager.h"

#include <QJsonArray>
#include <QTest>

#include <memory>

using namespace SyncFixture;

class TstMovementUnits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pulledUnits_data();
    void pulledUnits();
    void olderUnitsGoOutOnce_data();
    void olderUnitsGoOutOnce();
    void repairCaseUnitsInAnyOrder_data();
    void repairCaseUnitsInAnyOrder();

private:
    std::unique_ptr<TestEnvironment> m_env;
    Business m_biz;
};

void TstMovementUnits::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_biz = SyncFixture::open();
    QVERIFY(m_biz.secondBranch > 0);
    SessionInfo::current().provider = QStringLiteral("php_api");
    ApiClient::instance().setToken(QStringLiteral("test-token"));
    QVERIFY(SyncManager::instance().initialize());
    PullApply::installCore();
    QString err;
    for (const char* sku : {"HX", "PLAIN"}) {
        const int id = DatabaseManager::instance().addItem({{QStringLiteral("name"), QLatin1String(sku)},
                                                            {QStringLiteral("sku"), QLatin1String(sku)},
                                                            {QStringLiteral("sale_price"), 100},
                                                            {QStringLiteral("track_serial"), qstrcmp(sku, "HX") == 0},
                                                            {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                                           {}, &err);
        QVERIFY2(id > 0, qPrintable(err));
    }
}

void TstMovementUnits::cleanup()
{
    PermissionCheck::install({});
    SessionInfo::current().role.clear();
    policy() = TestAccessPolicy();
    m_env.reset();
}

void TstMovementUnits::pulledUnits_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("sku");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("serials");
    // The unit's row before the pull ("status|branch code"), or empty for none.
    QTest::addColumn<QString>("before");
    // Its rows after ("status|cost|branch code", by id), "" for none.
    QTest::addColumn<QString>("after");
    // Why the movement is kept aside unwritten (a part of the reason), empty when it is applied.
    QTest::addColumn<QString>("parked");
    // The quantity it moves, when not one.
    QTest::addColumn<double>("qty");

    const QVariant one = QVariantList{QStringLiteral("IMEI-1")};
    QTest::newRow("bought, for a cashier") << "cashier" << "HX" << "IN" << one << "" << "In Stock|0.00|NORTH" << "" << 1.0;
    QTest::newRow("bought, for the owner") << "owner" << "HX" << "IN" << one << "" << "In Stock|30.00|NORTH" << "" << 1.0;
    QTest::newRow("sold here stays sold") << "cashier" << "HX" << "IN" << one << "Sold|NORTH" << "Sold|0.00|NORTH" << "" << 1.0;
    QTest::newRow("another spelling is the same unit")
        << "cashier" << "HX" << "IN" << QVariant(QVariantList{QStringLiteral("imei-1")}) << "Sold|NORTH"
        << "Sold|0.00|NORTH" << "" << 1.0;
    QTest::newRow("a purchase's deletion takes it out for a cashier")
        << "cashier" << "HX" << "OUT" << one << "In Stock|NORTH" << "" << "" << 1.0;
    QTest::newRow("the owner leaves it to the purchase's own records")
        << "owner" << "HX" << "OUT" << one << "In Stock|NORTH" << "In Stock|0.00|NORTH" << "" << 1.0;
    // Not this branch's to take out: the movement waits (a transfer of the unit may still
    // come), for the owner too, whose stock it would move.
    for (const char* role : {"cashier", "owner"})
        QTest::newRow(qPrintable(QStringLiteral("a unit of another branch stays, for the %1").arg(QLatin1String(role))))
            << role << "HX" << "OUT" << one << "In Stock|MAIN" << "In Stock|0.00|MAIN"
            << "is in stock in another branch here" << 1.0;
    QTest::newRow("numbers and maps name no unit")
        << "cashier" << "HX" << "IN" << QVariant(QVariantList{5, QVariantMap{{QStringLiteral("serial"), 1}}}) << ""
        << "" << "" << 1.0;
    QTest::newRow("a product not kept by serial has none") << "cashier" << "PLAIN" << "IN" << one << "" << ""
                                                           << "" << 1.0;
    // What no device sends: refused, its stock and its units not taken.
    for (const char* role : {"cashier", "owner"}) {
        const QString whose = QStringLiteral(", for the %1").arg(QLatin1String(role));
        QTest::newRow(qPrintable(QStringLiteral("a number holding a separator") + whose))
            << role << "HX" << "IN" << QVariant(QVariantList{QStringLiteral("IMEI-1,IMEI-9")}) << "" << ""
            << "cannot hold a comma" << 1.0;
        QTest::newRow(qPrintable(QStringLiteral("more units than it brings in") + whose))
            << role << "HX" << "IN"
            << QVariant(QVariantList{QStringLiteral("IMEI-1"), QStringLiteral("BULK-00001"), QStringLiteral("BULK-00002")})
            << "" << "" << "cannot name 3 serial numbers" << 1.0;
        QTest::newRow(qPrintable(QStringLiteral("a number longer than any unit's") + whose))
            << role << "HX" << "IN" << QVariant(QVariantList{QString(65, QLatin1Char('7'))}) << "" << ""
            << "at most 64 characters" << 1.0;
        QTest::newRow(qPrintable(QStringLiteral("nothing taken out names a unit") + whose))
            << role << "HX" << "OUT" << one << "In Stock|NORTH" << "In Stock|0.00|NORTH"
            << "cannot name 1 serial numbers" << 0.0;
    }
}

void TstMovementUnits::pulledUnits()
{
    QFETCH(QString, role);
    QFETCH(QString, sku);
    QFETCH(QString, kind);
    QFETCH(QVariant, serials);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, parked);
    QFETCH(double, qty);

    const int item = scalar(QStringLiteral("SELECT id FROM items WHERE sku=?"), {sku}).toInt();
    if (!before.isEmpty()) {
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) VALUES "
                                    "(?, 'IMEI-1', ?, (SELECT id FROM branches WHERE code=?))"),
                     {item, before.section(QLatin1Char('|'), 0, 0), before.section(QLatin1Char('|'), 1, 1)}));
    }
    // The member as the roles service installs it: its rights, its role, not an admin.
    SessionInfo::current().role = role;
    policy().adminLike = role == QLatin1String("owner");
    const QVariantMap rights = RoleCatalogue::defaultPermissions(role);
    PermissionCheck::install([rights, role](const QString& key) {
        return role == QLatin1String("owner") || rights.value(key).toBool();
    });

    const QVariantMap movement{{QStringLiteral("firestore_id"), QStringLiteral("movement_units_1")},
                               {QStringLiteral("item_sku"), sku},
                               {QStringLiteral("movement"), kind},
                               {QStringLiteral("qty"), kind == QLatin1String("IN") ? qty : -qty},
                               {QStringLiteral("unit_cost"), 30},
                               {QStringLiteral("note"), QStringLiteral("PUR-1")},
                               {QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")},
                               {QStringLiteral("serials"), serials}};
    const QList<QVariantMap> handedIn{movement};
    const QString assignedNorth = QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE item_id=? AND "
                                                 "branch_id=(SELECT id FROM branches WHERE code='NORTH')");
    const int assigned = count(assignedNorth, {item});
    const bool applied =
        SyncManager::instance().pullRemoteRecords(QStringLiteral("stock_movements"), QStringLiteral("biz1"), &handedIn);
    const QString reason = SyncManager::instance().lastSyncError();
    QVERIFY2(applied == parked.isEmpty(), qPrintable(reason));
    QVERIFY2(reason.contains(parked), qPrintable(reason));

    QStringList rows;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT s.status || '|' || printf('%.2f', COALESCE(s.purchase_cost,0)) || '|' || b.code "
                             "FROM item_serials s JOIN branches b ON b.id=s.branch_id WHERE s.item_id=? ORDER BY s.id"));
    q.addBindValue(item);
    QVERIFY(q.exec());
    while (q.next())
        rows << q.value(0).toString();
    QCOMPARE(rows.join(QLatin1Char(',')), after);
    if (!parked.isEmpty()) {
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE firestore_id='movement_units_1'")), 0);
        // Nor does the product become the branch's: a movement kept aside leaves nothing behind.
        QCOMPARE(count(assignedNorth, {item}), assigned);
        return;
    }
    // The movement keeps what it named, for a record sent again from here.
    const QString kept = scalar(QStringLiteral("SELECT COALESCE(serials_json,'') FROM stock_movements WHERE "
                                               "firestore_id='movement_units_1'"))
                             .toString();
    QCOMPARE(kept, serials.toList().value(0).typeId() == QMetaType::QString
                       ? QStringLiteral("[\"%1\"]").arg(serials.toList().value(0).toString())
                       : QString());
}

void TstMovementUnits::olderUnitsGoOutOnce_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("sends");
    QTest::addColumn<bool>("lookingElsewhere");
    QTest::newRow("owner") << "owner" << true << false;
    // What goes is the movements as made, whatever branch the window shows.
    QTest::newRow("owner looking at the main branch") << "owner" << true << true;
    QTest::newRow("purchase manager") << "purchase_manager" << true << false;
    // Not sent the purchases: not hers to send; the file keeps them waiting.
    QTest::newRow("cashier") << "cashier" << false << false;
}

// Units in stock of a file of the last release: each goes on the movement that brought it in
// (by its document), else on the branch's latest movement of the item that went out under its
// sync id, so long as that movement names fewer units than it brought in; a unit a movement
// names already, a unit sold, a unit of a branch without such a movement, a unit no movement
// has room for, and a movement never sent stay as they are. Two items a step of one unit
// each: two steps, then nothing more.
void TstMovementUnits::olderUnitsGoOutOnce()
{
    QFETCH(QString, role);
    QFETCH(bool, sends);
    QFETCH(bool, lookingElsewhere);
    DatabaseManager& dm = DatabaseManager::instance();
    QString err;
    const int other = dm.addItem({{QStringLiteral("name"), QStringLiteral("HX2")},
                                  {QStringLiteral("sku"), QStringLiteral("HX2")},
                                  {QStringLiteral("sale_price"), 100},
                                  {QStringLiteral("track_serial"), 1},
                                  {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                 {}, &err);
    QVERIFY2(other > 0, qPrintable(err));
    const int hx = scalar(QStringLiteral("SELECT id FROM items WHERE sku='HX'")).toInt();
    const int north = m_biz.secondBranch;
    const auto movement = [&](int item, const QString& note, const QVariant& syncId, const QVariant& units,
                              double qty = 1) {
        return exec(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note, "
                                   "firestore_id, serials_json) VALUES (?,?,?,30,'IN',?,?,?)"),
                    {item, north, qty, note, syncId, units});
    };
    const QVariant none;
    QVERIFY(movement(hx, QStringLiteral("PUR-1"), QStringLiteral("mv-1"), none));
    QVERIFY(movement(hx, QStringLiteral("PUR-2"), QStringLiteral("mv-2"), QStringLiteral("[\"IMEI-3\"]"), 3));
    QVERIFY(movement(hx, QStringLiteral("PUR-3"), none, none));
    QVERIFY(movement(other, QStringLiteral("PUR-4"), QStringLiteral("mv-4"), none));
    const auto unit = [&](int item, const QString& serial, const QString& status, const QString& ref, int branch) {
        return exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, ref_note, branch_id) "
                                   "VALUES (?,?,?,?,?)"),
                    {item, serial, status, ref, branch});
    };
    QVERIFY(unit(hx, QStringLiteral("IMEI-1"), QStringLiteral("In Stock"), QStringLiteral("PUR-1"), north));
    QVERIFY(unit(hx, QStringLiteral("IMEI-2"), QStringLiteral("Sold"), QStringLiteral("PUR-1"), north));
    QVERIFY(unit(hx, QStringLiteral("imei-3"), QStringLiteral("In Stock"), QStringLiteral("PUR-2"), north));
    QVERIFY(unit(hx, QStringLiteral("IMEI-4"), QStringLiteral("In Stock"), QStringLiteral("PUR-3"), north));
    QVERIFY(unit(hx, QStringLiteral("IMEI-5"), QStringLiteral("In Stock"), QStringLiteral("Opening"), north));
    QVERIFY(unit(hx, QStringLiteral("IMEI-6"), QStringLiteral("In Stock"), QStringLiteral("PUR-1"), m_biz.mainBranch));
    QVERIFY(unit(hx, QStringLiteral("IMEI-7"), QStringLiteral("In Stock"), QStringLiteral("Opening"), north));
    QVERIFY(unit(other, QStringLiteral("B-1"), QStringLiteral("In Stock"), QStringLiteral("PUR-4"), north));
    QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
    MovementUnits::markOlderUnits(dm.database());

    // A member of the branch, or the owner of every branch.
    SessionInfo::current().role = role;
    policy().adminLike = role == QLatin1String("owner");
    policy().roleBranch = policy().adminLike ? 0 : north;
    const QVariantMap rights = RoleCatalogue::defaultPermissions(role);
    PermissionCheck::install([rights, role](const QString& key) {
        return role == QLatin1String("owner") || rights.value(key).toBool();
    });
    QVERIFY(BranchContext::instance().setCurrentBranch(lookingElsewhere ? m_biz.mainBranch : north));

    const auto carried = [] {
        return scalar(QStringLiteral("SELECT group_concat(COALESCE(firestore_id,'-') || '=' || COALESCE(serials_json,''), ' ') "
                                     "FROM (SELECT * FROM stock_movements WHERE note LIKE 'PUR-%' ORDER BY id)"))
            .toString();
    };
    const auto queued = [] {
        return scalar(QStringLiteral("SELECT group_concat(record_id || '=' || json_extract(payload, '$.serials'), ' ') "
                                     "FROM (SELECT * FROM sync_outbox WHERE record_type='stock_movement' ORDER BY id)"))
            .toString();
    };
    const QString untouched = carried();
    MovementUnits::Resent step = MovementUnits::sendOlderUnits(1);
    QVERIFY2(step.ok, qPrintable(step.error));
    if (!sends) {
        QCOMPARE(step.movements, 0);
        QCOMPARE(carried(), untouched);
        QCOMPARE(queued(), QString());
        QVERIFY(MovementUnits::olderUnitsWaiting(dm.database()));
        return;
    }
    QCOMPARE(step.movements, 2);
    QVERIFY(step.more);
    QCOMPARE(carried(), QStringLiteral("mv-1=[\"IMEI-1\"] mv-2=[\"IMEI-3\",\"IMEI-4\",\"IMEI-5\"] -= mv-4="));
    step = MovementUnits::sendOlderUnits(1);
    QVERIFY2(step.ok, qPrintable(step.error));
    QCOMPARE(step.movements, 1);
    QVERIFY(!step.more);
    QCOMPARE(carried(), QStringLiteral("mv-1=[\"IMEI-1\"] mv-2=[\"IMEI-3\",\"IMEI-4\",\"IMEI-5\"] -= "
                                       "mv-4=[\"B-1\"]"));
    // Each went out again under the sync id the other devices hold it by, with its units.
    QCOMPARE(queued(), QStringLiteral("mv-1=[\"IMEI-1\"] mv-2=[\"IMEI-3\",\"IMEI-4\",\"IMEI-5\"] mv-4=[\"B-1\"]"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note LIKE 'PUR-%'")), 4);
    QVERIFY(!MovementUnits::olderUnitsWaiting(dm.database()));
    step = MovementUnits::sendOlderUnits(250);
    QCOMPARE(step.movements, 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 3);
}

void TstMovementUnits::repairCaseUnitsInAnyOrder_data()
{
    QTest::addColumn<QString>("role");
    // What is handed in, in order: "case:<state>[:<supplier's unit state>]" a copy of the case
    // (its faulty unit IMEI-1 in that state, and the supplier's NEW-1, which the case put on
    // file; "main" there: a case of the main branch), "in|out@<second>:<state>" one of its movements of IMEI-1 made at that second,
    // carrying that state, "old@<second>" a movement of the last release, which names no unit,
    // "gone" the case's deletion.
    QTest::addColumn<QStringList>("records");
    // The units on file after ("serial:status", by serial).
    QTest::addColumn<QString>("after");
    // IMEI-1 was sold on S-1, and the case is its customer's.
    QTest::addColumn<bool>("sold");

    const QString away = QStringLiteral("IMEI-1:At Supplier");
    const QString back = QStringLiteral("IMEI-1:In Stock");
    QTest::newRow("sent, the case first") << "owner" << QStringList{"case:At Supplier", "out@1:At Supplier"} << away << false;
    QTest::newRow("sent, its movement first") << "owner" << QStringList{"out@1:At Supplier", "case:At Supplier"} << away << false;
    // The unit stays on file for a role that is not sent purchases, as the case holds it.
    QTest::newRow("sent, to a device not sent the case") << "cashier" << QStringList{"out@1:At Supplier"} << away << false;
    QTest::newRow("back, the case's copy before its movement")
        << "owner" << QStringList{"case:At Supplier", "out@1:At Supplier", "case:In Stock", "in@2:In Stock"} << back << false;
    QTest::newRow("back, its movement before the case's copy")
        << "owner" << QStringList{"out@1:At Supplier", "in@2:In Stock", "case:At Supplier", "case:In Stock"} << back << false;
    QTest::newRow("back, to a device not sent the case, its movements in turn")
        << "cashier" << QStringList{"in@2:In Stock", "out@1:At Supplier"} << back << false;
    QTest::newRow("sent again, to a device not sent the case")
        << "cashier" << QStringList{"out@1:At Supplier", "in@2:In Stock", "out@3:RMA"} << "IMEI-1:RMA" << false;
    // The supplier's unit handed straight on to the customer: no movement names it.
    QTest::newRow("replaced, the supplier's unit handed on")
        << "owner" << QStringList{"out@1:At Supplier", "case:Supplier Replaced:Sold"}
        << "IMEI-1:Supplier Replaced,NEW-1:Sold" << false;
    // Taken back: the case no longer names that unit, which leaves the register.
    QTest::newRow("replaced, then turned down")
        << "owner" << QStringList{"out@1:At Supplier", "case:Supplier Replaced:Sold", "case:Written Off"}
        << "IMEI-1:Written Off" << false;
    // The customer's unit the case took into the shop's stock (he was given another) is no
    // longer his sale's; one handed back to him is.
    QTest::newRow("a sold unit at the supplier, then in stock")
        << "owner" << QStringList{"case:At Supplier", "case:In Stock"} << back << true;
    QTest::newRow("a sold unit at the supplier, then back to its customer")
        << "owner" << QStringList{"case:At Supplier", "case:Sold"} << "IMEI-1:Sold" << true;
    // A case touches only its own branch's units ("main" names a case of the main branch).
    QTest::newRow("a case of another branch") << "owner" << QStringList{"case:At Supplier:main"} << back << false;
    // A case that moved no stock, deleted on its device: the unit reads as before it.
    QTest::newRow("a sold unit's case deleted")
        << "owner" << QStringList{"case:RMA", "gone"} << "IMEI-1:Sold" << true;
    QTest::newRow("the last release's movement moves no unit") << "cashier" << QStringList{"old@1"} << back << false;
    // Nor does a movement of the case with a state no case gives: the unit left stock, as
    // one taken out by a document she is not sent does.
    QTest::newRow("a state no case gives names nothing") << "cashier" << QStringList{"out@1:Lost"} << "" << false;
}

void TstMovementUnits::repairCaseUnitsInAnyOrder()
{
    QFETCH(QString, role);
    QFETCH(QStringList, records);
    QFETCH(QString, after);
    QFETCH(bool, sold);
    installPullAppliersDocuments();
    const int item = scalar(QStringLiteral("SELECT id FROM items WHERE sku='HX'")).toInt();
    QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, purchase_cost, ref_note, branch_id) "
                                "VALUES (?, 'IMEI-1', ?, 30, ?, (SELECT id FROM branches WHERE code='NORTH'))"),
                 {item, sold ? "Sold" : "In Stock", sold ? QVariant(QStringLiteral("S-1")) : QVariant()}));
    if (sold)
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, sale_date, branch_id) VALUES "
                                    "('S-1', 'Nasrin', '2026-02-01 10:00:00', (SELECT id FROM branches WHERE code='NORTH'))"))
                && exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, serial_no) "
                                       "VALUES ('S-1', ?, 'HX', 1, 100, 'IMEI-1')"),
                        {item}));
    SessionInfo::current().role = role;
    policy().adminLike = role == QLatin1String("owner");
    const QVariantMap rights = RoleCatalogue::defaultPermissions(role);
    PermissionCheck::install([rights, role](const QString& key) {
        return role == QLatin1String("owner") || rights.value(key).toBool();
    });

    const auto unitRow = [sold](const QString& serial, const QString& status, double qty, bool inserted) {
        return QVariantMap{{QStringLiteral("item_sku"), QStringLiteral("HX")},
                           {QStringLiteral("serial_no"), serial},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("net_qty"), qty},
                           {QStringLiteral("prior_status"), inserted ? QVariant() : QVariant(sold ? "Sold" : "In Stock")},
                           {QStringLiteral("inserted"), inserted ? 1 : 0}};
    };
    int made = 0;
    for (const QString& record : std::as_const(records)) {
        const QString kind = record.section(QLatin1Char(':'), 0, 0).section(QLatin1Char('@'), 0, 0);
        const QString state = record.section(QLatin1Char(':'), 1, 1);
        if (kind == QLatin1String("gone")) {
            bool branchKnown = false;
            QVERIFY(RmaCases::deleteRemoteCase(QStringLiteral("uuid-north|RMA-T-000001"), &branchKnown));
            continue;
        }
        QString type = QStringLiteral("stock_movements");
        QVariantMap row;
        if (kind == QLatin1String("case")) {
            type = QStringLiteral("rma_records");
            QVariantList units{unitRow(QStringLiteral("IMEI-1"), state, state == QLatin1String("In Stock") ? 0 : -1, false)};
            const QString supplierUnit = record.section(QLatin1Char(':'), 2, 2);
            if (!supplierUnit.isEmpty() && supplierUnit != QLatin1String("main"))
                units << unitRow(QStringLiteral("NEW-1"), supplierUnit, 0, true);
            row = {{QStringLiteral("rma_no"), QStringLiteral("RMA-T-000001")},
                   {QStringLiteral("branch_uuid"),
                    supplierUnit == QLatin1String("main") ? QStringLiteral("uuid-main") : QStringLiteral("uuid-north")},
                   {QStringLiteral("old_serial"), QStringLiteral("IMEI-1")},
                   {QStringLiteral("sku"), QStringLiteral("HX")},
                   {QStringLiteral("customer_status"), QStringLiteral("Pending")},
                   {QStringLiteral("sale_id"), sold ? QStringLiteral("S-1") : QString()},
                   {QStringLiteral("units"), units}};
        } else {
            const bool in = kind == QLatin1String("in");
            const QString second = record.section(QLatin1Char('@'), 1).section(QLatin1Char(':'), 0, 0);
            row = {{QStringLiteral("firestore_id"), QStringLiteral("rma_unit_move_%1").arg(++made)},
                   {QStringLiteral("item_sku"), QStringLiteral("HX")},
                   {QStringLiteral("movement"), QStringLiteral("RMA")},
                   {QStringLiteral("qty"), in ? 1 : -1},
                   {QStringLiteral("unit_cost"), 30},
                   {QStringLiteral("note"), QStringLiteral("RMA-T-000001 | IMEI-1 | %1").arg(in ? "back" : "out")},
                   {QStringLiteral("created_at"), QStringLiteral("2026-03-01 10:00:0%1").arg(second)},
                   {QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")}};
            if (kind != QLatin1String("old"))
                row.insert(QStringLiteral("serials"), QVariantList{QStringLiteral("IMEI-1")});
            if (!state.isEmpty())
                row.insert(QStringLiteral("unit_status"), state);
        }
        const QList<QVariantMap> handedIn{row};
        QVERIFY2(SyncManager::instance().pullRemoteRecords(type, QStringLiteral("biz1"), &handedIn),
                 qPrintable(record + QStringLiteral(": ") + SyncManager::instance().lastSyncError()));
    }

    QStringList rows;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT serial_no || ':' || status FROM item_serials WHERE item_id=? ORDER BY serial_no"));
    q.addBindValue(item);
    QVERIFY(q.exec());
    while (q.next())
        rows << q.value(0).toString();
    QCOMPARE(rows.join(QLatin1Char(',')), after);
}

ORVANE_TEST_GUILESS_MAIN(TstMovementUnits)
#include "tst_movementunits.moc"
