#pragma once

// The Reports page's entry of a report key, for the benchmarks that click through the page.

#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace Bench {

inline QTreeWidgetItem* reportItem(QTreeWidget* tree, const QString& key)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == key)
            return *it;
    return nullptr;
}

} // namespace Bench
