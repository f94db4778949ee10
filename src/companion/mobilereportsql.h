#pragma once

// The statements of the companion's report summaries that are the facade's own (the
// business summary and the balance sheet come from the desktop reports' reads). Internal
// to orvane_companion; the tests read their plans.
//
// Every period statement compares the stored date text with the two day bounds
// (`col >= from AND col < the day after`), so the branch's date index narrows it to the
// period; a function on the column would read the branch's whole history per figure.

#include <QString>

namespace MobileReportSql {

// The amount of one sale line "sl".
QString saleLineTotal();
// The total of one sale "s": the stored total, else its lines, else subtotal less discount.
QString saleTotal();
// The total of one purchase "p", built the same way.
QString purchaseTotal();

// Gross sales, invoice discounts, invoice count, paid, partial and due counts of the sales
// "s" of the period; binds the period's two bounds.
QString salesSummary();
// Gross purchases, invoice discounts, paid and the invoice count of the purchases "p" of
// the period; binds the period's two bounds.
QString purchaseSummary();

} // namespace MobileReportSql
