#pragma once

#include <QString>

class QWidget;

// The checks at the start of every HR action that writes, for the HR page and its dialogs.
// The data layer checks the same again; these tell the user.

// The branch HR writes go to, or 0; with `showWarning` the user is told why ("HR").
int hrWritableBranchId(QWidget* parent, bool showWarning);

// A writable branch and the permission "hr." followed by `action` ("create", "edit",
// "delete"); otherwise the user is told and the caller must stop.
bool hrRequireModuleAction(QWidget* parent, const QString& action);

// Salary figures, ledgers, histories, payslips and salary reports are for roles that hold
// "salary.view".
bool hrCanSeeSalaries();
