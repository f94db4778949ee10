#pragma once

// An installment contract's derived figures, from its payment records on this device: the
// posted collections, read in one order every device shares (their day, then their id), are
// spread over the installments oldest first, and what each installment has received is what
// that spread puts on it; the contract's amount paid is its down payment and every posted
// collection, its outstanding the obligation less those collections. The allocations a
// collecting device wrote, and the copies of the contract or of a schedule row another device
// sent, state what that device held when it wrote them; once the collections are here every
// device comes to the same figures, whichever copy or allocation arrived last.

#include <QSqlDatabase>
#include <QString>

namespace InstallmentFigures {

// Brings the contract (and its installments) of `branchId` to what its records make; only what differs is written, inside the caller's
// transaction when there is one. `changed` (when given) says whether an installment or the
// contract was written. False with the reason in `error` when a statement fails.
bool rederive(QSqlDatabase db, const QString& contractId, int branchId, QString* error = nullptr,
              bool* changed = nullptr);

// How many payment records of the contract this device holds, a reversal counting as one
// more: a copy sent with this count tells a device that holds more records than its sender
// from one that holds fewer (which never sends its figures back over the other's).
int recordCount(QSqlDatabase db, const QString& contractId, int branchId);
inline constexpr char kRecordCountKey[] = "payment_records";

// Sends the contract and its installments again as they stand here, in the current branch
// (the contract's).
bool queueCopies(const QString& contractId, int branchId, QString* error);

} // namespace InstallmentFigures
