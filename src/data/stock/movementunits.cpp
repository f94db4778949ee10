/*
 * Keeps the serial numbers a stock movement carried as JSON text on its row, and applies those of
 * pulled movements to the serial register. toText and fromValue are the two directions of that
 * format, and the other functions go through them. For a file whose movements were written without
 * serials, markOlderUnits leaves two marks in the settings table. One drives sendOlderUnits, which
 * works in steps through the items, adds units in stock to earlier movements and queues those for
 * sync; the other is settled by unreadUnitsToPull once the signed-in role is known.
 */
#include "data/stock/movementunits.h"

#include "core/recordrights.h"
#include "core/serialunits.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"
#include "data/stock/serialregister.h"
#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <map>

namespace MovementUnits {

namespace {

// Returns false in every case, so a caller can report and leave in one statement; `err` may be
// null.
bool fail(QString* err, const QString& text)
{
    if (err)
        *err = text;
    return false;
}

// Where the pass over the older units stands: present while units wait, the last item done.
const QString kOlderUnitsKey = QStringLiteral("movement_units_to_send");
// Present while the units the file's pulled movements named wait to be read.
const QString kUnreadUnitsKey = QStringLiteral("movement_units_to_pull");
// The items whose units a step takes, at most.
constexpr int kItemsPerStep = 100;

// A working copy used while the units of one item are shared out. `serials` stays as it was read;
// units assigned during the step are counted apart until they are written.
struct CarriedMovement
{
    int id = 0;
    int branchId = 0;
    QString note;
    QStringList serials; // as it carries them now
    int room = 0;        // the units it may carry: the whole part of its quantity
};

} // namespace

// No usable serial gives an empty string, not "[]", and keep relies on that to tell that there is
// nothing to write.
QString toText(const QStringList& serials)
{
    QJsonArray list;
    for (const QString& serial : serials) {
        if (!serial.trimmed().isEmpty())
            list.append(serial.trimmed());
    }
    return list.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// Takes a list or the JSON text of one; text that is not a JSON array gives an empty list.
// Duplicates are dropped without regard to case and the first spelling stays: ["A1", " a1 ", 5,
// ""] gives just "A1".
QStringList fromValue(const QVariant& value)
{
    QStringList serials;
    QVariantList items;
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        items = value.toList();
    } else {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return serials;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (!document.isArray())
            return serials;
        items = document.array().toVariantList();
    }
    for (const QVariant& item : std::as_const(items)) {
        // Only text names a unit: a number or a map sent in its place names nothing.
        if (item.typeId() != QMetaType::QString)
            continue;
        const QString serial = item.toString().trimmed();
        if (!serial.isEmpty() && !serials.contains(serial, Qt::CaseInsensitive))
            serials << serial;
    }
    return serials;
}

// An empty list is a success that leaves the row untouched, so this cannot be used to clear
// serials already kept.
bool keep(const QSqlDatabase& db, int movementId, const QStringList& serials, QString* err)
{
    const QString text = toText(serials);
    if (movementId <= 0 || text.isEmpty())
        return true;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE stock_movements SET serials_json=? WHERE id=?"));
    q.addBindValue(text);
    q.addBindValue(movementId);
    if (!q.exec())
        return fail(err, QStringLiteral("Could not keep the movement's serials: %1").arg(q.lastError().text()));
    return true;
}

QString pulledRefusal(const Pulled& movement, double qty)
{
    return SerialUnits::movementUnitsRefusal(movement.serials, qty);
}

// An empty result means the movement can go ahead. A serial that is not held, or is held in the
// movement's own branch, does not make it wait; a register that could not be read does, with the
// read error as the reason.
QString pulledWait(const QSqlDatabase& db, const Pulled& movement)
{
    if (movement.in || movement.serials.isEmpty() || movement.itemId <= 0 || movement.branchId <= 0)
        return {};
    for (const QString& serial : movement.serials) {
        const SerialRegister::Entry onFile = SerialRegister::find(db, movement.itemId, serial);
        if (!onFile.readOk)
            return onFile.error;
        if (SerialRegister::isHeld(onFile) && onFile.branchId != movement.branchId)
            return QStringLiteral("serial '%1' is in stock in another branch here, and this movement takes it out of "
                                  "its own")
                .arg(onFile.serial);
    }
    return {};
}

// Serials that already stand as the movement wants them are passed over, so running it again
// straight away changes nothing more. It opens no transaction: when one serial fails, those before
// it stay written unless the caller rolls back.
bool applyPulled(const QSqlDatabase& db, const Pulled& movement, QString* err)
{
    if (movement.serials.isEmpty() || movement.itemId <= 0 || movement.branchId <= 0)
        return true;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(track_serial,0) FROM items WHERE id=?"));
    q.addBindValue(movement.itemId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    // A product missing here, or not kept by serial, is no failure: the movement simply has no
    // units to apply.
    if (!q.next() || q.value(0).toInt() == 0)
        return true;
    q.finish();

    for (const QString& serial : movement.serials) {
        const SerialRegister::Entry onFile = SerialRegister::find(db, movement.itemId, serial);
        if (!onFile.readOk)
            return fail(err, onFile.error);
        if (movement.in) {
            // An entry already on file stays as it is, with its own status, cost and branch. A
            // serial that the register's separator rule refuses is skipped without failing the
            // whole movement.
            if (onFile.found || !SerialRegister::separatorRefusal(serial).isEmpty())
                continue;
            q.prepare(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, purchase_date, purchase_cost, "
                                     "ref_note, warehouse_id, branch_id) VALUES (?,?,'In Stock',?,?,?,?,?)"));
            for (const QVariant& v : {QVariant(movement.itemId), QVariant(serial), QVariant(movement.day),
                                      QVariant(movement.unitCost), QVariant(movement.reference),
                                      QVariant(movement.warehouseId), QVariant(movement.branchId)})
                q.addBindValue(v);
        } else {
            // The unit leaves the register only when the caller asked for it and the movement's
            // own branch holds it. A unit held elsewhere is not touched, which is the case
            // pulledWait reports.
            if (!movement.takeOutHere || !SerialRegister::isHeld(onFile) || onFile.branchId != movement.branchId)
                continue;
            q.prepare(QStringLiteral("DELETE FROM item_serials WHERE item_id=? AND serial_no=? AND branch_id=? "
                                     "AND status='In Stock'"));
            q.addBindValue(movement.itemId);
            // Bound as the register spells it, so that the comparison in the statement meets the
            // very row that was found.
            q.addBindValue(onFile.serial);
            q.addBindValue(movement.branchId);
        }
        if (!q.exec())
            return fail(err, QStringLiteral("Serial '%1': %2").arg(serial, q.lastError().text()));
    }
    return true;
}

// True only for a table that exists, lacks the serials_json column and holds at least one row. It
// has to be asked before that column is added, since afterwards it answers false.
bool writtenWithoutUnits(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(stock_movements)")))
        return false;
    bool table = false;
    while (q.next()) {
        table = true;
        if (q.value(1).toString() == QLatin1String("serials_json"))
            return false;
    }
    // Without any row there are no older movements to complete, so an empty table counts as
    // needing nothing.
    return table && q.exec(QStringLiteral("SELECT 1 FROM stock_movements LIMIT 1")) && q.next();
}

// INSERT OR IGNORE lets a mark that is already there keep its value, so calling this again does
// not send a pass that is half done back to the start. The value '0' stands before the first item,
// as the pass takes ids above it. Failures are only logged.
void markOlderUnits(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO settings(key, value) VALUES (?, '0')"));
    q.addBindValue(kOlderUnitsKey);
    if (!q.exec())
        qWarning("The units bought before movements kept them could not be marked to be sent: %s",
                 qPrintable(q.lastError().text()));
    // A shop that keeps no product by serial has no unit it could not read.
    if (!q.exec(QStringLiteral("SELECT 1 FROM items WHERE COALESCE(track_serial,0)<>0 LIMIT 1")) || !q.next())
        return;
    q.finish();
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO settings(key, value) VALUES (?, '1')"));
    q.addBindValue(kUnreadUnitsKey);
    if (!q.exec())
        qWarning("The units of pulled movements could not be marked to be read: %s", qPrintable(q.lastError().text()));
}

// This can write as well as answer. When the role may read purchases, or no key set is given, the
// mark is removed and the answer is false. It is true only while the mark stands and the signed-in
// role may not read purchases; before a sign-in the mark is left for later.
bool unreadUnitsToPull(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM settings WHERE key=?"));
    q.addBindValue(kUnreadUnitsKey);
    if (!q.exec() || !q.next())
        return false;
    q.finish();
    // Until somebody signed in, nothing says whether the purchases come to this device.
    if (SessionInfo::current().role.trimmed().isEmpty() || !PermissionCheck::isInstalled())
        return false;
    const std::optional<RecordRights::Keys> keys = PermissionCheck::heldKeys();
    if (keys && !RecordRights::mayRead(QStringLiteral("purchases"), *keys))
        return true;
    unreadUnitsPulled(db);
    return false;
}

void unreadUnitsPulled(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM settings WHERE key=?"));
    q.addBindValue(kUnreadUnitsKey);
    if (!q.exec())
        qWarning("The units of pulled movements could not be marked as read: %s", qPrintable(q.lastError().text()));
}

// The presence of the row is what counts, not its value, which is only the place reached. A failed
// read answers false.
bool olderUnitsWaiting(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM settings WHERE key=?"));
    q.addBindValue(kOlderUnitsKey);
    return q.exec() && q.next();
}

// One step of the pass, to be called again while `more` is true. `units` is a soft limit tested
// between items, and it must be above 0 for the pass to move on. The written units, the queued
// movements and the new place are committed together at the end, so a step that fails leaves the
// mark where it was and the next call starts from the same item.
Resent sendOlderUnits(int units)
{
    Resent r;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen())
        return r;
    QSqlDatabase db = dm.database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
    q.addBindValue(kOlderUnitsKey);
    if (!q.exec() || !q.next())
        return r;
    const qlonglong after = q.value(0).toLongLong();
    q.finish();
    // The purchases' own device sends what they brought: who may write them holds them. A
    // file before anybody signed in, or a role the purchases are not sent to, waits.
    if (SessionInfo::current().role.trimmed().isEmpty() || !PermissionCheck::isInstalled()
        || !PermissionCheck::hasAny({QStringLiteral("purchase.create"), QStringLiteral("purchase.edit")}))
        return r;
    const BranchContext& branches = BranchContext::instance();

    // Sets `more` as well, because a failed step still has its items to do.
    const auto failed = [&r](const QString& text) {
        r.ok = false;
        r.error = text;
        r.more = true;
        return r;
    };
    // Each movement goes out again as it was made, in its own branch, whatever branch the
    // window shows.
    const SyncOutbox::AsMadeScope asMade;
    TransactionGuard tx(db);
    if (!tx.isActive())
        return failed(tx.error());

    // The next serial-kept items with units in stock, by the serial register's item index.
    q.prepare(QStringLiteral("SELECT DISTINCT s.item_id FROM item_serials s WHERE s.item_id > ? "
                             "AND s.status='In Stock' ORDER BY s.item_id LIMIT ?"));
    q.addBindValue(after);
    // One item more than the step takes is asked for: a 101st row shows that others wait, and it
    // is dropped again below.
    q.addBindValue(kItemsPerStep + 1);
    if (!q.exec())
        return failed(q.lastError().text());
    QList<int> items;
    while (q.next())
        items << q.value(0).toInt();
    q.finish();
    r.more = items.size() > kItemsPerStep;
    if (r.more)
        items.removeLast();

    // The statements are prepared once and run for each item; finish() after each use releases the
    // result before the next values are bound.
    QSqlQuery tracked(db);
    tracked.prepare(QStringLiteral("SELECT COALESCE(track_serial,0) FROM items WHERE id=?"));
    QSqlQuery held(db);
    held.prepare(QStringLiteral("SELECT serial_no, COALESCE(branch_id,0), COALESCE(ref_note,'') FROM item_serials "
                                "WHERE item_id=? AND status='In Stock' ORDER BY id"));
    QSqlQuery moved(db);
    // Only movements that went out under their sync id: every device of the branch holds them
    // and applies them again as what they are. A variant's movement carries its stock itself.
    moved.prepare(QStringLiteral("SELECT id, COALESCE(branch_id,0), COALESCE(note,''), COALESCE(serials_json,''), "
                                 "ABS(COALESCE(qty,0)) "
                                 "FROM stock_movements WHERE item_id=? AND UPPER(movement)='IN' "
                                 "AND COALESCE(variant_id,0)=0 AND COALESCE(firestore_id,'')<>'' ORDER BY id"));
    QSqlQuery keepUnits(db);
    keepUnits.prepare(QStringLiteral("UPDATE stock_movements SET serials_json=? WHERE id=?"));

    qlonglong last = after;
    int taken = 0;
    for (int item : std::as_const(items)) {
        // Tested before an item is begun, so an item is always done whole. With a limit of 50 and
        // a first item of 80 units, all 80 are looked at and the step ends before the second item.
        if (taken >= units) {
            r.more = true;
            break;
        }
        // Set before the serial check, so that items no longer kept by serial are passed as well
        // and do not come back in the next step.
        last = item;
        tracked.addBindValue(item);
        if (!tracked.exec())
            return failed(tracked.lastError().text());
        const bool serialKept = tracked.next() && tracked.value(0).toInt() != 0;
        tracked.finish();
        if (!serialKept)
            continue;

        moved.addBindValue(item);
        if (!moved.exec())
            return failed(moved.lastError().text());
        std::map<int, CarriedMovement> movements; // by id
        QHash<int, QList<int>> byBranch;          // movement ids, oldest first
        while (moved.next()) {
            // The small addition makes up for rounding in stored quantities: 2.9999999 gives room
            // for 3 units, while 2.5 gives room for 2.
            CarriedMovement m{moved.value(0).toInt(), moved.value(1).toInt(), moved.value(2).toString().trimmed(),
                              fromValue(moved.value(3)), int(std::floor(moved.value(4).toDouble() + 1e-6))};
            byBranch[m.branchId] << m.id;
            movements.emplace(m.id, m);
        }
        moved.finish();

        held.addBindValue(item);
        if (!held.exec())
            return failed(held.lastError().text());
        std::map<int, QStringList> joining; // movement id -> units it is to carry
        while (held.next()) {
            // Counts each unit looked at, including those skipped below, so the limit bounds the
            // work of a step and not just what it sends.
            ++taken;
            const QString serial = held.value(0).toString().trimmed();
            const int branch = held.value(1).toInt();
            const QString reference = held.value(2).toString().trimmed();
            const QList<int> ids = byBranch.value(branch);
            // Without an incoming movement in the unit's own branch nothing can carry it, and a
            // branch this user cannot access is left alone.
            if (serial.isEmpty() || ids.isEmpty() || !branches.canAccessBranch(branch))
                continue;
            // A unit that some incoming movement of the branch already names is not added to a
            // second one.
            bool travels = false;
            for (int id : ids)
                travels = travels || movements.at(id).serials.contains(serial, Qt::CaseInsensitive);
            if (travels)
                continue;
            // The movement the unit came in with: its document's (a purchase, or the purchase's
            // edit that added it), else the branch's latest movement of the item; of those, one
            // that names fewer units than it brought in (no device takes more units from a
            // movement than its quantity). A unit no movement has room for stays here.
            const auto hasRoom = [&](int id) {
                const CarriedMovement& m = movements.at(id);
                const auto joined = joining.find(id);
                // Units assigned earlier in this step count too. With room for 3, one serial
                // carried and one joined there is still a place (2 < 3); after the next there is
                // none (3 < 3 fails).
                return m.serials.size() + (joined == joining.end() ? 0 : joined->second.size()) < m.room;
            };
            int carrier = 0;
            // Runs from the newest movement back and stops at the first with room; this is the
            // fallback if the reference leads nowhere.
            for (auto it = ids.crbegin(); it != ids.crend() && carrier == 0; ++it) {
                if (hasRoom(*it))
                    carrier = *it;
            }
            if (!reference.isEmpty()) {
                // There is no early exit, so of several movements of the document the latest with
                // room wins. If each of them is full, the fallback chosen above stands.
                for (int id : ids) {
                    const QString& note = movements.at(id).note;
                    if ((note == reference || note == QLatin1String("PURCHASE_UPDATE ") + reference) && hasRoom(id))
                        carrier = id;
                }
            }
            if (carrier == 0)
                continue;
            joining[carrier] << serial;
        }
        held.finish();

        // The new units are put after those the movement already carries, since the UPDATE
        // replaces the whole text. The row is written before the movement is queued, so it holds
        // the full list by then.
        for (const auto& [id, serials] : joining) {
            keepUnits.addBindValue(toText(movements.at(id).serials + serials));
            keepUnits.addBindValue(id);
            if (!keepUnits.exec())
                return failed(QStringLiteral("Could not keep the movement's serials: %1").arg(keepUnits.lastError().text()));
            if (!dm.queueStockMovementRecordOnly(id))
                return failed(QStringLiteral("The stock movement %1 could not be queued for sync.").arg(id));
            ++r.movements;
        }
    }

    QSqlQuery mark(db);
    // While items wait, the place moves to the last one finished. Otherwise the row goes, which
    // ends the pass: olderUnitsWaiting then answers false.
    if (r.more) {
        mark.prepare(QStringLiteral("UPDATE settings SET value=? WHERE key=?"));
        mark.addBindValue(QString::number(last));
    } else {
        mark.prepare(QStringLiteral("DELETE FROM settings WHERE key=?"));
    }
    // The key is the last placeholder of the UPDATE and the only one of the DELETE, so one call
    // serves both.
    mark.addBindValue(kOlderUnitsKey);
    if (!mark.exec())
        return failed(mark.lastError().text());
    if (!tx.commit())
        return failed(tx.error());
    return r;
}

} // namespace MovementUnits
