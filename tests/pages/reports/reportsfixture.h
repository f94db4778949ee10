#pragma once

// Shared set-up of the Reports page tests: the opening page's fixture (two branches, the
// main one current, an admin signed in, sales and job sheets emptied) plus a way to pick a
// report in the tree by its key and to read the page's state.

#include "../dashboard/dashboardfixture.h"
#include "pages/reports/reportswidget.h"

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace ReportsFixture {

using namespace DashboardFixture;

inline QTreeWidgetItem* reportItem(QTreeWidget* tree, const QString& key)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == key)
            return *it;
    return nullptr;
}

inline void setMode(const QString& mode)
{
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', ?)"), {mode});
}

inline void setWarehouses(bool on)
{
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled', ?)"),
         {on ? QStringLiteral("1") : QStringLiteral("0")});
}

} // namespace ReportsFixture
