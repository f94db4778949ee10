#pragma once

#include <QString>

class QSqlDatabase;

// Employee numbers are shared by the HR register and the repair counter's technicians
// (DatabaseManager::generateEmployeeId draws them). A number given out is written into
// hr_used_employee_ids in the same transaction as the record that took it, so it is never
// drawn again, also once that record is gone.
namespace EmployeeNumbers {

// Runs inside the caller's transaction; false when the number could not be written.
bool keep(const QSqlDatabase& db, const QString& employeeId);

} // namespace EmployeeNumbers
