#include "pages/pos/posproductcard.h"

#include "ui/uistyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

// Up to two lines of `text` within `width`, the second elided.
QStringList twoLines(const QString& text, const QFont& font, int width)
{
    QStringList lines;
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

void PosProductCard::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    const UiStyle::Colors c = UiStyle::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);

    // Picture area: 140 x 78 at the top, centred.
    const QRect imageRect((width() - 140) / 2, 8, 140, 78);
    QPainterPath area;
    area.addRoundedRect(imageRect, 8, 8);
    p.fillPath(area, QColor(c.surface2));
    if (!m_content.image.isNull()) {
        const QPixmap& img = m_content.image;
        p.drawPixmap(imageRect.x() + (imageRect.width() - img.width()) / 2,
                     imageRect.y() + (imageRect.height() - img.height()) / 2, img);
    } else if (m_content.letter) {
        QFont f = font();
        f.setPixelSize(28);
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(QColor(c.primary));
        p.drawText(imageRect, Qt::AlignCenter,
                   m_content.name.isEmpty() ? QStringLiteral("?") : m_content.name.left(1).toUpper());
    }

    const int textWidth = width() - 16;
    int y = imageRect.bottom() + 6;
    QFont nameFont = font();
    nameFont.setPixelSize(12);
    nameFont.setWeight(QFont::DemiBold);
    p.setFont(nameFont);
    p.setPen(QColor(c.text));
    const QFontMetrics nameFm(nameFont);
    for (const QString& line : twoLines(m_content.name, nameFont, textWidth)) {
        p.drawText(QRect(8, y, textWidth, nameFm.height()), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += nameFm.height();
    }
    y = std::max(y, imageRect.bottom() + 6 + 34) + 4;

    QFont catFont = font();
    catFont.setPixelSize(11);
    p.setFont(catFont);
    p.setPen(QColor(c.textMuted));
    const QFontMetrics catFm(catFont);
    p.drawText(QRect(8, y, textWidth, catFm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
               catFm.elidedText(m_content.category, Qt::ElideRight, textWidth));
    y += catFm.height() + 4;

    QFont priceFont = font();
    priceFont.setPixelSize(13);
    priceFont.setWeight(QFont::Bold);
    p.setFont(priceFont);
    p.setPen(QColor(c.text));
    const QFontMetrics priceFm(priceFont);
    p.drawText(QRect(8, y, textWidth, priceFm.height()), Qt::AlignHCenter | Qt::AlignVCenter, m_content.price);

    // Stock badge at the bottom left, beside the cart button.
    QFont badgeFont = font();
    badgeFont.setPixelSize(10);
    badgeFont.setWeight(QFont::DemiBold);
    p.setFont(badgeFont);
    const QFontMetrics badgeFm(badgeFont);
    const QString badge = badgeFm.elidedText(m_content.stock, Qt::ElideRight, width() - 16 - 28 - 12);
    const QRect badgeRect(8, height() - 8 - 28 + (28 - (badgeFm.height() + 4)) / 2,
                          badgeFm.horizontalAdvance(badge) + 12, badgeFm.height() + 4);
    QPainterPath pill;
    pill.addRoundedRect(badgeRect, 6, 6);
    p.fillPath(pill, QColor(m_content.inStock ? QStringLiteral("#d1fae5") : QStringLiteral("#fee2e2")));
    p.setPen(QColor(m_content.inStock ? QStringLiteral("#065f46") : QStringLiteral("#991b1b")));
    p.drawText(badgeRect, Qt::AlignCenter, badge);
}
