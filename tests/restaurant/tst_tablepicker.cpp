/*
 * Drives the picker dialog as a user would, without entering its event loop: each test builds a
 * TablePickerDialog on the fixture database, finds widgets by object name, clicks or sets them,
 * then reads the result getters. The helpers in the unnamed namespace turn table names into ids
 * and ids into cards, so the tests never hard-code a row id. Orders, renames and settings are
 * written to the database before the dialog that should show them is built, except where a test
 * wants the dialog to be out of date. The tests share one database and rely on the reset in init()
 * to undo each other's changes.
 */
#include "restaurant/restaurantfixture.h"
#include "support/testmain.h"

#include "restaurant/tablepickerdialog.h"
#include "support/statementcounter.h"
#include "ui/machinesettings.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSqlQuery>
#include <QSpinBox>

// The table and person picker: floors as tabs, a card per table with what its running
// orders seat, the pre-selection, one ticked table at a time, the seat rule asked again at
// confirmation, and opening a running order instead.

namespace {

using namespace RestaurantFixture;

// The name is bound to the placeholder, so one containing markup characters needs no quoting. A
// result that is not a number comes back as 0, which the picker also uses for "no table".
int tableIdOf(const QString& name)
{
    return scalar(QStringLiteral("SELECT id FROM rst_tables WHERE name=?"), {name}).toInt();
}

// Finds the card by its tableId property, since all cards share one object name.
// isVisibleTo(&dialog) is used rather than isVisible() because nearly all tests never show the
// dialog: isVisible() would be false for every card, while isVisibleTo() only asks whether the
// card itself, or a parent below the dialog, was hidden.
QWidget* pickerCard(QDialog& dialog, int tableId)
{
    for (QWidget* card : dialog.findChildren<QWidget*>(QStringLiteral("tblCard"))) {
        // A rebuild hides the cards it replaces until they are deleted.
        if (card->property("tableId").toInt() == tableId && card->isVisibleTo(&dialog))
            return card;
    }
    // Null means the table has no card on the floor now shown, which is also the case for a table
    // on another floor.
    return nullptr;
}

// Child names such as tblPersons repeat on every card, so the search has to start from one card
// and not from the dialog. The result is null if the card is not shown, if it has no child of that
// name, or if the child is not a T. Look a widget up again after a floor change instead of keeping
// the pointer, as the cards may have been replaced.
template <typename T>
T* inCard(QDialog& dialog, int tableId, const char* name)
{
    QWidget* card = pickerCard(dialog, tableId);
    return card ? card->findChild<T*>(QLatin1String(name)) : nullptr;
}

// The captions come in the order findChildren walks the children, and the tests compare them as an
// ordered list, so the order of the tabs is checked as well as their names.
QStringList tabNames(QDialog& dialog)
{
    QStringList names;
    for (QPushButton* b : dialog.findChildren<QPushButton*>(QStringLiteral("tpFloorTab")))
        names << b->text();
    return names;
}

// Matches the whole caption, so this works only with the floor names as the tabs show them. Null
// if there is no such tab, and callers click the result without checking it.
QPushButton* floorTab(QDialog& dialog, const QString& name)
{
    for (QPushButton* b : dialog.findChildren<QPushButton*>(QStringLiteral("tpFloorTab"))) {
        if (b->text() == name)
            return b;
    }
    return nullptr;
}

// Cards still shown: the ones a rebuild scheduled for deletion are hidden first.
int shownCards(QDialog& dialog)
{
    int n = 0;
    for (QWidget* card : dialog.findChildren<QWidget*>(QStringLiteral("tblCard")))
        n += card->isVisibleTo(&dialog) ? 1 : 0;
    return n;
}

// Seats guests by placing a real order of one dish for the table, so the picker finds it the same
// way it finds any running order. The table is tied by table_id; the name "T" is only a filler.
// Returns the order's id, or a value of 0 or less on failure, which callers test with "> 0".
int seatedOrder(int tableId, int persons)
{
    const int dish = menuItem(QStringLiteral("Dal"), 80);
    QString err;
    const int id = rst().placeOrder({{QStringLiteral("table_id"), tableId},
                                     {QStringLiteral("table_name"), QStringLiteral("T")},
                                     {QStringLiteral("persons"), persons}},
                                    {orderLine(dish, 1, 80)}, &err);
    // The caller's check only shows that no order was made, so the reason is logged here.
    if (id <= 0)
        qWarning() << "seatedOrder:" << err;
    return id;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, apart from the specially named
// ones. The class is declared in a .cpp file, so the moc output has to be included at the end for
// Q_OBJECT to link.
class TstTablePicker : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before everything else; if it fails, Qt Test skips the tests.
    void initTestCase() { QVERIFY(rstSetUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    // Runs before every test, and before each data row. Tests switch off floors, rename tables and
    // change settings without putting them back, so dropping this call would let one test's
    // changes reach the next.
    void init() { QVERIFY(rstReset()); }

    void floorsAndCards()
    {
        Restaurant::TablePickerDialog picker(nullptr, 0, 0);
        // The window title is plain text, so it holds a bare "&"; the title label inside the
        // dialog is markup and holds "&amp;" instead.
        QCOMPARE(picker.windowTitle(), QStringLiteral("Select Table & Person"));
        QCOMPARE(tabNames(picker), QStringList({"Main Floor", "First Floor"}));
        // With no table asked for, the picker opens on the first tab, whose six cards are the only
        // ones shown.
        QCOMPARE(shownCards(picker), 6);
        QVERIFY(pickerCard(picker, tableIdOf(QStringLiteral("T3"))));
        // The whole markup is compared, size and colour included, so restyling the summary line
        // means changing this text too.
        QCOMPARE(picker.findChild<QLabel*>(QStringLiteral("tpSummary"))->text(),
                 QStringLiteral("<b style='font-size:15px;color:#64748B'>No table selected</b>"));

        floorTab(picker, QStringLiteral("First Floor"))->click();
        QCOMPARE(shownCards(picker), 2);
        QVERIFY(pickerCard(picker, tableIdOf(QStringLiteral("VIP-1"))));

        // A table with no floor gets the last tab.
        QVERIFY(exec(QStringLiteral("UPDATE rst_tables SET floor_id=0 WHERE name='T6'")));
        // A new dialog is built because the first one was filled before T6 lost its floor.
        Restaurant::TablePickerDialog again(nullptr, 0, 0);
        QCOMPARE(tabNames(again), QStringList({"Main Floor", "First Floor", "No Floor"}));
        floorTab(again, QStringLiteral("No Floor"))->click();
        QCOMPARE(shownCards(again), 1);
    }

    void emptyLayoutSaysWhereToAddTables()
    {
        // Two empty states with different messages: here one active floor is left but has no
        // active table, further down there is no active floor either.
        QVERIFY(exec(QStringLiteral("UPDATE rst_tables SET active=0")));
        QVERIFY(exec(QStringLiteral("UPDATE rst_floors SET active=0 WHERE name='First Floor'")));
        Restaurant::TablePickerDialog noTables(nullptr, 0, 0);
        QCOMPARE(noTables.findChild<QLabel*>(QStringLiteral("tpMessage"))->text(),
                 QStringLiteral("No tables on this floor.\nAdd tables from  Settings \u2192 Restaurant."));

        QVERIFY(exec(QStringLiteral("UPDATE rst_floors SET active=0")));
        // Must exist before the click on tpDone, so that the message is recorded here and can be
        // read through last().
        Dialogs::ScriptedHandler dialogs;
        Restaurant::TablePickerDialog nothing(nullptr, 0, 0);
        QCOMPARE(nothing.findChild<QLabel*>(QStringLiteral("tpMessage"))->text(),
                 QStringLiteral("No floor / table found.\nAdd floors and tables from  Settings \u2192 Restaurant."));
        nothing.findChild<QPushButton*>(QStringLiteral("tpDone"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Select table"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Please tick \u201CSelect This Table\u201D on a table first."));
        // A QDialog's result starts as Rejected, so this shows that Done with nothing ticked did
        // not accept the dialog.
        QCOMPARE(nothing.result(), int(QDialog::Rejected));
    }

    void selectsTableWithPersons()
    {
        const int t3 = tableIdOf(QStringLiteral("T3"));
        Restaurant::TablePickerDialog picker(nullptr, 0, 0);
        auto* spin = inCard<QSpinBox>(picker, t3, "tblPersons");
        // T3 has nobody seated, so the limit is its full count of six seats.
        QCOMPARE(spin->maximum(), 6);
        // The box starts at 1, so three presses give 1 + 3 = 4 persons.
        inCard<QPushButton>(picker, t3, "tblPlus")->click();
        inCard<QPushButton>(picker, t3, "tblPlus")->click();
        inCard<QPushButton>(picker, t3, "tblPlus")->click();
        // The card's own button selects and accepts in one step; the table need not be ticked
        // first.
        inCard<QPushButton>(picker, t3, "tblConfirm")->click();
        QCOMPARE(picker.result(), int(QDialog::Accepted));
        QCOMPARE(picker.selectedTableId(), t3);
        QCOMPARE(picker.persons(), 4);
        // 0 tells the caller that a table was chosen and not a running order; the two getters are
        // never both set in these tests.
        QCOMPARE(picker.editOrderId(), 0);
    }

    void oneTickedTableAndDone()
    {
        const int t1 = tableIdOf(QStringLiteral("T1"));
        const int t2 = tableIdOf(QStringLiteral("T2"));
        Restaurant::TablePickerDialog picker(nullptr, 0, 0);
        inCard<QCheckBox>(picker, t1, "tblSelect")->setChecked(true);
        // Ticking T2 has to untick T1, as the boxes act like one exclusive group across the cards.
        inCard<QCheckBox>(picker, t2, "tblSelect")->setChecked(true);
        QVERIFY(!inCard<QCheckBox>(picker, t1, "tblSelect")->isChecked());
        // The persons are changed after the tick, so the summary below must follow the box and not
        // only the moment of ticking.
        inCard<QSpinBox>(picker, t2, "tblPersons")->setValue(3);
        QCOMPARE(picker.findChild<QLabel*>(QStringLiteral("tpSummary"))->text(),
                 QStringLiteral("<b style='font-size:15px;color:#16A34A'>\u2714 Selected: T2 &nbsp;\u00B7&nbsp; "
                                "3 person(s)</b>"));
        picker.findChild<QPushButton*>(QStringLiteral("tpDone"))->click();
        QCOMPARE(picker.selectedTableId(), t2);
        QCOMPARE(picker.persons(), 3);
    }

    // A resize to another count of columns moves the floor's cards as they stand, a ticked
    // table and its persons with them, in the floor's order.
    void aResizeMovesTheCards()
    {
        const int t2 = tableIdOf(QStringLiteral("T2"));
        Restaurant::TablePickerDialog picker(nullptr, 0, 0);
        // The only test that shows the dialog, because column counts and card positions depend on
        // a real, laid-out width.
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        // Lets layout work that was queued by showing the window finish, so the first column count
        // is not taken halfway.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        inCard<QCheckBox>(picker, t2, "tblSelect")->setChecked(true);
        inCard<QSpinBox>(picker, t2, "tblPersons")->setValue(3);
        // Keeps the card pointers from before the resize. The later checks use these same
        // pointers, so they would fail if the resize built new cards instead of moving the old
        // ones.
        QList<QWidget*> cards;
        for (QWidget* card : picker.findChildren<QWidget*>(QStringLiteral("tblCard"))) {
            if (card->isVisibleTo(&picker))
                cards << card;
        }
        QCOMPARE(cards.size(), 6);
        auto* grid = qobject_cast<QGridLayout*>(cards.first()->parentWidget()->layout());
        QVERIFY(grid);
        // Counts the columns in use as the highest occupied column plus one, taken from the cards'
        // grid positions; QGridLayout's own columnCount() does not shrink when columns become
        // empty.
        const auto columns = [&] {
            int most = 0;
            for (QWidget* card : std::as_const(cards)) {
                int row = 0, col = 0, rows = 0, span = 0;
                grid->getItemPosition(grid->indexOf(card), &row, &col, &rows, &span);
                most = std::max(most, col + 1);
            }
            return most;
        };
        const int wide = columns();
        picker.resize(picker.minimumWidth(), picker.height());
        // The cards may be moved in a later event, so this polls until the column count changes.
        QTRY_VERIFY(columns() != wide);
        const int narrow = columns();
        for (int i = 0; i < cards.size(); ++i) {
            int row = 0, col = 0, rows = 0, span = 0;
            grid->getItemPosition(grid->indexOf(cards.at(i)), &row, &col, &rows, &span);
            // Row by row filling: with 2 columns, card 3 sits at row 1, column 1, and 1 * 2 + 1 =
            // 3.
            QCOMPARE(row * narrow + col, i);
            QVERIFY(cards.at(i)->isVisibleTo(&picker));
        }
        QVERIFY(inCard<QCheckBox>(picker, t2, "tblSelect")->isChecked());
        QCOMPARE(inCard<QSpinBox>(picker, t2, "tblPersons")->value(), 3);
        // T2 is second in the floor's order, so its card must still be the very widget recorded at
        // index 1.
        QCOMPARE(pickerCard(picker, t2), cards.at(1));
        // And laid out so: the third card opens the second row.
        QTRY_VERIFY(cards.at(2)->geometry().top() > cards.at(0)->geometry().bottom()
                    && cards.at(2)->geometry().left() == cards.at(0)->geometry().left());
    }

    void preselectionOpensItsFloor()
    {
        const int vip = tableIdOf(QStringLiteral("VIP-1"));
        // The second and third arguments are the table to tick and the persons to start with; the
        // picker must open on that table's floor, not on the first tab.
        Restaurant::TablePickerDialog picker(nullptr, vip, 9);
        QCOMPARE(shownCards(picker), 2);
        QVERIFY(inCard<QCheckBox>(picker, vip, "tblSelect")->isChecked());
        // Nine persons asked for, six seats: the box stops at the free seats.
        QCOMPARE(inCard<QSpinBox>(picker, vip, "tblPersons")->value(), 6);

        // Switching floors drops the tick; coming back does not bring it again.
        floorTab(picker, QStringLiteral("Main Floor"))->click();
        floorTab(picker, QStringLiteral("First Floor"))->click();
        QVERIFY(!inCard<QCheckBox>(picker, vip, "tblSelect")->isChecked());

        // The same floor rebuilt keeps the tick and the persons.
        inCard<QCheckBox>(picker, vip, "tblSelect")->setChecked(true);
        inCard<QSpinBox>(picker, vip, "tblPersons")->setValue(5);
        // Clicking the tab already shown rebuilds the floor, unlike the switch above, which
        // forgets the choice.
        floorTab(picker, QStringLiteral("First Floor"))->click();
        QVERIFY(inCard<QCheckBox>(picker, vip, "tblSelect")->isChecked());
        QCOMPARE(inCard<QSpinBox>(picker, vip, "tblPersons")->value(), 5);
    }

    void fullTableWhileSeatsAreEnforced()
    {
        const int t4 = tableIdOf(QStringLiteral("T4"));
        // Two guests fill T4, leaving no free seat.
        const int order = seatedOrder(t4, 2);
        QVERIFY(order > 0);
        {
            // T4 is also asked for as the pre-selection, to show that a full table is not ticked
            // even then.
            Restaurant::TablePickerDialog picker(nullptr, t4, 1);
            QVERIFY(!inCard<QCheckBox>(picker, t4, "tblSelect")->isEnabled());
            QVERIFY(!inCard<QCheckBox>(picker, t4, "tblSelect")->isChecked());
            QVERIFY(!inCard<QPushButton>(picker, t4, "tblConfirm")->isEnabled());
            QCOMPARE(inCard<QLabel>(picker, t4, "tblFull")->text(),
                     QStringLiteral("\u26D4 Table is full \u2014 no seat available"));
            QCOMPARE(inCard<QLabel>(picker, t4, "tblChip")->text(), QStringLiteral("\u25CF Full"));
            QCOMPARE(inCard<QLabel>(picker, t4, "tblOrdersTitle")->text(), QStringLiteral("RUNNING ORDERS  (1)"));
            // Its running order can still be opened.
            inCard<QPushButton>(picker, t4, "tblOpenOrder")->click();
            QCOMPARE(picker.result(), int(QDialog::Accepted));
            QCOMPARE(picker.editOrderId(), order);
            // Opening an order accepts the dialog but leaves the table at 0, so a caller has to
            // look at editOrderId() as well as the result.
            QCOMPARE(picker.selectedTableId(), 0);
        }
        // With enforcement off the same full table can be chosen, the box goes up to a fixed 100
        // instead of the free seats, and the notice of a full table is not made at all. The
        // setting is changed before the new dialog is built.
        QVERIFY(setRstSetting(QStringLiteral("enforce_seats"), QStringLiteral("0")));
        Restaurant::TablePickerDialog loose(nullptr, 0, 0);
        QVERIFY(inCard<QCheckBox>(loose, t4, "tblSelect")->isEnabled());
        QCOMPARE(inCard<QSpinBox>(loose, t4, "tblPersons")->maximum(), 100);
        QVERIFY(!inCard<QLabel>(loose, t4, "tblFull"));
    }

    // Guests seated by another till after the dialog opened: the choice is refused and the
    // dialog stays open as it was.
    void seatsTakenMeanwhileAreRefused()
    {
        Dialogs::ScriptedHandler dialogs;
        const int t1 = tableIdOf(QStringLiteral("T1"));
        Restaurant::TablePickerDialog picker(nullptr, 0, 0);
        // Three is allowed at this point because all of T1's four seats are free when the picker
        // is built.
        inCard<QSpinBox>(picker, t1, "tblPersons")->setValue(3);
        // Placed behind the open picker's back: 4 - 2 = 2 seats remain while the box still says 3,
        // so only a fresh check at confirmation can refuse it.
        QVERIFY(seatedOrder(t1, 2) > 0);
        inCard<QPushButton>(picker, t1, "tblConfirm")->click();
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        QCOMPARE(dialogs.last().title, QStringLiteral("Not enough seats"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Only 2 seat(s) available on this table."));
        QCOMPARE(picker.selectedTableId(), 0);
        QCOMPARE(picker.result(), int(QDialog::Rejected));
        // The same dialog goes on working after the refusal, and a number that fits the two
        // remaining seats is accepted.
        inCard<QSpinBox>(picker, t1, "tblPersons")->setValue(2);
        inCard<QPushButton>(picker, t1, "tblConfirm")->click();
        QCOMPARE(picker.selectedTableId(), t1);
    }

    void runningOrdersListed()
    {
        const int t5 = tableIdOf(QStringLiteral("T5"));
        QVERIFY(seatedOrder(t5, 1) > 0);
        QVERIFY(seatedOrder(t5, 2) > 0);
        {
            Restaurant::TablePickerDialog picker(nullptr, 0, 0);
            QCOMPARE(inCard<QLabel>(picker, t5, "tblChip")->text(), QStringLiteral("\u25CF Partly Occupied"));
            QCOMPARE(pickerCard(picker, t5)->findChildren<QPushButton*>(QStringLiteral("tblOpenOrder")).size(), 2);
            // Each row: the order's number as typed, then its time and its persons.
            QStringList numbers;
            // Plain text format matters here because a QLabel otherwise guesses whether its text
            // is markup.
            for (QLabel* no : pickerCard(picker, t5)->findChildren<QLabel*>(QStringLiteral("tblOrderNo"))) {
                QCOMPARE(no->textFormat(), Qt::PlainText);
                numbers << no->text();
            }
            // The expected numbers are read back from the database, so the test does not depend on
            // how order numbers are formed. Both lists are put in order because the sequence of
            // the rows is not what is checked.
            QSqlQuery stored(db());
            QVERIFY(stored.exec(QStringLiteral("SELECT order_no FROM rst_orders WHERE table_id=%1 ORDER BY order_no").arg(t5)));
            QStringList expected;
            while (stored.next())
                expected << stored.value(0).toString();
            numbers.sort();
            QCOMPARE(numbers, expected);
            QStringList persons;
            for (QLabel* when : pickerCard(picker, t5)->findChildren<QLabel*>(QStringLiteral("tblOrderWhen")))
                persons << when->text().section(QStringLiteral("\U0001F465 "), 1);
            persons.sort();
            QCOMPARE(persons, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
            QVERIFY(!inCard<QScrollArea>(picker, t5, "tblOrdersScroll"));
            // T5 has eight seats: 8 - 1 - 2 = 5 are left.
            QCOMPARE(inCard<QSpinBox>(picker, t5, "tblPersons")->maximum(), 5);
        }
        // Two orders are listed directly on the card; a third one puts the list into a scroll
        // area, which a new picker shows.
        QVERIFY(seatedOrder(t5, 1) > 0);
        Restaurant::TablePickerDialog picker(nullptr, 0, 0);
        QVERIFY(inCard<QScrollArea>(picker, t5, "tblOrdersScroll"));
    }

    // The running orders of a floor are read once for all its cards, not once a card.
    void runningOrdersReadOnceAFloor()
    {
        for (const char* name : {"T1", "T2", "T3"})
            QVERIFY(seatedOrder(tableIdOf(QLatin1String(name)), 1) > 0);
        // Attached after the orders are placed and before the picker is built, so the count covers
        // the picker's own reads.
        StatementCounter counter(db());
        QVERIFY(counter.isAttached());
        Restaurant::TablePickerDialog picker(nullptr, 0, 0);
        const QString runningRead = QStringLiteral("SELECT o.* FROM rst_orders o");
        // Three of the six tables have orders, so reading per card would give more than one
        // statement here.
        QCOMPARE(counter.count(runningRead), 1);
        QCOMPARE(pickerCard(picker, tableIdOf(QStringLiteral("T2")))
                     ->findChildren<QPushButton*>(QStringLiteral("tblOpenOrder"))
                     .size(),
                 1);
        floorTab(picker, QStringLiteral("First Floor"))->click();
        // The second floor adds exactly one read, even though none of its tables has a running
        // order.
        QCOMPARE(counter.count(runningRead), 2);
    }

    // A table's name is shown as it was typed, never as markup.
    void tableNamesArePlainText()
    {
        QVERIFY(exec(QStringLiteral("UPDATE rst_tables SET name='<b>Patio</b>' WHERE name='T1'")));
        Restaurant::TablePickerDialog picker(nullptr, 0, 0);
        auto* name = inCard<QLabel>(picker, tableIdOf(QStringLiteral("<b>Patio</b>")), "tblName");
        QCOMPARE(name->text(), QStringLiteral("<b>Patio</b>"));
        QCOMPARE(name->textFormat(), Qt::PlainText);
        // The summary line is markup, so there the name has to be escaped, while the card's plain
        // text label shows it as it is.
        inCard<QCheckBox>(picker, tableIdOf(QStringLiteral("<b>Patio</b>")), "tblSelect")->setChecked(true);
        QVERIFY(picker.findChild<QLabel*>(QStringLiteral("tpSummary"))->text().contains(
            QStringLiteral("&lt;b&gt;Patio&lt;/b&gt;")));
    }

    // The picker's own markup (its title, its legend, the chosen table's line) and its
    // chips follow the machine's language; the tables keep their stored status words.
    void captionsFollowTheLanguage_data()
    {
        // The streamed values of each row must follow the order and types of these columns. The
        // title and chosen texts are written as they stand in the labels' markup, and "chosen"
        // names T2 with 3 persons, which the test body has to select.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("legend");
        QTest::addColumn<QString>("none");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("freeChip");
        QTest::addColumn<QString>("fullChip");
        QTest::newRow("English") << "en" << "Select Table &amp; Person"
                                 << QStringList{"\u25CF Available", "\u25CF Partly Occupied", "\u25CF Full"}
                                 << "No table selected" << "Selected: T2 &nbsp;\u00B7&nbsp; 3 person(s)"
                                 << "\u25CF Available" << "\u25CF Full";
        QTest::newRow("Bangla") << "bn" << "টেবিল ও ব্যক্তি বাছুন"
                                << QStringList{"\u25CF খালি", "\u25CF আংশিক ভরা", "\u25CF পূর্ণ"}
                                << "কোনো টেবিল বাছা হয়নি" << "বাছা হয়েছে: T2 &nbsp;\u00B7&nbsp; 3 জন"
                                << "\u25CF খালি" << "\u25CF পূর্ণ";
    }

    void captionsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QStringList, legend);
        QFETCH(QString, none);
        QFETCH(QString, chosen);
        QFETCH(QString, freeChip);
        QFETCH(QString, fullChip);
        const int t2 = tableIdOf(QStringLiteral("T2"));
        const int t4 = tableIdOf(QStringLiteral("T4"));
        QVERIFY(seatedOrder(t4, 2) > 0);
        // The language is switched only while the dialog builds its captions and set back straight
        // after, before any check. A failed check returns from the test at once and would
        // otherwise leave the other language on for the tests that follow.
        machineSettings().setValue(QStringLiteral("language"), language);
        Restaurant::TablePickerDialog picker(nullptr, 0, 0);
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("en"));
        QVERIFY(picker.findChild<QLabel*>(QStringLiteral("tpTitle"))->text().contains(title));
        const QString shownLegend = picker.findChild<QLabel*>(QStringLiteral("tpLegend"))->text();
        // Looking for the word between ">" and "<" matches the whole text of an element, so a
        // longer caption that merely contains the word does not pass.
        for (const QString& word : legend)
            QVERIFY2(shownLegend.contains(QLatin1Char('>') + word + QLatin1Char('<')), qPrintable(shownLegend));
        QVERIFY(picker.findChild<QLabel*>(QStringLiteral("tpSummary"))->text().contains(QLatin1Char('>') + none + QLatin1Char('<')));
        QCOMPARE(inCard<QLabel>(picker, t2, "tblChip")->text(), freeChip);
        QCOMPARE(inCard<QLabel>(picker, t4, "tblChip")->text(), fullChip);
        // The summary is written anew when a table is ticked or its persons change, so the
        // language has to be switched again for these two steps.
        machineSettings().setValue(QStringLiteral("language"), language);
        inCard<QCheckBox>(picker, t2, "tblSelect")->setChecked(true);
        inCard<QSpinBox>(picker, t2, "tblPersons")->setValue(3);
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("en"));
        QVERIFY(picker.findChild<QLabel*>(QStringLiteral("tpSummary"))->text().contains(QStringLiteral("\u2714 ") + chosen));
        // What the tables store and compare stays English.
        for (const QVariantMap& t : rst().tables(-1)) {
            const int id = t.value(QStringLiteral("id")).toInt();
            if (id == t2 || id == t4)
                QCOMPARE(t.value(QStringLiteral("display_status")).toString(),
                         id == t2 ? QStringLiteral("Available") : QStringLiteral("Full"));
        }
    }

    void cancelGivesNothing()
    {
        Restaurant::TablePickerDialog picker(nullptr, 0, 0);
        // Ticking alone must not reach the getters: after Cancel they still give 0, though T2 was
        // ticked.
        inCard<QCheckBox>(picker, tableIdOf(QStringLiteral("T2")), "tblSelect")->setChecked(true);
        picker.findChild<QPushButton*>(QStringLiteral("tpCancel"))->click();
        QCOMPARE(picker.result(), int(QDialog::Rejected));
        QCOMPARE(picker.selectedTableId(), 0);
        QCOMPARE(picker.persons(), 0);
        QCOMPARE(picker.editOrderId(), 0);
    }
};

ORVANE_TEST_MAIN(TstTablePicker)
#include "tst_tablepicker.moc"
