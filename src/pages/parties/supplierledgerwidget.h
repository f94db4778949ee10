#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class SupplierLedgerWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SupplierLedgerWidget(QWidget* parent = nullptr);
    ~SupplierLedgerWidget() override;

    void refresh();
    void openForSupplier(const QString& supplierId, const QString& name);

signals:
    void openPurchaseRequested(const QString& purchaseId);
};
