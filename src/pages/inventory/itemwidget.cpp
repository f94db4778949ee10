#include "pages/inventory/itemwidget.h"

#include "pages/shared/placeholderpage.h"

ItemWidget::ItemWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Item Inventory"));
}

ItemWidget::~ItemWidget() = default;

void ItemWidget::refreshData()
{
    PlaceholderPage::record(this, QStringLiteral("refreshData"));
}

void ItemWidget::refreshList()
{
    PlaceholderPage::record(this, QStringLiteral("refreshList"));
}

void ItemWidget::applyGlobalSearch(const QString& text)
{
    PlaceholderPage::record(this, QStringLiteral("applyGlobalSearch"), {text});
}

void ItemWidget::openAddProductDialog()
{
    PlaceholderPage::record(this, QStringLiteral("openAddProductDialog"));
}

void ItemWidget::onAddClicked()
{
    PlaceholderPage::record(this, QStringLiteral("onAddClicked"));
}

void ItemWidget::stockInItem(int id)
{
    PlaceholderPage::record(this, QStringLiteral("stockInItem"), {QString::number(id)});
}
