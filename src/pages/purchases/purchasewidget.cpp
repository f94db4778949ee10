#include "pages/purchases/purchasewidget.h"
#include "pages/shared/partypicker.h"

#include "core/csvwriter.h"
#include "data/databasemanager.h"
#include "data/purchases/purchaselistreads.h"
#include "pages/shared/invoicepaymentsdialog.h"
#include "pages/shared/paintedcells.h"
#include "ui/columnfit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "data/settings/businessmode.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/showntext.h"
#include "core/documentdue.h"

#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSqlQuery>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A due at or below this is settled: it is shown green and offers no payment.
constexpr double kPurchaseDueTolerance = 0.009;

QString purchaseText(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toString();
}

double purchaseAmount(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toDouble();
}

// What the supplier still has to be paid: the due discount granted when the due was
// collected settles its share as surely as cash does, and what was sent back is not owed.
double purchaseDue(const QVariantMap& row)
{
    return DocumentDue::ofPurchase(row);
}

// The payment method's pill: green for cash, pink for the mobile wallets, blue otherwise;
// the word in the window's language, as the pill's label was shown.
QTableWidgetItem* purchasePaymentPill(const QString& method)
{
    const QString shown = method.isEmpty() ? QStringLiteral("—") : LanguageManager::currentText(method);
    if (method.contains(QLatin1String("Cash"), Qt::CaseInsensitive))
        return PaintedCells::pillItem(shown, QStringLiteral("#dcfce7"), QStringLiteral("#15803d"));
    if (method.contains(QLatin1String("bKash"), Qt::CaseInsensitive)
        || method.contains(QLatin1String("Nagad"), Qt::CaseInsensitive))
        return PaintedCells::pillItem(shown, QStringLiteral("#fce7f3"), QStringLiteral("#be185d"));
    return PaintedCells::pillItem(shown, QStringLiteral("#dbeafe"), QStringLiteral("#1d4ed8"));
}

} // namespace

PurchaseWidget::PurchaseWidget(QWidget* parent)
    : QWidget(parent)
{
    // The page's sheet before its widgets, so each is styled once as it is made.
    setStyleSheet(UiStyle::buttons() + UiStyle::fields());
    setupUI();
    refreshList();
}

PurchaseWidget::~PurchaseWidget() = default;

void PurchaseWidget::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    stack = new QStackedWidget(this);
    root->addWidget(stack);
    setupListPage();
    // The page-size box is 80 pixels wide: the full field look would cut its number.
    ListPageKit::compactFields(listPage);
    // The entry form is made when a purchase is first started or opened for editing: most
    // visits only read the list, and the form is most of the page's widgets.
    stack->addWidget(listPage);
}

void PurchaseWidget::ensureForm()
{
    if (formPage)
        return;
    setupFormPage();
    stack->addWidget(formPage);
    clearForm();
    // What each show of the page reads for the form, read now for its first.
    refreshFormSettings();
}

void PurchaseWidget::setupListPage()
{
    // Made in the stack, where it is shown: made on the page and moved in, each of its
    // widgets was styled again.
    listPage = new QWidget(stack);
    auto* layout = new QVBoxLayout(listPage);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Purchases"), listPage);
    title->setStyleSheet(UiStyle::pageTitle());
    countLabel = new QLabel(QStringLiteral("0 purchases"), listPage);
    countLabel->setObjectName(QStringLiteral("purchaseCount"));
    countLabel->setStyleSheet(UiStyle::mutedText());
    header->addWidget(title);
    header->addStretch();
    header->addWidget(countLabel);
    layout->addLayout(header);

    auto* toolbar = new QFrame(listPage);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setStyleSheet(
        QStringLiteral("QFrame#toolbar { background:#ffffff; border:1px solid #e2e8f0; border-radius:12px; }"));
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(12, 10, 12, 10);
    tools->setSpacing(10);
    searchEdit = new QLineEdit(toolbar);
    searchEdit->setObjectName(QStringLiteral("purchaseSearch"));
    searchEdit->setPlaceholderText(QStringLiteral("Search PO, supplier, invoice..."));
    searchEdit->setClearButtonEnabled(true);
    tools->addWidget(searchEdit, 1);
    btnExport = new QPushButton(QStringLiteral("⬇ Export"), toolbar);
    btnExport->setFixedHeight(34);
    btnExport->setCursor(Qt::PointingHandCursor);
    btnExport->setStyleSheet(ListPageKit::exportButtonStyle());
    gateWidget(btnExport, QStringLiteral("purchase"), QStringLiteral("export"));
    tools->addWidget(btnExport);
    btnNew = new QPushButton(QStringLiteral("+ New Purchase"), toolbar);
    btnNew->setObjectName(QStringLiteral("btnPrimary"));
    btnNew->setCursor(Qt::PointingHandCursor);
    gateWidget(btnNew, QStringLiteral("purchase"), QStringLiteral("create"));
    tools->addWidget(btnNew);
    layout->addWidget(toolbar);

    table = new QTableWidget(listPage);
    table->setObjectName(QStringLiteral("purchaseTable"));
    ListPageKit::setUpTable(table,
                            {QStringLiteral("SL"), QStringLiteral("PO #"), QStringLiteral("Date"),
                             QStringLiteral("Supplier"), QStringLiteral("Invoice"), QStringLiteral("Total"),
                             QStringLiteral("Paid"), QStringLiteral("Due"), QStringLiteral("Payment"),
                             QStringLiteral("Action")},
                            {48, 100, 95, 0, 100, 95, 90, 90, 95, 106}, 3, 9);
    // Numbers, dates and amounts whole; the supplier's name takes what is left.
    ColumnFit::fit(table, {0, 1, 2, 4, 5, 6, 7}, {8, 9});
    // The payment pill and the row's actions are painted, the menu made as it opens: a page
    // of rows built as widgets cost more than reading it.
    table->setItemDelegateForColumn(8, new PaintedCells::PillDelegate(PaintedCells::PillShape::Word, table));
    PaintedCells::RowActions::install(table, 9, [this](QMenu* menu, int row) { fillRowMenu(menu, row); });
    layout->addWidget(table, 1);

    m_pager.bar = ListPageKit::buildPageBar(listPage, QStringLiteral("poPageBar"));
    m_pager.countLabel = countLabel;
    m_pager.noun = QStringLiteral("purchases");
    layout->addWidget(m_pager.bar.frame);

    // Every keystroke would count and page the whole purchase history; the list follows
    // the typing once it pauses.
    m_searchPause = ListPageKit::searchPause(this);
    connect(m_searchPause, &QTimer::timeout, this, &PurchaseWidget::refreshList);
    m_pager.wire(this, [this] {
        m_pager.show(m_pager.total);
        showPage();
    });
    connect(searchEdit, &QLineEdit::textChanged, this, &PurchaseWidget::onSearchChanged);
    connect(btnExport, &QPushButton::clicked, this, &PurchaseWidget::onExport);
    connect(btnNew, &QPushButton::clicked, this, &PurchaseWidget::onNewPurchase);
    connect(table, &QTableWidget::cellDoubleClicked, this, &PurchaseWidget::onView);
}

void PurchaseWidget::refreshData()
{
    // Only the form lists suppliers and accounts, and starting a purchase fills them; the
    // list alone does not read every supplier on each visit.
    if (stack && stack->currentWidget() == formPage) {
        reloadSuppliers();
        reloadAccounts();
    }
    refreshList();
}

void PurchaseWidget::refreshOnShow()
{
    if (m_shown.unchanged())
        return;
    refreshData();
}

void PurchaseWidget::refreshList()
{
    if (m_searchPause)
        m_searchPause->stop();
    const QString search = searchEdit ? searchEdit->text() : QString();
    m_searchCount.cancel();
    m_countPending = false;
    // Taken before the read: a commit made while it runs is read at the next show.
    m_shown.mark();
    if (search.trimmed().isEmpty()) {
        m_pager.show(DatabaseManager::instance().countPurchases(QString()));
        showPage();
        return;
    }
    // A search's page walks the purchases newest first and stops at its last row; its count
    // reads them all, so it is read apart and the bar follows it.
    m_pager.page = 0;
    m_countPending = true;
    m_pager.show(0);
    showPage();
    if (!m_countPending)
        return;
    const PurchaseListReads::CountRead read = PurchaseListReads::countRead(search);
    m_searchCount.run([read](const QSqlDatabase& db) -> QVariant { return PurchaseListReads::runCount(db, read); },
                      [this, search](const QVariant& result) {
                          if (!searchEdit || searchEdit->text() != search)
                              return;
                          m_countPending = false;
                          m_pager.show(qMax(0, result.toInt()));
                      });
}

void PurchaseWidget::showPage()
{
    const int offset = m_pager.offset();
    const QList<QVariantMap> rows = DatabaseManager::instance().getAllPurchases(
        searchEdit ? searchEdit->text() : QString(), m_pager.pageSize, offset);
    // The rows on screen read again unchanged (something else in the file was written): the
    // table is kept as it is rather than made again.
    const QString look = UiStyle::money(0) + LanguageManager::currentText(QStringLiteral("Cash"));
    const bool same = !rows.isEmpty() && rows == m_shownRows && offset == m_shownOffset && look == m_shownLook
                      && table->rowCount() == rows.size();
    m_shownRows = rows;
    m_shownOffset = offset;
    m_shownLook = look;
    if (!same) {
        table->clearSpans();
        table->setRowCount(0);
    }
    if (m_countPending) {
        // The first page of a search being counted: a short one is the whole result.
        if (rows.size() < m_pager.pageSize)
            m_countPending = false;
        m_pager.show(int(rows.size()));
        if (m_countPending)
            countLabel->setText(LanguageManager::currentText(QStringLiteral("Counting rows…")));
    }
    if (rows.isEmpty()) {
        ListPageKit::showEmptyRow(table, QStringLiteral("No purchases found"));
        return;
    }
    if (same)
        return;

    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        const QString id = purchaseText(row, "purchase_id");
        const double due = purchaseDue(row);
        ListPageKit::putNumberAndId(table, r, offset + r + 1, id);
        table->setItem(r, 2, ListPageKit::cell(purchaseText(row, "purchase_date").left(10)));
        table->setItem(r, 3, ListPageKit::cell(purchaseText(row, "supplier_name")));
        table->setItem(r, 4, ListPageKit::cell(purchaseText(row, "invoice_no")));
        table->setItem(r, 5, ListPageKit::cell(UiStyle::money(purchaseAmount(row, "total")), true));
        table->setItem(r, 6, ListPageKit::cell(UiStyle::money(purchaseAmount(row, "paid"))));
        auto* dueItem = ListPageKit::cell(UiStyle::money(due), true);
        dueItem->setForeground(QColor(due > kPurchaseDueTolerance ? "#dc2626" : "#16a34a"));
        table->setItem(r, 7, dueItem);
        table->setItem(r, 8, purchasePaymentPill(purchaseText(row, "payment_method")));
        auto* actions = new QTableWidgetItem;
        actions->setData(Qt::UserRole, due);
        table->setItem(r, 9, actions);
        table->setRowHeight(r, 46);
    }
}

void PurchaseWidget::fillRowMenu(QMenu* menu, int row)
{
    const QString id = ListPageKit::idAt(table, row);
    const QTableWidgetItem* actions = table->item(row, 9);
    if (id.isEmpty() || !actions)
        return;
    const double due = actions->data(Qt::UserRole).toDouble();
    menu->addAction(QStringLiteral("View"), this, [this, id] { showPurchase(id, true); });
    menu->addAction(QStringLiteral("Edit"), this, [this, id] { onEditPurchase(id); });
    menu->addAction(QStringLiteral("Print"), this, [this, id] { showPurchase(id, true); });
    menu->addAction(QStringLiteral("Purchase Return"), this, [this, id] { emit requestPurchaseReturn(id); });
    menu->addAction(QStringLiteral("Delete"), this, [this, id] { onDeletePurchase(id); });
    menu->addAction(QStringLiteral("View payments"), this, [this, id] { showPayments(id); });
    if (due > kPurchaseDueTolerance)
        menu->addAction(QStringLiteral("Pay Due"), this, [this, id] { collectPurchaseDue(id); });
    const QString module = QStringLiteral("purchase");
    gateMenuText(menu, QStringLiteral("Edit"), module, QStringLiteral("edit"));
    gateMenuText(menu, QStringLiteral("Print"), module, QStringLiteral("print"));
    gateMenuText(menu, QStringLiteral("Purchase Return"), module, QStringLiteral("create"));
    gateMenuText(menu, QStringLiteral("Delete"), module, QStringLiteral("delete"));
    gateMenuText(menu, QStringLiteral("Pay Due"), module, QStringLiteral("create"));
}

void PurchaseWidget::showPayments(const QString& purchaseId)
{
    InvoicePaymentsDialog dialog(QStringLiteral("purchase"), purchaseId, this,
                                 [this, purchaseId] { collectPurchaseDue(purchaseId); });
    Dialogs::exec(&dialog);
    refreshList();
}

void PurchaseWidget::onSearchChanged(const QString&)
{
    m_pager.page = 0;
    m_searchPause->start();
}

void PurchaseWidget::onExport()
{
    if (!requireModuleAction(this, QStringLiteral("purchase"), QStringLiteral("export")))
        return;
    const QList<QVariantMap> rows =
        DatabaseManager::instance().getAllPurchases(searchEdit ? searchEdit->text() : QString(), -1, 0);
    if (rows.isEmpty()) {
        Dialogs::information(this, QStringLiteral("Export"), QStringLiteral("No purchases to export."));
        return;
    }
    const QString path = ListPageKit::askExportPath(
        this, QStringLiteral("Export Purchases"), ListPageKit::stampedFileName(QStringLiteral("purchases_export_%1.csv")));
    if (path.isEmpty())
        return;

    // The shared writer also defuses a supplier name or invoice number a spreadsheet
    // would run as a formula.
    CsvWriter csv(ListPageKit::csvOptions());
    csv.row({QStringLiteral("SL"), QStringLiteral("PO #"), QStringLiteral("Date"), QStringLiteral("Supplier"),
             QStringLiteral("Invoice"), QStringLiteral("Total"), QStringLiteral("Paid"), QStringLiteral("Due"),
             QStringLiteral("Payment")});
    int sl = 0;
    for (const QVariantMap& row : rows) {
        csv.integer(++sl)
            .text(purchaseText(row, "purchase_id"))
            .text(purchaseText(row, "purchase_date").left(10))
            .text(purchaseText(row, "supplier_name"))
            .text(purchaseText(row, "invoice_no"))
            .number(purchaseAmount(row, "total"), 2)
            .number(purchaseAmount(row, "paid"), 2)
            .number(purchaseDue(row), 2)
            .text(purchaseText(row, "payment_method"))
            .endRow();
    }
    if (!csv.save(path)) {
        Dialogs::warning(this, QStringLiteral("Export failed"), QStringLiteral("Could not write file."));
        return;
    }
    Dialogs::information(this, QStringLiteral("Export complete"),
                         QStringLiteral("Exported %1 purchase(s).").arg(rows.size()));
}

void PurchaseWidget::onView()
{
    const int row = table->currentRow();
    if (row < 0)
        return;
    const QString id = ListPageKit::idAt(table, row);
    if (!id.isEmpty())
        showPurchase(id, true);
}

void PurchaseWidget::onNewPurchase()
{
    startNewPurchase();
}

void PurchaseWidget::startNewPurchase()
{
    if (!requireModuleAction(this, QStringLiteral("purchase"), QStringLiteral("create")))
        return;
    ensureForm();
    m_conversionSourceId.clear();
    m_editingPurchaseId.clear();
    clearForm();
    ShownText::set(btnSave, QStringLiteral("Save Purchase"));
    reloadSuppliers();
    onSupplierPicked(comboSupplier->currentIndex());
    reloadAccounts();
    stack->setCurrentWidget(formPage);
    itemSearch->setFocus();
}

void PurchaseWidget::onCancel()
{
    m_editingPurchaseId.clear();
    m_conversionSourceId.clear();
    if (formPage)
        clearForm();
    stack->setCurrentWidget(listPage);
}

void PurchaseWidget::openPurchase(const QString& purchaseId)
{
    if (stack && listPage)
        stack->setCurrentWidget(listPage);
    showPurchase(purchaseId, true);
}

void PurchaseWidget::performPurchaseAction(const QString& purchaseId, const QString& action)
{
    if (stack && listPage)
        stack->setCurrentWidget(listPage);
    if (action == QLatin1String("edit"))
        onEditPurchase(purchaseId);
    else if (action == QLatin1String("due"))
        collectPurchaseDue(purchaseId);
    else
        showPurchase(purchaseId, true);
}

// ---- The form's lists and settings, re-read on each show --------------------------------------

void PurchaseWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A form not made yet reads its lists when it is made.
    if (formPage)
        refreshFormSettings();
}

void PurchaseWidget::refreshFormSettings()
{
    DatabaseManager& db = DatabaseManager::instance();
    reloadWarehouses();
    const bool bonusOn = db.isBonusEnabled();
    if (spinBonus)
        spinBonus->setVisible(bonusOn);
    if (linesTable) {
        linesTable->setColumnHidden(6, !bonusOn);
        refreshLinesTable();
    }
    reloadPaymentMethods();
    updatePaymentMethodLayout();
    // The supplier box is refilled by refreshData, which the main window runs on every
    // show while the form is open; a second fill here would only repeat it.
    reloadAccounts();
}

void PurchaseWidget::reloadWarehouses()
{
    if (!comboWarehouse)
        return;
    DatabaseManager& db = DatabaseManager::instance();
    const bool on = db.isWarehouseEnabled();
    // The chosen warehouse stays chosen while it is still offered: a purchase entered for
    // one warehouse must not move to another because the user looked at another page.
    const int keep = m_warehouseId;
    const QSignalBlocker block(comboWarehouse);
    comboWarehouse->clear();
    if (on) {
        for (const QVariantMap& w : db.getAllWarehouses(true))
            comboWarehouse->addItem(w.value(QStringLiteral("name")).toString(), w.value(QStringLiteral("id")).toInt());
    } else {
        comboWarehouse->addItem(QStringLiteral("Main Store"), 0);
    }
    const int found = keep >= 0 ? comboWarehouse->findData(keep) : -1;
    comboWarehouse->setCurrentIndex(found >= 0 ? found : (comboWarehouse->count() > 0 ? 0 : -1));
    comboWarehouse->setVisible(on);
    if (lblWarehouse)
        lblWarehouse->setVisible(on);
}

void PurchaseWidget::reloadPaymentMethods()
{
    DatabaseManager& db = DatabaseManager::instance();
    if (comboPay) {
        const QString keep = ComboKeys::key(comboPay);
        {
            const QSignalBlocker block(comboPay);
            comboPay->clear();
            for (const QString& m : db.enabledPaymentMethods({QStringLiteral("Cash"), QStringLiteral("Card"),
                                                              QStringLiteral("bKash"), QStringLiteral("Nagad"),
                                                              QStringLiteral("Bank")}))
                comboPay->addItem(m, m);
            comboPay->addItem(QStringLiteral("Due"));
            const int found = ComboKeys::indexOf(comboPay, keep);
            comboPay->setCurrentIndex(found >= 0 ? found : 0);
        }
    }
    for (auto it = m_paymentButtons.cbegin(); it != m_paymentButtons.cend(); ++it) {
        if (!it.value())
            continue;
        it.value()->setVisible(db.isPaymentMethodEnabled(it.key()));
    }
    markPaymentButtons();
}

void PurchaseWidget::reloadSuppliers()
{
    if (!comboSupplier)
        return;
    const QString keep = comboSupplier->currentData().toString();
    // Rebuilt with its signals blocked: the entry that stays chosen keeps the name, phone,
    // due and order link already on the form (and a typed walk-in supplier), and the due
    // is read again only when the chosen supplier is gone.
    // One page of suppliers and the chosen one, never the whole book.
    m_supplierPicker->reload();
    comboSupplier->lineEdit()->setCursorPosition(0);
    if (!keep.isEmpty() && comboSupplier->currentData().toString() != keep)
        onSupplierPicked(comboSupplier->currentIndex());
}

void PurchaseWidget::reloadAccounts()
{
    if (!comboAccount)
        return;
    const int keep = comboAccount->currentData().toInt();
    const QSignalBlocker block(comboAccount);
    comboAccount->clear();
    comboAccount->addItem(QStringLiteral("— Select Account —"), 0);
    for (const QVariantMap& a : DatabaseManager::instance().getOpenPaymentAccounts()) {
        if (!a.value(QStringLiteral("balance_known")).toBool()) {
            UiStyle::addAccountChoice(comboAccount, a);
            continue;
        }
        comboAccount->addItem(QStringLiteral("%1  (%2)").arg(a.value(QStringLiteral("name")).toString(),
                                                            UiStyle::money(a.value(QStringLiteral("balance")).toDouble())),
                              a.value(QStringLiteral("id")).toInt());
    }
    const int found = keep > 0 ? comboAccount->findData(keep) : -1;
    comboAccount->setCurrentIndex(found >= 0 ? found : 0);
    // Nothing chosen yet (a new purchase) or the chosen account is gone: the account of the
    // method on the form, as a method click would pick it.
    if (found < 0 && comboPay)
        applyPaymentAccountMapping(comboAccount, ComboKeys::key(comboPay));
}

// ---- Item search keys -------------------------------------------------------------------------

bool PurchaseWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == itemSearch && event->type() == QEvent::KeyPress && itemResults && itemResults->isVisible()
        && itemResults->rowCount() > 0) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int n = itemResults->rowCount();
        const int c = itemResults->currentRow();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            const int next = key == Qt::Key_Down ? (c < 0 ? 0 : std::min(c + 1, n - 1)) : (c > 0 ? c - 1 : 0);
            itemResults->setCurrentCell(next, 0);
            itemResults->selectRow(next);
            if (QTableWidgetItem* item = itemResults->item(next, 0))
                itemResults->scrollToItem(item);
            return true;
        }
        if (key == Qt::Key_Escape) {
            itemResults->hide();
            return true;
        }
    }
    if (watched == productCard && event->type() == QEvent::Resize && itemResults && itemResults->isVisible())
        positionItemResults();
    return QWidget::eventFilter(watched, event);
}

// ---- Pharmacy mode ----------------------------------------------------------------------------

bool PurchaseWidget::pharmacyModeActive() const
{
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    QString err;
    if (!service.initialize(&err))
        return false;
    return Pharmacy::hasPharmacyFeatures(Pharmacy::businessMode(service.db()));
}

bool PurchaseWidget::purePharmacyMode() const
{
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    QString err;
    if (!service.initialize(&err))
        return false;
    return Pharmacy::businessMode(service.db()) == Pharmacy::BusinessMode::Pharmacy;
}

bool PurchaseWidget::itemIsMedicine(int itemId) const
{
    if (itemId <= 0)
        return false;
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    QString err;
    if (!service.initialize(&err))
        return false;
    QSqlQuery q(service.db());
    q.prepare(QStringLiteral("SELECT 1 FROM medicine_details WHERE item_id=?"));
    q.addBindValue(itemId);
    return q.exec() && q.next();
}
