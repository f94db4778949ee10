/*
 * Picks the identity fields by table name and joins them with "_", working only from the values in
 * the row. When a field it needs is blank it falls back to the row's firestore_id, which may
 * itself be empty. Employee ids and holiday dates are returned trimmed but otherwise unchanged,
 * while the joined identities go through safe().
 */
#include "data/hr/hrsyncid.h"

namespace HrSync {

namespace {

QString hrRowText(const QVariantMap& row, const char* key)
{
    // A missing key and a NULL column both read as empty text.
    const QVariant v = row.value(QLatin1String(key));
    return v.isNull() ? QString() : v.toString();
}

QString hrRowTrimmed(const QVariantMap& row, const char* key)
{
    return hrRowText(row, key).trimmed();
}

} // namespace

QString safe(const QString& s)
{
    QString out = s.trimmed();
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
            || u == '_' || u == '-';
        // Replaces one for one, so different texts can meet: "a/b" and "a b" both give "a_b".
        if (!keep)
            c = QLatin1Char('_');
    }
    return out;
}

QString idFor(const QString& table, const QVariantMap& row)
{
    const QString employee = hrRowTrimmed(row, "employee_id");
    const QString fallback = hrRowTrimmed(row, "firestore_id");
    const QChar sep = QLatin1Char('_');

    if (table == QLatin1String("hr_employees"))
        return employee;

    if (table == QLatin1String("hr_attendance")) {
        // Keeps only the date part: "2024-03-05T08:00" gives "2024-03-05".
        const QString day = hrRowText(row, "attendance_date").left(10);
        if (employee.isEmpty() || day.isEmpty())
            return fallback;
        return safe(employee + sep + day);
    }

    if (table == QLatin1String("hr_payroll") || table == QLatin1String("hr_salary_history")) {
        const QString month = hrRowTrimmed(row, "month");
        if (employee.isEmpty() || month.isEmpty())
            return fallback;
        return safe(employee + sep + month);
    }

    if (table == QLatin1String("hr_payroll_items")) {
        // These two keys come from the payroll row; HrSyncQueue adds them before asking for the
        // identity.
        const QString payrollEmployee = hrRowTrimmed(row, "payroll_employee_id");
        const QString payrollMonth = hrRowTrimmed(row, "payroll_month");
        if (payrollEmployee.isEmpty() || payrollMonth.isEmpty())
            return fallback;
        // Never the amount: a line whose amount changes stays the same record everywhere.
        return safe(QStringLiteral("%1_%2_%3_%4_%5")
                        .arg(payrollEmployee, payrollMonth, hrRowText(row, "component_type"),
                             hrRowText(row, "component_name"), hrRowText(row, "component_id")));
    }

    if (table == QLatin1String("hr_holidays")) {
        const QString date = hrRowTrimmed(row, "holiday_date");
        return date.isEmpty() ? fallback : date;
    }

    if (table == QLatin1String("hr_leaves")) {
        const QString from = hrRowTrimmed(row, "from_date");
        if (employee.isEmpty() || from.isEmpty())
            return fallback;
        // An empty to_date is accepted and leaves a trailing "_", as in "E1_2024-03-05_".
        return safe(employee + sep + from + sep + hrRowTrimmed(row, "to_date"));
    }

    // Salary components and advances end here.
    return fallback;
}

} // namespace HrSync
