/*
 * Lists suppliers a page at a time with what is owed to each, and starts the work done on them:
 * adding, editing, deleting, exporting and paying. Actions that change data run their own dialog
 * or database call and then go through refreshList, which reads the count, the page and its dues
 * again instead of patching cells. The row menu works from what the cells hold, so the column
 * numbers used when filling the table and when building the menu must agree. Deleting and paying
 * check permission again at the moment of the action, whatever the menu offered.
 */
#include "pages/parties/supplierwidget.h"
#include "pages/parties/supplierdialog.h"

#include "core/csvwriter.h"
#include "data/databasemanager.h"
#include "pages/shared/duedialog.h"
#include "pages/shared/listpagekit.h"
#include "pages/shared/paintedcells.h"
#include "pages/shared/partypaymentsdialog.h"
#include "ui/dialogs.h"
#include "ui/duediscount.h"
#include "ui/languagemanager.h"
#include "ui/paymentaccountmapping.h"
#include "ui/columnfit.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Amounts up to this count as nothing, which absorbs the remainders of double arithmetic. The
// smallest two-decimal amount, 0.01, is still above it and counts as owed.
constexpr double kSupplierDueTolerance = 0.009;

QString supplierText(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toString();
}

} // namespace

SupplierWidget::SupplierWidget(QWidget* parent)
    : QWidget(parent)
{
    // The page's sheet before its widgets, so each is styled once as it is made.
    setStyleSheet(UiStyle::buttons() + UiStyle::fields());
    setupUI();
    ListPageKit::compactFields(this);
    // The list is read when the page is shown (the window refreshes it then), not when the
    // page is only built to open one of its dialogs.
}

SupplierWidget::~SupplierWidget() = default;

// The order matters at the end: the search timer is made before textChanged is connected, because
// onSearchChanged starts it without a null check, and the table exists before anything can call
// refreshList.
void SupplierWidget::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(12);

    countLabel = ListPageKit::addTitleRow(root, this, QStringLiteral("Suppliers"), QStringLiteral("supplierCount"),
                                          QStringLiteral("0 suppliers"));
    const ListPageKit::Toolbar toolbar =
        ListPageKit::addToolbar(root, this, QStringLiteral("supplierSearch"), QStringLiteral("Search name, phone, ID..."));
    searchEdit = toolbar.search;
    btnExport = ListPageKit::addExportButton(toolbar, QStringLiteral("suppliers"));
    btnAdd = ListPageKit::addNewButton(toolbar, QStringLiteral("+ New Supplier"), QStringLiteral("suppliers"));

    table = new QTableWidget(this);
    table->setObjectName(QStringLiteral("supplierTable"));
    // These positions are used as plain numbers elsewhere: the fit lists, the status delegate at
    // 6, the actions at 8, the cells written by refreshList and the name and due read by
    // fillRowMenu. Reordering the columns means changing them all.
    ListPageKit::setUpTable(table,
                            {QStringLiteral("SL"), QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Phone"),
                             QStringLiteral("Contact"), QStringLiteral("Email"), QStringLiteral("Status"),
                             QStringLiteral("Due"), QStringLiteral("Action")},
                            {48, 100, 0, 115, 96, 120, 90, 100, 106}, 2, 8);
    // Ids, phones and dues whole (a due read in part is a wrong due); the name takes what
    // the contact, e-mail, status and action columns leave.
    ColumnFit::fit(table, {0, 1, 3, 7}, {4, 5, 6, 8});
    // The status pill and the row's actions are painted, not made as widgets for each row: a
    // keystroke's reload then builds only the page's cells.
    table->setItemDelegateForColumn(6, new PaintedCells::PillDelegate(PaintedCells::PillShape::Word, table));
    PaintedCells::RowActions::install(table, 8, [this](QMenu* menu, int row) { fillRowMenu(menu, row); });
    root->addWidget(table, 1);

    ListPageKit::addPager(m_pager, root, this, QStringLiteral("supPageBar"), countLabel, QStringLiteral("suppliers"),
                          this, [this] { refreshList(); });

    m_searchPause = ListPageKit::searchPause(this);
    connect(m_searchPause, &QTimer::timeout, this, &SupplierWidget::refreshList);
    connect(searchEdit, &QLineEdit::textChanged, this, &SupplierWidget::onSearchChanged);
    connect(btnAdd, &QPushButton::clicked, this, [this] { showSupplierDialog(QString()); });
    connect(btnExport, &QPushButton::clicked, this, &SupplierWidget::onExport);
    ListPageKit::openRowsOnDoubleClick(table, this, [this](const QString& id) { showSupplierDialog(id); });
}

void SupplierWidget::refreshData()
{
    refreshList();
}

// The matches are counted and given to the pager before its offset is read, so the offset belongs
// to the new total. With no rows it stops after the notice and asks for no dues.
void SupplierWidget::refreshList()
{
    ListPageKit::clearForReload(table, m_searchPause);

    DatabaseManager& db = DatabaseManager::instance();
    const QString search = searchEdit ? searchEdit->text() : QString();
    m_pager.show(db.countSuppliers(search));
    const int offset = m_pager.offset();
    const QList<QVariantMap> rows = db.getAllSuppliers(search, m_pager.pageSize, offset);
    if (rows.isEmpty()) {
        ListPageKit::showEmptyRow(table, QStringLiteral("No suppliers found"));
        return;
    }

    QStringList ids;
    ids.reserve(rows.size());
    for (const QVariantMap& row : rows)
        ids << supplierText(row, "supplier_id");
    // One call fetches the dues of the whole page; a supplier missing from the answer is shown
    // with 0.
    const QHash<QString, double> dues = db.getSupplierDues(ids);
    // The language is read once a page, not once a row.
    const QString activeText = LanguageManager::currentText(QStringLiteral("Active"));
    const QString inactiveText = LanguageManager::currentText(QStringLiteral("Inactive"));
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        const QString id = ids.at(r);
        const QString name = supplierText(row, "name");
        // Numbering runs on across pages: with an offset of 40 the first row is 41.
        ListPageKit::putNumberAndId(table, r, offset + r + 1, id);
        table->setItem(r, 2, ListPageKit::cell(name));
        table->setItem(r, 3, ListPageKit::cell(supplierText(row, "phone")));
        table->setItem(r, 4, ListPageKit::cell(supplierText(row, "contact_person")));
        table->setItem(r, 5, ListPageKit::cell(supplierText(row, "email")));
        const bool active = row.value(QStringLiteral("is_active")).toInt() != 0;
        table->setItem(r, 6,
                       active ? PaintedCells::pillItem(activeText,
                                                       QStringLiteral("#dcfce7"), QStringLiteral("#15803d"))
                              : PaintedCells::pillItem(inactiveText,
                                                       QStringLiteral("#fee2e2"), QStringLiteral("#b91c1c")));
        const double due = dues.value(id, 0.0);
        auto* dueItem = ListPageKit::cell(UiStyle::money(due), true);
        dueItem->setForeground(QColor(due > kSupplierDueTolerance ? "#dc2626" : "#16a34a"));
        // The plain number is kept beside the formatted text, so that fillRowMenu can compare the
        // due without parsing a currency string.
        dueItem->setData(Qt::UserRole, due);
        table->setItem(r, 7, dueItem);
        table->setItem(r, 8, new QTableWidgetItem);
        table->setRowHeight(r, 46);
    }
}

// A row without an id, name cell or due cell gets no actions. The id and name are copied into each
// action, since the table may be reloaded before the action has finished.
void SupplierWidget::fillRowMenu(QMenu* menu, int row)
{
    const QString id = ListPageKit::idAt(table, row);
    const QTableWidgetItem* nameItem = table->item(row, 2);
    const QTableWidgetItem* dueItem = table->item(row, 7);
    if (id.isEmpty() || !nameItem || !dueItem)
        return;
    const QString name = nameItem->text();
    const double due = dueItem->data(Qt::UserRole).toDouble();
    menu->addAction(QStringLiteral("📜 Ledger"), this, [this, id, name] { emit openLedgerRequested(id, name); });
    if (due > kSupplierDueTolerance)
        menu->addAction(QStringLiteral("Pay Due"), this, [this, id, name] { collectSupplierDue(id, name); });
    // The list is reloaded however the dialog was closed, because its result does not tell whether
    // a payment was changed inside it.
    menu->addAction(QStringLiteral("View payments"), this, [this, id, name] {
        if (!requireModuleAction(this, QStringLiteral("suppliers"), QStringLiteral("view")))
            return;
        PartyPaymentsDialog dialog(QStringLiteral("supplier"), id, name, this);
        Dialogs::exec(&dialog);
        refreshList();
    });
    menu->addAction(QStringLiteral("Edit"), this, [this, id] { showSupplierDialog(id); });
    menu->addAction(QStringLiteral("Delete"), this, [this, id, name] { deleteSupplier(id, name); });
    // The entries are found by their text, so these strings must stay the same as the labels added
    // above; a renamed action would lose its gate. Pay Due may not be in the menu at all when
    // nothing is owed.
    gateMenuText(menu, QStringLiteral("Pay Due"), QStringLiteral("purchase"), QStringLiteral("create"));
    gateMenuText(menu, QStringLiteral("Edit"), QStringLiteral("suppliers"), QStringLiteral("edit"));
    gateMenuText(menu, QStringLiteral("Delete"), QStringLiteral("suppliers"), QStringLiteral("delete"));
}

void SupplierWidget::onSearchChanged(const QString&)
{
    // A narrower search can have fewer pages than the one now open, so it begins at the first.
    // Starting a running timer sets it back to its full interval, so the wait counts from the
    // latest keystroke.
    m_pager.page = 0;
    m_searchPause->start();
}

void SupplierWidget::onExport()
{
    DatabaseManager& db = DatabaseManager::instance();
    // Uses the search text as it stands but passes -1 in place of the page size and no offset, so
    // the export does not follow the page on screen.
    const QList<QVariantMap> rows = db.getAllSuppliers(searchEdit ? searchEdit->text() : QString(), -1, 0);
    if (rows.isEmpty()) {
        Dialogs::information(this, QStringLiteral("Export"), QStringLiteral("No suppliers to export."));
        return;
    }
    const QString path =
        ListPageKit::askExportPath(this, QStringLiteral("Export Suppliers"), QStringLiteral("suppliers_export.csv"));
    if (path.isEmpty())
        return;

    CsvWriter csv(ListPageKit::csvOptions());
    csv.row({QStringLiteral("SL"), QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Phone"),
             QStringLiteral("Contact"), QStringLiteral("Email"), QStringLiteral("Status"), QStringLiteral("Due")});
    int sl = 0;
    for (const QVariantMap& row : rows) {
        const QString id = supplierText(row, "supplier_id");
        // Differs from the table in two ways: the status is written in fixed English, not in the
        // chosen language, and the due is asked supplier by supplier, so a long list makes as many
        // calls as it has rows.
        csv.integer(++sl)
            .text(id)
            .text(supplierText(row, "name"))
            .text(supplierText(row, "phone"))
            .text(supplierText(row, "contact_person"))
            .text(supplierText(row, "email"))
            .text(row.value(QStringLiteral("is_active")).toInt() != 0 ? QStringLiteral("Active")
                                                                      : QStringLiteral("Inactive"))
            .number(db.getSupplierDue(id), 2)
            .endRow();
    }
    if (!csv.save(path)) {
        Dialogs::warning(this, QStringLiteral("Export failed"), QStringLiteral("Could not write file."));
        return;
    }
    Dialogs::information(this, QStringLiteral("Export complete"),
                         QStringLiteral("Exported %1 supplier(s).").arg(rows.size()));
}

bool SupplierWidget::openSupplierDialog(const QString& supplierId)
{
    return showSupplierDialog(supplierId);
}

// An empty id means a new supplier. The dialog returns an id only after saving, so an empty result
// leaves the list as it is and tells the caller that nothing was stored.
bool SupplierWidget::showSupplierDialog(const QString& supplierId)
{
    if (SupplierDialog::run(this, supplierId).isEmpty())
        return false;
    refreshList();
    return true;
}

void SupplierWidget::deleteSupplier(const QString& id, const QString& name)
{
    if (!requireModuleAction(this, QStringLiteral("suppliers"), QStringLiteral("delete")))
        return;
    if (Dialogs::question(this, QStringLiteral("Confirm"), QStringLiteral("Delete supplier '%1'?").arg(name),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString err;
    // The database may refuse, and its reason is shown to the user as it is. The list is reloaded
    // only after a deletion that went through.
    if (!DatabaseManager::instance().deleteSupplier(id, &err)) {
        Dialogs::warning(this, QStringLiteral("Cannot delete"), err);
        return;
    }
    refreshList();
    Dialogs::information(this, QStringLiteral("Success"), QStringLiteral("Supplier deleted."));
}

void SupplierWidget::collectSupplierDue(const QString& supplierId, const QString& supplierName)
{
    if (!requireModuleAction(this, QStringLiteral("purchase"), QStringLiteral("create")))
        return;
    DatabaseManager& db = DatabaseManager::instance();
    // The due is read afresh instead of taken from the row, which may have been drawn before
    // another payment. This figure is also what the dialog is given to work with.
    const double due = db.getSupplierDue(supplierId);
    if (due <= kSupplierDueTolerance) {
        Dialogs::information(this, QStringLiteral("No due"), QStringLiteral("This supplier has no outstanding due."));
        return;
    }

    DueDialog::Entry entry;
    if (!DueDialog::run(this, true, QStringLiteral("Pay Supplier Due — ") + supplierName, supplierName, due, &entry))
        return;
    const double paid = entry.amount;
    const double off = entry.discount;
    // A due can be settled by discount alone. With 500 owed, paying 450 with 50 off passes the
    // chosen account; paying 0 with 500 off passes account 0, as no money leaves one.
    const bool paysMoney = paid > kSupplierDueTolerance;
    QString err;
    // The account posting runs inside the settlement's own transaction, so either both the
    // due and the account change or neither does.
    if (!db.collectSupplierDue(supplierId, paid, entry.method, &err, off, entry.date, paysMoney ? entry.accountId : 0)) {
        Dialogs::warning(this, QStringLiteral("Payment failed"), err);
        return;
    }
    // Reloaded before the message opens, so the table behind it already shows the new due.
    refreshList();
    const QString discountText =
        off > kSupplierDueTolerance ? QStringLiteral(" + ৳ %1 discount").arg(QString::number(off, 'f', 2)) : QString();
    Dialogs::information(this, QStringLiteral("Paid"),
                         QStringLiteral("৳ %1 paid%2.\nOpening balance is adjusted first, then oldest purchases.")
                             .arg(QString::number(paid, 'f', 2), discountText));
}
