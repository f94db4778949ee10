/*
 * Answers repeated height questions from a short list of measured widths and asks QLabel only for
 * a new width. Changes of text or label settings are found by comparison in heightForWidth(), the
 * others through events, and both empty the list through forget().
 */
#include "ui/wraplabel.h"

#include <QEvent>

#include <algorithm>

WrapLabel::WrapLabel(QWidget* parent)
    : QLabel(parent)
{
    setWordWrap(true);
}

WrapLabel::WrapLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setWordWrap(true);
}

void WrapLabel::forget() const
{
    m_count = 0;
}

int WrapLabel::heightForWidth(int width) const
{
    // A picture or an empty label has no text to lay out.
    if (text().isEmpty())
        return QLabel::heightForWidth(width);
    if (m_text != text() || m_format != textFormat() || m_wrap != wordWrap() || m_margin != margin()
        || m_indent != indent()) {
        m_text = text();
        m_format = textFormat();
        m_wrap = wordWrap();
        m_margin = margin();
        m_indent = indent();
        forget();
    }
    for (int i = 0; i < m_count; ++i) {
        if (m_heights[i].width == width)
            return m_heights[i].height;
    }
    const int height = QLabel::heightForWidth(width);
    constexpr int kKept = int(sizeof(m_heights) / sizeof(m_heights[0]));
    // Moves the kept heights one place back, from the end because the ranges overlap. With all
    // four places taken, 0 to 2 go to 1 to 3 and the oldest is lost; with none taken, nothing
    // moves.
    std::move_backward(m_heights, m_heights + std::min(m_count, kKept - 1), m_heights + std::min(m_count + 1, kKept));
    m_heights[0] = {width, height};
    m_count = std::min(m_count + 1, kKept);
    return height;
}

void WrapLabel::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
        // Done before QLabel handles the change, so a height asked for meanwhile is measured anew.
        forget();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

bool WrapLabel::event(QEvent* event)
{
    // A style sheet's padding or a caller's margins change the room the text has.
    if (event->type() == QEvent::ContentsRectChange || event->type() == QEvent::Polish)
        forget();
    return QLabel::event(event);
}
