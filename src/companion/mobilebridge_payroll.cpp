// The companion's monthly salary: a month generated for the branch's active staff and a
// generated slip paid out of a money account. Both go through the desktop's payroll
// routines (HrPayroll), so a slip made or paid here has the same lines, history, advance
// recoveries, posting and sync records as one made at the counter.

#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "companion/mobilehr_p.h"
#include "query/mobilequery.h"
#include "data/databasemanager.h"
#include "data/hr/hrpayroll.h"
#include "data/hr/hrscope.h"
#include "data/hr/hrsyncid.h"
#include "data/hr/hrsyncqueue.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {


// The stored rows queued under the identities the desktop gives them: false when one is
// gone or the outbox refused it.
bool payrollBridgeQueueRow(const QString& table, int id)
{
    // The row is read back by its id after the write, so the outbox gets the stored columns and
    // not just the values the caller passed in.
    const QVariantMap row = HrSyncQueue::storedRow(table, QStringLiteral("id"), QString::number(id));
    // An empty map means the row is gone; the && then skips queueing, and the false makes save and
    // reverse roll back.
    return !row.isEmpty()
           && HrSyncQueue::queue(table, HrSyncQueue::localSyncId(table, id), QStringLiteral("upsert"), row);
}

// The payroll record and, when `withHistory`, its history rows.
bool payrollBridgeQueue(int payrollId, bool withHistory)
{
    if (!payrollBridgeQueueRow(QStringLiteral("hr_payroll"), payrollId))
        return false;
    // A plain save writes no history rows, so it stops here; a reversal changes them and needs
    // them queued as well.
    if (!withHistory)
        return true;
    QSqlQuery q(DatabaseManager::instance().database());
    if (!StockSql::run(q, QStringLiteral("SELECT id FROM hr_salary_history WHERE payroll_id=?"), {payrollId}))
        return false;
    // The ids are collected and the query finished before any row is queued, so no half-read
    // SELECT stays open while the outbox is written.
    QList<int> ids;
    while (q.next())
        ids << q.value(0).toInt();
    q.finish();
    // One refused row fails the whole call. A slip without history rows skips the loop and still
    // counts as queued.
    for (int id : ids) {
        if (!payrollBridgeQueueRow(QStringLiteral("hr_salary_history"), id))
            return false;
    }
    return true;
}

// Adds or edits one slip. Branch, permission, employee, month and figures are checked before the
// transaction opens; inside it the slip is written and queued for sync, so neither is kept without
// the other. An id below 1 means a new slip. On success the slip is always Pending, because paying
// is left to payPayroll.
bool payrollBridgeSave(const QVariantMap& d, QString* why)
{
    const int branch = MobileQuery::financialWriteBranch(why);
    if (branch <= 0)
        return false;
    // A payload without branch_id is accepted and stored under the current branch. One that names
    // a branch must name this one: 2 is refused while branch 3 is selected, and text that is no
    // number reads as 0 and is refused too.
    if (d.contains(QStringLiteral("branch_id")) && d.value(QStringLiteral("branch_id")).toInt() != branch) {
        *why = QStringLiteral("Payroll cannot be saved to a different branch.");
        return false;
    }
    // A missing or unreadable id converts to 0, so it selects the create path and its permission.
    const int id = d.value(QStringLiteral("id")).toInt();
    const bool creating = id < 1;
    if (!RoleManager::instance().hasPermission(creating ? QStringLiteral("hr.create") : QStringLiteral("hr.edit"))) {
        *why = creating ? QStringLiteral("You do not have permission to add payroll.")
                        : QStringLiteral("You do not have permission to edit payroll.");
        return false;
    }
    const QString employeeId = d.value(QStringLiteral("employee_id")).toString().trimmed();
    const QString month = d.value(QStringLiteral("month")).toString().trimmed();
    if (employeeId.isEmpty() || !MobileHr::isMonth(month)) {
        *why = QStringLiteral("Select an employee and enter the payroll month as YYYY-MM.");
        return false;
    }
    const auto figure = [&d](const char* key, bool* ok) {
        const QString name = QLatin1String(key);
        if (!d.contains(name))
            return 0.0;
        bool read = false;
        const double value = d.value(name).toDouble(&read);
        *ok = *ok && read && std::isfinite(value);
        return value;
    };
    bool figuresOk = true;
    const double basic = figure("basic_salary", &figuresOk);
    const double allowance = figure("allowance", &figuresOk);
    const double deduction = figure("deduction", &figuresOk);
    const double advance = figure("advance", &figuresOk);
    // A net_salary in the payload wins over the computed one. Otherwise 20000 + 1500 - 500 - 3000
    // gives 18000, while 5000 + 0 - 2000 - 4000 would be -1000 and is stored as 0.
    const double net = d.contains(QStringLiteral("net_salary")) ? figure("net_salary", &figuresOk)
                                                                : std::max(0.0, basic + allowance - deduction - advance);
    if (!figuresOk) {
        *why = QStringLiteral("Enter the salary figures as numbers.");
        return false;
    }

    QSqlDatabase db = DatabaseManager::instance().database();
    // From here until the commit each refusal has to go through `fail`, so that nothing written so
    // far is kept.
    TransactionGuard tx(db);
    if (!tx.isActive()) {
        *why = tx.error();
        return false;
    }
    // The argument is built before the lambda runs, so a text taken from the query's last error is
    // read before the rollback can disturb it. It returns false to let callers write `return
    // fail(...)`.
    const auto fail = [&tx, why](const QString& text) {
        tx.rollback();
        *why = text;
        return false;
    };
    QSqlQuery q(db);
    // Known to other devices by its employee and month, as a generated slip is.
    const QString identity = HrSync::idFor(QStringLiteral("hr_payroll"), {{QStringLiteral("employee_id"), employeeId},
                                                                    {QStringLiteral("month"), month}});
    // An edit first proves that the slip is in this branch, is not paid and keeps its employee and
    // month. The sync identity is derived from those two, so changing them would leave other
    // devices holding the slip under the old identity.
    if (!creating) {
        if (!StockSql::run(q,
                           QStringLiteral("SELECT payment_status, employee_id, month FROM hr_payroll WHERE id=? AND branch_id=?"),
                           {id, branch})
            || !q.next())
            return fail(QStringLiteral("Payroll record does not belong to the selected branch."));
        // Compared without regard to case, so "paid" blocks the edit as "Paid" does; the UPDATE
        // further down repeats the test in its WHERE clause.
        if (q.value(0).toString().compare(QLatin1String("Paid"), Qt::CaseInsensitive) == 0)
            return fail(QStringLiteral("Paid payroll must be reversed before it can be edited."));
        // The record is known to other devices by its employee and month.
        if (q.value(1).toString() != employeeId || q.value(2).toString() != month)
            return fail(QStringLiteral("The employee and month of a payroll record cannot be changed; delete it and "
                                       "enter it again."));
        q.finish();
    }
    // Asked for edits as well as new slips: once the employee no longer passes this check, an
    // existing slip cannot be changed here either.
    if (!HrScope::hrEmployeeAssignedToCurrentBranch(employeeId, true))
        return fail(QStringLiteral("Employee is not active in the selected branch."));
    if (!StockSql::run(q, QStringLiteral("SELECT name FROM hr_employees WHERE employee_id=?"), {employeeId}))
        return fail(q.lastError().text());
    if (!q.next())
        return fail(QStringLiteral("Employee is not active in the selected branch."));
    // The name comes from the employee table and not from the payload, so an edit also refreshes
    // the copy kept on the slip.
    const QString name = q.value(0).toString();
    q.finish();
    // Only a payment marks a record paid: one entered as "Paid" would show a salary settled
    // that never left an account.
    const QString status = QStringLiteral("Pending");
    // This is only the account's label. The default applies when the key is absent; an empty text
    // that was sent stays empty.
    const QString account = d.value(QStringLiteral("payment_account"), QStringLiteral("Cash / Bank")).toString();
    // Only the INSERT sets the identity, branch and made mark; an edit leaves them as they were.
    // The UPDATE tests branch and status again and must change exactly one row, so a slip paid in
    // the meantime is reported as not saved. IFNULL matters because a NULL status compared with
    // 'paid' would match nothing.
    const bool written =
        creating ? StockSql::run(q,
                                 QStringLiteral("INSERT INTO hr_payroll (firestore_id, employee_id, employee_name, month, "
                                                "basic_salary, allowance, deduction, advance, net_salary, "
                                                "payment_status, payment_account, branch_id, made_uid) "
                                                "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                                 {identity, employeeId, name, month, basic, allowance, deduction, advance, net, status,
                                  account, branch, HrSyncQueue::newMadeMark()})
                 : StockSql::run(q,
                                 QStringLiteral("UPDATE hr_payroll SET employee_name=?, basic_salary=?, allowance=?, "
                                                "deduction=?, advance=?, net_salary=?, payment_status=?, "
                                                "payment_account=? WHERE id=? AND branch_id=? AND "
                                                "LOWER(IFNULL(payment_status,''))<>'paid'"),
                                 {name, basic, allowance, deduction, advance, net, status, account, id, branch})
                       && q.numRowsAffected() == 1;
    if (!written)
        return fail(StockSql::errorText(q, QStringLiteral("Payroll could not be saved.")));
    // The new id has to be taken from `q` before that query runs anything else. Without a usable
    // id the slip could not be found for queueing, so the insert is undone.
    const int storedId = creating ? q.lastInsertId().toInt() : id;
    if (storedId < 1 || !payrollBridgeQueue(storedId, false))
        return fail(QStringLiteral("Payroll could not be queued for sync."));
    // Committing last makes the slip and its outbox entry permanent together.
    if (!tx.commit()) {
        *why = tx.error();
        return false;
    }
    return true;
}

// Gives each slip one fixed reversal reference: slip 42 always yields PAYROLL-REV-42. The reversal
// posts under it, and both the check for an earlier reversal and the delete count postings by it,
// so a changed format would hide reversals already made.
QString payrollBridgeReversalReference(int payrollId)
{
    return QStringLiteral("PAYROLL-REV-%1").arg(payrollId);
}

// How many postings of `type` under `reference` the account holds in the branch (of
// `amount` when it is above 0: an outgoing one for the payment, an incoming one for its
// reversal).
int payrollBridgePostings(int accountId, const QString& type, const QString& reference, int branch, QString* why,
                          double amount = 0.0)
{
    // Returns the count, or -1 with the reason in *why when the query fails. Callers have to test
    // for a negative result before they treat 0 as "none found".
    QSqlQuery q(DatabaseManager::instance().database());
    QString sql = QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference=? AND branch_id=? AND "
                                 "account_id=? AND type=?");
    QVariantList binds{reference, branch, accountId, type};
    // Amounts are matched within half a cent because they are stored as floating point: for
    // 1250.00 a debit of 1250.004 matches and 1250.01 does not. The amount is appended last since
    // the placeholders are bound by position. Without an amount, postings of any size count.
    if (amount > 0.0) {
        sql += QStringLiteral(" AND ABS(debit-?)<0.005 AND ABS(credit)<0.005");
        binds << amount;
    }
    if (!StockSql::run(q, sql, binds) || !q.next()) {
        *why = StockSql::errorText(q, QStringLiteral("The original salary account posting could not be verified."));
        return -1;
    }
    return q.value(0).toInt();
}

// The salary payments of a slip still in the account: the desktop's payment posts under
// the slip's own reference ("SAL-<month>-<employee>") whatever the payer typed, which the
// slip keeps as its reference; a payment made before then was posted under the typed one.
int payrollBridgePaidPostings(int accountId, const QString& month, const QString& employeeId,
                              const QString& storedReference, double amount, int branch, QString* why)
{
    // The fixed posting reference is tried first and the typed one only when that finds nothing,
    // so the two counts are never added together.
    const QString posted = HrPayroll::postingReference(month, employeeId);
    const QString salaryPayment = QStringLiteral("Salary Payment");
    const int byPosting = payrollBridgePostings(accountId, salaryPayment, posted, branch, why, amount);
    // A result other than 0 covers both a match and the -1 of a failed query; a failure must not
    // be hidden by a second lookup. The second lookup is also pointless when the slip has no
    // reference or the same one.
    if (byPosting != 0 || storedReference.isEmpty() || storedReference == posted)
        return byPosting;
    return payrollBridgePostings(accountId, salaryPayment, storedReference, branch, why, amount);
}

// Gives a paid salary back. The slip is read and its account postings counted first; then one
// transaction credits the account, marks the slip and its history as reversed, reopens recovered
// advances and queues the changed rows. If any step fails, all of them are rolled back.
bool payrollBridgeReverse(int payrollId, QString* why)
{
    const int branch = MobileHr::writeBranch(QStringLiteral("edit"),
                                          QStringLiteral("You do not have permission to reverse payroll payments."), why);
    if (branch <= 0)
        return false;
    QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    // IFNULL turns a missing reference into an empty text and a missing account into 0, both of
    // which the check below refuses.
    if (!StockSql::run(q,
                       QStringLiteral("SELECT employee_id, employee_name, month, net_salary, payment_status, "
                                      "IFNULL(payment_reference,''), IFNULL(payment_account_id,0), payment_method "
                                      "FROM hr_payroll WHERE id=? AND branch_id=?"),
                       {payrollId, branch})
        || !q.next()) {
        *why = StockSql::errorText(q, QStringLiteral("Payroll record does not belong to the selected branch."));
        return false;
    }
    const QString employeeId = q.value(0).toString();
    const QString employeeName = q.value(1).toString();
    const QString month = q.value(2).toString();
    const double amount = q.value(3).toDouble();
    const QString status = q.value(4).toString();
    const QString paidReference = q.value(5).toString().trimmed();
    const int accountId = q.value(6).toInt();
    const QString method = q.value(7).toString();
    q.finish();
    // The amount must be above 0 for another reason too: payrollBridgePostings drops its amount
    // filter at 0 or less and would then count postings of any size.
    if (status.compare(QLatin1String("Paid"), Qt::CaseInsensitive) != 0 || amount <= 0 || accountId < 1
        || paidReference.isEmpty()) {
        *why = QStringLiteral("Only a posted payroll payment with a valid account and reference can be reversed.");
        return false;
    }
    const QString reversal = payrollBridgeReversalReference(payrollId);
    // A payment is given back once: a second credit would pay the account twice.
    const int reversed = payrollBridgePostings(accountId, QStringLiteral("Salary Payment Reversal"), reversal, branch, why);
    // The count has already put its reason into *why, so it is passed on as it stands.
    if (reversed < 0)
        return false;
    if (reversed > 0) {
        *why = QStringLiteral("This salary payment has already been reversed.");
        return false;
    }
    const int paid = payrollBridgePaidPostings(accountId, month, employeeId, paidReference, amount, branch, why);
    if (paid < 0)
        return false;
    // Exactly one posting has to match. With none there is no recorded payment to give back, and
    // with two it is unclear which of them belongs to this slip.
    if (paid == 0) {
        *why = QStringLiteral("The original salary account posting could not be verified.");
        return false;
    }
    if (paid > 1) {
        *why = QStringLiteral("Multiple matching salary postings exist; reversal was rejected.");
        return false;
    }

    DatabaseManager& dm = DatabaseManager::instance();
    // Opened only after the checks, so a refused reversal never starts a transaction.
    TransactionGuard tx(db);
    if (!tx.isActive()) {
        *why = tx.error();
        return false;
    }
    const auto fail = [&tx, why](const QString& text) {
        tx.rollback();
        *why = text;
        return false;
    };
    QString error;
    // Type and reference are the same texts the count above looks for, which is how a second
    // attempt finds this posting. When the call fails without a reason, a general sentence is
    // shown instead.
    if (!dm.linkPaymentToAccount(accountId, amount, true, QStringLiteral("Salary Payment Reversal"),
                                 QStringLiteral("Reversal of salary payment — %1 — %2").arg(employeeName, month), method,
                                 reversal, reversal, &error))
        return fail(error.isEmpty() ? QStringLiteral("The salary payment could not be reversed.") : error);
    // Status is tested again in the WHERE clause. If another reversal got there first, no row
    // changes, and the credit just posted is rolled back with the rest. The slip keeps its
    // payment_reference, because payrollBridgeDelete needs it later to find the original payment.
    if (!StockSql::run(q,
                       QStringLiteral("UPDATE hr_payroll SET payment_status='Reversed', "
                                      "payment_reversed_at=datetime('now','localtime'), payment_reversal_reference=? "
                                      "WHERE id=? AND branch_id=? AND payment_status='Paid'"),
                       {reversal, payrollId, branch})
        || q.numRowsAffected() != 1)
        return fail(StockSql::errorText(q, QStringLiteral("Payroll status changed before reversal could be recorded.")));
    // History rows do take the reversal reference in place of the payment's. The number of changed
    // rows is not tested, so a slip without history can still be reversed.
    if (!StockSql::run(q,
                       QStringLiteral("UPDATE hr_salary_history SET payment_status='Reversed', payment_reference=? "
                                      "WHERE payroll_id=? AND branch_id=?"),
                       {reversal, payrollId, branch}))
        return fail(q.lastError().text());
    // What the slip recovered of an advance was taken from the pay given back: the advance
    // is owed again.
    if (!HrPayroll::returnRecoveredAdvances(payrollId, &error))
        return fail(error);
    // Queued after every change, so the rows sent to other devices already carry the reversed
    // status and reference.
    if (!payrollBridgeQueue(payrollId, true))
        return fail(QStringLiteral("Payroll reversal could not be queued for sync."));
    if (!tx.commit()) {
        *why = tx.error();
        return false;
    }
    return true;
}

// Deletes a slip that has no payment standing. The status and the account's postings are both
// consulted, since the status alone does not prove that the money came back; the removal itself is
// left to HrPayroll::cancel.
bool payrollBridgeDelete(int payrollId, QString* why)
{
    const int branch = MobileHr::writeBranch(QStringLiteral("delete"),
                                          QStringLiteral("You do not have permission to delete payroll."), why);
    if (branch <= 0)
        return false;
    QSqlQuery q(DatabaseManager::instance().database());
    if (!StockSql::run(q,
                       QStringLiteral("SELECT payment_status, IFNULL(payment_reference,''), "
                                      "IFNULL(payment_account_id,0), month, employee_id, net_salary FROM hr_payroll "
                                      "WHERE id=? AND branch_id=?"),
                       {payrollId, branch})
        || !q.next()) {
        *why = StockSql::errorText(q, QStringLiteral("Payroll record does not belong to the selected branch."));
        return false;
    }
    const QString status = q.value(0).toString();
    const QString paidReference = q.value(1).toString().trimmed();
    const int accountId = q.value(2).toInt();
    const QString month = q.value(3).toString();
    const QString employeeId = q.value(4).toString();
    const double amount = q.value(5).toDouble();
    q.finish();
    // Refused on the status alone, before the account is looked at: a paid slip has to go through
    // reversePayrollPayment first.
    if (status.compare(QLatin1String("Paid"), Qt::CaseInsensitive) == 0) {
        *why = QStringLiteral("Reverse the salary payment before deleting payroll.");
        return false;
    }
    // A payment still standing keeps the record; one given back by its reversal nets to
    // nothing, and the month may be generated again.
    if (!paidReference.isEmpty() && accountId > 0) {
        // One payment and one reversal, 1 against 1, lets the delete go on; 1 against 0 refuses
        // it. With no payment found, the reversal count is skipped and taken as 0.
        const int paid = payrollBridgePaidPostings(accountId, month, employeeId, paidReference, amount, branch, why);
        const int reversed = paid > 0 ? payrollBridgePostings(accountId, QStringLiteral("Salary Payment Reversal"),
                                                              payrollBridgeReversalReference(payrollId), branch, why)
                                      : 0;
        // Either count may be -1. Without this test a failed payment count would compare as -1 >
        // 0, which is false, and the slip would be deleted unchecked.
        if (paid < 0 || reversed < 0)
            return false;
        if (paid > reversed) {
            *why = QStringLiteral("A salary account posting exists; reverse it before deleting payroll.");
            return false;
        }
    }
    const HrWrite::Result cancelled = HrPayroll::cancel(payrollId);
    if (!cancelled.ok) {
        *why = cancelled.text;
        return false;
    }
    return true;
}

} // namespace

bool MobileBridge::reversePayrollPayment(int payrollId)
{
    QString why;
    // Asked here so that a missing permission is reported ahead of the branch check;
    // payrollBridgeReverse asks again because it needs the branch number.
    if (MobileHr::writeBranch(QStringLiteral("edit"), QStringLiteral("You do not have permission to reverse payroll payments."),
                           &why)
        <= 0) {
        setError(why);
        return false;
    }
    if (!inFinancialBranch())
        return false;
    if (!payrollBridgeReverse(payrollId, &why)) {
        setError(why);
        return false;
    }
    // Success clears the error text, so a message from an earlier attempt does not linger on the
    // screen.
    setError(QString());
    return true;
}

// Turns the helper's reason into the bridge's error text; permission, branch and posting checks
// all happen inside payrollBridgeDelete.
bool MobileBridge::deletePayroll(int payrollId)
{
    QString why;
    if (!payrollBridgeDelete(payrollId, &why)) {
        setError(why);
        return false;
    }
    setError(QString());
    return true;
}

// Takes the form's values as a map. Leaving out `id` adds a slip, while an `id` of 1 or more edits
// that one; the reason for a refusal ends up in the bridge's error text.
bool MobileBridge::savePayroll(const QVariantMap& d)
{
    QString why;
    if (!payrollBridgeSave(d, &why)) {
        setError(why);
        return false;
    }
    setError(QString());
    return true;
}

// Returns the reason a payroll run may not start, or an empty text when it may. It sets no error
// itself; the caller decides what to do with the answer.
QString MobileBridge::payrollRunRefusal(const QString& month)
{
    QString why;
    if (MobileHr::writeBranch(QStringLiteral("create"), QStringLiteral("You do not have permission to generate payroll."),
                           &why)
        <= 0)
        return why;
    // Only a trimmed copy is checked, so " 2025-01 " passes here and the caller has to trim the
    // month again before using it.
    if (!MobileHr::isMonth(month.trimmed()))
        return QStringLiteral("Enter the payroll month in YYYY-MM format.");
    return QString();
}

// The answer holds either `error` or the pair `created` and `skipped`, never both, so the screen
// can branch on the presence of `error`.
QVariantMap MobileBridge::generateMonthlyPayroll(const QString& month)
{
    const QString refusal = payrollRunRefusal(month);
    if (!refusal.isEmpty()) {
        setError(refusal);
        return {{QStringLiteral("error"), refusal}};
    }
    return payrollRunAnswer(HrPayroll::generate(month.trimmed()));
}

// Turns the outcome of a run into the map the screen reads. An `error` here does not always mean
// that nothing was stored: with 7 slips created and 2 failed, the text names all three facts, the
// 7, the 2 and the failed entries.
QVariantMap MobileBridge::payrollRunAnswer(const HrPayroll::Generated& run)
{
    // Sets the bridge's error and returns the same text in the map, so the two cannot disagree.
    const auto refuse = [this](const QString& why) {
        setError(why);
        return QVariantMap{{QStringLiteral("error"), why}};
    };
    if (!run.ok)
        return refuse(run.text);
    // Each employee's slip is stored whole or not at all; the ones that were stored stay, and
    // the screen is told which could not be, rather than a count that hides them.
    if (!run.failed.isEmpty())
        return refuse(QStringLiteral("Payroll created for %1 employee(s); not saved (%2): %3")
                          .arg(run.created)
                          .arg(run.failed.size())
                          .arg(run.failed.join(QStringLiteral("; "))));
    setError(QString());
    return {{QStringLiteral("created"), run.created}, {QStringLiteral("skipped"), run.skipped}};
}

// Pays a generated slip out of a money account. Permission, branch, arguments, the slip's
// existence and the account are checked in that order, and then HrPayroll::pay does the work; its
// own refusal text is shown unchanged.
bool MobileBridge::payPayroll(int payrollId, int accountId, const QString& paymentMethod, const QString& reference)
{
    QString why;
    if (MobileHr::writeBranch(QStringLiteral("edit"), QStringLiteral("You do not have permission to update payroll."), &why)
        <= 0) {
        setError(why);
        return false;
    }
    if (!inFinancialBranch())
        return false;
    // The method must match an entry of expensePaymentMethods() exactly, so a method that is not
    // in that list is refused even if the screen still offers it.
    if (payrollId < 1 || accountId < 1 || !expensePaymentMethods().contains(paymentMethod)) {
        setError(QStringLiteral("Select a valid payroll record, payment account, and enabled method."));
        return false;
    }
    const QVariantMap slip = HrPayroll::slip(payrollId);
    if (slip.isEmpty()) {
        setError(QStringLiteral("Payroll record not found."));
        return false;
    }
    // A reversed record is refused by the payment routine itself, for the desktop as here.
    if (!isOpenPaymentAccount(accountId)) {
        setError(QStringLiteral("Select an open payment account."));
        return false;
    }
    HrPayroll::Payment payment;
    payment.slipId = payrollId;
    payment.accountId = accountId;
    payment.method = paymentMethod;
    // Trimmed, so a reference made only of spaces counts as none.
    payment.reference = reference.trimmed();
    const HrPayroll::Paid paid = HrPayroll::pay(payment);
    if (!paid.ok) {
        setError(paid.text);
        return false;
    }
    setError(QString());
    return true;
}
