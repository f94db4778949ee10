/*
 * Drives the restaurant screen and its print functions against a test database, with dialogs
 * answered by script, and checks the rows, balances, toasts and printed HTML that result. A
 * typical test seeds menu items, accounts or customers, queues the dialog answers, builds the
 * widget, clicks, and then reads the outcome back through the service or by SQL. Answers have to
 * be queued before the click, because a click runs the dialogs it opens and returns after they
 * close. Database, settings, signed-in user and interface language outlive a single test: init()
 * resets the records and some of the settings, and scope guards put back language, user and shop
 * texts where a test changes them.
 */
#include "restaurant/restaurantfixture.h"
#include "restaurant/restaurantscreenprobe.h"
#include "support/testmain.h"

#include "auth/authmanager.h"
#include "pages/restaurant/restaurantwidget.h"
#include "restaurant/restaurantprint.h"
#include "support/htmlprobe.h"
#include "support/rolemanagertestaccess.h"
#include "ui/scripteddialogs.h"
#include "ui/languagemanager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QScopeGuard>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>

// An order's road on the restaurant screen: placed from the cart (dine-in or takeaway),
// its kitchen token, edited and updated, billed through the payment dialog with its
// invoice, and shown on the ongoing board; where the token and the invoice go by the print
// settings.

namespace {

using namespace RestaurantFixture;
using RestaurantScreenProbe::lastToast;
using RestaurantScreenProbe::shownOf;


// Finds the card by its itemId property, so the result doesn't depend on the order or the captions
// of the menu. QFAIL returns from this helper alone: the running test is marked as failed, but its
// caller carries on with the next statement.
void clickMenuCard(QWidget& w, int itemId)
{
    // Returning right after the click matters, since the click may change the screen while the
    // list of cards is still being walked.
    for (QPushButton* card : shownOf<QPushButton>(w, "rstMenuCard")) {
        if (card->property("itemId").toInt() == itemId) {
            card->click();
            return;
        }
    }
    QFAIL("no such menu card");
}

// Looks a widget up by object name whether it is visible or not, which the tests need for widgets
// that are hidden at times, such as the edit banner. An unknown name, or a name held by another
// widget type, gives null, so T has to match the class in the screen.
template <typename T>
T* child(QWidget& w, const char* name)
{
    return w.findChild<T*>(QLatin1String(name));
}

// Ids are looked up by name because the database assigns them. The documents test renames a table
// and then calls this with the new name, so it reads the present state and not a fixed list.
int tableId(const QString& name)
{
    return scalar(QStringLiteral("SELECT id FROM rst_tables WHERE name=?"), {name}).toInt();
}


// The preview's document, or empty when the dialog is no preview.
QString previewHtml(QDialog* d)
{
    // The markup is taken from a property and not from the browser's toHtml(), which would return
    // Qt's own rewriting of it. Some tests search the result for exact style strings, and those
    // would no longer match.
    auto* view = d->findChild<QTextBrowser*>(QStringLiteral("rstPreviewView"));
    return view ? view->property("documentHtml").toString() : QString();
}

// Runs the HTML through a text document, so tags vanish, entities such as &amp; turn back into
// characters, and blocks and table cells end up on lines of their own. Comparisons such as
// "1\nSoup\n1\n60.00" rely on that cell-per-line layout.
QString plain(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

// Answers the payment dialog: the amount and the account (by its id; 0 leaves the box).
void answerPayment(Dialogs::ScriptedHandler& dialogs, double amount, int accountId, QString* dueLine = nullptr)
{
    // The lambda runs later, when the dialog opens, so it captures by value. dueLine is copied as
    // a pointer: the string it points to must still be alive at the click. The due text is read
    // after the amount is set, so it shows what the dialog makes of that amount.
    dialogs.answerDialog([=](QDialog* d) {
        d->findChild<QDoubleSpinBox*>(QStringLiteral("rstPayAmount"))->setValue(amount);
        // With 0 the account box keeps whatever the dialog preselected, which is how tests check
        // that the account mapped to a payment method is used.
        if (accountId > 0) {
            auto* account = d->findChild<QComboBox*>(QStringLiteral("rstPayAccount"));
            account->setCurrentIndex(account->findData(accountId));
        }
        if (dueLine)
            *dueLine = d->findChild<QLabel*>(QStringLiteral("rstPayDue"))->text();
        return int(QDialog::Accepted);
    });
}

// Records the preview's document and closes it.
void answerPreview(Dialogs::ScriptedHandler& dialogs, QString* html, QString* title = nullptr)
{
    // html must point to a string that outlives the click, while title may be null. If the dialog
    // that opens isn't a preview, html is set to an empty string, so later text checks fail
    // instead of reading an old value.
    dialogs.answerDialog([=](QDialog* d) {
        *html = previewHtml(d);
        if (title)
            *title = d->windowTitle();
        return int(QDialog::Accepted);
    });
}

bool setShop(const QString& key, const QString& value)
{
    return dm().setBranchSetting(key, value);
}

// Finds the button by its English caption, so the interface must be in English when this is
// called. Tests also call it a second time to make the board read its orders again.
void openBoard(QWidget& w)
{
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        if (b->text() == QLatin1String("On Going Order"))
            b->click();
    }
}

// The employee code is built from the name and the id is read back by name, so waiters within one
// test need different names. The widget is built after this call, and its waiter box then offers
// the new employee by id.
int addWaiter(const QString& name)
{
    exec(QStringLiteral("INSERT INTO hr_employees (employee_id, name, designation, status) VALUES (?, ?, 'Waiter', 'Active')"),
         {QStringLiteral("E-") + name, name});
    return scalar(QStringLiteral("SELECT id FROM hr_employees WHERE name=?"), {name}).toInt();
}

} // namespace

// QtTest runs the private slots in order of declaration, with init() before each test function and
// before each row of a data-driven one. A slot ending in _data fills the table that the slot of
// the same name reads with QFETCH.
class TstRestaurantOrderFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(rstSetUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init()
    {
        // Tests compare absolute numbers, such as one row in rst_orders or a balance of 100.0, so
        // they have to start without orders, sales or postings from the test before.
        QVERIFY(rstResetWithBooks());
        // With these keys gone the documents fall back to their defaults, which the tests expect:
        // the ৳ sign before amounts, the heading "INVOICE" and the closing "Thank you!".
        // shop_phone isn't in the list, so the test that sets it blanks it again itself.
        QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key IN ('currency','invoice_type','shop_name',"
                                    "'invoice_heading','footer_text','website')")));
        // The documents are read from the preview, whatever printer the machine has.
        QVERIFY(setRstSetting(QStringLiteral("token_print_mode"), QStringLiteral("preview")));
        QVERIFY(setRstSetting(QStringLiteral("invoice_print_mode"), QStringLiteral("preview")));
    }

    void placeOrderSendsItToTheKitchen()
    {
        const int soup = menuItem(QStringLiteral("Soup"), 60);
        const int rice = menuItem(QStringLiteral("Rice"), 40);
        const int waiter = addWaiter(QStringLiteral("Rana"));
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        w.resize(1280, 720);
        // Two clicks on the same card give one cart line of quantity 2, not two lines. Three
        // clicks here therefore end as two order items, and the token shows "2 x" for the soup.
        clickMenuCard(w, soup);
        clickMenuCard(w, soup);
        clickMenuCard(w, rice);

        // A waiter and a table first.
        child<QPushButton>(w, "rstPlaceOrder")->click();
        // The waiter is checked before the table. With both unset the waiter message appears, and
        // once the waiter is chosen the table message follows. Neither refusal may leave a row in
        // rst_orders.
        QCOMPARE(lastToast(w), QStringLiteral("Please select a waiter."));
        auto* waiterBox = child<QComboBox>(w, "rstWaiter");
        waiterBox->setCurrentIndex(waiterBox->findData(waiter));
        child<QPushButton>(w, "rstPlaceOrder")->click();
        QCOMPARE(lastToast(w), QStringLiteral("Please select a table."));
        QCOMPARE(rows(QStringLiteral("rst_orders")), 0);

        auto* table = child<QComboBox>(w, "rstTable");
        table->setCurrentIndex(table->findData(tableId(QStringLiteral("T2"))));
        // Text that isn't a number must not block the order: it is stored as a service charge of
        // 0.0, checked below.
        child<QLineEdit>(w, "rstServiceCharge")->setText(QStringLiteral("abc"));
        QString token;
        answerPreview(dialogs, &token);
        child<QPushButton>(w, "rstPlaceOrder")->click();

        const QList<QVariantMap> orders = rst().ongoingOrders();
        QCOMPARE(orders.size(), 1);
        const QVariantMap o = orders.first();
        const int id = o.value(QStringLiteral("id")).toInt();
        QCOMPARE(o.value(QStringLiteral("status")).toString(), QStringLiteral("Pending"));
        QCOMPARE(o.value(QStringLiteral("order_type")).toString(), QStringLiteral("DineIn"));
        QCOMPARE(o.value(QStringLiteral("customer_name")).toString(), QStringLiteral("Walk-In"));
        QCOMPARE(o.value(QStringLiteral("waiter_name")).toString(), QStringLiteral("Rana"));
        QCOMPARE(o.value(QStringLiteral("table_name")).toString(), QStringLiteral("T2"));
        QCOMPARE(o.value(QStringLiteral("persons")).toInt(), 1);
        QCOMPARE(o.value(QStringLiteral("service_charge_pct")).toDouble(), 0.0);
        // Both lines carry a ticket number although a single row exists in rst_kots, so placing
        // the order sends all its lines to the kitchen on one ticket.
        const QList<QVariantMap> items = rst().orderItems(id);
        QCOMPARE(items.size(), 2);
        for (const QVariantMap& it : items) {
            QCOMPARE(it.value(QStringLiteral("kitchen_status")).toString(), QStringLiteral("Not Accepted"));
            QVERIFY(!it.value(QStringLiteral("kot_no")).toString().isEmpty());
        }
        QCOMPARE(rows(QStringLiteral("rst_kots")), 1);
        QCOMPARE(lastToast(w), QStringLiteral("Order #%1 placed").arg(o.value(QStringLiteral("order_no")).toString()));

        // The token went to the preview, big number, the order and its lines.
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).last().title, QStringLiteral("Token"));
        const QString text = plain(token);
        QVERIFY(text.contains(QStringLiteral("TOKEN")));
        QVERIFY(text.contains(o.value(QStringLiteral("token_no")).toString()));
        QVERIFY(text.contains(QStringLiteral("Dine In")));
        QVERIFY(text.contains(QStringLiteral("2 x")));
        QVERIFY(text.contains(QStringLiteral("Please keep this token")));
        QVERIFY(text.contains(QStringLiteral("Person")));

        // The cart and the table are cleared; the waiter stays.
        QVERIFY(shownOf<QLabel>(w, "rstCartQty").isEmpty());
        QCOMPARE(table->currentIndex(), -1);
        QCOMPARE(child<QPushButton>(w, "rstPersonBtn")->text(), QStringLiteral("Person"));
        QCOMPARE(waiterBox->currentData().toInt(), waiter);
        // Page 0 of the stack holds the cart and page 1 the board. After placing a new order the
        // screen stays on the cart, whereas updating an order goes back to the board.
        QCOMPARE(child<QStackedWidget>(w, "rstStack")->currentIndex(), 0);
    }

    // Takeaway: no waiter or table needed, none recorded, and the bill follows at once.
    void quickOrderBillsAtOnce()
    {
        const int tea = menuItem(QStringLiteral("Tea"), 50);
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash box"));
        // Cash is mapped to this account so that the payment dialog can preselect it. The payment
        // below passes account 0 and leaves the box alone, and the money must still land here.
        dm().setMappedAccountForPayment(QStringLiteral("Cash"), cash);
        QVERIFY(setShop(QStringLiteral("invoice_type"), QStringLiteral("thermal80")));
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        clickMenuCard(w, tea);
        clickMenuCard(w, tea);
        // A table is chosen on purpose, to show that a takeaway drops it: the stored order has
        // table id 0, an empty table name and no seats taken at T1.
        auto* table = child<QComboBox>(w, "rstTable");
        table->setCurrentIndex(table->findData(tableId(QStringLiteral("T1"))));
        QString token;
        QString invoice;
        // Answers are used up in the order they are queued, so this follows the dialogs as they
        // open: token preview, payment, invoice preview. That is why the payment dialog is the
        // second Exec request, at(1), further down.
        answerPreview(dialogs, &token);
        answerPayment(dialogs, 100, 0);
        answerPreview(dialogs, &invoice);
        child<QPushButton>(w, "rstQuickOrder")->click();

        QCOMPARE(rows(QStringLiteral("rst_orders")), 1);
        const int id = scalar(QStringLiteral("SELECT id FROM rst_orders")).toInt();
        const QVariantMap o = rst().orderById(id);
        QCOMPARE(o.value(QStringLiteral("order_type")).toString(), QStringLiteral("Takeaway"));
        QCOMPARE(o.value(QStringLiteral("table_id")).toInt(), 0);
        QCOMPARE(o.value(QStringLiteral("table_name")).toString(), QString());
        QCOMPARE(o.value(QStringLiteral("waiter_id")).toInt(), 0);
        QCOMPARE(o.value(QStringLiteral("status")).toString(), QStringLiteral("Completed"));
        // A takeaway fills no seat.
        QCOMPARE(rst().tableOccupiedPersons(tableId(QStringLiteral("T1"))), 0);
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).at(1).title,
                 QStringLiteral("Complete Order #%1").arg(o.value(QStringLiteral("order_no")).toString()));
        // Two teas at 50 make 100, and 100 is paid, so the whole bill reaches the account and the
        // invoice carries the paid stamp.
        QCOMPARE(dm().getAccountBalance(cash), 100.0);
        QVERIFY(plain(token).contains(QStringLiteral("Takeaway")));
        QVERIFY(plain(invoice).contains(QStringLiteral("*** PAID ***")));
        QVERIFY(invoice.contains(QStringLiteral("font-size:14px;font-weight:900;"))); // the roll's TOTAL
        // An answer left in the queue would mean that one of the three dialogs never opened.
        QCOMPARE(dialogs.pendingAnswers(), 0);
    }

    // Of two customers with one name, the order is the chosen one's.
    void theChosenCustomerGetsTheOrder()
    {
        const int tea = menuItem(QStringLiteral("Tea"), 50);
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-1', 'Karim', '017'), "
                                    "('C-2', 'Karim', '018')")));
        // Without the token preview, the payment dialog is the one dialog in each round, so a
        // single queued answer per round is enough.
        QVERIFY(setRstSetting(QStringLiteral("token_print_mode"), QStringLiteral("off")));
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        auto* customer = child<QComboBox>(w, "rstCustomer");
        // Each entry pairs the customer code to pick with the code the order must store. The empty
        // pick stands for a name typed by hand.
        const QList<std::pair<QString, QString>> picks{{QStringLiteral("C-1"), QStringLiteral("C-1")},
                                                       {QStringLiteral("C-2"), QStringLiteral("C-2")},
                                                       {QString(), QString()}};
        for (const auto& [pick, expected] : picks) {
            if (pick.isEmpty()) {
                // Going to entry 0 first drops the customer picked in the round before, then the
                // name is typed over it. The typed " Karim " is stored trimmed and without a
                // customer id, even though two customers of that name exist: a typed name is not
                // matched to a record.
                customer->setCurrentIndex(0);
                customer->setEditText(QStringLiteral("  Karim "));
            }
            else
                customer->setCurrentIndex(customer->findData(pick));
            clickMenuCard(w, tea);
            dialogs.answerDialog(int(QDialog::Rejected)); // the payment dialog
            child<QPushButton>(w, "rstQuickOrder")->click();
            // The expected id differs from round to round while earlier orders stay open, so this
            // relies on ongoingOrders() putting the newest order first.
            const QVariantMap o = rst().ongoingOrders().first();
            QCOMPARE(o.value(QStringLiteral("customer_name")).toString(), QStringLiteral("Karim"));
            QCOMPARE(o.value(QStringLiteral("customer_id")).toString(), expected);
        }
        // A cancelled payment leaves the takeaway running.
        QCOMPARE(rst().ongoingOrders().size(), 3);
    }

    // In Bangla the token and the invoice print their captions in Bangla; the order's own
    // values and the receipt's "Discount" stay as they are.
    void printedCaptionsFollowTheLanguage()
    {
        const int tea = menuItem(QStringLiteral("Tea"), 50);
        QString err;
        // The order is placed through the service and no widget is built, so the checks below
        // concern the documents alone. The printed values come from this header and its one line.
        const int id = rst().placeOrder({{QStringLiteral("table_id"), tableId(QStringLiteral("T3"))},
                                         {QStringLiteral("persons"), 2},
                                         {QStringLiteral("customer_name"), QStringLiteral("Karim")}},
                                        {orderLine(tea, 2, 50)}, &err);
        QVERIFY2(id > 0, qPrintable(err));
        LanguageManager language;
        language.setLanguage(QStringLiteral("bn"));
        // Restores English even when a QVERIFY leaves the function early. Later tests find buttons
        // and compare messages by their English text, so a language left on Bangla would make them
        // fail too.
        const auto back = qScopeGuard([&language] { language.setLanguage(QStringLiteral("en")); });
        const QString token = plain(Restaurant::Print::tokenHtml(id));
        QVERIFY2(token.contains(QStringLiteral("এই টোকেনটি রেখে দিন")), qPrintable(token));
        QVERIFY2(!token.contains(QStringLiteral("Please keep this token")), qPrintable(token));
        QVERIFY2(token.contains(QStringLiteral("বসে খাওয়া")), qPrintable(token));
        const QString invoice = plain(Restaurant::Print::invoiceHtml(id));
        QVERIFY2(invoice.contains(QStringLiteral("Karim")), qPrintable(invoice));
        QVERIFY2(!invoice.contains(QStringLiteral("Service Charge")) && !invoice.contains(QStringLiteral("Thank you!")),
                 qPrintable(invoice));
        // The page-sized invoice's captions too; the order's own values stay as stored.
        QVERIFY(setShop(QStringLiteral("invoice_type"), QStringLiteral("a4")));
        const QString a4 = plain(Restaurant::Print::invoiceHtml(id));
        QVERIFY2(a4.contains(QStringLiteral("Karim")) && a4.contains(QStringLiteral("আইটেম")) && a4.contains(QStringLiteral("ওয়েটার")),
                 qPrintable(a4));
        // Looks for captions left in English anywhere on the A4 page. The message names the word
        // that was found and includes the whole text, since the loop would otherwise not tell
        // which caption it was.
        for (const QString& english : {QStringLiteral("Invoice:"), QStringLiteral("Customer:"), QStringLiteral("Item"),
                                       QStringLiteral("Qty"), QStringLiteral("Rate"), QStringLiteral("Waiter")})
            QVERIFY2(!a4.contains(english), qPrintable(english + QStringLiteral(" in: ") + a4));
    }

    // The roll bill, 80 mm and 58 mm, in either language: in Bangla its heading, its total
    // line, its payment stamp and the shop's phone caption read Bengali as the rest of the
    // roll does (the shop's own heading and the order's values as stored, the stars of the
    // stamp kept); in English the roll prints as it always did. The preview's buttons
    // follow the language.
    void theRollBillsWordsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("paidStamp");
        QTest::addColumn<QString>("openStamp");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QStringList>("buttons");
        const QStringList english{QStringLiteral("\U0001F5A8 Print"), QStringLiteral("Close")};
        const QStringList bengali{QStringLiteral("\U0001F5A8 প্রিন্ট"), QStringLiteral("বন্ধ করুন")};
        // Two paper widths times two languages give four rows. The values within a row have to
        // follow the order of the addColumn calls, because QtTest matches them by position.
        for (const char* paper : {"thermal80", "thermal58"}) {
            QTest::addRow("English, %s", paper) << "en" << paper << "INVOICE" << "TOTAL" << "*** PAID ***"
                                                << "*** UNPAID ***" << "Tel: 01711" << english;
            QTest::addRow("Bangla, %s", paper) << "bn" << paper << "ইনভয়েস" << "সর্বমোট" << "*** পরিশোধিত ***"
                                               << "*** অপরিশোধিত ***" << "ফোন: 01711" << bengali;
        }
    }
    void theRollBillsWordsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, paper);
        QFETCH(QString, heading);
        QFETCH(QString, total);
        QFETCH(QString, paidStamp);
        QFETCH(QString, openStamp);
        QFETCH(QString, phone);
        QFETCH(QStringList, buttons);
        // A new shop stores the offered heading as it is.
        QVERIFY(setShop(QStringLiteral("invoice_type"), paper));
        QVERIFY(setShop(QStringLiteral("invoice_heading"), QStringLiteral("INVOICE")));
        QVERIFY(setShop(QStringLiteral("shop_phone"), QStringLiteral("01711")));
        // Blanks both texts when the function ends, including on a failed check. The phone isn't
        // among the settings that init() deletes, so it would otherwise be printed on the bills of
        // later tests.
        const auto plainShop = qScopeGuard([] {
            setShop(QStringLiteral("invoice_heading"), QString());
            setShop(QStringLiteral("shop_phone"), QString());
        });
        const int tea = menuItem(QStringLiteral("Tea"), 50);
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash box"));
        QString err;
        // One order is paid in full, two teas at 50 against 100, and one of 50 is left open, so
        // that both stamps can be read from real bills. completeOrder() signals failure by
        // returning an empty string, with the reason in err.
        const int paidOrder = rst().placeOrder({{QStringLiteral("customer_name"), QStringLiteral("Karim")}},
                                               {orderLine(tea, 2, 50)}, &err);
        QVERIFY2(paidOrder > 0, qPrintable(err));
        QVERIFY2(!rst().completeOrder(paidOrder, 100, QStringLiteral("Cash"), &err, cash).isEmpty(), qPrintable(err));
        const int openOrder = rst().placeOrder({}, {orderLine(tea, 1, 50)}, &err);
        QVERIFY2(openOrder > 0, qPrintable(err));

        LanguageManager languages;
        languages.setLanguage(language);
        const auto back = qScopeGuard([&languages] { languages.setLanguage(QStringLiteral("en")); });
        // Captures label and amount from a two-cell row. It matches the bill's markup exactly,
        // with single quotes, align before style and no nested tags in the cells, so a change to
        // that markup means changing this pattern as well.
        const QRegularExpression totalRow(
            QStringLiteral("<tr><td align='left' style='[^']*'>([^<]*)</td><td align='right' style='[^']*'>([^<]*)</td></tr>"));
        // The empty second group is there because the probe collects pairs: the text of the
        // centred line becomes the label and the value stays blank. Heading, phone and stamp are
        // read this way.
        const QRegularExpression centred(QStringLiteral("<div style='text-align:center;[^']*'>([^<]*)()</div>"));
        const QString paidBill = Restaurant::Print::invoiceHtml(paidOrder);
        const HtmlProbe::Pairs totals = HtmlProbe::capturedPairs(paidBill, totalRow);
        // The amount is looked up under the translated label, so this fails if either the label or
        // the figure is wrong: 2 x 50 gives ৳ 100.00 in both languages.
        QCOMPARE(HtmlProbe::valueOf(totals, total), QStringLiteral("\u09F3 100.00"));
        const QStringList lines = HtmlProbe::labels(HtmlProbe::capturedPairs(paidBill, centred));
        QVERIFY2(lines.contains(heading), qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY2(lines.contains(paidStamp), qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY2(lines.contains(phone), qPrintable(lines.join(QLatin1Char('|'))));
        const QStringList open = HtmlProbe::labels(HtmlProbe::capturedPairs(Restaurant::Print::invoiceHtml(openOrder), centred));
        QVERIFY2(open.contains(openStamp), qPrintable(open.join(QLatin1Char('|'))));
        // Finding the Bengali words isn't enough, as the English ones could be printed beside
        // them. This makes sure they are absent from the paid bill.
        if (language == QLatin1String("bn")) {
            for (const QString& english : {QStringLiteral("INVOICE"), QStringLiteral("TOTAL"), QStringLiteral("PAID"),
                                           QStringLiteral("Tel")})
                QVERIFY2(!plain(paidBill).contains(english), qPrintable(english));
        }
        // The shop's own heading is printed as written.
        QVERIFY(setShop(QStringLiteral("invoice_heading"), QStringLiteral("BILL")));
        // "INVOICE" is translated although it is stored in the settings, because it is the heading
        // offered by default. Another text such as "BILL" must come out unchanged in both
        // languages.
        QVERIFY(HtmlProbe::labels(HtmlProbe::capturedPairs(Restaurant::Print::invoiceHtml(paidOrder), centred))
                    .contains(QStringLiteral("BILL")));

        QStringList shown;
        Dialogs::ScriptedHandler dialogs;
        // The button captions are read while the dialog is open, and Rejected then closes it
        // without printing. The names are listed in the same order as the expected captions, print
        // first and close second.
        dialogs.answerDialog([&shown](QDialog* d) {
            for (const char* name : {"rstPreviewPrint", "rstPreviewClose"})
                shown << d->findChild<QPushButton*>(QLatin1String(name))->text();
            return int(QDialog::Rejected);
        });
        Restaurant::Print::previewInvoice(nullptr, paidOrder);
        QCOMPARE(shown, buttons);
    }

    // An order placed leaves the header for the next guest: the walk-in entry, not the last
    // order's name. An order being edited may be moved to another customer.
    void theNextOrderStartsWithoutTheLastCustomer()
    {
        const int tea = menuItem(QStringLiteral("Tea"), 50);
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-1', 'Karim', '017'), "
                                    "('C-2', 'Rahim', '018')")));
        QVERIFY(setRstSetting(QStringLiteral("token_print_mode"), QStringLiteral("off")));
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        w.resize(1280, 720);
        auto* customer = child<QComboBox>(w, "rstCustomer");
        // The text of entry 0 is remembered and compared later, so the test doesn't depend on how
        // the box words the walk-in entry.
        const QString walkIn = customer->itemText(0);
        customer->setCurrentIndex(customer->findData(QStringLiteral("C-1")));
        clickMenuCard(w, tea);
        dialogs.answerDialog(int(QDialog::Rejected)); // the payment dialog
        child<QPushButton>(w, "rstQuickOrder")->click();
        QCOMPARE(rst().ongoingOrders().first().value(QStringLiteral("customer_id")).toString(), QStringLiteral("C-1"));
        // Cancelling the payment doesn't undo the order, which is already placed, so the header is
        // cleared here as after a paid one.
        QCOMPARE(customer->currentIndex(), 0);
        QCOMPARE(customer->currentText(), walkIn);

        const int id = rst().ongoingOrders().first().value(QStringLiteral("id")).toInt();
        openBoard(w);
        shownOf<QPushButton>(w, "rstOEdit").first()->click();
        // Editing must load the order's customer by id and leave the box usable, unlike the table
        // box, which is locked during an edit.
        QCOMPARE(customer->currentData().toString(), QStringLiteral("C-1"));
        QVERIFY(customer->isEnabled());
        customer->setCurrentIndex(customer->findData(QStringLiteral("C-2")));
        child<QPushButton>(w, "rstPlaceOrder")->click();
        const QVariantMap edited = rst().orderById(id);
        QCOMPARE(edited.value(QStringLiteral("customer_id")).toString(), QStringLiteral("C-2"));
        QCOMPARE(edited.value(QStringLiteral("customer_name")).toString(), QStringLiteral("Rahim"));
        QCOMPARE(customer->currentIndex(), 0);
        // Back to the walk-in entry, the order is a walk-in's again, under the one stored word.
        shownOf<QPushButton>(w, "rstOEdit").first()->click();
        // The box's display text is not what gets stored. Choosing entry 0 clears the customer id
        // and writes the fixed name "Walk-In" in place of "Rahim".
        customer->setCurrentIndex(0);
        child<QPushButton>(w, "rstPlaceOrder")->click();
        QCOMPARE(rst().orderById(id).value(QStringLiteral("customer_id")).toString(), QString());
        QCOMPARE(rst().orderById(id).value(QStringLiteral("customer_name")).toString(), QStringLiteral("Walk-In"));
    }

    // A customer added with "+" is the order's: a takeaway billed part-paid is a sale to
    // them, and what was left unpaid is their due.
    void theCustomerAddedWithPlusOwesTheRest()
    {
        const int tea = menuItem(QStringLiteral("Tea"), 60);
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash box"));
        QVERIFY(setRstSetting(QStringLiteral("token_print_mode"), QStringLiteral("off")));
        QVERIFY(setRstSetting(QStringLiteral("invoice_print_mode"), QStringLiteral("off")));
        // A customer of the same name already on file must not be the one picked.
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-1', 'Mina Rahman', '017')")));
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        w.resize(1280, 720);
        // Fills in the small customer dialog that the "+" button opens. The name equals that of
        // C-1 on purpose, and the phone number is the one thing that tells the two records apart.
        dialogs.answerDialog([](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("rstQuickCustomerName"))->setText(QStringLiteral("Mina Rahman"));
            d->findChild<QLineEdit*>(QStringLiteral("rstQuickCustomerPhone"))->setText(QStringLiteral("01811000222"));
            return int(QDialog::Accepted);
        });
        child<QPushButton>(w, "rstAddCustomer")->click();
        // The new code is found by phone, since a search by name would match two customers.
        const QString code = scalar(QStringLiteral("SELECT customer_id FROM customers WHERE phone='01811000222'")).toString();
        QVERIFY(code.startsWith(QStringLiteral("CUS")));

        clickMenuCard(w, tea);
        clickMenuCard(w, tea);
        answerPayment(dialogs, 70, cash);
        child<QPushButton>(w, "rstQuickOrder")->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);

        const int id = scalar(QStringLiteral("SELECT id FROM rst_orders")).toInt();
        const QVariantMap o = rst().orderById(id);
        QCOMPARE(o.value(QStringLiteral("status")).toString(), QStringLiteral("Completed"));
        QCOMPARE(o.value(QStringLiteral("customer_id")).toString(), code);
        QCOMPARE(o.value(QStringLiteral("customer_name")).toString(), QStringLiteral("Mina Rahman"));
        const QString saleId = o.value(QStringLiteral("sale_id")).toString();
        QVERIFY(!saleId.isEmpty());
        QCOMPARE(scalar(QStringLiteral("SELECT customer_id FROM sales WHERE sale_id=?"), {saleId}).toString(), code);
        // Two teas at 60 make 120. 70 is paid into the cash account, so 50 is left as the due of
        // the new customer, and C-1, who has the same name, must owe nothing.
        QCOMPARE(dm().getCustomerDue(code), 50.0);
        QCOMPARE(dm().getCustomerDue(QStringLiteral("C-1")), 0.0);
        QCOMPARE(dm().getAccountBalance(cash), 70.0);
    }

    void completeFromTheBoardWithCash()
    {
        const int dish = menuItem(QStringLiteral("Biryani"), 250);
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash box"));
        dm().setMappedAccountForPayment(QStringLiteral("Cash"), cash);
        QVERIFY(setShop(QStringLiteral("invoice_type"), QStringLiteral("thermal80")));
        QString err;
        // Placed through the service, so the order is already running when the widget is built and
        // its card appears once the board is opened. Two dishes at 250 make a bill of 500.
        const int id = rst().placeOrder({{QStringLiteral("table_id"), tableId(QStringLiteral("T3"))},
                                         {QStringLiteral("table_name"), QStringLiteral("T3")},
                                         {QStringLiteral("persons"), 2}},
                                        {orderLine(dish, 2, 250, 0, QStringLiteral("Biryani"))}, &err);
        QVERIFY2(id > 0, qPrintable(err));
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        w.resize(1280, 720);
        openBoard(w);
        QCOMPARE(child<QLabel>(w, "rstBoardCount")->text(), QStringLiteral("1 order(s)"));
        QList<QPushButton*> complete = shownOf<QPushButton>(w, "rstOComplete");
        QCOMPARE(complete.size(), 1);

        QString due;
        // Three steps wait behind the one click: the question about unserved dishes, the payment
        // and the invoice preview. Without the Yes the payment dialog would not be reached.
        QString invoice;
        // The table's dishes are not served yet: billing it is asked for first.
        dialogs.answerButton(QMessageBox::Yes);
        answerPayment(dialogs, 600, 0, &due);
        answerPreview(dialogs, &invoice);
        complete.first()->click();
        QCOMPARE(dialogs.requests().first().title, QStringLiteral("Not served yet"));
        // 600 is handed over for a bill of 500, so the dialog announces 100 as change. The label
        // is rich text and is compared with its markup, so a change of colour or size in the
        // dialog shows up here.
        QCOMPARE(due, QStringLiteral("<b style='font-size:16px;color:#2B6CF6'>Change: \u09F3 100</b>"));
        const QString sale = rst().orderById(id).value(QStringLiteral("sale_id")).toString();
        QVERIFY(!sale.isEmpty());
        QCOMPARE(rows(QStringLiteral("sales")), 1);
        // The sale and the cash account take 500, the amount of the bill, and not the 600 handed
        // over. The invoice still prints the 600.00 received next to the change.
        QCOMPARE(num(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {sale}), 500.0);
        QCOMPARE(AccountsFixture::postingCount(), 1);
        QCOMPARE(dm().getAccountBalance(cash), 500.0);
        QCOMPARE(lastToast(w), QStringLiteral("Order completed \u2014 sale %1").arg(sale));
        const QString text = plain(invoice);
        QVERIFY(text.contains(QStringLiteral("*** PAID ***")));
        QVERIFY(text.contains(QStringLiteral("Change")));
        QVERIFY(text.contains(QStringLiteral("\u09F3 600.00")));
        // The invoice adds the floor's name to the table name stored with the order.
        QVERIFY(text.contains(QStringLiteral("T3 (Main Floor)")));
        // The board was refreshed: the order has left it.
        QCOMPARE(child<QLabel>(w, "rstBoardCount")->text(), QStringLiteral("0 order(s)"));
        QVERIFY(shownOf<QPushButton>(w, "rstOComplete").isEmpty());
    }

    // Refusals before the service is asked write nothing.
    void paymentRules_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("method");
        // The order in every row comes to 2 x 50 = 100. A walk-in paying 50 would owe the rest and
        // is refused; 100 without an account has nowhere to go and is refused as well. A
        // registered customer may pay nothing, stored as method "Due", or pay 40 and owe 60.
        QTest::newRow("walk-in owing") << false << 50.0 << true << QStringLiteral("Due not allowed") << QString();
        QTest::newRow("paid, no account") << true << 100.0 << false << QStringLiteral("Account required") << QString();
        QTest::newRow("registered on credit") << true << 0.0 << false << QString() << QStringLiteral("Due");
        QTest::newRow("registered, part paid") << true << 40.0 << true << QString() << QStringLiteral("Cash");
    }

    void paymentRules()
    {
        QFETCH(bool, registered);
        QFETCH(double, amount);
        QFETCH(bool, withAccount);
        QFETCH(QString, warning);
        QFETCH(QString, method);
        const int tea = menuItem(QStringLiteral("Tea"), 50);
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash box"));
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-1', 'Karim', '017')")));
        // Without a customer id the order counts as a walk-in's. It is a takeaway, so no answer is
        // queued for the question about unserved dishes that a dine-in order brings up.
        QVariantMap header{{QStringLiteral("order_type"), QStringLiteral("Takeaway")}};
        if (registered) {
            header.insert(QStringLiteral("customer_id"), QStringLiteral("C-1"));
            header.insert(QStringLiteral("customer_name"), QStringLiteral("Karim"));
        }
        QString err;
        const int id = rst().placeOrder(header, {orderLine(tea, 2, 50)}, &err);
        QVERIFY2(id > 0, qPrintable(err));
        QVERIFY(setRstSetting(QStringLiteral("invoice_print_mode"), QStringLiteral("off")));
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        // Captured by reference and written while the dialog is open, because the state of the
        // boxes can't be read after it has closed. It starts as true, so the credit row fails if
        // the dialog never opens.
        bool boxesOn = true;
        dialogs.answerDialog([&](QDialog* d) {
            d->findChild<QDoubleSpinBox*>(QStringLiteral("rstPayAmount"))->setValue(amount);
            auto* account = d->findChild<QComboBox*>(QStringLiteral("rstPayAccount"));
            boxesOn = account->isEnabled() && d->findChild<QComboBox*>(QStringLiteral("rstPayMethod"))->isEnabled();
            if (withAccount)
                account->setCurrentIndex(account->findData(cash));
            return int(QDialog::Accepted);
        });
        openBoard(w);
        shownOf<QPushButton>(w, "rstOComplete").first()->click();
        // With an amount of practically nothing there is no method or account to choose, so both
        // boxes are switched off. The limit 0.009 keeps the comparison from hanging on an exact
        // zero in floating point.
        QCOMPARE(boxesOn, amount > 0.009);
        if (!warning.isEmpty()) {
            // The refusal comes after the payment dialog was accepted, so the warning is the last
            // request. No sale may exist then and the order has to stay Pending, ready to be
            // billed again.
            QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
            QCOMPARE(dialogs.last().title, warning);
            QCOMPARE(rows(QStringLiteral("sales")), 0);
            QCOMPARE(rst().orderById(id).value(QStringLiteral("status")).toString(), QStringLiteral("Pending"));
            return;
        }
        QCOMPARE(rst().orderById(id).value(QStringLiteral("status")).toString(), QStringLiteral("Completed"));
        QCOMPARE(rst().orderById(id).value(QStringLiteral("payment_method")).toString(), method);
        // A payment makes one posting. A sale wholly on credit moves no money and makes none.
        QCOMPARE(AccountsFixture::postingCount(), amount > 0 ? 1 : 0);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1); // invoice printing off
    }

    void updateOrderRewritesTheItems()
    {
        const int soup = menuItem(QStringLiteral("Soup"), 60);
        const int rice = menuItem(QStringLiteral("Rice"), 40);
        const int tea = menuItem(QStringLiteral("Tea"), 20);
        QString err;
        const int t4 = tableId(QStringLiteral("T4"));
        // The soup line carries 7.5 % VAT, the header a service charge of 2.5 and two persons.
        // None of these is a default, so the checks after loading the order for edit show that
        // they are really taken from it.
        const int id = rst().placeOrder({{QStringLiteral("table_id"), t4}, {QStringLiteral("persons"), 2},
                                         {QStringLiteral("service_charge_pct"), 2.5}},
                                        {orderLine(soup, 2, 60, 7.5, QStringLiteral("Soup")),
                                         orderLine(rice, 1, 40, 0, QStringLiteral("Rice"))},
                                        &err);
        QVERIFY2(id > 0, qPrintable(err));
        // Sends the first two lines to the kitchen before the edit. This gives ticket number one,
        // so the count of 2 further down proves that the added tea got a ticket of its own.
        QVERIFY(!rst().sendKot(id, QString(), &err).isEmpty());
        const QString orderNo = rst().orderById(id).value(QStringLiteral("order_no")).toString();
        Dialogs::ScriptedHandler dialogs;
        RestaurantWidget w;
        w.resize(1280, 720);
        openBoard(w);
        shownOf<QPushButton>(w, "rstOEdit").first()->click();
        QCOMPARE(child<QStackedWidget>(w, "rstStack")->currentIndex(), 0);
        QCOMPARE(child<QPushButton>(w, "rstPlaceOrder")->text(), QStringLiteral("Update Order"));
        // While an order is edited it can't be turned into a quick takeaway or moved to another
        // table, so both controls are locked until the edit ends.
        QVERIFY(!child<QPushButton>(w, "rstQuickOrder")->isEnabled());
        QVERIFY(!child<QComboBox>(w, "rstTable")->isEnabled());
        QCOMPARE(child<QComboBox>(w, "rstTable")->currentData().toInt(), t4);
        QCOMPARE(child<QLineEdit>(w, "rstServiceCharge")->text(), QStringLiteral("2.5"));
        QCOMPARE(child<QPushButton>(w, "rstPersonBtn")->text(), QStringLiteral("Person: 2"));
        QVERIFY(child<QLabel>(w, "rstEditBanner")->text().contains(orderNo));
        QCOMPARE(shownOf<QLabel>(w, "rstCartQty").size(), 2);

        // Rice out, tea in.
        shownOf<QPushButton>(w, "rstCartRemove").last()->click();
        clickMenuCard(w, tea);
        child<QPushButton>(w, "rstPlaceOrder")->click();
        QCOMPARE(lastToast(w), QStringLiteral("Order #%1 updated").arg(orderNo));
        QCOMPARE(child<QStackedWidget>(w, "rstStack")->currentIndex(), 1);
        // The removed rice isn't deleted: it stays as a line with kitchen status Cancelled.
        // Filtering those out leaves soup and tea. The soup's VAT is 2 x 60 x 7.5 % = 9.0, so the
        // rate has survived the rewriting of the lines.
        QStringList live;
        for (const QVariantMap& it : rst().orderItems(id)) {
            if (it.value(QStringLiteral("kitchen_status")).toString() != QLatin1String("Cancelled"))
                live << it.value(QStringLiteral("name")).toString();
            if (it.value(QStringLiteral("name")).toString() == QLatin1String("Soup"))
                QCOMPARE(it.value(QStringLiteral("vat")).toDouble(), 9.0); // 7.5 % kept
        }
        QCOMPARE(live, (QStringList{QStringLiteral("Soup"), QStringLiteral("Tea")}));
        QCOMPARE(rows(QStringLiteral("rst_kots")), 2); // the added tea went to the kitchen
        QVERIFY(child<QLabel>(w, "rstEditBanner")->isHidden());
        QCOMPARE(child<QPushButton>(w, "rstPlaceOrder")->text(), QStringLiteral("Place Order"));
        QVERIFY(child<QComboBox>(w, "rstTable")->isEnabled());
        QCOMPARE(child<QPushButton>(w, "rstPersonBtn")->text(), QStringLiteral("Person"));

        // Emptying the cart in edit is refused and stays in edit.
        shownOf<QPushButton>(w, "rstOEdit").first()->click();
        // The buttons are searched for again on each turn, since removing a line changes the cart
        // and a list fetched once could hold buttons that no longer exist.
        while (!shownOf<QPushButton>(w, "rstCartRemove").isEmpty())
            shownOf<QPushButton>(w, "rstCartRemove").first()->click();
        child<QPushButton>(w, "rstPlaceOrder")->click();
        QCOMPARE(lastToast(w),
                 QStringLiteral("An order must keep at least one item. Use Delete / Cancel on the order to remove it."));
        QCOMPARE(child<QPushButton>(w, "rstPlaceOrder")->text(), QStringLiteral("Update Order"));
        // Cancel leaves edit mode with the default service charge back.
        child<QPushButton>(w, "rstCancel")->click();
        QCOMPARE(child<QPushButton>(w, "rstPlaceOrder")->text(), QStringLiteral("Place Order"));
        QCOMPARE(child<QLineEdit>(w, "rstServiceCharge")->text(),
                 QString::number(rst().defaultServiceChargePct(), 'g', 6));
        // Soup, tea and the cancelled rice make three lines. The count is the same as after the
        // update, so neither the refused save nor the cancel has changed the stored order.
        QCOMPARE(rst().orderItems(id).size(), 3);
    }

    void boardFilters()
    {
        const int dish = menuItem(QStringLiteral("Dal"), 50);
        QString err;
        QList<int> ids;
        // Rana has two of the three orders and Anis one, and each order sits at its own table with
        // a customer named after it. The counts expected from the filters below follow from this
        // list.
        const QList<std::pair<QString, QString>> orders{{QStringLiteral("T1"), QStringLiteral("Rana")},
                                                        {QStringLiteral("T2"), QStringLiteral("Anis")},
                                                        {QStringLiteral("T5"), QStringLiteral("Rana")}};
        for (const auto& [table, waiter] : orders) {
            ids << rst().placeOrder({{QStringLiteral("table_id"), tableId(table)},
                                     {QStringLiteral("table_name"), table},
                                     {QStringLiteral("waiter_name"), waiter},
                                     {QStringLiteral("customer_name"), QStringLiteral("Guest ") + table}},
                                    {orderLine(dish, 1, 50)}, &err);
            QVERIFY2(ids.last() > 0, qPrintable(err));
        }
        // Moves the second order on, so that a filter on Cooking leaves one of the three.
        QVERIFY(rst().updateOrderStatus(ids.at(1), QStringLiteral("Cooking"), &err));
        RestaurantWidget w;
        w.resize(1280, 720);
        openBoard(w);
        auto* count = child<QLabel>(w, "rstBoardCount");
        auto* clear = child<QPushButton>(w, "rstBoardClear");
        QCOMPARE(count->text(), QStringLiteral("3 order(s)"));
        QVERIFY(!clear->isEnabled());
        auto* status = child<QComboBox>(w, "rstBoardStatus");
        status->setCurrentIndex(status->findData(QStringLiteral("Cooking")));
        QCOMPARE(count->text(), QStringLiteral("1 of 3 order(s)"));
        QVERIFY(clear->isEnabled());
        clear->click();
        QCOMPARE(count->text(), QStringLiteral("3 order(s)"));

        auto* search = child<QLineEdit>(w, "rstBoardSearch");
        // The search splits at any run of spaces and ignores case, and all the words must be
        // found, though in different fields: "rana" is the waiter, "guest" the customer and "t5"
        // the table. Rana alone would leave two orders; with t5 one remains.
        search->setText(QStringLiteral("  rana    GUEST t5 "));
        QCOMPARE(count->text(), QStringLiteral("1 of 3 order(s)"));
        // Spaces alone count as no search at all: the full count returns, without "of", and the
        // clear button is switched off.
        search->setText(QStringLiteral("   "));
        QCOMPARE(count->text(), QStringLiteral("3 order(s)"));
        QVERIFY(!clear->isEnabled());

        // Busy tables are marked; waiters come from the running orders too.
        auto* tables = child<QComboBox>(w, "rstBoardTable");
        QCOMPARE(tables->itemText(tables->findData(tableId(QStringLiteral("T1")))), QStringLiteral("\u25CF T1"));
        QCOMPARE(tables->itemText(tables->findData(tableId(QStringLiteral("T3")))), QStringLiteral("T3"));
        auto* waiters = child<QComboBox>(w, "rstBoardWaiter");
        // Three entries are one for all waiters and then the names in alphabetical order, Anis at
        // 1 and Rana at 2, with Rana listed once for two orders. Neither was added as an employee
        // here, so the names come from the orders.
        QCOMPARE(waiters->count(), 3);
        QCOMPARE(waiters->itemText(1), QStringLiteral("Anis"));
        waiters->setCurrentIndex(2);
        QCOMPARE(count->text(), QStringLiteral("2 of 3 order(s)"));

        // A tick survives the filter; the merge caption counts it.
        QCheckBox* tick = shownOf<QCheckBox>(w, "rstOTick").first();
        tick->setChecked(true);
        QCOMPARE(child<QPushButton>(w, "rstBoardMerge")->text(), QStringLiteral("Merge Order (1)"));
        waiters->setCurrentIndex(1);
        QCOMPARE(child<QPushButton>(w, "rstBoardMerge")->text(), QStringLiteral("Merge Order (1)"));

        // Nothing running: the plain empty message.
        for (int id : ids)
            QVERIFY(rst().cancelOrder(id, QStringLiteral("test"), &err));
        // The orders were cancelled through the service, behind the widget's back, so the board
        // has to catch up. The waiter filter is still set, which keeps this button enabled;
        // click() does nothing on a disabled one. QTRY_COMPARE allows time for a refresh that
        // comes later.
        clear->click();
        QTRY_COMPARE(count->text(), QStringLiteral("0 order(s)"));
        QCOMPARE(shownOf<QLabel>(w, "rstBoardEmpty").first()->text(), QStringLiteral("No running orders right now."));
        // A tick on an order that is no longer running must be dropped, so the caption loses its
        // number.
        QCOMPARE(child<QPushButton>(w, "rstBoardMerge")->text(), QStringLiteral("Merge Order"));
    }

    // The cards' line counts are read together for every running order: each counts every
    // line its order holds, a cancelled one too (as the order's own line list does), an
    // order whose lines are gone counts none, and another branch's order is not read.
    void boardCardsCountTheirLines()
    {
        const int dish = menuItem(QStringLiteral("Dal"), 50);
        const int tea = menuItem(QStringLiteral("Tea"), 20);
        QString err;
        // Returns the new order's id, or a value not above 0 with the reason left in the shared
        // err.
        const auto place = [&](const QString& table, const QList<QVariantMap>& lines) {
            return rst().placeOrder({{QStringLiteral("table_id"), tableId(table)}, {QStringLiteral("table_name"), table}},
                                    lines, &err);
        };
        const int two = place(QStringLiteral("T1"), {orderLine(dish, 1, 50), orderLine(tea, 2, 20)});
        QVERIFY2(two > 0, qPrintable(err));
        const int withCancelled =
            place(QStringLiteral("T2"), {orderLine(dish, 1, 50), orderLine(tea, 1, 20), orderLine(dish, 3, 50)});
        QVERIFY2(withCancelled > 0, qPrintable(err));
        const int bare = place(QStringLiteral("T3"), {orderLine(dish, 1, 50)});
        QVERIFY2(bare > 0, qPrintable(err));
        const int elsewhere = place(QStringLiteral("T4"), {orderLine(tea, 1, 20)});
        QVERIFY2(elsewhere > 0, qPrintable(err));
        // The lowest id is the first line of that order, so one known line out of its three is
        // cancelled.
        const int spilt =
            scalar(QStringLiteral("SELECT MIN(id) FROM rst_order_items WHERE order_id=?"), {withCancelled}).toInt();
        QVERIFY2(rst().updateItemKitchenStatus(spilt, QStringLiteral("Cancelled"), QStringLiteral("spilt"), &err),
                 qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT kitchen_status FROM rst_order_items WHERE id=?"), {spilt}).toString(),
                 QStringLiteral("Cancelled"));
        // Done by SQL, as the screen refuses to leave an order without items. The order itself
        // stays and must still appear on the board.
        QVERIFY(exec(QStringLiteral("DELETE FROM rst_order_items WHERE order_id=?"), {bare}));
        QVERIFY(exec(QStringLiteral("UPDATE rst_orders SET branch_id=? WHERE id=?"),
                     {MfgFixture::otherBranch(), elsewhere}));

        const QHash<int, int> counts = rst().orderLineCounts({two, withCancelled, bare, elsewhere});
        // An order without lines and one of another branch have no entry at all, so the hash holds
        // two entries, not four. value() then gives 0 for both, which agrees with what
        // orderItems() returns for them.
        QCOMPARE(counts, (QHash<int, int>{{two, 2}, {withCancelled, 3}}));
        for (int id : {two, withCancelled, bare, elsewhere})
            QCOMPARE(counts.value(id), int(rst().orderItems(id).size()));
        QVERIFY(rst().orderLineCounts({}).isEmpty());

        RestaurantWidget w;
        w.resize(1280, 720);
        openBoard(w);
        // QMap keeps its keys sorted, so keys() can be compared with the ids in the order of
        // placing, whatever way the cards are arranged. The order moved to the other branch must
        // not be among them.
        QMap<int, QString> statusOf;
        const auto readCards = [&] {
            statusOf.clear();
            for (QFrame* card : shownOf<QFrame>(w, "rstOrderCard"))
                statusOf.insert(card->property("orderId").toInt(),
                                card->findChild<QLabel*>(QStringLiteral("rstOStatus"))->text());
        };
        readCards();
        QCOMPARE(statusOf.keys(), (QList<int>{two, withCancelled, bare}));
        // Takes the number out of the card's rich text, where it stands between tags as in ">3
        // item(s)<". If the pattern isn't found the result is an empty string, not "0", so a card
        // without a count can't pass for an empty order.
        const auto shownCount = [&statusOf](int id) {
            return QRegularExpression(QStringLiteral(">(\\d+) item\\(s\\)<")).match(statusOf.value(id)).captured(1);
        };
        QCOMPARE(shownCount(two), QStringLiteral("2"));
        QCOMPARE(shownCount(withCancelled), QStringLiteral("3"));
        QCOMPARE(shownCount(bare), QStringLiteral("0"));

        // A line added later shows once the board is read again.
        QVERIFY2(rst().addItemsToOrder(bare, {orderLine(tea, 1, 20)}, &err), qPrintable(err));
        openBoard(w);
        readCards();
        QCOMPARE(shownCount(bare), QStringLiteral("1"));
    }

    // The card offers only what the user may do.
    void boardActionsFollowRights()
    {
        const int dish = menuItem(QStringLiteral("Dal"), 50);
        QString err;
        QVERIFY2(rst().placeOrder({}, {orderLine(dish, 1, 50)}, &err) > 0, qPrintable(err));
        // This sign-in has narrower rights than the built-in waiter role of the next test: here
        // completing is switched off, there it is offered.
        QVERIFY(signInWaiter());
        QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("restaurant.order.edit")));
        RestaurantWidget w;
        openBoard(w);
        QCOMPARE(shownOf<QPushButton>(w, "rstOEdit").size(), 1);
        QVERIFY(shownOf<QPushButton>(w, "rstOEdit").first()->isEnabled());
        QVERIFY(shownOf<QPushButton>(w, "rstOInvoice").first()->isEnabled());
        // The disabled actions stay visible on the card, with the reason in the tooltip, instead
        // of being hidden.
        for (const char* name : {"rstOComplete", "rstOSplit", "rstOCancel", "rstODelete"}) {
            QPushButton* b = shownOf<QPushButton>(w, name).first();
            QVERIFY2(!b->isEnabled(), name);
            QVERIFY(b->toolTip().startsWith(QStringLiteral("You do not have permission to ")));
        }
        AccountsFixture::signInOwner();
    }

    // Billing an order makes its sale: the bill is offered to who may sell, and to nobody
    // who only reads the sales (a viewer), whose click would be refused after the payment
    // was typed.
    void theBillIsOfferedToWhoMaySell_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("offered");
        QTest::newRow("cashier") << QStringLiteral("cashier") << true;
        QTest::newRow("waiter") << QStringLiteral("waiter") << true;
        QTest::newRow("viewer") << QStringLiteral("viewer") << false;
        QTest::newRow("kitchen") << QStringLiteral("kitchen") << false;
    }

    void theBillIsOfferedToWhoMaySell()
    {
        QFETCH(QString, role);
        QFETCH(bool, offered);
        const int dish = menuItem(QStringLiteral("Dal"), 50);
        QString err;
        QVERIFY2(rst().placeOrder({}, {orderLine(dish, 1, 50)}, &err) > 0, qPrintable(err));
        QVERIFY(signInBuiltInRole(role));
        // Brings the owner back on every way out, including the early return below for a role
        // without a board. The tests that follow need the owner's rights again.
        const auto signBack = qScopeGuard([] { AccountsFixture::signInOwner(); });
        RestaurantWidget w;
        openBoard(w);
        const QList<QPushButton*> complete = shownOf<QPushButton>(w, "rstOComplete");
        if (complete.isEmpty()) {
            // A role that does not see the board is offered nothing on it.
            QVERIFY(!offered);
            return;
        }
        QCOMPARE(complete.first()->isEnabled(), offered);
        if (!offered)
            QCOMPARE(complete.first()->toolTip(), QStringLiteral("You do not have permission to complete orders."));
    }

    void routing_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("messages");
        QTest::addColumn<int>("previews");
        // "direct" is matched with its exact spelling: "Direct" and the empty string are no known
        // mode and fall back to the preview, without a message. In the "direct" row one message
        // says that no printer was found, and the preview then opens in its place.
        QTest::newRow("off") << QStringLiteral("off") << 0 << 0;
        QTest::newRow("direct, no printer") << QStringLiteral("direct") << 1 << 1;
        QTest::newRow("Direct") << QStringLiteral("Direct") << 0 << 1;
        QTest::newRow("preview") << QStringLiteral("preview") << 0 << 1;
        QTest::newRow("empty") << QStringLiteral("") << 0 << 1;
    }

    void routing()
    {
        QFETCH(QString, mode);
        QFETCH(int, messages);
        QFETCH(int, previews);
        // With a default printer present this row would send pages to it, so it is skipped there.
        if (mode == QLatin1String("direct") && !QPrinterInfo::defaultPrinter().isNull())
            QSKIP("this machine has a printer");
        const int dish = menuItem(QStringLiteral("Dal"), 50);
        QString err;
        const int id = rst().placeOrder({}, {orderLine(dish, 1, 50)}, &err);
        QVERIFY2(id > 0, qPrintable(err));
        QVERIFY(setRstSetting(QStringLiteral("token_print_mode"), mode));
        QVERIFY(setRstSetting(QStringLiteral("invoice_print_mode"), mode));
        QWidget parent;
        // Token and invoice follow the same rules, so both go through the same checks by function
        // pointer. A new handler in each round makes the counts start at zero. No answers are
        // queued, because what matters is which dialogs were asked for.
        for (auto print : {&Restaurant::Print::printTokenAuto, &Restaurant::Print::printInvoiceAuto}) {
            Dialogs::ScriptedHandler dialogs;
            print(&parent, id);
            QCOMPARE(dialogs.count(Dialogs::Kind::Information), messages);
            QCOMPARE(dialogs.count(Dialogs::Kind::Exec), previews);
            if (messages)
                QCOMPARE(dialogs.requests(Dialogs::Kind::Information).first().text,
                         QStringLiteral("No printer found - showing preview instead.\n"
                                        "Install / select a printer in Settings -> Restaurant."));
        }
        // A missing order shows nothing, whatever the mode; the preview ignores the mode.
        Dialogs::ScriptedHandler dialogs;
        Restaurant::Print::printTokenAuto(&parent, 9999);
        Restaurant::Print::previewInvoice(&parent, 9999);
        QCOMPARE(dialogs.requests().size(), 0);
        QString title;
        QString html;
        answerPreview(dialogs, &html, &title);
        // This must open in the "off" row too, as it was asked for directly. Nothing has been paid
        // on the order, which explains the unpaid stamp.
        Restaurant::Print::previewInvoice(&parent, id);
        QCOMPARE(title, QStringLiteral("POS Invoice #%1").arg(rst().orderById(id).value(QStringLiteral("order_no")).toString()));
        QVERIFY(plain(html).contains(QStringLiteral("*** UNPAID ***")));
    }

    // The A4 invoice: numbered live lines, the charges only when there are any, the
    // payment lines by the order's state, and the shop's texts as typed.
    void a4InvoiceLayout()
    {
        QVERIFY(setShop(QStringLiteral("invoice_type"), QStringLiteral("a4")));
        // The name holds a "%1" and an "&" on purpose. If it were put into the template before a
        // later arg() call the placeholder would be replaced, and an unescaped "&" could be read
        // as the start of an entity.
        QVERIFY(setShop(QStringLiteral("shop_name"), QStringLiteral("Dine %1 & Co")));
        QVERIFY(setShop(QStringLiteral("website"), QStringLiteral("dine.example")));
        const int soup = menuItem(QStringLiteral("Soup"), 60);
        QString err;
        // All three lines use the same menu item but have names and prices of their own. The
        // invoice has to print those of the line, not those of the menu.
        const int id = rst().placeOrder({{QStringLiteral("service_charge_pct"), 0}},
                                        {orderLine(soup, 1, 60, 0, QStringLiteral("Soup")),
                                         orderLine(soup, 1, 40, 0, QStringLiteral("Rice")),
                                         orderLine(soup, 2, 10, 0, QStringLiteral("Tea"))},
                                        &err);
        QVERIFY2(id > 0, qPrintable(err));
        // Cancels the rice, the second line. It disappears from the invoice, the tea moves up to
        // number 2, and the subtotal is 60 + 2 x 10 = 80, without the 40 for the rice.
        QVERIFY(rst().updateItemKitchenStatus(rst().orderItems(id).at(1).value(QStringLiteral("id")).toInt(),
                                              QStringLiteral("Cancelled"), QString(), &err));
        QString text = plain(Restaurant::Print::invoiceHtml(id));
        QVERIFY(text.startsWith(QStringLiteral("Dine %1 & Co\nINVOICE\n")));
        QVERIFY(text.contains(QStringLiteral("1\nSoup\n1\n60.00\n60.00\n2\nTea\n2\n10.00\n20.00")));
        QVERIFY(!text.contains(QStringLiteral("Rice")));
        QVERIFY(!text.contains(QStringLiteral("dine.example")));
        QVERIFY(!text.contains(QStringLiteral("Vat/Tax")));
        QVERIFY(!text.contains(QStringLiteral("Service Charge")));
        QVERIFY(text.contains(QStringLiteral("Subtotal\n80.00\nGrand Total\n\u09F3 80.00\nDue\n\u09F3 80.00\n\n*** UNPAID ***")));
        // Written by SQL to get a completed order with part payment and no method. 80 less 50
        // leaves a due of 30 and the partial stamp, and with an empty method the whole "Payment
        // Method" line is left out.
        QVERIFY(exec(QStringLiteral("UPDATE rst_orders SET status='Completed', paid_amount=50, payment_method='' WHERE id=?"),
                     {id}));
        text = plain(Restaurant::Print::invoiceHtml(id));
        QVERIFY(!text.contains(QStringLiteral("Payment Method")));
        QVERIFY(text.contains(QStringLiteral("Paid\n\u09F3 50.00\nDue\n\u09F3 30.00\n\n*** PARTIAL ***\nThank you!")));
    }

    // Half a plate and a dish sold by weight print as ordered, on the roll, on A4 and on the
    // kitchen's token.
    void aPartOfAPlatePrintsAsOrdered()
    {
        const int soup = menuItem(QStringLiteral("Soup"), 100);
        QString err;
        // Quantities print without trailing zeros and with up to three decimals here, while prices
        // and totals have two: 0.5 stays "0.5", and 1.335 x 100 gives 133.50. Rounding the
        // quantity to two decimals would make the printed line disagree with its total.
        const int id = rst().placeOrder({{QStringLiteral("service_charge_pct"), 0}},
                                        {orderLine(soup, 0.5, 100, 0, QStringLiteral("Soup")),
                                         orderLine(soup, 1.335, 100, 0, QStringLiteral("Kebab"))},
                                        &err);
        QVERIFY2(id > 0, qPrintable(err));
        QVERIFY(setShop(QStringLiteral("invoice_type"), QStringLiteral("thermal80")));
        const QString roll = plain(Restaurant::Print::invoiceHtml(id));
        QVERIFY2(roll.contains(QStringLiteral("0.5 x 100.00")), qPrintable(roll));
        QVERIFY2(roll.contains(QStringLiteral("1.335 x 100.00")), qPrintable(roll));
        QVERIFY(setShop(QStringLiteral("invoice_type"), QStringLiteral("a4")));
        const QString a4 = plain(Restaurant::Print::invoiceHtml(id));
        QVERIFY2(a4.contains(QStringLiteral("Kebab\n1.335\n100.00\n133.50")), qPrintable(a4));
        QVERIFY(plain(Restaurant::Print::tokenHtml(id)).contains(QStringLiteral("1.335 x")));
    }

    // The preview's print button goes through the print dialog to the chosen printer.
    void previewPrintsToPdf()
    {
        const int dish = menuItem(QStringLiteral("Dal"), 50);
        QString err;
        const int id = rst().placeOrder({}, {orderLine(dish, 1, 50)}, &err);
        QVERIFY2(id > 0, qPrintable(err));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("token.pdf"));
        QString printTitle;
        Dialogs::ScriptedHandler dialogs;
        // The two answers are nested. Clicking print while the preview is still open brings up the
        // print dialog, which takes the second answer, and the first one returns after that.
        dialogs.answerDialog([&](QDialog* d) {
            d->findChild<QPushButton*>(QStringLiteral("rstPreviewPrint"))->click();
            return int(QDialog::Accepted);
        });
        dialogs.answerDialog([&](QDialog* d) {
            auto* pd = qobject_cast<QPrintDialog*>(d);
            printTitle = d->windowTitle();
            // Turns the chosen printer into a PDF writer, so the complete way from button to page
            // runs without a device and leaves a file to look at.
            pd->printer()->setOutputFormat(QPrinter::PdfFormat);
            pd->printer()->setOutputFileName(pdf);
            return int(QDialog::Accepted);
        });
        QWidget parent;
        Restaurant::Print::previewToken(&parent, id);
        QCOMPARE(printTitle, QStringLiteral("Print (80mm)"));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A PDF begins with these five bytes, so this shows that a document was really written and
        // not just an empty file created.
        QVERIFY(file.read(5) == "%PDF-");
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);

        // A printer that fails says so instead of passing for printed.
        dialogs.answerDialog([&](QDialog* d) {
            d->findChild<QPushButton*>(QStringLiteral("rstPreviewPrint"))->click();
            return int(QDialog::Accepted);
        });
        dialogs.answerDialog([&](QDialog* d) {
            auto* pd = qobject_cast<QPrintDialog*>(d);
            pd->printer()->setOutputFormat(QPrinter::PdfFormat);
            // The folder doesn't exist, so the printer can't open its output file. The same
            // handler is used as before, with no warnings so far, and the one counted below
            // therefore comes from this attempt.
            pd->printer()->setOutputFileName(dir.filePath(QStringLiteral("missing/folder/token.pdf")));
            return int(QDialog::Accepted);
        });
        Restaurant::Print::previewToken(&parent, id);
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).first().title, QStringLiteral("Token"));
        QVERIFY(!dialogs.requests(Dialogs::Kind::Warning).first().text.isEmpty());
    }

    // Names from the data print as text on every document.
    void documentsKeepNamesLiteral()
    {
        // One string for three dangers: a tag that would vanish if read as HTML, a "%1" that a
        // later arg() could fill in, and an "&" that needs escaping. It is used as dish, table and
        // customer name.
        const QString odd = QStringLiteral("<b>%1 & Co");
        const int dish = menuItem(odd, 50);
        QVERIFY(exec(QStringLiteral("UPDATE rst_tables SET name=? WHERE name='T1'"), {odd}));
        QString err;
        const int id = rst().placeOrder({{QStringLiteral("table_id"), tableId(odd)},
                                         {QStringLiteral("table_name"), odd},
                                         {QStringLiteral("customer_name"), odd}},
                                        {orderLine(dish, 1.5, 50, 0, odd)}, &err);
        QVERIFY2(id > 0, qPrintable(err));
        for (const char* type : {"thermal58", "thermal80", "a4"}) {
            QVERIFY(setShop(QStringLiteral("invoice_type"), QLatin1String(type)));
            QVERIFY(plain(Restaurant::Print::tokenHtml(id)).contains(QStringLiteral("1.5 x")));
            // Tokens are on a roll always: 58 mm type only on a 58 mm roll.
            QCOMPARE(Restaurant::Print::tokenHtml(id).contains(QStringLiteral("font-size:36px;")),
                     qstrcmp(type, "thermal58") == 0);
            QCOMPARE(Restaurant::Print::invoiceHtml(id).contains(QStringLiteral("font-size:10pt")), qstrcmp(type, "a4") == 0);
            for (const QString& html : {Restaurant::Print::tokenHtml(id), Restaurant::Print::invoiceHtml(id)}) {
                // The raw string must not occur in the markup, which shows that it was escaped,
                // while the plain text must show it in full, which shows that it was escaped once
                // and not twice.
                QVERIFY(!html.contains(odd));
                const QString text = plain(html);
                QVERIFY2(text.contains(odd + QStringLiteral(" (Main Floor)")), type);
                // The quantity must read 1.5, not 1.50. The amounts can't disturb this check,
                // since 1.5 x 50 prints as 75.00 and the price as 50.00.
                QVERIFY(text.contains(QStringLiteral("1.5")) && !text.contains(QStringLiteral("1.50")));
            }
        }
        // The loop ended with "a4", so this reads the A4 invoice.
        QVERIFY(plain(Restaurant::Print::invoiceHtml(id)).contains(QStringLiteral("Customer: ") + odd));
        // The token lists its lines unless told not to.
        QVERIFY(setRstSetting(QStringLiteral("token_show_items"), QStringLiteral("0")));
        QVERIFY(!plain(Restaurant::Print::tokenHtml(id)).contains(QStringLiteral("1.50 x")));
        QVERIFY(setShop(QStringLiteral("invoice_type"), QStringLiteral("thermal58")));
        // Hiding the lines doesn't affect the type size, which still follows the 58 mm roll.
        QVERIFY(Restaurant::Print::tokenHtml(id).contains(QStringLiteral("font-size:36px;")));
        // An id without an order gives an empty document rather than a page with blank fields, and
        // so the print functions have nothing to show for it.
        QVERIFY(Restaurant::Print::tokenHtml(9999).isEmpty());
        QVERIFY(Restaurant::Print::invoiceHtml(9999).isEmpty());
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included after it. Without that the meta-object would be undefined at link time and
// QtTest could not find the slots.
ORVANE_TEST_MAIN(TstRestaurantOrderFlow)
#include "tst_restaurantorderflow.moc"
