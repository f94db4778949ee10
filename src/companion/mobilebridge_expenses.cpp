#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "query/mobilequery.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <optional>

// Expenses as the companion screens keep them. The data layer's save and delete write the
// row, its "EXP-" posting (and the reversal of the earlier one), and its sync record in one
// transaction; the facade adds the screen's checks and messages.

namespace {

const QString kExpenseBranchForViewing = QStringLiteral("Select a branch before viewing expenses.");
const QString kExpenseNotFound = QStringLiteral("Expense not found.");
constexpr int kMostExpenseRows = 100000;

bool mayDoExpenses(const QString& action)
{
    return RoleManager::instance().hasPermission(QStringLiteral("expenses.") + action);
}

// The current branch's expenses (never All Branches): one page with the count and sum of
// every match. Without a search the count and sum are the branch's kept figures, not a scan
// of its history; a limit of 0 reads no rows.
std::optional<DatabaseManager::ExpenseListPage> currentBranchExpenses(const QString& search, int offset, int limit,
                                                                      QString* error)
{
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.branchId() <= 0 || ctx.isAllBranches()) {
        *error = kExpenseBranchForViewing;
        return std::nullopt;
    }
    DatabaseManager::ExpenseListPage page = DatabaseManager::instance().expenseListPage(search, QString(), offset, limit);
    if (!page.ok) {
        *error = QStringLiteral("The expenses could not be read.");
        return std::nullopt;
    }
    return page;
}

} // namespace

bool MobileBridge::isOpenPaymentAccount(int accountId) const
{
    if (accountId < 1)
        return false;
    for (const QVariantMap& account : DatabaseManager::instance().getOpenAccounts()) {
        if (account.value(QStringLiteral("id")).toInt() == accountId)
            return true;
    }
    return false;
}

QStringList MobileBridge::expensePaymentMethods() const
{
    return DatabaseManager::instance().enabledPaymentMethods(
        {QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("bKash"), QStringLiteral("Nagad"),
         QStringLiteral("Bank")});
}

QVariantList MobileBridge::expenseRows(const QString& search, int limit, int offset)
{
    setError(QString());
    QString error;
    // The screens page through the list: any page from one row up to 100,000 rows is read
    // as asked, never cut to a shorter one.
    const auto page = currentBranchExpenses(search, qMax(0, offset), std::clamp(limit, 1, kMostExpenseRows), &error);
    if (!page) {
        setError(error);
        return {};
    }
    return rowsToList(page->rows);
}

int MobileBridge::expenseCount(const QString& search)
{
    setError(QString());
    QString error;
    const auto page = currentBranchExpenses(search, 0, 0, &error);
    if (!page)
        setError(error);
    return page ? page->total : 0;
}

double MobileBridge::expenseTotal(const QString& search)
{
    setError(QString());
    QString error;
    const auto page = currentBranchExpenses(search, 0, 0, &error);
    if (!page)
        setError(error);
    return page ? page->sum : 0.0;
}

bool MobileBridge::saveExpense(const QVariantMap& data)
{
    setError(QString());
    const int expenseId = qMax(0, data.value(QStringLiteral("id")).toInt());
    const bool editing = expenseId > 0;
    if (!mayDoExpenses(editing ? QStringLiteral("edit") : QStringLiteral("create"))) {
        setError(QStringLiteral("You do not have permission to %1 expenses.")
                     .arg(editing ? QStringLiteral("edit") : QStringLiteral("create")));
        return false;
    }
    if (!inFinancialBranch())
        return false;
    const int branchId = DatabaseManager::instance().currentBranchId();

    DatabaseManager::ExpenseInput input;
    input.title = data.value(QStringLiteral("title")).toString().trimmed();
    input.category = data.value(QStringLiteral("category")).toString().trimmed();
    input.paymentMethod = data.value(QStringLiteral("payment_method")).toString().trimmed();
    input.notes = data.value(QStringLiteral("notes")).toString().trimmed();
    input.amount = data.value(QStringLiteral("amount")).toDouble();
    input.accountId = data.value(QStringLiteral("account_id")).toInt();
    const QDate date = QDate::fromString(data.value(QStringLiteral("expense_date")).toString().trimmed(), Qt::ISODate);
    if (input.title.isEmpty() || !(input.amount > 0.0) || !std::isfinite(input.amount) || !date.isValid()
        || input.accountId < 1 || !expensePaymentMethods().contains(input.paymentMethod)) {
        setError(QStringLiteral("Enter a title, a positive amount, a valid date, an enabled payment method, and an "
                                "active account."));
        return false;
    }
    input.date = date.toString(QStringLiteral("yyyy-MM-dd"));
    // Loan repayments alone write these notes; an expense the screen marked so could then
    // be neither changed nor deleted anywhere but from a loan it never belonged to.
    if (DatabaseManager::isLoanRepaymentExpense(input.notes)) {
        setError(QStringLiteral("Notes beginning with \"LOAN-PAY-\" are kept for loan repayments."));
        return false;
    }

    DatabaseManager& dm = DatabaseManager::instance();
    if (!isOpenPaymentAccount(input.accountId)) {
        setError(QStringLiteral("Select an active payment account."));
        return false;
    }
    if (editing) {
        const QVariantMap stored = dm.getExpense(expenseId, branchId);
        if (stored.isEmpty()) {
            setError(kExpenseNotFound);
            return false;
        }
        // The loan's own records hold this expense; the loan changes it, nothing else.
        if (DatabaseManager::isLoanRepaymentExpense(stored.value(QStringLiteral("notes")).toString())) {
            setError(QStringLiteral("This expense belongs to a loan repayment. Change it from Loan Management."));
            return false;
        }
    }
    QString errTitle;
    QString error;
    if (dm.saveExpense(expenseId, branchId, input, &errTitle, &error) <= 0) {
        setError(error.isEmpty() ? QStringLiteral("The expense could not be saved.") : error);
        return false;
    }
    return true;
}

bool MobileBridge::deleteExpense(int expenseId)
{
    setError(QString());
    if (!mayDoExpenses(QStringLiteral("delete"))) {
        setError(QStringLiteral("You do not have permission to delete expenses."));
        return false;
    }
    if (!inFinancialBranch())
        return false;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branchId = dm.currentBranchId();
    const QVariantMap stored = expenseId > 0 ? dm.getExpense(expenseId, branchId) : QVariantMap();
    if (stored.isEmpty()) {
        setError(kExpenseNotFound);
        return false;
    }
    if (DatabaseManager::isLoanRepaymentExpense(stored.value(QStringLiteral("notes")).toString())) {
        setError(QStringLiteral("This expense belongs to a loan repayment. Delete it from Loan Management."));
        return false;
    }
    QString errTitle;
    QString error;
    if (!dm.deleteExpense(expenseId, branchId, stored.value(QStringLiteral("title")).toString(), &errTitle, &error)) {
        setError(error.isEmpty() ? QStringLiteral("The expense could not be deleted.") : error);
        return false;
    }
    return true;
}
