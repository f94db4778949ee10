#include "pages/settings/settingswidget.h"

#include "pages/shared/placeholderpage.h"

SettingsWidget::SettingsWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Settings"));
}

SettingsWidget::~SettingsWidget() = default;

void SettingsWidget::onLoad()
{
    PlaceholderPage::record(this, QStringLiteral("onLoad"));
}

void SettingsWidget::onSave()
{
    PlaceholderPage::record(this, QStringLiteral("onSave"));
}

void SettingsWidget::runShopInvoiceGuide()
{
    PlaceholderPage::record(this, QStringLiteral("runShopInvoiceGuide"));
}
