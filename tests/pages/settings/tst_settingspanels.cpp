// The settings page's Payment, Updates, Account, Multi-Branch and Pharmacy panels: payment
// mappings kept per branch and written only where the user changed them, the update
// panel's buttons following the update manager's state, the password form's checks in
// their order with the current password required, the branch manager built on first open,
// and the pharmacy record validated on save.

#include "settingsfixture.h"
#include "support/testmain.h"

#include "cloud/updatemanager.h"
#include "pages/settings/settingswidget.h"
#include "pharmacy/pharmacysettings.h"
#include "ui/scripteddialogs.h"
#include "ui/languagemanager.h"
#include "ui/phrasebook.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <memory>

using namespace BranchFixture;
using SettingsFixture::navButton;
using SettingsFixture::showSettingsPage;
using SettingsFixture::showSettingsPanel;
using SettingsFixture::switchBranch;

// Sets the update manager's state and release the way a check would leave them.
class UpdateManagerTestAccess
{
public:
    // Writes the manager's private fields directly, so no check or download has to run. The
    // manager is one shared instance, so whatever is set here lasts beyond the test until
    // cleanup() puts it back.
    static void set(UpdateManager::State state, const UpdateManager::Release& release)
    {
        UpdateManager& m = UpdateManager::instance();
        m.m_state = state;
        m.m_release = release;
        // Emitted after both fields are written: a slot that runs on this signal reads the state
        // and the release together, and must not find the new state beside the old release. The
        // tests read the widgets as soon as set() returns, so they count on the panel having
        // reacted by then.
        emit m.stateChanged();
    }
};

namespace {

// Inserts the row straight into the table, with no opening entry or other bookkeeping around it.
// Returns the new row id, or 0 when the insert fails; the balance may be negative.
int addAccount(const QString& name, int branchId, double balance, bool closed = false)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("INSERT INTO accounts (name, account_type, balance, is_closed, branch_id) "
                             "VALUES (?, 'Cash', ?, ?, ?)"));
    q.addBindValue(name);
    q.addBindValue(balance);
    q.addBindValue(closed ? 1 : 0);
    q.addBindValue(branchId);
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

// Reads the table itself rather than asking the page or the settings cache, so a test sees what a
// save really wrote and for which branch.
QString storedBranchValue(int branchId, const QString& key)
{
    return scalar(QStringLiteral("SELECT value FROM branch_settings WHERE branch_id=? AND setting_key=?"),
                  {branchId, key})
        .toString();
}

// The texts in list order, the placeholder at index 0 included, so one comparison covers the
// content, the order and the absence of extra entries.
QStringList comboTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// What the user does: choose an item, which fires `activated` as a click would.
void chooseAccount(QComboBox* combo, int accountId)
{
    // findData gives -1 for an account that is not offered; the check stops there, since setting
    // index -1 would quietly clear the choice instead.
    const int index = combo->findData(accountId);
    QVERIFY(index >= 0);
    // Setting the index from code emits currentIndexChanged but not activated. Both steps are
    // needed: the first changes what the box holds, the second tells the page that the user did
    // it, which is what marks a mapping for writing.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}


} // namespace

// Each test opens its own business, then builds its own page on the stack and drives it through
// its widgets. The page reads shared managers (database, branch, session, updates), so the
// business has to be opened before the page is constructed.
class TstSettingsPanels : public QObject
{
    Q_OBJECT

    SettingsFixture::Business m_biz;
    // Branch ids copied from m_biz by openBusiness(); 0 until a test has called it.
    int m_main = 0;
    int m_north = 0;

    // Opens the database with both branches and makes Main current. With branches == 1 the North
    // branch still exists but is inactive, so "one branch" here means one active branch, not one
    // row.
    void openBusiness(int branches, const QString& role = QStringLiteral("owner"))
    {
        SettingsFixture::openBusiness(m_biz, branches);
        m_main = m_biz.main;
        m_north = m_biz.north;
        // The fixture has already signed the owner in as u-1. Any other role is signed in
        // afterwards as a second user at Main, replacing that owner as the current one.
        if (role != QLatin1String("owner"))
            signIn(QStringLiteral("u-2"), role, m_main);
    }

private slots:
    // Runs after each test, also after one that failed. The test's page is a local object and is
    // already gone by then, so neither the signal nor the closing of the environment reaches a
    // live page.
    void cleanup()
    {
        // An empty release goes with Idle; otherwise a later test would start with the install
        // button offered for the release of an earlier one.
        UpdateManagerTestAccess::set(UpdateManager::Idle, {});
        m_biz.env.reset();
    }

    // One page lives through two branch switches and three fillings of the Payment panel. The
    // choosers are refilled in place, so the pointers taken at the start stay good to the end.
    void paymentMappingsAreKeptPerBranch()
    {
        openBusiness(2);
        // The two balances are picked for the format: -20 shows that the sign is kept after the
        // currency, 1234.5 that a single decimal is padded to two and that thousands are not
        // separated.
        const int cash = addAccount(QStringLiteral("Cash"), m_main, -20);
        const int bank = addAccount(QStringLiteral("City Bank"), m_main, 1234.5);
        // Its id is not kept, because the account is expected to be missing from the chooser.
        addAccount(QStringLiteral("Old Till"), m_main, 50, true);
        const int northCash = addAccount(QStringLiteral("North Cash"), m_north, 10);
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        QVERIFY(page.m_payAccountCombos.isEmpty()); // built when first opened
        navButton(page.navGroup, QStringLiteral("Payment"))->click();

        // One chooser per payment method, keyed by the method's name. The same name ends the
        // setting key, as in pay_account_Cash.
        QCOMPARE(page.m_payAccountCombos.size(), 7);
        QComboBox* cashCombo = page.m_payAccountCombos.value(QStringLiteral("Cash"));
        // A closed account is not offered; balances read "BDT" with two decimals.
        QCOMPARE(comboTexts(cashCombo), (QStringList{QStringLiteral("— Select Account —"),
                                                     QStringLiteral("Cash  (BDT -20.00)"),
                                                     QStringLiteral("City Bank  (BDT 1234.50)")}));
        chooseAccount(cashCombo, cash);
        chooseAccount(page.m_payAccountCombos.value(QStringLiteral("Bank Transfer")), bank);
        QCheckBox* cheque = page.m_payMethodEnabledChecks.value(QStringLiteral("Cheque"));
        // A method without a stored flag starts enabled, so this one click turns it off. The
        // caption and the account chooser follow the check box at once, before anything is saved.
        cheque->click();
        QCOMPARE(cheque->text(), QStringLiteral("Disabled"));
        QVERIFY(!page.m_payAccountCombos.value(QStringLiteral("Cheque"))->isEnabled());
        // Opening the panel again before saving keeps what was chosen there.
        page.navGroup->button(1)->click();
        // A click on the panel's button refills it from storage, where nothing is mapped yet.
        // Without a record of unsaved choices that refill would put the chooser back to its
        // placeholder here.
        QCOMPARE(cashCombo->currentData().toInt(), cash);
        QVERIFY(!cheque->isChecked());
        // Three controls were changed, so three keys are expected afterwards: two account ids and
        // the flag of Cheque. The chooser of Cheque was disabled but not changed, so it adds no
        // fourth.
        page.onSave();
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        QCOMPARE(storedBranchValue(m_main, QStringLiteral("pay_account_Cash")), QString::number(cash));
        QCOMPARE(storedBranchValue(m_main, QStringLiteral("pay_account_Bank Transfer")), QString::number(bank));
        QCOMPARE(storedBranchValue(m_main, QStringLiteral("pay_method_enabled_Cheque")), QStringLiteral("0"));
        // Methods nobody touched are not written at all.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branch_settings WHERE setting_key LIKE 'pay_%'")).toInt(),
                 3);

        // The other branch shows its own accounts and no mapping; its save leaves Main's alone.
        switchBranch(m_north);
        // The panel is not opened again after the switch; the change of branch alone has to refill
        // the choosers that are already built.
        QCOMPARE(comboTexts(cashCombo),
                 (QStringList{QStringLiteral("— Select Account —"), QStringLiteral("North Cash  (BDT 10.00)")}));
        QCOMPARE(cashCombo->currentIndex(), 0);
        // Main's "0" for Cheque must not carry over: North has no flag stored, and a missing flag
        // reads as enabled.
        QVERIFY(page.m_payMethodEnabledChecks.value(QStringLiteral("Cheque"))->isChecked());
        chooseAccount(cashCombo, northCash);
        page.onSave();
        // Both branches use the same key, so only the branch id keeps the rows apart. Checking
        // Main again shows that North's save did not replace its row.
        QCOMPARE(storedBranchValue(m_north, QStringLiteral("pay_account_Cash")), QString::number(northCash));
        QCOMPARE(storedBranchValue(m_main, QStringLiteral("pay_account_Cash")), QString::number(cash));

        // In between, these widgets held North's accounts, so what they show now was read back
        // from Main's stored rows and is not left over from the earlier choice.
        switchBranch(m_main);
        QCOMPARE(cashCombo->currentData().toInt(), cash);
        QCOMPARE(page.m_payAccountCombos.value(QStringLiteral("Bank Transfer"))->currentData().toInt(), bank);
        QVERIFY(!cheque->isChecked());
    }

    // A mapped account that was closed reads as none; a save that does not touch its
    // chooser keeps the stored id, so reopening the account brings the mapping back.
    void aClosedAccountCountsAsNoneAndIsNotWipedBySaving()
    {
        openBusiness(1);
        const int till = addAccount(QStringLiteral("Till"), m_main, 5);
        // Mapped through the database manager for the current branch, before the page exists. The
        // chooser therefore counts as untouched when the page is saved.
        DatabaseManager::instance().setMappedAccountForPayment(QStringLiteral("Cash"), till);
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {till}));
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        navButton(page.navGroup, QStringLiteral("Payment"))->click();
        QComboBox* cashCombo = page.m_payAccountCombos.value(QStringLiteral("Cash"));
        // Only the placeholder is left, since the single account of the branch is closed. A save
        // that wrote each chooser's current value would now replace the stored id with "none".
        QCOMPARE(cashCombo->count(), 1);
        QCOMPARE(cashCombo->currentText(), QStringLiteral("— Select Account —"));
        page.onSave();
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        // Settings are kept as text, so the id is compared as a string.
        QCOMPARE(DatabaseManager::instance().branchSetting(QStringLiteral("pay_account_Cash")), QString::number(till));

        // Opening the panel refills it from today's accounts.
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET is_closed=0 WHERE id=?"), {till}));
        // The panel is already the open one, and the click still has to refill it. The id kept
        // through the save finds its account again and is selected.
        navButton(page.navGroup, QStringLiteral("Payment"))->click();
        QCOMPARE(cashCombo->currentData().toInt(), till);
    }

    // The check button is off just while checking or downloading. The install button is shown when
    // a release is known or a download is ready, and is disabled only while downloading; its
    // enabled flag is also compared in the rows where it is hidden.
    void updatePanelFollowsTheState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("release");
        QTest::addColumn<bool>("checkEnabled");
        QTest::addColumn<bool>("installShown");
        QTest::addColumn<bool>("installEnabled");
        QTest::newRow("idle") << int(UpdateManager::Idle) << false << true << false << true;
        QTest::newRow("up to date") << int(UpdateManager::UpToDate) << false << true << false << true;
        QTest::newRow("available") << int(UpdateManager::Available) << true << true << true << true;
        QTest::newRow("offline") << int(UpdateManager::Offline) << false << true << false << true;
        // A failure does not forget the release: with one known, the install button stays, so the
        // user can try again without a new check.
        QTest::newRow("failed with a release known") << int(UpdateManager::Failed) << true << true << true << true;
        QTest::newRow("checking") << int(UpdateManager::Checking) << false << false << false << true;
        QTest::newRow("checking with a release known") << int(UpdateManager::Checking) << true << false << true << true;
        QTest::newRow("downloading") << int(UpdateManager::Downloading) << true << false << true << false;
        // Ready is set without a release on purpose: the state alone is enough to show the install
        // button, while the notes, which need a release, stay hidden.
        QTest::newRow("ready") << int(UpdateManager::Ready) << false << true << true << true;
    }

    // The panel is opened first and the state set afterwards, so what is tested is the reaction to
    // the signal and not the first filling of the panel.
    void updatePanelFollowsTheState()
    {
        QFETCH(int, state);
        QFETCH(bool, release);
        QFETCH(bool, checkEnabled);
        QFETCH(bool, installShown);
        QFETCH(bool, installEnabled);
        openBusiness(1);
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Updates"));
        UpdateManager::Release next;
        if (release) {
            next.version = QStringLiteral("999.0.0");
            next.url = QStringLiteral("https://updates.example/orvane-999.0.0.exe");
            // The markup makes 14 characters and the filler 700, so 714 are cut to 600. The tags
            // are counted like other characters because the label shows plain text; rendered as
            // rich text they would vanish from view and let release notes style the panel.
            next.notes = QStringLiteral("<b>Faster</b> ") + QString(700, QLatin1Char('x'));
        }
        UpdateManagerTestAccess::set(UpdateManager::State(state), next);
        QCOMPARE(page.m_updCheck->isEnabled(), checkEnabled);
        // isHidden tells whether the button itself was hidden. isVisible would also depend on the
        // panel, the page and the window around it being shown.
        QCOMPARE(!page.m_updInstall->isHidden(), installShown);
        QCOMPARE(page.m_updInstall->isEnabled(), installEnabled);
        // The status label holds markup around the status text, so the text goes in escaped and
        // has to be looked for in its escaped form.
        QVERIFY(page.m_updStatus->text().contains(UpdateManager::instance().statusText().toHtmlEscaped()));
        // Notes of an available release, cut to 600 characters and shown as text.
        QCOMPARE(page.m_updNotes->isHidden(), !release);
        // Without a release the label is emptied as well as hidden, so notes of an earlier release
        // cannot reappear.
        QCOMPARE(page.m_updNotes->text().size(), release ? 600 : 0);
        QCOMPARE(page.m_updNotes->textFormat(), Qt::PlainText);
    }

    // The mode is stored by the update manager at once; installing needs the edit right.
    void updateModeAndInstallRight()
    {
        openBusiness(1, QStringLiteral("cashier"));
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Updates"));
        const int off = page.m_updMode->findData(int(UpdateManager::Off));
        // Changing the index from code must not store a mode, or the page would write one merely
        // by filling the box. The manager still says Ask after this line and changes to Off only
        // on the activated signal.
        page.m_updMode->setCurrentIndex(off);
        QCOMPARE(UpdateManager::instance().mode(), UpdateManager::Ask);
        emit page.m_updMode->activated(off);
        QCOMPARE(UpdateManager::instance().mode(), UpdateManager::Off);
        // Put back by hand: cleanup() resets the state and the release but not the mode, and the
        // next test expects to start from Ask.
        UpdateManager::instance().setMode(UpdateManager::Ask);

        UpdateManager::Release next;
        next.version = QStringLiteral("999.0.0");
        next.url = QStringLiteral("https://updates.example/orvane-999.0.0.exe");
        UpdateManagerTestAccess::set(UpdateManager::Available, next);
        // The button can be clicked, and the right is checked in the click. The state staying
        // Available afterwards shows that the refusal came before any download was begun.
        page.m_updInstall->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(UpdateManager::instance().state(), UpdateManager::Available);
    }

    // The rows follow the order of the checks: required fields, match, length, signed in, current
    // password given, current password right. Each row passes the checks before its own, so a
    // check moved to another place changes the message of some row.
    void passwordFormValidatesInOrder_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        const QString mail = QStringLiteral("owner@shop.test");
        const QString good = QStringLiteral("newpass88");
        QTest::newRow("no e-mail") << true << QString() << QString() << good << good
                                   << QStringLiteral("Account email and new password are required.");
        QTest::newRow("no new password") << true << mail << QString() << QString() << QString()
                                         << QStringLiteral("Account email and new password are required.");
        // The two entries differ only in case and are five characters long, so they break two
        // rules at once. The message tells which is looked at first, and that the comparison is
        // case-sensitive.
        QTest::newRow("mismatch before length") << true << mail << QString() << QStringLiteral("short")
                                                << QStringLiteral("Short")
                                                << QStringLiteral("Passwords do not match.");
        // Seven is the longest length still refused. The other rows use a nine-character password,
        // so length does not stop them.
        QTest::newRow("seven characters") << true << mail << QString() << QStringLiteral("1234567")
                                          << QStringLiteral("1234567")
                                          << QStringLiteral("Password must be at least 8 characters.");
        QTest::newRow("nobody signed in") << false << mail << QString() << good << good
                                          << QStringLiteral("Sign in to the vEdizu account first.");
        QTest::newRow("current password missing") << true << mail << QString() << good << good
                                                  << QStringLiteral("Enter your current password.");
        QTest::newRow("current password wrong") << true << mail << QStringLiteral("guessing1") << good << good
                                                << QStringLiteral("Incorrect password.");
        // Past the re-authentication the account service decides (it refuses another e-mail).
        QTest::newRow("current password right")
            << true << QStringLiteral("other@shop.test") << QStringLiteral("oldpass99") << good << good
            << QStringLiteral("The account email cannot be changed here.");
    }

    void passwordFormValidatesInOrder()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, email);
        QFETCH(QString, current);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        openBusiness(1);
        AuthManager& auth = AuthManager::instance();
        // password_configured tells the page that the account has a password, which is what makes
        // the current-password field required.
        auth.setSession({{QStringLiteral("uid"), QStringLiteral("u-1")},
                         {QStringLiteral("email"), QStringLiteral("owner@shop.test")},
                         {QStringLiteral("password_configured"), true}},
                        QStringLiteral("u-1"), QStringLiteral("B1"), QStringLiteral("php_api"), false);
        // Stores "oldpass99" as this device's offline password. The wrong and the right current
        // password of the last two rows are told apart against it.
        QVERIFY2(auth.saveLocalOfflineCredentials(QStringLiteral("owner@shop.test"), QStringLiteral("owner"),
                                                  QStringLiteral("oldpass99")),
                 qPrintable(auth.lastError()));
        // The session is cleared after the credentials are stored, so this row differs from the
        // others by its session alone and not by a missing password.
        if (!signedIn)
            auth.setSession({}, QString(), QString(), QString(), false);
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Account"));
        // The address comes from the session when the panel opens. The field is read-only to the
        // user, but setText still works on it, which is how the rows bring in an empty or a
        // different address.
        QCOMPARE(page.editLinkEmail->text(), signedIn ? QStringLiteral("owner@shop.test") : QString());
        QVERIFY(page.editLinkEmail->isReadOnly());
        page.editLinkEmail->setText(email);
        page.editCurrentPassword->setText(current);
        page.editLinkPassword->setText(password);
        page.editLinkPassword2->setText(confirm);
        page.btnLinkPassword->click();
        QCOMPARE(page.lblAccountStatus->text(), message);
        // Every row ends in a refusal, so the error colour is expected in each. The plain text
        // format keeps a message that comes from a service from being read as markup.
        QVERIFY(page.lblAccountStatus->styleSheet().contains(QStringLiteral("#dc2626")));
        QCOMPARE(page.lblAccountStatus->textFormat(), Qt::PlainText);
        // A refused change keeps what was typed.
        QCOMPARE(page.editLinkPassword->text(), password);
        QCOMPARE(page.editCurrentPassword->text(), current);
    }

    void accountTilesShowTheSession()
    {
        openBusiness(1);
        AuthManager& auth = AuthManager::instance();
        // The session manager is shared, so the signed-out state is set here and not assumed.
        auth.setSession({}, QString(), QString(), QString(), false);
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Account"));
        QVERIFY(page.lblAuthUid->text().contains(QStringLiteral("(not signed in)")));
        QVERIFY(page.lblAuthBiz->text().contains(QStringLiteral("—")));
        // The tile has two parts, the account password first and the device's offline hash last.
        // Checking both ends fixes their order without fixing what stands between them.
        QVERIFY(page.lblPasswordHash->text().startsWith(QStringLiteral("vEdizu password: not set\n")));
        QVERIFY(page.lblPasswordHash->text().endsWith(QStringLiteral("No local offline password hash on this device.")));
        // Without a password to confirm, the current-password field has nothing to check.
        QVERIFY(!page.editCurrentPassword->isEnabled());

        // A business API session in the sign-in card's words, never the internal ids.
        auth.setSession({{QStringLiteral("uid"), QStringLiteral("u-1")}}, QStringLiteral("u-1"), QStringLiteral("B1"),
                        QStringLiteral("php_api"), false);
        // The panel is already built with the signed-out texts, so the tiles are refreshed
        // explicitly after the new session is set.
        page.refreshAccountInfo();
        const QString tile = page.lblAuthProvider->text();
        QVERIFY2(tile.contains(QStringLiteral("Signed in with · This device")) && tile.contains(QStringLiteral("vEdizu Cloud")),
                 qPrintable(tile));
        // The device id can be empty, and every string contains the empty string. Without the
        // isEmpty test the check would then fail for a tile that shows no id at all.
        const QString device = AuthManager::instance().deviceId();
        QVERIFY2(!tile.contains(QStringLiteral("php_api")) && (device.isEmpty() || !tile.contains(device)),
                 qPrintable(tile));
    }

    // The panels with buttons of their own are built when first opened, once, and show
    // their state at once; the first show builds none of them.
    void selfSavingPanelsAreBuiltOnFirstOpen()
    {
        openBusiness(1);
        SettingsWidget page;
        showSettingsPage(page);
        // The widget pointers stay null until their panel is built, so they serve as the mark of
        // what has been built. Code that touches these widgets has to allow for null.
        QVERIFY(!page.m_updStatus && !page.lblAuthUid && !page.lblSmsBalance && !page.m_syncAuto);
        navButton(page.navGroup, QStringLiteral("Sync"))->click();
        QVERIFY(page.m_syncAuto);
        // Kept to compare by address later: a panel built a second time would have a new label
        // here, and leave connections and timers of the first behind.
        QLabel* built = page.m_syncAuto;
        QTRY_VERIFY(built->isVisible());
        QVERIFY(page.m_syncPending->text().contains(QStringLiteral("Pending changes")));
        navButton(page.navGroup, QStringLiteral("Shop"))->click();
        navButton(page.navGroup, QStringLiteral("Sync"))->click();
        QCOMPARE(page.m_syncAuto, built);
        // Opening Sync and Shop has built neither Updates, Account nor the SMS panel: each is
        // built by its own button.
        QVERIFY(!page.m_updStatus && !page.lblAuthUid && !page.lblSmsBalance);
        navButton(page.navGroup, QStringLiteral("Account"))->click();
        QVERIFY(page.lblAuthUid && !page.lblAuthUid->text().isEmpty());
    }

    void branchManagerIsBuiltOnFirstOpen()
    {
        openBusiness(2);
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        QAbstractButton* branches = navButton(page.navGroup, QStringLiteral("Multi-Branch"));
        QVERIFY(branches);
        // Showing the page must not try to load the branch manager, since a failed try opens a
        // warning the user did not ask for.
        QCOMPARE(dialogs.requests().size(), 0);
        // The fixture's business id is not a cloud business: the manager says so, and the
        // placeholder stays for the next try.
        branches->click();
        // The second click must try again. Had the first failure been recorded as loaded, there
        // would be one warning, and the panel would stay empty for the life of the page.
        branches->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 2);
        QCOMPARE(dialogs.last().text, QStringLiteral("No business selected."));
        QWidget* panel = page.pageStack->currentWidget()->findChild<QWidget*>(QStringLiteral("settingsPage"));
        QVERIFY(panel);
        QVERIFY(!panel->property("branchManagerLoaded").toBool());
        QVERIFY(panel->findChild<QLabel*>(QStringLiteral("branchPlaceholder")));
    }

    // The panel is shown to an owner or where two branches are active. The missing fourth case of
    // each language, two branches and an owner, meets both conditions.
    void multiBranchPanelFollowsTheShopInEitherLanguage_data()
    {
        QTest::addColumn<int>("branches");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("bengali");
        QTest::addColumn<bool>("shown");
        for (const bool bengali : {false, true}) {
            const char* language = bengali ? "Bangla" : "English";
            QTest::addRow("%s: one branch, cashier", language) << 1 << QStringLiteral("cashier") << bengali << false;
            QTest::addRow("%s: one branch, owner", language) << 1 << QStringLiteral("owner") << bengali << true;
            QTest::addRow("%s: two branches, cashier", language) << 2 << QStringLiteral("cashier") << bengali << true;
        }
    }

    // The Multi-Branch panel is offered by the shop's branches and the user's role, not by
    // its caption: in Bangla, where the caption is the Bengali, a one-branch shop's cashier
    // loses it too, and a page left on it goes back to the first panel.
    void multiBranchPanelFollowsTheShopInEitherLanguage()
    {
        QFETCH(int, branches);
        QFETCH(QString, role);
        QFETCH(bool, bengali);
        QFETCH(bool, shown);
        // The role is in place before the page is built, as the page decides from it which panels
        // to offer.
        openBusiness(branches, role);
        SettingsWidget page;
        showSettingsPage(page);
        // Picked while the captions are still the English ones.
        QAbstractButton* branchButton = nullptr;
        for (QAbstractButton* button : page.navGroup->buttons()) {
            // Compared through the phrasebook, which turns a button's caption back into its
            // phrase. From here on the button is held by pointer, because its caption may change.
            if (Phrasebook::fromButtonText(button->text()) == QLatin1String("Multi-Branch"))
                branchButton = button;
        }
        QVERIFY(branchButton);
        if (bengali) {
            // As the window's language pass leaves the captions.
            const LanguageManager phrases;
            // Each caption is taken back to its English phrase, translated, and then put in button
            // form again. All buttons are changed, so no English neighbour is left to find a panel
            // by.
            for (QAbstractButton* button : page.navGroup->buttons())
                button->setText(Phrasebook::buttonText(
                    phrases.translate(QStringLiteral("bn"), Phrasebook::fromButtonText(button->text()))));
            // Guards the test itself: if the phrase had no translation, the Bangla rows would
            // repeat the English ones and prove nothing.
            QVERIFY(!branchButton->text().contains(QLatin1String("Multi-Branch")));
        }
        // The page left on the panel, as a user who opened it before the shop changed would.
        branchButton->show();
        branchButton->setChecked(true);
        page.pageStack->setCurrentIndex(page.navGroup->id(branchButton));
        // Decides again from the branches and the role whether the panel is offered. If it is not,
        // the button is hidden and a page standing on that panel is moved away, as its button
        // could no longer lead there or show where the user is.
        page.updateBranchNav();
        QCOMPARE(!branchButton->isHidden(), shown);
        // The ids in the button group are the page numbers in the stack, so one number serves
        // both; 0 is the first panel.
        QCOMPARE(page.pageStack->currentIndex(), shown ? page.navGroup->id(branchButton) : 0);
        // Its name, for whoever else must find it.
        QCOMPARE(page.findChild<QPushButton*>(QStringLiteral("settingsNav_Multi-Branch")), branchButton);
    }

    void employeesPanelFollowsTheRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("shown");
        QTest::newRow("owner") << QStringLiteral("owner") << true;
        QTest::newRow("cashier") << QStringLiteral("cashier") << false;
    }

    void employeesPanelFollowsTheRole()
    {
        QFETCH(QString, role);
        QFETCH(bool, shown);
        openBusiness(2, role);
        SettingsWidget page;
        showSettingsPage(page);
        // For a cashier this button is not created at all, so the search finds nothing. The
        // Multi-Branch button differs: it exists and is merely hidden.
        QCOMPARE(navButton(page.navGroup, QStringLiteral("Employees")) != nullptr, shown);
        // Without it, Multi-Branch follows Payment directly.
        const int payment = page.navGroup->id(navButton(page.navGroup, QStringLiteral("Payment")));
        const int branches = page.navGroup->id(navButton(page.navGroup, QStringLiteral("Multi-Branch")));
        // The ids run on without a gap. With Payment at n, an owner has Employees at n+1 and
        // Multi-Branch at n+2, a difference of 2; a cashier has Multi-Branch at n+1. A gap would
        // make buttons open the wrong page.
        QCOMPARE(branches - payment, shown ? 2 : 1);
    }

    void pharmacySaveValidatesTheLicence_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("licence");
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<bool>("batch");
        QTest::addColumn<QString>("warning");
        // Taken from the clock so the rows do not go stale. Today is the last date accepted: a
        // licence is still valid on its expiry day and expired the day after.
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
        QTest::newRow("pharmacy, valid") << QStringLiteral("Pharmacy") << QStringLiteral("DL-1") << today << true
                                         << QString();
        QTest::newRow("pharmacy, no licence") << QStringLiteral("Pharmacy") << QString() << QString() << true
                                              << QStringLiteral("Drug licence number is required for pharmacy invoices");
        // The text has the right form, but February has no 30th day. A check of the pattern alone
        // would let it through.
        QTest::newRow("pharmacy, no such date") << QStringLiteral("Pharmacy") << QStringLiteral("DL-1")
                                                << QStringLiteral("2027-02-30") << true
                                                << QStringLiteral("Drug licence expiry must be a valid date (YYYY-MM-DD)");
        QTest::newRow("pharmacy, expired") << QStringLiteral("Pharmacy") << QStringLiteral("DL-1") << yesterday
                                           << true << QStringLiteral("Drug licence has expired");
        // The test turns batch tracking off and leaves expiry tracking as the panel set it, which
        // makes the combination that is refused.
        QTest::newRow("pharmacy, expiry without batches") << QStringLiteral("Pharmacy") << QStringLiteral("DL-1")
                                                          << QString() << false
                                                          << QStringLiteral("Expiry tracking requires batch tracking");
        // Where the panel is not offered its record is neither checked nor written.
        QTest::newRow("general mode leaves the record") << QStringLiteral("General") << QString() << yesterday << false
                                                        << QString();
        // In these two modes the row carries no licence, a past date and no batch tracking. Each
        // would be refused if looked at, so the empty warning shows that the checks did not run.
        QTest::newRow("hybrid mode leaves the record") << QStringLiteral("Hybrid") << QString() << yesterday << false
                                                       << QString();
    }

    void pharmacySaveValidatesTheLicence()
    {
        QFETCH(QString, mode);
        QFETCH(QString, licence);
        QFETCH(QString, expiry);
        QFETCH(bool, batch);
        QFETCH(QString, warning);
        openBusiness(1);
        // Written before the page is built, since the mode decides whether the pharmacy button is
        // offered.
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', ?)"),
                     {mode}));
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        const bool offered = mode == QLatin1String("Pharmacy");
        QCOMPARE(!page.m_pharmacyNavBtn->isHidden(), offered);
        QVERIFY(!page.editPhName); // built when first opened
        // click() also works on a hidden button, so the panel is built in the other modes too.
        // That gives the test fields to fill in which a save must then leave out.
        page.m_pharmacyNavBtn->click();
        QVERIFY(page.editPhName);
        // Built-in defaults while nothing is stored, read only where the panel is offered.
        QCOMPARE(page.chkPhBatch->isChecked(), offered);
        QVERIFY(!page.chkPhAntibiotic->isChecked());
        if (offered) {
            QCOMPARE(page.comboPhWarnDays->currentData().toInt(), 90);
            QCOMPARE(page.editPhDefaultUnit->text(), QStringLiteral("Tablet"));
        }
        // Building and filling the panel changes many widgets from code, and none of that may
        // count as an edit by the user.
        QVERIFY(!page.hasUnsavedChanges());

        page.editShop->setText(QStringLiteral("Shifa Store"));
        // Typed key by key, as a user would do it. The spaces at both ends show later that the
        // stored name is trimmed while the field keeps what was typed.
        QTest::keyClicks(page.editPhName, QStringLiteral("  Shifa Pharmacy  "));
        QVERIFY(page.hasUnsavedChanges()); // a pharmacy field marks the page as edited
        page.editPhLicenseNo->setText(licence);
        page.editPhLicenseExpiry->setText(expiry);
        page.chkPhBatch->setChecked(batch);
        // 180 differs from the default of 90, so reading the record back tells a written value
        // from an absent one.
        page.comboPhWarnDays->setCurrentIndex(page.comboPhWarnDays->findData(180));
        page.onSave();
        // Loaded again from the database and not taken from the page, so it shows what a next
        // start of the program would find.
        const Pharmacy::Config stored = Pharmacy::loadConfig(DatabaseManager::instance().database());
        // Joins the shop-wide value with those of all branches. The checks below can then ask
        // whether the name was stored at all, without depending on which table holds it.
        const QString shopName = scalar(QStringLiteral("SELECT value FROM settings WHERE key='shop_name'")).toString()
                                 + scalar(QStringLiteral("SELECT group_concat(value) FROM branch_settings "
                                                         "WHERE setting_key='shop_name'")).toString();
        if (warning.isEmpty()) {
            QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
            QVERIFY(shopName.contains(QStringLiteral("Shifa Store")));
            QCOMPARE(stored.pharmacyName, offered ? QStringLiteral("Shifa Pharmacy") : QString());
            // Where the panel is not offered, the 180 chosen in it is dropped, and loading gives
            // the default of 90 because nothing is stored.
            QCOMPARE(stored.expiryWarningDays, offered ? 180 : 90);
            if (offered)
                QCOMPARE(page.comboPhWarnDays->currentData().toInt(), 180);
        } else {
            // Nothing is written, the pharmacy record nor the other settings, and the page
            // does not say "Saved".
            QCOMPARE(dialogs.last().title, QStringLiteral("Settings Not Saved"));
            // The warning is looked for at the end, which leaves room for an introduction before
            // it.
            QVERIFY2(dialogs.last().text.endsWith(warning), qPrintable(dialogs.last().text));
            QCOMPARE(dialogs.count(Dialogs::Kind::Information), 0);
            QCOMPARE(stored.pharmacyName, QString());
            QVERIFY(!shopName.contains(QStringLiteral("Shifa Store")));
            // A refused save leaves the field as typed, spaces included, so the user can correct
            // the licence and save again without entering the rest anew.
            QCOMPARE(page.editPhName->text(), QStringLiteral("  Shifa Pharmacy  "));
        }
    }

    // A value missing from the list would leave the box with nothing selected, and a later save
    // with no number to store. Falling back to 90 avoids that, and the valid batch selection
    // beside it is still read as stored.
    void aStoredWarningDayOutsideTheListReadsAsNinety()
    {
        openBusiness(1);
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', 'Pharmacy')")));
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('ph_expiry_warning_days', '45')")));
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('ph_batch_selection', 'Manual')")));
        SettingsWidget page;
        showSettingsPage(page);
        page.m_pharmacyNavBtn->click();
        QCOMPARE(page.comboPhWarnDays->currentData().toInt(), 90);
        QCOMPARE(page.comboPhBatchSel->currentData().toString(), QStringLiteral("Manual"));
    }

    // A save before the pharmacy panel is opened stores the other settings and leaves the
    // pharmacy record as stored, though that record would not pass its checks (no licence).
    void aSaveBeforeThePharmacyPanelIsOpenedLeavesItsRecord()
    {
        openBusiness(1);
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', 'Pharmacy')")));
        // Stored as 180 because 90 is the default: a save that wrote the defaults of an unopened
        // panel would show up as 90.
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('ph_expiry_warning_days', '180')")));
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPage(page);
        QVERIFY(!page.m_pharmacyNavBtn->isHidden());
        page.editShop->setText(QStringLiteral("Shifa Store"));
        page.onSave();
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        // Still null after the save, so saving has not built the panel behind the user's back. The
        // page has to skip the pharmacy part instead of reading fields that do not exist.
        QVERIFY(!page.editPhName);
        QCOMPARE(Pharmacy::loadConfig(DatabaseManager::instance().database()).expiryWarningDays, 180);

        // Opened, it shows the stored record, and its edits are checked and saved.
        page.m_pharmacyNavBtn->click();
        QCOMPARE(page.comboPhWarnDays->currentData().toInt(), 180);
        QVERIFY(!page.hasUnsavedChanges());
        // The licence is still empty, so this edit is refused as a whole and the stored 180 stays.
        // Once name, number and date are filled in, the same 90 passes the checks and is written.
        page.comboPhWarnDays->setCurrentIndex(page.comboPhWarnDays->findData(90));
        QVERIFY(page.hasUnsavedChanges());
        page.onSave();
        QCOMPARE(dialogs.last().title, QStringLiteral("Settings Not Saved"));
        QCOMPARE(Pharmacy::loadConfig(DatabaseManager::instance().database()).expiryWarningDays, 180);
        page.editPhName->setText(QStringLiteral("Shifa Pharmacy"));
        page.editPhLicenseNo->setText(QStringLiteral("DL-7"));
        page.editPhLicenseExpiry->setText(QDate::currentDate().toString(Qt::ISODate));
        page.onSave();
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        QCOMPARE(Pharmacy::loadConfig(DatabaseManager::instance().database()).expiryWarningDays, 90);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated
// meta-object code is included below, after the definition it needs.
ORVANE_TEST_MAIN(TstSettingsPanels)
#include "tst_settingspanels.moc"
