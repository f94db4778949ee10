// The purchase form's save (new and edited), deleting a purchase, paying its due, its
// printed documents and the guided tour.

#include "../../data/purchasefixture.h"
#include "purchasepageprobe.h"
#include "support/testmain.h"

#include "app/windowlanguage.h"
#include "auth/rolemanager.h"
#include "data/purchases/purchaseorders.h"
#include "pages/printing/a4invoicetemplate.h"
#include "pages/purchases/purchasedocument.h"
#include "pages/purchases/purchasewidget.h"
#include "pages/registerpagecheck.h"
#include "pharmacy/pharmacyservice.h"
#include "printing/barcode39.h"
#include "ui/guidecoach.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"
#include "support/openingswatch.h"

#include <QRegularExpression>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <memory>

using namespace PurchaseFixture;
using Dialogs::Kind;

namespace {

using PurchasePageProbe::itemWithSku;
using PurchasePageProbe::named;
using PurchasePageProbe::scan;

// Selects by the account id kept as the entry's data, so labels don't matter. An id the form
// didn't list gives index -1, which clears the box: the page then acts as if no account was
// chosen, and the caller's later checks show it.
void chooseAccount(const QWidget& page, int accountId)
{
    auto* box = named<QComboBox>(page, "purchaseAccount");
    box->setCurrentIndex(box->findData(accountId));
}

// click() runs the save to its end before it returns, dialogs included, so the caller can read the
// database on the next line. On a disabled button it does nothing.
void pressSave(const QWidget& page)
{
    named<QPushButton>(page, "btnSuccess")->click();
}

// Newest by row id, not by the text of the purchase number. The tests read an empty result as
// "nothing was stored", so check it before using it as a key in further queries.
QString newestPurchase()
{
    return scalar(QStringLiteral("SELECT purchase_id FROM purchases ORDER BY id DESC LIMIT 1")).toString();
}

// Runs the list row's menu entry `text` of the purchase on the list page.
void rowAction(PurchaseWidget& page, const QString& purchaseId, const QString& text)
{
    // The list is reloaded first, because the purchase may have been posted straight to the
    // database after the page last read it.
    page.refreshData();
    auto* table = named<QTableWidget>(page, "purchaseTable");
    QVERIFY(table);
    for (int r = 0; r < table->rowCount(); ++r) {
        // Column 1 holds the purchase number. A row without an item there is passed over instead
        // of being dereferenced.
        if (!table->item(r, 1) || table->item(r, 1)->text() != purchaseId)
            continue;
        // Column 9 is where the row's menu is looked up. A null result means this row has no entry
        // with that text; the search then runs on and ends in the failure below.
        if (QAction* a = RegisterPageCheck::rowAction(table, r, 9, text)) {
            // The handler runs inside trigger() and may change or reload the table, as a delete
            // does, so the function returns at once and touches neither the table nor the row
            // index again.
            a->trigger();
            return;
        }
    }
    // QFAIL leaves just this helper. The test is marked as failed, but the calling function
    // carries on with its next line.
    QFAIL(qPrintable(QStringLiteral("no row action %1 for %2").arg(text, purchaseId)));
}

} // namespace

// Drives a real PurchaseWidget through the object names of its controls, answers its dialogs from
// a script and then reads the database to see what was written. Purchases that merely have to
// exist are posted through the fixture, so those tests don't depend on the form's save. The tests
// share one session and rely on init() for a known starting state.
class TstPurchaseSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // Two tests switch to an employee with fewer rights and don't switch back, so the tests
        // after them depend on this reset to be the admin again.
        resetAsAdmin(m_session);
        // In place before the test body runs and still there when the test's own handler has gone,
        // so it covers dialogs opened outside the life of that handler.
        m_backstop = std::make_unique<Dialogs::ScriptedHandler>();
        // Order lines go before the orders they belong to. Suppliers are emptied too, since a test
        // inserts one under a fixed supplier number.
        exec(QStringLiteral("DELETE FROM purchase_order_lines"));
        exec(QStringLiteral("DELETE FROM purchase_orders"));
        exec(QStringLiteral("DELETE FROM suppliers"));
        // Some tests change the business mode and set it back on their last line, which a failed
        // check would skip. Setting it here makes the next test independent of that.
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','General')"));
        // The guide test turns the bonus off and leaves it so; the edit test needs it on for its
        // bonus quantity.
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('bonus_enabled','1')"));
    }
    // Qt Test calls this after a failed test as well, so a handler doesn't outlive its test.
    void cleanup() { m_backstop.reset(); }
    // Lets go of the environment while the test object still exists, instead of leaving it to the
    // destructor.
    void cleanupTestCase() { m_session.env.reset(); }

    // One save has to leave four things that agree: the purchase, its line, the stock and the
    // money taken from the account. The second half shows the other side: if the money can't be
    // taken, the rest isn't written either.
    void saveStoresPurchaseStockAndPaymentTogether()
    {
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        const int till = depositedAccount(QStringLiteral("Till"), 500);
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        scan(page, QStringLiteral("CAB-1"));
        // The second scan of the same code raises the quantity of the first line instead of adding
        // another, which is why one stored line and a stock of 2 are expected below.
        scan(page, QStringLiteral("CAB-1"));
        named<QDoubleSpinBox>(page, "spinPurchasePaid")->setValue(40);
        chooseAccount(page, till);

        // Made after the form is filled, so the first recorded request of each kind belongs to the
        // save.
        Dialogs::ScriptedHandler dialogs;
        pressSave(page);
        const QString id = newestPurchase();
        QVERIFY(!id.isEmpty());
        // value(0) gives an empty request when no such dialog was shown, so a missing message
        // fails the comparison instead of reading past the end of the list.
        QCOMPARE(dialogs.requests(Kind::Information).value(0).title, QStringLiteral("Success"));
        QCOMPARE(dialogs.requests(Kind::Question).value(0).text,
                 QStringLiteral("Purchase saved successfully. Print the purchase now?"));
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id=?"), {id}).toDouble(), 40.0);
        QCOMPARE(scalar(QStringLiteral("SELECT payment_method FROM purchases WHERE purchase_id=?"), {id}).toString(),
                 QStringLiteral("Cash"));
        QCOMPARE(rows(QStringLiteral("purchase_lines"), QStringLiteral("purchase_id=?"), {id}), 1);
        QCOMPARE(stockOf(cable), 2.0);
        // Money leaving the account is a debit, filed under the purchase number. Summing catches a
        // payment posted twice: that would come to 80 instead of 40.
        QCOMPARE(scalar(QStringLiteral("SELECT SUM(debit) FROM account_transactions WHERE account_id=? AND reference=?"),
                        {till, id})
                     .toDouble(),
                 40.0);
        // A payment made with the save has no number of its own, so both ends of the link carry
        // the purchase number.
        QCOMPARE(rows(QStringLiteral("payment_links"), QStringLiteral("pay_ref=? AND invoice_ref=?"), {id, id}), 1);
        // Page 0 of the stack is the list and page 1 the form: a successful save goes back to the
        // list.
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 0);

        // A payment the account refuses (closed after the form listed it) keeps the
        // purchase from being stored at all.
        page.startNewPurchase();
        scan(page, QStringLiteral("CAB-1"));
        // The till still holds 460 (500 less the 40 paid above), so 20 would be covered. The
        // refusal can therefore come from the closing of the account alone, not from its balance.
        named<QDoubleSpinBox>(page, "spinPurchasePaid")->setValue(20);
        chooseAccount(page, till);
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {till}));
        dialogs.clear();
        pressSave(page);
        QCOMPARE(dialogs.last().title, QStringLiteral("Save failed"));
        QCOMPARE(dialogs.last().text, QStringLiteral("The selected account is not available."));
        // The one purchase and the stock of 2 are those of the first save. The form stays open
        // (page 1), so what was entered isn't lost.
        QCOMPARE(rows(QStringLiteral("purchases")), 1);
        QCOMPARE(stockOf(cable), 2.0);
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 1);
    }

    // Both rows try to pay the same 20; the title of the dialog tells which of the two checks
    // stopped the save.
    void saveRefusesBeforeWriting_data()
    {
        QTest::addColumn<double>("paid");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("title");
        QTest::newRow("paid without an account") << 20.0 << false << QStringLiteral("Account required");
        QTest::newRow("more than the account holds") << 20.0 << true << QStringLiteral("Insufficient Balance");
    }

    // The checks covered here come before the posting, so a refusal leaves no purchase, and the
    // form keeps its line for the user to correct.
    void saveRefusesBeforeWriting()
    {
        QFETCH(double, paid);
        QFETCH(bool, withAccount);
        QFETCH(QString, title);
        itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        // Made for both rows but chosen in one. The row without a choice thus shows that the form
        // doesn't pick an account by itself even though one exists. With 5 in it, the account
        // can't cover the 20 of the other row.
        const int poor = depositedAccount(QStringLiteral("Poor"), 5);
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        scan(page, QStringLiteral("CAB-1"));
        named<QDoubleSpinBox>(page, "spinPurchasePaid")->setValue(paid);
        if (withAccount)
            chooseAccount(page, poor);
        Dialogs::ScriptedHandler dialogs;
        pressSave(page);
        QCOMPARE(dialogs.last().title, title);
        QCOMPARE(rows(QStringLiteral("purchases")), 0);
        QCOMPARE(page.formLines().size(), 1);
    }

    // The due button replaces both the amount and the account: the save needs neither, and stores
    // "Due" as the payment method.
    void unpaidPurchaseIsStoredAsDue()
    {
        itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        scan(page, QStringLiteral("CAB-1"));
        named<QPushButton>(page, "btnPurchaseDue")->click();
        Dialogs::ScriptedHandler dialogs;
        pressSave(page);
        const QString id = newestPurchase();
        QVERIFY(!id.isEmpty());
        QCOMPARE(scalar(QStringLiteral("SELECT payment_method FROM purchases WHERE purchase_id=?"), {id}).toString(),
                 QStringLiteral("Due"));
        // Not even a posting of zero is made when nothing is paid.
        QCOMPARE(rows(QStringLiteral("account_transactions"), QStringLiteral("reference=?"), {id}), 0);
    }

    // Covers two rules of the mixed mode: ordinary goods bought in their second unit are converted
    // to the main unit for stock, and medicines can't share a purchase with other goods.
    void mixedShopPostsOrdinaryGoodsInTheirOwnUnits()
    {
        QString err;
        // Done before the mode is changed and before the test writes to medicine_details.
        QVERIFY2(Pharmacy::PharmacyService::instance().initialize(&err), qPrintable(err));
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Hybrid')"));
        QVERIFY(exec(QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Dozen','dz'), ('Piece','pc')")));
        const int dozen = scalar(QStringLiteral("SELECT id FROM units WHERE short_name='dz'")).toInt();
        const int pcs = scalar(QStringLiteral("SELECT id FROM units WHERE short_name='pc'")).toInt();
        const int eggs = itemWithSku(QStringLiteral("Eggs"), QStringLiteral("EGG-1"), 60);
        // The item is stocked in dozens and may be bought in pieces, 12 to the dozen. Stock
        // figures for it are therefore in dozens.
        QVERIFY(exec(QStringLiteral("UPDATE items SET unit_id=?, secondary_unit_id=?, conversion_rate=12 WHERE id=?"),
                     {dozen, pcs, eggs}));
        // An ordinary item for now; it becomes a medicine further down, when it gets a row in
        // medicine_details.
        const int syrup = itemWithSku(QStringLiteral("Syrup"), QStringLiteral("SYR-1"), 10);

        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        const auto addEggsInPieces = [&] {
            auto* search = named<QLineEdit>(page, "purchaseItemSearch");
            search->setText(QStringLiteral("EGG-1"));
            // The results may be filled some time after the text is set, so the test waits for the
            // row before choosing it.
            QTRY_COMPARE(named<QTableWidget>(page, "purchaseItemResults")->rowCount(), 1);
            // Emitting the signal chooses the item without a mouse event, so the test doesn't
            // depend on where the cell is drawn.
            emit named<QTableWidget>(page, "purchaseItemResults")->cellDoubleClicked(0, 0);
            // Entry 1 of the unit box is the second unit, here the piece. Unit and quantity are
            // set after the item is chosen, because they apply to the item in hand.
            named<QComboBox>(page, "comboPurchaseUnit")->setCurrentIndex(1);
            named<QDoubleSpinBox>(page, "spinPurchaseQty")->setValue(24);
            // Return in the search box adds the chosen item to the form with the unit and quantity
            // just set.
            QTest::keyClick(search, Qt::Key_Return);
            named<QPushButton>(page, "btnPurchaseDue")->click();
        };
        page.startNewPurchase();
        addEggsInPieces();
        QCOMPARE(page.formLines().size(), 1);
        Dialogs::ScriptedHandler dialogs;
        pressSave(page);
        // If nothing was stored, the failure text shows the last dialog, which holds the reason
        // the page gave.
        QVERIFY2(!newestPurchase().isEmpty(), qPrintable(dialogs.last().title + u' ' + dialogs.last().text));
        // 24 pieces at 12 a dozen are two dozen, never 288.
        QCOMPARE(stockOf(eggs), 2.0);

        // A purchase that mixes a medicine with other goods is refused whole.
        page.startNewPurchase();
        addEggsInPieces();
        scan(page, QStringLiteral("SYR-1"));
        named<QPushButton>(page, "btnPurchaseDue")->click();
        QCOMPARE(page.formLines().size(), 2);
        // Written after the syrup was scanned as an ordinary item, so the form took both lines
        // without complaint. The rule is thus tested where the save posts, not where lines are
        // added.
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details (uuid, item_id, mrp) VALUES ('md-syr', ?, 12)"), {syrup}));
        dialogs.clear();
        pressSave(page);
        QCOMPARE(dialogs.last().title, QStringLiteral("Save failed"));
        QVERIFY(dialogs.last().text.contains(QStringLiteral("mixes medicines")));
        // Refused whole means the eggs aren't posted by themselves either: still one purchase and
        // two dozen.
        QCOMPARE(rows(QStringLiteral("purchases")), 1);
        QCOMPARE(stockOf(eggs), 2.0);
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','General')"));
    }

    // A purchase made from an order has to close that order: its status changes and it remembers
    // the purchase that came of it.
    void orderEndsConverted()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('SUP-0001','Rahim "
                                    "Traders','018')")));
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        QString err;
        // Five at 20 make the 100 given as line total, subtotal and total. The figures are passed
        // in ready-made, so keep them in step when changing one.
        const QString orderId = PurchaseOrders::createPurchaseOrder(
            {{"supplier_id", "SUP-0001"}, {"supplier_name", "Rahim Traders"}, {"order_date", "2026-03-01"},
             {"subtotal", 100}, {"total", 100}, {"status", "Confirmed"}},
            {{{"item_id", cable}, {"item_name", "Cable"}, {"qty", 5}, {"unit_cost", 20}, {"line_total", 100}}}, &err);
        QVERIFY2(!orderId.isEmpty(), qPrintable(err));
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        // The form is filled from the order, so nothing is scanned or typed before the save.
        page.startPurchaseFromOrder(orderId);
        Dialogs::ScriptedHandler dialogs;
        pressSave(page);
        const QString id = newestPurchase();
        QVERIFY(!id.isEmpty());
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM purchase_orders WHERE order_id=?"), {orderId}).toString(),
                 QStringLiteral("Converted"));
        QCOMPARE(scalar(QStringLiteral("SELECT converted_purchase FROM purchase_orders WHERE order_id=?"), {orderId})
                     .toString(),
                 id);
        // The order itself brings no goods in; the 5 arrive with the purchase.
        QCOMPARE(stockOf(cable), 5.0);
        // The form cannot post the order a second time.
        pressSave(page);
        // The second press does store a purchase, hence 2, but as one of its own: the order is
        // still linked to the first, not moved to the newer one.
        QCOMPARE(rows(QStringLiteral("purchases")), 2);
        QCOMPARE(rows(QStringLiteral("purchase_orders"), QStringLiteral("converted_purchase=?"), {id}), 1);
    }

    // In Bangla the form's title and save button say what the form does: an edit after a new
    // purchase, and a new purchase after an edit, though the title shows no English to be
    // recognised by; switched back, they read in English again.
    void formTitleFollowsEditAndNewInBangla()
    {
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-BN"), 20);
        // Total 60 and nothing paid, matching the line of 3 at 20 posted below.
        QVariantMap header = purchaseHeader(60, 0);
        header.insert(QStringLiteral("payment_method"), QStringLiteral("Due"));
        const QString id = postPurchase(header, {purchaseLine(cable, 3, 20, {}, 0)});
        QVERIFY(!id.isEmpty());

        LanguageManager machine;
        machine.setLanguage(QStringLiteral("bn"));
        // The language is read through a static call, so it reaches beyond this test. The guard
        // puts English back even when a failed check returns early, and being declared after the
        // manager it runs while that still exists.
        const auto english = qScopeGuard([&machine] { machine.setLanguage(QStringLiteral("en")); });
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        // The window's pass over the form, as when it is first shown in Bangla.
        WindowLanguage language(&page);
        // Setting the language changes what the pass will write; tree() then goes over the widgets
        // that already exist.
        language.setBengali(true);
        language.tree(&page);
        // Both pointers are used through the switches to edit and back, so the test also relies on
        // the form keeping its widgets rather than building new ones.
        auto* title = named<QLabel>(page, "purchaseFormTitle");
        auto* save = named<QPushButton>(page, "btnSuccess");
        const QString newTitle = LanguageManager::currentText(QStringLiteral("New Purchase / Stock In"));
        // Without a translation the lookup could hand back the English text, and the comparisons
        // below would pass while proving nothing.
        QVERIFY(newTitle != QLatin1String("New Purchase / Stock In"));
        QCOMPARE(title->text(), newTitle);

        page.performPurchaseAction(id, QStringLiteral("edit"));
        // The text is looked up with its %1 still in place and the number put in afterwards.
        // Looked up the other way round, each purchase number would make a text of its own that
        // has no translation.
        QCOMPARE(title->text(), LanguageManager::currentText(QStringLiteral("Edit Purchase %1")).arg(id));
        QVERIFY(!title->text().contains(QLatin1String("Purchase")));
        QCOMPARE(save->text(), LanguageManager::currentText(QStringLiteral("Update Purchase")));
        QVERIFY(save->text() != QLatin1String("Update Purchase"));

        page.startNewPurchase();
        QCOMPARE(title->text(), newTitle);
        QCOMPARE(save->text(), LanguageManager::currentText(QStringLiteral("Save Purchase")));

        page.performPurchaseAction(id, QStringLiteral("edit"));
        // Changing the language alone isn't relied on to reach the open form; the window's pass is
        // run again, this time over a title that holds a purchase number.
        machine.setLanguage(QStringLiteral("en"));
        language.setBengali(false);
        language.tree(&page);
        QCOMPARE(title->text(), QStringLiteral("Edit Purchase %1").arg(id));
        QCOMPARE(save->text(), QStringLiteral("Update Purchase"));
    }

    // Loads a stored purchase into the form and saves it with a payment added. Everything not
    // touched, such as quantity, bonus and stock, has to come out as it went in.
    void editRoundTripKeepsStockBonusAndUnit()
    {
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        const int till = depositedAccount(QStringLiteral("Till"), 500);
        // Three bought and, as the last argument, one free: the line costs 60 but brings 4 into
        // stock.
        QVariantMap line = purchaseLine(cable, 3, 20, {}, 1);
        QVariantMap header = purchaseHeader(60, 0);
        header.insert(QStringLiteral("payment_method"), QStringLiteral("Due"));
        const QString id = postPurchase(header, {line});
        QVERIFY(!id.isEmpty());
        QCOMPARE(stockOf(cable), 4.0);

        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        // The list alone makes no form; the edit makes it, filled and working.
        QVERIFY(!page.findChild<QWidget*>(QStringLiteral("purchaseFormPage")));
        page.performPurchaseAction(id, QStringLiteral("edit"));
        QVERIFY(page.findChild<QWidget*>(QStringLiteral("purchaseFormPage")));
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 1);
        QCOMPARE(page.formLines().size(), 1);
        // Paid and free goods have to come back apart. Loaded as one quantity of 4, the line would
        // cost 80 instead of 60.
        QCOMPARE(page.formLines().at(0).qty, 3.0);
        QCOMPARE(page.formLines().at(0).bonusQty, 1.0);
        QCOMPARE(named<QPushButton>(page, "btnSuccess")->text(), QStringLiteral("Update Purchase"));
        QCOMPARE(named<QLabel>(page, "purchaseFormTitle")->text(), QStringLiteral("Edit Purchase %1").arg(id));
        QCOMPARE(named<QLineEdit>(page, "editSupName")->text(), QStringLiteral("Rahim Traders"));

        // Paying more on the edit takes the money from the chosen account.
        named<QDoubleSpinBox>(page, "spinPurchasePaid")->setValue(30);
        chooseAccount(page, till);
        Dialogs::ScriptedHandler dialogs;
        pressSave(page);
        QCOMPARE(dialogs.requests(Kind::Information).value(0).title, QStringLiteral("Success"));
        // Saving an edit replaces the old lines. A stock of 8 would mean they were posted on top,
        // 3 that the free one was lost.
        QCOMPARE(stockOf(cable), 4.0);
        QCOMPARE(scalar(QStringLiteral("SELECT bonus_qty FROM purchase_lines WHERE purchase_id=?"), {id}).toDouble(),
                 1.0);
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id=?"), {id}).toDouble(), 30.0);
        QCOMPARE(scalar(QStringLiteral("SELECT SUM(debit) FROM account_transactions WHERE account_id=? AND reference=?"),
                        {till, id})
                     .toDouble(),
                 30.0);
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 0);
    }

    // Lowering the paid amount moves money back to the account, so the form asks first. The test
    // goes through both answers on the same open form.
    void editPayingLessAsksAndReturnsTheMoney()
    {
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        const int till = depositedAccount(QStringLiteral("Till"), 500);
        QVariantMap header = purchaseHeader(60, 60);
        // These two entries make the fixture's posting take the 60 from the till, which goes from
        // 500 to 440. The paid amount in the header has to agree with them.
        header.insert(QStringLiteral("_cash_to_post"), 60);
        header.insert(QStringLiteral("_cash_account_id"), till);
        const QString id = postPurchase(header, {purchaseLine(cable, 3, 20)});
        QVERIFY(!id.isEmpty());
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.performPurchaseAction(id, QStringLiteral("edit"));
        // The account the purchase was paid from is chosen again.
        QCOMPARE(named<QComboBox>(page, "purchaseAccount")->currentData().toInt(), till);
        named<QDoubleSpinBox>(page, "spinPurchasePaid")->setValue(40);
        Dialogs::ScriptedHandler dialogs;
        pressSave(page); // No keeps everything
        // No answer was scripted, so the question falls back to No. The form stays open with its
        // 40, which lets the second save below go ahead without filling it again.
        QCOMPARE(dialogs.last().title, QStringLiteral("Paid amount decreased"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Paid amount is reduced by %1.\nThis amount will be returned to the "
                                                     "account and the ledger adjusted automatically.\n\nContinue?")
                                          .arg(UiStyle::money(20)));
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id=?"), {id}).toDouble(), 60.0);
        // Scripted before the press, because the question is asked and answered inside it.
        dialogs.answerButton(QMessageBox::Yes);
        pressSave(page);
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id=?"), {id}).toDouble(), 40.0);
        // 500 less the first 60 is 440; the 20 returned make 460. Taking the new 40 without giving
        // back the old 60 would leave 400.
        QCOMPARE(dm().getAccountBalance(till), 460.0);
    }

    // A line bought for a certain model has to keep it through an edit, otherwise the stock would
    // move to another model or be lost from both.
    void editKeepsTheModel()
    {
        // Model stock is business-wide, so it moves only with one active branch.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_session.biz.secondBranch}));
        const int phone = itemWithSku(QStringLiteral("Phone"), QStringLiteral("PH-1"), 100);
        QString err;
        const int brand = dm().addMaster(QStringLiteral("brands"), {{"name", "Acme"}}, &err);
        const int m1 = dm().addBrandModel(brand, QStringLiteral("M1"), {}, &err);
        const int m2 = dm().addBrandModel(brand, QStringLiteral("M2"), {}, &err);
        QVERIFY2(m1 > 0 && m2 > 0, qPrintable(err));
        QVERIFY2(dm().setItemModels(phone, {{{"model_id", m1}}, {{"model_id", m2}}}, false, &err), qPrintable(err));
        QVariantMap line = purchaseLine(phone, 2, 100);
        // The second model is used, so an edit that fell back to the first one would be noticed.
        line.insert(QStringLiteral("model_id"), m2);
        QVariantMap header = purchaseHeader(200, 0);
        header.insert(QStringLiteral("payment_method"), QStringLiteral("Due"));
        const QString id = postPurchase(header, {line});
        QVERIFY(!id.isEmpty());
        // Reads the table afresh on each call, so the same lambda serves before and after the
        // edit.
        const auto modelStock = [&](int model) {
            return scalar(QStringLiteral("SELECT stock FROM item_models WHERE item_id=? AND model_id=?"), {phone, model})
                .toDouble();
        };
        QCOMPARE(modelStock(m2), 2.0);

        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.performPurchaseAction(id, QStringLiteral("edit"));
        QCOMPARE(page.formLines().size(), 1);
        QCOMPARE(page.formLines().at(0).modelId, m2);
        Dialogs::ScriptedHandler dialogs;
        // Saved without a change: the figures below must equal those before the edit. A model
        // stock of 4 would mean the old line wasn't taken back.
        pressSave(page);
        QCOMPARE(dialogs.requests(Kind::Information).value(0).title, QStringLiteral("Success"));
        QCOMPARE(modelStock(m2), 2.0);
        QCOMPARE(modelStock(m1), 0.0);
        QCOMPARE(stockOf(phone), 2.0);
        // The branch belongs to the session the tests share, so it is made active again.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Active' WHERE id=?"), {m_session.biz.secondBranch}));
    }

    // An unknown purchase number has to end in a message the user can read. The page needn't be
    // shown for this, since the action is called directly.
    void editOfAMissingPurchaseSaysSo()
    {
        PurchaseWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.performPurchaseAction(QStringLiteral("PUR-NOPE"), QStringLiteral("edit"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Purchase was not found or has no product lines."));
    }

    // Deleting has to undo what the posting did: the 3 cables leave the stock and the 60 goes back
    // to the till.
    void deleteReversesThePurchase()
    {
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        const int till = depositedAccount(QStringLiteral("Till"), 500);
        QVariantMap header = purchaseHeader(60, 60);
        header.insert(QStringLiteral("_cash_to_post"), 60);
        header.insert(QStringLiteral("_cash_account_id"), till);
        const QString id = postPurchase(header, {purchaseLine(cable, 3, 20)});
        QVERIFY(!id.isEmpty());
        QCOMPARE(dm().getAccountBalance(till), 440.0);

        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        Dialogs::ScriptedHandler dialogs;
        // The delete runs through the list row's menu, as a user would start it, and not through a
        // direct call.
        rowAction(page, id, QStringLiteral("Delete")); // the question's default is No
        QCOMPARE(dialogs.last().defaultButton, QMessageBox::No);
        QCOMPARE(rows(QStringLiteral("purchases")), 1);

        dialogs.answerButton(QMessageBox::Yes);
        // The row is looked up again in a reloaded list, so this also shows that the purchase was
        // still listed after the No.
        rowAction(page, id, QStringLiteral("Delete"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Purchase %1 was deleted.").arg(id));
        QCOMPARE(rows(QStringLiteral("purchases")), 0);
        QCOMPARE(stockOf(cable), 0.0);
        QCOMPARE(dm().getAccountBalance(till), 500.0);
    }

    // Of 1000, 400 is paid at first and 600 is due. A discount of 100 leaves 500 to pay, so the
    // purchase ends with 900 paid and 100 discounted: together the full 1000.
    void dueWithADiscountLowersTheDue()
    {
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        const int till = depositedAccount(QStringLiteral("Till"), 1000);
        QVariantMap header = purchaseHeader(1000, 400);
        // The name goes into a label that reads markup, so its & and < have to be escaped or part
        // of the name would vanish from the dialog.
        header.insert(QStringLiteral("supplier_name"), QStringLiteral("A&B <Traders>"));
        header.insert(QStringLiteral("_cash_to_post"), 400);
        header.insert(QStringLiteral("_cash_account_id"), till);
        const QString id = postPurchase(header, {purchaseLine(cable, 50, 20)});
        QVERIFY(!id.isEmpty());

        PurchaseWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString shown;
        double startAmount = 0;
        // Runs in place of a user while the dialog is open, and its return value becomes the
        // dialog's result. The values are copied out here because the dialog can't be relied on to
        // exist after the action returns.
        dialogs.answerDialog([&](QDialog* d) {
            shown = d->findChild<QLabel*>(QStringLiteral("purchaseDueInfo"))->text();
            auto* amount = d->findChild<QDoubleSpinBox*>(QStringLiteral("purchaseDueAmount"));
            // Read before the discount is entered, so it is the whole due of 600. The test doesn't
            // set the amount itself: the 500 posted in the end shows that the discount lowered it.
            startAmount = amount->value();
            d->findChild<QDoubleSpinBox*>(QStringLiteral("purchaseDueDiscount"))->setValue(100);
            auto* methods = d->findChild<QComboBox*>(QStringLiteral("purchaseDueMethod"));
            methods->setCurrentIndex(methods->findText(QStringLiteral("Nagad")));
            auto* accounts = d->findChild<QComboBox*>(QStringLiteral("purchaseDueAccount"));
            accounts->setCurrentIndex(accounts->findData(till));
            d->findChild<QDateEdit*>(QStringLiteral("purchaseDueDate"))->setDate(QDate(2026, 3, 12));
            return int(QDialog::Accepted);
        });
        page.performPurchaseAction(id, QStringLiteral("due"));
        QCOMPARE(startAmount, 600.0);
        QVERIFY(shown.contains(QStringLiteral("A&amp;B &lt;Traders&gt;")));
        QCOMPARE(dialogs.last().title, QStringLiteral("Payment done"));
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id=?"), {id}).toDouble(), 900.0);
        QCOMPARE(scalar(QStringLiteral("SELECT due_discount FROM purchases WHERE purchase_id=?"), {id}).toDouble(), 100.0);
        // The method of the latest payment takes the place of the one stored with the purchase.
        QCOMPARE(scalar(QStringLiteral("SELECT payment_method FROM purchases WHERE purchase_id=?"), {id}).toString(),
                 QStringLiteral("Nagad"));
        // A due payment is filed under the purchase number with "-DUE-" and a suffix. The first
        // 400, posted with the purchase itself, therefore doesn't match the pattern and isn't
        // counted.
        QCOMPARE(scalar(QStringLiteral("SELECT debit FROM account_transactions WHERE account_id=? AND reference LIKE ?"),
                        {till, id + QStringLiteral("-DUE-%")})
                     .toDouble(),
                 500.0);
        // The column holds a time as well, so just its beginning is compared with the date picked
        // in the dialog.
        QVERIFY(scalar(QStringLiteral("SELECT transaction_time FROM account_transactions WHERE reference LIKE ?"),
                       {id + QStringLiteral("-DUE-%")})
                    .toString()
                    .startsWith(QStringLiteral("2026-03-12")));

        // Nothing left: no dialog, no message.
        dialogs.clear();
        page.performPurchaseAction(id, QStringLiteral("due"));
        QCOMPARE(dialogs.requests().size(), 0);
    }

    // Two cases on the same purchase of 100: paying without an account is refused, while giving up
    // the whole due as a discount moves no money and so needs no account.
    void dueRefusalsWriteNothing()
    {
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        const QString id = postPurchase(purchaseHeader(100, 0), {purchaseLine(cable, 5, 20)});
        QVERIFY(!id.isEmpty());
        PurchaseWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog(int(QDialog::Accepted)); // the whole due, no account chosen
        page.performPurchaseAction(id, QStringLiteral("due"));
        QCOMPARE(dialogs.last().title, QStringLiteral("Account required"));
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id=?"), {id}).toDouble(), 0.0);

        // A discount alone settles without any account.
        dialogs.answerDialog([](QDialog* d) {
            // The discount equals the due, leaving 0 to pay.
            d->findChild<QDoubleSpinBox*>(QStringLiteral("purchaseDueDiscount"))->setValue(100);
            return int(QDialog::Accepted);
        });
        page.performPurchaseAction(id, QStringLiteral("due"));
        QCOMPARE(dialogs.last().title, QStringLiteral("Payment done"));
        QCOMPARE(scalar(QStringLiteral("SELECT due_discount FROM purchases WHERE purchase_id=?"), {id}).toDouble(), 100.0);
        // The pattern matches the bare purchase number as well as the numbers made from it for due
        // payments, so a posting under either would be found.
        QCOMPARE(rows(QStringLiteral("account_transactions"), QStringLiteral("reference LIKE ?"), {id + "%"}), 0);
    }

    // The dialog's own checks pass here and the account says no at the posting. The purchase must
    // then stay unpaid, since money not taken can't count as paid.
    void dueRefusedByTheAccountRecordsNothing()
    {
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        const int till = depositedAccount(QStringLiteral("Till"), 500);
        const QString id = postPurchase(purchaseHeader(100, 0), {purchaseLine(cable, 5, 20)});
        QVERIFY(!id.isEmpty());
        PurchaseWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            auto* accounts = d->findChild<QComboBox*>(QStringLiteral("purchaseDueAccount"));
            accounts->setCurrentIndex(accounts->findData(till));
            // Closed while the dialog was open: the posting is refused.
            exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {till});
            return int(QDialog::Accepted);
        });
        page.performPurchaseAction(id, QStringLiteral("due"));
        // A different title from the "Account required" of a missing choice: it shows that the
        // refusal came from the posting, not from the check before it.
        QCOMPARE(dialogs.last().title, QStringLiteral("Payment failed"));
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id=?"), {id}).toDouble(), 0.0);
        QCOMPARE(rows(QStringLiteral("account_transactions"), QStringLiteral("reference LIKE ?"), {id + "%"}), 0);
    }

    // A medicine asks for its batch when scanned and goes through the pharmacy's posting. The
    // payment has to be part of that posting, and must be made once.
    void medicinePurchasePaysInsideItsPosting()
    {
        QString err;
        QVERIFY2(Pharmacy::PharmacyService::instance().initialize(&err), qPrintable(err));
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Pharmacy')"));
        const int napa = itemWithSku(QStringLiteral("Napa"), QStringLiteral("NAPA-1"), 5);
        // This row is what makes the item a medicine for the form, which then asks for batch and
        // expiry.
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details (uuid, item_id, mrp) VALUES ('md-napa', ?, 6)"), {napa}));
        const int till = depositedAccount(QStringLiteral("Till"), 100);
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        Dialogs::ScriptedHandler dialogs;
        // Answers are used in the order they are queued. The batch dialog comes first, and its
        // click on the expiry button opens the date picker while this answer is still running, so
        // the picker's answer must be queued before the scan starts.
        dialogs.answerDialog([](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("batchNoEdit"))->setText(QStringLiteral("B-1"));
            d->findChild<QPushButton*>(QStringLiteral("expiryMonthYearButton"))->click();
            for (QPushButton* b : d->findChildren<QPushButton*>(QStringLiteral("btnPrimary")))
                b->click();
            // Returns what the dialog itself decided. A fixed Accepted would hide a refusal by its
            // own checks.
            return d->result();
        });
        dialogs.answerDialog([](QDialog* picker) {
            // Counted from today, so the batch is still in date whenever the test is run.
            picker->findChild<QCalendarWidget*>(QStringLiteral("expiryDateCalendar"))
                ->setSelectedDate(QDate::currentDate().addYears(2));
            picker->findChild<QPushButton*>(QStringLiteral("btnPrimary"))->click();
            return picker->result();
        });
        scan(page, QStringLiteral("NAPA-1"));
        QCOMPARE(page.formLines().size(), 1);
        QVERIFY(page.formLines().at(0).isMedicine);
        named<QDoubleSpinBox>(page, "spinPurchasePaid")->setValue(5);
        chooseAccount(page, till);
        // Drops the dialogs of the scan, so a failure below reports what the save said.
        dialogs.clear();
        pressSave(page);
        const QString id = newestPurchase();
        QVERIFY2(!id.isEmpty(), qPrintable(dialogs.last().title + u' ' + dialogs.last().text));
        // Paid inside the posting and once more beside it, the sum would be 10.
        QCOMPARE(scalar(QStringLiteral("SELECT SUM(debit) FROM account_transactions WHERE account_id=? AND reference=?"),
                        {till, id})
                     .toDouble(),
                 5.0);
        // The batch entered at the scan is stored with the purchase.
        QCOMPARE(rows(QStringLiteral("medicine_batches"), QStringLiteral("item_id=?"), {napa}), 1);
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','General')"));
    }

    void documentsReachThePrintSeam_data()
    {
        // The setting, the title of the print dialog, the paper width in millimetres and a text
        // that belongs to the expected layout.
        QTest::addColumn<QString>("invoiceType");
        QTest::addColumn<QString>("printTitle");
        QTest::addColumn<double>("pageWidth");
        QTest::addColumn<QString>("marker");
        QTest::newRow("80 mm") << QStringLiteral("thermal80") << QStringLiteral("Print Thermal Purchase (80mm)") << 80.0
                               << QStringLiteral("PURCHASE INVOICE");
        QTest::newRow("58 mm") << QStringLiteral("thermal58") << QStringLiteral("Print Thermal Purchase (58mm)") << 58.0
                               << QStringLiteral("width:160px");
        QTest::newRow("A4") << QStringLiteral("a4") << QStringLiteral("Print Purchase") << 210.0
                            << QStringLiteral("STOCK IN NOTE");
        // The setting is compared with its case: with a capital T it isn't taken for the roll, and
        // the A4 page is used.
        QTest::newRow("Thermal80 is A4") << QStringLiteral("Thermal80") << QStringLiteral("Print Purchase") << 210.0
                                         << QStringLiteral("PURCHASE ORDER");
    }

    // Follows a document from the list action through the viewer and its print button to the
    // printer, with a PDF file standing in for paper.
    void documentsReachThePrintSeam()
    {
        QFETCH(QString, invoiceType);
        QFETCH(QString, printTitle);
        QFETCH(double, pageWidth);
        QFETCH(QString, marker);
        QVERIFY(dm().setBranchSetting(QStringLiteral("invoice_type"), invoiceType));
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        const QString id = postPurchase(purchaseHeader(60, 0), {purchaseLine(cable, 3, 20)});
        QVERIFY(!id.isEmpty());

        PurchaseWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString html;
        QString windowTitle;
        double width = 0;
        // The click on the print button opens the print dialog while this answer is still running;
        // the second answer queued below is the one that meets it.
        dialogs.answerDialog([&](QDialog* d) {
            windowTitle = d->windowTitle();
            html = d->findChild<QTextBrowser*>(QStringLiteral("purchaseDocumentView"))->toHtml();
            d->findChild<QPushButton*>(QStringLiteral("btnPrimary"))->click();
            return int(QDialog::Accepted);
        });
        const QString pdf = QDir(m_session.env->root()).filePath(QStringLiteral("purchase_%1.pdf").arg(invoiceType));
        // A file left by an earlier row or run would make the size check at the end pass without
        // printing.
        QFile::remove(pdf);
        dialogs.answerDialog([&](QDialog* d) {
            // Should another kind of dialog arrive, it is rejected and the width stays 0, which
            // fails the comparison below.
            auto* pd = qobject_cast<QPrintDialog*>(d);
            if (!pd)
                return int(QDialog::Rejected);
            // Read before the output is redirected, so this is the paper the page had set up when
            // the print dialog opened.
            width = pd->printer()->pageLayout().pageSize().size(QPageSize::Millimeter).width();
            pd->printer()->setOutputFormat(QPrinter::PdfFormat);
            pd->printer()->setOutputFileName(pdf);
            return int(QDialog::Accepted);
        });
        page.performPurchaseAction(id, QStringLiteral("view"));
        QCOMPARE(windowTitle, QStringLiteral("Purchase ") + id);
        QVERIFY(html.contains(id));
        // Starts at a value the function doesn't return here, so the comparison also shows that it
        // was written.
        int rollWidth = -1;
        QVERIFY2(PurchaseDocument::documentHtml(id, &rollWidth).contains(marker), qPrintable(marker));
        // A roll reports its width in millimetres, 80 or 58; for A4 the result is 0.
        QCOMPARE(rollWidth, pageWidth < 100 ? qRound(pageWidth) : 0);
        // Entry 0 is the viewer and entry 1 the print dialog opened from it.
        QCOMPARE(dialogs.requests(Kind::Exec).value(1).title, printTitle);
        QCOMPARE(qRound(width), qRound(pageWidth));
        QVERIFY(QFileInfo(pdf).size() > 0);
    }

    // Viewing and printing are separate: without the print right the document still opens, but its
    // print button is off.
    void printingNeedsItsOwnRight()
    {
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        const QString id = postPurchase(purchaseHeader(60, 0), {purchaseLine(cable, 3, 20)});
        QVERIFY(!id.isEmpty());
        // A role of its own with no rights at all.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-3"), QStringLiteral("stranger"),
                                                   m_session.biz.mainBranch);
        // Makes sure the role really lacks the right, otherwise the rest would test nothing.
        QVERIFY(!canDo(QStringLiteral("purchase"), QStringLiteral("print")));
        PurchaseWidget page;
        Dialogs::ScriptedHandler dialogs;
        // Starts as true, so the check below fails if the viewer never opened.
        bool printEnabled = true;
        dialogs.answerDialog([&](QDialog* d) {
            auto* print = d->findChild<QPushButton*>(QStringLiteral("btnPrimary"));
            printEnabled = print->isEnabled();
            // Qt ignores a click on a disabled button, so no second dialog may follow: the count
            // of 1 is the viewer itself.
            print->click();
            return int(QDialog::Accepted);
        });
        page.performPurchaseAction(id, QStringLiteral("view"));
        QVERIFY(!printEnabled);
        QCOMPARE(dialogs.count(Kind::Exec), 1); // no print dialog
    }

    // A purchase of 1000 settled as 900 paid and 100 discount owes nothing on any of its
    // documents, as in the list; each shows the discount.
    void settledWithADiscountShowsNoDue_data()
    {
        // An empty template name, as for the roll, leaves the A4 template setting alone.
        QTest::addColumn<QString>("invoiceType");
        QTest::addColumn<QString>("a4Template");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("notShown");
        // The brackets tie the match to a label that reads just "Due:". A search for "Due" alone
        // would also hit "Due Discount:", which has to be there.
        QTest::newRow("roll") << QStringLiteral("thermal80") << QString() << QStringList{QStringLiteral("Due Discount:")}
                              << QStringList{QStringLiteral(">Due:<")};
        QTest::newRow("classic A4") << QStringLiteral("a4") << QStringLiteral("Classic")
                                    << QStringList{QStringLiteral("PAID IN FULL"), QStringLiteral("Due Discount")}
                                    << QStringList{QStringLiteral("PO DUE"), QStringLiteral("PARTIAL")};
        QTest::newRow("modern A4") << QStringLiteral("a4") << QStringLiteral("Modern")
                                   << QStringList{QStringLiteral("Due Discount"), QStringLiteral(">PAID<")}
                                   << QStringList{QStringLiteral("PAYMENT DUE")};
    }

    void settledWithADiscountShowsNoDue()
    {
        QFETCH(QString, invoiceType);
        QFETCH(QString, a4Template);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, notShown);
        QVERIFY(dm().setBranchSetting(QStringLiteral("invoice_type"), invoiceType));
        if (!a4Template.isEmpty())
            QVERIFY(dm().setBranchSetting(QStringLiteral("a4_invoice_template"), a4Template));
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        const QString id = postPurchase(purchaseHeader(1000, 900), {purchaseLine(cable, 50, 20)});
        QVERIFY(!id.isEmpty());
        // The discount is written straight to the stored purchase, so this test depends on the
        // documents and not on the due dialog. 1000 less 900 less 100 leaves 0.
        QVERIFY(exec(QStringLiteral("UPDATE purchases SET due_discount=100 WHERE purchase_id=?"), {id}));
        int width = -1;
        const QString html = PurchaseDocument::documentHtml(id, &width);
        for (const QString& text : shown)
            QVERIFY2(html.contains(text), qPrintable(text));
        for (const QString& text : notShown)
            QVERIFY2(!html.contains(text), qPrintable(text));
    }

    // A purchase of 1000 with 600 paid and 400 of it sent back owes nothing: every layout
    // shows the return and no due, as the purchase list does.
    void aReturnComesOffTheDue_data() { settledWithADiscountShowsNoDue_data(); }
    // Uses the rows of the discount test, but not their expected texts: there is no discount here,
    // so just the texts that speak of a due still apply.
    void aReturnComesOffTheDue()
    {
        QFETCH(QString, invoiceType);
        QFETCH(QString, a4Template);
        QFETCH(QStringList, notShown);
        QVERIFY(dm().setBranchSetting(QStringLiteral("invoice_type"), invoiceType));
        if (!a4Template.isEmpty())
            QVERIFY(dm().setBranchSetting(QStringLiteral("a4_invoice_template"), a4Template));
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        const QString id = postPurchase(purchaseHeader(1000, 600), {purchaseLine(cable, 50, 20)});
        QVERIFY(!id.isEmpty());
        // 20 of the 50 go back at 20 each, which is 400 and equals what was still due. With a
        // refund of 0 no cash comes back, so the return has to lower the due instead.
        const QVariantMap back{{QStringLiteral("purchase_invoice"), id},
                               {QStringLiteral("supplier_name"), QStringLiteral("Acme")},
                               {QStringLiteral("total_amount"), 400},
                               {QStringLiteral("refund_amount"), 0}};
        QString err;
        // Set up after the purchase and before the return, so the check at the end of the test
        // covers the return alone.
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY2(!dm().createPurchaseReturn(back,
                                            {{{QStringLiteral("item_id"), cable},
                                              {QStringLiteral("item_name"), QStringLiteral("Cable")},
                                              {QStringLiteral("qty"), 20},
                                              {QStringLiteral("unit_cost"), 20},
                                              {QStringLiteral("return_amount"), 400}}},
                                            &err)
                     .isEmpty(),
                 qPrintable(err));
        int width = -1;
        const QString html = PurchaseDocument::documentHtml(id, &width);
        QVERIFY2(html.contains(QStringLiteral("Returned")), qPrintable(html));
        // The layouts don't write amounts in the same way, so either form of 400 will do.
        QVERIFY(html.contains(A4Invoice::num(400)) || html.contains(UiStyle::moneyGrouped(400)));
        for (const QString& text : notShown)
            QVERIFY2(!html.contains(text), qPrintable(text));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    void modernPageCarriesTheRealQuantityOfGroupedSerialRows()
    {
        QVERIFY(dm().setBranchSetting(QStringLiteral("invoice_type"), QStringLiteral("a4")));
        // The stored name has a space on each side and must still lead to the modern page.
        QVERIFY(dm().setBranchSetting(QStringLiteral("a4_invoice_template"), QStringLiteral(" Modern ")));
        const int phone = itemWithSku(QStringLiteral("Phone"), QStringLiteral("PH-1"), 100, true);
        // Three serials are stored as three lines, although they were posted as one. The document
        // has to bring them together again, or it would show three rows of one phone.
        const QString id =
            postPurchase(purchaseHeader(300, 0), {purchaseLine(phone, 3, 100, {"S1", "S2", "S3"})});
        QVERIFY(!id.isEmpty());
        QCOMPARE(rows(QStringLiteral("purchase_lines"), QStringLiteral("purchase_id=?"), {id}), 3);
        const QList<QVariantMap> grouped = PurchaseDocument::groupLines(dm().getPurchaseLines(id));
        QCOMPARE(grouped.size(), 1);
        QCOMPARE(grouped.at(0).value("qty").toDouble(), 3.0);
        QCOMPARE(grouped.at(0).value("serial_no").toString(), QStringLiteral("S1, S2, S3"));
        int width = -1;
        const QString html = PurchaseDocument::documentHtml(id, &width);
        QCOMPARE(width, 0);
        QVERIFY(html.contains(QStringLiteral("Purchase Number")));
        // Three phones at 100, never one: the line's own quantity cell (the one after its
        // name) says 3, and the page's total comes to the stored 300.
        const QRegularExpressionMatch qtyCell =
            QRegularExpression(QStringLiteral(">Phone</td><td[^>]*>([^<]*)</td>")).match(html);
        QVERIFY2(qtyCell.hasMatch(), qPrintable(html));
        QCOMPARE(qtyCell.captured(1), UiStyle::qty(3.0));
        // Accepts the page's own money format or the plain figure.
        QVERIFY(html.contains(UiStyle::moneyOrZero(300, -1)) || html.contains(QStringLiteral("300.00")));
    }

    // Lines of the same item become one: 2 and 3 give 5, 20 and 30 give 50. Joined serial lists
    // are split at commas, trimmed and rid of blanks. The item that stands alone keeps its serial
    // text as stored, without a space after the comma.
    void groupingJoinsSerialsAndSums()
    {
        const QList<QVariantMap> grouped = PurchaseDocument::groupLines(
            {{{"item_id", 7}, {"qty", 2}, {"line_total", 20}, {"bonus_qty", 0}, {"serial_no", "A1,A2"}},
             {{"item_id", 7}, {"qty", 3}, {"line_total", 30}, {"bonus_qty", 1}, {"serial_no", " , B1, ,"}},
             {{"item_id", 8}, {"qty", 1}, {"line_total", 5}, {"serial_no", "X1,X2"}}});
        QCOMPARE(grouped.size(), 2);
        QCOMPARE(grouped.at(0).value("qty").toDouble(), 5.0);
        QCOMPARE(grouped.at(0).value("line_total").toDouble(), 50.0);
        QCOMPARE(grouped.at(0).value("bonus_qty").toDouble(), 1.0);
        QCOMPARE(grouped.at(0).value("serial_no").toString(), QStringLiteral("A1, A2, B1"));
        QCOMPARE(grouped.at(1).value("serial_no").toString(), QStringLiteral("X1,X2"));
    }

    void picturesOfThePurchaseId()
    {
        for (const QString& pid : {QStringLiteral("PUR-000123"), QString(), QStringLiteral("#_")}) {
            // Code 39 has neither # nor _, so nothing of that text remains. It is then drawn as
            // "0", just like an empty number, so the picture isn't blank.
            const QString kept = pid.isEmpty() || pid == QLatin1String("#_") ? QStringLiteral("0") : pid;
            const QImage bars = Barcode39::makeCode39Barcode(pid, 32, 1);
            // A character takes 16 narrow modules, gap included, and the start and stop signs add
            // two characters; 8 pixels are left beside the bars. Ten characters give 16 * 12 + 8 =
            // 200, the lone "0" gives 16 * 3 + 8 = 56.
            QCOMPARE(bars.width(), 16 * (int(kept.size()) + 2) + 8);
            QCOMPARE(bars.height(), 36);
        }
        const QImage a = PurchaseDocument::makeSimpleQrImage(QStringLiteral("PUR-000123"), 72);
        QCOMPARE(a.size(), QSize(72, 72));
        // The same number has to give the same picture each time, and a change in its last digit a
        // different one.
        QCOMPARE(a, PurchaseDocument::makeSimpleQrImage(QStringLiteral("PUR-000123"), 72));
        QVERIFY(a != PurchaseDocument::makeSimpleQrImage(QStringLiteral("PUR-000124"), 72));
        // The finder square's corner module is dark, the ring inside it light.
        QCOMPARE(a.pixelColor(4, 4), QColor(Qt::black));
        QCOMPARE(a.pixelColor(8, 8), QColor(Qt::white));
    }

    // The tour opens the form by itself, and ending it early must leave neither a purchase nor a
    // line behind.
    void guideWalksTheEmptyForm()
    {
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('bonus_enabled','0')"));
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        int steps = 0;
        QStringList titles;
        // Queued before the tour starts, because runPurchaseGuide() doesn't return until the tour
        // is over. The timer fires inside it, once the coach exists, counts the steps and ends the
        // tour.
        QTimer::singleShot(0, &page, [&] {
            auto* coach = page.window()->findChild<GuideCoach*>();
            // A failure here leaves just the lambda: steps would stay 0 and the check after the
            // tour fails too.
            QVERIFY(coach);
            steps = coach->stepCount();
            coach->finish(false);
        });
        page.runPurchaseGuide();
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 1);
        QVERIFY(steps > 10);
        QCOMPARE(rows(QStringLiteral("purchases")), 0);
        QCOMPARE(page.formLines().size(), 0);

        // Without the right to create purchases no form opens and no tour starts.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("viewer"),
                                                   m_session.biz.mainBranch);
        // A new page, so the form and the coach of the first one can't affect the result.
        PurchaseWidget denied;
        Dialogs::ScriptedHandler dialogs;
        denied.runPurchaseGuide();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QVERIFY(!denied.window()->findChild<GuideCoach*>());
    }

private:
    // Opened once for the whole run; init() resets its data between tests.
    PurchaseSession m_session;
    // Held by pointer so that a fresh handler can be made for each test and dropped after it.
    std::unique_ptr<Dialogs::ScriptedHandler> m_backstop;
};

ORVANE_TEST_MAIN(TstPurchaseSave)
#include "tst_purchasesave.moc"
