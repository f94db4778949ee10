#include "pages/shared/listpagekit.h"
#include "pages/expenses/fixedassetwidget.h"
#include "pages/shared/partypicker.h"

#include "pages/shared/duedialog.h"

#include "core/csvwriter.h"
#include "data/assets/assetbasics.h"
#include "data/assets/assetcosts.h"
#include "data/assets/assetlist.h"
#include "data/assets/assetsave.h"
#include "data/databasemanager.h"
#include "pages/accounts/accounttablekit.h"
#include "pages/printing/ledgerstatementdialog.h"
#include "pages/shared/invoicepaymentsdialog.h"
#include "ui/columnfit.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

const QStringList& assetLocations()
{
    static const QStringList locations = {QStringLiteral("Head Office"), QStringLiteral("Branch"),
                                          QStringLiteral("Warehouse"), QStringLiteral("Showroom"),
                                          QStringLiteral("Other")};
    return locations;
}

// The first entry of a filter combo carries an empty string: "no filter".
QComboBox* assetFilterCombo(QWidget* parent, const QString& allText, const QStringList& entries, int minWidth)
{
    auto* combo = new QComboBox(parent);
    combo->addItem(allText, QString());
    for (const QString& entry : entries)
        combo->addItem(entry, entry);
    combo->setFixedHeight(30);
    combo->setMinimumWidth(minWidth);
    return combo;
}

QTableWidget* assetTable(QWidget* parent, const QStringList& headers)
{
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

QLabel* assetInlineLabel(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight:600; color:#475569; font-size:13px;"));
    return label;
}

QFrame* assetCard(QWidget* parent, const QString& title, QLabel** out, const QString& background)
{
    auto* frame = new QFrame(parent);
    frame->setStyleSheet(QStringLiteral("QFrame { background:%1; border-radius:10px; }").arg(background));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(4);
    auto* caption = new QLabel(title, frame);
    caption->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.85); font-size:12px; font-weight:600;"));
    auto* value = new QLabel(QStringLiteral("0"), frame);
    value->setStyleSheet(QStringLiteral("color:#fff; font-size:20px; font-weight:700;"));
    layout->addWidget(caption);
    layout->addWidget(value);
    *out = value;
    return frame;
}

// Suppliers the form's supplier choice lists at a time; the search box finds the others.
constexpr int kSupplierChoiceRows = 40;
// Maintenances the history shows at a time.
constexpr int kMaintenancePageRows = 200;

QStringList assetPaymentMethods()
{
    return DatabaseManager::instance().enabledPaymentMethods(
        {QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("bKash"), QStringLiteral("Nagad"),
         QStringLiteral("Bank"), QStringLiteral("Bank Transfer"), QStringLiteral("Cheque")});
}

QLabel* assetFieldLabel(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight:600; color:#475569; font-size:12px;"));
    return label;
}


} // namespace

FixedAssetWidget::FixedAssetWidget(QWidget* parent)
    : QWidget(parent)
{
    ensureTables();
    setupUI();
    UiStyle::applyPageStyle(this);
    // Read when the page is shown (the window refreshes it then).
}

FixedAssetWidget::~FixedAssetWidget() = default;

// Opening the database runs the schema that makes every asset table; the page makes none
// and goes on (empty) when the file cannot be opened.
void FixedAssetWidget::ensureTables()
{
    DatabaseManager& db = DatabaseManager::instance();
    if (!db.isOpen() && !db.open())
        qWarning() << "Could not open central database schema:" << db.lastError();
}

void FixedAssetWidget::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Fixed Assets"), this);
    title->setStyleSheet(UiStyle::pageTitle());
    listCountLabel = new QLabel(this);
    listCountLabel->setStyleSheet(UiStyle::mutedText());
    listTotalLabel = new QLabel(this);
    listTotalLabel->setStyleSheet(QStringLiteral("font-weight:700; color:#0f766e; font-size:14px;"));
    header->addWidget(title);
    header->addStretch();
    header->addWidget(listCountLabel);
    header->addSpacing(16);
    header->addWidget(listTotalLabel);
    root->addLayout(header);

    tabs = new QTabWidget(this);
    tabs->setDocumentMode(true);
    tabs->setStyleSheet(QStringLiteral(
        "QTabWidget::pane { border:1px solid #e9ecef; border-radius:12px; background:white; top:-1px; }"
        "QTabBar::tab { background:transparent; color:#64748b; padding:8px 16px; margin-right:4px; font-size:13px; "
        "font-weight:600; border-bottom:2px solid transparent; }"
        "QTabBar::tab:hover:!selected { color:#0d6efd; background:#f8fafc; border-radius:6px; }"
        "QTabBar::tab:selected { color:#0d6efd; border-bottom:2px solid #0d6efd; }"));

    tabs->addTab(buildFormTab(), QStringLiteral("➕ Add Asset"));
    tabs->addTab(buildListTab(), QStringLiteral("📋 Asset List"));
    tabs->addTab(buildMaintenanceTab(), QStringLiteral("🔧 Maintenance"));
    tabs->addTab(buildReportTab(), QStringLiteral("📊 Asset Report"));
    tabs->setCurrentIndex(1);
    root->addWidget(tabs, 1);

    ListPageKit::compactFields(this);
    // The shop style gives every text box a taller minimum; the note keeps its own height.
    editNote->setStyleSheet(editNote->styleSheet() + QStringLiteral(" QTextEdit { min-height: 0px; }"));
}

QWidget* FixedAssetWidget::buildListTab()
{
    auto* page = new QWidget(tabs);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    auto* toolbar = new QFrame(page);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setStyleSheet(
        QStringLiteral("QFrame#toolbar { background:white; border-radius:12px; border:1px solid #e9ecef; }"));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 10, 12, 10);
    bar->setSpacing(10);
    listSearch = new QLineEdit(toolbar);
    listSearch->setPlaceholderText(QStringLiteral("Search name / serial…"));
    listSearch->setClearButtonEnabled(true);
    listSearch->setFixedHeight(30);
    const QStringList categories = AssetBasics::allAssetCategories(DatabaseManager::instance().database());
    listCategory = assetFilterCombo(toolbar, QStringLiteral("All Categories"), categories, 150);
    listLocation = assetFilterCombo(toolbar, QStringLiteral("All Locations"), assetLocations(), 150);
    listStatus = assetFilterCombo(toolbar, QStringLiteral("All Status"),
                                  {QStringLiteral("In Use"), QStringLiteral("Maintenance")}, 130);
    auto* newAsset = new QPushButton(QStringLiteral("+ New Asset"), toolbar);
    newAsset->setObjectName(QStringLiteral("btnPrimary"));
    newAsset->setCursor(Qt::PointingHandCursor);
    gateWidget(newAsset, QStringLiteral("fixed_assets"), QStringLiteral("create"));
    bar->addWidget(listSearch, 1);
    bar->addWidget(listCategory);
    bar->addWidget(listLocation);
    bar->addWidget(listStatus);
    bar->addWidget(newAsset);
    layout->addWidget(toolbar);

    listTable = assetTable(page, {QStringLiteral("Code"), QStringLiteral("Asset Name"), QStringLiteral("Category"),
                                  QStringLiteral("Serial / IMEI"), QStringLiteral("Purchase Date"),
                                  QStringLiteral("Purchase Price"), QStringLiteral("Due"), QStringLiteral("Location"),
                                  QStringLiteral("Status"), QStringLiteral("Action")});
    listTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    listTable->setSelectionMode(QAbstractItemView::SingleSelection);
    listTable->setWordWrap(false);
    listTable->setFocusPolicy(Qt::NoFocus);
    listTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    listTable->verticalHeader()->setDefaultSectionSize(46);
    listTable->horizontalHeader()->setStretchLastSection(false);
    listTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    listTable->horizontalHeader()->setSectionResizeMode(9, QHeaderView::Fixed);
    listTable->setColumnWidth(9, 106);
    // Codes, serials, dates and amounts (and their headers) whole; names share the rest.
    ColumnFit::fit(listTable, {0, 3, 4, 5, 6}, {8, 9});
    layout->addWidget(listTable, 1);

    auto* pager = new QFrame(page);
    pager->setObjectName(QStringLiteral("assetPageBar"));
    pager->setStyleSheet(QStringLiteral(
        "QFrame#assetPageBar { background:#ffffff; border:1px solid #e2e8f0; border-radius:10px; }"));
    auto* pagerLayout = new QHBoxLayout(pager);
    pagerLayout->setContentsMargins(12, 8, 12, 8);
    pagerLayout->setSpacing(10);
    auto* rowsLabel = new QLabel(QStringLiteral("Rows per page:"), pager);
    rowsLabel->setStyleSheet(QStringLiteral("QLabel { color:#64748b; font-size:12px; background:transparent; }"));
    listPageSizeCombo = new QComboBox(pager);
    for (int size : {10, 25, 50, 100})
        listPageSizeCombo->addItem(QString::number(size), size);
    listPageSizeCombo->setCurrentIndex(1);
    listPageSizeCombo->setFixedWidth(80);
    const QString pageButtonStyle = QStringLiteral(
        "QPushButton { background:white; color:#1e40af; border:1px solid #bfdbfe; border-radius:8px; font-size:12px; "
        "font-weight:600; padding:6px 12px; } QPushButton:hover { background:#eff6ff; } "
        "QPushButton:disabled { color:#94a3b8; border-color:#e2e8f0; }");
    listPagePrev = new QPushButton(QStringLiteral("‹ Prev"), pager);
    listPageNext = new QPushButton(QStringLiteral("Next ›"), pager);
    for (QPushButton* button : {listPagePrev, listPageNext}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumWidth(80);
        button->setStyleSheet(pageButtonStyle);
    }
    listPageInfoLabel = new QLabel(QStringLiteral("Page 1 of 1"), pager);
    listPageInfoLabel->setStyleSheet(
        QStringLiteral("QLabel { color:#334155; font-size:13px; font-weight:600; background:transparent; }"));
    listPageInfoLabel->setMinimumWidth(120);
    listPageInfoLabel->setAlignment(Qt::AlignCenter);
    pagerLayout->addWidget(rowsLabel);
    pagerLayout->addWidget(listPageSizeCombo);
    pagerLayout->addStretch();
    pagerLayout->addWidget(listPagePrev);
    pagerLayout->addWidget(listPageInfoLabel);
    pagerLayout->addWidget(listPageNext);
    layout->addWidget(pager);

    connect(listSearch, &QLineEdit::textChanged, this, &FixedAssetWidget::onListFilterChanged);
    for (QComboBox* combo : {listCategory, listLocation, listStatus})
        connect(combo, &QComboBox::currentIndexChanged, this, &FixedAssetWidget::onListFilterChanged);
    connect(listPagePrev, &QPushButton::clicked, this, &FixedAssetWidget::onListPagePrev);
    connect(listPageNext, &QPushButton::clicked, this, &FixedAssetWidget::onListPageNext);
    connect(listPageSizeCombo, &QComboBox::currentIndexChanged, this, &FixedAssetWidget::onListPageSizeChanged);
    connect(newAsset, &QPushButton::clicked, this, [this] {
        clearForm();
        tabs->setCurrentIndex(0);
    });
    return page;
}

QWidget* FixedAssetWidget::buildMaintenanceTab()
{
    auto* page = new QWidget(tabs);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    auto* top = new QHBoxLayout;
    auto* heading = new QLabel(QStringLiteral("Maintenance History"), page);
    heading->setStyleSheet(QStringLiteral("font-weight:700; font-size:15px; color:#0f172a;"));
    auto* add = new QPushButton(QStringLiteral("➕ Add Maintenance"), page);
    add->setObjectName(QStringLiteral("btnPrimary"));
    add->setCursor(Qt::PointingHandCursor);
    add->setFixedHeight(38);
    add->setMinimumWidth(160);
    gateWidget(add, QStringLiteral("fixed_assets"), QStringLiteral("edit"));
    top->addWidget(heading);
    top->addStretch();
    top->addWidget(add);
    layout->addLayout(top);
    maintHistory = assetTable(page, {QStringLiteral("Date"), QStringLiteral("Asset"), QStringLiteral("Cost"),
                                     QStringLiteral("Account"), QStringLiteral("Description")});
    layout->addWidget(maintHistory, 1);
    maintMore = new QPushButton(QStringLiteral("Show older maintenance"), page);
    maintMore->setObjectName(QStringLiteral("btnSecondary"));
    maintMore->setCursor(Qt::PointingHandCursor);
    maintMore->setVisible(false);
    layout->addWidget(maintMore, 0, Qt::AlignHCenter);
    connect(add, &QPushButton::clicked, this, [this] { onAddMaintenance(0); });
    connect(maintMore, &QPushButton::clicked, this, [this] {
        maintHistoryLimit += kMaintenancePageRows;
        loadMaintenanceHistory(0);
    });
    return page;
}

QWidget* FixedAssetWidget::buildReportTab()
{
    auto* page = new QWidget(tabs);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    reportFrom = new QDateEdit(QDate(QDate::currentDate().year(), 1, 1), page);
    reportTo = new QDateEdit(QDate::currentDate(), page);
    for (QDateEdit* edit : {reportFrom, reportTo}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
        edit->setFixedHeight(30);
        edit->setMinimumWidth(130);
    }
    const QStringList categories = AssetBasics::allAssetCategories(DatabaseManager::instance().database());
    reportCategory = assetFilterCombo(page, QStringLiteral("All Categories"), categories, 150);
    reportLocation = assetFilterCombo(page, QStringLiteral("All Locations"), assetLocations(), 150);
    auto* exportButton = new QPushButton(QStringLiteral("⬇ Excel"), page);
    auto* printButton = new QPushButton(QStringLiteral("🖨 Print/PDF"), page);
    for (QPushButton* button : {exportButton, printButton}) {
        button->setObjectName(QStringLiteral("btnSecondary"));
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(30);
    }
    filters->addWidget(assetInlineLabel(page, QStringLiteral("From:")));
    filters->addWidget(reportFrom);
    filters->addWidget(assetInlineLabel(page, QStringLiteral("To:")));
    filters->addWidget(reportTo);
    filters->addWidget(reportCategory);
    filters->addWidget(reportLocation);
    filters->addWidget(exportButton);
    filters->addWidget(printButton);
    filters->addStretch();
    layout->addLayout(filters);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(assetCard(page, QStringLiteral("Total Assets"), &cardTotalAssets, QStringLiteral("#0f766e")));
    cards->addWidget(assetCard(page, QStringLiteral("Total Asset Value"), &cardTotalValue, QStringLiteral("#1e40af")));
    cards->addWidget(assetCard(page, QStringLiteral("Under Maintenance"), &cardUnderMaint, QStringLiteral("#b45309")));
    cards->addWidget(
        assetCard(page, QStringLiteral("This Month Purchase"), &cardMonthValue, QStringLiteral("#7c3aed")));
    cards->addStretch();
    layout->addLayout(cards);

    reportTable = assetTable(page, {QStringLiteral("Asset Name"), QStringLiteral("Purchase Price"),
                                    QStringLiteral("Location"), QStringLiteral("Status")});
    layout->addWidget(reportTable, 1);

    for (QDateEdit* edit : {reportFrom, reportTo})
        connect(edit, &QDateEdit::dateChanged, this, &FixedAssetWidget::onReportFilterChanged);
    for (QComboBox* combo : {reportCategory, reportLocation})
        connect(combo, &QComboBox::currentIndexChanged, this, &FixedAssetWidget::onReportFilterChanged);
    connect(exportButton, &QPushButton::clicked, this, &FixedAssetWidget::onExportReport);
    connect(printButton, &QPushButton::clicked, this, &FixedAssetWidget::onPrintReport);
    return page;
}

void FixedAssetWidget::refresh()
{
    ensureTables();
    rebuildAccountCombo(comboAccount, 0);
    if (comboPayMethod)
        applyPaymentAccountMapping(comboAccount, comboPayMethod->currentText());
    rebuildSupplierCombo(comboSupplier, QString());
    loadList();
    loadReport();
    loadMaintenanceHistory(0);
}

void FixedAssetWidget::loadList()
{
    listTable->clearSpans();
    listTable->setRowCount(0);
    AssetList::Filter filter;
    filter.search = listSearch->text();
    if (listCategory->currentIndex() > 0)
        filter.category = listCategory->currentText();
    if (listLocation->currentIndex() > 0)
        filter.location = listLocation->currentText();
    if (listStatus->currentIndex() > 0)
        filter.status = listStatus->currentData().toString();
    const QSqlDatabase db = DatabaseManager::instance().database();
    const AssetList::Summary summary = AssetList::summary(db, filter);
    if (!summary.ok)
        return;
    updateListPaginationBar(summary.count);
    if (listTotal > 0)
        listCountLabel->setText(QStringLiteral("%1–%2 of %3")
                                    .arg(listPage * listPageSize + 1)
                                    .arg(qMin(listTotal, (listPage + 1) * listPageSize))
                                    .arg(listTotal));
    else
        listCountLabel->setText(QStringLiteral("0 assets"));
    listTotalLabel->setText(money(summary.total));
    if (listTotal == 0) {
        listTable->setRowCount(1);
        auto* item = new QTableWidgetItem(QStringLiteral("No assets found"));
        item->setTextAlignment(Qt::AlignCenter);
        item->setFlags(Qt::NoItemFlags);
        listTable->setItem(0, 0, item);
        listTable->setSpan(0, 0, 1, listTable->columnCount());
        return;
    }
    const QList<QVariantMap> rows = AssetList::page(db, filter, listPageSize, listPage * listPageSize);
    listTable->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        fillListRow(r, rows.at(r));
}

void FixedAssetWidget::fillListRow(int row, const QVariantMap& a)
{
    auto text = [&a](const char* key) { return a.value(QLatin1String(key)).toString(); };
    const int id = a.value(QStringLiteral("id")).toInt();
    const int branch = a.value(QStringLiteral("branch_id")).toInt();
    const int writable = AssetBasics::currentAssetBranch();
    const bool canMutate = writable > 0 && branch == writable;
    const double due = a.value(QStringLiteral("due_amount")).toDouble();

    auto cell = [this, row](int column, const QString& value) {
        auto* item = new QTableWidgetItem(value);
        listTable->setItem(row, column, item);
        return item;
    };
    cell(0, text("asset_code"))->setData(Qt::UserRole, id);
    cell(1, text("asset_name"));
    cell(2, text("category"));
    cell(3, text("serial_number"));
    cell(4, text("purchase_date"));
    cell(5, money(a.value(QStringLiteral("purchase_price")).toDouble()));
    if (due > 0.009)
        cell(6, money(due))->setForeground(QColor(QStringLiteral("#dc2626")));
    else
        cell(6, QStringLiteral("—"));
    const QString status = text("status");
    cell(7, text("location"));
    cell(8, status)->setForeground(QColor(status == QLatin1String("Maintenance") ? QStringLiteral("#b45309")
                                                                                  : QStringLiteral("#16a34a")));

    auto* button = new QPushButton(QStringLiteral("Actions  ▾"), listTable);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(94, 30);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background:#EFF6FF; color:#1D4ED8; border:1px solid #BFDBFE; border-radius:7px; "
        "font-size:12px; font-weight:700; } QPushButton:hover { background:#DBEAFE; border-color:#93C5FD; } "
        "QPushButton::menu-indicator { image:none; width:0; }"));
    auto* menu = new QMenu(button);
    QAction* view = menu->addAction(QStringLiteral("View"));
    QAction* edit = menu->addAction(QStringLiteral("Edit"));
    QAction* cost = menu->addAction(QStringLiteral("Add Additional Cost"));
    QAction* remove = menu->addAction(QStringLiteral("Delete"));
    QAction* maintenance = menu->addAction(QStringLiteral("Maintenance"));
    QAction* payDue = menu->addAction(QStringLiteral("Pay Due"));
    QAction* payments = menu->addAction(QStringLiteral("View payments"));
    button->setMenu(menu);
    payDue->setEnabled(due > 0.009);
    const QString module = QStringLiteral("fixed_assets");
    gateMenuText(menu, QStringLiteral("Pay Due"), module, QStringLiteral("edit"));
    gateMenuText(menu, QStringLiteral("Edit"), module, QStringLiteral("edit"));
    gateMenuText(menu, QStringLiteral("Add Additional Cost"), module, QStringLiteral("edit"));
    gateMenuText(menu, QStringLiteral("Delete"), module, QStringLiteral("delete"));
    gateMenuText(menu, QStringLiteral("Maintenance"), module, QStringLiteral("edit"));
    for (QAction* action : {edit, cost, remove, maintenance})
        action->setEnabled(action->isEnabled() && canMutate);
    payDue->setEnabled(payDue->isEnabled() && canMutate && due > 0.009);

    connect(view, &QAction::triggered, this, [this, id] { showAssetDetailsDialog(id); });
    connect(edit, &QAction::triggered, this, [this, id] {
        if (!requireModuleAction(this, QStringLiteral("fixed_assets"), QStringLiteral("edit")))
            return;
        if (fillFormFromAsset(id))
            tabs->setCurrentIndex(0);
    });
    connect(cost, &QAction::triggered, this, [this, id] {
        if (!requireModuleAction(this, QStringLiteral("fixed_assets"), QStringLiteral("edit")))
            return;
        addAdditionalCostDialog(id);
    });
    connect(remove, &QAction::triggered, this, [this, row] {
        listTable->setCurrentCell(row, 0);
        onDeleteAsset();
    });
    connect(maintenance, &QAction::triggered, this, [this, id] {
        tabs->setCurrentIndex(2);
        onAddMaintenance(id);
    });
    connect(payDue, &QAction::triggered, this, [this, id] { payAssetDueDialog(id); });
    connect(payments, &QAction::triggered, this, [this, id] { viewAssetPayments(id); });
    listTable->setCellWidget(row, 9, button);
    listTable->setRowHeight(row, 46);
}

int FixedAssetWidget::currentListAssetId() const
{
    if (!listTable || listTable->currentRow() < 0)
        return 0;
    const QTableWidgetItem* item = listTable->item(listTable->currentRow(), 0);
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void FixedAssetWidget::onDeleteAsset()
{
    if (!requireAssetWrite())
        return;
    if (!requireModuleAction(this, QStringLiteral("fixed_assets"), QStringLiteral("delete")))
        return;
    const int assetId = currentListAssetId();
    if (assetId <= 0)
        return;
    const QVariantMap a = AssetSave::load(DatabaseManager::instance().database(), assetId);
    if (a.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Delete failed"), QStringLiteral("Asset not found in the current branch."));
        return;
    }
    if (Dialogs::question(this, QStringLiteral("Delete Asset"),
                          QStringLiteral("Delete asset '%1' (%2)? All verified account postings will be reversed.")
                              .arg(a.value(QStringLiteral("asset_name")).toString(),
                                   a.value(QStringLiteral("asset_code")).toString()),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString code;
    QString error;
    if (!DatabaseManager::instance().deleteFixedAsset(assetId, &code, &error)) {
        Dialogs::warning(this, QStringLiteral("Delete failed"), error);
        return;
    }
    refresh();
    Dialogs::information(this, QStringLiteral("Deleted"),
                         QStringLiteral("Asset %1 was deleted; verified account postings were reversed and the sync "
                                        "tombstone was queued.")
                             .arg(code));
}

void FixedAssetWidget::viewAssetPayments(int assetId)
{
    if (!requireModuleAction(this, QStringLiteral("fixed_assets"), QStringLiteral("view")))
        return;
    const QVariantMap a = AssetSave::load(DatabaseManager::instance().database(), assetId);
    const QString code = a.value(QStringLiteral("asset_code")).toString();
    if (code.isEmpty())
        return;
    InvoicePaymentsDialog dialog(QStringLiteral("asset"), code, this, [this, assetId] {
        if (requireModuleAction(this, QStringLiteral("fixed_assets"), QStringLiteral("edit")))
            payAssetDueDialog(assetId);
    });
    Dialogs::exec(&dialog);
    refresh();
}

bool FixedAssetWidget::requireAssetWrite()
{
    if (AssetBasics::currentAssetBranch() > 0)
        return true;
    Dialogs::warning(this, QStringLiteral("Branch required"),
                     QStringLiteral("Select an authorized branch. Fixed asset changes are disabled in All Branches "
                                    "mode."));
    return false;
}

void FixedAssetWidget::loadReport()
{
    reportTable->clearSpans();
    reportTable->setRowCount(0);
    const QDate monthStart(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    const QList<QVariantMap> rows = AssetList::reportRows(
        DatabaseManager::instance().database(), reportFrom->date().toString(QStringLiteral("yyyy-MM-dd")),
        reportTo->date().toString(QStringLiteral("yyyy-MM-dd")),
        reportCategory->currentIndex() > 0 ? reportCategory->currentText() : QString(),
        reportLocation->currentIndex() > 0 ? reportLocation->currentText() : QString());
    double total = 0.0;
    double month = 0.0;
    int underMaintenance = 0;
    reportTable->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& a = rows.at(r);
        const double price = a.value(QStringLiteral("purchase_price")).toDouble();
        const QString status = a.value(QStringLiteral("status")).toString();
        total += price;
        if (status == QLatin1String("Maintenance"))
            ++underMaintenance;
        const QDate bought = QDate::fromString(a.value(QStringLiteral("purchase_date")).toString(), QStringLiteral("yyyy-MM-dd"));
        if (bought.isValid() && bought >= monthStart)
            month += price;
        const QStringList cells = {a.value(QStringLiteral("asset_name")).toString(), money(price),
                                   a.value(QStringLiteral("location")).toString(), status};
        for (int c = 0; c < cells.size(); ++c)
            reportTable->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
    cardTotalAssets->setText(QString::number(rows.size()));
    cardTotalValue->setText(money(total));
    cardUnderMaint->setText(QString::number(underMaintenance));
    cardMonthValue->setText(money(month));
}

// The newest page of maintenances (with each one's account read in the same query); older
// ones come a page at a time.
void FixedAssetWidget::loadMaintenanceHistory(int assetId)
{
    Q_UNUSED(assetId)
    maintHistory->setRowCount(0);
    const QList<QVariantMap> rows =
        AssetList::maintenanceHistory(DatabaseManager::instance().database(), maintHistoryLimit, 0);
    maintHistory->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& m = rows.at(r);
        const QString account = m.value(QStringLiteral("account_name")).toString();
        const QStringList cells = {
            m.value(QStringLiteral("date")).toString(),
            m.value(QStringLiteral("asset_code")).toString() + QStringLiteral(" — ")
                + m.value(QStringLiteral("asset_name")).toString(),
            money(m.value(QStringLiteral("cost")).toDouble()), account.isEmpty() ? QStringLiteral("—") : account,
            m.value(QStringLiteral("description")).toString()};
        for (int c = 0; c < cells.size(); ++c)
            maintHistory->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
    maintMore->setVisible(rows.size() >= maintHistoryLimit);
}

int FixedAssetWidget::listPageCount() const
{
    const int size = listPageSize > 0 ? listPageSize : 25;
    return qMax(1, (listTotal + size - 1) / size);
}

void FixedAssetWidget::updateListPaginationBar(int total)
{
    listTotal = qMax(0, total);
    const int pages = listPageCount();
    listPage = qBound(0, listPage, pages - 1);
    listPageInfoLabel->setText(QStringLiteral("Page %1 of %2").arg(listPage + 1).arg(pages));
    listPagePrev->setEnabled(listPage > 0);
    listPageNext->setEnabled(listPage + 1 < pages);
}

void FixedAssetWidget::onListFilterChanged()
{
    listPage = 0;
    loadList();
}

void FixedAssetWidget::onListPagePrev()
{
    if (listPage <= 0)
        return;
    --listPage;
    loadList();
}

void FixedAssetWidget::onListPageNext()
{
    if (listPage + 1 >= listPageCount())
        return;
    ++listPage;
    loadList();
}

void FixedAssetWidget::onListPageSizeChanged(int index)
{
    const int size = listPageSizeCombo->itemData(index).toInt();
    listPageSize = size > 0 ? size : 25;
    listPage = 0;
    loadList();
}

void FixedAssetWidget::onReportFilterChanged()
{
    loadReport();
}

// ---- The asset form -----------------------------------------------------------------

QWidget* FixedAssetWidget::buildFormTab()
{
    auto* page = new QWidget(tabs);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    pageLayout->addWidget(scroll);
    auto* inner = new QWidget(scroll);
    scroll->setWidget(inner);
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);

    lblFormMode = new QLabel(QStringLiteral("➕ Add New Asset"), inner);
    lblFormMode->setTextFormat(Qt::PlainText); // carries the asset code in edit mode
    lblFormMode->setStyleSheet(QStringLiteral("font-size:15px; font-weight:700; color:#0f172a;"));
    layout->addWidget(lblFormMode);

    auto* card = new QFrame(inner);
    card->setObjectName(QStringLiteral("card"));
    card->setStyleSheet(QStringLiteral("QFrame#card { background:#fff; border:1px solid #e9ecef; border-radius:12px; }"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(18, 14, 18, 14);
    cardLayout->setSpacing(12);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto lineEdit = [card](const QString& placeholder) {
        auto* edit = new QLineEdit(card);
        edit->setPlaceholderText(placeholder);
        edit->setFixedHeight(30);
        return edit;
    };
    editName = lineEdit(QStringLiteral("e.g. HP Laptop ProBook"));
    editBrand = lineEdit(QStringLiteral("Brand (optional)"));
    editModel = lineEdit(QStringLiteral("Model (optional)"));
    editSerial = lineEdit(QStringLiteral("Serial / IMEI (optional)"));

    auto* categoryRow = new QWidget(card);
    auto* categoryLayout = new QHBoxLayout(categoryRow);
    categoryLayout->setContentsMargins(0, 0, 0, 0);
    categoryLayout->setSpacing(6);
    comboCategory = new QComboBox(categoryRow);
    comboCategory->setFixedHeight(30);
    comboCategory->addItems(AssetBasics::allAssetCategories(DatabaseManager::instance().database()));
    auto* addCategory = new QPushButton(QStringLiteral("+"), categoryRow);
    addCategory->setToolTip(QStringLiteral("Add new Category"));
    addCategory->setFixedSize(30, 30);
    addCategory->setCursor(Qt::PointingHandCursor);
    addCategory->setStyleSheet(QStringLiteral(
        "QPushButton { background:#2563eb; color:white; border:none; border-radius:6px; font-size:18px; "
        "font-weight:700; padding:0; } QPushButton:hover { background:#1d4ed8; }"));
    categoryLayout->addWidget(comboCategory, 1);
    categoryLayout->addWidget(addCategory);

    datePurchase = new QDateEdit(QDate::currentDate(), card);
    datePurchase->setObjectName(QStringLiteral("assetPurchaseDate"));
    datePurchase->setCalendarPopup(true);
    datePurchase->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
    datePurchase->setFixedHeight(30);
    connect(datePurchase, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        if (!unreadPurchaseDate.isEmpty() && date != datePurchase->minimumDate())
            showPurchaseDate(date, QString());
    });

    spinPrice = new UiStyle::ZeroAwareDoubleSpinBox(card);
    spinPrice->setRange(0.01, 1e12);
    spinPrice->setDecimals(2);
    UiStyle::applyMoneySpin(spinPrice);
    spinPrice->setValue(0);
    spinPrice->setFixedHeight(30);
    spinPaid = new UiStyle::ZeroAwareDoubleSpinBox(card);
    spinPaid->setRange(0, 1e12);
    spinPaid->setDecimals(2);
    UiStyle::applyMoneySpin(spinPaid);
    spinPaid->setValue(0);
    spinPaid->setFixedHeight(30);
    lblDueNow = new QLabel(card);
    lblDueNow->setStyleSheet(QStringLiteral("QLabel { color:#b45309; font-weight:700; font-size:12px; }"));

    comboAccount = new QComboBox(card);
    comboAccount->setFixedHeight(30);
    comboPayMethod = new QComboBox(card);
    comboPayMethod->setFixedHeight(30);
    comboPayMethod->addItems(assetPaymentMethods());
    comboLocation = new QComboBox(card);
    comboLocation->setFixedHeight(30);
    comboLocation->addItems(assetLocations());
    comboSupplier = new QComboBox(card);
    comboSupplier->setFixedHeight(30);

    auto* imageRow = new QWidget(card);
    auto* imageLayout = new QHBoxLayout(imageRow);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    imageLayout->setSpacing(8);
    editImagePath = lineEdit(QStringLiteral("Optional image path"));
    editImagePath->setReadOnly(true);
    auto* browse = new QPushButton(QStringLiteral("Browse…"), imageRow);
    browse->setObjectName(QStringLiteral("btnSecondary"));
    browse->setCursor(Qt::PointingHandCursor);
    browse->setFixedHeight(30);
    imageLayout->addWidget(editImagePath, 1);
    imageLayout->addWidget(browse);

    editNote = new QTextEdit(card);
    editNote->setAcceptRichText(false);
    editNote->setPlaceholderText(QStringLiteral("Optional notes"));
    editNote->setFixedHeight(64);

    auto place = [&](int row, int column, const QString& caption, QWidget* field, int span = 1) {
        grid->addWidget(assetFieldLabel(card, caption), row, column);
        grid->addWidget(field, row, column + 1, 1, span);
    };
    place(0, 0, QStringLiteral("Asset Name *"), editName);
    place(0, 2, QStringLiteral("Category *"), categoryRow);
    place(1, 0, QStringLiteral("Brand"), editBrand);
    place(1, 2, QStringLiteral("Model"), editModel);
    place(2, 0, QStringLiteral("Serial / IMEI"), editSerial);
    place(2, 2, QStringLiteral("Purchase Date *"), datePurchase);
    place(3, 0, QStringLiteral("Purchase Price *"), spinPrice);
    place(3, 2, QStringLiteral("Payment Method"), comboPayMethod);
    place(4, 0, QStringLiteral("Paid Now (Partial OK)"), spinPaid);
    place(4, 2, QStringLiteral("Due to Supplier"), lblDueNow);
    place(5, 0, QStringLiteral("Paid From Account *"), comboAccount);
    place(5, 2, QStringLiteral("Location"), comboLocation);
    place(6, 0, QStringLiteral("Supplier"), comboSupplier);
    place(7, 0, QStringLiteral("Asset Image"), imageRow, 3);
    auto* noteLabel = assetFieldLabel(card, QStringLiteral("Note"));
    grid->addWidget(noteLabel, 8, 0, Qt::AlignTop);
    grid->addWidget(editNote, 8, 1, 1, 3);
    cardLayout->addLayout(grid);

    auto* hint = new QLabel(
        QStringLiteral("Saving deducts the PAID amount from the selected Account (\"Fixed Asset Purchase\" entry). Any "
                       "unpaid balance stays as DUE — it needs a Supplier, shows in the Asset list (Actions → Pay "
                       "Due), the Supplier list and the Supplier Ledger."),
        card);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; padding-top:10px; margin-top:4px; "
                                       "border-top:1px solid #f1f5f9;"));
    cardLayout->addWidget(hint);
    layout->addWidget(card);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    btnSave = new QPushButton(QStringLiteral("💾 Save Asset"), inner);
    btnSave->setObjectName(QStringLiteral("btnPrimary"));
    btnSave->setCursor(Qt::PointingHandCursor);
    btnSave->setFixedHeight(34);
    btnSave->setMinimumWidth(150);
    auto* clear = new QPushButton(QStringLiteral("Clear"), inner);
    clear->setObjectName(QStringLiteral("btnSecondary"));
    clear->setCursor(Qt::PointingHandCursor);
    clear->setFixedHeight(34);
    clear->setMinimumWidth(100);
    buttons->addWidget(btnSave);
    buttons->addWidget(clear);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();

    // Until the user sets the paid amount it follows the price: a whole payment by default.
    connect(spinPrice, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (!paidTouched) {
            const QSignalBlocker block(spinPaid);
            spinPaid->setValue(v);
        }
        updateDueLabel();
    });
    connect(spinPaid, &QDoubleSpinBox::valueChanged, this, [this] {
        paidTouched = true;
        updateDueLabel();
    });
    connect(comboPayMethod, &QComboBox::currentIndexChanged, this, [this] {
        if (comboAccount && comboPayMethod)
            applyPaymentAccountMapping(comboAccount, comboPayMethod->currentText());
    });
    connect(addCategory, &QPushButton::clicked, this, &FixedAssetWidget::onAddCategory);
    connect(browse, &QPushButton::clicked, this, &FixedAssetWidget::onBrowseImage);
    connect(btnSave, &QPushButton::clicked, this, &FixedAssetWidget::onSaveAsset);
    connect(clear, &QPushButton::clicked, this, &FixedAssetWidget::onClearForm);

    updateDueLabel();
    return page;
}

QString FixedAssetWidget::money(double v) const
{
    return UiStyle::money(v);
}

void FixedAssetWidget::updateDueLabel()
{
    if (!lblDueNow || !spinPrice || !spinPaid)
        return;
    const double due = qMax(0.0, spinPrice->value() - spinPaid->value());
    lblDueNow->setText(due > 0.009 ? money(due) : QStringLiteral("— (fully paid)"));
}

void FixedAssetWidget::rebuildAccountCombo(QComboBox* combo, int selectedId)
{
    if (!combo)
        return;
    combo->clear();
    combo->addItem(QStringLiteral("— Select Account —"), 0);
    for (const QVariantMap& a : DatabaseManager::instance().getOpenPaymentAccounts())
        combo->addItem(UiStyle::accountWithBalance(a.value(QStringLiteral("name")).toString(),
                                                   a.value(QStringLiteral("balance")).toDouble()),
                       a.value(QStringLiteral("id")).toInt());
    if (selectedId > 0) {
        const int at = combo->findData(selectedId);
        if (at >= 0)
            combo->setCurrentIndex(at);
    }
}

// The supplier box: one page of suppliers in name order and the chosen one, whichever page
// it is on; typing offers those holding the text. Never a read of every supplier.
void FixedAssetWidget::rebuildSupplierCombo(QComboBox* combo, const QString& selectedId)
{
    if (!combo)
        return;
    auto* picker = combo->findChild<PartyPicker*>(QString(), Qt::FindDirectChildrenOnly);
    if (!picker) {
        auto asRecord = [](const AssetSave::SupplierChoice& s) {
            return s.id.isEmpty() ? QVariantMap()
                                  : QVariantMap{{QStringLiteral("supplier_id"), s.id}, {QStringLiteral("caption"), s.caption}};
        };
        PartyPicker::Lookup lookup;
        lookup.idKey = QStringLiteral("supplier_id");
        lookup.page = [asRecord](const QString& text, int) {
            QList<QVariantMap> page;
            for (const AssetSave::SupplierChoice& s :
                 AssetSave::findSuppliers(DatabaseManager::instance().database(), text.trimmed(), kSupplierChoiceRows))
                page.append(asRecord(s));
            return page;
        };
        lookup.one = [asRecord](const QString& id) {
            return asRecord(AssetSave::supplierChoice(DatabaseManager::instance().database(), id));
        };
        picker = new PartyPicker(
            combo, {{QStringLiteral("— Optional —"), QString()}}, lookup,
            [](const QVariantMap& s) { return s.value(QStringLiteral("caption")).toString(); },
            PartyPicker::UnknownText::Restore);
        combo->lineEdit()->setPlaceholderText(QStringLiteral("Find a supplier by name, id or phone…"));
    }
    const QSignalBlocker block(combo);
    picker->reload();
    const int at = selectedId.isEmpty() ? 0 : picker->entryOf(selectedId);
    combo->setCurrentIndex(at > 0 ? at : 0);
}

void FixedAssetWidget::reloadCategoryCombos(const QString& select)
{
    const QStringList all = AssetBasics::allAssetCategories(DatabaseManager::instance().database());
    if (comboCategory) {
        const QString keep = select.isEmpty() ? comboCategory->currentText() : select;
        comboCategory->clear();
        comboCategory->addItems(all);
        const int at = comboCategory->findText(keep, Qt::MatchFixedString);
        if (at >= 0)
            comboCategory->setCurrentIndex(at);
    }
    for (QComboBox* filter : {listCategory, reportCategory}) {
        if (!filter)
            continue;
        const QString keep = filter->currentIndex() > 0 ? filter->currentText() : QString();
        const QSignalBlocker block(filter);
        filter->clear();
        filter->addItem(QStringLiteral("All Categories"), QString());
        for (const QString& c : all)
            filter->addItem(c, c);
        const int at = keep.isEmpty() ? 0 : filter->findText(keep, Qt::MatchFixedString);
        filter->setCurrentIndex(at > 0 ? at : 0);
    }
}

void FixedAssetWidget::onAddCategory()
{
    if (!requireAssetWrite())
        return;
    bool ok = false;
    const QString typed = Dialogs::getText(this, QStringLiteral("New Category"), QStringLiteral("Category name:"),
                                           QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return;
    const AssetBasics::CategoryAdd added = AssetBasics::addCategory(DatabaseManager::instance().database(), typed);
    if (!added.ok) {
        if (typed.trimmed().isEmpty())
            Dialogs::warning(this, QStringLiteral("Validation"), added.error);
        else
            Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Could not save the category: ") + added.error);
        return;
    }
    reloadCategoryCombos(added.name);
}

void FixedAssetWidget::clearForm()
{
    editingAssetId = 0;
    lblFormMode->setText(QStringLiteral("➕ Add New Asset"));
    btnSave->setText(QStringLiteral("💾 Save Asset"));
    editName->clear();
    comboCategory->setCurrentIndex(0);
    editBrand->clear();
    editModel->clear();
    editSerial->clear();
    showPurchaseDate(QDate::currentDate(), QString());
    spinPrice->setValue(0);
    spinPaid->setValue(0);
    paidTouched = false;
    updateDueLabel();
    rebuildAccountCombo(comboAccount, 0);
    if (comboPayMethod)
        applyPaymentAccountMapping(comboAccount, comboPayMethod->currentText());
    comboLocation->setCurrentIndex(0);
    rebuildSupplierCombo(comboSupplier, QString());
    editImagePath->clear();
    editNote->clear();
}

void FixedAssetWidget::onClearForm()
{
    clearForm();
}

void FixedAssetWidget::onBrowseImage()
{
    const QString path = Dialogs::getOpenFileName(this, QStringLiteral("Select Asset Image"),
                                                  QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                                  QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.webp)"));
    if (!path.isEmpty())
        editImagePath->setText(path);
}

bool FixedAssetWidget::fillFormFromAsset(int assetId)
{
    const QVariantMap a = AssetSave::load(DatabaseManager::instance().database(), assetId);
    if (a.isEmpty())
        return false;
    auto text = [&a](const char* key) { return a.value(QLatin1String(key)).toString(); };
    editingAssetId = assetId;
    lblFormMode->setText(QStringLiteral("✏️ Edit Asset — %1").arg(text("asset_code")));
    btnSave->setText(QStringLiteral("💾 Update Asset"));
    editName->setText(text("asset_name"));
    // A category or location no longer offered leaves its choice as it was.
    const int category = comboCategory->findText(text("category"));
    if (category >= 0)
        comboCategory->setCurrentIndex(category);
    editBrand->setText(text("brand"));
    editModel->setText(text("model"));
    editSerial->setText(text("serial_number"));
    const QString storedDate = text("purchase_date").trimmed();
    const QDate date = QDate::fromString(storedDate.left(10), Qt::ISODate);
    // A stored date that does not read is shown as it is, never replaced by today's
    // without the user choosing it.
    showPurchaseDate(date.isValid() ? date : QDate::currentDate(),
                     date.isValid() || storedDate.isEmpty() ? QString() : storedDate);
    const double price = a.value(QStringLiteral("purchase_price")).toDouble();
    const double initialDue = a.value(QStringLiteral("initial_due")).toDouble();
    spinPrice->setValue(price);
    paidTouched = true;
    {
        const QSignalBlocker block(spinPaid);
        spinPaid->setValue(qMax(0.0, price - initialDue));
    }
    updateDueLabel();
    const int location = comboLocation->findText(text("location"));
    if (location >= 0)
        comboLocation->setCurrentIndex(location);
    editImagePath->setText(text("image"));
    editNote->setPlainText(text("note"));
    rebuildAccountCombo(comboAccount, a.value(QStringLiteral("account_id")).toInt());
    rebuildSupplierCombo(comboSupplier, text("supplier_id"));
    return true;
}

void FixedAssetWidget::showPurchaseDate(const QDate& date, const QString& unread)
{
    unreadPurchaseDate = unread;
    const QSignalBlocker block(datePurchase);
    datePurchase->setSpecialValueText(unread);
    datePurchase->setDate(unread.isEmpty() ? date : datePurchase->minimumDate());
}

void FixedAssetWidget::onSaveAsset()
{
    if (!requireAssetWrite())
        return;
    if (!requireModuleAction(this, QStringLiteral("fixed_assets"),
                             editingAssetId < 1 ? QStringLiteral("create") : QStringLiteral("edit")))
        return;

    if (!unreadPurchaseDate.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Purchase date required"),
                         QStringLiteral("The stored purchase date \"%1\" is not a date. Choose the purchase date "
                                        "before saving.")
                             .arg(unreadPurchaseDate));
        datePurchase->setFocus();
        return;
    }

    AssetSave::Input in;
    in.assetId = editingAssetId;
    in.name = editName->text();
    in.category = comboCategory->currentText();
    in.brand = editBrand->text();
    in.model = editModel->text();
    in.serial = editSerial->text();
    const QDate date = datePurchase->date();
    in.purchaseDate = date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    in.price = spinPrice->value();
    in.paid = spinPaid->value();
    in.accountId = comboAccount->currentData().toInt();
    in.supplierId = comboSupplier->currentData().toString();
    in.location = comboLocation->currentText();
    in.image = editImagePath->text();
    in.note = editNote->toPlainText();
    in.method = comboPayMethod ? comboPayMethod->currentText() : QStringLiteral("Cash");

    const AssetSave::Outcome out = AssetSave::save(in);
    if (!out.ok) {
        Dialogs::warning(this, out.title, out.text);
        QWidget* field = nullptr;
        switch (out.focus) {
        case AssetSave::Field::Name: field = editName; break;
        case AssetSave::Field::Price: field = spinPrice; break;
        case AssetSave::Field::Paid: field = spinPaid; break;
        case AssetSave::Field::Supplier: field = comboSupplier; break;
        case AssetSave::Field::Account: field = comboAccount; break;
        case AssetSave::Field::None: break;
        }
        if (field)
            field->setFocus();
        return;
    }
    Dialogs::information(this, out.title, out.text);
    clearForm();
    refresh();
    tabs->setCurrentIndex(1);
}

// ---- Paying an asset's supplier due ---------------------------------------------------

void FixedAssetWidget::payAssetDueDialog(int assetId)
{
    if (!requireAssetWrite())
        return;
    if (!requireModuleAction(this, QStringLiteral("fixed_assets"), QStringLiteral("edit")))
        return;
    const QVariantMap a = AssetSave::load(DatabaseManager::instance().database(), assetId);
    if (a.isEmpty())
        return;
    const QString code = a.value(QStringLiteral("asset_code")).toString();
    const QString name = a.value(QStringLiteral("asset_name")).toString();
    const double due = a.value(QStringLiteral("due_amount")).toDouble();
    if (due <= 0.009) {
        Dialogs::information(this, QStringLiteral("No due"), QStringLiteral("This asset has no outstanding due."));
        return;
    }

    DueDialog::Options options;
    options.title = QStringLiteral("Pay Asset Due — ") + name;
    options.intro = QStringLiteral("Asset: <b>%1</b> (%2)<br>Remaining Due: <b style='color:#dc2626'>%3</b>")
                        .arg(name.toHtmlEscaped(), code.toHtmlEscaped(), money(due).toHtmlEscaped());
    options.discount = false;
    options.okText = QStringLiteral("Pay");
    DueDialog::Entry entry;
    if (!DueDialog::run(this, options, due, &entry))
        return;
    const double paid = entry.amount;
    QString error;
    if (!DatabaseManager::instance().payFixedAssetDue(assetId, paid, entry.method, entry.accountId, entry.date, &error)) {
        Dialogs::warning(this, QStringLiteral("Payment failed"), error);
        return;
    }
    AssetBasics::queueAssetSync(DatabaseManager::instance().database(), code, QStringLiteral("upsert"));
    refresh();
    Dialogs::information(this, QStringLiteral("Paid"),
                         QStringLiteral("৳ %1 paid. Supplier due and ledger updated.").arg(QString::number(paid, 'f', 2)));
}

// ---- Additional costs -----------------------------------------------------------------

void FixedAssetWidget::addAdditionalCostDialog(int assetId)
{
    if (!requireAssetWrite())
        return;
    if (!requireModuleAction(this, QStringLiteral("fixed_assets"), QStringLiteral("edit")))
        return;
    const QVariantMap a = AssetSave::load(DatabaseManager::instance().database(), assetId);
    if (a.isEmpty())
        return;
    const QString code = a.value(QStringLiteral("asset_code")).toString();
    const QString name = a.value(QStringLiteral("asset_name")).toString();

    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Add Additional Cost — %1").arg(name));
    dialog.setMinimumWidth(480);
    dialog.resize(520, 640);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("<b>%1</b> (%2)<br><span style='color:#64748b'>Capital improvement only. "
                                              "Repair/maintenance stays in Maintenance and does not increase asset "
                                              "value.</span>")
                                   .arg(name.toHtmlEscaped(), code.toHtmlEscaped()),
                               &dialog);
    heading->setTextFormat(Qt::RichText);
    layout->addWidget(heading);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* form = new QFormLayout(body);
    form->setContentsMargins(0, 4, 8, 4);
    form->setSpacing(8);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    auto* date = new QDateEdit(QDate::currentDate(), body);
    date->setCalendarPopup(true);
    date->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
    auto* type = new QComboBox(body);
    type->addItems({QStringLiteral("Improvement"), QStringLiteral("Upgrade"), QStringLiteral("Capital Addition"),
                    QStringLiteral("Installation"), QStringLiteral("Renovation"), QStringLiteral("Other Capital Cost")});
    auto* amount = new UiStyle::ZeroAwareDoubleSpinBox(body);
    amount->setObjectName(QStringLiteral("costAmount"));
    amount->setRange(0.01, 1e12);
    amount->setDecimals(2);
    UiStyle::applyMoneySpin(amount);
    auto* paid = new UiStyle::ZeroAwareDoubleSpinBox(body);
    paid->setObjectName(QStringLiteral("costPaid"));
    paid->setRange(0, 1e12);
    paid->setDecimals(2);
    UiStyle::applyMoneySpin(paid);
    auto* dueLabel = new QLabel(QStringLiteral("Due: 0.00"), body);
    dueLabel->setStyleSheet(QStringLiteral("font-weight:700; color:#dc2626;"));
    auto* method = new QComboBox(body);
    method->addItems(assetPaymentMethods());
    auto* account = new QComboBox(body);
    account->setObjectName(QStringLiteral("costAccount"));
    rebuildAccountCombo(account, 0);
    auto* supplier = new QComboBox(body);
    supplier->setObjectName(QStringLiteral("costSupplier"));
    rebuildSupplierCombo(supplier, QString());
    auto* note = new QTextEdit(body);
    note->setAcceptRichText(false);
    note->setFixedHeight(60);
    note->setPlaceholderText(QStringLiteral("Note (optional)"));
    auto* attachRow = new QWidget(body);
    auto* attachLayout = new QHBoxLayout(attachRow);
    attachLayout->setContentsMargins(0, 0, 0, 0);
    auto* attachment = new QLineEdit(attachRow);
    attachment->setReadOnly(true);
    attachment->setPlaceholderText(QStringLiteral("No file selected"));
    auto* browse = new QPushButton(QStringLiteral("Browse…"), attachRow);
    attachLayout->addWidget(attachment, 1);
    attachLayout->addWidget(browse);
    form->addRow(QStringLiteral("Expense Date *"), date);
    form->addRow(QStringLiteral("Expense Type *"), type);
    form->addRow(QStringLiteral("Amount *"), amount);
    form->addRow(QStringLiteral("Paid Now"), paid);
    form->addRow(QStringLiteral("Due"), dueLabel);
    form->addRow(QStringLiteral("Payment Method"), method);
    form->addRow(QStringLiteral("Paid From Account"), account);
    form->addRow(QStringLiteral("Supplier"), supplier);
    form->addRow(QStringLiteral("Note"), note);
    form->addRow(QStringLiteral("Attachment"), attachRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Save)->setDefault(true);
    layout->addWidget(buttons);

    auto updateDue = [amount, paid, dueLabel] {
        const double due = qMax(0.0, amount->value() - paid->value());
        dueLabel->setText(QStringLiteral("Due: %1").arg(QString::number(due, 'f', 2)));
        dueLabel->setStyleSheet(due > 0.009 ? QStringLiteral("font-weight:700; color:#dc2626;")
                                            : QStringLiteral("font-weight:700; color:#16a34a;"));
    };
    connect(method, &QComboBox::currentIndexChanged, &dialog,
            [method, account] { applyPaymentAccountMapping(account, method->currentText()); });
    applyPaymentAccountMapping(account, method->currentText());
    connect(amount, &QDoubleSpinBox::valueChanged, &dialog, [updateDue, paid](double x) {
        updateDue();
        if (paid->value() > x)
            paid->setValue(x);
        paid->setMaximum(x > 0 ? x : 1e12);
    });
    connect(paid, &QDoubleSpinBox::valueChanged, &dialog, updateDue);
    connect(browse, &QPushButton::clicked, &dialog, [&dialog, attachment] {
        const QString path = Dialogs::getOpenFileName(
            &dialog, QStringLiteral("Select attachment"),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStringLiteral("Images/PDF (*.png *.jpg *.jpeg *.pdf);;All Files (*)"));
        if (!path.isEmpty())
            attachment->setText(path);
    });
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;

    AssetCosts::CostInput in;
    in.assetId = assetId;
    in.date = date->date().toString(QStringLiteral("yyyy-MM-dd"));
    in.type = type->currentText();
    in.amount = amount->value();
    in.paid = qMin(paid->value(), in.amount);
    in.method = method->currentText();
    in.accountId = account->currentData().toInt();
    in.supplierId = supplier->currentData().toString();
    in.note = note->toPlainText();
    in.attachment = attachment->text();
    const AssetCosts::Outcome out = AssetCosts::addCost(in);
    if (!out.ok) {
        Dialogs::warning(this, out.title, out.text);
        return;
    }
    refresh();
    Dialogs::information(this, QStringLiteral("Saved"),
                         QStringLiteral("Additional cost saved.\nAmount: %1\nPaid: %2\nDue: %3\nThis amount is "
                                        "capitalized into the asset value on the Balance Sheet.")
                             .arg(money(in.amount), money(in.paid), money(qMax(0.0, in.amount - in.paid))));
}

void FixedAssetWidget::payAdditionalCostDueDialog(int costId)
{
    if (!requireAssetWrite())
        return;
    if (!requireModuleAction(this, QStringLiteral("fixed_assets"), QStringLiteral("edit")))
        return;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT c.expense_type, COALESCE(c.due_amount,0), a.asset_code, a.asset_name FROM "
                             "asset_additional_costs c JOIN assets a ON a.id=c.asset_id AND a.branch_id=c.branch_id "
                             "WHERE c.id=?")
              + AssetBasics::assetBranchFilter(QStringLiteral("c.branch_id")));
    q.addBindValue(costId);
    if (!q.exec() || !q.next())
        return;
    const QString type = q.value(0).toString();
    const double due = q.value(1).toDouble();
    const QString code = q.value(2).toString();
    const QString name = q.value(3).toString();
    q.finish();
    if (due <= 0.009) {
        Dialogs::information(this, QStringLiteral("No due"), QStringLiteral("This additional cost has no outstanding due."));
        return;
    }
    DueDialog::Options options;
    options.title = QStringLiteral("Pay Additional Cost Due");
    options.intro = QStringLiteral("Asset: <b>%1</b> (%2)<br>Type: %3<br>Remaining Due: <b style='color:#dc2626'>%4</b>")
                        .arg(name.toHtmlEscaped(), code.toHtmlEscaped(), type.toHtmlEscaped(), money(due).toHtmlEscaped());
    options.discount = false;
    options.okText = QStringLiteral("Pay");
    DueDialog::Entry entry;
    if (!DueDialog::run(this, options, due, &entry))
        return;
    const double paid = entry.amount;
    const AssetCosts::Outcome out = AssetCosts::payCostDue(costId, paid, entry.accountId, entry.method, entry.date);
    if (!out.ok) {
        Dialogs::warning(this, out.title, out.text);
        return;
    }
    refresh();
    Dialogs::information(this, QStringLiteral("Paid"), QStringLiteral("%1 paid toward additional cost due.").arg(money(paid)));
}

// ---- Details and maintenance ----------------------------------------------------------

void FixedAssetWidget::showAssetDetailsDialog(int assetId)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    const QVariantMap a = AssetSave::load(db, assetId);
    if (a.isEmpty())
        return;
    auto esc = [&a](const char* key) { return a.value(QLatin1String(key)).toString().toHtmlEscaped(); };
    const double original = a.value(QStringLiteral("purchase_price")).toDouble();
    const double addCost = AssetBasics::additionalCostTotal(db, assetId);
    const double addDue = AssetBasics::additionalCostDue(db, assetId);
    const QString account = AssetList::accountName(db, a.value(QStringLiteral("account_id")).toInt());
    auto m = [this](double v) { return money(v).toHtmlEscaped(); };
    // Every value is escaped: names, notes and codes come from data and from other devices.
    QString html = QStringLiteral(
                       "<h3 style='margin:0 0 6px 0'>%1</h3><span style='color:#64748b'>%2</span><br><br>"
                       "<b>Category:</b> %3 &nbsp;|&nbsp; <b>Status:</b> %4<br><b>Brand / Model:</b> %5 / %6<br>"
                       "<b>Serial:</b> %7<br><b>Purchase Date:</b> %8<br><b>Location:</b> %9<br>")
                       .arg(esc("asset_name"), esc("asset_code"), esc("category"), esc("status"), esc("brand"),
                            esc("model"), esc("serial_number"), esc("purchase_date"), esc("location"))
        + QStringLiteral("<b>Account:</b> %1<br><b>Supplier:</b> %2<br><b>Note:</b> %3<br><br>"
                         "<table cellpadding='4' style='border-collapse:collapse'>"
                         "<tr><td><b>Original Cost</b></td><td align='right'>%4</td></tr>"
                         "<tr><td><b>Additional Cost (Capitalized)</b></td><td align='right'>%5</td></tr>"
                         "<tr style='background:#eff6ff'><td><b>Total Asset Cost</b></td><td align='right'><b>%6</b></td></tr>"
                         "<tr><td>Accumulated Depreciation</td><td align='right'>%7</td></tr>"
                         "<tr style='background:#ecfdf5'><td><b>Current Book Value</b></td><td align='right'><b>%8</b></td></tr>"
                         "<tr><td>Purchase Due</td><td align='right' style='color:#dc2626'>%9</td></tr>")
              .arg(account.isEmpty() ? QStringLiteral("—") : account.toHtmlEscaped(), esc("supplier_id"), esc("note"),
                   m(original), m(addCost), m(original + addCost), m(0), m(original + addCost),
                   m(a.value(QStringLiteral("due_amount")).toDouble()))
        + QStringLiteral("<tr><td>Additional Cost Due</td><td align='right' style='color:#dc2626'>%1</td></tr></table>")
              .arg(m(addDue));

    auto notePart = [](const QVariantMap& row) {
        const QString note = row.value(QStringLiteral("note")).toString();
        return note.isEmpty() ? QString() : QStringLiteral(" — ") + note.toHtmlEscaped();
    };
    QList<int> dueCostIds;
    QString costs;
    for (const QVariantMap& c : AssetList::additionalCosts(db, assetId)) {
        if (c.value(QStringLiteral("due_amount")).toDouble() > 0.009)
            dueCostIds.append(c.value(QStringLiteral("id")).toInt());
        costs += QStringLiteral("<br>• %1 — <b>%2</b> — Amt %3 | Paid %4 | Due %5%6")
                     .arg(c.value(QStringLiteral("expense_date")).toString().toHtmlEscaped(),
                          c.value(QStringLiteral("expense_type")).toString().toHtmlEscaped(),
                          m(c.value(QStringLiteral("amount")).toDouble()), m(c.value(QStringLiteral("paid")).toDouble()),
                          m(c.value(QStringLiteral("due_amount")).toDouble()), notePart(c));
    }
    html += costs.isEmpty() ? QStringLiteral("<br><br><i style='color:#94a3b8'>No additional costs yet.</i>")
                            : QStringLiteral("<br><br><b>Additional Cost History</b>") + costs;
    QString payments;
    for (const QVariantMap& p : AssetList::additionalCostPayments(db, assetId))
        payments += QStringLiteral("<br>• %1 — %2 — %3 (%4)%5")
                        .arg(p.value(QStringLiteral("pay_date")).toString().toHtmlEscaped(),
                             m(p.value(QStringLiteral("amount")).toDouble()),
                             p.value(QStringLiteral("payment_method")).toString().toHtmlEscaped(),
                             p.value(QStringLiteral("expense_type")).toString().toHtmlEscaped(), notePart(p));
    if (!payments.isEmpty())
        html += QStringLiteral("<br><br><b>Additional Cost Payment History</b>") + payments;
    QString services;
    for (const QVariantMap& s : AssetList::maintenances(db, assetId))
        services += QStringLiteral("<br>• %1 — %2 — %3")
                        .arg(s.value(QStringLiteral("date")).toString().toHtmlEscaped(),
                             m(s.value(QStringLiteral("cost")).toDouble()),
                             s.value(QStringLiteral("description")).toString().toHtmlEscaped());
    if (!services.isEmpty())
        html += QStringLiteral("<br><br><b>Maintenance History</b> <span style='color:#94a3b8'>(expense only — not in "
                               "asset value)</span>")
            + services;

    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Asset Details"));
    dialog.setMinimumWidth(460);
    auto* layout = new QVBoxLayout(&dialog);
    auto* body = new QLabel(html, &dialog);
    body->setObjectName(QStringLiteral("assetDetailsText"));
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    constexpr int kPayCostDue = 2;
    if (!dueCostIds.isEmpty()) {
        QPushButton* pay = buttons->addButton(QStringLiteral("Pay Additional Cost Due"), QDialogButtonBox::ActionRole);
        connect(pay, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kPayCostDue); });
    }
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    if (Dialogs::exec(&dialog) == kPayCostDue && !dueCostIds.isEmpty())
        payAdditionalCostDueDialog(dueCostIds.first());
}

void FixedAssetWidget::rebuildAssetCombo(QComboBox* combo, int selectedId)
{
    combo->clear();
    combo->addItem(QStringLiteral("— Select Asset —"), 0);
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT id, asset_code, asset_name FROM assets WHERE 1=1 ")
               + AssetBasics::assetBranchFilter(QStringLiteral("branch_id")) + QStringLiteral(" ORDER BY asset_name"))) {
        while (q.next())
            combo->addItem(QStringLiteral("%1 — %2").arg(q.value(1).toString(), q.value(2).toString()), q.value(0).toInt());
    }
    if (selectedId > 0) {
        const int at = combo->findData(selectedId);
        if (at >= 0)
            combo->setCurrentIndex(at);
    }
}

void FixedAssetWidget::onAddMaintenance(int preselectAssetId)
{
    if (!requireAssetWrite())
        return;
    if (!requireModuleAction(this, QStringLiteral("fixed_assets"), QStringLiteral("create")))
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Add Maintenance"));
    dialog.setMinimumWidth(420);
    auto* form = new QFormLayout(&dialog);
    form->setContentsMargins(20, 18, 20, 18);
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(12);
    form->setLabelAlignment(Qt::AlignLeft);
    auto* asset = new QComboBox(&dialog);
    asset->setObjectName(QStringLiteral("maintenanceAsset"));
    asset->setFixedHeight(30);
    rebuildAssetCombo(asset, preselectAssetId);
    auto* date = new QDateEdit(QDate::currentDate(), &dialog);
    date->setObjectName(QStringLiteral("maintenanceDate"));
    date->setCalendarPopup(true);
    date->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
    date->setFixedHeight(30);
    auto* cost = new UiStyle::ZeroAwareDoubleSpinBox(&dialog);
    cost->setObjectName(QStringLiteral("maintenanceCost"));
    cost->setRange(0.01, 1e9);
    cost->setDecimals(2);
    UiStyle::applyMoneySpin(cost);
    cost->setFixedHeight(30);
    auto* method = new QComboBox(&dialog);
    method->addItems(assetPaymentMethods());
    method->setFixedHeight(30);
    auto* account = new QComboBox(&dialog);
    account->setObjectName(QStringLiteral("maintenanceAccount"));
    account->setFixedHeight(30);
    rebuildAccountCombo(account, 0);
    auto* description = new QTextEdit(&dialog);
    description->setAcceptRichText(false);
    description->setFixedHeight(70);
    description->setPlaceholderText(QStringLiteral("Repair / service details"));
    form->addRow(assetFieldLabel(&dialog, QStringLiteral("Asset *")), asset);
    form->addRow(assetFieldLabel(&dialog, QStringLiteral("Date *")), date);
    form->addRow(assetFieldLabel(&dialog, QStringLiteral("Cost *")), cost);
    form->addRow(assetFieldLabel(&dialog, QStringLiteral("Payment Method")), method);
    form->addRow(assetFieldLabel(&dialog, QStringLiteral("Paid From Account *")), account);
    form->addRow(assetFieldLabel(&dialog, QStringLiteral("Description")), description);
    auto* hint = new QLabel(QStringLiteral("Saving will deduct the amount from the selected Account, set Asset Status to "
                                           "\"Maintenance\", and create an \"Asset Maintenance Expense\" entry in the "
                                           "Account Ledger."),
                            &dialog);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; padding-top:8px;"));
    form->addRow(hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("💾 Save Maintenance"));
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("btnPrimary"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    connect(method, &QComboBox::currentIndexChanged, &dialog,
            [method, account] { applyPaymentAccountMapping(account, method->currentText()); });
    applyPaymentAccountMapping(account, method->currentText());
    ListPageKit::compactFields(&dialog);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;

    AssetCosts::MaintenanceInput in;
    in.assetId = asset->currentData().toInt();
    in.date = date->date().toString(QStringLiteral("yyyy-MM-dd"));
    in.cost = cost->value();
    in.method = method->currentText();
    in.accountId = account->currentData().toInt();
    in.description = description->toPlainText();
    const AssetCosts::Outcome out = AssetCosts::addMaintenance(in);
    if (!out.ok) {
        Dialogs::warning(this, out.title, out.text);
        return;
    }
    Dialogs::information(this, QStringLiteral("Saved"),
                         QStringLiteral("Maintenance saved successfully.\n৳ %1 has been deducted from the account.")
                             .arg(QString::number(in.cost, 'f', 2)));
    refresh();
}

// ---- Report export and print ----------------------------------------------------------

void FixedAssetWidget::onExportReport()
{
    const QString path = Dialogs::getSaveFileName(
        this, QStringLiteral("Export Asset Report"),
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QStringLiteral("/asset_report.csv"),
        QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    CsvWriter::Options options;
    options.lineEnd = CsvWriter::LineEnd::Lf;
    CsvWriter csv(options);
    csv.row({QStringLiteral("Asset Name"), QStringLiteral("Purchase Price"), QStringLiteral("Location"),
             QStringLiteral("Status")});
    for (int r = 0; r < reportTable->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 4; ++c) {
            const QTableWidgetItem* item = reportTable->item(r, c);
            cells.append(item ? item->text() : QString());
        }
        csv.row(cells);
    }
    QString error;
    if (!csv.save(path, &error)) {
        Dialogs::warning(this, QStringLiteral("Export"), QStringLiteral("The report could not be saved: %1").arg(error));
        return;
    }
    Dialogs::information(this, QStringLiteral("Export"), QStringLiteral("Report exported successfully."));
}

QString FixedAssetWidget::reportHtml() const
{
    QString html = QStringLiteral("<h2>Fixed Asset Report</h2><p>Total Assets: %1 | Value: %2 | Under Maintenance: "
                                  "%3</p>")
                       .arg(cardTotalAssets->text().toHtmlEscaped(), cardTotalValue->text().toHtmlEscaped(),
                            cardUnderMaint->text().toHtmlEscaped());
    html += QStringLiteral("<table border='1' cellpadding='4' cellspacing='0' width='100%'><tr><th>Asset Name</th>"
                           "<th>Price</th><th>Location</th><th>Status</th></tr>");
    for (int r = 0; r < reportTable->rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < 4; ++c) {
            const QTableWidgetItem* item = reportTable->item(r, c);
            html += QStringLiteral("<td>") + (item ? item->text().toHtmlEscaped() : QString()) + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

void FixedAssetWidget::onPrintReport()
{
    LedgerPrint::printHtml(this, reportHtml(), QStringLiteral("Fixed Asset Report"));
}
