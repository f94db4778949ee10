/*
 * Looks up an item's serial number in item_serials and turns the outcome into refusal texts, an
 * empty text meaning no objection. newUnitRefusal does its own lookup through find, while isHeld
 * and heldUnitRefusal judge an Entry the caller already has. A failed read travels in the Entry
 * and comes out as a refusal, so it does not pass for a number not on file.
 */
#include "data/stock/serialregister.h"

#include "core/serialunits.h"

#include <QSqlError>
#include <QSqlQuery>

namespace SerialRegister {

Entry find(const QSqlDatabase& db, int itemId, const QString& serial)
{
    Entry entry;
    const QString wanted = serial.trimmed();
    // Answers as not on file with readOk still true: a missing item or blank number is no read
    // error.
    if (itemId < 1 || wanted.isEmpty())
        return entry;
    // The plus before item_id keeps SQLite off an index on that column, leaving the serial
    // number's index to find the row.
    QSqlQuery q(db);
    // The number's index ignores case; the spelling stored exactly comes first.
    q.prepare(QStringLiteral("SELECT serial_no, COALESCE(status,''), COALESCE(branch_id,0), COALESCE(ref_note,'') FROM item_serials "
                             "WHERE serial_no=? COLLATE NOCASE AND +item_id=? "
                             "ORDER BY (serial_no=?) DESC, id ASC LIMIT 1"));
    q.addBindValue(wanted);
    q.addBindValue(itemId);
    q.addBindValue(wanted);
    if (!q.exec()) {
        entry.readOk = false;
        entry.error = q.lastError().text();
        return entry;
    }
    if (q.next()) {
        entry.found = true;
        entry.serial = q.value(0).toString();
        entry.status = q.value(1).toString();
        entry.branchId = q.value(2).toInt();
        entry.holder = q.value(3).toString().trimmed();
    }
    return entry;
}

QString separatorRefusal(const QString& serial)
{
    return SerialUnits::numberRefusal(serial);
}

// Also false after a failed read, so check readOk first where that matters, as heldUnitRefusal
// does.
bool isHeld(const Entry& entry)
{
    return entry.found && entry.status == QLatin1String("In Stock");
}

QString newUnitRefusal(const QSqlDatabase& db, int itemId, const QString& serial, const QString& itemName)
{
    if (QString refusal = separatorRefusal(serial); !refusal.isEmpty())
        return refusal;
    const Entry entry = find(db, itemId, serial);
    if (!entry.readOk)
        return QStringLiteral("Serial '%1': %2").arg(serial, entry.error);
    if (!entry.found)
        return {};
    return QStringLiteral("Serial '%1': this serial number is already on file for %2.").arg(serial, itemName);
}

QString heldUnitRefusal(const Entry& entry, const QString& serial, const QString& itemName)
{
    if (!entry.readOk)
        return QStringLiteral("Serial '%1': %2").arg(serial, entry.error);
    if (!isHeld(entry))
        return {};
    return QStringLiteral("Serial '%1': this unit is already in stock for %2.").arg(serial.trimmed(), itemName);
}

} // namespace SerialRegister
