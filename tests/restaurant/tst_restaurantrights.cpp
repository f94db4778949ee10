/*
 * Signs in a member with a chosen role, runs restaurant actions, and puts the rows they leave in
 * sync_outbox to RecordRights, so the server's rules are asked directly and no server is
 * contacted. The highest outbox id is noted before an action and only rows beyond it are judged
 * afterwards. A hash of payloads plays the server's copy, which tells a change to a known record
 * from a new one. Setup orders and dishes are made before the limited role signs in, since the
 * session and role live in shared singletons. The last test asks the read rules alone, with no
 * sign-in.
 */
#include "restaurant/restaurantfixture.h"
#include "support/testmain.h"

#include "core/recordrights.h"
#include "core/rolecatalogue.h"
#include "restaurant/restaurantbridge.h"

#include <QJsonDocument>
#include <QtTest>

// What each built-in role may do in the restaurant on the desk, against what the server
// takes from it: every record the program queues for a change it allowed is one the
// server's rule accepts from that role, and one the role is served back.

namespace {

using namespace RestaurantFixture;

// A member of the current branch holding `permissions` under the role `roleId`.
bool signInWith(const QString& roleId, const QString& name, const QVariantMap& permissions)
{
    const int branch = dm().currentBranchId();
    AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("r-1")}}, QStringLiteral("r-1"),
                                       QStringLiteral("biz1"), QStringLiteral("php_api"), true);
    const QVariantMap employee{{QStringLiteral("uid"), QStringLiteral("r-1")},
                               {QStringLiteral("business_id"), QStringLiteral("biz1")},
                               {QStringLiteral("name"), QStringLiteral("Rana")},
                               {QStringLiteral("status"), QStringLiteral("active")},
                               {QStringLiteral("role_id"), roleId},
                               {QStringLiteral("branch_id"), branch}};
    // The employee's role_id and this id are the same string, which ties the permissions to the
    // member.
    const QVariantMap role{{QStringLiteral("id"), roleId}, {QStringLiteral("name"), name},
                           {QStringLiteral("permissions"), permissions}};
    // One load runs before the cache is filled and one after it; only the second can see the
    // employee and role just cached, so the cache call has to stay between them.
    RoleManager::instance().loadCurrentEmployee(false);
    if (!RoleManagerTestAccess::cacheCurrentEmployee(employee, role))
        return false;
    RoleManager::instance().loadCurrentEmployee(false);
    return true;
}

// A member of the current branch holding the built-in role's rights.
bool signInAs(const QString& base)
{
    const int branch = dm().currentBranchId();
    AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("r-1")}}, QStringLiteral("r-1"),
                                       QStringLiteral("biz1"), QStringLiteral("php_api"), true);
    // Owner and admin keep their bare ids, while other roles get an id bound to the branch: on
    // branch 1 "cashier" becomes "br_1_cashier".
    const QString roleId = base == QLatin1String("owner") || base == QLatin1String("admin")
                               ? base
                               : QStringLiteral("br_%1_%2").arg(branch).arg(base);
    const QVariantMap employee{{QStringLiteral("uid"), QStringLiteral("r-1")},
                               {QStringLiteral("business_id"), QStringLiteral("biz1")},
                               {QStringLiteral("name"), QStringLiteral("Rana")},
                               {QStringLiteral("status"), QStringLiteral("active")},
                               {QStringLiteral("role_id"), roleId},
                               {QStringLiteral("branch_id"), branch}};
    // The permissions are looked up by the base name, not by the branch-bound id built above.
    const QVariantMap role{{QStringLiteral("id"), roleId},
                           {QStringLiteral("name"), base},
                           {QStringLiteral("permissions"), RoleCatalogue::defaultPermissions(base)}};
    RoleManager::instance().loadCurrentEmployee(false);
    if (!RoleManagerTestAccess::cacheCurrentEmployee(employee, role))
        return false;
    RoleManager::instance().loadCurrentEmployee(false);
    return true;
}

qint64 outboxMark()
{
    // An empty outbox gives 0 rather than null, and a mark of 0 makes queuedAfter() return every
    // row.
    return scalar(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM sync_outbox")).toLongLong();
}

struct QueuedRow
{
    QString type;
    QString id;
    QString operation;
    QJsonObject payload;
};

QList<QueuedRow> queuedAfter(qint64 mark)
{
    // Rows come back in the order they were queued, and the strict comparison leaves the marked
    // row itself out. With a mark of 7, rows 8 and 9 are returned. A payload that is not a JSON
    // object becomes an empty one.
    QList<QueuedRow> out;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT record_type, record_id, operation, payload FROM sync_outbox WHERE id>? ORDER BY id"));
    q.addBindValue(mark);
    q.exec();
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                    QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object()});
    return out;
}

// What the server holds: every record as last accepted, by type and id.
using ServerCopy = QHash<QString, QJsonObject>;

QString serverKey(const QString& type, const QString& id)
{
    // Types are made canonical first, so rows whose type names share one canonical form land on
    // the same entry.
    return RecordRights::canonicalType(type) + QLatin1Char('|') + id;
}

// Replays rows into the copy oldest first, so the last write to a record wins. An insert replaces
// the whole payload and does not merge it; a delete drops the entry, after which the same id
// counts as new again.
void takeAll(ServerCopy& server, qint64 after)
{
    for (const QueuedRow& row : queuedAfter(after)) {
        if (row.operation == QLatin1String("delete"))
            server.remove(serverKey(row.type, row.id));
        else
            server.insert(serverKey(row.type, row.id), row.payload);
    }
}

} // namespace

class TestRestaurantRights : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(rstSetUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init() { QVERIFY(rstReset()); }
    // Qt Test runs this after each data row, failed ones too, so the limited role of one row is
    // not still signed in when init() resets for the next.
    void cleanup() { AccountsFixture::signInOwner(); }

    void whatTheDeskAllowsTheServerTakes_data()
    {
        QTest::addColumn<QString>("role");
        // The rows come from the catalogue itself, so a role added there is tested without a
        // change here.
        for (const QString& role : RoleCatalogue::builtInRoleIds())
            QTest::newRow(qPrintable(role)) << role;
    }

    void whatTheDeskAllowsTheServerTakes()
    {
        QFETCH(QString, role);
        QVERIFY(setRstSetting(QStringLiteral("enforce_seats"), QStringLiteral("0")));
        const int dish = menuItem(QStringLiteral("Soup"), 60);
        QVERIFY(dish > 0);
        // Two orders keep the steps apart: this one has its ticket sent, so its line can be
        // accepted, cooked and made ready, while the spare one is extended, sent and cancelled.
        const int running = place({orderLine(dish, 1, 60)});
        QVERIFY(running > 0);
        QString err;
        QVERIFY2(!rst().sendKot(running, QString(), &err).isEmpty(), qPrintable(err));
        const int spare = place({orderLine(dish, 1, 60)});
        QVERIFY(spare > 0);
        ServerCopy server;
        // Everything queued so far counts as already held. Without this, a later change to either
        // order would be judged as the creation of a record.
        takeAll(server, 0);

        QVERIFY(signInAs(role));
        // The keys take the id of the signed-in role, branch prefix included, and the same default
        // permissions the desk was given, so both sides judge one set of rights.
        const RecordRights::Keys keys =
            RecordRights::Keys::ofRole(RoleManager::instance().roleId(), RoleCatalogue::defaultPermissions(role));
        const int line = lineIds(running).value(0);
        // The role's day at the restaurant, each step through the service the screens call.
        const QList<QPair<QString, std::function<bool()>>> steps{
            {QStringLiteral("accept"), [&] { return rst().updateItemKitchenStatus(line, QStringLiteral("Accepted"), QString(), &err); }},
            {QStringLiteral("cook"), [&] { return rst().updateItemKitchenStatus(line, QStringLiteral("Cooking"), QString(), &err); }},
            {QStringLiteral("ready"), [&] { return rst().updateItemKitchenStatus(line, QStringLiteral("Ready"), QString(), &err); }},
            {QStringLiteral("place"), [&] {
                 return rst().placeOrder({}, {orderLine(dish, 2, 60)}, &err) > 0;
             }},
            {QStringLiteral("add"), [&] { return rst().addItemsToOrder(spare, {orderLine(dish, 1, 60)}, &err); }},
            {QStringLiteral("kot"), [&] { return !rst().sendKot(spare, QString(), &err).isEmpty(); }},
            {QStringLiteral("cancel"), [&] { return rst().cancelOrder(spare, QStringLiteral("left"), &err); }},
            {QStringLiteral("setting"), [&] { return rst().setSetting(QStringLiteral("kot_copies"), QStringLiteral("2"), &err); }},
        };
        int allowed = 0;
        for (const auto& [name, step] : steps) {
            // Taken anew for each step, so a refusal names the step that queued the row.
            const qint64 mark = outboxMark();
            err.clear();
            // A refusal on the desk is a valid outcome and not a failure; the step is simply not
            // counted.
            if (!step())
                continue;
            ++allowed;
            for (const QueuedRow& row : queuedAfter(mark)) {
                RecordRights::RecordWrite write;
                write.recordType = row.type;
                write.recordId = row.id;
                write.deleting = row.operation == QLatin1String("delete");
                const QString key = serverKey(row.type, row.id);
                // The copy is updated only once a step has passed. An order that "place" queues
                // twice is therefore judged as new both times, against what was held before the
                // step.
                write.exists = server.contains(key);
                write.stored = server.value(key);
                write.written = row.payload;
                // An empty answer means the write is accepted; otherwise the text names the right
                // that is needed.
                const QString refusal = RecordRights::refusalFor(write, keys);
                QVERIFY2(refusal.isEmpty(), qPrintable(QStringLiteral("%1 may %2 on the desk, but the server refuses %3 %4: %5 is needed")
                                                           .arg(role, name, row.type, row.id, refusal)));
                QVERIFY2(RecordRights::mayRead(row.type, keys),
                         qPrintable(QStringLiteral("%1 writes %2 but is not served it").arg(role, row.type)));
            }
            // The accepted rows join the copy here, so the lines "add" put on the spare order are
            // known when "kot" and "cancel" are judged.
            takeAll(server, mark);
        }
        // A role of the restaurant does some of its work here at least.
        if (keys.holdsAny({QStringLiteral("restaurant.kitchen"), QStringLiteral("restaurant.order.create")}))
            QVERIFY2(allowed > 0, qPrintable(role));
    }

    // A dish's availability switch on the companion's menu is the item's, as the product form
    // sets it: it changes only with the stock's edit right, and then its product record is one
    // the server takes from that role. A role that only keeps the restaurant's settings is
    // refused at the call, as the pages refuse it, and the dish stays as it was here too.
    void theMenuSwitchNeedsTheStocksEditRight_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QVariantMap>("permissions");
        QTest::addColumn<bool>("allowed");
        // Builds a permission map in which each listed key is true; a right that is not held is
        // absent, not false.
        const auto rights = [](std::initializer_list<const char*> keys) {
            QVariantMap map;
            for (const char* key : keys)
                map.insert(QLatin1String(key), true);
            return map;
        };
        QTest::newRow("restaurant settings only") << "br_x_floor" << rights({"restaurant.view", "restaurant.settings"})
                                                  << false;
        QTest::newRow("cashier") << "cashier" << RoleCatalogue::defaultPermissions(QStringLiteral("cashier")) << false;
        // This role lacks restaurant.settings and is allowed, while the first row has it and is
        // refused, so together they show that inventory.edit decides.
        QTest::newRow("stock editor") << "br_x_stock" << rights({"restaurant.view", "inventory.view", "inventory.edit"})
                                      << true;
        QTest::newRow("manager") << "manager" << RoleCatalogue::defaultPermissions(QStringLiteral("manager")) << true;
    }

    void theMenuSwitchNeedsTheStocksEditRight()
    {
        QFETCH(QString, role);
        QFETCH(QVariantMap, permissions);
        QFETCH(bool, allowed);
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', 'Restaurant')")));
        const int dish = menuItem(QStringLiteral("Borhani"), 80);
        QVERIFY(dish > 0);
        QVERIFY(signInWith(role, role, permissions));
        // Taken after the dish is made, because the refused case expects no rows at all and the
        // dish's own would be counted.
        const qint64 mark = outboxMark();

        RestaurantBridge bridge;
        const QVariantMap r = bridge.setMenuAvailable(dish, false);
        QCOMPARE(r.value(QStringLiteral("ok")).toBool(), allowed);
        // A null is_available reads as available, so a refused switch must still give 1 and an
        // allowed one 0.
        QCOMPARE(scalar(QStringLiteral("SELECT COALESCE(is_available,1) FROM items WHERE id=?"), {dish}).toInt(),
                 allowed ? 0 : 1);
        const QList<QueuedRow> queued = queuedAfter(mark);
        if (!allowed) {
            QCOMPARE(r.value(QStringLiteral("title")).toString(), QStringLiteral("Permission denied"));
            QCOMPARE(r.value(QStringLiteral("error")).toString(),
                     QStringLiteral("You do not have permission to edit in the inventory module."));
            QCOMPARE(queued.size(), 0);
            return;
        }
        // The switch travels as the product, and the server takes it from this role.
        const RecordRights::Keys keys = RecordRights::Keys::ofRole(role, permissions);
        // The loop below would pass on an empty queue, so this flag proves that a product row was
        // really queued.
        bool product = false;
        for (const QueuedRow& row : queued) {
            product = product || RecordRights::canonicalType(row.type) == RecordRights::canonicalType(QStringLiteral("products"));
            RecordRights::RecordWrite write;
            write.recordType = row.type;
            write.recordId = row.id;
            // The dish was made before the mark, so its row is judged as a change to a record the
            // server already has.
            write.exists = true;
            write.written = row.payload;
            QVERIFY2(RecordRights::refusalFor(write, keys).isEmpty(), qPrintable(row.type + QLatin1Char(' ') + row.id));
        }
        QVERIFY(product);
    }

    // The books of modules a role cannot open are not served to it; what its work uses is.
    void readsFollowTheViewRights_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("served");
        QTest::newRow("kitchen, loans") << "kitchen" << "loans" << false;
        QTest::newRow("kitchen, installments") << "kitchen" << "installment_contracts" << false;
        QTest::newRow("kitchen, installment payments") << "kitchen" << "installment_payments" << false;
        QTest::newRow("kitchen, productions") << "kitchen" << "mfg_productions" << false;
        QTest::newRow("waiter, loans") << "waiter" << "loans" << false;
        QTest::newRow("waiter, productions") << "waiter" << "mfg_productions" << false;
        QTest::newRow("kitchen, orders") << "kitchen" << "rst_orders" << true;
        QTest::newRow("kitchen, products") << "kitchen" << "products" << true;
        QTest::newRow("kitchen, postings") << "kitchen" << "account_transactions" << true;
        QTest::newRow("kitchen, recipes") << "kitchen" << "mfg_recipes" << true;
        // From here on, types refused to the kitchen above are served to other roles, which shows
        // that the role decides and not the type alone.
        QTest::newRow("accountant, loans") << "accountant" << "loans" << true;
        QTest::newRow("sales manager, installments") << "sales_manager" << "installment_contracts" << true;
        QTest::newRow("manager, productions") << "manager" << "mfg_productions" << true;
        QTest::newRow("owner, loans") << "owner" << "loans" << true;
    }

    void readsFollowTheViewRights()
    {
        QFETCH(QString, role);
        QFETCH(QString, type);
        QFETCH(bool, served);
        const RecordRights::Keys keys = RecordRights::Keys::ofRole(role, RoleCatalogue::defaultPermissions(role));
        QCOMPARE(RecordRights::mayRead(type, keys), served);
        // The list of unreadable types must agree with mayRead(): for kitchen and loans, mayRead()
        // is false and the list contains "loans".
        QCOMPARE(RecordRights::unreadableTypes(keys).contains(type), !served);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// after it.
ORVANE_TEST_MAIN(TestRestaurantRights)
#include "tst_restaurantrights.moc"
