// The Cloud Repair sub-panel against the cloud stand-in: the lock (support box, the
// signed-in user's own password, an owner or admin right), the selection summary, and
// runs that queue only or queue and upload through a restore hold; the run's confirmation in
// Bangla.

#include "backuppanelfixture.h"

#include "../../sync/syncfixture.h"
#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "data/settings/restorehold.h"
#include "pages/backup/cloudrepairpanel.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/syncmanager.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

using namespace BackupPanelFixture;

namespace {

// Rows the manager counts for one module, read afresh at each call. An unknown key gives -1, so a
// mistyped key is not mistaken for an empty module.
int localCount(const QString& key)
{
    for (const SyncManager::CloudRepairModule& m : SyncManager::instance().cloudRepairModules()) {
        if (m.key == key)
            return m.localCount;
    }
    return -1;
}

} // namespace

class TstCloudRepairPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unlockNeedsBoxPasswordAndRight_data();
    void unlockNeedsBoxPasswordAndRight();
    void leavingLocksAgain();
    void summaryCountsCoveredModulesOnce();
    void queueOnlyLeavesRecordsPending();
    void uploadPassesTheHoldButThePullIsRefused();
    void confirmationReadsInBangla_data();
    void confirmationReadsInBangla();

private:
    void unlock(CloudRepairPanel& panel);
    QString business() const { return QString::number(m_businessId); }

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    // Kept from the one registration, so that init() can sign the client in again without a second
    // account.
    QString m_token;
    qint64 m_businessId = 0;
};

void TstCloudRepairPanel::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    // Serves the registration alone and ends with this function. Just the token and the business
    // id are carried over to the tests.
    TestEnvironment env;
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    QVERIFY2(api.registerAccount(QStringLiteral("Owner"), QStringLiteral("owner@repair.test"),
                                 QStringLiteral("password1"), QStringLiteral("Corner Shop"), {}),
             qPrintable(api.lastError()));
    m_token = api.token();
    // With no business in the answer, value(0) is an invalid variant and the chain ends in 0,
    // which the next check catches.
    m_businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    QVERIFY(m_businessId > 0);
}

void TstCloudRepairPanel::init()
{
    m_env = std::make_unique<TestEnvironment>();
    // The database has to be open before the manager is initialized and before the rows below can
    // be inserted.
    QVERIFY(SyncFixture::open().mainBranch > 0);
    QVERIFY(SyncManager::instance().initialize());
    SessionInfo& session = SessionInfo::current();
    session.provider = QStringLiteral("php_api");
    session.businessId = business();
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    api.setToken(m_token);
    AuthManager::instance().setSession({}, QStringLiteral("u-1"), business(), QStringLiteral("php_api"), false);
    signInAs(QStringLiteral("owner"));
    // One customer and one expense, so both modules have something to count and queue. No sale is
    // added, which the "0 rows" check relies on.
    QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-1', 'Rahim', '1')")));
    QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO expenses (title, amount) VALUES ('Rent', 100)")));
}

void TstCloudRepairPanel::cleanup()
{
    // Runs after a failed test too, so a hold set by one test does not reach the next. It is
    // lifted while the environment still exists.
    RestoreHold::set(false);
    m_env.reset();
}

// Unlocks the way a user does, with the password registered in initTestCase(). A failed check in
// here leaves this helper alone: the test is marked as failed, but its caller runs on.
void TstCloudRepairPanel::unlock(CloudRepairPanel& panel)
{
    panel.contactedBox()->setChecked(true);
    panel.passwordEdit()->setText(QStringLiteral("password1"));
    panel.unlockButton()->click();
    QVERIFY2(panel.isUnlocked(), qPrintable(lastToast(&panel)));
}

// An empty toast marks the row that must unlock. Each other row breaks one condition and keeps the
// other two right, so every condition is shown to block by itself.
void TstCloudRepairPanel::unlockNeedsBoxPasswordAndRight_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("contacted");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("toast");
    QTest::newRow("box unticked") << "owner" << false << "password1"
                                  << "Contact the developer first (see kestrova.com), then tick the box.";
    QTest::newRow("wrong password") << "owner" << true << "password2" << "Incorrect password.";
    QTest::newRow("no admin right") << "cashier" << true << "password1"
                                    << "Cloud Repair overwrites the cloud data of the whole business. Only an owner or "
                                       "admin can use it.";
    QTest::newRow("owner, right password") << "owner" << true << "password1" << "";
}

void TstCloudRepairPanel::unlockNeedsBoxPasswordAndRight()
{
    QFETCH(QString, role);
    QFETCH(bool, contacted);
    QFETCH(QString, password);
    QFETCH(QString, toast);
    // The role is set before the panel is made, over the owner signed in by init().
    signInAs(role);
    CloudRepairPanel panel;
    QVERIFY(!panel.body()->isEnabled());
    panel.contactedBox()->setChecked(contacted);
    panel.passwordEdit()->setText(password);
    panel.unlockButton()->click();
    QCOMPARE(lastToast(&panel), toast);
    // The expected toast decides the rest: without one the panel is unlocked, its body enabled and
    // the password field disabled; with one it is the other way round.
    QCOMPARE(panel.isUnlocked(), toast.isEmpty());
    QCOMPARE(panel.body()->isEnabled(), toast.isEmpty());
    QCOMPARE(panel.passwordEdit()->isEnabled(), !toast.isEmpty());
    if (toast.isEmpty()) {
        // The password must not stay in the field once it has been accepted.
        QVERIFY(panel.passwordEdit()->text().isEmpty());
        QVERIFY(panel.lockLabel()->text().startsWith(QStringLiteral("🔓 Unlocked.")));
    }
}

void TstCloudRepairPanel::leavingLocksAgain()
{
    CloudRepairPanel panel;
    // Shown first, because hiding a widget that was not visible sends no hide event and would lock
    // nothing.
    panel.show();
    unlock(panel);
    panel.moduleBox(QStringLiteral("sales"))->setChecked(true);
    panel.hide();
    // Checked after showing again: coming back must not restore the unlock, the ticked module or
    // the support box.
    panel.show();
    QVERIFY(!panel.isUnlocked());
    QVERIFY(!panel.moduleBox(QStringLiteral("sales"))->isChecked());
    QVERIFY(!panel.contactedBox()->isChecked());
    QVERIFY(panel.lockLabel()->text().startsWith(QStringLiteral("🔒 Locked.")));
}

void TstCloudRepairPanel::summaryCountsCoveredModulesOnce()
{
    CloudRepairPanel panel;
    QCOMPARE(panel.moduleReads(), 0); // hidden: nothing counted
    panel.show();
    QCOMPARE(panel.moduleReads(), 1);
    const int customers = localCount(QStringLiteral("customers"));
    QVERIFY(customers > 0);
    QVERIFY(panel.moduleBox(QStringLiteral("customers"))
                ->text()
                .endsWith(QStringLiteral("—  %1 row%2").arg(customers).arg(customers == 1 ? "" : "s")));
    QVERIFY(panel.moduleBox(QStringLiteral("sales"))->text().endsWith(QStringLiteral("—  0 rows")));
    QCOMPARE(panel.summaryLabel()->text(), QStringLiteral("Select the modules to re-upload."));

    const QList<SyncManager::CloudRepairModule> modules = SyncManager::instance().cloudRepairModules();
    int everything = 0;
    for (const SyncManager::CloudRepairModule& m : modules) {
        if (m.key == QLatin1String("everything"))
            everything = m.localCount;
    }
    panel.moduleBox(QStringLiteral("everything"))->setChecked(true);
    panel.moduleBox(QStringLiteral("customers"))->setChecked(true);
    panel.moduleBox(QStringLiteral("expenses"))->setChecked(true);
    // "Everything" already holds the customers and expenses, so the total is its own count and not
    // the sum of three. The customers still get their line in the list.
    QVERIFY(panel.summaryLabel()->text().startsWith(QStringLiteral("About %1 record(s) will be queued:\n").arg(everything)));
    QVERIFY(panel.summaryLabel()->text().contains(QStringLiteral("• Customers: %1").arg(customers)));

    panel.clearSelection();
    panel.moduleBox(QStringLiteral("full_catalog"))->setChecked(true);
    panel.moduleBox(QStringLiteral("customers"))->setChecked(true);
    panel.moduleBox(QStringLiteral("expenses"))->setChecked(true);
    int catalog = 0;
    for (const SyncManager::CloudRepairModule& m : modules) {
        if (m.key == QLatin1String("full_catalog"))
            catalog = m.localCount;
    }
    // The catalog covers customers but not expenses. With a catalog of 5 that includes 1 customer,
    // and 1 expense, the total is 6 and not 7.
    QVERIFY(panel.summaryLabel()->text().startsWith(QStringLiteral("About %1 record(s)").arg(catalog + localCount(QStringLiteral("expenses")))));

    panel.selectAll();
    int ticked = 0;
    for (const SyncManager::CloudRepairModule& m : modules)
        ticked += panel.moduleBox(m.key)->isChecked() ? 1 : 0;
    // selectAll() also clears the boxes ticked before it: "everything" stands for the rest, so a
    // single tick is left.
    QCOMPARE(ticked, 1);
    QVERIFY(panel.moduleBox(QStringLiteral("everything"))->isChecked());
    // Ticking boxes reuses the counts read when the panel was shown.
    QCOMPARE(panel.moduleReads(), 1);
}

void TstCloudRepairPanel::queueOnlyLeavesRecordsPending()
{
    CloudRepairPanel panel;
    panel.show();
    Dialogs::ScriptedHandler dialogs;
    panel.runButton()->click();
    QVERIFY(dialogs.requests().isEmpty()); // locked: the button is out of reach
    // Called directly to get past the disabled button: the run checks the lock itself and does not
    // rely on the button's state.
    panel.onCloudRepairRun();
    QCOMPARE(lastToast(&panel), QStringLiteral("Cloud Repair is locked. Enter your password to unlock it."));

    unlock(panel);
    panel.moduleBox(QStringLiteral("customers"))->setChecked(true);
    panel.uploadNowBox()->setChecked(false);
    // The answer is queued before the click, because the question is asked while the click is
    // being handled.
    dialogs.answerButton(QMessageBox::Yes);
    panel.runButton()->click();
    QCOMPARE(dialogs.last().title, QStringLiteral("Cloud Repair"));
    QVERIFY(dialogs.last().text.contains(QStringLiteral("leave it pending for the next Sync")));
    const int customers = localCount(QStringLiteral("customers"));
    // The run reports later through the event loop, hence the wait. Afterwards the panel has
    // locked itself, so each run needs its own unlock.
    QTRY_COMPARE(lastToast(&panel), QStringLiteral("%1 record(s) queued. Press Sync Now to upload.").arg(customers));
    QCOMPARE(SyncManager::instance().pendingUploadCount(), customers);
    QVERIFY(!panel.isUnlocked());
    QVERIFY(!panel.isBusy());
}

void TstCloudRepairPanel::uploadPassesTheHoldButThePullIsRefused()
{
    // With the hold on, an ordinary sync may not run. The repair's upload is let through, while
    // the download after it is not.
    RestoreHold::set(true);
    SyncManager& sync = SyncManager::instance();
    CloudRepairPanel panel;
    panel.show();
    unlock(panel);
    panel.moduleBox(QStringLiteral("customers"))->setChecked(true);
    // Asks for a download after the upload, the half of the run that the hold must stop.
    panel.pushOnlyBox()->setChecked(false);
    Dialogs::ScriptedHandler dialogs;
    dialogs.answerButton(QMessageBox::Yes);
    panel.runButton()->click();
    QVERIFY(dialogs.last().text.contains(QStringLiteral("upload it to the server now")));
    QTRY_COMPARE(lastToast(&panel), QStringLiteral("Uploaded %1 record(s). The follow-up download failed.")
                                    .arg(localCount(QStringLiteral("customers"))));
    // The hold's own message shows that the hold refused the download, and not a failed
    // connection. The queue is empty, so the upload did go through.
    QCOMPARE(sync.lastSyncError(), RestoreHold::message());
    QCOMPARE(sync.pendingUploadCount(), 0);
    // The leave given to the upload ends with the run, and the hold itself is still on: a repair
    // does not lift it.
    QVERIFY(!RestoreHold::allowUpload());
    QVERIFY(!sync.isPullSuppressed());
    QVERIFY(RestoreHold::isActive());
    QVERIFY(!panel.isUnlocked());
}

// Both settings of the upload box are run, as each puts a different sentence into the question.
void TstCloudRepairPanel::confirmationReadsInBangla_data()
{
    QTest::addColumn<bool>("uploadNow");
    QTest::newRow("upload now") << true;
    QTest::newRow("leave it for the next Sync") << false;
}

// In Bangla the run's warning reads whole in Bengali: what the run does, the developer to
// ask and the summary of the modules; declined, nothing is queued.
void TstCloudRepairPanel::confirmationReadsInBangla()
{
    QFETCH(bool, uploadNow);
    // Declared ahead of the panel, so the panel is built, used and destroyed within this object's
    // lifetime.
    const InBangla bangla;
    CloudRepairPanel panel;
    panel.show();
    unlock(panel);
    panel.moduleBox(QStringLiteral("customers"))->setChecked(true);
    panel.uploadNowBox()->setChecked(uploadNow);
    Dialogs::ScriptedHandler dialogs;
    dialogs.answerButton(QMessageBox::Cancel);
    panel.runButton()->click();
    QCOMPARE(dialogs.requests().size(), 1);
    // Cancel is the default button, so a bare Enter does not start a run.
    QCOMPARE(dialogs.last().defaultButton, QMessageBox::Cancel);
    // Returns what is still in English among the recorded dialogs. An empty result passes, and
    // anything else becomes the failure message.
    const QString english = notInBangla(dialogs.requests(), {});
    QVERIFY2(english.isEmpty(), qPrintable(english));
    QCOMPARE(SyncManager::instance().pendingUploadCount(), 0);
    QVERIFY(!panel.isBusy());
}

ORVANE_TEST_MAIN(TstCloudRepairPanel)
#include "tst_cloudrepairpanel.moc"
