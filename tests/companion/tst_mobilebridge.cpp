// The companion facade object: its status word from construction on, the error channel,
// the relayed signals, Sync Now and automatic-sync outcomes, the outbox count, branch
// choice, offline sign-in and sign-out.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companion/mobilebridge_p.h"
#include "companion/mobilequery.h"
#include "companionfixture.h"
#include "core/passwordhash.h"
#include "support/testmain.h"
#include "sync/syncmanager.h"

#include <QSignalSpy>

using namespace CompanionFixture;

namespace {

// The facade reads this same shared instance, so a session set here is the one it sees, whether
// set before or after the facade is built.
AuthManager& bridgeAuth()
{
    return AuthManager::instance();
}

// Every signal of the facade that a status change may fire, counted.
struct BridgeSignals
{
    // A spy counts from the moment it is connected. Build this after the case's own setError() and
    // setSession() calls, or their signals are added to the counts.
    explicit BridgeSignals(MobileBridge* b)
        : state(b, &MobileBridge::stateChanged)
        , synced(b, &MobileBridge::dataSynced)
        , error(b, &MobileBridge::errorChanged)
        , status(b, &MobileBridge::syncStatusChanged)
        , currency(b, &MobileBridge::currencyChanged)
    {
    }
    QSignalSpy state;
    QSignalSpy synced;
    QSignalSpy error;
    QSignalSpy status;
    QSignalSpy currency;
};

} // namespace

class TstMobileBridge : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        // Set before any case saves or checks a password. The setting is static and outlives the
        // case, so cleanup() switches it back.
        PasswordHash::setMinimalLimitsForTesting(true);
        QVERIFY(openThreeBranches());
    }
    void cleanup()
    {
        // The function installed by syncNowOutcomes() captures that case's locals by reference.
        // Left in place, a later sync would call it with references to variables that are gone.
        MobileSync::setRun({});
        PasswordHash::setMinimalLimitsForTesting(false);
        m_env.reset();
    }

    // The status word follows the session the facade was built in, without a signal.
    void statusAtConstruction()
    {
        {
            // The inner blocks destroy each facade before the session changes, so every word
            // checked comes from construction and not from a relayed session signal.
            MobileBridge online;
            QCOMPARE(online.syncStatus(), QStringLiteral("online"));
            QVERIFY(online.isLoggedIn());
        }
        // The last argument marks the session as offline; the user and the business stay the same.
        bridgeAuth().setSession({{QStringLiteral("uid"), QStringLiteral("owner-1")}}, QStringLiteral("owner-1"),
                                kCompanionBusiness, QStringLiteral("php_api"), true);
        {
            MobileBridge offline;
            QCOMPARE(offline.syncStatus(), QStringLiteral("offline"));
            QVERIFY(offline.isOffline());
        }
        // Signed out with the offline flag false: the word is still "offline", so it does not
        // simply follow the flag.
        bridgeAuth().setSession({}, QString(), QString(), QString(), false);
        MobileBridge nobody;
        QVERIFY(!nobody.isLoggedIn());
        QCOMPARE(nobody.syncStatus(), QStringLiteral("offline"));
        QVERIFY(nobody.lastSyncAt().isEmpty());
    }

    // setError always announces itself, also for the same or an empty text.
    void setErrorAlwaysAnnounces()
    {
        MobileBridge bridge;
        QSignalSpy changed(&bridge, &MobileBridge::errorChanged);
        // The method is called by name, and invokeMethod() returns false if no such method with a
        // QString argument exists. Three calls must give three signals: a new text, the same text
        // again, and an empty one that clears the error.
        for (const QString& text : {QStringLiteral("Oops."), QStringLiteral("Oops."), QString()})
            QVERIFY(QMetaObject::invokeMethod(&bridge, "setError", Q_ARG(QString, text)));
        QCOMPARE(changed.count(), 3);
        QVERIFY(bridge.lastError().isEmpty());
    }

    // Currency of the branch, else the shop's symbol; the role's name, else the session's;
    // module visibility as the role grants it.
    void propertiesFallBack()
    {
        MobileBridge bridge;
        // No currency is set for the branch yet, so the shop's symbol is what comes back; the
        // setting written next takes precedence over it.
        QCOMPARE(bridge.currency(), dm().currencySymbol());
        QVERIFY(dm().setBranchSetting(QStringLiteral("currency"), QStringLiteral("USD")));
        QCOMPARE(bridge.currency(), QStringLiteral("USD"));

        QCOMPARE(bridge.modulePermission(QStringLiteral("customers")), QStringLiteral("view"));
        // With no employee set, the role name has to come from the session's own data.
        RoleManager::instance().clearCurrentEmployee();
        bridgeAuth().setSession({{QStringLiteral("role"), QStringLiteral("manager")}}, QStringLiteral("u9"),
                                kCompanionBusiness, QStringLiteral("php_api"), false);
        // A role with no name of its own is shown by its built-in role's name.
        QCOMPARE(bridge.roleName(), QStringLiteral("Manager"));
        // The session says manager, yet the module is hidden: permissions come from RoleManager,
        // which has no employee now. The name shown for a role therefore grants nothing.
        QCOMPARE(bridge.modulePermission(QStringLiteral("customers")), QStringLiteral("hidden"));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u9"), QStringLiteral("cashier"), 3);
        // Compared with RoleManager's answer rather than a fixed word, so the check holds whatever
        // the cashier role is granted.
        QCOMPARE(bridge.modulePermission(QStringLiteral("customers")) == QLatin1String("view"),
                 RoleManager::instance().hasPermission(QStringLiteral("customers.view")));
        QCOMPARE(bridge.roleName(), RoleManager::instance().roleName());
    }

    // Branch switches, session changes and the start of an automatic sync reach QML.
    void relaysServiceSignals()
    {
        MobileBridge bridge;
        QSignalSpy branch(&bridge, &MobileBridge::branchSettingsChanged);
        QSignalSpy state(&bridge, &MobileBridge::stateChanged);
        QSignalSpy status(&bridge, &MobileBridge::syncStatusChanged);
        QVERIFY(BranchContext::instance().setCurrentBranch(2));
        // At least one signal is asked for, because a single switch may reach the facade by more
        // than one path.
        QVERIFY(branch.count() >= 1);
        bridgeAuth().setSession({}, QStringLiteral("owner-1"), kCompanionBusiness, QStringLiteral("php_api"), false);
        QVERIFY(state.count() >= 1);
        // Qt signals are public, so the case can play the sync service without starting a sync.
        emit SyncManager::instance().autoSyncStarted();
        QCOMPARE(bridge.syncStatus(), QStringLiteral("syncing"));
        // The count covers the whole case: neither the branch switch nor the renewed online
        // session fired a status change, just the start of the sync.
        QCOMPARE(status.count(), 1);
    }

    // Sync Now: each outcome's status, message and signals.
    void syncNowOutcomes_data()
    {
        QTest::addColumn<int>("session"); // 0 signed out, 1 offline, 2 online
        QTest::addColumn<bool>("engineOk");
        QTest::addColumn<QString>("engineError");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("stateSignals");
        QTest::addColumn<int>("dataSyncedSignals");
        QTest::addColumn<int>("statusSignals");

        // Put in as the last error before the call. A row that expects it back states that this
        // outcome leaves the error alone, success included.
        const QString stale = QStringLiteral("stale");
        // The status word of this row is not compared; the body checks that the word is the same
        // before and after the call.
        QTest::newRow("signed out") << 0 << true << QString() << false << "online" << "Please sign in first." << 0 << 0
                                    << 0;
        // The engine would succeed here but is not asked. The one status signal comes from the
        // facade setting "offline".
        QTest::newRow("offline") << 1 << true << QString() << false << "offline"
                                 << "You are offline. Changes are saved locally and will sync when you are online." << 0
                                 << 0 << 1;
        // Success is announced through stateChanged and currencyChanged; dataSynced stays silent
        // here and fires in the two failure rows.
        QTest::newRow("success") << 2 << true << QString() << true << "online" << stale << 1 << 0 << 2;
        // The engine returns false just as in the failure rows, and its text alone sets this case
        // apart. The status stays "syncing" because the other run is still under way, and the
        // message is not shown as an error.
        QTest::newRow("another sync running")
            << 2 << false << "A sync was already running; this request was skipped to avoid a race condition." << false
            << "syncing" << stale << 0 << 0 << 2;
        QTest::newRow("failure with the engine's text") << 2 << false << "Server unreachable." << false << "error"
                                                        << "Server unreachable." << 0 << 1 << 2;
        // A failure without a reason gets a general text, so the user is not left with an error
        // status and an old message.
        QTest::newRow("failure without a text") << 2 << false << QString() << false << "error" << "Sync failed." << 0 << 1
                                                << 2;
    }

    void syncNowOutcomes()
    {
        QFETCH(int, session);
        QFETCH(bool, engineOk);
        QFETCH(QString, engineError);
        QFETCH(bool, result);
        QFETCH(QString, status);
        QFETCH(QString, error);
        QFETCH(int, stateSignals);
        QFETCH(int, dataSyncedSignals);
        QFETCH(int, statusSignals);

        // Built while the fixture's session is still online; the session for the row is set
        // further down, so the facade has to notice the change.
        MobileBridge bridge;
        QVERIFY(QMetaObject::invokeMethod(&bridge, "setError", Q_ARG(QString, QStringLiteral("stale"))));
        int runs = 0;
        // Replaces the sync engine for this case and counts the calls. It writes its text even on
        // success, as an empty string.
        MobileSync::setRun([&](QString* err) {
            ++runs;
            *err = engineError;
            return engineOk;
        });
        if (session == 0)
            bridgeAuth().setSession({}, QString(), QString(), QString(), false);
        else if (session == 1)
            bridgeAuth().setSession({}, QStringLiteral("owner-1"), kCompanionBusiness, QStringLiteral("php_api"), true);
        // Connected after the session change and the "stale" error, so that the counts below
        // belong to syncNow() alone.
        BridgeSignals spies(&bridge);
        const QString statusBefore = bridge.syncStatus();

        QCOMPARE(bridge.syncNow(), result);
        // Signed out and offline must be caught before the engine is reached.
        QCOMPARE(runs, session == 2 ? 1 : 0);
        QCOMPARE(bridge.syncStatus(), session == 0 ? statusBefore : status);
        QCOMPARE(bridge.lastError(), error);
        QCOMPARE(spies.state.count(), stateSignals);
        QCOMPARE(spies.synced.count(), dataSyncedSignals);
        QCOMPARE(spies.status.count(), statusSignals);
        QCOMPARE(spies.currency.count(), result ? 1 : 0);
        // The time of the last sync is set by success alone; a failed or skipped run must not look
        // like a fresh one.
        QCOMPARE(bridge.lastSyncAt().isEmpty(), !result);
        // The signal count tells "error not touched" from "same text set again", since setError()
        // announces itself even for an equal text.
        QCOMPARE(spies.error.count(), error == QLatin1String("stale") ? 0 : 1);
    }

    // The end of an automatic sync: success marks the time; a failure without a message
    // keeps the last error.
    void automaticSyncEnds()
    {
        MobileBridge bridge;
        QVERIFY(QMetaObject::invokeMethod(&bridge, "setError", Q_ARG(QString, QStringLiteral("earlier"))));
        BridgeSignals spies(&bridge);
        // The status turns to "error" although there is no message, and the earlier text stays in
        // place; Sync Now would put a general text there instead.
        emit SyncManager::instance().autoSyncFinished(false, QString());
        QCOMPARE(bridge.syncStatus(), QStringLiteral("error"));
        QCOMPARE(bridge.lastError(), QStringLiteral("earlier"));
        QCOMPARE(spies.synced.count(), 1);
        emit SyncManager::instance().autoSyncFinished(false, QStringLiteral("Push refused."));
        QCOMPARE(bridge.lastError(), QStringLiteral("Push refused."));
        emit SyncManager::instance().autoSyncFinished(true, QString());
        QCOMPARE(bridge.syncStatus(), QStringLiteral("online"));
        // Two-digit day, three-letter month, four-digit year, two spaces, then hours and minutes.
        // The text is for display, so a change of format shows up here.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d \\w{3} \\d{4}  \\d\\d:\\d\\d$")).match(bridge.lastSyncAt()).hasMatch());
        // Totals over all three endings: stateChanged and currencyChanged once, from the success;
        // syncStatusChanged three times, one per ending; dataSynced twice, from the two failures.
        QCOMPARE(spies.state.count(), 1);
        QCOMPARE(spies.currency.count(), 1);
        QCOMPARE(spies.status.count(), 3);
        QCOMPARE(spies.synced.count(), 2);
    }

    // The waiting rows of the session's business only; 0 once the database is closed. The
    // facade's own changes reach the outbox under that business.
    void pendingCountAndQueue()
    {
        MobileBridge bridge;
        QCOMPARE(bridge.pendingSyncCount(), 0);
        // A change without a record id is refused and leaves nothing behind, since the receiving
        // side could not tell which record it is about.
        QVERIFY(!MobileQuery::queueMobileMutation(QStringLiteral("customers"), QString(), QStringLiteral("upsert"), {}));
        QCOMPARE(FixtureBasics::outboxCount(), 0);
        // The payload names another business on purpose; that value has to be overwritten with the
        // session's.
        QVERIFY(MobileQuery::queueMobileMutation(QStringLiteral("customers"), QStringLiteral("CUS-1"),
                                                 QStringLiteral("upsert"),
                                                 {{QStringLiteral("name"), QStringLiteral("Rahim")},
                                                  {QStringLiteral("business_id"), QStringLiteral("other")}}));
        // An empty payload gets the business id too, which is why the count below is 2 and not 1.
        QVERIFY(MobileQuery::queueMobileMutation(QStringLiteral("customers"), QStringLiteral("CUS-2"),
                                                 QStringLiteral("delete"), {}));
        // Written straight into the table as a waiting change of business B2. Three rows are now
        // pending, but the facade must report 2.
        QVERIFY(exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                    "payload, status) VALUES ('x1', 'customers', 'CUS-9', 'upsert', 'B2', '{}', 'pending')")));
        // The session's business, whatever the caller put in the payload.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE business_id=? AND payload LIKE ?"),
                       {kCompanionBusiness, QStringLiteral("%\"business_id\":\"B1\"%")}),
                 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE payload LIKE '%other%'")), 0);
        QCOMPARE(bridge.pendingSyncCount(), 2);
        // The count is a property that may still be read while the application closes its
        // database, so it has to answer 0 instead of failing.
        dm().close();
        QCOMPARE(bridge.pendingSyncCount(), 0);
    }

    // Branch choice: refusals change nothing and say nothing; All Branches only for an
    // admin-like user of a business with several branches.
    void branchChoice()
    {
        MobileBridge bridge;
        QVERIFY(bridge.isMultiBranchEnabled());
        QVERIFY(bridge.canSelectAllBranches());
        QSignalSpy state(&bridge, &MobileBridge::stateChanged);
        QVERIFY(bridge.setCurrentBranchId(3));
        QCOMPARE(state.count(), 1);
        QVERIFY(bridge.setAllBranchesMode(true));
        QVERIFY(bridge.isAllBranchesMode());
        // Choosing a single branch also ends All Branches; no separate call is needed.
        QVERIFY(bridge.setCurrentBranchId(2));
        QVERIFY(!bridge.isAllBranchesMode());
        QCOMPARE(bridge.currentBranchId(), 2);
        QCOMPARE(bridge.branchesList().size(), 3);

        // Branch 2 is the current one when it becomes inactive, and the user becomes a cashier
        // bound to branch 3. The refresh has to move the session to a branch that is still
        // allowed, here 3.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=2")));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("cashier-1"), QStringLiteral("cashier"), 3);
        BranchContext::instance().refreshBranches();
        QCOMPARE(bridge.currentBranchId(), 3);
        QSignalSpy errors(&bridge, &MobileBridge::errorChanged);
        // The refresh may have fired signals of its own; cleared so that the count of 0 below
        // speaks for the two refusals.
        state.clear();
        // Branch 1 is still active, so the refusal comes from the cashier's binding to branch 3,
        // not from the branch's status.
        QVERIFY(!bridge.setCurrentBranchId(1));
        QVERIFY(!bridge.setAllBranchesMode(true));
        QCOMPARE(bridge.currentBranchId(), 3);
        QCOMPARE(state.count(), 0);
        QCOMPARE(errors.count(), 0);
        const QVariantList mine = bridge.branchesList();
        QCOMPARE(mine.size(), 1);
        QCOMPARE(mine.first().toMap().value(QStringLiteral("id")), QVariant(3));
        // With false the list is not cut down to the user's branches: the inactive branch 2 and
        // the forbidden branch 1 are in it, with the main branch first.
        const QVariantList every = bridge.branchesList(false);
        QCOMPARE(every.size(), 3);
        QCOMPARE(every.first().toMap().value(QStringLiteral("is_main")), QVariant(true));
        // QVariant compares numbers by value, so a 64-bit id would pass the comparison with 3
        // above. The type is checked separately because QML receives it as it is.
        QCOMPARE(every.first().toMap().value(QStringLiteral("id")).typeId(), QMetaType::Int);
    }

    // Offline sign-in with a login saved on this device ends in "Offline mode"; a wrong
    // password reports the session service's text both ways.
    void loginOfflineFinishes()
    {
        // Sign out first; the fixture starts with a session, and the checks below must see the one
        // that loginOffline() opens.
        bridgeAuth().setSession({}, QString(), QString(), QString(), false);
        QVERIFY(bridgeAuth().saveOfflineCredentialsForMember(QStringLiteral("owner-1"), kCompanionBusiness,
                                                             QStringLiteral("owner@shop.test"), QStringLiteral("owner"),
                                                             QStringLiteral("Owner"), QStringLiteral("secret1")));
        MobileBridge bridge;
        QSignalSpy finished(&bridge, &MobileBridge::loginFinished);
        // An old error that the successful sign-in further down has to clear.
        QVERIFY(QMetaObject::invokeMethod(&bridge, "setError", Q_ARG(QString, QStringLiteral("stale"))));

        QVERIFY(!bridge.loginOffline(QStringLiteral("owner"), QStringLiteral("wrong-one")));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(!bridge.lastError().isEmpty());
        // The signal and the property must carry the same text, so that a screen may use either.
        QCOMPARE(finished.at(0).at(1).toString(), bridge.lastError());

        QVERIFY2(bridge.loginOffline(QStringLiteral("owner"), QStringLiteral("secret1")), qPrintable(bridge.lastError()));
        QCOMPARE(finished.count(), 2);
        QCOMPARE(finished.at(1), (QVariantList{true, QStringLiteral("Offline mode")}));
        QVERIFY(bridge.isLoggedIn());
        QVERIFY(bridge.isOffline());
        QVERIFY(bridge.lastError().isEmpty());
        QCOMPARE(bridge.syncStatus(), QStringLiteral("offline"));
        // Automatic sync runs although the session is offline, with a pull every 45 seconds (45000
        // ms).
        QVERIFY(SyncManager::instance().isAutoSyncRunning());
        QCOMPARE(SyncManager::instance().pullIntervalMs(), 45000);
        // SyncManager is shared by all cases. Left running, it would go on after this database is
        // gone, and the next case's check that no automatic sync runs would fail.
        SyncManager::instance().stopAutoSync();
    }

    // The sign-in form tries the login saved on this device first: a saved username with
    // another password stops there; the right one, with no cloud to upgrade to, opens the
    // shop offline without automatic sync.
    void loginUsesTheSavedLoginFirst()
    {
        bridgeAuth().setSession({}, QString(), QString(), QString(), false);
        QVERIFY(bridgeAuth().saveOfflineCredentialsForMember(QStringLiteral("owner-1"), kCompanionBusiness,
                                                             QStringLiteral("owner@shop.test"), QStringLiteral("owner"),
                                                             QStringLiteral("Owner"), QStringLiteral("secret1")));
        MobileBridge bridge;
        QSignalSpy finished(&bridge, &MobileBridge::loginFinished);
        // The spaces around the name are part of the test: "Incorrect password" shows that the
        // saved username was still found.
        QVERIFY(!bridge.login(QStringLiteral(" owner "), QStringLiteral("wrong-one")));
        QVERIFY2(bridge.lastError().contains(QLatin1String("Incorrect password")), qPrintable(bridge.lastError()));
        QCOMPARE(finished.last(), (QVariantList{false, bridge.lastError()}));
        QVERIFY(!bridge.isLoggedIn());

        // The last argument is the remember-me choice, checked below through rememberMe().
        QVERIFY2(bridge.login(QStringLiteral("owner"), QStringLiteral("secret1"), false), qPrintable(bridge.lastError()));
        QCOMPARE(finished.last(), (QVariantList{true, QStringLiteral("Offline mode")}));
        QVERIFY(bridge.isOffline());
        QCOMPARE(bridge.syncStatus(), QStringLiteral("offline"));
        // Unlike loginOffline(), which starts automatic sync, this path leaves it off.
        QVERIFY(!SyncManager::instance().isAutoSyncRunning());
        QVERIFY(!bridgeAuth().rememberMe());
        // The session works in a branch it may use, picked at sign-in.
        QVERIFY(BranchContext::instance().canAccessBranch(bridge.currentBranchId()));
    }

    // Sign-out: the session ends and the status goes offline; when the session service
    // cannot end it, its reason is shown and nothing changes.
    void logoutReportsTheOutcome()
    {
        MobileBridge bridge;
        QCOMPARE(bridge.syncStatus(), QStringLiteral("online"));
        // A saved session the session database will not let go of.
        QVERIFY(bridgeAuth().ensureSessionTable());
        // The row has to exist for the trigger below to matter: a SQLite delete trigger fires once
        // per deleted row, so on an empty table the sign-out would go through.
        QVERIFY(bridgeAuth().saveLocalSession());
        QSqlDatabase sessionDb = dm().sessionDatabase();
        // RAISE(ABORT) makes the DELETE fail and undoes it, so the saved session stays. The
        // trigger goes on the session database's own connection.
        QVERIFY(exec(sessionDb, QStringLiteral("CREATE TRIGGER keep_session BEFORE DELETE ON app_session "
                                               "BEGIN SELECT RAISE(ABORT, 'session is locked'); END")));
        QVERIFY(!bridge.logout());
        QVERIFY(bridge.isLoggedIn());
        QCOMPARE(bridge.syncStatus(), QStringLiteral("online"));
        QCOMPARE(bridge.lastError(), bridgeAuth().lastError());
        QVERIFY(!bridge.lastError().isEmpty());

        QVERIFY(exec(sessionDb, QStringLiteral("DROP TRIGGER keep_session")));
        // Connected after the failed attempt, so just the successful sign-out is counted.
        QSignalSpy state(&bridge, &MobileBridge::stateChanged);
        QVERIFY2(bridge.logout(), qPrintable(bridge.lastError()));
        QVERIFY(!bridge.isLoggedIn());
        QCOMPARE(bridge.syncStatus(), QStringLiteral("offline"));
        // A lower bound: the ended session and the sign-out may each announce a change, and the
        // exact number is not part of the contract.
        QVERIFY(state.count() >= 2);
    }

    // Business setup is only for a session that waits for it.
    void setupOnlyWhenPending()
    {
        MobileBridge bridge;
        // The fixture's session is not waiting for a setup. The main fields are filled in so that
        // the refusal is about the session's state and not about a missing value.
        QVERIFY(!bridge.completeGoogleBusinessSetup(
            QStringLiteral("Shop"), QStringLiteral("General"), QStringLiteral("Owner"), QString(), QString(), QString(),
            QString(), QString(), QStringLiteral("BDT"), QStringLiteral("en"), QString(), QString(),
            QStringLiteral("a4"), QString(), QString(), QStringLiteral("owner"), QStringLiteral("secret12")));
        QCOMPARE(bridge.lastError(), QStringLiteral("Business setup is not required for this account."));
    }

private:
    // Replaced for each case; cleanup() ends it last, after the sync function and the password
    // setting have been put back.
    std::unique_ptr<TestEnvironment> m_env;
};

// The .moc include below has to stay, because the Q_OBJECT class is defined in this .cpp file.
ORVANE_TEST_MAIN(TstMobileBridge)
#include "tst_mobilebridge.moc"
