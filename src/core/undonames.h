#pragma once

#include <QString>
#include <QStringList>

// The sync identities of the records that undo another record once, named by what they undo:
// every device that undoes the same record writes the same identity, so the undo is one
// record wherever it is made (a loan repayment deleted on two devices apart gives its money
// back once). The server names them the same way: a record under such an identity is taken
// only from a device that may undo what it names, and one already held with other content is
// met, never kept twice.
namespace UndoNames {

// "atx_" and a name-based UUID of `key`: the same key gives the same posting identity on every
// device.
QString postingIdentity(const QString& key);

// A loan repayment's own posting of `what` ("principal", "interest" or "expense") and the one
// by which the repayment's deletion reverses it, named by the repayment's sync identity.
QString repaymentPosting(const QString& what, const QString& repaymentId);
QString repaymentReversal(const QString& what, const QString& repaymentId);

// The posting by which a loan's deletion gives its principal back, the loan having been put
// back `generation` times before it.
QString loanDeletion(const QString& loanUid, int generation = 0);

// The posting by which a document that stands again after its deletion was met puts back the
// posting `postingId` that deletion took out: one posting wherever it is written, and the one
// a deletion of `postingId` made on its own undoes too (that undo stands whatever becomes of
// the document's deletion).
QString deletionPutBack(const QString& postingId);

// Whether two reversals found under one reference ("…-DEL", of one type into one account),
// the one of identity `identity` moving `debit`/`credit` and the other likewise, may be one
// undo made apart (a device of an earlier release named its own at random). Not where both
// are named by what they are for under different names, nor where they move different money:
// the reference comes of the undone record's local number, which two records made on two
// devices may share.
bool mayBeOneUndo(const QString& identity, double debit, double credit, const QString& otherIdentity,
                  double otherDebit, double otherCredit);

// The identities of the records that undo the record of type `recordType` (its canonical name)
// and id `recordId`; none for a record nothing undoes so.
QStringList undoIdentitiesOf(const QString& recordType, const QString& recordId);

} // namespace UndoNames
