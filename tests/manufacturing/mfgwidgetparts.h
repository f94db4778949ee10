#pragma once

// Reaching the named widgets of a manufacturing dialog the dialog seam hands a test.

#include "pages/manufacturing/manufacturingwidget.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTableWidget>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QMenu>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <memory>

namespace MfgUi {

// The fields (line edits, combo and spin boxes, labels) that changed parent while the
// filter was installed.
class ParentChanges : public QObject
{
public:
    QList<QPointer<QObject>> fields;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ParentChange
            && (qobject_cast<QLineEdit*>(watched) || qobject_cast<QComboBox*>(watched)
                || qobject_cast<QAbstractSpinBox*>(watched) || qobject_cast<QLabel*>(watched))
            && !fields.contains(watched))
            fields.append(watched);
        return QObject::eventFilter(watched, event);
    }
};

// The fields the filter saw move that now belong to `dialog`, as "name/Class".
inline QStringList movedInto(const ParentChanges& moves, QWidget* dialog)
{
    QStringList out;
    for (const QPointer<QObject>& field : moves.fields) {
        if (field && dialog->isAncestorOf(qobject_cast<QWidget*>(field.data())))
            out << field->objectName() + QLatin1Char('/') + QLatin1String(field->metaObject()->className());
    }
    return out;
}

template <typename T>
T* part(QObject* parent, const QString& name)
{
    T* found = parent->findChild<T*>(name);
    if (!found)
        qWarning() << "no widget" << name;
    return found;
}

template <typename T>
T* part(QObject* parent, const char* name)
{
    return part<T>(parent, QLatin1String(name));
}

inline void click(QObject* parent, const char* name)
{
    if (auto* button = part<QPushButton>(parent, name))
        button->click();
}

// A cell's text, "<none>" for a cell that is not there.
inline QString cellText(QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table ? table->item(row, column) : nullptr;
    return item ? item->text() : QStringLiteral("<none>");
}

// Adds a material line through a dialog's entry bar, the material named as typed.
inline void addThroughBar(QObject* dlg, const QString& typed, double qty, double price)
{
    part<QComboBox>(dlg, "barMaterial")->setEditText(typed);
    part<QDoubleSpinBox>(dlg, "barQty")->setValue(qty);
    part<QDoubleSpinBox>(dlg, "barPrice")->setValue(price);
    click(dlg, "barAdd");
}

// The entries of the page's row menu for list row `row`.
inline QStringList menuTexts(ManufacturingWidget& page, int row)
{
    QStringList texts;
    const std::unique_ptr<QMenu> menu(page.buildRowMenu(row, &page));
    if (menu) {
        for (const QAction* a : menu->actions())
            texts << a->text();
    }
    return texts;
}

} // namespace MfgUi
