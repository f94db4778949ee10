#pragma once

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Guarantor agreements of installment contracts: their two tables and the schema routine
// that the data layer's installment schema step runs. The readers and writes of the
// module build on the names and field lists declared here.
namespace InstallmentAgreementDb {

// Table names; also the record types of the agreement sync records.
extern const QString kAgreements; // "installment_agreements"
extern const QString kGuarantors; // "installment_agreement_guarantors"

// Creates both tables with their indexes when missing and adds the columns an older file
// lacks, all in one transaction of its own on `db` (so no transaction may be open on it).
// False with a user-readable message in `err` (when given) on any failure; nothing is
// left half-done.
bool ensureTables(QSqlDatabase db, QString* err);

// ---- Module internals, shared with the agreement writes --------------------------------

// The text columns the agreement save writes, in this order.
const QStringList& agreementTextFields();
const QStringList& guarantorTextFields();

using ColumnList = QList<QPair<QString, QString>>; // (column name, declaration)

// Adds every listed column that `table` lacks (names compared without regard to case).
// Stops at the first failing statement; its error text goes to `sqlError` when given.
bool addMissingColumns(QSqlDatabase db, const QString& table, const ColumnList& cols,
                       QString* sqlError = nullptr);

} // namespace InstallmentAgreementDb
