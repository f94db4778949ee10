/*
 * Records an employee number as used, with OR IGNORE so that recording the same number again still
 * succeeds.
 */
#include "data/hr/employeenumbers.h"

#include "data/stock/stocksql.h"

namespace EmployeeNumbers {

bool keep(const QSqlDatabase& db, const QString& employeeId)
{
    QSqlQuery q(db);
    return StockSql::run(q, QStringLiteral("INSERT OR IGNORE INTO hr_used_employee_ids (employee_id) VALUES (?)"),
                         {employeeId});
}

} // namespace EmployeeNumbers
