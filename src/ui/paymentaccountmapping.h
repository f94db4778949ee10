#pragma once

#include <QString>

class QComboBox;

// Points an account combo box (filled from the account lists, the account id as each
// item's data) at the account mapped to a payment method in the current branch. The
// selection is made with the box's signals blocked, so its change handlers do not run.
// False, leaving the box as it was, for a null box, no valid mapping, or a box that does
// not hold the mapped account.
bool applyPaymentAccountMapping(QComboBox* accountCombo, const QString& method);
