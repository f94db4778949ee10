/*
 * Runs the return screen for sales and purchases alike: a constant record per direction supplies
 * wording, map keys and object names, while isSale() picks the database calls. The constructor
 * builds the history list and loads it. Searching, paging and deleting all end in refreshHistory,
 * which counts the matches first, lets updatePaginationBar bring m_page into range, and only then
 * fetches that page. Each row's menu carries its return number to the view, print and delete
 * slots.
 */
#include "pages/shared/returnpage.h"
#include "pages/shared/returnpage_p.h"

#include "pages/shared/namecolumnroom.h"
#include "pages/shared/partypicker.h"

#include "data/databasemanager.h"
#include "data/repairs/rmacredit.h"
#include "data/returns/returnablelines.h"
#include "data/returns/returndeletionrefusals.h"
#include "pages/shared/returnkit.h"
#include "ui/languagemanager.h"
#include "ui/columnfit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/filledphrases.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "pages/printing/documentprinthelper.h"
#include "pages/sales/sizeexchangedialog.h"
#include "data/settings/businessmode.h"
#include "auth/employeeutil.h"
#include "pages/shared/returnallocation.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMenu>
#include <QMessageBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QEvent>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

using namespace ReturnKit;
using namespace ReturnPageKit;

// The table itself: one row per direction.
static const ReturnPage::Side kSale{
    QStringLiteral("sales"),
    QStringLiteral("saleReturnPage"),
    QStringLiteral("saleReturnBody"),
    QStringLiteral("Sale Return History"),
    QStringLiteral("+ New Sale Return"),
    QStringLiteral("New Sale Return"),
    QStringLiteral("Select the customer, pick the sold items and record the refund"),
    QStringLiteral("\U0001F464  Select Customer"),
    QStringLiteral("Customer *"),
    QStringLiteral("Type customer name / phone..."),
    QStringLiteral("Filter: product / serial / invoice #"),
    QStringLiteral("\U0001F4A1 The customer's purchased products are listed by invoice. Serial numbers (if any) are "
                   "added back to stock on return."),
    QStringLiteral("Customer"),
    QStringLiteral("Customer Current Due"),
    QStringLiteral("\U0001F4A1 Each invoice's due is adjusted automatically first; the remaining amount is refunded to "
                   "the customer in cash (Refund). If you reduce Refund (or set it to 0), the rest stays as customer "
                   "credit on that invoice. If Refund > 0, an Account is required."),
    QStringLiteral("\U0001F4BE  Save Sale Return"),
    QStringLiteral("Sale Return"),
    QStringLiteral("\u2014 Select Customer \u2014"),
    QStringLiteral("#none"),
    true,
    {QStringLiteral("Product"), QStringLiteral("Serial / Batch"), QStringLiteral("Invoice"), QStringLiteral("Date"),
     QStringLiteral("Sold"), QStringLiteral("Returned"), QStringLiteral("Return Qty"), QStringLiteral("Price"),
     QStringLiteral("Amount"), QStringLiteral("Reason"), QStringLiteral("Condition")},
    {0, 120, 120, 90, 96, 96, 186, 90, 100, 110, 100},
    {QStringLiteral("Sale Invoice"), QStringLiteral("Return Amount"), QStringLiteral("Invoice Due"),
     QStringLiteral("Adjusted vs Due"), QStringLiteral("Cash Refund"), QStringLiteral("Credit with Customer")},
    QStringLiteral("No returnable products for this customer"),
    QStringLiteral("sale_id"),
    QStringLiteral("sold_qty"),
    QStringLiteral("unit_price"),
    QStringLiteral("comboCustomer"),
    QStringLiteral("editSaleSearch"),
    QStringLiteral("editCustName"),
    QStringLiteral("editCustPhone"),
    QStringLiteral("editSaleId"),
    QStringLiteral("editSaleDate"),
};

// Filled by position, so its entries must keep the same order as in kSale. The column titles and
// widths are parallel lists: 12 of each here against 11 for a sale, because In Stock is added at
// index 6. The last column also differs, holding Batch where a sale has Condition.
static const ReturnPage::Side kPurchase{
    QStringLiteral("purchase"),
    QStringLiteral("purchaseReturnPage"),
    QStringLiteral("purchaseReturnBody"),
    QStringLiteral("Purchase Return History"),
    QStringLiteral("+ New Purchase Return"),
    QStringLiteral("New Purchase Return"),
    QStringLiteral("Select the supplier, pick items from their stock and record the refund"),
    QStringLiteral("\U0001F3ED  Select Supplier"),
    QStringLiteral("Supplier *"),
    QStringLiteral("Type supplier name / phone..."),
    QStringLiteral("Filter: product / serial / purchase #"),
    QStringLiteral("\U0001F4A1 Shows only products bought from this supplier that are still in stock. Serial-tracked "
                   "items are returned by serial number."),
    QStringLiteral("Supplier"),
    QStringLiteral("Supplier Current Due"),
    QStringLiteral("\U0001F4A1 Each invoice's due is adjusted automatically first; the remaining amount is refunded in "
                   "cash by the supplier (Refund). If you reduce Refund, the rest stays as supplier Credit on that "
                   "invoice. If Refund > 0, an Account is required."),
    QStringLiteral("\U0001F4BE  Save Purchase Return"),
    QStringLiteral("Purchase Return"),
    QStringLiteral("\u2014 Select Supplier \u2014"),
    QString(),
    false,
    {QStringLiteral("Product"), QStringLiteral("Serial"), QStringLiteral("Invoice"), QStringLiteral("Date"),
     QStringLiteral("Purchased"), QStringLiteral("Returned"), QStringLiteral("In Stock"), QStringLiteral("Return Qty"),
     QStringLiteral("Cost"), QStringLiteral("Amount"), QStringLiteral("Reason"), QStringLiteral("Batch")},
    {0, 120, 130, 90, 80, 80, 75, 130, 90, 100, 120, 150},
    {QStringLiteral("Purchase Invoice"), QStringLiteral("Return Amount"), QStringLiteral("Invoice Due"),
     QStringLiteral("Adjusted vs Due"), QStringLiteral("Cash Refund"), QStringLiteral("Credit with Supplier")},
    QStringLiteral("No products in stock for this supplier / nothing returnable"),
    QStringLiteral("purchase_id"),
    QStringLiteral("purchased_qty"),
    QStringLiteral("unit_cost"),
    QStringLiteral("comboSupplier"),
    QStringLiteral("editPoSearch"),
    QStringLiteral("editSupName"),
    QStringLiteral("editSupPhone"),
    QStringLiteral("editPoId"),
    QStringLiteral("editPoDate"),
};

namespace {

// Any direction other than Sale gets the purchase record. Both records are file-level constants,
// so the reference stays valid while the page lives.
const ReturnPage::Side& sideOf(ReturnPage::Direction d)
{
    return d == ReturnPage::Direction::Sale ? kSale : kPurchase;
}

} // namespace

ReturnPage::ReturnPage(Direction direction, QWidget* parent)
    : QWidget(parent)
    , m_direction(direction)
    , m_side(sideOf(direction))
{
    // The order matters: refreshHistory writes to the table, the count label and the pager
    // controls, which exist only after setupUI.
    setupUI();
    UiStyle::applyPageStyle(this);
    refreshHistory();
}

ReturnPage::~ReturnPage() = default;

// Turns a column index of the sale table into the matching one of this page's table. The purchase
// table has In Stock as an extra column, so indexes from there on move one to the right: Return
// Qty is 6 for a sale and 7 for a purchase, while Product stays 0 in both.
int ReturnPage::column(int saleColumn) const
{
    return (!isSale() && saleColumn >= kPurchaseStockColumn) ? saleColumn + 1 : saleColumn;
}

void ReturnPage::setupUI()
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    stack = new QStackedWidget(this);
    lay->addWidget(stack);
    // Creates historyPage, so it must run before the page is added to the stack, which then
    // becomes its parent.
    setupHistoryPage();
    stack->addWidget(historyPage);
    stack->setCurrentIndex(0);
    // The form is made when a return is first started: most visits only look at the history.
}

void ReturnPage::setupHistoryPage()
{
    historyPage = new QWidget;
    historyPage->setObjectName(QStringLiteral("returnHistoryPage"));
    auto* lay = new QVBoxLayout(historyPage);
    lay->setContentsMargins(24, 20, 24, 20);
    lay->setSpacing(12);

    auto* head = new QHBoxLayout;
    head->addWidget(ReturnPageKit::plainLabel(m_side.historyTitle, UiStyle::pageTitle()));
    head->addStretch();
    // A first caption only; updatePaginationBar replaces it on each load with text in the window's
    // language.
    histCount = ReturnPageKit::plainLabel(QStringLiteral("0 returns"), UiStyle::mutedText());
    histCount->setObjectName(QStringLiteral("histCount"));
    head->addWidget(histCount);
    lay->addLayout(head);

    QFrame* bar = ReturnKit::makeCard(QStringLiteral("histBar"), QStringLiteral("#e9ecef"));
    auto* barLay = new QHBoxLayout(bar);
    barLay->setContentsMargins(12, 10, 12, 10);
    barLay->setSpacing(10);
    histSearch = new QLineEdit;
    histSearch->setObjectName(QStringLiteral("histSearch"));
    histSearch->setPlaceholderText(isSale() ? QStringLiteral("Search return / invoice / customer...")
                                            : QStringLiteral("Search return / PO / supplier..."));
    histSearch->setClearButtonEnabled(true);
    fixField(histSearch, false);
    barLay->addWidget(histSearch, 1);
    btnNew = new QPushButton(m_side.newCaption);
    // The name comes before fixButton, which chooses the blue look by it.
    btnNew->setObjectName(QStringLiteral("btnPrimary"));
    fixButton(btnNew, 180);
    gateWidget(btnNew, m_side.module, QStringLiteral("create"));
    barLay->addWidget(btnNew);
    // A purchase page does not make this button, which is why the pointer is tested before its
    // signal is connected below.
    if (isSale()) {
        btnExchange = new QPushButton(QStringLiteral("Size / Colour Exchange"));
        btnExchange->setObjectName(QStringLiteral("btnExchange"));
        fixButton(btnExchange, 200);
        gateWidget(btnExchange, m_side.module, QStringLiteral("create"));
        // Offered to the shops that sell sizes and colours; decided once, here.
        btnExchange->setVisible(
            Pharmacy::featureVisible(DatabaseManager::instance().database(), Pharmacy::SizeExchange));
        barLay->addWidget(btnExchange);
    }
    lay->addWidget(bar);

    // The eight columns are known by position: the titles, the widths below and the cells written
    // in refreshHistory all have to follow one order.
    histTable = new QTableWidget(0, 8);
    histTable->setObjectName(QStringLiteral("histTable"));
    histTable->setHorizontalHeaderLabels({QStringLiteral("SL"), QStringLiteral("Return #"),
                                          isSale() ? QStringLiteral("Sale Invoice") : QStringLiteral("Purchase Invoice"),
                                          isSale() ? QStringLiteral("Customer") : QStringLiteral("Supplier"),
                                          QStringLiteral("Date"), QStringLiteral("Amount"), QStringLiteral("Refund"),
                                          QStringLiteral("Action")});
    histTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    histTable->setSelectionMode(QAbstractItemView::SingleSelection);
    histTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    histTable->setAlternatingRowColors(true);
    histTable->setShowGrid(false);
    histTable->setFocusPolicy(Qt::NoFocus);
    histTable->verticalHeader()->setVisible(false);
    // The same height is set again on each row in refreshHistory, so a change here needs one
    // there.
    histTable->verticalHeader()->setDefaultSectionSize(46);
    histTable->horizontalHeader()->setHighlightSections(false);
    // Return numbers carry the branch prefix and the device code: wide enough to read whole.
    const int widths[8] = {48, 150, isSale() ? 130 : 140, 0, 100, 110, 110, 110};
    // Column 3, the customer or supplier name, takes whatever width the fixed columns leave; its 0
    // in the list is skipped by the continue and not applied.
    for (int c = 0; c < 8; ++c) {
        if (c == 3) {
            histTable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
            continue;
        }
        histTable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        histTable->setColumnWidth(c, widths[c]);
    }
    lay->addWidget(histTable, 1);

    auto* pager = new QFrame;
    auto* pagerLay = new QHBoxLayout(pager);
    pagerLay->setContentsMargins(0, 0, 0, 0);
    pagerLay->setSpacing(8);
    pagerLay->addWidget(new QLabel(QStringLiteral("Rows:")));
    comboPageSize = new QComboBox;
    comboPageSize->setObjectName(QStringLiteral("comboPageSize"));
    // The number is stored as the entry's data as well as its text, and onPageSizeChanged reads
    // the data.
    for (int size : {10, 25, 50, 100})
        comboPageSize->addItem(QString::number(size), size);
    // Picks 25, the size that onPageSizeChanged also falls back to. The signal is connected
    // further down, so this choice does not trigger a load while the page is half built.
    comboPageSize->setCurrentIndex(1);
    fixField(comboPageSize, true);
    // fixField sets only the height, so the width is given separately.
    comboPageSize->setFixedWidth(84);
    pagerLay->addWidget(comboPageSize);
    pagerLay->addStretch();
    btnPagePrev = new QPushButton(QStringLiteral("\u2039 Prev"));
    btnPagePrev->setObjectName(QStringLiteral("btnPagePrev"));
    fixButton(btnPagePrev, 80);
    pageInfoLabel = new QLabel(QStringLiteral("Page 1 of 1"));
    pageInfoLabel->setObjectName(QStringLiteral("pageInfoLabel"));
    btnPageNext = new QPushButton(QStringLiteral("Next \u203A"));
    btnPageNext->setObjectName(QStringLiteral("btnPageNext"));
    fixButton(btnPageNext, 80);
    pagerLay->addWidget(btnPagePrev);
    pagerLay->addWidget(pageInfoLabel);
    pagerLay->addWidget(btnPageNext);
    lay->addWidget(pager);

    // Typing settles before the list is read again: two queries per pause, not per key.
    m_historySearch = new QTimer(this);
    // Single shot: one pause in typing gives one search, and the timer then rests until the next
    // key.
    m_historySearch->setSingleShot(true);
    m_historySearch->setInterval(kHistorySearchDelayMs);

    connect(btnNew, &QPushButton::clicked, this, &ReturnPage::onNewReturn);
    // Starting a timer that is already running begins its wait again, so each key pushes the
    // search back. The empty qOverload selects start() without an argument, since the signal's
    // text is no interval.
    connect(histSearch, &QLineEdit::textChanged, m_historySearch, qOverload<>(&QTimer::start));
    connect(m_historySearch, &QTimer::timeout, this, &ReturnPage::onHistorySearch);
    connect(btnPagePrev, &QPushButton::clicked, this, &ReturnPage::onPagePrev);
    connect(btnPageNext, &QPushButton::clicked, this, &ReturnPage::onPageNext);
    connect(comboPageSize, &QComboBox::currentIndexChanged, this, &ReturnPage::onPageSizeChanged);
    if (btnExchange)
        connect(btnExchange, &QPushButton::clicked, this, &ReturnPage::onSizeExchange);
}

// Rounds up, so a partly filled last page counts: 51 returns at 25 a page give (51 + 24) / 25 = 3.
// No returns still make one page, which keeps "Page 1 of 1" readable, and the size is held at 1 or
// more so that the division cannot be by zero.
int ReturnPage::pageCount() const
{
    const int size = qMax(1, m_pageSize);
    return qMax(1, (m_total + size - 1) / size);
}

// Takes a fresh count and makes the paging state agree with it. As m_page may change here, this
// has to run before the row offset is worked out.
void ReturnPage::updatePaginationBar(int total)
{
    m_total = qMax(0, total);
    const int pages = pageCount();
    // The list can shrink under the current page. With m_page at 2 and 25 a page, a count that
    // falls to 50 leaves two pages, so m_page becomes 1.
    if (m_page >= pages)
        m_page = pages - 1;
    if (m_page < 0)
        m_page = 0;
    // The phrase is translated while its placeholders are still in it, so the lookup sees the same
    // text for every page. m_page counts from 0 and the reader's number from 1.
    pageInfoLabel->setText(LanguageManager::currentText(QStringLiteral("Page %1 of %2")).arg(m_page + 1).arg(pages));
    btnPagePrev->setEnabled(m_page > 0);
    btnPageNext->setEnabled(m_page + 1 < pages);
    // Without this early return an empty list would read as 1–0 of 0.
    if (m_total == 0) {
        histCount->setText(LanguageManager::currentText(QStringLiteral("0 returns")));
        return;
    }
    // On the second page of 40 returns at 25 a page, first is 1 * 25 + 1 = 26, and last is 50 cut
    // down to 40.
    const int first = m_page * m_pageSize + 1;
    const int last = qMin(m_total, (m_page + 1) * m_pageSize);
    histCount->setText(LanguageManager::currentText(QStringLiteral("%1\u2013%2 of %3 returns")).arg(first).arg(last).arg(m_total));
}

// Rebuilds the visible page from the database, using the current search text, m_page and
// m_pageSize. A caller that changes the search or the page size sets m_page back to 0 first.
void ReturnPage::refreshHistory()
{
    if (!histTable)
        return;
    // The message for an empty list spans the whole first row. That span would outlast the rows
    // and cover the first return of the next load, so it is cleared before anything else.
    histTable->clearSpans();
    // Dropping all rows also removes their items and action buttons.
    histTable->setRowCount(0);
    const QString search = histSearch ? histSearch->text() : QString();
    DatabaseManager& dm = DatabaseManager::instance();
    // The count and the fetch use the same search text, and the count comes first: the offset
    // m_page * m_pageSize below needs the page number already brought into range, or a shortened
    // list could be read past its end and look empty.
    updatePaginationBar(isSale() ? dm.countSaleReturns(search) : dm.countPurchaseReturns(search));
    const QList<QVariantMap> rows = isSale() ? dm.getAllSaleReturns(search, m_pageSize, m_page * m_pageSize)
                                             : dm.getAllPurchaseReturns(search, m_pageSize, m_page * m_pageSize);
    if (rows.isEmpty()) {
        histTable->setRowCount(1);
        QTableWidgetItem* it = makeItem(LanguageManager::currentText(isSale() ? QStringLiteral("No sale returns found")
                                                                              : QStringLiteral("No purchase returns found")),
                                        Qt::AlignCenter);
        // With no flags the message can be neither selected nor edited, so it does not behave like
        // a return.
        it->setFlags(Qt::NoItemFlags);
        histTable->setItem(0, 0, it);
        histTable->setSpan(0, 0, 1, histTable->columnCount());
        return;
    }
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    // Painting is held back while the rows are filled. Any exit added inside the loop would have
    // to turn updates on again, or the table would stay frozen.
    histTable->setUpdatesEnabled(false);
    histTable->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap& r = rows.at(i);
        const QString returnId = r.value(QStringLiteral("return_invoice")).toString();
        histTable->setRowHeight(i, 46);
        // The serial number runs on across pages: the first row of the second page at 25 a page is
        // 25 + 0 + 1 = 26.
        histTable->setItem(i, 0, makeItem(QString::number(m_page * m_pageSize + i + 1), Qt::AlignCenter));
        histTable->setItem(i, 1, boldItem(returnId, left));
        histTable->setItem(i, 2, makeItem(r.value(isSale() ? QStringLiteral("sale_invoice")
                                                           : QStringLiteral("purchase_invoice")).toString(),
                                          left));
        histTable->setItem(i, 3, makeItem(r.value(isSale() ? QStringLiteral("customer_name")
                                                           : QStringLiteral("supplier_name")).toString(),
                                          left));
        histTable->setItem(i, 4, makeItem(r.value(QStringLiteral("return_date")).toString(), Qt::AlignCenter));
        histTable->setItem(i, 5, makeItem(ReturnPageKit::money(r.value(QStringLiteral("total_amount")).toDouble()), right));
        histTable->setItem(i, 6, makeItem(ReturnPageKit::money(r.value(QStringLiteral("refund_amount")).toDouble()), right));
        // The table takes ownership of the button, so it goes when the row does.
        histTable->setCellWidget(i, 7, rowActions(returnId));
    }
    histTable->setUpdatesEnabled(true);
}

// Makes the action button for one history row. The menu is a child of the button, so removing the
// row disposes of both along with their connections.
QWidget* ReturnPage::rowActions(const QString& returnId)
{
    auto* button = new QPushButton(QStringLiteral("Actions \u25BE"));
    button->setObjectName(QStringLiteral("btnRowActions"));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background:#f1f5f9; color:#0f172a; border:1px solid #cbd5e1; border-radius:6px; "
        "padding:4px 10px; font-size:12px; font-weight:600; }QPushButton:hover { background:#e2e8f0; }"
        "QPushButton::menu-indicator { image:none; width:0; }"));
    auto* menu = new QMenu(button);
    menu->setStyleSheet(QStringLiteral(
        "QMenu { background:#ffffff; border:1px solid #e2e8f0; border-radius:8px; padding:6px; }"
        "QMenu::item { padding:8px 22px 8px 14px; border-radius:6px; color:#0f172a; font-size:13px; }"
        "QMenu::item:selected { background:#eff6ff; color:#1d4ed8; }"));
    QAction* view = menu->addAction(QStringLiteral("\U0001F441  View"));
    QAction* print = menu->addAction(QStringLiteral("\U0001F5A8  Print"));
    QAction* remove = menu->addAction(QStringLiteral("\U0001F5D1  Delete"));
    // Only deletion is tied to a permission here; viewing and printing are not gated in this menu.
    gateAction(remove, m_side.module, QStringLiteral("delete"));
    // The number is captured by value, because the reference passed in belongs to one turn of the
    // loop in refreshHistory while the menu is used much later.
    connect(view, &QAction::triggered, this, [this, returnId] { onViewReturn(returnId); });
    connect(print, &QAction::triggered, this, [this, returnId] { onPrintReturn(returnId); });
    connect(remove, &QAction::triggered, this, [this, returnId] { onDeleteReturn(returnId); });
    button->setMenu(menu);
    return button;
}

void ReturnPage::onHistorySearch()
{
    // After a timeout the timer has already stopped; this matters when the slot is called while a
    // wait is still running, which would otherwise load the list a second time.
    m_historySearch->stop();
    // The old page number belonged to the previous result, which may have been longer.
    m_page = 0;
    refreshHistory();
}

void ReturnPage::onPagePrev()
{
    // The button is disabled on the first page, but the slot can also be called directly.
    if (m_page <= 0)
        return;
    --m_page;
    refreshHistory();
}

void ReturnPage::onPageNext()
{
    // Relies on the total from the last load. With three pages, m_page 2 is the last one and goes
    // no further.
    if (m_page + 1 >= pageCount())
        return;
    ++m_page;
    refreshHistory();
}

void ReturnPage::onPageSizeChanged(int)
{
    m_pageSize = comboPageSize->currentData().toInt();
    // With no entry selected the data is empty and converts to 0, which would ask the database for
    // pages of no rows.
    if (m_pageSize <= 0)
        m_pageSize = 25;
    // At another size the same page number would point at different returns, so the list starts
    // over.
    m_page = 0;
    refreshHistory();
}

void ReturnPage::onViewReturn(const QString& returnId)
{
    showReturnDetails(returnId);
}

void ReturnPage::onPrintReturn(const QString& returnId)
{
    if (isSale())
        DocumentPrintHelper::printSaleReturn(this, returnId);
    else
        DocumentPrintHelper::printPurchaseReturn(this, returnId);
}

// Deletes one return after a permission check and a confirmation. Every refusal leaves the slot
// before the list is reloaded, so the page and its rows stay as they were.
void ReturnPage::onDeleteReturn(const QString& returnId)
{
    // Checked again at the moment of use and before the question, so the slot does not depend on
    // the menu entry having been gated.
    if (!requireModuleAction(this, m_side.module, QStringLiteral("delete")))
        return;
    // No is the default button, so pressing Enter by habit keeps the return.
    const QMessageBox::StandardButton answer =
        Dialogs::question(this, isSale() ? QStringLiteral("Delete Sale Return") : QStringLiteral("Delete Purchase Return"),
                          LanguageManager::currentText(
                              QStringLiteral("Delete return %1?\nStock and account transactions will be reversed."))
                              .arg(returnId),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    QString err;
    DatabaseManager& dm = DatabaseManager::instance();
    // A purchase return may be the credit note of an RMA case. For a sale return the lookup is
    // skipped and the text stays empty, which the steps below read as no obstacle.
    const QString rmaCase = isSale() ? QString() : RmaCredit::caseOfReturn(returnId);
    if (!rmaCase.isEmpty())
        err = QString::fromLatin1(ReturnDeletionRefusals::kRmaCreditNote).arg(returnId, rmaCase);
    // With a case found, the && stops here: neither delete function is called, and the message
    // filled in above is the reason shown. Otherwise the delete function for this direction runs
    // and may write its own reason to err.
    const bool ok = rmaCase.isEmpty()
                    && (isSale() ? dm.deleteSaleReturn(returnId, &err) : dm.deletePurchaseReturn(returnId, &err));
    // An empty reason gives the general message. In Bengali, the finished message, with its
    // numbers already in it, is passed together with the refusal patterns and serial statuses;
    // otherwise it is shown unchanged.
    if (!ok) {
        // What stands in the way, in the window's language.
        Dialogs::critical(this, QStringLiteral("Failed"),
                          err.isEmpty() ? QStringLiteral("Could not delete.")
                          : LanguageManager::bengaliInForce()
                              ? FilledPhrases::bengali(err, ReturnDeletionRefusals::patterns(),
                                                       ReturnDeletionRefusals::serialStatuses())
                              : err);
        return;
    }
    Dialogs::information(this, QStringLiteral("Deleted"), LanguageManager::currentText(QStringLiteral("%1 deleted.")).arg(returnId));
    // The fresh count can also move the page: deleting the only return on page 2, the 26th at 25 a
    // page, leaves 25 and shows page 1.
    refreshHistory();
}

// Only passes the click on, so changes to how a return begins belong in startNewReturn.
void ReturnPage::onNewReturn()
{
    startNewReturn();
}
