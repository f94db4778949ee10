#include "pages/expiry/expiryexchangewidget.h"

#include "pages/shared/placeholderpage.h"

ExpiryExchangeWidget::ExpiryExchangeWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Expiry Exchange"));
}

ExpiryExchangeWidget::~ExpiryExchangeWidget() = default;

void ExpiryExchangeWidget::refreshData()
{
    PlaceholderPage::record(this, QStringLiteral("refreshData"));
}
