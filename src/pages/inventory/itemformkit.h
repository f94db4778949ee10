#pragma once

#include <QLayout>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "pages/shared/stockformkit.h"

class QColor;
class QDoubleSpinBox;
class QIcon;
class QPushButton;
class QWidget;

// The look of the products page and the product form: white 36-pixel fields with a blue
// focus border, semibold captions with a red asterisk on required fields, 38-pixel primary
// and secondary buttons, square glyph buttons, a "+" docked inside a field, the money spin
// box of the form and a layout that wraps its widgets into rows. Other screens keep their
// own kits. Every factory returns a new widget without a parent.
namespace ItemFormKit {

QIcon dotIcon(const QColor& c);
// Fields and buttons are the stock dialogs' (StockFormKit); these add what the products
// page needs on top.
using StockFormKit::styleField;
// The kit's caption above `control`; the group is named "formGroup_<label>" and its caption
// "formLabel" with the property "required", so the business-mode tailoring can find and
// rebuild it. A text box or any other control gets the form's height as well.
QWidget* createFormGroup(const QString& label, QWidget* control, bool required);
QPushButton* createIconButton(const QString& icon);
QDoubleSpinBox* createMoneySpinner();
QWidget* createFieldWithButton(QWidget* control, QPushButton* btn);
// "1 Year", or "Gold (1 Year)" when the warranty's name is not its duration label.
QString warrantyDisplay(const QVariantMap& w);

// Places its items left to right, 6 px apart, and starts a new row when the next item
// would pass the right edge. Items keep their size hint; hidden ones only add the gap.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    int doLayout(const QRect& rect, bool test) const;

    QList<QLayoutItem*> m_items;
};

} // namespace ItemFormKit
