#include "pages/expenses/expensewidget.h"

#include "pages/shared/placeholderpage.h"

ExpenseWidget::ExpenseWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Expenses"));
}

ExpenseWidget::~ExpenseWidget() = default;

void ExpenseWidget::refresh()
{
    PlaceholderPage::record(this, QStringLiteral("refresh"));
}
