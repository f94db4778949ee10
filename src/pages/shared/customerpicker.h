#pragma once

#include "pages/shared/partypicker.h"

class QWidget;

// The customer box of the point of sale and of the sales forms: the party box over the
// customers, with the walk-in entry (index 0, empty id) at its head.
class CustomerPicker : public PartyPicker
{
    Q_OBJECT

public:
    CustomerPicker(QComboBox* combo, const QString& walkInText, Label label, UnknownText unknown);

    // The form's "+": the customer form, and the customer it saved is the one chosen. The
    // saved customer's id; empty when the form was cancelled or refused.
    QString addNew(QWidget* parent);
    // The same with a form of the page's own (a short one), which returns the saved id.
    QString addNew(const std::function<QString()>& form);
};
