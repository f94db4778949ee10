// Online sign-in, business setup and the Google desktop authorization against the cloud
// stand-in (business API, Google's OAuth endpoints). The browser is played through
// QDesktopServices::setUrlHandler.

#include "../auth/sessionfixture.h"
#include "support/testmain.h"

#include "auth/googleoauthconfig.h"
#include "cloud/apiclient.h"
#include "cloud/apiclienttestutil.h"
#include "cloud/firebaseclient.h"
#include "core/secretprotector.h"
#include "data/branches/branchcontext.h"
#include "data/money/startingcash.h"
#include "pharmacy/pharmacysettings.h"
#include "support/cloudstandin.h"
#include "support/firestorestandin.h"
#include "sync/syncmanager.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QUrlQuery>
#include <QUuid>

using namespace SessionFixture;

namespace {

const QString kClientId = QStringLiteral("desktop-client.apps.example");
const QString kClientSecret = QStringLiteral("stand-in-secret-of-35-characters-xx");

QString uniqueTag()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(10);
}

QString uniqueEmail()
{
    return QStringLiteral("owner-%1@example.com").arg(uniqueTag());
}

} // namespace

// Plays the system browser: what it does with the consent page is chosen per test.
class FakeBrowser : public QObject
{
    Q_OBJECT

public:
    enum class Mode { Consent, ErrorWithCode, WrongState, NoCallback };
    // init() sets this back to Consent before each test and each data row, so a failure mode
    // chosen in one row does not carry over.
    Mode mode = Mode::Consent;
    // Keeps the last address the application asked to open, so the PKCE test can inspect the
    // authorization request afterwards.
    QUrl opened;

public slots:
    // QDesktopServices calls this by its name as text, so it has to stay a slot with a single QUrl
    // parameter. It only starts network requests and returns; the callback reaches the application
    // later, through the event loop.
    void openUrl(const QUrl& url)
    {
        opened = url;
        const QUrlQuery query(url);
        // The redirect address is itself a URL packed into a query value. It is decoded fully
        // because the modes below append to it to build a new URL.
        const QString redirect = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
        const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        switch (mode) {
        case Mode::Consent: {
            QNetworkRequest consent(url);
            // Stops the network manager from following the redirect itself. The handler below
            // needs the unfollowed answer, because its Location header holds the callback address
            // with code and state.
            consent.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply* reply = m_network.get(consent);
            // The browser object is the context of the connection, so the handler cannot run after
            // the browser is gone. The reply is released with deleteLater because it is still
            // emitting its own signal here.
            connect(reply, &QNetworkReply::finished, this, [this, reply] {
                reply->deleteLater();
                const QUrl back = reply->header(QNetworkRequest::LocationHeader).toUrl();
                // An answer without a Location header gives an empty, invalid URL. Nothing is
                // visited then, and the application sees the same as with NoCallback.
                if (back.isValid())
                    visit(back);
            });
            break;
        }
        case Mode::ErrorWithCode:
            visit(QUrl(redirect + QStringLiteral("/?error=access_denied&code=abc&state=") + state));
            break;
        case Mode::WrongState:
            // The code looks usable and only the state is wrong. The application's own state is
            // hex digits, so this text can never equal it by chance.
            visit(QUrl(redirect + QStringLiteral("/?code=abc&state=not-the-state")));
            break;
        case Mode::NoCallback:
            break;
        }
    }

private:
    // Makes the request and ignores the answer, since what matters is that the application's
    // listener receives it. The reply deletes itself once finished.
    void visit(const QUrl& url)
    {
        QNetworkReply* reply = m_network.get(QNetworkRequest(url));
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }
    // Owns the replies it hands out, so it has to live as long as requests are under way. As a
    // member it lasts for the whole test class.
    QNetworkAccessManager m_network;
};

class TestSigninRoutes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void setupChecks_data();
    void setupChecks();
    void emailSignInSetupThenOfflineUsername();
    void aFreshDeviceNamesTheOwnerAsGivenAtSetup();
    void newPharmacyCanSellAndSaveItsSettingsOnDayOne();
    void retryAfterUsernameFailureCreatesNoSecondBusiness();
    void usernameRouteWithoutBusinessFails();
    void eachMachineNumbersWithItsOwnDeviceCode();
    void googleFlowVerifiesPkce();
    void googleCallbackFailures_data();
    void googleCallbackFailures();
    void googleTokenErrorShowsOnlyErrorFields();
    void googleSignInWithoutBusinessNeedsSetup();
    void documentStoreSetupRefusesUsernameOfAnotherAccount();

private:
    void createAccount(const QString& email, const QString& password, const QString& username = QString());
    QJsonObject accountState(const QString& email, const QString& password = QString());
    bool signInNeedingSetup(const QString& email, const QString& password);
    bool setup(const QString& username, const QString& password, const QString& email = QString());

    // One server process serves the whole class. A test may stop it, as the offline sign-in does,
    // because init() starts it again when it is not running.
    CloudStandin m_standin{cloudStandinProgram()};
    // Held by pointer so that a test can drop it midway and build another, which is how a second
    // device or a fresh machine is played.
    std::unique_ptr<Environment> m_env;
    // QDesktopServices keeps a plain pointer to this object between initTestCase() and
    // cleanupTestCase(), so it must exist for that whole time.
    FakeBrowser m_browser;
};

void TestSigninRoutes::initTestCase()
{
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "openUrl");
}

void TestSigninRoutes::cleanupTestCase()
{
    // Has to happen before m_browser is destroyed, otherwise the registered handler would point at
    // a dead object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void TestSigninRoutes::init()
{
    // Starting is skipped when the server survived the previous test. The base address is read
    // only further down, after the server is known to be running.
    if (!m_standin.isRunning())
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    // The environment comes first because the database opened on the next line belongs to it.
    // cleanup() has already removed the one of the test before.
    m_env = std::make_unique<Environment>();
    QVERIFY(TestEnvironment::openDatabase());
    // Selects the business API route as the default. Tests of the document store call configure()
    // again with an empty address.
    ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
    // Removes values that the machine running the tests may have set, so that the client
    // configured below is the one in use.
    qunsetenv("ORVANE_GOOGLE_DESKTOP_CLIENT_ID");
    qunsetenv("ORVANE_GOOGLE_DESKTOP_CLIENT_SECRET");
    GoogleOAuth::setConfiguredClient(kClientId, kClientSecret);
    GoogleOAuth::setEndpointBase(m_standin.baseUrl());
    // Sent again for every test, since the server may just have been started and would not know
    // the client yet.
    m_standin.command(QStringLiteral("google.client"),
                      {{QStringLiteral("client_id"), kClientId}, {QStringLiteral("client_secret"), kClientSecret}});
    m_browser.mode = FakeBrowser::Mode::Consent;
    // Comes last, so a check such as "exactly one POST to /token" counts the requests of the
    // current test alone.
    m_standin.clearJournal();
}

void TestSigninRoutes::cleanup()
{
    // Drops the environment but leaves the server running with its accounts.
    m_env.reset();
}

// Creates the account directly on the server, with no session on this device. Without a username
// argument an empty one is sent.
void TestSigninRoutes::createAccount(const QString& email, const QString& password, const QString& username)
{
    const QJsonObject reply = m_standin.command(QStringLiteral("account.create"),
                                                {{QStringLiteral("email"), email},
                                                 {QStringLiteral("name"), QStringLiteral("Rina Akter")},
                                                 {QStringLiteral("username"), username},
                                                 {QStringLiteral("password"), password}});
    // A failed check here records the failure and leaves this helper, but the calling test carries
    // on. Later errors in the same test may be mere consequences of this one.
    QVERIFY2(reply.value(QStringLiteral("ok")).toBool(), qPrintable(reply.value(QStringLiteral("error")).toString()));
}

// Asks the server itself rather than the application, so tests can compare both views. Callers
// that read password_ok have to pass the password to be tried; the others leave it empty.
QJsonObject TestSigninRoutes::accountState(const QString& email, const QString& password)
{
    return m_standin.command(QStringLiteral("account.state"),
                             {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
}

// False means either that the sign-in was refused or that it worked but no setup was asked for.
// The second call is only reached after a successful sign-in.
bool TestSigninRoutes::signInNeedingSetup(const QString& email, const QString& password)
{
    return auth().loginWithEmailPassword(email, password) && auth().needsBusinessSetup();
}

bool TestSigninRoutes::setup(const QString& username, const QString& password, const QString& email)
{
    // The blanks around the business name are deliberate, since tests expect the trimmed name in
    // the settings. An empty e-mail argument makes the setup fall back to the session's e-mail.
    // The password given here replaces the one the account was created with.
    return auth().completeBusinessSetup(
        QStringLiteral("  Rina Electronics "), QStringLiteral("General"), QStringLiteral("Rina Akter"),
        QStringLiteral("01700 000000"), QStringLiteral("Road 4, Dhaka"), QStringLiteral("Sales & Service"), email,
        QStringLiteral("BIN-123"), QStringLiteral("BDT"), QStringLiteral("en"), QStringLiteral("RE"),
        QStringLiteral("TAX INVOICE"), QStringLiteral("thermal80"), QStringLiteral("Thank you"),
        QStringLiteral("https://rina.example"), username, password);
}

// ---- Business setup checks ------------------------------------------------------------------

void TestSigninRoutes::setupChecks_data()
{
    // provider: "" = no session; "php_api" and "google" a signed-in account without business.
    QTest::addColumn<QString>("provider");
    // False clears the API address, which sends the setup down the document store route. Together
    // with the provider it decides which rules and messages apply.
    QTest::addColumn<bool>("apiConfigured");
    // Used only by rows that name a provider. Rows without one have no session to put it in.
    QTest::addColumn<QString>("sessionEmail");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    // Compared with lastError() in full, so a change of wording in the application must be made
    // here as well.
    QTest::addColumn<QString>("message");
    const QString mail = QStringLiteral("a@example.com");
    // With neither a session nor an API there is nothing to attach a business to. The same empty
    // provider with an API configured means registration instead, as in the registration rows
    // below.
    QTest::newRow("no account, document store") << "" << false << "" << "Shop" << "General" << "owner" << "secret1"
                                                << "Not authenticated.";
    // Three blanks count as no name at all, so the name is checked after trimming.
    QTest::newRow("blank business name") << "php_api" << true << mail << "   " << "General" << "owner" << "secret1"
                                         << "Business name is required.";
    QTest::newRow("Hybrid is not offered") << "php_api" << true << mail << "Shop" << "Hybrid" << "owner"
                                           << "secret1" << "Select a valid business type.";
    // The business type is matched with its exact case: "pharmacy" is refused here, while the
    // first-day test below succeeds with "Pharmacy".
    QTest::newRow("mode in lower case") << "google" << false << mail << "Shop" << "pharmacy" << "owner" << "secret1"
                                        << "Select a valid business type.";
    // The session has no e-mail, and setupChecks() types one only for rows without a provider, so
    // both sources are empty.
    QTest::newRow("no e-mail anywhere") << "google" << false << "" << "Shop" << "Grocery" << "owner" << "secret1"
                                        << "An email address is required for the owner login.";
    // The name is four characters as typed but two once trimmed, so it falls below the minimum of
    // three. The password "secret1" has only seven characters, yet the message is about the
    // username, which shows that the username is checked first.
    QTest::newRow("short username, document store") << "google" << false << mail << "Shop" << "General" << " ab "
                                                    << "secret1" << "Username must be at least 3 characters.";
    // The password has eight characters and would pass, leaving the username as the only fault.
    QTest::newRow("short username, registration") << "" << true << "" << "Shop" << "General" << "ab" << "secret12"
                                                  << "Username must be at least 3 characters.";
    // The business API route has its own message, which states the whole rule instead of just the
    // minimum length.
    QTest::newRow("short username, business API") << "php_api" << true << mail << "Shop" << "General" << "ab"
                                                  << "secret1"
                                                  << "Username must be 3-64 characters: letters, numbers, dot, "
                                                     "underscore or hyphen.";
    // Six characters fit the allowed length, so it is the blank in the middle that gets this name
    // refused.
    QTest::newRow("username with a blank, business API")
        << "php_api" << true << mail << "Shop" << "General" << "ow ner" << "secret1"
        << "Username must be 3-64 characters: letters, numbers, dot, underscore or hyphen.";
    // One character above the upper limit of 64.
    QTest::newRow("65 characters, business API") << "php_api" << true << mail << "Shop" << "General"
                                                 << QString(65, QLatin1Char('a')) << "secret1"
                                                 << "Username must be 3-64 characters: letters, numbers, dot, "
                                                    "underscore or hyphen.";
    // Registration words the password rule differently from the two routes that already have a
    // session, though the limit of eight is the same.
    QTest::newRow("7 characters on registration") << "" << true << "" << "Shop" << "General" << "owner" << "secret7"
                                                  << "Password must be at least 8 characters for cloud registration.";
    // One rule for the owner's password, the one the sign-in card and the setup page state.
    QTest::newRow("7 characters, document store") << "google" << false << mail << "Shop" << "General" << "owner"
                                                  << "secret7" << "Password must be at least 8 characters.";
    QTest::newRow("7 characters, business API") << "php_api" << true << mail << "Shop" << "General" << "owner"
                                                 << "secret7" << "Password must be at least 8 characters.";
}

// Every row must be refused on the device itself. The zero request counts at the end prove that no
// account or business was half created on the server.
void TestSigninRoutes::setupChecks()
{
    QFETCH(QString, provider);
    QFETCH(bool, apiConfigured);
    QFETCH(QString, sessionEmail);
    QFETCH(QString, name);
    QFETCH(QString, mode);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, message);
    if (!apiConfigured)
        ApiClient::instance().configure(QString(), 10000, QString());
    // Places the session directly instead of signing in. That allows combinations such as a
    // session without an e-mail, and it adds no request to the journal.
    if (!provider.isEmpty())
        auth().setSession({{QStringLiteral("email"), sessionEmail}}, QStringLiteral("7"), QString(), provider, false);
    const QString before = auth().businessId();
    // Registration has no session e-mail: the owner's e-mail is typed.
    const QString typedEmail = provider.isEmpty() ? QStringLiteral("new@example.com") : QString();
    // Fields that no row tests are left empty or hold plain valid values, so that a refusal can
    // only come from the columns.
    QVERIFY(!auth().completeBusinessSetup(name, mode, QString(), QString(), QString(), QString(), typedEmail,
                                          QString(), QStringLiteral("BDT"), QStringLiteral("en"),
                                          QStringLiteral("INV"), QString(), QStringLiteral("a4"), QString(),
                                          QString(), username, password));
    QCOMPARE(auth().lastError(), message);
    // A refused setup must leave the session on the business it had before, and not on a newly
    // made one.
    QCOMPARE(auth().businessId(), before);
    QCOMPARE(ApiTest::requests(m_standin, QStringLiteral("POST"), QStringLiteral("/v1/auth/register")).size(), 0);
    QCOMPARE(ApiTest::requests(m_standin, QStringLiteral("POST"), QStringLiteral("/v1/businesses")).size(), 0);
}

// ---- The whole road: e-mail sign-in, setup, offline sign-in --------------------------------

// An account made by a first sign-in is named after its e-mail's local part; the owner then
// gave their name at setup. Another device the owner signs in on names them by it too.
void TestSigninRoutes::aFreshDeviceNamesTheOwnerAsGivenAtSetup()
{
    // The part before the @ becomes the account's first name below. It differs from the name
    // setup() sends, so the later checks can tell which of the two is shown.
    const QString mail = uniqueEmail();
    const QJsonObject made = m_standin.command(QStringLiteral("account.create"),
                                               {{QStringLiteral("email"), mail},
                                                {QStringLiteral("name"), mail.section(QLatin1Char('@'), 0, 0)},
                                                {QStringLiteral("password"), QStringLiteral("first-password")}});
    QVERIFY2(made.value(QStringLiteral("ok")).toBool(), qPrintable(made.value(QStringLiteral("error")).toString()));
    QVERIFY2(signInNeedingSetup(mail, QStringLiteral("first-password")), qPrintable(auth().lastError()));
    QVERIFY2(setup(QStringLiteral("rina_%1").arg(uniqueTag()), QStringLiteral("owner-pass-9"), mail),
             qPrintable(auth().lastError()));
    QCOMPARE(auth().displayName(), QStringLiteral("Rina Akter"));

    // A fresh device: nothing of the first one's session.
    m_env.reset();
    // The old environment was dropped before this one is built. Assigning over it directly would
    // create the new one while the old one still existed.
    m_env = std::make_unique<Environment>();
    QVERIFY(TestEnvironment::openDatabase());
    // Points the API client of the new environment at the same server, where the business and the
    // owner's new name already are.
    ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
    // Uses the password chosen at setup, since "first-password" no longer belongs to the account.
    QVERIFY2(auth().loginWithEmailPassword(mail, QStringLiteral("owner-pass-9")), qPrintable(auth().lastError()));
    QCOMPARE(auth().displayName(), QStringLiteral("Rina Akter"));
}

// Follows one owner through sign-in, setup, signing in again online and signing in without a
// server. The steps build on each other: the offline part works only because setup saved the login
// on this device, and the server is stopped only after the last check that needs it.
void TestSigninRoutes::emailSignInSetupThenOfflineUsername()
{
    const QString mail = uniqueEmail();
    const QString username = QStringLiteral("Rina_%1").arg(uniqueTag());
    createAccount(mail, QStringLiteral("first-password"));
    // Created before the sign-in, because a spy sees only signals sent after it exists.
    QSignalSpy setupSignal(&auth(), &AuthManager::needsSetup);
    // The blanks around the address show that the sign-in trims it; the account was created
    // without them.
    QVERIFY2(signInNeedingSetup(QStringLiteral("  %1 ").arg(mail), QStringLiteral("first-password")),
             qPrintable(auth().lastError()));
    QCOMPARE(setupSignal.count(), 1);
    QCOMPARE(auth().authProvider(), QStringLiteral("php_api"));
    // An account without a business has a session but does not count as logged in until setup is
    // complete.
    QVERIFY(!auth().isLoggedIn());

    // Recording starts after the first sign-in, so the log holds the signals of the setup alone.
    const auto log = recordSessionSignals(this);
    QVERIFY2(setup(username, QStringLiteral("owner-pass-9")), qPrintable(auth().lastError()));
    QVERIFY(auth().isLoggedIn());
    QCOMPARE(auth().username(), username);
    // Setup must announce the login exactly once, and the session signal has to come after
    // everything else in the log.
    QCOMPARE(log->filter(QStringLiteral("login")).size(), 1);
    QCOMPARE(log->last(), QStringLiteral("session"));

    // The server holds one business, the owner's new credentials and this device.
    const QJsonObject state = accountState(mail, QStringLiteral("owner-pass-9"));
    const QJsonArray businesses = state.value(QStringLiteral("businesses")).toArray();
    QCOMPARE(businesses.size(), 1);
    const QString businessId = auth().businessId();
    // Going through QVariant gives the same text whether the server sends the id as a number or as
    // a string. Calling toString() on the JSON value directly would give an empty string for a
    // number.
    QCOMPARE(businesses.at(0).toObject().value(QStringLiteral("id")).toVariant().toString(), businessId);
    QVERIFY(state.value(QStringLiteral("password_ok")).toBool());
    QCOMPARE(state.value(QStringLiteral("user")).toObject().value(QStringLiteral("username")).toString(), username);
    const QJsonArray devices = state.value(QStringLiteral("devices")).toArray();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("ORVANE Desktop"));
    QCOMPARE(devices.at(0).toObject().value(QStringLiteral("platform")).toString(), QStringLiteral("desktop"));
    QCOMPARE(devices.at(0).toObject().value(QStringLiteral("device_uuid")).toString(), auth().deviceId());

    // The business's own database file holds the setup settings.
    QCOMPARE(QFileInfo(data().databasePath()).fileName(), QStringLiteral("kestrova_%1.db").arg(businessId));
    // Taken only after setup, because the open database file is named after the business id, which
    // did not exist earlier.
    const QSqlDatabase db = data().database();
    const auto setting = [&db](const char* key) {
        return scalar(db, QStringLiteral("SELECT value FROM settings WHERE key=?"), {QString::fromLatin1(key)})
            .toString();
    };
    // setup() passed this name with blanks on both sides, so the stored value shows that it was
    // trimmed.
    QCOMPARE(setting("shop_name"), QStringLiteral("Rina Electronics"));
    QCOMPARE(setting("shop_email"), mail); // the session's e-mail when none was typed
    QCOMPARE(setting("invoice_prefix"), QStringLiteral("RE"));
    QCOMPARE(setting("invoice_type"), QStringLiteral("thermal80"));
    QCOMPARE(setting("shop_sub"), QStringLiteral("Sales & Service"));

    // The session row keeps the token only in protected form; the owner can sign in offline.
    const QSqlDatabase session = data().sessionDatabase();
    const QString storedToken = scalar(session, QStringLiteral("SELECT id_token FROM app_session")).toString();
    QVERIFY(!storedToken.isEmpty());
    QVERIFY(SecretProtector::isProtectedForm(storedToken));
    QCOMPARE(scalar(session, QStringLiteral("SELECT business_id FROM app_session")).toString(), businessId);
    // The saved login is found by the account's uid and keeps the username in the case it was
    // typed. The offline sign-in further down enters it in capitals and still matches.
    QCOMPARE(scalar(session, QStringLiteral("SELECT username FROM offline_credentials WHERE uid=?"),
                    {auth().firebaseUid()})
                 .toString(),
             username);

    // Setup opened the session with its automatic sync.
    QVERIFY(syncCalls().contains(QStringLiteral("start 1500 45000")));
    // The check before this reads the recorded calls, while this one asks the manager for its
    // actual state.
    QVERIFY(SyncManager::instance().isAutoSyncRunning());

    // Signing in again here by username takes the login saved on this device, then the
    // cloud session, and starts automatic sync once, as every sign-in does.
    QVERIFY(auth().logout());
    QVERIFY(!SyncManager::instance().isAutoSyncRunning());
    // Emptied so that the exact comparison below sees only the calls of the coming sign-in. A
    // second start would make the list longer and fail the check.
    syncCalls().clear();
    QVERIFY2(auth().loginWithUsernamePassword(username, QStringLiteral("owner-pass-9")), qPrintable(auth().lastError()));
    QVERIFY(auth().isLoggedIn());
    // The login saved on this device is used first, but with the server answering the session must
    // still end up online.
    QVERIFY(!auth().isOfflineMode());
    QCOMPARE(syncCalls(), QStringList{QStringLiteral("start 1500 45000")});
    QVERIFY(SyncManager::instance().isAutoSyncRunning());

    // Stopped before the logout, so from here on neither the logout nor the sign-in can reach the
    // cloud. The logout's result is not checked, only that the session has ended.
    m_standin.stop();
    auth().logout();
    QVERIFY(!auth().isLoggedIn());
    syncCalls().clear();
    // The name is sent with blanks around it and in capitals, so it matches only if the offline
    // route trims it and ignores case.
    QVERIFY2(auth().loginWithUsernamePassword(QStringLiteral("  %1 ").arg(username.toUpper()),
                                              QStringLiteral("owner-pass-9")),
             qPrintable(auth().lastError()));
    QVERIFY(auth().isLoggedIn());
    QVERIFY(auth().isOfflineMode());
    QCOMPARE(auth().businessId(), businessId);
    // Offline too (signed out, the device keeps no cloud session for it): it pushes once the
    // cloud answers again.
    QCOMPARE(syncCalls(), QStringList{QStringLiteral("start 1500 180000")});

    // A wrong password for the saved login is not tried online.
    auth().logout();
    // The server is still stopped here. A message about the password, and not about the
    // connection, shows that the saved login decided.
    QVERIFY(!auth().loginWithUsernamePassword(username, QStringLiteral("wrong-pass")));
    QVERIFY(auth().lastError().contains(QStringLiteral("Incorrect password"), Qt::CaseInsensitive));
}

// A new pharmacy's first day: the till its branches get ("<branch> Cash", the cash method's
// account, so a cash sale finds it), and its settings start from the name, address and phone
// given at sign-up, so they can be saved once the licence is typed.
void TestSigninRoutes::newPharmacyCanSellAndSaveItsSettingsOnDayOne()
{
    const QString mail = uniqueEmail();
    createAccount(mail, QStringLiteral("first-password"));
    QVERIFY2(signInNeedingSetup(mail, QStringLiteral("first-password")), qPrintable(auth().lastError()));
    // Calls the setup directly because setup() always uses the type General. The shop e-mail stays
    // empty.
    QVERIFY2(auth().completeBusinessSetup(QStringLiteral(" Shefa Pharmacy "), QStringLiteral("Pharmacy"),
                                          QStringLiteral("Rina Akter"), QStringLiteral("01711 111111"),
                                          QStringLiteral("Road 9, Dhaka"), QString(), QString(), QString(),
                                          QStringLiteral("BDT"), QStringLiteral("en"), QStringLiteral("SP"),
                                          QString(), QStringLiteral("a4"), QString(), QString(),
                                          QStringLiteral("shefa_%1").arg(uniqueTag()), QStringLiteral("owner-pass-9")),
             qPrintable(auth().lastError()));
    const QSqlDatabase db = data().database();
    const QString branch = BranchContext::instance().branchName();
    QVERIFY(!branch.isEmpty());
    // Exactly one account may exist right after setup, so the till found below is the only one.
    QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM accounts")).toInt(), 1);
    // Looks for an open cash account of the current branch under its expected name. If none
    // matches, the id comes out as 0 and the next check fails.
    const int till = scalar(db, QStringLiteral("SELECT id FROM accounts WHERE name=? AND sub_type='Cash' "
                                               "AND is_closed=0 AND branch_id=?"),
                            {QStringLiteral("%1 Cash").arg(branch), data().currentBranchId()})
                         .toInt();
    QVERIFY(till > 0);
    // Links the two halves: the account found by name must also be the one that a cash payment is
    // booked to.
    QCOMPARE(data().mappedAccountForPayment(QStringLiteral("Cash")), till);
    // The account travels like every other: its record waits in the outbox.
    QVERIFY(scalar(db, QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='accounts'")).toInt() >= 1);

    // Loaded before anything was saved in the pharmacy settings, so the three values checked next
    // can only stem from the setup.
    Pharmacy::Config config = Pharmacy::loadConfig(db);
    QCOMPARE(config.pharmacyName, QStringLiteral("Shefa Pharmacy"));
    QCOMPARE(config.address, QStringLiteral("Road 9, Dhaka"));
    QCOMPARE(config.phone, QStringLiteral("01711 111111"));
    // The licence number is the one field the owner still has to type. Saving with nothing else
    // added shows that the prefilled values are sufficient.
    config.drugLicenseNo = QStringLiteral("DL-0042");
    QString err;
    QVERIFY2(Pharmacy::saveConfig(data().database(), config, &err), qPrintable(err));
    QCOMPARE(Pharmacy::loadConfig(db).drugLicenseNo, QStringLiteral("DL-0042"));

    // Signing in again on the same file opens no second till.
    QString again;
    // Repeats the step on a business that already has its till. It has to report success and add
    // nothing.
    QVERIFY(StartingCash::openForNewBusiness(nullptr, &again));
    QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM accounts")).toInt(), 1);
}

// Setup creates the business before it claims the username, so a refused username leaves a
// business behind on the server. The retry has to carry on with that business instead of creating
// another.
void TestSigninRoutes::retryAfterUsernameFailureCreatesNoSecondBusiness()
{
    const QString taken = QStringLiteral("taken_%1").arg(uniqueTag());
    // Another account holds the username first, which makes the coming setup fail at that step.
    createAccount(uniqueEmail(), QStringLiteral("other-password"), taken);
    const QString mail = uniqueEmail();
    createAccount(mail, QStringLiteral("first-password"));
    QVERIFY(signInNeedingSetup(mail, QStringLiteral("first-password")));

    QVERIFY(!setup(taken, QStringLiteral("owner-pass-9")));
    QVERIFY(!auth().lastError().isEmpty());
    // The business already exists although setup reported failure; the retry below depends on
    // that.
    QCOMPARE(accountState(mail).value(QStringLiteral("businesses")).toArray().size(), 1);

    const QString free = QStringLiteral("free_%1").arg(uniqueTag());
    QVERIFY2(setup(free, QStringLiteral("owner-pass-9")), qPrintable(auth().lastError()));
    const QJsonObject state = accountState(mail, QStringLiteral("owner-pass-9"));
    QCOMPARE(state.value(QStringLiteral("businesses")).toArray().size(), 1);
    // The journal covers both attempts, so a single request proves that the second one did not ask
    // for a business again. The count of businesses alone would miss a repeated request that the
    // server had ignored.
    QCOMPARE(ApiTest::requests(m_standin, QStringLiteral("POST"), QStringLiteral("/v1/businesses")).size(), 1);
    QVERIFY(state.value(QStringLiteral("password_ok")).toBool());
    QVERIFY(auth().isLoggedIn());
}

// Signing in by username needs a business, unlike the e-mail route, which leads such an account on
// to setup. The account is valid and its password is right, so the missing business is the only
// reason to fail.
void TestSigninRoutes::usernameRouteWithoutBusinessFails()
{
    // The capital letter matters: the check on the request below can show the change to lower case
    // only if the typed name has one.
    const QString username = QStringLiteral("Solo_%1").arg(uniqueTag());
    createAccount(uniqueEmail(), QStringLiteral("first-password"), username);
    QSignalSpy failed(&auth(), &AuthManager::loginFailed);
    QVERIFY(!auth().loginWithUsernamePassword(username, QStringLiteral("first-password")));
    QCOMPARE(auth().lastError(), QStringLiteral("This account has no business assigned."));
    // The failure must be announced once, with the same text that lastError() returns.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("This account has no business assigned."));
    // The identity went to the server trimmed and in lower case.
    const QJsonArray logins = ApiTest::requests(m_standin, QStringLiteral("POST"), QStringLiteral("/v1/auth/login"));
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins.at(0).toObject().value(QStringLiteral("json")).toObject().value(QStringLiteral("identity")).toString(),
             username.toLower());
}

// ---- Device codes ----------------------------------------------------------------------------

// Document numbers are the sync identities of sales and purchases, so every machine that
// works in a business numbers with its own device code: the machine that set the business
// up keeps "D", the next machine to sign in gets "D2", and signing in again keeps the code.
// A code set on a machine by hand stays.
void TestSigninRoutes::eachMachineNumbersWithItsOwnDeviceCode()
{
    const QString mail = uniqueEmail();
    const QString password = QStringLiteral("owner-pass-9");
    createAccount(mail, QStringLiteral("first-password"));
    QVERIFY2(signInNeedingSetup(mail, QStringLiteral("first-password")), qPrintable(auth().lastError()));
    QVERIFY2(setup(QStringLiteral("Shop_%1").arg(uniqueTag()), password), qPrintable(auth().lastError()));
    QCOMPARE(DatabaseManager::numberingDeviceTag(), QStringLiteral("D"));
    // The number is made of the branch prefix, the device code, the document type and a counter,
    // so the first sale here ends in D-INV-00001.
    QCOMPARE(data().generateSaleId(), data().branchNumberingPrefix() + QStringLiteral("D-INV-00001"));
    const QString firstDevice = auth().deviceId();

    // Drops the old environment before building the new one, so device id, settings and databases
    // start from nothing. It returns whether the database opened, for the caller to check.
    const auto newMachine = [this] {
        m_env.reset();
        m_env = std::make_unique<Environment>();
        return TestEnvironment::openDatabase();
    };
    // The API address has to be set again after each new environment. An account that still needed
    // setup would also count as failure here, since isLoggedIn() would be false.
    const auto signIn = [this, &mail, &password] {
        ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
        return auth().loginWithEmailPassword(mail, password) && auth().isLoggedIn();
    };
    // Turns the server's device list into texts of the form uuid=code. The order is the server's
    // own, and the comparison below expects the first machine before the second.
    const auto serverCodes = [this, &mail] {
        QStringList codes;
        for (const QJsonValue& device : accountState(mail).value(QStringLiteral("devices")).toArray())
            codes << device.toObject().value(QStringLiteral("device_uuid")).toString() + QLatin1Char('=')
                         + device.toObject().value(QStringLiteral("device_code")).toString();
        return codes;
    };

    QVERIFY(newMachine());
    QVERIFY2(signIn(), qPrintable(auth().lastError()));
    const QString secondDevice = auth().deviceId();
    QVERIFY(secondDevice != firstDevice);
    QCOMPARE(DatabaseManager::numberingDeviceTag(), QStringLiteral("D2"));
    // Both machines start counting at 00001, and only the code keeps D-INV-00001 and D2-INV-00001
    // apart. With equal codes two different sales would share one number.
    QCOMPARE(data().generateSaleId(), data().branchNumberingPrefix() + QStringLiteral("D2-INV-00001"));
    const QStringList registered{firstDevice + QStringLiteral("=D"), secondDevice + QStringLiteral("=D2")};
    QCOMPARE(serverCodes(), registered);

    // The same machine registering again keeps its code, on the server and here.
    auth().logout();
    // Signing in again registers the device again. The unchanged list afterwards shows that it was
    // neither added a second time nor given a new code.
    QVERIFY2(signIn(), qPrintable(auth().lastError()));
    QCOMPARE(auth().deviceId(), secondDevice);
    QCOMPARE(serverCodes(), registered);
    QCOMPARE(QSettings().value(QStringLiteral("numbering/device_code")).toString(), QStringLiteral("D2"));

    // A machine whose code was set by hand keeps numbering with it.
    QVERIFY(newMachine());
    // Written before the sign-in, so the code the server hands out finds one already set on the
    // machine. "Shop-7" is then used as SHOP7: in capitals and without the hyphen.
    QSettings().setValue(QStringLiteral("numbering/device_code"), QStringLiteral("Shop-7"));
    QVERIFY2(signIn(), qPrintable(auth().lastError()));
    QCOMPARE(DatabaseManager::numberingDeviceTag(), QStringLiteral("SHOP7"));
    // The third machine is registered like the others, although it numbers with its own code.
    QCOMPARE(serverCodes().size(), 3);
}

// ---- Google desktop authorization -----------------------------------------------------------

void TestSigninRoutes::googleFlowVerifiesPkce()
{
    // Chooses the account that the consent page will stand for, so the values returned below can
    // be traced to it.
    m_standin.command(QStringLiteral("google.account"), {{QStringLiteral("email"), QStringLiteral("g@example.com")},
                                                         {QStringLiteral("name"), QStringLiteral("G Owner")},
                                                         {QStringLiteral("picture"), QStringLiteral("https://p/x.png")}});
    // Blanks only in the environment count as no client id.
    qputenv("ORVANE_GOOGLE_DESKTOP_CLIENT_ID", "   ");
    QString token, email, name, picture;
    // The whole flow runs inside this call: it opens the browser, waits for the callback and
    // exchanges the code. The checks that follow look back at the two requests it made.
    QVERIFY2(auth().acquireGoogleIdToken(&token, &email, &name, &picture), qPrintable(auth().lastError()));
    QVERIFY(token.startsWith(QStringLiteral("google-id-")));
    QCOMPARE(email, QStringLiteral("g@example.com"));
    QCOMPARE(name, QStringLiteral("G Owner"));
    QCOMPARE(picture, QStringLiteral("https://p/x.png"));

    const QUrlQuery asked(m_browser.opened);
    QCOMPARE(m_browser.opened.path(), QStringLiteral("/o/oauth2/v2/auth"));
    QStringList keys;
    for (const auto& item : asked.queryItems())
        keys << item.first;
    // Compared as a list, so the order, a missing parameter and an extra one all matter.
    QCOMPARE(keys, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt",
                                "code_challenge", "code_challenge_method", "state"}));
    const QString challenge = asked.queryItemValue(QStringLiteral("code_challenge"));
    // SHA-256 gives 32 bytes, which take 44 characters in Base64 with one padding sign, and 43
    // without it.
    QCOMPARE(challenge.size(), 43);
    // 128 random bits or more, as hex.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32,}$")).match(asked.queryItemValue(QStringLiteral("state"))).hasMatch());
    const QString redirect = asked.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
    // The callback goes to a listener on this machine, whose port follows the colon. The port is
    // not fixed, so only the start of the address is checked.
    QVERIFY(redirect.startsWith(QStringLiteral("http://127.0.0.1:")));

    // The stand-in answered the exchange only because SHA-256 of this verifier is the challenge.
    const QJsonArray exchanges = ApiTest::requests(m_standin, QStringLiteral("POST"), QStringLiteral("/token"));
    // A code may be exchanged only once, so a second request would point to a repeated exchange.
    QCOMPARE(exchanges.size(), 1);
    const QUrlQuery form(exchanges.at(0).toObject().value(QStringLiteral("body")).toString());
    const QString verifier = form.queryItemValue(QStringLiteral("code_verifier"));
    QCOMPARE(verifier.size(), 64);
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{64}$")).match(verifier).hasMatch());
    // Recomputes the challenge from the verifier sent in the exchange. It uses the URL alphabet
    // with - and _ and drops the padding, since the plain Base64 form would not match what was
    // sent to the browser.
    QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
             challenge);
    // OAuth requires the exchange to repeat the redirect address of the authorization request,
    // port included.
    QCOMPARE(form.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), redirect);
    QCOMPARE(form.queryItemValue(QStringLiteral("client_secret"), QUrl::FullyDecoded), kClientSecret);
    qunsetenv("ORVANE_GOOGLE_DESKTOP_CLIENT_ID");
}

void TestSigninRoutes::googleCallbackFailures_data()
{
    // The mode travels through the table as a plain int and is turned back into the enum in the
    // test, which is why the rows cast it.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("message");
    QTest::newRow("error beats code") << int(FakeBrowser::Mode::ErrorWithCode)
                                      << "Google authorization error: access_denied";
    QTest::newRow("state mismatch") << int(FakeBrowser::Mode::WrongState) << "Google OAuth state validation failed.";
    QTest::newRow("no callback") << int(FakeBrowser::Mode::NoCallback) << "Google Sign-In timed out or was cancelled.";
}

void TestSigninRoutes::googleCallbackFailures()
{
    QFETCH(int, mode);
    QFETCH(QString, message);
    // The waits set next fit each mode. With no callback 300 ms is enough, since nothing will
    // come. The wrong state gets 3000 ms, so that its redirect arrives before time runs out and
    // the message can name the state. The error answer ends the wait itself, so its 20000 ms is
    // only an upper bound.
    m_browser.mode = FakeBrowser::Mode(mode);
    // A redirect with another state is ignored, so that case too ends with the wait.
    GoogleOAuth::setBrowserWaitMs(mode == int(FakeBrowser::Mode::NoCallback) ? 300
                                  : mode == int(FakeBrowser::Mode::WrongState) ? 3000
                                                                                : 20000);
    // A marker value, so the check after the call can tell that a failed attempt leaves the
    // caller's variable alone.
    QString token = QStringLiteral("untouched");
    QVERIFY(!auth().acquireGoogleIdToken(&token, nullptr, nullptr, nullptr));
    QCOMPARE(auth().lastError(), message);
    QCOMPARE(token, QStringLiteral("untouched"));
    // None of these answers may lead to an exchange, not even the one that carries a code beside
    // the error.
    QCOMPARE(ApiTest::requests(m_standin, QStringLiteral("POST"), QStringLiteral("/token")).size(), 0);
}

void TestSigninRoutes::googleTokenErrorShowsOnlyErrorFields()
{
    GoogleOAuth::setConfiguredClient(kClientId, QStringLiteral("not-the-secret"));
    QVERIFY(!auth().acquireGoogleIdToken(nullptr, nullptr, nullptr, nullptr));
    // The message is built from the error code and its description, invalid_client and
    // "Unauthorized client.", and holds nothing else of the response.
    QCOMPARE(auth().lastError(),
             QStringLiteral("Google did not return an id_token. Response: invalid_client: Unauthorized client."));

    // init() has removed the environment variables, so clearing the configured pair leaves no
    // client at all.
    GoogleOAuth::setConfiguredClient(QString(), QString());
    QVERIFY(!auth().acquireGoogleIdToken(nullptr, nullptr, nullptr, nullptr));
    QCOMPARE(auth().lastError(), QStringLiteral("Google sign-in needs a Google OAuth Desktop client ID in "
                                                "ORVANE_GOOGLE_DESKTOP_CLIENT_ID."));
}

void TestSigninRoutes::googleSignInWithoutBusinessNeedsSetup()
{
    // A new address for each run, so no earlier account with a business can be found for it and
    // turn this into an ordinary sign-in.
    const QString mail = uniqueEmail();
    m_standin.command(QStringLiteral("google.account"), {{QStringLiteral("email"), mail},
                                                         {QStringLiteral("name"), QStringLiteral("New Owner")},
                                                         {QStringLiteral("picture"), QStringLiteral("https://p/n.png")}});
    QSignalSpy setupSignal(&auth(), &AuthManager::needsSetup);
    QVERIFY2(auth().loginWithGoogle(nullptr), qPrintable(auth().lastError()));
    QVERIFY(auth().needsBusinessSetup());
    QCOMPARE(setupSignal.count(), 1);
    QCOMPARE(auth().email(), mail);
    QCOMPARE(auth().photoUrl(), QStringLiteral("https://p/n.png"));
    // Google only proves who the owner is. The session that results belongs to the business API,
    // just as after a sign-in by e-mail.
    QCOMPARE(auth().authProvider(), QStringLiteral("php_api"));

    // The same account then creates its business on the creation road.
    QVERIFY2(setup(QStringLiteral("g_%1").arg(uniqueTag()), QStringLiteral("pass-123")), qPrintable(auth().lastError()));
    QVERIFY(auth().isLoggedIn());
    QCOMPARE(accountState(mail).value(QStringLiteral("businesses")).toArray().size(), 1);
}

// ---- Document store -------------------------------------------------------------------------

void TestSigninRoutes::documentStoreSetupRefusesUsernameOfAnotherAccount()
{
    useFirestoreStandin(m_standin);
    qputenv("FIREBASE_AUTH_EMULATOR_HOST", QByteArray("127.0.0.1:") + QByteArray::number(m_standin.port()));
    FirebaseClient::instance().configure(QStringLiteral("demo-orvane"), QStringLiteral("test-key"));
    ApiClient::instance().configure(QString(), 10000, QString());
    const QString uid = QStringLiteral("fb-owner-%1").arg(uniqueTag());
    // A prepared answer with status 200 takes the place of the sign-in service. The uid appears
    // both in localId and inside the token, so the two agree on who signed in.
    m_standin.addFault(ApiTest::respond(200,
                                        QJsonObject{{QStringLiteral("localId"), uid},
                                                    {QStringLiteral("idToken"), FirestoreTest::idToken(uid)},
                                                    {QStringLiteral("refreshToken"), QStringLiteral("rt-1")},
                                                    {QStringLiteral("expiresIn"), QStringLiteral("3600")}},
                                        QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts*"),
                                        QStringLiteral("POST")));
    QVERIFY2(signInNeedingSetup(QStringLiteral("doc@example.com"), QStringLiteral("secret-1")),
             qPrintable(auth().lastError()));
    // The provider differs from php_api, which confirms that the business API had no part in this
    // sign-in.
    QCOMPARE(auth().authProvider(), QStringLiteral("password"));

    const QString taken = QStringLiteral("taken_%1").arg(uniqueTag());
    // Puts the username in the store under another account's uid. The document name is the
    // lower-case username.
    FirestoreTest::putDocument(m_standin, QStringLiteral("usernames/") + taken,
                               {{QStringLiteral("uid"), FirestoreTest::text(QStringLiteral("someone-else"))}});
    // Typed in capitals and with blanks, the name still has to collide with the lower-case
    // document, so it must be brought to the stored form before the lookup.
    QVERIFY(!setup(QStringLiteral("  %1 ").arg(taken.toUpper()), QStringLiteral("secret-1")));
    QCOMPARE(auth().lastError(),
             QStringLiteral("Username saved locally, but this username is already used online by another account."));
    // The business id is already set although setup failed. It is kept here to compare with the
    // one after the retry.
    const QString firstBusiness = auth().businessId();
    QVERIFY(QRegularExpression(QStringLiteral("^biz_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                .match(firstBusiness)
                .hasMatch());

    const QString free = QStringLiteral("free_%1").arg(uniqueTag());
    QVERIFY2(setup(free.toUpper(), QStringLiteral("secret-1")), qPrintable(auth().lastError()));
    QCOMPARE(auth().businessId(), firstBusiness); // the retry adopted the business it had claimed
    QVERIFY(auth().isLoggedIn());
    // Read by the lower-case name, although the retry typed it in capitals. A mapping saved as
    // typed would not be found under this path.
    const QJsonObject mapping = m_standin.command(QStringLiteral("firestore.get"),
                                                  {{QStringLiteral("project"), QStringLiteral("demo-orvane")},
                                                   {QStringLiteral("path"), QStringLiteral("usernames/") + free}});
    // Searches the whole document for the uid, so the check does not depend on how the store wraps
    // its values.
    QVERIFY(QJsonDocument(mapping).toJson().contains(uid.toUtf8()));
    // Collects the distinct business ids that were written over both attempts. A set is used
    // because one business may well be written several times.
    QSet<QString> businessesWritten;
    for (const QJsonValue& entry : m_standin.journal()) {
        const QString path = entry.toObject().value(QStringLiteral("path")).toString();
        const int at = path.indexOf(QStringLiteral("/documents/businesses/"));
        // The text searched for is 22 characters long, so the id starts 22 places after the match,
        // and anything from a question mark on is cut off. A path ending in
        // /documents/businesses/biz_1?x=y yields biz_1.
        if (at >= 0 && entry.toObject().value(QStringLiteral("method")).toString() == QStringLiteral("PATCH"))
            businessesWritten.insert(path.mid(at + 22).section(QLatin1Char('?'), 0, 0));
    }
    // Holds only if the refused attempt and the retry wrote to the same business. A second id
    // would mean that the first one had been left orphaned.
    QCOMPARE(businessesWritten, QSet<QString>{firstBusiness});
    QCOMPARE(scalar(data().database(), QStringLiteral("SELECT value FROM settings WHERE key='shop_name'")).toString(),
             QStringLiteral("Rina Electronics"));
    qunsetenv("FIRESTORE_EMULATOR_HOST");
    qunsetenv("FIREBASE_AUTH_EMULATOR_HOST");
}

ORVANE_TEST_MAIN(TestSigninRoutes)
#include "tst_signinroutes.moc"
