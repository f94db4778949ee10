#pragma once

#include <QStringList>
#include <QTableWidget>
#include <QWidget>

class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidgetItem;
class QVBoxLayout;

// The compact look shared by the two return pages: 36 px fields, 32 px cell controls,
// 34 px buttons, white cards with a coloured border and a "−"/"+" quantity stepper.
// Every widget it makes has no parent; the caller places it.
namespace ReturnKit {

// The reasons a line can be returned for, in the order the lists show them.
const QStringList& reasons();

QString fieldCss(const QString& cls, int totalH, const QString& padding, bool lineEdit);
void fixField(QWidget* w, bool hasDropDown);
void fixCell(QWidget* w, bool hasDropDown);
void fixText(QPlainTextEdit* t, int height);
// Colours by object name: "btnPrimary" blue, "btnSuccess" green, anything else white.
void fixButton(QPushButton* b, int minWidth);
QPushButton* stepButton(const QString& text);
QFrame* makeCard(const QString& name, const QString& border);
QLabel* sectionTitle(const QString& text, const QString& color);
QVBoxLayout* labeled(const QString& text, QWidget* field);
QWidget* cellWrap(QWidget* w);
// A drop-down in a line's cell made wide enough that its longest entry reads whole, in
// English and in the window's Bangla alike, under the cell's own sheet (its padding and
// arrow leave the text less than the box's width).
void keepChoicesWhole(QComboBox* box);
// "−" spin "+": each button moves the value by exactly 1 within the spin box's range.
QWidget* qtyCell(QDoubleSpinBox* spin);
QTableWidgetItem* makeItem(const QString& text, Qt::Alignment a);

// The first T inside the widget of a table cell, or null.
template <typename T>
T* cellChild(QTableWidget* t, int row, int col)
{
    QWidget* w = t ? t->cellWidget(row, col) : nullptr;
    if (!w)
        return nullptr;
    if (auto* self = qobject_cast<T*>(w))
        return self;
    return w->findChild<T*>();
}

} // namespace ReturnKit
