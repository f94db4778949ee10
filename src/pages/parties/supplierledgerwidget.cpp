#include "pages/parties/supplierledgerwidget.h"
#include "ui/languagemanager.h"

#include "data/databasemanager.h"
#include "data/parties/mfgpurchasedue.h"
#include "data/parties/partydocuments.h"
#include "data/parties/partyledger.h"

namespace {

PartyLedgerPage::Side supplierSide()
{
    PartyLedgerPage::Side side;
    LedgerPageLayout::Text& text = side.text;
    text.title = QStringLiteral("Supplier Ledger / Partner View");
    text.partyLabel = QStringLiteral("Supplier:");
    text.actionCaption = QStringLiteral("💸  Pay Due");
    text.actionColor = QStringLiteral("#dc2626");
    text.actionHover = QStringLiteral("#b91c1c");
    text.nameAtStart = QStringLiteral("— Select a supplier —");
    text.summaryColor = QStringLiteral("#b45309");
    text.totalCaption = QStringLiteral("Total Purchase");
    text.quickCaption = QStringLiteral("💸\nPay Due\nPayment");
    text.documentsTab = QStringLiteral("⬇ Purchases");
    text.documentNo = QStringLiteral("Purchase No.");
    text.partyColumn = QStringLiteral("Supplier");
    side.supplier = true;
    side.kind = QStringLiteral("supplier");
    side.idKey = QStringLiteral("supplier_id");
    side.selectorPrompt = QStringLiteral("— Select supplier —");
    side.module = QStringLiteral("suppliers");
    side.payModule = QStringLiteral("purchase");
    side.nothingChosen = QStringLiteral("Choose a supplier first.");
    side.dialogTitle = QStringLiteral("Pay Due — ");
    side.documentTitle = QStringLiteral("Pay for Purchase %1 — %2");
    side.failedTitle = QStringLiteral("Payment failed");
    side.doneTitle = QStringLiteral("Paid");
    side.doneText = QStringLiteral("%1 paid.%2\nThe purchases were settled by themselves, oldest first.");
    side.documentDoneText = QStringLiteral("%2 paid on purchase %1.");
    side.docIdKey = QStringLiteral("purchase_id");
    side.docDateKey = QStringLiteral("purchase_date");
    side.paymentPrefix = QStringLiteral("PP");
    side.paymentSource = QStringLiteral("Purchase");
    side.fifoLabel = QStringLiteral("Supplier Due (FIFO)");
    return side;
}

} // namespace

SupplierLedgerWidget::SupplierLedgerWidget(QWidget* parent)
    : PartyLedgerPage(supplierSide(), parent)
{
    rebuildCombo();
}

SupplierLedgerWidget::~SupplierLedgerWidget() = default;

void SupplierLedgerWidget::openForSupplier(const QString& supplierId, const QString& name)
{
    Q_UNUSED(name);
    openParty(supplierId);
}

QList<QVariantMap> SupplierLedgerWidget::partyPage(const QString& search) const
{
    return DatabaseManager::instance().getAllSuppliers(search, LedgerPageLayout::kSelectorPage);
}

QVariantMap SupplierLedgerWidget::partyRecord(const QString& id) const
{
    return DatabaseManager::instance().getSupplier(id);
}

double SupplierLedgerWidget::partyDue(const QString& id) const
{
    return DatabaseManager::instance().getSupplierDue(id);
}

QStringList SupplierLedgerWidget::headerLines(const QVariantMap& supplier) const
{
    auto field = [&supplier](const char* key) { return supplier.value(QLatin1String(key)).toString(); };
    return {field("name") + QStringLiteral(", Supplier"), QStringLiteral("ID: ") + field("supplier_id"),
            QStringLiteral("📍 Address: ") + LedgerPageLayout::orDash(field("address")),
            QStringLiteral("👤 Contact Person: ") + LedgerPageLayout::orDash(field("contact_person")),
            QStringLiteral("📱 Mobile: ") + field("phone"),
            QStringLiteral("Notes\n") + LedgerPageLayout::orDash(field("notes"))};
}

QList<QVariantMap> SupplierLedgerWidget::documentPayments(const QString& id) const
{
    return PartyLedger::supplierPaymentHistory(id);
}

PartyDocuments::Page SupplierLedgerWidget::paidDocumentsPage(const QString& id, const QDate& from, const QDate& to,
                                                        const PartyDocuments::Window& window) const
{
    return PartyDocuments::supplierPurchasesPage(id, from, to, window, true);
}

bool SupplierLedgerWidget::settlePartyDue(const LedgerRows::DueEntry& entry, QString* err)
{
    return DatabaseManager::instance().collectSupplierDue(currentId, entry.amount, entry.method, err, entry.discount,
                                                         entry.date, entry.accountId);
}

bool SupplierLedgerWidget::settleDocumentDue(const QString& purchaseId, const LedgerRows::DueEntry& entry,
                                             QString* err)
{
    if (!MfgPurchaseDue::isMfgPurchaseNo(purchaseId))
        return PartyDocuments::payPurchaseDue(purchaseId, entry.amount, entry.method, entry.discount, entry.accountId,
                                              entry.date,
                                              QStringLiteral("Purchase payment — %1 (%2)").arg(purchaseId, currentName),
                                              err);
    if (entry.discount > 0.009) {
        if (err)
            *err = LanguageManager::currentText(
                QStringLiteral("A raw material purchase takes no discount. Pay it without one."));
        return false;
    }
    return MfgPurchaseDue::payMfgPurchaseDue(purchaseId, entry.amount, entry.method, entry.accountId, err, entry.date);
}
