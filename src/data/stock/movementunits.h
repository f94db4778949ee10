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

// Units brought in that this device has no row of (in any letter case, any branch) are
// put on file "In Stock" in the movement's branch; a unit on file already keeps its row
// and status, which the documents this device holds decide. Units taken out leave the
// branch's stock when they are still "In Stock" there. Nothing happens for an item that
// is not kept by serial here. False with the reason when a row could not be written.
bool applyPulled(const QSqlDatabase& db, const Pulled& movement, QString* err);

} // namespace MovementUnits
