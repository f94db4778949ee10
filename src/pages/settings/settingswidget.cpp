#include "pages/settings/settingswidget.h"

#include "auth/rolemanager.h"
#include "pages/roles/rolemanagementwidget.h"
#include "pages/shared/placeholderpage.h"

#include <QLayout>

SettingsWidget::SettingsWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Settings"));
    // The "Employees & Roles" section, only for those who may manage people or roles.
    const RoleManager& rm = RoleManager::instance();
    if (rm.hasPermission(QStringLiteral("users.manage")) || rm.hasPermission(QStringLiteral("roles.manage"))) {
        auto* section = new RoleManagementWidget(this);
        layout()->addWidget(section);
    }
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
