/*
 * Keeps the restaurant's floor and table lists and works out how many guests sit at a table. The
 * two lists are cut to the branch scope, while lookups by id are not, so code that changes a row
 * or seats an order checks the row's branch itself. Writes share one path: beginWrite settles
 * permission and branch, input and ownership are checked, a transaction opens, the row is written,
 * its record is queued, and only then comes the commit. Deleting sets active to 0 and leaves the
 * row in place, so a lookup by id still finds it.
 */
#include "restaurant/restaurantservice.h"

#include "core/ids.h"
#include "data/databasemanager.h"
#include "data/transactionguard.h"
#include "restaurant/restaurantrecords.h"
#include "restaurant/restaurantservice_p.h"

#include <QSqlError>
#include <QSqlQuery>

// Floors and tables. A table is occupied by its running orders (neither "Completed" nor
// "Cancelled"): the persons of those orders fill its seats, and the status a table shows is
// always worked out from them. The running orders are read through the partial index that
// holds them alone, so the seat counts cost the same at a shop with a million old orders.

namespace Restaurant {

using namespace ServiceDetail;

namespace {

// The running orders of one table, through their own index.
const char kRunningOfTable[] = "FROM rst_orders INDEXED BY idx_rst_orders_running "
                               "WHERE status NOT IN ('Completed','Cancelled') AND table_id=?";

// Gives the SQL tail that limits a query to the branch scope. It is pasted straight behind a WHERE
// condition, so a query using it must already have a WHERE, and the alias must be the one its FROM
// clause gives the table.
QString floorScope(const QString& alias)
{
    return sharedBranchScope(alias, DatabaseManager::instance().branchFilterSql(alias));
}

// The row's branch when it can be changed from `branch` (its own or every branch's), else -1.
int editableBranchOf(const QSqlDatabase& db, const char* table, int id, int branch)
{
    QSqlQuery q(db);
    // A table name can't be a bound value, so it is pasted into the text; callers pass fixed
    // literals.
    q.prepare(QStringLiteral("SELECT COALESCE(branch_id,0) FROM %1 WHERE id=?").arg(QLatin1String(table)));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return -1;
    // A NULL branch_id reads as 0, a row that belongs to every branch. With branch 3, an owner of
    // 0 or 3 is returned and an owner of 5 gives -1. A missing row or failed query also gives -1,
    // so callers need only test for a negative result.
    const int owner = q.value(0).toInt();
    return owner == 0 || owner == branch ? owner : -1;
}

// The fallback covers a missing key only. A key that is present but holds no number gives 0, so an
// empty "seats" text reaches saveTable as 0 and is refused rather than becoming 4.
int intOr(const QVariantMap& data, const char* key, int fallback)
{
    const QString k = QLatin1String(key);
    return data.contains(k) ? data.value(k).toInt() : fallback;
}

// With 4 seats, 0 persons give "Available", 3 give "Partial", and 4 or 6 give "Full". The zero
// test comes first, so an empty table is "Available" whatever its seat count.
QString displayStatusFor(int occupied, int seats)
{
    if (occupied <= 0)
        return QStringLiteral("Available");
    return occupied < seats ? QStringLiteral("Partial") : QStringLiteral("Full");
}

} // namespace

// An empty list means no active floor in scope or a failed query; the caller isn't told which.
QList<QVariantMap> RestaurantService::floors() const
{
    QList<QVariantMap> out;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("SELECT id, name, sort_order, active FROM rst_floors f WHERE active=1")
                + floorScope(QStringLiteral("f")) + QStringLiteral(" ORDER BY sort_order, name")))
        return out;
    while (q.next()) {
        out.append({{QStringLiteral("id"), q.value(0).toInt()},
                    {QStringLiteral("name"), q.value(1).toString()},
                    {QStringLiteral("sort_order"), q.value(2).toInt()},
                    {QStringLiteral("active"), q.value(3).toInt()}});
    }
    return out;
}

// Lists the active tables of one floor, or of all floors when floorId is below 1. The LEFT JOIN
// keeps tables without running orders, whose persons then count as 0.
QList<QVariantMap> RestaurantService::tables(int floorId) const
{
    QList<QVariantMap> out;
    QSqlQuery q(db());
    // Persons on each table's running orders, grouped once rather than summed per table.
    q.prepare(QStringLiteral("SELECT t.id, t.floor_id, t.name, t.seats, t.active, t.status, t.sort_order, "
                             "COALESCE(o.persons,0) FROM rst_tables t LEFT JOIN (SELECT table_id, "
                             "SUM(COALESCE(persons,0)) AS persons FROM rst_orders INDEXED BY idx_rst_orders_running "
                             "WHERE status NOT IN ('Completed','Cancelled') GROUP BY table_id) o "
                             "ON o.table_id=t.id WHERE t.active=1 AND (?<1 OR t.floor_id=?)")
              + floorScope(QStringLiteral("t")) + QStringLiteral(" ORDER BY t.sort_order, t.name"));
    // Bound twice because the condition has two placeholders: one for the "all floors" test and
    // one for the comparison.
    q.addBindValue(floorId);
    q.addBindValue(floorId);
    if (!q.exec())
        return out;
    while (q.next()) {
        const int seats = q.value(3).toInt();
        const int occupied = q.value(7).toInt();
        // "status" is the stored column, while "display_status" comes from the running orders, so
        // the two can differ. "available" stops at 0 for an overfull table: 4 seats with 6 persons
        // give 0, not -2.
        out.append({{QStringLiteral("id"), q.value(0).toInt()},
                    {QStringLiteral("floor_id"), q.value(1).toInt()},
                    {QStringLiteral("name"), q.value(2).toString()},
                    {QStringLiteral("seats"), seats},
                    {QStringLiteral("active"), q.value(4).toInt()},
                    {QStringLiteral("status"), q.value(5).toString()},
                    {QStringLiteral("sort_order"), q.value(6).toInt()},
                    {QStringLiteral("occupied"), occupied},
                    {QStringLiteral("available"), qMax(0, seats - occupied)},
                    {QStringLiteral("display_status"), displayStatusFor(occupied, seats)}});
    }
    return out;
}

int RestaurantService::tableOccupiedPersons(int tableId) const
{
    QSqlQuery q(db());
    // SUM over no rows is NULL, hence the COALESCE. SQLite rejects a statement whose INDEXED BY
    // index can't serve it, so the status condition in the shared text has to keep matching the
    // partial index.
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(persons),0) ") + QLatin1String(kRunningOfTable));
    q.addBindValue(tableId);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

// Counts orders, not persons. An order with no persons entered leaves the occupancy at 0 but still
// counts here, which is why the delete methods ask this and not tableOccupiedPersons.
int RestaurantService::runningOrderCountForTable(int tableId) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT COUNT(*) ") + QLatin1String(kRunningOfTable));
    q.addBindValue(tableId);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

// Works from the running orders and ignores the stored status column. An id with no row is judged
// as a table of 4 seats, the same default saveTable uses.
QString RestaurantService::tableStatus(int tableId) const
{
    const QVariantMap table = tableById(tableId);
    const int seats = table.isEmpty() ? 4 : table.value(QStringLiteral("seats")).toInt();
    return displayStatusFor(tableOccupiedPersons(tableId), seats);
}

// Finds the row whatever its branch or active flag, so callers must check both where they matter.
// The LEFT JOIN still returns a table whose floor row is missing, with an empty floor_name.
QVariantMap RestaurantService::tableById(int tableId) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT t.id, t.floor_id, t.name, t.seats, t.active, t.status, t.sort_order, "
                             "COALESCE(f.name,'') AS floor_name FROM rst_tables t LEFT JOIN rst_floors f "
                             "ON f.id=t.floor_id WHERE t.id=?"));
    q.addBindValue(tableId);
    if (!q.exec() || !q.next())
        return {};
    return rowMap(q);
}

bool RestaurantService::usableTable(int tableId, int branch, QVariantMap* table, QString* err) const
{
    // A table deleted (or its floor deleted) while a cashier still had it picked, or one
    // of another branch, takes no order.
    const QVariantMap row = tableById(tableId);
    // tableById also returns retired tables and those of other branches, so both are ruled out
    // here; all three cases give the same message.
    if (row.isEmpty() || row.value(QStringLiteral("active")).toInt() != 1
        || editableBranchOf(db(), "rst_tables", tableId, branch) < 0)
        return refuse(err, QStringLiteral("Table no longer exists."));
    // The out parameter is optional and is written only once the table has passed.
    if (table)
        *table = row;
    return true;
}

// An unknown table has 0 seats here, so it offers none, unlike tableStatus with its default of 4.
int RestaurantService::tableAvailableSeats(int tableId) const
{
    const QVariantMap table = tableById(tableId);
    const int seats = table.isEmpty() ? 0 : table.value(QStringLiteral("seats")).toInt();
    return qMax(0, seats - tableOccupiedPersons(tableId));
}

// Inserts when "id" is missing or below 1, otherwise updates that row. An update writes every
// listed column, so a key left out of data stores its default (sort_order 0, active 1) instead of
// keeping the old value.
bool RestaurantService::saveFloor(const QVariantMap& data, QString* err)
{
    int branch = 0;
    if (!beginWrite({QStringLiteral("restaurant.tables.manage")}, &branch, err))
        return false;
    const int id = data.value(QStringLiteral("id")).toInt();
    const QString name = data.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty())
        return refuse(err, QStringLiteral("Floor name is required."));
    const QSqlDatabase connection = db();
    if (id > 0 && editableBranchOf(connection, "rst_floors", id, branch) < 0)
        return refuse(err, QStringLiteral("Floor not found."));

    QSqlQuery q(connection);
    // The name must be unique among active floors in scope, ignoring case as SQLite's lower()
    // does. The id test leaves out the row being saved, so a floor can be saved again under its
    // own name, and a retired floor's name can be reused.
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM rst_floors f WHERE active=1 AND lower(name)=lower(?) AND id<>?")
              + floorScope(QStringLiteral("f")));
    q.addBindValue(name);
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return refuse(err, q.lastError().text());
    if (q.value(0).toInt() > 0)
        return refuse(err, QStringLiteral("A floor named \"%1\" already exists.").arg(name));

    TransactionGuard tx(connection, QStringLiteral("rst_save_floor"));
    if (!tx.isActive())
        return refuse(err, tx.error());
    if (id < 1) {
        q.prepare(QStringLiteral("INSERT INTO rst_floors (name, sort_order, active, branch_id, uuid, updated_at) "
                                 "VALUES (?,?,?,?,?,datetime('now','localtime'))"));
    } else {
        q.prepare(QStringLiteral("UPDATE rst_floors SET name=?, sort_order=?, active=?, "
                                 "updated_at=datetime('now','localtime') WHERE id=?"));
    }
    // The first three placeholders are the same in both statements; only the tail differs. Branch
    // and uuid are set on insert alone, so an edit never moves a floor to another branch.
    q.addBindValue(name);
    q.addBindValue(intOr(data, "sort_order", 0));
    q.addBindValue(intOr(data, "active", 1));
    if (id < 1) {
        q.addBindValue(branch);
        q.addBindValue(Ids::newUuid());
    } else {
        q.addBindValue(id);
    }
    if (!q.exec())
        return refuse(err, q.lastError().text());
    // The new id exists only after the insert has run, and queueFloor needs it. Queuing before the
    // commit keeps the row and its queued record in one transaction.
    const int floorId = id < 1 ? q.lastInsertId().toInt() : id;
    if (!Records::queueFloor(connection, floorId, err))
        return false;
    return tx.commit() || refuse(err, tx.error());
}

// Follows saveFloor's pattern, including the defaults for missing keys: an update without
// "floor_id" stores floor 0, and one without "seats" stores 4.
bool RestaurantService::saveTable(const QVariantMap& data, QString* err)
{
    int branch = 0;
    if (!beginWrite({QStringLiteral("restaurant.tables.manage")}, &branch, err))
        return false;
    const int id = data.value(QStringLiteral("id")).toInt();
    const QString name = data.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty())
        return refuse(err, QStringLiteral("Table name is required."));
    const int seats = intOr(data, "seats", 4);
    if (seats <= 0)
        return refuse(err, QStringLiteral("Seats must be at least 1."));
    const int floorId = intOr(data, "floor_id", 0);
    const QSqlDatabase connection = db();
    if (id > 0 && editableBranchOf(connection, "rst_tables", id, branch) < 0)
        return refuse(err, QStringLiteral("Table not found."));

    QSqlQuery q(connection);
    // Names need to be unique per floor only, so two floors may each have a "T1".
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM rst_tables t WHERE active=1 AND floor_id=? "
                             "AND lower(name)=lower(?) AND id<>?")
              + floorScope(QStringLiteral("t")));
    q.addBindValue(floorId);
    q.addBindValue(name);
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return refuse(err, q.lastError().text());
    if (q.value(0).toInt() > 0)
        return refuse(err, QStringLiteral("Table \"%1\" already exists on this floor.").arg(name));

    TransactionGuard tx(connection, QStringLiteral("rst_save_table"));
    if (!tx.isActive())
        return refuse(err, tx.error());
    if (id < 1) {
        q.prepare(QStringLiteral("INSERT INTO rst_tables (floor_id, name, seats, active, status, sort_order, branch_id, "
                                 "uuid, updated_at) VALUES (?,?,?,?,?,?,?,?,datetime('now','localtime'))"));
    } else {
        q.prepare(QStringLiteral("UPDATE rst_tables SET floor_id=?, name=?, seats=?, active=?, status=?, sort_order=?, "
                                 "updated_at=datetime('now','localtime') WHERE id=?"));
    }
    q.addBindValue(floorId);
    q.addBindValue(name);
    q.addBindValue(seats);
    q.addBindValue(intOr(data, "active", 1));
    // A missing "status" is stored as "Available". This column doesn't decide the status shown in
    // display_status.
    q.addBindValue(data.contains(QStringLiteral("status")) ? data.value(QStringLiteral("status")).toString()
                                                            : QStringLiteral("Available"));
    q.addBindValue(intOr(data, "sort_order", 0));
    if (id < 1) {
        q.addBindValue(branch);
        q.addBindValue(Ids::newUuid());
    } else {
        q.addBindValue(id);
    }
    if (!q.exec())
        return refuse(err, q.lastError().text());
    const int tableId = id < 1 ? q.lastInsertId().toInt() : id;
    if (!Records::queueTable(connection, tableId, err))
        return false;
    return tx.commit() || refuse(err, tx.error());
}

bool RestaurantService::deleteTable(int tableId, QString* err)
{
    int branch = 0;
    if (!beginWrite({QStringLiteral("restaurant.tables.manage")}, &branch, err))
        return false;
    const QSqlDatabase connection = db();
    if (editableBranchOf(connection, "rst_tables", tableId, branch) < 0)
        return refuse(err, QStringLiteral("Table not found."));
    // Refused while orders run, since usableTable would then turn away a table that still seats
    // guests.
    if (runningOrderCountForTable(tableId) > 0)
        return refuse(err, QStringLiteral("This table has running orders. Complete or cancel them first."));
    TransactionGuard tx(connection, QStringLiteral("rst_delete_table"));
    if (!tx.isActive())
        return refuse(err, tx.error());
    QSqlQuery q(connection);
    q.prepare(QStringLiteral("UPDATE rst_tables SET active=0, updated_at=datetime('now','localtime') WHERE id=?"));
    q.addBindValue(tableId);
    if (!q.exec())
        return refuse(err, q.lastError().text());
    if (!Records::queueTable(connection, tableId, err))
        return false;
    return tx.commit() || refuse(err, tx.error());
}

// Retires a floor together with its active tables, or nothing at all if one of them has a running
// order.
bool RestaurantService::deleteFloor(int floorId, QString* err)
{
    int branch = 0;
    if (!beginWrite({QStringLiteral("restaurant.tables.manage")}, &branch, err))
        return false;
    const QSqlDatabase connection = db();
    if (editableBranchOf(connection, "rst_floors", floorId, branch) < 0)
        return refuse(err, QStringLiteral("Floor not found."));

    // Every active table on the floor, of whichever branch: none may still seat guests.
    QList<int> standing;
    QSqlQuery q(connection);
    q.prepare(QStringLiteral("SELECT id, name FROM rst_tables WHERE floor_id=? AND active=1 ORDER BY sort_order, name"));
    q.addBindValue(floorId);
    if (!q.exec())
        return refuse(err, q.lastError().text());
    while (q.next()) {
        const int id = q.value(0).toInt();
        if (runningOrderCountForTable(id) > 0)
            return refuse(err, QStringLiteral("Table %1 on this floor has running orders. Complete or cancel them first.")
                                   .arg(q.value(1).toString()));
        // The ids are gathered before the update, because afterwards no table on the floor would
        // match active=1 and there would be no list left to queue.
        standing.append(id);
    }

    TransactionGuard tx(connection, QStringLiteral("rst_delete_floor"));
    if (!tx.isActive())
        return refuse(err, tx.error());
    // Tables already retired are passed over, so their updated_at keeps its value.
    q.prepare(QStringLiteral("UPDATE rst_tables SET active=0, updated_at=datetime('now','localtime') "
                             "WHERE floor_id=? AND active<>0"));
    q.addBindValue(floorId);
    if (!q.exec())
        return refuse(err, q.lastError().text());
    q.prepare(QStringLiteral("UPDATE rst_floors SET active=0, updated_at=datetime('now','localtime') WHERE id=?"));
    q.addBindValue(floorId);
    if (!q.exec())
        return refuse(err, q.lastError().text());
    // Each table retired with the floor gets its own queued record, and the floor's record
    // follows. One failure returns before the commit.
    for (const int id : standing) {
        if (!Records::queueTable(connection, id, err))
            return false;
    }
    if (!Records::queueFloor(connection, floorId, err))
        return false;
    return tx.commit() || refuse(err, tx.error());
}

} // namespace Restaurant
