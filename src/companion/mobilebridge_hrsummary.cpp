/*
 * Builds one map of HR counts and payroll sums, a single-value SQL query per queried figure. The
 * attendance and payroll helpers assemble their SQL and hand it to a shared runner, which applies
 * the branch scope, binds the values and returns a double. A query that fails yields 0 and leaves
 * its text in one error string shared by all of them, so a later failure replaces an earlier one.
 * The pending and other figures are subtracted from those results, not queried.
 */
#include "companion/mobilebridge.h"

#include "query/mobilequery.h"
#include "data/databasemanager.h"

#include <QSqlError>
#include <QSqlQuery>

// The HR headline figures of the branch view, for one month ("yyyy-MM") or all time.

QVariantMap MobileBridge::hrSummary(const QString& month)
{
    const QString m = month.trimmed();
    const bool monthly = !m.isEmpty();
    // The month's days are the dates that begin with the month and a hyphen: "2024-1" is
    // no month and matches none, rather than October to December. Wildcards in the text
    // match themselves.
    QString pattern = m;
    // Backslashes are doubled first; done last, this would also double the ones just added before
    // % and _, and the wildcards would become active again.
    pattern.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('%'), QLatin1String("\\%"))
        .replace(QLatin1Char('_'), QLatin1String("\\_"));
    pattern += QLatin1String("-%");

    QSqlDatabase db = DatabaseManager::instance().database();
    QString queryError;
    // The scope call gets copies of the SQL and its binds, so it can change both together and the
    // caller's stay as they were.
    auto valueFor = [&](const QString& sql, const QVariantList& binds) -> double {
        QString scoped = sql;
        QVariantList scopedBinds = binds;
        if (!MobileQuery::mobileBranchScope(&scoped, &scopedBinds, &queryError))
            return 0.0;
        QSqlQuery q(db);
        if (!q.prepare(scoped)) {
            queryError = q.lastError().text();
            return 0.0;
        }
        for (const QVariant& v : std::as_const(scopedBinds))
            q.addBindValue(v);
        if (!q.exec() || !q.next()) {
            queryError = q.lastError().text();
            return 0.0;
        }
        return q.value(0).toDouble();
    };
    // Each condition starts with a space and the joiner is " AND", so two of them give " WHERE
    // attendance_date LIKE ? ESCAPE '\' AND LOWER(status)='present'". A new condition needs the
    // same leading space.
    const QString attendanceMonth = QStringLiteral(" attendance_date LIKE ? ESCAPE '\\'");
    auto attendance = [&](const QString& statusTest) {
        QString sql = QStringLiteral("SELECT COUNT(*) FROM hr_attendance");
        QStringList where;
        if (monthly)
            where << attendanceMonth;
        if (!statusTest.isEmpty())
            where << statusTest;
        if (!where.isEmpty())
            sql += QStringLiteral(" WHERE") + where.join(QStringLiteral(" AND"));
        return valueFor(sql, monthly ? QVariantList{pattern} : QVariantList{});
    };
    // Payroll rows are matched on the exact month text, so this binds m and not the LIKE pattern.
    auto payroll = [&](const QString& select, bool paidOnly) {
        QString sql = select + QStringLiteral(" FROM hr_payroll");
        QStringList where;
        if (monthly)
            where << QStringLiteral(" month=?");
        if (paidOnly)
            where << QStringLiteral(" payment_status='Paid'");
        if (!where.isEmpty())
            sql += QStringLiteral(" WHERE") + where.join(QStringLiteral(" AND"));
        return valueFor(sql, monthly ? QVariantList{m} : QVariantList{});
    };

    QVariantMap s;
    // An employee with rows in several branches counts once. The chosen month does not limit this
    // figure.
    s.insert(QStringLiteral("employees"),
             valueFor(QStringLiteral("SELECT COUNT(DISTINCT employee_id) FROM hr_employee_branches"), {}));
    s.insert(QStringLiteral("activeEmployees"),
             valueFor(QStringLiteral("SELECT COUNT(DISTINCT employee_id) FROM hr_employee_branches "
                                     "WHERE LOWER(status)='active'"),
                      {}));
    const double all = attendance(QString());
    s.insert(QStringLiteral("attendance"), all);
    const double total = payroll(QStringLiteral("SELECT COALESCE(SUM(net_salary),0)"), false);
    const double paid = payroll(QStringLiteral("SELECT COALESCE(SUM(net_salary),0)"), true);
    s.insert(QStringLiteral("payrollTotal"), total);
    s.insert(QStringLiteral("payrollPaid"), paid);
    // Pending covers every status other than Paid: 50000 in total with 30000 paid leaves 20000.
    s.insert(QStringLiteral("payrollPending"), total - paid);
    s.insert(QStringLiteral("payrollRecords"), payroll(QStringLiteral("SELECT COUNT(*)"), false));
    const double present = attendance(QStringLiteral(" LOWER(status)='present'"));
    const double absent = attendance(QStringLiteral(" LOWER(status)='absent'"));
    s.insert(QStringLiteral("attendancePresent"), present);
    s.insert(QStringLiteral("attendanceAbsent"), absent);
    // Rows neither present nor absent, including those without a status: 30 rows with 22 present
    // and 5 absent give 3.
    s.insert(QStringLiteral("attendanceOther"), all - present - absent);
    s.insert(QStringLiteral("salaryComponents"),
             valueFor(QStringLiteral("SELECT COUNT(*) FROM hr_salary_components WHERE is_active=1"), {}));
    // A zero may be a real zero or a failed query; this entry tells the caller which reading is
    // possible.
    if (!queryError.isEmpty())
        s.insert(QStringLiteral("error"), queryError);
    setError(queryError);
    return s;
}
