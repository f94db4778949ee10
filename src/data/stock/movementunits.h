#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

// The serial-numbered units a stock movement brought into a branch or took out of it.
// They are kept on the movement (`stock_movements.serials_json`) and travel with its
// record, so that every device of the branch knows the units behind the stock it is
// sent, also one whose role is not sent the document that moved them (a purchase, to a
// cashier who sells what was bought).
namespace MovementUnits {

// The list as kept on a movement: a JSON array of the numbers, empty text for none.
QString toText(const QStringList& serials);
// The numbers a kept text or a pulled value (a list, or the kept text) names.
QStringList fromValue(const QVariant& value);

// Keeps the units on the movement written just before, in the caller's transaction.
bool keep(const QSqlDatabase& db, int movementId, const QStringList& serials, QString* err);

// A pulled movement's units on this device.
struct Pulled
{
    int itemId = 0;
    int branchId = 0;
    int warehouseId = 0;
    bool in = true;        // brought in (else taken out)
    QStringList serials;
    QString day;           // yyyy-MM-dd the units came in
    double unitCost = 0.0; // kept as each unit's purchase cost
    QString reference;     // the document that brought them, kept as the unit's reference
    // The units taken out are this device's to take off only when no document it is sent
    // does that itself (a purchase's return, edit or deletion, to a role that reads purchases).
    bool takeOutHere = true;
};

// Why the pulled movement's units cannot be taken: it names more units than the whole part
// of `qty`, or a number no unit may have (core/serialunits.h). Empty when it names none such.
// Asked before the movement is written: a movement refused for its units moves no stock
// either.
QString pulledRefusal(const Pulled& movement, double qty);
// Why the movement waits: a unit it takes out is in stock here in another branch than the
// movement's (a transfer of it not here yet, or a movement that is not that branch's to make).
// Empty when none is.
QString pulledWait(const QSqlDatabase& db, const Pulled& movement);

// Units brought in that this device has no row of (in any letter case, any branch) are
// put on file "In Stock" in the movement's branch; a unit on file already keeps its row
// and status, which the documents this device holds decide. Units taken out leave the
// branch's stock when they are still "In Stock" there. Nothing happens for an item that
// is not kept by serial here. False with the reason when a row could not be written.
bool applyPulled(const QSqlDatabase& db, const Pulled& movement, QString* err);

// Units bought before movements kept them. A file written by a version that kept no units on
// its movements holds units in stock that no record a cashier's device is sent names (they
// travelled only inside purchases, which her role is not sent). Once after the upgrade, a
// device that holds the purchases puts each unit in stock on the movement that brought it
// into its branch (or, where that is not found, the branch's latest one of the item) and
// sends those movements again: upserts of records every device of the branch holds already,
// so no stock moves a second time anywhere, while the units reach every device.
//
// Before the units column is added at open: whether the file holds movements written
// without it. The open then marks the file (markOlderUnits) once the column is there.
bool writtenWithoutUnits(const QSqlDatabase& db);
void markOlderUnits(const QSqlDatabase& db);
// Whether the file still has older units to send.
bool olderUnitsWaiting(const QSqlDatabase& db);

// Units such a file could not read. The movements it pulled may have named units (bought on
// a device of this release) that its release did not read, and its pull's cursor is past
// them. A role that is not sent the purchases learns units from the movements alone, so its
// next pull reads the feed again from its start, once (applying again a movement it holds
// moves no stock, and puts its units on file). Marked by markOlderUnits where the file keeps
// products by serial. `unreadUnitsToPull`: whether this pull is to read from the start (a
// role that is sent the purchases has nothing to read again, and the mark goes); the pull
// that read to its end calls `unreadUnitsPulled`.
bool unreadUnitsToPull(const QSqlDatabase& db);
void unreadUnitsPulled(const QSqlDatabase& db);

struct Resent
{
    bool ok = true;
    QString error;
    int movements = 0; // movements queued again by this step
    bool more = false; // items left for the next step
};
// One step of the pass, in one transaction: the older units of the next few serial-kept items
// (about `units` units), their movements queued again. Nothing while no role is known, or for
// a role that may not write purchases (its device is not sent them); only movements of the
// branches this user may write in, which every device of the branch applied already (they
// carry their sync id). The file's mark keeps the place; the last step clears it.
Resent sendOlderUnits(int units);

} // namespace MovementUnits
