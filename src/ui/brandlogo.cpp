#include "ui/brandlogo.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace BrandLogo {

namespace {

const QColor kNavy(0x0B, 0x2A, 0x66);
const QColor kIndigo(0x4f, 0x46, 0xe5);
const QColor kViolet(0x7c, 0x3a, 0xed);
const QColor kGreen(0x10, 0xb9, 0x81);

// The mark in a square of side `s` at (x, y).
void drawMark(QPainter& p, qreal x, qreal y, qreal s)
{
    QLinearGradient tile(QPointF(x, y), QPointF(x + s, y + s));
    tile.setColorAt(0, kIndigo);
    tile.setColorAt(1, kViolet);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(x, y, s, s), 0.24 * s, 0.24 * s);

    // The ring, open at the upper right where the bar rises out of it.
    const QRectF ring(x + 0.2 * s, y + 0.2 * s, 0.6 * s, 0.6 * s);
    p.setPen(QPen(Qt::white, 0.11 * s, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(ring, 70 * 16, 290 * 16);

    QPainterPath rise(QPointF(x + 0.36 * s, y + 0.6 * s));
    rise.lineTo(x + 0.48 * s, y + 0.47 * s);
    rise.lineTo(x + 0.57 * s, y + 0.55 * s);
    rise.lineTo(x + 0.78 * s, y + 0.3 * s);
    p.setPen(QPen(kGreen, 0.085 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(rise);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(x + 0.78 * s, y + 0.3 * s), 0.07 * s, 0.07 * s);
}

} // namespace

QPixmap pixmap(const QSize& logicalSize, qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSize logical = logicalSize.isValid() && !logicalSize.isEmpty() ? logicalSize : QSize(270, 90);
    QPixmap canvas(qRound(logical.width() * ratio), qRound(logical.height() * ratio));
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);

    // A 3:1 box centred in the canvas: the mark is its height, the word fills the rest.
    const qreal height = std::min<qreal>(logical.height(), logical.width() / 3.0);
    const qreal width = 3.0 * height;
    const qreal left = (logical.width() - width) / 2.0;
    const qreal top = (logical.height() - height) / 2.0;
    const qreal markSide = 0.8 * height;

    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawMark(p, left + 0.1 * height, top + 0.1 * height, markSide);

    QFont font;
    font.setWeight(QFont::Black);
    font.setLetterSpacing(QFont::PercentageSpacing, 104);
    font.setPixelSize(std::max(1, qRound(0.42 * height)));
    const QRectF textBox(left + 1.05 * height, top, width - 1.05 * height, height);
    // Shrink the word until it fits whatever font the machine falls back to.
    while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(QStringLiteral("ORVANE")) > textBox.width())
        font.setPixelSize(font.pixelSize() - 1);
    p.setFont(font);
    p.setPen(kNavy);
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ORVANE"));
    p.end();
    return canvas;
}

} // namespace BrandLogo
