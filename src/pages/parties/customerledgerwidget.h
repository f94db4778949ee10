#pragma once

#include "pages/parties/partyledgerpage.h"

// One customer's account: details and current due, the running ledger over a date range with
// its summary and aging, the customer's sales, payments and activities.
class CustomerLedgerWidget : public PartyLedgerPage
{
    Q_OBJECT

public:
    explicit CustomerLedgerWidget(QWidget* parent = nullptr);
    ~CustomerLedgerWidget() override;

    // Selects the customer (when listed) and shows its account.
    void openForCustomer(const QString& customerId, const QString& name);

signals:
    void openInvoiceRequested(const QString& saleId);

protected:
    QList<QVariantMap> partyPage(const QString& search) const override;
    QVariantMap partyRecord(const QString& id) const override;
    double partyDue(const QString& id) const override;
    QStringList headerLines(const QVariantMap& customer) const override;
    void loadLedgerTab() override;
    void loadDocumentsTab() override;
    void loadActivitiesTab() override;
    QList<QVariantMap> documentPayments(const QString& id) const override;
    PartyDocuments::Page paidDocumentsPage(const QString& id, const QDate& from, const QDate& to,
                                           const PartyDocuments::Window& window) const override;
    bool settlePartyDue(const LedgerRows::DueEntry& entry, QString* err) override;
    bool settleDocumentDue(const QString& saleId, const LedgerRows::DueEntry& entry, QString* err) override;
    QString statementHtml(const QString& name) const override;
};
