#pragma once

#include <QFrame>
#include <QPixmap>
#include <QRect>
#include <QString>

// One product card of the point-of-sale grid. The frame keeps its style sheet look
// (border, hover and highlight rules of "QFrame#productCard"); the picture or initial
// letter, name, category, price and stock badge are painted by the card itself, so that a
// card is one widget plus its cart button and a grid of them builds fast.
class PosProductCard : public QFrame
{
    Q_OBJECT

public:
    struct Content
    {
        QPixmap image;      // thumbnail, when the item has a loadable picture
        bool letter = true; // no picture file: show the initial letter
        QString name;
        QString category;
        QString price;
        QString stock;      // badge text
        QString stockShort; // the badge where `stock` does not fit: the quantity alone
        bool inStock = true;
    };

    explicit PosProductCard(const Content& content, QWidget* parent = nullptr);
    ~PosProductCard() override;

    const Content& content() const { return m_content; }

    // Where the card's parts go. Laid out from the bottom: the stock badge beside the cart
    // button, the price above it, the category above that, the name in what is left under
    // the picture; so a tall font never pushes the price under the badge.
    struct Layout
    {
        QRect image;
        QRect name; // room for the name's lines (one or two)
        QRect category;
        QRect price;
        QRect badgeRow; // the badge's height, from the left edge to the cart button
    };
    static Layout layoutFor(const QSize& size, const QFont& base);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Content m_content;
};
