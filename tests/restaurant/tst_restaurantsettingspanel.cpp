#include "restaurant/restaurantfixture.h"
#include "support/testmain.h"

#include "restaurant/restaurantsettingspanel.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>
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

    // A fresh database shows the starter layout; the printing settings are six rows written
    // together, and a refused one leaves none of them and is reported, not confirmed.
    void starterLayoutAndSave()
    {
        Dialogs::ScriptedHandler dialogs;
        Restaurant::RestaurantSettingsPanel panel;
        panel.reload();
        QTableWidget* floors = grid(panel, "rstFloors");
        QCOMPARE(floors->rowCount(), 2);
        QCOMPARE(floors->item(0, 0)->text(), QStringLiteral("Main Floor"));
        QCOMPARE(floors->item(0, 2)->text(), QStringLiteral("6"));
        QCOMPARE(floors->item(1, 0)->text(), QStringLiteral("First Floor"));
        QCOMPARE(floors->item(1, 2)->text(), QStringLiteral("2"));
        QCOMPARE(grid(panel, "rstTables")->rowCount(), 8);

        const QString keys = QStringLiteral("key IN ('rst_token_print_mode','rst_token_printer','rst_token_show_items',"
                                            "'rst_invoice_print_mode','rst_invoice_printer','rst_enforce_seats')");
        QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE ") + keys));
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER rst_panel_refuse BEFORE INSERT ON settings "
                                    "WHEN NEW.key='rst_enforce_seats' BEGIN SELECT RAISE(ABORT,'disk says no'); END")));
        button(panel, "rstSaveSettings")->click();
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        QVERIFY(dialogs.last().text.contains(QStringLiteral("disk says no")));
        QCOMPARE(rows(QStringLiteral("settings"), keys), 0);

        QVERIFY(exec(QStringLiteral("DROP TRIGGER rst_panel_refuse")));
        button(panel, "rstSaveSettings")->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Restaurant settings saved."));
        QCOMPARE(rows(QStringLiteral("settings"), keys), 6);
    }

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

        // Many at once, numbered from the start; a name the floor has is skipped, and the
        // same names on another floor are no clash.
        auto addMany = [&](const QString& floorName, const QString& prefix, int start, int count, int seats) {
            dialogs.answerDialog([=](QDialog* d) {
                auto* floor = d->findChild<QComboBox*>(QStringLiteral("rstManyFloor"));
                floor->setCurrentIndex(floor->findText(floorName));
                d->findChild<QLineEdit*>(QStringLiteral("rstManyPrefix"))->setText(prefix);
                d->findChild<QSpinBox*>(QStringLiteral("rstManyStart"))->setValue(start);
                d->findChild<QSpinBox*>(QStringLiteral("rstManyCount"))->setValue(count);
                d->findChild<QSpinBox*>(QStringLiteral("rstManySeats"))->setValue(seats);
                return int(QDialog::Accepted);
            });
            button(panel, "rstAddManyTables")->click();
        };
        QVERIFY(exec(QStringLiteral("UPDATE rst_tables SET name='t3' WHERE name='VIP-1'")));
        addMany(QStringLiteral("First Floor"), QStringLiteral(" T "), 1, 10, 2);
        QCOMPARE(dialogs.last().title, QStringLiteral("Tables"));
        QCOMPARE(dialogs.last().text, QStringLiteral("9 table(s) added.\n1 skipped (name already exists on that floor)."));
        QCOMPARE(rows(QStringLiteral("rst_tables"), QStringLiteral("floor_id=2 AND active=1")), 11);
        QCOMPARE(rows(QStringLiteral("rst_tables"), QStringLiteral("floor_id=2 AND name='T10' AND seats=2 AND sort_order=18")), 1);
        QCOMPARE(grid(panel, "rstTables")->rowCount(), 11);
        addMany(QStringLiteral("First Floor"), QStringLiteral("R"), 5, 1, 2);
        QCOMPARE(dialogs.last().text, QStringLiteral("1 table(s) added."));
        QCOMPARE(rows(QStringLiteral("rst_tables"), QStringLiteral("floor_id=2 AND name='R5' AND seats=2")), 1);
        QVERIFY(exec(QStringLiteral("UPDATE rst_tables SET name='VIP-1' WHERE name='t3'")));
        QVERIFY(exec(QStringLiteral("DELETE FROM rst_tables WHERE floor_id=2 AND name LIKE 'T%'")));
        panel.reload();
        QCOMPARE(grid(panel, "rstTables")->rowCount(), 3);
        QVERIFY(exec(QStringLiteral("UPDATE rst_tables SET name='R1' WHERE name='R5'")));
        panel.reload();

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
        QCOMPARE(grid(panel, "rstTables")->rowCount(), 3);
        selectRow(grid(panel, "rstTables"), QStringLiteral("VIP-2"));
        dialogs.answerButton(QMessageBox::Yes);
        button(panel, "rstDeleteTable")->click();
        QCOMPARE(grid(panel, "rstTables")->rowCount(), 2);
    }
};

ORVANE_TEST_MAIN(TstRestaurantSettingsPanel)
#include "tst_restaurantsettingspanel.moc"
