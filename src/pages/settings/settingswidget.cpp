#include "pages/settings/settingswidget.h"

#include "auth/rolemanager.h"
#include "pages/roles/rolemanagementwidget.h"
#include "pages/shared/placeholderpage.h"

#include <QLayout>

SettingsWidget::SettingsWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Settings"));
}

void SettingsWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ensureEmployeesSection();
}

void SettingsWidget::ensureEmployeesSection()
{
    if (m_employeesSection)
        return;
    const RoleManager& rm = RoleManager::instance();
    if (!rm.hasPermission(QStringLiteral("users.manage")) && !rm.hasPermission(QStringLiteral("roles.manage")))
        return;
    m_employeesSection = new RoleManagementWidget(this);
    layout()->addWidget(m_employeesSection);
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
