#include "pages/accounts/accountwidget.h"

#include "pages/shared/placeholderpage.h"

AccountWidget::AccountWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Account Management"));
}

AccountWidget::~AccountWidget() = default;

void AccountWidget::refreshData()
{
    PlaceholderPage::record(this, QStringLiteral("refreshData"));
}
