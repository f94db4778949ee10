#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// The reference a record's own posting carries, as every device holds that posting: the base
// an undo of the record names its reversing posting by ("LNP-5" of the repayment posted as
// "LNP-5-77", its reversal "LNP-5-DEL"). The record's local number differs from device to
// device, so a reversal named by it would be two postings, or one moved from one reference to
// another, where two devices undo the same record; named by its posting it is one.
namespace PostingOrigin {

// The base of the posting of sync identity `identity` (one this release gave an identity that
// comes of its record), else of the one posting `matchSql` finds (a SELECT of references,
// bound with `binds`): its reference without the posting number a dated posting carries after
// its last hyphen. Empty when neither finds exactly one.
QString baseReference(QSqlDatabase db, const QString& identity, const QString& matchSql = QString(),
                      const QVariantList& binds = {});

// Whether this device holds a posting of that sync identity.
bool exists(QSqlDatabase db, const QString& identity);

} // namespace PostingOrigin
