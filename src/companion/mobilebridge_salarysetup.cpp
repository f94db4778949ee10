// The companion's salary set-up of the branch: the components a month's payroll reads and
// the advances it recovers. Each write and its sync record are one transaction, and the
// record other devices receive is the stored row, not the screen's own keys.

#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "companion/mobilehr_p.h"
#include "query/mobilequery.h"
#include "data/databasemanager.h"
#include "data/hr/hrsalarysetup.h"
#include "data/hr/hrscope.h"
#include "data/hr/hrsyncqueue.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QRegularExpression>
#include <QUuid>

#include <cmath>

namespace {

// The write branch when `data` names no other branch and the user holds `right`; 0 with the
// refusal in *why.
int salarySetupEntry(const QVariantMap& data, const QString& otherBranch, const QString& right, const QString& refusal,
                     QString* why)
{
    // The refusals come in a fixed order: branch first, then a mismatch with the caller's branch,
    // then the permission. The first one that applies sets the text the user sees.
    const int branch = MobileQuery::financialWriteBranch(why);
    if (branch <= 0)
        return 0;
    // Only a key that is present is compared, so a map without branch_id takes the write branch. A
    // value that is not a number converts to 0, which can never equal the positive branch, and is
    // refused.
    if (data.contains(QStringLiteral("branch_id")) && data.value(QStringLiteral("branch_id")).toInt() != branch) {
        *why = otherBranch;
        return 0;
    }
    if (!RoleManager::instance().hasPermission(right)) {
        *why = refusal;
        return 0;
    }
    return branch;
}

// Inserts one row and queues it as stored under its new identity, in one transaction.
bool salarySetupInsert(const QString& table, const QString& sql, QVariantList binds, QString* why)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    // The guard takes the same connection as the insert below. Every failure after the insert
    // rolls back, so no row stays behind without its sync entry.
    TransactionGuard tx(db);
    if (!tx.isActive()) {
        *why = tx.error();
        return false;
    }
    const QString identity = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The identity goes in front, so the SQL's first placeholder must be firestore_id and callers
    // pass only the values after it. For a component, 8 binds become 9 for the 9 placeholders;
    // is_active is the literal 1.
    binds.prepend(identity);
    QSqlQuery q(db);
    if (!StockSql::run(q, sql, binds)) {
        *why = q.lastError().text();
        tx.rollback();
        return false;
    }
    q.finish();
    // Reading the row back inside the open transaction picks up what the screen never sent, such
    // as is_active. An empty result counts as a failure, because there would be nothing to queue.
    const QVariantMap row = HrSyncQueue::storedRow(table, QStringLiteral("firestore_id"), identity);
    if (row.isEmpty() || !HrSyncQueue::queue(table, identity, QStringLiteral("upsert"), row)) {
        *why = QStringLiteral("The change could not be queued for sync.");
        tx.rollback();
        return false;
    }
    if (!tx.commit()) {
        *why = tx.error();
        return false;
    }
    return true;
}

// Writes *why only when it refuses. Advances always pass through here; components do so only when
// their scope is Employee.
bool salarySetupActiveEmployee(const QString& employeeId, QString* why)
{
    if (HrScope::hrEmployeeAssignedToCurrentBranch(employeeId, true))
        return true;
    *why = QStringLiteral("Select an active employee.");
    return false;
}

// Validates in stages and leaves at the first refusal, before anything is written: entry checks,
// then the field values, then the target the scope needs. The insert and its sync entry are left
// to salarySetupInsert.
bool salarySetupComponent(const QVariantMap& data, QString* why)
{
    const int branch = salarySetupEntry(data, QStringLiteral("Salary components cannot be saved to a different branch."),
                                        QStringLiteral("hr.create"),
                                        QStringLiteral("You do not have permission to manage salary components."), why);
    if (branch <= 0)
        return false;
    const QString name = data.value(QStringLiteral("name")).toString().trimmed();
    const QString type = data.value(QStringLiteral("component_type")).toString();
    const QString calculation = data.value(QStringLiteral("calculation_type")).toString();
    const QString scope = data.value(QStringLiteral("scope_type")).toString();
    bool valueOk = false;
    const double value = data.value(QStringLiteral("value")).toDouble(&valueOk);
    static const QStringList types{QStringLiteral("Allowance"), QStringLiteral("Deduction"), QStringLiteral("Advance")};
    static const QStringList calculations{QStringLiteral("Fixed"), QStringLiteral("Percent")};
    static const QStringList scopes{QStringLiteral("All"), QStringLiteral("Designation"), QStringLiteral("Employee")};
    // The three choices must match the lists exactly, including case, so "fixed" is refused.
    // isfinite is needed as well as the sign test, because NaN is not less than 0 and would get
    // past it.
    if (name.isEmpty() || !types.contains(type) || !calculations.contains(calculation) || !scopes.contains(scope)
        || !valueOk || !std::isfinite(value) || value < 0) {
        *why = QStringLiteral("Enter a valid component name, type, calculation, scope, and value.");
        return false;
    }
    // Stored trimmed: payroll matches them against the register's values.
    const QString designation = data.value(QStringLiteral("designation")).toString().trimmed();
    const QString employeeId = data.value(QStringLiteral("employee_id")).toString().trimmed();
    if ((scope == QLatin1String("Designation") && designation.isEmpty())
        || (scope == QLatin1String("Employee") && employeeId.isEmpty())) {
        *why = QStringLiteral("Choose a designation or employee for this salary component.");
        return false;
    }
    if (scope == QLatin1String("Employee") && !salarySetupActiveEmployee(employeeId, why))
        return false;
    // Keeps a field that was not sent apart from one sent blank: a missing key is stored as NULL,
    // while a key holding only spaces is stored as empty text.
    const auto textOrNull = [&data](const char* key, const QString& trimmed) {
        return data.contains(QLatin1String(key)) ? QVariant(trimmed) : QVariant(QMetaType::fromType<QString>());
    };
    return salarySetupInsert(QStringLiteral("hr_salary_components"),
                             QStringLiteral("INSERT INTO hr_salary_components (firestore_id, name, component_type, "
                                            "calculation_type, value, scope_type, designation, employee_id, is_active, "
                                            "branch_id) VALUES (?,?,?,?,?,?,?,?,1,?)"),
                             {name, type, calculation, value, scope, textOrNull("designation", designation),
                              textOrNull("employee_id", employeeId), branch},
                             why);
}

// Passes an empty map to the entry check, so only the write branch and the hr.delete right are
// tested there. The component's own branch is enforced by the branch_id condition in both
// statements, and one from another branch is not found.
bool salarySetupDeleteComponent(int componentId, QString* why)
{
    const int branch =
        salarySetupEntry({}, QString(), QStringLiteral("hr.delete"),
                         QStringLiteral("You do not have permission to delete salary components."), why);
    if (branch <= 0)
        return false;
    QSqlDatabase db = DatabaseManager::instance().database();
    TransactionGuard tx(db);
    if (!tx.isActive()) {
        *why = tx.error();
        return false;
    }
    // Always returns false, so a step can end with return fail(...). The message is built before
    // the call, so the query's error text is read before the rollback runs.
    const auto fail = [&tx, why](const QString& text) {
        tx.rollback();
        *why = text;
        return false;
    };
    QSqlQuery q(db);
    if (!StockSql::run(q, QStringLiteral("SELECT IFNULL(firestore_id,'') FROM hr_salary_components WHERE id=? AND "
                                         "branch_id=?"),
                       {componentId, branch})
        || !q.next())
        return fail(StockSql::errorText(q, QStringLiteral("Salary component not found.")));
    // The identity has to be read before the delete, since the sync entry needs it and the row is
    // gone afterwards.
    QString identity = q.value(0).toString().trimmed();
    // A row without a firestore_id is queued under its local id instead: component 17 goes out as
    // "17".
    if (identity.isEmpty())
        identity = QString::number(componentId);
    q.finish();
    if (!StockSql::run(q, QStringLiteral("DELETE FROM hr_salary_components WHERE id=? AND branch_id=?"),
                       {componentId, branch}))
        return fail(q.lastError().text());
    // A delete that matches no row still runs without an SQL error, so the count is checked before
    // a deletion is queued.
    if (q.numRowsAffected() != 1)
        return fail(QStringLiteral("Salary component not found."));
    if (!HrSyncQueue::queueDelete(QStringLiteral("hr_salary_components"), {identity}))
        return fail(QStringLiteral("The change could not be queued for sync."));
    if (!tx.commit()) {
        *why = tx.error();
        return false;
    }
    return true;
}

// Checks the request and fills the input for HrSalaryAdvances::add, which does the writing; no
// transaction is opened here. The branch serves only as a gate and is not passed on.
bool salarySetupAdvance(const QVariantMap& data, QString* why)
{
    const int branch = salarySetupEntry(data, QStringLiteral("Salary advances cannot be saved to a different branch."),
                                        QStringLiteral("hr.create"),
                                        QStringLiteral("You do not have permission to add salary advances."), why);
    if (branch <= 0)
        return false;
    const QString employeeId = data.value(QStringLiteral("employee_id")).toString().trimmed();
    const QString month = data.value(QStringLiteral("apply_month")).toString().trimmed();
    bool amountOk = false;
    const double amount = data.value(QStringLiteral("amount")).toDouble(&amountOk);
    // Unlike a component's value, an amount of 0 is refused. The month is checked here because the
    // start date below is built from its text.
    if (employeeId.isEmpty() || !amountOk || !std::isfinite(amount) || amount <= 0
        || !MobileHr::isMonth(month)) {
        *why = QStringLiteral("Select an employee, enter a positive amount, and use YYYY-MM for the apply month.");
        return false;
    }
    if (!salarySetupActiveEmployee(employeeId, why))
        return false;
    // The advance is cash handed over: it leaves its account ("Salary Advance") in the same
    // transaction as the advance and its sync record, as the desktop records it, so the books
    // do not count that cash twice once payroll takes it back from the salary.
    HrSalaryAdvances::Input in;
    in.employeeId = employeeId;
    in.amount = amount;
    // The advance starts on the first day of the apply month: YYYY-MM becomes YYYY-MM-01.
    in.startMonth = QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    // A missing count means 1, and the lower bound lifts 0, a negative number or unreadable text
    // (which converts to 0) to 1 as well.
    in.installments = std::max(1, data.value(QStringLiteral("installment_count"), 1).toInt());
    in.perMonth = data.value(QStringLiteral("installment_amount")).toDouble();
    // payment_account_id is used only when account_id is absent. An account_id that is present but
    // blank still wins and gives 0.
    in.accountId = data.value(QStringLiteral("account_id"), data.value(QStringLiteral("payment_account_id"))).toInt();
    in.method = data.value(QStringLiteral("payment_method")).toString().trimmed();
    if (in.method.isEmpty())
        in.method = QStringLiteral("Cash");
    in.note = data.value(QStringLiteral("note")).toString();
    const HrSalaryAdvances::Paid paid = HrSalaryAdvances::add(in);
    if (!paid.ok) {
        *why = paid.text;
        return false;
    }
    return true;
}

} // namespace

// The reason travels through a local string, and the last error is set on both outcomes, so a
// success clears the message of an earlier failure.
bool MobileBridge::saveHrSalaryComponent(const QVariantMap& data)
{
    QString why;
    const bool saved = salarySetupComponent(data, &why);
    setError(saved ? QString() : why);
    return saved;
}

bool MobileBridge::deleteHrSalaryComponent(int componentId)
{
    QString why;
    const bool deleted = salarySetupDeleteComponent(componentId, &why);
    setError(deleted ? QString() : why);
    return deleted;
}

// Returns only whether the advance was booked; on false the screen finds the reason in the last
// error.
bool MobileBridge::addHrSalaryAdvance(const QVariantMap& data)
{
    QString why;
    const bool added = salarySetupAdvance(data, &why);
    setError(added ? QString() : why);
    return added;
}
