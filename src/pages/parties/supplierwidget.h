#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class SupplierWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SupplierWidget(QWidget* parent = nullptr);
    ~SupplierWidget() override;

    void refreshData();

signals:
    void openLedgerRequested(const QString& supplierId, const QString& name);
};
