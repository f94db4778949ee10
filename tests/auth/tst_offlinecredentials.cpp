// Offline logins kept on the device: usernames unique per device without regard to case,
// Argon2id hashes with a new salt on every save (first-version SHA-256 rows still accepted
// and upgraded), offline sign-in with its signals, the password re-check, setting the
// user's own offline login, and dropping a saved login once the cloud refuses it.

#include "cloud/apiclient.h"
#include "cloud/apiclienttestutil.h"
#include "data/settings/sessioninfo.h"
#include "sessionfixture.h"
#include "support/testmain.h"

#include <QFileInfo>
#include <QSqlRecord>

using namespace SessionFixture;

namespace {

const QString kBusiness = QStringLiteral("biz_0a1b2c3d");

// Saves one login through the public call. The display name is built from the uid, so "u1" is
// stored as "Name u1", which logoutKeepsOfflineLogins() relies on.
bool saveMember(const QString& uid, const QString& email, const QString& username, const QString& password,
                const QString& businessId = kBusiness)
{
    return auth().saveOfflineCredentialsForMember(uid, businessId, email, username, QStringLiteral("Name ") + uid,
                                                  password);
}

// Reads the stored row past AuthManager, so tests see what was really written. A missing row and a
// failed query both give an empty record, which is why isEmpty() serves as the test for "no saved
// login".
QSqlRecord credentialRow(const QString& uid)
{
    QSqlQuery q(sessionDb());
    q.prepare(QStringLiteral("SELECT * FROM offline_credentials WHERE uid=?"));
    q.addBindValue(uid);
    return q.exec() && q.next() ? q.record() : QSqlRecord();
}


} // namespace

class TestOfflineCredentials : public QObject
{
    Q_OBJECT

private slots:
    // Started once for all tests. When initTestCase() fails, QtTest skips the test functions, so
    // none of them runs without a server.
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }
    void init()
    {
        // Offline logins live on the session connection; a sign-in opens the business
        // database itself.
        m_env = std::make_unique<Environment>();
        m_context = std::make_unique<QObject>();
    }
    void cleanup()
    {
        // Torn down in the reverse order of init(), so the object handed to recordSessionSignals()
        // is gone before the environment goes.
        m_context.reset();
        m_env.reset();
    }

    void usernameUniqueWithoutCase()
    {
        QVERIFY(saveMember(QStringLiteral("u1"), QStringLiteral("one@example.com"), QStringLiteral("Rafiq"),
                           QStringLiteral("secret1")));
        // The second spelling adds blanks as well as capitals: the name has to be trimmed and
        // compared without case to be seen as a clash.
        for (const QString& clash : {QStringLiteral("rafiq"), QStringLiteral(" RAFIQ ")}) {
            QVERIFY(!saveMember(QStringLiteral("u2"), QStringLiteral("two@example.com"), clash,
                                QStringLiteral("secret2")));
            QCOMPARE(auth().lastError(), QStringLiteral("This username is already used by another account on this device."));
        }
        // A refused save must leave nothing behind, not even a row without a username.
        QVERIFY(credentialRow(QStringLiteral("u2")).isEmpty());
        // The owner of the name may save it again in any letter case.
        QVERIFY(saveMember(QStringLiteral("u1"), QStringLiteral("one@example.com"), QStringLiteral("RAFIQ"),
                           QStringLiteral("secret1")));
        QCOMPARE(credentialRow(QStringLiteral("u1")).value(QStringLiteral("username")).toString(), QStringLiteral("RAFIQ"));
        // An empty username keeps the stored one; the e-mail is stored trimmed and lower-cased.
        QVERIFY(saveMember(QStringLiteral("u1"), QStringLiteral("  One@Example.COM "), QString(), QStringLiteral("secret1")));
        const QSqlRecord row = credentialRow(QStringLiteral("u1"));
        QCOMPARE(row.value(QStringLiteral("username")).toString(), QStringLiteral("RAFIQ"));
        QCOMPARE(row.value(QStringLiteral("email")).toString(), QStringLiteral("one@example.com"));
    }

    void incompleteData_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("business");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("no uid") << "" << "b" << "a@example.com" << "secret1";
        QTest::newRow("no business") << "u" << "" << "a@example.com" << "secret1";
        // Three blanks must count as empty, so the e-mail has to be trimmed before it is checked.
        QTest::newRow("blank e-mail") << "u" << "b" << "   " << "secret1";
        QTest::newRow("no password") << "u" << "b" << "a@example.com" << "";
    }

    void incompleteData()
    {
        QFETCH(QString, uid);
        QFETCH(QString, business);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QVERIFY(!auth().saveOfflineCredentialsForMember(uid, business, email, QString(), QString(), password));
        QCOMPARE(auth().lastError(), QStringLiteral("Incomplete offline credential data."));
        // The refusal comes before anything is stored, so the device still reports no offline
        // login.
        QVERIFY(!auth().hasLocalOfflineCredentials());
    }

    void newSaltAndHashEverySave()
    {
        // Must come before the first save: the next check shows that merely asking the question
        // does not create the table.
        QVERIFY(!auth().hasLocalOfflineCredentials());
        QVERIFY(!scalar(sessionDb(), QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='offline_credentials'"))
                     .isValid()); // asking made no table
        QStringList salts;
        QStringList hashes;
        // Both rounds save the same user and password, so any difference between the two rows
        // comes from the salt alone.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(saveMember(QStringLiteral("u1"), QStringLiteral("one@example.com"), QStringLiteral("rafiq"),
                               QStringLiteral("same-password")));
            const QSqlRecord row = credentialRow(QStringLiteral("u1"));
            salts << row.value(QStringLiteral("salt")).toString();
            hashes << row.value(QStringLiteral("password_hash")).toString();
            // The stored text names its algorithm at the start, which tells these rows from the
            // plain hex form of the first version.
            QVERIFY(hashes.last().startsWith(QLatin1String("$argon2id$")));
            QVERIFY(!hashes.last().contains(QLatin1String("same-password")));
            QVERIFY(auth().loginOfflineLocal(QStringLiteral("rafiq"), QStringLiteral("same-password")));
        }
        QVERIFY(salts.at(0) != salts.at(1));
        QVERIFY(hashes.at(0) != hashes.at(1));
        QVERIFY(auth().hasLocalOfflineCredentials());
        // There is a current user at this point because the sign-in inside the loop made u1 the
        // session's user.
        QVERIFY(auth().hasOfflineCredentialsForCurrentUser());
        // The second save replaced the first hash, so the later one must be returned.
        QCOMPARE(auth().localPasswordHashForCurrentUser(), hashes.at(1));
    }

    void firstVersionHashIsAcceptedAndUpgraded()
    {
        // The row below is inserted with plain SQL, which needs the table to exist; no save has
        // created it yet in this test.
        QVERIFY(auth().ensureLocalCredentialsTable());
        const QString salt = QStringLiteral("0f0e0d0c-aaaa-bbbb-cccc-000011112222");
        // The first version's form: SHA-256 of "<salt>:<password>" in lower-case hex.
        QCOMPARE(AuthManager::hashPassword(QStringLiteral("pw"), QStringLiteral("s")),
                 QStringLiteral("585b7fcafb0b999a9d0ec6b52aa5fa655d4cd19a5885fc8c68ee5ee208e71714"));
        // Written by hand because a normal save would store an Argon2id hash, and the old form
        // would not be tested at all.
        QVERIFY(exec(sessionDb(),
                     QStringLiteral("INSERT INTO offline_credentials (uid, business_id, email, username, display_name, "
                                    "salt, password_hash) VALUES ('u1', ?, 'old@example.com', 'oldie', 'Old', ?, ?)"),
                     {kBusiness, salt, AuthManager::hashPassword(QStringLiteral("old-secret"), salt)}));
        // A wrong password must leave the old row alone. If the upgrade ran before the check, the
        // salt would change here and the wrong password would become the valid one.
        QVERIFY(!auth().loginOfflineLocal(QStringLiteral("oldie"), QStringLiteral("wrong")));
        QCOMPARE(credentialRow(QStringLiteral("u1")).value(QStringLiteral("salt")).toString(), salt);

        // The upgrade happens at a successful sign-in, the moment when the plain password is at
        // hand; it cannot be worked out from the old hash.
        QVERIFY2(auth().loginOfflineLocal(QStringLiteral("oldie"), QStringLiteral("old-secret")),
                 qPrintable(auth().lastError()));
        const QSqlRecord row = credentialRow(QStringLiteral("u1"));
        QVERIFY(row.value(QStringLiteral("password_hash")).toString().startsWith(QLatin1String("$argon2id$")));
        QVERIFY(row.value(QStringLiteral("salt")).toString() != salt);
        // The upgraded row must still accept the same password. The next check differs in the last
        // letter's case alone, so the comparison stays exact after the upgrade.
        QVERIFY(auth().loginOfflineLocal(QStringLiteral("oldie"), QStringLiteral("old-secret")));
        QVERIFY(!auth().loginOfflineLocal(QStringLiteral("oldie"), QStringLiteral("old-secreT")));
    }

    void signInFindsTrimmedAnyCase_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::newRow("e-mail") << "rafiq@example.com";
        QTest::newRow("e-mail, blanks and capitals") << "  Rafiq@EXAMPLE.com\t";
        QTest::newRow("username") << "RafiqShop";
        QTest::newRow("username, other case and blanks") << " rafiqSHOP ";
    }

    void signInFindsTrimmedAnyCase()
    {
        QFETCH(QString, identity);
        QVERIFY(saveMember(QStringLiteral("u1"), QStringLiteral("Rafiq@Example.com"), QStringLiteral("RafiqShop"),
                           QStringLiteral("secret1")));
        // Recording begins after the save, so the log holds the signals of the sign-in and nothing
        // earlier.
        const auto log = recordSessionSignals(m_context.get());
        QVERIFY2(auth().loginOfflineLocal(identity, QStringLiteral("secret1")), qPrintable(auth().lastError()));

        // The order matters as well as the content: offline mode is announced first, then the
        // login with user and business, and the session change last.
        QCOMPARE(*log, (QStringList{QStringLiteral("offline 1"), QStringLiteral("login u1 ") + kBusiness,
                                    QStringLiteral("session")}));
        QVERIFY(auth().isLoggedIn());
        QVERIFY(auth().isOfflineMode());
        QCOMPARE(auth().lastOfflineLoginFailure(), AuthManager::OfflineLoginFailure::None);
        // No earlier session of this user is saved here, so the provider is plain "offline";
        // savedOnlineSessionIsTakenOver() covers the other case.
        QCOMPARE(auth().authProvider(), QStringLiteral("offline"));
        QCOMPARE(auth().email(), QStringLiteral("rafiq@example.com"));
        QCOMPARE(auth().username(), QStringLiteral("RafiqShop"));
        // A QVariantMap returns its keys sorted, so the list can be compared directly. An exact
        // match also proves that no salt or hash slips into the user record.
        QCOMPARE(auth().currentUser().keys(),
                 (QStringList{QStringLiteral("business_id"), QStringLiteral("display_name"), QStringLiteral("email"),
                              QStringLiteral("uid"), QStringLiteral("username")}));
        QVERIFY(auth().currentBusiness().isEmpty());
        // The business ID becomes part of the file name: "biz_0a1b2c3d" opens
        // "kestrova_biz_0a1b2c3d.db".
        QCOMPARE(QFileInfo(data().databasePath()).fileName(), QStringLiteral("kestrova_%1.db").arg(kBusiness));
        QVERIFY(SessionInfo::current().offline);
        QCOMPARE(SessionInfo::current().businessId, kBusiness);
        // The offline session is the saved one now.
        QCOMPARE(scalar(sessionDb(), QStringLiteral("SELECT firebase_uid FROM app_session WHERE id=1")).toString(),
                 QStringLiteral("u1"));
        // An offline session starts its automatic sync as every sign-in does: it pushes
        // once the cloud answers again.
        QCOMPARE(SessionFixture::syncCalls(), QStringList{QStringLiteral("start 1500 180000")});
    }

    void failedSignInLeavesSessionUntouched_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // The failure reason travels as an int, so the enum needs no metatype registration to be a
        // test column.
        QTest::addColumn<int>("failure");
        QTest::newRow("wrong password") << "rafiq" << "secret2" << "Incorrect password."
                                        << int(AuthManager::OfflineLoginFailure::WrongPassword);
        QTest::newRow("password in other case") << "rafiq" << "SECRET1" << "Incorrect password."
                                                << int(AuthManager::OfflineLoginFailure::WrongPassword);
        QTest::newRow("unknown identity")
            << "nobody" << "secret1"
            << "No offline login is saved on this device for this username/email. Sign in online once (Google, or "
               "Email + Password) to enable offline login."
            << int(AuthManager::OfflineLoginFailure::NoSavedLogin);
        // Blanks are reported as missing input and not as an unknown login, so trimming comes
        // before the lookup.
        QTest::newRow("blank identity") << "   " << "secret1" << "Username or email and password are required."
                                        << int(AuthManager::OfflineLoginFailure::MissingInput);
        QTest::newRow("no password") << "rafiq" << "" << "Username or email and password are required."
                                     << int(AuthManager::OfflineLoginFailure::MissingInput);
    }

    void failedSignInLeavesSessionUntouched()
    {
        QFETCH(QString, identity);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(int, failure);
        QVERIFY(saveMember(QStringLiteral("u1"), QStringLiteral("rafiq@example.com"), QStringLiteral("rafiq"),
                           QStringLiteral("secret1")));
        // A different user is signed in first, so that any part of the session the failed attempt
        // touches would show up in the checks below.
        auth().setSession({{QStringLiteral("email"), QStringLiteral("current@example.com")}}, QStringLiteral("u0"),
                          QStringLiteral("b0"), QStringLiteral("php_api"), false);
        // Read after setSession(), so it is the path that belongs to the current session, and the
        // failed attempt must not switch away from it.
        const QString path = data().databasePath();
        const auto log = recordSessionSignals(m_context.get());

        QVERIFY(!auth().loginOfflineLocal(identity, password));
        QCOMPARE(auth().lastError(), message);
        QCOMPARE(int(auth().lastOfflineLoginFailure()), failure);
        QVERIFY(log->isEmpty());
        QCOMPARE(auth().firebaseUid(), QStringLiteral("u0"));
        QCOMPARE(auth().businessId(), QStringLiteral("b0"));
        QCOMPARE(auth().authProvider(), QStringLiteral("php_api"));
        QVERIFY(!auth().isOfflineMode());
        QCOMPARE(data().databasePath(), path);
        QCOMPARE(SessionInfo::current().userId, QStringLiteral("u0"));
    }

    void unusableBusinessDatabase()
    {
        // The save accepts this business ID; it is refused at sign-in, when it would have to
        // become part of a database file name.
        QVERIFY(saveMember(QStringLiteral("u1"), QStringLiteral("rafiq@example.com"), QStringLiteral("rafiq"),
                           QStringLiteral("secret1"), QStringLiteral("../..")));
        const auto log = recordSessionSignals(m_context.get());
        QVERIFY(!auth().loginOfflineLocal(QStringLiteral("rafiq"), QStringLiteral("secret1")));
        QCOMPARE(auth().lastError(), QStringLiteral("Business ID cannot be used as a local database key."));
        QCOMPARE(auth().lastOfflineLoginFailure(), AuthManager::OfflineLoginFailure::BusinessDatabase);
        // The password was right, yet no signal may go out: the database is opened before the
        // session is announced, so listeners do not see a login that then fails.
        QVERIFY(log->isEmpty());
        QVERIFY(!auth().isLoggedIn());
        QVERIFY(!SessionInfo::current().signedIn());
    }

    void savedOnlineSessionIsTakenOver()
    {
        QVERIFY(saveMember(QStringLiteral("42"), QStringLiteral("rafiq@example.com"), QStringLiteral("rafiq"),
                           QStringLiteral("secret1"), QStringLiteral("7")));
        QVERIFY(auth().ensureSessionTable());
        // The saved session has the same user "42" and business "7" as the offline login, so the
        // sign-in can carry over its provider, token and photo.
        QVERIFY(exec(sessionDb(), QStringLiteral("INSERT INTO app_session (id, firebase_uid, business_id, login_provider, "
                                                 "id_token, photo_url) VALUES (1, '42', '7', 'php_api', 'api-token', "
                                                 "'http://pic')")));
        QVERIFY(auth().loginOfflineLocal(QStringLiteral("rafiq"), QStringLiteral("secret1")));
        QCOMPARE(auth().authProvider(), QStringLiteral("php_api"));
        QCOMPARE(auth().photoUrl(), QStringLiteral("http://pic"));
        // The token must reach the API client too, or later calls to the cloud from this session
        // would go out without it.
        QCOMPARE(ApiClient::instance().token(), QStringLiteral("api-token"));
        QCOMPARE(ApiClient::instance().deviceUuid(), auth().deviceId());
        // Taking over an online session does not make the new one online; the provider says which
        // cloud it belongs to and the mode says how the user got in.
        QVERIFY(auth().isOfflineMode());
        QVERIFY(SessionInfo::current().usesBusinessApi());
    }

    void verifyPasswordLocally()
    {
        // The checks go from the outside in: first that someone is signed in, then that a password
        // was typed, and then the password itself.
        QVERIFY(!auth().verifyCurrentUserPassword(QStringLiteral("x")));
        QCOMPARE(auth().lastError(), QStringLiteral("No user is signed in."));
        QVERIFY(saveMember(QStringLiteral("u1"), QStringLiteral("rafiq@example.com"), QStringLiteral("rafiq"),
                           QStringLiteral("secret1")));
        QVERIFY(auth().loginOfflineLocal(QStringLiteral("rafiq"), QStringLiteral("secret1")));
        QVERIFY(!auth().verifyCurrentUserPassword(QString()));
        QCOMPARE(auth().lastError(), QStringLiteral("Enter your password."));
        QVERIFY(auth().verifyCurrentUserPassword(QStringLiteral("secret1")));
        QVERIFY(!auth().verifyCurrentUserPassword(QStringLiteral("secret2")));
        QCOMPARE(auth().lastError(), QStringLiteral("Incorrect password."));
        // Removes the saved row while the session stays open. With no copy to compare with and no
        // server answer, even the right password is refused, since nothing can confirm it.
        QVERIFY(auth().removeOfflineCredentialsForMember(QStringLiteral("u1")));
        QVERIFY(!auth().verifyCurrentUserPassword(QStringLiteral("secret1")));
        QCOMPARE(auth().lastError(), QStringLiteral("Could not reach the cloud server to verify your password. Check "
                                                    "your internet connection and try again."));
    }

    // A removed member must lose offline sign-in on this device; when the row cannot be
    // deleted, the caller hears so.
    void memberRemovalReportsFailure()
    {
        QVERIFY(saveMember(QStringLiteral("u1"), QStringLiteral("one@example.com"), QStringLiteral("one"),
                           QStringLiteral("secret1")));
        QVERIFY(saveMember(QStringLiteral("u2"), QStringLiteral("two@example.com"), QStringLiteral("two"),
                           QStringLiteral("secret2")));
        // SQLite's RAISE(ABORT) cancels the DELETE and passes its text on as the error, which
        // gives a real database failure whose words can be found in lastError().
        QVERIFY(exec(sessionDb(), QStringLiteral("CREATE TRIGGER keep_login BEFORE DELETE ON offline_credentials "
                                                 "BEGIN SELECT RAISE(ABORT, 'login is held'); END")));
        QVERIFY(!auth().removeOfflineCredentialsForMember(QStringLiteral("u1")));
        QVERIFY2(auth().lastError().startsWith(QStringLiteral("Could not remove the member's offline login: ")),
                 qPrintable(auth().lastError()));
        QVERIFY(auth().lastError().contains(QStringLiteral("login is held")));
        QVERIFY(!credentialRow(QStringLiteral("u1")).isEmpty());

        // With the trigger gone the same call succeeds, so the failure above left both the row and
        // the connection usable.
        QVERIFY(exec(sessionDb(), QStringLiteral("DROP TRIGGER keep_login")));
        QVERIFY(auth().removeOfflineCredentialsForMember(QStringLiteral("u1")));
        QVERIFY(credentialRow(QStringLiteral("u1")).isEmpty());
        QVERIFY(!credentialRow(QStringLiteral("u2")).isEmpty());
        QVERIFY(!auth().loginOfflineLocal(QStringLiteral("one"), QStringLiteral("secret1")));
        // Removing a login that does not exist counts as success, because the wanted state is
        // already reached; an empty uid is an error and must not touch other rows.
        QVERIFY(auth().removeOfflineCredentialsForMember(QStringLiteral("u1"))); // already gone
        QVERIFY(!auth().removeOfflineCredentialsForMember(QString()));
        QVERIFY(!credentialRow(QStringLiteral("u2")).isEmpty());
    }

    void verifyPasswordAgainstServer()
    {
        ApiClient& api = ApiClient::instance();
        api.configure(m_standin.baseUrl(), 10000, QString());
        const ApiTest::Owner owner = ApiTest::registerOwner(uniqueEmail());
        QVERIFY(!owner.token.isEmpty());
        auth().setSession({}, QString::number(owner.userId), QString::number(owner.businessId),
                          QStringLiteral("php_api"), false);
        // The device's copy holds another password: the server decides while it answers.
        QVERIFY(auth().saveLocalOfflineCredentials(QStringLiteral("x@example.com"), QString(), QStringLiteral("local-pw")));
        // The server knows "password1" and the saved copy holds "local-pw", so each result below
        // shows which side made the decision.
        QVERIFY(auth().verifyCurrentUserPassword(QStringLiteral("password1")));
        QVERIFY(!auth().verifyCurrentUserPassword(QStringLiteral("local-pw")));
        QCOMPARE(auth().lastError(), QStringLiteral("Incorrect password."));
        // Each fault answers one call. A 500 says nothing about the password, so the check falls
        // back to the saved copy.
        m_standin.addFault(ApiTest::respond(500, {}, QStringLiteral("/v1/auth/verify-password")));
        QVERIFY(auth().verifyCurrentUserPassword(QStringLiteral("local-pw"))); // server error: the copy decides
        // A 429 is treated as an answer, not an outage: the check is refused without the saved
        // copy being asked, so the limit cannot be avoided by falling back.
        m_standin.addFault(ApiTest::respond(429, {}, QStringLiteral("/v1/auth/verify-password")));
        QVERIFY(!auth().verifyCurrentUserPassword(QStringLiteral("password1")));
        QCOMPARE(auth().lastError(), QStringLiteral("Too many attempts. Try again later."));
        // A token the server does not know gets a message of its own, so the user is not told that
        // the password is wrong.
        api.setToken(QStringLiteral("revoked"));
        QVERIFY(!auth().verifyCurrentUserPassword(QStringLiteral("password1")));
        QCOMPARE(auth().lastError(), QStringLiteral("Your cloud session has expired. Sign out and sign in again, then retry."));
        // Nothing listens on this port, so there is no answer at all and the saved copy decides,
        // as it does after a server error.
        api.configure(QStringLiteral("http://127.0.0.1:%1").arg(ApiTest::closedPort()), 10000, QString());
        QVERIFY(auth().verifyCurrentUserPassword(QStringLiteral("local-pw")));
    }

    void setOfflineLoginChecks_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // Length is counted after trimming: " ab " has four characters but leaves two, below the
        // limit of three.
        QTest::newRow("short username") << " ab " << "secret1" << "Username must be at least 3 characters.";
        // "abc" is exactly long enough, so this row can fail on the password alone, which has five
        // characters where six are needed.
        QTest::newRow("short password") << "abc" << "12345" << "Password must be at least 6 characters.";
    }

    void setOfflineLoginChecks()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, message);
        // Without a session both rows get the sign-in message, so that check comes before the
        // length checks.
        QVERIFY(!auth().setOfflineLogin(username, password));
        QCOMPARE(auth().lastError(), QStringLiteral("Sign in first before setting an offline login."));
        ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
        auth().setSession({}, QStringLiteral("u1"), QStringLiteral("7"), QStringLiteral("php_api"), false);
        // Cleared so that the journal shows just the requests of the next call.
        m_standin.clearJournal();
        QVERIFY(!auth().setOfflineLogin(username, password));
        QCOMPARE(auth().lastError(), message);
        QVERIFY(m_standin.journal().isEmpty()); // refused before any server call
    }

    void setOfflineLoginOnDocumentStore()
    {
        // This provider is not "php_api", so the login is set on the device and no server is asked
        // to reserve the username.
        auth().setSession({{QStringLiteral("email"), QStringLiteral("doc@example.com")}}, QStringLiteral("fb-1"),
                          QStringLiteral("biz_1"), QStringLiteral("password"), false);
        QVERIFY(saveMember(QStringLiteral("other"), QStringLiteral("o@example.com"), QStringLiteral("taken"),
                           QStringLiteral("secret1")));
        // The name belongs to another uid on this device, and a different letter case does not get
        // round that.
        QVERIFY(!auth().setOfflineLogin(QStringLiteral("TAKEN"), QStringLiteral("secret1")));
        // Created after the refused attempt, so the count of one belongs to the successful call.
        QSignalSpy changed(&auth(), &AuthManager::sessionChanged);
        QVERIFY2(auth().setOfflineLogin(QStringLiteral(" shopkeeper "), QStringLiteral("secret1")),
                 qPrintable(auth().lastError()));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(auth().username(), QStringLiteral("shopkeeper"));
        // The new username goes into the saved session row as well as the live session, so both
        // agree after a restart.
        QCOMPARE(scalar(sessionDb(), QStringLiteral("SELECT username FROM app_session")).toString(),
                 QStringLiteral("shopkeeper"));
        // Signing out first makes the next line depend on the saved login and not on the open
        // session.
        auth().logout();
        QVERIFY(auth().loginOfflineLocal(QStringLiteral("Shopkeeper"), QStringLiteral("secret1")));
    }

    void setOfflineLoginClaimsUsernameOnServer()
    {
        ApiClient& api = ApiClient::instance();
        api.configure(m_standin.baseUrl(), 10000, QString());
        auth().setSession({}, QStringLiteral("u1"), QStringLiteral("7"), QStringLiteral("php_api"), false);
        // For a "php_api" session the username has to be claimed on the server, so without an
        // answer from it the call fails and does not save on the device alone.
        QVERIFY(!auth().setOfflineLogin(QStringLiteral("counter"), QStringLiteral("secret1")));
        QVERIFY(auth().lastError().startsWith(QLatin1String("Internet connection is required to set username.")));

        const QString mail = uniqueEmail();
        const ApiTest::Owner owner = ApiTest::registerOwner(mail);
        auth().setSession({{QStringLiteral("email"), mail}}, QString::number(owner.userId),
                          QString::number(owner.businessId), QStringLiteral("php_api"), false);
        // The counter was just raised by uniqueEmail(), so the name is new on a server that keeps
        // its accounts between tests; in a full run it is "till2".
        const QString name = QStringLiteral("till%1").arg(m_counter);
        QVERIFY2(auth().setOfflineLogin(name, QStringLiteral("newpass123")), qPrintable(auth().lastError()));
        // The server took the name and password: the account signs in with them there.
        QVERIFY2(api.login(name, QStringLiteral("newpass123")), qPrintable(api.lastError()));
        // The same call also stored the login on this device, so it works there without the
        // server.
        QVERIFY(auth().loginOfflineLocal(name, QStringLiteral("newpass123")));

        // Another account cannot claim it any more.
        const ApiTest::Owner second = ApiTest::registerOwner(uniqueEmail());
        auth().setSession({}, QString::number(second.userId), QString::number(second.businessId),
                          QStringLiteral("php_api"), false);
        // The second account tries the name in capitals, so the server's claim has to ignore case
        // too.
        QVERIFY(!auth().setOfflineLogin(name.toUpper(), QStringLiteral("newpass123")));
        QVERIFY(!auth().lastError().isEmpty());
    }

    // The online sign-in's hook: the cloud has the last word on a saved login.
    void cloudRefusalDropsSavedLogin_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("dropped");
        // The rows split on whether the cloud gave a verdict: 401, 403 and 422 refuse this login,
        // while 0, 429 and 500 say nothing about the password and must leave the saved copy alone.
        QTest::newRow("password refused (401)") << 401 << true;
        QTest::newRow("inactive member (403)") << 403 << true;
        QTest::newRow("password refused (422)") << 422 << true;
        QTest::newRow("no answer") << 0 << false;
        QTest::newRow("throttled") << 429 << false;
        QTest::newRow("server error") << 500 << false;
    }

    void cloudRefusalDropsSavedLogin()
    {
        QFETCH(int, status);
        QFETCH(bool, dropped);
        QVERIFY(saveMember(QStringLiteral("u1"), QStringLiteral("rafiq@example.com"), QStringLiteral("rafiq"),
                           QStringLiteral("old-secret")));
        QVERIFY(saveMember(QStringLiteral("u2"), QStringLiteral("other@example.com"), QStringLiteral("other"),
                           QStringLiteral("secret2")));
        // The identity is matched trimmed and without case, and the return value tells whether a
        // row was really removed.
        QCOMPARE(auth().discardOfflineLoginAfterCloudRefusal(QStringLiteral(" RAFIQ "), status), dropped);
        // Signs in by e-mail although the row was dropped by username: both point to one row, so
        // the login works exactly when it was kept.
        QCOMPARE(auth().loginOfflineLocal(QStringLiteral("rafiq@example.com"), QStringLiteral("old-secret")), !dropped);
        // The refusal concerns one account; other logins on the device must survive it.
        QVERIFY(auth().loginOfflineLocal(QStringLiteral("other"), QStringLiteral("secret2")));
    }

    void passwordChangedElsewhere()
    {
        // The device still holds the old password; the account's password is now another.
        ApiClient& api = ApiClient::instance();
        api.configure(m_standin.baseUrl(), 10000, QString());
        const QString mail = uniqueEmail();
        const ApiTest::Owner owner = ApiTest::registerOwner(mail);
        // The server has the password given at registration, and the device gets a different one,
        // as if the account's password had been changed on another device.
        QVERIFY(saveMember(QString::number(owner.userId), mail, QString(), QStringLiteral("old-password"),
                           QString::number(owner.businessId)));

        // Someone signs in with the old password: the offline check lets them in, the cloud
        // refuses the password, and the saved copy is gone for the next time.
        QVERIFY(auth().loginWithUsernamePassword(mail, QStringLiteral("old-password")));
        QVERIFY(auth().isOfflineMode());
        // Shows that the server was really asked and refused, although the call as a whole
        // succeeded offline.
        QCOMPARE(api.lastHttpStatus(), 401);
        QVERIFY(!auth().loginOfflineLocal(mail, QStringLiteral("old-password")));
        // The reason must be a missing login and not a wrong password, which proves that the row
        // itself is gone.
        QCOMPARE(auth().lastOfflineLoginFailure(), AuthManager::OfflineLoginFailure::NoSavedLogin);
    }

    void logoutKeepsOfflineLogins()
    {
        QVERIFY(saveMember(QStringLiteral("u1"), QStringLiteral("rafiq@example.com"), QStringLiteral("rafiq"),
                           QStringLiteral("secret1")));
        QVERIFY(auth().loginOfflineLocal(QStringLiteral("rafiq"), QStringLiteral("secret1")));
        // Logging out ends the session but leaves the table of saved logins alone; otherwise
        // nobody could sign in again without a connection.
        auth().logout();
        QVERIFY(!auth().isLoggedIn());
        QVERIFY(auth().hasLocalOfflineCredentials());
        QVERIFY(auth().loginOfflineLocal(QStringLiteral("rafiq"), QStringLiteral("secret1")));
        // The username is trimmed before it is stored, and the empty display name means "keep the
        // old one", so "Name u1" stays.
        auth().updateOfflineMemberProfile(QStringLiteral("u1"), QStringLiteral(" till "), QString());
        QCOMPARE(credentialRow(QStringLiteral("u1")).value(QStringLiteral("username")).toString(), QStringLiteral("till"));
        QCOMPARE(credentialRow(QStringLiteral("u1")).value(QStringLiteral("display_name")).toString(),
                 QStringLiteral("Name u1"));
    }

private:
    QString uniqueEmail() { return QStringLiteral("owner%1-%2@example.com").arg(++m_counter).arg(QCoreApplication::applicationPid()); }

    // Declared first and so destroyed last: members go in reverse order, and the server outlives
    // the environment that may still point to it.
    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<Environment> m_env;
    std::unique_ptr<QObject> m_context;
    int m_counter = 0;
};

ORVANE_TEST_GUILESS_MAIN(TestOfflineCredentials)
#include "tst_offlinecredentials.moc"
