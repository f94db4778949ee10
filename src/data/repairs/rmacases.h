#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// RMA cases: a faulty unit a customer brought back, followed on the customer's track (the
// case row in `rma_records`) and on the supplier's (`rma_supplier_returns`, at most one row
// per case), with a timeline of its steps (`rma_histories`).
//
// A case travels to the shop's other devices as one record of type "rma_records" named
// "<branch uuid>|<case number>", the supplier track and the timeline inside it, so a case
// number drawn on two devices of one branch never names the same record. Case numbers carry
// this machine's device code and are never drawn again once given.
namespace RmaCases {

// The next case number ("RMA-<device code>-000001") and supplier case number
// ("SRMA-<device code>-00001"); empty when no number can be drawn.
QString nextRmaNo();
QString nextSupplierRmaNo();

// Adds one timeline row (user "Admin"); nothing for an id of 0 or less. False when it
// could not be written.
bool appendHistory(int rmaId, const QString& status, const QString& description);

// "<uuid of the case's branch>|<case number>"; empty when the case, its number or its
// branch's uuid is missing.
QString syncRecordId(int rmaId);

// The case row under its column names, with "supplier_return" (the supplier track's row,
// absent when there is none) and "histories" (the timeline rows in order). Empty when the
// case does not exist.
QVariantMap loadRmaPayload(int rmaId);

// Queues the whole case for the other devices ("upsert"); for the case's save, inside its
// transaction. False when the case cannot be named or the outbox refused it.
bool queueCase(int rmaId);

// A case of the selected branch with its supplier track and timeline, in one transaction
// with its "delete" record for the other devices; its numbers are retired. Refused (false,
// DatabaseManager::lastError() says why) in All Branches mode, for a case of another branch
// and for a case whose save already took the returned unit and its replacement out of
// stock: deleting it would leave those serials changed with no case to explain them.
bool deleteCase(int rmaId);

// A deletion from another device, named "<branch uuid>|<case number>": every case of that
// number in that branch goes with its supplier track and timeline, in one transaction.
// True when done or when there was nothing to delete; false with *branchKnown false when
// the branch is not on this device (the deletion must wait), or when the write failed.
bool deleteRemoteCase(const QString& recordId, bool* branchKnown);

// What the details dialog shows: the case row, the supplier fields taken from the supplier
// track where it has them (key names as on the case row: supplier_name, purchase_invoice,
// supplier_rma_no, supplier_status, supplier_decision, sent_date, expected_return_date,
// received_date, replacement_serial) and "timeline", a list of {status, description,
// created_at} in the order written. Only cases the current branch view may read; empty
// otherwise.
QVariantMap details(int rmaId);

} // namespace RmaCases
