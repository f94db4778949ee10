// How the lists share out their width: amounts, numbers and dates whole, names shortened in
// the middle with their whole text as a tool tip, and a "nothing found" row that widens no
// column.

#include "support/testmain.h"
#include "ui/columnfit.h"

#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemDelegate>
#include <QStyleOptionViewItem>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolTip>
#include <QtTest>

namespace {

const QString kLongName = QStringLiteral("Rahim Electronics and Mobile Accessories Wholesale Store, Dhaka");

// A narrow purchase list: number, supplier, total, action.
void fillList(QTableWidget& table, const QStringList& totals)
{
    table.setColumnCount(4);
    table.setHorizontalHeaderLabels({QStringLiteral("PO #"), QStringLiteral("Supplier"), QStringLiteral("Total"),
                                     QStringLiteral("Action")});
    table.setRowCount(int(totals.size()));
    for (int r = 0; r < totals.size(); ++r) {
        table.setItem(r, 0, new QTableWidgetItem(QStringLiteral("D-PO-%1").arg(r + 1, 5, 10, QLatin1Char('0'))));
        table.setItem(r, 1, new QTableWidgetItem(kLongName));
        table.setItem(r, 2, new QTableWidgetItem(totals.at(r)));
    }
    table.setColumnWidth(3, 90);
}

int textWidth(const QTableWidget& table, int row, int column)
{
    return table.fontMetrics().horizontalAdvance(table.item(row, column)->text());
}

// The tool tip the view shows over a cell (the last one shown).
QString tipOver(QTableWidget& table, int row, int column)
{
    const QRect cell = table.visualRect(table.model()->index(row, column));
    QHelpEvent event(QEvent::ToolTip, cell.center(), table.viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(table.viewport(), &event);
    return QToolTip::text();
}

// Whether the cell's text is shortened as the view draws it.
bool shortened(QTableWidget& table, int row, int column)
{
    QStyleOptionViewItem option;
    option.initFrom(table.viewport());
    option.widget = &table;
    option.font = table.font();
    option.fontMetrics = table.fontMetrics();
    option.rect = table.visualRect(table.model()->index(row, column));
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = table.item(row, column)->text();
    return ColumnFit::ElidedTextTips::isShortened(option, option.text);
}

// A list that counts how often its columns' contents are measured.
class CountingTable : public QTableWidget
{
public:
    mutable QHash<int, int> measured;
    int sizeHintForColumn(int column) const override
    {
        ++measured[column];
        return QTableWidget::sizeHintForColumn(column);
    }
};

} // namespace

class TstColumnFit : public QObject
{
    Q_OBJECT

private slots:
    // Whatever the amounts, their column is wide enough for the widest; the name takes the
    // rest and is shortened in the middle.
    void amountsWholeNamesShortened_data()
    {
        QTest::addColumn<QStringList>("totals");
        QTest::newRow("small") << QStringList{QStringLiteral("৳ 50.00")};
        QTest::newRow("large") << QStringList{QStringLiteral("৳ 50.00"), QStringLiteral("৳ 33,000,000.00")};
    }
    void amountsWholeNamesShortened()
    {
        QFETCH(QStringList, totals);
        QTableWidget table;
        table.resize(420, 300);
        fillList(table, totals);
        ColumnFit::fit(&table, {0, 2}, {3});
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QHeaderView* header = table.horizontalHeader();
        QCOMPARE(header->sectionResizeMode(1), QHeaderView::Stretch);
        QCOMPARE(header->sectionResizeMode(3), QHeaderView::Interactive); // left as it was
        QCOMPARE(table.columnWidth(3), 90);
        for (int r = 0; r < table.rowCount(); ++r) {
            QVERIFY2(table.columnWidth(2) > textWidth(table, r, 2), qPrintable(table.item(r, 2)->text()));
            QVERIFY(table.columnWidth(0) > textWidth(table, r, 0));
        }
        QVERIFY(table.columnWidth(1) < textWidth(table, 0, 1));
        QCOMPARE(table.textElideMode(), Qt::ElideMiddle);
        QVERIFY(!table.wordWrap());
    }

    // A list a few pixels too narrow for its figures whole and its name at its usual least:
    // the name gives way below it (its caption whole), the figures stay whole and the list
    // does not scroll sideways, whether or not its figures may be shortened when even that
    // is not enough.
    void nameGivesWayBeforeTheListScrolls_data()
    {
        QTest::addColumn<bool>("shortenWhole");
        QTest::newRow("figures may be shortened") << true;
        QTest::newRow("figures kept whole") << false;
    }
    void nameGivesWayBeforeTheListScrolls()
    {
        QFETCH(bool, shortenWhole);
        QTableWidget table(1, 3);
        table.setHorizontalHeaderLabels({QStringLiteral("Customer"), QStringLiteral("Invoice No."), QStringLiteral("Due Amount")});
        table.setItem(0, 0, new QTableWidgetItem(kLongName));
        table.setItem(0, 1, new QTableWidgetItem(QStringLiteral("D-INV-00002")));
        table.setItem(0, 2, new QTableWidgetItem(QStringLiteral("৳ 987,654,321.00")));
        table.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table.resize(200, 200);
        ColumnFit::Columns columns;
        columns.whole = {1, 2};
        columns.shortenWhole = shortenWhole;
        ColumnFit::fit(&table, columns);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QHeaderView* header = table.horizontalHeader();
        // Just short of room for the figures and 120 pixels of the name.
        const int figures = std::max(header->sectionSizeHint(1), static_cast<const QAbstractItemView&>(table).sizeHintForColumn(1))
                            + std::max(header->sectionSizeHint(2), static_cast<const QAbstractItemView&>(table).sizeHintForColumn(2));
        const int frame = table.width() - table.viewport()->width();
        table.resize(figures + 120 + frame - 3, 200);
        QTRY_COMPARE(table.viewport()->width(), figures + 117);
        QTRY_VERIFY(table.columnWidth(0) + table.columnWidth(1) + table.columnWidth(2) <= table.viewport()->width());
        QVERIFY(table.columnWidth(2) >= static_cast<const QAbstractItemView&>(table).sizeHintForColumn(2));
        QVERIFY(table.columnWidth(1) >= static_cast<const QAbstractItemView&>(table).sizeHintForColumn(1));
        QVERIFY(table.columnWidth(0) >= header->sectionSizeHint(0));
        QCOMPARE(table.horizontalScrollBar()->maximum(), 0);
    }

    // A header has no tool tip for the rest of its caption: where equal shares would cut a
    // name's caption, every name keeps its caption whole and the rest is shared out.
    void nameCaptionsKeptWhole()
    {
        QTableWidget table(1, 4);
        table.setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Payment Method of the Sale"),
                                         QStringLiteral("Note"), QStringLiteral("Action")});
        for (int c = 0; c < 3; ++c)
            table.setItem(0, c, new QTableWidgetItem(QStringLiteral("x")));
        table.resize(460, 300);
        ColumnFit::fit(&table, {0}, {3});
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QHeaderView* header = table.horizontalHeader();
        QTRY_VERIFY(table.columnWidth(1) >= header->sectionSizeHint(1));
        QVERIFY(table.columnWidth(2) >= header->sectionSizeHint(2));
        // Wide enough for equal shares, the names stretch again.
        table.resize(1200, 300);
        QTRY_COMPARE(header->sectionResizeMode(1), QHeaderView::Stretch);
    }

    // The whole name shows as a tool tip only where it was shortened; a cell's own tool tip
    // is left alone.
    void tipsForShortenedText()
    {
        QTableWidget table;
        table.resize(420, 300);
        fillList(table, {QStringLiteral("৳ 1.00"), QStringLiteral("৳ 2.00")});
        table.item(1, 1)->setToolTip(QStringLiteral("Own tip"));
        ColumnFit::fit(&table, {0, 2}, {3});
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QCOMPARE(tipOver(table, 1, 1), QStringLiteral("Own tip"));
        QVERIFY(shortened(table, 0, 1));
        QCOMPARE(tipOver(table, 0, 1), kLongName);
        QVERIFY(!shortened(table, 0, 2));
        QVERIFY(!shortened(table, 0, 0));
    }

    // The spanning "nothing found" row does not widen the first column.
    void emptyRowWidensNothing()
    {
        QTableWidget table;
        table.resize(420, 300);
        fillList(table, {});
        ColumnFit::fit(&table, {0, 2}, {3});
        table.setRowCount(1);
        table.setItem(0, 0, new QTableWidgetItem(QStringLiteral("No purchases found for this long search text")));
        table.setSpan(0, 0, 1, 4);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QVERIFY(table.columnWidth(0) < table.fontMetrics().horizontalAdvance(table.item(0, 0)->text()));
    }

    // A table too narrow for its columns keeps its buttons in view without scrolling:
    // optional columns hide first, then the action column comes to the front; widened
    // again, everything is back in its place.
    void actionColumnStaysInView_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("phoneShown");
        QTest::addColumn<int>("actionPlace");
        QTest::newRow("room for all") << 1100 << true << 5;
        QTest::newRow("phone gives way") << 640 << false << 5;
        QTest::newRow("buttons first") << 360 << false << 0;
    }
    void actionColumnStaysInView()
    {
        QFETCH(int, width);
        QFETCH(bool, phoneShown);
        QFETCH(int, actionPlace);
        QTableWidget table;
        table.setColumnCount(6);
        table.setHorizontalHeaderLabels({QStringLiteral("Contract"), QStringLiteral("Customer"), QStringLiteral("Phone"),
                                         QStringLiteral("Sale Total"), QStringLiteral("Outstanding"),
                                         QStringLiteral("Action")});
        table.setRowCount(3);
        for (int r = 0; r < 3; ++r) {
            table.setItem(r, 0, new QTableWidgetItem(QStringLiteral("INST-2026-%1").arg(r + 1, 5, 10, QLatin1Char('0'))));
            table.setItem(r, 1, new QTableWidgetItem(kLongName));
            table.setItem(r, 2, new QTableWidgetItem(QStringLiteral("01711-223344")));
            table.setItem(r, 3, new QTableWidgetItem(QStringLiteral("৳ 1,250,000.00")));
            table.setItem(r, 4, new QTableWidgetItem(QStringLiteral("৳ 975,500.00")));
        }
        table.setColumnWidth(5, 200);
        ColumnFit::Columns columns;
        columns.whole = {0, 2, 3, 4};
        columns.action = 5;
        columns.optional = {2};
        ColumnFit::fit(&table, columns);
        table.resize(width, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        ColumnFit::refit(&table);
        QHeaderView* header = table.horizontalHeader();
        QCOMPARE(!table.isColumnHidden(2), phoneShown);
        QCOMPARE(header->visualIndex(5), actionPlace);
        const QRect buttons = table.visualRect(table.model()->index(0, 5));
        QVERIFY2(buttons.left() >= 0 && buttons.right() < table.viewport()->width() + 1,
                 qPrintable(QStringLiteral("action at %1..%2 of %3").arg(buttons.left()).arg(buttons.right())
                                .arg(table.viewport()->width())));
        if (width >= 1100) {
            for (int c : {0, 3, 4})
                QVERIFY2(table.columnWidth(c) > textWidth(table, 0, c), qPrintable(table.item(0, c)->text()));
        }
        // Back to a wide window: the columns return.
        table.resize(1200, 300);
        ColumnFit::refit(&table);
        QVERIFY(!table.isColumnHidden(2));
        QCOMPARE(header->visualIndex(5), 5);
    }

    // A list that asked for its whole columns to stay whole scrolls sideways when narrow,
    // but with its buttons at the front, in view.
    void wholeColumnsKeptButtonsInFront()
    {
        QTableWidget table;
        fillList(table, {QStringLiteral("৳ 33,000,000.00")});
        table.setColumnWidth(3, 160);
        ColumnFit::fit(&table, {0, 2}, {3});
        table.resize(260, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        ColumnFit::refit(&table);
        QCOMPARE(table.horizontalHeader()->visualIndex(3), 0);
        QVERIFY(table.columnWidth(2) > textWidth(table, 0, 2));
        QVERIFY(table.columnWidth(0) > textWidth(table, 0, 0));
        const QRect buttons = table.visualRect(table.model()->index(0, 3));
        QVERIFY(buttons.left() >= 0 && buttons.right() < table.viewport()->width());
    }

    // The amounts are sized from the rows shown: a reload with a wider figure widens them.
    void refitsWhenRowsChange()
    {
        QTableWidget table;
        table.resize(700, 300);
        fillList(table, {QStringLiteral("৳ 5.00")});
        ColumnFit::Columns columns;
        columns.whole = {0, 2};
        columns.action = 3;
        ColumnFit::fit(&table, columns);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        const int before = table.columnWidth(2);
        table.item(0, 2)->setText(QStringLiteral("৳ 33,000,000,000.00"));
        QTRY_VERIFY(table.columnWidth(2) > textWidth(table, 0, 2));
        QVERIFY(table.columnWidth(2) > before);
    }

    // A list resized several times in one turn of the event loop (as on its first show)
    // measures its rows once; a resize in a later turn, or a changed row, measures them
    // again. Narrow, so that only the fitting measures the amounts (the header does not).
    void rowsMeasuredOncePerTurn()
    {
        QWidget host;
        host.resize(600, 300);
        auto* table = new CountingTable;
        table->setParent(&host);
        table->resize(220, 200);
        fillList(*table, {QStringLiteral("৳ 5.00"), QStringLiteral("৳ 33,000,000.00")});
        ColumnFit::Columns columns;
        columns.whole = {0, 2};
        columns.action = 3;
        ColumnFit::fit(table, columns);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        ColumnFit::refit(table);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(2), QHeaderView::Interactive);
        QTest::qWait(0);

        table->measured.clear();
        for (int width : {230, 240, 250})
            table->resize(width, 200);
        QCOMPARE(table->measured.value(0), 1);
        QCOMPARE(table->measured.value(2), 1);
        QTest::qWait(0);
        table->resize(260, 200);
        QCOMPARE(table->measured.value(2), 2);

        table->item(1, 2)->setText(QStringLiteral("৳ 33,000,000,000.00"));
        QTRY_COMPARE(table->measured.value(2), 3);

        // Hidden and shown again (the page left and come back to), the rows are measured once
        // for the fit, not again by the header.
        table->resize(500, 200);
        QTest::qWait(0);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(2), QHeaderView::Fixed);
        table->measured.clear();
        table->hide();
        table->show();
        QCOMPARE(table->measured.value(0), 1);
        QCOMPARE(table->measured.value(2), 1);
        QVERIFY(table->columnWidth(2) > table->fontMetrics().horizontalAdvance(table->item(1, 2)->text()));
    }

    // A long list is measured over the rows in view and their neighbours: a wide amount in
    // view widens its column, one far down the list is not measured.
    void longListMeasuredNearTheView()
    {
        QTableWidget table;
        table.resize(500, 200);
        QStringList totals(300, QStringLiteral("৳ 5.00"));
        totals[299] = QStringLiteral("৳ 33,000,000,000.00");
        fillList(table, totals);
        ColumnFit::fit(&table, {0, 2}, {3});
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        ColumnFit::refit(&table);
        QVERIFY(table.columnWidth(2) < textWidth(table, 299, 2));
        QVERIFY(table.columnWidth(2) > textWidth(table, 0, 2));
        table.item(1, 2)->setText(totals.at(299));
        QTRY_VERIFY(table.columnWidth(2) > textWidth(table, 1, 2));
    }

    // A list that draws its own cells keeps its painter.
    void ownDelegateKept()
    {
        QTableWidget table;
        fillList(table, {QStringLiteral("৳ 1.00")});
        auto* own = new QItemDelegate(&table);
        table.setItemDelegate(own);
        ColumnFit::fit(&table, {0, 2});
        QCOMPARE(table.itemDelegate(), own);
    }
};

ORVANE_TEST_MAIN(TstColumnFit)
#include "tst_columnfit.moc"
