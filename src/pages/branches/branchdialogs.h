#pragma once

#include <QVariantMap>

class QWidget;

// The branch manager's two dialogs for one branch record as the business API lists it.
// Both talk to the business API only; the local branch table follows through the branch
// pull.
namespace BranchDialogs {

// Edits the branch's details on the server; true only when the server took the change.
bool editBranchDialog(QWidget* parent, qint64 businessId, const QVariantMap& branch);

// Shows the members assigned to the branch and assigns or removes them.
void branchUsersDialog(QWidget* parent, qint64 businessId, const QVariantMap& branch);

} // namespace BranchDialogs
