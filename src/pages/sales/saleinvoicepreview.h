#pragma once

#include <QString>

class QWidget;

// The stored sale's invoice in its modal preview, from which it is printed or saved as PDF:
// A4 (classic or modern) or a thermal receipt, as the sale's settings snapshot says unless
// typeOverride is "a4", "thermal80" or "thermal58". Nothing is shown for a sale outside the
// current branch view. Callers check the permission to view or print first.
namespace SaleInvoicePreview {

void open(QWidget* parent, const QString& saleId, const QString& typeOverride, bool allowPrint);

} // namespace SaleInvoicePreview
