#pragma once

#include <QString>

class QSqlDatabase;

// Numbers of records that travel to the shop's other devices (customers, devices,
// employees, suppliers, item codes and SKUs, job sheets). Each series carries this
// machine's device code, so two machines never draw the same number, and a number once
// given is never given again: the largest number of a series whose record was deleted
// outright is kept in retired_record_numbers.
namespace RecordNumbers {

// The series of a kind ("CUS", "DEV", "EMP") on this machine: kind-devicecode-.
QString seriesPrefix(const QString& kind);

// The next free number of the series in table.column (fixed identifiers of the caller):
// above the largest in use and above the largest retired one. Empty when none is left.
QString draw(const QSqlDatabase& db, const QString& table, const QString& column, const QString& prefix, int width);

// Keeps the number of a record deleted outright, so it is not drawn again. Runs inside the
// caller's transaction; false when it could not be written.
bool retire(const QSqlDatabase& db, const QString& id);

} // namespace RecordNumbers
