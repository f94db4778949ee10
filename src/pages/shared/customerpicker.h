#pragma once

#include "pages/shared/partypicker.h"

// The customer box of the point of sale and of the sales forms: the party box over the
// customers, with the walk-in entry (index 0, empty id) at its head.
class CustomerPicker : public PartyPicker
{
    Q_OBJECT

public:
    CustomerPicker(QComboBox* combo, const QString& walkInText, Label label, UnknownText unknown);
};
