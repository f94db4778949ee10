/*
 * Builds the fixed assets page as four tabs: the asset list is made at once, while the form,
 * maintenance and report tabs wait until something opens them. refresh() is the way back after a
 * change and refills the list plus whichever of the other tabs exist already. The list is read in
 * two steps, a summary that settles the page number and then one page of rows, and each row
 * carries its asset id for the menu actions. Filter and paging handlers change shared members such
 * as listPage and then call loadList().
 */
#include "pages/shared/listpagekit.h"
#include "pages/expenses/fixedassetwidget.h"
#include "pages/expenses/fixedassetwidget_p.h"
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
#include "ui/languagemanager.h"
#include "ui/lazyhost.h"
#include "ui/columnfit.h"
#include "ui/combokeys.h"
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

// The first entry of a filter combo carries an empty string: "no filter".
QComboBox* assetFilterCombo(QWidget* parent, const QString& allText, const QStringList& entries, int minWidth)
{
    // The "all" entry must go in first: loadList() and loadReport() take index 0 as no filter and
    // read a key when the index is above 0.
    auto* combo = new QComboBox(parent);
    // Keyed: chosen and read by the stored word, whatever the entry shows.
    ComboKeys::add(combo, QString(), allText);
    ComboKeys::addAll(combo, entries);
    combo->setFixedHeight(30);
    combo->setMinimumWidth(minWidth);
    return combo;
}

// Column numbers used elsewhere follow the order of headers, so a header inserted in the middle
// shifts each index after it. Cells cannot be edited in place. The last column takes the spare
// width unless the caller turns that off, as the asset list does.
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

// Hands the number label back through out, which must not be null because it is written without a
// check. The label belongs to the frame, so the caller's pointer is good as long as the card
// lives. It shows 0 until a load sets it.
QFrame* assetCard(QWidget* parent, const QString& title, QLabel** out, const QString& background)
{
    auto* frame = new QFrame(parent);
    // The QFrame selector also matches QLabel, which derives from QFrame, so the caption and the
    // number get the card's colour behind them as well. Their own style sheets add just the text
    // colour and font.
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

// Maintenances the history shows at a time.
constexpr int kMaintenancePageRows = 200;

} // namespace

namespace AssetPage {

// One list built on first use and returned by reference for the life of the program. The words
// double as the keys the location filters send to the queries, so rewording an entry stops the
// filter from matching assets saved under the old word.
const QStringList& assetLocations()
{
    static const QStringList locations = {QStringLiteral("Head Office"), QStringLiteral("Branch"),
                                          QStringLiteral("Warehouse"), QStringLiteral("Showroom"),
                                          QStringLiteral("Other")};
    return locations;
}

// Passes the full set of candidate methods, in display order, and returns what
// enabledPaymentMethods() makes of it. The result is asked for on each call, not kept, so a later
// call can follow a change of settings.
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

} // namespace AssetPage

using AssetPage::assetFieldLabel;
using AssetPage::assetLocations;
using AssetPage::assetPaymentMethods;

FixedAssetWidget::FixedAssetWidget(QWidget* parent)
    : QWidget(parent)
{
    ensureTables();
    setupUI();
    UiStyle::applyPageStyle(this);
    // Read when the page is shown (the window refreshes it then).
}

FixedAssetWidget::~FixedAssetWidget()
{
    // The tabs go with the page: their last changes of tab must not make a part of it.
    if (tabs)
        tabs->disconnect(this);
}

// Opening the database runs the schema that makes every asset table; the page makes none
// and goes on (empty) when the file cannot be opened.
void FixedAssetWidget::ensureTables()
{
    // The open call runs when the connection is not open yet, so refresh() can come through here
    // each time at little cost. A failure is logged and not reported to the caller.
    DatabaseManager& db = DatabaseManager::instance();
    if (!db.isOpen() && !db.open())
        qWarning() << "Could not open central database schema:" << db.lastError();
}

// Order matters here: the hosts are made and stored before any content is built, because the build
// methods use them as parents, and the tab signal is connected after the tabs are in place.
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

    // Only the list is shown on a first visit; the other tabs are made when first opened
    // (or when a path fills them: an edit, a new asset, a print), in place, so each part
    // is styled once.
    const auto lazyTab = [this](QWidget* (FixedAssetWidget::*build)(), void (FixedAssetWidget::*built)()) {
        // The host has no parent yet; addTab() below gives it one. Both lambdas copy the method
        // pointers, since they run long after lazyTab has returned, and the fields are made
        // compact before the content is handed over.
        auto* host = new LazyHost([this, build](QWidget*) {
            QWidget* content = (this->*build)();
            ListPageKit::compactFields(content);
            return content;
        });
        // built is null for a tab with nothing to load at that point. The list is such a tab: its
        // rows come from refresh().
        if (built)
            host->onBuilt([this, built] { (this->*built)(); });
        return host;
    };
    formHost = lazyTab(&FixedAssetWidget::buildFormTab, &FixedAssetWidget::formTabBuilt);
    // The shop style gives every text box a taller minimum; the note keeps its own height.
    // The rule waits on the empty tab, where the note is made under it: set on the note once
    // made, it would style the note and its parts again.
    formHost->setStyleSheet(QStringLiteral("QTextEdit#assetNote { min-height: 0px; }"));
    listHost = lazyTab(&FixedAssetWidget::buildListTab, nullptr);
    maintHost = lazyTab(&FixedAssetWidget::buildMaintenanceTab, &FixedAssetWidget::maintenanceTabBuilt);
    reportHost = lazyTab(&FixedAssetWidget::buildReportTab, &FixedAssetWidget::loadReport);
    // The first addTab() makes the form tab current, which emits currentChanged. The handler is
    // connected further down, so this does not build the form at startup. The tab order also fixes
    // the indexes used with setCurrentIndex(): 0 form, 1 list, 2 maintenance, 3 report.
    tabs->addTab(formHost, QStringLiteral("➕ Add Asset"));
    tabs->addTab(listHost, QStringLiteral("📋 Asset List"));
    tabs->addTab(maintHost, QStringLiteral("🔧 Maintenance"));
    tabs->addTab(reportHost, QStringLiteral("📊 Asset Report"));
    tabs->setCurrentIndex(1);
    root->addWidget(tabs, 1);
    // A tab opened while the page is not on screen (a row's "Maintenance", "+ New Asset")
    // is made then too, not on its first paint.
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (auto* host = qobject_cast<LazyHost*>(tabs->widget(index)))
            host->content();
    });
    // The switch to index 1 happened before the signal was connected, so the list is built by hand
    // here. refresh() and loadList() use listTable and the filter combos without a null check and
    // rely on this line.
    listHost->content();
}

// Makes the form's widgets without switching to the tab. A path that fills or reads the form from
// elsewhere needs this before it touches them.
void FixedAssetWidget::ensureFormTab()
{
    formHost->content();
}

// Makes the report tab and, through its built hook, loads it with the default filters. Code that
// reads reportTable or the report filters while the tab may be unopened has to call this first.
void FixedAssetWidget::ensureReportTab()
{
    reportHost->content();
}

// Fills the combos that depend on the database once the form exists. refresh() repeats the same
// steps for a form already made, so a new combo of this kind belongs in both places.
void FixedAssetWidget::formTabBuilt()
{
    // The accounts are rebuilt before the payment mapping is applied, because the mapping works on
    // this same combo. In the other order the rebuild would replace the entries the mapping had
    // just worked on.
    rebuildAccountCombo(comboAccount, 0);
    if (comboPayMethod)
        applyPaymentAccountMapping(comboAccount, ComboKeys::key(comboPayMethod));
    rebuildSupplierCombo(comboSupplier, QString());
}

void FixedAssetWidget::maintenanceTabBuilt()
{
    loadMaintenanceHistory(0);
}

// Creates the list tab with its toolbar, table and pager but reads no assets; only the category
// names come from the database here. The rows follow with the first loadList().
QWidget* FixedAssetWidget::buildListTab()
{
    auto* page = new QWidget(listHost);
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
    // assetTable() stretches the last column, which here is the Action column. That is turned off
    // so that the fixed width below holds: 106 pixels leave room around the 94 pixel button that
    // fillListRow() puts in column 9.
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
    // Index 1 is 25 rows, the same size that listPageCount() and onListPageSizeChanged() fall back
    // to. Keep the three in step when the choices change.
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

    // The signals are connected after the combos are filled and the page size is chosen. Connected
    // earlier, those steps would call loadList() while the tab is still half made.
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
    auto* page = new QWidget(maintHost);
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
    // The button belongs to no row, so it passes 0 where the row menu passes the id of its asset.
    connect(add, &QPushButton::clicked, this, [this] { onAddMaintenance(0); });
    connect(maintMore, &QPushButton::clicked, this, [this] {
        // The limit grows and the whole history is read again from the newest entry, so a
        // maintenance added in between cannot leave a gap or a repeat at the page border. With a
        // limit of 200, one click asks for the newest 400. The limit is a member, so a later
        // refresh() keeps the longer view.
        maintHistoryLimit += kMaintenancePageRows;
        loadMaintenanceHistory(0);
    });
    return page;
}

QWidget* FixedAssetWidget::buildReportTab()
{
    auto* page = new QWidget(reportHost);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    // The first range runs from 1 January of the current year to today: opened on 10 March, it
    // covers 1 January to 10 March. The dates are set in the constructors, before the change
    // signals are connected, so they trigger no load.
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
    // Each call stores its number label in a member. loadReport() writes to these four labels
    // without a check and guards only on reportTable, so the cards must be made in the same build
    // as the table.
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

// Called after a change and when the page is shown. The list tab needs no isBuilt() test because
// setupUI() makes it. The other tabs are tested, since their widgets do not exist before the build
// and building them here would defeat the late start.
void FixedAssetWidget::refresh()
{
    ensureTables();
    // A tab not yet made reads its data when it is made.
    if (formHost->isBuilt()) {
        rebuildAccountCombo(comboAccount, 0);
        if (comboPayMethod)
            applyPaymentAccountMapping(comboAccount, ComboKeys::key(comboPayMethod));
        rebuildSupplierCombo(comboSupplier, QString());
    }
    loadList();
    if (reportHost->isBuilt())
        loadReport();
    if (maintHost->isBuilt())
        loadMaintenanceHistory(0);
}

// Empties the table, counts what matches the filters, then reads one page. The count comes first
// because it can move listPage back, and the offset of the page query depends on the corrected
// value.
void FixedAssetWidget::loadList()
{
    // An earlier "No assets found" row spans the full width. Without this reset the first asset of
    // the next load would be drawn across all columns with its other cells hidden.
    listTable->clearSpans();
    listTable->setRowCount(0);
    AssetList::Filter filter;
    filter.search = listSearch->text();
    if (listCategory->currentIndex() > 0)
        filter.category = ComboKeys::key(listCategory);
    if (listLocation->currentIndex() > 0)
        filter.location = ComboKeys::key(listLocation);
    if (listStatus->currentIndex() > 0)
        filter.status = listStatus->currentData().toString();
    const QSqlDatabase db = DatabaseManager::instance().database();
    // The summary uses the same filter as the page query but no limit, so the count and the total
    // cover all matching assets and not just the rows on screen. If it fails, the table stays
    // empty and the labels and pager keep their last values.
    const AssetList::Summary summary = AssetList::summary(db, filter);
    if (!summary.ok)
        return;
    updateListPaginationBar(summary.count);
    // Shows the range of rows on screen. With 51 assets, 25 a page and listPage 2, it reads 51–51
    // of 51: the start is 2 × 25 + 1, and qMin() cuts the end from 75 to 51.
    if (listTotal > 0)
        listCountLabel->setText(QStringLiteral("%1–%2 of %3")
                                    .arg(listPage * listPageSize + 1)
                                    .arg(qMin(listTotal, (listPage + 1) * listPageSize))
                                    .arg(listTotal));
    else
        listCountLabel->setText(LanguageManager::currentText(QStringLiteral("0 assets")));
    listTotalLabel->setText(money(summary.total));
    if (listTotal == 0) {
        listTable->setRowCount(1);
        // The placeholder carries no asset id and no flags, so it cannot be selected, and
        // currentListAssetId() would read 0 from it.
        auto* item = new QTableWidgetItem(LanguageManager::currentText(QStringLiteral("No assets found")));
        item->setTextAlignment(Qt::AlignCenter);
        item->setFlags(Qt::NoItemFlags);
        listTable->setItem(0, 0, item);
        listTable->setSpan(0, 0, 1, listTable->columnCount());
        return;
    }
    // The offset is counted in rows: listPage 2 with 25 a page skips 50.
    const QList<QVariantMap> rows = AssetList::page(db, filter, listPageSize, listPage * listPageSize);
    listTable->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        fillListRow(r, rows.at(r));
}

// Fills one row from a query map and gives it an Actions button. The row must exist already, and
// its cells and button are replaced on the next load. The menu lambdas copy the id or the row
// number, as the map is not theirs to keep.
void FixedAssetWidget::fillListRow(int row, const QVariantMap& a)
{
    auto text = [&a](const char* key) { return a.value(QLatin1String(key)).toString(); };
    const int id = a.value(QStringLiteral("id")).toInt();
    const int branch = a.value(QStringLiteral("branch_id")).toInt();
    const int writable = AssetBasics::currentAssetBranch();
    // A row can be changed only while its own branch is the current one. In All Branches mode the
    // current branch is not above 0, so the changing entries are greyed out for the whole list,
    // while View and View payments stay open.
    const bool canMutate = writable > 0 && branch == writable;
    const double due = a.value(QStringLiteral("due_amount")).toDouble();

    auto cell = [this, row](int column, const QString& value) {
        auto* item = new QTableWidgetItem(value);
        listTable->setItem(row, column, item);
        return item;
    };
    // The id is stored unseen in the first column, where currentListAssetId() looks for it. Moving
    // the code column means changing that method too.
    cell(0, text("asset_code"))->setData(Qt::UserRole, id);
    cell(1, text("asset_name"));
    cell(2, text("category"));
    cell(3, text("serial_number"));
    cell(4, text("purchase_date"));
    cell(5, money(a.value(QStringLiteral("purchase_price")).toDouble()));
    // A due of up to 0.009 counts as paid, so a rounding remainder such as 0.004 shows a dash,
    // while 0.01 shows in red. The Pay Due entry below uses the same limit and should change with
    // it.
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
    // The button owns the menu, so both go when the table drops the row.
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
    // The entries are named by their text, so a label changed in addAction() has to be changed
    // here as well.
    gateMenuText(menu, QStringLiteral("Pay Due"), module, QStringLiteral("edit"));
    gateMenuText(menu, QStringLiteral("Edit"), module, QStringLiteral("edit"));
    gateMenuText(menu, QStringLiteral("Add Additional Cost"), module, QStringLiteral("edit"));
    gateMenuText(menu, QStringLiteral("Delete"), module, QStringLiteral("delete"));
    gateMenuText(menu, QStringLiteral("Maintenance"), module, QStringLiteral("edit"));
    // Runs after the permission gates and combines with their result. Setting canMutate alone
    // would switch an entry back on for a user whose permission had just disabled it.
    for (QAction* action : {edit, cost, remove, maintenance})
        action->setEnabled(action->isEnabled() && canMutate);
    payDue->setEnabled(payDue->isEnabled() && canMutate && due > 0.009);

    connect(view, &QAction::triggered, this, [this, id] { showAssetDetailsDialog(id); });
    connect(edit, &QAction::triggered, this, [this, id] {
        // Checks the permission again at the click, since the greyed state was worked out when the
        // row was filled. The tab is switched only if the asset could be loaded into the form.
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
        // onDeleteAsset() works on the table's current row, and opening a menu in a cell button
        // does not have to move it. The row is therefore made current first, or another asset
        // could be the one deleted.
        listTable->setCurrentCell(row, 0);
        onDeleteAsset();
    });
    connect(maintenance, &QAction::triggered, this, [this, id] {
        // Switching the tab first builds the maintenance tab if it is new, so the history exists
        // before the entry dialog is started.
        tabs->setCurrentIndex(2);
        onAddMaintenance(id);
    });
    connect(payDue, &QAction::triggered, this, [this, id] { payAssetDueDialog(id); });
    connect(payments, &QAction::triggered, this, [this, id] { viewAssetPayments(id); });
    listTable->setCellWidget(row, 9, button);
    listTable->setRowHeight(row, 46);
}

// Returns the id kept in the first cell of the current row, or 0 when there is no table, no
// current row, no item or no stored id. Callers treat 0 as nothing chosen.
int FixedAssetWidget::currentListAssetId() const
{
    if (!listTable || listTable->currentRow() < 0)
        return 0;
    const QTableWidgetItem* item = listTable->item(listTable->currentRow(), 0);
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

// Tests the branch, the permission and the chosen row before asking the user, so the question
// appears only for an asset that was found. The asset is loaded for its name and code in the
// prompt; the deletion itself goes by id.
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
    // Both are filled by the delete call: code names the asset in the closing message, when its
    // row is already gone from the list, and error holds the text to show on failure.
    QString code;
    QString error;
    if (!DatabaseManager::instance().deleteFixedAsset(assetId, &code, &error)) {
        Dialogs::warning(this, QStringLiteral("Delete failed"), error);
        return;
    }
    // The page is read again before the message opens, so the deleted asset is no longer listed
    // behind it.
    refresh();
    Dialogs::information(this, QStringLiteral("Deleted"),
                         QStringLiteral("Asset %1 was deleted; verified account postings were reversed and the sync "
                                        "tombstone was queued.")
                             .arg(code));
}

// Opens the payments of one asset, looked up by its code. An asset that cannot be loaded gives an
// empty map and so an empty code, and the method ends without a message.
void FixedAssetWidget::viewAssetPayments(int assetId)
{
    if (!requireModuleAction(this, QStringLiteral("fixed_assets"), QStringLiteral("view")))
        return;
    const QVariantMap a = AssetSave::load(DatabaseManager::instance().database(), assetId);
    const QString code = a.value(QStringLiteral("asset_code")).toString();
    if (code.isEmpty())
        return;
    // The callback lets the dialog start a payment of the due. It asks for the edit right
    // separately, because view is enough to open the dialog.
    InvoicePaymentsDialog dialog(QStringLiteral("asset"), code, this, [this, assetId] {
        if (requireModuleAction(this, QStringLiteral("fixed_assets"), QStringLiteral("edit")))
            payAssetDueDialog(assetId);
    });
    Dialogs::exec(&dialog);
    // Runs whenever the dialog closes, as a payment made inside it can change the due shown in the
    // list.
    refresh();
}

// Tells the user why a change is refused, so a caller just returns on false and adds no message of
// its own.
bool FixedAssetWidget::requireAssetWrite()
{
    if (AssetBasics::currentAssetBranch() > 0)
        return true;
    Dialogs::warning(this, QStringLiteral("Branch required"),
                     QStringLiteral("Select an authorized branch. Fixed asset changes are disabled in All Branches "
                                    "mode."));
    return false;
}

// Fills the table and the four cards from one set of rows, so the cards follow the filters: an
// asset outside the chosen dates, category or location counts in none of them.
void FixedAssetWidget::loadReport()
{
    if (!reportTable)
        return;
    reportTable->clearSpans();
    reportTable->setRowCount(0);
    const QDate monthStart(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    const QList<QVariantMap> rows = AssetList::reportRows(
        DatabaseManager::instance().database(), reportFrom->date().toString(QStringLiteral("yyyy-MM-dd")),
        reportTo->date().toString(QStringLiteral("yyyy-MM-dd")),
        reportCategory->currentIndex() > 0 ? ComboKeys::key(reportCategory) : QString(),
        reportLocation->currentIndex() > 0 ? ComboKeys::key(reportLocation) : QString());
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
        // An unreadable purchase date keeps the asset in the total and leaves it out of the month
        // figure. With 500 bought this month and 200 last month, the cards show 700 and 500.
        const QDate bought = QDate::fromString(a.value(QStringLiteral("purchase_date")).toString(), QStringLiteral("yyyy-MM-dd"));
        if (bought.isValid() && bought >= monthStart)
            month += price;
        // The order must match the headers given in buildReportTab(), since the loop below uses
        // the position in this list as the column.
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
    if (!maintHistory)
        return;
    // The rows are dropped before the query, so an empty result leaves an empty table and not the
    // previous history.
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
    // A full result is taken as a sign that older entries may exist. With a limit of 200 and
    // exactly 200 entries the button still shows; the next click raises the limit to 400, 200 rows
    // come back and the button goes.
    maintMore->setVisible(rows.size() >= maintHistoryLimit);
}

// Rounds up, and gives at least one page so that an empty list reads "Page 1 of 1". For 51 assets
// at 25 a page: (51 + 24) / 25 = 3. A page size of 0 or less is replaced by 25, which avoids a
// division by zero.
int FixedAssetWidget::listPageCount() const
{
    const int size = listPageSize > 0 ? listPageSize : 25;
    return qMax(1, (listTotal + size - 1) / size);
}

// Stores the new count and brings listPage back into range, counted from 0. If the single asset on
// the third page of 51 is deleted, 50 remain, two pages are left and listPage goes from 2 to 1, so
// the user sees the last page and not an empty one.
void FixedAssetWidget::updateListPaginationBar(int total)
{
    listTotal = qMax(0, total);
    const int pages = listPageCount();
    listPage = qBound(0, listPage, pages - 1);
    listPageInfoLabel->setText(LanguageManager::currentText(QStringLiteral("Page %1 of %2")).arg(listPage + 1).arg(pages));
    listPagePrev->setEnabled(listPage > 0);
    listPageNext->setEnabled(listPage + 1 < pages);
}

// Goes back to the first page, because a page number from the former result says nothing about the
// new one.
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

// Relies on listTotal from the last load. The button is disabled on the last page too, but the
// test here keeps listPage in range for any other caller.
void FixedAssetWidget::onListPageNext()
{
    if (listPage + 1 >= listPageCount())
        return;
    ++listPage;
    loadList();
}

void FixedAssetWidget::onListPageSizeChanged(int index)
{
    // An index without data, such as -1 for no selection, reads as 0 and falls back to 25.
    const int size = listPageSizeCombo->itemData(index).toInt();
    listPageSize = size > 0 ? size : 25;
    // The offset is page times size, so keeping the page would jump to other rows: page index 2
    // starts at row 51 with 25 a page and at row 201 with 100.
    listPage = 0;
    loadList();
}

// The slot takes no argument, so the date edits and the combos can share it although their signals
// carry different types.
void FixedAssetWidget::onReportFilterChanged()
{
    loadReport();
}
