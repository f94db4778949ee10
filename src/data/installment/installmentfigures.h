#pragma once

// An installment contract's derived figures, from its payment records on this device: what
// each installment has received is the sum of the posted payments' allocations to it, the
// contract's amount paid is its down payment and every posted payment, its outstanding the
// obligation less those payments. A copy of the contract or of a schedule row from another
// device states the figures of that device's payments only; once the records are here
// every device comes to the same figures, whichever copy arrived last.

#include <QSqlDatabase>
#include <QString>

namespace InstallmentFigures {

// Brings the contract (and its installments) of `branchId` to what its records make; only
// what differs is written, inside the caller's transaction when there is one. False with the
// reason in `error` when a statement fails.
bool rederive(QSqlDatabase db, const QString& contractId, int branchId, QString* error = nullptr);

} // namespace InstallmentFigures
