#include "ui/figurelabel.h"

#include <QFontMetrics>

#include <algorithm>

FigureLabel::FigureLabel(int fullPixelSize, int smallestPixelSize, QWidget* parent)
    : QLabel(parent)
    , m_full(std::max(1, fullPixelSize))
    , m_smallest(std::clamp(smallestPixelSize, 1, std::max(1, fullPixelSize)))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    QFont f = font();
    f.setPixelSize(m_full);
    f.setWeight(QFont::Bold);
    setFont(f);
}

void FigureLabel::fit()
{
    if (m_fitting)
        return;
    const QString shown = text().section(QLatin1Char('\n'), 0, 0);
    const int room = contentsRect().width() - 2 * margin() - 2 * std::max(0, indent());
    QFont f = font();
    int size = m_full;
    for (; size > m_smallest; --size) {
        f.setPixelSize(size);
        if (QFontMetrics(f).horizontalAdvance(shown) <= room)
            break;
    }
    f.setPixelSize(size);
    const bool cut = QFontMetrics(f).horizontalAdvance(shown) > room;
    m_fitting = true;
    if (size != font().pixelSize())
        setFont(f);
    // A tool tip of the caller's own is left alone.
    if (cut && (toolTip().isEmpty() || m_ownTip)) {
        setToolTip(shown);
        m_ownTip = true;
    } else if (!cut && m_ownTip) {
        setToolTip(QString());
        m_ownTip = false;
    }
    m_fitting = false;
}

QSize FigureLabel::sizeHint() const
{
    // As tall as the full-size type, as wide as the floor needs for a short figure: the
    // card's width comes from its row, never from its figure.
    QFont f = font();
    f.setPixelSize(m_full);
    const QFontMetrics full(f);
    f.setPixelSize(m_smallest);
    const QMargins m = contentsMargins();
    const int width = QFontMetrics(f).horizontalAdvance(QStringLiteral("0,000.00")) + 2 * margin() + m.left() + m.right();
    return {width, full.height() + 2 * margin() + m.top() + m.bottom()};
}

QSize FigureLabel::minimumSizeHint() const
{
    return sizeHint();
}

void FigureLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void FigureLabel::paintEvent(QPaintEvent* event)
{
    // The text may have changed since the last resize.
    fit();
    QLabel::paintEvent(event);
}
