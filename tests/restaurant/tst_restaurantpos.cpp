/*
 * Builds the restaurant workspace widget on a test database, works it through its named child
 * widgets and checks what it shows, what it reads and what it stores. Object names such as
 * rstMenuCard are the link between these tests and the screen, so renaming a widget there means
 * renaming it here. StatementCounter tells how often a query ran, which is how the refresh tests
 * prove that a page read once, twice or not at all. Dialogs are answered by a handler registered
 * with ScriptedHandler before the click that opens them. Database rows are prepared before the
 * widget is made when it should show them at once; rows changed later need refreshData(). The last
 * tests call the RestaurantKit helpers directly.
 */
#include "restaurant/restaurantfixture.h"
#include "restaurant/restaurantscreenprobe.h"
#include "support/testmain.h"

#include "auth/authmanager.h"
#include "pages/inventory/productimages.h"
#include "pages/restaurant/restaurantkit.h"
#include "pages/restaurant/restaurantwidget.h"
#include "restaurant/tablepickerdialog.h"
#include "support/rolemanagertestaccess.h"
#include "support/statementcounter.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QScrollArea>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <tuple>

// The restaurant order screen: the workspace's frame and its refreshes, the order header
// and the table picker, the category column and the menu cards, the cart and its totals,
// and the workspace's shared arithmetic (money, running time, payment state, columns).

namespace {

using namespace RestaurantFixture;
using RestaurantScreenProbe::lastToast;
using RestaurantScreenProbe::pressTab;
using RestaurantScreenProbe::shownOf;
namespace RK = RestaurantKit;


// Looks the id up by name, so the picker and header tests do not depend on the order in which the
// tables were created.
int rstTableId(const QString& name)
{
    return scalar(QStringLiteral("SELECT id FROM rst_tables WHERE name=?"), {name}).toInt();
}

// The assignments become part of the statement's text, for example is_available=0, so pass only
// fixed SQL; the id is bound.
bool setItem(int id, const QString& assignments)
{
    return exec(QStringLiteral("UPDATE items SET %1 WHERE id=?").arg(assignments), {id});
}


// Matches by the itemId property and not by the caption, because the caption changes with the
// stock. Only shown cards are searched, so null means that the card is filtered out or not made
// yet.
QPushButton* menuCard(QWidget& w, int itemId)
{
    for (QPushButton* card : shownOf<QPushButton>(w, "rstMenuCard")) {
        if (card->property("itemId").toInt() == itemId)
            return card;
    }
    return nullptr;
}

// Returns the whole caption with its second line, such as the stock or the reason a dish cannot be
// ordered. A dish without a shown card gives an empty text.
QString cardCaption(QWidget& w, int itemId)
{
    QPushButton* card = menuCard(w, itemId);
    return card ? card->findChild<QLabel*>(QStringLiteral("rstMenuName"))->text() : QString();
}

// Keeps only the first line of each caption, so "Cola\nStock: 2.50" is listed as Cola and the
// lists stay the same whatever the stock says.
QStringList cardNames(QWidget& w)
{
    QStringList names;
    for (QPushButton* card : shownOf<QPushButton>(w, "rstMenuCard"))
        names << card->findChild<QLabel*>(QStringLiteral("rstMenuName"))->text().section(QLatin1Char('\n'), 0, 0);
    return names;
}

QPushButton* categoryButton(QWidget& w, const QString& text)
{
    for (QPushButton* b : shownOf<QPushButton>(w, "rstCategory")) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

QString labelText(QWidget& w, const char* name)
{
    return w.findChild<QLabel*>(QLatin1String(name))->text();
}

// One text for each shown cart row, in order, so the list gives the number of rows as well as the
// quantities.
QStringList cartQuantities(QWidget& w)
{
    QStringList out;
    for (QLabel* q : shownOf<QLabel>(w, "rstCartQty"))
        out << q->text();
    return out;
}

// The reads of the kitchen display and of today's orders.
const QString kKitchenRead = QStringLiteral("AS order_time");
const QString kTodayRead = QStringLiteral("o.created_at>=date('now','localtime')");

// This timer gathers change signals into one refresh. Tests wait for it to stop and then count
// reads, which shows both that a refresh came and that no second one is due.
QTimer* debounceTimer(QWidget& w)
{
    return w.findChild<QTimer*>(QStringLiteral("rstChangeDebounce"));
}


} // namespace

// Each test makes its own workspace on the stack, so the widget and its connections to the shared
// service are gone before the next test emits signals or changes rows.
class TstRestaurantPos : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(rstSetUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init()
    {
        QVERIFY(rstReset());
        QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key='currency'")));
        QVERIFY(exec(QStringLiteral("DELETE FROM branch_settings WHERE setting_key='currency'")));
    }

    void freshWorkspace()
    {
        // Set before the widget is made, because the new-order page is expected to show the rate
        // from its construction on. An empty cart still totals 0 with a 10 % charge.
        QVERIFY(setRstSetting(QStringLiteral("service_charge_pct"), QStringLiteral("10")));
        RestaurantWidget w;
        QCOMPARE(w.findChild<QComboBox*>(QStringLiteral("rstCustomerType"))->currentText(),
                 QStringLiteral("Walk In Customer"));
        QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("rstPersonBtn"))->text(), QStringLiteral("Person"));
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("rstEditBanner"))->isHidden());
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("rstServiceCharge"))->text(), QStringLiteral("10"));
        QCOMPARE(labelText(w, "rstVat"), QStringLiteral("\u09F3 0"));
        QCOMPARE(labelText(w, "rstGrandTotal"), QStringLiteral("\u09F3 0"));
        QCOMPARE(w.findChild<QComboBox*>(QStringLiteral("rstCustomer"))->currentText(), QStringLiteral("Walk-In"));
        auto* stack = w.findChild<QStackedWidget*>(QStringLiteral("rstStack"));
        // The page numbers used by the other tests come from this stack: 0 is the new order, 1 the
        // running orders, 2 the kitchen display and 3 today's orders.
        QCOMPARE(stack->count(), 4);
        QCOMPARE(stack->currentIndex(), 0);
    }

    // The workspace builds its new-order page with it: the board, the kitchen display and
    // today's orders are built at their first tab (or when asked for), once, and read then.
    void otherPagesAreBuiltAtTheirFirstTab()
    {
        const int dish = menuItem(QStringLiteral("Tea"), 20);
        QVERIFY(place({orderLine(dish, 1, 20, 0, QStringLiteral("Tea"))}) > 0);
        RestaurantWidget w;
        w.resize(1280, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.isSubPageBuilt(0));
        for (int tab = 1; tab < 4; ++tab)
            QVERIFY(!w.isSubPageBuilt(tab));
        // Looking for the child widgets as well shows that the pages are really not there, not
        // merely reported as unbuilt.
        QVERIFY(!w.findChild<QLineEdit*>(QStringLiteral("rstBoardSearch")));
        QVERIFY(!w.findChild<QScrollArea*>(QStringLiteral("rstKitchenScroll")));
        QVERIFY(!w.findChild<QLineEdit*>(QStringLiteral("rstTodaySearch")));

        // Started after the window is shown, so the counts below hold only the reads caused by the
        // tabs.
        StatementCounter counter(db());
        pressTab(w, QStringLiteral("Today Order"));
        QVERIFY(w.isSubPageBuilt(3));
        QVERIFY(!w.isSubPageBuilt(1) && !w.isSubPageBuilt(2));
        QCOMPARE(counter.count(kTodayRead), 1);
        auto* info = w.findChild<QLabel*>(QStringLiteral("rstTodayInfo"));
        QVERIFY(info && info->isVisible());
        QVERIFY2(info->text().startsWith(QStringLiteral("Showing 1 to 1 of 1 entries")), qPrintable(info->text()));

        pressTab(w, QStringLiteral("On Going Order"));
        QVERIFY(w.isSubPageBuilt(1));
        QTRY_COMPARE(shownOf<QFrame>(w, "rstOrderCard").size(), 1);
        // Back on a page already built: one label of that name, and the same pointer as before,
        // mean that the page was kept and not made a second time beside the old one.
        pressTab(w, QStringLiteral("Today Order"));
        QCOMPARE(w.findChildren<QLabel*>(QStringLiteral("rstTodayInfo")).size(), 1);
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("rstTodayInfo")), info);

        // Asked for without its tab: built, and read at its tab.
        QWidget* kitchen = w.subPage(2);
        QVERIFY(kitchen && w.isSubPageBuilt(2));
        QVERIFY(kitchen->findChild<QScrollArea*>(QStringLiteral("rstKitchenScroll")));
        QCOMPARE(counter.count(kKitchenRead), 0);
        pressTab(w, QStringLiteral("Kitchen Status"));
        QCOMPARE(counter.count(kKitchenRead), 1);
        QTRY_COMPARE(shownOf<QFrame>(w, "rstKCard").size(), 1);
    }

    void tabsRefreshTheirPage()
    {
        RestaurantWidget w;
        auto* stack = w.findChild<QStackedWidget*>(QStringLiteral("rstStack"));
        StatementCounter counter(db());
        pressTab(w, QStringLiteral("Kitchen Status"));
        QCOMPARE(stack->currentIndex(), 2);
        QCOMPARE(counter.count(kKitchenRead), 1);
        // A press on the tab already in view is a refresh too, so the second press makes it two
        // reads.
        pressTab(w, QStringLiteral("Kitchen Status"));
        QCOMPARE(counter.count(kKitchenRead), 2);
        pressTab(w, QStringLiteral("Today Order"));
        QCOMPARE(counter.count(kTodayRead), 1);
        // refreshData reopens the page in view.
        w.refreshData();
        QCOMPARE(counter.count(kTodayRead), 2);
        QCOMPARE(stack->currentIndex(), 3);
        // Both boards read what they show, not every order the restaurant ever took: the
        // kitchen from the running orders to their lines, today from the creation-time index.
        const QString kitchenPlan = counter.plans(db(), kKitchenRead);
        QVERIFY2(kitchenPlan.contains(QLatin1String("idx_rst_orders_running"))
                     && kitchenPlan.contains(QLatin1String("idx_rst_order_items_order")),
                 qPrintable(kitchenPlan));
        const QString todayPlan = counter.plans(db(), kTodayRead);
        QVERIFY2(todayPlan.contains(QLatin1String("idx_rst_orders_date")), qPrintable(todayPlan));
    }

    void fiveSignalsGiveOneRefresh()
    {
        RestaurantWidget w;
        pressTab(w, QStringLiteral("Kitchen Status"));
        StatementCounter counter(db());
        // The five signals are emitted in one go, without returning to the event loop, so the
        // timer cannot run out between them. One expiry must then give one read, not five.
        for (int i = 0; i < 5; ++i)
            emit rst().orderChanged(i + 1);
        QVERIFY(debounceTimer(w)->isActive());
        QTRY_VERIFY(!debounceTimer(w)->isActive());
        QCOMPARE(counter.count(kKitchenRead), 1);

        // On the new-order page nothing is refreshed: the cart is the cashier's.
        pressTab(w, QStringLiteral("New Order"));
        emit rst().kitchenUpdated();
        emit rst().orderChanged(1);
        QTRY_VERIFY(!debounceTimer(w)->isActive());
        QCOMPARE(counter.count(kKitchenRead), 1);
        QCOMPARE(counter.count(kTodayRead), 0);
    }

    void kitchenOnlyForm()
    {
        // The counter has to come before the widget, because in this form the kitchen page is
        // built and read in the constructor. That is the first read, refreshData() is the second,
        // and the debounced signal brings the third, hence the wait.
        StatementCounter counter(db());
        RestaurantWidget w(nullptr, true);
        QVERIFY(w.isKitchenOnly());
        QVERIFY(!w.findChild<QComboBox*>(QStringLiteral("rstCustomer")));
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("rstKCounts")));
        QCOMPARE(counter.count(kKitchenRead), 1);
        w.refreshData();
        QCOMPARE(counter.count(kKitchenRead), 2);
        emit rst().kitchenUpdated();
        QTRY_COMPARE(counter.count(kKitchenRead), 3);
    }

    // A kitchen display the window holds behind another page reads nothing on a change: it
    // reads its board when it is shown again.
    void aHiddenPageOfAShownWindowWaitsForItsShow()
    {
        // The kitchen display sits behind another page of a visible window, so it is hidden
        // although its window is not. Setting the current page before the show keeps it from ever
        // being visible in this part.
        QWidget window;
        auto* stack = new QStackedWidget(&window);
        auto* other = new QWidget(stack);
        stack->addWidget(other);
        auto* kitchen = new RestaurantWidget(stack, true);
        stack->addWidget(kitchen);
        stack->setCurrentWidget(other);
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        StatementCounter counter(db());
        emit rst().kitchenUpdated();
        emit rst().orderChanged(1);
        // The signals do start the timer on a hidden display; whether to read is decided when it
        // runs out. Two signals therefore still give 0 reads.
        QVERIFY(debounceTimer(*kitchen)->isActive());
        QTRY_VERIFY(!debounceTimer(*kitchen)->isActive());
        QCOMPARE(counter.count(kKitchenRead), 0);

        // Showing the page brings the one read that makes up for what was missed, however many
        // signals came while it was hidden.
        stack->setCurrentWidget(kitchen);
        QTRY_COMPARE(counter.count(kKitchenRead), 1);
        // Shown, it follows each change again.
        emit rst().kitchenUpdated();
        QTRY_COMPARE(counter.count(kKitchenRead), 2);
    }

    void topBarButtons()
    {
        RestaurantWidget w;
        QSignalSpy home(&w, &RestaurantWidget::homeRequested);
        QSignalSpy full(&w, &RestaurantWidget::fullscreenRequested);
        w.findChild<QPushButton*>(QStringLiteral("rstHome"))->click();
        // Close and Full screen have no name used here and are found by their tooltips. Close asks
        // for home just as the Home button does, so the two clicks make two homeRequested signals.
        for (QPushButton* b : w.findChildren<QPushButton*>()) {
            if (b->toolTip() == QLatin1String("Close") || b->toolTip() == QLatin1String("Full screen"))
                b->click();
        }
        QCOMPARE(home.count(), 2);
        QCOMPARE(full.count(), 1);
        // The language menu asks for the program's language; its caption shows the language
        // in force, so with no window to switch it, it still says English.
        auto* language = w.findChild<QPushButton*>(QStringLiteral("rstLanguage"));
        QSignalSpy chosen(&w, &RestaurantWidget::languageChosen);
        // The second entry sends true and the first sends false. The button's caption does not
        // follow the click by itself, which keeps it from showing a language that nothing has
        // switched to.
        language->menu()->actions().at(1)->trigger();
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toBool(), true);
        QCOMPARE(language->text(), QStringLiteral("ENG \u25BE"));
        language->menu()->actions().at(0)->trigger();
        QCOMPARE(chosen.count(), 2);
        QCOMPARE(chosen.at(1).at(0).toBool(), false);
        QCOMPARE(language->text(), QStringLiteral("ENG \u25BE"));
    }

    void lookupsFillTheHeader()
    {
        // The designation decides who is listed: "Head Waiter" counts as a waiter and "Accountant"
        // does not. The names come sorted, so Anis stands before Rana despite being inserted after
        // him.
        QVERIFY(exec(QStringLiteral("INSERT INTO hr_employees (employee_id, name, designation, status) VALUES "
                                    "('E1', 'Rana', 'Waiter', 'Active'), ('E2', 'Anis', 'Head Waiter', 'Active'), "
                                    "('E3', 'Kabir', 'Accountant', 'Active')")));
        RestaurantWidget w;
        auto* waiter = w.findChild<QComboBox*>(QStringLiteral("rstWaiter"));
        auto* table = w.findChild<QComboBox*>(QStringLiteral("rstTable"));
        // The two waiters, then the entry that adds one.
        QCOMPARE(waiter->count(), 3);
        QCOMPARE(waiter->itemText(0), QStringLiteral("Anis"));
        QCOMPARE(waiter->itemText(2), QStringLiteral("+ Add waiter\u2026"));
        // Nothing is preselected, so -1 means that the cashier has not chosen. The table box
        // behaves the same way.
        QCOMPARE(waiter->currentIndex(), -1);
        QCOMPARE(table->count(), 8);
        QCOMPARE(table->itemText(0), QStringLiteral("T1  (Main Floor)"));
        QCOMPARE(table->currentIndex(), -1);

        // A table is chosen again by id after its name changed; a waiter by name only.
        waiter->setCurrentIndex(1);
        table->setCurrentIndex(table->findData(rstTableId(QStringLiteral("VIP-2"))));
        // Both chosen entries are renamed behind the widget's back. The table is found again
        // because its id is the entry's data; the waiter is known only by the old name, which is
        // gone, so the box falls back to -1. Without a floor the table is listed by its bare name.
        QVERIFY(exec(QStringLiteral("UPDATE rst_tables SET name='Garden', floor_id=0 WHERE name='VIP-2'")));
        QVERIFY(exec(QStringLiteral("UPDATE hr_employees SET name='Rana Mia' WHERE name='Rana'")));
        auto* customer = w.findChild<QComboBox*>(QStringLiteral("rstCustomer"));
        // A typed guest name is no entry of the list, so a refill that only restored known
        // customers would lose it.
        customer->setCurrentText(QStringLiteral("Guest at the window"));
        w.refreshData();
        QCOMPARE(table->currentText(), QStringLiteral("Garden"));
        QCOMPARE(waiter->currentIndex(), -1);
        QCOMPARE(customer->currentText(), QStringLiteral("Guest at the window"));
    }

    void pickerSetsTableAndPersons()
    {
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        const int t3 = rstTableId(QStringLiteral("T3"));
        int preset = -1;
        // The answer is registered before the click, as the dialog runs inside that click. preset
        // goes from -1 to 0 in the handler, which proves that the picker really opened.
        dialogs.answerDialog([&](QDialog* d) {
            preset = 0;
            for (QWidget* card : d->findChildren<QWidget*>(QStringLiteral("tblCard"))) {
                // isVisibleTo(d) asks whether the card would be seen if the dialog were shown, so
                // cards filtered out by the picker are skipped even though the scripted dialog
                // need not be on screen.
                if (!card->isVisibleTo(d) || card->property("tableId").toInt() != t3)
                    continue;
                card->findChild<QSpinBox*>(QStringLiteral("tblPersons"))->setValue(4);
                // Confirming sets the dialog's own result, and the handler passes on d->result(),
                // so the widget sees the same answer as with a real user.
                card->findChild<QPushButton*>(QStringLiteral("tblConfirm"))->click();
            }
            return d->result();
        });
        w.findChild<QPushButton*>(QStringLiteral("rstPersonBtn"))->click();
        QCOMPARE(preset, 0);
        QCOMPARE(dialogs.last().title, QStringLiteral("Select Table & Person"));
        auto* table = w.findChild<QComboBox*>(QStringLiteral("rstTable"));
        QCOMPARE(table->currentData().toInt(), t3);
        QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("rstPersonBtn"))->text(), QStringLiteral("Person: 4"));

        // Opened again, the picker starts from the choice; cancelling changes nothing.
        int ticked = 0;
        int persons = 0;
        dialogs.answerDialog([&](QDialog* d) {
            for (QWidget* card : d->findChildren<QWidget*>(QStringLiteral("tblCard"))) {
                if (card->isVisibleTo(d) && card->property("tableId").toInt() == t3) {
                    ticked = card->findChild<QCheckBox*>(QStringLiteral("tblSelect"))->isChecked();
                    persons = card->findChild<QSpinBox*>(QStringLiteral("tblPersons"))->value();
                }
            }
            // This time the dialog is only read and then cancelled. The table and "Person: 4" must
            // come through unchanged, so the picker may not write its state back on a cancel.
            return int(QDialog::Rejected);
        });
        w.findChild<QPushButton*>(QStringLiteral("rstPersonBtn"))->click();
        QCOMPARE(ticked, 1);
        QCOMPARE(persons, 4);
        QCOMPARE(table->currentData().toInt(), t3);
        QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("rstPersonBtn"))->text(), QStringLiteral("Person: 4"));
    }

    // Opening a running order from the picker puts it into the cart for editing.
    void openingARunningOrderEditsIt()
    {
        const int t2 = rstTableId(QStringLiteral("T2"));
        QString err;
        const int dish = menuItem(QStringLiteral("Soup"), 60);
        // Placed through the service and not through the screen, so the widget made afterwards
        // knows the order only from the database.
        QVERIFY2(rst().placeOrder({{QStringLiteral("table_id"), t2}, {QStringLiteral("persons"), 2}},
                                  {orderLine(dish, 1, 60)}, &err)
                     > 0,
                 qPrintable(err));
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        dialogs.answerDialog([&](QDialog* d) {
            for (QPushButton* open : d->findChildren<QPushButton*>(QStringLiteral("tblOpenOrder")))
                open->click();
            return d->result();
        });
        w.findChild<QPushButton*>(QStringLiteral("rstPersonBtn"))->click();
        // The header, button, banner and cart must all switch to editing together. "Update Order"
        // on the button shows that pressing it would save to this order instead of placing another
        // one.
        QCOMPARE(dialogs.count(Dialogs::Kind::Information), 0);
        QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("rstPersonBtn"))->text(), QStringLiteral("Person: 2"));
        QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("rstPlaceOrder"))->text(), QStringLiteral("Update Order"));
        QVERIFY(!w.findChild<QLabel*>(QStringLiteral("rstEditBanner"))->isHidden());
        QCOMPARE(cartQuantities(w), QStringList{QStringLiteral("1")});
    }

    // The quick customer: refused without a name, saved with only a name as a retail
    // customer whose generated code the toast names, and chosen in the header.
    void quickCustomer()
    {
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        // Registers the answer and then clicks, so one call is one complete use of the dialog. The
        // inner lambda takes copies of the texts and gives back the result asked for without
        // pressing a button in the dialog.
        auto fill = [&](const QString& name, const QString& phone, int result) {
            dialogs.answerDialog([=](QDialog* d) {
                d->findChild<QLineEdit*>(QStringLiteral("rstQuickCustomerName"))->setText(name);
                d->findChild<QLineEdit*>(QStringLiteral("rstQuickCustomerPhone"))->setText(phone);
                return result;
            });
            w.findChild<QPushButton*>(QStringLiteral("rstAddCustomer"))->click();
        };
        const int before = rows(QStringLiteral("customers"));
        // A valid name with a cancelled dialog: the row count must not move. The next call accepts
        // the dialog with blanks only, which count as no name.
        fill(QStringLiteral("Nobody"), QString(), QDialog::Rejected);
        QCOMPARE(dialogs.last().title, QStringLiteral("New Customer"));
        QCOMPARE(rows(QStringLiteral("customers")), before);
        fill(QStringLiteral("   "), QString(), QDialog::Accepted);
        QCOMPARE(lastToast(w), QStringLiteral("Customer name is required."));
        QCOMPARE(rows(QStringLiteral("customers")), before);

        // The name is stored without the blanks around it, and the query below finds it only in
        // that form. It also asks for empty phone and address, so nothing may be made up for what
        // was left blank.
        fill(QStringLiteral("  Mina Rahman "), QString(), QDialog::Accepted);
        QCOMPARE(rows(QStringLiteral("customers")), before + 1);
        const QString code = scalar(QStringLiteral("SELECT customer_id FROM customers WHERE name='Mina Rahman' "
                                                   "AND COALESCE(phone,'')='' AND COALESCE(address,'')='' "
                                                   "AND customer_type='Retail Customer'"))
                                 .toString();
        QVERIFY(code.startsWith(QStringLiteral("CUS")));
        QCOMPARE(lastToast(w), QStringLiteral("Customer %1 added").arg(code));
        QCOMPARE(w.findChild<QComboBox*>(QStringLiteral("rstCustomer"))->currentText(), QStringLiteral("Mina Rahman"));
    }

    // The quick table: saved on the chosen floor and chosen in the header even when another
    // floor has a table of that name; a same-floor duplicate (any case) is refused.
    void quickTable()
    {
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        // Takes the second floor in display order and then the name of a table that stands on some
        // other floor, so the new table can share a name without sharing a floor.
        const QString second = scalar(QStringLiteral("SELECT name FROM rst_floors ORDER BY sort_order, name LIMIT 1 OFFSET 1")).toString();
        const QString onSecond = scalar(QStringLiteral("SELECT t.name FROM rst_tables t JOIN rst_floors f ON f.id=t.floor_id "
                                                       "WHERE f.name<>? ORDER BY t.id LIMIT 1"), {second}).toString();
        auto fill = [&](const QString& floor, const QString& name, int seatCount) {
            dialogs.answerDialog([=](QDialog* d) {
                auto* box = d->findChild<QComboBox*>(QStringLiteral("rstQuickTableFloor"));
                box->setCurrentIndex(box->findText(floor));
                d->findChild<QLineEdit*>(QStringLiteral("rstQuickTableName"))->setText(name);
                d->findChild<QSpinBox*>(QStringLiteral("rstQuickTableSeats"))->setValue(seatCount);
                return int(QDialog::Accepted);
            });
            w.findChild<QPushButton*>(QStringLiteral("rstAddTable"))->click();
        };
        fill(second, QStringLiteral(" "), 4);
        QCOMPARE(lastToast(w), QStringLiteral("Table name is required."));
        QCOMPARE(rows(QStringLiteral("rst_tables")), 8);

        // The blanks around the name go, but its case is kept as typed. The fixture has eight
        // tables, so the new one is the ninth and gets sort_order 9, at the end of the list.
        fill(second, QStringLiteral(" %1 ").arg(onSecond.toLower()), 3);
        QCOMPARE(rows(QStringLiteral("rst_tables")), 9);
        QCOMPARE(lastToast(w), QStringLiteral("Table %1 added").arg(onSecond.toLower()));
        const int added = scalar(QStringLiteral("SELECT t.id FROM rst_tables t JOIN rst_floors f ON f.id=t.floor_id "
                                                "WHERE f.name=? AND t.name=? AND t.seats=3 AND t.sort_order=9"),
                                 {second, onSecond.toLower()})
                              .toInt();
        QVERIFY(added > 0);
        // Compared by id, because the name now exists on two floors; a choice made by name could
        // land on the older table.
        QCOMPARE(w.findChild<QComboBox*>(QStringLiteral("rstTable"))->currentData().toInt(), added);

        // The same name in capitals, on the same floor this time. The comparison ignores case and
        // the message quotes the name as it was just typed.
        fill(second, onSecond.toUpper(), 2);
        QCOMPARE(lastToast(w), QStringLiteral("Table \"%1\" already exists on this floor.").arg(onSecond.toUpper()));
        QCOMPARE(rows(QStringLiteral("rst_tables")), 9);
    }

    // Without the rights the dialogs do not open, and nothing is written.
    void quickAdditionsNeedTheirRights()
    {
        QVERIFY(signInWaiter());
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        const int customers = rows(QStringLiteral("customers"));
        w.findChild<QPushButton*>(QStringLiteral("rstAddCustomer"))->click();
        QCOMPARE(lastToast(w), QStringLiteral("You do not have permission to add customers."));
        w.findChild<QPushButton*>(QStringLiteral("rstAddTable"))->click();
        QCOMPARE(lastToast(w), QStringLiteral("You do not have permission to do this in the restaurant module."));
        // Counting opened dialogs shows that the right is checked before anything is shown, not
        // only when the entry is saved.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        QCOMPARE(rows(QStringLiteral("customers")), customers);
        QCOMPARE(rows(QStringLiteral("rst_tables")), 8);
        // Who is signed in is shared by the whole program and not held by the widget, so the owner
        // is put back before the test ends.
        AccountsFixture::signInOwner();
    }

    void calculatorEvaluates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Multiplication goes before addition and equal operators run from the left: 8/2/2 is 2
        // and 2-3-4 is -5. A minus may stand before a number, so 5--3 is 8, but a plus may not, so
        // 7++2 fails. A divisor as small as 1e-13 counts as zero. The percent sign has no effect:
        // 2 + 50% gives 52. Results show at most twelve significant digits, so 1e15 turns to the
        // exponent form.
        const QList<std::pair<const char*, const char*>> cases{
            {"2+3*4", "14"}, {"8/2/2", "2"}, {"2-3-4", "-5"}, {"-5+3", "-2"}, {"5*-3", "-15"},
            {"5--3", "8"}, {"1/0", "Error"}, {"1/0.0000000000001", "Error"}, {"0/5", "0"},
            {"7+", "Error"}, {"*5", "Error"}, {"7++2", "Error"}, {"1.2.3", "Error"}, {"", "Error"},
            {"1/3", "0.333333333333"}, {"1000000*1000000000", "1e+15"}, {"2 + 50%", "52"},
        };
        for (const auto& [text, shown] : cases)
            QTest::newRow(text[0] ? text : "empty") << QString::fromUtf8(text) << QString::fromUtf8(shown);
    }

    void calculatorEvaluates()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        bool ok = true;
        const double v = RK::evalExpr(text, &ok);
        // A failed evaluation returns 0 with ok set to false, so a caller must look at ok: "0/5"
        // gives 0 as well and is a valid result.
        QCOMPARE(ok ? RK::calcText(v) : QStringLiteral("Error"), shown);
        if (!ok)
            QCOMPARE(v, 0.0);
    }

    // The keypad: a result stays and is extended, "Error" gives way to the next key, the
    // display takes no typing.
    void calculatorKeys()
    {
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        QStringList seen;
        dialogs.answerDialog([&](QDialog* d) {
            auto* display = d->findChild<QLineEdit*>(QStringLiteral("rstCalcDisplay"));
            // The keys are found by their captions, so two keys with one caption would leave fewer
            // than the 18 entries expected below.
            QHash<QString, QPushButton*> keys;
            for (QPushButton* b : d->findChildren<QPushButton*>(QStringLiteral("rstCalcKey")))
                keys.insert(b->text(), b);
            seen << QString::number(keys.size()) << QString::number(display->isReadOnly());
            for (const QString& k : {"2", "+", "3", "*", "4", "="})
                keys.value(k)->click();
            seen << display->text();
            // The result 14 is still on the display, so these keys make 14+1 = 15. Dividing that
            // by 0 then leaves "Error".
            for (const QString& k : {"+", "1", "="})
                keys.value(k)->click();
            seen << display->text();
            for (const QString& k : {"/", "0", "="})
                keys.value(k)->click();
            seen << display->text();
            // The 7 replaces "Error" instead of being added to it, and the backspace takes off
            // only the 8, so 7 is left.
            keys.value(QStringLiteral("7"))->click();
            keys.value(QStringLiteral("8"))->click();
            keys.value(QStringLiteral("\u232B"))->click();
            seen << display->text();
            // A backspace on an empty display must do nothing, so the last text seen is empty.
            keys.value(QStringLiteral("C"))->click();
            keys.value(QStringLiteral("\u232B"))->click();
            seen << display->text();
            return int(QDialog::Rejected);
        });
        w.findChild<QPushButton*>(QStringLiteral("rstCalculator"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Calculator"));
        QCOMPARE(seen, (QStringList{QStringLiteral("18"), QStringLiteral("1"), QStringLiteral("14"), QStringLiteral("15"),
                                    QStringLiteral("Error"), QStringLiteral("7"), QString()}));
    }

    void menuCardsShowAvailability()
    {
        const int dish = menuItem(QStringLiteral("Biryani"), 250);
        const int off = menuItem(QStringLiteral("Kebab"), 180);
        QVERIFY(setItem(off, QStringLiteral("is_available=0")));
        const int cola = menuItem(QStringLiteral("Cola"), 40, QStringLiteral("Product"));
        const int water = menuItem(QStringLiteral("Water"), 20, QStringLiteral("Product"));
        QString err;
        // Cola gets a stock of 2.5 and Water none, so the two products show both captions; the
        // dishes need no stock to be served.
        QVERIFY2(dm().stockIn(cola, 2.5, 20, QStringLiteral("opening"), {}, &err, QString()), qPrintable(err));
        RestaurantWidget w;
        QCOMPARE(cardNames(w), QStringList({"Biryani", "Cola", "Kebab", "Water"}));
        // A dish is cooked to order: no stock of its own, always on the menu while served.
        QCOMPARE(cardCaption(w, dish), QStringLiteral("Biryani"));
        QVERIFY(menuCard(w, dish)->isEnabled());
        // A card that cannot be ordered answers a tap with the reason and adds nothing.
        QCOMPARE(cardCaption(w, off), QStringLiteral("Kebab\n(Sold out)"));
        // The card is marked by a property and not disabled, because a disabled button would get
        // no click and could not explain itself. Code that styles or counts such cards has to look
        // at soldOut and not at isEnabled().
        QVERIFY(menuCard(w, off)->property("soldOut").toBool());
        menuCard(w, off)->click();
        QCOMPARE(lastToast(w), QStringLiteral("Kebab is marked sold out. Tick \u201CAvailable (not sold-out)\u201D on the "
                                              "menu item to take orders for it again."));
        QCOMPARE(cardCaption(w, cola), QStringLiteral("Cola\nStock: 2.50"));
        QVERIFY(!menuCard(w, cola)->property("soldOut").toBool());
        QCOMPARE(cardCaption(w, water), QStringLiteral("Water\n(Out of stock)"));
        menuCard(w, water)->click();
        QVERIFY(lastToast(w).startsWith(QStringLiteral("Water is out of stock.")));
        // Checked after both taps, with hidden children included, so neither the sold-out dish nor
        // the product without stock has made a cart row.
        QVERIFY(w.findChildren<QLabel*>(QStringLiteral("rstCartName")).isEmpty());
        // No picture: the initial letter.
        QCOMPARE(menuCard(w, dish)->findChild<QLabel*>(QStringLiteral("rstMenuPicture"))->text(), QStringLiteral("B"));
    }

    // A picture is read only from the program's picture folder: a stored path that points
    // elsewhere (by sync, say, to a network share) is never opened.
    void cardPicturesComeFromThePictureFolder()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("plate.png"));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(file));
        QString err;
        const QString stored = ProductImages::importFile(file, &err);
        QVERIFY2(!stored.isEmpty(), qPrintable(err));
        const int inFolder = menuItem(QStringLiteral("Pasta"), 300);
        const int outside = menuItem(QStringLiteral("Pizza"), 500);
        const int share = menuItem(QStringLiteral("Pulao"), 200);
        QVERIFY(exec(QStringLiteral("UPDATE items SET image_path=? WHERE id=?"), {stored, inFolder}));
        // This file exists and can be read, so an empty picture here comes from where the path
        // points and not from a file that failed to load. The initial letter takes its place.
        QVERIFY(exec(QStringLiteral("UPDATE items SET image_path=? WHERE id=?"), {file, outside}));
        QVERIFY(exec(QStringLiteral("UPDATE items SET image_path=? WHERE id=?"),
                     {QStringLiteral("\\\\server\\share\\plate.png"), share}));
        RestaurantWidget w;
        const auto picture = [&](int id) { return menuCard(w, id)->findChild<QLabel*>(QStringLiteral("rstMenuPicture")); };
        QVERIFY(!picture(inFolder)->pixmap().isNull());
        // The source is 64 pixels wide, so 116 shows that the picture is scaled up to the card.
        QCOMPARE(picture(inFolder)->pixmap().width(), 116);
        QVERIFY(picture(outside)->pixmap().isNull());
        QCOMPARE(picture(outside)->text(), QStringLiteral("P"));
        QVERIFY(picture(share)->pixmap().isNull());
        // The imported picture lies in the program's own folder and not in the temporary one, so
        // QTemporaryDir does not clear it away and the test has to.
        QFile::remove(ProductImages::resolve(stored));
    }

    void menuNamesArePlainText()
    {
        const int id = menuItem(QStringLiteral("<i>Chef's</i> & Co"), 90);
        RestaurantWidget w;
        auto* name = menuCard(w, id)->findChild<QLabel*>(QStringLiteral("rstMenuName"));
        // With Qt's automatic text format a name holding tags would be drawn as rich text and the
        // tags would vanish. The format is checked as well as the text, since text() returns the
        // tags in either case.
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(name->text(), QStringLiteral("<i>Chef's</i> & Co"));
    }

    void searchWaitsForThePause()
    {
        menuItem(QStringLiteral("Biryani"), 250);
        menuItem(QStringLiteral("Borhani"), 60);
        menuItem(QStringLiteral("Fish Curry"), 220);
        RestaurantWidget w;
        QCOMPARE(cardNames(w).size(), 3);
        auto* search = w.findChild<QLineEdit*>(QStringLiteral("rstMenuSearch"));
        StatementCounter counter(db());
        // Three changes without a return to the event loop stand for fast typing. The cards are
        // the same right after them, and when the pause is over one read has to serve the last
        // word only.
        search->setText(QStringLiteral("b"));
        search->setText(QStringLiteral("bi"));
        search->setText(QStringLiteral("bir"));
        // Typing shows nothing new until the pause, and a word typed fast reads the menu once.
        QCOMPARE(cardNames(w).size(), 3);
        QTRY_COMPARE(cardNames(w), QStringList{"Biryani"});
        QCOMPARE(counter.count(QStringLiteral("FROM items i")), 1);
        search->clear();
        QTRY_COMPARE(cardNames(w).size(), 3);
    }

    // A resize rebuilds the grid only when the number of card columns changes.
    void resizeRebuildsOnNewColumns()
    {
        menuItem(QStringLiteral("Biryani"), 250);
        RestaurantWidget w;
        w.resize(1280, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* scroll = w.findChild<QWidget*>(QStringLiteral("rstMenuScroll"));
        QTRY_VERIFY(scroll->width() > 300);
        // The refresh a show runs is over before counting starts.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        StatementCounter counter(db());
        // Four pixels more are too few for another column, so the resize may not read the menu.
        // The wait and processEvents() let any queued rebuild run before the count is taken.
        w.resize(1284, 720);
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(counter.count(QStringLiteral("FROM items i")), 0);
        w.resize(1900, 720);
        QTRY_COMPARE(counter.count(QStringLiteral("FROM items i")), 1);
    }

    // A new number of columns moves the cards made into their new cells, in the menu's
    // order, instead of making them again; a dish added since shows on the next refresh.
    void cardsFollowTheColumnsAndNewDishes()
    {
        // Nine cards fill more than one row even in the wide window, which the check on wide <
        // before.size() below relies on.
        for (int i = 0; i < 9; ++i)
            menuItem(QStringLiteral("Dish %1").arg(i), 100 + i);
        RestaurantWidget w;
        w.resize(1280, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* scroll = w.findChild<QScrollArea*>(QStringLiteral("rstMenuScroll"));
        auto* grid = qobject_cast<QGridLayout*>(w.findChild<QWidget*>(QStringLiteral("rstMenuHost"))->layout());
        QVERIFY(grid);
        QTRY_VERIFY(scroll->width() > 300);
        QTest::qWait(0);
        QCoreApplication::processEvents();
        // The card pointers are kept to compare them after the resize: equal lists mean that the
        // same buttons were moved, with any state they hold, and not replaced by new ones.
        const QList<QPushButton*> before = shownOf<QPushButton>(w, "rstMenuCard");
        QCOMPARE(before.size(), 9);
        // Card i belongs in row i / cols and column i % cols; with 3 columns card 7 stands in row
        // 2, column 1. A card missing from the grid leaves row and col at -1 and so fails.
        const auto placed = [&](int cols) {
            for (int i = 0; i < before.size(); ++i) {
                int row = -1, col = -1, rows = 0, span = 0;
                grid->getItemPosition(grid->indexOf(before.at(i)), &row, &col, &rows, &span);
                if (row != i / cols || col != i % cols)
                    return false;
            }
            return true;
        };
        const int narrow = RestaurantKit::columnsFor(scroll->viewport()->width(), 150);
        QVERIFY(placed(narrow));
        const QStringList names = cardNames(w);
        w.resize(1900, 720);
        // The new width arrives through the event loop, so the test waits until the number of
        // columns differs before it works out the wide layout.
        QTRY_VERIFY(RestaurantKit::columnsFor(scroll->viewport()->width(), 150) != narrow);
        const int wide = RestaurantKit::columnsFor(scroll->viewport()->width(), 150);
        QTRY_VERIFY(placed(wide));
        QCOMPARE(shownOf<QPushButton>(w, "rstMenuCard"), before);
        QCOMPARE(cardNames(w), names);
        // And laid out so once the grid has run: the first row holds `wide` cards.
        QVERIFY(wide > narrow && wide < before.size());
        // A position in the grid is not yet a place on screen, so the geometry is checked too: the
        // last card of the first row is level with the first card, and the one after it starts
        // below.
        QTRY_VERIFY(before.at(wide - 1)->geometry().top() == before.at(0)->geometry().top()
                    && before.at(wide)->geometry().top() > before.at(0)->geometry().bottom());

        // The menu is sorted by name, so this dish lands among the others and not at the end. The
        // loop below checks that every card is in the cell of its place in the menu: with 5
        // columns, row 1 and column 2 is card 7.
        menuItem(QStringLiteral("Dish 10 new"), 90);
        w.refreshData();
        QCoreApplication::processEvents();
        QTRY_VERIFY(cardNames(w).contains(QStringLiteral("Dish 10 new")));
        QCOMPARE(shownOf<QPushButton>(w, "rstMenuCard").size(), 10);
        const QList<QPushButton*> after = shownOf<QPushButton>(w, "rstMenuCard");
        for (int i = 0; i < after.size(); ++i) {
            int row = -1, col = -1, rows = 0, span = 0;
            grid->getItemPosition(grid->indexOf(after.at(i)), &row, &col, &rows, &span);
            QCOMPARE(row * wide + col, i);
        }
    }

    // The workspace of a shown window reads and makes its menu when it is shown, once, at
    // its size: not when it is made behind another page, and not again for the show.
    void aPageOfAShownWindowMakesItsCardsAtItsShow()
    {
        menuItem(QStringLiteral("Biryani"), 250);
        menuItem(QStringLiteral("Borhani"), 60);
        QWidget window;
        auto* stack = new QStackedWidget(&window);
        auto* other = new QWidget(stack);
        stack->addWidget(other);
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Counting starts before the page is made, so reads by its constructor would be seen. The
        // page is added behind the current one, and neither a read nor a card may come of it.
        StatementCounter counter(db());
        auto* page = new RestaurantWidget(stack, false);
        stack->addWidget(page);
        stack->resize(1280, 720);
        QCoreApplication::processEvents();
        QCOMPARE(counter.count(QStringLiteral("FROM items i")), 0);
        QVERIFY(page->findChildren<QPushButton*>(QStringLiteral("rstMenuCard")).isEmpty());

        stack->setCurrentWidget(page);
        // The window's page switch asks for its refresh as it shows the page.
        page->refreshData();
        QTRY_COMPARE(cardNames(*page), QStringList({"Biryani", "Borhani"}));
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(counter.count(QStringLiteral("FROM items i")), 1);
        QCOMPARE(page->findChildren<QPushButton*>(QStringLiteral("rstMenuCard")).size(), 2);
        QCOMPARE(page->findChild<QComboBox*>(QStringLiteral("rstCustomer"))->currentText(), QStringLiteral("Walk-In"));
    }

    void categoriesFilterTheGrid()
    {
        // A parent_id of 0 marks a top category; Fried Rice hangs below Rice and gets its button
        // only while Rice is open.
        QVERIFY(exec(QStringLiteral("INSERT INTO categories (id, name, parent_id, sort_order) VALUES "
                                    "(901, 'Rice', 0, 1), (902, 'Drinks', 0, 2), (903, 'Fried Rice', 901, 1)")));
        const int plain = menuItem(QStringLiteral("Plain Rice"), 50, QStringLiteral("Menu"), 901);
        menuItem(QStringLiteral("Egg Fried Rice"), 150, QStringLiteral("Menu"), 903);
        menuItem(QStringLiteral("Lassi"), 80, QStringLiteral("Menu"), 902);
        menuItem(QStringLiteral("Alu Fried Rice"), 120, QStringLiteral("Menu"), 903);
        RestaurantWidget w;
        QVERIFY(categoryButton(w, QStringLiteral("All")));
        QVERIFY(categoryButton(w, QStringLiteral("Rice\n\u25BE")));
        QVERIFY(categoryButton(w, QStringLiteral("Drinks")));
        QVERIFY(!categoryButton(w, QStringLiteral("Fried Rice")));

        // A parent opens and lists its own dishes, then its sub-categories'.
        categoryButton(w, QStringLiteral("Rice\n\u25BE"))->click();
        QVERIFY(categoryButton(w, QStringLiteral("Fried Rice")));
        // The parent's own dish leads although Alu and Egg come before Plain in the alphabet; the
        // sort by name applies within each category.
        QCOMPARE(cardNames(w), QStringList({"Plain Rice", "Alu Fried Rice", "Egg Fried Rice"}));
        categoryButton(w, QStringLiteral("Fried Rice"))->click();
        QCOMPARE(cardNames(w), QStringList({"Alu Fried Rice", "Egg Fried Rice"}));
        QVERIFY(categoryButton(w, QStringLiteral("Fried Rice")));
        // Clicking the open parent closes it and still selects it.
        categoryButton(w, QStringLiteral("Rice\n\u25BE"))->click();
        QVERIFY(!categoryButton(w, QStringLiteral("Fried Rice")));
        QCOMPARE(cardNames(w).first(), QStringLiteral("Plain Rice"));
        categoryButton(w, QStringLiteral("All"))->click();
        QCOMPARE(cardNames(w).size(), 4);
        QVERIFY(menuCard(w, plain));
    }

    void cartTotals()
    {
        const int curry = menuItem(QStringLiteral("Curry"), 100);
        const int naan = menuItem(QStringLiteral("Naan"), 50);
        // Changed before the widget is made, so that the menu it reads already carries the rate.
        QVERIFY(setItem(curry, QStringLiteral("vat_percent=5")));
        RestaurantWidget w;
        auto* sc = w.findChild<QLineEdit*>(QStringLiteral("rstServiceCharge"));
        sc->setText(QStringLiteral("10"));
        menuCard(w, curry)->click();
        // The second tap on a dish raises the quantity of its row instead of adding a row, so the
        // cart has two rows for three taps.
        menuCard(w, curry)->click();
        menuCard(w, naan)->click();
        QCOMPARE(cartQuantities(w), QStringList({"2", "1"}));
        QCOMPARE(labelText(w, "rstVat"), QStringLiteral("\u09F3 10"));
        // 2 x 100 + 50 = 250, VAT on the curry is 10 and the charge is 10 % of 250 = 25, together
        // 285. As in a stored order, the charge is not taken on the VAT.
        QCOMPARE(labelText(w, "rstGrandTotal"), QStringLiteral("\u09F3 285"));

        // A charge that is not a number, or is empty, counts as 0 and leaves 250 + 10 = 260. With
        // 12.5 % the charge is 31.25 and the total 291.25; each change of the text updates the
        // total at once.
        const QList<std::pair<QString, QString>> charges{{QStringLiteral("abc"), QStringLiteral("\u09F3 260")},
                                                         {QString(), QStringLiteral("\u09F3 260")},
                                                         {QStringLiteral("12.5"), QStringLiteral("\u09F3 291.25")}};
        for (const auto& [text, total] : charges) {
            sc->setText(text);
            QCOMPARE(labelText(w, "rstGrandTotal"), total);
        }
    }

    void cartRowButtons()
    {
        const int tea = menuItem(QStringLiteral("Tea & <Toast>"), 30);
        const int lassi = menuItem(QStringLiteral("Lassi"), 80);
        RestaurantWidget w;
        menuCard(w, tea)->click();
        menuCard(w, lassi)->click();
        // The cart's name label holds HTML, so its raw text is not the name. Reading it back
        // through a document shows what the cashier sees; had the name not been escaped, <Toast>
        // would be lost as an unknown tag.
        QTextDocument doc;
        doc.setHtml(shownOf<QLabel>(w, "rstCartName").first()->text());
        QVERIFY(doc.toPlainText().startsWith(QStringLiteral("Tea & <Toast>")));
        QCOMPARE(shownOf<QLabel>(w, "rstCartLineTotal").first()->text(), QStringLiteral("\u09F3 30"));

        shownOf<QPushButton>(w, "rstCartPlus").first()->click();
        QCOMPARE(cartQuantities(w), QStringList({"2", "1"}));
        // The first minus takes the row from 2 to 1 and the second removes it, so a row never
        // stays with 0. The remaining 1 is the lassi, which is now the first row for the remove
        // button.
        shownOf<QPushButton>(w, "rstCartMinus").first()->click();
        shownOf<QPushButton>(w, "rstCartMinus").first()->click();
        QCOMPARE(cartQuantities(w), QStringList{"1"});
        shownOf<QPushButton>(w, "rstCartRemove").first()->click();
        QVERIFY(cartQuantities(w).isEmpty());
        QCOMPARE(labelText(w, "rstGrandTotal"), QStringLiteral("\u09F3 0"));

        menuCard(w, lassi)->click();
        w.findChild<QPushButton*>(QStringLiteral("rstCancel"))->click();
        QVERIFY(cartQuantities(w).isEmpty());
    }

    // A stocked product stops at the branch's stock; a cooked dish has no ceiling.
    void stockCeiling()
    {
        const int cola = menuItem(QStringLiteral("Cola"), 40, QStringLiteral("Product"));
        const int dish = menuItem(QStringLiteral("Khichuri"), 120);
        QString err;
        QVERIFY2(dm().stockIn(cola, 2, 20, QStringLiteral("opening"), {}, &err, QString()), qPrintable(err));
        RestaurantWidget w;
        // Stock is 2, so the third tap is turned down: the row stays at 2 and one error toast
        // gives the reason.
        for (int i = 0; i < 3; ++i)
            menuCard(w, cola)->click();
        QCOMPARE(cartQuantities(w), QStringList{"2"});
        QList<QLabel*> toasts = shownOf<QLabel>(w, "rstToast");
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first()->text(), QStringLiteral("Only 2 in stock."));
        QVERIFY(toasts.first()->property("error").toBool());

        // The plus button keeps the same ceiling as the card. findChildren also counts a toast
        // that is hidden, so 2 means one message for each refused attempt.
        shownOf<QPushButton>(w, "rstCartPlus").first()->click();
        QCOMPARE(cartQuantities(w), QStringList{"2"});
        QCOMPARE(w.findChildren<QLabel*>(QStringLiteral("rstToast")).size(), 2);

        for (int i = 0; i < 4; ++i)
            menuCard(w, dish)->click();
        QCOMPARE(cartQuantities(w), QStringList({"2", "4"}));
    }

    void toastSitsTopCentreAndGoes()
    {
        QWidget window;
        window.resize(1000, 600);
        // A QPointer turns null when its label is deleted, so the wait at the end proves that the
        // toast is destroyed and not just hidden. The other checks run while it still exists.
        QPointer<QLabel> toast = RK::toast(&window, QStringLiteral("Saved"), false);
        QVERIFY(toast);
        QCOMPARE(toast->x(), (1000 - toast->width()) / 2);
        QCOMPARE(toast->y(), 24);
        QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), 5000);
    }

    // A ticket's wrapped label answers a height for a width as a plain wrapped label would,
    // after a change of its text, its font or its sheet too (it keeps what it measured).
    void wrappedLabelsMeasureAsPlainOnes()
    {
        QWidget host;
        // The label under test and an ordinary wrapped one get the same text, font and sheet
        // throughout, so the ordinary one gives the expected heights without any pixel numbers
        // that would depend on the platform's fonts.
        QLabel* kept = RK::wrapLabel(QStringLiteral("Dal"), &host);
        QLabel plain(QStringLiteral("Dal"), &host);
        plain.setWordWrap(true);
        plain.setTextFormat(Qt::PlainText);
        const QString longText = QStringLiteral("Chicken biryani with extra raita and a boiled egg on the side");
        const auto same = [&](const char* when) {
            // 80 and 40 come twice, with wider widths in between, so the second round asks for
            // heights already measured and must get the same answers.
            for (int width : {40, 80, 160, 400, 80, 40}) {
                const int expected = plain.heightForWidth(width);
                QVERIFY2(kept->heightForWidth(width) == expected,
                         qPrintable(QStringLiteral("%1 at %2: %3 vs %4").arg(QLatin1String(when)).arg(width)
                                        .arg(kept->heightForWidth(width)).arg(expected)));
            }
        };
        same("first");
        // Kept to show that the longer text really needs more height at this width; otherwise a
        // height left over from the short text could still match.
        const int shortHeight = kept->heightForWidth(80);
        for (QLabel* label : {kept, &plain})
            label->setText(longText);
        same("longer text");
        QVERIFY(kept->heightForWidth(80) > shortHeight);
        QFont big = plain.font();
        big.setPixelSize(30);
        for (QLabel* label : {kept, &plain})
            label->setFont(big);
        same("larger font");
        // A sheet changes the height without a new text or setFont(): the padding adds to it and
        // 9px replaces the font size, so what was measured before is no longer valid.
        for (QLabel* label : {kept, &plain})
            label->setStyleSheet(QStringLiteral("QLabel{padding:12px;font-size:9px;}"));
        same("sheet");
    }

    void columnsAndAmounts()
    {
        // These rows fit taking 10 pixels off the width and dividing by the card's width, with 1
        // as the least: (310 - 10) / 150 = 2, while 309 leaves 299 and gives 1. A width of 5 still
        // gives one column, so a caller may divide by the result.
        const QList<std::tuple<int, int, int>> columns{{309, 150, 1}, {310, 150, 2}, {100, 150, 1},
                                                       {610, 150, 4}, {5, 320, 1},   {650, 320, 2}};
        for (const auto& [width, card, cols] : columns)
            QCOMPARE(RK::columnsFor(width, card), cols);

        // An amount is rounded to two places first, and the decimals are dropped only if both are
        // zero then: 12.004 becomes 12 and 0.996 becomes 1, but 12.5 is written 12.50.
        const QList<std::pair<double, QString>> amounts{{12.5, "12.50"}, {12.004, "12"}, {12.006, "12.01"},
                                                        {0.996, "1"},    {-3, "-3"},     {120, "120"}};
        for (const auto& [value, text] : amounts)
            QCOMPARE(RK::money(value), QStringLiteral("\u09F3 ") + text);

        const QList<std::pair<QString, QString>> shopCurrencies{{"bdt", "\u09F3"}, {"Tk", "\u09F3"}, {"$", "\u09F3"},
                                                                {"US$", "US$"}};
        for (const auto& [shop, symbol] : shopCurrencies) {
            QString err;
            QVERIFY2(dm().setBranchSetting(QStringLiteral("currency"), shop, &err), qPrintable(err));
            QCOMPARE(RK::money(120), symbol + QStringLiteral(" 120"));
        }
        // The branch still has US$ from the loop above, so Rs shows that the restaurant's own
        // symbol goes before the branch's currency.
        QVERIFY(setRstSetting(QStringLiteral("currency_symbol"), QStringLiteral("Rs")));
        QCOMPARE(RK::money(120), QStringLiteral("Rs 120"));
    }

    void runningTimeAndDates()
    {
        const QDateTime now = QDateTime::currentDateTime();
        // 86400 seconds are one day and 3661 are 1 hour, 1 minute and 1 second. The word stays
        // "days" for one day too.
        QCOMPARE(RK::fmtRunning(now.addSecs(-(86400 + 3661))), QStringLiteral("1 days 01:01:01"));
        QCOMPARE(RK::fmtRunning(now.addSecs(-59)), QStringLiteral("0 days 00:00:59"));
        // A missing start time and one that lies in the future both read as zero, so a clock that
        // is ahead on another device gives no negative time.
        QCOMPARE(RK::fmtRunning(QDateTime()), QStringLiteral("0 days 00:00:00"));
        QCOMPARE(RK::fmtRunning(now.addSecs(600)), QStringLiteral("0 days 00:00:00"));
        // The two texts differ only in the character between date and time and have to give the
        // same moment. A date written with slashes is not guessed at but comes back invalid.
        QCOMPARE(RK::parseDt(QStringLiteral("2024-05-01 13:45:00")), RK::parseDt(QStringLiteral("2024-05-01T13:45:00")));
        QVERIFY(RK::parseDt(QStringLiteral("2024-05-01 13:45:00")).isValid());
        QVERIFY(!RK::parseDt(QStringLiteral("01/05/2024")).isValid());
    }

    void paymentState()
    {
        struct Case
        {
            QString status;
            double paid;
            QString label;
            double due;
            double change;
        };
        // A total of 100 is compared with what was paid. 120 leaves 20 in change, and 99.996
        // counts as PAID although 0.004 is still reported as due. An order that is not completed
        // is RUNNING with the full 100 due, even with 100 paid, and the status must match in case:
        // "completed" does not count.
        const QList<Case> cases{{"Completed", 100, "PAID", 0, 0},    {"Completed", 120, "PAID", 0, 20},
                                {"Completed", 99.996, "PAID", 0.004, 0}, {"Completed", 40, "PARTIAL", 60, 0},
                                {"Completed", 0, "DUE", 100, 0},     {"Pending", 100, "RUNNING", 100, 0},
                                {"completed", 100, "RUNNING", 100, 0}};
        for (const Case& c : cases) {
            const RK::PayInfo p = RK::payInfoOf({{QStringLiteral("grand_total"), 100},
                                                 {QStringLiteral("status"), c.status},
                                                 {QStringLiteral("paid_amount"), c.paid}});
            QCOMPARE(p.label, c.label);
            // Compared with a small tolerance and not with QCOMPARE, as many expected values are
            // 0, where a relative comparison of doubles leaves no room for rounding.
            QVERIFY(qAbs(p.due - c.due) < 1e-9);
            QVERIFY(qAbs(p.change - c.change) < 1e-9);
            QCOMPARE(p.completed, c.status == QLatin1String("Completed"));
        }
        // A record without any fields has no status, so it reads as a running order and not as a
        // paid one, although its total and its payment are equal.
        QCOMPARE(RK::payInfoOf({}).label, QStringLiteral("RUNNING"));
    }
};

ORVANE_TEST_MAIN(TstRestaurantPos)
#include "tst_restaurantpos.moc"
