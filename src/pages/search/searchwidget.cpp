/*
 * Searches several tables for one typed text and lists the hits together in a single table. A
 * change of text or filter, or the Enter key, leads to onSearch, which empties the table and
 * describes each kind of record as a Category: its statement, its permission and how a row is
 * shown. The categories that pass the filter and the permission check go one after another to
 * runCategory, which binds the values by position and hands the rows to addResult. Binding relies
 * on the order of the placeholders in the statement, and sql() has to run before a category's own
 * values are read.
 */
#include "pages/search/searchwidget.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/settings/permissioncheck.h"
#include "ui/combokeys.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// Shown at the start and again whenever the trimmed text falls below two characters.
const QString kHint = QStringLiteral("Type at least 2 characters to search");

// User text is matched literally: % and _ typed into the box are not wildcards.
QString likePattern(const QString& text)
{
    // Typing 50%_a gives the pattern %50\%\_a%, which finds that exact text anywhere in a column.
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        // The backslash is escaped too, because it is the escape character itself: left alone, a
        // typed one would change the meaning of the character after it.
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Each call brings exactly one placeholder, so a category's patternCount has to equal the number
// of like() calls in its statement. The column name goes into the SQL as it stands and must be a
// literal from the code, not user text.
QString like(const char* column)
{
    return QLatin1String(column) + QStringLiteral(" LIKE ? ESCAPE '\\'");
}

// Counts both NULL and an empty deleted_at as not deleted. The fragment starts with AND, so a
// condition has to stand before it.
QString live(const char* alias)
{
    return QStringLiteral(" AND (%1.deleted_at IS NULL OR %1.deleted_at = '')").arg(QLatin1String(alias));
}

} // namespace

struct SearchWidget::Category
{
    // Compared with the key of the chosen filter entry; a name that matches no entry would be
    // reached through "All" only.
    QString filterName;
    QString permission;
    // The statement without its LIMIT; every "?" before the branch fragment takes the
    // pattern, the branch fragment's own values follow.
    std::function<QString()> sql;
    // How many times runCategory binds the pattern. Zero means the statement takes its search
    // values from ownValues instead.
    int patternCount;
    std::function<void(SearchWidget*, const QSqlQuery&)> addRow;
    // Values of a statement with conditions of its own, bound after the patterns; filled
    // when sql() runs.
    const QVariantList* ownValues = nullptr;
};

SearchWidget::SearchWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUI();
    UiStyle::applyPageStyle(this);
}

SearchWidget::~SearchWidget() = default;

void SearchWidget::setupUI()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Global Search"), this);
    title->setStyleSheet(QStringLiteral("font-size:20px; font-weight:700;"));
    layout->addWidget(title);

    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("card"));
    bar->setStyleSheet(UiStyle::card());
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(14, 12, 14, 12);

    searchEdit = new QLineEdit(bar);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setPlaceholderText(QStringLiteral("Search customers, devices, jobs, items, serials, invoices..."));
    searchEdit->setMinimumHeight(44);
    searchEdit->setStyleSheet(QStringLiteral(
        "QLineEdit { border:2px solid #0d6efd; border-radius:10px; padding:0 14px; font-size:14px; "
        "background:#f0f7ff; }QLineEdit:focus { background:white; }"));
    barLayout->addWidget(searchEdit, 1);

    filterType = new QComboBox(bar);
    filterType->setObjectName(QStringLiteral("filterType"));
    // Apart from "All", each entry corresponds to the filterName of a category in onSearch; an
    // entry without one would list nothing.
    filterType->addItems({QStringLiteral("All"), QStringLiteral("Customers"), QStringLiteral("Devices"),
                          QStringLiteral("Jobs"), QStringLiteral("Items"), QStringLiteral("Serials"),
                          QStringLiteral("Sales")});
    filterType->setMinimumHeight(44);
    filterType->setMinimumWidth(140);
    barLayout->addWidget(filterType, 0);
    layout->addWidget(bar);

    countLabel = new QLabel(kHint, this);
    countLabel->setObjectName(QStringLiteral("countLabel"));
    countLabel->setStyleSheet(QStringLiteral("color:#6c757d;"));
    // The label repeats the typed text, so it must be plain text: otherwise typed tags would be
    // rendered as formatting.
    countLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(countLabel);

    table = new QTableWidget(this);
    table->setObjectName(QStringLiteral("table"));
    table->setColumnCount(4);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Type"), QStringLiteral("ID / Code"), QStringLiteral("Title"), QStringLiteral("Details")});
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(false);
    table->verticalHeader()->setDefaultSectionSize(42);
    layout->addWidget(table, 1);

    // Connected after the widgets exist and the combo is filled, so that filling it does not start
    // a search. Text that becomes too short clears the old hits and brings the hint back here,
    // since onSearch leaves the label alone in that case. An "a" followed by a space counts as one
    // character.
    connect(searchEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.trimmed().size() < 2) {
            table->setRowCount(0);
            countLabel->setText(kHint);
            return;
        }
        onSearch();
    });
    connect(searchEdit, &QLineEdit::returnPressed, this, &SearchWidget::onSearch);
    connect(filterType, &QComboBox::currentIndexChanged, this, [this](int) { onSearch(); });
}

void SearchWidget::addResult(const QString& type, const QString& id, const QString& title, const QString& detail)
{
    // The count before the insertion is the index of the new last row. The cells are set one by
    // one on that index, which holds only while the table does not sort itself: with sorting on,
    // the row could move after the first cell.
    const int row = table->rowCount();
    table->insertRow(row);
    auto* typeItem = new QTableWidgetItem(type);
    QFont bold = typeItem->font();
    bold.setBold(true);
    typeItem->setFont(bold);
    table->setItem(row, 0, typeItem);
    table->setItem(row, 1, new QTableWidgetItem(id));
    table->setItem(row, 2, new QTableWidgetItem(title));
    table->setItem(row, 3, new QTableWidgetItem(detail));
}

// Runs one category and appends its rows. A statement that cannot be prepared or executed adds
// nothing, and the search goes on with the next category.
void SearchWidget::runCategory(const Category& category, const QString& pattern)
{
    const BranchContext& branch = BranchContext::instance();
    QSqlQuery q(DatabaseManager::instance().database());
    // sql() is called here, before ownValues is read below, because the Sales statement fills that
    // list while it is being built. The limit applies to each category, so "All" shows at most 6 x
    // 50 = 300 rows.
    if (!q.prepare(category.sql() + QStringLiteral(" LIMIT 50")))
        return;
    // Values are bound by position: patterns first, then the category's own values, then those of
    // the branch. For Customers that means three patterns followed by the branch values.
    for (int i = 0; i < category.patternCount; ++i)
        q.addBindValue(pattern);
    if (category.ownValues) {
        for (const QVariant& v : *category.ownValues)
            q.addBindValue(v);
    }
    // Bound last because the branch fragment comes after the other placeholders in each statement.
    // A condition with a placeholder added behind it would receive the wrong value.
    for (const QVariant& v : branch.branchFilterBindValues())
        q.addBindValue(v);
    if (!q.exec())
        return;
    while (q.next())
        category.addRow(this, q);
}

void SearchWidget::onSearch()
{
    const QString text = searchEdit->text().trimmed();
    // Emptied before the length check, so a text that is too short does not leave earlier hits on
    // screen.
    table->setRowCount(0);
    if (text.size() < 2)
        return;
    const QString pattern = likePattern(text);
    const QString filter = ComboKeys::key(filterType);
    const BranchContext& branch = BranchContext::instance();
    DatabaseManager& dm = DatabaseManager::instance();
    // Declared outside the array because the Sales entry keeps a pointer to it, and runCategory
    // reads it through that pointer.
    QVariantList salesValues;

    // Every category reads only live rows of the branch in use, and only when the user
    // may view that kind of record.
    const Category categories[] = {
        {QStringLiteral("Customers"), QStringLiteral("customers.view"),
         [&] {
             // The parentheses around the OR group are needed: AND binds tighter than OR, so
             // without them the deletion and branch conditions would apply to the last column
             // alone.
             return QStringLiteral("SELECT c.customer_id, c.name, c.phone, c.address FROM customers c WHERE (")
                 + like("c.name") + QStringLiteral(" OR ") + like("c.phone") + QStringLiteral(" OR ")
                 + like("c.customer_id") + QStringLiteral(")") + live("c") + branch.branchFilterSql(QStringLiteral("c.branch_id"));
         },
         3,
         [](SearchWidget* w, const QSqlQuery& q) {
             // The indexes in each addRow follow the order of the SELECT list, so a column
             // inserted there shifts them.
             w->addResult(QStringLiteral("Customer"), q.value(0).toString(), q.value(1).toString(),
                          q.value(2).toString() + QStringLiteral("  ") + q.value(3).toString());
         }},
        {QStringLiteral("Devices"), QStringLiteral("repair.view"),
         [&] {
             // The IMEI is searched but not selected, so a device can be listed although none of
             // its visible cells contains the text.
             return QStringLiteral("SELECT d.device_id, d.brand, d.model, d.serial_number, d.customer_id FROM devices d "
                                   "WHERE (")
                 + like("d.device_id") + QStringLiteral(" OR ") + like("d.brand") + QStringLiteral(" OR ")
                 + like("d.model") + QStringLiteral(" OR ") + like("d.serial_number") + QStringLiteral(" OR ")
                 + like("d.imei") + QStringLiteral(")") + live("d") + branch.branchFilterSql(QStringLiteral("d.branch_id"));
         },
         5,
         [](SearchWidget* w, const QSqlQuery& q) {
             w->addResult(QStringLiteral("Device"), q.value(0).toString(),
                          q.value(1).toString() + QLatin1Char(' ') + q.value(2).toString(),
                          QStringLiteral("S/N: ") + q.value(3).toString());
         }},
        {QStringLiteral("Jobs"), QStringLiteral("repair.view"),
         [&] {
             // The status is searched as well, so typing part of a status lists the jobs that have
             // it.
             return QStringLiteral("SELECT j.job_id, j.problem, j.status, j.customer_id FROM jobsheets j WHERE (")
                 + like("j.job_id") + QStringLiteral(" OR ") + like("j.problem") + QStringLiteral(" OR ")
                 + like("j.status") + QStringLiteral(")") + live("j") + branch.branchFilterSql(QStringLiteral("j.branch_id"));
         },
         3,
         [](SearchWidget* w, const QSqlQuery& q) {
             w->addResult(QStringLiteral("Job"), q.value(0).toString(), q.value(1).toString(),
                          QStringLiteral("Status: ") + q.value(2).toString());
         }},
        {QStringLiteral("Items"), QStringLiteral("inventory.view"),
         [&] {
             // The catalogue is shared: an item belongs to a branch through its
             // assignment, and the stock shown is that branch's own.
             return QStringLiteral("SELECT i.sku, i.name, i.item_code, ") + dm.branchStockExpr(QStringLiteral("i"))
                 + QStringLiteral(" FROM items i WHERE (") + like("i.name") + QStringLiteral(" OR ") + like("i.sku")
                 + QStringLiteral(" OR ") + like("i.item_code") + QStringLiteral(" OR ") + like("i.model")
                 + QStringLiteral(")") + live("i")
                 + QStringLiteral(" AND i.id IN (SELECT ib.item_id FROM item_branches ib WHERE 1=1")
                 + branch.branchFilterSql(QStringLiteral("ib.branch_id")) + QStringLiteral(")");
         },
         4,
         [](SearchWidget* w, const QSqlQuery& q) {
             // The stock passes through a double, so a whole number shows without decimals (5.0 as
             // 5) and a NULL shows as 0. The stock expression stands before the patterns in the
             // statement, so the binding order relies on it bringing no placeholder.
             w->addResult(QStringLiteral("Item"), q.value(0).toString(), q.value(1).toString(),
                          QStringLiteral("Code: ") + q.value(2).toString() + QStringLiteral("  Stock: ")
                              + QVariant(q.value(3).toDouble()).toString());
         }},
        {QStringLiteral("Serials"), QStringLiteral("inventory.view"),
         [&] {
             // The item's name comes with the row; a serial synced before its item has none.
             return QStringLiteral("SELECT s.serial_no, s.status, i.name, s.ref_note FROM item_serials s "
                                   "LEFT JOIN items i ON i.id = s.item_id WHERE ")
                 + like("s.serial_no") + live("s") + branch.branchFilterSql(QStringLiteral("s.branch_id"));
         },
         1,
         [](SearchWidget* w, const QSqlQuery& q) {
             // The name is the third selected column and becomes the title; it is empty when the
             // join finds no item. Only the serial's own deletion mark is tested, not the item's.
             w->addResult(QStringLiteral("Serial"), q.value(0).toString(), q.value(2).toString(),
                          QStringLiteral("Status: ") + q.value(1).toString() + QStringLiteral("  Ref: ")
                              + q.value(3).toString());
         }},
        {QStringLiteral("Sales"), QStringLiteral("sales.view"),
         [&] {
             // The sales list's own search, through its indexes: a sales history is the
             // one table here that grows with every sale.
             salesValues.clear();
             // Takes the raw text instead of the LIKE pattern, which is why patternCount is 0 and
             // salesValues is bound. WHERE 1=1 gives the fragments that start with AND something
             // to follow.
             return QStringLiteral("SELECT s.sale_id, s.customer_name, s.total, s.sale_date FROM ")
                 + DatabaseManager::salesSearchSource(text, QStringLiteral("s")) + QStringLiteral(" WHERE 1=1")
                 + dm.salesSearchPredicate(QStringLiteral("s"), text, &salesValues) + live("s")
                 + branch.branchFilterSql(QStringLiteral("s.branch_id")) + QStringLiteral(" ORDER BY s.id");
         },
         0,
         [](SearchWidget* w, const QSqlQuery& q) {
             // The total gets two decimals after the taka sign, so 1234.5 shows as 1234.50.
             // Cutting the date to ten characters keeps the day of a "yyyy-MM-dd hh:mm:ss" value
             // and drops the time.
             w->addResult(QStringLiteral("Sale"), q.value(0).toString(), q.value(1).toString(),
                          QStringLiteral("Total: \u09F3 %1  Date: %2")
                              .arg(QString::number(q.value(2).toDouble(), 'f', 2), q.value(3).toString().left(10)));
         },
         &salesValues},
    };

    // A category the user may not view is passed over without a message, even when the filter
    // names it.
    for (const Category& category : categories) {
        if (filter != QLatin1String("All") && filter != category.filterName)
            continue;
        if (!PermissionCheck::has(category.permission))
            continue;
        runCategory(category, pattern);
    }
    // Counts the rows listed, not the matches in the database: 80 matching customers add 50. Both
    // values go into one arg() call, so a %1 inside the typed text is not taken for a placeholder.
    countLabel->setText(QStringLiteral("%1 result(s) for \"%2\"").arg(QString::number(table->rowCount()), text));
}
