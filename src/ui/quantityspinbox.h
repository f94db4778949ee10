#pragma once

#include "ui/uistyle.h"

namespace UiStyle {

// A box for a quantity: it shows what it holds as a stored quantity reads everywhere else,
// up to three decimals with the trailing zeros dropped (2, 1.335, 0.5), and zero as an
// empty field. A box for units counted one by one (serials) takes no decimals.
class QuantitySpinBox : public ZeroAwareDoubleSpinBox
{
public:
    explicit QuantitySpinBox(QWidget* parent = nullptr, int decimals = 3);
    ~QuantitySpinBox() override;

protected:
    QString textFromValue(double value) const override;
};

} // namespace UiStyle
