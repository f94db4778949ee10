#pragma once

// What a member's posting may move, as the work of the document it names (standindocumentwork.h
// finds that document, and says who may do its work):
//   - the money of a sale, a purchase, an order or a quotation: no more in all than the
//     document comes to (a sale's or a purchase's after what its returns took off it, with what
//     its settlements paid of it beyond its postings and less what its returns paid back), and
//     never more paid back than it took in; a refund only under a
//     return of its own, which it pays out up to what the return is worth. What another
//     device added that the writing device could not have seen (taken after the version its
//     copy of the document in the same page was made from: a collection made apart) is not
//     counted against it: that is a meeting of two devices' work, listed as the document paid
//     beyond its total; what another device took back is counted, seen or not;
//   - a party's collection ("<customer>-DUE…", "<supplier>-DUE…"): money the party's due
//     payments, in the same page or held, come to;
//   - an installment's collection (under its receipt), its reversal, a contract's down
//     payment: no more than the payment or the down payment;
//   - a repair job's advance and collections: money in, no more than the job comes to;
//   each of these last moving money one way only (a collection never pays out). Money under a
//   document the server holds deleted meets the deletion instead (standindeletedchanges.h).
// A posting of a sale's, a purchase's, a job's or the restaurant's kind that names none of
// these (no reference, a made-up one) is the work of no document: the accounts' own, taken
// only from a member who holds the accounts' right for it. The books' own kinds of money (a
// transfer, an opening, a deposit) ask for that right by their type already. The kinds of
// money of the expenses, the payroll, the fixed assets and manufacturing name their records
// by numbers of the device that made them (EXP-<row>, SAL-<month>-<employee>, ...), which the
// server cannot read: they stay the work their module's right allows.

#include "standindocumentwork.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <utility>

namespace Standin {

class Rights;
class Store;

namespace PostingWork {

// The indexes that find a party's due payments, an installment payment by its receipt and a
// contract by its number.
bool prepare(Store& store, QString* error);

// The posting a write makes: its copy as sent, over the one the server holds for an edit.
QJsonObject postingOf(const RecordRights::RecordWrite& write);
// Whether a write of a posting the server holds changes the money it moves (its amounts or
// its account): a copy sent again as it stands, or with its reference given its number,
// moves nothing more.
bool movesHeldMoney(const RecordRights::RecordWrite& write);

// Of a posting under the work document `type` `number`: its kind of money (a refund goes with
// a return of its own, and a return's money is its refund).
DocumentWork::Answer weighKindOfMoney(const RecordRights::RecordWrite& write, const QString& type, const QString& number);

// A posting that names no work document (sale, purchase, their returns and orders): a party's
// collection, an installment's money or a job's are taken here (their sums weighed with the
// page's, below); any other is the accounts' own.
DocumentWork::Answer weighUnderNoDocument(Store& store, qint64 businessId, const Rights& rights,
                                          const RecordRights::RecordWrite& write, const DocumentWork::Page& page);

// The money of each document (party, installment, job) the page's postings name, in all: what
// the page's postings taken so far (every place not in `out`) come to with those the server
// holds. Where they pass what it comes to, the page's latest postings that bring money in are
// refused until they do not; where they pay back more than came in, its latest that pay back.
// What a meeting puts back and the owner's choice are not weighed so (isMeetingMoney). A sale
// comes to what it did on the copy the page's money was made on: a return another device made
// since does not lower it (money it takes beyond the total is listed as paid beyond it).
// The places refused, each with its reason.
QList<std::pair<int, QString>> weighPageSums(Store& store, qint64 businessId, const QString& device, const Rights& rights,
                                             const DocumentWork::Page& page, const QSet<int>& out);

} // namespace PostingWork
} // namespace Standin
