#pragma once

#include <QString>
#include <QVariantMap>

// The rows of the conflict store that travel: one entry per meeting of two devices over a
// sale or a purchase, named by the meeting (the record, the write the server refused and the
// server's copy it met), so a write sent and refused again finds the entry it already has.
//
// Each device keeps its own side of an entry from what it holds: a pulled entry brings the
// other side and the status (closed by the owner's choice), never this device's side. Files
// of an earlier release that stored one meeting many times keep one of them listed; the
// others are set aside ("merged") and closed with it.
namespace ConflictEntries {

// The conflict store's own columns, and the repeated entries of an earlier release merged;
// once per file.
bool prepare();

// An entry this device made from a refusal: both sides as this device holds them.
bool storeOwn(const QVariantMap& shared, const QString& business);
// An entry another device (through the server) sent: a new one with both sides; one held
// here gets the other side and a closed status only.
bool storePulled(const QVariantMap& shared, const QString& business);
bool exists(const QString& conflictId);
// The server dropped a repeated entry: so does this device (another entry of the same
// meeting is listed in its place).
void dropPulled(const QString& conflictId);
// The owner chose on this entry: the repeats set aside with it close too (never another
// entry listed open: the server lists that one apart).
void closeRepeats(const QString& conflictId);

// Who writes an entry here: this device's id, its name, and the person signed in.
QString thisDevice();
QString thisDeviceName();
QString thisPerson();
// A new entry of a meeting this device met, open, made now: the row that travels.
QVariantMap newEntry(const QString& conflictId, const QString& business, const QString& recordType,
                     const QString& recordId, const QString& reason, const QVariantMap& inForce,
                     const QVariantMap& setAside);
// Stores the entry as this device's own and queues it to go, inside the caller's transaction.
bool listOwn(const QVariantMap& shared, const QString& business);
// One side of an entry as it is stored and sent.
QVariantMap side(const QVariantMap& copy, bool deleted, const QString& device, const QString& name, const QString& who);

} // namespace ConflictEntries
