#include "pages/parties/supplierledgerwidget.h"

#include "data/databasemanager.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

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
    connect(ui.dateFrom, &QDateEdit::dateChanged, this, &SupplierLedgerWidget::onDateFilterChanged);
    connect(ui.dateTo, &QDateEdit::dateChanged, this, &SupplierLedgerWidget::onDateFilterChanged);
    connect(ui.tabs, &QTabWidget::currentChanged, this, &SupplierLedgerWidget::onTabChanged);
    connect(ui.btnPrint, &QPushButton::clicked, this, &SupplierLedgerWidget::onPrintPdf);
}

void SupplierLedgerWidget::rebuildSupplierCombo()
{
    LedgerPageLayout::fillSelector(ui.comboParty, QStringLiteral("— Select supplier —"),
                                   DatabaseManager::instance().getAllSuppliers(), QStringLiteral("supplier_id"));
}

void SupplierLedgerWidget::openForSupplier(const QString& supplierId, const QString& name)
{
    Q_UNUSED(name);
    rebuildSupplierCombo();
    const int at = ui.comboParty->findData(supplierId);
    if (at >= 0)
        ui.comboParty->setCurrentIndex(at);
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
}

void SupplierLedgerWidget::onDateFilterChanged()
{
    // The range applies to the ledger, purchases and payments lists, which are not listed here yet.
}

void SupplierLedgerWidget::onTabChanged(int index)
{
    Q_UNUSED(index);
    // The tabs' lists are not available yet; the header and due above are current.
}

void SupplierLedgerWidget::onPresetDateRange(int preset)
{
    LedgerPageLayout::applyPreset(ui, preset);
    onDateFilterChanged();
}

void SupplierLedgerWidget::onPrintPdf()
{
    if (!requireModuleAction(this, QStringLiteral("suppliers"), QStringLiteral("print")))
        return;
    LedgerPageLayout::notAvailableYet(this, QStringLiteral("Print / PDF"),
                                      QStringLiteral("Printing the supplier statement is not available yet."));
}

void SupplierLedgerWidget::onPayDue()
{
    LedgerPageLayout::notAvailableYet(this, QStringLiteral("Pay Due"),
                                      QStringLiteral("Paying a due from the ledger is not available yet."));
}

void SupplierLedgerWidget::managePayments()
{
    if (currentSupplierId.isEmpty())
        return;
    LedgerPageLayout::runPaymentsDialog(this, QStringLiteral("supplier"), currentSupplierId, currentSupplierName);
    refresh();
}
