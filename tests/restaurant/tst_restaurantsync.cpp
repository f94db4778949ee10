/*
 * Plays both ends of the sync in one database. The service writes an order, the payload queued for
 * it is read from the outbox, the local copy is removed or the payload altered, and RestaurantSync
 * applies it as if it came from another device. The later tests take the sending side:
 * queueLocalChanges() and SyncPace::preparePushStep(), whose part number moves from manufacturing
 * records (1) to repaired sales (2) and on to 3. The database and the branch context are shared
 * state, so init() resets the data and tests that switch the branch switch it back.
 */
#include "restaurant/restaurantfixture.h"
#include "support/testmain.h"

#include "data/branches/branchcontext.h"
#include "restaurant/restaurantrecords.h"
#include "sync/mfgsync.h"
#include "sync/restaurantsync.h"
#include "sync/syncpace.h"

#include <QJsonDocument>
#include <QSet>

// Restaurant records between devices: what one device's writers queue is applied on another
// by the same keys, under the local rules (known statuses, closed orders stay closed, an
// order's copy meets the order here by its lines, records whose floor or table has not
// arrived do not land), and the sales the once-only repair corrected go out before a push.

namespace {

using namespace RestaurantFixture;

// Takes the newest queued row for the record. With no row, or a payload that is not a JSON object,
// the result is an empty map and not an error.
QVariantMap queuedPayload(const QString& type, const QString& recordId)
{
    return QJsonDocument::fromJson(scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type=? AND "
                                                         "record_id=? ORDER BY id DESC LIMIT 1"),
                                          {type, recordId})
                                       .toString()
                                       .toUtf8())
        .toVariant()
        .toMap();
}

// The column goes into the text because SQL cannot bind a column name; the uuid is bound. Looking
// up by uuid matters here, since an order that was forgotten and applied again may have another
// local id.
QVariant orderFieldOf(const QString& uuid, const QString& column)
{
    return scalar(QStringLiteral("SELECT %1 FROM rst_orders WHERE uuid=?").arg(column), {uuid});
}

// Removes the order as if this database were another device that never had it.
bool forgetOrder(const QString& uuid)
{
    // Lines go first: the subselect needs the order row to find their order_id. The outbox is left
    // alone, but tests take the payload before calling this.
    return exec(QStringLiteral("DELETE FROM rst_order_items WHERE order_id=(SELECT id FROM rst_orders WHERE uuid=?)"),
                {uuid})
        && exec(QStringLiteral("DELETE FROM rst_orders WHERE uuid=?"), {uuid});
}

// The manufacturing records waiting to go out, as "type|key|branch".
QStringList mfgPending()
{
    // Sorted by all three columns, so the list does not depend on the order in which records were
    // marked.
    QStringList out;
    QSqlQuery q(db());
    q.exec(QStringLiteral("SELECT record_type, natural_key, branch_id FROM mfg_sync_pending ORDER BY 1, 2, 3"));
    while (q.next())
        out << QStringLiteral("%1|%2|%3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    return out;
}

// The outbox's manufacturing rows past `afterId`: the payloads' record types and keys.
QStringList mfgQueuedSince(qint64 afterId)
{
    QStringList out;
    QSqlQuery q(db());
    // An underscore is a wildcard in LIKE, so it is escaped to match literally. The id must be
    // greater than the given one, so a value from lastOutboxId() leaves out everything queued up
    // to then.
    q.prepare(QStringLiteral("SELECT record_type, record_id FROM sync_outbox WHERE id>? AND record_type LIKE 'mfg\\_%' "
                             "ESCAPE '\\' ORDER BY id"));
    q.addBindValue(afterId);
    q.exec();
    while (q.next())
        out << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
    return out;
}

qint64 lastOutboxId()
{
    // MAX over an empty table is NULL; COALESCE makes it 0, which then lets every later row
    // through.
    return scalar(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM sync_outbox")).toLongLong();
}

} // namespace

// Records are applied by uuid, not by local id, so tests look ids up again after an order has been
// removed and has come back.
class TstRestaurantSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(rstSetUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init()
    {
        // Runs before each test function and each data row, so rows inserted by one case, such as
        // TAKEN-1, do not meet the next.
        QVERIFY(rstResetWithBooks());
    }

    // Device A's order reaches B whole, with its lines, table and kitchen state.
    void orderTravelsWithItsLines()
    {
        const int dish = menuItem(QStringLiteral("Kacchi"), 350);
        QString err;
        // Two lines of the same dish with different prices and VAT: they must arrive as two lines
        // and not be joined by item.
        const int id = rst().placeOrder({{QStringLiteral("table_id"), 3}, {QStringLiteral("persons"), 2}},
                                        {orderLine(dish, 2, 350, 5), orderLine(dish, 1, 100)}, &err);
        QVERIFY2(id > 0, qPrintable(err));
        const QString kot = rst().sendKot(id, QString(), &err);
        QVERIFY(!kot.isEmpty());
        const QString uuid = scalar(QStringLiteral("SELECT uuid FROM rst_orders WHERE id=?"), {id}).toString();
        // Placing the order and sending its ticket both change it, yet one order record is queued,
        // and its payload already carries the kitchen number checked below.
        QCOMPARE(outboxCount(Restaurant::Records::kOrderType), 1);
        const QVariantMap payload = queuedPayload(Restaurant::Records::kOrderType, uuid);
        const QString orderNo = payload.value(QStringLiteral("order_no")).toString();

        QVERIFY(forgetOrder(uuid));
        QVERIFY2(RestaurantSync::applyRemote(Restaurant::Records::kOrderType, uuid, payload, &err), qPrintable(err));
        QCOMPARE(orderFieldOf(uuid, QStringLiteral("order_no")).toString(), orderNo);
        QCOMPARE(orderFieldOf(uuid, QStringLiteral("table_id")).toInt(), 3);
        // 2 x 350 = 700, plus 5% VAT = 735, plus the second line's 100 = 835.
        QCOMPARE(orderFieldOf(uuid, QStringLiteral("grand_total")).toDouble(), 835.0);
        // Read after applying, because the order is a new row here. The repeat below must keep
        // this id, which shows that the row is reused and not replaced.
        const int local = orderFieldOf(uuid, QStringLiteral("id")).toInt();
        QCOMPARE(rows(QStringLiteral("rst_order_items"), QStringLiteral("order_id=? AND kot_no=? AND item_id=?"),
                      {local, kot, dish}),
                 2);
        // The table's occupancy follows from the applied order: its two persons are counted here
        // as well.
        QCOMPARE(rst().tableOccupiedPersons(3), 2);
        // Applying the same record again changes nothing.
        QVERIFY(RestaurantSync::applyRemote(Restaurant::Records::kOrderType, uuid, payload, &err));
        QCOMPARE(rows(QStringLiteral("rst_order_items")), 2);
        QCOMPARE(orderFieldOf(uuid, QStringLiteral("id")).toInt(), local);
    }

    // A newer local copy, and a closed local order, are kept.
    void localRulesHold()
    {
        const int dish = menuItem(QStringLiteral("Tea"), 20);
        QString err;
        const int id = rst().placeOrder({}, {orderLine(dish, 1, 20)}, &err);
        const QString uuid = scalar(QStringLiteral("SELECT uuid FROM rst_orders WHERE id=?"), {id}).toString();
        QVariantMap payload = queuedPayload(Restaurant::Records::kOrderType, uuid);

        // Nine persons is a marker: the order has 1, so a 9 would show that the old copy was
        // taken. The call still returns true, so a copy that is out of date is not an error.
        QVariantMap older = payload;
        older.insert(QStringLiteral("updated_at"), QStringLiteral("2000-01-01 00:00:00"));
        older.insert(QStringLiteral("persons"), 9);
        QVERIFY(RestaurantSync::applyRemote(Restaurant::Records::kOrderType, uuid, older, &err));
        QCOMPARE(orderFieldOf(uuid, QStringLiteral("persons")).toInt(), 1);

        // The closed order is dated 2001 so that the incoming 2099 copy is clearly newer. Age
        // alone would let it in; what keeps the order Completed is that it is closed.
        QVERIFY(exec(QStringLiteral("UPDATE rst_orders SET status='Completed', sale_id='S-1', "
                                    "updated_at='2001-01-01 00:00:00' WHERE id=?"),
                     {id}));
        QVariantMap reopened = payload;
        reopened.insert(QStringLiteral("updated_at"), QStringLiteral("2099-01-01 00:00:00"));
        QVERIFY(RestaurantSync::applyRemote(Restaurant::Records::kOrderType, uuid, reopened, &err));
        QCOMPARE(orderFieldOf(uuid, QStringLiteral("status")).toString(), QStringLiteral("Completed"));

        // A billed order is not removed by a pulled deletion.
        QVERIFY(!RestaurantSync::applyRemoteDelete(Restaurant::Records::kOrderType, uuid, &err));
        QCOMPARE(rows(QStringLiteral("rst_orders")), 1);
        const int running = rst().placeOrder({}, {orderLine(dish, 1, 20)}, &err);
        const QString runningUuid = scalar(QStringLiteral("SELECT uuid FROM rst_orders WHERE id=?"), {running}).toString();
        // This order has no sale, so the deletion is accepted and takes its lines along.
        QVERIFY(RestaurantSync::applyRemoteDelete(Restaurant::Records::kOrderType, runningUuid, &err));
        QCOMPARE(rows(QStringLiteral("rst_order_items"), QStringLiteral("order_id=?"), {running}), 0);
    }

    // A whole copy of the order from a device of the last release (its lines carry no time of
    // their own, its cancel names no device) meets the order here line by line: a dish added
    // here meanwhile stays, the line the copy changed after this device last did takes the
    // change, its own new dish is added; its later cancel leaves the bill made here standing,
    // with its dishes, and nothing to list (no device of this release cancelled it).
    void aLastReleaseCopyMeetsTheOrderByItsLines()
    {
        const int dish = menuItem(QStringLiteral("Kacchi"), 250);
        const QString sku = scalar(QStringLiteral("SELECT sku FROM items WHERE id=?"), {dish}).toString();
        QString err;
        const int id = rst().placeOrder({}, {orderLine(dish, 1, 250)}, &err);
        QVERIFY2(id > 0, qPrintable(err));
        const QString uuid = orderField(id, QStringLiteral("uuid")).toString();
        // Taken before the second dish is added below, so the copy does not know that line.
        QVariantMap copy = queuedPayload(Restaurant::Records::kOrderType, uuid);
        copy.remove(QStringLiteral("cancel_device"));
        copy.remove(QStringLiteral("paid_device"));
        copy.insert(QStringLiteral("updated_at"), QStringLiteral("2099-01-01 10:00:00"));
        // The same line with its uuid kept: quantity 1 becomes 2 and the total 250 becomes 500.
        QVariantMap first = copy.value(QStringLiteral("items")).toList().first().toMap();
        first.remove(QStringLiteral("updated_at"));
        first.insert(QStringLiteral("qty"), 2);
        first.insert(QStringLiteral("line_total"), 500);
        // A line whose uuid is unknown here. It names the dish by sku, since item ids are local to
        // a device.
        const QVariantMap theirs{{QStringLiteral("uuid"), QStringLiteral("line-of-the-last-release")},
                                 {QStringLiteral("item_sku"), sku},
                                 {QStringLiteral("name"), QStringLiteral("Kacchi")},
                                 {QStringLiteral("qty"), 1},
                                 {QStringLiteral("unit_price"), 250},
                                 {QStringLiteral("vat"), 0},
                                 {QStringLiteral("line_total"), 250},
                                 {QStringLiteral("kitchen_status"), QStringLiteral("Not Accepted")}};
        copy.insert(QStringLiteral("items"), QVariantList{first, theirs});
        // Made after the copy was read, so each side now holds a line the other lacks.
        QVERIFY(rst().addItemsToOrder(id, {orderLine(dish, 1, 250)}, &err));

        QVERIFY2(RestaurantSync::applyRemote(Restaurant::Records::kOrderType, uuid, copy, &err), qPrintable(err));
        // The changed line, the dish added here and the copy's own dish. Taking either side whole
        // would leave two.
        QCOMPARE(rows(QStringLiteral("rst_order_items"), QStringLiteral("order_id=? AND kitchen_status<>'Cancelled'"), {id}),
                 3);
        // 2 + 1 + 1 = 4 portions at 250 make the 1000 below. The copy's lines alone would give 750
        // and the local ones 500, so the total has to be worked out from the joined lines.
        QCOMPARE(num(QStringLiteral("SELECT TOTAL(qty) FROM rst_order_items WHERE order_id=?"), {id}), 4.0);
        QCOMPARE(orderField(id, QStringLiteral("grand_total")).toDouble(), 1000.0);
        QCOMPARE(orderField(id, QStringLiteral("status")).toString(), QStringLiteral("Pending"));

        // The bill is paid in full into this account, so the order closes with a real sale before
        // the cancel arrives.
        const int cash = MfgFixture::addMoneyAccount(QStringLiteral("Till"));
        const QString sale = rst().completeOrder(id, 1000, QStringLiteral("Cash"), &err, cash);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        // Built from the same copy and dated an hour after it, so it cannot be passed over as
        // older than what was already applied.
        QVariantMap cancel = copy;
        cancel.insert(QStringLiteral("status"), QStringLiteral("Cancelled"));
        cancel.insert(QStringLiteral("cancel_reason"), QStringLiteral("Guest left"));
        cancel.insert(QStringLiteral("grand_total"), 0);
        cancel.insert(QStringLiteral("updated_at"), QStringLiteral("2099-01-01 11:00:00"));
        QVariantList cancelled;
        // The lines are marked cancelled too. If they were taken over, one uncancelled line would
        // be left of the three: the dish added here.
        for (const QVariant& v : copy.value(QStringLiteral("items")).toList()) {
            QVariantMap line = v.toMap();
            line.insert(QStringLiteral("kitchen_status"), QStringLiteral("Cancelled"));
            cancelled << line;
        }
        cancel.insert(QStringLiteral("items"), cancelled);
        QVERIFY2(RestaurantSync::applyRemote(Restaurant::Records::kOrderType, uuid, cancel, &err), qPrintable(err));
        QCOMPARE(orderField(id, QStringLiteral("status")).toString(), QStringLiteral("Completed"));
        QCOMPARE(orderField(id, QStringLiteral("sale_id")).toString(), sale);
        QCOMPARE(orderField(id, QStringLiteral("grand_total")).toDouble(), 1000.0);
        QCOMPARE(rows(QStringLiteral("rst_order_items"), QStringLiteral("order_id=? AND kitchen_status<>'Cancelled'"), {id}),
                 3);
        // Asks sqlite_master whether the table exists, because a query on a missing table would
        // fail instead of giving 0.
        QCOMPARE(rows(QStringLiteral("sqlite_master"), QStringLiteral("name='rst_order_meetings'")), 0);
    }

    // The copy of an order merged into one that has not arrived here waits for it, changing
    // nothing; once it is here, the lines go to it.
    void anOrderMergedAwayWaitsForTheOrderItWentInto()
    {
        const int dish = menuItem(QStringLiteral("Tea"), 20);
        QString err;
        const int away = rst().placeOrder({}, {orderLine(dish, 1, 20)}, &err);
        const int into = rst().placeOrder({}, {orderLine(dish, 2, 20)}, &err);
        QVERIFY2(away > 0 && into > 0, qPrintable(err));
        const QString awayUuid = orderField(away, QStringLiteral("uuid")).toString();
        const QString intoUuid = orderField(into, QStringLiteral("uuid")).toString();
        // Both payloads are read while both orders still exist; the target's is needed to bring it
        // back later.
        QVariantMap target = queuedPayload(Restaurant::Records::kOrderType, intoUuid);
        QVariantMap merged = queuedPayload(Restaurant::Records::kOrderType, awayUuid);
        merged.insert(QStringLiteral("status"), QStringLiteral("Cancelled"));
        // The link between the two orders is the order number, not a uuid or a local id.
        merged.insert(QStringLiteral("merged_into"), target.value(QStringLiteral("order_no")));
        merged.insert(QStringLiteral("updated_at"), QStringLiteral("2099-01-01 10:00:00"));
        QVERIFY(forgetOrder(intoUuid));

        // Refused with false, so the sender's record can be applied again later. The status check
        // below shows that the cancel was not half applied.
        QVERIFY(!RestaurantSync::applyRemote(Restaurant::Records::kOrderType, awayUuid, merged, &err));
        QVERIFY2(err.contains(QStringLiteral("has not arrived yet")), qPrintable(err));
        QCOMPARE(orderField(away, QStringLiteral("status")).toString(), QStringLiteral("Pending"));
        QVERIFY2(RestaurantSync::applyRemote(Restaurant::Records::kOrderType, intoUuid, target, &err), qPrintable(err));
        // The very same payload now succeeds; the only difference is that its target has arrived.
        QVERIFY2(RestaurantSync::applyRemote(Restaurant::Records::kOrderType, awayUuid, merged, &err), qPrintable(err));
        // The target came back as a new row, so the earlier `into` may no longer be its id.
        const int here = orderFieldOf(intoUuid, QStringLiteral("id")).toInt();
        // One tea from the merged order and two of the target: 3 x 20 = 60. The lines are moved,
        // not copied, so the order merged away ends with no lines and a total of 0.
        QCOMPARE(num(QStringLiteral("SELECT TOTAL(qty) FROM rst_order_items WHERE order_id=?"), {here}), 3.0);
        QCOMPARE(orderFieldOf(intoUuid, QStringLiteral("grand_total")).toDouble(), 60.0);
        QCOMPARE(rows(QStringLiteral("rst_order_items"), QStringLiteral("order_id=?"), {away}), 0);
        QCOMPARE(orderField(away, QStringLiteral("status")).toString(), QStringLiteral("Cancelled"));
        QCOMPARE(orderField(away, QStringLiteral("grand_total")).toDouble(), 0.0);
    }

    // Records that break a rule, or wait for a floor or table, do not land.
    void refusedRecords_data()
    {
        // Each row replaces or adds one field of an otherwise acceptable order and names a part of
        // the refusal expected for it.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("status") << "status" << QVariant(QStringLiteral("Lost")) << "unknown status";
        QTest::newRow("table") << "table_uuid" << QVariant(QStringLiteral("rst-table-nowhere")) << "waiting for its table";
        QTest::newRow("number") << "order_no" << QVariant(QStringLiteral("TAKEN-1")) << "held by another order";
        // The bad value sits inside a line, so one line with an unknown kitchen status must turn
        // away the whole order.
        QTest::newRow("line") << "items"
                              << QVariant(QVariantList{QVariantMap{{QStringLiteral("kitchen_status"), QStringLiteral("Eaten")},
                                                                   {QStringLiteral("qty"), 1}}})
                              << "unknown kitchen status";
    }

    void refusedRecords()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, message);
        // Holds the number for the "number" row under another uuid. It is inserted for all rows
        // and does not disturb the others, which use RST-X-1.
        QVERIFY(exec(QStringLiteral("INSERT INTO rst_orders (order_no, uuid) VALUES ('TAKEN-1', 'other-uuid')")));
        // The tested pair stands last because a later entry with the same key overwrites an
        // earlier one: "status" and "order_no" replace the good values, the other keys are added.
        // The branch is a real one, so it is not the cause of the refusal.
        const QVariantMap payload{{QStringLiteral("uuid"), QStringLiteral("new-order")},
                                  {QStringLiteral("order_no"), QStringLiteral("RST-X-1")},
                                  {QStringLiteral("status"), QStringLiteral("Pending")},
                                  {QStringLiteral("branch_uuid"),
                                   scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE id=?"),
                                          {MfgFixture::mainBranch()})},
                                  {key, value}};
        QString err;
        QVERIFY(!RestaurantSync::applyRemote(Restaurant::Records::kOrderType, QStringLiteral("new-order"), payload, &err));
        // The message is compared too, since a refusal for some other reason would also return
        // false.
        QVERIFY2(err.contains(message), qPrintable(err));
        QCOMPARE(rows(QStringLiteral("rst_orders"), QStringLiteral("uuid='new-order'")), 0);
    }

    // Floors and tables arrive by uuid, a table after its floor; deletions deactivate.
    void floorsAndTables()
    {
        // Points at a floor by uuid that does not exist here yet; the same map is applied before
        // and after the floor arrives.
        const QVariantMap table{{QStringLiteral("uuid"), QStringLiteral("t-new")},
                                {QStringLiteral("floor_uuid"), QStringLiteral("f-new")},
                                {QStringLiteral("name"), QStringLiteral("Roof 1")},
                                {QStringLiteral("seats"), 6},
                                {QStringLiteral("all_branches"), 1}};
        QString err;
        QVERIFY(!RestaurantSync::applyRemote(Restaurant::Records::kTableType, QStringLiteral("t-new"), table, &err));
        QVERIFY(err.contains(QStringLiteral("waiting for its floor")));
        QVERIFY(RestaurantSync::applyRemote(Restaurant::Records::kFloorType, QStringLiteral("f-new"),
                                            {{QStringLiteral("uuid"), QStringLiteral("f-new")},
                                             {QStringLiteral("name"), QStringLiteral("Roof")},
                                             {QStringLiteral("all_branches"), 1}},
                                            &err));
        QVERIFY2(RestaurantSync::applyRemote(Restaurant::Records::kTableType, QStringLiteral("t-new"), table, &err),
                 qPrintable(err));
        const int floor = scalar(QStringLiteral("SELECT id FROM rst_floors WHERE uuid='f-new'")).toInt();
        // The floor's uuid was turned into the local floor id, which is how the service finds the
        // table.
        QCOMPARE(rst().tables(floor).size(), 1);
        QCOMPARE(rst().tables(floor).first().value(QStringLiteral("seats")).toInt(), 6);
        // The table exists by now, so this shows that a change with 0 seats is refused as well,
        // not just a new record.
        QVERIFY(!RestaurantSync::applyRemote(Restaurant::Records::kTableType, QStringLiteral("t-new"),
                                             {{QStringLiteral("name"), QStringLiteral("Roof 1")},
                                              {QStringLiteral("seats"), 0}},
                                             &err));
        QVERIFY(RestaurantSync::applyRemoteDelete(Restaurant::Records::kFloorType, QStringLiteral("f-new"), &err));
        // The row is kept with active=0, so what refers to the floor by id or uuid still finds it.
        QCOMPARE(rows(QStringLiteral("rst_floors"), QStringLiteral("uuid='f-new' AND active=0")), 1);
        // Tickets stay on their device.
        QVERIFY(RestaurantSync::applyRemote(QStringLiteral("rst_kots"), QStringLiteral("K1"), {}, &err));
    }

    // Sending the module again queues every floor, table and order of the branch.
    void requeueEverything()
    {
        const int dish = menuItem(QStringLiteral("Tea"), 20);
        QString err;
        QVERIFY(rst().placeOrder({}, {orderLine(dish, 1, 20)}, &err) > 0);
        // 2 floors, 8 tables and the 1 order just placed: 11.
        QCOMPARE(RestaurantSync::requeueAll(&err), 2 + 8 + 1);
        QCOMPARE(outboxCount(Restaurant::Records::kFloorType), 2);
        QCOMPARE(outboxCount(Restaurant::Records::kTableType), 8);
        // Placing the order had already queued it; sending everything again leaves one order
        // record, not two.
        QCOMPARE(outboxCount(Restaurant::Records::kOrderType), 1);
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        // -1 marks a refusal, distinct from 0 for nothing to send: in All Branches mode there is
        // no single branch to send.
        QCOMPARE(RestaurantSync::requeueAll(&err), -1);
        // The branch context is one shared object that outlives this test, so the mode is put
        // back.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
    }

    // The sales the repair corrected go out once, as made in their branch, whatever branch
    // the window shows when the push goes.
    void repairedSalesQueuedOnce_data()
    {
        // The value decides what the window shows; "main" needs no switch in the test.
        QTest::addColumn<QString>("shown");
        QTest::newRow("the sale's branch") << QStringLiteral("main");
        QTest::newRow("another branch") << QStringLiteral("other");
        QTest::newRow("All Branches") << QStringLiteral("all");
    }
    void repairedSalesQueuedOnce()
    {
        QFETCH(QString, shown);
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, total, paid, branch_id) VALUES ('RS-1', 10, 0, ?)"),
                     {MfgFixture::mainBranch()}));
        // RS-GONE has no row in sales. It must not count as queued, but it must be ticked off all
        // the same, or it would be looked for at each push.
        QVERIFY(exec(QStringLiteral("INSERT INTO rst_sale_repairs (sale_id) VALUES ('RS-1'), ('RS-GONE')")));
        BranchContext& ctx = BranchContext::instance();
        if (shown == QLatin1String("other"))
            QVERIFY(ctx.setCurrentBranch(MfgFixture::otherBranch()));
        if (shown == QLatin1String("all"))
            QVERIFY(ctx.setAllBranchesMode(true));
        // A failing QCOMPARE returns at once, so results are only collected here and compared
        // after the branch has been put back. Otherwise one failure would leave the wrong branch
        // for the tests that follow.
        const int before = outboxCount();
        const int queued = RestaurantSync::queueLocalChanges();
        const QVariantMap sent = queuedPayload(QStringLiteral("sale"), QStringLiteral("RS-1"));
        const int again = RestaurantSync::queueLocalChanges();
        QVERIFY(ctx.setAllBranchesMode(false));
        QVERIFY(ctx.setCurrentBranch(MfgFixture::mainBranch()));
        QCOMPARE(queued, 1);
        QVERIFY(outboxCount() > before);
        // The sale keeps the branch it was made in, even with another branch or all of them shown.
        QCOMPARE(sent.value(QStringLiteral("branch_id")).toInt(), MfgFixture::mainBranch());
        // Neither RS-1 nor RS-GONE is left open, which is why the second call finds 0.
        QCOMPARE(rows(QStringLiteral("rst_sale_repairs"), QStringLiteral("queued=0")), 0);
        QCOMPARE(again, 0);
    }

    // While another connection holds the file's write lock (a background writer's batch),
    // the push's step leaves the repaired sales listed and asks again at its next step;
    // once the lock is free they are queued. Before, the listing's read still ran when the
    // transaction asked for the lock, which SQLite then refused at once.
    void repairedSalesWaitForTheWriteLock()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, total, paid, branch_id) VALUES ('RS-2', 10, 0, ?)"),
                     {MfgFixture::mainBranch()}));
        QVERIFY(exec(QStringLiteral("INSERT INTO rst_sale_repairs (sale_id) VALUES ('RS-2')")));
        const int before = outboxCount();
        {
            // The inner block matters: removeDatabase() below needs all QSqlDatabase and QSqlQuery
            // objects of this connection to be gone.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rst_lock_holder"));
            other.setDatabaseName(DatabaseManager::instance().databasePath());
            QVERIFY(other.open());
            QSqlQuery lock(other);
            // IMMEDIATE takes the write lock at once, without a write having to follow.
            QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QString error;
            bool lockHeld = false;
            // -1 alone says that queueing failed; lockHeld tells a busy file from any other
            // failure, so the caller knows to try again.
            QCOMPARE(RestaurantSync::queueLocalChanges(500, &error, &lockHeld), -1);
            QVERIFY(lockHeld);
            // Starts right at the repaired sales and skips the manufacturing part.
            int part = 2;
            qint64 business = 0;
            // More with the part still 2 means the same part is asked again at the next step. The
            // sale stays listed meanwhile, so nothing is lost by waiting.
            QCOMPARE(SyncPace::preparePushStep(&part, &business), SyncPace::Preamble::More);
            QCOMPARE(part, 2);
            QCOMPARE(rows(QStringLiteral("rst_sale_repairs"), QStringLiteral("queued=0")), 1);
            QVERIFY(lock.exec(QStringLiteral("COMMIT")));
            lock.finish();
            QCOMPARE(SyncPace::preparePushStep(&part, &business), SyncPace::Preamble::More);
            // With the lock free, the same call finishes the part and moves on.
            QCOMPARE(part, 3);
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("rst_lock_holder"));
        QCOMPARE(rows(QStringLiteral("rst_sale_repairs"), QStringLiteral("queued=0")), 0);
        QVERIFY(outboxCount() > before);
    }
    // The push's manufacturing step takes a backlog a slice at a time, the event loop
    // running between two steps, and hands each record over once; after that, the step
    // after one order hands over that order's records and nothing else of the file.
    void manufacturingStepTakesWhatChanged()
    {
        // The dish needs a recipe with stocked rice, since the second half of the test follows
        // what cooking it changes.
        QVERIFY(stockedMaterial(QStringLiteral("RICE"), 1000, 2));
        const int dish = recipeDish(QStringLiteral("Khichuri"), 80, QStringLiteral("RCP-KH"), 1,
                                    {{QStringLiteral("RICE"), 0.25, 2}});
        QVERIFY(dish > 0);
        // Enough records that the backlog cannot go out in one step. The number is padded to three
        // digits, M000 to M149, so the keys are distinct.
        for (int i = 0; i < 150; ++i)
            QVERIFY(MfgFixture::addMaterial(QStringLiteral("M%1").arg(i, 3, 10, QLatin1Char('0')),
                                            QStringLiteral("Material %1").arg(i)));
        const QStringList backlog = mfgPending();
        QVERIFY(backlog.size() > 150);

        qint64 since = lastOutboxId();
        // The caller holds the progress: part and business are passed to each step by pointer and
        // carry over to the next.
        int part = 1;
        qint64 business = 0;
        QCOMPARE(SyncPace::preparePushStep(&part, &business), SyncPace::Preamble::More);
        QCOMPARE(part, 1);
        // A step takes a few records at first, more as long as they go fast.
        const qsizetype left = mfgPending().size();
        // The first step must take at least one record and at most kMinSlice.
        QVERIFY2(left >= backlog.size() - SyncPace::kMinSlice && left < backlog.size(), qPrintable(QString::number(left)));
        int steps = 1;
        // The limit of 500 ends the loop if the part does not advance; the comparison after it
        // then reports the failure.
        while (part == 1 && steps < 500) {
            QCOMPARE(SyncPace::preparePushStep(&part, &business), SyncPace::Preamble::More);
            ++steps;
        }
        QCOMPARE(part, 2);
        QVERIFY(steps > 2);
        QVERIFY(mfgPending().isEmpty());
        const QStringList sent = mfgQueuedSince(since);
        // Equal counts show that nothing was left out or added, and the set below shows that no
        // record went out twice.
        QCOMPARE(sent.size(), backlog.size());
        QCOMPARE(QSet<QString>(sent.cbegin(), sent.cend()).size(), sent.size());

        // The order takes its materials when its line starts cooking.
        const int order = place({orderLine(dish, 2, 80)});
        QVERIFY(order > 0);
        const QString orderNo = orderField(order, QStringLiteral("order_no")).toString();
        QString error;
        // The line is taken through Accepted to Cooking, the status at which the materials are
        // used.
        for (const QString& status : {QStringLiteral("Accepted"), QStringLiteral("Cooking")})
            QVERIFY2(rst().updateItemKitchenStatus(lineIds(order).first(), status, QString(), &error), qPrintable(error));
        const QStringList changed = mfgPending();
        QVERIFY(!changed.isEmpty());
        // Each waiting record names either this order or the rice; one of the 150 other materials
        // here would mean the step had looked further than the change.
        for (const QString& record : changed)
            QVERIFY2(record.contains(orderNo) || record.contains(QStringLiteral("RICE")), qPrintable(record));
        // A new mark and part 1 again, as for a fresh push, so that only what this order caused is
        // read back.
        since = lastOutboxId();
        part = 1;
        // A few steps must do for one order; with a limit of 10, working through the whole file
        // again would show up as a part still at 1.
        for (steps = 0; part == 1 && steps < 10; ++steps)
            QCOMPARE(SyncPace::preparePushStep(&part, &business), SyncPace::Preamble::More);
        QCOMPARE(part, 2);
        QVERIFY(mfgPending().isEmpty());
        const QStringList queued = mfgQueuedSince(since);
        // One outbox row for each waiting record, and the loop below checks that these are again
        // the order's and the rice's.
        QCOMPARE(queued.size(), changed.size());
        for (const QString& record : queued)
            QVERIFY2(record.contains(orderNo) || record.contains(QStringLiteral("RICE")), qPrintable(record));
    }
};

ORVANE_TEST_MAIN(TstRestaurantSync)
#include "tst_restaurantsync.moc"
