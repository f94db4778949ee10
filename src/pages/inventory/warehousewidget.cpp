/*
 * Runs the warehouse page: a list of warehouses beside their stock, with a stock transfer form as
 * the second page of the same stack. The stock table is driven by a remembered warehouse, view,
 * search text and page number; showStock sets them and loadStockPage reads one page from them, so
 * searching, filtering, selecting and paging share one path. Adding, editing and deleting go
 * through a permission check, a dialog and DatabaseManager, and end in a reload of the list. That
 * reload also rebuilds the filter and transfer boxes and loses the selection, so an id needed
 * afterwards has to be taken before it.
 */
#include "pages/inventory/warehousewidget.h"

#include "data/databasemanager.h"
#include "data/settings/quantitytext.h"
#include "data/stock/stockpagereads.h"
#include "pages/inventory/warehouselook.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"
#include "ui/permissionguard.h"

#include <QCheckBox>
#include <QCompleter>
#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QStandardItemModel>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

WarehouseWidget::WarehouseWidget(QWidget* parent)
    : QWidget(parent)
{
    // The page's sheet before its widgets, so each is styled once as it is made.
    applyStyles();
    setupUI();
    // The first load reads the search boxes and writes to the tables, labels and timers that
    // setupUI creates, so it cannot come earlier.
    refresh();
}

WarehouseWidget::~WarehouseWidget() = default;

// Builds the list page and the transfer page, then applies the permission gates, and connects the
// signals last. While the widgets get their first contents no handler is attached: the first entry
// added to the filter box changes its index, and with the connection already made that would start
// a stock read before the stock table exists.
void WarehouseWidget::setupUI()
{
    using namespace WarehouseLook;
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(16);
    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    // The page is made in its place, each container before what goes in it, so each widget
    // is styled once as it is made.
    auto* title = new QLabel(QStringLiteral("Warehouse Management"), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    auto* subtitle = new QLabel(
        QStringLiteral("Manage warehouses, monitor stock levels and transfer inventory between locations"), this);
    subtitle->setObjectName(QStringLiteral("pageSubtitle"));
    header->addWidget(title);
    header->addWidget(subtitle);
    root->addLayout(header);

    stack = new QStackedWidget(this);
    root->addWidget(stack, 1);

    // ---- List page -----------------------------------------------------------------
    listPage = new QWidget(stack);
    auto* listLayout = new QHBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(16);

    QFrame* left = makeCard(QStringLiteral("card"), listPage);
    // The list card stays between 360 and 460 pixels wide. The stock card is added with a stretch
    // of 1, so extra window width goes there.
    left->setMinimumWidth(360);
    left->setMaximumWidth(460);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(16, 16, 16, 16);
    leftLayout->setSpacing(12);
    auto* leftTitle = new QHBoxLayout;
    auto* whTitle = new QLabel(QStringLiteral("Warehouses"));
    whTitle->setObjectName(QStringLiteral("sectionTitle"));
    lblWhCount = new QLabel(QStringLiteral("0"));
    lblWhCount->setObjectName(QStringLiteral("badge"));
    btnAddWh = new QPushButton(QStringLiteral("+  Add Warehouse"));
    setVariant(btnAddWh, "primary");
    leftTitle->addWidget(whTitle);
    leftTitle->addWidget(lblWhCount);
    leftTitle->addStretch();
    leftTitle->addWidget(btnAddWh);
    // The title row belongs to no widget until this call. Adding it to the card's layout is what
    // makes the card the parent of the label, badge and button made above without one.
    leftLayout->addLayout(leftTitle);
    searchWarehouse = new QLineEdit;
    searchWarehouse->setPlaceholderText(QStringLiteral("\U0001F50D  Search by name or code..."));
    searchWarehouse->setClearButtonEnabled(true);
    leftLayout->addWidget(searchWarehouse);
    tblWarehouses = new QTableWidget(0, 3);
    tblWarehouses->setObjectName(QStringLiteral("warehouseTable"));
    tblWarehouses->setHorizontalHeaderLabels({QStringLiteral("Code"), QStringLiteral("Name"), QStringLiteral("Type")});
    styleTable(tblWarehouses, true);
    tblWarehouses->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tblWarehouses->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    tblWarehouses->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    leftLayout->addWidget(tblWarehouses, 1);
    auto* editRow = new QHBoxLayout;
    editRow->setSpacing(8);
    btnEditWh = new QPushButton(QStringLiteral("\u270E  Edit"));
    setVariant(btnEditWh, "ghost");
    btnDeleteWh = new QPushButton(QStringLiteral("\U0001F5D1  Delete"));
    setVariant(btnDeleteWh, "danger");
    // Edit and Delete act on the selected row, so they start disabled; onWarehouseSelected turns
    // them on once a row with an id is chosen.
    btnEditWh->setEnabled(false);
    btnDeleteWh->setEnabled(false);
    editRow->addWidget(btnEditWh);
    editRow->addWidget(btnDeleteWh);
    editRow->addStretch();
    leftLayout->addLayout(editRow);
    auto* transferRow = new QHBoxLayout;
    transferRow->setSpacing(8);
    btnTransfer = new QPushButton(QStringLiteral("\u21C4  Stock Transfer"));
    setVariant(btnTransfer, "success");
    btnHistory = new QPushButton(QStringLiteral("\U0001F558  Transfer History"));
    setVariant(btnHistory, "ghost");
    transferRow->addWidget(btnTransfer, 1);
    transferRow->addWidget(btnHistory, 1);
    leftLayout->addLayout(transferRow);
    listLayout->addWidget(left);

    QFrame* right = makeCard(QStringLiteral("card"), listPage);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(20, 18, 20, 18);
    rightLayout->setSpacing(12);
    lblWhName = new QLabel(QStringLiteral("Select a warehouse"));
    lblWhName->setObjectName(QStringLiteral("whName"));
    // The name and address are typed by users. As plain text, a name such as "<b>North</b>"
    // appears exactly as typed, where QLabel's default would detect it as markup and format it.
    lblWhName->setTextFormat(Qt::PlainText);
    lblWhAddress = new QLabel;
    lblWhAddress->setObjectName(QStringLiteral("whAddress"));
    lblWhAddress->setTextFormat(Qt::PlainText);
    lblWhAddress->setWordWrap(true);
    rightLayout->addWidget(lblWhName);
    rightLayout->addWidget(lblWhAddress);
    auto* stats = new QHBoxLayout;
    stats->setSpacing(12);
    // These structs end with the function, but they hold just pointers. The frames belong to the
    // stock card, and the value labels are kept in members for loadWarehouseDetails to fill.
    const Stat products = makeStat(QStringLiteral("Products"), QString::fromLatin1(kPrimary), right);
    const Stat qty = makeStat(QStringLiteral("Total Qty"), QString::fromLatin1(kPurple), right);
    const Stat value = makeStat(QStringLiteral("Stock Value"), QString::fromLatin1(kSuccess), right);
    lblProductCount = products.value;
    lblTotalQty = qty.value;
    lblTotalValue = value.value;
    // makeStat gives the three value labels the same object name, so this property is what tells
    // them apart.
    lblProductCount->setProperty("stat", QStringLiteral("products"));
    lblTotalQty->setProperty("stat", QStringLiteral("qty"));
    lblTotalValue->setProperty("stat", QStringLiteral("value"));
    stats->addWidget(products.frame, 1);
    stats->addWidget(qty.frame, 1);
    stats->addWidget(value.frame, 1);
    rightLayout->addLayout(stats);
    auto* stockTitle = new QLabel(QStringLiteral("Stock Overview"));
    stockTitle->setObjectName(QStringLiteral("sectionTitle"));
    rightLayout->addWidget(stockTitle);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    searchStock = new QLineEdit;
    searchStock->setObjectName(QStringLiteral("searchStock"));
    searchStock->setPlaceholderText(QStringLiteral("\U0001F50D  Search product or SKU..."));
    searchStock->setClearButtonEnabled(true);
    comboFilterWh = new QComboBox;
    comboFilterWh->setObjectName(QStringLiteral("comboFilterWh"));
    comboFilterWh->setMinimumWidth(180);
    // Data value 0 means no limit to one warehouse. onSearchStock passes it straight on as the
    // warehouse id, so the entry must keep it; loadWarehouses adds the same entry after clearing
    // the box.
    comboFilterWh->addItem(QStringLiteral("All Warehouses"), 0);
    auto* btnLow = new QPushButton(QStringLiteral("\u26A0  Low Stock"));
    btnLow->setObjectName(QStringLiteral("btnLowStock"));
    setVariant(btnLow, "warning");
    auto* btnOut = new QPushButton(QStringLiteral("\u26D4  Out of Stock"));
    btnOut->setObjectName(QStringLiteral("btnOutOfStock"));
    setVariant(btnOut, "danger");
    bar->addWidget(searchStock, 1);
    bar->addWidget(comboFilterWh);
    bar->addWidget(btnLow);
    bar->addWidget(btnOut);
    rightLayout->addLayout(bar);
    tblStock = new QTableWidget(0, 6);
    tblStock->setObjectName(QStringLiteral("stockTable"));
    tblStock->setHorizontalHeaderLabels({QStringLiteral("Product"), QStringLiteral("SKU"), QStringLiteral("Warehouse"),
                                         QStringLiteral("Qty"), QStringLiteral("Unit Cost"), QStringLiteral("Value")});
    styleTable(tblStock, true);
    // This form of the call sets the mode of all six columns, so it has to come before the calls
    // for columns 0 and 2, whose stretch it would otherwise undo.
    tblStock->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tblStock->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The warehouse's name shares the room the figures leave with the product's, so a long
    // one never pushes the list sideways.
    tblStock->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    rightLayout->addWidget(tblStock, 1);
    // The stock of a large shop is read a page at a time.
    auto* pager = new QHBoxLayout;
    pager->setSpacing(8);
    lblStockPage = new QLabel;
    lblStockPage->setObjectName(QStringLiteral("stockPageInfo"));
    btnStockPrev = new QPushButton(QStringLiteral("\u2039  Previous"));
    btnStockPrev->setObjectName(QStringLiteral("btnStockPrev"));
    btnStockNext = new QPushButton(QStringLiteral("Next  \u203A"));
    btnStockNext->setObjectName(QStringLiteral("btnStockNext"));
    setVariant(btnStockPrev, "ghost");
    setVariant(btnStockNext, "ghost");
    pager->addWidget(lblStockPage);
    pager->addStretch();
    pager->addWidget(btnStockPrev);
    pager->addWidget(btnStockNext);
    rightLayout->addLayout(pager);
    listLayout->addWidget(right, 1);
    stack->addWidget(listPage);

    // ---- Transfer page ---------------------------------------------------------------
    transferPage = new QWidget(stack);
    auto* transferOuter = new QVBoxLayout(transferPage);
    transferOuter->setContentsMargins(0, 0, 0, 0);
    // On a short window the form scrolls rather than squeezing its lines table away.
    // The scroll area's and the body's rules are in the page's sheet (applyStyles).
    auto* transferScroll = new QScrollArea(transferPage);
    transferScroll->setObjectName(QStringLiteral("transferScroll"));
    transferScroll->setWidgetResizable(true);
    transferScroll->setFrameShape(QFrame::NoFrame);
    // The viewport would paint its own background over the page. With this off, and the
    // transparent rules added in applyStyles, the page colour shows around the card.
    transferScroll->viewport()->setAutoFillBackground(false);
    auto* transferBody = new QWidget(transferScroll->viewport());
    transferBody->setObjectName(QStringLiteral("transferBody"));
    auto* bodyLayout = new QVBoxLayout(transferBody);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    QFrame* card = makeCard(QStringLiteral("card"), transferBody);
    bodyLayout->addWidget(card);
    transferScroll->setWidget(transferBody);
    transferOuter->addWidget(transferScroll);
    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(24, 20, 24, 20);
    form->setSpacing(14);
    auto* head = new QHBoxLayout;
    auto* btnBack = new QPushButton(QStringLiteral("\u2190  Back"));
    setVariant(btnBack, "ghost");
    auto* transferTitle = new QLabel(QStringLiteral("Stock Transfer"));
    transferTitle->setObjectName(QStringLiteral("whName"));
    head->addWidget(btnBack);
    head->addSpacing(8);
    head->addWidget(transferTitle);
    head->addStretch();
    form->addLayout(head);
    auto* separator = new QFrame;
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFixedHeight(1);
    form->addWidget(separator);
    auto* fields = new QFormLayout;
    fields->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fields->setHorizontalSpacing(20);
    fields->setVerticalSpacing(12);
    comboFrom = new QComboBox;
    comboFrom->setObjectName(QStringLiteral("comboFrom"));
    comboTo = new QComboBox;
    comboTo->setObjectName(QStringLiteral("comboTo"));
    dateTransfer = new QDateEdit(QDate::currentDate());
    dateTransfer->setCalendarPopup(true);
    dateTransfer->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    editNotes = new QTextEdit;
    editNotes->setObjectName(QStringLiteral("editNotes"));
    // Pasted text loses its formatting, so the notes hold plain text.
    editNotes->setAcceptRichText(false);
    editNotes->setPlaceholderText(QStringLiteral("Optional notes about this transfer..."));
    editNotes->setMaximumHeight(70);
    fields->addRow(QStringLiteral("From Warehouse *"), comboFrom);
    fields->addRow(QStringLiteral("To Warehouse *"), comboTo);
    fields->addRow(QStringLiteral("Date"), dateTransfer);
    fields->addRow(QStringLiteral("Notes"), editNotes);
    form->addLayout(fields);
    auto* itemsTitle = new QLabel(QStringLiteral("Items to Transfer"));
    itemsTitle->setObjectName(QStringLiteral("sectionTitle"));
    form->addWidget(itemsTitle);
    auto* lineRow = new QHBoxLayout;
    lineRow->setSpacing(10);
    comboProduct = new QComboBox;
    comboProduct->setObjectName(QStringLiteral("comboProduct"));
    comboProduct->setEditable(true);
    // Pressing Enter in an editable box normally adds the typed text as an entry. Here the entries
    // carry product data in their roles, and an entry made from typed text would have none.
    comboProduct->setInsertPolicy(QComboBox::NoInsert);
    // An editable combo box brings its own completer, which searches the entries already in the
    // box. It is removed so that it does not compete with m_productCompleter, set up below.
    comboProduct->setCompleter(nullptr);
    comboProduct->setMinimumWidth(280);
    spinQty = new QDoubleSpinBox;
    spinQty->setObjectName(QStringLiteral("spinQty"));
    // The minimum of 0.001 goes with three decimals: a thousandth of a unit can be entered, while
    // zero and negative amounts cannot.
    spinQty->setRange(0.001, 999999);
    spinQty->setDecimals(3);
    spinQty->setValue(1);
    spinQty->setMinimumWidth(120);
    spinQty->setButtonSymbols(QAbstractSpinBox::NoButtons);
    btnAddLine = new QPushButton(QStringLiteral("+  Add Line"));
    setVariant(btnAddLine, "primary");
    lineRow->addWidget(new QLabel(QStringLiteral("Product")));
    lineRow->addWidget(comboProduct, 1);
    lineRow->addWidget(new QLabel(QStringLiteral("Qty")));
    lineRow->addWidget(spinQty);
    lineRow->addWidget(btnAddLine);
    form->addLayout(lineRow);
    tblTransferLines = new QTableWidget(0, 4);
    tblTransferLines->setObjectName(QStringLiteral("transferLines"));
    tblTransferLines->setHorizontalHeaderLabels(
        {QStringLiteral("Product"), QStringLiteral("SKU"), QStringLiteral("Qty"), QString()});
    styleTable(tblTransferLines, false);
    tblTransferLines->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    tblTransferLines->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    tblTransferLines->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    tblTransferLines->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Fixed);
    tblTransferLines->setColumnWidth(3, 56);
    // The minimum height gives the form a size it will not shrink below, and that is what makes
    // the scroll area scroll on a short window.
    tblTransferLines->setMinimumHeight(220);
    form->addWidget(tblTransferLines, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    btnCancelTransfer = new QPushButton(QStringLiteral("Cancel"));
    setVariant(btnCancelTransfer, "ghost");
    btnSaveTransfer = new QPushButton(QStringLiteral("\u2713  Transfer Stock"));
    setVariant(btnSaveTransfer, "success");
    btnSaveTransfer->setMinimumHeight(40);
    buttons->addWidget(btnCancelTransfer);
    buttons->addWidget(btnSaveTransfer);
    form->addLayout(buttons);
    stack->addWidget(transferPage);

    // ---- Permissions and connections -----------------------------------------------
    gateWidget(btnAddWh, QStringLiteral("inventory"), QStringLiteral("create"));
    gateWidget(btnDeleteWh, QStringLiteral("inventory"), QStringLiteral("delete"));
    gateWidget(btnSaveTransfer, QStringLiteral("inventory"), QStringLiteral("create"));
    gateWidget(btnHistory, QStringLiteral("inventory"), QStringLiteral("view"));

    // Single-shot timers that restart on a keystroke: typing five letters with less than 250
    // milliseconds between them leads to one read, 250 milliseconds after the last letter, not
    // five.
    m_stockSearchTimer = new QTimer(this);
    m_stockSearchTimer->setSingleShot(true);
    m_stockSearchTimer->setInterval(250);
    m_productTimer = new QTimer(this);
    m_productTimer->setSingleShot(true);
    m_productTimer->setInterval(250);
    m_productModel = new QStandardItemModel(this);
    m_productCompleter = new QCompleter(m_productModel, this);
    // The popup lists the model's rows as they stand, without comparing them with the typed text,
    // so the model has to hold nothing but the matches of the current search.
    m_productCompleter->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    // Attached with setWidget and not handed to the line edit, the completer knows where to place
    // its popup and which keys to watch, but typing alone does not open it; code has to ask for
    // it.
    m_productCompleter->setWidget(comboProduct->lineEdit());

    connect(btnAddWh, &QPushButton::clicked, this, &WarehouseWidget::onAddWarehouse);
    connect(btnEditWh, &QPushButton::clicked, this, &WarehouseWidget::onEditWarehouse);
    connect(btnDeleteWh, &QPushButton::clicked, this, &WarehouseWidget::onDeleteWarehouse);
    connect(tblWarehouses, &QTableWidget::itemSelectionChanged, this, &WarehouseWidget::onWarehouseSelected);
    // The warehouse list is read and filtered again at once on each change of the text, whereas
    // the stock search below waits for its timer.
    connect(searchWarehouse, &QLineEdit::textChanged, this, &WarehouseWidget::loadWarehouses);
    connect(searchStock, &QLineEdit::textChanged, m_stockSearchTimer, qOverload<>(&QTimer::start));
    connect(m_stockSearchTimer, &QTimer::timeout, this, &WarehouseWidget::onSearchStock);
    // A new choice in the filter box needs no typing pause, so it goes directly to the handler the
    // timer also uses.
    connect(comboFilterWh, &QComboBox::currentIndexChanged, this, &WarehouseWidget::onSearchStock);
    connect(btnLow, &QPushButton::clicked, this, &WarehouseWidget::onShowLowStock);
    connect(btnOut, &QPushButton::clicked, this, &WarehouseWidget::onShowOutOfStock);
    // Paging changes the page number alone; the warehouse, view and search text remembered by
    // showStock still apply. The test keeps the page number from going below zero, whatever state
    // the button is in.
    connect(btnStockPrev, &QPushButton::clicked, this, [this] {
        if (m_stockPage > 0) {
            --m_stockPage;
            loadStockPage();
        }
    });
    connect(btnStockNext, &QPushButton::clicked, this, [this] {
        // m_stockHasMore comes from the latest read, so the page number advances only when that
        // read found a row beyond the page shown.
        if (m_stockHasMore) {
            ++m_stockPage;
            loadStockPage();
        }
    });
    connect(btnTransfer, &QPushButton::clicked, this, &WarehouseWidget::onNewTransfer);
    connect(btnHistory, &QPushButton::clicked, this, &WarehouseWidget::onTransferHistory);
    connect(btnSaveTransfer, &QPushButton::clicked, this, &WarehouseWidget::onSaveTransfer);
    connect(btnAddLine, &QPushButton::clicked, this, &WarehouseWidget::addTransferLine);
    connect(btnBack, &QPushButton::clicked, this, [this] { stack->setCurrentWidget(listPage); });
    connect(btnCancelTransfer, &QPushButton::clicked, this, [this] { stack->setCurrentWidget(listPage); });
    // textEdited reports typing by the user and not text set by code, so putting the chosen
    // product into the box does not start another search.
    connect(comboProduct->lineEdit(), &QLineEdit::textEdited, m_productTimer, qOverload<>(&QTimer::start));
    connect(m_productTimer, &QTimer::timeout, this, [this] { fillProductChoices(comboProduct->currentText()); });
    connect(m_productCompleter, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) {
                // The chosen match becomes the product's entry, with the other matches
                // of that search offered in the drop-down.
                const QSignalBlocker block(comboProduct);
                comboProduct->clear();
                // Entries are copied in model order, so the popup's row number is also the entry's
                // index in the box: choosing the third match selects index 2.
                for (int r = 0; r < m_productModel->rowCount(); ++r) {
                    const QStandardItem* it = m_productModel->item(r);
                    comboProduct->addItem(it->text(), it->data(Qt::UserRole));
                    // addItem accepts one data value, stored under Qt::UserRole. The second needs
                    // its own call, and r is the right index because the box was emptied before
                    // the loop.
                    comboProduct->setItemData(r, it->data(Qt::UserRole + 1), Qt::UserRole + 1);
                }
                comboProduct->setCurrentIndex(index.row());
            });
}

void WarehouseWidget::applyStyles()
{
    // The whole sheet goes in with one call, because a second setStyleSheet on the same widget
    // would replace the first. Being set on the page, it also reaches its child widgets and the
    // dialogs opened with the page as parent.
    setStyleSheet(WarehouseLook::pageStyleSheet()
                  + QStringLiteral("QScrollArea#transferScroll { background:transparent; }"
                                   "QWidget#transferBody { background:transparent; }"));
}

void WarehouseWidget::refresh()
{
    loadWarehouses();
    // Id 0 asks for the stock of all warehouses, which agrees with the filter box, just reset to
    // "All Warehouses" by loadWarehouses.
    loadStockTable(0);
}

void WarehouseWidget::onRefreshWarehouses()
{
    refresh();
}

// Reads the warehouses again and rebuilds what depends on them: the list, its badge, the stock
// filter and the two transfer boxes. Inactive warehouses stay in the list, greyed and with a
// tooltip, but are left out of the three boxes. The stock table and the details card are not
// touched, so a caller that needs them updated has to load them itself.
void WarehouseWidget::loadWarehouses()
{
    using namespace WarehouseLook;
    m_warehouses = DatabaseManager::instance().getAllWarehouses(false);
    const QString search = searchWarehouse->text().trimmed();
    tblWarehouses->setRowCount(0);
    // The block lasts until the function returns. Without it, clearing and refilling the filter
    // box would run onSearchStock and read the stock again in the middle of the rebuild. The box
    // ends on its first entry, whatever was chosen before.
    const QSignalBlocker block(comboFilterWh);
    comboFilterWh->clear();
    comboFilterWh->addItem(QStringLiteral("All Warehouses"), 0);
    for (const QVariantMap& w : std::as_const(m_warehouses)) {
        const QString code = w.value(QStringLiteral("code")).toString();
        const QString name = w.value(QStringLiteral("name")).toString();
        // A warehouse stays when the search text occurs anywhere in its name or its code, ignoring
        // case: "wh-0" finds the code WH-01. An empty search keeps them all.
        if (!search.isEmpty() && !name.contains(search, Qt::CaseInsensitive)
            && !code.contains(search, Qt::CaseInsensitive))
            continue;
        const int id = w.value(QStringLiteral("id")).toInt();
        const bool active = w.value(QStringLiteral("is_active")).toInt() != 0;
        const bool main = w.value(QStringLiteral("is_main")).toInt() != 0;
        const int row = tblWarehouses->rowCount();
        tblWarehouses->insertRow(row);
        auto* codeItem = new QTableWidgetItem(code);
        QFont bold = codeItem->font();
        bold.setBold(true);
        codeItem->setFont(bold);
        codeItem->setForeground(QColor(QStringLiteral("#475569")));
        // The id travels with the code cell in column 0, the one place currentWarehouseId looks
        // for it.
        codeItem->setData(Qt::UserRole, id);
        auto* nameItem = new QTableWidgetItem(name);
        if (!active) {
            nameItem->setForeground(QColor(QStringLiteral("#94a3b8")));
            nameItem->setToolTip(QStringLiteral("Inactive warehouse"));
        }
        auto* typeItem = new QTableWidgetItem(main ? QStringLiteral("\u2605 Main Store") : QStringLiteral("Warehouse"));
        if (main) {
            typeItem->setFont(bold);
            typeItem->setForeground(QColor(QString::fromLatin1(kPrimary)));
        } else {
            typeItem->setForeground(QColor(QStringLiteral("#64748b")));
        }
        tblWarehouses->setItem(row, 0, codeItem);
        tblWarehouses->setItem(row, 1, nameItem);
        tblWarehouses->setItem(row, 2, typeItem);
        // This sits inside the filtered loop, so a search narrows the filter box along with the
        // list. The transfer boxes are filled by a separate loop that ignores the search.
        if (active)
            comboFilterWh->addItem(name, id);
    }
    // The badge counts the rows shown after the search, inactive warehouses included.
    lblWhCount->setText(QString::number(tblWarehouses->rowCount()));

    // Rebuilding drops whatever was chosen in the two transfer boxes; their entries pair "Name
    // (Code)" with the warehouse id.
    comboFrom->clear();
    comboTo->clear();
    for (const QVariantMap& w : std::as_const(m_warehouses)) {
        if (w.value(QStringLiteral("is_active")).toInt() == 0)
            continue;
        const QString text = QStringLiteral("%1 (%2)").arg(w.value(QStringLiteral("name")).toString(),
                                                            w.value(QStringLiteral("code")).toString());
        comboFrom->addItem(text, w.value(QStringLiteral("id")).toInt());
        comboTo->addItem(text, w.value(QStringLiteral("id")).toInt());
    }
    // The source box rests on the first entry, so moving the target to the second makes the two
    // differ from the start. With one active warehouse there is no second entry, and both show the
    // same one.
    if (comboTo->count() > 1)
        comboTo->setCurrentIndex(1);
    // The rebuilt list has no selection any more.
    btnEditWh->setEnabled(false);
    btnDeleteWh->setEnabled(false);
}

// Fills the card for one warehouse and then loads its stock. Selecting a row comes through here,
// and so does a saved edit, which passes the id it kept because the reload has cleared the
// selection.
void WarehouseWidget::loadWarehouseDetails(int id)
{
    const QVariantMap d = DatabaseManager::instance().getWarehouseDetails(id);
    // An empty record puts the card back to its starting texts and returns before the stock table
    // is read again.
    if (d.isEmpty()) {
        lblWhName->setText(QStringLiteral("Select a warehouse"));
        lblWhAddress->clear();
        lblProductCount->setText(QStringLiteral("0"));
        lblTotalQty->setText(QStringLiteral("0"));
        lblTotalValue->setText(QStringLiteral("0"));
        return;
    }
    QString name = d.value(QStringLiteral("name")).toString();
    if (d.value(QStringLiteral("is_main")).toInt() != 0)
        name += QStringLiteral("  \u2605 Main Store");
    lblWhName->setText(name);
    const QString address = d.value(QStringLiteral("address")).toString();
    lblWhAddress->setText(address.isEmpty() ? QStringLiteral("No address provided")
                                            : QStringLiteral("\U0001F4CD  ") + address);
    lblProductCount->setText(QString::number(d.value(QStringLiteral("product_count")).toInt()));
    QList<QuantityText::UnitQuantity> byUnit;
    // Quantities arrive as one entry per unit, since cartons and kilograms cannot be added
    // together. A key absent from an entry reads as 0 or as empty text.
    for (const QVariant& v : d.value(QStringLiteral("qty_by_unit")).toList()) {
        const QVariantMap u = v.toMap();
        byUnit.append({u.value(QStringLiteral("qty")).toDouble(), u.value(QStringLiteral("unit")).toString(),
                       u.value(QStringLiteral("conversion_rate")).toDouble(),
                       u.value(QStringLiteral("secondary_unit")).toString()});
    }
    // Several units stand one under the other in a smaller type, so a large shop's
    // cartons and kilograms both fit the card.
    const QString total = QuantityText::unitTotals(byUnit);
    const QString apart = QStringLiteral(" \u00B7 ");
    const bool several = total.contains(apart);
    // replace changes the string it is called on, so it works on a copy; the tooltip still gets
    // the total on one line.
    lblTotalQty->setText(several ? QString(total).replace(apart, QStringLiteral("\n")) : total);
    lblTotalQty->setToolTip(total);
    // The sheet's statValue[several="true"] rule takes effect only after a new polish, which is
    // skipped when the state has not changed. Before the first call the property is unset and
    // reads as false.
    if (lblTotalQty->property("several").toBool() != several) {
        lblTotalQty->setProperty("several", several);
        lblTotalQty->style()->unpolish(lblTotalQty);
        lblTotalQty->style()->polish(lblTotalQty);
    }
    lblTotalValue->setText(WarehouseLook::fmt(d.value(QStringLiteral("total_value")).toDouble(), 2));
    // The stock is loaded by id directly, with the text in the stock search box applied, and the
    // filter box is left as it stands.
    loadStockTable(id);
}

void WarehouseWidget::loadStockTable(int warehouseId)
{
    showStock(warehouseId, StockView::All, true);
}

// The common entry for a new stock listing: it records what to show, goes back to the first page
// and reads. loadStockPage works from these members and not from the widgets, so later page
// changes repeat the same query.
void WarehouseWidget::showStock(int warehouseId, StockView view, bool applySearch)
{
    // A search still waiting on its timer would run onSearchStock after this and put the full
    // listing in place of the one asked for, for instance when Low Stock is clicked within 250
    // milliseconds of typing.
    m_stockSearchTimer->stop();
    m_stockWarehouse = warehouseId;
    m_stockView = view;
    // The low and out-of-stock views pass false, so text left in the search box does not narrow
    // them. Saving the text here also means that a search being typed does not alter the pages of
    // the current listing.
    m_stockSearch = applySearch ? searchStock->text().trimmed() : QString();
    // A page number from the previous listing could lie beyond the end of a shorter one and show
    // nothing.
    m_stockPage = 0;
    loadStockPage();
}

void WarehouseWidget::loadStockPage()
{
    StockPageReads::StockQuery query;
    query.warehouseId = m_stockWarehouse;
    query.search = m_stockSearch;
    // Translates the page's own view type into the reader's; a view other than the two named reads
    // as All.
    query.view = m_stockView == StockView::LowStock     ? StockPageReads::StockView::LowStock
                 : m_stockView == StockView::OutOfStock ? StockPageReads::StockView::OutOfStock
                                                        : StockPageReads::StockView::All;
    // One row more than a page tells whether another page follows.
    QList<QVariantMap> rows =
        StockPageReads::warehouseStock(query, kStockPageSize + 1, m_stockPage * kStockPageSize);
    // The extra row is proof of a next page and is then dropped, since it will be that page's
    // first row. If a page held 100 rows, page index 2 would ask for 101 rows from offset 200;
    // getting 101 means there is more, getting 100 or fewer means this is the last page.
    m_stockHasMore = rows.size() > kStockPageSize;
    if (m_stockHasMore)
        rows.resize(kStockPageSize);
    fillStockTable(rows, m_stockView == StockView::OutOfStock);
    // Pages count from 0 but the label counts rows from 1. With 100 rows to a page, index 1 and 40
    // rows read, it shows rows 101 to 140. The total number of rows is not known here, so the
    // label does not give it.
    const int first = m_stockPage * kStockPageSize;
    lblStockPage->setText(rows.isEmpty() ? QStringLiteral("No rows")
                                         : QStringLiteral("Rows %1\u2013%2").arg(first + 1).arg(first + rows.size()));
    btnStockPrev->setEnabled(m_stockPage > 0);
    btnStockNext->setEnabled(m_stockHasMore);
}

// Replaces the table's contents with one page of rows. With `outOfStock` set, the figures are
// fixed texts and the quantity, cost and value in the row are not read.
void WarehouseWidget::fillStockTable(const QList<QVariantMap>& rows, bool outOfStock)
{
    using namespace WarehouseLook;
    // With sorting on, setting a cell can move its row at once, and the cells set after it would
    // land in another product's row.
    tblStock->setSortingEnabled(false);
    // Going through zero rows removes the old cells first, so none of them survives into the new
    // page.
    tblStock->setRowCount(0);
    tblStock->setRowCount(int(rows.size()));
    const QColor grey(QStringLiteral("#94a3b8"));
    for (int row = 0; row < rows.size(); ++row) {
        const QVariantMap& r = rows.at(row);
        auto* name = new QTableWidgetItem(r.value(QStringLiteral("name")).toString());
        // A name longer than its column reads whole on hover.
        name->setToolTip(name->text());
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        auto* sku = new QTableWidgetItem(r.value(QStringLiteral("sku")).toString());
        sku->setForeground(QColor(QStringLiteral("#64748b")));
        tblStock->setItem(row, 0, name);
        tblStock->setItem(row, 1, sku);
        tblStock->setItem(row, 2, new QTableWidgetItem(r.value(QStringLiteral("warehouse_name")).toString()));
        if (outOfStock) {
            // Quantity and value are written as 0.00 and the cost as a dash, with the red, bold
            // quantity as the one figure that stands out.
            tblStock->setItem(row, 3, numItem(fmt(0, 2), QColor(QString::fromLatin1(kDanger)), true));
            tblStock->setItem(row, 4, numItem(QStringLiteral("-"), grey, false));
            tblStock->setItem(row, 5, numItem(fmt(0, 2), grey, false));
            continue;
        }
        const double qty = r.value(QStringLiteral("qty")).toDouble();
        // Left invalid for quantities above 5, which tells numItem to set no colour. Zero or less
        // is red and anything above zero up to 5 is amber, both in bold: 5 is amber and bold, 5.5
        // is plain.
        QColor colour;
        if (qty <= 0)
            colour = QColor(QString::fromLatin1(kDanger));
        else if (qty <= 5)
            colour = QColor(QString::fromLatin1(kWarning));
        // The quantity to the last gram, in the product's units (5 ctn 7 pcs).
        tblStock->setItem(row, 3,
                          numItem(UiStyle::stockQty(qty, r.value(QStringLiteral("unit_short")).toString(),
                                                    r.value(QStringLiteral("conversion_rate")).toDouble(),
                                                    r.value(QStringLiteral("secondary_unit_short")).toString()),
                                  colour, qty <= 5));
        tblStock->setItem(row, 4, numItem(fmt(r.value(QStringLiteral("unit_cost")).toDouble(), 2), QColor(), false));
        // The value is taken from the row as read, not multiplied here from the quantity and the
        // cost beside it.
        tblStock->setItem(row, 5, numItem(fmt(r.value(QStringLiteral("stock_value")).toDouble(), 2),
                                          QColor(QStringLiteral("#0f172a")), true));
    }
}

// Returns 0 when no row is selected, and callers test for an id above zero. A selected row yields
// several cells, so the first gives the row and the code cell in column 0 gives the id.
int WarehouseWidget::currentWarehouseId() const
{
    const QList<QTableWidgetItem*> selected = tblWarehouses->selectedItems();
    if (selected.isEmpty())
        return 0;
    const QTableWidgetItem* code = tblWarehouses->item(selected.first()->row(), 0);
    return code ? code->data(Qt::UserRole).toInt() : 0;
}

void WarehouseWidget::onWarehouseSelected()
{
    // This also runs when the selection disappears. The id is then 0, which disables the two
    // buttons and leaves the details and the stock on screen.
    const int id = currentWarehouseId();
    btnEditWh->setEnabled(id > 0);
    btnDeleteWh->setEnabled(id > 0);
    if (id > 0)
        loadWarehouseDetails(id);
}

void WarehouseWidget::onSearchStock()
{
    // Reached from the search timer and from the filter box. It takes the warehouse from the box,
    // not from the selected row, and goes back to the full view even if low or out-of-stock rows
    // were showing.
    loadStockTable(comboFilterWh->currentData().toInt());
}

void WarehouseWidget::onShowLowStock()
{
    // The row selected in the list comes before the filter box. If neither names a warehouse the
    // id stays 0, and the low stock of all warehouses is shown.
    int id = currentWarehouseId();
    if (id <= 0)
        id = comboFilterWh->currentData().toInt();
    showStock(id, StockView::LowStock, false);
}

void WarehouseWidget::onShowOutOfStock()
{
    int id = currentWarehouseId();
    if (id <= 0)
        id = comboFilterWh->currentData().toInt();
    // Unlike the low stock view, this one needs a particular warehouse, so "All Warehouses" with
    // no row selected ends in a message and leaves the table as it was.
    if (id <= 0) {
        Dialogs::information(this, QStringLiteral("Out of Stock"), QStringLiteral("Select a warehouse first."));
        return;
    }
    showStock(id, StockView::OutOfStock, false);
}

namespace WarehouseDialogs {

// Pointers to the input widgets of an open dialog. The dialog owns the widgets, so the values have
// to be read with record() before the dialog goes out of scope.
struct Fields
{
    QLineEdit* code = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* address = nullptr;
    QLineEdit* phone = nullptr;
    QTextEdit* notes = nullptr;
};

// The add and edit dialogs share their body: heading, a line under it, the five fields.
Fields buildBody(QDialog* dialog, const QString& heading, const QString& line, QVBoxLayout** rootOut,
                 QFormLayout** formOut)
{
    dialog->setMinimumWidth(460);
    auto* root = new QVBoxLayout(dialog);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(14);
    auto* title = new QLabel(heading);
    title->setObjectName(QStringLiteral("whName"));
    auto* sub = new QLabel(line);
    sub->setObjectName(QStringLiteral("whAddress"));
    // The edit dialog passes the warehouse's name as this line, so it is shown as typed and not
    // read as markup.
    sub->setTextFormat(Qt::PlainText);
    root->addWidget(title);
    root->addWidget(sub);
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(10);
    Fields f;
    f.code = new QLineEdit;
    f.code->setObjectName(QStringLiteral("fieldCode"));
    f.name = new QLineEdit;
    f.name->setObjectName(QStringLiteral("fieldName"));
    f.address = new QLineEdit;
    f.address->setObjectName(QStringLiteral("fieldAddress"));
    f.phone = new QLineEdit;
    f.phone->setObjectName(QStringLiteral("fieldPhone"));
    f.notes = new QTextEdit;
    f.notes->setObjectName(QStringLiteral("fieldNotes"));
    f.notes->setAcceptRichText(false);
    f.notes->setMaximumHeight(70);
    form->addRow(QStringLiteral("Code *"), f.code);
    form->addRow(QStringLiteral("Name *"), f.name);
    form->addRow(QStringLiteral("Address"), f.address);
    form->addRow(QStringLiteral("Phone"), f.phone);
    form->addRow(QStringLiteral("Notes"), f.notes);
    // This makes the dialog the parent of the fields. The two layouts are handed back so that the
    // edit dialog can add its own row to the form and addButtons can put the buttons below it.
    root->addLayout(form);
    *rootOut = root;
    *formOut = form;
    return f;
}

void addButtons(QDialog* dialog, QVBoxLayout* root)
{
    // Save has an accepting role and Cancel a rejecting one, so the box's two signals are enough
    // to close the dialog with the matching result. The fields are not examined here; a refusal
    // comes back from DatabaseManager as an error text after the dialog has closed.
    auto* box = new QDialogButtonBox;
    QPushButton* save = box->addButton(QDialogButtonBox::Save);
    QPushButton* cancel = box->addButton(QDialogButtonBox::Cancel);
    WarehouseLook::setVariant(save, "primary");
    WarehouseLook::setVariant(cancel, "ghost");
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    root->addWidget(box);
}

// Packs the fields under the same keys the edit dialog reads them from. Texts go in exactly as
// typed, without trimming, and `active` is passed separately because the add dialog has no such
// field.
QVariantMap record(const Fields& f, int active)
{
    return {{QStringLiteral("code"), f.code->text()},         {QStringLiteral("name"), f.name->text()},
            {QStringLiteral("address"), f.address->text()},   {QStringLiteral("phone"), f.phone->text()},
            {QStringLiteral("notes"), f.notes->toPlainText()}, {QStringLiteral("is_active"), active}};
}

} // namespace WarehouseDialogs

void WarehouseWidget::onAddWarehouse()
{
    // The right is checked before the dialog opens, so a user without it is not left to fill in a
    // form for nothing.
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("create")))
        return;
    // With the page as parent the dialog takes on the page's style sheet, which styles the
    // heading, the fields and the button variants. It lives on the stack and is gone, fields
    // included, when the function returns.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Add Warehouse"));
    QVBoxLayout* root = nullptr;
    QFormLayout* form = nullptr;
    const WarehouseDialogs::Fields f = WarehouseDialogs::buildBody(
        &dialog, QStringLiteral("New Warehouse"), QStringLiteral("Fields marked * are required"), &root, &form);
    f.code->setPlaceholderText(QStringLiteral("e.g. WH-01"));
    f.name->setPlaceholderText(QStringLiteral("e.g. Central Warehouse"));
    WarehouseDialogs::addButtons(&dialog, root);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    QString err;
    // A result above zero counts as success. The new warehouse starts as active, and the list is
    // reloaded so that it also appears in the filter and transfer boxes.
    if (DatabaseManager::instance().addWarehouse(WarehouseDialogs::record(f, 1), &err) > 0) {
        loadWarehouses();
        return;
    }
    // The database's own message is preferred; the general text appears when it left none.
    Dialogs::warning(this, QStringLiteral("Warehouse"), err.isEmpty() ? QStringLiteral("Failed to add warehouse.") : err);
}

void WarehouseWidget::onEditWarehouse()
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("edit")))
        return;
    // The id is taken before the dialog opens and used for the rest of the function, since the
    // reload after saving clears the selection.
    const int id = currentWarehouseId();
    if (id <= 0) {
        Dialogs::information(this, QStringLiteral("Warehouse"), QStringLiteral("Select a warehouse first."));
        return;
    }
    // The record is read again by id, not taken from m_warehouses, so the form starts from what is
    // stored now.
    const QVariantMap w = DatabaseManager::instance().getWarehouse(id);
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Edit Warehouse"));
    QVBoxLayout* root = nullptr;
    QFormLayout* form = nullptr;
    const WarehouseDialogs::Fields f = WarehouseDialogs::buildBody(
        &dialog, QStringLiteral("Edit Warehouse"), w.value(QStringLiteral("name")).toString(), &root, &form);
    f.code->setText(w.value(QStringLiteral("code")).toString());
    f.name->setText(w.value(QStringLiteral("name")).toString());
    f.address->setText(w.value(QStringLiteral("address")).toString());
    f.phone->setText(w.value(QStringLiteral("phone")).toString());
    f.notes->setPlainText(w.value(QStringLiteral("notes")).toString());
    auto* active = new QCheckBox(QStringLiteral("Active"));
    active->setObjectName(QStringLiteral("fieldActive"));
    active->setChecked(w.value(QStringLiteral("is_active")).toInt() == 1);
    form->addRow(QString(), active);
    // Disabling blocks editing but keeps the contents: record() still reads the code and the tick
    // from these widgets, so the stored code is sent back unchanged.
    if (w.value(QStringLiteral("is_main")).toInt() != 0) {
        // The main store keeps its code and stays active.
        f.code->setEnabled(false);
        active->setEnabled(false);
    }
    WarehouseDialogs::addButtons(&dialog, root);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    QString err;
    if (DatabaseManager::instance().updateWarehouse(id, WarehouseDialogs::record(f, active->isChecked() ? 1 : 0),
                                                    &err)) {
        loadWarehouses();
        // Called with the saved id to bring the card up to date with the new name and address; it
        // loads this warehouse's stock as well.
        loadWarehouseDetails(id);
        return;
    }
    Dialogs::warning(this, QStringLiteral("Warehouse"), err.isEmpty() ? QStringLiteral("Update failed.") : err);
}

void WarehouseWidget::onDeleteWarehouse()
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("delete")))
        return;
    const int id = currentWarehouseId();
    // Without a selected row there is nothing to delete, and the function ends without a message.
    if (id <= 0)
        return;
    // Only an explicit Yes goes on to the deletion; No or closing the box leaves the warehouse in
    // place.
    if (Dialogs::question(this, QStringLiteral("Delete"), QStringLiteral("Delete this warehouse?"),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString err;
    if (DatabaseManager::instance().deleteWarehouse(id, &err)) {
        loadWarehouses();
        // Id 0 stands for no warehouse on this page. When it yields an empty record, the card
        // returns to "Select a warehouse" with zero figures in place of the deleted one's.
        loadWarehouseDetails(0);
        return;
    }
    // When the deletion is refused, the list, the selection and the card stay as they were, and
    // the reason is shown if the database gave one.
    Dialogs::warning(this, QStringLiteral("Warehouse"), err.isEmpty() ? QStringLiteral("Delete failed.") : err);
}
