#pragma once

#include "pages/parties/ledgerpagelayout.h"

#include <QString>
#include <QWidget>

class QTimer;

// One supplier's account: details and current due, the running ledger over a date range with
// its summary and aging, the supplier's purchases, payments and activities.
class SupplierLedgerWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SupplierLedgerWidget(QWidget* parent = nullptr);
    ~SupplierLedgerWidget() override;

    // Selects the supplier (when listed) and shows its account.
    void openForSupplier(const QString& supplierId, const QString& name);

signals:
    void openPurchaseRequested(const QString& purchaseId);

public slots:
    // Re-reads the selection and what depends on it. Only reads: nothing is written.
    void refresh();

private slots:
    void onSupplierChanged(int index);
    void onFormatChanged(int id);
    void onDateFilterChanged();
    void onTabChanged(int index);
    void onPrintPdf();
    void onPayDue();
    void onPayPurchaseDue(const QString& purchaseId, double dueAmount);
    void onPresetDateRange(int preset);

private:
    void setupUI();
    void rebuildSupplierCombo(const QString& search = QString());
    void loadSupplierHeader(const QString& supplierId);
    void clearSummary();
    void managePayments();
    void loadLedgerTab();
    void loadPurchasesTab();
    void loadPaymentsTab();
    void loadActivitiesTab();
    QString money(double v) const;
    QString formatDate(const QString& dt) const;

    // Typing in a date field reloads once the user pauses, not at every keystroke.
    QTimer* dateSettle = nullptr;

    LedgerPageLayout::Widgets ui;
    int currentFormat = 1;
    QString currentSupplierId;
    QString currentSupplierName;
};
