#pragma once

// Reading the paged register pages (suppliers, devices, technicians) from a test: a label
// by object name, a button by caption and an entry of a row's "Actions  ▾" menu.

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

inline QAction* rowAction(const QTableWidget* table, int row, int column, const QString& text)
{
    auto* actions = table ? qobject_cast<QPushButton*>(table->cellWidget(row, column)) : nullptr;
    if (!actions || !actions->menu())
        return nullptr;
    for (QAction* a : actions->menu()->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace RegisterPageCheck
