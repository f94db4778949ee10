#include "pages/parties/customerwidget.h"

#include "pages/shared/placeholderpage.h"

CustomerWidget::CustomerWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Customer List"));
}

CustomerWidget::~CustomerWidget() = default;

void CustomerWidget::refreshList()
{
    PlaceholderPage::record(this, QStringLiteral("refreshList"));
}

void CustomerWidget::runAddCustomerGuide()
{
    PlaceholderPage::record(this, QStringLiteral("runAddCustomerGuide"));
}
