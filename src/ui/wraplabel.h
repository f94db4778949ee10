#pragma once

#include <QLabel>

// A word-wrapped label that remembers the heights its layouts asked it for. QLabel lays its
// whole text out again for every heightForWidth() (a rich text twice: at the asked width and
// back at its own), and while a page is first shown its layouts ask each wrapped label for
// the same few widths many times over: tens of milliseconds of a first show on a page of
// wrapped notes. The heights are kept until the text, its format, the wrapping, the font,
// the style or the margins change.
class WrapLabel : public QLabel
{
public:
    explicit WrapLabel(QWidget* parent = nullptr);
    explicit WrapLabel(const QString& text, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void forget() const;

    struct Height
    {
        int width;
        int height;
    };
    // What the kept heights were measured for.
    mutable QString m_text;
    mutable Qt::TextFormat m_format = Qt::AutoText;
    mutable bool m_wrap = false;
    mutable int m_margin = 0;
    mutable int m_indent = -1;
    // The last few widths asked for, newest first: a layout asks for one or two.
    mutable Height m_heights[4] = {};
    mutable int m_count = 0;
};
