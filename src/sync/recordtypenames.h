#pragma once

#include <QString>

// A record travels under three names: the local record type of its outbox row, the
// business API's record type, and the document store's collection. Names the tables do
// not list pass through unchanged, so a new record type needs nothing here as long as
// its local name is also its remote name.
namespace RecordTypeNames {

// Local record type -> business API record type (trimmed and lower-cased first).
QString apiRecordType(const QString& recordType);
// Business API record type -> the local collection a pulled record is applied to
// (trimmed and lower-cased first). Lines, serials and conversions fold into their
// document or master.
QString localRecordType(const QString& apiType);
// Local record type -> document-store collection. Only lower-cased: blanks are kept, as
// the document store has always seen them.
QString documentStoreCollection(const QString& recordType);

} // namespace RecordTypeNames
