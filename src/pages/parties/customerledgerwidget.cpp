#include "pages/parties/customerledgerwidget.h"

#include "data/databasemanager.h"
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
    dateSettle = new QTimer(this);
    dateSettle->setSingleShot(true);
    dateSettle->setInterval(250);
    connect(dateSettle, &QTimer::timeout, this, &CustomerLedgerWidget::onDateFilterChanged);
    for (QDateEdit* edit : {ui.dateFrom, ui.dateTo}) {
        connect(edit, &QDateEdit::dateChanged, dateSettle, qOverload<>(&QTimer::start));
        connect(edit, &QDateEdit::editingFinished, this, [this] {
            if (dateSettle->isActive())
                onDateFilterChanged();
        });
    }
    connect(ui.tabs, &QTabWidget::currentChanged, this, &CustomerLedgerWidget::onTabChanged);
    LedgerPageLayout::attachPartySearch(ui.comboParty, this,
                                        [this](const QString& search) { rebuildCustomerCombo(search); });
    connect(ui.btnPrint, &QPushButton::clicked, this, &CustomerLedgerWidget::onPrintPdf);
}

void CustomerLedgerWidget::rebuildCustomerCombo(const QString& search)
{
    // One page of parties, not the whole book: the rest are found by typing.
    DatabaseManager& db = DatabaseManager::instance();
    const QString keep = ui.comboParty->currentData().toString();
    LedgerPageLayout::fillSelector(ui.comboParty, QStringLiteral("— Select customer —"),
                                   db.getAllCustomers(search, LedgerPageLayout::kSelectorPage), QStringLiteral("customer_id"));
    if (!keep.isEmpty() && ui.comboParty->findData(keep) < 0) {
        const int at = LedgerPageLayout::ensureEntry(ui.comboParty, db.getCustomer(keep), QStringLiteral("customer_id"));
        if (at >= 0) {
            const QSignalBlocker block(ui.comboParty);
            ui.comboParty->setCurrentIndex(at);
        }
    }
}

void CustomerLedgerWidget::openForCustomer(const QString& customerId, const QString& name)
{
    Q_UNUSED(name);
    rebuildCustomerCombo();
    const int at = LedgerPageLayout::ensureEntry(ui.comboParty, DatabaseManager::instance().getCustomer(customerId),
                                                 QStringLiteral("customer_id"));
    if (at >= 0) {
        // One load for one request: the refresh below reads the new selection.
        const QSignalBlocker block(ui.comboParty);
        ui.comboParty->setCurrentIndex(at);
    }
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
    loadLedgerTab();
}

void CustomerLedgerWidget::onDateFilterChanged()
{
    dateSettle->stop();
    loadLedgerTab();
    if (ui.tabs->currentIndex() == 1)
        loadSalesTab();
    else if (ui.tabs->currentIndex() == 2)
        loadPaymentsTab();
}

void CustomerLedgerWidget::onTabChanged(int index)
{
    if (currentCustomerId.isEmpty())
        return;
    switch (index) {
    case 0:
        loadLedgerTab();
        break;
    case 1:
        loadSalesTab();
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

QString CustomerLedgerWidget::money(double v) const
{
    return UiStyle::money(v);
}

QString CustomerLedgerWidget::formatDate(const QString& dt) const
{
    return LedgerRows::formatDate(dt);
}

void CustomerLedgerWidget::onPresetDateRange(int preset)
{
    LedgerPageLayout::applyPreset(ui, preset);
    onDateFilterChanged();
}

void CustomerLedgerWidget::onCollectPayment()
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("create")))
        return;
    if (currentCustomerId.isEmpty()) {
        Dialogs::information(this, QStringLiteral("Collect"), QStringLiteral("আগে কাস্টমার সিলেক্ট করুন।"));
        return;
    }
    DatabaseManager& db = DatabaseManager::instance();
    LedgerRows::DueEntry entry;
    if (!LedgerRows::runDueDialog(this, false, QStringLiteral("Collect Payment — ") + currentCustomerName,
                                  currentCustomerName, db.getCustomerDue(currentCustomerId), &entry))
        return;
    // The settlement and its money posting are one write: a refused posting leaves the due
    // as it was and nothing is reported as collected.
    QString err;
    if (!db.collectCustomerDue(currentCustomerId, entry.amount, entry.method, &err, entry.discount, entry.date,
                               entry.accountId)) {
        Dialogs::warning(this, QStringLiteral("Collection failed"), err);
        return;
    }
    const QString discountPart = entry.discount > 0.009
        ? QStringLiteral(" (discount %1)").arg(money(entry.discount))
        : QString();
    Dialogs::information(this, QStringLiteral("Collected"),
                         QStringLiteral("%1 সংগ্রহ হয়েছে।%2\nইনভয়েস স্বয়ংক্রিয়ভাবে অ্যাডজাস্ট হয়েছে (পুরনো আগে)।")
                             .arg(money(entry.amount), discountPart));
    refresh();
}

void CustomerLedgerWidget::onCollectSalePayment(const QString& saleId, double dueAmount)
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("create")))
        return;
    if (saleId.isEmpty() || dueAmount <= 0.009)
        return;
    LedgerRows::DueEntry entry;
    if (!LedgerRows::runDueDialog(this, false,
                                  QStringLiteral("Collect for Invoice %1 — %2").arg(saleId, currentCustomerName),
                                  currentCustomerName, dueAmount, &entry))
        return;
    // Settled and posted together, the posting linked to the invoice itself so the sale's
    // payment history and the statement find it.
    QString err;
    if (!DatabaseManager::instance().collectSaleDueWithPayment(saleId, entry.amount, entry.method, entry.discount,
                                                               entry.accountId, entry.date, &err)) {
        Dialogs::warning(this, QStringLiteral("Collection failed"), err);
        return;
    }
    Dialogs::information(this, QStringLiteral("Collected"),
                         QStringLiteral("Invoice %1-এ %2 জমা হয়েছে।").arg(saleId, money(entry.amount)));
    refresh();
}

void CustomerLedgerWidget::managePayments()
{
    if (currentCustomerId.isEmpty())
        return;
    LedgerPageLayout::runPaymentsDialog(this, QStringLiteral("customer"), currentCustomerId, currentCustomerName);
    refresh();
}
