/*
 * Exercises the LedgerKit widget helpers on bare widgets, without a database or a real page. The
 * helpers hand back widgets that have no parent, so the tests hold them in unique_ptr, while a
 * plain QObject plays the page whose lifetime ends the invoice click. Each slot builds its own
 * widgets and shares no state with the others, so the order they run in does not matter. Expected
 * texts and sizes are written out literally, so a change of style or caption in the kit has to be
 * followed here.
 */
#include "support/testmain.h"

#include "pages/parties/ledgerkit.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QHeaderView>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>

#include <memory>

namespace {

// The buttons of a cell, in the order the layout holds them.
QList<QPushButton*> cellButtons(QWidget* cell)
{
    // A spacer item has no widget, and qobject_cast turns that null into null, so the closing
    // stretch drops out of the list. The cell must already have a layout, since it is used without
    // a check.
    QList<QPushButton*> buttons;
    for (int i = 0; i < cell->layout()->count(); ++i) {
        if (auto* b = qobject_cast<QPushButton*>(cell->layout()->itemAt(i)->widget()))
            buttons << b;
    }
    return buttons;
}

} // namespace

class TstLedgerKit : public QObject
{
    Q_OBJECT

private slots:
    void actionCellHoldsWhatItIsGiven_data()
    {
        // The four rows pair both optional parts present and absent. An unset document id leaves
        // out the invoice button, a null button leaves out the second one, and with both the
        // invoice comes first.
        QTest::addColumn<bool>("withPrimary");
        QTest::addColumn<QString>("documentId");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("nothing") << false << QString() << QStringList();
        QTest::newRow("invoice only") << false << QStringLiteral("S-1") << QStringList({"🧾 Invoice"});
        QTest::newRow("button only") << true << QString() << QStringList({"Collect"});
        QTest::newRow("both") << true << QStringLiteral("S-1") << QStringList({"🧾 Invoice", "Collect"});
    }

    void actionCellHoldsWhatItIsGiven()
    {
        QFETCH(bool, withPrimary);
        QFETCH(QString, documentId);
        QFETCH(QStringList, captions);
        QObject page;
        // The page is declared before the cell and so is destroyed after it. The new button
        // belongs to the cell once it sits in the cell's layout, so freeing the cell frees it too.
        std::unique_ptr<QWidget> cell(LedgerKit::makeActionCell(
            withPrimary ? new QPushButton(QStringLiteral("Collect")) : nullptr, documentId,
            QStringLiteral("Open this sale invoice (view / print)"), &page, [](const QString&) {}));
        QStringList shown;
        for (QPushButton* b : cellButtons(cell.get()))
            shown << b->text();
        QCOMPARE(shown, captions);
        // The stretch closes the row, so the buttons sit at the left.
        QVERIFY(cell->layout()->itemAt(cell->layout()->count() - 1)->spacerItem());
    }

    // The click opens the row's own document, whatever became of the caller's variable,
    // and nothing once the page is gone.
    void invoiceButtonOpensItsRowsDocument()
    {
        // Declared ahead of the cell because the callback writes to it by reference.
        QStringList opened;
        auto page = std::make_unique<QObject>();
        QString id = QStringLiteral("P-7");
        std::unique_ptr<QWidget> cell(LedgerKit::makeActionCell(
            nullptr, id, QStringLiteral("Open this purchase invoice (view / print)"), page.get(),
            [&opened](const QString& doc) { opened << doc; }));
        // Changed after the cell is built: a cell that kept a reference to the variable would
        // report P-8 instead of P-7.
        id = QStringLiteral("P-8");
        QPushButton* invoice = cellButtons(cell.get()).value(0);
        QVERIFY(invoice);
        QCOMPARE(invoice->toolTip(), QStringLiteral("Open this purchase invoice (view / print)"));
        invoice->click();
        QCOMPARE(opened, QStringList({"P-7"}));
        // The button outlives the page here. The second click must leave the list at one entry,
        // which shows that the callback is bound to the page and not to the button.
        page.reset();
        invoice->click();
        QCOMPARE(opened.size(), 1);
    }

    void tableKeepsItsActionColumn()
    {
        QTableWidget empty;
        // With no columns there is no last one to fix, yet the style sheet must still be applied.
        LedgerKit::styleTable(&empty, QStringLiteral("#0f766e"), 190);
        QCOMPARE(empty.columnCount(), 0);
        QVERIFY(empty.styleSheet().contains(QStringLiteral("background:#0f766e")));

        QTableWidget table(0, 10);
        // Ten columns make index 9 the last: it keeps the given 190 pixels while column 0
        // stretches.
        LedgerKit::styleTable(&table, QStringLiteral("#0f766e"), 190);
        QCOMPARE(table.horizontalHeader()->sectionResizeMode(9), QHeaderView::Fixed);
        QCOMPARE(table.columnWidth(9), 190);
        QCOMPARE(table.horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
        QCOMPARE(table.editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(table.selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(!table.verticalHeader()->isVisible());
    }

    void buttonsAndDateFields()
    {
        std::unique_ptr<QPushButton> format(LedgerKit::makeFmtBtn(QStringLiteral("Format 1")));
        std::unique_ptr<QPushButton> preset(LedgerKit::makePresetBtn(QStringLiteral("This Month")));
        QVERIFY(format->isCheckable() && !format->isChecked() && preset->isCheckable());
        QCOMPARE(format->minimumHeight(), 34);
        QCOMPARE(preset->minimumHeight(), 30);
        QVERIFY(format->styleSheet().startsWith(QStringLiteral("QPushButton { background:#fff; color:#334155;")));

        QDateEdit date(QDate(2024, 3, 5));
        LedgerKit::styleDateEdit(&date);
        // The expected text is built with the default locale too, so the month name agrees
        // whatever language the machine uses.
        QCOMPARE(date.text(), QLocale().toString(QDate(2024, 3, 5), QStringLiteral("dd MMM yyyy")));
        QVERIFY(date.calendarPopup());
        // Made when the box is first pressed, set up then.
        QVERIFY(!date.findChild<QCalendarWidget*>());
        QTest::mousePress(&date, Qt::LeftButton, {}, QPoint(2, 2));
        QCalendarWidget* calendar = date.findChild<QCalendarWidget*>();
        QVERIFY(calendar);
        QCOMPARE(calendar->firstDayOfWeek(), Qt::Saturday);
        QCOMPARE(calendar->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
        QVERIFY(calendar->isGridVisible());
    }

    // A wheel turn over the tab bar keeps the tab; other events pass.
    void wheelOverTheTabsKeepsTheTab()
    {
        QTabWidget tabs;
        tabs.addTab(new QWidget, QStringLiteral("Ledger"));
        tabs.addTab(new QWidget, QStringLiteral("Documents"));
        // The tab widget is the filter's parent and deletes it.
        tabs.tabBar()->installEventFilter(new LedgerKit::WheelBlocker(&tabs));
        tabs.resize(400, 300);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        const QPointF at(tabs.tabBar()->tabRect(0).center());
        // One notch down. From tab 0 a bar that took the wheel could only move on to tab 1, so an
        // unchanged index means the event was swallowed.
        QWheelEvent wheel(at, tabs.tabBar()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(tabs.tabBar(), &wheel);
        QCOMPARE(tabs.currentIndex(), 0);
        // The click travels through the same filter and must still switch the tab.
        QTest::mouseClick(tabs.tabBar(), Qt::LeftButton, {}, tabs.tabBar()->tabRect(1).center());
        QCOMPARE(tabs.currentIndex(), 1);
    }
};

ORVANE_TEST_MAIN(TstLedgerKit)
#include "tst_ledgerkit.moc"
