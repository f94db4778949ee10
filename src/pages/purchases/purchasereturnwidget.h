#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class PurchaseReturnWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PurchaseReturnWidget(QWidget* parent = nullptr);
    ~PurchaseReturnWidget() override;

    void refreshHistory();
    void openForPurchase(const QString& purchaseId);
};
