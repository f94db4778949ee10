// The serial picker: which serials it lists (case rules, the document's own serials),
// ticking by scan and Enter, Select All under a filter, and the exact-count check.

#include "data/salefixture.h"
#include "pages/sales/serialpickdialog.h"
#include "support/testmain.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace SaleFixture;
using Dialogs::Kind;

namespace {

// Widgets are looked up by object name, so those names are part of what the tests rely on:
// renaming one in the dialog still compiles and only shows up when the tests run.
QTableWidget* tableOf(SerialPickDialog& d)
{
    return d.findChild<QTableWidget*>(QStringLiteral("serialTable"));
}

// Reads the serial from the item's user data rather than its visible text, and walks hidden rows
// too, so the result is the whole list in row order whatever the filter says.
QStringList listed(SerialPickDialog& d)
{
    QStringList out;
    QTableWidget* t = tableOf(d);
    for (int r = 0; r < t->rowCount(); ++r)
        out << t->item(r, 0)->data(Qt::UserRole).toString();
    return out;
}

QStringList shown(SerialPickDialog& d)
{
    QStringList out;
    QTableWidget* t = tableOf(d);
    for (int r = 0; r < t->rowCount(); ++r) {
        if (!t->isRowHidden(r))
            out << t->item(r, 0)->text();
    }
    return out;
}

// Hidden rows count as well, which lets a test see ticks that a filter is covering.
QStringList ticked(SerialPickDialog& d)
{
    QStringList out;
    QTableWidget* t = tableOf(d);
    for (int r = 0; r < t->rowCount(); ++r) {
        if (t->item(r, 0)->checkState() == Qt::Checked)
            out << t->item(r, 0)->text();
    }
    return out;
}

QPushButton* button(SerialPickDialog& d, const char* name)
{
    return d.findChild<QPushButton*>(QLatin1String(name));
}

// A missing label yields an empty string, so a comparison with expected text fails instead of
// crashing the run.
QString label(SerialPickDialog& d, const char* name)
{
    auto* l = d.findChild<QLabel*>(QLatin1String(name));
    return l ? l->text() : QString();
}

} // namespace

// The session is opened once for the whole run, while init() stocks the phone again before every
// test and every data row. Each test then builds its own dialog, so ticks and filters never carry
// over.
class SerialPickDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // The picker asks the role manager what the user may see, as every page does.
        resetAsAdmin(m_session);
        // One serial is lower case and two are upper case, and the tests below depend on both that
        // mix and this row order (0, 1, 2).
        m_phone = stockedItem(QStringLiteral("Phone"), 3,
                              {QStringLiteral("imei-a1"), QStringLiteral("IMEI-B2"), QStringLiteral("IMEI-C3")});
        QVERIFY(m_phone > 0);
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void caseRules_data()
    {
        QTest::addColumn<QStringList>("used");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing held elsewhere")
            << QStringList() << QStringList() << QStringList{"imei-a1", "IMEI-B2", "IMEI-C3"};
        // The callers pass the held serials upper-cased.
        QTest::newRow("lower-case stock serial held upper-cased")
            << QStringList{"IMEI-A1"} << QStringList() << QStringList{"IMEI-B2", "IMEI-C3"};
        // The stock serial is upper-cased before the lookup but the set is used as given: IMEI-A1
        // is not found in a set holding imei-a1, so the row stays listed.
        QTest::newRow("held set is not upper-cased by the dialog")
            << QStringList{"imei-a1"} << QStringList() << QStringList{"imei-a1", "IMEI-B2", "IMEI-C3"};
        // The document's own serial comes first in the spelling passed in, and the stock row
        // IMEI-B2 is dropped as the same serial, leaving three rows rather than four.
        QTest::newRow("own serial listed once, as passed in")
            << QStringList() << QStringList{"imei-b2"} << QStringList{"imei-b2", "imei-a1", "IMEI-C3"};
        // Being held elsewhere wins over being the document's own: imei-b2 upper-cases to IMEI-B2,
        // which is in the held set, so neither spelling is listed.
        QTest::newRow("own serial held by another line")
            << QStringList{"IMEI-B2"} << QStringList{"imei-b2"} << QStringList{"imei-a1", "IMEI-C3"};
    }
    void caseRules()
    {
        QFETCH(QStringList, used);
        QFETCH(QStringList, extra);
        QFETCH(QStringList, expected);
        SerialPickDialog d(m_phone, QStringLiteral("Phone"), QSet<QString>(used.begin(), used.end()), nullptr, extra);
        QCOMPARE(listed(d), expected);
        QCOMPARE(label(d, "serialAvailableChip"), QStringLiteral("%1 available").arg(expected.size()));
        // Own serials fill the first rows, so r indexes both lists. That holds while a data row
        // passes at most one extra; a held one ahead of a listed one would shift the rows.
        for (int r = 0; r < extra.size(); ++r) {
            if (!used.contains(extra.at(r).toUpper())) {
                QCOMPARE(tableOf(d)->item(r, 1)->text(), QStringLiteral("On this invoice"));
                QCOMPARE(tableOf(d)->item(r, 2)->text(), QStringLiteral("—"));
            }
        }
    }

    void preselectedTicksIgnoringCase()
    {
        // The preselected serial is given in lower case, and the tick lands on the stock row,
        // which keeps its own spelling.
        SerialPickDialog d(m_phone, QStringLiteral("Phone"), {}, nullptr, {}, {QStringLiteral("imei-c3")});
        QCOMPARE(ticked(d), QStringList{"IMEI-C3"});
        QCOMPARE(label(d, "serialCount"), QStringLiteral("Selected: 1"));
        QCOMPARE(button(d, "serialSelect")->text(), QStringLiteral("✔  Select 1 Serial"));
        tableOf(d)->item(0, 0)->setCheckState(Qt::Checked);
        QCOMPARE(button(d, "serialSelect")->text(), QStringLiteral("✔  Select 2 Serials"));
    }

    void enterTicksTheOneVisibleRow()
    {
        SerialPickDialog d(m_phone, QStringLiteral("Phone"), {});
        auto* search = d.findChild<QLineEdit*>(QStringLiteral("serialSearch"));
        // Blanks around the search text are ignored and case does not matter, so this matches all
        // three serials.
        search->setText(QStringLiteral("  imei  "));
        QCOMPARE(shown(d).size(), 3);
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(ticked(d).isEmpty()); // three rows visible: nothing happens
        QCOMPARE(search->text(), QStringLiteral("  imei  "));
        search->setText(QStringLiteral(" b2 "));
        QCOMPARE(shown(d), QStringList{"IMEI-B2"});
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(ticked(d), QStringList{"IMEI-B2"});
        // A successful Enter empties the search box, which brings every row back ready for the
        // next scan.
        QVERIFY(search->text().isEmpty());
        QCOMPARE(shown(d).size(), 3);
        QVERIFY(!d.isVisible() || d.result() != QDialog::Accepted); // still open
        // With no row matching, Enter ticks nothing and leaves the text in place.
        search->setText(QStringLiteral("zz"));
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(search->text(), QStringLiteral("zz"));
    }

    void selectAllUnderFilterAndClear()
    {
        SerialPickDialog d(m_phone, QStringLiteral("Phone"), {});
        auto* search = d.findChild<QLineEdit*>(QStringLiteral("serialSearch"));
        // Only IMEI-B2 passes this filter, so Select All must leave the two hidden rows unticked.
        search->setText(QStringLiteral("IMEI-B"));
        button(d, "serialSelectAll")->click();
        search->clear();
        QCOMPARE(ticked(d), QStringList{"IMEI-B2"});
        // This filter hides IMEI-B2, the one ticked row, so Clear has to reach beyond what is
        // visible.
        search->setText(QStringLiteral("C3"));
        button(d, "serialClear")->click();
        QVERIFY(ticked(d).isEmpty()); // hidden rows are unticked too
    }

    void exactCountIsRequired()
    {
        SerialPickDialog d(m_phone, QStringLiteral("Phone"), {}, nullptr, {}, {}, 2);
        // Records the message boxes raised by the clicks, so it has to exist before the first one.
        Dialogs::ScriptedHandler dialogs;
        for (int r = 0; r < 3; ++r)
            tableOf(d)->item(r, 0)->setCheckState(Qt::Checked);
        button(d, "serialSelect")->click();
        QCOMPARE(dialogs.count(Kind::Warning), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Select"));
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Quantity is 2, so exactly 2 serial(s) must be selected (currently 3)."));
        QCOMPARE(d.result(), int(QDialog::Rejected));
        // Three rows are ticked, yet the selection stays empty until the dialog is accepted.
        QVERIFY(d.selectedSerials().isEmpty());
        // Double-clicking a ticked row unticks it.
        emit tableOf(d)->cellDoubleClicked(1, 2);
        // Row 1 is IMEI-B2, so the count drops from 3 to the required 2 and the next click is
        // accepted with rows 0 and 2.
        QCOMPARE(label(d, "serialCount"), QStringLiteral("Selected: 2"));
        button(d, "serialSelect")->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.selectedSerials(), (QStringList{"imei-a1", "IMEI-C3"}));
    }

    void nothingTickedTakesHighlightedRows()
    {
        SerialPickDialog d(m_phone, QStringLiteral("Phone"), {});
        Dialogs::ScriptedHandler dialogs;
        button(d, "serialSelect")->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Please tick at least one serial."));
        QTableWidget* t = tableOf(d);
        // Highlighting is separate from ticking. The Select flag adds to the current selection, so
        // rows 2 and 0 both end up highlighted.
        t->selectionModel()->select(t->model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        t->selectionModel()->select(t->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        button(d, "serialSelect")->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // Size and membership are checked rather than a full list, leaving the order of
        // highlighted rows open.
        QCOMPARE(d.selectedSerials().size(), 2);
        QVERIFY(d.selectedSerials().contains(QStringLiteral("imei-a1")));
        QVERIFY(d.selectedSerials().contains(QStringLiteral("IMEI-C3")));
    }

    void emptyStockOnlyCancels()
    {
        // All three serials are held, the lower-case one through its upper-cased form, so no row
        // is left. The markup in the name must appear literally, hence the plain text format
        // checked below.
        SerialPickDialog d(m_phone, QStringLiteral("<b>Phone</b>"),
                           {QStringLiteral("IMEI-A1"), QStringLiteral("IMEI-B2"), QStringLiteral("IMEI-C3")});
        QCOMPARE(tableOf(d)->rowCount(), 0);
        QCOMPARE(label(d, "serialAvailableChip"), QStringLiteral("0 available"));
        QCOMPARE(label(d, "serialEmpty"), QStringLiteral("No available serials in stock."));
        QVERIFY(!button(d, "serialSelect")->isEnabled());
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("serialItemName"))->textFormat(), Qt::PlainText);
        button(d, "serialCancel")->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(d.selectedSerials().isEmpty());
    }

    // A unit's cost is shown to a role that may see what goods cost, never to a cashier.
    void costOnlyForWhoSeesPurchases_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("shown");
        QTest::newRow("cashier") << QStringLiteral("cashier") << false;
        QTest::newRow("waiter") << QStringLiteral("waiter") << false;
        QTest::newRow("purchase manager") << QStringLiteral("purchase_manager") << true;
        QTest::newRow("viewer") << QStringLiteral("viewer") << true;
    }
    void costOnlyForWhoSeesPurchases()
    {
        QFETCH(QString, role);
        QFETCH(bool, shown);
        // Replaces the admin set by init(), and comes before the dialog is built so that its rows
        // are filled under this role.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("staff-1"), role, dm().currentBranchId());
        SerialPickDialog d(m_phone, QStringLiteral("Phone"), {});
        QCOMPARE(tableOf(d)->rowCount(), 3);
        for (int r = 0; r < 3; ++r)
            QCOMPARE(tableOf(d)->item(r, 2)->text(), shown ? UiStyle::money(50) : QStringLiteral("—"));
    }

private:
    SaleSession m_session;
    int m_phone = 0;
};

// The Q_OBJECT class lives in a .cpp file, so its moc output has to be included after the class
// definition.
ORVANE_TEST_MAIN(SerialPickDialogTest)
#include "tst_serialpickdialog.moc"
