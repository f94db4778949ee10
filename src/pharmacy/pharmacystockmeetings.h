#pragma once

#include <QSqlDatabase>
#include <QString>

// A batch two devices sold from apart beyond what it held: each device takes the other's sale
// as far as the batch goes and keeps the shortfall as an open stock conflict. The batch is
// listed, once, among the sync conflicts of Settings > Sync (an entry named by the batch and
// its bucket, the same on every device that meets it), with the medicine, the batch and what
// it lacked; the owner marks it checked there.
namespace Pharmacy::StockMeetings {

// The entry's record type in the conflict list.
inline constexpr char kRecordType[] = "medicine_batch";

// Lists (or updates) the batch's entry from its open stock conflicts, on `db` inside the
// caller's transaction. False when it could not be written.
bool list(QSqlDatabase db, const QString& batchUuid, const QString& bucket);
// The owner checked the entry: the batch's open conflicts of that bucket are closed.
bool markChecked(QSqlDatabase db, const QString& conflictId, QString* err);

} // namespace Pharmacy::StockMeetings
