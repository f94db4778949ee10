#include "pages/parties/customerledgerwidget.h"

#include "pages/shared/placeholderpage.h"

CustomerLedgerWidget::CustomerLedgerWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Customer Ledger"));
}

CustomerLedgerWidget::~CustomerLedgerWidget() = default;

void CustomerLedgerWidget::refresh()
{
    PlaceholderPage::record(this, QStringLiteral("refresh"));
}

void CustomerLedgerWidget::openForCustomer(const QString& customerId, const QString& name)
{
    PlaceholderPage::record(this, QStringLiteral("openForCustomer"), {customerId, name});
}
