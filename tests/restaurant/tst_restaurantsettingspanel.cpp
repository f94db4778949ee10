/*
 * Drives the settings panel the way a user would: child widgets are found by object name, buttons
 * are clicked, and a scripted handler answers the dialogs that open. An answer has to be queued
 * before the click that opens its dialog. After a click the tests read the last message shown, the
 * rows in the panel's grids and the rows in the database, so a change must reach all the places
 * checked. The expected ids, counts and orders rest on the starter layout that init() puts back
 * before each test.
 */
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

// findChild gives null when no child has this name and callers use the result directly, so the
// strings must match the panel's object names exactly.
QPushButton* button(QWidget& panel, const char* name)
{
    return panel.findChild<QPushButton*>(QLatin1String(name));
}

QTableWidget* grid(QWidget& panel, const char* name)
{
    return panel.findChild<QTableWidget*>(QLatin1String(name));
}

// Matches column 0 exactly, case included, and takes the first hit. QFAIL returns from this helper
// alone: the test is marked failed, but its next lines still run with the earlier selection.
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

// Answers the next floor dialog with a name and an order; `seen` gets what it proposed.
void answerFloor(Dialogs::ScriptedHandler& dialogs, const QString& name, int order, QStringList* seen = nullptr)
{
    // The lambda runs later, during the click, so it captures by value. Of `seen` only the pointer
    // is copied; the caller's list must still exist when the dialog opens.
    dialogs.answerDialog([=](QDialog* d) {
        auto* nameEdit = d->findChild<QLineEdit*>(QStringLiteral("rstFloorName"));
        auto* orderBox = d->findChild<QSpinBox*>(QStringLiteral("rstFloorOrder"));
        // Read before the fields are overwritten below, so the list holds what the panel proposed
        // and not the answer.
        if (seen)
            *seen << d->windowTitle() << nameEdit->text() << QString::number(orderBox->value());
        nameEdit->setText(name);
        orderBox->setValue(order);
        return int(QDialog::Accepted);
    });
}

// Answers the next table dialog; an empty floor keeps the proposed one.
void answerTable(Dialogs::ScriptedHandler& dialogs, const QString& floor, const QString& name, int seats,
                 QStringList* seen = nullptr)
{
    // The order box is read but not set, so a table is stored with whatever order the dialog
    // proposed.
    dialogs.answerDialog([=](QDialog* d) {
        auto* floorBox = d->findChild<QComboBox*>(QStringLiteral("rstTableFloor"));
        auto* nameEdit = d->findChild<QLineEdit*>(QStringLiteral("rstTableName"));
        auto* seatBox = d->findChild<QSpinBox*>(QStringLiteral("rstTableSeats"));
        auto* orderBox = d->findChild<QSpinBox*>(QStringLiteral("rstTableOrder"));
        if (seen)
            *seen << d->windowTitle() << floorBox->currentText() << nameEdit->text() << QString::number(seatBox->value())
                  << QString::number(orderBox->value());
        // findText gives -1 for a floor that is not listed, which would leave the box with no
        // selection.
        if (!floor.isEmpty())
            floorBox->setCurrentIndex(floorBox->findText(floor));
        nameEdit->setText(name);
        seatBox->setValue(seats);
        return int(QDialog::Accepted);
    });
}

} // namespace

// Tests may change floors, tables and settings freely, because init() resets the data before the
// next one. If initTestCase() fails, Qt Test runs none of them.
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
        // Declared before the panel, so it is destroyed after it and covers the panel's whole
        // life.
        Dialogs::ScriptedHandler dialogs;
        Restaurant::RestaurantSettingsPanel panel;
        panel.reload();
        QTableWidget* floors = grid(panel, "rstFloors");
        QCOMPARE(floors->rowCount(), 2);
        QCOMPARE(floors->item(0, 0)->text(), QStringLiteral("Main Floor"));
        QCOMPARE(floors->item(0, 2)->text(), QStringLiteral("6"));
        QCOMPARE(floors->item(1, 0)->text(), QStringLiteral("First Floor"));
        QCOMPARE(floors->item(1, 2)->text(), QStringLiteral("2"));
        // 6 + 2 tables: with no floor picked in the filter, the grid lists both floors.
        QCOMPARE(grid(panel, "rstTables")->rowCount(), 8);

        // One condition serves both the delete and the counts, so the test clears exactly the keys
        // it later expects.
        const QString keys = QStringLiteral("key IN ('rst_token_print_mode','rst_token_printer','rst_token_show_items',"
                                            "'rst_invoice_print_mode','rst_invoice_printer','rst_enforce_seats')");
        // Without this, rows left from the reset could hide whether the refused save wrote
        // something.
        QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE ") + keys));
        // One key of the six is refused. RAISE(ABORT) undoes just the failing statement, so a
        // count of 0 also needs the save to roll back the other keys. A TEMP trigger exists on the
        // connection that created it, so it works only while the panel saves through that same
        // connection.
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

        QStringList seen;
        answerFloor(dialogs, QStringLiteral("Roof"), 3, &seen);
        button(panel, "rstAddFloor")->click();
        // Two floors exist, so the proposed order is 3; the name starts empty.
        QCOMPARE(seen, (QStringList{"Add Floor", "", "3"}));
        QCOMPARE(grid(panel, "rstFloors")->rowCount(), 3);

        // Differs from the stored "Roof" by case alone: names clash regardless of case, and the
        // message quotes what was typed.
        answerFloor(dialogs, QStringLiteral("roof"), 4);
        button(panel, "rstAddFloor")->click();
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        QCOMPARE(dialogs.last().title, QStringLiteral("Floor"));
        QCOMPARE(dialogs.last().text, QStringLiteral("A floor named \"roof\" already exists."));

        // Clears the current row. No dialog answer is queued, since the panel must refuse before
        // opening one.
        grid(panel, "rstFloors")->setCurrentCell(-1, -1);
        button(panel, "rstEditFloor")->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Floor"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Select a floor first."));

        selectRow(grid(panel, "rstFloors"), QStringLiteral("Roof"));
        seen.clear();
        // The spaces around the name are dropped before it is stored, as the exact match on 'Roof
        // Top' shows.
        answerFloor(dialogs, QStringLiteral("  Roof Top "), 3, &seen);
        button(panel, "rstEditFloor")->click();
        QCOMPARE(seen, (QStringList{"Edit Floor", "Roof", "3"}));
        QCOMPARE(rows(QStringLiteral("rst_floors"), QStringLiteral("name='Roof Top' AND active=1")), 1);

        selectRow(grid(panel, "rstFloors"), QStringLiteral("Roof Top"));
        dialogs.answerButton(QMessageBox::Yes);
        button(panel, "rstDeleteFloor")->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Delete floor"));
        // The question is still the last dialog, so a deletion that succeeds adds no message of
        // its own.
        QCOMPARE(dialogs.last().text, QStringLiteral("Delete floor \u201CRoof Top\u201D and all its tables?"));
        QCOMPARE(grid(panel, "rstFloors")->rowCount(), 2);

        // With every floor gone a table has nowhere to stand.
        QVERIFY(exec(QStringLiteral("UPDATE rst_floors SET active=0")));
        // The floors were switched off directly in the database, so the panel has to read them
        // again.
        panel.reload();
        button(panel, "rstAddTable")->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Table"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Please add a floor first."));
        // The three are the two Add Floor dialogs and the one Edit Floor dialog. The refusals for
        // a missing selection and a missing floor opened none.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 3);
    }

    void tablesAreEdited()
    {
        Dialogs::ScriptedHandler dialogs;
        Restaurant::RestaurantSettingsPanel panel;
        panel.reload();
        auto* filter = panel.findChild<QComboBox*>(QStringLiteral("rstFloorFilter"));
        // The filter narrows the grid and also decides which floor a new table is proposed for
        // further down.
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
        // Lower case on purpose: T3 must count as taken by t3. Renaming a starter table keeps its
        // id, which the order on table 7 relies on later.
        QVERIFY(exec(QStringLiteral("UPDATE rst_tables SET name='t3' WHERE name='VIP-1'")));
        addMany(QStringLiteral("First Floor"), QStringLiteral(" T "), 1, 10, 2);
        QCOMPARE(dialogs.last().title, QStringLiteral("Tables"));
        QCOMPARE(dialogs.last().text, QStringLiteral("9 table(s) added.\n1 skipped (name already exists on that floor)."));
        // Ten asked for, T3 skipped, nine added to the two starter tables: 11.
        QCOMPARE(rows(QStringLiteral("rst_tables"), QStringLiteral("floor_id=2 AND active=1")), 11);
        // Eight tables stood before, and T10 is the tenth of the batch: 8 + 10 = 18. The skipped
        // T3 still uses up its place. The prefix " T " was trimmed.
        QCOMPARE(rows(QStringLiteral("rst_tables"), QStringLiteral("floor_id=2 AND name='T10' AND seats=2 AND sort_order=18")), 1);
        QCOMPARE(grid(panel, "rstTables")->rowCount(), 11);
        addMany(QStringLiteral("First Floor"), QStringLiteral("R"), 5, 1, 2);
        // With nothing skipped, the message has no second line.
        QCOMPARE(dialogs.last().text, QStringLiteral("1 table(s) added."));
        QCOMPARE(rows(QStringLiteral("rst_tables"), QStringLiteral("floor_id=2 AND name='R5' AND seats=2")), 1);
        // Must come before the delete: SQLite's LIKE ignores ASCII case, so 'T%' would match t3
        // and remove the starter table as well.
        QVERIFY(exec(QStringLiteral("UPDATE rst_tables SET name='VIP-1' WHERE name='t3'")));
        QVERIFY(exec(QStringLiteral("DELETE FROM rst_tables WHERE floor_id=2 AND name LIKE 'T%'")));
        panel.reload();
        QCOMPARE(grid(panel, "rstTables")->rowCount(), 3);
        QVERIFY(exec(QStringLiteral("UPDATE rst_tables SET name='R1' WHERE name='R5'")));
        panel.reload();

        // One table at a time: the filtered floor and the next order are proposed; a blank
        // name is refused in a warning titled "Table".
        QStringList seen;
        answerTable(dialogs, QString(), QStringLiteral("  "), 4, &seen);
        button(panel, "rstAddTable")->click();
        // Nine tables are left over both floors, so 10 is proposed, although R1 already holds 18:
        // the number follows the count, not the highest order.
        QCOMPARE(seen, (QStringList{"Add Table", "First Floor", "", "4", "10"}));
        QCOMPARE(dialogs.last().title, QStringLiteral("Table"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Table name is required."));
        answerTable(dialogs, QString(), QStringLiteral("Patio"), 6);
        button(panel, "rstAddTable")->click();
        // Still 10, so the refused blank name used up no order.
        QCOMPARE(rows(QStringLiteral("rst_tables"), QStringLiteral("floor_id=2 AND name='Patio' AND seats=6 AND sort_order=10")), 1);

        selectRow(grid(panel, "rstTables"), QStringLiteral("R1"));
        seen.clear();
        answerTable(dialogs, QStringLiteral("Main Floor"), QStringLiteral("Window"), 2, &seen);
        button(panel, "rstEditTable")->click();
        // 18 was given to R1 when it was added as R5: 8 starter tables and 9 of the batch made 17,
        // plus one.
        QCOMPARE(seen, (QStringList{"Edit Table", "First Floor", "R1", "2", "18"}));
        QCOMPARE(rows(QStringLiteral("rst_tables"), QStringLiteral("floor_id=1 AND name='Window' AND seats=2")), 1);
        filter->setCurrentIndex(0);

        // A table with a running order stays.
        const int dish = menuItem(QStringLiteral("Tea"), 20);
        QString err;
        QVERIFY(rst().placeOrder({{QStringLiteral("table_id"), 7}}, {orderLine(dish, 1, 20)}, &err) > 0);
        selectRow(grid(panel, "rstTables"), QStringLiteral("VIP-1"));
        dialogs.answerButton(QMessageBox::Yes);
        button(panel, "rstDeleteTable")->click();
        // One click led to two dialogs, the question and then the refusal, so the question is last
        // but one. Running orders are reported after the user has confirmed.
        QCOMPARE(dialogs.requests().at(dialogs.requests().size() - 2).text, QStringLiteral("Delete table \u201CVIP-1\u201D?"));
        QCOMPARE(dialogs.last().title, QStringLiteral("Table"));
        QCOMPARE(dialogs.last().text, QStringLiteral("This table has running orders. Complete or cancel them first."));
        QCOMPARE(rows(QStringLiteral("rst_tables"), QStringLiteral("name='VIP-1' AND active=1")), 1);
        selectRow(grid(panel, "rstTables"), QStringLiteral("VIP-2"));
        dialogs.answerButton(QMessageBox::Yes);
        button(panel, "rstDeleteTable")->click();
        QCOMPARE(rows(QStringLiteral("rst_tables"), QStringLiteral("name='VIP-2' AND active=1")), 0);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the .moc include below has to stay for its
// meta-object to be built in.
ORVANE_TEST_MAIN(TstRestaurantSettingsPanel)
#include "tst_restaurantsettingspanel.moc"
