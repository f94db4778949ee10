#pragma once

#include <QEvent>
#include <QHeaderView>
#include <QObject>
#include <QTableWidget>

#include <algorithm>

// The purchase lines table's name column: whatever the other columns leave, never less than
// kPurchaseNameColumnMin. With the batch, expiry, free quantity and MRP columns shown on a
// narrow window the table scrolls sideways, its first column readable, rather than squeezing
// the name away.
namespace PurchaseLineColumns {

inline constexpr int kPurchaseNameColumnMin = 200;

inline void fitNameColumn(QTableWidget* table)
{
    if (!table)
        return;
    int others = 0;
    for (int c = 1; c < table->columnCount(); ++c) {
        if (!table->isColumnHidden(c))
            others += table->columnWidth(c);
    }
    table->setColumnWidth(0, std::max(kPurchaseNameColumnMin, table->viewport()->width() - others));
}

// Fits the name column whenever the table's view changes size.
class NameColumnFit : public QObject
{
public:
    explicit NameColumnFit(QTableWidget* table) : QObject(table), m_table(table)
    {
        table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
        table->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_table->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            fitNameColumn(m_table);
        return QObject::eventFilter(watched, event);
    }

private:
    QTableWidget* m_table;
};

} // namespace PurchaseLineColumns
