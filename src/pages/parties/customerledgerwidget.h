#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class CustomerLedgerWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CustomerLedgerWidget(QWidget* parent = nullptr);
    ~CustomerLedgerWidget() override;

    void refresh();
    void openForCustomer(const QString& customerId, const QString& name);

signals:
    void openInvoiceRequested(const QString& saleId);
};
