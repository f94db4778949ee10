#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QTableWidget;

// The payments recorded against one document ("sale", "purchase", "job", "asset" or "mfg"),
// with an edit and a delete per payment. Opening it needs only the right to view the
// document; every change is checked against the document module's own edit or delete
// right inside the dialog, right before it is written.
class InvoicePaymentsDialog : public QDialog
{
    Q_OBJECT

public:
    InvoicePaymentsDialog(const QString& kind, const QString& invoiceId, QWidget* parent = nullptr,
                          std::function<void()> addPayment = {});

    // Edit or delete one payment posting by its id; usable without an open dialog (the
    // account book and the party payments dialog call them). True when something changed.
    static bool editPaymentDialog(int transactionId, QWidget* parent);
    static bool deletePaymentWithConfirm(int transactionId, QWidget* parent);

signals:
    void paymentsChanged();

private:
    void reload();

    QString m_kind;
    QString m_invoiceId;
    std::function<void()> m_addPayment;
    QTableWidget* m_table = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_header = nullptr;
};
