#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QTableWidget;

// Every payment of one customer or supplier: the payments of its own documents and its due
// payments spread over the opening balance and open invoices, with an edit and a delete per
// row. Opening it needs no write right; each change is checked against the party module's
// edit or delete right inside the dialog, right before it is written.
class PartyPaymentsDialog : public QDialog
{
    Q_OBJECT

public:
    // `kind` "customer"; anything else is a supplier.
    PartyPaymentsDialog(const QString& kind, const QString& partyId, const QString& partyName,
                        QWidget* parent = nullptr);

    static bool editPartnerDueDialog(int transactionId, QWidget* parent);
    static bool deletePartnerDueWithConfirm(int transactionId, QWidget* parent);

signals:
    void paymentsChanged();

private:
    void reload();

    QString m_kind;
    QString m_partyId;
    QString m_partyName;
    QTableWidget* m_table = nullptr;
    QLabel* m_summary = nullptr;
};
