/*
 * Shares a table's spare width among chosen columns in proportion to their minimum widths. keep()
 * records the columns on the table as a dynamic property and, the first time, hooks up the
 * viewport's resize and show events and the header's section resizes. Each of these leads to
 * refit(), which reads the property back and sets the widths. All state lives on the table itself,
 * so nothing has to be cleaned up separately.
 */
#include "pages/shared/namecolumnroom.h"

#include <QEvent>
#include <QHeaderView>
#include <QPointer>
#include <QTableWidget>
#include <QVariant>

#include <algorithm>

namespace {

const char kNameColumnsProperty[] = "nameColumnRoom";

QList<QPair<int, int>> keptColumns(const QTableWidget* table)
{
    // The pairs are stored flat as column, minimum, column, minimum, so the loop steps by two and
    // ignores an unpaired last value. A table without the property gives an empty list.
    QList<QPair<int, int>> columns;
    const QVariantList stored = table->property(kNameColumnsProperty).toList();
    for (int i = 0; i + 1 < stored.size(); i += 2)
        columns.append({stored.at(i).toInt(), stored.at(i + 1).toInt()});
    return columns;
}

// Resizes and shows of the view, on the table so it goes with it.
class NameColumnRoomWatch : public QObject
{
public:
    explicit NameColumnRoomWatch(QTableWidget* table) : QObject(table), m_table(table) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_table && watched == m_table->viewport()
            && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            NameColumnRoom::refit(m_table);
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QTableWidget> m_table;
};

} // namespace

namespace NameColumnRoom {

void refit(QTableWidget* table)
{
    // setColumnWidth() below makes the header emit sectionResized, which calls refit() again. The
    // busy property stops that recursion.
    if (!table || table->property("nameColumnRoomBusy").toBool())
        return;
    const QList<QPair<int, int>> columns = keptColumns(table);
    int others = 0;
    int minima = 0;
    for (int c = 0; c < table->columnCount(); ++c) {
        const auto kept = std::find_if(columns.cbegin(), columns.cend(), [c](const auto& p) { return p.first == c; });
        if (kept != columns.cend()) {
            if (!table->isColumnHidden(c))
                minima += kept->second;
        } else if (!table->isColumnHidden(c)) {
            others += table->columnWidth(c);
        }
    }
    // With a viewport of 900, other columns taking 500 and minima of 160 and 80, the room is 400
    // and the shares are 266 and 133. At a viewport of 600 the room stays at 240, so each column
    // gets its minimum.
    const int room = std::max(minima, table->viewport()->width() - others);
    table->setProperty("nameColumnRoomBusy", true);
    for (const auto& [column, minimum] : columns) {
        // Hidden columns added nothing to the minima, so they get no share. A sum of zero would be
        // a division by zero below.
        if (table->isColumnHidden(column) || minima <= 0)
            continue;
        table->setColumnWidth(column, std::max(minimum, room * minimum / minima));
    }
    table->setProperty("nameColumnRoomBusy", false);
}

void keep(QTableWidget* table, const QList<QPair<int, int>>& columns)
{
    if (!table)
        return;
    QVariantList stored;
    for (const auto& [column, minimum] : columns) {
        stored << column << minimum;
        // Interactive mode lets setColumnWidth() decide the width; a stretching or content-sized
        // section is sized by the header instead.
        table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Interactive);
    }
    // This must be read before the property is written. A later call replaces the columns but adds
    // no second filter or connection.
    const bool first = !table->property(kNameColumnsProperty).isValid();
    table->setProperty(kNameColumnsProperty, stored);
    if (first) {
        table->viewport()->installEventFilter(new NameColumnRoomWatch(table));
        // Another column sized to its contents changes what the names may have.
        QObject::connect(table->horizontalHeader(), &QHeaderView::sectionResized, table,
                         [table](int, int, int) { refit(table); });
    }
    refit(table);
}

} // namespace NameColumnRoom
