#include "pages/inventory/stockadjustmentwidget.h"

#include "pages/shared/placeholderpage.h"

StockAdjustmentWidget::StockAdjustmentWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Stock Adjustment"));
}

StockAdjustmentWidget::~StockAdjustmentWidget() = default;

void StockAdjustmentWidget::refresh()
{
    PlaceholderPage::record(this, QStringLiteral("refresh"));
}
