/*
 * Keeps the salary components and the salary advances of employees: adding, deleting, counting and
 * paging them. A write passes the permission gate and the checks first, then changes the table and
 * queues the change for the other devices inside one transaction, so a failed step takes the
 * earlier ones back. Advances also move money: add() posts the payment to an account before it
 * stores the advance, and remove() posts the reversal before it deletes the row. The reference
 * stored with the advance ties it to its posting, and remove() relies on it to find the account
 * again.
 */
#include "data/hr/hrsalarysetup.h"

#include "core/ids.h"
#include "core/money.h"
#include "data/databasemanager.h"
#include "data/hr/hrkeptcount.h"
#include "data/hr/hrscope.h"
#include "data/hr/hrsyncqueue.h"
#include "data/money/postingidentity.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QLocale>

#include <cmath>

namespace {

QString hrComponentTitle()
{
    return QStringLiteral("Salary Component");
}

QString hrAdvanceTitle()
{
    return QStringLiteral("Advance");
}

// Shared by the lists of both namespaces. A failed read is logged and gives an empty list, so to
// the caller it looks like a table without rows.
QList<QVariantMap> hrSetupRows(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    if (!StockSql::run(q, sql, binds)) {
        qWarning().noquote() << "HR salary setup list:" << q.lastError().text();
        return {};
    }
    return StockSql::allRows(q);
}

// Gives 0 when the statement fails as well as when nothing is there. The statement takes no bound
// values, so it must be complete as passed.
int hrSetupCount(const QString& sql)
{
    QSqlQuery q(DatabaseManager::instance().database());
    return q.exec(sql) && q.next() ? q.value(0).toInt() : 0;
}

} // namespace

namespace HrSalaryComponents {

// check() accepts exactly these texts, and add() stores the chosen one unchanged in
// component_type. Changing a text here also changes what new rows hold.
const QStringList& types()
{
    static const QStringList list = {QStringLiteral("Allowance"), QStringLiteral("Deduction"),
                                     QStringLiteral("Absent Deduction"), QStringLiteral("Advance")};
    return list;
}

// The texts shown for choosing; the table holds the short words of storedCalculation(), which
// recognises them by how they begin. A new entry needs a look at those beginnings too.
const QStringList& calculations()
{
    static const QStringList list = {QStringLiteral("Fixed (per day)"), QStringLiteral("Percent of Basic (per day)"),
                                     QStringLiteral("Percent of Daily Rate")};
    return list;
}

// The order of the tests matters: "Percent of Daily Rate" also begins with "Percent", so the
// longer beginning has to be tried first or it would be stored as "Percent". Anything else becomes
// "Fixed", which is why check() must refuse unknown texts beforehand.
QString storedCalculation(const QString& shown)
{
    if (shown.startsWith(QLatin1String("Percent of Daily")))
        return QStringLiteral("PercentDaily");
    if (shown.startsWith(QLatin1String("Percent")))
        return QStringLiteral("Percent");
    return QStringLiteral("Fixed");
}

const QStringList& scopes()
{
    static const QStringList list = {QStringLiteral("All Employees"), QStringLiteral("Designation"),
                                     QStringLiteral("Employee")};
    return list;
}

// Only "All Employees" is shortened, to "All"; "Designation" and "Employee" are stored as shown.
// remove() looks for the stored word "Employee" in its statement.
QString storedScope(const QString& shown)
{
    return shown == QLatin1String("All Employees") ? QStringLiteral("All") : shown;
}

// Tests without writing anything, and the first failing test gives the message. add() repeats it,
// so a form may call it early without the later call depending on that.
HrWrite::Result check(const Input& in)
{
    if (in.name.trimmed().isEmpty())
        return HrWrite::refused(QStringLiteral("Salary"), QStringLiteral("Component name is required."));
    // Of the three scopes only "Employee" passes, and then only for an employee assigned to the
    // current branch. A component for everyone or for a designation is refused here.
    if (in.scope != QLatin1String("Employee") || !HrScope::hrEmployeeAssignedToCurrentBranch(in.employeeId, true))
        return HrWrite::refused(QStringLiteral("Salary"),
                                QStringLiteral("Only employee-specific components for an actively assigned employee are "
                                               "branch-safe."));
    if (!types().contains(in.type) || !calculations().contains(in.calculation))
        return HrWrite::refused(QStringLiteral("Salary"), QStringLiteral("Select a type and a calculation."));
    // The finite test has to be there: NaN is neither below 0 nor above the maximum, so the two
    // comparisons alone would let it through. Zero is allowed.
    if (!std::isfinite(in.value) || in.value < 0 || in.value > kMaxValue)
        return HrWrite::refused(QStringLiteral("Salary"), QStringLiteral("Enter a valid value."));
    return HrWrite::done();
}

// Stores a component as active under a new sync id. Permission and input are settled before the
// transaction opens, so a refusal there has nothing to undo.
HrWrite::Result add(const Input& in)
{
    HrWrite::Result refusal;
    if (HrWrite::gate(QStringLiteral("create"), QStringLiteral("Salary"), &refusal) <= 0)
        return refusal;
    const HrWrite::Result checked = check(in);
    if (!checked.ok)
        return checked;
    QSqlDatabase db = DatabaseManager::instance().database();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return HrWrite::refused(QStringLiteral("Salary"), tx.error());
    // For failures after the transaction has begun. The reason is handed in as a finished text,
    // taken from the query before the rollback runs.
    const auto failed = [&tx](const QString& why) {
        tx.rollback();
        return HrWrite::refused(QStringLiteral("Salary"), why);
    };
    const QString syncId = Ids::newUuid();
    QSqlQuery q(db);
    if (!StockSql::run(q,
                       QStringLiteral("INSERT INTO hr_salary_components (name, component_type, calculation_type, value, "
                                      "scope_type, designation, employee_id, is_active, firestore_id) "
                                      "VALUES (?,?,?,?,?,?,?,1,?)"),
                       {in.name.trimmed(), in.type, storedCalculation(in.calculation), Money::round2(in.value),
                        storedScope(in.scope), in.designation, in.employeeId, syncId}))
        return failed(q.lastError().text());
    // The new row number is taken from the query before finish() ends it; the next step finds the
    // stored row by it.
    const QString componentRow = QString::number(q.lastInsertId().toLongLong());
    q.finish();
    // The row is read back and queued as the table holds it, including columns the insert did not
    // name. If it cannot be read or queued, the insert is rolled back, so no component stays here
    // that the other devices would never hear of.
    const QVariantMap row =
        HrSyncQueue::storedRow(QStringLiteral("hr_salary_components"), QStringLiteral("id"), componentRow);
    if (row.isEmpty() || !HrSyncQueue::queue(QStringLiteral("hr_salary_components"), syncId, QStringLiteral("upsert"), row))
        return failed(HrWrite::syncFailure());
    if (!tx.commit())
        return HrWrite::refused(QStringLiteral("Salary"), tx.error());
    return HrWrite::done();
}

// Says whether a component may be deleted here. An unknown id, a failed read, another scope and an
// employee outside the branch all end in the same refusal.
HrWrite::Result removable(int id)
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (StockSql::run(q, QStringLiteral("SELECT scope_type, employee_id FROM hr_salary_components WHERE id=?"), {id})
        && q.next()
        && q.value(0).toString().compare(QLatin1String("Employee"), Qt::CaseInsensitive) == 0
        && HrScope::hrEmployeeAssignedToCurrentBranch(q.value(1).toString(), false))
        return HrWrite::done();
    return HrWrite::refused(hrComponentTitle(),
                            QStringLiteral("Only employee-specific components for a uniquely assigned employee can be "
                                           "changed here."));
}

// Deletes one component and queues the deletion. removable() runs before the transaction and gives
// the user a reason; the DELETE repeats the conditions on scope and branch, so it still holds if
// the row changed in between.
HrWrite::Result remove(int id)
{
    HrWrite::Result refusal;
    if (HrWrite::gate(QStringLiteral("delete"), hrComponentTitle(), &refusal) <= 0)
        return refusal;
    const HrWrite::Result allowed = removable(id);
    if (!allowed.ok)
        return allowed;
    QSqlDatabase db = DatabaseManager::instance().database();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return HrWrite::refused(hrComponentTitle(), tx.error());
    const auto failed = [&tx](const QString& why) {
        tx.rollback();
        return HrWrite::refused(hrComponentTitle(), QStringLiteral("The salary component was not deleted.\n%1").arg(why));
    };
    // A component travels only under its own sync id: a marker naming the local row number
    // would name another component on every other device.
    const QString syncId = HrSyncQueue::localSyncId(QStringLiteral("hr_salary_components"), id);
    // A sync id equal to the row number is treated as none: for row 12 the text "12" queues no
    // deletion, while a real id does.
    const bool hasSyncId = !syncId.isEmpty() && syncId != QString::number(id);
    QSqlQuery q(db);
    if (!StockSql::run(q,
                       QStringLiteral("DELETE FROM hr_salary_components WHERE id=? AND scope_type='Employee' AND ")
                           + HrScope::hrAssignmentExists(QStringLiteral("hr_salary_components.employee_id"), false),
                       {id}))
        return failed(q.lastError().text());
    // Only a row that was really deleted is announced. When the DELETE matches nothing, no
    // deletion is queued and the call still ends as done, because the component is already absent
    // or no longer fits the conditions.
    if (q.numRowsAffected() > 0 && hasSyncId
        && !HrSyncQueue::queueDelete(QStringLiteral("hr_salary_components"), {syncId}))
        return failed(HrWrite::syncFailure());
    if (!tx.commit())
        return HrWrite::refused(hrComponentTitle(), tx.error());
    return HrWrite::done();
}

// Counts all components, without a branch condition, as page() lists them. The two have to cover
// the same rows or the number of pages would be wrong.
int count()
{
    return hrSetupCount(QStringLiteral("SELECT COUNT(*) FROM hr_salary_components"));
}

QList<QVariantMap> page(int limit, int offset)
{
    if (limit <= 0)
        return {};
    // The id settles the order among equal names; without it two components of one name could swap
    // places between pages and be shown twice or not at all. A negative offset starts at the first
    // row.
    return hrSetupRows(QStringLiteral("SELECT id, name, component_type, calculation_type, value, scope_type, designation, "
                                      "employee_id, is_active FROM hr_salary_components ORDER BY name, id LIMIT ? OFFSET ?"),
                       {limit, std::max(0, offset)});
}

// Gives each designation in the branch's assignments once, in order. The trim only sorts out blank
// ones; the text itself is returned as stored.
QStringList designationChoices()
{
    QStringList out;
    for (const QVariantMap& row :
         hrSetupRows(QStringLiteral("SELECT DISTINCT designation FROM hr_employee_branches WHERE TRIM(designation)<>'' AND ")
                         + HrScope::hrAssignmentExists(QStringLiteral("hr_employee_branches.employee_id"), true)
                         + QStringLiteral(" ORDER BY designation"),
                     {}))
        out << row.value(QStringLiteral("designation")).toString();
    return out;
}

// Pairs of employee id first and name second. Only active assignments count, and the inner join
// leaves out an assignment that has no employee record. The id settles the order of employees with
// the same name.
QList<QPair<QString, QString>> employeeChoices()
{
    QList<QPair<QString, QString>> out;
    for (const QVariantMap& row :
         hrSetupRows(QStringLiteral("SELECT e.employee_id, e.name FROM hr_employee_branches a JOIN hr_employees e ON "
                                    "e.employee_id=a.employee_id WHERE lower(trim(a.status))='active' AND ")
                         + HrScope::hrAssignmentExists(QStringLiteral("a.employee_id"), true)
                         + QStringLiteral(" ORDER BY e.name, e.employee_id"),
                     {}))
        out.append({row.value(QStringLiteral("employee_id")).toString(), row.value(QStringLiteral("name")).toString()});
    return out;
}

} // namespace HrSalaryComponents

namespace HrSalaryAdvances {

namespace {

// The one branch condition for advances. remove() uses it in its read and its delete, and count()
// and page() share it, so the number and the list agree.
QString hrAdvanceScope(const QString& column)
{
    return HrScope::hrAssignmentExists(column, false);
}

// The account of this branch an advance was paid from: the one stored with it when this
// device knows it, else the one its own posting ("Salary Advance" under its reference) left;
// 0 when neither is here.
int hrAdvanceAccountHere(int stored, const QString& reference, double amount)
{
    QSqlQuery q(DatabaseManager::instance().database());
    const int branch = DatabaseManager::instance().currentBranchId();
    // The stored account number counts only if an account with that number exists in the current
    // branch; otherwise the search goes on through the posting.
    if (stored > 0 && StockSql::run(q, QStringLiteral("SELECT 1 FROM accounts WHERE id=? AND branch_id=?"), {stored, branch})
        && q.next())
        return stored;
    q.finish();
    // The posting must carry the reference, the type add() writes and the amount. Amounts are
    // compared within half a cent because equality of floating-point numbers is unreliable: 5000
    // and 5000.004 match, 5000 and 5000.01 do not.
    if (!StockSql::run(q,
                       QStringLiteral("SELECT account_id FROM account_transactions WHERE reference=? AND "
                                      "type='Salary Advance' AND ABS(COALESCE(debit,0)-?)<0.005 AND branch_id=? LIMIT 2"),
                       {reference, amount, branch})
        || !q.next())
        return 0;
    const int found = q.value(0).toInt();
    // LIMIT 2 lets a second hit show itself. With two matching postings the account is ambiguous
    // and the answer is 0, so no money goes to a guessed account. The first value must be read
    // before next() moves on.
    return q.next() ? 0 : found;
}

} // namespace

HrWrite::Result check(const Input& in)
{
    // Written as "not above 0" so that NaN is refused too, which a test for "0 or less" would let
    // pass.
    if (in.employeeId.trimmed().isEmpty() || !(in.amount > 0))
        return HrWrite::refused(hrAdvanceTitle(), QStringLiteral("Select employee and enter amount."));
    if (in.accountId <= 0)
        return HrWrite::refused(hrAdvanceTitle(), QStringLiteral("Select the account from which the advance will be paid."));
    return HrWrite::done();
}

// Pays an advance out of an account and records it. The posting, the row and its queue entry share
// one transaction, so the money never leaves the account without an advance to show for it.
Paid add(const Input& in)
{
    Paid out;
    out.title = hrAdvanceTitle();
    // Fills the result and returns a copy of it. It does not roll back, so after the transaction
    // has begun a failure must call rollback first or go through failed().
    const auto refuse = [&out](const QString& title, const QString& text) {
        out.title = title;
        out.text = text;
        out.ok = false;
        return out;
    };
    HrWrite::Result refusal;
    if (HrWrite::gate(QStringLiteral("create"), hrAdvanceTitle(), &refusal) <= 0)
        return refuse(refusal.title, refusal.text);
    const HrWrite::Result checked = check(in);
    if (!checked.ok)
        return refuse(checked.title, checked.text);
    const double amount = Money::round2(in.amount);
    // The amount is tested again after rounding, because a tiny one that passes check() may round
    // to nothing. Infinity is above 0 and is caught by the finite test.
    if (!std::isfinite(in.amount) || amount > kMaxAmount || !(amount > 0))
        return refuse(hrAdvanceTitle(), QStringLiteral("Enter a valid amount."));
    if (!in.startMonth.isValid())
        return refuse(hrAdvanceTitle(), QStringLiteral("Select the month the recovery starts."));
    if (!HrScope::hrEmployeeAssignedToCurrentBranch(in.employeeId, true))
        return refuse(hrAdvanceTitle(),
                      QStringLiteral("This employee needs one active branch assignment before an advance can be recorded."));
    // At least 1, so the division below cannot be by zero; a count above the maximum is cut to it.
    const int installments = std::clamp(in.installments, 1, kMaxInstallments);
    // A monthly sum that was entered wins but never exceeds the advance; otherwise the amount is
    // split evenly. For 10000 over 4 months an entry of 0 gives 2500, 3000 stays 3000, and 15000
    // becomes 10000.
    const double perMonth =
        std::isfinite(in.perMonth) && in.perMonth > 0 ? std::min(in.perMonth, amount) : amount / installments;

    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    QSqlQuery q(db);
    QString accountName;
    // The account's name is only needed for the closing message. If it cannot be read, the advance
    // still goes on with an empty name.
    if (StockSql::run(q, QStringLiteral("SELECT name FROM accounts WHERE id=?"), {in.accountId}) && q.next())
        accountName = q.value(0).toString();
    q.finish();
    QString employeeName = in.employeeName.trimmed();
    if (employeeName.isEmpty()
        && StockSql::run(q, QStringLiteral("SELECT name FROM hr_employees WHERE employee_id=?"), {in.employeeId})
        && q.next())
        employeeName = q.value(0).toString();
    q.finish();

    const QString syncId = Ids::newUuid();
    // Built from the sync id, so row and posting can be matched later: a sync id beginning with
    // 3f9c1a7b gives SALADV-3F9C1A7B.
    const QString reference = QStringLiteral("SALADV-%1").arg(syncId.left(8).toUpper());
    TransactionGuard tx(db);
    if (!tx.isActive())
        return refuse(hrAdvanceTitle(), tx.error());
    QString postError;
    // The payment goes first, inside the transaction. Its type must stay "Salary Advance", since
    // hrAdvanceAccountHere() searches for that word. The false marks money going out, where
    // remove() passes true to bring it back. The month's name is written in the C locale, so the
    // text does not change with the device's language.
    if (!dm.linkPaymentToAccount(in.accountId, amount, false, QStringLiteral("Salary Advance"),
                                 QStringLiteral("Salary Advance — %1 (%2)")
                                     .arg(employeeName, QLocale::c().toString(in.startMonth, QStringLiteral("MMMM yyyy"))),
                                 in.method, reference, reference, &postError)) {
        tx.rollback();
        return refuse(QStringLiteral("Salary Advance"),
                      QStringLiteral("Advance was not saved because account posting failed:\n%1").arg(postError));
    }
    const auto failed = [&](const QString& why) {
        tx.rollback();
        return refuse(hrAdvanceTitle(), QStringLiteral("Advance could not be saved. Nothing was paid from the account."
                                                       "\n\n%1")
                                            .arg(why));
    };
    // A new advance starts as 'Pending' with nothing recovered and the full amount remaining. The
    // month is stored as "yyyy-MM", the form the salary ledger compares with its month key.
    if (!StockSql::run(q,
                       QStringLiteral("INSERT INTO hr_salary_advances (employee_id, amount, apply_month, status, note, "
                                      "remaining_amount, installment_count, installment_amount, recovered_amount, "
                                      "firestore_id, payment_method, payment_account_id, payment_reference) "
                                      "VALUES (?,?,?,'Pending',?,?,?,?,0,?,?,?,?)"),
                       {in.employeeId, amount, in.startMonth.toString(QStringLiteral("yyyy-MM")), in.note.trimmed(),
                        amount, installments, perMonth, syncId, in.method, in.accountId, reference}))
        return failed(q.lastError().text());
    const int id = q.lastInsertId().toInt();
    q.finish();
    const QVariantMap row =
        HrSyncQueue::storedRow(QStringLiteral("hr_salary_advances"), QStringLiteral("id"), QString::number(id));
    // Without a queue entry the whole advance is undone, the account posting included.
    if (row.isEmpty() || !HrSyncQueue::queue(QStringLiteral("hr_salary_advances"), syncId, QStringLiteral("upsert"), row))
        return failed(HrWrite::syncFailure());
    if (!tx.commit())
        return refuse(hrAdvanceTitle(),
                      QStringLiteral("Advance could not be saved. Nothing was paid from the account.\n\n%1").arg(tx.error()));

    // The success values are set only after the commit, so a refused call does not hand out an id
    // or reference of a row that was rolled back.
    out.ok = true;
    out.title = QStringLiteral("Salary Advance");
    out.text = QStringLiteral("Advance %1 paid from %2 (%3).\nRecovered over %4 month(s) @ %5 per month.")
                   .arg(QString::number(amount, 'f', 2), accountName, in.method)
                   .arg(installments)
                   .arg(QString::number(perMonth, 'f', 2));
    out.id = id;
    out.syncId = syncId;
    out.reference = reference;
    out.perMonth = perMonth;
    out.installments = installments;
    return out;
}

// Puts the money of an advance back and deletes it. The order is: read the row, find the account,
// refuse if part was recovered, post the reversal, delete, queue the deletion. A failure on the
// way rolls back what came before.
HrWrite::Result remove(int id)
{
    HrWrite::Result refusal;
    if (HrWrite::gate(QStringLiteral("delete"), hrAdvanceTitle(), &refusal) <= 0)
        return refusal;
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    // The read, the money put back and the delete stand or fall together: a retry after a
    // failure never pays the advance back twice.
    TransactionGuard tx(db);
    if (!tx.isActive())
        return HrWrite::refused(hrAdvanceTitle(), tx.error());
    const auto failed = [&tx](const QString& why) {
        tx.rollback();
        return HrWrite::refused(hrAdvanceTitle(), why);
    };
    QSqlQuery q(db);
    if (!StockSql::run(q,
                       QStringLiteral("SELECT IFNULL(payment_account_id,0), IFNULL(payment_method,''), "
                                      "IFNULL(payment_reference,''), IFNULL(amount,0), IFNULL(recovered_amount,0), "
                                      "IFNULL(firestore_id,'') FROM hr_salary_advances WHERE id=? AND ")
                           + hrAdvanceScope(QStringLiteral("hr_salary_advances.employee_id")),
                       {id}))
        return failed(q.lastError().text());
    // A row that is not found, because it is gone or belongs to another branch, counts as done.
    // Nothing has been written at this point, so deleting twice brings no second reversal.
    if (!q.next())
        return HrWrite::done();
    int account = q.value(0).toInt();
    const QString method = q.value(1).toString();
    QString reference = q.value(2).toString().trimmed();
    const double amount = q.value(3).toDouble();
    const double recovered = q.value(4).toDouble();
    const QString syncId = q.value(5).toString().trimmed();
    q.finish();
    // Paid from an account (its posting names it by the advance's reference): the money goes
    // back into the account it left, as this device knows that account. An advance made on
    // another device names its account by the account's identity, and one pulled before that
    // named none: its posting, which every device holds, says which.
    const bool paidOut = !reference.isEmpty();
    if (paidOut)
        account = hrAdvanceAccountHere(account, reference, amount);
    // Only gives the reversal something to name: row 42 without a sync id becomes SALADV-42. It is
    // not written back to the advance.
    if (reference.isEmpty())
        reference = QStringLiteral("SALADV-%1").arg(syncId.isEmpty() ? QString::number(id) : syncId.left(8).toUpper());

    // Stopping here keeps the advance until its account can be found. Deleting it now would lose
    // the only record of the money to be returned. Amounts up to 0.0001 are taken as zero.
    if (paidOut && account < 1 && amount > 0.0001)
        return failed(QStringLiteral("Advance was not deleted: the account it was paid from is not on this device yet, "
                                     "so its money could not be put back.\nSync, then delete it again."));
    if (account >= 1 && amount > 0.0001) {
        // The reversal returns the full amount. If 2000 of 5000 had already come back through
        // salary, returning 5000 would credit those 2000 twice.
        if (recovered > 0.0001)
            return failed(QStringLiteral("Part of this advance was already recovered from salary, so it cannot be deleted."));
        QString revError;
        // One reversal of the advance wherever it is deleted: two devices that delete it apart
        // put its money back once.
        const PostingIdentity::Scope once(
            syncId.isEmpty() ? QString() : PostingIdentity::derived(QStringLiteral("salary-advance-deleted:") + syncId));
        // The reversal has its own type and the ending "-DEL", as in SALADV-3F9C1A7B-DEL, so a
        // later search for the original payment does not find it.
        if (!dm.linkPaymentToAccount(account, amount, true, QStringLiteral("Salary Advance Reversal"),
                                     QStringLiteral("Salary advance deleted — %1").arg(reference), method,
                                     reference + QStringLiteral("-DEL"), reference, &revError))
            return failed(QStringLiteral("Advance was not deleted because the account reversal failed:\n%1").arg(revError));
    }
    if (!StockSql::run(q,
                       QStringLiteral("DELETE FROM hr_salary_advances WHERE id=? AND ")
                           + hrAdvanceScope(QStringLiteral("hr_salary_advances.employee_id")),
                       {id}))
        return failed(QStringLiteral("Advance was not deleted.\n%1").arg(q.lastError().text()));
    // Unlike the deletion of a component, no deleted row is a failure here: the reversal may
    // already be posted, and only the rollback in failed() takes it back.
    if (q.numRowsAffected() < 1)
        return failed(QStringLiteral("Advance was not deleted: it is no longer an advance of this branch."));
    // An advance without a sync id has nothing to announce to other devices, so only the local row
    // goes.
    if (!syncId.isEmpty() && !HrSyncQueue::queueDelete(QStringLiteral("hr_salary_advances"), {syncId}))
        return failed(QStringLiteral("Advance was not deleted.\n%1").arg(HrWrite::syncFailure()));
    if (!tx.commit())
        return HrWrite::refused(hrAdvanceTitle(), QStringLiteral("Advance was not deleted.\n%1").arg(tx.error()));
    return HrWrite::done();
}

// Uses the same condition as page(), without its join: a left join on the employee adds the name
// and is not needed to count advances.
int count()
{
    return HrKeptCount::of(QStringLiteral("SELECT COUNT(*) FROM hr_salary_advances a WHERE ")
                           + hrAdvanceScope(QStringLiteral("a.employee_id")));
}

QList<QVariantMap> page(int limit, int offset)
{
    if (limit <= 0)
        return {};
    // Newest first. The left join keeps an advance whose employee record is not there, with an
    // empty name. NULL plan columns read as one installment of the full amount, just as in the
    // advances report, so list and report agree. Readers of these rows depend on the names remain,
    // ic and ia.
    return hrSetupRows(QStringLiteral("SELECT a.id, a.employee_id, e.name, a.amount, IFNULL(a.remaining_amount, a.amount) "
                                      "AS remain, IFNULL(a.installment_count,1) AS ic, IFNULL(a.installment_amount, "
                                      "a.amount) AS ia, a.apply_month, a.status, a.note FROM hr_salary_advances a "
                                      "LEFT JOIN hr_employees e ON e.employee_id = a.employee_id WHERE ")
                           + hrAdvanceScope(QStringLiteral("a.employee_id"))
                           + QStringLiteral(" ORDER BY a.id DESC LIMIT ? OFFSET ?"),
                       {limit, std::max(0, offset)});
}

} // namespace HrSalaryAdvances
