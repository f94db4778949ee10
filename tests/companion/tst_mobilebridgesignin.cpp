// Online sign-in through the companion facade against the cloud stand-in: an account
// without a business goes to setup, setup ends signed in, a failed first sync leaves the
// session signed in with the engine's message, and the password becomes this device's
// offline login.

#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "companion/mobilebridge.h"
#include "companion/mobilebridge_p.h"
#include "core/passwordhash.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/sessionsyncbinding.h"
#include "sync/syncmanager.h"

#include <QSignalSpy>
#include <QUuid>

class TstMobileBridgeSignin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        PasswordHash::setMinimalLimitsForTesting(true);
        SessionSyncBinding::install();
        QVERIFY(TestEnvironment::openDatabase());
        QVERIFY(SyncManager::instance().initialize());
        // Automatic sync is started for real, but its cycles wait: the outcomes here are the
        // facade's own, not an engine run that may end inside a sign-in's network wait.
        SyncManager::instance().holdAutoSyncUntilShown();
        ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
    }
    void cleanup()
    {
        SyncManager::instance().stopAutoSync();
        MobileSync::setRun({});
        PasswordHash::setMinimalLimitsForTesting(false);
        m_env.reset();
    }

    void setupThenSignedIn()
    {
        const QString mail = QStringLiteral("mb-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
        const QJsonObject made = m_standin.command(QStringLiteral("account.create"),
                                                   {{QStringLiteral("email"), mail},
                                                    {QStringLiteral("name"), QStringLiteral("Rina Akter")},
                                                    {QStringLiteral("password"), QStringLiteral("first-pass-1")}});
        QVERIFY2(made.value(QStringLiteral("ok")).toBool(), qPrintable(made.value(QStringLiteral("error")).toString()));

        MobileBridge bridge;
        QSignalSpy finished(&bridge, &MobileBridge::loginFinished);
        QVERIFY(!bridge.login(mail, QStringLiteral("not-the-password")));
        QCOMPARE(finished.last().at(0).toBool(), false);
        QVERIFY(!bridge.lastError().isEmpty());

        QVERIFY2(bridge.login(mail, QStringLiteral("first-pass-1")), qPrintable(bridge.lastError()));
        QCOMPARE(finished.last(), (QVariantList{true, QStringLiteral("Business setup required")}));
        QVERIFY(!bridge.isLoggedIn());
        QVERIFY(bridge.needsBusinessSetup());

        // The service's own rules hold for setup: a mode it does not offer is refused.
        QVERIFY(!setup(bridge, QStringLiteral("Hybrid"), QStringLiteral("owner-pass-9")));
        QVERIFY(!bridge.lastError().isEmpty());
        QVERIFY(bridge.needsBusinessSetup());

        // The first sync after sign-in fails: still signed in, with the engine's reason.
        int syncs = 0;
        MobileSync::setRun([&syncs](QString* error) {
            ++syncs;
            *error = QStringLiteral("Cloud is busy.");
            return false;
        });
        QVERIFY2(setup(bridge, QStringLiteral("General"), QStringLiteral("owner-pass-9")), qPrintable(bridge.lastError()));
        QCOMPARE(finished.last(), (QVariantList{true, QStringLiteral("Signed in")}));
        QVERIFY(bridge.isLoggedIn());
        QVERIFY(!bridge.isOffline());
        QCOMPARE(syncs, 1);
        QCOMPARE(bridge.syncStatus(), QStringLiteral("error"));
        QCOMPARE(bridge.lastError(), QStringLiteral("Cloud is busy."));
        QVERIFY(SyncManager::instance().isAutoSyncRunning());
        QCOMPARE(SyncManager::instance().pullIntervalMs(), 45000);

        // Signed out and in again by e-mail: online, and the password opens the device
        // offline from now on.
        QVERIFY2(bridge.logout(), qPrintable(bridge.lastError()));
        QVERIFY(!SyncManager::instance().isAutoSyncRunning());
        MobileSync::setRun([](QString*) { return true; });
        QVERIFY2(bridge.login(mail, QStringLiteral("owner-pass-9")), qPrintable(bridge.lastError()));
        QCOMPARE(finished.last(), (QVariantList{true, QStringLiteral("Signed in")}));
        QCOMPARE(bridge.syncStatus(), QStringLiteral("online"));
        QVERIFY2(bridge.lastError().isEmpty(), qPrintable(bridge.lastError()));
        QVERIFY(!bridge.needsOfflineLoginSetup());
        QVERIFY2(bridge.logout(), qPrintable(bridge.lastError()));
        ApiClient::instance().configure(QString(), 10000, QString());
        QVERIFY2(bridge.loginOffline(mail, QStringLiteral("owner-pass-9")), qPrintable(bridge.lastError()));
        QCOMPARE(finished.last(), (QVariantList{true, QStringLiteral("Offline mode")}));
    }

private:
    bool setup(MobileBridge& bridge, const QString& mode, const QString& password)
    {
        return bridge.completeGoogleBusinessSetup(
            QStringLiteral("Rina Electronics"), mode, QStringLiteral("Rina Akter"), QStringLiteral("01700 000000"),
            QStringLiteral("Road 4, Dhaka"), QString(), QString(), QString(), QStringLiteral("BDT"),
            QStringLiteral("en"), QStringLiteral("RE"), QString(), QStringLiteral("a4"), QString(), QString(),
            QStringLiteral("rina_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(6)), password);
    }

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstMobileBridgeSignin)
#include "tst_mobilebridgesignin.moc"
