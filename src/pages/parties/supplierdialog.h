#pragma once

#include <QString>

class QWidget;

// The supplier form on its own, so that a purchase or purchase order form that adds a
// supplier does not build the supplier page to do it.
namespace SupplierDialog {

// Adds a supplier (`supplierId` empty) or edits one, after the employee's create or edit
// right. The saved supplier's id; empty when the form was cancelled or the save refused
// (the user was told why).
QString run(QWidget* parent, const QString& supplierId);

} // namespace SupplierDialog
