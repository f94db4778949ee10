#include "pages/expenses/fixedassetwidget.h"

#include "data/assets/assetbasics.h"
#include "data/databasemanager.h"
#include "pages/accounts/accounttablekit.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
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

void tellAssetPartNotAvailable(QWidget* parent, const QString& what)
{
    Dialogs::information(parent, QStringLiteral("Fixed Assets"),
                         QStringLiteral("%1 is not available yet.").arg(what), QMessageBox::Ok);
}

} // namespace

FixedAssetWidget::FixedAssetWidget(QWidget* parent)
    : QWidget(parent)
{
    ensureTables();
    setupUI();
    setStyleSheet(UiStyle::all());
    refresh();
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

    auto* formTab = new QWidget(tabs);
    auto* formLayout = new QVBoxLayout(formTab);
    formLayout->setContentsMargins(16, 16, 16, 16);
    auto* formNote = new QLabel(QStringLiteral("The asset form is not available yet."), formTab);
    formNote->setObjectName(QStringLiteral("assetFormNotAvailable"));
    formNote->setStyleSheet(UiStyle::mutedText());
    formNote->setAlignment(Qt::AlignCenter);
    formLayout->addWidget(formNote, 1);
    tabs->addTab(formTab, QStringLiteral("➕ Add Asset"));
    tabs->addTab(buildListTab(), QStringLiteral("📋 Asset List"));
    tabs->addTab(buildMaintenanceTab(), QStringLiteral("🔧 Maintenance"));
    tabs->addTab(buildReportTab(), QStringLiteral("📊 Asset Report"));
    tabs->setCurrentIndex(1);
    root->addWidget(tabs, 1);

    AccountTableKit::compactFields(this);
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
    const QStringList categories = AssetBasics::categories(DatabaseManager::instance().database());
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
    connect(add, &QPushButton::clicked, this,
            [this] { tellAssetPartNotAvailable(this, QStringLiteral("Recording maintenance")); });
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
    }
    const QStringList categories = AssetBasics::categories(DatabaseManager::instance().database());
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
    connect(exportButton, &QPushButton::clicked, this,
            [this] { tellAssetPartNotAvailable(this, QStringLiteral("Exporting the asset report")); });
    connect(printButton, &QPushButton::clicked, this,
            [this] { tellAssetPartNotAvailable(this, QStringLiteral("Printing the asset report")); });
    return page;
}

void FixedAssetWidget::refresh()
{
    ensureTables();
    loadList();
    loadReport();
    loadMaintenanceHistory(0);
}

// The rows of the list, the maintenance history and the report come with their own
// change; until then the tables say so and the pager stays on one empty page.
void FixedAssetWidget::loadList()
{
    AccountTableKit::showEmpty(listTable, QStringLiteral("The asset list is not available yet."));
    updateListPaginationBar(0);
}

void FixedAssetWidget::loadReport()
{
    AccountTableKit::showEmpty(reportTable, QStringLiteral("The asset report is not available yet."));
}

void FixedAssetWidget::loadMaintenanceHistory(int assetId)
{
    Q_UNUSED(assetId)
    AccountTableKit::showEmpty(maintHistory, QStringLiteral("The maintenance history is not available yet."));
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
