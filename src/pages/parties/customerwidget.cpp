#include "pages/parties/customerwidget.h"

#include "core/csvwriter.h"
#include "data/databasemanager.h"
#include "data/reports/backgroundread.h"
#include "pages/parties/customerpricesdialog.h"
#include "pages/shared/listpagekit.h"
#include "pages/shared/paintedcells.h"
#include "pages/shared/partypaymentsdialog.h"
#include "auth/smshelper.h"
#include "pages/shared/smsprompt.h"
#include "ui/columnfit.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

constexpr double kCustomerDueTolerance = 0.009;
constexpr int kEmailColumn = 4;
constexpr int kAddressColumn = 5;
constexpr int kEmailWidth = 110;
constexpr int kAddressWidth = 120;
constexpr int kWideEmailWidth = 190;
constexpr int kWideAddressWidth = 240;
// What the stretching name column keeps before address and e-mail make way for it, and
// before they get their wide widths.
constexpr int kNameRoom = 170;
constexpr int kWideNameRoom = 320;

// Runs `onResize` whenever the watched widget changes size.
class ResizeWatcher : public QObject
{
public:
    ResizeWatcher(QObject* parent, std::function<void()> onResize)
        : QObject(parent)
        , m_onResize(std::move(onResize))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_onResize();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onResize;
};

// In a narrow window the name would be squeezed to a few letters: the address column makes
// way first, then the e-mail (both stay on the profile and in the export). A wide window
// gives them room for a whole address.
void fitNameColumn(QTableWidget* table)
{
    QHeaderView* header = table->horizontalHeader();
    int others = 0;
    for (int c = 0; c < table->columnCount(); ++c) {
        if (c != 2 && c != kEmailColumn && c != kAddressColumn && !header->isSectionHidden(c))
            others += header->sectionSize(c);
    }
    const int room = table->viewport()->width() - others;
    int tier = 0; // 0: neither, 1: e-mail, 2: both, 3: both wide
    if (room - kWideEmailWidth - kWideAddressWidth >= kWideNameRoom)
        tier = 3;
    else if (room - kEmailWidth - kAddressWidth >= kNameRoom)
        tier = 2;
    else if (room - kEmailWidth >= kNameRoom)
        tier = 1;
    // Widths are set only when the tier changes, so a column the user widened stays so.
    if (table->property("nameFitTier").toInt() == tier + 1)
        return;
    table->setProperty("nameFitTier", tier + 1);
    header->setSectionHidden(kEmailColumn, tier < 1);
    header->setSectionHidden(kAddressColumn, tier < 2);
    if (tier >= 1)
        table->setColumnWidth(kEmailColumn, tier == 3 ? kWideEmailWidth : kEmailWidth);
    if (tier >= 2)
        table->setColumnWidth(kAddressColumn, tier == 3 ? kWideAddressWidth : kAddressWidth);
}

QString customerText(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toString();
}

// The list shows an em dash for an empty optional field; the export keeps it empty.
QString listOrDash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// Wholesale customers get a purple pill, everyone else a green one; a record without a
// type is a retail customer.
QTableWidgetItem* customerTypeBadge(const QString& type)
{
    if (type.contains(QStringLiteral("Wholesale"), Qt::CaseInsensitive))
        return PaintedCells::pillItem(LanguageManager::currentText(type), QStringLiteral("#ede9fe"),
                                      QStringLiteral("#6d28d9"));
    return PaintedCells::pillItem(LanguageManager::currentText(type.isEmpty() ? QStringLiteral("Retail Customer") : type),
                                  QStringLiteral("#dcfce7"), QStringLiteral("#15803d"));
}

} // namespace

CustomerWidget::CustomerWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUI();
    UiStyle::applyPageStyle(this);
    ListPageKit::compactFields(this);
    // The list is read when the page is shown (the window refreshes it then), not when the
    // page is only built to open one of its dialogs.
}

CustomerWidget::~CustomerWidget() = default;

void CustomerWidget::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    stack = new QStackedWidget(this);
    root->addWidget(stack);
    setupListPage();
    setupProfilePage();
    stack->addWidget(listPage);
    stack->addWidget(profilePage);
    stack->setCurrentIndex(0);
}

void CustomerWidget::setupListPage()
{
    // Made in the stack, where it is shown: made on the page and moved in, each of its
    // widgets was styled again.
    listPage = new QWidget(stack);
    auto* lay = new QVBoxLayout(listPage);
    lay->setContentsMargins(24, 20, 24, 20);
    lay->setSpacing(12);

    countLabel = ListPageKit::addTitleRow(lay, listPage, QStringLiteral("Customers"), QStringLiteral("customerCount"),
                                          QStringLiteral("0 customers"));
    const ListPageKit::Toolbar toolbar = ListPageKit::addToolbar(
        lay, listPage, QStringLiteral("customerSearch"), QStringLiteral("Search name, phone, ID, address..."));
    searchEdit = toolbar.search;
    btnExport = ListPageKit::addExportButton(toolbar, QStringLiteral("customers"));
    btnAdd = ListPageKit::addNewButton(toolbar, QStringLiteral("+ New Customer"), QStringLiteral("customers"));

    table = new QTableWidget(listPage);
    table->setObjectName(QStringLiteral("customerTable"));
    ListPageKit::setUpTable(table,
                            {QStringLiteral("SL"), QStringLiteral("Customer ID"), QStringLiteral("Name"),
                             QStringLiteral("Phone"), QStringLiteral("Email"), QStringLiteral("Address"),
                             QStringLiteral("Type"), QStringLiteral("Due"), QStringLiteral("Date"),
                             QStringLiteral("Action")},
                            {44, 96, 0, 112, kEmailWidth, kAddressWidth, 166, 112, 104, 104}, 2, 9);
    // Customer numbers, phones, dues and dates whole; the e-mail and address keep the widths
    // the name fitting gives them.
    ColumnFit::fit(table, {0, 1, 3, 7, 8}, {kEmailColumn, kAddressColumn, 6, 9});
    table->viewport()->installEventFilter(new ResizeWatcher(table, [this] { fitNameColumn(table); }));
    // The type pill and the row's actions are painted, not made as widgets for each row: a
    // keystroke's reload then builds only the page's cells.
    table->setItemDelegateForColumn(6, new PaintedCells::PillDelegate(PaintedCells::PillShape::Word, table));
    PaintedCells::RowActions::install(table, 9, [this](QMenu* menu, int row) { fillRowMenu(menu, row); });
    lay->addWidget(table, 1);

    ListPageKit::addPager(m_pager, lay, listPage, QStringLiteral("custPageBar"), countLabel, QStringLiteral("customers"),
                          this, [this] { reloadList(); });

    m_searchPause = ListPageKit::searchPause(this);
    connect(m_searchPause, &QTimer::timeout, this, &CustomerWidget::reloadList);
    connect(searchEdit, &QLineEdit::textChanged, this, &CustomerWidget::onSearchChanged);
    connect(btnAdd, &QPushButton::clicked, this, &CustomerWidget::onNewCustomer);
    connect(btnExport, &QPushButton::clicked, this, &CustomerWidget::onExport);
    ListPageKit::openRowsOnDoubleClick(table, this, [this](const QString& id) { showProfilePage(id); });
}

void CustomerWidget::refreshList()
{
    // Shown again or changed here: a kept search count may be out of date.
    m_keptCount = {};
    // Advances are applied where they and the invoices are written and pulled, so showing
    // the list only reads.
    reloadList();
}

void CustomerWidget::reloadList()
{
    ListPageKit::clearForReload(table, m_searchPause);

    if (m_countRead)
        m_countRead->cancel();
    DatabaseManager& db = DatabaseManager::instance();
    const QString search = searchEdit ? searchEdit->text() : QString();
    // A search's first page is read before its count: a short text matches most customers
    // and counting them walks the whole book, so the keystroke shows its page at once and
    // the count follows from a connection of its own.
    const bool kept = m_keptCount.total >= 0 && m_keptCount.search == search;
    const bool countLater = !search.trimmed().isEmpty() && m_pager.page == 0 && !kept;
    if (!countLater)
        m_pager.show(kept ? m_keptCount.total : db.countCustomers(search));
    const int offset = m_pager.offset();
    const QList<QVariantMap> rows = db.getAllCustomers(search, m_pager.pageSize, offset);
    if (countLater) {
        if (rows.size() < m_pager.pageSize) {
            // A page that is not full is every match.
            m_keptCount = {search, int(rows.size())};
            m_pager.show(int(rows.size()));
        } else {
            m_pager.showAtLeast(int(rows.size()));
            const DatabaseManager::ListCountRead read = db.customerCountRead(search);
            if (!m_countRead)
                m_countRead = std::make_unique<BackgroundRead>(this);
            m_countRead->run(
                [read](const QSqlDatabase& on) -> QVariant { return DatabaseManager::runListCount(on, read); },
                [this, search](const QVariant& result) {
                    m_keptCount = {search, result.toInt()};
                    m_pager.show(result.toInt());
                });
        }
    }
    if (rows.isEmpty()) {
        ListPageKit::showEmptyRow(table, QStringLiteral("No customers found"));
        return;
    }

    QStringList pageIds;
    for (const QVariantMap& row : rows)
        pageIds.append(customerText(row, "customer_id"));
    // The page's dues in one grouped read, not one read per row.
    const QHash<QString, double> dues = db.getCustomerDues(pageIds);
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        const QString id = customerText(row, "customer_id");
        const QString name = customerText(row, "name");
        ListPageKit::putNumberAndId(table, r, offset + r + 1, id);
        table->setItem(r, 2, ListPageKit::cell(name));
        table->setItem(r, 3, ListPageKit::cell(customerText(row, "phone")));
        table->setItem(r, 4, ListPageKit::cell(listOrDash(customerText(row, "email"))));
        table->setItem(r, 5, ListPageKit::cell(listOrDash(customerText(row, "address"))));
        table->setItem(r, 6, customerTypeBadge(customerText(row, "customer_type")));
        const double due = dues.value(id);
        auto* dueItem = ListPageKit::cell(UiStyle::money(due), true);
        dueItem->setForeground(QColor(due > kCustomerDueTolerance ? "#dc2626" : "#16a34a"));
        dueItem->setData(Qt::UserRole, due);
        table->setItem(r, 7, dueItem);
        table->setItem(r, 8, ListPageKit::cell(customerText(row, "created_at").left(10)));
        table->setItem(r, 9, new QTableWidgetItem);
        table->setRowHeight(r, 46);
    }
}

void CustomerWidget::fillRowMenu(QMenu* menu, int row)
{
    const QString id = ListPageKit::idAt(table, row);
    const QTableWidgetItem* nameItem = table->item(row, 2);
    const QTableWidgetItem* dueItem = table->item(row, 7);
    if (id.isEmpty() || !nameItem || !dueItem)
        return;
    const QString name = nameItem->text();
    const double due = dueItem->data(Qt::UserRole).toDouble();
    menu->addAction(QStringLiteral("Profile"), this, [this, id] { showProfilePage(id); });
    menu->addAction(QStringLiteral("📜 Ledger"), this, [this, id, name] { emit openLedgerRequested(id, name); });
    menu->addAction(QStringLiteral("🛒 Product Prices"), this,
                    [this, id, name] { showCustomerProductPrices(id, name); });
    if (due > kCustomerDueTolerance)
        menu->addAction(QStringLiteral("Collect Due"), this, [this, id, name] { collectCustomerDue(id, name); });
    menu->addAction(QStringLiteral("View payments"), this, [this, id, name] {
        if (!requireModuleAction(this, QStringLiteral("customers"), QStringLiteral("view")))
            return;
        PartyPaymentsDialog dialog(QStringLiteral("customer"), id, name, this);
        Dialogs::exec(&dialog);
        refreshList();
    });
    menu->addAction(QStringLiteral("📱 Send SMS"), this, [this, id, name, due] { sendCustomerSms(id, name, due); });
    menu->addAction(QStringLiteral("Edit"), this, [this, id] { showCustomerDialog(id); });
    menu->addAction(QStringLiteral("Delete"), this, [this, id, name] { deleteCustomer(id, name); });
    gateMenuText(menu, QStringLiteral("Collect Due"), QStringLiteral("sales"), QStringLiteral("create"));
    // A text message costs the shop money: only a role that may change customers sends one.
    gateMenuText(menu, QStringLiteral("Send SMS"), QStringLiteral("customers"), QStringLiteral("edit"));
    gateMenuText(menu, QStringLiteral("Edit"), QStringLiteral("customers"), QStringLiteral("edit"));
    gateMenuText(menu, QStringLiteral("Delete"), QStringLiteral("customers"), QStringLiteral("delete"));
}

void CustomerWidget::sendCustomerSms(const QString& id, const QString& name, double due)
{
    if (!requireModuleAction(this, QStringLiteral("customers"), QStringLiteral("edit")))
        return;
    const QString phone = DatabaseManager::instance().getCustomer(id).value(QStringLiteral("phone")).toString();
    const QString shop = SmsHelper::shopName();
    // Filled in one pass, so a "%2" inside the customer's name stays as typed.
    const QString text = due > kCustomerDueTolerance
                             ? SmsHelper::templateManualDue(shop, name, due)
                             : QStringLiteral("প্রিয় %1, ... - %2").arg(name, shop);
    SmsPrompt::sendManual(this, phone, text, QStringLiteral("manual"), id);
}

void CustomerWidget::onSearchChanged(const QString&)
{
    m_pager.page = 0;
    m_searchPause->start();
}

void CustomerWidget::onExport()
{
    if (!requireModuleAction(this, QStringLiteral("customers"), QStringLiteral("export")))
        return;
    DatabaseManager& db = DatabaseManager::instance();
    const QList<QVariantMap> rows = db.getAllCustomers(searchEdit ? searchEdit->text() : QString(), -1, 0);
    if (rows.isEmpty()) {
        Dialogs::information(this, QStringLiteral("Export"), QStringLiteral("No customers to export."));
        return;
    }
    const QString path = ListPageKit::askExportPath(
        this, QStringLiteral("Export Customers"), ListPageKit::stampedFileName(QStringLiteral("customers_export_%1.csv")));
    if (path.isEmpty())
        return;

    // The writer quotes what needs quoting and keeps a text that a spreadsheet would run as
    // a formula from being one.
    CsvWriter csv(ListPageKit::csvOptions());
    csv.row({QStringLiteral("SL"), QStringLiteral("Customer ID"), QStringLiteral("Name"), QStringLiteral("Phone"),
             QStringLiteral("Email"), QStringLiteral("Address"), QStringLiteral("Type"), QStringLiteral("Due"),
             QStringLiteral("Date")});
    QStringList exportIds;
    for (const QVariantMap& row : rows)
        exportIds.append(customerText(row, "customer_id"));
    const QHash<QString, double> dues = db.getCustomerDues(exportIds);
    int sl = 0;
    for (const QVariantMap& row : rows) {
        const QString id = customerText(row, "customer_id");
        csv.integer(++sl)
            .text(id)
            .text(customerText(row, "name"))
            .text(customerText(row, "phone"))
            .text(customerText(row, "email"))
            .text(customerText(row, "address"))
            .text(customerText(row, "customer_type"))
            .number(dues.value(id), 2)
            .text(customerText(row, "created_at").left(10))
            .endRow();
    }
    if (!csv.save(path)) {
        Dialogs::warning(this, QStringLiteral("Export failed"), QStringLiteral("Could not write file."));
        return;
    }
    Dialogs::information(this, QStringLiteral("Export complete"),
                         QStringLiteral("Exported %1 customer(s) to:\n%2").arg(rows.size()).arg(path));
}

bool CustomerWidget::openCustomerDialog(const QString& customerId)
{
    return showCustomerDialog(customerId);
}

void CustomerWidget::showListPage()
{
    stack->setCurrentWidget(listPage);
}

void CustomerWidget::showCustomerProductPrices(const QString& customerId, const QString& customerName)
{
    if (customerId.isEmpty())
        return;
    CustomerPricesDialog dialog(customerId, customerName, this);
    Dialogs::exec(&dialog);
}
