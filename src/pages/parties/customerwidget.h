#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class CustomerWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CustomerWidget(QWidget* parent = nullptr);
    ~CustomerWidget() override;

    void refreshList();
    void runAddCustomerGuide();

signals:
    void openLedgerRequested(const QString& customerId, const QString& name);
};
