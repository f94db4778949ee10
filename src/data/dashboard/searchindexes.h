#pragma once

// Trigram indexes over the texts the opening page's search looks in for products, serial
// numbers, job sheets and devices, kept in step by triggers, so a search of three
// characters or more reads the rows that contain it instead of every row.

#include <QSqlDatabase>

namespace DashboardSearch {

// Makes the four indexes where they are missing, and the product search's others
// (ItemSearchIndex, some after the window shows); false when one of the four could not be
// made (the search then scans that kind). Run by the schema set-up.
bool ensureIndexes(QSqlDatabase& db);

} // namespace DashboardSearch
