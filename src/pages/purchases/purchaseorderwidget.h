#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class PurchaseOrderWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PurchaseOrderWidget(QWidget* parent = nullptr);
    ~PurchaseOrderWidget() override;

    void refreshData();

signals:
    void requestPurchaseConversion(const QString& orderId);
};
