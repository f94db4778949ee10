#pragma once

// The look shared by the master data page and its dialogs: 36-pixel white fields with a
// blue focus border, 38-pixel blue and white bar buttons, compact row actions, square
// glyph buttons and caption labels. Kept to these screens on purpose: the application
// kit's fields and buttons have other sizes.

#include <QDoubleSpinBox>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace MasterDataKit {

constexpr int kFieldH = 36;
constexpr int kBarBtnH = 38;

void styleField(QWidget* w);
QWidget* fieldGroup(const QString& label, QWidget* control, bool required);
QPushButton* primaryButton(const QString& text);
QPushButton* secondaryButton(const QString& text);
QPushButton* rowActionButton(const QString& text, bool danger);
QPushButton* glyphButton(const QString& glyph, int size, const QString& bg, const QString& fg,
                         const QString& hoverBg);
QLabel* captionLabel(const QString& text, const QString& color, int size, bool bold);

// A conversion rate as shown: six decimals at most, trailing zeros dropped, locale-free.
QString formatRate(double v);

// Conversion rates: 6 decimals, 0.000001 to 1000000000, starting at 1, no trailing zeros.
class RateSpinBox : public QDoubleSpinBox
{
public:
    explicit RateSpinBox(QWidget* parent = nullptr);
    QString textFromValue(double value) const override;
};

} // namespace MasterDataKit
