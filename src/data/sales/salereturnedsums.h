#pragma once

// What the returns of one invoice took off it, as they kept it: the value (inside which
// the tax's share) and that share of the tax. An invoice's stored total is after these;
// a printed invoice shows them so that its lines and totals add up.

#include <QSqlDatabase>
#include <QString>

namespace SaleReturnedSums {

struct Sums
{
    double total = 0; // taken off the invoice's total
    double tax = 0;   // of which tax
    double paid = 0;  // refunded out of what was paid
};

// The returns of `saleId` in `branchId`; zeros when it has none or the read fails.
Sums of(const QSqlDatabase& db, const QString& saleId, int branchId);

// The same sums inside a statement, for the invoice whose number is the SQL expression
// `saleId` and whose branch is `branchId` (expressions of the caller's own aliases): 0 for
// an invoice without returns, or none (a NULL number).
enum class Part { Total, Tax, Paid };
QString sql(Part part, const QString& saleId, const QString& branchId);

} // namespace SaleReturnedSums
