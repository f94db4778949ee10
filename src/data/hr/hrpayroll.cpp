/*
 * Works out monthly salary slips, stores them, pays or cancels them and reads them back for lists
 * and reports. A Generation is driven by calling step until it returns false; each step commits
 * one slice of employees, and payrollStoreSlip writes an employee's slip, lines, advance
 * recoveries and history. pay and cancel later change those same rows, and cancel relies on the
 * stored snapshot and lines to undo the recoveries. Generating, paying and cancelling queue their
 * sync records before they commit, so a failure to queue undoes the change as well.
 */
#include "data/hr/hrpayroll.h"

#include "core/money.h"

#include "core/ids.h"
#include "data/databasemanager.h"
#include "data/hr/hrattendance.h"
#include "data/hr/hrcalendar.h"
#include "data/hr/hrscope.h"
#include "data/hr/hrsyncid.h"
#include "data/hr/hrsyncqueue.h"
#include "data/slicedjob.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace {

// Sums kept as doubles can leave a tiny rest, so anything up to this counts as nothing left. It
// stays just under one cent: an advance with 0.01 still due is not closed. The SQL texts of this
// file repeat the same 0.009 as a literal.
constexpr double kPayrollTolerance = 0.009;

QString payrollPayTitle()
{
    return QStringLiteral("Salary Payment");
}

QString payrollReversedRefusal()
{
    return QStringLiteral("A reversed payroll record cannot be paid again; delete it and enter the month again.");
}

QString payrollCancelTitle()
{
    return QStringLiteral("Cancel Salary");
}

// The clause goes into the SQL as text and the callers bind no value for it, so it can stand
// between their own placeholders. The column has to be a name fixed in the code, qualified the way
// the surrounding query names its table.
QString payrollScope(const QString& column)
{
    return HrScope::hrAssignmentExists(column, false);
}

// The sync identity of an advance, given one now when it has none (a row from before
// advances carried one): a recovery or its giving back is a change the other devices must
// hear of, under an identity no other device's advance shares. Empty, with the reason,
// when it cannot be stored.
QString payrollAdvanceSyncId(int advanceId, QString* why)
{
    QSqlQuery q(DatabaseManager::instance().database());
    // TRIM makes an identity of blanks count as none, so such a row is given a new one too.
    if (!StockSql::run(q, QStringLiteral("SELECT TRIM(IFNULL(firestore_id,'')) FROM hr_salary_advances WHERE id=?"),
                       {advanceId})
        || !q.next()) {
        *why = StockSql::errorText(q, QStringLiteral("The salary advance could not be read."));
        return QString();
    }
    QString syncId = q.value(0).toString();
    // The read is closed before the same query object runs the update.
    q.finish();
    if (!syncId.isEmpty())
        return syncId;
    syncId = Ids::newUuid();
    if (!StockSql::run(q, QStringLiteral("UPDATE hr_salary_advances SET firestore_id=? WHERE id=?"), {syncId, advanceId})) {
        *why = q.lastError().text();
        return QString();
    }
    return syncId;
}

bool payrollValidMonth(const QString& month)
{
    // Adding a day makes a full date that can be checked: "2024-13" fails because there is no such
    // month, "2024-5" because it does not fit the pattern. The fixed width matters later, where
    // months are compared as text.
    const QDate d = QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    return month.size() == 7 && d.isValid();
}

// A read that fails is logged and looks to the caller like one that found no rows, so an empty
// list does not prove that nothing is stored.
QList<QVariantMap> payrollRows(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(DatabaseManager::instance().database());
    // The rows are walked once from front to back, so the driver need not keep earlier ones for
    // going back.
    q.setForwardOnly(true);
    if (!StockSql::run(q, sql, binds)) {
        qWarning().noquote() << "HR payroll read:" << q.lastError().text();
        return {};
    }
    return StockSql::allRows(q);
}

// One salary component that applies to the employee, in component id order.
struct PayrollComp
{
    int id = 0;
    QString name;
    QString type;
    QString calc;
    // A percentage or a sum of money, depending on calc: 10 is ten percent under "Percent" and
    // 10.00 under a fixed calculation.
    double val = 0;
    // How closely the rule is aimed: 3 for one employee, 2 for a designation, 1 for everybody. It
    // decides which absence rule wins; other components apply side by side whatever their rank.
    int rank = 1;
};

// An employee of the run: an assignment of the branch.
struct PayrollEmployee
{
    QString id;
    QString name;
    QString designation;
    // The salary of the branch assignment, so an employee working in two branches can have a
    // different basic in each.
    double basic = 0;
    QString status;
};

// One line of the slip as the snapshot holds it.
struct PayrollItem
{
    // The line as it goes into the history's snapshot_json; the other fields fill the columns of
    // hr_payroll_items. Both have to tell the same story, as a cancellation may read either.
    QJsonObject json;
    // The salary component's id, 0 for the automatic absence line, or the advance's row id on a
    // line that recovers an advance.
    int componentId = 0;
    QString name;
    QString type;
    // Left empty on lines that recover an advance. payrollSlipRecoveries tells them by that from
    // "Advance" components, so a new kind of line needs a calculation here.
    QString calc;
    double value = 0;
    double amount = 0;
    QString advanceUid; // the sync id of the advance an advance line recovers
};

bool payrollSameText(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Keeps the order of the list it is given, which begin reads by id; the choice among equally
// ranked absence rules depends on that order. A rule for "chef" reaches an employee whose
// designation is "Chef", and a component with a scope other than the three named here is left out.
QList<PayrollComp> payrollComponentsFor(const QList<QVariantMap>& all, const PayrollEmployee& e)
{
    QList<PayrollComp> out;
    for (const QVariantMap& c : all) {
        const QString scope = c.value(QStringLiteral("scope_type")).toString();
        const bool applies = scope == QLatin1String("All")
            || (scope == QLatin1String("Designation")
                && c.value(QStringLiteral("designation")).toString().toLower() == e.designation.toLower())
            || (scope == QLatin1String("Employee") && c.value(QStringLiteral("employee_id")).toString() == e.id);
        if (!applies)
            continue;
        PayrollComp comp;
        comp.id = c.value(QStringLiteral("id")).toInt();
        comp.name = c.value(QStringLiteral("name")).toString();
        comp.type = c.value(QStringLiteral("component_type")).toString();
        comp.calc = c.value(QStringLiteral("calculation_type")).toString();
        comp.val = c.value(QStringLiteral("value")).toDouble();
        comp.rank = payrollSameText(scope, "Employee") ? 3 : payrollSameText(scope, "Designation") ? 2 : 1;
        out.append(comp);
    }
    return out;
}

// One sum taken from an advance. payrollStoreSlip collects these while it works out the pay and
// applies them once the slip is stored; payrollSlipRecoveries rebuilds them so that
// payrollGiveBack can undo them.
struct PayrollRecovery
{
    // The row number on this device, used to find the advance when no sync identity is known.
    int advanceId = 0;
    double amount = 0;
    // The advance's sync identity when the slip's snapshot names it: a slip made on another
    // device names that device's row number, which is another advance here.
    QString syncId;
};

// Works out and stores one employee's slip inside the open transaction. False with *why
// when something could not be stored; the caller rolls back.
bool payrollStoreSlip(const PayrollEmployee& e, const QString& month, int workingDays, int absentDays,
               const QList<QVariantMap>& components, QString* why)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    // Rounded before anything is derived from it, so percentages, day rate and net pay all start
    // from the same figure that is stored as the basic salary.
    const double basic = Money::cents(e.basic);
    // A basic of 3000 over 25 working days makes 120 a day. A month without working days would
    // divide by zero, so it is taken as 30 days, here 100 a day.
    const double dailyRate = workingDays >= 1 ? basic / workingDays : basic / 30.0;
    double allowance = 0;
    double deduction = 0;
    double advance = 0;
    double absentDeduction = 0;
    QList<PayrollItem> items;

    const QList<PayrollComp> comps = payrollComponentsFor(components, e);
    // Just one absence rule may count, or the same days would be deducted twice. The highest rank
    // wins, and among equals the later one because of >=: with rules for All (id 2), Employee (id
    // 5) and All (id 9), the one with id 5 is used.
    int absentRule = -1;
    for (int i = 0; i < comps.size(); ++i) {
        if (payrollSameText(comps.at(i).type, "Absent Deduction") && (absentRule < 0 || comps.at(i).rank >= comps.at(absentRule).rank))
            absentRule = i;
    }
    for (int i = 0; i < comps.size(); ++i) {
        const PayrollComp& c = comps.at(i);
        const bool isAbsent = payrollSameText(c.type, "Absent Deduction");
        // The absence rules that lost leave no line on the slip, not even one of zero.
        if (isAbsent && i != absentRule)
            continue;
        double amount = 0;
        QJsonObject item{{QStringLiteral("id"), c.id},         {QStringLiteral("name"), c.name},
                         {QStringLiteral("type"), c.type},     {QStringLiteral("calculation"), c.calc},
                         {QStringLiteral("value"), c.val}};
        if (isAbsent) {
            // PercentDaily has to be tested before the looser "Percent" prefix, which it matches
            // as well. With a basic of 3000, a day rate of 120 and 2 absent days, 50 PercentDaily
            // takes 2 x 60 = 120, 10 Percent takes 2 x 300 = 600, and a fixed 50 takes 100.
            if (payrollSameText(c.calc, "PercentDaily"))
                amount = absentDays * (c.val / 100.0 * dailyRate);
            else if (c.calc.startsWith(QLatin1String("Percent"), Qt::CaseInsensitive))
                amount = absentDays * (c.val / 100.0 * basic);
            else
                amount = absentDays * c.val;
            // Each line of the slip to the cent (a day's rate keeps its places).
            amount = Money::cents(std::min(amount, basic));
            // The absence sum is counted inside deduction and also kept apart for display. The net
            // subtracts deduction alone; subtracting both would charge the days twice.
            absentDeduction += amount;
            deduction += amount;
            item.insert(QStringLiteral("absent_days"), absentDays);
            item.insert(QStringLiteral("working_days"), workingDays);
            item.insert(QStringLiteral("daily_rate"), dailyRate);
        } else {
            // Outside the absence rule, the sums do not depend on the days absent: PercentDaily is
            // a share of one day's rate, so 150 at 120 a day gives 180.
            if (payrollSameText(c.calc, "Percent"))
                amount = basic * c.val / 100.0;
            else if (payrollSameText(c.calc, "PercentDaily"))
                amount = dailyRate * c.val / 100.0;
            else
                amount = c.val;
            amount = Money::cents(amount);
            // Any type other than Allowance and Deduction lands in advance, so it lowers the net
            // pay and also what is left for recovering advances further down.
            if (payrollSameText(c.type, "Allowance"))
                allowance += amount;
            else if (payrollSameText(c.type, "Deduction"))
                deduction += amount;
            else
                advance += amount;
        }
        item.insert(QStringLiteral("amount"), amount);
        // The advance identity is left out and stays empty, as these lines come from components
        // and recover no advance.
        items.append({item, c.id, c.name, c.type, c.calc, c.val, amount});
    }
    // Without an absence rule, the days are still charged at the full day rate, held to the basic:
    // 2 days at 120 take 240. A rule worth zero suppresses this, since it is the presence of a
    // rule that counts, not its sum.
    if (absentRule < 0 && absentDays > 0) {
        const double amount = Money::cents(std::min(absentDays * dailyRate, basic));
        absentDeduction += amount;
        deduction += amount;
        const QString name = QStringLiteral("Absent Deduction (auto)");
        const QJsonObject item{{QStringLiteral("id"), 0},
                               {QStringLiteral("name"), name},
                               {QStringLiteral("type"), QStringLiteral("Absent Deduction")},
                               {QStringLiteral("calculation"), QStringLiteral("PerDay")},
                               {QStringLiteral("value"), dailyRate},
                               {QStringLiteral("amount"), amount},
                               {QStringLiteral("absent_days"), absentDays},
                               {QStringLiteral("working_days"), workingDays},
                               {QStringLiteral("daily_rate"), dailyRate}};
        items.append({item, 0, name, QStringLiteral("Absent Deduction"), QStringLiteral("PerDay"), dailyRate, amount});
    }

    // Gross is the pay before any deduction, so it also marks the most that deductions and
    // recoveries can use up.
    const double gross = basic + allowance;
    QList<PayrollRecovery> recoveries;
    // Picks the open advances of this month and those still owing from earlier ones.
    // apply_month<=? compares text, which is right because begin lets through nothing but months
    // written as yyyy-MM. The order by id means that, when the pay does not cover them all, the
    // older row is served first.
    if (!StockSql::run(q,
                       QStringLiteral("SELECT id,amount,note,IFNULL(remaining_amount,amount) AS remain,"
                                      "IFNULL(installment_amount,0) AS inst,IFNULL(recovered_amount,0) AS recovered,"
                                      "IFNULL(firestore_id,'') AS sync_id "
                                      "FROM hr_salary_advances WHERE employee_id=? AND (status IN ('Pending','Partial') "
                                      "OR (status='Applied' AND IFNULL(remaining_amount,0)>0.009)) AND (apply_month=? OR "
                                      "(IFNULL(remaining_amount,amount)>0 AND apply_month<=?)) AND ")
                           + payrollScope(QStringLiteral("hr_salary_advances.employee_id")) + QStringLiteral(" ORDER BY id"),
                       {e.id, month, month})) {
        *why = q.lastError().text();
        return false;
    }
    while (q.next()) {
        const int advanceId = q.value(0).toInt();
        double remain = q.value(3).toDouble();
        // An advance of this very month is picked without a look at its remaining sum; when that
        // is not positive, the whole amount is taken as due.
        if (remain <= 0)
            remain = q.value(1).toDouble();
        // No instalment agreed means that the whole rest is due at once.
        double inst = q.value(4).toDouble();
        if (inst <= 0)
            inst = remain;
        // Only what this month's pay still bears is withheld; the rest stays due for the
        // months after, instead of being marked recovered while never taken from the pay.
        const double bearable = std::max(0.0, gross - deduction - advance);
        // With a gross of 3000 and deductions of 240, 2760 can be borne. An advance of 5000 with
        // instalments of 1000 takes 1000; a second one of 4000 without instalments then gets the
        // 1760 that are left, and the net is 0.
        const double recovery = std::min({remain, inst, bearable});
        // An advance for which no pay is left gets no line and stays as it is for a later month.
        if (recovery <= 0)
            continue;
        // Raised inside the loop, so that the next advance sees what this one already took.
        advance += recovery;
        recoveries.append({advanceId, recovery});
        const QString name = QStringLiteral("Salary Advance");
        // payrollSlipRecoveries finds these items by the "advance-" prefix of their id and reads
        // amount and advance_sync_id back. Component items carry a number as id, so they cannot be
        // mistaken for one. Renaming any of these keys would cut stored slips off from their
        // advances.
        const QJsonObject item{{QStringLiteral("id"), QStringLiteral("advance-%1").arg(advanceId)},
                               {QStringLiteral("name"), name},
                               {QStringLiteral("type"), QStringLiteral("Advance")},
                               {QStringLiteral("amount"), recovery},
                               {QStringLiteral("note"), q.value(2).toString()},
                               {QStringLiteral("value"), advanceId},
                               {QStringLiteral("remaining_before"), remain},
                               {QStringLiteral("advance_sync_id"), q.value(6).toString()}};
        // The advance's id as the line's component: two advances recovering the same sum
        // are two lines with two sync identities.
        items.append({item, advanceId, name, QStringLiteral("Advance"), QString(), double(advanceId), recovery,
                      q.value(6).toString().trimmed()});
    }
    q.finish();
    // Deductions above the gross leave a net of zero; the excess is not carried into another month
    // here.
    const double net = std::max(0.0, gross - deduction - advance);

    // Employee and month alone make up this id, and the history row below goes out under the same
    // one, in its own table.
    const QString syncId = HrSync::safe(e.id + QLatin1Char('_') + month);
    // This making of the month's slip, its lines and history with it: generated again after a
    // cancellation, the slip is a record of its own under the same sync id.
    const QString made = HrSyncQueue::newMadeMark();
    if (!StockSql::run(q,
                       QStringLiteral("INSERT INTO hr_payroll (employee_id,employee_name,month,basic_salary,allowance,"
                                      "deduction,advance,net_salary,absent_days,absent_deduction,working_days,firestore_id,"
                                      "made_uid) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                       {e.id, e.name, month, basic, allowance, deduction, advance, net, absentDays, absentDeduction,
                        workingDays, syncId, made})) {
        *why = q.lastError().text();
        return false;
    }
    // Has to be read before the query object runs another statement: the lines, the history and
    // the sync record all hang on this number.
    const int slipId = q.lastInsertId().toInt();
    q.finish();
    // Queues a row as the table now holds it rather than from the values at hand, so it has to run
    // after the row's last change. A row that cannot be read back counts as a failure and gives up
    // the whole slip.
    const auto queueRow = [why](const QString& table, const QString& id, const QString& recordId) {
        const QVariantMap row = HrSyncQueue::storedRow(table, QStringLiteral("id"), id);
        if (row.isEmpty() || !HrSyncQueue::queue(table, recordId, QStringLiteral("upsert"), row)) {
            *why = HrWrite::syncFailure();
            return false;
        }
        return true;
    };
    if (!queueRow(QStringLiteral("hr_payroll"), QString::number(slipId), syncId))
        return false;

    // Collects every line's JSON for the history row, which is the first place a cancellation
    // looks for the recovered advances.
    QJsonArray snapshot;
    for (const PayrollItem& item : items) {
        snapshot.append(item.json);
        // Built from what the line says and whose month it belongs to, not from the slip's row
        // number, which another device would number differently. The component id keeps two lines
        // of equal name and type apart.
        const QString lineId = HrSync::idFor(QStringLiteral("hr_payroll_items"),
                                             {{QStringLiteral("payroll_employee_id"), e.id},
                                              {QStringLiteral("payroll_month"), month},
                                              {QStringLiteral("component_type"), item.type},
                                              {QStringLiteral("component_name"), item.name},
                                              {QStringLiteral("component_id"), item.componentId}});
        // The line carries the same making mark as its slip. advance_uid is stored as NULL, not as
        // empty text, where the line names no advance identity.
        if (!StockSql::run(q,
                           QStringLiteral("INSERT INTO hr_payroll_items(payroll_id,component_id,component_name,"
                                          "component_type,calculation_type,value,amount,firestore_id,made_uid,advance_uid) "
                                          "VALUES(?,?,?,?,?,?,?,?,?,?)"),
                           {slipId, item.componentId, item.name, item.type, item.calc, item.value, item.amount, lineId,
                            made, item.advanceUid.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                            : QVariant(item.advanceUid)})) {
            *why = QStringLiteral("Payroll item save failed: %1").arg(q.lastError().text());
            return false;
        }
        q.finish();
    }
    // The lines as stored, read back in one go for their sync records.
    if (!StockSql::run(q, QStringLiteral("SELECT * FROM hr_payroll_items WHERE payroll_id=? ORDER BY id"), {slipId})) {
        *why = q.lastError().text();
        return false;
    }
    const QList<QVariantMap> stored = StockSql::allRows(q);
    q.finish();
    // Each line written has to come back. A shorter list would leave lines on this device that the
    // others never hear of, so the slip is given up instead.
    if (stored.size() != items.size()) {
        *why = QStringLiteral("Payroll item save failed: the lines could not be read back.");
        return false;
    }
    // Works on a copy of the line: the local row id is dropped, and employee and month are added,
    // two of the values its identity was made from.
    for (QVariantMap line : stored) {
        line.remove(QStringLiteral("id"));
        line.insert(QStringLiteral("payroll_employee_id"), e.id);
        line.insert(QStringLiteral("payroll_month"), month);
        if (!HrSyncQueue::queue(QStringLiteral("hr_payroll_items"), line.value(QStringLiteral("firestore_id")).toString(),
                                QStringLiteral("upsert"), line)) {
            *why = HrWrite::syncFailure();
            return false;
        }
    }

    // The advances change after the slip and its lines are in place, but within the same
    // savepoint, so a failure from here on takes the slip back too.
    for (const PayrollRecovery& r : recoveries) {
        double remaining = r.amount;
        double recovered = 0;
        if (StockSql::run(q, QStringLiteral("SELECT IFNULL(remaining_amount, amount), IFNULL(recovered_amount,0) FROM "
                                            "hr_salary_advances WHERE id=?"),
                          {r.advanceId})
            && q.next()) {
            remaining = q.value(0).toDouble();
            recovered = q.value(1).toDouble();
        }
        q.finish();
        // 5000 remaining less 1000 leaves 4000 and "Partial"; 1000 less 1000 leaves 0 and
        // "Applied". Nothing below zero is stored.
        const double newRemaining = std::max(0.0, remaining - r.amount);
        const QString status = newRemaining <= kPayrollTolerance ? QStringLiteral("Applied") : QStringLiteral("Partial");
        if (!StockSql::run(q, QStringLiteral("UPDATE hr_salary_advances SET recovered_amount=?, remaining_amount=?, "
                                             "status=? WHERE id=?"),
                           {recovered + r.amount, newRemaining, status, r.advanceId})) {
            *why = q.lastError().text();
            return false;
        }
        q.finish();
        // Comes before the row is queued: an identity given just now is written to the row first,
        // so the copy read back for the queue already contains it.
        const QString advanceSync = payrollAdvanceSyncId(r.advanceId, why);
        if (advanceSync.isEmpty()
            || !queueRow(QStringLiteral("hr_salary_advances"), QString::number(r.advanceId), advanceSync))
            return false;
    }

    // The history keeps its own copy of the figures, with the gross and the snapshot that the
    // slip's insert above does not write. Its status starts as Pending, and pay moves it together
    // with the slip's.
    if (!StockSql::run(q,
                       QStringLiteral("INSERT INTO hr_salary_history(employee_id,payroll_id,month,basic_salary,gross_salary,"
                                      "allowance,deduction,advance,net_salary,payment_status,snapshot_json,absent_days,"
                                      "absent_deduction,firestore_id,made_uid) VALUES(?,?,?,?,?,?,?,?,?,'Pending',?,?,?,?,?)"),
                       {e.id, slipId, month, basic, gross, allowance, deduction, advance, net,
                        QString::fromUtf8(QJsonDocument(snapshot).toJson(QJsonDocument::Compact)), absentDays,
                        absentDeduction, syncId, made})) {
        *why = q.lastError().text();
        return false;
    }
    const QString historyRow = QString::number(q.lastInsertId().toLongLong());
    q.finish();
    return queueRow(QStringLiteral("hr_salary_history"), historyRow, syncId);
}

// Ends in an open WHERE, so each caller has to add at least one condition, naming the slip as p.
// The name shown is the one stored on the slip, else the employee's present one, else the id. The
// designation is looked up in the assignment of the slip's branch, so it follows later changes
// there.
QString payrollSlipSelect()
{
    return QStringLiteral(
        "SELECT p.id, p.employee_id, CASE WHEN TRIM(IFNULL(p.employee_name,''))<>'' THEN p.employee_name "
        "WHEN TRIM(IFNULL(e.name,''))<>'' THEN e.name ELSE p.employee_id END AS employee_name, p.month, "
        "IFNULL((SELECT a.designation FROM hr_employee_branches a WHERE a.employee_id=p.employee_id AND "
        "a.branch_id=p.branch_id LIMIT 1),'') AS designation, p.basic_salary, p.allowance, p.deduction, p.advance, "
        "p.net_salary, IFNULL(p.absent_days,0) AS absent_days, IFNULL(p.absent_deduction,0) AS absent_deduction, "
        "p.working_days, p.payment_status, p.payment_account, p.payment_account_id, p.payment_method, p.paid_at, "
        "p.payment_reference FROM hr_payroll p LEFT JOIN hr_employees e ON e.employee_id=p.employee_id WHERE ");
}

} // namespace

namespace HrPayroll {

// Everything a run has to remember from one step to the next. The pay rules and absences are read
// once in begin, so all slips of a run are worked out from the same data however far apart its
// slices are.
struct Generation::State
{
    QString month;
    // Limits the run to these employees; an empty list means everyone with an active assignment.
    QStringList employeeIds;
    Generated out;
    // The setup waits for the first step, and stop uses this to tell a run that has looked at
    // nobody from one broken off halfway.
    bool begun = false;
    // Set on a refusal as well as on success; from then on step does no more work and stop leaves
    // the result as it is.
    bool finished = false;
    QList<PayrollEmployee> employees;
    // Index of the next employee to look at, and so also the count of those already taken.
    qsizetype next = 0;
    // Employees without an entry count as having no absent days.
    QHash<QString, int> absent;
    QList<QVariantMap> components;

    // The gate, the month and what every employee's slip reads; false when the run ends
    // before its first employee.
    bool begin();
    void finish()
    {
        // ok says that the run was carried through, not that everyone has a slip: employees whose
        // slip could not be stored are listed in out.failed and in the text.
        out.ok = true;
        out.text = summaryText(month, out);
        finished = true;
    }
};

bool Generation::State::begin()
{
    begun = true;
    out.title = QStringLiteral("Monthly Salary");
    HrWrite::Result refusal;
    const int branch = HrWrite::gate(QStringLiteral("create"), QStringLiteral("Salary"), &refusal);
    if (branch <= 0) {
        // Copies just the title, text and outcome of the refusal into the result; the counts that
        // Generated adds are left alone.
        static_cast<HrWrite::Result&>(out) = refusal;
        finished = true;
        return false;
    }
    // Trimmed in place, because step stores and compares this very value; a blank left on it would
    // fail the check that follows.
    month = month.trimmed();
    if (!payrollValidMonth(month)) {
        out.title = QStringLiteral("Salary");
        out.text = QStringLiteral("Select a valid salary month.");
        finished = true;
        return false;
    }
    out.workingDays = HrCalendar::countWorkingDaysInMonth(month);

    // Takes the employees from the branch's assignments, so salary, designation and status are
    // those of this branch. The latest assignment comes first.
    for (const QVariantMap& row :
         payrollRows(QStringLiteral("SELECT a.employee_id, e.name, a.designation, a.salary, a.status FROM "
                                    "hr_employee_branches a JOIN hr_employees e ON e.employee_id=a.employee_id "
                                    "WHERE a.branch_id=? ORDER BY a.id DESC"),
                     {branch})) {
        PayrollEmployee e;
        e.id = row.value(QStringLiteral("employee_id")).toString();
        e.name = row.value(QStringLiteral("name")).toString();
        e.designation = row.value(QStringLiteral("designation")).toString();
        e.basic = row.value(QStringLiteral("salary")).toDouble();
        e.status = row.value(QStringLiteral("status")).toString();
        // The status may differ in case and surrounding blanks; the asked-for ids have to match
        // exactly.
        if (!payrollSameText(e.status.trimmed(), "Active") || (!employeeIds.isEmpty() && !employeeIds.contains(e.id)))
            continue;
        employees.append(e);
    }
    QStringList ids;
    for (const PayrollEmployee& e : employees)
        ids << e.id;
    // The absences of all employees are fetched in one call instead of one for each slip, and the
    // call is left out when nobody is to be paid.
    absent = ids.isEmpty() ? QHash<QString, int>() : HrAttendance::absentDaysByEmployee(month, ids);
    components =
        payrollRows(QStringLiteral("SELECT id,name,component_type,calculation_type,value,scope_type,designation,"
                                   "employee_id FROM hr_salary_components WHERE is_active=1 AND branch_id=? "
                                   "ORDER BY id"),
                    {branch}); // another branch's pay rules are not this branch's
    return true;
}

// Only notes the wishes; the database is first touched by step, so a run can be set up and dropped
// without effect.
Generation::Generation(const QString& month, const QStringList& employeeIds)
    : d(std::make_unique<State>())
{
    d->month = month;
    d->employeeIds = employeeIds;
}

// Defined here because destroying the owned State needs its full definition, which this file
// holds.
Generation::~Generation() = default;

int Generation::done() const
{
    // Counts employees looked at, whether their slip was made, skipped or failed, so it can reach
    // the total although fewer slips exist.
    return int(d->next);
}

int Generation::total() const
{
    // Stays zero until the first step has read the employees, so a progress display should not
    // divide by it before then.
    return int(d->employees.size());
}

bool Generation::finished() const
{
    return d->finished;
}

const Generated& Generation::result() const
{
    // Refers to the result inside the run, so it must not outlive the run; its text is complete
    // once finished() is true.
    return d->out;
}

void Generation::stop(bool branchChanged)
{
    if (d->finished)
        return;
    // With nothing looked at there is no summary to give, so the result gets a plain message
    // instead of counts of zero.
    if (!d->begun) {
        d->out.title = QStringLiteral("Salary");
        d->out.text = QStringLiteral("Salary generation was stopped before it began.");
        d->finished = true;
        return;
    }
    // finish writes the summary anew, so the note about the early stop has to be added after it.
    // Slips of the slices already committed stay.
    d->finish();
    d->out.text += QStringLiteral("\n\n%1 %2 of %3 employees were looked at; the others have no slip for the month "
                                  "yet. Generate the month again to make theirs.")
                       .arg(branchChanged ? QStringLiteral("Stopped: the branch changed while it ran.")
                                          : QStringLiteral("Stopped before the end."))
                       .arg(d->next)
                       .arg(d->employees.size());
}

// Handles one slice and returns true while employees are left. False means that the run is over,
// refusals included, and that result() can be shown.
bool Generation::step(int budgetMs)
{
    if (d->finished)
        return false;
    QElapsedTimer clock;
    // Started before begin, so the time the first step spends on the gate and the reads counts
    // against its budget.
    clock.start();
    if (!d->begun && !d->begin())
        return false;
    Generated& out = d->out;
    const QString& month = d->month;

    QSqlDatabase db = DatabaseManager::instance().database();
    // One commit for the slice, each employee in a savepoint of it: an employee whose slip
    // cannot be stored leaves nothing behind, and the others do not each wait for the disk.
    TransactionGuard runTx(db);
    if (!runTx.isActive()) {
        // When no slice has been done yet, this is a plain refusal. Later on, slips of earlier
        // slices are already committed, so the run is closed with its summary and the reason is
        // added to it.
        if (d->next == 0) {
            out.title = QStringLiteral("Salary");
            out.text = runTx.error();
            d->finished = true;
            return false;
        }
        d->finish();
        out.text += QStringLiteral("\n\nStopped after %1 of %2 employees: %3")
                        .arg(d->next)
                        .arg(d->employees.size())
                        .arg(runTx.error());
        return false;
    }
    // Kept apart from the result until the outer commit: a released savepoint is not yet stored,
    // and its slip would be lost with the slice.
    QStringList madeNames;
    int created = 0;
    // The first employee of a slice is taken whatever the clock says. Even with a budget of 0,
    // each step moves on by one, so the run is bound to end.
    for (int looked = 0; d->next < d->employees.size() && (looked == 0 || clock.elapsed() < budgetMs); ++looked) {
        // Moves on before anything can go wrong, so an employee who fails is not tried again in
        // this run and cannot hold it up.
        const PayrollEmployee& e = d->employees.at(d->next++);
        // Asked again for each employee although begin chose them by branch, because assignments
        // may change between two slices.
        if (!HrScope::hrEmployeeAssignedToCurrentBranch(e.id, true)) {
            ++out.skipped;
            continue;
        }
        QSqlQuery q(db);
        // An existing slip is left untouched. Generating a month twice therefore adds just the
        // slips still missing and recovers no advance a second time.
        if (StockSql::run(q, QStringLiteral("SELECT id FROM hr_payroll WHERE employee_id=? AND month=? AND ")
                                 + payrollScope(QStringLiteral("hr_payroll.employee_id")) + QStringLiteral(" LIMIT 1"),
                          {e.id, month})
            && q.next()) {
            ++out.skipped;
            continue;
        }
        q.finish();
        QString why;
        // The name makes this guard a savepoint inside the slice's transaction.
        TransactionGuard tx(db, QStringLiteral("hr_payroll_employee"));
        bool stored = tx.isActive();
        if (!stored)
            why = tx.error();
        else
            stored = payrollStoreSlip(e, month, out.workingDays, d->absent.value(e.id), d->components, &why);
        // A slip counts as stored once its savepoint is released too; a failure there is treated
        // like any other.
        if (stored && !tx.commit()) {
            stored = false;
            why = tx.error();
        }
        if (!stored) {
            // Takes back this employee's slip, lines and advance changes, while the slips made
            // earlier in the slice remain.
            tx.rollback();
            qWarning().noquote() << "Salary generation failed:" << e.id << why;
            out.failed << QStringLiteral("%1 (%2): %3").arg(e.name, e.id, why);
            continue;
        }
        ++created;
        madeNames << e.id;
    }
    // If the slice cannot be committed, all the slips it made are gone, so each of those employees
    // is reported as failed and the count of created slips stays as it was.
    if (runTx.commit()) {
        out.created += created;
    } else {
        for (const QString& id : madeNames)
            out.failed << QStringLiteral("%1: %2").arg(id, runTx.error());
    }
    if (d->next < d->employees.size())
        return true;
    d->finish();
    return false;
}

Generated generate(const QString& month, const QStringList& employeeIds)
{
    Generation run(month, employeeIds);
    // Runs the same slices one after another for callers who want the result at once. Any ending
    // other than Done is reported as a change of branch.
    if (SlicedJob::runToEnd([&run](int ms) { return run.step(ms); }) != SlicedJob::End::Done)
        run.stop(true);
    return run.result();
}

QString summaryText(const QString& month, const Generated& run)
{
    QString text = QStringLiteral("Salary month: %1\nWorking days: %2\nCreated: %3\nAlready existed: %4\n\n"
                                  "Absent deduction applied only on pure Absent days (Leave / Weekend / Holiday "
                                  "excluded).\nSalary is Pending until you click Pay.")
                       .arg(month)
                       .arg(run.workingDays)
                       .arg(run.created)
                       .arg(run.skipped);
    // Failures are added at the end, one to a line, so a run without any gives the short text
    // alone.
    if (!run.failed.isEmpty())
        text += QStringLiteral("\n\nNot saved (%1):\n%2").arg(run.failed.size()).arg(run.failed.join(QLatin1Char('\n')));
    return text;
}

QString postingReference(const QString& month, const QString& employeeId)
{
    // For month 2024-05 and employee E7 this gives "SAL-2024-05-E7". It depends on nothing else,
    // so the account posting of a slip can be named again from the slip itself.
    return QStringLiteral("SAL-%1-%2").arg(month, employeeId);
}

QString keptPaymentReference(const QString& month, const QString& employeeId)
{
    return postingReference(month, employeeId) + QStringLiteral("-KEPT");
}

// Has to build the same text as keptPaymentReference, so the prefix, order and ending of the two
// must change together. The alias becomes part of the SQL and must be a fixed name.
QString keptPaymentReferenceSql(const QString& alias)
{
    return QStringLiteral("('SAL-' || %1.month || '-' || %1.employee_id || '-KEPT')").arg(alias);
}

// Expects a slip as slip() returns it. Any status other than Paid and Reversed, an empty one
// included, may be paid.
HrWrite::Result payStatusRefusal(const QVariantMap& slip)
{
    const QString status = slip.value(QStringLiteral("payment_status")).toString();
    if (payrollSameText(status, "Paid"))
        return HrWrite::refused(payrollPayTitle(), QStringLiteral("This salary is already paid."));
    // A reversed slip keeps the reference of the payment it undid: paid again under it, the
    // account would hold two payments no later reversal could tell apart.
    if (payrollSameText(status, "Reversed"))
        return HrWrite::refused(payrollPayTitle(), payrollReversedRefusal());
    return HrWrite::done(payrollPayTitle());
}

Paid pay(const Payment& payment)
{
    Paid out;
    out.title = payrollPayTitle();
    // Fills the shared result and returns a copy of it, so every refusal leaves ok false with its
    // own title and text.
    const auto refuse = [&out](const QString& title, const QString& text) {
        out.ok = false;
        out.title = title;
        out.text = text;
        return out;
    };
    HrWrite::Result refusal;
    if (HrWrite::gate(QStringLiteral("edit"), payrollPayTitle(), &refusal) <= 0)
        return refuse(refusal.title, refusal.text);
    // Comes back empty for an unknown slip and for one outside the scope alike, so both end in the
    // same refusal.
    const QVariantMap s = slip(payment.slipId);
    const QString employeeId = s.value(QStringLiteral("employee_id")).toString();
    if (s.isEmpty() || !HrScope::hrEmployeeAssignedToCurrentBranch(employeeId, false))
        return refuse(payrollPayTitle(), QStringLiteral("This employee is not assigned to the selected branch."));
    const HrWrite::Result byStatus = payStatusRefusal(s);
    if (!byStatus.ok)
        return refuse(byStatus.title, byStatus.text);
    // The sum comes from the stored slip; the caller chooses the account, method and reference,
    // but not how much is paid.
    const double amount = s.value(QStringLiteral("net_salary")).toDouble();
    // A slip whose deductions used up the whole gross has a net of zero and ends here, as there is
    // nothing to post.
    if (amount <= 0.0001)
        return refuse(payrollPayTitle(), QStringLiteral("Net salary must be greater than zero."));
    if (payment.accountId <= 0)
        return refuse(QStringLiteral("Payment"), QStringLiteral("Select the account from which salary will be paid."));

    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    QSqlQuery q(db);
    QString accountName;
    if (StockSql::run(q, QStringLiteral("SELECT name FROM accounts WHERE id=?"), {payment.accountId}) && q.next())
        accountName = q.value(0).toString();
    q.finish();
    const QString month = s.value(QStringLiteral("month")).toString();
    const QString name = s.value(QStringLiteral("employee_name")).toString();
    // Two references are in play. The account posting gets the computed one, while the slip and
    // history show what was typed: with "CHQ 12" typed, the slip says "CHQ 12" and the posting
    // still says "SAL-2024-05-E7". With nothing typed, both are the same.
    const QString reference = postingReference(month, employeeId);
    const QString typed = payment.reference.trimmed();
    const QString stored = typed.isEmpty() ? reference : typed;
    const QString method = payment.method.trimmed().isEmpty() ? QStringLiteral("Cash") : payment.method.trimmed();

    // The posting, the slip and its history commit together: a slip paid meanwhile on
    // this or another device rolls the posting back, so nothing needs reversing.
    TransactionGuard tx(db);
    if (!tx.isActive())
        return refuse(payrollPayTitle(), QStringLiteral("Salary was not paid.\n\n%1").arg(tx.error()));
    QString postError;
    if (!dm.linkPaymentToAccount(payment.accountId, amount, false, QStringLiteral("Salary Payment"),
                                 QStringLiteral("Salary — %1 — %2").arg(name, month), method, reference, reference,
                                 &postError)) {
        tx.rollback();
        return refuse(payrollPayTitle(), QStringLiteral("Salary was not paid.\n\n%1").arg(postError));
    }
    // From here on the posting exists inside the transaction. The rollback takes it away again,
    // which is what makes the message true that nothing was taken.
    const auto failed = [&](const QString& why) {
        tx.rollback();
        return refuse(payrollPayTitle(), QStringLiteral("Salary was not paid. Nothing was taken from the account.\n\n%1").arg(why));
    };
    // The condition on the status repeats the earlier check, because that one read the slip before
    // the transaction began. Each payment also gets an identity of its own in payment_uid.
    if (!StockSql::run(q,
                       QStringLiteral("UPDATE hr_payroll SET payment_status='Paid', payment_account=?, "
                                      "payment_account_id=?, payment_method=?, paid_at=datetime('now','localtime'), "
                                      "payment_reference=?, payment_uid=? WHERE id=? AND lower(IFNULL(payment_status,'')) NOT IN ('paid','reversed') AND ")
                           + payrollScope(QStringLiteral("hr_payroll.employee_id")),
                       {accountName, payment.accountId, method, stored, Ids::newUuid(), payment.slipId}))
        return failed(q.lastError().text());
    // No row changed means that the slip is no longer payable or out of scope; without this check
    // the account would be charged for a slip that was not marked.
    if (q.numRowsAffected() != 1)
        return failed(QStringLiteral("This salary slip was paid, reversed or removed meanwhile."));
    q.finish();
    if (!StockSql::run(q,
                       QStringLiteral("UPDATE hr_salary_history SET payment_status='Paid', payment_method=?, "
                                      "payment_account=?, payment_reference=?, paid_at=datetime('now','localtime') "
                                      "WHERE payroll_id=? AND ")
                           + payrollScope(QStringLiteral("hr_salary_history.employee_id")),
                       {method, accountName, stored, payment.slipId}))
        return failed(q.lastError().text());
    q.finish();
    // The sync records are made after both updates, so they carry the paid state.
    const QString syncId = HrSyncQueue::localSyncId(QStringLiteral("hr_payroll"), payment.slipId);
    const QVariantMap slipRow = HrSyncQueue::storedRow(QStringLiteral("hr_payroll"), QStringLiteral("id"),
                                                       QString::number(payment.slipId));
    if (slipRow.isEmpty() || !HrSyncQueue::queue(QStringLiteral("hr_payroll"), syncId, QStringLiteral("upsert"), slipRow))
        return failed(HrWrite::syncFailure());
    // A slip may have more than one history row, and each goes out under its own identity.
    for (const QVariantMap& h : payrollRows(QStringLiteral("SELECT id FROM hr_salary_history WHERE payroll_id=?"),
                                            {payment.slipId})) {
        const int historyId = h.value(QStringLiteral("id")).toInt();
        const QVariantMap row =
            HrSyncQueue::storedRow(QStringLiteral("hr_salary_history"), QStringLiteral("id"), QString::number(historyId));
        const QString historySync = HrSyncQueue::localSyncId(QStringLiteral("hr_salary_history"), historyId);
        if (row.isEmpty() || !HrSyncQueue::queue(QStringLiteral("hr_salary_history"), historySync, QStringLiteral("upsert"), row))
            return failed(HrWrite::syncFailure());
    }
    if (!tx.commit())
        return refuse(payrollPayTitle(), QStringLiteral("Salary was not paid. Nothing was taken from the account.\n\n%1")
                                      .arg(tx.error()));
    // Filled after the commit, so a caller never sees ok for a payment that was not stored.
    out.ok = true;
    out.title = QStringLiteral("Salary Paid");
    out.employeeName = name;
    out.amount = amount;
    out.method = method;
    out.accountName = accountName;
    out.reference = stored;
    out.text = QStringLiteral("%1\nSalary: %2\nPayment: %3\nAccount: %4\n\nAccount balance has been reduced.")
                   .arg(name, QString::number(amount, 'f', 2), method, accountName);
    return out;
}

namespace {

// What the slip recovered of the salary advances, from the first source that names any:
// the advance items of its own snapshot; else of the newest unpaid snapshot of the same
// employee and month (a slip whose record was rewritten elsewhere); else its advance lines
// (the only lines without a calculation: an "Advance" component's line carries its value,
// not an advance id); else what is left of its advance total once those components are
// taken out, spread back over the newest recovered advances.
QList<PayrollRecovery> payrollSlipRecoveries(int slipId, const QVariantMap& s)
{
    QList<PayrollRecovery> recoveries;
    const QString employeeId = s.value(QStringLiteral("employee_id")).toString();
    // Returns whether the snapshot named any advance, which is what stops the search for further
    // sources. Text that is no JSON array yields no items and counts as naming none.
    const auto fromSnapshot = [&recoveries](const QString& json) {
        const QJsonArray items = QJsonDocument::fromJson(json.toUtf8()).array();
        bool named = false;
        for (const QJsonValue& v : items) {
            const QJsonObject o = v.toObject();
            const QString id = o.value(QStringLiteral("id")).toString();
            if (id.startsWith(QLatin1String("advance-"))) {
                named = true;
                // "advance-" is 8 characters long, so "advance-17" gives the row id 17. The sync
                // identity is taken along and, when present, goes before that number.
                recoveries.append({id.mid(8).toInt(), o.value(QStringLiteral("amount")).toDouble(),
                                   o.value(QStringLiteral("advance_sync_id")).toString().trimmed()});
            }
        }
        return named;
    };
    bool found = false;
    for (const QVariantMap& h :
         payrollRows(QStringLiteral("SELECT snapshot_json FROM hr_salary_history WHERE payroll_id=? ORDER BY id DESC LIMIT 1"),
                     {slipId}))
        found = fromSnapshot(h.value(QStringLiteral("snapshot_json")).toString());
    if (!found) {
        // Leaves out this slip's own history, already tried above, and goes from newest to oldest,
        // stopping at the first snapshot that names an advance.
        for (const QVariantMap& h : payrollRows(
                 QStringLiteral("SELECT snapshot_json FROM hr_salary_history WHERE employee_id=? AND month=? AND "
                                "IFNULL(payroll_id,0)<>? AND lower(COALESCE(payment_status,'Pending'))<>'paid' AND ")
                     + payrollScope(QStringLiteral("hr_salary_history.employee_id")) + QStringLiteral(" ORDER BY id DESC"),
                 {employeeId, s.value(QStringLiteral("month")), slipId})) {
            if ((found = fromSnapshot(h.value(QStringLiteral("snapshot_json")).toString())))
                break;
        }
    }
    double componentAdvance = 0;
    if (!found) {
        for (const QVariantMap& line :
             payrollRows(QStringLiteral("SELECT value, amount, TRIM(IFNULL(calculation_type,'')) AS calc FROM "
                                        "hr_payroll_items WHERE payroll_id=? AND lower(component_type)='advance' ORDER BY id"),
                         {slipId})) {
            // A line with a calculation comes from an "Advance" component. Its sum is remembered,
            // so that the last resort below does not take it for a recovered advance.
            if (!line.value(QStringLiteral("calc")).toString().isEmpty()) {
                componentAdvance += line.value(QStringLiteral("amount")).toDouble();
                continue;
            }
            // The column holds numbers with decimals, so the row id is rounded back to a whole
            // one; a value around zero names no advance.
            if (line.value(QStringLiteral("value")).toDouble() > 0.5) {
                found = true;
                recoveries.append({qRound(line.value(QStringLiteral("value")).toDouble()),
                                   line.value(QStringLiteral("amount")).toDouble()});
            }
        }
    }
    if (!found) {
        // With an advance total of 1500 and components of 300, 1200 is left to place. If the
        // newest advance has recovered 1000 and the one before it 900, the first gets 1000 back
        // and the second 200.
        double left = s.value(QStringLiteral("advance")).toDouble() - componentAdvance;
        if (left > kPayrollTolerance) {
            for (const QVariantMap& a : payrollRows(
                     QStringLiteral("SELECT id, IFNULL(recovered_amount,0) AS recovered FROM hr_salary_advances WHERE "
                                    "employee_id=? AND IFNULL(recovered_amount,0)>0.009 AND ")
                         + payrollScope(QStringLiteral("hr_salary_advances.employee_id")) + QStringLiteral(" ORDER BY id DESC"),
                     {employeeId})) {
                if (left <= kPayrollTolerance)
                    break;
                const double take = std::min(left, a.value(QStringLiteral("recovered")).toDouble());
                recoveries.append({a.value(QStringLiteral("id")).toInt(), take});
                left -= take;
            }
        }
    }
    return recoveries;
}

// Lets the caller store the reason and leave with false in a single statement.
bool payrollGiveBackFailed(QString* why, const QString& text)
{
    *why = text;
    return false;
}

// Gives each advance back what the slip recovered of it (never above the advance itself),
// queued for the other devices.
bool payrollGiveBack(const QSqlDatabase& db, const QList<PayrollRecovery>& recoveries, const QString& employeeId,
                     QString* why)
{
    QSqlQuery q(db);
    for (const PayrollRecovery& r : recoveries) {
        // Passes over entries that name no advance or give nothing back. Written as !(amount > 0),
        // the test also catches a value that is not a number.
        if ((r.advanceId <= 0 && r.syncId.isEmpty()) || !(r.amount > 0))
            continue;
        // The identity decides when there is one, else the row number. Either way the advance has
        // to belong to this employee, so a number that means someone else's advance here finds
        // nothing.
        const bool bySync = !r.syncId.isEmpty();
        if (!StockSql::run(q,
                           QStringLiteral("SELECT amount, IFNULL(recovered_amount,0), IFNULL(remaining_amount,amount), id "
                                          "FROM hr_salary_advances WHERE %1 AND employee_id=?")
                               .arg(bySync ? QStringLiteral("firestore_id=?") : QStringLiteral("id=?")),
                           {bySync ? QVariant(r.syncId) : QVariant(r.advanceId), employeeId}))
            return payrollGiveBackFailed(why, q.lastError().text());
        if (!q.next())
            continue; // the advance itself was deleted meanwhile: nothing to give back
        const double amount = q.value(0).toDouble();
        // An advance of 5000 with 1000 recovered and 4000 remaining gets 1000 back: recovered 0,
        // remaining 5000. The limits hold both between zero and the amount, even when the row
        // changed since the slip was made.
        double recovered = std::max(0.0, q.value(1).toDouble() - r.amount);
        double remaining = std::min(amount, q.value(2).toDouble() + r.amount);
        const int advanceId = q.value(3).toInt();
        q.finish();
        // Once the rest is the full amount to within the tolerance, both figures are set exactly,
        // so no fraction of a cent keeps the advance from being Pending again.
        if (std::fabs(amount - remaining) <= kPayrollTolerance) {
            remaining = amount;
            recovered = 0;
        }
        // With 2000 of 5000 recovered and 1000 given back, 1000 is still recovered by other slips,
        // so the advance stays Partial.
        const QString status = recovered <= kPayrollTolerance ? QStringLiteral("Pending") : QStringLiteral("Partial");
        if (!StockSql::run(q, QStringLiteral("UPDATE hr_salary_advances SET recovered_amount=?, remaining_amount=?, "
                                             "status=? WHERE id=?"),
                           {recovered, remaining, status, advanceId}))
            return payrollGiveBackFailed(why, q.lastError().text());
        q.finish();
        QString idWhy;
        const QString advanceSync = payrollAdvanceSyncId(advanceId, &idWhy);
        if (advanceSync.isEmpty())
            return payrollGiveBackFailed(why, idWhy);
        const QVariantMap row = HrSyncQueue::storedRow(QStringLiteral("hr_salary_advances"), QStringLiteral("id"),
                                                       QString::number(advanceId));
        if (row.isEmpty()
            || !HrSyncQueue::queue(QStringLiteral("hr_salary_advances"), advanceSync, QStringLiteral("upsert"), row))
            return payrollGiveBackFailed(why, HrWrite::syncFailure());
    }
    return true;
}

// Whether the slip's recoveries were given back already (when its payment was reversed).
bool payrollAdvancesReturned(int slipId)
{
    // At most one row matches, so the loop returns on its first pass. Without a row the answer is
    // false, as if nothing had been given back.
    for (const QVariantMap& r : payrollRows(QStringLiteral("SELECT TRIM(IFNULL(advances_returned_at,'')) AS at FROM "
                                                          "hr_payroll WHERE id=?"),
                                           {slipId}))
        return !r.value(QStringLiteral("at")).toString().isEmpty();
    return false;
}

} // namespace

HrWrite::Result cancel(int slipId)
{
    HrWrite::Result refusal;
    if (HrWrite::gate(QStringLiteral("delete"), payrollCancelTitle(), &refusal) <= 0)
        return refusal;
    QSqlDatabase db = DatabaseManager::instance().database();
    // Opened before the slip is read, so the status check, the advances and the deletions all
    // belong to one transaction.
    TransactionGuard tx(db);
    if (!tx.isActive())
        return HrWrite::refused(payrollCancelTitle(), tx.error());
    const auto failed = [&tx](const QString& why) {
        tx.rollback();
        return HrWrite::refused(payrollCancelTitle(), QStringLiteral("Could not cancel this salary slip.\n%1").arg(why));
    };
    const QVariantMap s = slip(slipId);
    if (s.isEmpty())
        return failed(QStringLiteral("Salary slip not found."));
    // Pending and reversed slips both pass; a paid one would leave its account posting without a
    // slip.
    if (payrollSameText(s.value(QStringLiteral("payment_status")).toString(), "Paid"))
        return failed(QStringLiteral("Paid salary cannot be cancelled."));
    const QString employeeId = s.value(QStringLiteral("employee_id")).toString();

    // A slip whose payment was reversed gave its advances back then.
    if (!payrollAdvancesReturned(slipId)) {
        // Has to run before the deletions below, since the recoveries are read from the history
        // snapshot and the lines that are about to go.
        QString why;
        if (!payrollGiveBack(db, payrollSlipRecoveries(slipId, s), employeeId, &why))
            return failed(why);
    }

    // Each line's deletion marker carries the identity it went out under.
    QStringList lineIds;
    // The identities are gathered while the rows still exist. A line stored without one gets it
    // worked out from employee, month and its component fields, the same values payrollStoreSlip
    // uses.
    for (QVariantMap line :
         payrollRows(QStringLiteral("SELECT * FROM hr_payroll_items WHERE payroll_id=? ORDER BY id"), {slipId})) {
        const QString stored = line.value(QStringLiteral("firestore_id")).toString().trimmed();
        line.insert(QStringLiteral("payroll_employee_id"), employeeId);
        line.insert(QStringLiteral("payroll_month"), s.value(QStringLiteral("month")));
        lineIds << (stored.isEmpty() ? HrSync::idFor(QStringLiteral("hr_payroll_items"), line) : stored);
    }
    QStringList historyIds;
    for (const QVariantMap& h : payrollRows(QStringLiteral("SELECT id FROM hr_salary_history WHERE payroll_id=?"), {slipId}))
        historyIds << HrSyncQueue::localSyncId(QStringLiteral("hr_salary_history"), h.value(QStringLiteral("id")).toInt());
    const QString slipSync = HrSyncQueue::localSyncId(QStringLiteral("hr_payroll"), slipId);
    // The cancellation names the making it takes away: the month generated again is another.
    QString made;
    // Read before the slip is deleted, as the mark is kept on its row.
    for (const QVariantMap& r : payrollRows(QStringLiteral("SELECT TRIM(IFNULL(made_uid,'')) AS made FROM hr_payroll WHERE id=?"),
                                            {slipId}))
        made = r.value(QStringLiteral("made")).toString();

    QSqlQuery q(db);
    if (!StockSql::run(q, QStringLiteral("DELETE FROM hr_payroll_items WHERE payroll_id=?"), {slipId})
        || !StockSql::run(q, QStringLiteral("DELETE FROM hr_salary_history WHERE payroll_id=?"), {slipId}))
        return failed(q.lastError().text());
    // Tests the status once more in the statement itself. If the slip turns out to be paid or
    // already gone, no row is deleted and the failure below brings lines, history and advances
    // back.
    if (!StockSql::run(q, QStringLiteral("DELETE FROM hr_payroll WHERE id=? AND lower(IFNULL(payment_status,''))<>'paid'"),
                       {slipId}))
        return failed(q.lastError().text());
    if (q.numRowsAffected() != 1)
        return failed(QStringLiteral("Paid salary cannot be cancelled."));
    // Lines, history and slip each get their own deletion record, all naming the same making.
    if (!HrSyncQueue::queueDelete(QStringLiteral("hr_payroll_items"), lineIds, made)
        || !HrSyncQueue::queueDelete(QStringLiteral("hr_salary_history"), historyIds, made)
        || !HrSyncQueue::queueDelete(QStringLiteral("hr_payroll"), {slipSync}, made))
        return failed(HrWrite::syncFailure());
    if (!tx.commit())
        return HrWrite::refused(payrollCancelTitle(), QStringLiteral("Could not cancel this salary slip.\n%1").arg(tx.error()));
    return HrWrite::done(payrollCancelTitle(),
                         QStringLiteral("Salary for %1 (%2) cancelled.\nYou can generate again after fixing attendance or "
                                        "components.")
                             .arg(s.value(QStringLiteral("employee_name")).toString(), s.value(QStringLiteral("month")).toString()));
}

// Opens no transaction itself. On false, some advances may already have been changed, so the
// caller has to hold one and roll it back.
bool returnRecoveredAdvances(int slipId, QString* why)
{
    const QVariantMap s = slip(slipId);
    if (s.isEmpty()) {
        *why = QStringLiteral("Salary slip not found.");
        return false;
    }
    // Calling it again for the same slip is harmless: the stamp set below shows that the advances
    // have theirs back.
    if (payrollAdvancesReturned(slipId))
        return true;
    QSqlDatabase db = DatabaseManager::instance().database();
    if (!payrollGiveBack(db, payrollSlipRecoveries(slipId, s), s.value(QStringLiteral("employee_id")).toString(), why))
        return false;
    QSqlQuery q(db);
    // This stamp keeps a later cancel from giving the same sums back a second time, so it has to
    // be committed together with the advances.
    if (!StockSql::run(q, QStringLiteral("UPDATE hr_payroll SET advances_returned_at=datetime('now','localtime') WHERE id=?"),
                       {slipId})
        || q.numRowsAffected() != 1) {
        *why = StockSql::errorText(q, QStringLiteral("Salary slip not found."));
        return false;
    }
    return true;
}

// An empty map stands for an unknown id, a slip outside the scope or a failed read; callers test
// isEmpty() before using the fields.
QVariantMap slip(int slipId)
{
    const QList<QVariantMap> rows =
        payrollRows(payrollSlipSelect() + QStringLiteral("p.id=? AND ") + payrollScope(QStringLiteral("p.employee_id")), {slipId});
    return rows.isEmpty() ? QVariantMap() : rows.first();
}

QList<QVariantMap> slips(const QString& month)
{
    // A blank month lists the slips of all months, newest month first.
    if (month.trimmed().isEmpty())
        return payrollRows(payrollSlipSelect() + payrollScope(QStringLiteral("p.employee_id"))
                               + QStringLiteral(" ORDER BY p.month DESC, p.id DESC"),
                           {});
    return payrollRows(payrollSlipSelect() + QStringLiteral("p.month=? AND ") + payrollScope(QStringLiteral("p.employee_id"))
                           + QStringLiteral(" ORDER BY p.id DESC"),
                       {month.trimmed()});
}

namespace {

// The filter as a WHERE clause over hr_payroll p (joined to hr_employees e) and its binds.
// "Ready" is neither paid nor reversed, as the list's status column says.
QString payrollFilterWhere(const SlipFilter& filter, QVariantList* binds)
{
    QString where = QStringLiteral("p.month=? AND ") + payrollScope(QStringLiteral("p.employee_id"));
    // The binds are added in the order in which their placeholders appear: month, employee,
    // search. A new condition has to add its text and its value at the same place in that order.
    binds->append(filter.month.trimmed());
    if (!filter.employeeId.isEmpty()) {
        where += QStringLiteral(" AND p.employee_id=?");
        binds->append(filter.employeeId);
    }
    if (filter.status == SlipFilter::Status::Paid)
        where += QStringLiteral(" AND lower(IFNULL(p.payment_status,''))='paid'");
    else if (filter.status == SlipFilter::Status::Ready)
        where += QStringLiteral(" AND lower(IFNULL(p.payment_status,'')) NOT IN ('paid','reversed')");
    // Searched in the name and id joined by a blank, so "ann", "e7" and "ann e7" all find Ann with
    // the id E7.
    const QString search = filter.search.trimmed().toLower();
    if (!search.isEmpty()) {
        // instr, not LIKE: a typed % or _ is looked for as itself.
        where += QStringLiteral(
            " AND instr(lower(CASE WHEN TRIM(IFNULL(p.employee_name,''))<>'' THEN p.employee_name "
            "WHEN TRIM(IFNULL(e.name,''))<>'' THEN e.name ELSE p.employee_id END || ' ' || IFNULL(p.employee_id,'')), ?)>0");
        binds->append(search);
    }
    return where;
}

} // namespace

int slipCount(const SlipFilter& filter)
{
    QVariantList binds;
    // Uses the same clause as slipPage, so the count and the pages agree. The employees are joined
    // because the search may fall back to their names.
    const QString where = payrollFilterWhere(filter, &binds);
    const QList<QVariantMap> rows = payrollRows(
        QStringLiteral("SELECT COUNT(*) AS n FROM hr_payroll p LEFT JOIN hr_employees e ON e.employee_id=p.employee_id WHERE ")
            + where,
        binds);
    return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("n")).toInt();
}

QList<QVariantMap> slipPage(const SlipFilter& filter, int limit, int offset)
{
    // SQLite takes a negative LIMIT as no limit at all, so a page without a size is answered here
    // instead of returning everything.
    if (limit <= 0)
        return {};
    QVariantList binds;
    const QString where = payrollFilterWhere(filter, &binds);
    // Limit and offset come last, as their placeholders follow the filter's. The outer query sorts
    // again, because IN does not keep the order of the ids it is given.
    binds << limit << std::max(0, offset);
    // The page's ids first: the slip's columns (its designation a read of its own) are
    // made for the page's rows only.
    return payrollRows(payrollSlipSelect()
                           + QStringLiteral("p.id IN (SELECT p.id FROM hr_payroll p LEFT JOIN hr_employees e ON "
                                            "e.employee_id=p.employee_id WHERE ")
                           + where + QStringLiteral(" ORDER BY p.id DESC LIMIT ? OFFSET ?) ORDER BY p.id DESC"),
                       binds);
}

QStringList months()
{
    QStringList out;
    for (const QVariantMap& row :
         payrollRows(QStringLiteral("SELECT DISTINCT p.month FROM hr_payroll p WHERE TRIM(IFNULL(p.month,''))<>'' AND ")
                         + payrollScope(QStringLiteral("p.employee_id")) + QStringLiteral(" ORDER BY p.month DESC"),
                     {}))
        out << row.value(QStringLiteral("month")).toString();
    return out;
}

QList<QPair<QString, QString>> slipEmployees(const QString& month)
{
    const bool all = month.trimmed().isEmpty();
    QList<QPair<QString, QString>> out;
    // An employee whose stored name differs between slips would show up twice under DISTINCT. Here
    // the first row met counts, and the order by newest month makes that the latest name.
    QSet<QString> seen;
    for (const QVariantMap& row :
         payrollRows(QStringLiteral("SELECT p.employee_id, CASE WHEN TRIM(IFNULL(p.employee_name,''))<>'' THEN "
                                    "p.employee_name WHEN TRIM(IFNULL(e.name,''))<>'' THEN e.name ELSE p.employee_id END "
                                    "AS employee_name FROM hr_payroll p LEFT JOIN hr_employees e ON "
                                    "e.employee_id=p.employee_id WHERE ")
                         + (all ? QString() : QStringLiteral("p.month=? AND "))
                         + payrollScope(QStringLiteral("p.employee_id"))
                         + QStringLiteral(" ORDER BY p.month DESC, p.id DESC"),
                     all ? QVariantList() : QVariantList{month.trimmed()})) {
        const QString id = row.value(QStringLiteral("employee_id")).toString();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        out.append({id, row.value(QStringLiteral("employee_name")).toString()});
    }
    return out;
}

QVariantMap slipFor(const QString& employeeId, const QString& month)
{
    if (employeeId.trimmed().isEmpty())
        return {};
    // The exact month is tried first; without a slip there, the newest slip of any month is
    // returned. A caller that needs the month itself has to compare the month in the result.
    if (!month.trimmed().isEmpty()) {
        const QList<QVariantMap> exact =
            payrollRows(payrollSlipSelect() + QStringLiteral("p.employee_id=? AND p.month=? AND ")
                            + payrollScope(QStringLiteral("p.employee_id")) + QStringLiteral(" ORDER BY p.id DESC LIMIT 1"),
                        {employeeId, month.trimmed()});
        if (!exact.isEmpty())
            return exact.first();
    }
    const QList<QVariantMap> newest =
        payrollRows(payrollSlipSelect() + QStringLiteral("p.employee_id=? AND ") + payrollScope(QStringLiteral("p.employee_id"))
                        + QStringLiteral(" ORDER BY p.month DESC, p.id DESC LIMIT 1"),
                    {employeeId});
    return newest.isEmpty() ? QVariantMap() : newest.first();
}

QList<QVariantMap> lines(int slipId)
{
    // Ordered by id, the lines come as payrollStoreSlip wrote them: components first, then the
    // automatic absence line, then the recovered advances.
    return payrollRows(QStringLiteral("SELECT component_name, component_type, calculation_type, value, amount FROM "
                                      "hr_payroll_items WHERE payroll_id=? ORDER BY id"),
                       {slipId});
}

QList<QVariantMap> employeeSlips(const QString& employeeId)
{
    if (employeeId.trimmed().isEmpty())
        return {};
    // Deduction already contains the absent deduction, so a display should not add the two
    // together.
    return payrollRows(QStringLiteral("SELECT month, basic_salary, allowance, IFNULL(absent_days,0) AS absent_days, "
                                      "IFNULL(absent_deduction,0) AS absent_deduction, deduction, advance, net_salary, "
                                      "payment_status, paid_at FROM hr_payroll WHERE employee_id=? AND ")
                           + payrollScope(QStringLiteral("hr_payroll.employee_id")) + QStringLiteral(" ORDER BY month DESC"),
                       {employeeId});
}

Ledger ledger(const QString& employeeId, const QString& fromMonth, const QString& toMonth)
{
    Ledger out;
    const bool one = !employeeId.trimmed().isEmpty();
    // Shared by both queries below, so each has to keep its placeholders in the order from, to,
    // employee. BETWEEN includes both end months.
    QVariantList binds{fromMonth, toMonth};
    if (one)
        binds << employeeId;
    out.slips = payrollRows(QStringLiteral("SELECT p.month, p.employee_id, p.employee_name, p.basic_salary, p.allowance, "
                                           "IFNULL(p.absent_deduction,0) AS absent_deduction, p.deduction, p.advance, "
                                           "p.net_salary, p.payment_status, p.paid_at FROM hr_payroll p WHERE p.month "
                                           "BETWEEN ? AND ? AND ")
                                + payrollScope(QStringLiteral("p.employee_id"))
                                + (one ? QStringLiteral(" AND p.employee_id=?") : QString())
                                + QStringLiteral(" ORDER BY p.month DESC, p.employee_name"),
                            binds);
    // Each slip counts towards the net total, but just those marked Paid towards paid; a reversed
    // one is therefore in the first sum and not in the second.
    for (const QVariantMap& s : out.slips) {
        const double net = s.value(QStringLiteral("net_salary")).toDouble();
        out.salaryNet += net;
        out.absentDeductions += s.value(QStringLiteral("absent_deduction")).toDouble();
        if (payrollSameText(s.value(QStringLiteral("payment_status")).toString(), "Paid"))
            out.paid += net;
    }
    // Chosen by the month the advance applies to, not by the day it was entered.
    out.advances = payrollRows(QStringLiteral("SELECT a.apply_month, a.employee_id, e.name, a.amount, "
                                              "IFNULL(a.remaining_amount, a.amount) AS remaining, a.status, a.note, "
                                              "a.created_at FROM hr_salary_advances a LEFT JOIN hr_employees e ON "
                                              "e.employee_id=a.employee_id WHERE a.apply_month BETWEEN ? AND ? AND ")
                                   + payrollScope(QStringLiteral("a.employee_id"))
                                   + (one ? QStringLiteral(" AND a.employee_id=?") : QString())
                                   + QStringLiteral(" ORDER BY a.apply_month DESC"),
                               binds);
    // Adds up the full amounts handed out, including what has been recovered since.
    for (const QVariantMap& a : out.advances)
        out.advancesIssued += a.value(QStringLiteral("amount")).toDouble();
    return out;
}

MonthFigures monthFigures(const QString& month)
{
    MonthFigures out;
    // The totals come back as one row even for a month without slips, with zeros in it. The casts
    // let sums stored as text add up as numbers.
    for (const QVariantMap& row :
         payrollRows(QStringLiteral("SELECT COUNT(*) AS n, IFNULL(SUM(CAST(p.net_salary AS REAL)),0) AS total, "
                                    "IFNULL(SUM(CASE WHEN lower(p.payment_status)='paid' THEN CAST(p.net_salary AS REAL) "
                                    "ELSE 0 END),0) AS paid FROM hr_payroll p WHERE p.month=? AND ")
                         + payrollScope(QStringLiteral("p.employee_id")),
                     {month})) {
        out.slips = row.value(QStringLiteral("n")).toInt();
        out.total = row.value(QStringLiteral("total")).toDouble();
        out.paid = row.value(QStringLiteral("paid")).toDouble();
        // Everything not marked Paid, reversed slips included: three slips of 1000 with one paid
        // give a total of 3000, 1000 paid and 2000 unpaid.
        out.unpaid = out.total - out.paid;
    }
    return out;
}

} // namespace HrPayroll
