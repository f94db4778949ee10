/*
 * Supplies the expense categories and titles by merging a fixed table with the entries users have
 * added, which are read from DatabaseManager on each call. Saving an entry goes through the same
 * merged lists, so letter case alone does not make a new category or title. The remaining helpers
 * check the branch before a write, turn a typed date into its stored form and give input fields a
 * common compact look. Only the fixed table and its lookup hash are kept between calls.
 */
#include "pages/expenses/expensecatalog.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "ui/dialogs.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

namespace {

constexpr int kExpenseFieldMinHeight = 22;

struct BuiltinExpenseCategory
{
    // Converted with QLatin1String wherever it is used, so a name here has to stay within Latin-1.
    const char* name;
    QStringList titles;
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The order here is the order in which the categories are listed.
const QList<BuiltinExpenseCategory>& builtinExpenseCatalog()
{
    static const QList<BuiltinExpenseCategory> catalog = {
        {"Rent & Property", {"Shop Rent", "Warehouse Rent", "Shop Maintenance", "Shop Decoration & Repair"}},
        {"Salary & Employee",
         {"Employee Salary", "Overtime Payment", "Employee Bonus", "Employee Allowance", "Employee Food Expense"}},
        {"Utilities", {"Electricity Bill", "Water Bill", "Internet Bill", "Mobile Bill", "Generator Fuel"}},
        {"Transport & Delivery",
         {"Purchase Transport Charge", "Product Loading Charge", "Product Unloading Charge", "Customer Delivery Charge",
          "Fuel Expense", "Courier Charge"}},
        {"Shop Operating Expense",
         {"Cleaning Expense", "Tea & Snacks", "Drinking Water", "Shopping Bag Expense", "Packaging Materials",
          "Office Supplies", "Miscellaneous Shop Expense"}},
        {"Repair & Maintenance",
         {"Refrigerator Repair", "Deep Freezer Repair", "Computer & Printer Repair", "Electrical Repair",
          "Furniture Repair", "General Maintenance"}},
        {"Banking & Financial",
         {"Bank Charge", "bKash Merchant Charge", "Nagad Merchant Charge", "Payment Gateway Fee", "Loan Interest"}},
        {"Software & Technology",
         {"POS Software Subscription", "Website & Hosting", "Domain Renewal", "Software Development",
          "CCTV Maintenance"}},
        {"Marketing & Advertising", {"Facebook Ads", "Banner & Poster", "Promotional Campaign", "Customer Promotional Gift"}},
        {"License & Government Fees",
         {"Trade License Fee", "License Renewal Fee", "Government Fee", "Tax & VAT Expense"}},
        {"Stock Loss & Damage", {"Expired Product Loss", "Damaged Product Loss", "Stock Shortage", "Product Spoilage"}},
        {"Other Expenses", {"Business Travel", "Business Meeting Expense", "Emergency Expense", "Miscellaneous Expense"}},
    };
    return catalog;
}

bool containsIgnoringCase(const QStringList& list, const QString& value)
{
    return list.contains(value, Qt::CaseInsensitive);
}

} // namespace

QStringList builtinExpenseCategories()
{
    QStringList out;
    for (const BuiltinExpenseCategory& c : builtinExpenseCatalog())
        out.append(QLatin1String(c.name));
    return out;
}

QStringList builtinExpenseTitles(const QString& category)
{
    // The hash is filled once from the table. Lookup is case-sensitive, and value() returns an
    // empty list for an unknown name.
    static const QHash<QString, QStringList> titles = [] {
        QHash<QString, QStringList> map;
        for (const BuiltinExpenseCategory& c : builtinExpenseCatalog())
            map.insert(QLatin1String(c.name), c.titles);
        return map;
    }();
    return titles.value(category);
}

QStringList expenseCategories()
{
    QStringList list = builtinExpenseCategories();
    // Must match the table's spelling exactly, since indexOf compares case. Each insertion pushes
    // this entry down by one, so user categories keep their own order in front of it.
    const QString other = QStringLiteral("Other Expenses");
    for (const QString& custom : DatabaseManager::instance().customExpenseCategories()) {
        // The list checked is the growing one, so two user categories that differ only in case are
        // also reduced to the first.
        if (containsIgnoringCase(list, custom))
            continue;
        const int at = list.indexOf(other);
        if (at >= 0)
            list.insert(at, custom);
        else
            list.append(custom);
    }
    return list;
}

QStringList expenseTitlesForCategory(const QString& category)
{
    // For a category outside the fixed table this starts empty, and the user's titles alone make
    // up the list.
    QStringList list = builtinExpenseTitles(category);
    for (const QString& custom : DatabaseManager::instance().customExpenseTitles(category)) {
        if (!containsIgnoringCase(list, custom))
            list.append(custom);
    }
    return list;
}

QString saveExpenseCatalogEntry(const QString& categoryText, const QString& titleText)
{
    QString category = categoryText.trimmed();
    const QString title = titleText.trimmed();
    // Takes over the known spelling first, because the title lookup below is by exact category
    // name: " rent & property " becomes "Rent & Property", and its title "shop rent" is then found
    // and not stored again.
    for (const QString& known : expenseCategories()) {
        if (known.compare(category, Qt::CaseInsensitive) == 0) {
            category = known;
            break;
        }
    }
    // An empty title does not return here, so a new category given without a title still reaches
    // the database call.
    if (!title.isEmpty() && containsIgnoringCase(expenseTitlesForCategory(category), title))
        return category;
    DatabaseManager::instance().addExpenseCatalogEntry(category, title);
    return category;
}

bool expenseWriteBranch(QWidget* parent, int* branchId)
{
    const int id = DatabaseManager::instance().currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isAllBranches() || id <= 0 || !ctx.canAccessBranch(id)) {
        Dialogs::warning(parent, QStringLiteral("Branch required"),
                         QStringLiteral("Select an authorized branch. Expense changes are disabled in All Branches mode."),
                         QMessageBox::Ok);
        return false;
    }
    // Written only on success; on a refusal the caller's variable keeps its value.
    if (branchId)
        *branchId = id;
    return true;
}

QString expenseDateSearchText(const QString& text)
{
    // Tried in order, and the first format that gives a valid date wins: "5/3/2024" fits
    // "d/M/yyyy" and becomes "2024-03-05". A half-typed "5/3" fits none and is returned as it is.
    static const char* const kDayFirstFormats[] = {"dd-MM-yyyy", "d-M-yyyy", "dd/MM/yyyy",
                                                   "d/M/yyyy",   "dd.MM.yyyy", "d.M.yyyy"};
    for (const char* format : kDayFirstFormats) {
        const QDate d = QDate::fromString(text, QLatin1String(format));
        if (d.isValid())
            return d.toString(QStringLiteral("yyyy-MM-dd"));
    }
    return text;
}

void compactExpenseFields(QWidget* root)
{
    // Finds only the children that exist at the time of the call, so call it once the fields are
    // built. It replaces any style sheet set on those fields themselves.
    if (!root)
        return;
    const QString tmpl = QStringLiteral("%1 { min-height: %2px; padding: 3px 8px; font-size: 13px; }");
    const QString height = QString::number(kExpenseFieldMinHeight);
    for (QLineEdit* e : root->findChildren<QLineEdit*>()) {
        // Spin boxes and editable combo boxes contain a line edit of their own. Styling that too
        // would add a second padding and minimum height inside the field, so only free-standing
        // line edits are taken.
        QWidget* owner = e->parentWidget();
        if (qobject_cast<QAbstractSpinBox*>(owner) || qobject_cast<QComboBox*>(owner))
            continue;
        e->setStyleSheet(tmpl.arg(QStringLiteral("QLineEdit"), height));
    }
    for (QComboBox* c : root->findChildren<QComboBox*>())
        c->setStyleSheet(tmpl.arg(QStringLiteral("QComboBox"), height));
    for (QAbstractSpinBox* s : root->findChildren<QAbstractSpinBox*>())
        s->setStyleSheet(tmpl.arg(QLatin1String(s->metaObject()->className()), height));
    for (QDateEdit* d : root->findChildren<QDateEdit*>())
        d->setStyleSheet(tmpl.arg(QStringLiteral("QDateEdit"), height));
    // No minimum height here: a multi-line field keeps the height its creator gave it.
    for (QPlainTextEdit* p : root->findChildren<QPlainTextEdit*>())
        p->setStyleSheet(QStringLiteral("QPlainTextEdit { padding: 4px 8px; font-size: 13px; }"));
}
