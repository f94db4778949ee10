#pragma once

// Reading the paged register pages (suppliers, devices, technicians) from a test: a label
// by object name, a button by caption and an entry of a row's "Actions  ▾" menu (a button
// in the cell, or a painted column's menu).

#include "pages/shared/paintedcells.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

namespace RegisterPageCheck {

inline QString labelText(const QWidget& root, const char* name)
{
    auto* label = root.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

inline QPushButton* button(const QWidget& root, const QString& caption)
{
    for (QPushButton* b : root.findChildren<QPushButton*>()) {
        if (b->text() == caption)
            return b;
    }
    return nullptr;
}

// The entry of the row's menu: the button's in the cell, or the one a painted actions
// column makes as it opens.
inline QAction* rowAction(const QTableWidget* table, int row, int column, const QString& text)
{
    QMenu* menu = nullptr;
    if (const auto* painted = PaintedCells::RowActions::of(table, column))
        menu = painted->menuFor(row);
    else if (auto* actions = table ? qobject_cast<QPushButton*>(table->cellWidget(row, column)) : nullptr)
        menu = actions->menu();
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// Every widget the table holds (its scroll bars, header and viewport among them): a list
// whose rows are painted holds as many with a page of rows as with one.
inline qsizetype widgetsIn(const QTableWidget* table)
{
    return table ? table->findChildren<QWidget*>().size() : 0;
}

} // namespace RegisterPageCheck
