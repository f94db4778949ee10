#pragma once

#include "pages/parties/ledgerpagelayout.h"

#include <QString>
#include <QWidget>

class QTimer;

// One customer's account: details and current due, the running ledger over a date range with
// its summary and aging, the customer's sales, payments and activities.
class CustomerLedgerWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CustomerLedgerWidget(QWidget* parent = nullptr);
    ~CustomerLedgerWidget() override;

    // Selects the customer (when listed) and shows its account.
    void openForCustomer(const QString& customerId, const QString& name);

signals:
    void openInvoiceRequested(const QString& saleId);

public slots:
    // Re-reads the selection and what depends on it. Only reads: nothing is written.
    void refresh();

private slots:
    void onCustomerChanged(int index);
    void onFormatChanged(int id);
    void onDateFilterChanged();
    void onTabChanged(int index);
    void onPrintPdf();
    void onCollectPayment();
    void onCollectSalePayment(const QString& saleId, double dueAmount);
    void onPresetDateRange(int preset);

private:
    void setupUI();
    void rebuildCustomerCombo(const QString& search = QString());
    void loadCustomerHeader(const QString& customerId);
    void clearSummary();
    void managePayments();
    void loadLedgerTab();
    void loadSalesTab();
    void loadPaymentsTab();
    void loadActivitiesTab();
    QString money(double v) const;
    QString formatDate(const QString& dt) const;

    // Typing in a date field reloads once the user pauses, not at every keystroke.
    QTimer* dateSettle = nullptr;

    LedgerPageLayout::Widgets ui;
    int currentFormat = 1;
    QString currentCustomerId;
    QString currentCustomerName;
};
