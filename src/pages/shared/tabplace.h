#pragma once

#include <QStackedWidget>
#include <QTabWidget>

// Where a tab widget keeps its pages: a tab's page made here is already where addTab puts
// it, so it and its widgets are styled once as they are made, where a page made apart is
// styled again when it is moved in.
inline QWidget* tabPlace(QTabWidget* tabs)
{
    return tabs ? tabs->findChild<QStackedWidget*>(QStringLiteral("qt_tabwidget_stackedwidget"),
                                                    Qt::FindDirectChildrenOnly)
                : nullptr;
}
