#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Sales whose collections, made on two devices apart, come to more than their total: the
// overpayment is what the customer is owed. Such a sale is listed in the conflict store as a
// meeting of its own (reason "overpaid"); every device holding the same records lists it
// alike, as no device's own writes take more than the due, and its entry closes by itself on
// every device once the records no longer overpay it.
namespace OverpaidSales {

// A sale whose money moved here (a pulled posting, settlement or return, its copy pulled or
// acknowledged): it is weighed after the pull. Safe from any thread.
void note(const QString& saleId);
void note(const QStringList& saleIds);
// The noted sales weighed in slices, each in a transaction of its own, `giveWay` (when
// given) running between them; false when it answered false: what is left is weighed after
// the next pull.
bool weighNoted(const QString& businessId, const std::function<bool()>& giveWay);
// The owner's choice on the sale's entry: the collection not kept gives the customer's
// money back from the account it went into.
bool resolve(const QString& saleId, bool keepLocal, QString* error);
// For tests and benchmarks (see DocConflicts::setWeighSliceSteps).
void setSliceSteps(int steps, int salesPerRead);

} // namespace OverpaidSales
