#pragma once

#include <QWidget>

class RoleManagementWidget;

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class SettingsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsWidget(QWidget* parent = nullptr);
    ~SettingsWidget() override;

    void onLoad();
    void onSave();
    void runShopInvoiceGuide();

protected:
    void showEvent(QShowEvent* event) override;

signals:
    void warehouseSettingChanged();
    void languageChanged(bool bengali);
    void themeChanged(bool dark);

private:
    // The "Employees & Roles" section, built on the first show by someone who may manage
    // employees or roles (it loads the team from the cloud, which start-up should not wait for).
    void ensureEmployeesSection();
    RoleManagementWidget* m_employeesSection = nullptr;
};
