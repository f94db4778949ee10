#include "pages/installment/installmentwidget.h"

#include "pages/shared/placeholderpage.h"

InstallmentWidget::InstallmentWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Installment / EMI"));
}

InstallmentWidget::~InstallmentWidget() = default;

void InstallmentWidget::refreshData()
{
    PlaceholderPage::record(this, QStringLiteral("refreshData"));
}
