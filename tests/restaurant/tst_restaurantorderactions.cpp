/*
 * Drives the restaurant screen without a user and checks what lands in the database, on the
 * widgets and in exported files. A typical test places orders through the service behind rst(),
 * builds a RestaurantWidget, clicks buttons found by object name, then reads back order rows,
 * toasts and cards. Dialogs are answered by a scripted handler whose answers must be queued before
 * the click that opens them. The tests share one database that is reset before each of them, so
 * orders and settings made in one do not reach the next. A widget that is not shown has its cards
 * and row buttons ready at once; a shown one makes them from the event loop, and those tests have
 * to wait.
 */
#include "restaurant/restaurantfixture.h"
#include "restaurant/restaurantscreenprobe.h"
#include "support/testmain.h"

#include "pages/restaurant/restaurantwidget.h"
#include "ui/machinesettings.h"
#include "ui/scripteddialogs.h"

#include <QStandardPaths>
#include <QDir>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>

// What the restaurant screen does to running and finished orders: cancelling and deleting
// them, merging the ticked ones, splitting part of one into a new order, the kitchen
// display's steps, today's list with its payment states, pages and exports, and the ticket
// and invoice views.

namespace {

using namespace RestaurantFixture;
using RestaurantScreenProbe::lastToast;
using RestaurantScreenProbe::pressTab;
using RestaurantScreenProbe::shownOf;




// Gives the id orders are placed with, looked up by the table's visible name. A lookup that yields
// no number becomes 0 through toInt().
int seatId(const QString& name)
{
    return scalar(QStringLiteral("SELECT id FROM rst_tables WHERE name=?"), {name}).toInt();
}

// A running dine-in order at `table` with one line per (name, qty, price).
int runningOrder(const QString& table, const QList<std::tuple<QString, double, double>>& lines, int persons = 1)
{
    // Dishes are reused by name, so several orders of "Soup" share one menu item and menuItem() is
    // called just when the name is not on the menu yet. The order line takes its price from the
    // tuple, so a test may sell the same dish at another price than the item was created with.
    QList<QVariantMap> out;
    for (const auto& [name, qty, price] : lines) {
        const int item = scalar(QStringLiteral("SELECT id FROM items WHERE name=?"), {name}).toInt();
        out << orderLine(item > 0 ? item : menuItem(name, price), qty, price, 0.0, name);
    }
    // The service charge is set to 0 so that totals can be worked out by hand as quantity times
    // price: 2 x 60 plus 1 x 40 gives a grand total of 160.
    QString err;
    const int id = rst().placeOrder({{QStringLiteral("table_id"), seatId(table)},
                                     {QStringLiteral("table_name"), table},
                                     {QStringLiteral("persons"), persons},
                                     {QStringLiteral("waiter_name"), QStringLiteral("Rana")},
                                     {QStringLiteral("service_charge_pct"), 0}},
                                    out, &err);
    // A refused order, for example at a table with too few free seats, is logged here and handed
    // back as an id of 0 or less. Nothing stops the test at this point, so callers that rely on
    // the order check the id themselves.
    if (id <= 0)
        qWarning() << "runningOrder:" << err;
    return id;
}

// Reads one column of an order as text. The column name is put into the SQL itself because a
// placeholder can stand for a value but not for a column, so pass a literal from the test and no
// outside text.
QString orderText(int id, const char* column)
{
    return scalar(QStringLiteral("SELECT %1 FROM rst_orders WHERE id=?").arg(QLatin1String(column)), {id}).toString();
}

// Finds the named button on the card of one order through its "orderId" property. The result is
// null when no shown card has it, which tests use to prove that a card is gone. Look the button up
// again after an action, since a change replaces the card it sat on.
QPushButton* cardButton(QWidget& w, const char* name, int orderId)
{
    for (QPushButton* b : shownOf<QPushButton>(w, name)) {
        if (b->property("orderId").toInt() == orderId)
            return b;
    }
    return nullptr;
}

// Kitchen rows are keyed by the id of the order line, not of the order: one ticket holds a row for
// each of its dishes. Null means that the dish is no longer shown.
QFrame* kitchenRow(QWidget& w, int orderItemId)
{
    for (QFrame* f : shownOf<QFrame>(w, "rstKRow")) {
        if (f->property("orderItemId").toInt() == orderItemId)
            return f;
    }
    return nullptr;
}

// The list has one entry per table row, with an empty string where a cell has no item, so
// positions match row numbers. On the today table this includes the totals row at the end.
QStringList todayColumn(QTableWidget* t, int col)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << (t->item(r, col) ? t->item(r, col)->text() : QString());
    return out;
}

// Payment states are labels placed in the table rather than item text, so todayColumn() cannot
// read them. The totals row has no badge, which makes this list one shorter than a column.
QStringList todayBadges(QWidget& w)
{
    QStringList out;
    for (QLabel* l : shownOf<QLabel>(w, "rstTodayBadge"))
        out << l->text();
    return out;
}

// Reads the document from the view's "documentHtml" property instead of asking the browser for its
// HTML. A dialog without the preview view gives an empty string, so a comparison of two previews
// also needs a check that one of them has content.
QString previewOf(QDialog* d)
{
    auto* view = d->findChild<QTextBrowser*>(QStringLiteral("rstPreviewView"));
    return view ? view->property("documentHtml").toString() : QString();
}

} // namespace

// Each private slot is run by Qt Test as a test of its own, except the four with reserved names:
// initTestCase and cleanupTestCase frame the whole run, init comes before each test, and a slot
// ending in _data supplies rows to the test of the same name.
class TstRestaurantOrderActions : public QObject
{
    Q_OBJECT

private slots:
    // A failure here keeps Qt Test from running the test functions at all, which is right because
    // they need the database this sets up.
    void initTestCase() { QVERIFY(rstSetUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init()
    {
        // Emptying the data before each test lets the tests count whole tables and name orders by
        // fixed ids, as the merge test does with 7, 9 and 12.
        QVERIFY(rstResetWithBooks());
        // Preview mode makes the invoice buttons open a dialog that the scripted handler can
        // answer; the last test reads its HTML from there.
        QVERIFY(setRstSetting(QStringLiteral("invoice_print_mode"), QStringLiteral("preview")));
    }

    void deleteAndCancelFromTheBoard()
    {
        // Two orders with one line each: the first goes through Delete, the second through Cancel,
        // so the different reasons and toasts can be told apart.
        const int a = runningOrder(QStringLiteral("T1"), {{QStringLiteral("Soup"), 1, 60}});
        const int b = runningOrder(QStringLiteral("T2"), {{QStringLiteral("Soup"), 1, 60}});
        QVERIFY(a > 0 && b > 0);
        const QString noA = orderText(a, "order_no");
        // Declared before the widget, so it is destroyed after it and is still there for any
        // dialog the widget opens in its lifetime.
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        w.resize(1280, 720);
        pressTab(w, QStringLiteral("On Going Order"));

        // No to the question writes nothing.
        dialogs.answerButton(QMessageBox::No);
        // The order is still on the board after a No, so the same button is found again for the
        // second attempt below.
        cardButton(w, "rstODelete", a)->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Delete Order"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Delete order #%1?").arg(noA));
        QCOMPARE(orderText(a, "status"), QStringLiteral("Pending"));

        dialogs.answerButton(QMessageBox::Yes);
        cardButton(w, "rstODelete", a)->click();
        QCOMPARE(orderText(a, "status"), QStringLiteral("Cancelled"));
        // Deleting keeps the row: the order turns Cancelled with a fixed reason, and only its card
        // leaves the board.
        QCOMPARE(orderText(a, "cancel_reason"), QStringLiteral("Deleted from POS"));
        QCOMPARE(lastToast(w), QStringLiteral("Order #%1 removed").arg(noA));
        QVERIFY(!cardButton(w, "rstODelete", a));

        // A cancelled reason box stops; an empty reason given with OK cancels.
        dialogs.answerText(QString(), false);
        cardButton(w, "rstOCancel", b)->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Reason for cancelling order #%1:").arg(orderText(b, "order_no")));
        QCOMPARE(orderText(b, "status"), QStringLiteral("Pending"));
        dialogs.answerText(QString());
        cardButton(w, "rstOCancel", b)->click();
        QCOMPARE(orderText(b, "status"), QStringLiteral("Cancelled"));
        QCOMPARE(orderText(b, "cancel_reason"), QString());
        // Both orders had one dish, so two cancelled lines show that Delete and Cancel each pass
        // the new state on to the kitchen lines.
        QCOMPARE(rows(QStringLiteral("rst_order_items"), QStringLiteral("kitchen_status='Cancelled'")), 2);
        // Told as a cancel, not as a removal.
        QCOMPARE(lastToast(w), QStringLiteral("Order #%1 cancelled").arg(orderText(b, "order_no")));
    }

    void cancellingNeedsItsRight()
    {
        const int a = runningOrder(QStringLiteral("T1"), {{QStringLiteral("Soup"), 1, 60}});
        // The order is placed before the waiter signs in, and the widget is built after it, so the
        // cards are made with the waiter's rights.
        QVERIFY(signInWaiter());
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        pressTab(w, QStringLiteral("On Going Order"));
        // The card offers neither; the action itself refuses as well.
        QVERIFY(!cardButton(w, "rstODelete", a)->isEnabled());
        // click() does nothing on a disabled button, so the signal is emitted directly to reach
        // the action behind it and show that it checks the right on its own.
        emit cardButton(w, "rstOCancel", a)->clicked();
        QCOMPARE(lastToast(w), QStringLiteral("You do not have permission to cancel orders."));
        // No request at all means that the refusal comes before the reason box is opened.
        QCOMPARE(dialogs.requests().size(), 0);
        QCOMPARE(orderText(a, "status"), QStringLiteral("Pending"));
        // One above the highest id is an order that does not exist. The permission message is
        // still the one reported, so a user without the right learns nothing about which ids are
        // there.
        const int b = scalar(QStringLiteral("SELECT MAX(id) FROM rst_orders")).toInt() + 1;
        QString err;
        QVERIFY(!rst().mergeOrders({a, b}, &err));
        QCOMPARE(err, QStringLiteral("You do not have permission to do this in the restaurant module."));
    }

    void mergeIntoTheOldest()
    {
        // Twelve orders of two guests go to six tables, which seats four at each. With the seat
        // check off, the table sizes cannot refuse the second round.
        QVERIFY(setRstSetting(QStringLiteral("enforce_seats"), QStringLiteral("0")));
        QList<int> ids;
        // Order i sits at table (i - 1) % 6 + 1 and costs 10 x i. So order 7 is at T1 for 70,
        // order 9 at T3 for 90 and order 12 at T6 for 120, the figures the checks below rely on.
        for (int i = 1; i <= 12; ++i)
            ids << runningOrder(QStringLiteral("T%1").arg((i - 1) % 6 + 1), {{QStringLiteral("Dish %1").arg(i), 1, 10.0 * i}},
                                2);
        // The rest of the test uses the literal ids 7, 9 and 12. This stops it early if numbering
        // does not start at 1 after the reset.
        QCOMPARE(ids.at(6), 7);
        const QString no7 = orderText(7, "order_no");
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        w.resize(1280, 720);
        pressTab(w, QStringLiteral("On Going Order"));
        // Ticks the box of one order among those on the board. An id without a box is passed over
        // silently; the count on the merge button is what confirms the ticks.
        const auto tick = [&w](int id) {
            for (QCheckBox* c : shownOf<QCheckBox>(w, "rstOTick")) {
                if (c->property("oid").toInt() == id)
                    c->setChecked(true);
            }
        };
        auto* merge = w.findChild<QPushButton*>(QStringLiteral("rstBoardMerge"));
        // The newest order is ticked first on purpose: the target of the merge has to follow from
        // the age of the orders, not from the order of ticking.
        tick(12);
        merge->click();
        QCOMPARE(lastToast(w), QStringLiteral("Tick two or more orders to merge."));
        tick(7);
        tick(9);
        QCOMPARE(merge->text(), QStringLiteral("Merge Order (3)"));

        dialogs.answerButton(QMessageBox::No);
        merge->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Merge Order"));
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Merge 3 orders into #%1?\n\n#%1 (T1)\n#%2 (T3)\n#%3 (T6)\n\nAll items move to the first "
                                "(oldest) order; the others are closed.")
                     .arg(no7, orderText(9, "order_no"), orderText(12, "order_no")));
        // Answering No keeps the three ticks, so the second click can ask again without ticking
        // anew.
        QCOMPARE(merge->text(), QStringLiteral("Merge Order (3)"));
        QCOMPARE(orderText(9, "status"), QStringLiteral("Pending"));

        dialogs.answerButton(QMessageBox::Yes);
        merge->click();
        QCOMPARE(lastToast(w), QStringLiteral("Orders merged"));
        QCOMPARE(merge->text(), QStringLiteral("Merge Order"));
        // Three different dishes stay three lines on the receiving order, and its total is the sum
        // 70 + 90 + 120 = 280.
        QCOMPARE(rst().orderItems(7).size(), 3);
        QCOMPARE(num(QStringLiteral("SELECT grand_total FROM rst_orders WHERE id=7")), 70.0 + 90.0 + 120.0);
        // The other two orders are not removed. They are closed as Cancelled, and their reason
        // names the order that took their items.
        for (const int gone : {9, 12}) {
            QCOMPARE(orderText(gone, "status"), QStringLiteral("Cancelled"));
            QCOMPARE(orderText(gone, "cancel_reason"), QStringLiteral("Merged into #") + no7);
        }
        // The guests of the closed orders are still seated: the receiving order holds them.
        QCOMPARE(orderText(7, "persons").toInt(), 6);
        // Twelve cards less the two closed orders.
        QCOMPARE(shownOf<QFrame>(w, "rstOrderCard").size(), 10);
    }

    void splitMovesPortionsToAnotherTable()
    {
        // Three kebabs at 100 and 1.5 teas at 20 make 330. The broken quantity is there to test
        // how the dialog shows and steps amounts that are not whole.
        const int id = runningOrder(QStringLiteral("T1"), {{QStringLiteral("Kebab"), 3, 100}, {QStringLiteral("Tea"), 1.5, 20}});
        QVERIFY(id > 0);
        const double before = num(QStringLiteral("SELECT grand_total FROM rst_orders WHERE id=?"), {id});
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        w.resize(1280, 720);
        pressTab(w, QStringLiteral("On Going Order"));
        // The dialog's findings are kept in variables and checked after it closes. QCOMPARE leaves
        // its function with a plain return, which does not fit a lambda that has to return the
        // dialog's result.
        QString noneMessage;
        QString allMessage;
        bool allEnabled = true;
        QString teaOrdered;
        double teaStep = 0;
        // Runs while the split dialog is open, at the moment the screen would wait for the user.
        // It goes through the states in turn: nothing chosen, everything chosen, then one valid
        // choice.
        dialogs.answerDialog([&](QDialog* d) {
            const QList<QDoubleSpinBox*> moves = d->findChildren<QDoubleSpinBox*>(QStringLiteral("splMove"));
            auto* message = d->findChild<QLabel*>(QStringLiteral("splMessage"));
            auto* go = d->findChild<QPushButton*>(QStringLiteral("splGo"));
            noneMessage = message->text();
            // Row 1 is the tea, column 2 the ordered quantity. A quantity of 1.5 is shown as
            // "1.50" and its spin box moves in steps of 0.5.
            teaOrdered = d->findChild<QTableWidget*>(QStringLiteral("splLines"))->item(1, 2)->text();
            teaStep = moves.at(1)->singleStep();
            // Pressing the buttons labelled "All" moves the whole order, which would leave the
            // original empty. The dialog has to explain that and disable its go button.
            for (QPushButton* b : d->findChildren<QPushButton*>()) {
                if (b->text() == QLatin1String("All"))
                    b->click();
            }
            allMessage = message->text();
            allEnabled = go->isEnabled();
            // The reset clears what the "All" buttons set. Without it the tea would still be moved
            // along with the single kebab chosen next.
            d->findChild<QPushButton*>(QStringLiteral("splReset"))->click();
            moves.at(0)->setValue(1);
            auto* table = d->findChild<QComboBox*>(QStringLiteral("splTable"));
            table->setCurrentIndex(table->findText(QStringLiteral("T2")));
            // If the valid choice is not accepted by the dialog, it is rejected here, no second
            // order is made, and the count of running orders below fails.
            return go->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        cardButton(w, "rstOSplit", id)->click();
        QCOMPARE(noneMessage, QStringLiteral("Choose at least one item to move."));
        QCOMPARE(allMessage, QStringLiteral("Leave at least one item in the original order."));
        QVERIFY(!allEnabled);
        QCOMPARE(teaOrdered, QStringLiteral("1.50"));
        QCOMPARE(teaStep, 0.5);

        const QList<QVariantMap> running = rst().ongoingOrders();
        QCOMPARE(running.size(), 2);
        // Which of the two comes first in the list is not assumed: the new order is the one whose
        // id differs from the original's.
        const int fresh = running.first().value(QStringLiteral("id")).toInt() == id
                              ? running.last().value(QStringLiteral("id")).toInt()
                              : running.first().value(QStringLiteral("id")).toInt();
        QCOMPARE(orderText(fresh, "table_name"), QStringLiteral("T2"));
        QCOMPARE(lastToast(w), QStringLiteral("New order #%1 created (T2)").arg(orderText(fresh, "order_no")));
        QCOMPARE(num(QStringLiteral("SELECT SUM(qty) FROM rst_order_items WHERE order_id=? AND name='Kebab'"), {id}), 2.0);
        QCOMPARE(num(QStringLiteral("SELECT SUM(qty) FROM rst_order_items WHERE order_id=? AND name='Kebab'"), {fresh}), 1.0);
        QCOMPARE(num(QStringLiteral("SELECT grand_total FROM rst_orders WHERE id=?"), {fresh}), 100.0);
        // Splitting must not change the money owed: 230 left on the original and 100 on the new
        // order add up to the 330 from before.
        QCOMPARE(num(QStringLiteral("SELECT grand_total FROM rst_orders WHERE id=?"), {id})
                     + num(QStringLiteral("SELECT grand_total FROM rst_orders WHERE id=?"), {fresh}),
                 before);
    }

    void splitRespectsSeatsAndSize()
    {
        // Three guests at T1 are to be moved to T2, where three already sit. The third order has a
        // single portion and is used for the size rule further down.
        const int big = runningOrder(QStringLiteral("T1"), {{QStringLiteral("Kebab"), 2, 100}}, 3);
        const int full = runningOrder(QStringLiteral("T2"), {{QStringLiteral("Kebab"), 1, 100}}, 3);
        const int single = runningOrder(QStringLiteral("T3"), {{QStringLiteral("Kebab"), 1, 100}});
        QVERIFY(big > 0 && full > 0 && single > 0);
        // The number of free seats is asked for rather than written in, since it depends on the
        // fixture's tables. It only has to be less than the three guests to be moved.
        const int seatsT2 = rst().tableAvailableSeats(seatId(QStringLiteral("T2")));
        QVERIFY(seatsT2 < 3);
        QString err;
        // The split takes pairs of order line id and quantity. It checks the guests of the
        // original order against the target's free seats and returns 0 on refusal; the quantity of
        // 2 read back afterwards shows that nothing was moved.
        QCOMPARE(rst().splitOrder(big, {{rst().orderItems(big).first().value(QStringLiteral("id")).toInt(), 1}}, &err,
                                  seatId(QStringLiteral("T2"))),
                 0);
        QCOMPARE(err, QStringLiteral("Table T2 has only %1 seat(s) available (you selected 3 persons).").arg(seatsT2));
        QCOMPARE(rst().orderItems(big).first().value(QStringLiteral("qty")).toDouble(), 2.0);

        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        w.resize(1280, 720);
        pressTab(w, QStringLiteral("On Going Order"));
        // One line with a quantity of 1 cannot be divided, so the screen says so in a toast and
        // does not open the split dialog.
        cardButton(w, "rstOSplit", single)->click();
        QCOMPARE(lastToast(w), QStringLiteral("This order has only one item - nothing to split."));
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
    }

    void kitchenStepsAndReject()
    {
        const int id = runningOrder(QStringLiteral("T1"), {{QStringLiteral("Soup"), 2, 60}, {QStringLiteral("Rice"), 1, 40}});
        QVERIFY(id > 0);
        const QList<QVariantMap> items = rst().orderItems(id);
        const int soup = items.at(0).value(QStringLiteral("id")).toInt();
        const int rice = items.at(1).value(QStringLiteral("id")).toInt();
        Dialogs::ScriptedHandler dialogs;
        // The second argument true builds the kitchen display instead of the ordering screen.
        RestaurantWidget w(nullptr, true);
        w.resize(1280, 720);
        QCOMPARE(shownOf<QFrame>(w, "rstKCard").size(), 1);
        // The counter counts dishes, not tickets: one order with two new lines shows one card and
        // "New 2".
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("rstKCounts"))->text().contains(QStringLiteral("New 2")));
        // Tokens are padded to two digits, so token 7 reads "Token 07".
        QCOMPARE(shownOf<QLabel>(w, "rstKToken").first()->text(),
                 QStringLiteral("Token %1").arg(orderText(id, "token_no").toInt(), 2, 10, QLatin1Char('0')));

        // Rejecting asks a reason; backing out changes nothing, a reason takes the dish off
        // the bill.
        const auto reject = [&w](int itemId) {
            // Reject is the last entry of the row's menu, after the four states. Adding an entry
            // behind it would make this trigger something else.
            QMenu* menu = kitchenRow(w, itemId)->findChild<QMenu*>(QStringLiteral("rstKMenu"));
            menu->actions().last()->trigger();
        };
        dialogs.answerText(QString(), false);
        reject(rice);
        QCOMPARE(dialogs.last().title, QStringLiteral("Reject item"));
        QCOMPARE(num(QStringLiteral("SELECT grand_total FROM rst_orders WHERE id=?"), {id}), 160.0);
        dialogs.answerText(QStringLiteral("Out of rice"));
        reject(rice);
        // 160 less the rice at 40 leaves 120: a rejected dish is not charged, and its row goes
        // from the ticket.
        QCOMPARE(num(QStringLiteral("SELECT grand_total FROM rst_orders WHERE id=?"), {id}), 120.0);
        QVERIFY(!kitchenRow(w, rice));

        const QStringList steps{QStringLiteral("\u2713 Accept"), QStringLiteral("\U0001F525 Start Cooking"),
                                QStringLiteral("\u2714 Ready"), QStringLiteral("\U0001F37D Serve")};
        // The order's own status runs ahead of the dish at first: accepting the soup already puts
        // the order into Cooking. With the rice rejected, the soup alone decides the later steps,
        // so Ready and Served follow it directly.
        const QStringList orderStatus{QStringLiteral("Cooking"), QStringLiteral("Cooking"), QStringLiteral("Ready"),
                                      QStringLiteral("Served")};
        for (int i = 0; i < steps.size(); ++i) {
            // The button is looked up anew in each round, because a step rebuilds the ticket and
            // the old button goes with it.
            QPushButton* next = kitchenRow(w, soup)->findChild<QPushButton*>(QStringLiteral("rstKNext"));
            QCOMPARE(next->text(), steps.at(i));
            next->click();
            QCOMPARE(orderText(id, "status"), orderStatus.at(i));
        }
        QCOMPARE(scalar(QStringLiteral("SELECT kitchen_status FROM rst_order_items WHERE id=?"), {soup}).toString(),
                 QStringLiteral("Served"));
        // Once its last open dish is served, the order has no ticket left and the counter is back
        // to 0.
        QVERIFY(shownOf<QFrame>(w, "rstKCard").isEmpty());
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("rstKCounts"))->text().contains(QStringLiteral("New 0")));
    }

    // A change builds again only the kitchen ticket and the board card of the order it
    // touched; the others, and every card when nothing changed or a filter only narrows the
    // board, stay the same widgets.
    void aChangeRebuildsOnlyItsOwnCard()
    {
        const int a = runningOrder(QStringLiteral("T1"), {{QStringLiteral("Soup"), 1, 60}});
        const int b = runningOrder(QStringLiteral("T2"), {{QStringLiteral("Rice"), 1, 40}});
        QVERIFY(a > 0 && b > 0);
        // Returns the card itself so that tests can compare addresses: the same pointer means the
        // card was kept, another one means it was built again.
        const auto shownCard = [](QWidget& w, const char* name, int orderId) -> QFrame* {
            for (QFrame* f : shownOf<QFrame>(w, name)) {
                if (f->property("orderId").toInt() == orderId)
                    return f;
            }
            return nullptr;
        };
        {
            RestaurantWidget kitchen(nullptr, true);
            kitchen.resize(1280, 720);
            // QPointer turns null when its widget is destroyed. A plain pointer would keep the old
            // address, and a new card placed there could be mistaken for the old one.
            const QPointer<QFrame> ticketA = shownCard(kitchen, "rstKCard", a);
            const QPointer<QFrame> ticketB = shownCard(kitchen, "rstKCard", b);
            QVERIFY(ticketA && ticketB);
            ticketA->findChild<QPushButton*>(QStringLiteral("rstKNext"))->click();
            QFrame* changed = shownCard(kitchen, "rstKCard", a);
            QVERIFY(changed && changed != ticketA.data());
            QCOMPARE(changed->findChild<QPushButton*>(QStringLiteral("rstKNext"))->text(),
                     QStringLiteral("\U0001F525 Start Cooking"));
            QCOMPARE(shownCard(kitchen, "rstKCard", b), ticketB.data());
            // A refresh with nothing changed must keep both tickets, including the one that was
            // rebuilt a moment ago.
            kitchen.findChild<QPushButton*>(QStringLiteral("rstKRefresh"))->click();
            QCOMPARE(shownCard(kitchen, "rstKCard", a), changed);
            QCOMPARE(shownCard(kitchen, "rstKCard", b), ticketB.data());
        }
        RestaurantWidget w;
        w.resize(1280, 720);
        pressTab(w, QStringLiteral("On Going Order"));
        const QPointer<QFrame> cardA = shownCard(w, "rstOrderCard", a);
        const QPointer<QFrame> cardB = shownCard(w, "rstOrderCard", b);
        QVERIFY(cardA && cardB);
        auto* search = w.findChild<QLineEdit*>(QStringLiteral("rstBoardSearch"));
        QVERIFY(search);
        search->setText(QStringLiteral("T2"));
        // Waits with the event loop running, so the check holds whether the filter works on the
        // keystroke or a little later. The card of T1 must be hidden and not destroyed, as the
        // same widget has to come back when the search is cleared.
        QTRY_VERIFY(!shownCard(w, "rstOrderCard", a));
        QCOMPARE(shownCard(w, "rstOrderCard", b), cardB.data());
        search->clear();
        QTRY_COMPARE(shownCard(w, "rstOrderCard", a), cardA.data());
        // Written straight to the table, past the screen, so pressing the tab again is what makes
        // the board read it. Only the waiter's name differs, which shows that a changed detail is
        // enough to renew a card.
        QVERIFY(exec(QStringLiteral("UPDATE rst_orders SET waiter_name='Sumon' WHERE id=?"), {b}));
        pressTab(w, QStringLiteral("On Going Order"));
        QCOMPARE(shownCard(w, "rstOrderCard", a), cardA.data());
        QFrame* renewed = shownCard(w, "rstOrderCard", b);
        QVERIFY(renewed && renewed != cardB.data());
        QVERIFY(renewed->findChild<QLabel*>(QStringLiteral("rstOWaiter"))->text().contains(QStringLiteral("Sumon")));
    }

    // A board or kitchen display on screen with no card yet comes on screen with its counts
    // and no card, and builds its cards from the event loop, a few a turn, until it shows
    // every running order. A change then builds again the card of the order it touched
    // alone; on the kitchen display the other tickets are not even taken out of their places.
    void aShownScreenBuildsItsFirstCardsFirst()
    {
        // Twelve orders are more than one turn of the event loop builds, which leaves room to
        // catch the board half done.
        QList<int> ids;
        for (int i = 0; i < 12; ++i) {
            const int id = runningOrder(QStringLiteral("T%1").arg(1 + i % 6), {{QStringLiteral("Soup"), 1, 60}});
            QVERIFY(id > 0);
            ids << id;
        }
        // Maps order ids to their shown cards. The size counts distinct orders, so it reaches
        // twelve when each order has a card, and a second card for the same order would not raise
        // it.
        const auto cardsOf = [](QWidget& w, const char* name) {
            QHash<int, QFrame*> out;
            for (QFrame* f : shownOf<QFrame>(w, name))
                out.insert(f->property("orderId").toInt(), f);
            return out;
        };
        {
            RestaurantWidget w;
            w.resize(1280, 720);
            w.show();
            // The building in steps applies to a window that is really on screen, so the test
            // waits for that before it opens the board.
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            pressTab(w, QStringLiteral("On Going Order"));
            // Counts with findChildren rather than shownOf, so that cards made but still hidden
            // would be noticed too. The label has the full number before a single card exists.
            QCOMPARE(w.findChildren<QFrame*>(QStringLiteral("rstOrderCard")).size(), 0);
            QCOMPARE(w.findChild<QLabel*>(QStringLiteral("rstBoardCount"))->text(), QStringLiteral("12 order(s)"));
            // A turn of the event loop builds a few, not all.
            QApplication::processEvents();
            const qsizetype built = w.findChildren<QFrame*>(QStringLiteral("rstOrderCard")).size();
            // Both bounds matter: 0 would mean that the loop does not build at all, and 12 that
            // the whole board is built in one go and holds up the screen.
            QVERIFY2(built > 0 && built < ids.size(), qPrintable(QString::number(built)));
            QTRY_COMPARE(cardsOf(w, "rstOrderCard").size(), ids.size());
            QHash<int, QPointer<QFrame>> before;
            for (auto [id, card] : cardsOf(w, "rstOrderCard").asKeyValueRange())
                before.insert(id, card);
            const int changed = ids.last();
            QVERIFY(exec(QStringLiteral("UPDATE rst_orders SET waiter_name='Sumon' WHERE id=?"), {changed}));
            // Pressing the tab reads the orders again. The eleven unchanged cards must be the
            // widgets from before, and only the last order's card may be a new one.
            pressTab(w, QStringLiteral("On Going Order"));
            QTRY_COMPARE(cardsOf(w, "rstOrderCard").size(), ids.size());
            const QHash<int, QFrame*> after = cardsOf(w, "rstOrderCard");
            for (int id : std::as_const(ids)) {
                if (id == changed) {
                    QVERIFY(after.value(id) != before.value(id).data());
                    QVERIFY(after.value(id)->findChild<QLabel*>(QStringLiteral("rstOWaiter"))->text().contains(
                        QStringLiteral("Sumon")));
                } else {
                    QCOMPARE(after.value(id), before.value(id).data());
                }
            }
        }
        RestaurantWidget kitchen(nullptr, true);
        kitchen.resize(1280, 720);
        kitchen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&kitchen));
        // Asks for the tickets explicitly, then waits until all twelve are there, so that the
        // filter below is installed on a finished display.
        kitchen.findChild<QPushButton*>(QStringLiteral("rstKRefresh"))->click();
        QTRY_COMPARE(cardsOf(kitchen, "rstKCard").size(), ids.size());
        // Hides and shows of the tickets that stay: none when their places stay too.
        struct Moves : QObject
        {
            int count = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                // The condition groups as (Hide or Show) ? 1 : 0, so either event adds one.
                // Returning false lets the event through, and the tickets behave as they would
                // without the filter.
                count += e->type() == QEvent::Hide || e->type() == QEvent::Show ? 1 : 0;
                return false;
            }
        } moves;
        // These pointers are only compared after the click, not followed, because the touched
        // ticket may be gone by then.
        const QHash<int, QFrame*> tickets = cardsOf(kitchen, "rstKCard");
        // The filter is a local declared after the display and so is destroyed before it; Qt drops
        // a destroyed filter object by itself.
        for (QFrame* t : tickets)
            t->installEventFilter(&moves);
        // A ticket from the middle, with others before and after it. Rebuilding the first or last
        // would not show as well that the neighbours keep their places.
        const int touched = ids.at(4);
        tickets.value(touched)->findChild<QPushButton*>(QStringLiteral("rstKNext"))->click();
        const QHash<int, QFrame*> now = cardsOf(kitchen, "rstKCard");
        QCOMPARE(now.size(), ids.size());
        QVERIFY(now.value(touched) != tickets.value(touched));
        QCOMPARE(now.value(touched)->findChild<QPushButton*>(QStringLiteral("rstKNext"))->text(),
                 QStringLiteral("\U0001F525 Start Cooking"));
        for (int id : std::as_const(ids)) {
            if (id != touched)
                QCOMPARE(now.value(id), tickets.value(id));
        }
        // The touched ticket's own hide is the one move.
        QCOMPARE(moves.count, 1);
    }

    // The kitchen display's title and its counts are markup the window's language pass
    // leaves alone: they are written in the machine's language.
    void kitchenTitleFollowsTheLanguage_data()
    {
        // "ticket" holds the start of the token text and the whole line of items and age. "menu"
        // holds the entries in their order, followed by the tip of the button that opens them.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("title");
        QTest::addColumn<QStringList>("counts");
        QTest::addColumn<QStringList>("ticket");
        QTest::addColumn<QStringList>("menu");
        QTest::newRow("English") << "en"
                                 << QStringList{"Kitchen Dashboard", "Accept, cook and serve incoming orders"}
                                 << QStringList{"\u25CF New 1", "\u25CF In progress 0", "\u25CF Ready 0"}
                                 << QStringList{"Token ", "1 item(s)  \u00B7  \u23F1 0 min"}
                                 << QStringList{"Kitchen Accepted", "Cooking", "Ready to Serve", "Served",
                                                "\u2715 Reject", "Change status / Reject"};
        QTest::newRow("Bangla") << "bn" << QStringList{"কিচেন ড্যাশবোর্ড", "অর্ডার গ্রহণ, রান্না ও পরিবেশন করুন"}
                                << QStringList{"\u25CF নতুন 1", "\u25CF চলছে 0", "\u25CF প্রস্তুত 0"}
                                << QStringList{"টোকেন ", "1টি আইটেম  \u00B7  \u23F1 0 মিনিট"}
                                << QStringList{"রান্নাঘরে গৃহীত", "রান্না হচ্ছে", "পরিবেশনের জন্য প্রস্তুত", "পরিবেশিত",
                                               "\u2715 প্রত্যাখ্যান করুন", "অবস্থা বদলান / প্রত্যাখ্যান করুন"};
    }

    void kitchenTitleFollowsTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, title);
        QFETCH(QStringList, counts);
        QFETCH(QStringList, ticket);
        QFETCH(QStringList, menu);
        // Checked before the language is changed, so a failure here leaves the setting alone.
        QVERIFY(runningOrder(QStringLiteral("T1"), {{QStringLiteral("Soup"), 1, 60}}) > 0);
        // Has to come before the widget is built, since the ticket's texts are written at that
        // time.
        machineSettings().setValue(QStringLiteral("language"), language);
        RestaurantWidget w(nullptr, true);
        // The ticket's token and its line of items and age are written as it is made.
        const QString token = w.findChild<QLabel*>(QStringLiteral("rstKToken"))->text();
        const QString meta = w.findChild<QLabel*>(QStringLiteral("rstKMeta"))->text();
        // So are the entries of its "⋯" menu (the states stay stored in English) and its tip.
        QStringList entries;
        for (const QAction* entry : w.findChild<QMenu*>(QStringLiteral("rstKMenu"))->actions())
            entries << entry->text();
        entries << w.findChild<QPushButton*>(QStringLiteral("rstKMore"))->toolTip();
        // Set back before the first check, because a failing check leaves the function and would
        // otherwise hand the language on to the tests that follow. The title and counts read below
        // still have the language they were made in.
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("en"));
        QVERIFY2(token.startsWith(ticket.at(0)), qPrintable(token));
        QCOMPARE(meta, ticket.at(1));
        QCOMPARE(entries, menu);
        const QString shownTitle = w.findChild<QLabel*>(QStringLiteral("rstKTitleBar"))->text();
        const QString shownCounts = w.findChild<QLabel*>(QStringLiteral("rstKCounts"))->text();
        for (const QString& part : title)
            QVERIFY2(shownTitle.contains(part), qPrintable(shownTitle));
        for (const QString& part : counts)
            QVERIFY2(shownCounts.contains(part), qPrintable(shownCounts));
    }

    void acceptAllAndCollapse()
    {
        // Two dishes on the first ticket and one on the second, so the number in the toast tells
        // which button accepted what.
        const int a = runningOrder(QStringLiteral("T1"), {{QStringLiteral("Soup"), 1, 60}, {QStringLiteral("Rice"), 1, 40}});
        const int b = runningOrder(QStringLiteral("T2"), {{QStringLiteral("Soup"), 1, 60}});
        QVERIFY(a > 0 && b > 0);
        RestaurantWidget w(nullptr, true);
        w.resize(1280, 720);
        QCOMPARE(shownOf<QPushButton>(w, "rstKAcceptAll").size(), 2);
        // A ticket's own button takes the two dishes of that order. The button for the whole
        // display then finds one left, and after that none.
        shownOf<QPushButton>(w, "rstKAcceptAll").first()->click();
        QCOMPARE(lastToast(w), QStringLiteral("2 item(s) accepted"));
        QCOMPARE(rows(QStringLiteral("rst_order_items"), QStringLiteral("kitchen_status='Accepted'")), 2);
        w.findChild<QPushButton*>(QStringLiteral("rstKAcceptAllNew"))->click();
        QCOMPARE(lastToast(w), QStringLiteral("1 item(s) accepted"));
        w.findChild<QPushButton*>(QStringLiteral("rstKAcceptAllNew"))->click();
        QCOMPARE(lastToast(w), QStringLiteral("Nothing to accept"));

        // Folds the first ticket. After a refresh only the single row of the other ticket is
        // shown, so the folded state survives reading the orders again.
        shownOf<QPushButton>(w, "rstKToggle").first()->click();
        QCOMPARE(shownOf<QPushButton>(w, "rstKToggle").first()->text(), QStringLiteral("\u25BC Items"));
        w.findChild<QPushButton*>(QStringLiteral("rstKRefresh"))->click();
        QCOMPARE(shownOf<QFrame>(w, "rstKRow").size(), 1);

        // The rights change while the display is already built. The message shows that the action
        // asks for them at the time of the click.
        QVERIFY(signInWaiter());
        w.findChild<QPushButton*>(QStringLiteral("rstKAcceptAllNew"))->click();
        QCOMPARE(lastToast(w), QStringLiteral("You do not have kitchen permission."));
    }

    void todayListsPaymentStates()
    {
        // Four orders of 500: one paid in full, one with 300 paid, one still running and one to be
        // cancelled. Their states are set directly in the table, which skips the payment steps.
        const int paid = runningOrder(QStringLiteral("T1"), {{QStringLiteral("Soup"), 1, 500}});
        const int partial = runningOrder(QStringLiteral("T2"), {{QStringLiteral("Soup"), 1, 500}});
        const int running = runningOrder(QStringLiteral("T3"), {{QStringLiteral("Soup"), 1, 500}});
        const int cancelled = runningOrder(QStringLiteral("T4"), {{QStringLiteral("Soup"), 1, 500}});
        QVERIFY(exec(QStringLiteral("UPDATE rst_orders SET status='Completed', paid_amount=500 WHERE id=?"), {paid}));
        QVERIFY(exec(QStringLiteral("UPDATE rst_orders SET status='Completed', paid_amount=300 WHERE id=?"), {partial}));
        QVERIFY(exec(QStringLiteral("UPDATE rst_orders SET status='Cancelled' WHERE id=?"), {cancelled}));
        // Yesterday's order is not today's.
        const int old = runningOrder(QStringLiteral("T5"), {{QStringLiteral("Soup"), 1, 500}});
        QVERIFY(exec(QStringLiteral("UPDATE rst_orders SET created_at=datetime('now','localtime','-1 day') WHERE id=?"),
                     {old}));
        RestaurantWidget w;
        w.resize(1280, 720);
        pressTab(w, QStringLiteral("Today Order"));
        auto* table = w.findChild<QTableWidget*>(QStringLiteral("rstTodayTable"));
        // Oldest first by default, then the page's totals row.
        QCOMPARE(todayColumn(table, 1), (QStringList{orderText(paid, "order_no"), orderText(partial, "order_no"),
                                                     orderText(running, "order_no"), QString()}));
        // The cancelled order has no badge and no row. Only the completed and running orders of
        // today are listed.
        QCOMPARE(todayBadges(w), (QStringList{"PAID", "PARTIAL", "RUNNING"}));
        // Columns count from 0: 8 is paid, 9 is due. Paid adds up to 500 + 300 + 0 = 800 and due
        // to 0 + 200 + 500 = 700, together the 1500 of the three orders.
        QCOMPARE(todayColumn(table, 8), (QStringList{"500.00", "300.00", "0.00", "800.00"}));
        QCOMPARE(todayColumn(table, 9), (QStringList{"0.00", "200.00", "500.00", "700.00"}));
        // Row 1 is the partly paid order, whose open 200 is written in red.
        QCOMPARE(table->item(1, 9)->foreground().color(), QColor(QStringLiteral("#DC2626")));
        QCOMPARE(todayColumn(table, 3).first(), QStringLiteral("Walk In Customer"));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("rstTodayInfo"))->text(),
                 QStringLiteral("Showing 1 to 3 of 3 entries     |     All orders:  Amount 1500.00   \u00B7   Paid 800.00   "
                                "\u00B7   Due 700.00"));

        // Clicking a header sorts by it, a second click turns the order round.
        emit table->horizontalHeader()->sectionClicked(9);
        // The first three entries are compared, because the totals row stays at the end and takes
        // no part in the sorting.
        QCOMPARE(todayColumn(table, 9).mid(0, 3), (QStringList{"0.00", "200.00", "500.00"}));
        QVERIFY(table->horizontalHeaderItem(9)->text().endsWith(QStringLiteral("  \u2191")));
        emit table->horizontalHeader()->sectionClicked(9);
        QCOMPARE(todayColumn(table, 9).mid(0, 3), (QStringList{"500.00", "200.00", "0.00"}));
        // Column 11 holds the row buttons and cannot be sorted by. The arrow staying on column 9
        // shows that the click was ignored.
        emit table->horizontalHeader()->sectionClicked(11);
        QVERIFY(table->horizontalHeaderItem(9)->text().endsWith(QStringLiteral("  \u2193")));

        // The edit button refuses a completed order.
        emit table->horizontalHeader()->sectionClicked(0);
        // The first click on a new column sorts upwards and each further one turns it round, so
        // three clicks end upwards again. That puts the paid, completed order in the first row,
        // whose edit button is used.
        emit table->horizontalHeader()->sectionClicked(0);
        emit table->horizontalHeader()->sectionClicked(0);
        shownOf<QPushButton>(w, "rstTodayEdit").first()->click();
        QCOMPARE(lastToast(w), QStringLiteral("Completed orders cannot be edited."));
    }

    void todayPagesTenAtATime()
    {
        // All 23 orders go to one table, more guests than the seat check would let in.
        QVERIFY(setRstSetting(QStringLiteral("enforce_seats"), QStringLiteral("0")));
        for (int i = 0; i < 23; ++i)
            QVERIFY(runningOrder(QStringLiteral("T1"), {{QStringLiteral("Soup"), 1, 10}}) > 0);
        RestaurantWidget w;
        w.resize(1280, 720);
        pressTab(w, QStringLiteral("Today Order"));
        auto* pager = w.findChild<QWidget*>(QStringLiteral("rstTodayPager"));
        // Collects the pager's buttons afresh at each call, as they change with the page.
        // isVisibleTo() is used because the window is not on screen, where isVisible() would be
        // false for all of them.
        const auto pagerButtons = [pager] {
            QList<QPushButton*> out;
            for (QPushButton* b : pager->findChildren<QPushButton*>(QStringLiteral("rstTodayPageBtn"))) {
                if (b->isVisibleTo(pager))
                    out << b;
            }
            return out;
        };
        // Three pages for 23 orders, plus one button back and one forward. Index 3 is therefore
        // page 3.
        QCOMPARE(pagerButtons().size(), 5);
        pagerButtons().at(3)->click();
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("rstTodayInfo"))->text().startsWith(QStringLiteral("Showing 21 to 23 of 23 entries")));
        QVERIFY(!pagerButtons().last()->isEnabled());
        // Orders 21 to 23 and the totals row.
        QCOMPARE(w.findChild<QTableWidget*>(QStringLiteral("rstTodayTable"))->rowCount(), 4);
        // A search returns to the first page.
        w.findChild<QLineEdit*>(QStringLiteral("rstTodaySearch"))->setText(QStringLiteral("walk"));
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("rstTodayInfo"))->text().startsWith(QStringLiteral("Showing 1 to 10 of 23")));
        // The list shows "Walk In Customer" as the type of such orders, yet "customer" finds
        // nothing: that displayed text is not searched.
        w.findChild<QLineEdit*>(QStringLiteral("rstTodaySearch"))->setText(QStringLiteral("customer"));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("rstTodayInfo"))->text(), QStringLiteral("Showing 0 to 0 of 0 entries"));
        // An empty result keeps one page button between back and forward, with back disabled.
        QCOMPARE(pagerButtons().size(), 3);
        QVERIFY(!pagerButtons().first()->isEnabled());
    }

    // Today's list on screen shows a page's figures at once and gives its rows their badges
    // and buttons from the event loop, a few rows a turn, until every row has them; a new
    // page drops what the old one still had to make.
    void aShownTodayListMakesItsRowButtonsFromTheLoop()
    {
        QVERIFY(setRstSetting(QStringLiteral("enforce_seats"), QStringLiteral("0")));
        for (int i = 0; i < 12; ++i)
            QVERIFY(runningOrder(QStringLiteral("T1"), {{QStringLiteral("Soup"), 1, 10}}) > 0);
        RestaurantWidget w;
        w.resize(1280, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        pressTab(w, QStringLiteral("Today Order"));
        auto* table = w.findChild<QTableWidget*>(QStringLiteral("rstTodayTable"));
        QVERIFY(table);
        // Counts rows with a widget in column 11, the one for the buttons. The totals row has
        // none, so a full page gives 10 although the table has 11 rows.
        const auto rowsWithButtons = [table] {
            int rows = 0;
            for (int r = 0; r < table->rowCount(); ++r)
                rows += table->cellWidget(r, 11) != nullptr ? 1 : 0;
            return rows;
        };
        // Ten orders and the total row, their figures written.
        QCOMPARE(table->rowCount(), 11);
        QCOMPARE(table->item(0, 1)->text().isEmpty(), false);
        QCOMPARE(rowsWithButtons(), 0);
        QApplication::processEvents();
        // One turn makes some of the ten rows but not all, which keeps the screen responsive while
        // the page fills.
        QVERIFY2(rowsWithButtons() > 0 && rowsWithButtons() < 10, qPrintable(QString::number(rowsWithButtons())));
        QTRY_COMPARE(rowsWithButtons(), 10);
        // Searches the whole window, so buttons left over from an earlier build would push the
        // number above 10.
        QCOMPARE(w.findChildren<QPushButton*>(QStringLiteral("rstTodayEdit")).size(), 10);
        // The second page, asked for at once after the first: its two rows get theirs, and
        // none is left over from the first.
        w.findChild<QLineEdit*>(QStringLiteral("rstTodaySearch"))->setText(QStringLiteral("walk"));
        QTRY_COMPARE(rowsWithButtons(), 10);
        for (QPushButton* b : w.findChild<QWidget*>(QStringLiteral("rstTodayPager"))->findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String("2"))
                b->click();
        }
        // Two orders left from twelve, and the totals row. The figures are there as soon as the
        // page is clicked; the buttons follow.
        QCOMPARE(table->rowCount(), 3);
        QTRY_COMPARE(rowsWithButtons(), 2);
        // Waits as well, since replaced buttons may still exist for a moment after their rows are
        // gone.
        QTRY_COMPARE(w.findChildren<QPushButton*>(QStringLiteral("rstTodayEdit")).size(), 2);
    }

    void todayExports()
    {
        const int paid = runningOrder(QStringLiteral("T1"), {{QStringLiteral("Soup"), 1, 12.5}});
        const int odd = runningOrder(QStringLiteral("T2"), {{QStringLiteral("Soup"), 1, 40}});
        QVERIFY(exec(QStringLiteral("UPDATE rst_orders SET status='Completed', paid_amount=12.5 WHERE id=?"), {paid}));
        // The name has a leading equals sign, quotes and angle brackets, and the table name a
        // comma: each export format has to treat some of these in its own way.
        QVERIFY(exec(QStringLiteral("UPDATE rst_orders SET customer_name=?, table_name=? WHERE id=?"),
                     {QStringLiteral("=Ali \"<b>\""), QStringLiteral("Table 1, Window"), odd}));
        QTemporaryDir dir;
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        w.resize(1280, 720);
        pressTab(w, QStringLiteral("Today Order"));

        w.findChild<QPushButton*>(QStringLiteral("rstTodayExportCopy"))->click();
        QCOMPARE(lastToast(w), QStringLiteral("Copied 2 rows"));
        const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'));
        QCOMPARE(copied.first(), QStringLiteral("SL.\tInvoice\tCustomer Name\tCustomer Type\tWaiter\tTable No\tOrder Date\t"
                                                "Amount\tPaid\tDue\tStatus"));
        QVERIFY(copied.at(1).endsWith(QStringLiteral("\t12.50\t12.50\t0.00\tPAID")));
        // The copied text is separated by tabs and takes the name as it is, without quoting or
        // escaping.
        QVERIFY(copied.at(2).contains(QStringLiteral("\t=Ali \"<b>\"\t")));

        // Hiding a column takes it out of every format.
        QMenu* columns = w.findChild<QMenu*>(QStringLiteral("rstTodayColumnMenu"));
        // Action 3 belongs to column 3, the customer type. setChecked() emits toggled() but not
        // triggered(), so the table has to react to the former.
        columns->actions().at(3)->setChecked(false);

        const QString csv = dir.filePath(QStringLiteral("today.csv"));
        dialogs.answerText(csv);
        w.findChild<QPushButton*>(QStringLiteral("rstTodayExportCSV"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("CSV"));
        // The value is the path the dialog proposed, not the one answered: a file in the user's
        // download folder.
        QCOMPARE(dialogs.last().value, QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(QStringLiteral("today_orders.csv")));
        QCOMPARE(lastToast(w), QStringLiteral("Saved %1").arg(csv));
        QFile csvFile(csv);
        QVERIFY(csvFile.open(QIODevice::ReadOnly));
        const QByteArray bytes = csvFile.readAll();
        // The file opens with the three bytes of the UTF-8 byte order mark, by which spreadsheet
        // programs recognise the encoding. They are cut off before the lines are compared.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // Split at the line feed alone, so each line keeps its carriage return and the checks
        // confirm CRLF endings.
        const QList<QByteArray> lines = bytes.mid(3).split('\n');
        QCOMPARE(lines.at(0), QByteArray("SL.,Invoice,Customer Name,Waiter,Table No,Order Date,Amount,Paid,Due,Status\r"));
        QVERIFY(lines.at(1).endsWith(",12.50,12.50,0.00,PAID\r"));
        // Quoted where a comma or a quote asks for it, and a formula stays text.
        QVERIFY(lines.at(2).contains("\"'=Ali \"\"<b>\"\"\""));
        QVERIFY(lines.at(2).contains(",\"Table 1, Window\","));
        QVERIFY(lines.at(2).endsWith(",40.00,0.00,40.00,RUNNING\r"));

        const QString xls = dir.filePath(QStringLiteral("today.xls"));
        dialogs.answerText(xls);
        w.findChild<QPushButton*>(QStringLiteral("rstTodayExportExcel"))->click();
        QFile xlsFile(xls);
        QVERIFY(xlsFile.open(QIODevice::ReadOnly));
        const QByteArray html = xlsFile.readAll();
        // The Excel export is an HTML table under an .xls name. Here the quotes and brackets are
        // escaped as entities, and the equals sign gets no apostrophe.
        QVERIFY(html.startsWith("<html><head><meta charset='utf-8'></head><body><h3>Today Orders</h3>"));
        QVERIFY(html.contains("<td>=Ali &quot;&lt;b&gt;&quot;</td>"));
        QVERIFY(!html.contains("Customer Type"));

        const QString pdf = dir.filePath(QStringLiteral("today.pdf"));
        dialogs.answerText(pdf);
        w.findChild<QPushButton*>(QStringLiteral("rstTodayExportPdf"))->click();
        QCOMPARE(lastToast(w), QStringLiteral("Saved %1").arg(pdf));
        QFile pdfFile(pdf);
        QVERIFY(pdfFile.open(QIODevice::ReadOnly));
        QVERIFY(pdfFile.readAll().startsWith("%PDF"));

        // A place that cannot be written says so and saves nothing.
        for (const char* kind : {"rstTodayExportCSV", "rstTodayExportExcel", "rstTodayExportPdf"}) {
            const QString nowhere = dir.filePath(QStringLiteral("missing/today.out"));
            dialogs.answerText(nowhere);
            w.findChild<QPushButton*>(QLatin1String(kind))->click();
            QVERIFY2(!lastToast(w).startsWith(QStringLiteral("Saved")), kind);
            QVERIFY(!QFile::exists(nowhere));
        }
        // A cancelled dialog ends silently.
        const QString before = lastToast(w);
        dialogs.answerText(QString(), false);
        w.findChild<QPushButton*>(QStringLiteral("rstTodayExportCSV"))->click();
        QCOMPARE(lastToast(w), before);
    }

    void ticketInvoiceAndDuplicate()
    {
        const int id = runningOrder(QStringLiteral("T1"), {{QStringLiteral("Soup"), 2, 60}, {QStringLiteral("Rice"), 1.5, 40}});
        QString err;
        // The rice is cancelled before the screen is built, to see how the ticket and the copied
        // order treat such a line.
        QVERIFY(rst().updateItemKitchenStatus(rst().orderItems(id).at(1).value(QStringLiteral("id")).toInt(),
                                              QStringLiteral("Cancelled"), QStringLiteral("gone"), &err));
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        w.resize(1280, 720);
        pressTab(w, QStringLiteral("Today Order"));

        QString ticket;
        int printDialogs = 0;
        // Answers are used up in the order they are queued. This one serves the ticket dialog, and
        // its click on Print opens the print dialog inside it, which takes the next answer; both
        // must be in place before the click below.
        dialogs.answerDialog([&](QDialog* d) {
            ticket = d->findChild<QPlainTextEdit*>(QStringLiteral("rstKotText"))->toPlainText();
            d->findChild<QPushButton*>(QStringLiteral("rstKotPrint"))->click();
            return int(QDialog::Accepted);
        });
        dialogs.answerDialog([&](QDialog* d) {
            // The cast counts the dialog only if it is really a print dialog. Rejecting it means
            // that nothing is sent to a printer.
            printDialogs += qobject_cast<QPrintDialog*>(d) ? 1 : 0;
            return int(QDialog::Rejected);
        });
        shownOf<QPushButton>(w, "rstTodayKot").first()->click();
        // The cancelled rice stays on the ticket with its state, and quantities drop needless
        // zeros: "2" and "1.5".
        QCOMPARE(ticket, QStringLiteral("KOT \u2014 Order #%1   Token %2   Table T1\n\n2 x Soup   [Not Accepted]\n"
                                        "1.5 x Rice   [Cancelled]\n")
                             .arg(orderText(id, "order_no"), orderText(id, "token_no")));
        QCOMPARE(printDialogs, 1);

        // Printed for real (to a PDF here), the ticket and the list arrive whole.
        QTemporaryDir dir;
        // Queues an answer that turns the printer into a PDF file. The path is captured by value
        // because the answer runs later, when this call has long returned.
        const auto printTo = [&dialogs](const QString& pdf) {
            dialogs.answerDialog([pdf](QDialog* d) {
                auto* pd = qobject_cast<QPrintDialog*>(d);
                pd->printer()->setOutputFormat(QPrinter::PdfFormat);
                pd->printer()->setOutputFileName(pdf);
                return int(QDialog::Accepted);
            });
        };
        dialogs.answerDialog([](QDialog* d) {
            d->findChild<QPushButton*>(QStringLiteral("rstKotPrint"))->click();
            return int(QDialog::Accepted);
        });
        const QString ticketPdf = dir.filePath(QStringLiteral("kot.pdf"));
        // Queued after the ticket dialog's own answer, as the print dialog opens second. The list
        // further down prints directly and needs only this one answer.
        printTo(ticketPdf);
        shownOf<QPushButton>(w, "rstTodayKot").first()->click();
        QVERIFY(QFileInfo(ticketPdf).size() > 0);
        const QString listPdf = dir.filePath(QStringLiteral("list.pdf"));
        printTo(listPdf);
        w.findChild<QPushButton*>(QStringLiteral("rstTodayExportPrint"))->click();
        QVERIFY(QFileInfo(listPdf).size() > 0);
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);

        // View and Print invoice open the same preview.
        QString viewHtml;
        // Both texts must be equal, and the order number is looked for in one of them, so two
        // empty previews do not pass.
        QString printHtml;
        dialogs.answerDialog([&](QDialog* d) {
            viewHtml = previewOf(d);
            return int(QDialog::Accepted);
        });
        dialogs.answerDialog([&](QDialog* d) {
            printHtml = previewOf(d);
            return int(QDialog::Accepted);
        });
        shownOf<QPushButton>(w, "rstTodayView").first()->click();
        shownOf<QPushButton>(w, "rstTodayInvoice").first()->click();
        QVERIFY(viewHtml.contains(orderText(id, "order_no")));
        QCOMPARE(viewHtml, printHtml);

        // A copy of the order lands in the cart of a new order, its cancelled line left out.
        shownOf<QPushButton>(w, "rstTodayDuplicate").first()->click();
        // Page 0 of the stack is the one with the cart, so the screen has moved away from the
        // today list.
        QCOMPARE(w.findChild<QStackedWidget*>(QStringLiteral("rstStack"))->currentIndex(), 0);
        QStringList cart;
        for (QLabel* q : shownOf<QLabel>(w, "rstCartQty"))
            cart << q->text();
        // Only the two soups are in the cart. The order count staying at 1 shows that the copy is
        // not saved until the user places it.
        QCOMPARE(cart, QStringList{"2"});
        QCOMPARE(rows(QStringLiteral("rst_orders")), 1);
    }
};

// Supplies main() for this test program. The .moc file is included after it because a class with
// Q_OBJECT is defined in this .cpp and not in a header, so its generated code has to be compiled
// here.
ORVANE_TEST_MAIN(TstRestaurantOrderActions)
#include "tst_restaurantorderactions.moc"
