// Restoring the saved session against the cloud stand-in (business API reachable, down,
// refusing; document-store token refresh accepted and refused), the bootstrap's sync
// calls, the first synchronisation by policy, reconnect, and sign-out with and without a
// reachable server.

#include "auth/sessiontokens.h"
#include "cloud/apiclient.h"
#include "cloud/apiclienttestutil.h"
#include "cloud/firebaseclient.h"
#include "core/secretprotector.h"
#include "data/settings/sessioninfo.h"
#include "sessionfixture.h"
#include "support/firestorestandin.h"
#include "support/testmain.h"
#include "sync/syncmanager.h"

#include <QFileInfo>
#include <QUrlQuery>

using namespace SessionFixture;
using FirestoreTest::idToken;
using FirestoreTest::putDocument;
using FirestoreTest::text;

namespace {

// Documents are put under this project and the client is configured with it; the two have to agree
// or the client would not find them.
const QString kProject = QStringLiteral("demo-orvane");
// The service's host name is part of the path because the requests go to the address in
// FIREBASE_AUTH_EMULATOR_HOST. The same text places the prepared answers and counts the requests.
const QString kTokenPath = QStringLiteral("/securetoken.googleapis.com/v1/token");
// Compared word for word with lastError() when the server refuses the saved token.
const QString kExpired = QStringLiteral("Your cloud session has expired. Please sign in again.");
// Compared word for word too, for a token that cannot be opened on this machine, where the server
// is not even asked.
const QString kMissing = QStringLiteral("Saved PHP API session is missing. Please sign in again.");

// Filled by position in the tests, so the order of the fields matters. Tokens are held here in
// clear; saveRow() seals them.
struct SavedRow
{
    QString uid;
    QString businessId;
    QString provider;
    QString token;
    QString refreshToken;
    // An invalid date means that the row is saved without an expiry.
    QDateTime expiry;
};

// The row a signed-in session leaves behind, tokens sealed as the program stores them.
void saveRow(const SavedRow& row)
{
    // A failing QVERIFY in a helper marks the test as failed but returns only from the helper, so
    // the calling test runs on.
    QVERIFY(auth().ensureSessionTable());
    QVERIFY(exec(sessionDb(),
                 QStringLiteral("INSERT OR REPLACE INTO app_session (id, firebase_uid, business_id, email, "
                                "login_provider, id_token, refresh_token, token_expiry) "
                                "VALUES (1, ?, ?, 'saved@example.com', ?, ?, ?, ?)"),
                 {row.uid, row.businessId, row.provider,
                  row.token.isEmpty() ? QString() : protectApiToken(row.token),
                  row.refreshToken.isEmpty() ? QString() : protectApiToken(row.refreshToken),
                  row.expiry.isValid() ? row.expiry.toString(Qt::ISODate) : QString()}));
}

// Gives 1 while the saved session is kept and 0 once a refusal or a sign-out has removed it.
int savedRows()
{
    return scalar(sessionDb(), QStringLiteral("SELECT COUNT(*) FROM app_session")).toInt();
}


// Compares the file name alone, not the folder: business "biz_1" has to be on kestrova_biz_1.db.
// It shows whether a restore really moved the data layer to the business's own file.
bool onBusinessFile(const QString& businessId)
{
    return QFileInfo(data().databasePath()).fileName() == QStringLiteral("kestrova_%1.db").arg(businessId);
}

} // namespace

class TestSessionRestore : public QObject
{
    Q_OBJECT

private slots:
    // If the server does not start, Qt Test runs none of the tests, which saves a long list of
    // failures that follow from it.
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }
    void init()
    {
        // The session row lives on the session connection, which needs no open database;
        // the tests that work in a database open it themselves.
        m_env = std::make_unique<Environment>();
        // Receiver object for the tests' signal connections: Qt drops them when it is destroyed,
        // so no handler outlives its test.
        m_context = std::make_unique<QObject>();
        useFirestoreStandin(m_standin);
        // The variable takes host and port without a scheme. It needs the running server's port,
        // which initTestCase() has made available by now.
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", QByteArray("127.0.0.1:") + QByteArray::number(m_standin.port()));
        // The client is shared by the whole process and several tests point it at a closed port,
        // so the address is set anew each time.
        ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
    }
    void cleanup()
    {
        // Environment variables belong to the process, not to a test, so they are taken back here.
        qunsetenv("FIRESTORE_EMULATOR_HOST");
        qunsetenv("FIREBASE_AUTH_EMULATOR_HOST");
        // Goes before the environment, so that signals sent while that is taken down no longer
        // reach handlers whose captured variables are gone.
        m_context.reset();
        m_env.reset();
    }

    // An unreachable or failing server (down, 500) leads to an offline session. A server that
    // answers with 401 or 403 ends the session. A token that cannot be opened ends it too, but
    // with a message of its own.
    void businessApiRestore_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("alreadySynced");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("expectedCalls");
        const QString start = QStringLiteral("start 1500 45000");
        // Only an online session whose business has not been synchronised on this device pulls
        // first; the other restored sessions go straight to automatic sync.
        QTest::newRow("reachable, first sync due") << "up" << false << true << false << QString()
                                                   << QStringList{QStringLiteral("pull"), start};
        QTest::newRow("reachable, synced before") << "up" << true << true << false << QString() << QStringList{start};
        // Automatic sync is started for an offline session as well, but without a pull.
        QTest::newRow("down") << "down" << false << true << true << QString() << QStringList{start};
        QTest::newRow("server error") << "500" << false << true << true << QString() << QStringList{start};
        QTest::newRow("session revoked (401)") << "401" << false << false << false << kExpired << QStringList{};
        QTest::newRow("refused (403)") << "403" << false << false << false << kExpired << QStringList{};
        QTest::newRow("token of another key") << "other key" << false << false << false << kMissing << QStringList{};
    }

    // Registers a real account, saves its session as an earlier run would have, breaks the server
    // or the key as the row says, and then restores.
    void businessApiRestore()
    {
        QVERIFY(TestEnvironment::openDatabase());
        QFETCH(QString, server);
        QFETCH(bool, alreadySynced);
        QFETCH(bool, restored);
        QFETCH(bool, offline);
        QFETCH(QString, message);
        QFETCH(QStringList, expectedCalls);
        ApiClient& api = ApiClient::instance();
        const QString mail = uniqueEmail();
        const ApiTest::Owner owner = ApiTest::registerOwner(mail);
        QVERIFY(!owner.token.isEmpty());
        const QString uid = QString::number(owner.userId);
        const QString business = QString::number(owner.businessId);
        // Emptied so that the token found in the client after the restore can only have come from
        // the saved row.
        api.setToken(QString());

        if (alreadySynced) {
            // The business's own file is opened first, so that the sync state is written where the
            // restore will look for it.
            QVERIFY(data().switchToBusinessDatabase(business));
            QVERIFY(SyncManager::instance().updateDeviceState(QStringLiteral("desktop"), business, QStringLiteral("idle"),
                                                              5, QStringLiteral("2026-01-01T00:00:00Z")));
        }
        saveRow({uid, business, QStringLiteral("php_api"), owner.token, QString(), QDateTime()});
        if (server == QLatin1String("down")) {
            // Nothing listens on this port, so the request fails at the connection and there is no
            // HTTP status to judge.
            api.configure(QStringLiteral("http://127.0.0.1:%1").arg(ApiTest::closedPort()), 10000, QString());
        } else if (server == QLatin1String("401")) {
            // The client needs the token once more to sign out on the server. The saved row still
            // holds it, so the restore sends a token the server no longer knows.
            api.setToken(owner.token);
            QVERIFY(api.logout()); // the server forgets the token
        } else if (server == QLatin1String("403") || server == QLatin1String("500")) {
            // The fault is tied to this one path, so just the question who is signed in gets the
            // bad answer.
            m_standin.addFault(ApiTest::respond(server.toInt(), QJsonObject{{QStringLiteral("message"), QStringLiteral("no")}},
                                                QStringLiteral("/v1/auth/me")));
        } else if (server == QLatin1String("other key")) {
            // Removing the key and sealing something else puts a new key in place: a key file
            // exists, but it does not open the saved token.
            QVERIFY(QFile::remove(SecretProtector::keyFilePath()));
            QVERIFY(!SecretProtector::protect("x", QString()).isEmpty());
        }
        // Registration and set-up have made requests of their own; cleared here, the journal shows
        // what the restore alone sends.
        m_standin.clearJournal();
        syncCalls().clear();
        const auto log = recordSessionSignals(m_context.get());

        QCOMPARE(auth().tryRestoreSession(), restored);
        QCOMPARE(auth().isLoggedIn(), restored);
        QCOMPARE(auth().isOfflineMode(), offline);
        // Compares order as well as content: a first pull has to come before the start of
        // automatic sync.
        QCOMPARE(syncCalls(), expectedCalls);
        // The offline signal is sent exactly once for an offline restore and not at all otherwise.
        QCOMPARE(log->count(QStringLiteral("offline 1")), offline ? 1 : 0);
        QCOMPARE(SessionInfo::current().signedIn(), restored);
        if (restored) {
            // The test opened another database at the start, so this shows that the restore
            // switched files.
            QVERIFY(onBusinessFile(business));
            QCOMPARE(auth().businessId(), business);
            QCOMPARE(ApiClient::instance().deviceUuid(), auth().deviceId());
            // Holds offline too: the client keeps the token, so a later reconnect needs no new
            // sign-in.
            QCOMPARE(ApiClient::instance().token(), owner.token);
            if (!offline) {
                QCOMPARE(auth().email(), mail); // the server's record, not the saved one
                QCOMPARE(auth().currentBusiness().value(QStringLiteral("id")).toString(), business);
            } else {
                // Without an answer from the server, the address in the saved row is what the
                // session shows.
                QCOMPARE(auth().email(), QStringLiteral("saved@example.com"));
            }
            QCOMPARE(savedRows(), 1);
            return;
        }
        // From here on the session was refused; the restored rows have returned above.
        QCOMPARE(auth().lastError(), message);
        QVERIFY(auth().firebaseUid().isEmpty()); // nothing of the refused session stays
        QVERIFY(auth().businessId().isEmpty());
        if (server == QLatin1String("other key")) {
            QCOMPARE(savedRows(), 1); // kept: the user signs in again over it
            QVERIFY(m_standin.journal().isEmpty());
        } else {
            // A token the server has turned down is of no further use, so its row is deleted.
            QCOMPARE(savedRows(), 0);
        }
        QVERIFY(syncCalls().isEmpty());
    }

    // The name kept with the session is not replaced by one the server made from the
    // e-mail address, only by a name of its own.
    void restoreKeepsTheDisplayName_data()
    {
        QTest::addColumn<bool>("serverNameFromEmail");
        QTest::addColumn<QString>("expected");
        QTest::newRow("server name is the address's local part") << true << "Nadia Rahman";
        QTest::newRow("server has a name of its own") << false << "Server Name";
    }

    // Registers the account under one name and saves another with the session, then checks which
    // of the two the restore leaves.
    void restoreKeepsTheDisplayName()
    {
        QFETCH(bool, serverNameFromEmail);
        QFETCH(QString, expected);
        QVERIFY(TestEnvironment::openDatabase());
        ApiClient& api = ApiClient::instance();
        const QString mail = uniqueEmail();
        const QString serverName = serverNameFromEmail ? mail.section(QLatin1Char('@'), 0, 0) : QStringLiteral("Server Name");
        QVERIFY2(api.registerAccount(serverName, mail, QStringLiteral("password1"), QStringLiteral("Corner Shop"), {}),
                 qPrintable(api.lastError()));
        // Token and ids are read out before the client's token is cleared below, since the saved
        // row has to carry them.
        const QString token = api.token();
        const QString uid = api.user().value(QStringLiteral("id")).toString();
        const QString business = api.businesses().value(0).toMap().value(QStringLiteral("id")).toString();
        api.setToken(QString());
        saveRow({uid, business, QStringLiteral("php_api"), token, QString(), QDateTime()});
        // saveRow() does not write a display name, so it is added afterwards. There is one row, so
        // no condition is needed.
        QVERIFY(exec(sessionDb(), QStringLiteral("UPDATE app_session SET display_name='Nadia Rahman'")));

        QVERIFY2(auth().tryRestoreSession(), qPrintable(auth().lastError()));
        QCOMPARE(auth().displayName(), expected);
    }

    // A saved user without a business stops the restore early: no request, no signal, no sync call
    // and no change of database.
    void noBusinessNeedsSetup()
    {
        QVERIFY(TestEnvironment::openDatabase());
        // The server has not issued this token. That does not matter, because it must not be
        // asked.
        saveRow({QStringLiteral("42"), QString(), QStringLiteral("php_api"), QStringLiteral("tok"), QString(), QDateTime()});
        // Kept for the comparison below, which shows that the data layer stayed on the file it
        // had.
        const QString path = data().databasePath();
        const auto log = recordSessionSignals(m_context.get());
        m_standin.clearJournal();
        QVERIFY(!auth().tryRestoreSession());
        QVERIFY(auth().needsBusinessSetup());
        QVERIFY(!auth().isLoggedIn());
        QCOMPARE(auth().firebaseUid(), QStringLiteral("42"));
        QCOMPARE(data().databasePath(), path);
        QVERIFY(log->isEmpty());
        QVERIFY(syncCalls().isEmpty());
        QVERIFY(m_standin.journal().isEmpty());
        // The row stays, so the account is still known while its business is being set up.
        QCOMPARE(savedRows(), 1);
    }

    // An expired token is renewed or the renewal is refused; in both cases the user ends up signed
    // in, online or offline.
    void documentStoreRestore_data()
    {
        QTest::addColumn<bool>("refreshAccepted");
        QTest::newRow("refresh accepted") << true;
        QTest::newRow("refresh refused") << false;
    }

    // The saved row and the stored profile differ on purpose, in address and in provider, so the
    // checks can tell which of them the session took its values from.
    void documentStoreRestore()
    {
        QVERIFY(TestEnvironment::openDatabase());
        QFETCH(bool, refreshAccepted);
        FirebaseClient::instance().configure(kProject, QStringLiteral("test-key"));
        putDocument(m_standin, QStringLiteral("users/fb-1"),
                    {{QStringLiteral("email"), text(QStringLiteral("profile@example.com"))},
                     {QStringLiteral("business_id"), text(QStringLiteral("biz_1"))},
                     {QStringLiteral("auth_provider"), text(QStringLiteral("google"))}},
                    kProject);
        putDocument(m_standin, QStringLiteral("businesses/biz_1"),
                    {{QStringLiteral("name"), text(QStringLiteral("Corner"))},
                     {QStringLiteral("owner_uid"), text(QStringLiteral("fb-1"))}},
                    kProject);
        // Token and row both ran out a minute ago, so the restore cannot go on without a refresh.
        const QString expired = idToken(QStringLiteral("fb-1"), -60);
        saveRow({QStringLiteral("fb-1"), QStringLiteral("biz_1"), QStringLiteral("password"), expired,
                 QStringLiteral("rt-1"), QDateTime::currentDateTimeUtc().addSecs(-60)});
        const QString fresh = idToken(QStringLiteral("fb-1"), 3600);
        if (refreshAccepted) {
            // The fault mechanism is used here to supply a good answer: the token path replies
            // with a new id token and a new refresh token.
            m_standin.addFault(ApiTest::respond(200, QJsonObject{{QStringLiteral("id_token"), fresh},
                                                                 {QStringLiteral("refresh_token"), QStringLiteral("rt-2")},
                                                                 {QStringLiteral("expires_in"), QStringLiteral("3600")}},
                                                kTokenPath, QStringLiteral("POST")));
        } else {
            m_standin.addFault(ApiTest::respond(400, QJsonObject{{QStringLiteral("error"),
                                                                  QJsonObject{{QStringLiteral("message"),
                                                                               QStringLiteral("INVALID_REFRESH_TOKEN")}}}},
                                                kTokenPath, QStringLiteral("POST")));
            // Has to be announced before the call that logs it. It is also a check, since Qt Test
            // fails the test if the warning does not come.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Offline mode: token refresh failed:")));
        }
        m_standin.clearJournal();
        const auto log = recordSessionSignals(m_context.get());

        // True in both rows: a refused refresh does not sign the user out but leaves an offline
        // session.
        QVERIFY(auth().tryRestoreSession());
        QVERIFY(onBusinessFile(QStringLiteral("biz_1")));
        // The session starts its automatic sync itself, with the document store's pace.
        QCOMPARE(syncCalls(), QStringList{QStringLiteral("start 1500 180000")});
        const QJsonArray refreshes = ApiTest::requests(m_standin, QStringLiteral("POST"), kTokenPath);
        // Exactly one attempt, so a refusal is not followed by another try.
        QCOMPARE(refreshes.size(), 1);
        // The refresh goes out as form data, not JSON, so the body is parsed like a query string.
        const QUrlQuery form(refreshes.at(0).toObject().value(QStringLiteral("body")).toString());
        QCOMPARE(form.queryItemValue(QStringLiteral("refresh_token")), QStringLiteral("rt-1"));
        if (refreshAccepted) {
            QVERIFY(!auth().isOfflineMode());
            QVERIFY(auth().isLoggedIn());
            // The only signal is the one for the renewed token; no offline change is reported.
            QCOMPARE(*log, QStringList{QStringLiteral("refreshed")});
            QCOMPARE(auth().email(), QStringLiteral("profile@example.com"));
            QCOMPARE(auth().authProvider(), QStringLiteral("google"));
            QCOMPARE(auth().currentBusiness().value(QStringLiteral("name")).toString(), QStringLiteral("Corner"));
            // The new token lasts 3600 seconds; asking for more than 3000 leaves room for the time
            // the test takes.
            QVERIFY(auth().sessionExpiresAt() > QDateTime::currentDateTimeUtc().addSecs(3000));
            // The renewed tokens are what the saved row holds now.
            QVERIFY(auth().loadLocalSession());
            // The session was just loaded from the row again. Had the row kept the old token, this
            // call would need a second refresh, but the count below stays at 1.
            QVERIFY(auth().ensureValidFirebaseToken());
            QCOMPARE(ApiTest::requests(m_standin, QStringLiteral("POST"), kTokenPath).size(), 1);
        } else {
            QVERIFY(auth().isOfflineMode());
            QVERIFY(auth().isLoggedIn());
            QCOMPARE(*log, QStringList{QStringLiteral("offline 1")});
            // Offline, the saved row is the source, so the address in the stored profile does not
            // appear.
            QCOMPARE(auth().email(), QStringLiteral("saved@example.com"));
            QVERIFY(auth().lastError().contains(QLatin1String("INVALID_REFRESH_TOKEN")));
        }
    }

    // The limit is 120 seconds: 600 left keeps the token, while 100 left renews it although it is
    // still valid.
    void tokenKeptUntilTwoMinutesBeforeExpiry_data()
    {
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("refreshes");
        QTest::newRow("well ahead") << 600 << false;
        QTest::newRow("inside the margin") << 100 << true;
        QTest::newRow("expired") << -5 << true;
    }

    // First the margin is tested through ensureValidFirebaseToken(), then what happens to the
    // refresh token when an answer does not bring a new one.
    void tokenKeptUntilTwoMinutesBeforeExpiry()
    {
        QFETCH(int, secondsLeft);
        QFETCH(bool, refreshes);
        FirebaseClient::instance().configure(kProject, QStringLiteral("test-key"));
        // The token's own expiry and the one in the row are set to the same moment, so it makes no
        // difference which of them is consulted.
        saveRow({QStringLiteral("fb-1"), QStringLiteral("biz_1"), QStringLiteral("password"),
                 idToken(QStringLiteral("fb-1"), secondsLeft), QStringLiteral("rt-1"),
                 QDateTime::currentDateTimeUtc().addSecs(secondsLeft)});
        QVERIFY(auth().loadLocalSession());
        // Set up in each row; with 600 seconds left it is not asked for, and the count of 0 below
        // shows that.
        m_standin.addFault(ApiTest::respond(200, QJsonObject{{QStringLiteral("id_token"), idToken(QStringLiteral("fb-1"), 3600)},
                                                             {QStringLiteral("expires_in"), QStringLiteral("3600")}},
                                            kTokenPath, QStringLiteral("POST")));
        m_standin.clearJournal();
        QVERIFY(auth().ensureValidFirebaseToken());
        QCOMPARE(ApiTest::requests(m_standin, QStringLiteral("POST"), kTokenPath).size(), refreshes ? 1 : 0);
        if (!refreshes)
            return;
        // That answer carried no refresh token: the old one is kept and used next time.
        m_standin.addFault(ApiTest::respond(200, QJsonObject{{QStringLiteral("id_token"), idToken(QStringLiteral("fb-1"), 3600)},
                                                             {QStringLiteral("expires_in"), QStringLiteral("3600")}},
                                            kTokenPath, QStringLiteral("POST")));
        // This call renews without looking at the expiry; the token just received still has about
        // an hour left.
        QVERIFY(auth().refreshFirebaseToken());
        const QJsonArray sent = ApiTest::requests(m_standin, QStringLiteral("POST"), kTokenPath);
        // The journal has not been cleared since the first refresh, so both are in it and index 1
        // is the second.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(QUrlQuery(sent.at(1).toObject().value(QStringLiteral("body")).toString())
                     .queryItemValue(QStringLiteral("refresh_token")),
                 QStringLiteral("rt-1"));
    }

    // Only a profile that was read and names no business clears the session's business. A missing
    // profile or a failed read leaves "biz_1" in place, so a short outage does not look like an
    // account without a business.
    void profileReadFailureIsNoMissingBusiness_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("businessAfter");
        QTest::newRow("profile with business") << "business" << int(AuthManager::ProfileLoad::Found) << "biz_9";
        QTest::newRow("profile without business") << "no business" << int(AuthManager::ProfileLoad::NoBusiness) << "";
        QTest::newRow("no profile") << "missing" << int(AuthManager::ProfileLoad::Missing) << "biz_1";
        QTest::newRow("read failed") << "failure" << int(AuthManager::ProfileLoad::ReadFailed) << "biz_1";
    }

    // The session starts on biz_1 and the profile may name biz_9, so the business id afterwards
    // tells whether the profile was applied.
    void profileReadFailureIsNoMissingBusiness()
    {
        QFETCH(QString, document);
        QFETCH(int, expected);
        QFETCH(QString, businessAfter);
        FirebaseClient& store = FirebaseClient::instance();
        store.configure(kProject, QStringLiteral("test-key"));
        store.setAuthToken(idToken(QStringLiteral("fb-1"), 3600));
        auth().setSession({}, QStringLiteral("fb-1"), QStringLiteral("biz_1"), QStringLiteral("password"), false);
        QJsonObject fields{{QStringLiteral("email"), text(QStringLiteral("p@example.com"))}};
        if (document == QLatin1String("business"))
            fields.insert(QStringLiteral("business_id"), text(QStringLiteral("biz_9")));
        // Two of the four rows put a profile in the store; the field added above is all that tells
        // them apart.
        if (document == QLatin1String("business") || document == QLatin1String("no business"))
            putDocument(m_standin, QStringLiteral("users/fb-1"), fields, kProject);
        // The wildcard catches document requests of the project, whatever document they ask for.
        if (document == QLatin1String("failure"))
            m_standin.addFault(ApiTest::respond(503, QJsonObject{{QStringLiteral("error"), QStringLiteral("unavailable")}},
                                                QStringLiteral("/v1/projects/*")));
        // The result is compared as int because the data column holds one.
        QCOMPARE(int(auth().fetchUserProfile(QStringLiteral("fb-1"))), expected);
        QCOMPARE(auth().businessId(), businessAfter);
        if (expected == int(AuthManager::ProfileLoad::ReadFailed)) {
            QVERIFY(auth().lastError().contains(QLatin1String("unavailable")));
            QVERIFY(auth().authProvider() == QLatin1String("password")); // nothing of the session moved
        }
        // A failed business read keeps the cached record and says so.
        if (document == QLatin1String("failure")) {
            // The answer says "down" this time, so the check below cannot be met by the
            // "unavailable" left from the profile read.
            m_standin.addFault(ApiTest::respond(503, QJsonObject{{QStringLiteral("error"), QStringLiteral("down")}},
                                                QStringLiteral("/v1/projects/*")));
            QVERIFY(!auth().loadBusiness(QStringLiteral("biz_1")));
            QVERIFY(auth().lastError().contains(QLatin1String("down")));
        }
    }

    // A push comes first only with the document store, with data on this device, and with a policy
    // other than CloudWinsIfLocalEmpty. Otherwise there is just a pull.
    void initialSyncByPolicy_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<int>("policy");
        QTest::addColumn<bool>("localData");
        QTest::addColumn<QStringList>("calls");
        const QStringList pullOnly{QStringLiteral("pull")};
        const QStringList pushThenPull{QStringLiteral("push"), QStringLiteral("pull")};
        // Two tables and two policies give four rows. The table's name goes into the row's tag,
        // where the test looks for it.
        for (const QString& table : {QStringLiteral("customers"), QStringLiteral("jobsheets")}) {
            QTest::addRow("store, cloud wins, %s", qPrintable(table))
                << QStringLiteral("password") << int(AuthManager::CloudWinsIfLocalEmpty) << true << pullOnly;
            QTest::addRow("store, merge, %s", qPrintable(table))
                << QStringLiteral("password") << int(AuthManager::MergeByRecordId) << true << pushThenPull;
        }
        QTest::newRow("store, prefer cloud, data") << "password" << int(AuthManager::PreferCloudOnConflict) << true << pushThenPull;
        QTest::newRow("store, prefer local, data") << "password" << int(AuthManager::PreferLocalOnConflict) << true << pushThenPull;
        QTest::newRow("store, merge, empty") << "password" << int(AuthManager::MergeByRecordId) << false << pullOnly;
        QTest::newRow("store, cloud wins, empty") << "password" << int(AuthManager::CloudWinsIfLocalEmpty) << false << pullOnly;
        // Local data and a merging policy would mean a push with the document store; with the
        // business API it is still a pull alone.
        QTest::newRow("business API, merge, data") << "php_api" << int(AuthManager::MergeByRecordId) << true << pullOnly;
        QTest::newRow("business API, prefer local, empty") << "php_api" << int(AuthManager::PreferLocalOnConflict) << false << pullOnly;
    }

    // Sets up a session and, if asked, one local record, then reads from the recorded calls what
    // the policy decided.
    void initialSyncByPolicy()
    {
        QVERIFY(TestEnvironment::openDatabase());
        QFETCH(QString, provider);
        QFETCH(int, policy);
        QFETCH(bool, localData);
        QFETCH(QStringList, calls);
        FirebaseClient::instance().configure(kProject, QStringLiteral("test-key"));
        auth().setSession({}, QStringLiteral("u1"), QStringLiteral("biz_1"), provider, false);
        // Checked before anything is inserted, so the later "not empty" can only be due to the one
        // record added here.
        QVERIFY(auth().isLocalDatabaseEmpty());
        if (localData) {
            // The choice hangs on the word "jobsheets" in the row's tag, so renaming those rows
            // would change which table is filled.
            const bool jobs = QByteArray(QTest::currentDataTag()).contains("jobsheets");
            // A job sheet alone (its customer row left out) is enough to count as data.
            QVERIFY(jobs ? exec(mainDb(), QStringLiteral("PRAGMA foreign_keys=OFF"))
                             && exec(mainDb(), QStringLiteral("INSERT INTO jobsheets (job_id, customer_id) VALUES ('J1', 'C1')"))
                             && exec(mainDb(), QStringLiteral("PRAGMA foreign_keys=ON"))
                         : exec(mainDb(), QStringLiteral("INSERT INTO customers (customer_id, name, phone) "
                                                         "VALUES ('C1', 'A', '1')")));
            QVERIFY(!auth().isLocalDatabaseEmpty());
        }
        // Cleared after the set-up, so that the list holds the calls of runInitialSync() alone.
        syncCalls().clear();
        // The sync engine of this build cannot pull yet: the result says so.
        QVERIFY(!auth().runInitialSync(AuthManager::InitialSyncPolicy(policy)));
        // Order counts: for a merge, the push has to stand before the pull.
        QCOMPARE(syncCalls(), calls);
    }

    // Both providers are tried, since each has its own way of reaching the cloud.
    void initialSyncNeedsOnlineSession_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::newRow("business API") << "php_api";
        QTest::newRow("document store") << "password";
    }

    // An offline session must not touch the cloud at all, even with a policy that would merge.
    void initialSyncNeedsOnlineSession()
    {
        QFETCH(QString, provider);
        FirebaseClient::instance().configure(kProject, QStringLiteral("test-key"));
        auth().setSession({}, QStringLiteral("u1"), QStringLiteral("biz_1"), provider, true);
        syncCalls().clear();
        QVERIFY(!auth().runInitialSync(AuthManager::MergeByRecordId));
        // This is the telling check: in this build runInitialSync() returns false for online
        // sessions too, so the result alone would not show that nothing was tried.
        QVERIFY(syncCalls().isEmpty());
    }

    // Goes through three states in turn: no account at all, an offline session with the server
    // still away, and the server back.
    void reconnect()
    {
        QVERIFY(TestEnvironment::openDatabase());
        ApiClient& api = ApiClient::instance();
        const ApiTest::Owner owner = ApiTest::registerOwner(uniqueEmail());
        const QString business = QString::number(owner.businessId);
        // The owner exists on the server but no session has been set or saved here, so there is
        // nothing to reconnect.
        QVERIFY(!auth().tryReconnectOnlineSession());
        QCOMPARE(auth().lastError(), QStringLiteral("No saved account is available to reconnect."));

        // Restored while the server was away: offline.
        saveRow({QString::number(owner.userId), business, QStringLiteral("php_api"), owner.token, QString(), QDateTime()});
        // Remembered, since the client is pointed at a closed port next and has to find its way
        // back later.
        const QString up = m_standin.baseUrl();
        api.configure(QStringLiteral("http://127.0.0.1:%1").arg(ApiTest::closedPort()), 10000, QString());
        QVERIFY(auth().tryRestoreSession());
        QVERIFY(auth().isOfflineMode());

        // Still away: stays offline with the client's message and no signal.
        const auto log = recordSessionSignals(m_context.get());
        QVERIFY(!auth().tryReconnectOnlineSession());
        QVERIFY(auth().isOfflineMode());
        QVERIFY(!auth().lastError().isEmpty());
        QVERIFY(log->isEmpty());

        // The server is reachable again under its old address; the session itself has not been
        // touched.
        api.configure(up, 10000, QString());
        // The offline restore already recorded a start of automatic sync, which would otherwise
        // stand at the front of the list below.
        syncCalls().clear();
        QVERIFY2(auth().tryReconnectOnlineSession(), qPrintable(auth().lastError()));
        QVERIFY(!auth().isOfflineMode());
        QVERIFY(!SessionInfo::current().offline);
        // The offline change is announced before the session change, and each of them once.
        QCOMPARE(*log, (QStringList{QStringLiteral("offline 0"), QStringLiteral("session")}));
        QCOMPARE(auth().currentBusiness().value(QStringLiteral("id")).toString(), business);
        // The business has not been synchronised on this device yet, so the reconnect does what an
        // online first restore does: pull, then start.
        QCOMPARE(syncCalls(), (QStringList{QStringLiteral("pull"), QStringLiteral("start 1500 45000")}));
    }

    // Sign-out has to work the same with the server gone, and clearing local data has to keep to
    // the same order of steps.
    void signOut_data()
    {
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<bool>("clearLocalData");
        QTest::newRow("server up") << true << false;
        QTest::newRow("server up, clear local data") << true << true;
        QTest::newRow("server down") << false << false;
    }

    // Signs in by a restore, fills everything that sign-out has to clear, replaces the hooks by
    // recording ones, and compares order, leftovers and a later offline sign-in.
    void signOut()
    {
        QVERIFY(TestEnvironment::openDatabase());
        QFETCH(bool, serverUp);
        QFETCH(bool, clearLocalData);
        ApiClient& api = ApiClient::instance();
        const QString mail = uniqueEmail();
        const ApiTest::Owner owner = ApiTest::registerOwner(mail);
        const QString business = QString::number(owner.businessId);
        saveRow({QString::number(owner.userId), business, QStringLiteral("php_api"), owner.token, QString(), QDateTime()});
        // Turned on so that the 0 recorded in the first step really is the work of the sign-out.
        auth().setRememberMe(true);
        QVERIFY(auth().tryRestoreSession());
        // Stored while the session is online; the offline sign-in at the end depends on it.
        QVERIFY(auth().saveLocalOfflineCredentials(mail, QStringLiteral("owner"), QStringLiteral("password1")));
        // Given a value first, so that finding it empty later means it was cleared and not simply
        // unset.
        FirebaseClient::instance().setBusinessId(QStringLiteral("biz_x"));
        const QString deviceId = auth().deviceId();
        // Only after the restore, which needs the server to make this an online session.
        if (!serverUp)
            api.configure(QStringLiteral("http://127.0.0.1:%1").arg(ApiTest::closedPort()), 10000, QString());

        // What each step finds tells the order.
        QStringList steps;
        // The hooks are copied, one is wrapped and the set is put back. The others stay as they
        // were, and the wrapped one still calls the original.
        SessionSyncHooks hooks = auth().syncHooks();
        const auto stop = hooks.stopAutoSync;
        hooks.stopAutoSync = [&steps, stop] {
            // Remember-me is already off when sync is stopped. A bool is printed as 0 or 1 here.
            steps << QStringLiteral("stop sync, remember-me %1").arg(auth().rememberMe());
            stop();
        };
        auth().setSyncHooks(hooks);
        auth().setDriveDisconnectHook([&steps, this] {
            // Counts the sign-outs the server has received so far; 0 means that the drive is
            // disconnected before the server is told.
            steps << QStringLiteral("drive, server sign-outs %1")
                         .arg(ApiTest::requests(m_standin, QStringLiteral("POST"), QStringLiteral("/v1/auth/logout")).size());
        });
        // At this signal the saved row and the user id have to be gone already, so a listener does
        // not find the old account.
        connect(&auth(), &AuthManager::loggedOut, m_context.get(), [&steps] {
            steps << QStringLiteral("logged out, rows %1, user '%2'").arg(savedRows()).arg(auth().firebaseUid());
        });
        connect(&auth(), &AuthManager::sessionChanged, m_context.get(), [&steps] { steps << QStringLiteral("session"); });
        // Cleared after the hooks are set and before the sign-out, so the requests counted from
        // here on belong to it.
        m_standin.clearJournal();

        if (clearLocalData)
            auth().removeDeviceAndClearLocalData();
        else
            auth().logout(false);

        // The same four steps for each row, whether or not the server could be reached.
        QCOMPARE(steps, (QStringList{QStringLiteral("stop sync, remember-me 0"), QStringLiteral("drive, server sign-outs 0"),
                                     QStringLiteral("logged out, rows 0, user ''"), QStringLiteral("session")}));
        const QJsonArray signOuts = ApiTest::requests(m_standin, QStringLiteral("POST"), QStringLiteral("/v1/auth/logout"));
        // With the server down no sign-out arrives there, yet all the local checks below still
        // hold.
        QCOMPARE(signOuts.size(), serverUp ? 1 : 0);
        QVERIFY(api.token().isEmpty());
        QVERIFY(FirebaseClient::instance().currentBusinessId().isEmpty());
        QVERIFY(!auth().isLoggedIn());
        QVERIFY(!auth().rememberMe());
        QVERIFY(auth().authProvider().isEmpty());
        QVERIFY(auth().currentUser().isEmpty());
        // Stays the same even in the row that removes the device and clears the local data.
        QCOMPARE(auth().deviceId(), deviceId);
        QVERIFY(!SessionInfo::current().signedIn());
        QCOMPARE(SessionInfo::current().deviceId, deviceId);
        QVERIFY(onBusinessFile(business)); // the open database stays as it is
        if (serverUp) {
            // The old token is put back on purpose, to ask the server whether it still accepts it.
            api.setToken(owner.token);
            QVERIFY(!api.currentSession());
            QCOMPARE(api.lastHttpStatus(), 401); // the server forgot the token
        }
        // Offline sign-in still works.
        QVERIFY2(auth().loginOfflineLocal(QStringLiteral("owner"), QStringLiteral("password1")), qPrintable(auth().lastError()));
        QVERIFY(auth().isLoggedIn());
        QVERIFY(auth().isOfflineMode());
    }

private:
    // The counter separates the accounts within one run, which all live on the same server, and
    // the process id separates runs.
    QString uniqueEmail()
    {
        return QStringLiteral("restore%1-%2@example.com").arg(++m_counter).arg(QCoreApplication::applicationPid());
    }

    // Declared first and therefore destroyed last, after the environment and the context that may
    // still use it.
    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<Environment> m_env;
    // Owns the tests' signal connections; a new one is made for each test.
    std::unique_ptr<QObject> m_context;
    // Raised before use, so the first address carries a 1.
    int m_counter = 0;
};

ORVANE_TEST_GUILESS_MAIN(TestSessionRestore)
#include "tst_sessionrestore.moc"
