// The purchase order page: the list and its row actions, the form's line entry with serial
// numbers, saving, reopening and handing an order over to the purchase entry screen.

#include "../../data/purchasefixture.h"
#include "purchasepageprobe.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "data/purchases/purchaseorders.h"
#include "pages/purchases/purchaseorderwidget.h"
#include "pages/purchases/purchasewidget.h"
#include "pages/registerpagecheck.h"
#include "pages/shared/serialentrydialog.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include <memory>

using namespace PurchaseFixture;
using Dialogs::Kind;

namespace {

using PurchasePageProbe::itemWithSku;
using PurchasePageProbe::named;
using PurchasePageProbe::typeSerials;

QTableWidget* orderTable(const PurchaseOrderWidget& page)
{
    return named<QTableWidget>(page, "purchaseOrderTable");
}

// Column 7 holds the actions, which the page paints instead of placing widgets there. The result
// is null when the row offers no action with exactly this text, so tests can check that an action
// is absent with a plain negation.
QAction* rowAction(const PurchaseOrderWidget& page, int row, const QString& text)
{
    return RegisterPageCheck::rowAction(orderTable(page), row, 7, text);
}

// Index 0 is the list and index 1 is the order form. A refused save is recognised by the index
// staying at 1, a completed one by its return to 0.
int formIndex(const PurchaseOrderWidget& page)
{
    return named<QStackedWidget>(page, "purchaseOrderStack")->currentIndex();
}

// Types an exact SKU into the product search and presses Return, as a scanner does.
void scanSku(const PurchaseOrderWidget& page, const QString& sku)
{
    // setText replaces whatever an earlier scan left in the field, so scans can follow one another
    // without clearing it. For a product that tracks serials, the key press also opens the serial
    // dialog, so its answer must be queued before this call.
    auto* search = named<QLineEdit>(page, "itemSearch");
    search->setText(sku);
    QTest::keyClick(search, Qt::Key_Return);
}

// The page's main buttons share the object name btnPrimary, so a lookup by name alone could return
// the wrong one. The dynamic property "role" tells them apart. A role that no button carries gives
// nullptr, which callers dereference unchecked.
QPushButton* primary(const PurchaseOrderWidget& page, const char* role)
{
    for (QPushButton* b : page.findChildren<QPushButton*>(QStringLiteral("btnPrimary")))
        if (b->property("role").toString() == QLatin1String(role))
            return b;
    return nullptr;
}

QPushButton* saveButton(const PurchaseOrderWidget& page)
{
    return primary(page, "save");
}

QPushButton* newButton(const PurchaseOrderWidget& page)
{
    return primary(page, "new");
}

// Stores a one-line order through the data layer, without going through the form, so a test can
// set up quantities and serials that typing would not produce. Subtotal and total are both the
// line's total. On failure it logs the reason and returns an empty id, which callers must check.
// The fixed supplier and date are the values that the list search test later expects in the table.
QString orderWithLine(const QVariantMap& line, const QString& status = QStringLiteral("Confirmed"))
{
    QVariantMap header{{"supplier_name", "Acme"}, {"supplier_phone", "0100"}, {"order_date", "2024-03-05"},
                       {"status", status}, {"subtotal", line.value("line_total")}, {"total", line.value("line_total")}};
    QString err;
    const QString id = PurchaseOrders::createPurchaseOrder(header, {line}, &err);
    if (id.isEmpty())
        qWarning() << "order:" << err;
    return id;
}

// The line total follows from the other two arguments: 2.5 at 100 gives 250, and a cost of 0 gives
// an order with a total of 0. The item name is "Phone" whichever item id is passed, so do not tell
// lines apart by it.
QVariantMap orderLine(int itemId, double qty, double cost, const QString& serials = QString())
{
    return {{"item_id", itemId}, {"item_name", "Phone"}, {"qty", qty}, {"unit_cost", cost},
            {"line_total", qty * cost}, {"serial_no", serials}};
}

} // namespace

// Each test builds its own page against one shared database session. init() empties the order
// tables and restores the admin before every test, so no test may rely on rows or rights left by
// another.
class TstPurchaseOrderWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        resetAsAdmin(m_session);
        // Created before the test body and dropped in cleanup(), so it outlives the handlers that
        // tests create on the stack.
        m_backstop = std::make_unique<Dialogs::ScriptedHandler>();
        // Lines go before the orders they point to by order_id, so no line is ever left without
        // its order between the two statements.
        exec(QStringLiteral("DELETE FROM purchase_order_lines"));
        exec(QStringLiteral("DELETE FROM purchase_orders"));
    }
    // Qt Test calls this even when a check has made the test function return early, so the handler
    // cannot leak into the next test.
    void cleanup() { m_backstop.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void serialLineSavesAndReloadsItsSerials()
    {
        itemWithSku(QStringLiteral("Phone"), QStringLiteral("PH-1"), 100, true);
        PurchaseOrderWidget page;
        page.show();
        page.refreshData(); // as the main window does when it shows the page
        newButton(page)->click(); // "+ New Purchase Order"
        QCOMPARE(formIndex(page), 1);
        QCOMPARE(named<QLabel>(page, "lblDocNo")->text(), QStringLiteral("(Auto generated on save)"));
        // The header names the order's date from the start, not only once it is changed.
        QCOMPARE(named<QLabel>(page, "orderDateChip")->text(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));

        Dialogs::ScriptedHandler dialogs;
        // The answer is queued first because the dialog opens inside the scan, and the scan does
        // not return until it is closed.
        dialogs.answerDialog(typeSerials({"A", " B "}));
        // The SKU is stored as PH-1 and scanned in lower case, so this also checks that case is
        // ignored. The quantity is never typed: it comes from the number of serials, here two, and
        // " B " loses its blanks.
        scanSku(page, QStringLiteral("ph-1"));
        QCOMPARE(page.formLines().size(), 1);
        QCOMPARE(page.formLines().at(0).serials, (QStringList{"A", "B"}));
        QCOMPARE(page.formLines().at(0).qty, 2.0);

        named<QLineEdit>(page, "editSupName")->setText(QStringLiteral("  Acme  "));
        // Answers are used in the order they were queued, so the one for the saved message must
        // come before the one for the printing question.
        dialogs.answerButton(QMessageBox::Ok); // "Saved"
        dialogs.answerButton(QMessageBox::No); // no printing
        saveButton(page)->click();
        // value(0) gives an empty request when no message was shown, so the comparison fails
        // cleanly where at(0) would assert.
        QCOMPARE(dialogs.requests(Kind::Information).value(0).title, QStringLiteral("Saved"));
        QCOMPARE(formIndex(page), 0);
        QCOMPARE(named<QLabel>(page, "purchaseOrderCount")->text(), QStringLiteral("1 order(s)"));
        const QString id = orderTable(page)->item(0, 1)->text();
        QCOMPARE(scalar(QStringLiteral("SELECT serial_no FROM purchase_order_lines WHERE order_id=?"), {id}).toString(),
                 QStringLiteral("A, B"));
        QCOMPARE(scalar(QStringLiteral("SELECT supplier_name FROM purchase_orders WHERE order_id=?"), {id}).toString(),
                 QStringLiteral("Acme"));

        // A cancelled order reopened and saved stays cancelled, with the same serials.
        exec(QStringLiteral("UPDATE purchase_orders SET status='Cancelled' WHERE order_id=?"), {id});
        // The status was changed directly in the table, so the page has to read its list again
        // before the row is opened.
        page.refreshData();
        rowAction(page, 0, QStringLiteral("Edit / View"))->trigger();
        QCOMPARE(formIndex(page), 1);
        // The serials were stored as the single text "A, B" and must come back as two separate
        // entries.
        QCOMPARE(page.formLines().at(0).serials, (QStringList{"A", "B"}));
        QVERIFY(page.formLines().at(0).trackSerial);
        dialogs.answerButton(QMessageBox::Ok);
        dialogs.answerButton(QMessageBox::No);
        saveButton(page)->click();
        // The handler still holds the message from the first save, so the newest request is the
        // one to check.
        QCOMPARE(dialogs.requests(Kind::Information).last().text, QStringLiteral("Purchase Order updated."));
        QCOMPARE(scalar(QStringLiteral("SELECT serial_no FROM purchase_order_lines WHERE order_id=?"), {id}).toString(),
                 QStringLiteral("A, B"));
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM purchase_orders WHERE order_id=?"), {id}).toString(),
                 QStringLiteral("Cancelled"));
    }

    void saveRefusesWhatIsIncomplete()
    {
        const int phone = itemWithSku(QStringLiteral("Phone"), QStringLiteral("PH-1"), 100, true);
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        PurchaseOrderWidget page;
        page.show();
        page.refreshData(); // as the main window does when it shows the page
        newButton(page)->click();
        Dialogs::ScriptedHandler dialogs;

        // The refusals are provoked one after another: no lines, then a line without a supplier,
        // then a serial count that does not match the quantity.
        saveButton(page)->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Add at least one product."));

        scanSku(page, QStringLiteral("CAB-1"));
        QCOMPARE(page.formLines().size(), 1);
        // The summary's figures stand beside their captions, without captions of their own.
        QCOMPARE(named<QLabel>(page, "lblSubtotal")->text(), UiStyle::moneyOrZero(20, -1));
        QCOMPARE(named<QLabel>(page, "lblTotal")->text(), UiStyle::moneyOrZero(20, -1));
        saveButton(page)->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Error"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Supplier name is required."));
        // The refused save must leave no order row behind and must keep the form open with its
        // entries.
        QCOMPARE(rows(QStringLiteral("purchase_orders")), 0);
        QCOMPARE(formIndex(page), 1);

        // A stored fractional quantity needs its whole number of serials.
        const QString id = orderWithLine(orderLine(phone, 2.5, 100, QStringLiteral("A")));
        QVERIFY(!id.isEmpty());
        Q_UNUSED(cable);
        page.refreshData();
        rowAction(page, 0, QStringLiteral("Edit / View"))->trigger();
        // The stored line has quantity 2.5 but only the serial "A". The fraction is dropped, so
        // the message asks for 2 serials, not 3.
        saveButton(page)->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Serial Required"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Phone requires exactly 2 serial number(s)."));
    }

    void duplicateSerialIsRefusedForTheSameProductOnly()
    {
        itemWithSku(QStringLiteral("Phone"), QStringLiteral("PH-1"), 100, true);
        itemWithSku(QStringLiteral("Tablet"), QStringLiteral("TB-1"), 300, true);
        PurchaseOrderWidget page;
        page.show();
        page.refreshData(); // as the main window does when it shows the page
        newButton(page)->click();
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog(typeSerials({"SN-1"}));
        scanSku(page, QStringLiteral("PH-1"));
        // Differs from the serial already on the line only in case, and must still count as a
        // duplicate.
        dialogs.answerDialog(typeSerials({"sn-1"}));
        scanSku(page, QStringLiteral("PH-1"));
        QCOMPARE(dialogs.last().title, QStringLiteral("Duplicate Serial"));
        // The refused serial neither adds a line nor raises the quantity of the existing one.
        QCOMPARE(page.formLines().size(), 1);
        QCOMPARE(page.formLines().at(0).qty, 1.0);

        // The same serial under another product is accepted and makes a second line.
        dialogs.answerDialog(typeSerials({"SN-1"}));
        scanSku(page, QStringLiteral("TB-1"));
        QCOMPARE(page.formLines().size(), 2);
        // A new serial for a product already on the form joins that product's line, so the phone
        // line grows to two and no third line appears.
        dialogs.answerDialog(typeSerials({"SN-2"}));
        scanSku(page, QStringLiteral("PH-1"));
        QCOMPARE(page.formLines().at(0).serials, (QStringList{"SN-1", "SN-2"}));
        QCOMPARE(page.formLines().at(0).qty, 2.0);
        // The count covers the whole test, so it also proves that the tablet and the SN-2 scans
        // raised no warning.
        QCOMPARE(dialogs.count(Kind::Warning), 1);
    }

    void convertHandsTheOrderToThePurchaseForm()
    {
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        const QString id = orderWithLine(orderLine(cable, 3, 20));
        QVERIFY(!id.isEmpty());
        PurchaseOrderWidget page;
        PurchaseWidget purchases;
        // The real receiving form is connected as well as the spy: the spy shows that the signal
        // carries the right order id, the form shows that this id is enough to load the line.
        connect(&page, &PurchaseOrderWidget::requestPurchaseConversion, &purchases,
                &PurchaseWidget::startPurchaseFromOrder);
        QSignalSpy spy(&page, &PurchaseOrderWidget::requestPurchaseConversion);
        page.show();
        page.refreshData(); // as the main window does when it shows the page
        Dialogs::ScriptedHandler dialogs;
        // Declining the question must keep the signal from being sent at all.
        dialogs.answerButton(QMessageBox::No);
        rowAction(page, 0, QStringLiteral("Convert → Edit Purchase Entry"))->trigger();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(dialogs.last().title, QStringLiteral("Convert to Purchase Entry"));

        dialogs.answerButton(QMessageBox::Yes);
        rowAction(page, 0, QStringLiteral("Convert → Edit Purchase Entry"))->trigger();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), id);
        // Both widgets live in the same thread, so the slot has already run when trigger() returns
        // and no waiting is needed.
        QCOMPARE(purchases.formLines().size(), 1);
        QCOMPARE(purchases.formLines().at(0).qty, 3.0);

        // A converted order offers neither convert nor delete, and names its purchase.
        exec(QStringLiteral("UPDATE purchase_orders SET status='Converted', converted_purchase='PUR-9' WHERE order_id=?"),
             {id});
        page.refreshData();
        QAction* done = rowAction(page, 0, QStringLiteral("Converted: PUR-9"));
        // The pointer is tested first because a missing action comes back as null.
        QVERIFY(done && !done->isEnabled());
        QVERIFY(!rowAction(page, 0, QStringLiteral("Convert → Edit Purchase Entry")));
        QVERIFY(!rowAction(page, 0, QStringLiteral("Delete")));
        rowAction(page, 0, QStringLiteral("Edit / View"))->trigger();
        QVERIFY(!saveButton(page)->isEnabled());
    }

    void supplierPickAndListSearch()
    {
        QString err;
        const QString supplier = dm().addSupplier({{"name", "Rahman Traders"}, {"phone", "0171"}}, &err);
        QVERIFY2(!supplier.isEmpty(), qPrintable(err));
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        QVERIFY(!orderWithLine(orderLine(cable, 2, 20)).isEmpty());
        PurchaseOrderWidget page;
        page.show();
        page.refreshData(); // as the main window does when it shows the page
        newButton(page)->click();
        auto* combo = named<QComboBox>(page, "comboSupplier");
        QCOMPARE(combo->itemText(0), QStringLiteral("— Select Supplier —"));
        // The entry is found by the supplier's id, not by its position, since position 0 belongs
        // to the placeholder.
        combo->setCurrentIndex(combo->findData(supplier));
        QCOMPARE(named<QLineEdit>(page, "editSupName")->text(), QStringLiteral("Rahman Traders"));
        QCOMPARE(named<QLineEdit>(page, "editSupPhone")->text(), QStringLiteral("0171"));
        combo->setCurrentIndex(0); // the placeholder leaves the fields as they are
        QCOMPARE(named<QLineEdit>(page, "editSupName")->text(), QStringLiteral("Rahman Traders"));
        named<QPushButton>(page, "btnBack")->click();
        QCOMPARE(formIndex(page), 0);

        // The list is read again once typing pauses; blanks search for everything.
        auto* search = named<QLineEdit>(page, "purchaseOrderSearch");
        search->setText(QStringLiteral("nobody"));
        // The search waits for a pause in typing, so the check has to keep the event loop running
        // until the table empties or the timeout passes.
        QTRY_COMPARE(orderTable(page)->rowCount(), 0);
        QCOMPARE(named<QLabel>(page, "purchaseOrderCount")->text(), QStringLiteral("0 order(s)"));
        search->setText(QStringLiteral("   "));
        // The list was emptied by the previous search, so a row here proves that it was read
        // again.
        QTRY_COMPARE(orderTable(page)->rowCount(), 1);
        QCOMPARE(orderTable(page)->item(0, 3)->text(), QStringLiteral("Acme"));
        QCOMPARE(orderTable(page)->item(0, 2)->text(), QStringLiteral("2024-03-05"));
    }

    // Shown again with no row changed since the list was read, the page reads nothing; an
    // order written since, here or through another connection to the file (a pull), is on the
    // list at the next show.
    void aShowReadsAgainOnlyAfterAChange()
    {
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        QVERIFY(!orderWithLine(orderLine(cable, 1, 20)).isEmpty());
        PurchaseOrderWidget page;
        page.show();
        page.refreshOnShow();
        QCOMPARE(orderTable(page)->rowCount(), 1);
        {
            StatementCounter counter(dm().database());
            // Without this check, a counter that failed to attach could not be told from a page
            // that behaves differently.
            QVERIFY(counter.isAttached());
            page.refreshOnShow();
            // The stamp's own two reads, nothing of the list.
            QCOMPARE(counter.count(), 2);
        }
        // A write elsewhere in the file reads the list again, and the same rows keep the table.
        QTableWidgetItem* kept = orderTable(page)->item(0, 1);
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('unrelated_note', 'x')"));
        page.refreshOnShow();
        QCOMPARE(orderTable(page)->item(0, 1), kept);
        const QString second = orderWithLine(orderLine(cable, 2, 20));
        QVERIFY(!second.isEmpty());
        page.refreshOnShow();
        QCOMPARE(orderTable(page)->rowCount(), 2);
        // Both orders carry the same order date, yet the one written later has to stand in the
        // first row.
        QCOMPARE(orderTable(page)->item(0, 1)->text(), second);

        {
            // The connection needs a name of its own, because adding one under an existing name
            // would replace that connection. The braces end the life of the connection object and
            // its query before removeDatabase(), which otherwise warns that the connection is
            // still in use.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherWriter"));
            other.setDatabaseName(dm().database().databaseName());
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.exec(QStringLiteral("UPDATE purchase_orders SET supplier_name='Pulled Co'")));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("otherWriter"));
        page.refreshOnShow();
        QCOMPARE(orderTable(page)->item(0, 3)->text(), QStringLiteral("Pulled Co"));
    }

    void rowActionsFollowTheRights()
    {
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        // A cost of 0 makes the order's total 0, which the list shows as a dash in column 5.
        const QString id = orderWithLine(orderLine(cable, 1, 0));
        QVERIFY(!id.isEmpty());
        {
            PurchaseOrderWidget page;
            page.show();
            page.refreshData(); // as the main window does when it shows the page
            QCOMPARE(orderTable(page)->item(0, 5)->text(), QStringLiteral("–"));
            // The status and the actions are painted, not a label and a button for each row.
            QVERIFY(!orderTable(page)->cellWidget(0, 6) && !orderTable(page)->cellWidget(0, 7));
            Dialogs::ScriptedHandler dialogs;
            rowAction(page, 0, QStringLiteral("Delete"))->trigger(); // backed out: No
            QCOMPARE(rows(QStringLiteral("purchase_orders")), 1);
            dialogs.answerButton(QMessageBox::Yes);
            rowAction(page, 0, QStringLiteral("Delete"))->trigger();
            QCOMPARE(rows(QStringLiteral("purchase_orders")), 0);
            // No refresh is called here: the page itself takes the deleted order off the list.
            QCOMPARE(orderTable(page)->rowCount(), 0);
        }
        QVERIFY(!orderWithLine(orderLine(cable, 1, 5)).isEmpty());
        // The employee is switched after the first page is gone and before the second is built, so
        // the second page lives entirely under the new rights. init() brings the admin back for
        // the next test.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-3"), QStringLiteral("stranger"),
                                                   m_session.biz.mainBranch);
        PurchaseOrderWidget page;
        page.show();
        page.refreshData(); // as the main window does when it shows the page
        for (const char* text : {"Print", "Convert → Edit Purchase Entry", "Delete"}) {
            // fromUtf8 is needed because one of the texts contains an arrow, which is outside
            // ASCII.
            QAction* a = rowAction(page, 0, QString::fromUtf8(text));
            QVERIFY2(a && !a->isEnabled(), text);
            // Only the start of the tooltip is compared, as the name of the right that follows
            // "purchase." may differ between actions.
            QVERIFY(a->toolTip().startsWith(QStringLiteral("You do not have permission (purchase.")));
        }
        QVERIFY(!newButton(page)->isEnabled());
        // Opening an order stays possible without any of the rights refused above.
        QVERIFY(rowAction(page, 0, QStringLiteral("Edit / View"))->isEnabled());
    }

private:
    // Opened once for the whole class and reset before each test.
    PurchaseSession m_session;
    std::unique_ptr<Dialogs::ScriptedHandler> m_backstop;
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// at the end of this same file.
ORVANE_TEST_MAIN(TstPurchaseOrderWidget)
#include "tst_purchaseorderwidget.moc"
