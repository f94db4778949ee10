#include "pages/parties/supplierledgerwidget.h"

#include "data/databasemanager.h"
#include "data/parties/mfgpurchasedue.h"
#include "data/parties/partydocuments.h"
#include "pages/parties/ledgerrows.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

namespace {

const QString kSupplierNameAtStart = QStringLiteral("— Select a supplier —");

} // namespace

SupplierLedgerWidget::SupplierLedgerWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUI();
    setStyleSheet(UiStyle::all());
    rebuildSupplierCombo();
}

SupplierLedgerWidget::~SupplierLedgerWidget() = default;

void SupplierLedgerWidget::setupUI()
{
    LedgerPageLayout::Text text;
    text.title = QStringLiteral("Supplier Ledger / Partner View");
    text.partyLabel = QStringLiteral("Supplier:");
    text.actionCaption = QStringLiteral("💸  Pay Due");
    text.actionColor = QStringLiteral("#dc2626");
    text.actionHover = QStringLiteral("#b91c1c");
    text.nameAtStart = kSupplierNameAtStart;
    text.summaryColor = QStringLiteral("#b45309");
    text.totalCaption = QStringLiteral("Total Purchase");
    text.quickCaption = QStringLiteral("💸\nPay Due\nPayment");
    text.documentsTab = QStringLiteral("⬇ Purchases");
    text.documentNo = QStringLiteral("Purchase No.");
    text.partyColumn = QStringLiteral("Supplier");
    LedgerPageLayout::build(this, text, ui);
    connect(ui.quickButton, &QPushButton::clicked, this, &SupplierLedgerWidget::onPayDue);
    connect(ui.manageButton, &QPushButton::clicked, this, &SupplierLedgerWidget::managePayments);
    gateWidget(ui.btnPrint, QStringLiteral("suppliers"), QStringLiteral("print"));
    gateWidget(ui.manageButton, QStringLiteral("suppliers"), QStringLiteral("edit"));

    connect(ui.btnRefresh, &QPushButton::clicked, this, &SupplierLedgerWidget::refresh);
    connect(ui.btnAction, &QPushButton::clicked, this, &SupplierLedgerWidget::onPayDue);
    connect(ui.comboParty, &QComboBox::currentIndexChanged, this, &SupplierLedgerWidget::onSupplierChanged);
    connect(ui.formatGroup, &QButtonGroup::idClicked, this, &SupplierLedgerWidget::onFormatChanged);
    connect(ui.presetGroup, &QButtonGroup::idClicked, this, &SupplierLedgerWidget::onPresetDateRange);
    dateSettle = new QTimer(this);
    dateSettle->setSingleShot(true);
    dateSettle->setInterval(250);
    connect(dateSettle, &QTimer::timeout, this, &SupplierLedgerWidget::onDateFilterChanged);
    for (QDateEdit* edit : {ui.dateFrom, ui.dateTo}) {
        connect(edit, &QDateEdit::dateChanged, dateSettle, qOverload<>(&QTimer::start));
        connect(edit, &QDateEdit::editingFinished, this, [this] {
            if (dateSettle->isActive())
                onDateFilterChanged();
        });
    }
    connect(ui.tabs, &QTabWidget::currentChanged, this, &SupplierLedgerWidget::onTabChanged);
    LedgerPageLayout::attachPartySearch(ui.comboParty, this,
                                        [this](const QString& search) { rebuildSupplierCombo(search); });
    connect(ui.btnPrint, &QPushButton::clicked, this, &SupplierLedgerWidget::onPrintPdf);
}

void SupplierLedgerWidget::rebuildSupplierCombo(const QString& search)
{
    // One page of parties, not the whole book: the rest are found by typing.
    DatabaseManager& db = DatabaseManager::instance();
    const QString keep = ui.comboParty->currentData().toString();
    LedgerPageLayout::fillSelector(ui.comboParty, QStringLiteral("— Select supplier —"),
                                   db.getAllSuppliers(search, LedgerPageLayout::kSelectorPage), QStringLiteral("supplier_id"));
    if (!keep.isEmpty() && ui.comboParty->findData(keep) < 0) {
        const int at = LedgerPageLayout::ensureEntry(ui.comboParty, db.getSupplier(keep), QStringLiteral("supplier_id"));
        if (at >= 0) {
            const QSignalBlocker block(ui.comboParty);
            ui.comboParty->setCurrentIndex(at);
        }
    }
}

void SupplierLedgerWidget::openForSupplier(const QString& supplierId, const QString& name)
{
    Q_UNUSED(name);
    rebuildSupplierCombo();
    const int at = LedgerPageLayout::ensureEntry(ui.comboParty, DatabaseManager::instance().getSupplier(supplierId),
                                                 QStringLiteral("supplier_id"));
    if (at >= 0) {
        // One load for one request: the refresh below reads the new selection.
        const QSignalBlocker block(ui.comboParty);
        ui.comboParty->setCurrentIndex(at);
    }
    refresh();
}

void SupplierLedgerWidget::refresh()
{
    currentSupplierId = ui.comboParty->currentData().toString();
    if (currentSupplierId.isEmpty()) {
        LedgerPageLayout::showNoParty(ui, kSupplierNameAtStart);
        return;
    }
    loadSupplierHeader(currentSupplierId);
    ui.btnAction->setEnabled(true);
    onTabChanged(ui.tabs->currentIndex());
}

void SupplierLedgerWidget::loadSupplierHeader(const QString& supplierId)
{
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap supplier = db.getSupplier(supplierId);
    if (supplier.isEmpty())
        return;
    auto field = [&supplier](const char* key) { return supplier.value(QLatin1String(key)).toString(); };
    currentSupplierName = field("name");
    LedgerPageLayout::showHeader(
        ui,
        {currentSupplierName + QStringLiteral(", Supplier"), QStringLiteral("ID: ") + field("supplier_id"),
         QStringLiteral("📍 Address: ") + LedgerPageLayout::orDash(field("address")),
         QStringLiteral("👤 Contact Person: ") + LedgerPageLayout::orDash(field("contact_person")),
         QStringLiteral("📱 Mobile: ") + field("phone"),
         QStringLiteral("Notes\n") + LedgerPageLayout::orDash(field("notes"))},
        db.getSupplierDue(supplierId));
}

void SupplierLedgerWidget::clearSummary()
{
    LedgerPageLayout::clearFigures(ui);
}

void SupplierLedgerWidget::onSupplierChanged(int index)
{
    Q_UNUSED(index);
    refresh();
}

void SupplierLedgerWidget::onFormatChanged(int id)
{
    currentFormat = id;
    loadLedgerTab();
}

void SupplierLedgerWidget::onDateFilterChanged()
{
    dateSettle->stop();
    loadLedgerTab();
    if (ui.tabs->currentIndex() == 1)
        loadPurchasesTab();
    else if (ui.tabs->currentIndex() == 2)
        loadPaymentsTab();
}

void SupplierLedgerWidget::onTabChanged(int index)
{
    if (currentSupplierId.isEmpty())
        return;
    switch (index) {
    case 0:
        loadLedgerTab();
        break;
    case 1:
        loadPurchasesTab();
        break;
    case 2:
        loadPaymentsTab();
        break;
    case 3:
        loadActivitiesTab();
        break;
    default:
        break;
    }
}

QString SupplierLedgerWidget::money(double v) const
{
    return UiStyle::money(v);
}

QString SupplierLedgerWidget::formatDate(const QString& dt) const
{
    return LedgerRows::formatDate(dt);
}

void SupplierLedgerWidget::onPresetDateRange(int preset)
{
    LedgerPageLayout::applyPreset(ui, preset);
    onDateFilterChanged();
}

void SupplierLedgerWidget::onPayDue()
{
    if (!requireModuleAction(this, QStringLiteral("purchase"), QStringLiteral("create")))
        return;
    if (currentSupplierId.isEmpty()) {
        Dialogs::information(this, QStringLiteral("Pay"), QStringLiteral("আগে সাপ্লায়ার সিলেক্ট করুন।"));
        return;
    }
    DatabaseManager& db = DatabaseManager::instance();
    LedgerRows::DueEntry entry;
    if (!LedgerRows::runDueDialog(this, true, QStringLiteral("Pay Due — ") + currentSupplierName, currentSupplierName,
                                  db.getSupplierDue(currentSupplierId), &entry))
        return;
    // The settlement and its money posting are one write: a refused posting leaves the due
    // as it was and nothing is reported as paid.
    QString err;
    if (!db.collectSupplierDue(currentSupplierId, entry.amount, entry.method, &err, entry.discount, entry.date,
                               entry.accountId)) {
        Dialogs::warning(this, QStringLiteral("Payment failed"), err);
        return;
    }
    const QString discountPart = entry.discount > 0.009
        ? QStringLiteral(" (discount ৳ %1)").arg(QString::number(entry.discount, 'f', 2))
        : QString();
    Dialogs::information(this, QStringLiteral("Paid"),
                         QStringLiteral("৳ %1 পরিশোধ হয়েছে।%2\nপারচেজ স্বয়ংক্রিয়ভাবে অ্যাডজাস্ট হয়েছে (পুরনো আগে)।")
                             .arg(QString::number(entry.amount, 'f', 2), discountPart));
    refresh();
}

void SupplierLedgerWidget::onPayPurchaseDue(const QString& purchaseId, double dueAmount)
{
    if (!requireModuleAction(this, QStringLiteral("purchase"), QStringLiteral("create")))
        return;
    if (purchaseId.isEmpty() || dueAmount <= 0.009)
        return;
    LedgerRows::DueEntry entry;
    if (!LedgerRows::runDueDialog(this, true,
                                  QStringLiteral("Pay for Purchase %1 — %2").arg(purchaseId, currentSupplierName),
                                  currentSupplierName, dueAmount, &entry))
        return;
    QString err;
    if (MfgPurchaseDue::isMfgPurchaseNo(purchaseId)) {
        if (entry.discount > 0.009) {
            Dialogs::warning(this, QStringLiteral("Payment failed"),
                             QStringLiteral("Raw Manufacture purchase-এ Discount সমর্থিত নয়। Discount ছাড়া পরিশোধ করুন।"));
            return;
        }
        if (!MfgPurchaseDue::payMfgPurchaseDue(purchaseId, entry.amount, entry.method, entry.accountId, &err)) {
            Dialogs::warning(this, QStringLiteral("Payment failed"), err);
            return;
        }
    } else if (!PartyDocuments::payPurchaseDue(
                   purchaseId, entry.amount, entry.method, entry.discount, entry.accountId, entry.date,
                   QStringLiteral("Purchase payment — %1 (%2)").arg(purchaseId, currentSupplierName), &err)) {
        Dialogs::warning(this, QStringLiteral("Payment failed"), err);
        return;
    }
    Dialogs::information(this, QStringLiteral("Paid"),
                         QStringLiteral("Purchase %1-এ ৳ %2 পরিশোধ হয়েছে।")
                             .arg(purchaseId, QString::number(entry.amount, 'f', 2)));
    refresh();
}

void SupplierLedgerWidget::managePayments()
{
    if (currentSupplierId.isEmpty())
        return;
    LedgerPageLayout::runPaymentsDialog(this, QStringLiteral("supplier"), currentSupplierId, currentSupplierName);
    refresh();
}
