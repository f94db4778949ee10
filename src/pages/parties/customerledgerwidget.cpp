#include "pages/parties/customerledgerwidget.h"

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

const QString kCustomerNameAtStart = QStringLiteral("— Select a customer —");

} // namespace

CustomerLedgerWidget::CustomerLedgerWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUI();
    setStyleSheet(UiStyle::all());
    rebuildCustomerCombo();
}

CustomerLedgerWidget::~CustomerLedgerWidget() = default;

void CustomerLedgerWidget::setupUI()
{
    LedgerPageLayout::Text text;
    text.title = QStringLiteral("Customer Ledger / Partner View");
    text.partyLabel = QStringLiteral("Customer:");
    text.actionCaption = QStringLiteral("💰  Collect Payment");
    text.actionColor = QStringLiteral("#16a34a");
    text.actionHover = QStringLiteral("#15803d");
    text.nameAtStart = kCustomerNameAtStart;
    text.summaryColor = QStringLiteral("#0f766e");
    text.totalCaption = QStringLiteral("Total Invoice");
    text.quickCaption = QStringLiteral("💰\nCollect Due\nPayment");
    text.documentsTab = QStringLiteral("⬆ Sales");
    text.documentNo = QStringLiteral("Invoice No.");
    text.partyColumn = QStringLiteral("Customer");
    LedgerPageLayout::build(this, text, ui);
    connect(ui.quickButton, &QPushButton::clicked, this, &CustomerLedgerWidget::onCollectPayment);
    connect(ui.manageButton, &QPushButton::clicked, this, &CustomerLedgerWidget::managePayments);
    gateWidget(ui.btnPrint, QStringLiteral("customers"), QStringLiteral("print"));
    gateWidget(ui.manageButton, QStringLiteral("customers"), QStringLiteral("edit"));

    connect(ui.btnRefresh, &QPushButton::clicked, this, &CustomerLedgerWidget::refresh);
    connect(ui.btnAction, &QPushButton::clicked, this, &CustomerLedgerWidget::onCollectPayment);
    connect(ui.comboParty, &QComboBox::currentIndexChanged, this, &CustomerLedgerWidget::onCustomerChanged);
    connect(ui.formatGroup, &QButtonGroup::idClicked, this, &CustomerLedgerWidget::onFormatChanged);
    connect(ui.presetGroup, &QButtonGroup::idClicked, this, &CustomerLedgerWidget::onPresetDateRange);
    connect(ui.dateFrom, &QDateEdit::dateChanged, this, &CustomerLedgerWidget::onDateFilterChanged);
    connect(ui.dateTo, &QDateEdit::dateChanged, this, &CustomerLedgerWidget::onDateFilterChanged);
    connect(ui.tabs, &QTabWidget::currentChanged, this, &CustomerLedgerWidget::onTabChanged);
    connect(ui.btnPrint, &QPushButton::clicked, this, &CustomerLedgerWidget::onPrintPdf);
}

void CustomerLedgerWidget::rebuildCustomerCombo()
{
    LedgerPageLayout::fillSelector(ui.comboParty, QStringLiteral("— Select customer —"),
                                   DatabaseManager::instance().getAllCustomers(), QStringLiteral("customer_id"));
}

void CustomerLedgerWidget::openForCustomer(const QString& customerId, const QString& name)
{
    Q_UNUSED(name);
    rebuildCustomerCombo();
    const int at = ui.comboParty->findData(customerId);
    if (at >= 0)
        ui.comboParty->setCurrentIndex(at);
    refresh();
}

void CustomerLedgerWidget::refresh()
{
    // A refresh only reads. Unapplied advances are already counted in the customer's due,
    // so nothing has to be settled (or queued for sync) just to show the page.
    currentCustomerId = ui.comboParty->currentData().toString();
    if (currentCustomerId.isEmpty()) {
        LedgerPageLayout::showNoParty(ui, kCustomerNameAtStart);
        return;
    }
    loadCustomerHeader(currentCustomerId);
    ui.btnAction->setEnabled(true);
    onTabChanged(ui.tabs->currentIndex());
}

void CustomerLedgerWidget::loadCustomerHeader(const QString& customerId)
{
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap customer = db.getCustomer(customerId);
    if (customer.isEmpty())
        return;
    auto field = [&customer](const char* key) { return customer.value(QLatin1String(key)).toString(); };
    currentCustomerName = field("name");
    const QString business = field("business_name");
    QString reference = field("reference");
    if (reference.isEmpty())
        reference = field("notes");
    LedgerPageLayout::showHeader(
        ui,
        {currentCustomerName + QStringLiteral(", Customer"), QStringLiteral("ID: ") + field("customer_id"),
         QStringLiteral("📍 Address: ") + LedgerPageLayout::orDash(field("address")),
         QStringLiteral("🏢 Business Name: ") + (business.isEmpty() ? currentCustomerName : business),
         QStringLiteral("📱 Mobile: ") + field("phone"), QStringLiteral("Reference\n") + LedgerPageLayout::orDash(reference)},
        db.getCustomerDue(customerId));
}

void CustomerLedgerWidget::clearSummary()
{
    LedgerPageLayout::clearFigures(ui);
}

void CustomerLedgerWidget::onCustomerChanged(int index)
{
    Q_UNUSED(index);
    refresh();
}

void CustomerLedgerWidget::onFormatChanged(int id)
{
    currentFormat = id;
}

void CustomerLedgerWidget::onDateFilterChanged()
{
    // The range applies to the ledger, sales and payments lists, which are not listed here yet.
}

void CustomerLedgerWidget::onTabChanged(int index)
{
    Q_UNUSED(index);
    // The tabs' lists are not available yet; the header and due above are current.
}

void CustomerLedgerWidget::onPresetDateRange(int preset)
{
    LedgerPageLayout::applyPreset(ui, preset);
    onDateFilterChanged();
}

void CustomerLedgerWidget::onPrintPdf()
{
    if (!requireModuleAction(this, QStringLiteral("customers"), QStringLiteral("print")))
        return;
    LedgerPageLayout::notAvailableYet(this, QStringLiteral("Print / PDF"),
                                QStringLiteral("Printing the customer statement is not available yet."));
}

void CustomerLedgerWidget::onCollectPayment()
{
    LedgerPageLayout::notAvailableYet(this, QStringLiteral("Collect Payment"),
                                QStringLiteral("Collecting a due from the ledger is not available yet."));
}

void CustomerLedgerWidget::managePayments()
{
    if (currentCustomerId.isEmpty())
        return;
    LedgerPageLayout::runPaymentsDialog(this, QStringLiteral("customer"), currentCustomerId, currentCustomerName);
    refresh();
}
