#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class DeviceWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DeviceWidget(QWidget* parent = nullptr);
    ~DeviceWidget() override;

    void refreshList();
    void applyGlobalSearch(const QString& text);
};
