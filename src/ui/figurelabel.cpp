#include "ui/figurelabel.h"

#include <QFontMetrics>

#include <algorithm>

FigureLabel::FigureLabel(int fullPixelSize, int smallestPixelSize, QWidget* parent, QFont::Weight weight)
    : QLabel(parent)
    , m_full(std::max(1, fullPixelSize))
    , m_smallest(std::clamp(smallestPixelSize, 1, std::max(1, fullPixelSize)))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    QFont f = font();
    f.setPixelSize(m_full);
    f.setWeight(weight);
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

int FigureLabel::widthAt(int pixelSize) const
{
    QFont f = font();
    f.setPixelSize(pixelSize);
    const QMargins m = contentsMargins();
    return QFontMetrics(f).horizontalAdvance(text().section(QLatin1Char('\n'), 0, 0)) + 2 * margin()
        + 2 * std::max(0, indent()) + m.left() + m.right();
}

QSize FigureLabel::sizeHint() const
{
    // As tall as the full-size type whatever size it is drawn in, so a row of cards keeps
    // its height as their figures grow.
    QFont f = font();
    f.setPixelSize(m_full);
    const QMargins m = contentsMargins();
    return {widthAt(m_full), QFontMetrics(f).height() + 2 * margin() + m.top() + m.bottom()};
}

QSize FigureLabel::minimumSizeHint() const
{
    return {widthAt(m_smallest), sizeHint().height()};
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
