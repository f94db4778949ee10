#pragma once

#include <QString>
#include <QStringList>

class QComboBox;

// The vocabulary of the chart of accounts: the statement category of any stored type name,
// the sub-types suggested per type, and the fillers of the account and type pickers.
namespace AccountCategories {

// "Asset", "Liability", "Equity", "Revenue" or "Expense".
QString normalizeAccountCategory(const QString& rawType);
QStringList subTypesFor(const QString& type);
void fillSubTypes(QComboBox* sub, const QString& type, const QString& keep);
// A sub-type combo that follows `typeCombo`: a list to pick from, never a text field. Each
// entry carries its stored word as data (shown in the machine's language); a stored
// sub-type the type does not suggest is offered too, so editing keeps it. The caller's
// layout adopts it.
QComboBox* makeSubTypeCombo(QComboBox* typeCombo, const QString& current);
void loadAccountTypes(QComboBox* combo, const QString& select);
// Appends the open accounts of the current branch, "name  (balance)" with the id as data.
void fillAccountCombo(QComboBox* combo);
// "All Accounts" (0) and the open accounts of the list's branch view; keeps the choice.
void reloadAccountCombo(QComboBox* combo);
// "All", the six fixed posting types and the stored ones; keeps the choice.
void reloadTypeCombo(QComboBox* combo, int accountId);
// The same from stored types read apart.
void fillTypeCombo(QComboBox* combo, const QStringList& stored);
// The account name of a picker caption "name  (balance)".
QString accountNameFromCaption(const QString& caption);

} // namespace AccountCategories
