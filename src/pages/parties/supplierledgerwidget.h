#pragma once

#include "pages/parties/partyledgerpage.h"

// One supplier's account: details and current due, the running ledger over a date range with
// its summary and aging, the supplier's purchases, payments and activities.
class SupplierLedgerWidget : public PartyLedgerPage
{
    Q_OBJECT

public:
    explicit SupplierLedgerWidget(QWidget* parent = nullptr);
    ~SupplierLedgerWidget() override;

    // Selects the supplier (when listed) and shows its account.
    void openForSupplier(const QString& supplierId, const QString& name);

signals:
    void openPurchaseRequested(const QString& purchaseId);

protected:
    QList<QVariantMap> partyPage(const QString& search) const override;
    QVariantMap partyRecord(const QString& id) const override;
    double partyDue(const QString& id) const override;
    QStringList headerLines(const QVariantMap& supplier) const override;
    void loadLedgerTab() override;
    void loadDocumentsTab() override;
    void loadActivitiesTab() override;
    QList<QVariantMap> documentPayments(const QString& id) const override;
    PartyDocuments::Page paidDocumentsPage(const QString& id, const QDate& from, const QDate& to,
                                           const PartyDocuments::Window& window) const override;
    bool settlePartyDue(const LedgerRows::DueEntry& entry, QString* err) override;
    bool settleDocumentDue(const QString& purchaseId, const LedgerRows::DueEntry& entry, QString* err) override;
    QString statementHtml(const QString& name) const override;

private:
    // The pager's page of the supplier's purchases dated from..to, then of its material
    // purchases (no range: all of them), the pager's bar set to both lists' count.
    QList<QVariantMap> supplierDocumentsPage(ListPageKit::Pager& pager, const QDate& from, const QDate& to) const;
};
