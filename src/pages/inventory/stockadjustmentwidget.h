#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class StockAdjustmentWidget : public QWidget
{
    Q_OBJECT

public:
    explicit StockAdjustmentWidget(QWidget* parent = nullptr);
    ~StockAdjustmentWidget() override;

    void refresh();
};
