#pragma once

#include "pages/parties/ledgerpagelayout.h"

#include <QString>
#include <QWidget>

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
    void onPresetDateRange(int preset);

private:
    void setupUI();
    void rebuildSupplierCombo();
    void loadSupplierHeader(const QString& supplierId);
    void clearSummary();
    void managePayments();

    LedgerPageLayout::Widgets ui;
    int currentFormat = 1;
    QString currentSupplierId;
    QString currentSupplierName;
};
