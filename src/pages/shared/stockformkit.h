#pragma once

#include <QDoubleSpinBox>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// The look shared by the stock and master data dialogs: white 36-pixel fields with a blue
// focus border, 38-pixel primary and secondary buttons, compact row actions, square glyph
// buttons and captions. Deliberately apart from the application-wide kit in UiStyle, whose
// sizes differ. Every factory returns a new widget without an object name, without a parent
// unless given one; each widget carries its own style sheet.
namespace StockFormKit {

inline constexpr int kFieldH = 36;
inline constexpr int kBarBtnH = 38;

void styleField(QWidget* w);
// styleField in two halves, for a panel of many fields: the height and size policy on each
// field, and the look as rules a panel's own sheet can hold for all its fields of a type
// (a field with a sheet of its own is styled, and a combo box builds its list, as it gets it).
void sizeField(QWidget* w);
QString fieldSheet(const QMetaObject& type);
QWidget* fieldGroup(const QString& label, QWidget* control, bool required);
QPushButton* primaryButton(const QString& text, QWidget* parent = nullptr);
QPushButton* secondaryButton(const QString& text, QWidget* parent = nullptr);
QPushButton* rowActionButton(const QString& text, bool danger);
QPushButton* glyphButton(const QString& glyph, int size, const QString& bg, const QString& fg,
                         const QString& hoverBg);
QLabel* captionLabel(const QString& text, const QString& color, int size, bool bold);
// The combo-box arrow, drawn in memory once per process into the program's private image
// folder (never a fixed name in the shared temporary folder). Empty when it cannot be written.
QString chevronPath();
// Six decimals with a point whatever the locale, trailing zeros and a bare point dropped.
QString formatRate(double v);

// Conversion rates: 6 decimals, 0.000001 .. 1e9, starts at 1, shown without trailing zeros.
// No Q_OBJECT on purpose: it reports itself as a QDoubleSpinBox, so styleField selects it so.
class RateSpinBox : public QDoubleSpinBox
{
public:
    explicit RateSpinBox(QWidget* parent = nullptr);
    QString textFromValue(double v) const override;
};

} // namespace StockFormKit
