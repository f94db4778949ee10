#include "pages/repairs/devicewidget.h"

#include "pages/shared/placeholderpage.h"

DeviceWidget::DeviceWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Devices"));
}

DeviceWidget::~DeviceWidget() = default;

void DeviceWidget::refreshList()
{
    PlaceholderPage::record(this, QStringLiteral("refreshList"));
}

void DeviceWidget::applyGlobalSearch(const QString& text)
{
    PlaceholderPage::record(this, QStringLiteral("applyGlobalSearch"), {text});
}
