#pragma once

#include <QDoubleSpinBox>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// The look shared by the stock and master data dialogs: white 36-pixel fields with a blue
// focus border, 38-pixel primary and secondary buttons, compact row actions, square glyph
// buttons and captions. Deliberately apart from the application-wide kit in UiStyle, whose
// sizes differ. Every factory returns a new widget without a parent and without an object
// name; each widget carries its own style sheet.
namespace StockFormKit {

inline constexpr int kFieldH = 36;
inline constexpr int kBarBtnH = 38;

void styleField(QWidget* w);
QWidget* fieldGroup(const QString& label, QWidget* control, bool required);
QPushButton* primaryButton(const QString& text);
QPushButton* secondaryButton(const QString& text);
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
