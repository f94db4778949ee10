// The return pages' kit: field, cell and button looks, the quantity stepper's bounds, and
// finding a control inside a table cell.

#include "support/testmain.h"

#include "pages/shared/returnkit.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace ReturnKit;

// The looks are checked as pieces of the style sheet text, so even a changed space or a colour in
// other letter case fails a test.
class ReturnKitTest : public QObject
{
    Q_OBJECT

private slots:
    // A style sheet height leaves out the border, hence 34 in the sheet for a field 36 high and 30
    // for a cell 32 high.
    void fieldLooks()
    {
        QLineEdit readOnly;
        readOnly.setReadOnly(true);
        fixField(&readOnly, false);
        QCOMPARE(readOnly.height(), 36);
        QVERIFY(readOnly.styleSheet().contains(
            QStringLiteral("QLineEdit:read-only { background:#F1F5F9; color:#64748B; }")));
        QVERIFY(readOnly.styleSheet().contains(QStringLiteral("min-height:34px; max-height:34px;")));

        QComboBox editable;
        editable.setEditable(true);
        fixField(&editable, true);
        QVERIFY(!editable.styleSheet().contains(QStringLiteral("read-only")));
        QVERIFY(editable.styleSheet().contains(QStringLiteral("padding:0px 26px 0px 10px")));

        QDateEdit date;
        fixField(&date, true);
        // The date field keeps its arrows and gets no rule for them, while the number cell further
        // down loses its buttons altogether.
        QVERIFY(!date.styleSheet().contains(QStringLiteral("::up-button")));
        QCOMPARE(date.buttonSymbols(), QAbstractSpinBox::UpDownArrows);

        UiStyle::ZeroAwareDoubleSpinBox cell(nullptr);
        fixCell(&cell, false);
        QCOMPARE(cell.height(), 32);
        QCOMPARE(cell.buttonSymbols(), QAbstractSpinBox::NoButtons);
        // A type selector also matches subclasses, so the base class name is enough for the
        // zero-aware spin box.
        QVERIFY(cell.styleSheet().startsWith(QStringLiteral("QDoubleSpinBox {")));
        QVERIFY(cell.styleSheet().contains(QStringLiteral("font-size:12px")));
        // Checked as well as the 12px, since a second font size later in the sheet would override
        // the first.
        QVERIFY(!cell.styleSheet().contains(QStringLiteral("font-size:13px")));
        QVERIFY(cell.styleSheet().contains(QStringLiteral("min-height:30px")));
    }

    void buttonColoursFollowTheName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("background");
        QTest::newRow("primary") << "btnPrimary" << "#2563eb";
        QTest::newRow("success") << "btnSuccess" << "#16a34a";
        QTest::newRow("other") << "btnSecondary" << "#ffffff";
        QTest::newRow("unnamed") << "" << "#ffffff";
    }

    void buttonColoursFollowTheName()
    {
        QFETCH(QString, name);
        QFETCH(QString, background);
        QPushButton b;
        // The name has to be set before fixButton, which picks the colours from it during the
        // call.
        b.setObjectName(name);
        fixButton(&b, 0);
        QVERIFY(b.styleSheet().startsWith(QStringLiteral("QPushButton { background:%1;").arg(background)));
        QCOMPARE(b.height(), 34);
        // A width of 0 sets no minimum; the second call on the same button then raises it to 120.
        QCOMPARE(b.minimumWidth(), 0);
        fixButton(&b, 120);
        QCOMPARE(b.minimumWidth(), 120);
    }

    void stepperStaysInRange_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<bool>("plus");
        QTest::addColumn<double>("expected");
        QTest::newRow("plus at the top") << 5.0 << true << 5.0;
        QTest::newRow("minus at zero") << 0.0 << false << 0.0;
        QTest::newRow("minus a whole unit") << 2.5 << false << 1.5;
        QTest::newRow("plus a whole unit") << 2.5 << true << 3.5;
    }

    // The buttons move by a whole unit and stop at the ends of the range: 2.5 becomes 1.5 or 3.5,
    // while 5 + 1 stays at 5 and 0 - 1 at 0.
    void stepperStaysInRange()
    {
        QFETCH(double, start);
        QFETCH(bool, plus);
        QFETCH(double, expected);
        auto* spin = new QDoubleSpinBox;
        spin->setDecimals(3);
        // Deliberately tiny: if the buttons used the spin box's own step, 2.5 would become 2.501
        // instead of 3.5.
        spin->setSingleStep(0.001);
        spin->setRange(0, 5);
        spin->setValue(start);
        QTableWidget table(1, 2);
        // The table takes ownership of the cell widget and so of the spin box inside it; nothing
        // is deleted by hand.
        table.setCellWidget(0, 0, qtyCell(spin));
        const QList<QPushButton*> buttons = table.cellWidget(0, 0)->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 2);
        // The label is the real minus sign U+2212, not a hyphen. Minus comes first, which the
        // choice of button below relies on.
        QCOMPARE(buttons.at(0)->text(), QStringLiteral("\u2212"));
        (plus ? buttons.at(1) : buttons.at(0))->click();
        QCOMPARE(spin->value(), expected);
        QCOMPARE(cellChild<QDoubleSpinBox>(&table, 0, 0), spin);
    }

    // The first cell has an item but no widget, the second a widget without a combo box; both give
    // null. In the third the combo box is found through its wrapper.
    void cellChildFindsOnlyWhatIsThere()
    {
        QTableWidget table(1, 3);
        table.setItem(0, 0, makeItem(QStringLiteral("text"), Qt::AlignCenter));
        table.setCellWidget(0, 1, qtyCell(new QDoubleSpinBox));
        auto* combo = new QComboBox;
        table.setCellWidget(0, 2, cellWrap(combo));
        QCOMPARE(cellChild<QDoubleSpinBox>(&table, 0, 0), nullptr);
        QCOMPARE(cellChild<QComboBox>(&table, 0, 1), nullptr);
        QCOMPARE(cellChild<QComboBox>(&table, 0, 2), combo);
        QCOMPARE(table.item(0, 0)->textAlignment(), int(Qt::AlignCenter));
    }

    void reasons()
    {
        // The namespace is written out because the test slot of the same name hides the function.
        QCOMPARE(ReturnKit::reasons().size(), 6);
        QCOMPARE(ReturnKit::reasons().first(), QStringLiteral("Damaged Product"));
        QCOMPARE(ReturnKit::reasons().last(), QStringLiteral("Other"));
    }
};

ORVANE_TEST_MAIN(ReturnKitTest)
#include "tst_returnkit.moc"
