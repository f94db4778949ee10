#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class WarehouseWidget : public QWidget
{
    Q_OBJECT

public:
    explicit WarehouseWidget(QWidget* parent = nullptr);
    ~WarehouseWidget() override;

    void refresh();
};
