#include "pages/parties/supplierledgerwidget.h"

#include "pages/shared/placeholderpage.h"

SupplierLedgerWidget::SupplierLedgerWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Supplier Ledger"));
}

SupplierLedgerWidget::~SupplierLedgerWidget() = default;

void SupplierLedgerWidget::refresh()
{
    PlaceholderPage::record(this, QStringLiteral("refresh"));
}

void SupplierLedgerWidget::openForSupplier(const QString& supplierId, const QString& name)
{
    PlaceholderPage::record(this, QStringLiteral("openForSupplier"), {supplierId, name});
}
