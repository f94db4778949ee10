/*
 * Runs one page for two kinds of document, sale orders and quotations, with m_mode choosing the
 * database calls, field names and wording. A stack holds the list at index 0 and the editing form,
 * built on demand, at index 1. Typing restarts a timer whose timeout calls refreshList(), and
 * refreshData() reloads customers and list at once. The list cells double as the store for the row
 * menu, which reads number, status and conversion target back from them. Conversions change
 * nothing here: they only emit a signal for another page to act on.
 */
#include "pages/sales/salesdocumentwidget.h"
#include "pages/sales/salesdocumentwidget_p.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "pages/printing/documentprinthelper.h"
#include "pages/shared/paintedcells.h"
#include "ui/lazyhost.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QCursor>
#include <QDoubleSpinBox>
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


SalesDocumentWidget::SalesDocumentWidget(Mode mode, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
{
    setupUI();
    UiStyle::applyPageStyle(this);
}

SalesDocumentWidget::~SalesDocumentWidget() = default;

// Builds the list at once and leaves the form to the LazyHost. The order of the two addWidget()
// calls fixes the indexes that isFormVisible() and setFormVisible() rely on: 0 for the list, 1 for
// the form.
void SalesDocumentWidget::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    stack = new QStackedWidget(this);
    root->addWidget(stack);
    setupListPage();
    stack->addWidget(listPage);
    // The form is made when a document is first opened: most visits only look at the list.
    m_formHost = new LazyHost([this](QWidget*) {
        setupFormPage();
        // showEvent() skips the bonus field while there is no form, so its first visibility is set
        // here.
        spinBonus->setVisible(DatabaseManager::instance().isBonusEnabled());
        // Its customer list was not there for the page's refreshes so far.
        reloadCustomers();
        return formPage;
    });
    stack->addWidget(m_formHost);
    stack->setCurrentIndex(0);
}

// Creates the header, toolbar and table, and connects search and the New button. It reads no rows;
// the table stays empty until refreshList() runs.
void SalesDocumentWidget::setupListPage()
{
    const bool orders = m_mode == SaleOrder;
    listPage = new QWidget;
    auto* layout = new QVBoxLayout(listPage);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(orders ? QStringLiteral("Sale Order") : QStringLiteral("Estimate / Quotation"));
    title->setStyleSheet(UiStyle::pageTitle());
    header->addWidget(title);
    header->addStretch();
    // The button exists only for sale orders and only for admin-like users, so code that uses
    // btnReviewLegacy elsewhere has to allow for its absence.
    if (orders && RoleManager::instance().isAdminLike()) {
        btnReviewLegacy = new QPushButton(QStringLiteral("Review Unassigned Orders"));
        btnReviewLegacy->setObjectName(QStringLiteral("btnReviewLegacy"));
        btnReviewLegacy->setFixedHeight(SalesDocKit::kBarBtnH);
        const bool all = BranchContext::instance().isAllBranches();
        btnReviewLegacy->setEnabled(!all);
        btnReviewLegacy->setToolTip(all ? QStringLiteral("Select a branch before mapping legacy orders.")
                                        : QStringLiteral("Review legacy sale orders without a confirmed branch."));
        connect(btnReviewLegacy, &QPushButton::clicked, this, &SalesDocumentWidget::reviewLegacySaleOrders);
        header->addWidget(btnReviewLegacy);
    }
    countLabel = new QLabel(QStringLiteral("0 documents"));
    countLabel->setObjectName(QStringLiteral("documentCountLabel"));
    countLabel->setStyleSheet(UiStyle::mutedText());
    header->addWidget(countLabel);
    layout->addLayout(header);

    auto* toolbar = new QFrame;
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setStyleSheet(
        QStringLiteral("QFrame#toolbar { background:white; border-radius:12px; border:1px solid #e9ecef; }"));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 10, 12, 10);
    searchEdit = new QLineEdit;
    searchEdit->setObjectName(QStringLiteral("documentSearch"));
    searchEdit->setPlaceholderText(QStringLiteral("Search by number, customer, phone, status..."));
    searchEdit->setClearButtonEnabled(true);
    SalesDocKit::styleField(searchEdit);
    bar->addWidget(searchEdit, 1);
    btnNew = new QPushButton(orders ? QStringLiteral("+ New Sale Order") : QStringLiteral("+ New Quotation"));
    gateWidget(btnNew, QStringLiteral("sales"), QStringLiteral("create"));
    btnNew->setObjectName(QStringLiteral("btnPrimary"));
    btnNew->setCursor(Qt::PointingHandCursor);
    btnNew->setFixedHeight(SalesDocKit::kBarBtnH);
    bar->addWidget(btnNew, 0);
    layout->addWidget(toolbar);

    // The column numbers are used by hand in several places: refreshList() fills 0 to 7,
    // fillRowMenu() reads 1, 6 and 7, and the delegates sit on 6 and 7. Moving a column means
    // changing all of them, and the widths too.
    table = new QTableWidget(0, 8);
    table->setObjectName(QStringLiteral("documentTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("SL"), QStringLiteral("Number"), QStringLiteral("Date"),
                                      QStringLiteral("Customer"), QStringLiteral("Phone"), QStringLiteral("Total"),
                                      QStringLiteral("Status"), QStringLiteral("Action")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(SalesDocKit::kRowH);
    table->horizontalHeader()->setStretchLastSection(false);
    const int widths[] = {48, 110, 100, 180, 120, 100, 110, 200};
    for (int c = 0; c < 8; ++c)
        table->setColumnWidth(c, widths[c]);
    // Customer takes whatever width the other columns leave, so its 180 in the list above does not
    // hold. With the last section's stretch switched off, Action keeps its 200.
    table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    // The status and the row's actions are painted: the list holds up to 200 rows.
    table->setItemDelegateForColumn(6, new PaintedCells::PillDelegate(PaintedCells::PillShape::CellBadge, table));
    // The menu is filled through fillRowMenu() for the row asked for, so no buttons or menus have
    // to be kept for each row.
    PaintedCells::RowActions::install(table, 7, [this](QMenu* menu, int row) { fillRowMenu(menu, row); }, 0);
    layout->addWidget(table, 1);

    searchTimer = new QTimer(this);
    searchTimer->setObjectName(QStringLiteral("documentSearchTimer"));
    // Single shot, so one pause in typing leads to one reload and the timer then rests until the
    // next change.
    searchTimer->setSingleShot(true);
    searchTimer->setInterval(SalesDocKit::kSearchPauseMs);

    connect(btnNew, &QPushButton::clicked, this, &SalesDocumentWidget::onNew);
    connect(searchEdit, &QLineEdit::textChanged, this, &SalesDocumentWidget::onSearchChanged);
    connect(searchTimer, &QTimer::timeout, this, &SalesDocumentWidget::refreshList);
}

// Sets the bonus field again on each show, since the setting may have changed while the page was
// hidden. The test covers visits before the form has been built.
void SalesDocumentWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The list is loaded by refreshData(), which the main window runs each time it shows the
    // page: loading here as well read it twice per visit.
    if (spinBonus)
        spinBonus->setVisible(DatabaseManager::instance().isBonusEnabled());
}

// Reloads everything the page shows. It can run before the form exists, so reloadCustomers() has
// to cope with that.
void SalesDocumentWidget::refreshData()
{
    searchTimer->stop();
    reloadCustomers();
    refreshList();
}

// False also while the stack has not been created yet.
bool SalesDocumentWidget::isFormVisible() const
{
    return stack && stack->currentIndex() == 1;
}

// Sets the label and tells listeners the same text, so a title shown outside the page stays equal
// to the one on the form. Change the title through here, not on the label.
void SalesDocumentWidget::setFormTitle(const QString& title)
{
    formTitle->setText(title);
    emit formTitleChanged(title);
}

// Switches between list and form. The signal goes out only on a real change, so asking for the
// form while it is already showing emits nothing; it is sent after the switch, so listeners that
// call isFormVisible() get the new state.
void SalesDocumentWidget::setFormVisible(bool visible)
{
    const bool was = isFormVisible();
    stack->setCurrentIndex(visible ? 1 : 0);
    if (was != visible)
        emit formModeChanged(visible);
}

// Starting a running timer begins its interval again, so the database is not queried for each
// letter but once the typing pauses.
void SalesDocumentWidget::onSearchChanged(const QString&)
{
    searchTimer->start();
}

// Reads the matching documents and rebuilds the table from nothing. The selection is not kept.
void SalesDocumentWidget::refreshList()
{
    // A direct call makes a waiting search needless: the current text is read just below, and the
    // timer would only run the same query again.
    searchTimer->stop();
    const bool orders = m_mode == SaleOrder;
    const QString query = searchEdit ? searchEdit->text().trimmed() : QString();
    auto& db = DatabaseManager::instance();
    const QList<QVariantMap> rows =
        orders ? db.getAllSaleOrders(query, SalesDocKit::kListLimit, 0) : db.getAllQuotations(query, SalesDocKit::kListLimit, 0);
    // Counted separately because the rows stop at kListLimit: with 350 matches the label says 350
    // while the table holds no more than the limit.
    const int total = orders ? db.countSaleOrders(query) : db.countQuotations(query);
    countLabel->setText(QStringLiteral("%1 document(s)").arg(total));

    // Both kinds of row differ only in these three field names; the rest of the loop reads the
    // same keys for either.
    const QString idKey = orders ? QStringLiteral("order_id") : QStringLiteral("quotation_id");
    const QString dateKey = orders ? QStringLiteral("order_date") : QStringLiteral("quotation_date");
    const QString convertedKey = orders ? QStringLiteral("converted_sale") : QStringLiteral("converted_to");

    // Going through zero first deletes the old items, so nothing of an earlier result can remain
    // in a cell.
    table->setRowCount(0);
    table->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap& r = rows.at(i);
        const QString number = r.value(idKey).toString();
        const QString status = r.value(QStringLiteral("status")).toString();
        table->setItem(i, 0, new QTableWidgetItem(QString::number(i + 1)));
        table->setItem(i, 1, new QTableWidgetItem(number));
        table->setItem(i, 2, new QTableWidgetItem(r.value(dateKey).toString().left(10)));
        table->setItem(i, 3, new QTableWidgetItem(r.value(QStringLiteral("customer_name")).toString()));
        table->setItem(i, 4, new QTableWidgetItem(r.value(QStringLiteral("customer_phone")).toString()));
        table->setItem(i, 5, new QTableWidgetItem(UiStyle::money(r.value(QStringLiteral("total")).toDouble())));
        const SalesDocKit::BadgeLook look = SalesDocKit::statusBadgeLook(status);
        // The badge's text becomes the cell's text, and fillRowMenu() compares that with
        // "Converted". Rewording that badge would also change which actions a row offers.
        table->setItem(i, 6, PaintedCells::pillItem(look.text, look.background, look.foreground));
        auto* actions = new QTableWidgetItem;
        // Keeps the number of the document this one was converted to, without showing it in the
        // cell; the row menu reads it from here.
        actions->setData(Qt::UserRole, r.value(convertedKey).toString());
        table->setItem(i, 7, actions);
    }
}

// Gives access to the menu of one row from outside the painted cell; null when no row-actions
// delegate is found on column 7.
QMenu* SalesDocumentWidget::rowActionsMenu(int row) const
{
    const auto* delegate = PaintedCells::RowActions::of(table, 7);
    return delegate ? delegate->menuFor(row) : nullptr;
}

// Builds the actions from the cells of the row, without going back to the database. Opening and
// printing are offered for every status; converting and deleting only while the document is not
// converted.
void SalesDocumentWidget::fillRowMenu(QMenu* menu, int row)
{
    const QTableWidgetItem* numberItem = table->item(row, 1);
    const QTableWidgetItem* statusItem = table->item(row, 6);
    const QTableWidgetItem* actionsItem = table->item(row, 7);
    // A row number outside the table, or a row not yet filled, gives null items; the menu is then
    // left empty.
    if (!numberItem || !statusItem || !actionsItem)
        return;
    const bool orders = m_mode == SaleOrder;
    const QString number = numberItem->text();
    const QString status = statusItem->text();
    const QString sales = QStringLiteral("sales");
    // Each handler keeps its own copy of the document number and not the row, so it still means
    // the same document if the table is rebuilt before the action runs.
    connect(menu->addAction(QStringLiteral("Edit / View")), &QAction::triggered, this,
            [this, number] { loadDocument(number); });
    QAction* print = menu->addAction(QStringLiteral("Print"));
    gateAction(print, sales, QStringLiteral("print"));
    connect(print, &QAction::triggered, this, [this, number] { printDocument(number); });
    if (status != QLatin1String("Converted")) {
        QAction* toSale = menu->addAction(QStringLiteral("Convert → Edit Sale Invoice"));
        gateAction(toSale, sales, QStringLiteral("create"));
        connect(toSale, &QAction::triggered, this, [this, number] { convertToSale(number); });
        // Only a quotation can become a sale order; in order mode this step would lead back to the
        // same kind.
        if (!orders) {
            QAction* toOrder = menu->addAction(QStringLiteral("Convert → Edit Sale Order"));
            gateAction(toOrder, sales, QStringLiteral("create"));
            connect(toOrder, &QAction::triggered, this, [this, number] { convertQuotationToOrder(number); });
        }
        menu->addSeparator();
        QAction* del = menu->addAction(QStringLiteral("Delete"));
        gateAction(del, sales, QStringLiteral("delete"));
        connect(del, &QAction::triggered, this, [this, number] { deleteDocument(number); });
    } else {
        // Disabled because it only informs: it names the document that came out of the conversion.
        menu->addAction(QStringLiteral("Converted: %1").arg(actionsItem->data(Qt::UserRole).toString()))->setEnabled(false);
    }
}

void SalesDocumentWidget::printDocument(const QString& docId)
{
    if (m_mode == SaleOrder)
        DocumentPrintHelper::printHtml(this, QStringLiteral("Sales Order"), DocumentPrintHelper::saleOrderHtml(docId),
                                       QStringLiteral("Sales Order ") + docId);
    else
        DocumentPrintHelper::printHtml(this, QStringLiteral("Quotation"), DocumentPrintHelper::quotationHtml(docId),
                                       QStringLiteral("Quotation ") + docId);
}

// Checks the permission again although the menu entry is gated, so a call from elsewhere is held
// to the same rule. Both the check and the question come before the database is touched.
void SalesDocumentWidget::deleteDocument(const QString& docId)
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("delete")))
        return;
    if (Dialogs::question(this, QStringLiteral("Delete"), QStringLiteral("Delete this document?"),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString error;
    auto& db = DatabaseManager::instance();
    const bool ok = m_mode == SaleOrder ? db.deleteSaleOrder(docId, &error) : db.deleteQuotation(docId, &error);
    // A refusal by the database is shown with its own reason. The list is reloaded after success
    // and failure alike, so it shows what is really stored.
    if (!ok)
        Dialogs::warning(this, QStringLiteral("Error"), error);
    refreshList();
}

// Asks first, then only announces the wish: neither the source document nor the list is changed
// here. Answering No sends nothing.
void SalesDocumentWidget::convertToSale(const QString& docId)
{
    if (Dialogs::question(this, QStringLiteral("Convert to Sale Invoice"),
                          QStringLiteral("Open this document in Sales Invoice for editing?\nThe source will show "
                                         "Converted only after the final invoice is saved."),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        != QMessageBox::Yes)
        return;
    // The kind travels with the number, because the number alone does not tell the receiver
    // whether to look among orders or quotations.
    emit requestSaleInvoiceConversion(m_mode == SaleOrder ? QStringLiteral("SaleOrder") : QStringLiteral("Quotation"),
                                      docId);
}

// The same hand-over for a quotation that is to become an order. The signal needs no kind, since
// the source can only be a quotation.
void SalesDocumentWidget::convertQuotationToOrder(const QString& docId)
{
    // fillRowMenu() does not offer this for orders; the test keeps an order's number from being
    // sent as a quotation's by another caller.
    if (m_mode == SaleOrder)
        return;
    if (Dialogs::question(this, QStringLiteral("Convert to Sale Order"),
                          QStringLiteral("Open this quotation in Sale Order for editing?\nThe quotation will show "
                                         "Converted only after the final order is saved."),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        != QMessageBox::Yes)
        return;
    emit requestSaleOrderConversion(docId);
}

