#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// A batch two devices sold from apart beyond what it held: each device takes the other's sale
// as far as the batch goes and keeps the shortfall as an open stock conflict. The batch is
// listed, once, among the sync conflicts of Settings > Sync (an entry named by the batch and
// its bucket, the same on every device that meets it), with the medicine, the batch and what
// it lacked; the owner marks it checked there.
namespace Pharmacy::StockMeetings {

// The entry's record type in the conflict list.
inline constexpr char kRecordType[] = "medicine_batch";

// Lists (or updates) the batch's entry from its stock conflicts, on `db` inside the caller's
// transaction: open with what the batch was oversold by beyond what the owner checked, closed
// when nothing is. False when it could not be written.
bool list(QSqlDatabase db, const QString& batchUuid, const QString& bucket);
// The owner checked the entry: all the batch was oversold by in that bucket until now is
// checked, and its open conflicts are closed. The check travels with the batch's record.
bool markChecked(QSqlDatabase db, const QString& conflictId, QString* err);
// The batch an entry of this kind names; empty for another entry.
QString batchOf(const QString& conflictId);
// A pulled record of the batch says what the owner checked of it (`checked`, JSON text or
// map by bucket, as the batch record carries it): what it checked beyond what is known here
// is checked here too, and the batch's entries follow.
bool takeChecked(QSqlDatabase db, const QString& batchUuid, const QVariant& checked);

} // namespace Pharmacy::StockMeetings
