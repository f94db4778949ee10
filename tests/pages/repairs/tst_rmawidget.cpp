/*
 * Drives the RMA page through its named widgets and checks what it shows, stores and refuses,
 * against a real test database. A typical test seeds rows with SQL, builds an RmaWidget, fills
 * fields found by object name, clicks a button, then reads back the widgets, the recorded dialogs
 * and the tables. The database, the signed-in user and the branch context are shared by the whole
 * run, so the tables are emptied before each test and a test that changes the user or branch mode
 * puts it back. Dialog answers have to be queued before the call that opens the dialog. Widgets of
 * pages opened on demand do not exist until the page, a tab choice or a look-up has made them.
 */
#include "auth/employeeutil.h"
#include "auth/rolemanager.h"
#include "data/duesfixture.h"
#include "support/testmain.h"

#include "pages/registerpagecheck.h"
#include "pages/repairs/rmawidget.h"
#include "pages/stylecount.h"
#include "sync/extrassync.h"
#include "ui/combokeys.h"
#include "ui/machinesettings.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

using AccountsFixture::dm;
using SqlTest::exec;
using SqlTest::scalar;

// Writes the case straight into the table, so it has no supplier track, no history and no register
// row unless a test adds them. Returns the new row id, or 0 when the insert fails. A null number
// is used on purpose by detailsDialog, to see what the page shows for a case without one.
int addCase(const QString& rmaNo, int branchId = 0)
{
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("INSERT INTO rma_records (rma_no, old_serial, customer, customer_phone, item_name, "
                             "customer_status, reason_category, reason, supplier_name, branch_id) VALUES "
                             "(?,'SN1','Karim','017','Phone','Under Inspection','DOA','',NULL,?)"));
    q.addBindValue(rmaNo);
    // Zero, the default, stands for the fixture's own branch; tests pass otherBranch to get a case
    // the page must keep out of reach.
    q.addBindValue(branchId > 0 ? branchId : DuesFixture::branch());
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

// One unit of item `itemId`: sold on "S-1" to Karim, bought on "P-1" from Acme.
int addSoldUnit(const QString& serial)
{
    // init() does not list brands among the tables it empties, so the row may still be there from
    // an earlier test; OR IGNORE lets the second insert pass without an error.
    if (!exec(QStringLiteral("INSERT OR IGNORE INTO brands (id, name) VALUES (7, 'Nokia')")))
        return 0;
    // The item code is fixed, so the function is meant to be called once per test, after init()
    // has emptied the items table.
    if (!exec(QStringLiteral("INSERT INTO items (item_code, name, sku, model, brand_id) VALUES ('IT-1','Phone X','SKU-1',"
                             "'X100',7)")))
        return 0;
    // The id is read back by item code because the lines below, and the callers that compare
    // item_id, need the number the database gave the row.
    const int itemId = scalar(QStringLiteral("SELECT id FROM items WHERE item_code='IT-1'")).toInt();
    // The chain stops at the first insert that fails. Two values are chosen for later checks: the
    // sale number holds "<b>", to show whether the page escapes it in rich text, and the branch
    // prices are 0, so a purchase price on the form has to come from the purchase line, 180. No
    // item_serials row is written; tests that follow the unit's status add their own.
    const bool ok =
        exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id, purchase_price, sale_price) VALUES (?,?,0,0)"),
             {itemId, DuesFixture::branch()})
        && exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, customer_phone, sale_date, branch_id) VALUES "
                            "('S-1<b>','Karim','017','2024-03-02 10:00:00',?)"),
             {DuesFixture::branch()})
        && exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, unit_price, serial_no, "
                               "warranty_end) VALUES ('S-1<b>',?,'Phone X','SKU-1',1,250,?,'2025-03-02')"),
                {itemId, serial})
        && exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, supplier_name, supplier_phone, "
                               "purchase_date, invoice_no) VALUES ('P-1','SUP-1','Acme','018','2024-01-05 09:00:00','INV-9')"))
        && exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, item_name, sku, qty, unit_cost, "
                               "serial_no) VALUES ('P-1',?,'Phone X','SKU-1',1,180,?)"),
                {itemId, serial});
    // Zero tells the caller that some insert failed, which is why tests check the result is above
    // 0 before relying on the unit.
    return ok ? itemId : 0;
}

// Searches the whole tree under the page and gives null when nothing has that type and name. Tests
// use this both ways: a null result proves that a page has not been made yet, while other calls
// dereference the result at once and so need the widget to exist.
template <typename T>
T* child(QWidget* page, const char* name)
{
    return page->findChild<T*>(QLatin1String(name));
}

// Types a serial into the entry form (started as "+ New RMA" starts it when not made yet)
// and looks it up.
void lookup(RmaWidget& page, const QString& serial)
{
    // The form is started only when it is missing. A second call works on the form as it stands,
    // which lets a test see what a new look-up clears or keeps, and repeat a look-up after a
    // refused save.
    if (!child<QLineEdit>(&page, "editOldSerial"))
        page.openEntryForNew();
    // The click runs the look-up before it returns, so callers can read the filled fields on the
    // next line. A look-up that finds the sold unit also leaves the supplier and return fields in
    // place, as later tests use them without choosing a tab.
    child<QLineEdit>(&page, "editOldSerial")->setText(serial);
    child<QPushButton>(&page, "rmaLookup")->click();
}

// There is no null check, so the page holding the field must have been made first; editSentBy, for
// one, does not exist on a form that has just been opened.
QString field(RmaWidget& page, const char* name)
{
    return child<QLineEdit>(&page, name)->text();
}

// Collects the texts of the labels sharing one object name, in the order findChildren returns
// them; the index checks in detailsDialog rest on that order. The strings are copied, so they can
// still be compared after the dialog is gone.
QStringList labelTexts(QDialog* d, const QString& name)
{
    QStringList out;
    for (QLabel* l : d->findChildren<QLabel*>(name))
        out << l->text();
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, apart from initTestCase, cleanupTestCase, init and the
// "_data" slots. A test with a "_data" slot runs once per row, with init() before each row, so
// rows do not see each other's cases.
class TstRmaWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The database has to be up before the sync marks are queued below. A failed check here
        // makes Qt Test skip the tests rather than run them against a missing database.
        QVERIFY(DuesFixture::setUp());
        // The sync marks of the RMA tables, as a shop that has synced once has them.
        QVERIFY(ExtrasSync::queueLocalChanges(QString()) >= 0);
    }
    void cleanupTestCase() { DuesFixture::tearDown(); }
    // Runs before each test and each data row. If a check in here fails, the test it precedes is
    // not run.
    void init()
    {
        QVERIFY(DuesFixture::resetDues());
        // Histories and supplier tracks go before the cases they point to, and stock, register and
        // line rows go before the items. Many tests count whole tables or read the single case
        // without a WHERE, so a row left over from another test would break them.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM rma_histories"),
                                  QStringLiteral("DELETE FROM rma_supplier_returns"),
                                  QStringLiteral("DELETE FROM rma_records"), QStringLiteral("DELETE FROM sale_lines"),
                                  QStringLiteral("DELETE FROM purchase_lines"), QStringLiteral("DELETE FROM item_serials"),
                                  QStringLiteral("DELETE FROM rma_stock_moves"), QStringLiteral("DELETE FROM rma_stock_movements"),
                                  QStringLiteral("DELETE FROM stock_movements"), QStringLiteral("DELETE FROM item_branch_stock"),
                                  QStringLiteral("DELETE FROM item_branches"), QStringLiteral("DELETE FROM items"),
                                  QStringLiteral("DELETE FROM purchase_return_items")}));
    }

    // Built in the window, the page's sheet is in place before its widgets are made and its
    // parts (lists, details, cards) are made in their places: none is styled again by a sheet
    // set on the finished page or by a move into it.
    void buildingStylesEachWidgetOnce()
    {
        // The page gets its host as parent in the constructor, the way it is built inside a
        // window, so a restyling caused by a later move into place would be counted.
        const StyleCount::Result r = StyleCount::measure([](QWidget* host) { return new RmaWidget(host); }, 2);
        // Guards the next check: a measurement that saw no widgets would report zero restyled ones
        // and pass without proving anything.
        QVERIFY(r.widgets > 10);
        // describe() goes into the failure text, so a failing run carries the measured details
        // with it.
        QVERIFY2(r.styledAgain == 0, qPrintable(r.describe()));
    }

    void threeTabs()
    {
        RmaWidget page;
        // The order matters beyond this test: others choose tabs by number, 0 for the list, 1 for
        // the dashboard and 2 for the entry form. The captions are compared with their padding
        // spaces.
        auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("rmaTabs"));
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QStringLiteral("  RMA List  "));
        QCOMPARE(tabs->tabText(1), QStringLiteral("  RMA Dashboard  "));
        QCOMPARE(tabs->tabText(2), QStringLiteral("  New / Edit RMA  "));
    }

    // The dashboard is made when its tab is first opened, shown on screen or not, and reads
    // its figures then.
    void dashboardIsMadeWhenOpened()
    {
        // Only the number, the customer status and the branch are given, so the dashboard must
        // cope with a case whose other columns hold their defaults.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO rma_records (rma_no, customer_status, branch_id) "
                                             "VALUES ('RMA-1', 'Pending', ?)"),
                              {DuesFixture::branch()}));
        RmaWidget page;
        // A null result is the proof that building the page did not build the dashboard too.
        QVERIFY(!page.findChild<QLabel*>(QStringLiteral("dashTotal")));
        // Changing the index makes the tab widget emit its change signal even though the page is
        // never shown, so making the dashboard cannot depend on a show event.
        child<QTabWidget>(&page, "rmaTabs")->setCurrentIndex(1);
        QCOMPARE(child<QLabel>(&page, "dashTotal")->text(), QStringLiteral("1"));
        QCOMPARE(child<QLabel>(&page, "dashPending")->text(), QStringLiteral("1"));
        // Leaving the tab and coming back must reuse the dashboard; a second build would leave two
        // labels named dashTotal and the count below would be 2.
        child<QTabWidget>(&page, "rmaTabs")->setCurrentIndex(0);
        child<QTabWidget>(&page, "rmaTabs")->setCurrentIndex(1);
        QCOMPARE(page.findChildren<QLabel*>(QStringLiteral("dashTotal")).size(), 1);
    }

    // The entry form is made when a case is started, opened or its tab chosen; it comes up
    // cleared with the next case number, and saves.
    void entryFormIsMadeWhenACaseIsStarted()
    {
        QVERIFY(addSoldUnit(QStringLiteral("SN-A")) > 0);
        RmaWidget page;
        auto* tabs = child<QTabWidget>(&page, "rmaTabs");
        // Both a field and the save button are checked for absence, so that neither part of the
        // form is made early.
        QVERIFY(!child<QLineEdit>(&page, "editOldSerial"));
        QVERIFY(!child<QPushButton>(&page, "rmaSave"));

        // Choosing the tab by hand is a second way in besides openEntryForNew, and it must give
        // the same ready form: a number filled in and the hint shown.
        tabs->setCurrentIndex(2);
        QVERIFY(child<QPushButton>(&page, "rmaSave"));
        // Kept now because a later start of the form replaces it; it is the key for finding the
        // stored row and for showing that the next number differs.
        const QString number = field(page, "editRmaNo");
        QVERIFY2(number.startsWith(QStringLiteral("RMA")), qPrintable(number));
        QCOMPARE(child<QLabel>(&page, "rmaInfoLabel")->text(),
                 QStringLiteral("Look up a sold serial to auto-fill sale & supplier info"));
        child<QLineEdit>(&page, "editOldSerial")->setText(QStringLiteral("SN-A"));
        child<QPushButton>(&page, "rmaLookup")->click();
        QCOMPARE(field(page, "editCustomer"), QStringLiteral("Karim"));
        // In place before the click, since saving ends in a message that the handler records and
        // answers; without it the message would wait for a user.
        Dialogs::ScriptedHandler dialogs;
        child<QPushButton>(&page, "rmaSave")->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA saved."));
        // A successful save brings the list back to the front, which is what makes the return to
        // tab 2 below a real check.
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT customer FROM rma_records WHERE rma_no=?"), {number}).toString(),
                 QStringLiteral("Karim"));

        // Started again, the one form comes up cleared.
        page.openEntryForNew();
        QCOMPARE(tabs->currentIndex(), 2);
        QCOMPARE(field(page, "editCustomer"), QString());
        // The first number now belongs to a stored case, so the cleared form has to offer another
        // one.
        QVERIFY(field(page, "editRmaNo") != number);
        QCOMPARE(page.findChildren<QPushButton*>(QStringLiteral("rmaSave")).size(), 1);
    }

    // The form's supplier and return pages are made when their tab is first chosen (the
    // return page with the supplier page, whose status it moves), each once, in the
    // form's compact look.
    void formPagesAreMadeWhenShown()
    {
        RmaWidget page;
        child<QTabWidget>(&page, "rmaTabs")->setCurrentIndex(2);
        QVERIFY(child<QLineEdit>(&page, "editOldSerial"));
        // One field from the supplier page and one from the return page stand for their pages:
        // both are absent while only the first form page has been shown.
        QVERIFY(!child<QLineEdit>(&page, "editSentBy"));
        QVERIFY(!child<QCheckBox>(&page, "chkReceived"));
        auto* formTabs = child<QTabWidget>(&page, "rmaFormTabs");
        QCOMPARE(formTabs->count(), 3);
        QCOMPARE(formTabs->tabText(1), QStringLiteral("2. Supplier RMA"));
        QCOMPARE(formTabs->tabText(2), QStringLiteral("3. Return / Customer Delivery"));
        // Goes straight to the last page, skipping the supplier page. editSentBy is then expected
        // as well, which shows that the return page brings the supplier page with it.
        formTabs->setCurrentIndex(2);
        QVERIFY(child<QCheckBox>(&page, "chkReceived"));
        QCOMPARE(field(page, "editSentBy"), currentEmployeeName());
        // The defaults are relative to today: the expected return is seven days on, so a form
        // opened on 1 March offers 8 March, while the received date is today itself.
        QCOMPARE(child<QDateEdit>(&page, "editExpectedReturn")->date(), QDate::currentDate().addDays(7));
        QCOMPARE(child<QDateEdit>(&page, "editReceivedDate")->date(), QDate::currentDate());
        // Pages made late must still get the form's own styling; the colour in this field's sheet
        // is the sign that it was applied.
        QVERIFY(child<QLineEdit>(&page, "editPurchaseId")->styleSheet().contains(QStringLiteral("#f1f5f9")));
        // Both pages are visited again, and the counts below must stay at 1; a rebuild on each
        // visit would also drop what the user had typed.
        formTabs->setCurrentIndex(1);
        formTabs->setCurrentIndex(2);
        QCOMPARE(page.findChildren<QLineEdit*>(QStringLiteral("editSentBy")).size(), 1);
        QCOMPARE(page.findChildren<QCheckBox*>(QStringLiteral("chkReceived")).size(), 1);
        // The boxes are ticked in the order of the real events. Each moves the supplier status,
        // and the later one decides, so the combo ends on the returned status and not on the sent
        // one.
        child<QCheckBox>(&page, "chkSent")->setChecked(true);
        child<QCheckBox>(&page, "chkReceived")->setChecked(true);
        QCOMPARE(ComboKeys::key(child<QComboBox>(&page, "comboSupplierStatus")), QStringLiteral("Returned to Us"));
    }

    // A case saved with the supplier and return pages never shown stores the same case and
    // supplier track as one saved after they were opened.
    void caseSavedWithoutItsOtherPages_data()
    {
        // The two rows share one set of expected values, so any difference that opening the pages
        // makes to the stored data fails one of them.
        QTest::addColumn<bool>("pagesShown");
        QTest::newRow("pages never shown") << false;
        QTest::newRow("pages shown") << true;
    }
    void caseSavedWithoutItsOtherPages()
    {
        QFETCH(bool, pagesShown);
        RmaWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.openEntryForNew();
        // Visits both pages and goes back to the first, so that at the moment of saving the two
        // rows differ only in whether the pages have been made.
        if (pagesShown) {
            child<QTabWidget>(&page, "rmaFormTabs")->setCurrentIndex(1);
            child<QTabWidget>(&page, "rmaFormTabs")->setCurrentIndex(2);
            child<QTabWidget>(&page, "rmaFormTabs")->setCurrentIndex(0);
        }
        // Confirms the setup itself: the return page exists exactly in the row that opened it.
        // Without this, the unopened row could quietly test the same thing as the other.
        QCOMPARE(child<QCheckBox>(&page, "chkReceived") != nullptr, pagesShown);
        const QString number = field(page, "editRmaNo");
        // Typed without a look-up, the case still finds its product from the serial.
        const int itemId = addSoldUnit(QStringLiteral("SN-Z"));
        QVERIFY(itemId > 0);
        // The unit is added after the form was opened and the look-up button is not pressed, so
        // saving has to find the item on its own.
        child<QLineEdit>(&page, "editOldSerial")->setText(QStringLiteral("SN-Z"));
        child<QPushButton>(&page, "rmaSave")->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA saved."));
        QCOMPARE(scalar(QStringLiteral("SELECT item_id FROM rma_records WHERE rma_no=?"), {number}).toInt(), itemId);
        const int id = scalar(QStringLiteral("SELECT id FROM rma_records WHERE rma_no=?"), {number}).toInt();
        QVERIFY(id > 0);
        // In SQL, joining with || gives NULL as soon as one part is NULL, so the full string also
        // proves that each column is filled. The empty place after SN-Z is a new_serial stored as
        // an empty string, and the final 1 says the replacement date is NULL.
        QCOMPARE(scalar(QStringLiteral("SELECT old_serial||'|'||new_serial||'|'||customer_status||'|'||reason_category||'|'||"
                                       "supplier_status||'|'||rma_date||'|'||(customer_replacement_date IS NULL) "
                                       "FROM rma_records WHERE id=?"),
                        {id})
                     .toString(),
                 QStringLiteral("SN-Z||Pending|DOA|Not Sent|%1|1").arg(QDate::currentDate().toString(Qt::ISODate)));
        // The track row exists even though nothing was sent. It carries the same defaults the form
        // would show, the employee's name and today plus seven days, while both event dates stay
        // NULL (the two 1s) and the supplier's number is empty, hence the closing bar.
        QCOMPARE(scalar(QStringLiteral("SELECT sent_by||'|'||expected_return_date||'|'||supplier_status||'|'||decision||'|'||"
                                       "(sent_date IS NULL)||'|'||(received_date IS NULL)||'|'||supplier_rma_no "
                                       "FROM rma_supplier_returns WHERE rma_id=?"),
                        {id})
                     .toString(),
                 QStringLiteral("%1|%2|Not Sent|Pending|1|1|")
                     .arg(currentEmployeeName(), QDate::currentDate().addDays(7).toString(Qt::ISODate)));
    }

    // The two tracks colour the same word differently: "Credit Note" is #475569 for the customer
    // but #1d4ed8 for the supplier. An empty status shows a dash instead of an empty badge, and
    // the lower-case "completed" keeps its text and gets the colour that "Not Sent" has.
    void badges_data()
    {
        QTest::addColumn<bool>("supplierTrack");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fg");
        QTest::newRow("customer replaced") << false << "Replaced" << "Replaced" << "#15803d";
        QTest::newRow("customer inspection") << false << "Under Inspection" << "Under Inspection" << "#ea580c";
        QTest::newRow("customer rejected") << false << "Rejected" << "Rejected" << "#dc2626";
        QTest::newRow("customer approved") << false << "Approved" << "Approved" << "#1d4ed8";
        QTest::newRow("customer credit note") << false << "Credit Note" << "Credit Note" << "#475569";
        QTest::newRow("customer empty") << false << "" << "—" << "#475569";
        QTest::newRow("supplier returned") << true << "Returned to Us" << "Returned to Us" << "#15803d";
        QTest::newRow("supplier inspection") << true << "Under Inspection" << "Under Inspection" << "#ea580c";
        QTest::newRow("supplier credit note") << true << "Credit Note" << "Credit Note" << "#1d4ed8";
        QTest::newRow("supplier not sent") << true << "Not Sent" << "Not Sent" << "#475569";
        QTest::newRow("supplier lower case") << true << "completed" << "completed" << "#475569";
    }

    void badges()
    {
        QFETCH(bool, supplierTrack);
        QFETCH(QString, status);
        QFETCH(QString, text);
        QFETCH(QString, fg);
        // The badge comes back without a parent to delete it, so the unique_ptr frees it at the
        // end of the row. The text sits in a label inside the returned widget, which is why it is
        // looked up by name.
        std::unique_ptr<QWidget> badge(supplierTrack ? RmaWidget::supplierStatusBadge(status)
                                                     : RmaWidget::customerStatusBadge(status));
        auto* label = badge->findChild<QLabel*>(QStringLiteral("rmaBadge"));
        QCOMPARE(label->text(), text);
        QVERIFY2(label->styleSheet().contains(QStringLiteral("color:") + fg), qPrintable(label->styleSheet()));
    }

    void detailsDialog()
    {
        // Two cases, so that the dialog is seen both with its data and with nearly none: the first
        // gets a supplier track and a history entry, the second has neither, nor a number.
        const int id = addCase(QStringLiteral("RMA-000001"));
        const int bare = addCase(QString());
        // The case row itself has a NULL supplier name, so the "Acme" checked further down can
        // only have come from this track row.
        QVERIFY(exec(QStringLiteral("INSERT INTO rma_supplier_returns (rma_id, supplier_name, supplier_status, branch_id) "
                                    "VALUES (?, 'Acme', 'Credit Note', ?)"),
                     {id, DuesFixture::branch()}));
        // The time ends in 59 seconds to show that the timeline cuts and does not round: 14:03:59
        // is listed as 14:03.
        QVERIFY(exec(QStringLiteral("INSERT INTO rma_histories (rma_id, status, description, created_at) VALUES "
                                    "(?, 'Created', 'RMA created', '2024-05-01 14:03:59')"),
                     {id}));
        RmaWidget page;
        Dialogs::ScriptedHandler dialogs;
        QStringList values;
        QStringList timeline;
        QString title;
        // The callback runs while the dialog exists and copies what it needs into the variables
        // outside; the returned code then closes the dialog as a user's dismissal would. The
        // references it captures stay valid because the dialog opens within this function.
        dialogs.answerDialog([&](QDialog* d) {
            title = d->windowTitle();
            values = labelTexts(d, QStringLiteral("rmaDetailsValue"));
            timeline = labelTexts(d, QStringLiteral("rmaTimelineEntry"));
            return int(QDialog::Rejected);
        });
        page.showRmaDetails(id);
        QCOMPARE(title, QStringLiteral("RMA-000001"));
        // The count is checked first because the positions below depend on it: a row added to the
        // dialog would shift them. Position 0 joins name and phone, 8 is the supplier's status, 13
        // the customer's.
        QCOMPARE(values.size(), 15);
        QCOMPARE(values.at(0), QStringLiteral("Karim  017"));
        QCOMPARE(values.at(5), QStringLiteral("Acme"));
        QCOMPARE(values.at(8), QStringLiteral("Credit Note"));
        QCOMPARE(values.at(10), QStringLiteral(" / ")); // both dates empty: the separator alone
        QCOMPARE(values.at(13), QStringLiteral("Under Inspection"));
        // The reason is stored as an empty string, so the category is followed by the separator
        // and nothing else.
        QCOMPARE(values.at(14), QStringLiteral("DOA — "));
        QCOMPARE(timeline, QStringList{QStringLiteral("2024-05-01 14:03  ·  Created — RMA created")});

        // A second answer is queued for the second dialog. It overwrites title and timeline, so
        // the checks that follow cannot be met by what the first dialog left behind, except by
        // equal text.
        dialogs.answerDialog([&](QDialog* d) {
            title = d->windowTitle();
            timeline = labelTexts(d, QStringLiteral("rmaTimelineEntry"));
            return int(QDialog::Rejected);
        });
        page.showRmaDetails(bare);
        // Without a number the title falls back to the row id, with id 12 giving "RMA #12".
        QCOMPARE(title, QStringLiteral("RMA #%1").arg(bare));
        QCOMPARE(timeline, QStringList{QStringLiteral("No timeline yet.")});

        // A case of another branch is not shown from this one.
        page.showRmaDetails(addCase(QStringLiteral("RMA-000003"), DuesFixture::world().otherBranch));
        QCOMPARE(dialogs.last().title, QStringLiteral("Error"));
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA not found."));
    }

    void lookupFillsBothTracks()
    {
        const int itemId = addSoldUnit(QStringLiteral("SN-A"));
        QVERIFY(itemId > 0);
        RmaWidget page;
        Dialogs::ScriptedHandler dialogs;
        // The spaces around the serial are deliberate: the look-up has to trim them to find SN-A.
        lookup(page, QStringLiteral("  SN-A "));
        // A look-up that succeeds is silent; the form's info label reports the find, not a dialog.
        QCOMPARE(dialogs.requests().size(), 0);
        QCOMPARE(field(page, "editCustomer"), QStringLiteral("Karim"));
        QCOMPARE(field(page, "editSaleId"), QStringLiteral("S-1<b>"));
        // The sale was stored as "2024-03-02 10:00:00"; the form shows the date part alone.
        QCOMPARE(field(page, "editSaleDate"), QStringLiteral("2024-03-02"));
        QCOMPARE(field(page, "editWarrantyUntil"), QStringLiteral("2025-03-02"));
        // The stored price 250 is shown with two decimals.
        QCOMPARE(field(page, "editSellingPrice"), QStringLiteral("250.00"));
        QCOMPARE(field(page, "editModel"), QStringLiteral("X100"));
        QCOMPARE(field(page, "editBrand"), QStringLiteral("Nokia"));
        QCOMPARE(field(page, "editSupplierName"), QStringLiteral("Acme"));
        QCOMPARE(field(page, "editPurchaseId"), QStringLiteral("P-1"));
        QCOMPARE(field(page, "editPurchaseInvoice"), QStringLiteral("INV-9"));
        QCOMPARE(field(page, "editPurchaseDate"), QStringLiteral("2024-01-05"));
        // The item's price in this branch is 0, so the purchase line's cost shows.
        QCOMPARE(field(page, "editPurchasePrice"), QStringLiteral("180.00"));
        // Only the prefix is compared, because the rest of the supplier case number is made by the
        // program.
        QVERIFY(field(page, "editSupplierRmaNo").startsWith(QStringLiteral("SRMA-")));
        auto* info = child<QLabel>(&page, "rmaInfoLabel");
        // The plain field above shows the sale number as it is, but this label is rich text: the
        // page's own bold tags remain and the "<b>" inside the number is escaped. Unescaped, the
        // number would be read as markup and part of it would vanish.
        QCOMPARE(info->text(), QStringLiteral("Invoice <b>S-1&lt;b&gt;</b> · Warranty until <b>2025-03-02</b>"));

        // A second serial, found only in the register, keeps nothing of the first.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, purchase_cost, purchase_date, "
                                    "branch_id) VALUES (?, 'SN-B', 'In <i>Stock', 90, '2024-02-01 08:00', ?)"),
                     {itemId, DuesFixture::branch()}));
        // The form already exists, so this look-up runs over the first unit's data. Sale and
        // supplier fields must come back empty, or the saved case would tie SN-B to Karim's sale.
        lookup(page, QStringLiteral("SN-B"));
        QCOMPARE(field(page, "editCustomer"), QString());
        QCOMPARE(field(page, "editSaleId"), QString());
        QCOMPARE(field(page, "editSupplierName"), QString());
        // The register's date is shown as stored, with its time, unlike the sale and purchase
        // dates above, which are cut to the day.
        QCOMPARE(field(page, "editPurchaseDate"), QStringLiteral("2024-02-01 08:00"));
        QCOMPARE(field(page, "editItem"), QStringLiteral("Phone X"));
        // The status text comes from the database too and gets the same escaping as the sale
        // number.
        QCOMPARE(info->text(), QStringLiteral("Found serial status: <b>In &lt;i&gt;Stock</b>"));

        // Nowhere: a warning, and the form keeps what it held.
        lookup(page, QStringLiteral("NOPE"));
        QCOMPARE(dialogs.last().title, QStringLiteral("Not found"));
        // A mistyped serial therefore does not cost the user what the last good look-up filled in.
        QCOMPARE(field(page, "editItem"), QStringLiteral("Phone X"));
    }

    // A unit of the shop's own stock, looked up from its purchase line, is sent to its
    // supplier: the case names its product and the unit leaves sellable stock; its
    // replacement comes in when it is received.
    void stockUnitSentToItsSupplier()
    {
        const int itemId = addSoldUnit(QStringLiteral("SN-A"));
        // Without its sale line the unit counts as unsold, so the look-up has to fall back on the
        // purchase line. That line is given its own serial next, which makes it the only source
        // that knows A-014 apart from the register row.
        QVERIFY(exec(QStringLiteral("DELETE FROM sale_lines")));
        QVERIFY(exec(QStringLiteral("UPDATE purchase_lines SET serial_no='A-014'")));
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, ref_note, branch_id) VALUES "
                                    "(?, 'A-014', 'In Stock', 'P-1', ?)"),
                     {itemId, DuesFixture::branch()}));
        // Stock starts at 1 so that both later moves can be seen: 1 to 0 when the unit is sent, 0
        // to 1 when its replacement arrives.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_branch_stock (item_id, branch_id, qty) VALUES (?,?,1)"),
                     {itemId, DuesFixture::branch()}));
        RmaWidget page;
        Dialogs::ScriptedHandler dialogs;
        // Started by hand, so the look-up finds the form in place and adds to this new case.
        page.openEntryForNew();
        lookup(page, QStringLiteral("A-014"));
        QCOMPARE(field(page, "editPurchaseId"), QStringLiteral("P-1"));
        QCOMPARE(field(page, "editItem"), QStringLiteral("Phone X"));
        child<QTabWidget>(&page, "rmaFormTabs")->setCurrentIndex(1);
        child<QCheckBox>(&page, "chkSent")->setChecked(true);
        // Read before the save, because the page is free to move on to another number afterwards.
        const QString shown = field(page, "editRmaNo");
        child<QPushButton>(&page, "rmaSave")->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA saved."));
        const int id = scalar(QStringLiteral("SELECT id FROM rma_records WHERE rma_no=?"), {shown}).toInt();
        // No product was typed; the item id stored with the case must follow from the serial.
        QCOMPARE(scalar(QStringLiteral("SELECT item_id FROM rma_records WHERE id=?"), {id}).toInt(), itemId);
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='A-014'")).toString(),
                 QStringLiteral("At Supplier"));
        QCOMPARE(scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=?"), {itemId}).toDouble(), 0.0);

        // The same form is loaded with the stored case, so the second save updates the row instead
        // of adding one, as the message "RMA updated." confirms.
        page.openEntryForEdit(id);
        child<QTabWidget>(&page, "rmaFormTabs")->setCurrentIndex(2);
        child<QCheckBox>(&page, "chkReceived")->setChecked(true);
        // A-015 has no register row yet. Saving the receipt creates it as "In Stock" and raises
        // the quantity. The customer status was not set to a replacement, so the unit stays with
        // the shop, unlike in editSavedCaseThroughTheForm, where it goes on to the customer.
        child<QLineEdit>(&page, "editReplacementSerial")->setText(QStringLiteral("A-015"));
        child<QPushButton>(&page, "rmaSave")->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA updated."));
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='A-015'")).toString(),
                 QStringLiteral("In Stock"));
        QCOMPARE(scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=?"), {itemId}).toDouble(), 1.0);
    }

    // The supplier's credit note is booked as a purchase return of the unit: a technician,
    // who may keep cases but not purchases, is refused it with nothing written; the owner's
    // save sends the unit back and takes its cost off what the shop owes Acme.
    void aCreditNoteNeedsThePurchaseRight()
    {
        QString err;
        // Item, supplier and purchase are made through the data manager instead of plain inserts,
        // since the checks at the end need the register rows and the supplier balance that a
        // booked purchase brings with it.
        const int itemId = dm().addItem({{QStringLiteral("name"), QStringLiteral("Phone X")},
                                         {QStringLiteral("sku"), QStringLiteral("SKU-1")},
                                         {QStringLiteral("purchase_price"), 180},
                                         {QStringLiteral("track_serial"), 1},
                                         {QStringLiteral("is_active"), 1}},
                                        {}, &err);
        const QString acme = dm().addSupplier({{QStringLiteral("name"), QStringLiteral("Acme")},
                                               {QStringLiteral("phone"), QStringLiteral("01811000042")}},
                                              &err);
        QVERIFY2(itemId > 0 && !acme.isEmpty(), qPrintable(err));
        // Two units at 180 make 360, and with nothing paid the whole amount is owed to the
        // supplier.
        const QVariantMap header{{QStringLiteral("supplier_id"), acme},
                                 {QStringLiteral("supplier_name"), QStringLiteral("Acme")},
                                 {QStringLiteral("purchase_date"), QDate::currentDate().toString(Qt::ISODate)},
                                 {QStringLiteral("subtotal"), 360},
                                 {QStringLiteral("total"), 360},
                                 {QStringLiteral("paid"), 0}};
        // Two serials match the quantity of 2. Only A-014 is sent back, so the remaining debt
        // shows that one unit was credited and not the whole line.
        const QVariantMap line{{QStringLiteral("item_id"), itemId},  {QStringLiteral("item_name"), QStringLiteral("Phone X")},
                               {QStringLiteral("qty"), 2},           {QStringLiteral("unit_cost"), 180},
                               {QStringLiteral("line_total"), 360},
                               {QStringLiteral("serials"), QStringList{QStringLiteral("A-014"), QStringLiteral("A-015")}}};
        QVERIFY2(!dm().createPurchase(header, {line}, &err).isEmpty(), qPrintable(err));

        RmaWidget page;
        Dialogs::ScriptedHandler dialogs;
        // The same steps are run for both users, so the outcome can differ only through their
        // rights. A QVERIFY that fails inside a lambda leaves the lambda alone; the test function
        // goes on to its next line.
        const auto creditNote = [&page] {
            page.openEntryForNew();
            lookup(page, QStringLiteral("A-014"));
            child<QTabWidget>(&page, "rmaFormTabs")->setCurrentIndex(1);
            child<QCheckBox>(&page, "chkSent")->setChecked(true);
            // The combo is set by key, not by its shown text, so the choice holds in whatever
            // language the labels are.
            QVERIFY(ComboKeys::select(child<QComboBox>(&page, "comboDecision"), QStringLiteral("Credit Note")));
            child<QPushButton>(&page, "rmaSave")->click();
        };
        // The role is held by a shared instance, so the change reaches the page that is already
        // open and lasts until the owner is signed in again below.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("technician"),
                                                   DuesFixture::branch());
        creditNote();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        // Both tables are counted: a refusal must stop the case as well as the return, not leave a
        // case whose credit was never booked.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM rma_records")).toInt(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM purchase_returns")).toInt(), 0);

        AccountsFixture::signInOwner();
        creditNote();
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA saved."));
        // The return is worth one unit, 180, and the refund is 0: no money comes back, the amount
        // is taken off the debt instead.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM purchase_returns WHERE supplier_id=? AND total_amount=180 "
                                       "AND refund_amount=0"),
                        {acme})
                     .toInt(),
                 1);
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='A-014'")).toString(),
                 QStringLiteral("Supplier Return"));
        // What is owed falls from 360 to 180.
        QCOMPARE(dm().getSupplierDue(acme), 180.0);
    }

    // A serial no sale, purchase or register knows names no product: the case is refused
    // with the reason and nothing is stored.
    void caseWithoutAProductIsRefused()
    {
        RmaWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.openEntryForNew();
        child<QLineEdit>(&page, "editOldSerial")->setText(QStringLiteral("NOPE-1"));
        // An item name is typed as well, to show that a free name does not stand in for a product;
        // the serial alone decides.
        child<QLineEdit>(&page, "editItem")->setText(QStringLiteral("Some phone"));
        child<QPushButton>(&page, "rmaSave")->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Save failed"));
        // Checked with contains, so the message may carry more text around the reason.
        QVERIFY2(dialogs.last().text.contains(QStringLiteral("Serial NOPE-1 is not a unit of any product here")),
                 qPrintable(dialogs.last().text));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM rma_records")).toInt(), 0);
    }

    // The unit handed to the customer and the unit the supplier sends back are one unit
    // each: a number holding a list separator is refused with the reason, on a new case and
    // on an edit, and nothing of the case or of such a unit is stored.
    void serialWithASeparatorIsRefused_data()
    {
        // Each row names the box to type into, which lets one test body cover both the unit for
        // the customer and the unit from the supplier, with a different separator for each.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("serial");
        QTest::newRow("new serial, comma") << QStringLiteral("editNewSerial") << QStringLiteral("R-1,R-2");
        QTest::newRow("replacement serial, semicolon")
            << QStringLiteral("editReplacementSerial") << QStringLiteral("R-200;R-201");
    }

    void serialWithASeparatorIsRefused()
    {
        // This local string hides the helper function field() for the rest of the test, so values
        // are read here from the database and the dialogs and not through that helper.
        QFETCH(QString, field);
        QFETCH(QString, serial);
        const int itemId = addSoldUnit(QStringLiteral("SN-A"));
        // The faulty unit is given a register row as sold, so the separator is the only reason
        // left for the save to be refused.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) VALUES "
                                    "(?, 'SN-A', 'Sold', ?)"),
                     {itemId, DuesFixture::branch()}));
        // The full sentence is built with the serial put in, because the user should see which
        // number was turned down.
        const QString reason = QStringLiteral("Serial '%1': a serial number cannot hold a comma, a semicolon or a line "
                                              "break; enter each unit's number on its own.")
                                   .arg(serial);
        // Choosing tab 2 makes the supplier and return pages before their widgets are used. The
        // text goes in after the boxes are set, so nothing those changes do to the form can
        // overwrite it. The byte array made by toLatin1() lives until the end of its statement,
        // long enough for the name search.
        const auto fillAndSave = [&](RmaWidget& page, const QString& text) {
            child<QComboBox>(&page, "comboCustomerStatus")->setCurrentText(QStringLiteral("Replaced"));
            child<QTabWidget>(&page, "rmaFormTabs")->setCurrentIndex(2);
            child<QCheckBox>(&page, "chkReceived")->setChecked(true);
            child<QLineEdit>(&page, field.toLatin1().constData())->setText(text);
            child<QPushButton>(&page, "rmaSave")->click();
        };
        RmaWidget page;
        Dialogs::ScriptedHandler dialogs;
        lookup(page, QStringLiteral("SN-A"));
        fillAndSave(page, serial);
        QCOMPARE(dialogs.last().title, QStringLiteral("Save failed"));
        QCOMPARE(dialogs.last().text, reason);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM rma_records")).toInt(), 0);
        // Nor may the joined text have entered the register as if it were one unit.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE serial_no=?"), {serial}).toInt(), 0);

        // A case saved with a good number keeps it when an edit brings the separator in.
        lookup(page, QStringLiteral("SN-A"));
        // Same form, same steps, only the number is now a single one, so the save goes through and
        // shows that the refusal came from the separator.
        fillAndSave(page, QStringLiteral("R-9"));
        // Only the beginning is compared, which leaves room for a note after the confirmation.
        QVERIFY2(dialogs.last().text.startsWith(QStringLiteral("RMA saved.")), qPrintable(dialogs.last().text));
        // No WHERE is needed: the refused save stored nothing, so this is the one case in the
        // table.
        const int id = scalar(QStringLiteral("SELECT id FROM rma_records")).toInt();
        page.openEntryForEdit(id);
        fillAndSave(page, serial);
        QCOMPARE(dialogs.last().title, QStringLiteral("Save failed"));
        QCOMPARE(dialogs.last().text, reason);
        // Holds for both rows: a number typed as the supplier's replacement also ends up in
        // new_serial, since the case is marked as replaced. The refused edit leaves that value
        // alone.
        QCOMPARE(scalar(QStringLiteral("SELECT new_serial FROM rma_records WHERE id=?"), {id}).toString(),
                 QStringLiteral("R-9"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE serial_no=?"), {serial}).toInt(), 0);
    }

    void saveReplacedCase()
    {
        const int itemId = addSoldUnit(QStringLiteral("SN-A"));
        // SN-NEW is registered in this branch and in stock, and the quantity of 1 set below is
        // that unit, so handing it over has to bring the stock to 0.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) VALUES "
                                    "(?, 'SN-A', 'Sold', ?), (?, 'SN-NEW', 'In Stock', ?)"),
                     {itemId, DuesFixture::branch(), itemId, DuesFixture::branch()}));
        QVERIFY(exec(QStringLiteral("INSERT INTO item_branch_stock (item_id, branch_id, qty) VALUES (?,?,1)"),
                     {itemId, DuesFixture::branch()}));
        RmaWidget page;
        Dialogs::ScriptedHandler dialogs;
        lookup(page, QStringLiteral("SN-A"));
        child<QLineEdit>(&page, "editNewSerial")->setText(QStringLiteral("SN-NEW"));
        child<QComboBox>(&page, "comboCustomerStatus")->setCurrentText(QStringLiteral("Replaced"));
        // The form tab is not changed here; the look-up has already made the supplier page, so its
        // box can be ticked directly.
        child<QCheckBox>(&page, "chkSent")->setChecked(true);
        const QString shown = field(page, "editRmaNo");
        child<QPushButton>(&page, "rmaSave")->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Success"));
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA saved."));

        const int id = scalar(QStringLiteral("SELECT id FROM rma_records WHERE rma_no=?"), {shown}).toInt();
        QVERIFY(id > 0);
        // The ending 1 means completed_date was filled by the save: "Replaced" closes the case for
        // the customer.
        QCOMPARE(scalar(QStringLiteral("SELECT customer||'|'||sale_id||'|'||new_serial||'|'||branch_id||'|'||"
                                       "(completed_date IS NOT NULL) FROM rma_records WHERE id=?"),
                        {id})
                     .toString(),
                 QStringLiteral("Karim|S-1<b>|SN-NEW|%1|1").arg(DuesFixture::branch()));
        // The empty place before the last 1 is replacement_serial. SN-NEW came out of the shop's
        // own stock, so it must not be recorded as a unit the supplier sent.
        QCOMPARE(scalar(QStringLiteral("SELECT supplier_id||'|'||supplier_name||'|'||replacement_serial||'|'||"
                                       "(sent_date IS NOT NULL) FROM rma_supplier_returns WHERE rma_id=?"),
                        {id})
                     .toString(),
                 QStringLiteral("SUP-1|Acme||1"));
        // Marked as sent, the faulty unit is at the supplier; the replacement left stock.
        QCOMPARE(scalar(QStringLiteral("SELECT supplier_status FROM rma_supplier_returns WHERE rma_id=?"), {id}).toString(),
                 QStringLiteral("Sent to Supplier"));
        // The note on each unit names the paper that moved it: the case number for the faulty
        // unit, and the sale for the replacement, which now takes its place on the customer's
        // invoice. The sale number is stored raw here, without the escaping used on screen.
        QCOMPARE(scalar(QStringLiteral("SELECT status||'|'||ref_note FROM item_serials WHERE serial_no='SN-A'")).toString(),
                 QStringLiteral("At Supplier|%1").arg(shown));
        QCOMPARE(scalar(QStringLiteral("SELECT status||'|'||ref_note FROM item_serials WHERE serial_no='SN-NEW'")).toString(),
                 QStringLiteral("Sold|S-1<b>"));
        QCOMPARE(scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=?"), {itemId}).toDouble(), 0.0);
        // The inner query sorts by id before the statuses are joined, so the string gives the
        // events in the order they were written. One save wrote two of them.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(status, ',') FROM (SELECT status FROM rma_histories "
                                       "WHERE rma_id=? ORDER BY id)"),
                        {id})
                     .toString(),
                 QStringLiteral("Created,Sent to Supplier"));
        QCOMPARE(scalar(QStringLiteral("SELECT description FROM rma_histories WHERE rma_id=? ORDER BY id LIMIT 1"), {id})
                     .toString(),
                 QStringLiteral("RMA %1 created — serial SN-A").arg(shown));
        // The outbox key is the branch's uuid and the case number with a bar between, not the
        // local row id, so the test has to build it the same way.
        const QString uuid = scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE id=?"), {DuesFixture::branch()})
                                 .toString();
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='rma_records' AND record_id=?"),
                        {uuid + QLatin1Char('|') + shown})
                     .toInt(),
                 1);
        QCOMPARE(child<QTabWidget>(&page, "rmaTabs")->currentIndex(), 0);

        // The list and the dashboard count it.
        auto* list = child<QTableWidget>(&page, "rmaTable");
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 1)->text(), shown);
        // The dash in the range is an en dash, and the text counts the one case as both first and
        // last.
        QCOMPARE(child<QLabel>(&page, "rmaCount")->text(), QStringLiteral("1–1 of 1 records"));
        child<QTabWidget>(&page, "rmaTabs")->setCurrentIndex(1);
        QCOMPARE(child<QLabel>(&page, "dashTotal")->text(), QStringLiteral("1"));
        QCOMPARE(child<QLabel>(&page, "dashCompleted")->text(), QStringLiteral("1"));

        // Saved again unchanged: one update entry, the sent event and the completion day stay.
        QVERIFY(exec(QStringLiteral("UPDATE rma_records SET completed_date='2024-01-01' WHERE id=?"), {id}));
        // The completion date was just set to a past day so that a save which stamped it afresh
        // would show up: today's date would replace 2024-01-01.
        page.openEntryForEdit(id);
        QCOMPARE(child<QLabel>(&page, "rmaEntryTitle")->text(), QStringLiteral("Edit RMA — %1").arg(shown));
        {
            // The title is written as the record is opened, in the machine's language.
            machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
            // Removes the setting when the block ends, even if the comparison fails and leaves the
            // function early; otherwise later tests would run in the wrong language.
            const auto backToEnglish = qScopeGuard([] { machineSettings().remove(QStringLiteral("language")); });
            page.openEntryForEdit(id);
            QCOMPARE(child<QLabel>(&page, "rmaEntryTitle")->text(), QStringLiteral("আরএমএ সম্পাদনা — %1").arg(shown));
        }
        // Opened again after the language is back, since the title is written only on opening and
        // would otherwise stay as it was.
        page.openEntryForEdit(id);
        QCOMPARE(child<QLabel>(&page, "rmaEntryTitle")->text(), QStringLiteral("Edit RMA — %1").arg(shown));
        // The box is loaded from the stored track, so the save below sends the same state back and
        // must not count as a second sending.
        QVERIFY(child<QCheckBox>(&page, "chkSent")->isChecked());
        child<QPushButton>(&page, "rmaSave")->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA updated."));
        // The update adds one entry carrying the customer status; "Sent to Supplier" is still
        // there once, although the box was ticked in this save too.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(status, ',') FROM (SELECT status FROM rma_histories "
                                       "WHERE rma_id=? ORDER BY id)"),
                        {id})
                     .toString(),
                 QStringLiteral("Created,Sent to Supplier,Replaced"));
        // Saved again, nothing moves twice.
        QCOMPARE(scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=?"), {itemId}).toDouble(), 0.0);
        // The single movement is the replacement leaving stock in the first save. A second one
        // would mean that editing takes the unit out again.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=?"), {itemId}).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT completed_date FROM rma_records WHERE id=?"), {id}).toString(),
                 QStringLiteral("2024-01-01"));
    }

    // A saved case is edited through its form at each step of the supplier's track: every
    // save is taken (the supplier track's upsert no longer trips over its sync mark), the
    // form loads what was stored, the sent box moves the supplier status with it and the
    // replacement box holds only what the supplier sent.
    void editSavedCaseThroughTheForm()
    {
        const int itemId = addSoldUnit(QStringLiteral("SN-A"));
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) VALUES (?,'SN-A','Sold',?)"),
                     {itemId, DuesFixture::branch()}));
        RmaWidget page;
        Dialogs::ScriptedHandler dialogs;
        lookup(page, QStringLiteral("SN-A"));
        // The one sending is the signed-in user unless someone else is named.
        QCOMPARE(field(page, "editSentBy"), QStringLiteral("Rahim"));
        // A replacement is noted but the customer status is left alone, so the number is only
        // stored with the case. The register list checked near the end holds no SN-LATER, which
        // shows that it was not treated as a unit handed over.
        child<QLineEdit>(&page, "editNewSerial")->setText(QStringLiteral("SN-LATER"));
        const QString shown = field(page, "editRmaNo");
        child<QPushButton>(&page, "rmaSave")->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA saved."));
        const int id = scalar(QStringLiteral("SELECT id FROM rma_records WHERE rma_no=?"), {shown}).toInt();
        // Taking the unit in moves it from "Sold" to "RMA"; the sending and the return below move
        // it further.
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='SN-A'")).toString(),
                 QStringLiteral("RMA"));

        // Sent to the supplier.
        QVERIFY(exec(QStringLiteral("DELETE FROM extras_sync_pending")));
        // The pending marks were cleared just before, so what is found in that table after the
        // save comes from this edit alone.
        page.openEntryForEdit(id);
        // SN-LATER belongs to the customer's side. If the form loaded it here, the next save would
        // record it as sent by the supplier.
        QCOMPARE(field(page, "editReplacementSerial"), QString());
        QCOMPARE(field(page, "editNewSerial"), QStringLiteral("SN-LATER"));
        QCOMPARE(field(page, "editSentBy"), QStringLiteral("Rahim"));
        child<QCheckBox>(&page, "chkSent")->setChecked(true);
        // Checked before saving: the box changes the combo at once on the form, and the key is
        // read because the shown text may be translated.
        QCOMPARE(ComboKeys::key(child<QComboBox>(&page, "comboSupplierStatus")), QStringLiteral("Sent to Supplier"));
        child<QLineEdit>(&page, "editSentBy")->setText(QStringLiteral("Jamal"));
        child<QPushButton>(&page, "rmaSave")->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Success"));
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA updated."));
        // One mark for the whole case, keyed by its number; a joined string with a second entry
        // would fail the comparison.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(record_type || ':' || natural_key) FROM extras_sync_pending"))
                     .toString(),
                 QStringLiteral("rma_extras:%1").arg(shown));
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='SN-A'")).toString(),
                 QStringLiteral("At Supplier"));
        auto* list = child<QTableWidget>(&page, "rmaTable");
        // The status is shown by a badge widget placed in the cell, so the text is read from the
        // label inside cellWidget and not from a table item.
        QCOMPARE(list->cellWidget(0, 7)->findChild<QLabel*>(QStringLiteral("rmaBadge"))->text(),
                 QStringLiteral("Sent to Supplier"));
        child<QTabWidget>(&page, "rmaTabs")->setCurrentIndex(1);
        QCOMPARE(child<QLabel>(&page, "dashSent")->text(), QStringLiteral("1"));

        // Back from the supplier with a unit of theirs, which goes on to the customer.
        page.openEntryForEdit(id);
        QVERIFY(child<QCheckBox>(&page, "chkSent")->isChecked());
        // The name typed over the default must come back from the stored track and not be replaced
        // by the signed-in user.
        QCOMPARE(field(page, "editSentBy"), QStringLiteral("Jamal"));
        child<QCheckBox>(&page, "chkReceived")->setChecked(true);
        QCOMPARE(ComboKeys::key(child<QComboBox>(&page, "comboSupplierStatus")), QStringLiteral("Returned to Us"));
        // The customer's box is emptied so that the only replacement left is the supplier's; the
        // save then has to carry SN-SUP over to the customer, as new_serial shows below.
        child<QLineEdit>(&page, "editNewSerial")->clear();
        child<QLineEdit>(&page, "editReplacementSerial")->setText(QStringLiteral("SN-SUP"));
        ComboKeys::select(child<QComboBox>(&page, "comboCustomerStatus"), QStringLiteral("Replaced"));
        child<QPushButton>(&page, "rmaSave")->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA updated."));
        // Sorted by serial, because the order in which the rows were created is not the point
        // here. Both units end outside stock: one replaced by the supplier, the other sold on to
        // the customer.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(serial_no || ':' || status, ',') FROM (SELECT serial_no, status "
                                       "FROM item_serials ORDER BY serial_no)"))
                     .toString(),
                 QStringLiteral("SN-A:Supplier Replaced,SN-SUP:Sold"));
        QCOMPARE(scalar(QStringLiteral("SELECT new_serial FROM rma_records WHERE id=?"), {id}).toString(),
                 QStringLiteral("SN-SUP"));

        // Loaded again, the form shows the supplier's unit where it belongs, and an unchanged
        // save changes nothing in stock.
        page.openEntryForEdit(id);
        QCOMPARE(field(page, "editReplacementSerial"), QStringLiteral("SN-SUP"));
        QVERIFY(child<QCheckBox>(&page, "chkReceived")->isChecked());
        child<QPushButton>(&page, "rmaSave")->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA updated."));
        // SN-SUP passed from the supplier to the customer without being sellable in between, so
        // there is no movement at all, also after the unchanged save.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=?"), {itemId}).toInt(), 0);
        // SUM over no rows gives NULL; COALESCE makes it 0, so the check holds whether or not a
        // stock row exists for the item.
        QCOMPARE(scalar(QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM item_branch_stock WHERE item_id=?"), {itemId})
                     .toDouble(),
                 0.0);
    }

    // On a 1280-pixel screen (the page beside the 280-pixel sidebar) a case's actions are in
    // view without scrolling sideways, and a double-click on the case opens it.
    void listFitsTheScreenAndOpensOnDoubleClick()
    {
        const int id = addCase(QStringLiteral("RMA-DB-000001"));
        RmaWidget page;
        // 1280 less 280 leaves 1000 pixels for the page.
        page.resize(1280 - 280, 640);
        // Unlike most tests here, this one needs the page on screen: the column widths depend on
        // the real viewport, which is known only once the window has been laid out.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* list = child<QTableWidget>(&page, "rmaTable");
        QCOMPARE(list->rowCount(), 1);
        QHeaderView* header = list->horizontalHeader();
        // The right edge of column 10 is its position in the viewport plus its width, and it has
        // to lie within the visible part. The check is repeated for a while because the widths may
        // settle after the window appears.
        QTRY_VERIFY(header->sectionViewportPosition(10) + header->sectionSize(10) <= list->viewport()->width());
        QVERIFY(header->sectionSize(3) >= 56); // the product keeps a few characters in view
        // The case number, the serial and the names' captions are read whole.
        const QFontMetrics cells(list->font());
        // Cells and header may use different fonts, so each text is measured with the font it is
        // drawn in.
        const QFontMetrics captions(header->font());
        // Columns 1 and 2 are measured by their content, while 3 to 5 are measured by caption
        // only: names can be long and may be cut, but the heading must stay readable.
        for (int c : {1, 2}) {
            const QString text = list->item(0, c)->text();
            QVERIFY2(header->sectionSize(c) >= cells.horizontalAdvance(text), qPrintable(text));
        }
        for (int c : {3, 4, 5}) {
            const QString caption = list->horizontalHeaderItem(c)->text();
            QVERIFY2(header->sectionSize(c) >= captions.horizontalAdvance(caption), qPrintable(caption));
        }
        Dialogs::ScriptedHandler dialogs;
        QString shown;
        dialogs.answerDialog([&shown](QDialog* d) {
            shown = d->windowTitle();
            return int(QDialog::Rejected);
        });
        // The signal is emitted directly, which tests the page's reaction without depending on
        // mouse positions. Row 0 is the one case added above.
        emit list->cellDoubleClicked(0, 2);
        QCOMPARE(shown, QStringLiteral("RMA-DB-000001"));
        QVERIFY(id > 0);
        // The dashboard's recent cases show their number whole.
        page.findChild<QTabWidget*>(QStringLiteral("rmaTabs"))->setCurrentIndex(1);
        auto* recent = child<QTableWidget>(&page, "dashRecentTable");
        // Row count and column width are both polled, since the table may be filled and sized
        // after the tab is chosen. The 12 pixels are room beyond the bare text, so that the number
        // is not cut off at the cell's edge.
        QTRY_COMPARE(recent->rowCount(), 1);
        QTRY_VERIFY(recent->horizontalHeader()->sectionSize(0)
                    >= recent->fontMetrics().horizontalAdvance(recent->item(0, 0)->text()) + 12);
    }

    void saveRefusals()
    {
        RmaWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.openEntryForNew();
        // A serial of spaces only has to count as empty.
        child<QLineEdit>(&page, "editOldSerial")->setText(QStringLiteral("   "));
        child<QPushButton>(&page, "rmaSave")->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Validation"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Old serial is required."));

        // A case that could not be loaded is not "updated".
        const int other = addCase(QStringLiteral("RMA-000009"), DuesFixture::world().otherBranch);
        page.openEntryForEdit(other);
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA not found."));
        child<QLineEdit>(&page, "editOldSerial")->setText(QStringLiteral("SN-X"));
        child<QPushButton>(&page, "rmaSave")->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Save failed"));
        // The row still has the serial addCase gave it, so typing SN-X over a case of another
        // branch changed nothing there.
        QCOMPARE(scalar(QStringLiteral("SELECT old_serial FROM rma_records WHERE id=?"), {other}).toString(),
                 QStringLiteral("SN1"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM rma_histories")).toInt(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM rma_supplier_returns")).toInt(), 0);

        // A failing supplier track leaves no case behind.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER no_track BEFORE INSERT ON rma_supplier_returns "
                                    "BEGIN SELECT RAISE(ABORT, 'track refused'); END")));
        page.openEntryForNew();
        child<QLineEdit>(&page, "editOldSerial")->setText(QStringLiteral("SN-Y"));
        child<QPushButton>(&page, "rmaSave")->click();
        // Dropped before the comparisons, because a failing QCOMPARE leaves the function at once
        // and the trigger would then stay on the connection for the tests that follow.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER no_track")));
        QCOMPARE(dialogs.last().title, QStringLiteral("Save failed"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM rma_records WHERE old_serial='SN-Y'")).toInt(), 0);
    }

    void replacementFromAnotherBranchStaysInStock()
    {
        const int itemId = addSoldUnit(QStringLiteral("SN-A"));
        const int other = DuesFixture::world().otherBranch;
        // Both units are registered in the other branch, so this branch has no right to move
        // either of them, though the sale itself is its own.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) VALUES "
                                    "(?, 'SN-A', 'Sold', ?), (?, 'SN-FAR', 'In Stock', ?)"),
                     {itemId, other, itemId, other}));
        RmaWidget page;
        Dialogs::ScriptedHandler dialogs;
        lookup(page, QStringLiteral("SN-A"));
        // The number goes into the supplier's replacement box without the received box being
        // ticked.
        child<QLineEdit>(&page, "editReplacementSerial")->setText(QStringLiteral("SN-FAR"));
        child<QComboBox>(&page, "comboCustomerStatus")->setCurrentText(QStringLiteral("Completed"));
        child<QPushButton>(&page, "rmaSave")->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Success"));
        // The case is saved all the same and the title says so; the message adds that the unit was
        // not taken from stock, so the user knows the register does not follow the case here.
        QVERIFY2(dialogs.last().text.contains(QStringLiteral("SN-FAR is not in stock in this branch")),
                 qPrintable(dialogs.last().text));
        // Rows come in insertion order: SN-A first, then SN-FAR. Both keep the status they were
        // given, so saving wrote nothing into the other branch's register.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(status, ',') FROM (SELECT status FROM item_serials "
                                       "ORDER BY id)")).toString(),
                 QStringLiteral("Sold,In Stock"));
        // The case still records what was handed over, even though the stock was not touched.
        QCOMPARE(scalar(QStringLiteral("SELECT new_serial FROM rma_records")).toString(), QStringLiteral("SN-FAR"));
    }

    void listOverdueAndExport()
    {
        // The number begins with "=", which a spreadsheet would run as a formula. The list must
        // show it unchanged and the export must make it plain text.
        const int late = addCase(QStringLiteral("=cmd|' /C calc'!A0"));
        // Sent and due back three days ago, which makes the case overdue by 3 days and gives the
        // list its "3d".
        QVERIFY(exec(QStringLiteral("INSERT INTO rma_supplier_returns (rma_id, supplier_name, supplier_status, "
                                    "expected_return_date, branch_id) VALUES (?, 'Acme', 'Sent to Supplier', ?, ?)"),
                     {late, QDate::currentDate().addDays(-3).toString(QStringLiteral("yyyy-MM-dd")),
                      DuesFixture::branch()}));
        // The same tables now hold a case of another branch; the counts of 1 in the list, the
        // dashboard and the export show that it is left out of each.
        addCase(QStringLiteral("RMA-OTHER"), DuesFixture::world().otherBranch);
        RmaWidget page;
        auto* list = child<QTableWidget>(&page, "rmaTable");
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 9)->text(), QStringLiteral("⚠ Overdue 3d"));
        QCOMPARE(list->item(0, 5)->text(), QStringLiteral("Acme"));

        child<QComboBox>(&page, "rmaFilterSupplier")->setCurrentText(QStringLiteral("Rejected"));
        // The count is still 1 with nothing found, because the table then holds a row with the
        // hint text. Counting rows alone would not tell an empty list from one with a single case,
        // so the text is checked too.
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 0)->text(), QStringLiteral("No RMA records — click + New RMA to create one"));
        // The first entry of the filter lets the case through again; with "Rejected" still chosen
        // the search below would find nothing.
        child<QComboBox>(&page, "rmaFilterSupplier")->setCurrentIndex(0);
        // The case's own supplier name is NULL, so the search has to look into the supplier track.
        // The result is polled because the list need not follow the typing at once.
        child<QLineEdit>(&page, "rmaSearch")->setText(QStringLiteral("Acme"));
        QTRY_COMPARE(list->item(0, 1)->text(), QStringLiteral("=cmd|' /C calc'!A0"));

        child<QTabWidget>(&page, "rmaTabs")->setCurrentIndex(1);
        QCOMPARE(child<QLabel>(&page, "dashTotal")->text(), QStringLiteral("1"));
        QCOMPARE(child<QLabel>(&page, "dashOverdue")->text(), QStringLiteral("1"));
        // An overdue case still counts as sent: the same case appears in both figures.
        QCOMPARE(child<QLabel>(&page, "dashSent")->text(), QStringLiteral("1"));
        QCOMPARE(page.findChildren<QFrame*>(QStringLiteral("dashSupplierRow")).size(), 1);
        QCOMPARE(child<QTableWidget>(&page, "dashRecentTable")->rowCount(), 1);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rma_export.csv"));
        Dialogs::ScriptedHandler dialogs;
        // The path answers the file chooser that the export opens. It lies in a temporary
        // directory that is removed when dir goes out of scope.
        dialogs.answerFiles({path});
        // Called by name through Qt's meta-object, as a button would trigger it. A name that did
        // not match would do nothing here, and the title check below would fail.
        QMetaObject::invokeMethod(&page, "onExport");
        QCOMPARE(dialogs.last().title, QStringLiteral("Export complete"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString csv = QString::fromUtf8(file.readAll());
        QCOMPARE(csv.count(QLatin1Char('\n')), 2); // header and this branch's one case
        // The apostrophe in front of "=" makes a spreadsheet take the cell as text. Either form is
        // accepted, with or without quotes around the cell, since quoting is not what is tested.
        QVERIFY2(csv.contains(QStringLiteral("\"'=cmd|' /C calc'!A0\"")) || csv.contains(QStringLiteral("'=cmd")),
                 qPrintable(csv));
    }

    void deletion()
    {
        const int id = addCase(QStringLiteral("RMA-000001"));
        RmaWidget page;
        Dialogs::ScriptedHandler dialogs;

        // While all branches are shown there is no single branch to delete from, so the page must
        // stop before it asks for confirmation; the count of one request below shows that no
        // question was put.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        page.deleteRma(id);
        // Switched back right after the call and ahead of the comparisons, since the mode is
        // shared and a failed check would otherwise leave it on.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Branch required"));

        // Forgets the recorded message, so the next last() can only be the confirmation question.
        dialogs.clear();
        dialogs.answerButton(QMessageBox::No);
        page.deleteRma(id);
        QCOMPARE(dialogs.last().text, QStringLiteral("Delete this RMA record?\nThis cannot be undone."));
        // Answering No must leave the case in place, so the same id can be used for the confirmed
        // deletion below.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM rma_records")).toInt(), 1);

        dialogs.answerButton(QMessageBox::Yes);
        page.deleteRma(id);
        QCOMPARE(dialogs.last().title, QStringLiteral("Success"));
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA deleted."));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM rma_records")).toInt(), 0);

        // A case of another branch stays, and the user is told.
        const int other = addCase(QStringLiteral("RMA-000002"), DuesFixture::world().otherBranch);
        // The question is still asked and answered with Yes; the refusal comes afterwards, from
        // the deletion itself.
        dialogs.answerButton(QMessageBox::Yes);
        page.deleteRma(other);
        QCOMPARE(dialogs.last().title, QStringLiteral("Error"));
        QVERIFY(dialogs.last().text.startsWith(QStringLiteral("Delete failed.")));
        // The first case is gone by now, so the one row counted is the other branch's case.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM rma_records")).toInt(), 1);
    }
};

// Supplies the program's entry point for this test class. The .moc include after it is needed
// because a Q_OBJECT class declared in a .cpp file gets its meta-object code, and with it the list
// of test slots, from that generated file.
ORVANE_TEST_MAIN(TstRmaWidget)
#include "tst_rmawidget.moc"
