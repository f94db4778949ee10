#pragma once

#include <QString>

class QMenu;
class QWidget;

// The guarantor agreement of a contract from the installment page: the form that fills in
// or edits it, and the submenu of a contract row that reaches the form and the document.
namespace InstallmentAgreementUi {

// The modal agreement form of the contract. True when it ended with a save (and, for
// "Save && Mark Completed", the completion). Refused with the permission warning without
// "sales.edit"; "Agreement" / "Contract not found." for a contract that cannot be read.
bool showForm(QWidget* parent, const QString& contractId);

// Appends a separator and the "📜   Agreement" submenu to a contract row's menu: Generate
// while the contract has no agreement; Preview, Edit, Print and Export PDF once it has one;
// and the status line. The status is read each time the submenu opens. `parent` is the
// parent of every dialog opened from it and owns the handlers. Generate and Edit need
// "sales.edit", Print and Export "sales.print".
void addAgreementMenu(QMenu* menu, QWidget* parent, const QString& contractId);

} // namespace InstallmentAgreementUi
