#pragma once

#include <QWidget>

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

signals:
    void warehouseSettingChanged();
    void languageChanged(bool bengali);
    void themeChanged(bool dark);
};
