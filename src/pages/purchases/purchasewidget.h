#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class PurchaseWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PurchaseWidget(QWidget* parent = nullptr);
    ~PurchaseWidget() override;

    void refreshData();
    void startNewPurchase();
    void openPurchase(const QString& purchaseId);
    void performPurchaseAction(const QString& purchaseId, const QString& action);
    void startPurchaseFromOrder(const QString& orderId);
    void runPurchaseGuide();

signals:
    void requestPurchaseReturn(const QString& purchaseId);
};
