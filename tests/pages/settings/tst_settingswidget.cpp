// The settings page: its frame and navigation, the shop and invoice values loaded and
// saved per branch or shop-wide, the refusals, the warehouse switch-off question, unsaved
// edits kept when the stored values move on, and the shop and invoice tour.

#include "settingsfixture.h"
#include "support/testmain.h"

#include "core/testhooks.h"
#include "data/settings/settingspagestore.h"
#include "pages/printing/a4invoicetemplate.h"
#include "pages/settings/settingslayoutkit.h"
#include "pages/settings/settingswidget.h"
#include "pages/stylecount.h"
#include "restaurant/restaurantsettingspanel.h"
#include "ui/guidecoach.h"
#include "ui/languagemanager.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QThreadPool>
#include <QTimer>

#include <memory>

using namespace BranchFixture;
using SettingsFixture::navButton;
using SettingsFixture::showSettingsPage;
using SettingsFixture::switchBranch;

namespace {

// Reads the row straight from branch_settings, past any lookup that falls back to the shop-wide
// value, so a test sees what was stored for that one branch and nothing else.
QString branchValue(int branchId, const QString& key)
{
    return scalar(QStringLiteral("SELECT value FROM branch_settings WHERE branch_id=? AND setting_key=?"),
                  {branchId, key})
        .toString();
}

// Counts both kinds of settings record waiting in the queue. Tests that expect a refusal take the
// count before and after the save and compare the two, so rows already queued do not matter.
int settingsOutboxRows()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type IN ('settings','branch_settings')"))
        .toInt();
}

// Writes the shop-wide mode directly to the table, replacing any earlier one. Each caller does
// this before it constructs the page that should show the mode; a page already open is not told of
// the change.
void setMode(const QString& mode)
{
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', ?)"), {mode});
}

// Gives the captions as the buttons hold them, mnemonic escapes included: a caption that shows one
// ampersand comes back with two.
QStringList navTexts(QButtonGroup* group)
{
    QStringList texts;
    for (QAbstractButton* b : group->buttons())
        texts << b->text();
    return texts;
}


} // namespace

// Each test opens a fresh business through openBusiness(), makes its own SettingsWidget and then
// reads or drives the page's controls directly, checking the result against the tables and the
// dialogs that were raised. A page declared in a test is destroyed when the test function returns,
// so it is gone before cleanup() drops the environment under it. Data rows each get a new business
// too, so no row sees what another saved.
class TstSettingsWidget : public QObject
{
    Q_OBJECT

    SettingsFixture::Business m_biz;
    // Branch ids copied from the fixture so that queries and branch switches can name them. The
    // tests that use m_north all open two branches.
    int m_main = 0;
    int m_north = 0;

    // The business with `branches` active branches (1 or 2), the main one current, the
    // owner signed in.
    void openBusiness(int branches)
    {
        SettingsFixture::openBusiness(m_biz, branches);
        m_main = m_biz.main;
        m_north = m_biz.north;
    }

    // The 19 controls that follow whether the branch's settings may be written.
    static QList<QWidget*> branchControls(SettingsWidget& p)
    {
        // The pointers are copied at the moment of the call, and the page has none of its controls
        // until it is built, so call this after showSettingsPage(). A control added here also
        // changes the count that allBranchesIsReadOnly() checks.
        return {p.editShop,        p.editShopSub,       p.editPhone,          p.editAddress,
                p.editEmail,       p.editTaxInfo,       p.comboCurrency,      p.comboLanguage,
                p.editInvoicePrefix, p.editInvoiceHeading, p.comboInvoiceType, p.comboA4Template,
                p.comboPosPrintType, p.editFooterText,  p.editWebsite,        p.btnChooseLogo,
                p.btnClearLogo,    p.chkCashDrawer,     p.comboCashDrawerPrinter};
    }

private slots:
    // Qt Test runs this after each test function and each data row, also when a check failed and
    // the function returned early, so a broken test does not hand its database to the next one.
    void cleanup()
    {
        m_biz.env.reset();
    }

    // Built in the window on its first show, the page's sheet is in place before its widgets
    // are made and its first panel is made in its place: none is styled again by a sheet set
    // on the finished page or by a move into it.
    void buildingStylesEachWidgetOnce()
    {
        openBusiness(1);
        const StyleCount::Result r = StyleCount::measure(
            [](QWidget* host) {
                auto* page = new SettingsWidget(host);
                // The page builds itself only on a show, so the build is asked for here to make it
                // fall inside the measured call.
                page->ensureBuilt();
                return page;
            },
            2);
        // Guards the check below from passing on nothing: a page that made no widgets would also
        // report none styled again.
        QVERIFY(r.widgets > 10);
        QVERIFY2(r.styledAgain == 0, qPrintable(r.describe()));
    }

    // Follows the three moments at which parts of the page come into being: the constructor makes
    // no stack at all, the first show makes the frame with a place for each of the ten sections,
    // and the restaurant section stays an empty place until its button is clicked.
    void panelsAreBuiltOnFirstShow()
    {
        openBusiness(2);
        SettingsWidget page;
        QVERIFY(!page.isBuilt());
        // Looks for the stack itself and not just the flag, so isBuilt() cannot report an unbuilt
        // page while widgets already exist.
        QVERIFY(page.findChildren<QStackedWidget*>().isEmpty());
        showSettingsPage(page);
        QCOMPARE(page.pageStack->count(), 10);
        const QStringList texts = navTexts(page.navGroup);
        // Qt reads a single ampersand in a button caption as a shortcut mark; the doubled one is
        // what puts a plain ampersand on screen.
        QCOMPARE(texts.first(), QStringLiteral("Shop && Invoice"));
        QVERIFY(texts.contains(QStringLiteral("Employees && Roles")));
        // Each section's sign is a picture on its button, one shared by the buttons that
        // show the same sign, not a colour emoji in the caption.
        for (QAbstractButton* button : page.navGroup->buttons()) {
            QVERIFY2(!button->icon().isNull(), qPrintable(button->text()));
            QVERIFY(button->iconSize().width() > 8);
        }
        // Equal cache keys mean both calls handed back the same shared pixmap. Two pictures drawn
        // separately would have different keys even with identical pixels.
        QCOMPARE(SettingsKit::signPicture(QStringLiteral("🏪"), page.font(), 13, 8).cacheKey(),
                 SettingsKit::signPicture(QStringLiteral("🏪"), page.font(), 13, 8).cacheKey());
        QCOMPARE(page.pageStack->currentIndex(), 0);
        QVERIFY(page.navGroup->button(0)->isChecked());
        // Starts at 1 because button 0 was just checked. The ids run from 0 without gaps, and the
        // same numbers index pageStack, which is how a button finds its section.
        for (int i = 1; i < page.navGroup->buttons().size(); ++i)
            QVERIFY(!page.navGroup->button(i)->isChecked());
        // With two branches and the owner signed in the branch section is offered, while the
        // fixture's own mode offers neither the pharmacy nor the restaurant section.
        QVERIFY(navButton(page.navGroup, QStringLiteral("Multi-Branch"))->isVisible());
        QVERIFY(!page.m_pharmacyNavBtn->isVisible());
        QVERIFY(!page.m_restaurantNavBtn->isVisible());
        // The restaurant section is the restaurant's own panel, hosted in its tab and built
        // when the tab is first opened.
        const auto* restaurantTab =
            qobject_cast<QScrollArea*>(page.pageStack->widget(page.navGroup->id(page.m_restaurantNavBtn)));
        QVERIFY(restaurantTab);
        QVERIFY(!page.m_restaurantPanel);
        // The button is hidden in this mode, yet click() still works: Qt ignores it only on a
        // disabled button. That lets the test open the section without changing the mode.
        page.m_restaurantNavBtn->click();
        QVERIFY(page.m_restaurantPanel);
        QVERIFY(restaurantTab->widget()->isAncestorOf(page.m_restaurantPanel));
        page.m_restaurantNavBtn->click(); // a second open keeps the same panel
        // Counts the panels in the tab, since a second panel made beside the first would leave
        // m_restaurantPanel looking right.
        QCOMPARE(restaurantTab->widget()->findChildren<Restaurant::RestaurantSettingsPanel*>().size(), 1);
        // The compact look reaches the panels' fields but not the spin box's own editor.
        QVERIFY(page.editShop->styleSheet().contains(QStringLiteral("#f9fafb")));
        // A spin box holds a QLineEdit of its own, which a search for all line edits also finds.
        // This check fails if the sheet meant for the plain fields is put on that inner editor.
        QVERIFY(!page.spinExpiryWarnDays->findChild<QLineEdit*>()->styleSheet().contains(QStringLiteral("#f9fafb")));
    }

    // The signs the page's first build puts up (its panel buttons', the shop panel's cards')
    // are drawn ahead on a worker once the page exists: the build draws none itself, and
    // they are the same pictures it would have drawn.
    void signsAreDrawnAheadOfTheFirstBuild()
    {
        openBusiness(1);
        // Signs kept from an earlier test would hide a build that draws its own, so the cache
        // starts empty.
        QPixmapCache::clear();
        SettingsWidget page;
        // The drawing runs on the global pool and is started by the constructor. Waiting for it
        // here takes the race out of the test: otherwise the build below could need a sign the
        // worker has not finished.
        QThreadPool::globalInstance()->waitForDone();
        // The counter is a running total for the whole process, so only its change from this point
        // says anything about the build.
        const int drawnBefore = SettingsKit::signsDrawnOnInterfaceThread();
        page.resize(1280, 720);
        page.ensureBuilt();
        // The cards of the lower part carry signs too, so that part is made before the counter is
        // read again.
        page.ensureShopPanelComplete();
        QCOMPARE(SettingsKit::signsDrawnOnInterfaceThread(), drawnBefore);
        for (QAbstractButton* button : page.navGroup->buttons())
            QVERIFY2(!button->icon().isNull(), qPrintable(button->text()));
        const QImage prepared = SettingsKit::signPicture(QStringLiteral("📞"), QApplication::font("QLabel"),
                                                         SettingsKit::kCardSignSize)
                                    .toImage();
        // Emptying the cache forces the next call to draw on this thread. The first call above
        // cost nothing and this one costs one drawing, which is why the counter must stand at
        // drawnBefore + 1 and not + 2.
        QPixmapCache::clear();
        const QImage drawnHere = SettingsKit::signPicture(QStringLiteral("📞"), QApplication::font("QLabel"),
                                                          SettingsKit::kCardSignSize)
                                     .toImage();
        QCOMPARE(SettingsKit::signsDrawnOnInterfaceThread(), drawnBefore + 1);
        QVERIFY(!prepared.isNull());
        // Images of different pixel formats never compare equal in Qt, so both are brought to one
        // format and only the pixels decide.
        QCOMPARE(prepared.convertToFormat(QImage::Format_ARGB32), drawnHere.convertToFormat(QImage::Format_ARGB32));
    }

    // The shop panel's first show makes only its upper cards; the lower part follows in a
    // later turn, once the panel has been drawn, with the stored values, the compact look
    // and its edits watched. Asked for before (a save, the tour), it is made there and then.
    void theShopPanelsLowerPartFollowsItsFirstPaint_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("after the first paint") << true;
        QTest::newRow("asked for, never shown") << false;
    }

    // Runs the two ways in which the lower part gets made, by the event loop after a show or by a
    // direct call, and then holds both to the same checks: placed in the panel, loaded, styled,
    // watched for edits and made once.
    void theShopPanelsLowerPartFollowsItsFirstPaint()
    {
        QFETCH(bool, shown);
        openBusiness(1);
        // Stored before the page exists, with values that differ from an untouched control, so the
        // checks below can tell a loaded lower part from one that was merely created.
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('job_label_size', 'large')")));
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('cash_drawer_enabled', '1')")));
        SettingsWidget page;
        page.resize(1280, 720);
        page.ensureBuilt();
        QVERIFY(page.editShop);
        QVERIFY(page.comboInvoiceType);
        QVERIFY(!page.shopPanelComplete());
        // Controls of the lower part are null until it is made, so code that touches
        // comboLabelSize must first make sure the panel is complete.
        QVERIFY(!page.comboLabelSize);
        if (shown) {
            page.show();
            // Right after show() the lower part is still due: it waits for a later turn of the
            // event loop, which the QTRY_VERIFY below runs.
            QVERIFY(!page.shopPanelComplete());
            QTRY_VERIFY(page.shopPanelComplete());
            QVERIFY(page.chkWarehouse->isVisible());
            QVERIFY(page.comboLabelSize->isVisible());
        } else {
            // No show and no event loop here. The call itself must leave the part finished, as a
            // save that comes next reads these controls.
            page.ensureShopPanelComplete();
            QVERIFY(page.shopPanelComplete());
        }
        auto* panelScroll = qobject_cast<QScrollArea*>(page.pageStack->widget(0));
        QVERIFY(panelScroll);
        // The lower part has to sit inside the scrolled widget; made with another parent it would
        // exist but not scroll with the panel.
        QVERIFY(panelScroll->widget()->isAncestorOf(page.comboLabelSize));
        QVERIFY(panelScroll->widget()->isAncestorOf(page.chkSerialTracking));
        QCOMPARE(page.comboLabelSize->currentData().toString(), QStringLiteral("large"));
        QVERIFY(page.chkCashDrawer->isChecked());
        QVERIFY(page.comboCashDrawerPrinter->isEnabled());
        QVERIFY(page.comboLabelSize->styleSheet().contains(QStringLiteral("#f9fafb")));
        // Filling the late controls from the store must not count as an edit. The next change
        // must: "large" is the choice at index 2, so going to index 0 is a real change of value.
        QVERIFY(!page.hasUnsavedChanges());
        page.comboLabelSize->setCurrentIndex(0);
        QVERIFY(page.hasUnsavedChanges());
        // Made once.
        page.ensureShopPanelComplete();
        // Checks both the control and its container, so a second call can neither register the
        // combo twice nor add another block of cards.
        QCOMPARE(page.findChildren<QComboBox*>().count(page.comboLabelSize), 1);
        QCOMPARE(panelScroll->widget()->findChildren<QWidget*>(QStringLiteral("settingsShopCardsRest")).size(), 1);
    }

    // Each row pairs a mode with what it shows. Hybrid is the row to watch: it shows neither the
    // pharmacy nor the restaurant section, and no bonus switch either, which is left to General.
    void navigationFollowsModeAndBranches_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("pharmacy");
        QTest::addColumn<bool>("restaurant");
        QTest::addColumn<bool>("bonus");
        QTest::newRow("general") << QStringLiteral("General") << false << false << true;
        QTest::newRow("pharmacy") << QStringLiteral("Pharmacy") << true << false << false;
        QTest::newRow("hybrid") << QStringLiteral("Hybrid") << false << false << false;
        QTest::newRow("restaurant") << QStringLiteral("Restaurant") << false << true << false;
    }

    // Checks the sections by mode first, then closes and reopens the second branch while the
    // Multi-Branch section is open, once as the owner and once as a branch manager, so the same
    // event is seen to keep the section for one and take it from the other.
    void navigationFollowsModeAndBranches()
    {
        QFETCH(QString, mode);
        QFETCH(bool, pharmacy);
        QFETCH(bool, restaurant);
        QFETCH(bool, bonus);
        openBusiness(2);
        setMode(mode);
        // Opening Multi-Branch without a cloud business answers with a warning.
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        QCOMPARE(page.m_pharmacyNavBtn->isVisible(), pharmacy);
        QCOMPARE(page.m_restaurantNavBtn->isVisible(), restaurant);
        QCOMPARE(page.chkBonus->isVisible(), bonus);

        // The owner keeps the Multi-Branch panel when the last extra branch goes: it is
        // where a one-branch shop adds its next branch.
        QAbstractButton* branches = navButton(page.navGroup, QStringLiteral("Multi-Branch"));
        branches->click();
        QCOMPARE(page.pageStack->currentIndex(), page.navGroup->id(branches));
        // The status is changed behind the program's back, so refreshBranches() has to follow for
        // the context to read it and tell the page.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_north}));
        BranchContext::instance().refreshBranches();
        QVERIFY(branches->isVisible());
        QCOMPARE(page.pageStack->currentIndex(), page.navGroup->id(branches));

        // Anybody else loses it with one branch, and the page goes back to the first panel
        // when it was open.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Active' WHERE id=?"), {m_north}));
        BranchContext::instance().refreshBranches();
        // The role name carries the branch id, so a main branch with id 1 gives "br_1_manager".
        // The open page is kept through the change of user, still on the Multi-Branch section,
        // because the fall back to the first panel can be seen only from there.
        BranchFixture::signIn(QStringLiteral("u-2"), QStringLiteral("br_%1_manager").arg(m_main), m_main);
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_north}));
        BranchContext::instance().refreshBranches();
        // Waits, as the section may go in a later turn of the event loop. The two checks after it
        // rely on that having happened.
        QTRY_VERIFY(!branches->isVisible());
        QCOMPARE(page.pageStack->currentIndex(), 0);
        QVERIFY(page.navGroup->button(0)->isChecked());
    }

    // Takes the restaurant's options through three saves: with the panel never opened, with it
    // opened and changed, and from another mode with the panel built all the same. Only the middle
    // one may write them.
    void restaurantPanelLoadsAndSavesWithThePage()
    {
        openBusiness(1);
        setMode(QStringLiteral("Restaurant"));
        // A printer stored once and no longer installed stays chosen and is written back.
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES "
                                    "('rst_token_printer', 'Gone Printer'), ('rst_token_show_items', '0')")));
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        QVERIFY(page.m_restaurantNavBtn->isVisible());
        // Reads the settings table on each call, so a check compares what was really stored and
        // not what a control shows.
        const auto stored = [](const char* key) {
            return scalar(QStringLiteral("SELECT value FROM settings WHERE key=?"), {QLatin1String(key)}).toString();
        };
        // Not opened yet: the page's save leaves the restaurant's options as stored.
        QVERIFY(!page.m_restaurantPanel);
        // A save must not build the panel just to read it, nor write defaults in its place; either
        // would replace the stored printer and the stored "0".
        page.btnSaveSettings->click();
        QVERIFY(!page.m_restaurantPanel);
        QCOMPARE(stored("rst_token_printer"), QStringLiteral("Gone Printer"));
        QCOMPARE(stored("rst_token_show_items"), QStringLiteral("0"));
        page.m_restaurantNavBtn->click();
        auto* panel = page.m_restaurantPanel;
        QVERIFY(panel);
        // The panel's controls are reached by object name, so renaming one there makes the lookup
        // return null here.
        const auto combo = [panel](const char* name) { return panel->findChild<QComboBox*>(QLatin1String(name)); };
        const auto check = [panel](const char* name) { return panel->findChild<QCheckBox*>(QLatin1String(name)); };
        // Loaded with the page: the starter floors and tables, the stored and default options.
        QVERIFY(panel->findChild<QTableWidget*>(QStringLiteral("rstFloors"))->rowCount() > 0);
        QVERIFY(panel->findChild<QTableWidget*>(QStringLiteral("rstTables"))->rowCount() > 0);
        QCOMPARE(combo("rstFloorFilter")->itemText(0), QStringLiteral("All floors"));
        // Only the token printer and the item switch were stored above. The other values checked
        // here come from the panel's own defaults.
        QCOMPARE(combo("rstTokenMode")->currentData().toString(), QStringLiteral("direct"));
        QCOMPARE(combo("rstInvoiceMode")->currentData().toString(), QStringLiteral("preview"));
        // The note in brackets belongs to the display only. The save further down must write the
        // plain printer name back, or the next load would look for a printer whose name includes
        // the note.
        QCOMPARE(combo("rstTokenPrinter")->currentText(), QStringLiteral("Gone Printer (not found)"));
        QCOMPARE(combo("rstInvoicePrinter")->currentText(), QStringLiteral("System default printer"));
        QVERIFY(!check("rstTokenItems")->isChecked());
        QVERIFY(check("rstEnforceSeats")->isChecked());

        // The page's save stores the six options.
        combo("rstInvoiceMode")->setCurrentIndex(2);
        check("rstTokenItems")->setChecked(true);
        page.btnSaveSettings->click();
        QCOMPARE(stored("rst_token_print_mode"), QStringLiteral("direct"));
        QCOMPARE(stored("rst_token_printer"), QStringLiteral("Gone Printer"));
        QCOMPARE(stored("rst_token_show_items"), QStringLiteral("1"));
        // Index 2 of the invoice choice is the one stored as "off". The check after the mode
        // change relies on this value being in the table.
        QCOMPARE(stored("rst_invoice_print_mode"), QStringLiteral("off"));
        // The system default printer is stored as empty text and not under its label.
        QCOMPARE(stored("rst_invoice_printer"), QString());
        QCOMPARE(stored("rst_enforce_seats"), QStringLiteral("1"));

        // Outside Restaurant mode the page's save leaves the restaurant's options alone.
        setMode(QStringLiteral("General"));
        // A new page is made because the mode has just changed in the table; the first one was
        // loaded under Restaurant.
        SettingsWidget general;
        showSettingsPage(general);
        QVERIFY(!general.m_restaurantNavBtn->isVisible());
        general.m_restaurantNavBtn->click(); // built while hidden, as a panel left from another mode
        QVERIFY(general.m_restaurantPanel);
        // Picks something other than "off", so that a save which wrote the panel's options in this
        // mode would be seen in the stored value.
        general.m_restaurantPanel->findChild<QComboBox*>(QStringLiteral("rstInvoiceMode"))->setCurrentIndex(0);
        general.btnSaveSettings->click();
        QCOMPARE(stored("rst_invoice_print_mode"), QStringLiteral("off"));
    }

    // In Bangla the save's message reads whole in Bengali, its title and its text, as the
    // window's message seam puts them into the window's language.
    void theSavedMessageIsInBangla()
    {
        openBusiness(1);
        Dialogs::ScriptedHandler dialogs;
        const LanguageManager phrases;
        // The translator keeps a reference to phrases, so phrases must outlive it. The guard below
        // is declared later and therefore runs first, taking the translator away before phrases is
        // destroyed, also when a failed check returns early. Left set, it would translate the
        // dialogs of later tests and break their English comparisons.
        Dialogs::setTranslator([&phrases](const QString& text) { return phrases.translate(QStringLiteral("bn"), text); });
        const auto english = qScopeGuard([] { Dialogs::setTranslator(nullptr); });
        SettingsWidget page;
        showSettingsPage(page);
        page.onSave();
        QCOMPARE(dialogs.last().title, QStringLiteral("সংরক্ষিত"));
        QCOMPARE(dialogs.last().text, QStringLiteral("সেটিংস সফলভাবে সংরক্ষণ হয়েছে।"));
    }

    // With one branch the page's values go to the shop-wide settings table and branch_settings
    // stays empty. The test saves from one page, then reads everything back through a second one,
    // as a new start would.
    void singleBranchSavesAndReloads()
    {
        openBusiness(1);
        Dialogs::ScriptedHandler dialogs;
        {
            // This page lives in its own block, so it is destroyed before the second page loads;
            // nothing it holds in memory can help the reload.
            SettingsWidget page;
            showSettingsPage(page);
            QVERIFY(page.btnSaveSettings->isEnabled());
            QSignalSpy languageSpy(&page, &SettingsWidget::languageChanged);
            // The spaces at both ends test the trimming: the stored name and the reloaded one are
            // expected without them.
            page.editShop->setText(QStringLiteral("  Rahim Mobile  "));
            page.editFooterText->setText(QString());
            page.editWebsite->setText(QStringLiteral("rahim.example"));
            page.comboCurrency->setCurrentIndex(page.comboCurrency->findData(QStringLiteral("USD")));
            page.comboLanguage->setCurrentIndex(1);
            // Index 2 is stored as "large", by its key and not by its position or label, so the
            // choices may be reworded without losing stored values.
            page.comboLabelSize->setCurrentIndex(2);
            page.chkSerialTracking->setChecked(false);
            page.chkBatchExpiry->setChecked(true);
            page.spinExpiryWarnDays->setValue(45);
            page.onSave();
            QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
            QCOMPARE(dialogs.last().text, QStringLiteral("Settings saved successfully."));
            // One save gives one signal, whose argument is true for the choice at index 1, the one
            // the branch tests see stored as "bn".
            QCOMPARE(languageSpy.size(), 1);
            QCOMPARE(languageSpy.first().first().toBool(), true);
            QCOMPARE(setting(QStringLiteral("shop_name")), QStringLiteral("Rahim Mobile"));
            QCOMPARE(setting(QStringLiteral("currency")), QStringLiteral("USD"));
            QCOMPARE(setting(QStringLiteral("job_label_size")), QStringLiteral("large"));
            QCOMPARE(setting(QStringLiteral("serial_tracking_enabled")), QStringLiteral("0"));
            QCOMPARE(setting(QStringLiteral("expiry_warning_days")), QStringLiteral("45"));
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branch_settings")).toInt(), 0);
            // A second save announces the language again.
            page.onSave();
            // Nothing was edited between the two saves, so the signal follows the save itself and
            // not a change of language. Whoever listens must cope with hearing the same language
            // twice.
            QCOMPARE(languageSpy.size(), 2);
        }
        // A branch row left from the time the business had two branches does not bring a
        // cleared field back.
        QVERIFY(exec(QStringLiteral("INSERT INTO branch_settings (branch_id, setting_key, value, updated_at) VALUES "
                                    "(?, 'footer_text', 'Old footer', '2025-01-01T00:00:00.000Z')"),
                     {m_main}));
        // The serial switch is kept for two seconds for postings; a new start reads it afresh.
        TestHooks::reset(TestHooks::kSerialTrackingCache);
        SettingsWidget again;
        showSettingsPage(again);
        QCOMPARE(again.editShop->text(), QStringLiteral("Rahim Mobile"));
        QCOMPARE(again.editFooterText->text(), QString());
        QCOMPARE(again.editWebsite->text(), QStringLiteral("rahim.example"));
        QCOMPARE(again.comboCurrency->currentData().toString(), QStringLiteral("USD"));
        QCOMPARE(again.comboLanguage->currentIndex(), 1);
        QCOMPARE(again.comboLabelSize->currentData().toString(), QStringLiteral("large"));
        QVERIFY(!again.chkSerialTracking->isChecked());
        QVERIFY(again.chkBatchExpiry->isChecked());
        QCOMPARE(again.spinExpiryWarnDays->value(), 45);
        // The days field can be edited because batch and expiry tracking was stored as on; the
        // load has to set that link and not only the two values.
        QVERIFY(again.spinExpiryWarnDays->isEnabled());
        // Loading sets many controls, and none of those changes may leave the page marked as
        // edited.
        QVERIFY(!again.hasUnsavedChanges());
    }

    // With two branches the same page writes to branch_settings. It is saved under one branch,
    // follows a switch to the other and is saved there, then switches back to show that neither
    // save touched the other's values.
    void branchesKeepTheirOwnValues()
    {
        openBusiness(2);
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        page.editShop->setText(QStringLiteral("Main Shop"));
        page.comboLanguage->setCurrentIndex(1);
        page.onSave();
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));

        // Nothing unsaved: the page follows the branch at once.
        switchBranch(m_north);
        // Nothing has been saved for the second branch yet, so it shows the common name. "Main
        // Shop" here would mean that the first branch's value leaked into it.
        QCOMPARE(page.editShop->text(), QStringLiteral("Kestrova Service Center"));
        QVERIFY(!page.showsStaleValues());
        page.editShop->setText(QStringLiteral("North Shop"));
        // Index 0 is stored as "en" and index 1 as "bn". Giving the branches different languages
        // makes a mix-up visible in the checks below.
        page.comboLanguage->setCurrentIndex(0);
        page.onSave();
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));

        QCOMPARE(branchValue(m_main, QStringLiteral("shop_name")), QStringLiteral("Main Shop"));
        QCOMPARE(branchValue(m_north, QStringLiteral("shop_name")), QStringLiteral("North Shop"));
        QCOMPARE(branchValue(m_main, QStringLiteral("language")), QStringLiteral("bn"));
        QCOMPARE(branchValue(m_north, QStringLiteral("language")), QStringLiteral("en"));
        // What start-up reads for the language of the branch it opens in.
        QCOMPARE(DatabaseManager::instance().branchSetting(QStringLiteral("language")), QStringLiteral("en"));
        switchBranch(m_main);
        // The same call gave "en" a moment ago: branchSetting() answers for the current branch, so
        // the switch has to come before the read.
        QCOMPARE(DatabaseManager::instance().branchSetting(QStringLiteral("language")), QStringLiteral("bn"));
        QCOMPARE(page.editShop->text(), QStringLiteral("Main Shop"));
        QCOMPARE(page.comboLanguage->currentIndex(), 1);
    }

    // Checks the rule twice, first on the controls, then by asking for a save anyway, because
    // onSave() must refuse by itself and not lean on a disabled button.
    void allBranchesIsReadOnly()
    {
        openBusiness(2);
        // The main branch gets a name of its own, so the common name expected below proves that
        // the page is not quietly showing the main branch's values.
        QVERIFY(exec(QStringLiteral("INSERT INTO branch_settings (branch_id, setting_key, value, updated_at) VALUES "
                                    "(?, 'shop_name', 'Main Shop', '2025-01-01T00:00:00.000Z')"),
                     {m_main}));
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        QCOMPARE(page.editShop->text(), QStringLiteral("Kestrova Service Center"));
        const QList<QWidget*> controls = branchControls(page);
        QCOMPARE(controls.size(), 19);
        for (QWidget* w : controls)
            QVERIFY2(!w->isEnabled(), qPrintable(w->metaObject()->className()));
        QVERIFY(!page.btnSaveSettings->isEnabled());
        // Serial tracking is one switch for the whole shop and not a branch value, so viewing all
        // branches together does not lock it.
        QVERIFY(page.chkSerialTracking->isEnabled());
        // Payment switches and choosers follow the same rule; every switch reads as on.
        navButton(page.navGroup, QStringLiteral("Payment"))->click();
        // The section is opened before its controls are read, and the count makes sure the loops
        // below have something to go through; on empty containers they would pass without checking
        // a thing.
        QCOMPARE(page.m_payAccountCombos.size(), 7);
        for (QCheckBox* check : std::as_const(page.m_payMethodEnabledChecks))
            QVERIFY(!check->isEnabled() && check->isChecked());
        for (QComboBox* combo : std::as_const(page.m_payAccountCombos))
            QVERIFY(!combo->isEnabled());

        // Taken before the attempt, because the main branch already has a row from the setup
        // above. The refusal must leave the number as it is, not at zero.
        const int rowsBefore = scalar(QStringLiteral("SELECT COUNT(*) FROM branch_settings")).toInt();
        const int outboxBefore = settingsOutboxRows();
        // Called directly: the button is disabled, and clicking a disabled button does nothing, so
        // the refusal would never be reached.
        page.onSave();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Read only"));
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Select one authorized branch before saving settings. All Branches is read-only."));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branch_settings")).toInt(), rowsBefore);
        QCOMPARE(settingsOutboxRows(), outboxBefore);
    }

    void withoutTheEditRightNothingIsWritten_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("mayEdit");
        QTest::newRow("owner") << "owner" << true;
        QTest::newRow("cashier") << "cashier" << false;
        QTest::newRow("viewer") << "viewer" << false;
    }

    // The page shows the settings to whoever may view them; only a role that may edit them
    // can change one or press Save, and a save asked for anyway writes and queues nothing.
    void withoutTheEditRightNothingIsWritten()
    {
        // openBusiness() has already signed the owner in, so only the other roles need a sign-in
        // of their own.
        QFETCH(QString, role);
        QFETCH(bool, mayEdit);
        openBusiness(1);
        if (role != QLatin1String("owner"))
            signIn(QStringLiteral("u-2"), role);
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        QCOMPARE(page.btnSaveSettings->isEnabled(), mayEdit);
        // An enabled button needs no explanation. For a role that may not edit, some text must be
        // there to say why the button is grey.
        QCOMPARE(page.btnSaveSettings->toolTip().isEmpty(), mayEdit);
        // Shop-wide switches and the numbering code join the branch controls here: the edit right
        // covers all of them, unlike the All Branches view, which leaves the serial switch usable.
        QList<QWidget*> controls = branchControls(page);
        controls << page.chkSerialTracking << page.chkBatchExpiry << page.chkWarehouse << page.chkBonus
                 << page.editDeviceCode;
        for (QWidget* w : std::as_const(controls))
            QVERIFY2(w->isEnabled() == mayEdit, qPrintable(w->objectName() + w->metaObject()->className()));
        navButton(page.navGroup, QStringLiteral("Payment"))->click();
        QVERIFY(!page.m_payMethodEnabledChecks.isEmpty());
        for (QCheckBox* check : std::as_const(page.m_payMethodEnabledChecks))
            QCOMPARE(check->isEnabled(), mayEdit);
        // The owner may save, so the refusal below has no meaning for that row.
        if (mayEdit)
            return;

        const int outboxBefore = settingsOutboxRows();
        // setText() works on a disabled field, so this puts a changed value on the page that only
        // the check inside onSave() can keep from being stored.
        page.editShop->setText(QStringLiteral("Not Allowed"));
        page.onSave();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(dialogs.last().text, QStringLiteral("You do not have permission to edit in the settings module."));
        // Asks only that the refused name was not stored, so the test does not depend on which
        // name the shop started with.
        QVERIFY(setting(QStringLiteral("shop_name")) != QStringLiteral("Not Allowed"));
        QCOMPARE(settingsOutboxRows(), outboxBefore);
    }

    // One transaction: a write that fails keeps every other value as it was, and the page
    // never says "Saved".
    void aFailingWriteSavesNothing()
    {
        // Two branches are needed: with one, the values would go to the settings table and the
        // trigger on branch_settings would never fire.
        openBusiness(2);
        // Only the website row is refused, so other writes of the same save can succeed before it.
        // SQLite's ABORT undoes the failing statement alone and leaves the transaction open, so it
        // is the save that has to roll back the rest.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER refuse_website BEFORE INSERT ON branch_settings "
                                    "WHEN NEW.setting_key='website' BEGIN SELECT RAISE(ABORT, 'disk is full'); END")));
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        page.editShop->setText(QStringLiteral("Half Saved"));
        page.comboCurrency->setCurrentIndex(page.comboCurrency->findData(QStringLiteral("EUR")));
        // A shop-wide value goes to a different table from the branch values. It is changed here
        // to show that both are covered by the one transaction.
        page.chkSerialTracking->setChecked(false);
        // The currency the rest of the program shows must not move ahead of the database, so it is
        // compared with this after the failed save.
        const QString currencyBefore = DatabaseManager::instance().currencySymbol();
        page.onSave();
        QCOMPARE(dialogs.count(Dialogs::Kind::Information), 0);
        QCOMPARE(dialogs.last().title, QStringLiteral("Settings Not Saved"));
        QVERIFY(dialogs.last().text.contains(QStringLiteral("disk is full")));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branch_settings WHERE branch_id=?"), {m_main}).toInt(), 0);
        QCOMPARE(settingsOutboxRows(), 0);
        QVERIFY(setting(QStringLiteral("serial_tracking_enabled")) != QStringLiteral("0"));
        QCOMPARE(DatabaseManager::instance().currencySymbol(), currencyBefore);
        // The edits stay marked as unsaved, so the user can put the cause right and save again
        // without retyping.
        QVERIFY(page.hasUnsavedChanges());
    }

    // Saving on the device and queueing for sync are two steps. When only the second fails, the
    // values stay stored and the message has to say both things, with the reason at its end.
    void queueFailureSaysWhatWasSaved()
    {
        openBusiness(1);
        // Replaces the fixture's session by one the queue refuses for want of a business. The
        // owner's role is set along with it, so the save is not stopped earlier by the edit right.
        AuthManager::instance().setSession({}, QStringLiteral("u-1"), QString(), QStringLiteral("php_api"), false);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u-1"), QStringLiteral("owner"), 0);
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        page.editShop->setText(QStringLiteral("Local Only"));
        page.onSave();
        QCOMPARE(dialogs.last().title, QStringLiteral("Settings Saved Locally"));
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Settings were saved on this device, but could not be queued for vEdizu sync.\n\n"
                                "Business settings cannot be queued before business setup."));
        QCOMPARE(setting(QStringLiteral("shop_name")), QStringLiteral("Local Only"));
    }

    // The answers are carried as int and turned back into a button in the test. No and Yes expect
    // the same results here, since both switch warehouses off; Cancel alone keeps the stored "1",
    // ticks the box again and sends no signal.
    void switchingWarehousesOffAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("changedSignals");
        QTest::addColumn<QString>("lastTitle");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << QStringLiteral("1") << true << 0
                                << QStringLiteral("Disable Warehouse");
        QTest::newRow("no") << int(QMessageBox::No) << QStringLiteral("0") << false << 1 << QStringLiteral("Saved");
        QTest::newRow("yes") << int(QMessageBox::Yes) << QStringLiteral("0") << false << 1 << QStringLiteral("Saved");
    }

    void switchingWarehousesOffAsks()
    {
        QFETCH(int, answer);
        QFETCH(QString, stored);
        QFETCH(bool, checked);
        QFETCH(int, changedSignals);
        QFETCH(QString, lastTitle);
        openBusiness(1);
        DatabaseManager& data = DatabaseManager::instance();
        QString err;
        // The main warehouse has to exist, and the switch has to be stored as on, before the page
        // loads; otherwise unticking the box would change nothing and no question would be due.
        QVERIFY2(data.ensureMainWarehouse(&err) > 0, qPrintable(err));
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled', '1')")));
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        QVERIFY(page.chkWarehouse->isChecked());
        QSignalSpy changed(&page, &SettingsWidget::warehouseSettingChanged);
        page.chkWarehouse->setChecked(false);
        page.editShop->setText(QStringLiteral("After The Question"));
        // The answer is laid down before the save because the question is raised and answered
        // inside onSave().
        dialogs.answerButton(QMessageBox::StandardButton(answer));
        page.onSave();
        const QList<Dialogs::Request> questions = dialogs.requests(Dialogs::Kind::Question);
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().title, QStringLiteral("Disable Warehouse"));
        QCOMPARE(questions.first().buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Yes is the button that a bare Enter presses, so a change of the default here changes
        // what a hurried user gets.
        QCOMPARE(questions.first().defaultButton, QMessageBox::Yes);
        QCOMPARE(setting(QStringLiteral("warehouse_enabled")), stored);
        QCOMPARE(page.chkWarehouse->isChecked(), checked);
        QCOMPARE(changed.size(), changedSignals);
        // After Cancel the question itself is still the last dialog: no "Saved" may follow it.
        // After the other two answers the save's own message comes last.
        QCOMPARE(dialogs.last().title, lastTitle);
        // Cancel is answered before anything is written.
        QCOMPARE(setting(QStringLiteral("shop_name")) == QStringLiteral("After The Question"), answer != QMessageBox::Cancel);
    }

    void storedValuesPickTheirChoice_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // The currency fallback: the exact code, then a code inside an older stored form,
        // then the first choice.
        QTest::newRow("taka sign") << QStringLiteral("currency") << QStringLiteral("৳") << QStringLiteral("BDT (৳) Bangladesh");
        QTest::newRow("code") << QStringLiteral("currency") << QStringLiteral("USD") << QStringLiteral("USD ($) US Dollar");
        // The text as a whole is no known code, but EUR stands inside it, so the second step of
        // the fallback finds the euro.
        QTest::newRow("label with code") << QStringLiteral("currency") << QStringLiteral("Euro EUR (old)") << QStringLiteral("EUR (€) Euro");
        // The search is case-sensitive: "usd" equals no code and contains none, so the first
        // choice is shown although the dollar was probably meant.
        QTest::newRow("lower case code") << QStringLiteral("currency") << QStringLiteral("usd") << QStringLiteral("BDT (৳) Bangladesh");
        QTest::newRow("unknown invoice type") << QStringLiteral("invoice_type") << QStringLiteral("letter") << QStringLiteral("A4 Detail Invoice");
        QTest::newRow("thermal 58") << QStringLiteral("invoice_type") << QStringLiteral("thermal58") << QStringLiteral("58mm Thermal Invoice");
        QTest::newRow("unknown pos print") << QStringLiteral("pos_print_type") << QStringLiteral("laser") << QStringLiteral("Same as Invoice type");
        // A drawer printer that is no longer installed falls back to the prompt. The restaurant
        // panel does the opposite and keeps the missing printer as a choice.
        QTest::newRow("missing printer") << QStringLiteral("cash_drawer_printer") << QStringLiteral("Gone Printer") << QStringLiteral("Select receipt printer");
        QTest::newRow("medium label") << QStringLiteral("job_label_size") << QStringLiteral("medium") << QStringLiteral("Medium — 50 × 30 mm");
    }

    void storedValuesPickTheirChoice()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        openBusiness(1);
        // Stored before the page is made, as the choice is picked while the page loads.
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"), {key, stored}));
        SettingsWidget page;
        showSettingsPage(page);
        // Built only after the page is shown, because the map copies the pointers and
        // comboLabelSize is null until the lower part of the panel exists.
        const QMap<QString, QComboBox*> combos = {{QStringLiteral("currency"), page.comboCurrency},
                                                  {QStringLiteral("invoice_type"), page.comboInvoiceType},
                                                  {QStringLiteral("pos_print_type"), page.comboPosPrintType},
                                                  {QStringLiteral("cash_drawer_printer"), page.comboCashDrawerPrinter},
                                                  {QStringLiteral("job_label_size"), page.comboLabelSize}};
        QCOMPARE(combos.value(key)->currentText(), shown);
    }

    // Goes through the controls that act on one another without a save: the label hint, the A4
    // preview, the two switches that unlock a field, and the logo.
    void panelControlsReact()
    {
        openBusiness(1);
        // Text that is not a number must give the default of 30 days, not the 0 a plain conversion
        // would return.
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('expiry_warning_days', 'soon')")));
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        QCOMPARE(page.spinExpiryWarnDays->value(), 30);
        page.comboLabelSize->setCurrentIndex(page.comboLabelSize->findData(QStringLiteral("medium")));
        QVERIFY(page.lblLabelSizeHint->text().startsWith(QStringLiteral("All job data on the label:")));
        page.comboLabelSize->setCurrentIndex(0);
        QVERIFY(page.lblLabelSizeHint->text().startsWith(QStringLiteral("For laptops, mobiles")));
        // The A4 preview is laid out when it is first drawn, not with the page: then it
        // shows the chosen invoice, and from then on each choice at once.
        QVERIFY(page.previewA4->toPlainText().isEmpty());
        // The preview fills itself on being drawn, and nothing is drawn until the window is on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* panelScroll = qobject_cast<QScrollArea*>(page.pageStack->widget(0));
        QVERIFY(panelScroll);
        // Scrolled to where the laid-out panel keeps it: a scroll to a place the panel has
        // not settled yet leaves the preview out of view once it has.
        QTRY_VERIFY(SettingsFixture::shopPanelLaidOut(page));
        // Under the page's theme the preview keeps its own minimum height.
        QCOMPARE(page.previewA4->minimumHeight(), 430);
        QVERIFY(page.previewA4->height() >= 430);
        // The preview lies further down the panel, so it has to be scrolled into view; a widget
        // with no visible region gets no paint.
        panelScroll->ensureWidgetVisible(page.previewA4);
        QVERIFY(!page.previewA4->visibleRegion().isEmpty());
        // The expected page goes through a text browser of its own, so both sides have had the
        // same conversion and can be compared as plain text. Comparing raw HTML with toHtml()
        // would fail, since Qt rewrites the markup.
        QTextBrowser expected;
        expected.setHtml(A4Invoice::previewHtml(A4Invoice::keyClassic()));
        QTRY_COMPARE(page.previewA4->toPlainText(), expected.toPlainText());
        const QString classic = page.previewA4->toHtml();
        page.comboA4Template->setCurrentIndex(1);
        // Checked without waiting, unlike the first layout: once drawn, the preview follows the
        // choice within the same call.
        QVERIFY(page.previewA4->toHtml() != classic);
        expected.setHtml(A4Invoice::previewHtml(A4Invoice::keyModern()));
        QCOMPARE(page.previewA4->toPlainText(), expected.toPlainText());
        QVERIFY(!page.previewA4->openLinks());
        // Ticked first and then unticked, because setChecked() sends no signal when the state
        // stays the same. Whatever the box started with, the second call is a real change. The
        // cash drawer below is handled the same way.
        page.chkBatchExpiry->setChecked(true);
        page.chkBatchExpiry->setChecked(false);
        QVERIFY(!page.spinExpiryWarnDays->isEnabled());
        page.chkCashDrawer->setChecked(true);
        page.chkCashDrawer->setChecked(false);
        QVERIFY(!page.comboCashDrawerPrinter->isEnabled());
        QCOMPARE(page.comboCashDrawerPrinter->itemText(0), QStringLiteral("Select receipt printer"));

        // A chosen logo shows at once but is stored only by a save.
        QImage wide(400, 100, QImage::Format_RGB32);
        // The picture is four times as wide as it is high, which makes the scaling checkable:
        // fitted to a width of 76, its height must be 76 / 4 = 19. A stretched or cropped logo
        // would give another size.
        wide.fill(Qt::darkBlue);
        const QString logo = m_biz.env->path(QStringLiteral("logo.png"));
        QVERIFY(wide.save(logo));
        // The path is the scripted answer to the file dialog that onChooseLogo() opens.
        dialogs.answerText(logo);
        page.onChooseLogo();
        QCOMPARE(dialogs.last().title, QStringLiteral("Select Logo"));
        QCOMPARE(dialogs.last().filter, QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp)"));
        QCOMPARE(page.logoPreview->pixmap().size(), QSize(76, 19));
        QVERIFY(page.logoPreview->text().isEmpty());
        // Either no row or an empty one counts as not stored, so the check holds whichever way the
        // shop was set up.
        QVERIFY(!hasSetting(QStringLiteral("shop_logo")) || setting(QStringLiteral("shop_logo")).isEmpty());
        page.onClearLogo();
        QCOMPARE(page.logoPreview->text(), QStringLiteral("No Logo"));
    }

    // Unsaved edits survive a branch switch or a sync refresh; values loaded for one
    // branch are never saved into another.
    void unsavedEditsAreKept()
    {
        openBusiness(2);
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        // Typed key by key as a user would, which sends textEdited as well as textChanged;
        // setText() sends only the second.
        QTest::keyClicks(page.editShop, QStringLiteral(" edited"));
        QVERIFY(page.hasUnsavedChanges());
        const QString edited = page.editShop->text();

        // Plays the part of a sync that has just brought in new values. With edits on the page it
        // may only mark them as stale and must not reload over them.
        emit BranchContext::instance().branchSettingsReloaded();
        QVERIFY(page.showsStaleValues());
        QCOMPARE(page.editShop->text(), edited);

        switchBranch(m_north);
        QCOMPARE(page.editShop->text(), edited);
        // The page now holds values loaded for the main branch while the other one is current.
        // Saving must refuse here, and the count below covers all branches, so a write to either
        // would show.
        page.onSave();
        QCOMPARE(dialogs.last().title, QStringLiteral("Settings"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branch_settings WHERE setting_key='shop_name'")).toInt(), 0);

        // Reloading is the way out of the stale state: it gives up the edits and loads the current
        // branch, after which saving is possible again.
        page.findChild<QPushButton*>(QStringLiteral("settingsReload"))->click();
        QVERIFY(!page.showsStaleValues());
        QVERIFY(!page.hasUnsavedChanges());
        QCOMPARE(page.editShop->text(), QStringLiteral("Kestrova Service Center"));
    }

    // Follows a typed code through its stages: the field drops what may not be in it, the save
    // turns it to capitals and stores it, and only the next start puts it to use.
    void numberingCodeIsSetHere()
    {
        openBusiness(1);
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        QCOMPARE(page.editDeviceCode->text(), QStringLiteral("D"));
        page.editDeviceCode->clear();
        // Keys are typed because a field's input check applies to typing and not to setText().
        // From "pc-2" the hyphen is refused, leaving "pc2", which the save stores as "PC2".
        QTest::keyClicks(page.editDeviceCode, QStringLiteral("pc-2"));
        QCOMPARE(page.editDeviceCode->text(), QStringLiteral("pc2"));
        page.onSave();
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        QCOMPARE(SettingsPageStore::storedDeviceCode(), QStringLiteral("PC2"));
        QCOMPARE(page.editDeviceCode->text(), QStringLiteral("PC2"));
        QVERIFY(page.lblDeviceCode->text().contains(QStringLiteral("\"PC2\" is used from the next start.")));
        // A code a server hands out later does not replace it; a bad code changes nothing.
        QVERIFY(!DatabaseManager::adoptAssignedDeviceCode(QStringLiteral("B1"), QStringLiteral("D7")));
        QString err;
        // Called past the field, which would have dropped the hyphen: the store makes its own
        // check, gives a reason and leaves the code that was there.
        QVERIFY(!SettingsPageStore::setDeviceCode(QStringLiteral("A-1"), &err));
        QVERIFY(!err.isEmpty());
        QCOMPARE(SettingsPageStore::storedDeviceCode(), QStringLiteral("PC2"));
        // The next start numbers with it.
        TestHooks::resetAll();
        QCOMPARE(DatabaseManager::numberingDeviceTag(), QStringLiteral("PC2"));
    }

    // The two modes differ by the bonus switch alone, which Hybrid hides: 24 steps less that one
    // gives 23. A field added to the tour or hidden in a mode changes these numbers.
    void tourSkipsHiddenFieldsAndEndsOnDone_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("steps");
        QTest::newRow("general") << QStringLiteral("General") << 24;
        QTest::newRow("hybrid: no bonus") << QStringLiteral("Hybrid") << 23;
    }

    void tourSkipsHiddenFieldsAndEndsOnDone()
    {
        QFETCH(QString, mode);
        QFETCH(int, steps);
        openBusiness(2);
        setMode(mode);
        // Opening Multi-Branch without a cloud business answers with a warning.
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        // Leaves the first panel on purpose, so the tour has to bring the page back to it before
        // pointing at any field.
        navButton(page.navGroup, QStringLiteral("Payment"))->click();
        QVERIFY(page.pageStack->currentIndex() != 0);

        QStringList titles;
        QString lastNext;
        QString firstText;
        bool onFirstPanel = false;
        // Queued before the tour starts, because runShopInvoiceGuide() does not return until the
        // tour is over; it runs the events that reach this function. The results are therefore
        // ready on the line after that call. The locals are captured by reference, which holds
        // only while that order is kept.
        QTimer::singleShot(0, &page, [&] {
            GuideCoach* coach = page.shopInvoiceCoach();
            // Without a coach the function leaves early and onFirstPanel stays false, so the test
            // fails on a check instead of reading through a null pointer.
            if (!coach)
                return;
            onFirstPanel = page.pageStack->currentIndex() == 0 && page.navGroup->button(0)->isChecked();
            QLabel* title = coach->bubble()->findChild<QLabel*>(QStringLiteral("coachTitle"));
            QPushButton* next = coach->bubble()->findChild<QPushButton*>(QStringLiteral("coachNext"));
            firstText = coach->bubble()->findChild<QLabel*>(QStringLiteral("coachText"))->text();
            // Reads each title before moving on, since a click changes the same label in place.
            // The last click ends the tour, yet the loop asks for stepCount() once more, so the
            // coach must outlive that click and be removed afterwards.
            for (int i = 0; i < coach->stepCount(); ++i) {
                titles << title->text();
                if (i + 1 == coach->stepCount())
                    lastNext = next->text();
                next->click();
            }
        });
        page.runShopInvoiceGuide();
        QVERIFY(onFirstPanel);
        QCOMPARE(titles.size(), steps);
        QVERIFY(titles.first().contains(QStringLiteral("Business name")));
        QVERIFY(titles.last().contains(QStringLiteral("Save settings")));
        // Tells which step is missing and not just that one is: the bonus step appears once in
        // General and nowhere in Hybrid.
        QCOMPARE(titles.filter(QStringLiteral("Bonus quantity")).size(), mode == QLatin1String("General") ? 1 : 0);
        QCOMPARE(lastNext, QStringLiteral("Done"));
        // One language, the machine's (English here).
        QVERIFY(firstText.contains(QStringLiteral("Set the business name")));
        QVERIFY(!firstText.contains(QStringLiteral("প্রতিষ্ঠানের নাম")));
        // The coach goes in a later turn of the event loop, so its end is waited for. One left
        // behind would still be lying over the page.
        QTRY_VERIFY(!page.shopInvoiceCoach());
    }
};

// The .moc file included below is needed because the Q_OBJECT class is declared in this source and
// not in a header; without it the test class's meta-object code would be missing at link time.
ORVANE_TEST_MAIN(TstSettingsWidget)

#include "tst_settingswidget.moc"
