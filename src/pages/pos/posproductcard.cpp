/*
 * Paints a product card by hand from its stored content. layoutFor computes the rectangles from
 * the card size and font alone, and paintEvent fills them. Both take their fonts from cardFont
 * with matching sizes and weights, so a change in one has to be made in the other, or the text may
 * no longer fit its rectangle.
 */
#include "pages/pos/posproductcard.h"

#include "ui/uistyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace {

// Up to two lines of `text` within `width`, the second elided.
QStringList twoLines(const QString& text, const QFont& font, int width)
{
    QStringList lines;
    // The layout finds where the first line breaks; everything after that point is elided into a
    // second one. Trimming drops the blank at the break.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (!first.isValid()) {
        layout.endLayout();
        return lines;
    }
    first.setLineWidth(width);
    lines << text.mid(first.textStart(), first.textLength()).trimmed();
    const int rest = first.textStart() + first.textLength();
    layout.endLayout();
    if (rest < text.size())
        lines << QFontMetrics(font).elidedText(text.mid(rest).trimmed(), Qt::ElideRight, width);
    return lines;
}

} // namespace

PosProductCard::PosProductCard(const Content& content, QWidget* parent)
    : QFrame(parent)
    , m_content(content)
{
    setToolTip(content.name);
}

PosProductCard::~PosProductCard() = default;

namespace {

// Replaces only size and weight, so the family follows the widget's font; pixel sizes match the
// layout's fixed pixel distances.
QFont cardFont(const QFont& base, int pixels, QFont::Weight weight)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

} // namespace

// Worked example for a card of 180 x 220: the picture starts at x 20, the button row at y 184 (220
// - 8 - 28), and the badge row is 132 wide (180 - 16 - 28 - 4).
PosProductCard::Layout PosProductCard::layoutFor(const QSize& size, const QFont& base)
{
    constexpr int kMargin = 8;
    constexpr int kButton = 28;
    Layout l;
    l.image = QRect((size.width() - 140) / 2, kMargin, 140, 78);
    const int textWidth = size.width() - 2 * kMargin;
    const QFontMetrics badgeFm(cardFont(base, 10, QFont::DemiBold));
    const int badgeHeight = badgeFm.height() + 4;
    const int buttonTop = size.height() - kMargin - kButton;
    l.badgeRow = QRect(kMargin, buttonTop + (kButton - badgeHeight) / 2, size.width() - 2 * kMargin - kButton - 4,
                       badgeHeight);
    const int priceHeight = QFontMetrics(cardFont(base, 13, QFont::Bold)).height();
    // A badge taller than the button has its top above buttonTop, so the higher of the two tops
    // limits the price.
    l.price = QRect(kMargin, std::min(l.badgeRow.top(), buttonTop) - 2 - priceHeight, textWidth, priceHeight);
    const int catHeight = QFontMetrics(cardFont(base, 11, QFont::Normal)).height();
    l.category = QRect(kMargin, l.price.top() - catHeight, textWidth, catHeight);
    // QRect::bottom() is the last row inside the rectangle, here 8 + 78 - 1 = 85, so the name
    // starts at 90.
    const int nameTop = l.image.bottom() + 5;
    // On a card too short for all parts the name gives up its room, down to zero but not to a
    // negative height.
    l.name = QRect(kMargin, nameTop, textWidth, std::max(0, l.category.top() - 2 - nameTop));
    return l;
}

void PosProductCard::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    const UiStyle::Colors c = UiStyle::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const Layout l = layoutFor(size(), font());

    // Picture area: 140 x 78 at the top, centred.
    const QRect imageRect = l.image;
    QPainterPath area;
    area.addRoundedRect(imageRect, 8, 8);
    p.fillPath(area, QColor(c.surface2));
    if (!m_content.image.isNull()) {
        const QPixmap& img = m_content.image;
        // Drawn at its own size without clipping, so the picture has to arrive fitted to 140 x 78.
        p.drawPixmap(imageRect.x() + (imageRect.width() - img.width()) / 2,
                     imageRect.y() + (imageRect.height() - img.height()) / 2, img);
    } else if (m_content.letter) {
        p.setFont(cardFont(font(), 28, QFont::Bold));
        p.setPen(QColor(c.primary));
        p.drawText(imageRect, Qt::AlignCenter,
                   m_content.name.isEmpty() ? QStringLiteral("?") : m_content.name.left(1).toUpper());
    }

    // The name: two lines where they fit, else one, centred in their room.
    const QFont nameFont = cardFont(font(), 12, QFont::DemiBold);
    p.setFont(nameFont);
    p.setPen(QColor(c.text));
    const QFontMetrics nameFm(nameFont);
    QStringList lines = twoLines(m_content.name, nameFont, l.name.width());
    // The single line is elided anew from the full name, because the first of the two lines ends
    // without an ellipsis. With 15-pixel lines, for example, a room of 28 is too low for the 30
    // needed.
    if (lines.size() > 1 && 2 * nameFm.height() > l.name.height())
        lines = {nameFm.elidedText(m_content.name, Qt::ElideRight, l.name.width())};
    int y = l.name.top() + std::max(0, (l.name.height() - int(lines.size()) * nameFm.height()) / 2);
    for (const QString& line : std::as_const(lines)) {
        p.drawText(QRect(l.name.left(), y, l.name.width(), nameFm.height()), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += nameFm.height();
    }

    const QFont catFont = cardFont(font(), 11, QFont::Normal);
    p.setFont(catFont);
    p.setPen(QColor(c.textMuted));
    p.drawText(l.category, Qt::AlignHCenter | Qt::AlignVCenter,
               QFontMetrics(catFont).elidedText(m_content.category, Qt::ElideRight, l.category.width()));

    p.setFont(cardFont(font(), 13, QFont::Bold));
    p.setPen(QColor(c.text));
    p.drawText(l.price, Qt::AlignHCenter | Qt::AlignVCenter, m_content.price);

    // Stock badge at the bottom left, beside the cart button.
    const QFont badgeFont = cardFont(font(), 10, QFont::DemiBold);
    p.setFont(badgeFont);
    const QFontMetrics badgeFm(badgeFont);
    // The whole figure always shows: the short form where the long one would be cut.
    const int room = l.badgeRow.width() - 12;
    // The 12 left out of room is added back around the text below, so the pill stays inside its
    // row. In a row of 132, a stock text wider than 120 gives way to the short form.
    const QString& text = badgeFm.horizontalAdvance(m_content.stock) > room && !m_content.stockShort.isEmpty()
        ? m_content.stockShort
        : m_content.stock;
    const QString badge = badgeFm.elidedText(text, Qt::ElideRight, room);
    const QRect badgeRect(l.badgeRow.left(), l.badgeRow.top(), badgeFm.horizontalAdvance(badge) + 12,
                          l.badgeRow.height());
    QPainterPath pill;
    pill.addRoundedRect(badgeRect, 6, 6);
    // Background and text colour are fixed pairs, not taken from UiStyle like the other colours
    // here.
    p.fillPath(pill, QColor(m_content.inStock ? QStringLiteral("#d1fae5") : QStringLiteral("#fee2e2")));
    p.setPen(QColor(m_content.inStock ? QStringLiteral("#065f46") : QStringLiteral("#991b1b")));
    p.drawText(badgeRect, Qt::AlignCenter, badge);
}
