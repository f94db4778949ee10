#include "pages/sales/salereturnwidget.h"

#include "pages/shared/placeholderpage.h"

SaleReturnWidget::SaleReturnWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Sale Return"));
}

SaleReturnWidget::~SaleReturnWidget() = default;

void SaleReturnWidget::refreshHistory()
{
    PlaceholderPage::record(this, QStringLiteral("refreshHistory"));
}

void SaleReturnWidget::openForSale(const QString& saleId)
{
    PlaceholderPage::record(this, QStringLiteral("openForSale"), {saleId});
}
