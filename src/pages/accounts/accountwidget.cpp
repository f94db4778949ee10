/*
 * Runs the accounts page: the chart of accounts is built at once, the five other tabs by LazyHost
 * when first needed. A page refresh goes through refreshTab, which reloads one tab; the rest
 * reload when the user turns to them. The chart and type tables are filled from AccountChart, and
 * the menu of each row carries the row's id and name into its handlers. The close, delete and
 * rename handlers check the permission, ask, make the change and reload through refreshLater,
 * because an immediate refill would take away the row whose menu is still being served.
 */
#include "pages/shared/listpagekit.h"
#include "pages/accounts/accountwidget.h"

#include "data/branches/branchcontext.h"
#include "data/reports/backgroundread.h"
#include "data/databasemanager.h"
#include "data/money/accountchart.h"
#include "pages/accounts/accountcategories.h"
#include "pages/accounts/accounttablekit.h"
#include "ui/dialogs.h"
#include "ui/lazyhost.h"
#include "ui/permissionguard.h"
#include "ui/phrasebook.h"
#include "ui/uistyle.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// These numbers must follow the order in which the constructor adds the tabs, since refreshTab
// picks the reload by index.
constexpr int kAccountsTab = 0;
constexpr int kTypesTab = 1;
constexpr int kBalanceTab = 2;
constexpr int kTrialTab = 3;
constexpr int kLedgerTab = 4;
constexpr int kReportTab = 5;
// Positions of the two button columns in the header list of setupAccountsPage; sorting skips them
// and fillAccountRow puts the buttons there.
constexpr int kAccountBookColumn = 6;
constexpr int kAccountActionColumn = 8;
const QString kAccountsPermissionModule = QStringLiteral("accounts");

// The sort key of a chart row for a column; balance compares as a number.
int compareChartRows(const QVariantMap& a, const QVariantMap& b, int col)
{
    // The index in this list is the table column, so column 3 sorts by account_number. Columns 5
    // and 7 are handled apart, and any other number falls back to shown_name, which
    // refreshAccounts adds to the rows before sorting.
    static const char* const textColumns[] = {"shown_name", "account_type", "sub_type", "account_number", "note"};
    if (col == 5) {
        // Compared as text, 1000 would come before 200.
        const double x = a.value(QStringLiteral("balance")).toDouble();
        const double y = b.value(QStringLiteral("balance")).toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const char* key = col == 7 ? "added_by" : (col >= 1 && col <= 4 ? textColumns[col] : textColumns[0]);
    return QString::compare(a.value(QLatin1String(key)).toString(), b.value(QLatin1String(key)).toString(),
                            Qt::CaseInsensitive);
}

} // namespace

AccountWidget::AccountWidget(QWidget* parent)
    : QWidget(parent)
{
    AccountChart::ensureAccountChart();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("accountTabs"));
    // The page's look is set before any tab is made, so each tab is styled once, in place.
    setStyleSheet(UiStyle::buttons() + UiStyle::fields() + AccountTableKit::tabLook());
    auto* chart = new QWidget;
    tabs->addTab(chart, QStringLiteral("Accounts"));
    setupAccountsPage(chart);
    // A visit opens on the chart: the other tabs are made when first opened.
    using Setup = void (AccountWidget::*)(QWidget*);
    // Wraps a setup method in a builder that LazyHost runs later. The builder copies setup,
    // because the argument of lazyTab is gone by then; the page itself is still there, as it owns
    // the tabs.
    const auto lazyTab = [this](Setup setup, const QString& title) {
        tabs->addTab(new LazyHost([this, setup](QWidget* parent) {
                         auto* page = new QWidget(parent);
                         (this->*setup)(page);
                         // The constructor's own compactFields call comes too early for a page
                         // made later, so each one gets its own.
                         ListPageKit::compactFields(page);
                         return page;
                     }),
                     title);
    };
    lazyTab(&AccountWidget::setupTypesPage, QStringLiteral("Account Types"));
    lazyTab(&AccountWidget::setupBalancePage, QStringLiteral("Balance Sheet"));
    lazyTab(&AccountWidget::setupTrialPage, QStringLiteral("Trial Balance"));
    lazyTab(&AccountWidget::setupCashFlowPage, QStringLiteral("Account Ledger"));
    lazyTab(&AccountWidget::setupReportPage, QStringLiteral("Payment Account Report"));
    layout->addWidget(tabs);
    ListPageKit::compactFields(this);
    // Connected after the tabs are added: the first addTab makes tab 0 current and would set off a
    // refresh in the middle of the set-up. The first load is the refreshAll below.
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) { refreshTab(index); });
    refreshAll();
}

AccountWidget::~AccountWidget() = default;

void AccountWidget::refreshData()
{
    refreshAll();
}

// The duplicate clean-up of postings belongs to the sync cycle, which runs it in steps; a
// page refresh never walks the ledger.
void AccountWidget::refreshAll()
{
    // Only the open tab is reloaded; the others catch up through currentChanged when they are
    // opened.
    refreshTab(tabs ? tabs->currentIndex() : kAccountsTab);
}

// The content is made before the refresh, which fills widgets the set-up creates. An index outside
// the tabs gives a null widget, which the cast passes on, and then no branch matches, so nothing
// happens.
void AccountWidget::refreshTab(int index)
{
    // A tab not yet made is made now (a refresh of a tab asked for while it is hidden, too).
    if (auto* host = qobject_cast<LazyHost*>(tabs->widget(index)))
        host->content();
    if (index == kAccountsTab)
        refreshAccounts();
    else if (index == kTypesTab)
        refreshTypes();
    else if (index == kBalanceTab)
        refreshBalance();
    else if (index == kTrialTab)
        refreshTrial();
    else if (index == kLedgerTab) {
        // Accounts may have been added, renamed or closed since the last visit, so the picker is
        // renewed, keeping its choice, before the ledger is read.
        AccountCategories::reloadAccountCombo(filterAccount);
        refreshCashFlow(true);
    } else if (index == kReportTab)
        refreshReport();
}

void AccountWidget::refreshLater()
{
    // A zero timer runs once control is back in the event loop, so the menu handler that asked for
    // the reload has finished first. With this as context, the call is dropped if the page is gone
    // by then.
    QTimer::singleShot(0, this, [this] { refreshAll(); });
}

// ---- Accounts tab -------------------------------------------------------------------

void AccountWidget::setupAccountsPage(QWidget* page)
{
    auto* lay = new QVBoxLayout(page);
    lay->setSpacing(10);
    lay->setContentsMargins(12, 12, 12, 12);
    auto* tools = new QHBoxLayout;
    QPushButton* exportBtn = AccountTableKit::exportButton(QStringLiteral("Export"));
    exportBtn->setObjectName(QStringLiteral("accountsExport"));
    tools->addWidget(exportBtn);
    tools->addStretch();
    searchEdit = new QLineEdit(page);
    searchEdit->setObjectName(QStringLiteral("accountsSearch"));
    searchEdit->setPlaceholderText(QStringLiteral("Search accounts..."));
    searchEdit->setMinimumWidth(260);
    searchEdit->setClearButtonEnabled(true);
    tools->addWidget(searchEdit);
    m_btnAddAccount = new QPushButton(QStringLiteral("+ Add"), page);
    m_btnAddAccount->setObjectName(QStringLiteral("btnPrimary"));
    tools->addWidget(m_btnAddAccount);
    lay->addLayout(tools);

    // The order of these captions fixes the column numbers used by compareChartRows,
    // fillAccountRow, the width list below and the two column constants; a new column means
    // changing them all.
    accountsTable = AccountTableKit::makeTable({QStringLiteral("Name"), QStringLiteral("Account Type"), QStringLiteral("Account Sub Type"),
                               QStringLiteral("Account Number"), QStringLiteral("Note"), QStringLiteral("Balance"),
                               QStringLiteral("Account details"), QStringLiteral("Added By"), QStringLiteral("Action")});
    accountsTable->setParent(page);
    accountsTable->setObjectName(QStringLiteral("accountsTable"));
    // The name takes what the other columns leave; they keep the widths their captions need
    // in either language and the note a modest one, the balance room for a nine-digit sum,
    // so at 1280x720 all nine columns fit without scrolling.
    AccountTableKit::layoutColumns(accountsTable, {0, 120, 125, 120, 40, 125, 115, 90, 110});
    QHeaderView* chartHeader = accountsTable->horizontalHeader();
    // layoutColumns makes a column with a width draggable, so the button columns are fixed only
    // after it has run.
    chartHeader->setSectionResizeMode(kAccountBookColumn, QHeaderView::Fixed);
    chartHeader->setSectionResizeMode(kAccountActionColumn, QHeaderView::Fixed);
    AccountTableKit::alignHeader(accountsTable, {5}, Qt::AlignRight);
    AccountTableKit::alignHeader(accountsTable, {kAccountBookColumn, kAccountActionColumn}, Qt::AlignHCenter);
    accountsTable->horizontalHeader()->setSectionsClickable(true);
    accountsTable->horizontalHeader()->setSortIndicatorShown(true);
    accountsTable->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    // The sort order is kept as properties of the table: a header click writes them and
    // refreshAccounts reads them. The table's own sorting stays off, because the rows are sorted
    // before they are filled in.
    accountsTable->setProperty("sortCol", 0);
    accountsTable->setProperty("sortAsc", true);
    lay->addWidget(accountsTable, 1);

    connect(accountsTable->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &AccountWidget::onAccountsHeaderClicked);
    connect(searchEdit, &QLineEdit::textChanged, this, [this] { refreshAccounts(); });
    connect(exportBtn, &QPushButton::clicked, this,
            [this] { AccountTableKit::exportTableToCsv(this, accountsTable, QStringLiteral("accounts")); });
    connect(m_btnAddAccount, &QPushButton::clicked, this, &AccountWidget::showAddAccountDialog);
}

void AccountWidget::onAccountsHeaderClicked(int col)
{
    if (col == kAccountBookColumn || col == kAccountActionColumn)
        return;
    const int sortCol = accountsTable->property("sortCol").toInt();
    const bool sortAsc = accountsTable->property("sortAsc").toBool();
    // A new column starts ascending and a second click on the same one turns the order round: from
    // column 0 ascending, clicking 0 gives descending, and clicking 5 then gives ascending.
    const bool asc = col != sortCol || !sortAsc;
    accountsTable->setProperty("sortCol", col);
    accountsTable->setProperty("sortAsc", asc);
    accountsTable->horizontalHeader()->setSortIndicator(col, asc ? Qt::AscendingOrder : Qt::DescendingOrder);
    refreshAccounts();
}

void AccountWidget::refreshAccounts()
{
    if (!accountsTable)
        return;
    // Only an admin-like user looking at all branches gets the branch added, as in "Cash – North";
    // an account without a branch name keeps its plain name.
    const bool allView = BranchContext::instance().isAllBranches() && RoleManager::instance().isAdminLike();
    QList<QVariantMap> rows = AccountChart::chartOfAccounts(searchEdit->text());
    for (QVariantMap& row : rows) {
        QString shown = row.value(QStringLiteral("name")).toString();
        const QString branch = row.value(QStringLiteral("branch_name")).toString();
        if (allView && !branch.isEmpty())
            shown += QStringLiteral(" \u2013 ") + branch;
        // compareChartRows and fillAccountRow both read shown_name, so each row needs it before
        // the sort, also when it equals the plain name.
        row.insert(QStringLiteral("shown_name"), shown);
    }
    const int sortCol = accountsTable->property("sortCol").toInt();
    const bool sortAsc = accountsTable->property("sortAsc").toBool();
    // Rows with equal keys keep the order in which they were read. The descending case tests for a
    // positive result and does not negate the ascending test, which would put equal rows before
    // each other and break the ordering rule of the sort.
    std::stable_sort(rows.begin(), rows.end(), [sortCol, sortAsc](const QVariantMap& a, const QVariantMap& b) {
        const int c = compareChartRows(a, b, sortCol);
        return sortAsc ? c < 0 : c > 0;
    });

    AccountTableKit::beginFill(accountsTable);
    for (const QVariantMap& row : std::as_const(rows)) {
        const int r = accountsTable->rowCount();
        accountsTable->insertRow(r);
        accountsTable->setRowHeight(r, AccountTableKit::kRowH);
        fillAccountRow(r, row);
    }
    if (rows.isEmpty())
        AccountTableKit::showEmpty(accountsTable, searchEdit->text().trimmed().isEmpty()
                                     ? QStringLiteral("No accounts yet \u2014 click \"+ Add\" to create one")
                                     : QStringLiteral("No accounts match your search"));
}

// Row r must already exist, and the account must carry shown_name. The id and names are copied
// into the click handlers, which outlive the row data.
void AccountWidget::fillAccountRow(int r, const QVariantMap& account)
{
    const int id = account.value(QStringLiteral("id")).toInt();
    const QString name = account.value(QStringLiteral("shown_name")).toString();
    const double balance = account.value(QStringLiteral("balance")).toDouble();
    const QString number = account.value(QStringLiteral("account_number")).toString();
    QTableWidgetItem* nameItem = AccountTableKit::textItem(name, Qt::AlignLeft | Qt::AlignVCenter, true);
    nameItem->setData(Qt::UserRole, id);
    accountsTable->setItem(r, 0, nameItem);
    // The type and sub-type are stored words, shown in the machine's language.
    accountsTable->setItem(r, 1, AccountTableKit::textItem(Phrasebook::shownOnlyText(account.value(QStringLiteral("account_type")).toString())));
    accountsTable->setItem(r, 2, AccountTableKit::textItem(Phrasebook::shownOnlyText(account.value(QStringLiteral("sub_type")).toString())));
    accountsTable->setItem(r, 3, AccountTableKit::textItem(number.isEmpty() ? QStringLiteral("\u2014") : number));
    accountsTable->setItem(r, 4, AccountTableKit::textItem(account.value(QStringLiteral("note")).toString()));
    // A known balance is shown even at zero, and in red when below zero. An unknown one gets a
    // cell without a number, so neither the screen nor an export gives a figure.
    if (account.value(QStringLiteral("balance_known")).toBool())
        accountsTable->setItem(r, 5, AccountTableKit::moneyItem(balance, false, balance < 0 ? AccountTableKit::red() : QColor(), true));
    else
        accountsTable->setItem(r, 5, AccountTableKit::balanceNotShownItem(true));
    accountsTable->setItem(r, 7, AccountTableKit::textItem(account.value(QStringLiteral("added_by")).toString()));

    QPushButton* book = AccountTableKit::viewButton(QStringLiteral("View Book"));
    // The book gets the plain name, while transfer, deposit, close and delete use the shown name,
    // which may include the branch.
    const QString bookName = account.value(QStringLiteral("name")).toString();
    connect(book, &QPushButton::clicked, this, [this, id, bookName] { showAccountBookDialog(id, bookName); });
    accountsTable->setCellWidget(r, kAccountBookColumn, AccountTableKit::wrapCentered(book));

    QPushButton* actions = AccountTableKit::actionsButton(nullptr);
    // The button is the menu's parent and removes it along with the row; setMenu does not take it
    // over.
    auto* menu = new QMenu(actions);
    AccountTableKit::styleMenu(menu);
    QAction* edit = menu->addAction(QStringLiteral("Edit"));
    QAction* bookAction = menu->addAction(QStringLiteral("Account Book"));
    QAction* transfer = menu->addAction(QStringLiteral("Fund Transfer"));
    QAction* deposit = menu->addAction(QStringLiteral("Deposit"));
    menu->addSeparator();
    QAction* close = menu->addAction(QStringLiteral("Close Account"));
    QAction* remove = menu->addAction(QStringLiteral("Delete Account"));
    // Each gated entry is tied to a permission of the accounts module: closing counts as an edit,
    // transfer and deposit as a create. Account Book is not gated. Edit, close and delete ask
    // again when triggered.
    gateAction(edit, kAccountsPermissionModule, QStringLiteral("edit"));
    gateAction(transfer, kAccountsPermissionModule, QStringLiteral("create"));
    gateAction(deposit, kAccountsPermissionModule, QStringLiteral("create"));
    gateAction(close, kAccountsPermissionModule, QStringLiteral("edit"));
    gateAction(remove, kAccountsPermissionModule, QStringLiteral("delete"));
    actions->setMenu(menu);
    // The order matters: without the permission the dialog does not open, and the chart reloads
    // only when the dialog returns true.
    connect(edit, &QAction::triggered, this, [this, id] {
        if (requireModuleAction(this, kAccountsPermissionModule, QStringLiteral("edit")) && editAccountDialog(this, id))
            refreshLater();
    });
    connect(bookAction, &QAction::triggered, this, [this, id, bookName] { showAccountBookDialog(id, bookName); });
    connect(transfer, &QAction::triggered, this, [this, id, name] { showFundTransferDialog(id, name); });
    connect(deposit, &QAction::triggered, this, [this, id, name] { showDepositDialog(id, name); });
    connect(close, &QAction::triggered, this, [this, id, name] { closeAccountAsked(id, name); });
    connect(remove, &QAction::triggered, this, [this, id, name] { deleteAccountAsked(id, name); });
    accountsTable->setCellWidget(r, kAccountActionColumn, AccountTableKit::wrapCentered(actions));
}

// The chart reloads even after a failed close, once the error has been shown, so the table is in
// step with what is stored.
void AccountWidget::closeAccountAsked(int id, const QString& name)
{
    if (!requireModuleAction(this, kAccountsPermissionModule, QStringLiteral("edit")))
        return;
    if (Dialogs::question(this, QStringLiteral("Close Account"), QStringLiteral("Close account \"%1\"?").arg(name))
        != QMessageBox::Yes)
        return;
    QString error;
    if (!AccountChart::closeAccount(id, &error))
        Dialogs::warning(this, QStringLiteral("Close Account"), error);
    refreshLater();
}

void AccountWidget::deleteAccountAsked(int id, const QString& name)
{
    if (!requireModuleAction(this, kAccountsPermissionModule, QStringLiteral("delete")))
        return;
    if (Dialogs::question(this, QStringLiteral("Delete Account"),
                          QStringLiteral("Permanently delete account \"%1\"?\n\nThis also removes it from the server "
                                         "and from all other devices. This cannot be undone.")
                              .arg(name))
        != QMessageBox::Yes)
        return;
    QString error;
    // Goes through DatabaseManager and not AccountChart as closing does, since the account has to
    // go from the server and the other devices too. On failure the reason is shown and the table
    // left as it is.
    if (!DatabaseManager::instance().deleteAccountSynced(id, &error)) {
        Dialogs::warning(this, QStringLiteral("Cannot Delete"), error);
        return;
    }
    refreshLater();
}

// ---- Account Types tab --------------------------------------------------------------

void AccountWidget::setupTypesPage(QWidget* page)
{
    // Runs when the tab is first needed; typesTable is made here and not in the constructor, so
    // refreshTypes checks for it.
    auto* lay = new QVBoxLayout(page);
    lay->setSpacing(10);
    lay->setContentsMargins(12, 12, 12, 12);
    auto* tools = new QHBoxLayout;
    QPushButton* exportBtn = AccountTableKit::exportButton(QStringLiteral("Export"));
    exportBtn->setObjectName(QStringLiteral("typesExport"));
    tools->addWidget(exportBtn);
    tools->addStretch();
    auto* add = new QPushButton(QStringLiteral("+ Add"), page);
    add->setObjectName(QStringLiteral("btnPrimary"));
    // The chart's Add button has the object name btnPrimary too, so this property is what tells
    // the two apart.
    add->setProperty("typesAdd", true);
    tools->addWidget(add);
    lay->addLayout(tools);
    typesTable = AccountTableKit::makeTable({QStringLiteral("Name"), QStringLiteral("Action")});
    typesTable->setParent(page);
    typesTable->setObjectName(QStringLiteral("typesTable"));
    AccountTableKit::alignHeader(typesTable, {1}, Qt::AlignHCenter);
    AccountTableKit::layoutColumns(typesTable, {0, 130});
    typesTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    lay->addWidget(typesTable, 1);
    connect(exportBtn, &QPushButton::clicked, this,
            [this] { AccountTableKit::exportTableToCsv(this, typesTable, QStringLiteral("account_types")); });
    connect(add, &QPushButton::clicked, this, &AccountWidget::addTypeAsked);
}

void AccountWidget::refreshTypes()
{
    if (!typesTable)
        return;
    AccountTableKit::beginFill(typesTable);
    const auto types = AccountChart::accountTypeRows();
    for (const auto& type : types) {
        const int id = type.first;
        const QString name = type.second;
        const int r = typesTable->rowCount();
        typesTable->insertRow(r);
        typesTable->setRowHeight(r, AccountTableKit::kRowH);
        typesTable->setItem(r, 0, AccountTableKit::textItem(name));
        QPushButton* actions = AccountTableKit::actionsButton(nullptr);
        auto* menu = new QMenu(actions);
        AccountTableKit::styleMenu(menu);
        QAction* edit = menu->addAction(QStringLiteral("Edit"));
        QAction* remove = menu->addAction(QStringLiteral("Delete"));
        gateAction(edit, kAccountsPermissionModule, QStringLiteral("edit"));
        gateAction(remove, kAccountsPermissionModule, QStringLiteral("delete"));
        actions->setMenu(menu);
        connect(edit, &QAction::triggered, this, [this, id, name] { renameTypeAsked(id, name); });
        connect(remove, &QAction::triggered, this, [this, id, name] { deleteTypeAsked(id, name); });
        typesTable->setCellWidget(r, 1, AccountTableKit::wrapCentered(actions));
    }
    if (types.isEmpty())
        AccountTableKit::showEmpty(typesTable, QStringLiteral("No account types"));
}

void AccountWidget::addTypeAsked()
{
    if (!requireModuleAction(this, kAccountsPermissionModule, QStringLiteral("create")))
        return;
    bool ok = false;
    const QString name = AccountTableKit::getTextCompact(this, QStringLiteral("Add Account Type"), QStringLiteral("Name"), QString(), &ok)
                             .trimmed();
    // The text can be filled even after Cancel, so ok is tested as well; a name of blanks is empty
    // after the trim. Both end without a change.
    if (!ok || name.isEmpty())
        return;
    bool existed = false;
    QString error;
    // There are three results: success with existed set tells the user the type was already there,
    // an error text is shown as a warning, and a newly added type passes without a message.
    if (AccountChart::addAccountType(name, &existed, &error) && existed)
        Dialogs::information(this, QStringLiteral("Account Type"), QStringLiteral("\"%1\" already exists.").arg(name));
    else if (!error.isEmpty())
        Dialogs::warning(this, QStringLiteral("Account Type"), error);
    // The Add button lies outside the table, so the refill removes nothing that is still in use
    // and need not wait for refreshLater.
    refreshTypes();
}

void AccountWidget::renameTypeAsked(int id, const QString& oldName)
{
    if (!requireModuleAction(this, kAccountsPermissionModule, QStringLiteral("edit")))
        return;
    bool ok = false;
    const QString name =
        AccountTableKit::getTextCompact(this, QStringLiteral("Edit Type"), QStringLiteral("Name"), oldName, &ok).trimmed();
    // Compared after trimming and with case, so adding a blank changes nothing, while bank to Bank
    // counts as a rename.
    if (!ok || name.isEmpty() || name == oldName)
        return;
    QString error;
    if (!AccountChart::renameAccountType(id, oldName, name, &error)) {
        Dialogs::warning(this, QStringLiteral("Account Type"), error);
        return;
    }
    refreshLater();
}

void AccountWidget::deleteTypeAsked(int id, const QString& name)
{
    if (!requireModuleAction(this, kAccountsPermissionModule, QStringLiteral("delete")))
        return;
    // Tested by name before the question, so the user is not asked to confirm a deletion that is
    // then refused.
    if (AccountChart::accountTypeInUse(name)) {
        Dialogs::warning(this, QStringLiteral("Cannot Delete"),
                         QStringLiteral("This type is used by existing accounts and cannot be deleted."));
        return;
    }
    QString error;
    if (Dialogs::question(this, QStringLiteral("Delete"), QStringLiteral("Delete type \"%1\"?").arg(name))
        != QMessageBox::Yes)
        return;
    if (!AccountChart::deleteAccountType(id, name, &error))
        Dialogs::warning(this, QStringLiteral("Account Type"), error);
    refreshLater();
}
