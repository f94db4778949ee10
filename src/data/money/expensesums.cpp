#include "data/money/expensesums.h"
#include "data/schema/openschema.h"

#include "data/transactionguard.h"

#include <QSqlQuery>

namespace ExpenseSums {

bool ensureSchema(QSqlDatabase& db)
{
    // All three triggers or the sums are made afresh: a file missing any of them (a restore
    // drops older-worded ones) has sums that missed its writes.
    const std::optional<int> present = OpenSchema::countOf(
        db, "trigger",
        {QStringLiteral("trg_expense_sums_insert"), QStringLiteral("trg_expense_sums_delete"),
         QStringLiteral("trg_expense_sums_update")});
    if (!present)
        return false;
    if (*present == 3)
        return true;
    QSqlQuery q(db);

    // The table, its first figures and the triggers go in together, so no write can fall
    // between the fill and the first trigger.
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    static const char* const kExpenseSumsSchema[] = {
        "DROP TABLE IF EXISTS expense_branch_sums",
        "CREATE TABLE expense_branch_sums (branch_id INTEGER PRIMARY KEY, expense_count INTEGER NOT NULL DEFAULT 0, "
        "amount_total REAL NOT NULL DEFAULT 0)",
        "INSERT INTO expense_branch_sums (branch_id, expense_count, amount_total) "
        "SELECT COALESCE(branch_id, 0), COUNT(*), COALESCE(SUM(amount), 0) FROM expenses GROUP BY COALESCE(branch_id, 0)",
        "CREATE TRIGGER IF NOT EXISTS trg_expense_sums_insert AFTER INSERT ON expenses BEGIN "
        "INSERT INTO expense_branch_sums (branch_id, expense_count, amount_total) "
        "VALUES (COALESCE(NEW.branch_id, 0), 1, COALESCE(NEW.amount, 0)) "
        "ON CONFLICT(branch_id) DO UPDATE SET expense_count = expense_count + 1, "
        "amount_total = amount_total + COALESCE(NEW.amount, 0); END",
        "CREATE TRIGGER IF NOT EXISTS trg_expense_sums_delete AFTER DELETE ON expenses BEGIN "
        "UPDATE expense_branch_sums SET expense_count = expense_count - 1, "
        "amount_total = amount_total - COALESCE(OLD.amount, 0) WHERE branch_id = COALESCE(OLD.branch_id, 0); END",
        "CREATE TRIGGER IF NOT EXISTS trg_expense_sums_update AFTER UPDATE OF amount, branch_id ON expenses BEGIN "
        "UPDATE expense_branch_sums SET expense_count = expense_count - 1, "
        "amount_total = amount_total - COALESCE(OLD.amount, 0) WHERE branch_id = COALESCE(OLD.branch_id, 0); "
        "INSERT INTO expense_branch_sums (branch_id, expense_count, amount_total) "
        "VALUES (COALESCE(NEW.branch_id, 0), 1, COALESCE(NEW.amount, 0)) "
        "ON CONFLICT(branch_id) DO UPDATE SET expense_count = expense_count + 1, "
        "amount_total = amount_total + COALESCE(NEW.amount, 0); END",
    };
    for (const char* sql : kExpenseSumsSchema) {
        if (!q.exec(QLatin1String(sql)))
            return false;
    }
    return tx.commit();
}

} // namespace ExpenseSums
