// The product form's opening stock and what a save writes beside the product: opening
// serials, models with their stock, a medicine's batch and medicine details, and the
// restaurant recipe link an edit must keep.

#include "../items/itemfixture.h"
#include "support/testmain.h"
#include "support/widgetprobe.h"

#include "auth/rolemanager.h"
#include "core/testhooks.h"
#include "data/settings/businessmode.h"
#include "pages/inventory/itemwidget.h"
#include "pages/inventory/productdialog.h"
#include "pages/inventory/masterdatapage.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/scripteddialogs.h"

#include <QCalendarWidget>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

using namespace ItemFixture;
using Dialogs::Kind;

namespace {

using WidgetProbe::field;

// Binds go in the order of the question marks. A failed insert is only logged. The query then has
// no last insert id, so the result is 0, which callers can catch by checking for an id above 0.
int addRow(const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec())
        qWarning() << q.lastError().text();
    return q.lastInsertId().toInt();
}

// Brand "Acme" with the given models, serial tracking switched on or off; 0 when a model
// could not be added.
int acmeWithModels(const QStringList& models, bool serials = false)
{
    // An UPDATE changes only a row that is already there, so the setting must exist before this
    // runs. The cache reset has to follow the write: a flag read again between the two would hold
    // the old value.
    exec(QStringLiteral("UPDATE settings SET value=? WHERE key='serial_tracking_enabled'"), {serials ? 1 : 0});
    TestHooks::reset(TestHooks::kSerialTrackingCache);
    const int brand = addRow(QStringLiteral("INSERT INTO brands (name) VALUES ('Acme')"));
    for (const QString& model : models) {
        // The loop stops at the first model that is refused, leaving the brand and any earlier
        // models in the database. Callers check for an id above 0 before they open a form, so a
        // half-built brand fails there.
        if (DatabaseManager::instance().addBrandModel(brand, model, QString()) <= 0)
            return 0;
    }
    return brand;
}

// Most tests call this before building the page, but the mode may also change while a page exists:
// medicineRowUpdatesAndGeneralWritesNone goes from Hybrid to General on one page and expects the
// next save to follow.
void setMode(const char* mode)
{
    Pharmacy::setSettingValue(DatabaseManager::instance().database(), QStringLiteral("business_mode"),
                              QLatin1String(mode));
}

// Answers the serial prompt with these serials, one per row (rows added as needed).
std::function<int(QDialog*)> typeSerials(const QStringList& serials)
{
    // The serials are captured by copy, because the returned function runs later, when the prompt
    // opens, and the caller's temporary list is gone by then.
    return [serials](QDialog* prompt) {
        QWidget* input = prompt->findChild<QWidget*>(QStringLiteral("openingSerialInput"));
        QPushButton* addRow = nullptr;
        // The button is found by its caption, and the last one containing "Add" wins. If none
        // matches, the pointer stays null and the loop below does not run. This local hides the
        // addRow function above.
        for (QPushButton* b : input->findChildren<QPushButton*>())
            addRow = b->text().contains(QLatin1String("Add")) ? b : addRow;
        QList<QLineEdit*> rows = input->findChildren<QLineEdit*>();
        // Four serials against a prompt that opened with three rows take one click; three against
        // three take none.
        while (rows.size() < serials.size() && addRow) {
            addRow->click();
            // A click queues the old row widgets for deletion. Until those events are delivered,
            // findChildren would still return the old edits, the count would be too high and text
            // could go into rows about to vanish.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // rows are rebuilt
            // The list must be fetched again after the rebuild, since the earlier pointers may
            // belong to deleted edits.
            rows = input->findChildren<QLineEdit*>();
        }
        // Both bounds matter: spare rows keep what they hold, and a prompt with too few rows is
        // not read past its end.
        for (int i = 0; i < serials.size() && i < rows.size(); ++i)
            rows[i]->setText(serials.at(i));
        // The prompt's own result is returned rather than a fixed Accepted, so a prompt that
        // refuses the serials and stays open still reads as not accepted.
        field<QPushButton>(prompt, "btnSaveSerials")->click();
        return prompt->result();
    };
}

// Answers the batch dialog: batch number and an expiry two years ahead (through the date
// picker, answered next).
void answerBatch(Dialogs::ScriptedHandler& dialogs, const QString& batchNo, QString* heading = nullptr)
{
    // Two answers are queued here in the order the dialogs open: the batch dialog first, then the
    // date picker that its expiry button opens while this first answer is still running. The batch
    // number is copied into the answer; the heading is a plain pointer, so the caller's string
    // must outlive the dialog.
    dialogs.answerDialog([batchNo, heading](QDialog* d) {
        if (heading)
            *heading = d->windowTitle();
        // The text goes in exactly as given, spaces included, so a caller can check what the
        // dialog does with padding.
        field<QLineEdit>(d, "batchNoEdit")->setText(batchNo);
        field<QPushButton>(d, "expiryMonthYearButton")->click();
        // The button is looked up by object name among the dialog's children, and each match is
        // clicked. By now the picker has closed, so the expiry is set before the batch is
        // confirmed.
        for (QPushButton* b : d->findChildren<QPushButton*>(QStringLiteral("btnPrimary")))
            b->click();
        return d->result();
    });
    dialogs.answerDialog([](QDialog* picker) {
        // The date is counted from today, so the batch is unexpired whenever the test runs. Where
        // the date is compared as text, as in openingBatchSummary, a fixed one is used instead.
        field<QCalendarWidget>(picker, "expiryDateCalendar")->setSelectedDate(QDate::currentDate().addYears(2));
        field<QPushButton>(picker, "btnPrimary")->click();
        return picker->result();
    });
}

} // namespace

// A test queues its dialog answers before it opens a form. Opening blocks until the form is
// answered, so answers may capture the test's locals by reference, and a dialog opened by a click
// inside an answer takes the next one in the queue. Answers store what they see in locals, and the
// checks come after the form closes: QVERIFY and QCOMPARE leave with a bare return, which does not
// fit a lambda returning int.
class TstProductOpening : public QObject
{
    Q_OBJECT

    Session m_session;
    // Id of the unit that init() inserts anew for each test, for products that are created through
    // DatabaseManager instead of the form.
    int m_unit = 0;

private slots:
    void initTestCase()
    {
        // The session must be open first, because the pharmacy service and the table below work on
        // its database. A failure here stops the whole run, as QtTest skips the tests when
        // initTestCase fails.
        QVERIFY(m_session.open());
        QString err;
        QVERIFY2(Pharmacy::PharmacyService::instance().initialize(&err), qPrintable(err));
        // Manufacturing keeps its recipes in this table; its page is not built yet.
        QVERIFY(exec(QStringLiteral("CREATE TABLE IF NOT EXISTS mfg_recipes (id INTEGER PRIMARY KEY, recipe_code TEXT "
                                    "UNIQUE, recipe_name TEXT, status TEXT DEFAULT 'Active', batch_size REAL DEFAULT 1)")));
    }
    // QtTest calls this before each test function and each data row, so rows of one test do not
    // see each other's products either.
    void init()
    {
        resetAsAdmin(m_session);
        // These tables are emptied by hand on top of the general reset. Several tests read
        // medicine_details without a WHERE clause and need it to hold only their own row.
        for (const char* table : {"medicine_details", "medicine_batches", "batch_warehouse_stock",
                                  "medicine_batch_movements", "medicine_generics", "rst_menu_recipe", "mfg_recipes"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        // failedMedicineRowIsReported drops its trigger itself while its form is open. This covers
        // a run that ends before that point, where the trigger would block the medicine rows of
        // later tests.
        exec(QStringLiteral("DROP TRIGGER IF EXISTS block_medicine_rows"));
        // General is the starting mode, so a test that needs another must set it itself, and no
        // mode carries over from the test before.
        setMode("General");
        m_unit = addRow(QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Piece','pc')"));
    }

    // Another screen's "+ product" runs the page's form with no product list built: add,
    // then edit, the product saved each time.
    void theFormAloneAddsAndEdits()
    {
        // The host is a bare widget and no ItemWidget is created, so a product list found during
        // this test could only have been built by the dialog code.
        QWidget host;
        Dialogs::ScriptedHandler dialogs;
        // Starts at -1 so that an answer that never ran cannot pass for a count of 0 list pages.
        int listPages = -1;
        // Counts through the application's whole widget list, not the form's children, so a list
        // page built without a parent or hidden is found too. It has to run while the form is
        // open, before any helper page would be destroyed.
        auto countListPages = [&listPages] {
            listPages = 0;
            for (QWidget* w : QApplication::allWidgets())
                listPages += w->objectName() == QLatin1String("itemListPage") ? 1 : 0;
        };
        dialogs.answerDialog([&](QDialog* form) {
            countListPages();
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Kettle"));
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        QVERIFY(ProductDialog::add(&host));
        QCOMPARE(listPages, 0);
        const int id = scalar(QStringLiteral("SELECT id FROM items WHERE name='Kettle'")).toInt();
        QVERIFY(id > 0);
        QString shownName;
        // The name is read before it is overwritten, which proves that the form loaded the stored
        // product rather than starting empty.
        dialogs.answerDialog([&](QDialog* form) {
            countListPages();
            shownName = field<QLineEdit>(form, "editName")->text();
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Steel Kettle"));
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        // The edit must change the row with the id found above; reading the name by that same id
        // afterwards would not show the new text if a second product had been added.
        QVERIFY(ProductDialog::edit(&host, id));
        QCOMPARE(shownName, QStringLiteral("Kettle"));
        QCOMPARE(listPages, 0);
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {id}).toString(), QStringLiteral("Steel Kettle"));
        dialogs.answerDialog(QDialog::Rejected);
        QVERIFY(!ProductDialog::add(&host)); // cancelled: nothing saved
    }

    // Opening quantity 3 of a serial-tracked product: the prompt asks for 3 serials at save
    // and the product gets them "In Stock".
    void openingSerialsAreStored()
    {
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        // Only the form is answered here. The serial prompt opens inside the click on btnSave, so
        // its answer is queued second and the click returns only when the prompt is done.
        dialogs.answerDialog([&](QDialog* form) {
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Phone"));
            // The box is ticked before the quantity is set. Setting the value from code does not
            // emit editingFinished, so the prompt comes at save and not earlier.
            field<QCheckBox>(form, "chkSerial")->setChecked(true);
            field<QDoubleSpinBox>(form, "spinOpening")->setValue(3);
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        dialogs.answerDialog(typeSerials({QStringLiteral("IMEI-1"), QStringLiteral("IMEI-2"), QStringLiteral("IMEI-3")}));
        QVERIFY(page.openAddProductDialog());
        const int id = scalar(QStringLiteral("SELECT id FROM items WHERE name='Phone'")).toInt();
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE item_id=? AND status='In Stock'"), {id}),
                 3);
        // The success message carries the number of stored serials, and only its ending is
        // compared, so the rest of the wording may change.
        QVERIFY(dialogs.requests(Kind::Information).last().text.endsWith(QStringLiteral(" (3 serials)")));
    }

    // Cancelling the prompt at save refuses with the count and stores nothing; two serials
    // equal but for letter case are refused inside the prompt.
    void serialPromptRefusals()
    {
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        // The first save opens the prompt, which is cancelled, and the count warning follows. The
        // second save opens it again, the duplicate warning appears inside it, and cancelling
        // brings the count warning once more. That makes three warnings, while the form stays open
        // throughout and ends as not accepted.
        dialogs.answerDialog([&](QDialog* form) {
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Phone"));
            field<QCheckBox>(form, "chkSerial")->setChecked(true);
            field<QDoubleSpinBox>(form, "spinOpening")->setValue(2);
            field<QPushButton>(form, "btnSave")->click(); // prompt cancelled
            field<QPushButton>(form, "btnSave")->click(); // duplicate, then cancelled
            return form->result();
        });
        dialogs.answerDialog(int(QDialog::Rejected));
        dialogs.answerButton(QMessageBox::Ok); // the count
        // The result of typeSerials is dropped on purpose: its save click is refused by the
        // duplicate check, and the prompt is then cancelled by returning Rejected.
        dialogs.answerDialog([](QDialog* prompt) {
            typeSerials({QStringLiteral("ab-1"), QStringLiteral("AB-1")})(prompt);
            return int(QDialog::Rejected);
        });
        dialogs.answerButton(QMessageBox::Ok); // the duplicate
        QVERIFY(!page.openAddProductDialog());
        const QList<Dialogs::Request> warnings = dialogs.requests(Kind::Warning);
        QCOMPARE(warnings.size(), 3);
        // The 2 is the opening quantity typed in the form, not the number of serials entered.
        QCOMPARE(warnings.at(0).text, QStringLiteral("Please enter 2 serial / IMEI number(s) for the opening stock."));
        // The message names the second of the two entries in its typed spelling, so the check
        // compares without regard to case but reports the text unchanged.
        QCOMPARE(warnings.at(1).text, QStringLiteral("Duplicate serial: AB-1"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items")), 0);
    }

    // Leaving the quantity field asks for the serials: 3 rows for 3, a fourth row added makes
    // the quantity 4; lowering it to 2 asks again with the first 2 filled in; a cancelled
    // prompt leaves the typed quantity and the serials as they were.
    void quantityFollowsTheSerials()
    {
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        double afterFour = 0;
        double afterCancel = 0;
        bool startedUnticked = false;
        int decimalsOn = -1;
        int decimalsOff = -1;
        bool unitLocked = false;
        QStringList prefilled;
        int rowsAsked = 0;
        // The quantity runs 3, 4, 2, 5. Three is typed and four serials come back, so the field
        // becomes 4. Two is typed and the prompt is saved with A and B. Five is typed and the
        // prompt is cancelled, so 5 stays. editingFinished is emitted by hand because setValue
        // does not send it, and each emit blocks until its prompt is answered.
        dialogs.answerDialog([&](QDialog* form) {
            auto* qty = field<QDoubleSpinBox>(form, "spinOpening");
            auto* serial = field<QCheckBox>(form, "chkSerial");
            startedUnticked = !serial->isChecked();
            serial->setChecked(true);
            // Tracked units are whole pieces, so ticking the box takes the decimals from the
            // quantity; unticking it further down brings back 2.
            decimalsOn = qty->decimals();
            unitLocked = !field<QComboBox>(form, "comboOpeningUnit")->isEnabled();
            qty->setValue(3);
            emit qty->editingFinished();
            afterFour = qty->value();
            qty->setValue(2);
            emit qty->editingFinished();
            qty->setValue(5);
            emit qty->editingFinished(); // cancelled
            afterCancel = qty->value();
            // Unticking comes last, after the prompts have run, so that it cannot disturb the
            // quantities recorded above.
            serial->setChecked(false);
            decimalsOff = qty->decimals();
            return int(QDialog::Rejected);
        });
        // The rows are counted before typeSerials adds one, so this records the 3 the prompt
        // opened with and not the 4 it ends with.
        dialogs.answerDialog([&](QDialog* prompt) {
            rowsAsked = int(prompt->findChild<QWidget*>(QStringLiteral("openingSerialInput"))
                                ->findChildren<QLineEdit*>()
                                .size());
            return typeSerials({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")})(prompt);
        });
        // The serials are saved as they were offered. C and D are gone because the quantity fell
        // to 2, which keeps the first entries and drops those at the end.
        dialogs.answerDialog([&](QDialog* prompt) {
            for (QLineEdit* e : prompt->findChildren<QLineEdit*>())
                prefilled << e->text();
            field<QPushButton>(prompt, "btnSaveSerials")->click();
            return prompt->result();
        });
        dialogs.answerDialog(int(QDialog::Rejected));
        QVERIFY(!page.openAddProductDialog());
        QVERIFY(startedUnticked); // a new product is untracked until the owner ticks it
        QCOMPARE(decimalsOn, 0);
        QVERIFY(unitLocked);
        QCOMPARE(rowsAsked, 3);
        QCOMPARE(afterFour, 4.0);
        QCOMPARE(prefilled, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(afterCancel, 5.0);
        QCOMPARE(decimalsOff, 2);
    }

    // A product saved while its category's tab is on screen shows in that category's
    // products at once.
    void savedProductShowsInItsCategoryTab()
    {
        // The category has to exist before the page and form are built, because both the tab and
        // the combo read it from the database.
        const int category = addRow(QStringLiteral("INSERT INTO categories (name) VALUES ('Phones')"));
        ItemWidget page;
        // The page must really be shown: isVisible() below is true only when the widget's parents
        // are visible as well.
        page.show();
        // The categories tab (built as it is first opened).
        page.findChild<QTabWidget*>(QStringLiteral("productTabs"))->setCurrentIndex(2);
        MasterDataPage* categories = nullptr;
        // The page can hold more than one MasterDataPage, so the right one is picked by the table
        // it edits and not by its position.
        for (MasterDataPage* master : page.findChildren<MasterDataPage*>()) {
            if (master->tableName() == QLatin1String("categories"))
                categories = master;
        }
        QVERIFY(categories);
        auto* related = categories->findChild<QTableWidget*>(QStringLiteral("relatedProductsTable"));
        // Makes sure the list is on screen before the save. A hidden list might be filled when it
        // is next opened, which would not show that it updates at once.
        QVERIFY(related && related->isVisible());
        // The list is empty before the save, so the one row found afterwards can only come from
        // the new product.
        QCOMPARE(related->rowCount(), 0);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* form) {
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Phone"));
            auto* combo = field<QComboBox>(form, "comboCategory");
            combo->setCurrentIndex(combo->findData(category));
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        QVERIFY(page.openAddProductDialog());
        // The table is read through the pointer taken before the save, with no tab change or
        // reload in between.
        QCOMPARE(related->rowCount(), 1);
        QCOMPARE(related->item(0, 0)->text(), QStringLiteral("Phone"));
    }

    // Leaving the opening quantity to untick serial tracking asks for no serials.
    void untickingSerialsAsksForNone()
    {
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        bool active = false;
        bool unticked = false;
        dialogs.answerDialog([&](QDialog* form) {
            // Keyboard focus moves only in an active window, so the form has to be shown and
            // activated before the focus steps below mean anything.
            form->show();
            form->activateWindow();
            // Kept in a variable and checked after the form closes. If the window never became
            // active, the test fails on that rather than passing without any focus change.
            active = QTest::qWaitForWindowActive(form);
            auto* qty = field<QDoubleSpinBox>(form, "spinOpening");
            auto* serial = field<QCheckBox>(form, "chkSerial");
            serial->setChecked(true);
            // The quantity field needs the focus first, because a spin box sends editingFinished
            // when it loses the focus, and that is the signal that normally opens the serial
            // prompt. Here it arrives while the box is still ticked.
            qty->setFocus();
            qty->setValue(10);
            // A click gives the box the focus before it toggles.
            serial->setFocus(Qt::MouseFocusReason);
            // click() toggles the box but does not move the focus, which is why the focus was
            // moved separately just before, as a mouse would do.
            serial->click();
            // The quantity must also survive: the 10 typed before unticking is still there
            // afterwards.
            unticked = !serial->isChecked() && qty->value() == 10;
            return int(QDialog::Rejected);
        });
        QVERIFY(!page.openAddProductDialog());
        QVERIFY(active);
        QVERIFY(unticked);
        QCOMPARE(dialogs.count(Kind::Exec), 1); // the form only, no serial entry
    }

    // The opening card: shown when adding, hidden for a service, and shown for an edit only
    // in a pharmacy (where its quantity is stock to add).
    void openingCardVisibility_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("service");
        QTest::addColumn<bool>("shown");
        QTest::newRow("general add") << "General" << false << false << true;
        QTest::newRow("general add, service") << "General" << false << true << false;
        QTest::newRow("general edit") << "General" << true << false << false;
        // Hybrid also keeps medicine details, yet it hides the card on an edit. This row keeps the
        // two modes from being treated alike.
        QTest::newRow("hybrid edit") << "Hybrid" << true << false << false;
        QTest::newRow("pharmacy edit") << "Pharmacy" << true << false << true;
    }
    void openingCardVisibility()
    {
        QFETCH(QString, mode);
        QFETCH(bool, edit);
        QFETCH(bool, service);
        QFETCH(bool, shown);
        // The temporary byte array lives until the end of this statement, which is long enough
        // because setMode uses the pointer only during the call. Storing the pointer for later use
        // would leave it dangling.
        setMode(mode.toLatin1().constData());
        int id = 0;
        if (edit) {
            QVariantMap p = product(QStringLiteral("Item"), QStringLiteral("I-1"));
            p.insert(QStringLiteral("unit_id"), m_unit);
            id = DatabaseManager::instance().addItem(p);
            QVERIFY(id > 0);
        }
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        // Starts as the opposite of what is expected, so the comparison fails if the form was
        // never answered.
        bool visible = !shown;
        dialogs.answerDialog([&](QDialog* form) {
            // The second entry of the type combo is the service type. It is chosen before the card
            // is looked at, as the card reacts to the type.
            if (service)
                field<QComboBox>(form, "comboType")->setCurrentIndex(1);
            // isVisibleTo asks whether the card would show if the form did. Plain isVisible()
            // would be false whenever the form itself is not on screen.
            visible = field<QWidget>(form, "openingCard")->isVisibleTo(form);
            return int(QDialog::Rejected);
        });
        if (edit)
            QVERIFY(!page.openEditProductDialog(id));
        else
            QVERIFY(!page.openAddProductDialog());
        QCOMPARE(visible, shown);
    }

    // The picker: "Select All" checks only what the search shows, a checked model hidden by
    // the search stays attached, and a model kept across pickings keeps its stock and prices
    // while a new one starts at 0 with the form's prices.
    void modelPicker()
    {
        // Gamma is never picked. It is there to show that "Select All" under a search does not
        // take in the whole brand.
        const int brand = acmeWithModels({"Alpha", "Beta", "Gamma"});
        QVERIFY(brand > 0);
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        // The clicks below open four dialogs in turn: picker, stock table, picker, and the stock
        // table at save. The four answers that follow are queued in that order, so moving a click
        // means moving its answer.
        dialogs.answerDialog([&](QDialog* form) {
            auto* brands = field<QComboBox>(form, "comboBrand");
            brands->setCurrentIndex(brands->findData(brand));
            // The form's sale price is 50 when Alpha is picked and 60 when Beta is. Alpha is set
            // to 70 in the table in between, so the three numbers tell a kept price from one taken
            // from the form.
            field<QDoubleSpinBox>(form, "spinSale")->setValue(50);
            field<QPushButton>(form, "btnPickModels")->click(); // Alpha only
            field<QPushButton>(form, "btnModelPrices")->click(); // Alpha: stock 2, sale 70
            field<QDoubleSpinBox>(form, "spinSale")->setValue(60);
            field<QPushButton>(form, "btnPickModels")->click(); // search "et": Beta; Alpha stays
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Cover"));
            field<QPushButton>(form, "btnSave")->click(); // the table once more: unchanged
            return form->result();
        });
        auto ok = [](QDialog* d) { d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); };
        dialogs.answerDialog([&](QDialog* picker) {
            field<QLineEdit>(picker, "modelPickerSearch")->setText(QStringLiteral("alp"));
            field<QPushButton>(picker, "modelPickerAll")->click();
            ok(picker);
            return picker->result();
        });
        // Column 1 holds the stock and column 3 the sale price. The cells contain a widget around
        // the spin box, so the box is looked up inside the cell.
        dialogs.answerDialog([&](QDialog* table) {
            auto* t = field<QTableWidget>(table, "modelStockTable");
            t->cellWidget(0, 1)->findChild<QDoubleSpinBox*>()->setValue(2);
            t->cellWidget(0, 3)->findChild<QDoubleSpinBox*>()->setValue(70);
            ok(table);
            return table->result();
        });
        // "ET" in capitals matches only Beta, so the search ignores case. Alpha is hidden while
        // "Select All" is clicked and must still be attached after OK.
        dialogs.answerDialog([&](QDialog* picker) {
            field<QLineEdit>(picker, "modelPickerSearch")->setText(QStringLiteral("ET"));
            field<QPushButton>(picker, "modelPickerAll")->click();
            ok(picker);
            return picker->result();
        });
        // The table shown at save is accepted untouched, so what is stored is what the form
        // carried over from the earlier steps.
        dialogs.answerDialog([&](QDialog* table) {
            ok(table);
            return table->result();
        });
        QVERIFY(page.openAddProductDialog());
        const int id = scalar(QStringLiteral("SELECT id FROM items WHERE name='Cover'")).toInt();
        QVERIFY(id > 0);
        QCOMPARE(scalar(QStringLiteral("SELECT model FROM items WHERE id=?"), {id}).toString(), QStringLiteral("Alpha, Beta"));
        // Stock and price are joined into one text so that a single comparison covers both. SQLite
        // writes real numbers with a decimal part, hence 2.0/70.0 and not 2/70.
        QCOMPARE(scalar(QStringLiteral("SELECT im.stock || '/' || im.sale_price FROM item_models im JOIN brand_models bm "
                                       "ON bm.id=im.model_id WHERE im.item_id=? AND bm.name='Alpha'"),
                        {id})
                     .toString(),
                 QStringLiteral("2.0/70.0"));
        QCOMPARE(scalar(QStringLiteral("SELECT im.stock || '/' || im.sale_price FROM item_models im JOIN brand_models bm "
                                       "ON bm.id=im.model_id WHERE im.item_id=? AND bm.name='Beta'"),
                        {id})
                     .toString(),
                 QStringLiteral("0.0/60.0"));
        // The product's stock is the sum over its models, 2 for Alpha and 0 for Beta. The opening
        // quantity field was not touched in this test.
        QCOMPARE(scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=?"), {id}).toDouble(), 2.0);
    }

    // Models with stock 3 and 4 make the opening stock 7; with 5 serials entered for an
    // opening field of 5 the data layer refuses the add and nothing is stored.
    void modelStocksMakeTheOpening_data()
    {
        QTest::addColumn<bool>("serials");
        QTest::newRow("no serials") << false;
        QTest::newRow("five serials") << true;
    }
    void modelStocksMakeTheOpening()
    {
        QFETCH(bool, serials);
        // The serial setting is switched along with the data row, so the first row runs with
        // tracking off and the second with it on.
        const int brand = acmeWithModels({"A1", "A2"}, serials);
        QVERIFY(brand > 0);
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString chipButton;
        dialogs.answerDialog([&](QDialog* form) {
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Charger"));
            auto* brands = field<QComboBox>(form, "comboBrand");
            brands->setCurrentIndex(brands->findData(brand));
            field<QPushButton>(form, "btnPickModels")->click();
            chipButton = field<QPushButton>(form, "btnPickModels")->text();
            field<QCheckBox>(form, "chkSerial")->setChecked(serials);
            // The field holds 5 or 1 on purpose: neither is 7, so a stock of 7 can only come from
            // the models. With serials it is 5 to match the five that are typed, so the prompt
            // itself accepts them.
            field<QDoubleSpinBox>(form, "spinOpening")->setValue(serials ? 5 : 1);
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        dialogs.answerDialog([](QDialog* picker) {
            field<QPushButton>(picker, "modelPickerAll")->click();
            picker->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            return picker->result();
        });
        // At save the serial prompt opens before the model table, so its answer has to be queued
        // ahead of the table's. Without tracking no prompt opens, and an extra answer would be
        // taken by the table instead.
        if (serials)
            dialogs.answerDialog(typeSerials({QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3"),
                                              QStringLiteral("S4"), QStringLiteral("S5")}));
        // Rows 0 and 1 are A1 and A2, which get 3 and 4.
        dialogs.answerDialog([](QDialog* table) {
            auto* t = field<QTableWidget>(table, "modelStockTable");
            t->cellWidget(0, 1)->findChild<QDoubleSpinBox*>()->setValue(3);
            t->cellWidget(1, 1)->findChild<QDoubleSpinBox*>()->setValue(4);
            table->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            return table->result();
        });
        const bool saved = page.openAddProductDialog();
        QCOMPARE(chipButton, QStringLiteral("2 model(s) selected  \u25BE"));
        // Five serials pass the prompt, but the models then raise the opening to 3 + 4 = 7, so the
        // mismatch is only found when the product is written. Three empty tables show that the
        // refused add left no part behind: no product, no model rows, no serials.
        if (serials) {
            QVERIFY(!saved);
            QCOMPARE(dialogs.requests(Kind::Warning).last().text, QStringLiteral("Serial count must be 7."));
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items")), 0);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_models")), 0);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials")), 0);
            return;
        }
        QVERIFY(saved);
        const int id = scalar(QStringLiteral("SELECT id FROM items WHERE name='Charger'")).toInt();
        QCOMPARE(scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=?"), {id}).toDouble(), 7.0);
        QCOMPARE(scalar(QStringLiteral("SELECT model FROM items WHERE id=?"), {id}).toString(), QStringLiteral("A1, A2"));
        QCOMPARE(scalar(QStringLiteral("SELECT SUM(stock) FROM item_models WHERE item_id=?"), {id}).toDouble(), 7.0);
    }

    // In a pharmacy "Add Medicine" asks for the opening batch through the batch dialog,
    // writes the medicine details and turns the opening stock into that batch.
    void addMedicineWithBatch()
    {
        // The mode must be set before the form opens, since it decides the title, the item type
        // and whether a batch is asked for.
        setMode("Pharmacy");
        const int generic = addRow(QStringLiteral("INSERT INTO medicine_generics (uuid, name, is_active) "
                                                  "VALUES (?, 'Paracetamol', 1)"),
                                   {Pharmacy::newUuid()});
        QVERIFY(generic > 0);
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString title;
        dialogs.answerDialog([&](QDialog* form) {
            title = form->windowTitle();
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Napa 500"));
            auto* generics = field<QComboBox>(form, "comboGeneric");
            generics->setCurrentIndex(generics->findData(generic));
            field<QLineEdit>(form, "editStrength")->setText(QStringLiteral("500 mg"));
            field<QDoubleSpinBox>(form, "spinMrp")->setValue(12.5);
            // Only the controlled flag is ticked, so a mix-up between the three flags would show
            // in the text compared below.
            field<QCheckBox>(form, "chkControlled")->setChecked(true);
            field<QDoubleSpinBox>(form, "spinPurchase")->setValue(8);
            field<QDoubleSpinBox>(form, "spinSale")->setValue(12);
            field<QDoubleSpinBox>(form, "spinOpening")->setValue(10);
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        QString heading;
        // The batch number is typed with spaces around it and is expected in the table without
        // them.
        answerBatch(dialogs, QStringLiteral("  BN-1  "), &heading);
        QVERIFY(page.openAddProductDialog());
        QCOMPARE(title, QStringLiteral("Add Medicine"));
        QCOMPARE(heading, QStringLiteral("Opening Stock \u2014 Batch Details"));
        const int id = scalar(QStringLiteral("SELECT id FROM items WHERE name='Napa 500'")).toInt();
        QVERIFY(id > 0);
        QCOMPARE(scalar(QStringLiteral("SELECT item_type FROM items WHERE id=?"), {id}).toString(), QStringLiteral("Medicine"));
        // The last entry joins the three flags in the order prescription, antibiotic, controlled.
        // With only the last one ticked it reads 001, and it is compared as text because a number
        // would lose the leading zeros.
        const QVariantList md = {scalar(QStringLiteral("SELECT generic_id FROM medicine_details WHERE item_id=?"), {id}),
                                 scalar(QStringLiteral("SELECT strength FROM medicine_details WHERE item_id=?"), {id}),
                                 scalar(QStringLiteral("SELECT mrp FROM medicine_details WHERE item_id=?"), {id}),
                                 scalar(QStringLiteral("SELECT prescription_required || is_antibiotic || is_controlled "
                                                       "FROM medicine_details WHERE item_id=?"),
                                        {id})};
        QCOMPARE(md.at(0).toInt(), generic);
        QCOMPARE(md.at(1).toString(), QStringLiteral("500 mg"));
        QCOMPARE(md.at(2).toDouble(), 12.5);
        QCOMPARE(md.at(3).toString(), QStringLiteral("001"));
        // 36 characters is a UUID with its hyphens and without braces.
        QCOMPARE(scalar(QStringLiteral("SELECT length(uuid) FROM medicine_details WHERE item_id=?"), {id}).toInt(), 36);
        QCOMPARE(scalar(QStringLiteral("SELECT batch_no FROM medicine_batches WHERE item_id=?"), {id}).toString(),
                 QStringLiteral("BN-1"));
        // The whole opening quantity of 10 lands in the batch, so nothing stays outside it.
        QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock s JOIN medicine_batches b ON "
                                       "b.id=s.batch_id WHERE b.item_id=?"),
                        {id})
                     .toDouble(),
                 10.0);
    }

    // The batch row of a medicine's opening stock: the summary once entered, and 0.5 (no
    // whole unit) forgets the batch while the row still shows.
    void openingBatchSummary()
    {
        setMode("Pharmacy");
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString entered;
        QString forgotten;
        double mrpOffered = 0;
        // Leaving the field with 10 opens the batch dialog, and the summary is read once it is
        // saved. Leaving it with 0.5 asks nothing, since a batch needs at least one whole unit,
        // and the label goes back to its "not entered" text.
        dialogs.answerDialog([&](QDialog* form) {
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Napa"));
            field<QDoubleSpinBox>(form, "spinMrp")->setValue(2.5);
            auto* qty = field<QDoubleSpinBox>(form, "spinOpening");
            qty->setValue(10);
            emit qty->editingFinished();
            entered = field<QLabel>(form, "lblOpeningBatch")->text();
            qty->setValue(0.5);
            emit qty->editingFinished();
            forgotten = field<QLabel>(form, "lblOpeningBatch")->text();
            return int(QDialog::Rejected);
        });
        dialogs.answerDialog([&](QDialog* d) {
            // The batch dialog should offer the MRP from the form, which was set before the
            // quantity for this reason.
            mrpOffered = field<QDoubleSpinBox>(d, "mrpSpin")->value();
            // The angle brackets are deliberate. The label shows rich text, so the number has to
            // be escaped there as B&lt;1&gt; or the brackets would be read as a tag.
            field<QLineEdit>(d, "batchNoEdit")->setText(QStringLiteral("B<1>"));
            field<QPushButton>(d, "expiryMonthYearButton")->click();
            for (QPushButton* b : d->findChildren<QPushButton*>(QStringLiteral("btnPrimary")))
                b->click();
            return d->result();
        });
        dialogs.answerDialog([](QDialog* picker) {
            field<QCalendarWidget>(picker, "expiryDateCalendar")->setSelectedDate(QDate(2031, 3, 1));
            field<QPushButton>(picker, "btnPrimary")->click();
            return picker->result();
        });
        QVERIFY(!page.openAddProductDialog());
        QCOMPARE(mrpOffered, 2.5);
        // No manufacturing date was entered, so a dash stands in its place, and the MRP of 2.5 is
        // shown with two decimals.
        QCOMPARE(entered, QStringLiteral("<span style='color:#166534; font-size:12px;'><b>Batch:</b> B&lt;1&gt; &nbsp; "
                                         "<b>Mfg:</b> \u2014 &nbsp; <b>Exp:</b> 2031-03-01 &nbsp; <b>MRP:</b> 2.50</span>"));
        QCOMPARE(forgotten, QStringLiteral("<span style='color:#92400e;'><b>Batch details not entered</b></span>"));
    }

    // Model chips and the model stock table of an edited product: the chip area's height,
    // removing one chip, and the stock total checked against the product's stock.
    void modelChipsAndStockLimit()
    {
        const int brand = acmeWithModels({"M1", "M2", "M3"});
        QVERIFY(brand > 0);
        DatabaseManager& db = DatabaseManager::instance();
        QVariantMap p = product(QStringLiteral("Case"), QStringLiteral("CASE-1"));
        p.insert(QStringLiteral("brand_id"), brand);
        p.insert(QStringLiteral("unit_id"), m_unit);
        // This stock of 10 is the limit that the model stocks are checked against when the product
        // is edited.
        p.insert(QStringLiteral("opening_qty"), 10);
        const int id = db.addItem(p);
        QVERIFY(id > 0);
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        QList<int> heights;
        QString tableTotal;
        int tableHeight = 0;
        dialogs.answerDialog([&](QDialog* form) {
            auto* scroll = form->findChild<QWidget*>(QStringLiteral("modelChipScroll"));
            // A hidden chip area is recorded as 0, so the list compared at the end covers both
            // visibility and height: hidden with no models, 72 for three chips, 40 for two.
            heights << (scroll->isVisibleTo(form) ? scroll->maximumHeight() : 0);
            field<QPushButton>(form, "btnPickModels")->click(); // all three
            heights << (scroll->isVisibleTo(form) ? scroll->maximumHeight() : 0);
            // The list is taken after the picker has closed, when the chips exist. Only its first
            // entry is used, because removing a chip may rebuild the others and leave these
            // pointers stale.
            const QList<QAbstractButton*> removers = form->findChildren<QAbstractButton*>(QStringLiteral("modelChipRemove"));
            if (!removers.isEmpty())
                removers.first()->click();
            heights << (scroll->isVisibleTo(form) ? scroll->maximumHeight() : 0);
            // 6 + 4.01 = 10.01 is above the product's 10, so the table is refused with a warning
            // and the next click opens it again. 6 + 4.00005 is above 10 as well, but by so little
            // that it counts as equal.
            field<QPushButton>(form, "btnModelPrices")->click(); // 6 + 4.01: refused
            field<QPushButton>(form, "btnModelPrices")->click(); // 6 + 4.00005: taken
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        dialogs.answerDialog([](QDialog* picker) {
            field<QPushButton>(picker, "modelPickerAll")->click();
            picker->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            return picker->result();
        });
        // The two stocks are copied into the returned answer, since they are parameters that no
        // longer exist when the dialog opens. The total and height are written through references,
        // so the second table overwrites what the first one recorded.
        auto stocks = [&](double a, double b) {
            return [&, a, b](QDialog* table) {
                auto* t = field<QTableWidget>(table, "modelStockTable");
                // A spin box rounds its value to its decimals. With two decimals 4.00005 would
                // become 4.00, and the small excess would never reach the check.
                t->cellWidget(0, 1)->findChild<QDoubleSpinBox*>()->setDecimals(5);
                t->cellWidget(0, 1)->findChild<QDoubleSpinBox*>()->setValue(a);
                t->cellWidget(1, 1)->findChild<QDoubleSpinBox*>()->setDecimals(5);
                t->cellWidget(1, 1)->findChild<QDoubleSpinBox*>()->setValue(b);
                tableTotal = field<QLabel>(table, "modelStockTotal")->text();
                tableHeight = table->height();
                table->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                return table->result();
            };
        };
        dialogs.answerDialog(stocks(6, 4.01));
        // Closes the warning for 10.01. It sits between the two table answers because the warning
        // appears while the first one is clicking OK.
        dialogs.answerButton(QMessageBox::Ok);
        dialogs.answerDialog(stocks(6, 4.00005));
        QVERIFY(page.openEditProductDialog(id));
        QCOMPARE(heights, (QList<int>{0, 72, 40}));
        // The height grows with the rows: 46 for each of the two models plus 150 for the rest,
        // which gives 242.
        QCOMPARE(tableHeight, 46 * 2 + 150);
        QCOMPARE(tableTotal, QStringLiteral("Total stock: 10.00"));
        QCOMPARE(dialogs.requests(Kind::Warning).first().text,
                 QStringLiteral("Model stock total (10.01) cannot be more than the product stock (10.00).\nUse Purchase "
                                "or Stock Adjustment to add new stock."));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_models WHERE item_id=?"), {id}), 2);
        // The stored sum keeps the small excess and is not cut to 10. QCOMPARE allows doubles to
        // differ only by a tiny relative amount, so it does tell 10.00005 from 10.
        QCOMPARE(scalar(QStringLiteral("SELECT SUM(stock) FROM item_models WHERE item_id=?"), {id}).toDouble(), 10.00005);
    }

    // Saving a medicine again updates its row and keeps its identity; outside the pharmacy
    // modes a save writes no medicine row.
    void medicineRowUpdatesAndGeneralWritesNone()
    {
        setMode("Hybrid");
        QVariantMap p = product(QStringLiteral("Ors"), QStringLiteral("ORS-1"), 10);
        p.insert(QStringLiteral("unit_id"), m_unit);
        const int id = DatabaseManager::instance().addItem(p);
        QVERIFY(id > 0);
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        // Builds an answer that fills in the strength and saves. The text is copied because the
        // answer runs after this call has returned.
        auto strength = [](const QString& text) {
            return [text](QDialog* form) {
                field<QLineEdit>(form, "editStrength")->setText(text);
                field<QPushButton>(form, "btnSave")->click();
                return form->result();
            };
        };
        dialogs.answerDialog(strength(QStringLiteral("5 g")));
        QVERIFY(page.openEditProductDialog(id));
        const QString uuid = scalar(QStringLiteral("SELECT uuid FROM medicine_details WHERE item_id=?"), {id}).toString();
        QCOMPARE(uuid.size(), 36);
        // The timestamp is set far back so that a later write shows at once; two saves within the
        // same second would otherwise leave equal times.
        exec(QStringLiteral("UPDATE medicine_details SET updated_at='2000-01-01 00:00:00'"));
        QString loaded;
        // The loaded strength is read first, and then the shared answer is built and called
        // directly on the same form.
        dialogs.answerDialog([&](QDialog* form) {
            loaded = field<QLineEdit>(form, "editStrength")->text();
            return strength(QStringLiteral("10 g"))(form);
        });
        QVERIFY(page.openEditProductDialog(id));
        QCOMPARE(loaded, QStringLiteral("5 g"));
        // The same UUID after the second save means the row was updated in place. Deleting and
        // inserting it again would have given it a new one.
        QCOMPARE(scalar(QStringLiteral("SELECT uuid FROM medicine_details WHERE item_id=?"), {id}).toString(), uuid);
        QCOMPARE(scalar(QStringLiteral("SELECT strength FROM medicine_details WHERE item_id=?"), {id}).toString(),
                 QStringLiteral("10 g"));
        QVERIFY(scalar(QStringLiteral("SELECT updated_at FROM medicine_details")).toString().left(4) != QStringLiteral("2000"));

        // The strength field still exists in General mode and takes 20 g, and the save succeeds.
        // The stored 10 g has to stay, so switching modes does not overwrite medicine data entered
        // earlier.
        setMode("General");
        dialogs.answerDialog(strength(QStringLiteral("20 g")));
        QVERIFY(page.openEditProductDialog(id));
        QCOMPARE(scalar(QStringLiteral("SELECT strength FROM medicine_details WHERE item_id=?"), {id}).toString(),
                 QStringLiteral("10 g"));
    }

    // A medicine edit that adds 5 units turns only those 5 into the new batch; the 4 units
    // held before keep no batch.
    void medicineEditBatchesOnlyTheAddedQuantity()
    {
        setMode("Pharmacy");
        QVariantMap p = product(QStringLiteral("Seclo"), QStringLiteral("SEC-1"), 10);
        p.insert(QStringLiteral("item_type"), QStringLiteral("Medicine"));
        p.insert(QStringLiteral("unit_id"), m_unit);
        // These 4 units are stored directly through the data layer, without the form and its batch
        // dialog, so they start out with no batch.
        p.insert(QStringLiteral("opening_qty"), 4);
        const int id = DatabaseManager::instance().addItem(p);
        QVERIFY(id > 0);
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details (uuid, item_id) VALUES (?, ?)"), {Pharmacy::newUuid(), id}));
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString stockLabel;
        dialogs.answerDialog([&](QDialog* form) {
            // The group keeps "Stock Quantity (Base Unit)" in its object name although its label
            // reads differently on an edit, so the name finds it and the label's text is what is
            // checked.
            stockLabel = form->findChild<QWidget*>(QStringLiteral("formGroup_Stock Quantity (Base Unit)"))
                             ->findChild<QLabel*>(QStringLiteral("formLabel"))
                             ->text();
            // On a pharmacy edit this number is added to the stock and does not replace it: 4 + 5
            // = 9. The batch must receive the 5, not the 9.
            field<QDoubleSpinBox>(form, "spinOpening")->setValue(5);
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        answerBatch(dialogs, QStringLiteral("NEW-5"));
        QVERIFY(page.openEditProductDialog(id));
        QCOMPARE(stockLabel, QStringLiteral("Add Opening Stock (Base Unit)"));
        QCOMPARE(DatabaseManager::instance().getItem(id, false).value(QStringLiteral("stock")).toDouble(), 9.0);
        QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock s JOIN medicine_batches b ON "
                                       "b.id=s.batch_id WHERE b.item_id=? AND b.batch_no='NEW-5'"),
                        {id})
                     .toDouble(),
                 5.0);
        // The 4 older units are still reported as unbatched, so the edit did not sweep them into
        // NEW-5.
        QCOMPARE(Pharmacy::PharmacyService::instance().unbatchedStock().first().value(QStringLiteral("qty")).toDouble(),
                 4.0);
    }

    // Medicine details that cannot be written are reported; the form stays open as the edit
    // of the stored product, and saving again writes them without a second product.
    void failedMedicineRowIsReported()
    {
        setMode("Pharmacy");
        // Makes the insert of medicine details fail while the product itself can still be written.
        // A TEMP trigger belongs to the connection that made it, so this works only because the
        // form saves through the same one.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER block_medicine_rows BEFORE INSERT ON medicine_details "
                                    "BEGIN SELECT RAISE(ABORT, 'medicine rows blocked'); END")));
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString titleAfterFailure;
        int resultAfterFailure = -1;
        // The first save stores the product and fails on its details. The form must then switch to
        // editing that product, which the changed title shows. With the trigger dropped, the
        // second save writes the details to it; a form still in add mode would create a second
        // "Ace".
        dialogs.answerDialog([&](QDialog* form) {
            field<QLineEdit>(form, "editName")->setText(QStringLiteral("Ace"));
            field<QLineEdit>(form, "editStrength")->setText(QStringLiteral("250 mg"));
            field<QPushButton>(form, "btnSave")->click();
            // The form has not been accepted yet, so its result still has the starting value,
            // which equals Rejected.
            resultAfterFailure = form->result();
            titleAfterFailure = form->windowTitle();
            exec(QStringLiteral("DROP TRIGGER IF EXISTS block_medicine_rows"));
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        QVERIFY(page.openAddProductDialog());
        QCOMPARE(resultAfterFailure, int(QDialog::Rejected));
        QCOMPARE(titleAfterFailure, QStringLiteral("Edit Medicine"));
        const Dialogs::Request warning = dialogs.requests(Kind::Warning).first();
        QCOMPARE(warning.title, QStringLiteral("Medicine Details"));
        // The database's own message has to reach the user, so the text given to RAISE is looked
        // for in the warning.
        QVERIFY(warning.text.contains(QStringLiteral("medicine rows blocked")));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE name='Ace'")), 1);
        // No WHERE clause is needed, as init() emptied the table and the first insert was aborted,
        // which leaves the one row of the second save.
        QCOMPARE(scalar(QStringLiteral("SELECT strength FROM medicine_details")).toString(), QStringLiteral("250 mg"));
    }

    // A menu item's recipe is found at the first opening of the form and kept by the save,
    // also when the recipe is no longer active.
    void editKeepsTheRecipe_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("active") << "Active";
        QTest::newRow("inactive") << "Inactive";
    }
    void editKeepsTheRecipe()
    {
        QFETCH(QString, status);
        setMode("Restaurant");
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_recipes (recipe_code, recipe_name, status) VALUES ('R-1', 'Tea', ?)"),
                     {status}));
        QVariantMap p = product(QStringLiteral("Milk tea"), QStringLiteral("TEA-1"), 30);
        p.insert(QStringLiteral("item_type"), QStringLiteral("Menu"));
        p.insert(QStringLiteral("unit_id"), m_unit);
        // The link travels in the product data under recipe_code, and addItem writes it to
        // rst_menu_recipe. That is checked before the form opens, so a later failure points at the
        // edit and not at the setup.
        p.insert(QStringLiteral("recipe_code"), QStringLiteral("R-1"));
        const int id = DatabaseManager::instance().addItem(p);
        QVERIFY(id > 0);
        QCOMPARE(scalar(QStringLiteral("SELECT recipe_code FROM rst_menu_recipe WHERE item_id=?"), {id}).toString(),
                 QStringLiteral("R-1"));
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString shown;
        // The form is saved without touching any field. The recipe has to be selected when the
        // form first opens, because the save writes what the combo holds; an inactive recipe left
        // out of the list would lose its link here.
        dialogs.answerDialog([&](QDialog* form) {
            shown = field<QComboBox>(form, "comboRecipe")->currentData().toString();
            field<QPushButton>(form, "btnSave")->click();
            return form->result();
        });
        QVERIFY(page.openEditProductDialog(id));
        QCOMPARE(shown, QStringLiteral("R-1"));
        QCOMPARE(scalar(QStringLiteral("SELECT recipe_code FROM rst_menu_recipe WHERE item_id=?"), {id}).toString(),
                 QStringLiteral("R-1"));
    }
};

// Supplies the program's entry point for this class. The moc file is included after it because a
// Q_OBJECT class declared in a .cpp file needs its generated code compiled in the same file.
ORVANE_TEST_MAIN(TstProductOpening)
#include "tst_productopening.moc"
