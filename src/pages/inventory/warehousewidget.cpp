#include "pages/inventory/warehousewidget.h"

#include "pages/shared/placeholderpage.h"

WarehouseWidget::WarehouseWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Warehouse"));
}

WarehouseWidget::~WarehouseWidget() = default;

void WarehouseWidget::refresh()
{
    PlaceholderPage::record(this, QStringLiteral("refresh"));
}
