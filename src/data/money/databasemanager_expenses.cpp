/*
 * Lists, suggests, exports, saves and deletes expenses, and keeps the list of custom categories
 * and titles. Reads turn rows into maps keyed by column name, and getExpense serves both as the
 * single-row read and as the existence check for saving and deleting. An edit or deletion doesn't
 * rewrite the amounts already posted: it adds a reversal for the old amount, and an edit then adds
 * a new payment. The texts built by expenseReference tie those postings to their expense, so
 * moving them to another day depends on the same spelling. Expenses made by loan repayments are
 * recognised by their notes and refused by both writing methods.
 */
#include "data/databasemanager.h"

#include "core/money.h"

#include "data/documents/documentday.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

// Expenses are money paid out of an account: each write posts through the one posting
// routine and queues the expense's sync record in the same transaction, so a refusal at any
// step leaves the row, the ledger and the outbox as they were.

namespace {

// Stored amounts at or below this count as nothing to give back, so no reversal is posted for
// them. New amounts are in whole cents and lie well above it.
constexpr double kExpenseAmountFloor = 0.0001;

// One shared text for upserts and deletions, so both address the same record type.
const QString& expenseRecordType()
{
    static const QString type = QStringLiteral("expenses");
    return type;
}

// Expense 42 gives "EXP-42". An edit's reversal adds "-REV" and a deletion's adds "-DEL"; changing
// the form would cut the link to postings already stored.
QString expenseReference(int id)
{
    return QStringLiteral("EXP-%1").arg(id);
}

// Every posting an expense wrote (its payment, and the reversals and payments of its edits)
// goes to the expense's day: the money left the account on the day the expense counts on,
// whenever it was typed in or changed.
bool moveExpenseToItsDay(DatabaseManager& dm, int id, const QString& date, int branchId, QString* err)
{
    // A row stored without a readable date keeps its postings where they are.
    if (!QDate::fromString(date.trimmed().left(10), QStringLiteral("yyyy-MM-dd")).isValid())
        return true;
    // "-DEL" is missing from the list because that posting is written after the move, within the
    // day scope deleteExpense has already opened.
    return DocumentDay::moveRecords(dm, date, {}, {expenseReference(id), expenseReference(id) + QStringLiteral("-REV")},
                                    branchId, err);
}

// The LIKE pattern of a search text: the user's own % and _ keep their meaning.
QString expenseLikePattern(const QString& text)
{
    return QLatin1Char('%') + text + QLatin1Char('%');
}

// Supplies the five values of the search clause in expenseListPage: title, category, notes and
// payment method get the search text, the date gets its own. With an empty search that clause is
// absent, so nothing may be bound. Values are positional, so call this before binding limit and
// offset.
void bindExpenseSearch(QSqlQuery& q, const QString& search, const QString& dateSearch)
{
    if (search.isEmpty())
        return;
    for (int i = 0; i < 4; ++i)
        q.addBindValue(expenseLikePattern(search));
    q.addBindValue(expenseLikePattern(dateSearch));
}

// The query must stand on a row, as the values are read from its current position.
QVariantMap expenseRowMap(const QSqlQuery& q)
{
    QVariantMap row;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        row.insert(rec.fieldName(i), q.value(i));
    return row;
}

// Lets a method report and leave in one statement; either pointer may be null. In saveExpense,
// which returns an int, the false becomes 0, meaning no expense id.
bool failExpense(QString* errTitle, QString* err, const QString& title, const QString& text)
{
    if (errTitle)
        *errTitle = title;
    if (err)
        *err = text;
    return false;
}

} // namespace

// The prefix in the notes is the sole mark of such an expense, and the comparison is
// case-sensitive.
bool DatabaseManager::isLoanRepaymentExpense(const QString& notes)
{
    return notes.startsWith(QLatin1String("LOAN-PAY-"));
}

// A random UUID lets a device name an expense without asking another one for a free number.
QString DatabaseManager::newExpenseFirestoreId()
{
    return QStringLiteral("exp_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// total and sum describe the whole match, while rows holds the requested slice. page.ok stays
// unset by the early returns after a failed query, so a caller can tell an error from an empty
// list.
DatabaseManager::ExpenseListPage DatabaseManager::expenseListPage(const QString& search, const QString& dateSearch,
                                                                  int offset, int limit)
{
    ExpenseListPage page;
    const QString text = search.trimmed();
    // "WHERE 1=1" gives the branch filter and the search clause something to attach to, whichever
    // of them is present.
    QString where = QStringLiteral(" WHERE 1=1") + branchFilterSql(QStringLiteral("e"));
    if (!text.isEmpty())
        where += QStringLiteral(" AND (e.title LIKE ? OR e.category LIKE ? OR e.notes LIKE ? OR e.payment_method LIKE ? "
                                "OR e.expense_date LIKE ?)");

    QSqlQuery q(m_db);
    // Without a search the count and total are the branches' kept figures; a search sums
    // its own matches.
    if (text.isEmpty())
        q.prepare(QStringLiteral("SELECT COALESCE(SUM(expense_count), 0), ROUND(COALESCE(SUM(amount_total), 0), 2) "
                                 "FROM expense_branch_sums WHERE 1=1")
                  + branchFilterSql());
    else
        q.prepare(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(e.amount), 0) FROM expenses e") + where);
    // A blank date search falls back to the general text, so typing "2024-03" alone also matches
    // dates. Without a search this binds nothing, which suits the statement on the kept figures:
    // it has no placeholders.
    bindExpenseSearch(q, text, dateSearch.trimmed().isEmpty() ? text : dateSearch.trimmed());
    if (!q.exec() || !q.next())
        return page;
    page.total = q.value(0).toInt();
    page.sum = q.value(1).toDouble();
    q.finish();
    // A limit of 0 or less asks for the figures alone. It has to stop here, as SQLite reads a
    // negative LIMIT as no limit.
    if (page.total == 0 || limit <= 0) {
        page.ok = true;
        return page;
    }

    // The left join keeps expenses without an account and gives them an empty account name. The id
    // breaks ties between expenses of one day; without it, rows could move between pages.
    q.prepare(QStringLiteral("SELECT e.*, COALESCE(a.name, '') AS account_name FROM expenses e "
                             "LEFT JOIN accounts a ON a.id = e.account_id AND e.account_id > 0")
              + where + QStringLiteral(" ORDER BY e.expense_date DESC, e.id DESC LIMIT ? OFFSET ?"));
    // Preparing a new statement drops the earlier bindings, so the search values are bound again,
    // followed by limit and offset in the order of their placeholders.
    bindExpenseSearch(q, text, dateSearch.trimmed().isEmpty() ? text : dateSearch.trimmed());
    q.addBindValue(limit);
    // With 50 rows a page, the third page has offset 100. A negative offset is raised to 0.
    q.addBindValue(qMax(0, offset));
    if (!q.exec())
        return page;
    while (q.next())
        page.rows.append(expenseRowMap(q));
    page.ok = true;
    return page;
}

// Gathers (kind, value) pairs from four columns, at most 250 + 100 + 20 + 60 = 430, grouped by
// kind in the order of kSources.
QList<QPair<QString, QString>> DatabaseManager::expenseSuggestions()
{
    // Column and order go into the SQL as text because identifiers can't be bound as values. They
    // come from the constant table below, and user input must not be routed through them.
    struct Source
    {
        const char* column;
        const char* kind;
        const char* order;
        int limit;
    };
    // Titles, categories and payment methods come with the most used first, dates with the newest
    // first.
    static constexpr Source kSources[] = {
        {"title", "Title", "COUNT(*) DESC, v COLLATE NOCASE", 250},
        {"category", "Category", "COUNT(*) DESC, v COLLATE NOCASE", 100},
        {"payment_method", "Payment", "COUNT(*) DESC, v COLLATE NOCASE", 20},
        {"expense_date", "Date", "v DESC", 60},
    };
    QList<QPair<QString, QString>> out;
    QSet<QString> seen;
    const QString filter = branchFilterSql();
    QSqlQuery q(m_db);
    for (const Source& src : kSources) {
        const QString column = QLatin1String(src.column);
        const QString kind = QLatin1String(src.kind);
        // A source whose query fails is skipped and the others still deliver. The limit applies
        // before spellings are merged below, so fewer values than the limit may remain.
        if (!q.exec(QStringLiteral("SELECT TRIM(%1) AS v FROM expenses WHERE %1 IS NOT NULL AND TRIM(%1)<>'' %2 "
                                   "GROUP BY v ORDER BY %3 LIMIT %4")
                        .arg(column, filter, QLatin1String(src.order))
                        .arg(src.limit)))
            continue;
        while (q.next()) {
            const QString value = q.value(0).toString();
            // The grouping keeps "Rent" and "rent" apart; this key merges them, and the spelling
            // that comes first in the source's order wins. The kind is part of the key, so "Fuel"
            // can appear both as a title and as a category.
            const QString key = kind + QLatin1Char('|') + value.toLower();
            if (value.isEmpty() || seen.contains(key))
                continue;
            seen.insert(key);
            out.append({kind, value});
        }
    }
    return out;
}

// An empty list is ambiguous by itself: ok tells "no expenses" (true) from "the query failed"
// (false). It may be null.
QList<QVariantMap> DatabaseManager::expensesForExport(bool* ok)
{
    QList<QVariantMap> rows;
    QSqlQuery q(m_db);
    const bool ran = q.exec(QStringLiteral("SELECT * FROM expenses WHERE 1=1 ") + branchFilterSql(QStringLiteral("expenses"))
                            + QStringLiteral(" ORDER BY expense_date DESC, id DESC"));
    if (ok)
        *ok = ran;
    while (ran && q.next())
        rows.append(expenseRowMap(q));
    return rows;
}

// An unknown id, an expense of another branch and a failed query give the same empty map, which
// the callers treat as "not found".
QVariantMap DatabaseManager::getExpense(int expenseId, int branchId)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT * FROM expenses WHERE id=? AND branch_id=?"));
    q.addBindValue(expenseId);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return {};
    return expenseRowMap(q);
}

// The catalog holds a row per category and title, so a category can recur there; DISTINCT reduces
// it to one. The list isn't filtered by branch. A failed query gives an empty list.
QStringList DatabaseManager::customExpenseCategories()
{
    QStringList out;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT DISTINCT category FROM expense_catalog ORDER BY category COLLATE NOCASE")))
        return out;
    while (q.next()) {
        const QString c = q.value(0).toString().trimmed();
        if (!c.isEmpty())
            out.append(c);
    }
    return out;
}

// The category matches regardless of ASCII case. Rows with an empty title stand for the category
// alone and are left out.
QStringList DatabaseManager::customExpenseTitles(const QString& category)
{
    QStringList out;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT title FROM expense_catalog WHERE category=? COLLATE NOCASE AND title<>'' "
                             "ORDER BY title COLLATE NOCASE"));
    q.addBindValue(category);
    if (!q.exec())
        return out;
    while (q.next())
        out.append(q.value(0).toString());
    return out;
}

// OR IGNORE turns an insert refused by a uniqueness rule into no change, so adding a known entry
// again is no error. The caller isn't told whether a row was added.
void DatabaseManager::addExpenseCatalogEntry(const QString& category, const QString& title)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO expense_catalog (category, title) VALUES (?, ?)"));
    q.addBindValue(category);
    // A category alone is stored with an empty title, never a null one.
    q.addBindValue(title.isEmpty() ? QStringLiteral("") : title);
    q.exec();
}

// Edits when expenseId is above 0, inserts otherwise, and returns the expense's id or 0 on
// failure. Example: expense 42 changes from 100 to 120 on the same account. Its old postings move
// to its day, 100 comes back under "EXP-42-REV", 120 leaves under "EXP-42", and the sync record is
// queued before the commit.
int DatabaseManager::saveExpense(int expenseId, int branchId, const ExpenseInput& given, QString* errTitle, QString* err)
{
    // Its amount to the cent, as its posting takes it.
    ExpenseInput input = given;
    input.amount = Money::cents(given.amount);
    const bool edit = expenseId > 0;
    const QString saveFailed = QStringLiteral("Save failed");
    if (branchId <= 0)
        return failExpense(errTitle, err, QStringLiteral("Branch required"),
                           QStringLiteral("Select an authorized branch. Expense changes are disabled in All Branches mode."));
    // The message is chosen in the order of the conditions, so with several fields wrong the title
    // is reported first, then the amount, then the account.
    if (input.title.trimmed().isEmpty() || input.amount <= 0.0 || input.accountId <= 0)
        return failExpense(errTitle, err, QStringLiteral("Validation"),
                           input.title.trimmed().isEmpty() ? QStringLiteral("Title is required.")
                           : input.amount <= 0.0           ? QStringLiteral("Amount must be greater than zero.")
                               : QStringLiteral("Select the account from which the amount will be deducted."));

    // Opened before the old row is read, so the amount to be reversed and the update belong to the
    // same transaction.
    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return failExpense(errTitle, err, saveFailed, tx.error());

    // Stays empty for a new expense; the old account and amount read from it below are then 0 and
    // the method is empty.
    QVariantMap old;
    if (edit) {
        old = getExpense(expenseId, branchId);
        if (old.isEmpty())
            return failExpense(errTitle, err, QStringLiteral("Error"), QStringLiteral("Expense not found."));
        // Judged by the stored notes, not the new input, so changing the notes in an edit doesn't
        // get past this check.
        if (isLoanRepaymentExpense(old.value(QStringLiteral("notes")).toString()))
            return failExpense(errTitle, err, QStringLiteral("Loan interest / fee"),
                               QStringLiteral("This expense was created by a loan repayment.\nChange or delete it from "
                                              "Accounts > Loan Management > Repayment History."));
    }
    const int oldAccount = old.value(QStringLiteral("account_id")).toInt();
    const double oldAmount = old.value(QStringLiteral("amount")).toDouble();
    const QString oldMethod = old.value(QStringLiteral("payment_method")).toString();

    // What the old posting gave out of the same account comes back before the new one
    // leaves, so an edit is checked against the balance it will really meet.
    const double credit = edit && oldAccount == input.accountId ? oldAmount : 0.0;
    QString balanceMessage;
    // With 30 left in the account, an edit from 100 to 120 is measured against 130 and fits. If
    // the edit moves the expense to another account the credit is 0, as the old money returns
    // elsewhere.
    if (!hasSufficientBalance(input.accountId, input.amount, &balanceMessage, credit))
        return failExpense(errTitle, err, QStringLiteral("Insufficient Balance"), balanceMessage);

    // The expense's money counts on its date, however late it is entered or changed.
    const DocumentDay::Scope expenseDay(input.date);
    // The scope above is a named local, so it lasts until the method returns and spans both
    // postings below. Narrowing its block would leave them outside it.
    QSqlQuery q(m_db);
    int id = expenseId;
    if (edit) {
        // The identity already stored wins over the new one bound here, which fills a blank
        // column. Replacing it would turn the expense into a different record for the other
        // devices.
        q.prepare(QStringLiteral("UPDATE expenses SET title=?, category=?, amount=?, expense_date=?, payment_method=?, "
                                 "notes=?, account_id=?, firestore_id=COALESCE(NULLIF(TRIM(firestore_id),''), ?) "
                                 "WHERE id=? AND branch_id=?"));
        q.addBindValue(input.title.trimmed());
        q.addBindValue(input.category);
        q.addBindValue(input.amount);
        q.addBindValue(input.date);
        q.addBindValue(input.paymentMethod);
        q.addBindValue(input.notes.trimmed());
        q.addBindValue(input.accountId);
        q.addBindValue(newExpenseFirestoreId());
        q.addBindValue(expenseId);
        q.addBindValue(branchId);
        // An id that matches no row of this branch isn't an SQL error: it shows up as zero
        // affected rows with an empty error text, hence the substitute message.
        if (!q.exec() || q.numRowsAffected() != 1) {
            const QString text = q.lastError().text().trimmed();
            return failExpense(errTitle, err, saveFailed,
                               text.isEmpty() ? QStringLiteral("Expense not found in the current branch.") : text);
        }
        QString moveError;
        // Moves the postings of earlier saves first; the reversal and payment that follow are
        // written under the day scope.
        if (!moveExpenseToItsDay(*this, id, input.date, branchId, &moveError))
            return failExpense(errTitle, err, saveFailed, moveError);
        // The old payment is reversed in full on the account it came from, even when amount and
        // account stay the same. The difference isn't posted. An old row without an account or a
        // real amount has nothing to reverse.
        if (oldAccount > 0 && oldAmount > kExpenseAmountFloor) {
            QString postError;
            // The true flag returns money to the account, while the payment further down passes
            // false. A row stored without a payment method borrows the new one.
            if (!linkPaymentToAccount(oldAccount, oldAmount, true, QStringLiteral("Expense Reversal"),
                                      QStringLiteral("Expense edit reversal — %1").arg(input.title.trimmed()),
                                      oldMethod.isEmpty() ? input.paymentMethod : oldMethod,
                                      expenseReference(id) + QStringLiteral("-REV"), expenseReference(id), &postError))
                return failExpense(errTitle, err, QStringLiteral("Account"),
                                   QStringLiteral("Expense was not changed because reversal failed:\n%1").arg(postError));
        }
    } else {
        q.prepare(QStringLiteral("INSERT INTO expenses (title, category, amount, expense_date, payment_method, notes, "
                                 "account_id, firestore_id, branch_id) VALUES (?,?,?,?,?,?,?,?,?)"));
        q.addBindValue(input.title.trimmed());
        q.addBindValue(input.category);
        q.addBindValue(input.amount);
        q.addBindValue(input.date);
        q.addBindValue(input.paymentMethod);
        q.addBindValue(input.notes.trimmed());
        q.addBindValue(input.accountId);
        q.addBindValue(newExpenseFirestoreId());
        q.addBindValue(branchId);
        if (!q.exec())
            return failExpense(errTitle, err, saveFailed, q.lastError().text());
        // The new id has to be known before the posting, because the posting's reference is built
        // from it.
        id = q.lastInsertId().toInt();
    }

    QString postError;
    if (!linkPaymentToAccount(input.accountId, input.amount, false, QStringLiteral("Expense"),
                              QStringLiteral("Expense — %1 (%2)").arg(input.title.trimmed(), input.category),
                              input.paymentMethod, expenseReference(id), expenseReference(id), &postError))
        return failExpense(errTitle, err, QStringLiteral("Account"),
                           QStringLiteral("Expense was not saved because account posting failed:\n%1").arg(postError));

    // The record carries the whole row under its stored identity, the same identity the
    // cloud repair gives, so one expense is one record on every device.
    QVariantMap row = getExpense(id, branchId);
    // The paying account travels by its sync id (the posting above gave it one): its
    // number here means another account, or none, on the device that receives it.
    {
        QSqlQuery account(m_db);
        // An account whose identity is still blank is named by its local id as text. If this query
        // fails, the record goes out without the field and the save continues.
        account.prepare(QStringLiteral("SELECT COALESCE(NULLIF(TRIM(firestore_id),''), CAST(id AS TEXT)) FROM accounts "
                                       "WHERE id=?"));
        account.addBindValue(input.accountId);
        if (account.exec() && account.next())
            row.insert(QStringLiteral("account_firestore_id"), account.value(0).toString());
    }
    // This also catches a failed re-read: an empty row has no identity, so the save is refused
    // instead of queuing a record without content.
    const QString recordId = row.value(QStringLiteral("firestore_id")).toString().trimmed();
    if (recordId.isEmpty()
        || queueLocalSyncRecord(expenseRecordType(), recordId, QStringLiteral("upsert"), row, QString()).isEmpty())
        return failExpense(errTitle, err, saveFailed,
                           QStringLiteral("The expense's sync record could not be queued; nothing was saved."));
    if (!tx.commit())
        return failExpense(errTitle, err, saveFailed, tx.error());
    return id;
}

// Refuses unknown and loan expenses, then moves the old postings, gives the money back, deletes
// the row and queues the deletion, in one transaction. The title comes from the caller and serves
// only the text of the reversal.
bool DatabaseManager::deleteExpense(int expenseId, int branchId, const QString& title, QString* errTitle, QString* err)
{
    const QString errorTitle = QStringLiteral("Error");
    // Ids of 0 or below skip the query and end in the same "not found" answer.
    const QVariantMap row = expenseId > 0 && branchId > 0 ? getExpense(expenseId, branchId) : QVariantMap();
    if (row.isEmpty())
        return failExpense(errTitle, err, errorTitle, QStringLiteral("Expense not found in the current branch."));
    if (isLoanRepaymentExpense(row.value(QStringLiteral("notes")).toString()))
        return failExpense(errTitle, err, QStringLiteral("Loan interest / fee"),
                           QStringLiteral("This expense was created by a loan repayment.\nDelete the repayment from "
                                          "Accounts > Loan Management > Repayment History instead."));
    // Taken from the row read above, which remains usable after the DELETE for both the reversal
    // and the sync payload.
    const double amount = row.value(QStringLiteral("amount")).toDouble();
    const int account = row.value(QStringLiteral("account_id")).toInt();

    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return failExpense(errTitle, err, errorTitle, tx.error());
    // What the deletion gives back counts on the expense's day, with what the expense paid:
    // no day reads money gone out for an expense that is not there.
    const QString expenseDate = row.value(QStringLiteral("expense_date")).toString();
    const DocumentDay::Scope expenseDay(expenseDate);
    if (QString moveError; !moveExpenseToItsDay(*this, expenseId, expenseDate, branchId, &moveError))
        return failExpense(errTitle, err, errorTitle, moveError);
    // Earlier postings stay in the ledger and are balanced out. An expense of 100 edited to 120
    // has -100, +100 and -120 on its account; the +120 posted here under "EXP-42-DEL" brings the
    // sum to 0.
    if (account > 0 && amount > kExpenseAmountFloor) {
        QString postError;
        if (!linkPaymentToAccount(account, amount, true, QStringLiteral("Expense Reversal"),
                                  QStringLiteral("Expense deleted — %1").arg(title),
                                  row.value(QStringLiteral("payment_method")).toString(),
                                  expenseReference(expenseId) + QStringLiteral("-DEL"), expenseReference(expenseId),
                                  &postError))
            return failExpense(errTitle, err, QStringLiteral("Account"),
                               QStringLiteral("Expense was not deleted because reversal failed:\n%1").arg(postError));
    }
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM expenses WHERE id=? AND branch_id=?"));
    q.addBindValue(expenseId);
    q.addBindValue(branchId);
    // Exactly one row must go. If it has vanished meanwhile, the reversal above must not stand, so
    // the method leaves without committing.
    if (!q.exec() || q.numRowsAffected() != 1)
        return failExpense(errTitle, err, errorTitle, QStringLiteral("Delete failed."));

    // The other devices know the expense by its stored identity; a row that never had one
    // never left this device, so there is nothing to tell them.
    const QString recordId = row.value(QStringLiteral("firestore_id")).toString().trimmed();
    // The record is queued before the commit, so a failure to queue it also undoes the deletion
    // and the reversal.
    if (!recordId.isEmpty()) {
        // What it was goes with it: a deletion that reaches the server before the expense
        // (both made before this device synced) says whose work it takes away.
        QVariantMap payload{{QStringLiteral("firestore_id"), recordId},
                            {QStringLiteral("deleted_at"), QDateTime::currentDateTime().toString(Qt::ISODate)},
                            {QStringLiteral("branch_id"), branchId}};
        // Copied from the row as it was before the deletion, since the table no longer has it.
        for (const char* field : {"category", "notes", "account_id"})
            payload.insert(QLatin1String(field), row.value(QLatin1String(field)));
        if (queueLocalSyncRecord(expenseRecordType(), recordId, QStringLiteral("delete"), payload, QString()).isEmpty())
            return failExpense(errTitle, err, errorTitle, QStringLiteral("Delete failed."));
    }
    if (!tx.commit())
        return failExpense(errTitle, err, errorTitle, QStringLiteral("Delete failed."));
    return true;
}
