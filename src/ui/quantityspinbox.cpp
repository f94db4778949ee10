/*
 * Shortens the base class's text for a value by cutting trailing zeros after the decimal point.
 */
#include "ui/quantityspinbox.h"

#include <QLocale>

namespace UiStyle {

QuantitySpinBox::QuantitySpinBox(QWidget* parent, int decimals)
    : ZeroAwareDoubleSpinBox(parent)
{
    setDecimals(decimals);
}

QuantitySpinBox::~QuantitySpinBox() = default;

QString QuantitySpinBox::textFromValue(double value) const
{
    QString text = ZeroAwareDoubleSpinBox::textFromValue(value);
    const QString point = locale().decimalPoint();
    const qsizetype at = text.indexOf(point);
    // Without a decimal point the zeros are significant: "100" must stay "100".
    if (at < 0)
        return text;
    qsizetype end = text.size();
    while (end > at + point.size() && text.at(end - 1) == locale().zeroDigit().at(0))
        --end;
    // With no decimals left the point goes too: "2.000" becomes "2", while "1.500" becomes "1.5".
    if (end == at + point.size())
        end = at;
    return text.left(end);
}

} // namespace UiStyle
