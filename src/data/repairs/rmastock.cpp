/*
 * Works out, for the serials an RMA case names, the net stock change and register status the case
 * should have caused, and books just the difference from what it caused before. The input is the
 * whole case as it now stands, so saving it again unchanged moves no stock. rma_stock_moves is the
 * memory between saves: it keeps the net quantity per unit and the register's values from before
 * the case. apply() first puts back units the case has dropped, then brings the others to their
 * wanted state through moveStock(). No transaction is opened here, so the caller must hold one and
 * roll back when a call returns false.
 */
#include "data/repairs/rmastock.h"

#include "data/databasemanager.h"
#include "data/documents/documentday.h"
#include "data/stock/movementunits.h"
#include "data/stock/serialregister.h"
#include "data/stock/stocksql.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace RmaStock {

namespace {

// Run in this order by ensureSchema(). The indexes on rma_records and stock_movements need those
// tables, and the unit_status column, to exist already. In rma_stock_moves, net_qty is the sum of
// what the case did with the unit, not its last step, and the prior_ columns hold what the
// register said before the case touched it.
const char* const kRmaStockSchema[] = {
    "CREATE TABLE IF NOT EXISTS rma_stock_moves (rma_id INTEGER NOT NULL, item_id INTEGER NOT NULL, "
    "serial_no TEXT NOT NULL, branch_id INTEGER NOT NULL, net_qty REAL NOT NULL DEFAULT 0, status TEXT, "
    "prior_status TEXT, prior_note TEXT, prior_sold_at TEXT, inserted INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (rma_id, item_id, serial_no)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS rma_stock_movements (movement_id INTEGER PRIMARY KEY, rma_id INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_rma_stock_movements_case ON rma_stock_movements(rma_id)",
    // The warranty a replacement carries is found from the sale it was handed over for, and
    // a unit handed over is looked up by its serial.
    "CREATE INDEX IF NOT EXISTS idx_rma_records_sale ON rma_records(sale_id)",
    "CREATE INDEX IF NOT EXISTS idx_rma_records_new_serial ON rma_records(new_serial)",
    // What the cases and their movements say of a unit is read whenever the unit is settled
    // (RmaUnits::wordOn).
    "CREATE INDEX IF NOT EXISTS idx_rma_stock_moves_unit ON rma_stock_moves(item_id, serial_no COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS idx_stock_movements_unit_status ON stock_movements(item_id) "
    "WHERE unit_status IS NOT NULL",
};

// The state the case, as it now stands, asks for one serial. It is worked out afresh on each save
// and compared with Done.
struct Want
{
    // The net change in stock since before the case, not a step: -1 for a unit taken from stock, 0
    // for one that ends where it began, +1 for one that came in.
    double qty = 0;
    QString status;
    bool mayInsert = false; // a unit the supplier sent, new to the register
};

// What earlier saves of the case did with one serial, read from rma_stock_moves. A default one
// (quantity 0, nothing prior) stands for a unit the case has not touched yet.
struct Done
{
    // The net quantity already booked; Want.qty minus this is the step still to book.
    double qty = 0;
    QString status;
    QVariant priorStatus;
    QVariant priorNote;
    QVariant priorSoldAt;
    // The case itself created the register row, so undoing it deletes the row instead of restoring
    // the prior values.
    bool inserted = false;
};

// Returns false in every case, so a caller can set the text and leave in one statement; err may be
// null.
bool rmaStockFail(QString* err, const QString& text)
{
    if (err)
        *err = text;
    return false;
}

bool rmaStockRun(QSqlQuery& q, const QString& sql, const QVariantList& binds, QString* err, const QString& what)
{
    if (StockSql::run(q, sql, binds))
        return true;
    return rmaStockFail(err, StockSql::errorText(q, what));
}

// The wording follows the direction of the step and the wanted status. A null want means the unit
// is being dropped from the case, which gives one of the two neutral texts.
QString movementNote(const CaseState& s, const QString& serial, double delta, const Want* want)
{
    QString why;
    if (delta < 0)
        why = want && want->status == QLatin1String("Sold") ? QStringLiteral("handed to the customer")
                                                             : QStringLiteral("taken back out of stock");
    else if (want && want->status == QLatin1String("In Stock"))
        why = s.credited ? QStringLiteral("credited by the supplier") : QStringLiteral("back from the supplier");
    else
        why = QStringLiteral("put back into stock");
    // The three-argument arg() fills all places in one pass, so a serial that itself contains "%1"
    // is left as typed.
    return QStringLiteral("%1 | %2 | %3").arg(s.rmaNo, serial, why);
}

// What the unit cost: its purchase, else the product's price in the branch.
double unitCostOf(QSqlQuery& q, int itemId, int branchId, const QString& serial, const QString& fallbackSerial)
{
    // The unit's own cost comes first, then that of the fallback serial, which lets a replacement
    // take the cost of the faulty unit. A cost of 0 counts as unknown and moves on to the next
    // source.
    for (const QString& s : {serial, fallbackSerial}) {
        if (s.isEmpty())
            continue;
        if (StockSql::run(q, QStringLiteral("SELECT COALESCE(purchase_cost,0) FROM item_serials WHERE item_id=? AND serial_no=?"),
                          {itemId, s})
            && q.next() && q.value(0).toDouble() > 0)
            return q.value(0).toDouble();
    }
    // A branch price of 0 counts as not set: with 0 in the branch and 40 on the product the cost
    // is 40. The LEFT JOIN keeps products that have no row for the branch.
    if (StockSql::run(q,
                      QStringLiteral("SELECT COALESCE(NULLIF(ib.purchase_price,0), i.purchase_price, 0) FROM items i "
                                     "LEFT JOIN item_branches ib ON ib.item_id=i.id AND ib.branch_id=? WHERE i.id=?"),
                      {branchId, itemId})
        && q.next())
        return q.value(0).toDouble();
    return 0.0;
}

// Gives 0 when warehouses are switched off. The unit's own warehouse counts if it is active and
// belongs to the branch; otherwise the main warehouse is used.
int warehouseFor(DatabaseManager& dm, QSqlQuery& q, int itemId, int branchId, const QString& serial)
{
    if (!dm.isWarehouseEnabled())
        return 0;
    if (StockSql::run(q,
                      QStringLiteral("SELECT s.warehouse_id FROM item_serials s JOIN warehouses w ON w.id=s.warehouse_id "
                                     "AND w.branch_id=? AND w.is_active=1 WHERE s.item_id=? AND s.serial_no=?"),
                      {branchId, itemId, serial})
        && q.next() && q.value(0).toInt() > 0)
        return q.value(0).toInt();
    return dm.getMainWarehouseId();
}

// `unitState` is the state the step leaves the unit in, which the movement carries with the
// unit for the devices that are not sent the case (NULL: the unit leaves the register).
bool moveStock(const CaseState& s, const QString& serial, double delta, const Want* want, const QVariant& unitState,
               QString* err)
{
    // Books one step for one unit: branch stock, the movement row, its link to the case and the
    // sync record. The register row is left to the caller, and it must still exist at this point,
    // because the warehouse and the cost are read from it.
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlQuery q(dm.database());
    const int warehouse = warehouseFor(dm, q, s.itemId, s.branchId, serial);
    const double cost = unitCostOf(q, s.itemId, s.branchId, serial, s.oldSerial);
    if (!dm.adjustBranchStock(s.itemId, s.branchId, delta, warehouse, err))
        return false;
    // A step counts on its own day; a step taken back counts when it is. A credit counts on
    // the day it is entered, as its credit note does.
    QString stepDay;
    // The day follows the kind of step: back into stock on the received date, out to the customer
    // on the handover date, and out of stock into the case on the case date. With a null want none
    // of these applies and the day stays empty.
    if (want && delta > 0 && want->status == QLatin1String("In Stock") && !s.credited)
        stepDay = s.receivedDate;
    else if (want && delta < 0 && want->status == QLatin1String("Sold"))
        stepDay = s.handedOverDate;
    else if (want && delta < 0)
        stepDay = s.caseDate;
    // A named object, so that it lives until the function returns and is still in force when
    // movementDate() is called below.
    const DocumentDay::Scope movementDay(stepDay);
    if (!rmaStockRun(q,
                     QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, "
                                    "movement, note, movement_date, serials_json, unit_status) "
                                    "VALUES (?,?,?,?,?,'RMA',?,?,?,?)"),
                     {s.itemId, s.branchId, warehouse, delta, cost, movementNote(s, serial, delta, want),
                      DocumentDay::movementDate(), MovementUnits::toText({serial}),
                      unitState.toString().isEmpty() ? QVariant(QMetaType::fromType<QString>()) : unitState},
                     err,
                     QStringLiteral("The stock movement of the RMA could not be written.")))
        return false;
    // Read before q runs the next INSERT, which would replace the id.
    const int movementId = q.lastInsertId().toInt();
    if (!rmaStockRun(q, QStringLiteral("INSERT INTO rma_stock_movements (movement_id, rma_id) VALUES (?,?)"),
                     {movementId, s.rmaId}, err, QStringLiteral("The stock movement of the RMA could not be linked.")))
        return false;
    // The outbox row rides in the case's transaction.
    dm.queueStockMovementSyncRecord(movementId);
    return true;
}

// Where the faulty unit is, and what the case wants of it.
Want wantForFaultyUnit(const CaseState& s, bool goesToCustomer, bool supplierSentAnother)
{
    // The same unit came back and the supplier did not refuse it.
    const bool backRepaired = s.received && !supplierSentAnother && !s.supplierRefused;
    const bool inShopHands = (!s.sent && !s.credited) || s.received;
    // The customer can get the faulty unit itself if it never left the shop or has come back. A
    // unit that is still away, was credited without returning, or was exchanged for another falls
    // through to the cases below.
    if (goesToCustomer && inShopHands && !supplierSentAnother)
        return {0, QStringLiteral("Sold"), false};
    // Tested before credited and sent, since a unit that has come back is usually still marked as
    // sent. The quantities here are those of a unit that was sold before the case; apply() takes 1
    // off for a unit from the shop's own stock.
    if (s.received) {
        if (supplierSentAnother)
            return {0, QLatin1String(kReplacedBySupplier), false};
        if (!backRepaired)
            return {0, QLatin1String(kWrittenOff), false};
        return {1, QStringLiteral("In Stock"), false};
    }
    // Credited, the unit is the shop's stock again for the credit note to send back to the
    // supplier: the case holds nothing more.
    if (s.credited)
        return {1, QStringLiteral("In Stock"), false};
    if (s.sent)
        return {0, QLatin1String(kAtSupplier), false};
    return {0, QLatin1String(kInShop), false};
}

} // namespace

// Can be run on each start: what exists already is skipped. It stops at the first statement that
// fails and returns false.
bool ensureSchema(QSqlDatabase& db)
{
    QSqlQuery q(db);
    for (const char* sql : kRmaStockSchema) {
        if (!q.exec(QLatin1String(sql)))
            return false;
    }
    // The purchase return a credit note booked, named on the supplier track it travels with.
    if (!q.exec(QStringLiteral("SELECT 1 FROM pragma_table_info('rma_supplier_returns') WHERE name='credit_return_invoice'")))
        return false;
    // SQLite has no "ADD COLUMN IF NOT EXISTS", so the column is looked up first. The index on it
    // comes after the ALTER, as it cannot be created before the column exists.
    const bool kept = q.next();
    q.finish();
    return (kept || q.exec(QStringLiteral("ALTER TABLE rma_supplier_returns ADD COLUMN credit_return_invoice TEXT")))
        && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rma_supplier_returns_credit ON "
                                 "rma_supplier_returns(credit_return_invoice) WHERE credit_return_invoice IS NOT NULL"));
}

// The same cost rule as for the case's own movements, without a second serial to fall back on.
double unitCost(int itemId, int branchId, const QString& serial)
{
    QSqlQuery q(DatabaseManager::instance().database());
    return unitCostOf(q, itemId, branchId, serial, QString());
}

int unitWarehouse(int itemId, int branchId, const QString& serial)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlQuery q(dm.database());
    return warehouseFor(dm, q, itemId, branchId, serial);
}

// Runs in three stages: read what the case did before, work out what it wants now, then book the
// differences. The order matters, as the wanted state of a unit partly depends on what the case
// already did with it.
bool apply(const CaseState& s, QString* notice, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlQuery q(dm.database());
    // The faulty unit as the register spells it, whatever case it was typed in.
    const SerialRegister::Entry faultyUnit = SerialRegister::find(dm.database(), s.itemId, s.oldSerial);
    // The register's spelling is used from here on, because the hash keys and the WHERE clauses
    // are built from it; "sn1" and "SN1" would be two different keys.
    const QString oldSn = faultyUnit.found ? faultyUnit.serial : s.oldSerial.trimmed();

    QHash<QString, Done> done;
    QHash<QString, int> doneItem;
    if (!rmaStockRun(q,
                     QStringLiteral("SELECT serial_no, item_id, net_qty, status, prior_status, prior_note, prior_sold_at, "
                                    "inserted FROM rma_stock_moves WHERE rma_id=?"),
                     {s.rmaId}, err, QStringLiteral("What the RMA case did in stock could not be read.")))
        return false;
    while (q.next()) {
        // The key is product and serial, as in "7|SN1", so that the same serial under another
        // product is a separate entry.
        const QString key = q.value(1).toString() + QLatin1Char('|') + q.value(0).toString();
        done.insert(key, {q.value(2).toDouble(), q.value(3).toString(), q.value(4), q.value(5), q.value(6),
                          q.value(7).toInt() != 0});
        doneItem.insert(key, q.value(1).toInt());
    }
    q.finish();

    QHash<QString, Want> wants;
    // Without a product, a serial or a branch nothing is wanted, and the loop further down then
    // takes back all the case did before.
    if (s.itemId > 0 && !oldSn.isEmpty() && s.branchId > 0) {
        // A serial is the same serial in any letter case: each number the case names is
        // read as the register spells it.
        const auto sameUnit = [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) == 0;
        };
        const auto registered = [&dm](int itemId, const QString& serial, SerialRegister::Entry* entry) {
            *entry = SerialRegister::find(dm.database(), itemId, serial);
            return entry->found ? entry->serial : serial;
        };
        SerialRegister::Entry supplierUnit;
        SerialRegister::Entry customerUnit;
        // Set only when a unit came back under another number. If the supplier's serial equals the
        // old one, it is the same unit repaired, and this stays empty.
        const QString supplierSn =
            s.received && !s.supplierSerial.trimmed().isEmpty() && !sameUnit(s.supplierSerial.trimmed(), oldSn)
                ? registered(s.itemId, s.supplierSerial.trimmed(), &supplierUnit)
                : QString();
        // Empty when the customer gets no other unit: nothing was handed over, no serial was
        // given, or it is the old serial.
        const QString customerSn = s.handedOver && !s.customerSerial.trimmed().isEmpty()
                                           && !sameUnit(s.customerSerial.trimmed(), oldSn)
                                       ? registered(s.itemId, s.customerSerial.trimmed(), &customerUnit)
                                       : QString();
        if (!supplierSn.isEmpty()) {
            // The unit the supplier sends comes into stock: one the shop already holds (and
            // this case did not bring in) would raise the stock with no unit behind it.
            const QString key = QString::number(s.itemId) + QLatin1Char('|') + supplierSn;
            // On a later save the unit is in stock because this case put it there, so the check
            // for a unit already held must be passed over.
            const bool broughtInByCase = done.contains(key) && done.value(key).qty > 0;
            const QString refusal =
                broughtInByCase ? QString()
                                : SerialRegister::heldUnitRefusal(
                                      supplierUnit, supplierSn,
                                      dm.getItem(s.itemId, false).value(QStringLiteral("name")).toString());
            if (!refusal.isEmpty())
                return rmaStockFail(err, refusal);
        }
        // The customer gets the faulty unit back when something was handed over without another
        // serial, or when the claim was refused.
        const bool ownUnitBack = (s.handedOver && customerSn.isEmpty()) || s.claimRefused;
        Want faulty = wantForFaultyUnit(s, ownUnitBack, !supplierSn.isEmpty());
        // A unit of the shop's own stock (never sold) counted in stock before the case: it
        // leaves stock while the case holds it and is back in stock only when it returns
        // repaired. A sold unit was out of stock already.
        const QString faultyKey = QString::number(s.itemId) + QLatin1Char('|') + oldSn;
        // Once the case has touched the unit the register shows the case's own status, so the
        // recorded prior status is used. For a stock unit at the supplier, with -1 booked, reading
        // the register instead would give a want of 0 and a step of +1, putting it back in stock
        // while it is away.
        const QString statusBefore = done.contains(faultyKey)        ? done.value(faultyKey).priorStatus.toString()
                                     : faultyUnit.branchId == s.branchId ? faultyUnit.status
                                                                         : QString();
        // A stock unit gets -1 while it is away (0 - 1) and 0 once it is back repaired (1 - 1),
        // which books one out and one in. A unit sold before the case gets 0 and then +1.
        if (statusBefore == QLatin1String("In Stock"))
            faulty.qty -= 1;
        wants.insert(oldSn, faulty);
        // A supplier's unit passed on to the customer nets 0: if both are entered in one save
        // there is no movement, and if it was received in an earlier save the step is 0 - 1 = -1.
        if (!supplierSn.isEmpty())
            wants.insert(supplierSn, sameUnit(customerSn, supplierSn) ? Want{0, QStringLiteral("Sold"), true}
                                                              : Want{1, QStringLiteral("In Stock"), true});
        // The customer got a third unit, neither the old one nor the supplier's, so it has to come
        // out of the shop's stock.
        if (!customerSn.isEmpty() && !sameUnit(customerSn, supplierSn)) {
            const QString key = QString::number(s.itemId) + QLatin1Char('|') + customerSn;
            // A unit this case already took out is marked Sold by now and would fail the In Stock
            // test, so what the case did is asked first.
            bool available = done.contains(key) && done.value(key).qty < 0;
            if (!available) {
                if (!rmaStockRun(q,
                                 QStringLiteral("SELECT status FROM item_serials WHERE item_id=? AND serial_no=? "
                                                "AND branch_id=?"),
                                 {s.itemId, customerSn, s.branchId}, err,
                                 QStringLiteral("The replacement serial could not be read.")))
                    return false;
                available = q.next() && q.value(0).toString() == QLatin1String("In Stock");
                q.finish();
            }
            // If the unit is not available the save still goes on; the unit is left out of wants
            // and the user gets a remark.
            if (available)
                wants.insert(customerSn, {-1, QStringLiteral("Sold"), false});
            else if (notice)
                *notice = QStringLiteral("The replacement serial %1 is not in stock in this branch; its stock was left "
                                         "unchanged.")
                              .arg(customerSn);
        }
    }

    // Units the case no longer wants go back to where they were.
    for (auto it = done.cbegin(); it != done.cend(); ++it) {
        // Say the replacement was SN5 and is now SN6: SN5 has -1 booked, gets +1 here and returns
        // to its prior status.
        const int itemId = doneItem.value(it.key());
        // Split at the first bar, which follows the numeric product id, so a serial that contains
        // a bar stays whole.
        const QString serial = it.key().mid(it.key().indexOf(QLatin1Char('|')) + 1);
        // If the case's product was changed, the same serial under the old product is still taken
        // back.
        if (itemId == s.itemId && wants.contains(serial))
            continue;
        const Done& d = it.value();
        // A copy of the case under the product the old step was booked on, so that stock is
        // corrected there and not on the new product.
        CaseState at = s;
        at.itemId = itemId;
        // Comes before the register row is restored or deleted, since moveStock() reads the
        // warehouse and cost from that row. The small tolerance is for quantities stored as REAL.
        if (std::abs(d.qty) > 1e-9
            && !moveStock(at, serial, -d.qty, nullptr, d.inserted ? QVariant() : d.priorStatus, err))
            return false;
        const bool restored =
            d.inserted ? rmaStockRun(q, QStringLiteral("DELETE FROM item_serials WHERE item_id=? AND serial_no=? AND branch_id=?"),
                                     {itemId, serial, s.branchId}, err, QStringLiteral("A serial could not be put back."))
                       : rmaStockRun(q,
                                     QStringLiteral("UPDATE item_serials SET status=?, ref_note=?, sold_at=? "
                                                    "WHERE item_id=? AND serial_no=? AND branch_id=?"),
                                     {d.priorStatus, d.priorNote, d.priorSoldAt, itemId, serial, s.branchId}, err,
                                     QStringLiteral("A serial could not be put back."));
        // With the record gone, a later save that names this unit again reads its prior values
        // afresh from the register.
        if (!restored
            || !rmaStockRun(q, QStringLiteral("DELETE FROM rma_stock_moves WHERE rma_id=? AND item_id=? AND serial_no=?"),
                            {s.rmaId, itemId, serial}, err, QStringLiteral("What the RMA case did could not be kept.")))
            return false;
    }

    // Units coming into stock first, so that one going out never waits on them.
    QStringList order = wants.keys();
    // The step still to book for a serial, the same difference as delta in the loop below.
    const auto rise = [&](const QString& serial) {
        return wants.value(serial).qty - done.value(QString::number(s.itemId) + QLatin1Char('|') + serial).qty;
    };
    // A supplier's unit coming in (+1) is booked before a replacement going out (-1). Equal steps
    // go by serial, as the keys of a QHash have no fixed order.
    std::sort(order.begin(), order.end(), [&](const QString& a, const QString& b) {
        return rise(a) != rise(b) ? rise(a) > rise(b) : a < b;
    });
    // A unit in the customer's hands is noted under the sale it belongs to, or under the case
    // number when no sale is known.
    const QString soldNote = s.saleId.trimmed().isEmpty() ? s.rmaNo : s.saleId.trimmed();
    for (const QString& serial : std::as_const(order)) {
        const Want& want = wants[serial];
        const QString key = QString::number(s.itemId) + QLatin1Char('|') + serial;
        const bool known = done.contains(key);
        Done d = done.value(key);
        if (!known) {
            if (!rmaStockRun(q,
                             QStringLiteral("SELECT status, ref_note, sold_at FROM item_serials WHERE item_id=? AND "
                                            "serial_no=? AND branch_id=?"),
                             {s.itemId, serial, s.branchId}, err, QStringLiteral("A serial of the case could not be read.")))
                return false;
            // These values must be read before the UPDATE below overwrites them; they are what a
            // later undo restores.
            if (q.next()) {
                d.priorStatus = q.value(0);
                d.priorNote = q.value(1);
                d.priorSoldAt = q.value(2);
            } else if (want.mayInsert) {
                q.finish();
                // Registered before the stock step, so that moveStock() finds the row with its
                // cost, copied from the faulty unit. The status 'RMA' lasts only until the UPDATE
                // below, which runs for each unit new to the case.
                if (!rmaStockRun(q,
                                 QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, purchase_date, "
                                                "purchase_cost, ref_note, branch_id) SELECT ?, ?, 'RMA', "
                                                "date('now','localtime'), COALESCE((SELECT purchase_cost FROM item_serials "
                                                "WHERE item_id=? AND serial_no=?),0), ?, ?"),
                                 {s.itemId, serial, s.itemId, oldSn, s.rmaNo, s.branchId}, err,
                                 QStringLiteral("The supplier's unit could not be registered.")))
                    return false;
                d.inserted = true;
            } else {
                // A unit this branch never registered: the case records its state only.
                q.finish();
                // Skips the stock step and the rma_stock_moves row as well, so there is nothing to
                // undo later.
                continue;
            }
            q.finish();
        }
        // With -1 booked when the unit went away and 0 wanted on its return, the step is 0 - (-1)
        // = +1. A status change without a change in quantity books no movement.
        const double delta = want.qty - d.qty;
        if (std::abs(delta) > 1e-9 && !moveStock(s, serial, delta, &want, want.status, err))
            return false;
        // Saving again with the same status leaves the register's note and sale time as they are.
        if (!known || d.status != want.status) {
            const bool sold = want.status == QLatin1String("Sold");
            // The sale time is set for a unit that was not Sold before the case, such as a
            // replacement. A customer's own unit handed back keeps the time of its first sale.
            if (!rmaStockRun(q,
                             QStringLiteral("UPDATE item_serials SET status=?, ref_note=?, "
                                            "sold_at=CASE WHEN ? THEN datetime('now','localtime') ELSE sold_at END "
                                            "WHERE item_id=? AND serial_no=? AND branch_id=?"),
                             {want.status, sold ? soldNote : s.rmaNo, sold && d.priorStatus.toString() != want.status,
                              s.itemId, serial, s.branchId},
                             err, QStringLiteral("A serial of the case could not be marked.")))
                return false;
        }
        // On a later save just the quantity and status are updated. The prior_ columns and
        // inserted keep the values of the first save; overwriting them would make an undo restore
        // the case's own state.
        if (!rmaStockRun(q,
                         QStringLiteral("INSERT INTO rma_stock_moves (rma_id, item_id, serial_no, branch_id, net_qty, "
                                        "status, prior_status, prior_note, prior_sold_at, inserted) "
                                        "VALUES (?,?,?,?,?,?,?,?,?,?) ON CONFLICT (rma_id, item_id, serial_no) DO UPDATE "
                                        "SET net_qty=excluded.net_qty, status=excluded.status"),
                         {s.rmaId, s.itemId, serial, s.branchId, want.qty, want.status, d.priorStatus, d.priorNote,
                          d.priorSoldAt, d.inserted ? 1 : 0},
                         err, QStringLiteral("What the RMA case did could not be kept.")))
            return false;
    }
    return true;
}

// True when the case did more than mark serials: it left a net stock change, has a unit as Sold,
// registered a new one, or booked a purchase return. A stock unit merely taken into a case counts
// too, as its net is -1.
bool hasExchanged(int rmaId)
{
    QSqlQuery q(DatabaseManager::instance().database());
    return StockSql::run(q,
                         QStringLiteral("SELECT 1 FROM rma_stock_moves WHERE rma_id=? AND (ABS(net_qty) > 1e-9 OR "
                                        "status='Sold' OR inserted=1) UNION ALL SELECT 1 FROM rma_supplier_returns "
                                        "WHERE rma_id=? AND COALESCE(credit_return_invoice,'') <> '' LIMIT 1"),
                         {rmaId, rmaId})
        && q.next();
}

// Restores the register's values without booking stock or deleting rows the case inserted, so it
// fits only a case for which hasExchanged() is false. The UPDATE reads from rma_stock_moves and
// must run before the DELETE. Each unit is matched in the branch recorded with it.
bool undoStates(int rmaId, QString* err)
{
    QSqlQuery q(DatabaseManager::instance().database());
    return rmaStockRun(q,
                       QStringLiteral("UPDATE item_serials SET status=m.prior_status, ref_note=m.prior_note, "
                                      "sold_at=m.prior_sold_at FROM (SELECT item_id, serial_no, branch_id, prior_status, "
                                      "prior_note, prior_sold_at FROM rma_stock_moves WHERE rma_id=?) m "
                                      "WHERE item_serials.item_id=m.item_id AND item_serials.serial_no=m.serial_no "
                                      "AND item_serials.branch_id=m.branch_id"),
                       {rmaId}, err, QStringLiteral("The case's serials could not be put back."))
        && rmaStockRun(q, QStringLiteral("DELETE FROM rma_stock_moves WHERE rma_id=?"), {rmaId}, err,
                       QStringLiteral("The case's serials could not be put back."));
}

} // namespace RmaStock
