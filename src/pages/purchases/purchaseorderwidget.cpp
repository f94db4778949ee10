/*
 * Runs the list side of the purchase order page and the commands on its rows. A stacked widget
 * holds the list at index 0 and a form at index 1 that is built on first need. Typing restarts a
 * pause timer whose timeout leads to refreshList(), which queries PurchaseOrders and refills the
 * table unless nothing it shows has changed. The row menu is filled from the cells of that table,
 * so what refreshList() writes into them is also the input of fillRowMenu(). Printing, deleting
 * and converting check the user's right again at the click, and a conversion is passed on as a
 * signal.
 */
#include "pages/purchases/purchaseorderwidget.h"

#include "pages/shared/salesdockit.h"

#include "data/databasemanager.h"
#include "data/purchases/purchaseorders.h"
#include "pages/printing/documentprinthelper.h"
#include "pages/shared/listpagekit.h"
#include "pages/shared/stockformkit.h"
#include "pages/shared/paintedcells.h"
#include "ui/lazyhost.h"
#include "ui/columnfit.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using SalesDocKit::kListLimit;
constexpr int kListRowH = SalesDocKit::kRowH;

// The tooltip repeats the text so that a value cut short by a narrow column can still be read in
// full.
QTableWidgetItem* orderTextCell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    return item;
}

} // namespace

PurchaseOrderWidget::PurchaseOrderWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUI();
    UiStyle::applyPageStyle(this);
}

PurchaseOrderWidget::~PurchaseOrderWidget() = default;

// The order fixes the stack's indexes: setupListPage() has to run before its page is added, and
// the form's host follows as index 1.
void PurchaseOrderWidget::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    stack = new QStackedWidget(this);
    stack->setObjectName(QStringLiteral("purchaseOrderStack"));
    root->addWidget(stack);
    setupListPage();
    stack->addWidget(listPage);
    // The form is made when an order is first opened: most visits only look at the list.
    m_formHost = new LazyHost([this](QWidget*) {
        // Builds the form's widgets and sets the members that point to them. spinBonus and
        // comboSupplier are null before this call, so the lines after it can't be moved above it.
        setupFormPage();
        spinBonus->setVisible(DatabaseManager::instance().isBonusEnabled());
        // Its supplier list was not there for the page's refreshes so far.
        reloadSuppliers();
        return formPage;
    });
    stack->addWidget(m_formHost);
    stack->setCurrentIndex(0);
}

void PurchaseOrderWidget::setupListPage()
{
    listPage = new QWidget;
    auto* lay = new QVBoxLayout(listPage);
    lay->setContentsMargins(24, 20, 24, 20);
    lay->setSpacing(12);

    auto* head = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Purchase Order"), listPage);
    title->setStyleSheet(UiStyle::pageTitle());
    head->addWidget(title);
    head->addStretch();
    countLabel = new QLabel(QStringLiteral("0 orders"), listPage);
    countLabel->setObjectName(QStringLiteral("purchaseOrderCount"));
    countLabel->setStyleSheet(UiStyle::mutedText());
    head->addWidget(countLabel);
    lay->addLayout(head);

    auto* bar = new QFrame(listPage);
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setStyleSheet(
        QStringLiteral("QFrame#toolbar { background:white; border-radius:12px; border:1px solid #e9ecef; }"));
    auto* barLay = new QHBoxLayout(bar);
    barLay->setContentsMargins(12, 10, 12, 10);
    searchEdit = new QLineEdit(bar);
    searchEdit->setObjectName(QStringLiteral("purchaseOrderSearch"));
    searchEdit->setPlaceholderText(QStringLiteral("Search by number, supplier, phone, status..."));
    searchEdit->setClearButtonEnabled(true);
    StockFormKit::styleField(searchEdit);
    barLay->addWidget(searchEdit, 1);
    btnNew = new QPushButton(QStringLiteral("+ New Purchase Order"), bar);
    btnNew->setObjectName(QStringLiteral("btnPrimary"));
    btnNew->setProperty("role", QStringLiteral("new"));
    btnNew->setCursor(Qt::PointingHandCursor);
    btnNew->setFixedHeight(34);
    gateWidget(btnNew, QStringLiteral("purchase"), QStringLiteral("create"));
    barLay->addWidget(btnNew, 0);
    lay->addWidget(bar);

    table = new QTableWidget(0, 8, listPage);
    table->setObjectName(QStringLiteral("purchaseOrderTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("SL"), QStringLiteral("Number"), QStringLiteral("Date"),
                                      QStringLiteral("Supplier"), QStringLiteral("Phone"), QStringLiteral("Total"),
                                      QStringLiteral("Status"), QStringLiteral("Action")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(kListRowH);
    // The action column holds one "Actions" button: its room goes to the supplier's name.
    const QList<int> widths{48, 110, 100, 180, 120, 100, 110, 120};
    for (int c = 0; c < widths.size(); ++c)
        table->setColumnWidth(c, widths.at(c));
    table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    // An order number such as "D-PO-00012" is read whole, like the dates and totals.
    ColumnFit::fit(table, {0, 1, 2, 4, 5}, {6, 7});
    // The status and the row's actions are painted: the list holds up to 200 rows.
    table->setItemDelegateForColumn(6, new PaintedCells::PillDelegate(PaintedCells::PillShape::Badge, table));
    // The menu is filled for a row number, and fillRowMenu() reads that row's cells to learn which
    // order it stands for.
    PaintedCells::RowActions::install(table, 7, [this](QMenu* menu, int row) { fillRowMenu(menu, row); });
    lay->addWidget(table, 1);

    connect(btnNew, &QPushButton::clicked, this, &PurchaseOrderWidget::onNew);
    // Typing waits for a pause before the list is read again.
    QTimer* pause = ListPageKit::searchPause(this);
    connect(pause, &QTimer::timeout, this, &PurchaseOrderWidget::refreshList);
    connect(searchEdit, &QLineEdit::textChanged, this, &PurchaseOrderWidget::onSearchChanged);
    // The timer travels as a property of the search field, stored as a QObject pointer.
    // onSearchChanged() and refreshList() look it up under this same name and cast it back, so the
    // name and the stored type must stay the same in all three places.
    searchEdit->setProperty("searchPause", QVariant::fromValue<QObject*>(pause));
}

// Reads without asking whether anything changed; refreshOnShow() is the variant that may skip the
// work. Before the form exists the supplier half does nothing.
void PurchaseOrderWidget::refreshData()
{
    reloadSuppliers();
    refreshList();
}

// The stamp compared here is set in refreshList(), so any refresh of the list, also one started by
// the search, counts as the last read.
void PurchaseOrderWidget::refreshOnShow()
{
    if (m_shown.unchanged())
        return;
    refreshData();
}

// The bonus setting is read again at each show, so a change made while the page was hidden reaches
// the form. spinBonus stays null until the form is first built, hence the test.
void PurchaseOrderWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The list is loaded by refreshData(), which the main window runs each time it shows the
    // page: loading here as well read it twice per visit.
    if (spinBonus)
        spinBonus->setVisible(DatabaseManager::instance().isBonusEnabled());
}

// Starting a running timer begins its wait anew, so a burst of keystrokes ends in one read of the
// list. If the property holds no timer, the list is read at once.
void PurchaseOrderWidget::onSearchChanged(const QString&)
{
    if (auto* pause = qobject_cast<QTimer*>(searchEdit->property("searchPause").value<QObject*>()))
        pause->start();
    else
        refreshList();
}

// Reads the orders that match the search text and rebuilds the table when the rows or their
// formatting differ from what is on screen.
void PurchaseOrderWidget::refreshList()
{
    // A refresh called directly already uses the current search text; a pause left running would
    // read the same list a second time.
    if (auto* pause = searchEdit ? qobject_cast<QTimer*>(searchEdit->property("searchPause").value<QObject*>())
                                 : nullptr)
        pause->stop();
    // Taken before the read: a commit made while it runs is read at the next show.
    m_shown.mark();
    const QString query = searchEdit ? searchEdit->text().trimmed() : QString();
    // At most kListLimit rows are read, from offset 0, while the count below covers all matches.
    // The label can therefore name more orders than the table has rows.
    const QList<QVariantMap> rows = PurchaseOrders::getAllPurchaseOrders(query, kListLimit, 0);
    const int total = PurchaseOrders::countPurchaseOrders(query);
    countLabel->setText(QStringLiteral("%1 order(s)").arg(total));
    // The rows on screen read again unchanged (something else in the file was written): the
    // table is kept as it is rather than made again.
    const QString look = UiStyle::money(0) + QString::number(int(LanguageManager::bengaliInForce()));
    // The look joins a formatted zero amount and the language flag, so a change in money format or
    // language rebuilds the cells even when the rows are equal. It always ends in a number and is
    // never empty, so the first call can't match the unset m_listedLook and goes on to fill the
    // table.
    if (rows == m_listedRows && look == m_listedLook && table->rowCount() == rows.size())
        return;
    m_listedRows = rows;
    m_listedLook = look;

    // Going through zero rows deletes the old items first, so no cell of the former list survives
    // in a row that is filled again.
    table->setRowCount(0);
    table->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap& r = rows.at(i);
        const QString number = r.value(QStringLiteral("order_id")).toString();
        const QString status = r.value(QStringLiteral("status")).toString();
        auto* sl = new QTableWidgetItem(QString::number(i + 1));
        sl->setTextAlignment(Qt::AlignCenter);
        table->setItem(i, 0, sl);
        table->setItem(i, 1, orderTextCell(number));
        // Ten characters are the length of a yyyy-MM-dd date; a time stored behind it is cut off.
        table->setItem(i, 2, orderTextCell(r.value(QStringLiteral("order_date")).toString().left(10)));
        table->setItem(i, 3, orderTextCell(r.value(QStringLiteral("supplier_name")).toString()));
        table->setItem(i, 4, orderTextCell(r.value(QStringLiteral("supplier_phone")).toString()));
        table->setItem(i, 5, orderTextCell(UiStyle::money(r.value(QStringLiteral("total")).toDouble())));
        // The badge's wording comes from here, and fillRowMenu() later reads the status back from
        // this cell's text.
        const SalesDocKit::BadgeLook look = SalesDocKit::statusBadgeLook(status);
        table->setItem(i, 6, PaintedCells::pillItem(look.text, look.background, look.foreground));
        auto* actions = new QTableWidgetItem;
        // The action cell carries the number of the purchase made from the order, which the menu
        // of a converted order displays.
        actions->setData(Qt::UserRole, r.value(QStringLiteral("converted_purchase")).toString());
        table->setItem(i, 7, actions);
    }
}

// Takes the order's number from the cells and captures it by value in each action. An action thus
// keeps its order even if the table is rebuilt while the menu is open.
void PurchaseOrderWidget::fillRowMenu(QMenu* menu, int row)
{
    const QTableWidgetItem* numberItem = table->item(row, 1);
    const QTableWidgetItem* statusItem = table->item(row, 6);
    const QTableWidgetItem* actionsItem = table->item(row, 7);
    // A row without its cells gets no entries at all, rather than actions with an empty order
    // number.
    if (!numberItem || !statusItem || !actionsItem)
        return;
    const QString number = numberItem->text();
    const QString status = statusItem->text();
    menu->addAction(QStringLiteral("Edit / View"), this, [this, number] { loadDocument(number); });
    QAction* print = menu->addAction(QStringLiteral("Print"), this, [this, number] { printOrder(number); });
    gateAction(print, QStringLiteral("purchase"), QStringLiteral("print"));
    // The comparison is with the badge's text, not the stored status, so this word has to match
    // the one statusBadgeLook() gives a converted order. Such an order offers neither conversion
    // nor deletion.
    if (status != QLatin1String("Converted")) {
        QAction* convert = menu->addAction(QStringLiteral("Convert → Edit Purchase Entry"), this,
                                           [this, number] { convertToPurchase(number); });
        gateAction(convert, QStringLiteral("purchase"), QStringLiteral("create"));
        menu->addSeparator();
        QAction* del = menu->addAction(QStringLiteral("Delete"), this, [this, number] { deleteOrder(number); });
        gateAction(del, QStringLiteral("purchase"), QStringLiteral("delete"));
    } else {
        // This entry has no handler and is disabled: it only tells which purchase the order
        // became.
        QAction* done =
            menu->addAction(QStringLiteral("Converted: %1").arg(actionsItem->data(Qt::UserRole).toString()));
        done->setEnabled(false);
    }
}

void PurchaseOrderWidget::printOrder(const QString& orderId)
{
    if (!requireModuleAction(this, QStringLiteral("purchase"), QStringLiteral("print")))
        return;
    DocumentPrintHelper::printHtml(this, QStringLiteral("Purchase Order"),
                                   DocumentPrintHelper::purchaseOrderHtml(orderId),
                                   QStringLiteral("Purchase Order ") + orderId);
}

void PurchaseOrderWidget::deleteOrder(const QString& orderId)
{
    if (!requireModuleAction(this, QStringLiteral("purchase"), QStringLiteral("delete")))
        return;
    // Anything but an explicit Yes leaves the order alone.
    if (Dialogs::question(this, QStringLiteral("Delete"), QStringLiteral("Delete this purchase order?"),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString error;
    if (!PurchaseOrders::deletePurchaseOrder(orderId, &error))
        Dialogs::warning(this, QStringLiteral("Error"), error);
    // Runs after a failed delete too, so the list shows what the database holds at that moment.
    refreshList();
}

void PurchaseOrderWidget::convertToPurchase(const QString& orderId)
{
    // The list gates the entry; the check here keeps the conversion closed to a user whose
    // access changed after the list was drawn.
    if (!requireModuleAction(this, QStringLiteral("purchase"), QStringLiteral("create")))
        return;
    if (Dialogs::question(this, QStringLiteral("Convert to Purchase Entry"),
                          QStringLiteral("Open this Purchase Order in Purchase Entry for editing?\nThe Purchase "
                                         "Order will show Converted only after the final entry is saved."),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Nothing is written here. The order keeps its status, and the receiver of the signal opens it
    // for editing.
    emit requestPurchaseConversion(orderId);
}
