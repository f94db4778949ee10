#pragma once

#include <QList>
#include <QPair>

class QTableWidget;

// The name columns of an entry table (a product, a medicine, its serial or batch) share what
// the other columns leave, but never less than each one's minimum: with many figure and entry
// columns on a narrow window the table scrolls sideways, its names readable, rather than
// squeezing a name to "Na…mg". Kept as the view is resized and as the other columns change
// width (sized to their contents, shown or hidden).
namespace NameColumnRoom {

// `columns`: each name column with its least width, in the order they share the room.
void keep(QTableWidget* table, const QList<QPair<int, int>>& columns);

// Shares the room again now (after columns were shown or hidden).
void refit(QTableWidget* table);

} // namespace NameColumnRoom
