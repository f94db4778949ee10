#pragma once

#include <QString>

class QComboBox;
class QWidget;

// Points an account combo box (filled from the account lists, the account id as each
// item's data) at the account mapped to a payment method in the current branch. The
// selection is made with the box's signals blocked, so its change handlers do not run.
// False, leaving the box as it was, for a null box, no valid mapping, or a box that does
// not hold the mapped account.
bool applyPaymentAccountMapping(QComboBox* accountCombo, const QString& method);

// Makes `accountCombo` follow the method chosen in `methodCombo` (its text is the method):
// applies the mapping now and again whenever the method changes. For the small payment
// dialogs whose account list is filled once, before this is called.
void followPaymentMethod(QComboBox* methodCombo, QComboBox* accountCombo);

// The refusal when an amount is paid but no account is chosen, in the current language. It
// names Settings -> Payment, where each method's account is set once so that the forms
// choose it by themselves from then on.
QString missingPaymentAccountTitle();
QString missingPaymentAccountText();
// Shows that refusal as a warning (through the dialog seam).
void warnMissingPaymentAccount(QWidget* parent);
