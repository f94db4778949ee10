/*
 * Drives the device page through its own widgets and dialogs and compares what it shows, stores
 * and exports with the database. init() empties the devices before each test and adds customer
 * CUS00001 again, who owns the devices that the tests add. Stored devices a test needs up front go
 * in before the page is built, because the page reads its list while it is constructed. A dialog
 * runs inside the click or trigger that opens it, so its answer is queued on a ScriptedHandler
 * beforehand, and the lambda works on the dialog's fields while it is open.
 */
#include "data/duesfixture.h"
#include "support/heldbackgroundreads.h"
#include "support/statementcounter.h"
#include "support/testmain.h"
#include "ui/languagemanager.h"

#include "data/parties/recordnumbers.h"
#include "pages/registerpagecheck.h"
#include "pages/repairs/devicewidget.h"
#include "pages/stylecount.h"
#include "ui/scripteddialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

using AccountsFixture::dm;
using SqlTest::exec;
using SqlTest::scalar;

// The table is found by its object name, so a rename in the page has to be made here too:
// findChild() returns null for a name that no child carries.
QTableWidget* deviceTable(const DeviceWidget& page)
{
    return page.findChild<QTableWidget*>(QStringLiteral("deviceTable"));
}

// The owner is fixed to CUS00001, whom init() must have added. The return value is the new
// device's id; callers take an empty one as a failed insert, so a test stops there instead of
// running on too few rows.
QString addPhone(const QString& brand, const QString& extra = QString())
{
    QVariantMap d{{QStringLiteral("customer_id"), QStringLiteral("CUS00001")},
                  {QStringLiteral("category"), QStringLiteral("Mobile")},
                  {QStringLiteral("brand"), brand},
                  {QStringLiteral("model"), QStringLiteral("A54")}};
    if (!extra.isEmpty())
        d.insert(QStringLiteral("accessories"), extra);
    return dm().addDevice(d);
}

// Column 9, counted from 0, holds the row's actions, after the nine columns that the export also
// writes (SL to Date). An action is picked by its shown text.
QAction* deviceAction(const DeviceWidget& page, int row, const QString& text)
{
    return RegisterPageCheck::rowAction(deviceTable(page), row, 9, text);
}

// Clicks the real Save button, so the dialog's own checks run. A refused save leaves the dialog's
// result as it was and the dialog usable, which lets dialogChecksInOrder() save twice in one run.
// The result is handed back so that a lambda can return it as its answer.
int saveDevice(QDialog* d)
{
    d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
    return d->result();
}

} // namespace

// Qt Test runs the private slots as tests, apart from the reserved names: initTestCase() and
// cleanupTestCase() run once around the whole set, init() before each test.
class TstDeviceWidget : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the tests, so none of them runs without its database.
    void initTestCase() { QVERIFY(DuesFixture::setUp()); }
    void cleanupTestCase() { DuesFixture::tearDown(); }
    // The devices go before resetDues() and the customer comes after it, or the reset would take
    // her record away as well. The retired numbers are emptied too, since
    // pagesAndNumbersTheDevices() counts on a series that starts afresh.
    void init()
    {
        // Devices name their customers, which the reset removes.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM devices"), QStringLiteral("DELETE FROM retired_record_numbers")}));
        QVERIFY(DuesFixture::resetDues());
        QVERIFY(DuesFixture::addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Karim")));
    }

    // Built in the window, the page's sheet is in place before its widgets are made and its
    // parts (lists, details, cards) are made in their places: none is styled again by a sheet
    // set on the finished page or by a move into it.
    void buildingStylesEachWidgetOnce()
    {
        const StyleCount::Result r = StyleCount::measure([](QWidget* host) { return new DeviceWidget(host); }, 2);
        // Keeps the next check from passing on a nearly empty page: with no widgets made, none
        // would be styled again either.
        QVERIFY(r.widgets > 10);
        QVERIFY2(r.styledAgain == 0, qPrintable(r.describe()));
    }

    // Compares the number of widgets in the table for a full page of 25 rows with the number for a
    // single row. Equal numbers mean that the cells and the row actions are not widgets of their
    // own, so a search does not pay for building them.
    void aSearchBuildsOnlyThePagesCells()
    {
        // Padding to two digits turns i = 7 into "Brand 07", a name that one device has, so the
        // search below must end at one row.
        for (int i = 0; i < 26; ++i)
            QVERIFY(!addPhone(QStringLiteral("Brand %1").arg(i, 2, 10, QLatin1Char('0'))).isEmpty());
        DeviceWidget page;
        QTableWidget* t = deviceTable(page);
        QCOMPARE(t->rowCount(), 25);
        // A widget released with deleteLater() stays a child of the table until its delete event
        // is delivered. Delivering those events before each count keeps leftovers of an earlier
        // fill out of the numbers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qsizetype fullPage = RegisterPageCheck::widgetsIn(t);
        page.findChild<QLineEdit*>(QStringLiteral("deviceSearch"))->setText(QStringLiteral("Brand 07"));
        // The search need not have run when setText() returns, so the row count is polled until it
        // drops from 25 to 1.
        QTRY_COMPARE(t->rowCount(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // No widgets a row: a page of 25 and a page of one hold the same.
        QCOMPARE(RegisterPageCheck::widgetsIn(t), fullPage);
        // Column 4 is the brand and column 3 the category: the row left over is the one searched
        // for, with its own data in the right cells.
        QCOMPARE(t->item(0, 4)->text(), QStringLiteral("Brand 07"));
        QCOMPARE(t->item(0, 3)->text(), QStringLiteral("Mobile"));
        // The actions still have to be there for the remaining row, although no widgets carry
        // them.
        QVERIFY(deviceAction(page, 0, QStringLiteral("Details")));
        QVERIFY(deviceAction(page, 0, QStringLiteral("Delete")));
    }

    // A keystroke shows the search's first page at once; the count of its matches is read
    // on a connection of its own and follows, then serves the search's paging.
    void aSearchCountsItsMatchesApart()
    {
        for (int i = 0; i < 26; ++i)
            QVERIFY(!addPhone(QStringLiteral("Brand %1").arg(i, 2, 10, QLatin1Char('0'))).isEmpty());
        // Does not match "Brand". With 27 devices stored, a total of 26 further down can come from
        // counting the matches but not from counting the table.
        QVERIFY(!addPhone(QStringLiteral("Other")).isEmpty());
        DeviceWidget page;
        HeldBackgroundReads held;
        {
            // A failed check returns from the test at once. The guard releases the held reads on
            // that way out as well as at the normal end of the block.
            const auto release = qScopeGuard([&held] { held.release(); });
            page.findChild<QLineEdit*>(QStringLiteral("deviceSearch"))->setText(QStringLiteral("Brand"));
            QTRY_VERIFY(held.apart());
            QCOMPARE(deviceTable(page)->rowCount(), 25);
            // As long as the count is held, the page knows its 25 rows and that more follow, so
            // the label says "25+". Next is open already, without waiting for the total.
            QCOMPARE(RegisterPageCheck::labelText(page, "deviceCount"), QStringLiteral("1–25 of 25+ devices"));
            QVERIFY(RegisterPageCheck::button(page, QStringLiteral("Next ›"))->isEnabled());
        }
        // With the count let through, the total becomes exact without another keystroke; 26
        // matches at 25 a page make 2 pages.
        QTRY_COMPARE(RegisterPageCheck::labelText(page, "deviceCount"), QStringLiteral("1–25 of 26 devices"));
        QCOMPARE(RegisterPageCheck::labelText(page, "pageInfo"), QStringLiteral("Page 1 of 2"));
        // The page move reads only its page: the count read apart stands.
        StatementCounter statements(dm().database());
        RegisterPageCheck::button(page, QStringLiteral("Next ›"))->click();
        // The counter was made just before the click, so it sees the statements of the page move
        // alone; a COUNT( among them would mean the total was read again.
        QCOMPARE(statements.count(QStringLiteral("COUNT(")), 0);
        // Page 2 starts at 25 + 1 = 26 and holds the one row left.
        QCOMPARE(RegisterPageCheck::labelText(page, "deviceCount"), QStringLiteral("26–26 of 26 devices"));
        // A search whose first page is not full is its own count.
        page.findChild<QLineEdit*>(QStringLiteral("deviceSearch"))->setText(QStringLiteral("Brand 1"));
        // The padded names 10 to 19 contain "Brand 1", which gives 10 rows. That is fewer than 25,
        // so 10 is the total as well. The range starting at 1 also shows that the new search left
        // page 2.
        QTRY_COMPARE(RegisterPageCheck::labelText(page, "deviceCount"), QStringLiteral("1–10 of 10 devices"));
    }

    // Follows the page label, the range and the Next button over a page move, then adds a device
    // while page 2 is open to see its number and the refreshed range.
    void pagesAndNumbersTheDevices()
    {
        for (int i = 0; i < 26; ++i)
            QVERIFY(!addPhone(QStringLiteral("Brand %1").arg(i)).isEmpty());
        DeviceWidget page;
        QCOMPARE(RegisterPageCheck::labelText(page, "pageInfo"), QStringLiteral("Page 1 of 2"));
        QCOMPARE(RegisterPageCheck::labelText(page, "deviceCount"), QStringLiteral("1–25 of 26 devices"));

        // A page move reads only the page; the count stands until the search changes.
        StatementCounter statements(dm().database());
        RegisterPageCheck::button(page, QStringLiteral("Next ›"))->click();
        // The 26 comes from the first load; moving to page 2 must not count the devices again.
        QCOMPARE(statements.count(QStringLiteral("COUNT(")), 0);
        QCOMPARE(RegisterPageCheck::labelText(page, "pageInfo"), QStringLiteral("Page 2 of 2"));
        QCOMPARE(RegisterPageCheck::labelText(page, "deviceCount"), QStringLiteral("26–26 of 26 devices"));
        // Page 2 is the last one, so there is nowhere further to go.
        QVERIFY(!RegisterPageCheck::button(page, QStringLiteral("Next ›"))->isEnabled());

        Dialogs::ScriptedHandler dialogs;
        // Queued before the button is clicked, because the click does not return until the dialog
        // has been answered.
        dialogs.answerDialog([](QDialog* d) {
            auto* customer = d->findChild<QComboBox*>(QStringLiteral("deviceCustomer"));
            // The customer is chosen by the id kept as item data, not by the shown text, so the
            // wording of the entries does not matter here.
            customer->setCurrentIndex(customer->findData(QStringLiteral("CUS00001")));
            d->findChild<QLineEdit*>(QStringLiteral("deviceBrand"))->setText(QStringLiteral("Dell"));
            d->findChild<QLineEdit*>(QStringLiteral("deviceModel"))->setText(QStringLiteral("Latitude"));
            return saveDevice(d);
        });
        RegisterPageCheck::button(page, QStringLiteral("+ New Device"))->click();
        // Built from the series prefix instead of being spelled out. The 26 devices above used the
        // numbers 1 to 26, so the next one is 27, padded to five digits.
        const QString id = RecordNumbers::seriesPrefix(QStringLiteral("DEV")) + QStringLiteral("00027");
        QCOMPARE(dialogs.last().text, QStringLiteral("New device added.\nDevice ID: %1").arg(id));
        // The page reloads after the save and stays on page 2, which now holds two rows, 26 and
        // 27.
        QCOMPARE(RegisterPageCheck::labelText(page, "deviceCount"), QStringLiteral("26–27 of 27 devices"));
    }

    // Saves twice inside one open dialog. The first save breaks two rules, no customer and a blank
    // brand, and the customer is the one reported; with a customer chosen, the brand is next. The
    // dialog is then rejected, so the table must stay empty.
    void dialogChecksInOrder()
    {
        DeviceWidget page;
        Dialogs::ScriptedHandler dialogs;
        QStringList shown;
        dialogs.answerDialog([&](QDialog* d) {
            auto* imei = d->findChild<QLineEdit*>(QStringLiteral("deviceImei"));
            // Leaving early keeps `shown` empty, which fails the comparison after the click.
            // QVERIFY cannot be used here: on failure it returns without a value, while this
            // lambda returns an int.
            if (imei->isEnabled()) // a new device starts as a laptop
                return -1;
            // Two blanks instead of nothing, to show that a brand is trimmed before it is checked.
            d->findChild<QLineEdit*>(QStringLiteral("deviceBrand"))->setText(QStringLiteral("  "));
            saveDevice(d);
            // Read straight after the save, since the next message replaces last().
            shown << dialogs.last().text;
            auto* customer = d->findChild<QComboBox*>(QStringLiteral("deviceCustomer"));
            customer->setCurrentIndex(customer->findData(QStringLiteral("CUS00001")));
            saveDevice(d);
            shown << dialogs.last().text;
            return int(QDialog::Rejected);
        });
        RegisterPageCheck::button(page, QStringLiteral("+ New Device"))->click();
        QCOMPARE(shown, (QStringList{QStringLiteral("Please select a customer."), QStringLiteral("Brand is required.")}));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM devices")).toInt(), 0);
    }

    // What another device or an older version stored is kept by an edit that does not touch it.
    void editKeepsWhatWasEntered()
    {
        // "Charger" has a tick box, "Stylus pen" has none, so the form must carry the second word
        // along as free text to give it back at the save.
        const QString id = dm().addDevice({{QStringLiteral("customer_id"), QStringLiteral("CUS00001")},
                                           {QStringLiteral("category"), QStringLiteral("Tablet")},
                                           {QStringLiteral("brand"), QStringLiteral("Apple")},
                                           {QStringLiteral("model"), QStringLiteral("iPad")},
                                           {QStringLiteral("imei"), QStringLiteral("356789")},
                                           {QStringLiteral("accessories"), QStringLiteral("Charger, Stylus pen")},
                                           {QStringLiteral("password_pattern"), QStringLiteral("4321")}});
        QVERIFY(!id.isEmpty());
        DeviceWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString seenCode;
        dialogs.answerDialog([&](QDialog* d) {
            auto* password = d->findChild<QLineEdit*>(QStringLiteral("devicePassword"));
            // Stays empty unless the field hides its text, so the one comparison below proves both
            // that the code was loaded and that it was masked.
            seenCode = password->echoMode() == QLineEdit::Password ? password->text() : QString();
            // The box must have been ticked from the stored list; a -1 here means the update
            // message below never comes.
            if (!d->findChild<QCheckBox*>(QStringLiteral("accessoryCharger"))->isChecked())
                return -1;
            // The single change made to the device. The checks after the save look at the fields
            // beside it.
            d->findChild<QCheckBox*>(QStringLiteral("accessoryCable"))->setChecked(true);
            return saveDevice(d);
        });
        deviceAction(page, 0, QStringLiteral("Edit"))->trigger();
        QCOMPARE(dialogs.last().text, QStringLiteral("Device updated."));
        QCOMPARE(seenCode, QStringLiteral("4321"));
        const QVariantMap stored = dm().getDevice(id);
        QCOMPARE(stored.value(QStringLiteral("category")).toString(), QStringLiteral("Tablet"));
        QCOMPARE(stored.value(QStringLiteral("imei")).toString(), QStringLiteral("356789"));
        // The ticked boxes come first and the free text last, so Cable lands between the two
        // stored words instead of at the end.
        QCOMPARE(stored.value(QStringLiteral("accessories")).toString(), QStringLiteral("Charger, Cable, Stylus pen"));
        QCOMPARE(dm().deviceUnlockCode(id), QStringLiteral("4321"));
        // The column itself must not hold the code as typed, while deviceUnlockCode() above still
        // gives it back.
        QVERIFY(scalar(QStringLiteral("SELECT password_pattern FROM devices")).toString() != QLatin1String("4321"));
    }

    // The accessories are stored as their English words when the boxes show another
    // language (as in Bangla), and read back into an English form ticked; the code field's
    // eye is drawn and shows the code.
    void accessoriesStoredInEnglishWhateverIsShown()
    {
        DeviceWidget page;
        Dialogs::ScriptedHandler dialogs;
        bool eyeDrawn = false;
        bool eyeShows = false;
        dialogs.answerDialog([&](QDialog* d) {
            // Puts Bengali letters before each box's text once the dialog is built. A save that
            // read its words from the boxes' text would store the prefix too.
            for (QCheckBox* box : d->findChildren<QCheckBox*>())
                box->setText(QStringLiteral("বাং·") + box->text());
            auto* customer = d->findChild<QComboBox*>(QStringLiteral("deviceCustomer"));
            customer->setCurrentIndex(customer->findData(QStringLiteral("CUS00001")));
            d->findChild<QLineEdit*>(QStringLiteral("deviceBrand"))->setText(QStringLiteral("Dell"));
            d->findChild<QLineEdit*>(QStringLiteral("deviceModel"))->setText(QStringLiteral("Latitude"));
            d->findChild<QCheckBox*>(QStringLiteral("accessoryCharger"))->setChecked(true);
            d->findChild<QCheckBox*>(QStringLiteral("accessoryMouse"))->setChecked(true);
            auto* password = d->findChild<QLineEdit*>(QStringLiteral("devicePassword"));
            auto* eye = password->findChild<QAction*>(QStringLiteral("revealCode"));
            // The flags carry the findings out of the lambda, where a check macro could not
            // return. A missing action leaves both false, so it shows up as a failed test and not
            // as a crash.
            eyeDrawn = eye && !eye->icon().isNull();
            if (eye) {
                eye->trigger();
                eyeShows = password->echoMode() == QLineEdit::Normal;
            }
            return saveDevice(d);
        });
        RegisterPageCheck::button(page, QStringLiteral("+ New Device"))->click();
        QVERIFY(eyeDrawn);
        QVERIFY(eyeShows);
        QCOMPARE(scalar(QStringLiteral("SELECT accessories FROM devices")).toString(), QStringLiteral("Charger, Mouse"));

        QStringList ticked;
        // The second run opens the form unchanged, notes which boxes the stored words tick and
        // rejects, so nothing is saved.
        dialogs.answerDialog([&](QDialog* d) {
            for (QCheckBox* box : d->findChildren<QCheckBox*>()) {
                if (box->isChecked())
                    ticked << box->objectName();
            }
            return int(QDialog::Rejected);
        });
        deviceAction(page, 0, QStringLiteral("Edit"))->trigger();
        // Sorted so that the order in which findChildren() meets the boxes does not matter.
        ticked.sort();
        QCOMPARE(ticked, (QStringList{QStringLiteral("accessoryCharger"), QStringLiteral("accessoryMouse")}));
    }

    // A device saved while the job sheet stored the shown words holds them in Bengali: its
    // details read the accessories as their English words, and its form ticks their boxes.
    void accessoriesStoredInBanglaReadAsTheirKeys()
    {
        LanguageManager words;
        // The Bengali words are taken from the application's own translations, so the stored text
        // follows them if a translation changes.
        const QString stored = words.translate(QStringLiteral("bn"), QStringLiteral("Charger")) + QStringLiteral(", ")
            + words.translate(QStringLiteral("bn"), QStringLiteral("Cable")) + QStringLiteral(", Stylus pen");
        // Were there no translation, the stored text would start with the English word and the
        // rest would pass without testing anything.
        QVERIFY(!stored.startsWith(QLatin1String("Charger")));
        QVERIFY(!dm().addDevice({{QStringLiteral("customer_id"), QStringLiteral("CUS00001")},
                                 {QStringLiteral("category"), QStringLiteral("Laptop")},
                                 {QStringLiteral("brand"), QStringLiteral("Dell")},
                                 {QStringLiteral("model"), QStringLiteral("Latitude")},
                                 {QStringLiteral("accessories"), stored}})
                     .isEmpty());
        DeviceWidget page;
        deviceAction(page, 0, QStringLiteral("Details"))->trigger();
        bool shown = false;
        // Looks for the finished list among the page's labels by its text: one label with both
        // words in English and "Stylus pen" kept is enough.
        for (QLabel* label : page.findChildren<QLabel*>())
            shown = shown || label->text() == QLatin1String("Charger, Cable, Stylus pen");
        QVERIFY(shown);

        Dialogs::ScriptedHandler dialogs;
        QStringList ticked;
        QString other;
        dialogs.answerDialog([&](QDialog* d) {
            for (QCheckBox* box : d->findChildren<QCheckBox*>()) {
                if (box->isChecked())
                    ticked << box->objectName();
            }
            // The words that belong to a box must be gone from here, leaving just the one that has
            // none.
            other = d->findChild<QLineEdit*>(QStringLiteral("deviceOtherAccessories"))->text();
            return int(QDialog::Rejected);
        });
        deviceAction(page, 0, QStringLiteral("Edit"))->trigger();
        ticked.sort();
        QCOMPARE(ticked, (QStringList{QStringLiteral("accessoryCable"), QStringLiteral("accessoryCharger")}));
        QCOMPARE(other, QStringLiteral("Stylus pen"));
    }

    // Walks the code through hidden, shown and hidden again. The mask has six dots while "L-shape"
    // has seven characters, so it does not tell the length of the code.
    void detailMasksTheUnlockCode()
    {
        const QString id = dm().addDevice({{QStringLiteral("customer_id"), QStringLiteral("CUS00001")},
                                           {QStringLiteral("category"), QStringLiteral("Smart phone")},
                                           {QStringLiteral("brand"), QStringLiteral("Nokia")},
                                           {QStringLiteral("model"), QStringLiteral("3310")},
                                           {QStringLiteral("password_pattern"), QStringLiteral("L-shape")}});
        DeviceWidget page;
        deviceAction(page, 0, QStringLiteral("Details"))->trigger();
        // Page 1 of the stack is the details; the list is page 0.
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 1);
        QCOMPARE(RegisterPageCheck::labelText(page, "deviceIcon"), QStringLiteral("📱"));
        QCOMPARE(RegisterPageCheck::labelText(page, "deviceUnlockCode"), QStringLiteral("••••••"));
        // The button is found by its caption, which changes from "Show" to "Hide" with the state,
        // so finding it under the new name is a check too.
        RegisterPageCheck::button(page, QStringLiteral("👁 Show"))->click();
        QCOMPARE(RegisterPageCheck::labelText(page, "deviceUnlockCode"), QStringLiteral("L-shape"));
        RegisterPageCheck::button(page, QStringLiteral("Hide"))->click();
        QCOMPARE(RegisterPageCheck::labelText(page, "deviceUnlockCode"), QStringLiteral("••••••"));
        Q_UNUSED(id);
    }

    // Tries the same delete twice, with a job that names the device and without it. The first try
    // must leave the row in place and give the reason.
    void deletionIsRefusedWhileAJobNamesTheDevice()
    {
        const QString id = addPhone(QStringLiteral("Samsung"));
        QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, device_id, branch_id) VALUES ('J-1', 'CUS00001', ?, ?)"),
                     {id, DuesFixture::branch()}));
        DeviceWidget page;
        Dialogs::ScriptedHandler dialogs;
        // Answers the confirmation. One answer serves one question, which is why another is queued
        // before the second delete.
        dialogs.answerButton(QMessageBox::Yes);
        deviceAction(page, 0, QStringLiteral("Delete"))->trigger();
        QCOMPARE(dialogs.last().text, QStringLiteral("Delete failed.\nThis device has repair jobs, so it cannot be deleted."));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM devices")).toInt(), 1);

        QVERIFY(exec(QStringLiteral("DELETE FROM jobsheets")));
        dialogs.answerButton(QMessageBox::Yes);
        deviceAction(page, 0, QStringLiteral("Delete"))->trigger();
        QCOMPARE(dialogs.last().text, QStringLiteral("Device deleted."));
        QCOMPARE(RegisterPageCheck::labelText(page, "deviceCount"), QStringLiteral("0 devices"));
        // An empty list still has one row, whose first cell carries the message.
        QCOMPARE(deviceTable(page)->item(0, 0)->text(), QStringLiteral("No devices found"));
    }

    void exportWritesEveryMatchExactly()
    {
        // The comma in the brand and the quote in the model force quoting: a field with either is
        // put in quotes and a quote inside is doubled, so 15" Pro becomes "15"" Pro".
        QVERIFY(!dm().addDevice({{QStringLiteral("customer_id"), QStringLiteral("CUS00001")},
                                 {QStringLiteral("category"), QStringLiteral("Laptop")},
                                 {QStringLiteral("brand"), QStringLiteral("Dell, Inc")},
                                 {QStringLiteral("model"), QStringLiteral("15\" Pro")}})
                     .isEmpty());
        // A spreadsheet may take a leading @ for a formula; the export is expected to put an
        // apostrophe before it, giving '@Home.
        QVERIFY(!addPhone(QStringLiteral("@Home")).isEmpty());
        // A fixed moment makes the Date column predictable. The time is stored but just 2024-03-05
        // is exported.
        QVERIFY(exec(QStringLiteral("UPDATE devices SET created_at='2024-03-05 10:11:12'")));
        // The laptop's owner is a customer this computer no longer has.
        QVERIFY(exec(QStringLiteral("PRAGMA foreign_keys=OFF")));
        // With the foreign keys on, SQLite would refuse an owner that is not in the customers
        // table.
        QVERIFY(exec(QStringLiteral("UPDATE devices SET customer_id='GONE' WHERE category='Laptop'")));
        QVERIFY(exec(QStringLiteral("PRAGMA foreign_keys=ON")));
        // Newest first, as the list and the export order them: index 0 is the phone added second,
        // index 1 the laptop.
        const QStringList ids = {scalar(QStringLiteral("SELECT device_id FROM devices ORDER BY id DESC LIMIT 1")).toString(),
                                 scalar(QStringLiteral("SELECT device_id FROM devices ORDER BY id LIMIT 1")).toString()};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("devices.csv"));
        DeviceWidget page;
        // For an owner without a customer record the list shows the stored id, while the export
        // below leaves the Customer field empty.
        QCOMPARE(deviceTable(page)->item(1, 2)->text(), QStringLiteral("GONE"));
        Dialogs::ScriptedHandler dialogs;
        // Answers the file dialog with a path in the temporary folder, which is removed with
        // `dir`.
        dialogs.answerText(path);
        RegisterPageCheck::button(page, QStringLiteral("⬇ Export"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Exported 2 device(s) to:\n%1").arg(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte for byte: the UTF-8 byte-order mark, the header and a plain newline after
        // each row. The three commas before the date come from an empty Serial and an empty IMEI.
        const QByteArray expected = QByteArray("\xEF\xBB\xBF") + "SL,Device ID,Customer,Category,Brand,Model,Serial,IMEI,Date\n"
                                    + QStringLiteral("1,%1,Karim,Mobile,'@Home,A54,,,2024-03-05\n").arg(ids.at(0)).toUtf8()
                                    + QStringLiteral("2,%1,,Laptop,\"Dell, Inc\",\"15\"\" Pro\",,,2024-03-05\n")
                                          .arg(ids.at(1))
                                          .toUtf8();
        QCOMPARE(file.readAll(), expected);
    }
};

// The .moc file included below is needed because the Q_OBJECT class is declared in a .cpp; without
// it the class's meta-object code would be missing at link time.
ORVANE_TEST_MAIN(TstDeviceWidget)
#include "tst_devicewidget.moc"
