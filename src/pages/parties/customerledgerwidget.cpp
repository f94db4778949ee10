/*
 * Fits the shared party ledger page to customers: one function fills in the wording and data keys
 * the base page is built with, and the overrides answer its questions from the customer tables.
 * Reads (selector rows, record, due, payments, paid sales) and the two ways of settling pass
 * straight through to the database layer, so no customer figures are cached here. The base's
 * currentId is the shared state: settling the whole due acts on whichever customer it names, while
 * settling one invoice goes by the sale id alone.
 */
#include "pages/parties/customerledgerwidget.h"

#include "data/databasemanager.h"
#include "data/parties/partydocuments.h"
#include "data/parties/partyledger.h"

namespace {

// The texts carry numbered placeholders whose meaning differs: %1 is the amount in doneText but
// the invoice in documentDoneText, where %2 is the amount. Reworded texts must keep the numbers.
PartyLedgerPage::Side customerSide()
{
    PartyLedgerPage::Side side;
    LedgerPageLayout::Text& text = side.text;
    text.title = QStringLiteral("Customer Ledger / Partner View");
    text.partyLabel = QStringLiteral("Customer:");
    text.actionCaption = QStringLiteral("💰  Collect Payment");
    text.actionColor = QStringLiteral("#16a34a");
    text.actionHover = QStringLiteral("#15803d");
    text.nameAtStart = QStringLiteral("— Select a customer —");
    text.summaryColor = QStringLiteral("#0f766e");
    text.totalCaption = QStringLiteral("Total Invoice");
    text.quickCaption = QStringLiteral("💰\nCollect Due\nPayment");
    text.documentsTab = QStringLiteral("⬆ Sales");
    text.documentNo = QStringLiteral("Invoice No.");
    text.partyColumn = QStringLiteral("Customer");
    side.supplier = false;
    side.kind = QStringLiteral("customer");
    side.idKey = QStringLiteral("customer_id");
    side.selectorPrompt = QStringLiteral("— Select customer —");
    side.module = QStringLiteral("customers");
    side.payModule = QStringLiteral("sales");
    side.nothingChosen = QStringLiteral("Choose a customer first.");
    side.dialogTitle = QStringLiteral("Collect Payment — ");
    side.documentTitle = QStringLiteral("Collect for Invoice %1 — %2");
    side.failedTitle = QStringLiteral("Collection failed");
    side.doneTitle = QStringLiteral("Collected");
    side.doneText = QStringLiteral("%1 collected.%2\nThe invoices were settled by themselves, oldest first.");
    side.documentDoneText = QStringLiteral("%2 collected on invoice %1.");
    // These name the fields of a sale row; the Sales tab reads the same sale_id and sale_date from
    // its rows.
    side.docIdKey = QStringLiteral("sale_id");
    side.docDateKey = QStringLiteral("sale_date");
    side.paymentPrefix = QStringLiteral("SP");
    side.paymentSource = QStringLiteral("Sell");
    side.fifoLabel = QStringLiteral("Customer Due (FIFO)");
    return side;
}

} // namespace

CustomerLedgerWidget::CustomerLedgerWidget(QWidget* parent)
    : PartyLedgerPage(customerSide(), parent)
{
    // Called here and not left to the base constructor, because virtual calls made while the base
    // is being built would not reach the overrides of this class.
    rebuildCombo();
}

CustomerLedgerWidget::~CustomerLedgerWidget() = default;

// The id alone decides which account opens; the name is accepted but plays no part.
void CustomerLedgerWidget::openForCustomer(const QString& customerId, const QString& name)
{
    Q_UNUSED(name);
    openParty(customerId);
}

QList<QVariantMap> CustomerLedgerWidget::partyPage(const QString& search) const
{
    return DatabaseManager::instance().getAllCustomers(search, LedgerPageLayout::kSelectorPage);
}

QVariantMap CustomerLedgerWidget::partyRecord(const QString& id) const
{
    return DatabaseManager::instance().getCustomer(id);
}

// The same figure loadLedgerTab shows as the balance due; both must keep one source or the page
// would contradict itself.
double CustomerLedgerWidget::partyDue(const QString& id) const
{
    return DatabaseManager::instance().getCustomerDue(id);
}

// A key missing from the record reads as an empty string. An empty reference gives way to the
// notes, and an empty business name to the customer's own name, so name "Corner Shop" with no
// business shows "Business Name: Corner Shop".
QStringList CustomerLedgerWidget::headerLines(const QVariantMap& customer) const
{
    auto field = [&customer](const char* key) { return customer.value(QLatin1String(key)).toString(); };
    const QString name = field("name");
    const QString business = field("business_name");
    QString reference = field("reference");
    if (reference.isEmpty())
        reference = field("notes");
    return {name + QStringLiteral(", Customer"), QStringLiteral("ID: ") + field("customer_id"),
            QStringLiteral("📍 Address: ") + LedgerPageLayout::orDash(field("address")),
            QStringLiteral("🏢 Business Name: ") + (business.isEmpty() ? name : business),
            QStringLiteral("📱 Mobile: ") + field("phone"),
            QStringLiteral("Reference\n") + LedgerPageLayout::orDash(reference)};
}

QList<QVariantMap> CustomerLedgerWidget::documentPayments(const QString& id) const
{
    return PartyLedger::customerPaymentHistory(id);
}

// The final true is what sets this call apart from the Sales tab, which reads the same function
// without it.
PartyDocuments::Page CustomerLedgerWidget::paidDocumentsPage(const QString& id, const QDate& from, const QDate& to,
                                                        const PartyDocuments::Window& window) const
{
    return PartyDocuments::customerSalesPage(id, from, to, window, true);
}

// The argument order differs from the call in settleDocumentDue: here err stands before the
// discount, and the date before the account.
bool CustomerLedgerWidget::settlePartyDue(const LedgerRows::DueEntry& entry, QString* err)
{
    return DatabaseManager::instance().collectCustomerDue(currentId, entry.amount, entry.method, err, entry.discount,
                                                         entry.date, entry.accountId);
}

bool CustomerLedgerWidget::settleDocumentDue(const QString& saleId, const LedgerRows::DueEntry& entry, QString* err)
{
    // Settled and posted together, the posting linked to the invoice itself so the sale's
    // payment history and the statement find it.
    return DatabaseManager::instance().collectSaleDueWithPayment(saleId, entry.amount, entry.method, entry.discount,
                                                                 entry.accountId, entry.date, err);
}
