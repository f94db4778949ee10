#pragma once

#include <QString>

class QSqlDatabase;

// The marks of records with a code (customers, suppliers, products, job sheets, repair
// devices; core/recordcodes.h) made on this device: each gets one as it is made,
// in the transaction of its first outbox row, and every write of it carries the mark, so the
// server tells it from another record it holds under the same code. A record pulled from
// the server carries none.
namespace CodeMarks {

// A record of that type (any name it is queued under) was made here under `recordId`.
// Runs in the caller's transaction; false when the mark could not be kept.
bool noteCreated(QSqlDatabase db, const QString& recordType, const QString& recordId);
// Its mark, empty when it was not made here.
QString mark(QSqlDatabase db, const QString& recordType, const QString& recordId);
// The record made here is known by another code from now on.
bool rename(QSqlDatabase db, const QString& recordType, const QString& from, const QString& to);

} // namespace CodeMarks
