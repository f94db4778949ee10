#pragma once

#include <QString>

class QDateEdit;
class QDoubleSpinBox;
class QWidget;

// The discount field, the remaining-due line and the payment date that every dialog which
// collects or pays an outstanding due adds to its form, and the one rule by which those
// dialogs accept an amount with a discount. The discount is waived from the due; it never
// reaches a money account.
namespace DueDiscount {

struct Row
{
    QWidget* widget = nullptr;          // caption, discount field and remaining-due line
    QDoubleSpinBox* discount = nullptr; // read by the caller on acceptance
};

// Today's date, calendar pop-up, shown as yyyy-MM-dd.
QDateEdit* paymentDateEdit(QWidget* parent);

// Something is settled (amount or discount above the money tolerance), nothing is negative,
// and amount + discount stays within the due plus the tolerance.
bool valid(double amount, double discount, double due);

// `amount` is the caller's own amount field, already ranged; its minimum becomes 0 so that
// a discount alone can settle the due. Entering a discount fills the amount with the rest.
Row create(QDoubleSpinBox* amount, double due, QWidget* parent);

} // namespace DueDiscount
