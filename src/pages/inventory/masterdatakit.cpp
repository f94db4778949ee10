/*
 * Makes the shared controls of the master data screens: styled input fields, captioned field
 * groups, several kinds of button, caption labels and a spin box for conversion rates. The
 * functions return widgets without a parent, so the caller's layout or parent has to take them
 * over. The text and bar buttons start from pointingButton(), and both the rate formatter and the
 * spin box pass their text through stripZeros(), so a rate loses its trailing zeros the same way
 * in a label and in a field.
 */
#include "pages/inventory/masterdatakit.h"

#include "ui/styleimages.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace MasterDataKit {

namespace {

// Drops trailing zeros after the decimal point, then the point itself if nothing follows it:
// "1.500000" becomes "1.5" and "2.000000" becomes "2".
QString stripZeros(QString text, QChar point)
{
    // Without this test a whole number such as "100" would be cut down to "1".
    if (!text.contains(point))
        return text;
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(point))
        text.chop(1);
    return text;
}

QPushButton* pointingButton(const QString& text)
{
    auto* b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// Gives a field its fixed height and one stylesheet, with extra rules for spin boxes and combo
// boxes. Any stylesheet set on the widget earlier is replaced; null is ignored.
void styleField(QWidget* w)
{
    if (!w)
        return;
    w->setFixedHeight(kFieldH);
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const bool spin = qobject_cast<QAbstractSpinBox*>(w) != nullptr;
    const bool combo = qobject_cast<QComboBox*>(w) != nullptr;
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
        s->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // The widget's own class name becomes the selector, so the rules apply to the field and not to
    // every child widget in it. A subclass without Q_OBJECT reports its nearest base that has it,
    // which the selector still matches.
    const QString sel = QString::fromLatin1(w->metaObject()->className());
    QString css = QStringLiteral(
                      "%1 { background:#FFFFFF; border:1px solid #D1D5DB; border-radius:8px; padding:0px 10px; "
                      "font-size:13px; color:#111827; min-height:36px; max-height:36px; }"
                      "%1:focus { border:1px solid #2563EB; }"
                      "%1:read-only { background:#F1F5F9; color:#64748B; }"
                      "%1:disabled { background:#F1F5F9; color:#94A3B8; }")
                      .arg(sel);
    if (spin)
        css += QStringLiteral("%1::up-button, %1::down-button { border:none; width:0; height:0; }").arg(sel);
    if (combo) {
        css += QStringLiteral("%1::drop-down { subcontrol-origin:padding; subcontrol-position:center right; "
                              "width:28px; border:none; }")
                   .arg(sel);
        const QString chevron = StyleImages::chevronDownPath();
        // The arrow rule is left out when there is no image path, so the stylesheet never holds an
        // empty url().
        if (!chevron.isEmpty())
            css += QStringLiteral("%1::down-arrow { image:url(%2); width:12px; height:12px; }").arg(sel, chevron);
    }
    w->setStyleSheet(css);
}

// Puts a caption above a control and returns the box that holds both. The control becomes a child
// of the box, so it is shown, hidden and deleted with it.
QWidget* fieldGroup(const QString& label, QWidget* control, bool required)
{
    auto* box = new QWidget;
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* lay = new QVBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);
    // The caption is rich text only for the red mark; the label itself is ours, never data.
    auto* caption = new QLabel(label.toHtmlEscaped()
                               + (required ? QStringLiteral(" <span style='color:#EF4444'>*</span>") : QString()));
    caption->setTextFormat(Qt::RichText);
    caption->setStyleSheet(QStringLiteral(
        "QLabel { color:#334155; font-size:12px; font-weight:600; background:transparent; border:none; }"));
    // Only line edits, combo boxes and spin boxes get the field look; another kind of control
    // keeps its own size and style.
    if (qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control)
        || qobject_cast<QAbstractSpinBox*>(control))
        styleField(control);
    lay->addWidget(caption);
    lay->addWidget(control);
    return box;
}

QPushButton* primaryButton(const QString& text)
{
    auto* b = pointingButton(text);
    b->setFixedHeight(kBarBtnH);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background:#2563EB; color:white; border:1px solid #2563EB; border-radius:8px; "
        "padding:0 16px; font-size:13px; font-weight:600; }"
        "QPushButton:hover { background:#1D4ED8; border-color:#1D4ED8; }"
        "QPushButton:pressed { background:#1E40AF; }"
        "QPushButton:disabled { background:#94A3B8; border-color:#94A3B8; }"));
    return b;
}

QPushButton* secondaryButton(const QString& text)
{
    auto* b = pointingButton(text);
    b->setFixedHeight(kBarBtnH);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background:#ffffff; color:#334155; border:1px solid #dee2e6; border-radius:8px; "
        "padding:0 16px; font-size:13px; font-weight:500; }"
        "QPushButton:hover { background:#f8f9fa; border-color:#adb5bd; }"));
    return b;
}

QPushButton* rowActionButton(const QString& text, bool danger)
{
    auto* b = pointingButton(text);
    QFont f = b->font();
    f.setPixelSize(12);
    f.setBold(true);
    b->setFont(f);
    // The font is set first so that the measured width is that of the bold 12-pixel text. A label
    // 40 pixels wide gives a button of 68 by 28.
    b->setFixedSize(QFontMetrics(f).horizontalAdvance(text) + 28, 28);
    b->setStyleSheet(danger
                         ? QStringLiteral("QPushButton { background:#FFFFFF; color:#DC2626; border:1px solid #FECACA; "
                                          "border-radius:6px; padding:0; font-size:12px; font-weight:600; }"
                                          "QPushButton:hover { background:#FEF2F2; border-color:#FCA5A5; }")
                         : QStringLiteral("QPushButton { background:#FFFFFF; color:#334155; border:1px solid #D1D5DB; "
                                          "border-radius:6px; padding:0; font-size:12px; font-weight:600; }"
                                          "QPushButton:hover { background:#EFF6FF; color:#1D4ED8; "
                                          "border-color:#BFDBFE; }"));
    return b;
}

QPushButton* glyphButton(const QString& glyph, int size, const QString& bg, const QString& fg,
                         const QString& hoverBg)
{
    auto* b = pointingButton(glyph);
    b->setFixedSize(size, size);
    QFont f = b->font();
    f.setBold(true);
    // The glyph takes half the button's size but at least 14 pixels, and the corner radius is a
    // third of it. A size of 36 gives an 18-pixel glyph and a radius of 12; a size of 24 gives 14
    // and 8.
    f.setPixelSize(qMax(14, size / 2));
    b->setFont(f);
    b->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:%2; border:none; border-radius:%3px; "
                                    "padding:0; margin:0; } QPushButton:hover { background:%4; }")
                         .arg(bg, fg)
                         .arg(size / 3)
                         .arg(hoverBg));
    return b;
}

QLabel* captionLabel(const QString& text, const QString& color, int size, bool bold)
{
    auto* l = new QLabel(text);
    // Plain text keeps markup characters in a name from being read as formatting.
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("QLabel { color:%1; font-size:%2px; font-weight:%3; background:transparent; "
                                    "border:none; }")
                         .arg(color)
                         .arg(size)
                         .arg(bold ? QStringLiteral("700") : QStringLiteral("500")));
    return l;
}

// Writes a rate with up to six decimals and always a point, whatever the locale: 12 gives "12" and
// 0.5 gives "0.5". A value that rounds to zero gives "0".
QString formatRate(double v)
{
    return stripZeros(QString::number(v, 'f', 6), QLatin1Char('.'));
}

RateSpinBox::RateSpinBox(QWidget* parent)
    : QDoubleSpinBox(parent)
{
    setDecimals(6);
    // The minimum is one unit of the sixth decimal, so the box cannot hold zero or a negative
    // rate.
    setRange(0.000001, 1000000000.0);
    setValue(1);
}

QString RateSpinBox::textFromValue(double value) const
{
    const QLocale loc = locale();
    QString text = loc.toString(value, 'f', decimals());
    // Group separators go unless the box is set to show them. In an English locale 1234.5 is first
    // "1,234.500000", then "1234.500000", and ends as "1234.5".
    if (!isGroupSeparatorShown())
        text.remove(loc.groupSeparator());
    // The locale's own decimal mark is passed on, so "2,500000" is shortened to "2,5" where a
    // comma is used.
    return stripZeros(text, loc.decimalPoint().at(0));
}

} // namespace MasterDataKit
