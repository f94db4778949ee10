#pragma once

#include "data/settings/businessmode.h"

#include <QString>
#include <QStringList>

// The department and designation choices of the employee form: business-wide lists kept in
// `settings` as the names joined by ";" (trimmed, none empty, no two equal ignoring case),
// shown before the built-in defaults. Nothing is ever taken out of a list.
namespace HrOptionLists {

QString departmentsKey();  // "hr_departments"
QString designationsKey(); // "hr_designations"

// The built-in choices: 11 departments, 15 designations.
QStringList defaultDepartments();
QStringList defaultDesignations();
// The built-in choices of a business of this kind: a restaurant's staff first wait at
// tables and cook; other kinds have the general lists.
QStringList defaultDepartments(Pharmacy::BusinessMode mode);
QStringList defaultDesignations(Pharmacy::BusinessMode mode);

// Trimmed, blanks dropped, the first spelling of names equal ignoring case kept, in order.
QStringList normalize(const QStringList& items);

// The stored names followed by the fallback's names they lack; the fallback alone when
// nothing usable is stored or the read fails.
QStringList load(const QString& key, const QStringList& fallback);

// Writes the normalised list; false (logged) when the row could not be written. The caller
// hands the business settings to sync afterwards.
bool save(const QString& key, const QStringList& values);

// The list with the trimmed name appended unless blank or already held (ignoring case);
// the fallback when the result would be empty. Normalised.
QStringList merge(const QStringList& current, const QString& newValue, const QStringList& fallback);

} // namespace HrOptionLists
