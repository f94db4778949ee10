#include "pages/accounts/loanwidget.h"

#include "pages/shared/placeholderpage.h"

LoanWidget::LoanWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Loan Management"));
}

LoanWidget::~LoanWidget() = default;

void LoanWidget::refreshData()
{
    PlaceholderPage::record(this, QStringLiteral("refreshData"));
}
