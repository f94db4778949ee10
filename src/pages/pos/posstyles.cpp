/*
 * Supplies the sale page with style sheet strings, amount parsing, number texts and the look of
 * the category buttons, as free functions that keep nothing but fixed tables between calls. One
 * pattern decides both what parseAmount reads and what AmountValidator lets through, so the two
 * change together. The category texts take their icon through categoryPalette, which wraps the
 * index it is given.
 */
#include "pages/pos/posstyles.h"

#include "ui/styleimages.h"
#include "ui/uistyle.h"

#include <QPainter>
#include <QPen>
#include <QRegularExpression>

namespace PosStyles {

QString comboArrowPath()
{
    // Drawn at 24 by 24 but shown at 12 by 12 by comboCss, so the round-capped stroke keeps its
    // detail when scaled down.
    return StyleImages::imagePath(QStringLiteral("pos-combo-arrow"), QSize(24, 24), [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor(QStringLiteral("#64748b")), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF points[] = {QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)};
        p.drawPolyline(points, 3);
    });
}

QString popupCss(const QString& bg, const QString& border, const QString& text)
{
    return QStringLiteral("QAbstractItemView { background: %1; color: %3; border: 1px solid %2;  "
                          "selection-background-color: #dbeafe; selection-color: #0f172a; outline: 0; "
                          "}QAbstractItemView::item { min-height: 30px; padding: 2px 8px; color: %3; background: "
                          "transparent; }QAbstractItemView::item:hover { background: #eff6ff; color: #0f172a; "
                          "}QAbstractItemView::item:selected { background: #dbeafe; color: #0f172a; }")
        .arg(bg, border, text);
}

QString comboCss(const QString& bg, const QString& border, const QString& focus, const QString& text, int radius,
                 int fontPx)
{
    const QString path = comboArrowPath();
    // The four-argument arg() fills %1 to %4; each later arg() takes the lowest marker left, so
    // radius must come before fontPx to land in %5 and %6.
    QString css = QStringLiteral(
                      "QComboBox { background: %1; border: 1px solid %2; border-radius: %5px;  padding: 0 32px 0 "
                      "10px; font-size: %6px; color: %4; }"
                      "QComboBox:focus { border-color: %3; }"
                      "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;  width: "
                      "28px; border: none; background: transparent; }")
                      .arg(bg, border, focus, text)
                      .arg(radius)
                      .arg(fontPx);
    // A path is put in as it is; it never passes through arg(), where a "%" in a folder
    // name would be taken as a place marker.
    css += QStringLiteral("QComboBox::down-arrow { image: url(\"") + path
         + QStringLiteral("\"); width: 12px; height: 12px; }");
    // Here %2 is the text colour and %3 the border, the reverse of popupCss, and the arg() order
    // below follows that.
    css += QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3;  "
                          "selection-background-color: #dbeafe; selection-color: #0f172a; outline: 0; }"
                          "QComboBox QAbstractItemView::item { min-height: 30px; padding: 2px 8px; color: %2; }"
                          "QComboBox QAbstractItemView::item:hover { background: #eff6ff; color: #0f172a; }"
                          "QComboBox QAbstractItemView::item:selected { background: #dbeafe; color: #0f172a; }")
               .arg(bg, text, border);
    return css;
}

namespace {

// Digits in groups separated by "," (any grouping), an optional "." part.
const QRegularExpression& amountPattern()
{
    // "1,000.5", "12." and ".5" match; "-5", a lone "," and "1.5,0" do not, as a comma may stand
    // only after a first digit and before the point.
    static const QRegularExpression re(QStringLiteral("^[0-9][0-9,]*(\\.[0-9]*)?$|^\\.[0-9]+$"));
    return re;
}

} // namespace

double parseAmount(const QString& text, bool* ok)
{
    const QString trimmed = text.trimmed();
    bool good = amountPattern().match(trimmed).hasMatch();
    double v = 0.0;
    if (good) {
        QString plain = trimmed;
        plain.remove(QLatin1Char(','));
        v = plain.toDouble(&good);
    }
    if (ok)
        *ok = good;
    return good ? v : 0.0;
}

AmountValidator::AmountValidator(QObject* parent)
    : QValidator(parent)
{
}

QValidator::State AmountValidator::validate(QString& input, int&) const
{
    const QString t = input.trimmed();
    // Both are beginnings of a valid amount such as ".5"; Invalid would make the line edit refuse
    // the keystroke.
    if (t.isEmpty() || t == QLatin1String("."))
        return Intermediate;
    return amountPattern().match(t).hasMatch() ? Acceptable : Invalid;
}

int categoryPaletteRow(int buttonIndex)
{
    // In C++ the remainder of a negative number is negative, hence the second step: -1 gives -1,
    // then 8. Button 10 gives row 1. The 9 must equal the number of rows in categoryPalette.
    return ((buttonIndex % 9) + 9) % 9;
}

CategoryPalette categoryPalette(int row)
{
    static const CategoryPalette rows[] = {
        {"#dbeafe", "#1d4ed8", QString(QChar(0x229E))},
        {"#e0f2fe", "#0369a1", QString::fromUcs4(U"\U0001F4F1")},
        {"#d1fae5", "#047857", QString::fromUcs4(U"\U0001F4BB")},
        {"#f3e8ff", "#7c3aed", QString::fromUcs4(U"\U0001F3A7")},
        {"#ede9fe", "#6d28d9", QString::fromUcs4(U"\U0001F5A5")},
        {"#ffedd5", "#c2410c", QString::fromUcs4(U"\U0001F3E0")},
        {"#fef3c7", "#b45309", QString(3, QChar(0x2022))},
        {"#fce7f3", "#be185d", QString::fromUcs4(U"\U0001F4E6")},
        {"#e0e7ff", "#4338ca", QString::fromUcs4(U"\U0001F527")},
    };
    return rows[categoryPaletteRow(row)];
}

QString categoryButtonText(int row, const QString& title, int count)
{
    return categoryButtonText(row, title, QString::number(count));
}

QString categoryButtonText(int row, const QString& title, const QString& count)
{
    QString shown = title;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // The three-argument arg() replaces in one pass, so a title that contains "%3" is shown as
    // written.
    return QStringLiteral("%1  %2 (%3)").arg(categoryPalette(row).icon, shown, count);
}

int firstGridBatch(int cols)
{
    cols = std::max(1, cols);
    const int batch = std::max(60, 8 * cols);
    // Rounds up to whole rows: 7 columns give max(60, 56) = 60, then 9 rows, 63 cards; 8 columns
    // give 64.
    return ((batch + cols - 1) / cols) * cols;
}

QString trimmedNumber(double v, int decimals)
{
    QString s = QString::number(v, 'f', std::max(0, decimals));
    // Zeros are cut only behind a point, otherwise "100" would shrink to "1". With 3 decimals 2.5
    // goes "2.500" to "2.5", and 3 goes "3." to "3".
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    // A tiny negative such as -0.0001 rounds to "-0.000" and is trimmed to "-0".
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

QString cartQuantityText(double quantity, const QString& unit)
{
    // Three decimals: a dose of a syrup or a cut of cloth (0.335) reads as it is sold.
    const QString number = UiStyle::groceryBusinessMode() ? UiStyle::qty(quantity) : trimmedNumber(quantity, 3);
    const QString u = unit.trimmed();
    // The unit goes on a second line of the same text; a blank unit adds no line break.
    return u.isEmpty() ? number : number + QLatin1Char('\n') + u;
}

} // namespace PosStyles
