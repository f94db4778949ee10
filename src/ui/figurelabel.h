#pragma once

#include <QLabel>

// A one-line figure (the amount of a summary card) drawn whole in whatever width its card
// is given: the type steps down from its full size towards a floor as the text grows, so a
// large shop's nine-digit totals stay readable on a 1280-wide window, in either language.
// It asks its layout for the room the figure takes at full size and makes do with the room
// it takes at the floor; only where a layout gives it less than that is the figure cut, and
// then it shows whole as a tool tip.
class FigureLabel : public QLabel
{
public:
    FigureLabel(int fullPixelSize, int smallestPixelSize, QWidget* parent = nullptr,
                QFont::Weight weight = QFont::Bold);

    // The size of type the figure is drawn in now.
    int shownPixelSize() const { return font().pixelSize(); }
    // Puts the type at the largest size that fits the figure in the label's room now.
    // Done by itself on every resize and before every paint; callers that read the
    // label's metrics straight after setText() may call it first.
    void fit();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int widthAt(int pixelSize) const;

    int m_full;
    int m_smallest;
    bool m_fitting = false;
    bool m_ownTip = false;
};
