#include "restaurant/restaurantfixture.h"
#include "support/testmain.h"

#include "restaurant/restaurantsettingspanel.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>

// The floor and table editor of the restaurant settings: what the user answers is stored
// through the service, refusals are shown, and the lists follow.

namespace {

using namespace RestaurantFixture;

QPushButton* button(QWidget& panel, const char* name)
{
    return panel.findChild<QPushButton*>(QLatin1String(name));
}

QTableWidget* grid(QWidget& panel, const char* name)
{
    return panel.findChild<QTableWidget*>(QLatin1String(name));
}

void selectRow(QTableWidget* table, const QString& text)
{
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0)->text() == text) {
            table->setCurrentCell(r, 0);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no row %1").arg(text)));
}

} // namespace

class TstRestaurantSettingsPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(rstSetUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init() { QVERIFY(rstReset()); }

    void floorsAreEdited()
    {
        Dialogs::ScriptedHandler dialogs;
        Restaurant::RestaurantSettingsPanel panel;
        panel.reload();
        QCOMPARE(grid(panel, "rstFloors")->rowCount(), 2);

        dialogs.answerText(QStringLiteral("Roof"));
        dialogs.answerNumber(3);
        button(panel, "rstAddFloor")->click();
        QCOMPARE(grid(panel, "rstFloors")->rowCount(), 3);

        dialogs.answerText(QStringLiteral("roof"));
        dialogs.answerNumber(4);
        button(panel, "rstAddFloor")->click();
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        QCOMPARE(dialogs.last().text, QStringLiteral("A floor named \"roof\" already exists."));

        selectRow(grid(panel, "rstFloors"), QStringLiteral("Roof"));
        dialogs.answerText(QStringLiteral("Roof Top"));
        dialogs.answerNumber(3);
        button(panel, "rstEditFloor")->click();
        QCOMPARE(rows(QStringLiteral("rst_floors"), QStringLiteral("name='Roof Top' AND active=1")), 1);

        selectRow(grid(panel, "rstFloors"), QStringLiteral("Roof Top"));
        dialogs.answerButton(QMessageBox::Yes);
        button(panel, "rstDeleteFloor")->click();
        QCOMPARE(grid(panel, "rstFloors")->rowCount(), 2);
    }

    void tablesAreEdited()
    {
        Dialogs::ScriptedHandler dialogs;
        Restaurant::RestaurantSettingsPanel panel;
        panel.reload();
        auto* filter = panel.findChild<QComboBox*>(QStringLiteral("rstFloorFilter"));
        filter->setCurrentIndex(filter->findText(QStringLiteral("First Floor")));
        QCOMPARE(grid(panel, "rstTables")->rowCount(), 2);

        // Many at once, numbered on past the names the floor has.
        dialogs.answerText(QStringLiteral("R"));
        dialogs.answerNumber(3);
        dialogs.answerNumber(6);
        button(panel, "rstAddManyTables")->click();
        dialogs.answerText(QStringLiteral("R"));
        dialogs.answerNumber(2);
        dialogs.answerNumber(2);
        button(panel, "rstAddManyTables")->click();
        QCOMPARE(grid(panel, "rstTables")->rowCount(), 7);
        QCOMPARE(rows(QStringLiteral("rst_tables"), QStringLiteral("floor_id=2 AND name='R5' AND seats=2")), 1);

        // No seats is refused by the service and said so.
        selectRow(grid(panel, "rstTables"), QStringLiteral("R1"));
        dialogs.answerText(QStringLiteral("R1"));
        dialogs.answerNumber(0);
        button(panel, "rstEditTable")->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Seats must be at least 1."));
        selectRow(grid(panel, "rstTables"), QStringLiteral("R1"));
        dialogs.answerText(QStringLiteral("Window"));
        dialogs.answerNumber(2);
        button(panel, "rstEditTable")->click();
        QCOMPARE(rows(QStringLiteral("rst_tables"), QStringLiteral("floor_id=2 AND name='Window' AND seats=2")), 1);

        // A table with a running order stays.
        const int dish = menuItem(QStringLiteral("Tea"), 20);
        QString err;
        QVERIFY(rst().placeOrder({{QStringLiteral("table_id"), 7}}, {orderLine(dish, 1, 20)}, &err) > 0);
        selectRow(grid(panel, "rstTables"), QStringLiteral("VIP-1"));
        dialogs.answerButton(QMessageBox::Yes);
        button(panel, "rstDeleteTable")->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("This table has running orders. Complete or cancel them first."));
        QCOMPARE(grid(panel, "rstTables")->rowCount(), 7);
        selectRow(grid(panel, "rstTables"), QStringLiteral("VIP-2"));
        dialogs.answerButton(QMessageBox::Yes);
        button(panel, "rstDeleteTable")->click();
        QCOMPARE(grid(panel, "rstTables")->rowCount(), 6);
    }
};

ORVANE_TEST_MAIN(TstRestaurantSettingsPanel)
#include "tst_restaurantsettingspanel.moc"
