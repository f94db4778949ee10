/*
 * Dresses input fields and builds cards, labels and header chips from inline style sheets. Frame
 * rules are bound to an object name and field rules to the widget's class name, so a border given
 * to one does not spread to the widgets inside it. Labels set a transparent background and no
 * border of their own, which lets them sit on a card of any colour.
 */
#include "pages/sales/salesstyle.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace SalesStyle {

// Must be given the finished widget, because the sheet is chosen from its runtime type and
// replaces any sheet set on it before. A null pointer is ignored.
void styleField(QWidget* w)
{
    if (!w)
        return;
    // Matches the sheet: 34 px of content plus a 1 px border above and below makes 36.
    w->setFixedHeight(36);
    // The class name becomes the selector, so a QComboBox gets rules starting with "QComboBox {".
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    QString css = QStringLiteral(
                      "%1 { background:#FFFFFF; border:1px solid #D1D5DB; border-radius:8px; padding:0 10px;"
                      " font-size:13px; color:#111827; min-height:34px; max-height:34px; }"
                      "%1:focus { border:1px solid #2563EB; }"
                      "%1:disabled { background:#F1F5F9; color:#94A3B8; }")
                      .arg(cls);
    if (qobject_cast<QLineEdit*>(w))
        css += QStringLiteral("%1:read-only { background:#F1F5F9; color:#64748B; }").arg(cls);
    auto* spin = qobject_cast<QAbstractSpinBox*>(w);
    // A QDateEdit is also a QAbstractSpinBox, but it is left out here and keeps its buttons.
    if (spin && !qobject_cast<QDateEdit*>(w)) {
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        css += QStringLiteral("%1::up-button, %1::down-button { border:none; width:0px; height:0px; }").arg(cls);
    }
    w->setStyleSheet(css);
}

// The name serves as object name and as "#name" selector, so it has to be a valid style sheet
// identifier.
QFrame* makeCard(const QString& name, const QString& border)
{
    auto* card = new QFrame;
    card->setObjectName(name);
    card->setStyleSheet(
        QStringLiteral("QFrame#%1 { background:#FFFFFF; border:1px solid %2; border-radius:12px; }").arg(name, border));
    return card;
}

QLabel* sectionTitle(const QString& text, const QString& color)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(
        QStringLiteral("color:%1; font-size:14px; font-weight:700; background:transparent; border:none;").arg(color));
    return label;
}

QLabel* fieldLabel(const QString& t, bool req)
{
    // The label is rich text for the sake of the red star, so the caption is escaped first: "A &
    // B" becomes "A &amp; B" and is shown as typed.
    QString html = t.toHtmlEscaped();
    if (req)
        html += QStringLiteral(" <span style='color:#dc3545'>*</span>");
    auto* label = new QLabel(html);
    label->setTextFormat(Qt::RichText);
    label->setStyleSheet(
        QStringLiteral("color:#374151; font-size:12px; font-weight:600; background:transparent; border:none;"));
    return label;
}

// Hands the value label back through valueOut so the caller can replace the dash later. The chip
// owns that label, so the pointer is good for as long as the chip lives; null is accepted when it
// is not needed.
QFrame* headerChip(const QString& icon, const QString& label, QLabel** valueOut)
{
    auto* chip = new QFrame;
    chip->setObjectName(QStringLiteral("hdrChip"));
    chip->setStyleSheet(QStringLiteral(
        "QFrame#hdrChip { background:#F8FBFF; border:1px solid #D7E6FB; border-radius:10px; }"));
    auto* lay = new QHBoxLayout(chip);
    lay->setContentsMargins(10, 5, 14, 5);
    lay->setSpacing(8);
    auto* iconLabel = new QLabel(icon);
    iconLabel->setStyleSheet(QStringLiteral("color:#2563EB; font-size:16px; background:transparent; border:none;"));
    lay->addWidget(iconLabel);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* caption = new QLabel(label);
    caption->setTextFormat(Qt::PlainText);
    caption->setStyleSheet(
        QStringLiteral("color:#64748B; font-size:10px; font-weight:600; background:transparent; border:none;"));
    auto* value = new QLabel(QStringLiteral("—"));
    value->setTextFormat(Qt::PlainText);
    value->setStyleSheet(
        QStringLiteral("color:#1E3A8A; font-size:13px; font-weight:700; background:transparent; border:none;"));
    column->addWidget(caption);
    column->addWidget(value);
    lay->addLayout(column);
    if (valueOut)
        *valueOut = value;
    return chip;
}


} // namespace SalesStyle
