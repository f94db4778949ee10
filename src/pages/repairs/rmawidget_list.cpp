// The RMA page's case list (paged in the database, searched after a pause, exported) and
// its dashboard.

#include "pages/repairs/rmawidget.h"

#include "core/csvwriter.h"
#include "data/databasemanager.h"
#include "data/repairs/rmaentry.h"
#include "pages/shared/tabplace.h"
#include "ui/columnfit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Gives the number shown for a case: the stored rma_no, or one built from the row id when that is
// empty. The id is padded to six digits, so id 42 gives RMA-000042, and a longer id is kept whole.
// idKey is a parameter because the list rows carry the id as "rid" and the dashboard's recent rows
// as "id"; a wrong key reads as 0 and gives RMA-000000.
QString caseNumber(const QVariantMap& row, const char* idKey)
{
    const QString no = row.value(QStringLiteral("rma_no")).toString();
    return no.isEmpty() ? QStringLiteral("RMA-%1").arg(row.value(QLatin1String(idKey)).toInt(), 6, 10, QLatin1Char('0'))
                        : no;
}

// Builds one counter card and hands back its number label through valueOut, which must not be
// null. The card has no parent yet: the layout it is added to gives it one, and the label belongs
// to the card.
QFrame* makeDashCard(const QString& title, QLabel** valueOut, const QString& color)
{
    auto* card = new QFrame;
    // QLabel is itself a QFrame, so this rule would also draw a border round the two labels. That
    // is why their own sheets say border:none.
    card->setStyleSheet(QStringLiteral("QFrame { background:white; border:1px solid #e2e8f0; border-radius:12px; }"));
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(14, 12, 14, 12);
    lay->setSpacing(4);
    auto* caption = new QLabel(title, card);
    // A card named after a case's state ("Pending") only shows it.
    caption->setProperty("i18nShownOnly", true);
    caption->setStyleSheet(
        QStringLiteral("color:#64748b; font-size:11px; font-weight:600; border:none; background:transparent;"));
    auto* value = new QLabel(QStringLiteral("0"), card);
    // A shared name to start with; setupDashboardTab gives each of its number labels a name of its
    // own.
    value->setObjectName(QStringLiteral("rmaDashValue"));
    value->setStyleSheet(
        QStringLiteral("color:%1; font-size:22px; font-weight:700; border:none; background:transparent;").arg(color));
    lay->addWidget(caption);
    lay->addWidget(value);
    *valueOut = value;
    return card;
}

// Returns a titled panel and, through layOut, the layout in which the caller puts its content
// below the caption. Like a card, the panel gets its parent when it is added to a layout.
QFrame* dashPanel(const QString& title, QVBoxLayout** layOut)
{
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("rmaDashPanel"));
    // The rule is tied to the object name because tables, labels and the supplier rows are frames
    // too, and a plain QFrame rule would give them this border.
    panel->setStyleSheet(
        QStringLiteral("QFrame#rmaDashPanel { background:white; border:1px solid #e2e8f0; border-radius:12px; }"));
    auto* lay = new QVBoxLayout(panel);
    lay->setContentsMargins(14, 12, 14, 12);
    auto* caption = new QLabel(title, panel);
    caption->setStyleSheet(
        QStringLiteral("font-weight:700; font-size:13px; color:#0f172a; border:none; background:transparent;"));
    lay->addWidget(caption);
    *layOut = lay;
    return panel;
}

// The expected return cell: overdue when the date has passed and the supplier still holds
// the unit.
QString expectedReturnText(const QString& expRet, const QString& supStatus, const QDate& today)
{
    if (expRet.isEmpty())
        return QStringLiteral("—");
    // With any of these supplier states the date is shown as it is, however old. The texts are
    // compared exactly, so they must match the stored states letter for letter.
    static const QStringList settled{QStringLiteral("Returned to Us"), QStringLiteral("Completed"),
                                     QStringLiteral("Not Sent"), QStringLiteral("Rejected")};
    // A return due ten days ago gives "Overdue 10d"; one due today is not overdue, since the
    // comparison is strict. Text that is not a date in this format gives an invalid date and is
    // shown as stored.
    const QDate d = QDate::fromString(expRet, QStringLiteral("yyyy-MM-dd"));
    if (d.isValid() && d < today && !settled.contains(supStatus))
        return QStringLiteral("⚠ Overdue %1d").arg(d.daysTo(today));
    return expRet;
}

} // namespace

// Builds the toolbar, table and pager and connects them. loadListPage reads the search box, both
// filters and the pager created here, so they must exist before the first load.
QWidget* RmaWidget::setupListTab()
{
    auto* tab = new QWidget(tabPlace(mainTabs));
    auto* root = new QVBoxLayout(tab);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(10);

    auto* toolbar = new QFrame(tab);
    toolbar->setStyleSheet(
        QStringLiteral("QFrame { background:#f8fafc; border-radius:10px; border:1px solid #e2e8f0; }"));
    auto* tl = new QHBoxLayout(toolbar);
    tl->setContentsMargins(10, 8, 10, 8);
    tl->setSpacing(8);
    searchEdit = new QLineEdit(toolbar);
    searchEdit->setObjectName(QStringLiteral("rmaSearch"));
    searchEdit->setPlaceholderText(QStringLiteral("Search RMA No, serial, product, customer, supplier..."));
    searchEdit->setClearButtonEnabled(true);
    filterCustomerStatus = new QComboBox(toolbar);
    filterCustomerStatus->setObjectName(QStringLiteral("rmaFilterCustomer"));
    // Filtered by the state each entry carries, whatever it shows.
    ComboKeys::add(filterCustomerStatus, QStringLiteral("All"), QStringLiteral("All Customer Status"));
    // The keys come from the same status lists the page uses elsewhere, added after "All", so
    // "All" is the entry selected at the start.
    ComboKeys::addAll(filterCustomerStatus, customerStatusList());
    filterCustomerStatus->setMinimumWidth(150);
    filterSupplierStatus = new QComboBox(toolbar);
    filterSupplierStatus->setObjectName(QStringLiteral("rmaFilterSupplier"));
    // Filtered by the state each entry carries, whatever it shows.
    ComboKeys::add(filterSupplierStatus, QStringLiteral("All"), QStringLiteral("All Supplier Status"));
    ComboKeys::addAll(filterSupplierStatus, supplierStatusList());
    filterSupplierStatus->setMinimumWidth(150);
    btnExport = new QPushButton(QStringLiteral("⬇ Export"), toolbar);
    btnExport->setObjectName(QStringLiteral("rmaExport"));
    btnExport->setCursor(Qt::PointingHandCursor);
    btnExport->setStyleSheet(ListPageKit::exportButtonStyle());
    // Gating the button does not replace the check in onExport, which asks for the same right
    // again.
    gateWidget(btnExport, QStringLiteral("repair"), QStringLiteral("export"));
    btnAdd = new QPushButton(QStringLiteral("+ New RMA"), toolbar);
    btnAdd->setObjectName(QStringLiteral("btnPrimary"));
    btnAdd->setCursor(Qt::PointingHandCursor);
    gateWidget(btnAdd, QStringLiteral("repair"), QStringLiteral("create"));
    auto* countLabel = new QLabel(QStringLiteral("0 records"), toolbar);
    countLabel->setObjectName(QStringLiteral("rmaCount"));
    countLabel->setStyleSheet(UiStyle::mutedText());
    tl->addWidget(searchEdit, 1);
    tl->addWidget(filterCustomerStatus);
    tl->addWidget(filterSupplierStatus);
    tl->addWidget(btnExport);
    tl->addWidget(btnAdd);
    tl->addWidget(countLabel);
    root->addWidget(toolbar);

    table = new QTableWidget(tab);
    table->setObjectName(QStringLiteral("rmaTable"));
    // Column positions are plain numbers here, in the fit below and in loadListPage. Adding or
    // moving a column means renumbering all three.
    ListPageKit::setUpTable(table,
                            {QStringLiteral("SL"), QStringLiteral("RMA No"), QStringLiteral("Serial"),
                             QStringLiteral("Product"), QStringLiteral("Customer"), QStringLiteral("Supplier"),
                             QStringLiteral("Sent Date"), QStringLiteral("Supplier Status"),
                             QStringLiteral("Customer Status"), QStringLiteral("Expected Return"),
                             QStringLiteral("Action")},
                            {32, 104, 86, 0, 0, 0, 92, 126, 108, 108, 96}, 3, 10);
    // The case number and the serial are read whole; product, customer and supplier share
    // what they and the status pills leave, their captions whole. On a 1280-pixel screen the
    // sent date and then the expected return give way (both are in the case's details), so
    // the row's actions stay in view. Shortened names show whole as tool tips.
    table->horizontalHeader()->setMinimumSectionSize(32);
    // The numbers are column positions: 1 and 2 are the case number and serial, 6 the sent date, 7
    // and 8 the status pills, 9 the expected return and 10 the actions.
    ColumnFit::Columns fit;
    fit.whole = {1, 2, 6, 9};
    fit.fixed = {0, 7, 8};
    fit.action = 10;
    fit.optional = {6, 9};
    ColumnFit::fit(table, fit);
    // The row's id arrives as text, the form in which loadListPage stores it, and is turned back
    // into a number for the details.
    ListPageKit::openRowsOnDoubleClick(table, this, [this](const QString& id) { showRmaDetails(id.toInt()); });
    table->verticalHeader()->setDefaultSectionSize(44);
    root->addWidget(table, 1);

    m_pager.bar = ListPageKit::buildPageBar(tab, QStringLiteral("rmaPageBar"));
    // The pager writes its count into the toolbar's label, so the label is made with the toolbar
    // but kept up to date from here.
    m_pager.countLabel = countLabel;
    m_pager.noun = QStringLiteral("records");
    root->addWidget(m_pager.bar.frame);
    // The pager calls loadListPage and not refreshList: m_countValid stays set, so turning a page
    // fetches rows without counting the cases again.
    m_pager.wire(this, [this] { loadListPage(); });

    m_searchPause = ListPageKit::searchPause(this);
    connect(m_searchPause, &QTimer::timeout, this, [this] { onSearchChanged(searchEdit->text()); });
    // Starting a running timer restarts its wait, so a burst of keystrokes ends in one search. The
    // empty qOverload picks the start() that takes no interval and keeps the one already set.
    connect(searchEdit, &QLineEdit::textChanged, m_searchPause, qOverload<>(&QTimer::start));
    // Connected only after the boxes are filled, since adding the first entry to an empty box
    // already changes its index. A filter change loads at once, without the pause used for typing.
    for (QComboBox* box : {filterCustomerStatus, filterSupplierStatus})
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            // A narrower filter can leave fewer pages than the one being viewed, so a new filter
            // starts again from the first page, which is number 0.
            m_pager.page = 0;
            refreshList();
        });
    connect(btnExport, &QPushButton::clicked, this, &RmaWidget::onExport);
    connect(btnAdd, &QPushButton::clicked, this, &RmaWidget::openEntryForNew);
    return tab;
}

// The text passed in is not used, because loadListPage reads the search box itself. What this adds
// is the return to the first page, set before the reload.
void RmaWidget::onSearchChanged(const QString&)
{
    m_pager.page = 0;
    refreshList();
}

// The reload to use whenever the number of matching cases may have changed: clearing m_countValid
// makes loadListPage count again. Calling loadListPage alone would keep the former total in the
// pager.
void RmaWidget::refreshList()
{
    m_countValid = false;
    loadListPage();
}

// Rebuilds the table for the current page: it reads the filters, counts if needed, tells the pager
// the total, fetches one page of rows and makes their cells, badges and action menus.
void RmaWidget::loadListPage()
{
    // The table is missing until the list tab has been built, and a reload asked for before then
    // does nothing.
    if (!table)
        return;
    if (m_searchPause)
        m_searchPause->stop();
    // Spanned cells are undone first so that no message row's span can cover the cells of a case.
    // Setting the row count to zero then drops the old items along with their badges and buttons.
    table->clearSpans();
    table->setRowCount(0);
    RmaEntry::ListFilter filter;
    filter.search = searchEdit->text();
    // The filter takes the key each entry carries, not its caption, so the query does not depend
    // on the language shown.
    filter.customerStatus = filterCustomerStatus->currentData().toString();
    filter.supplierStatus = filterSupplierStatus->currentData().toString();
    if (!m_countValid) {
        m_pager.total = RmaEntry::countCases(filter);
        m_countValid = true;
    }
    // The pager is given the total before its offset is read for the query; keep this order, since
    // the offset decides which rows are fetched.
    m_pager.show(m_pager.total);
    const QList<QVariantMap> rows = RmaEntry::casesPage(filter, m_pager.offset(), m_pager.pageSize);
    if (rows.isEmpty()) {
        ListPageKit::showEmptyRow(table, QStringLiteral("No RMA records — click + New RMA to create one"));
        return;
    }
    // Read once, so that every row on the page is judged against the same day.
    const QDate today = QDate::currentDate();
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        // A short reader for this row's columns. It holds the row by reference, so it is for use
        // within this pass of the loop; a missing column reads as an empty string.
        auto text = [&row](const char* key) { return row.value(QLatin1String(key)).toString(); };
        const int id = row.value(QStringLiteral("rid")).toInt();
        // Numbering runs on across pages: with an offset of 50, the first row (r = 0) shows 51.
        QTableWidgetItem* sl = ListPageKit::cell(QString::number(m_pager.offset() + r + 1), true);
        sl->setTextAlignment(Qt::AlignCenter);
        table->setItem(r, 0, sl);
        QTableWidgetItem* number = ListPageKit::cell(caseNumber(row, "rid"), true);
        // The hidden value is the case's id and not the number shown, which may be a stored rma_no
        // that has nothing to do with the id.
        number->setData(Qt::UserRole, QString::number(id));
        table->setItem(r, 1, number);
        table->setItem(r, 2, ListPageKit::cell(text("old_serial"), true));
        table->setItem(r, 3, ListPageKit::cell(text("item_name")));
        table->setItem(r, 4, ListPageKit::cell(text("customer")));
        table->setItem(r, 5, ListPageKit::cell(text("sup_name").isEmpty() ? QStringLiteral("—") : text("sup_name")));
        table->setItem(r, 6, ListPageKit::cell(text("sent_dt").isEmpty() ? QStringLiteral("—") : text("sent_dt")));
        // An empty state gets a name before it is used. "Not Sent" is also one of the settled
        // states in expectedReturnText, so a case without a supplier state is not marked overdue
        // even when its date has passed.
        const QString supStatus = text("sup_status").isEmpty() ? QStringLiteral("Not Sent") : text("sup_status");
        const QString custStatus = text("customer_status").isEmpty() ? QStringLiteral("Pending") : text("customer_status");
        // The badge is a widget laid over the cell. The empty item beneath it keeps table->item()
        // from returning null for this column.
        table->setItem(r, 7, new QTableWidgetItem);
        table->setCellWidget(r, 7, supplierStatusBadge(supStatus));
        table->setItem(r, 8, new QTableWidgetItem);
        table->setCellWidget(r, 8, customerStatusBadge(custStatus));
        const QString expText = expectedReturnText(text("exp_ret"), supStatus, today);
        // The leading sign is how an overdue text is recognised here, so it must stay the same as
        // the one expectedReturnText puts in front.
        QTableWidgetItem* exp = ListPageKit::cell(expText, expText.startsWith(QStringLiteral("⚠")));
        if (expText.startsWith(QStringLiteral("⚠")))
            exp->setForeground(QColor(QStringLiteral("#dc2626")));
        table->setItem(r, 9, exp);

        QMenu* menu = nullptr;
        QPushButton* actions = ListPageKit::actionsButton(&menu);
        actions->setText(QStringLiteral("Actions ▾"));
        // The id is captured by value because these actions run long after the loop variables are
        // gone.
        menu->addAction(QStringLiteral("View Details"), this, [this, id] { showRmaDetails(id); });
        menu->addAction(QStringLiteral("Edit"), this, [this, id] { openEntryForEdit(id); });
        menu->addSeparator();
        menu->addAction(QStringLiteral("Delete"), this, [this, id] { deleteRma(id); });
        // The entries are named to the gate by their captions, so these texts must equal the ones
        // added above, and the gates must come after the entries.
        gateMenuText(menu, QStringLiteral("Edit"), QStringLiteral("repair"), QStringLiteral("edit"));
        gateMenuText(menu, QStringLiteral("Delete"), QStringLiteral("repair"), QStringLiteral("delete"));
        table->setCellWidget(r, 10, actions);
        table->setRowHeight(r, 44);
    }
}

// Writes the cases to a CSV file. exportRows is given no filter, so the search text and the status
// boxes do not narrow the export. Cancelling the file prompt ends it without a message.
void RmaWidget::onExport()
{
    if (!requireModuleAction(this, QStringLiteral("repair"), QStringLiteral("export")))
        return;
    const QList<QVariantMap> rows = RmaEntry::exportRows();
    const QString path = ListPageKit::askExportPath(this, QStringLiteral("Export RMA"), QStringLiteral("rma_export.csv"));
    if (path.isEmpty())
        return;
    CsvWriter csv(ListPageKit::csvOptions());
    csv.row({QStringLiteral("RMA No"), QStringLiteral("Date"), QStringLiteral("Old Serial"), QStringLiteral("New Serial"),
             QStringLiteral("Product"), QStringLiteral("Customer"), QStringLiteral("Supplier"),
             QStringLiteral("Customer Status"), QStringLiteral("Supplier Status"), QStringLiteral("Reason")});
    // The order must follow the header row, one key for each of its ten captions. The supplier's
    // name is under "supplier" here, while the list's rows have it under "sup_name".
    const char* const keys[] = {"rma_no",   "rma_date", "old_serial",      "new_serial",      "item_name",
                                "customer", "supplier", "customer_status", "supplier_status", "reason"};
    for (const QVariantMap& row : rows) {
        for (const char* key : keys)
            csv.text(row.value(QLatin1String(key)).toString());
        csv.endRow();
    }
    QString err;
    // On failure the text left in err is what the user is shown, and the success message is
    // skipped.
    if (!csv.save(path, &err)) {
        Dialogs::warning(this, QStringLiteral("Export failed"), err);
        return;
    }
    Dialogs::information(this, QStringLiteral("Export complete"), QStringLiteral("RMA records exported."));
}

// Builds the dashboard with zeros and empty boxes; refreshDashboard fills it. The labels, supplier
// box and recent table it stores in members are what that method writes to.
QWidget* RmaWidget::setupDashboardTab()
{
    auto* tab = new QWidget;
    auto* outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(tab);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content widget grow with the viewport, so the cards and panels use the full width
    // and scrolling starts only when they no longer fit.
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* lay = new QVBoxLayout(content);
    lay->setContentsMargins(16, 16, 16, 16);
    lay->setSpacing(14);
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    grid->addWidget(makeDashCard(QStringLiteral("Total RMA"), &dashTotal, QStringLiteral("#0ea5e9")), 0, 0);
    grid->addWidget(makeDashCard(QStringLiteral("Pending"), &dashPending, QStringLiteral("#f59e0b")), 0, 1);
    grid->addWidget(makeDashCard(QStringLiteral("Sent to Supplier"), &dashSent, QStringLiteral("#8b5cf6")), 0, 2);
    grid->addWidget(makeDashCard(QStringLiteral("Under Inspection"), &dashInspect, QStringLiteral("#6366f1")), 0, 3);
    grid->addWidget(makeDashCard(QStringLiteral("Overdue"), &dashOverdue, QStringLiteral("#ef4444")), 0, 4);
    grid->addWidget(makeDashCard(QStringLiteral("Completed"), &dashCompleted, QStringLiteral("#22c55e")), 0, 5);
    // These names replace the shared one from makeDashCard, and can be set only after the calls
    // above have filled in the label pointers.
    dashTotal->setObjectName(QStringLiteral("dashTotal"));
    dashPending->setObjectName(QStringLiteral("dashPending"));
    dashSent->setObjectName(QStringLiteral("dashSent"));
    dashInspect->setObjectName(QStringLiteral("dashInspect"));
    dashOverdue->setObjectName(QStringLiteral("dashOverdue"));
    dashCompleted->setObjectName(QStringLiteral("dashCompleted"));
    lay->addLayout(grid);

    auto* panels = new QHBoxLayout;
    panels->setSpacing(14);
    QVBoxLayout* supLay = nullptr;
    QFrame* supPanel = dashPanel(QStringLiteral("Supplier Pending RMA"), &supLay);
    // The supplier rows get a box of their own inside the panel, so refreshDashboard can empty its
    // layout completely without removing the panel's caption.
    dashSupplierBox = new QWidget(supPanel);
    dashSupplierBox->setObjectName(QStringLiteral("dashSupplierBox"));
    auto* boxLay = new QVBoxLayout(dashSupplierBox);
    boxLay->setContentsMargins(0, 4, 0, 0);
    boxLay->setSpacing(6);
    supLay->addWidget(dashSupplierBox);
    supLay->addStretch();
    QVBoxLayout* recentLay = nullptr;
    QFrame* recentPanel = dashPanel(QStringLiteral("Recent RMA"), &recentLay);
    dashRecentTable = new QTableWidget(0, 5, recentPanel);
    dashRecentTable->setObjectName(QStringLiteral("dashRecentTable"));
    dashRecentTable->setHorizontalHeaderLabels({QStringLiteral("RMA No"), QStringLiteral("Serial"),
                                                QStringLiteral("Product"), QStringLiteral("Customer"),
                                                QStringLiteral("Status")});
    dashRecentTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dashRecentTable->setSelectionMode(QAbstractItemView::NoSelection);
    dashRecentTable->verticalHeader()->setVisible(false);
    // Five short columns share the panel evenly: a case number or a name is not cut while
    // the status column keeps room to spare.
    dashRecentTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    dashRecentTable->setShowGrid(false);
    dashRecentTable->setAlternatingRowColors(true);
    dashRecentTable->setMaximumHeight(280);
    recentLay->addWidget(dashRecentTable);
    // Stretch factors 1 and 2 give the recent cases about two thirds of the width.
    panels->addWidget(supPanel, 1);
    panels->addWidget(recentPanel, 2);
    lay->addLayout(panels);
    lay->addStretch();
    // The content is handed over after its layout is set, as QScrollArea requires; from here on
    // the scroll area owns it.
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return tab;
}

// Fills the whole dashboard from one RmaEntry::dashboard() call, so the counters, supplier rows
// and recent cases come from the same answer. A counter missing from it shows as 0.
void RmaWidget::refreshDashboard()
{
    // The label doubles as the sign that the dashboard has been built; without it there is nothing
    // to fill.
    if (!dashTotal)
        return;
    const QVariantMap d = RmaEntry::dashboard();
    dashTotal->setText(QString::number(d.value(QStringLiteral("total")).toInt()));
    dashPending->setText(QString::number(d.value(QStringLiteral("pending")).toInt()));
    dashSent->setText(QString::number(d.value(QStringLiteral("sent")).toInt()));
    dashInspect->setText(QString::number(d.value(QStringLiteral("inspect")).toInt()));
    dashOverdue->setText(QString::number(d.value(QStringLiteral("overdue")).toInt()));
    dashCompleted->setText(QString::number(d.value(QStringLiteral("completed")).toInt()));

    QLayout* boxLay = dashSupplierBox->layout();
    // takeAt hands over the layout item, which must be deleted here, and returns null once the
    // layout is empty, ending the loop. Deleting the item does not delete its widget, so that is
    // done separately, through deleteLater, once control is back in the event loop.
    while (QLayoutItem* item = boxLay->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    const QVariantList suppliers = d.value(QStringLiteral("suppliers")).toList();
    for (const QVariant& v : suppliers) {
        const QVariantMap s = v.toMap();
        auto* line = new QFrame(dashSupplierBox);
        line->setObjectName(QStringLiteral("dashSupplierRow"));
        line->setStyleSheet(QStringLiteral("QFrame#dashSupplierRow { background:#f8fafc; border-radius:8px; }"));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(10, 6, 10, 6);
        auto* name = new QLabel(s.value(QStringLiteral("name")).toString(), line);
        // A label otherwise guesses whether its text is markup. With plain text, a supplier name
        // that contains tags is shown just as it was typed.
        name->setTextFormat(Qt::PlainText);
        name->setStyleSheet(QStringLiteral("color:#334155; font-size:13px;"));
        auto* count = new QLabel(QString::number(s.value(QStringLiteral("count")).toInt()), line);
        count->setStyleSheet(QStringLiteral("color:#0f172a; font-size:14px; font-weight:700;"));
        h->addWidget(name, 1);
        h->addWidget(count);
        boxLay->addWidget(line);
    }
    // The note goes into the same layout as the supplier rows, so the next refresh clears it in
    // the same way.
    if (suppliers.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("No pending supplier RMA"), dashSupplierBox);
        none->setObjectName(QStringLiteral("dashNoSupplier"));
        none->setStyleSheet(QStringLiteral("color:#94a3b8; font-size:12px;"));
        boxLay->addWidget(none);
    }

    dashRecentTable->setRowCount(0);
    for (const QVariant& v : d.value(QStringLiteral("recent")).toList()) {
        const QVariantMap row = v.toMap();
        // The row count before the insert is the index of the new last row, so the cases keep the
        // order in which they came.
        const int r = dashRecentTable->rowCount();
        dashRecentTable->insertRow(r);
        // One text for each of the five headers, in their order. The id is under "id" in these
        // rows, not "rid" as in the list.
        const QStringList cells{caseNumber(row, "id"), row.value(QStringLiteral("old_serial")).toString(),
                                row.value(QStringLiteral("item_name")).toString(),
                                row.value(QStringLiteral("customer")).toString(),
                                row.value(QStringLiteral("status")).toString()};
        for (int c = 0; c < cells.size(); ++c)
            dashRecentTable->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
}
