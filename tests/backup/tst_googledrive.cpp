// The Google Drive copies of backups, end to end against the loopback stand-in: a fake
// browser plays the consent page, the stand-in plays Google's OAuth and Drive endpoints.

#include "auth/authmanager.h"
#include "auth/driveaccount.h"
#include "auth/googleoauthconfig.h"
#include "backup/backupmanager.h"
#include "backup/drivesessionbinding.h"
#include "backup/googledriveclient.h"
#include "core/secretprotector.h"
#include "core/testhooks.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QUuid>

namespace {

const QString kClientId = QStringLiteral("desktop-client.apps.example");
const QString kClientSecret = QStringLiteral("stand-in-secret-of-35-characters-xx");

// An unreadable file gives an empty array, the same as an empty file, so a test that needs the
// file to exist has to check that separately.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A missing file, broken JSON or a top-level array all come back as an empty object, and looking
// up a key in it then yields an empty value instead of an error.
QJsonObject fileJson(const QString& path)
{
    return QJsonDocument::fromJson(fileBytes(path)).object();
}

} // namespace

// Plays the system browser: it follows the consent page back to the loopback listener, or
// does what the test asks instead.
class DriveBrowser : public QObject
{
    Q_OBJECT

public:
    // Consent goes straight through, StrayThenConsent sends a forged code first, Error returns a
    // refusal with the right state, and NoCallback leaves the listener waiting until its time runs
    // out.
    enum class Mode { Consent, StrayThenConsent, Error, NoCallback };
    Mode mode = Mode::Consent;
    QUrl opened;

public slots:
    // QDesktopServices calls this by name with the authorization address. The redirect address and
    // the state are read from that address, so the port the listener picked for this run needs no
    // agreement beforehand.
    void openUrl(const QUrl& url)
    {
        // Kept so that a test can inspect the parameters of the authorization request after the
        // connection has finished.
        opened = url;
        const QUrlQuery query(url);
        const QString redirect = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
        const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        switch (mode) {
        case Mode::StrayThenConsent: {
            // Another page on the machine reaches the port first, with a code of its own.
            QNetworkReply* stray = m_network.get(QNetworkRequest(QUrl(redirect + QStringLiteral("/?code=forged"))));
            // Consent starts only once the stray request has finished, which fixes the order in
            // which the listener sees the two. The finished signal also comes after an error
            // reply, so turning the stray away does not stop the real redirect.
            connect(stray, &QNetworkReply::finished, this, [this, stray, url] {
                stray->deleteLater();
                consent(url);
            });
            break;
        }
        case Mode::Consent:
            consent(url);
            break;
        case Mode::Error:
            // The refusal carries the genuine state, so it is the answer to this very request and
            // not one more stray call.
            visit(QUrl(redirect + QStringLiteral("/?error=access_denied&state=") + state));
            break;
        case Mode::NoCallback:
            break;
        }
    }

private:
    // Fetches the consent page and takes the redirect apart by hand: the Location header is read
    // first and then visited as a separate request to the loopback listener.
    void consent(const QUrl& url)
    {
        QNetworkRequest page(url);
        // With redirects followed automatically the reply would already be the listener's page and
        // its Location header would be gone.
        page.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = m_network.get(page);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            const QUrl back = reply->header(QNetworkRequest::LocationHeader).toUrl();
            // A page that answers without a Location header gives an invalid address, and then
            // nothing is visited and the waiting side runs into its timeout.
            if (back.isValid())
                visit(back);
        });
    }
    // The content of the listener's answer does not matter here. The reply only has to live until
    // it finishes, and it serves as its own context object for the cleanup.
    void visit(const QUrl& url)
    {
        QNetworkReply* reply = m_network.get(QNetworkRequest(url));
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }
    QNetworkAccessManager m_network;
};

class TstGoogleDrive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void connectUploadListDownload();
    void connectFailures_data();
    void connectFailures();
    void tokenFileForms_data();
    void tokenFileForms();
    void expiredAccessTokenIsRenewed();
    void uploadResumesAfterAFailedChunk();
    void uploadSessionOnlyOnTheApiHost();
    void goodUploadPrunesDriveCopies_data();
    void goodUploadPrunesDriveCopies();
    void listingFiltersAndFolderRecovery();
    void downloadFailures();
    void failedUploadLeavesTheCopyPending();
    void notConnectedAndDisconnect();

private:
    bool connectDrive();
    QString makePackage();
    QJsonArray driveFiles();
    QJsonArray requests(const QString& method, const QString& path);

    // The server lives as long as the test object, so files added in one test are still there in
    // the next, and the tests keep apart by account address.
    CloudStandin m_standin{cloudStandinProgram()};
    // Held by pointer because it is torn down and built again around each test function.
    std::unique_ptr<TestEnvironment> m_env;
    DriveBrowser m_browser;
    QString m_email;
};

// A failed start here makes Qt Test skip the test functions, so none of them runs against a server
// that is not there.
void TstGoogleDrive::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    // The handler catches the http scheme only, which works because the endpoints are pointed at
    // the local server. The slot is looked up from the string at run time, so renaming openUrl
    // without changing the string still compiles but breaks the connection.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "openUrl");
}

void TstGoogleDrive::cleanupTestCase()
{
    // The handler holds a plain pointer to m_browser, so it is withdrawn before that member is
    // destroyed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

// Runs before each test function and each data row. The environment comes first because the
// database is opened within it, and the client and endpoint settings follow before any test can
// connect.
void TstGoogleDrive::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(TestEnvironment::openDatabase());
    GoogleOAuth::setConfiguredClient(kClientId, kClientSecret);
    GoogleOAuth::setEndpointBase(m_standin.baseUrl());
    // Set again each time because one row of connectFailures lowers the wait to 300 ms.
    GoogleOAuth::setBrowserWaitMs(20000);
    GoogleDriveClient::setApiBase(m_standin.baseUrl());
    // Small chunks, so an ordinary test package goes up in several requests.
    GoogleDriveClient::setUploadChunkSize(256 * 1024);
    // The first ten hex digits of a fresh UUID make the address unique, which is what lets
    // driveFiles() pick out the files of the current test.
    m_email = QStringLiteral("drive-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
    m_standin.command(QStringLiteral("google.client"),
                      {{QStringLiteral("client_id"), kClientId}, {QStringLiteral("client_secret"), kClientSecret}});
    m_standin.command(QStringLiteral("google.account"),
                      {{QStringLiteral("email"), m_email}, {QStringLiteral("name"), QStringLiteral("Drive Owner")}});
    m_standin.clearFaults();
    // Cleared after the setup commands, so requests() counts from zero when the test body starts.
    m_standin.clearJournal();
    // The browser object outlives the test, so a mode chosen by an earlier row would otherwise
    // carry over.
    m_browser.mode = DriveBrowser::Mode::Consent;
}

void TstGoogleDrive::cleanup()
{
    // Without this the assignment in init() would build the new environment while the old one
    // still existed, and destroy the old one only afterwards.
    m_env.reset();
}

// QVERIFY contains a plain return and cannot be used in a function that returns a value, so the
// reason is logged here and the caller checks the result.
bool TstGoogleDrive::connectDrive()
{
    if (!BackupManager::instance().connectGoogleDrive()) {
        qWarning().noquote() << BackupManager::instance().lastError();
        return false;
    }
    return true;
}

// Makes a real local backup and hands back its path. The path is taken from the entry without a
// check, so a caller that depends on the package tests it for being empty.
QString TstGoogleDrive::makePackage()
{
    const BackupManager::BackupEntry entry = BackupManager::instance().createBackup(false);
    return entry.localPath;
}

// Asks the server itself rather than the client under test, so the answer shows what is really
// stored. It covers all folders of the account; callers that mean the backup folder filter by
// parent.
QJsonArray TstGoogleDrive::driveFiles()
{
    QJsonArray mine;
    for (const QJsonValue& v : m_standin.command(QStringLiteral("drive.files")).value(QStringLiteral("files")).toArray()) {
        if (v.toObject().value(QStringLiteral("owner")).toString() == m_email)
            mine.append(v);
    }
    return mine;
}

// Matches the whole path exactly, with the query string kept apart in its own field and percent
// escapes left as sent. The journal grows until it is cleared, so clear it right before the action
// whose requests are counted.
QJsonArray TstGoogleDrive::requests(const QString& method, const QString& path)
{
    QJsonArray hits;
    for (const QJsonValue& v : m_standin.journal()) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("method")).toString() == method && e.value(QStringLiteral("path")).toString() == path)
            hits.append(e);
    }
    return hits;
}

// Walks one connection through its whole life in order: consent, token file, upload, listing,
// download. Later steps use the folder id and file id obtained by earlier ones, so they cannot be
// reordered.
void TstGoogleDrive::connectUploadListDownload()
{
    BackupManager& backup = BackupManager::instance();
    QSignalSpy changed(&backup, &BackupManager::driveConnectionChanged);
    QVERIFY(connectDrive());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toBool(), true);
    QVERIFY(backup.isDriveConnected());
    QCOMPARE(backup.driveAccountEmail(), m_email);
    QCOMPARE(backup.settings().driveAccount, m_email);
    QVERIFY(backup.settings().driveConnected);
    QVERIFY(!backup.settings().driveFolderId.isEmpty());

    // The authorization request carries PKCE S256 and a state; the exchange the verifier.
    const QUrlQuery asked(m_browser.opened);
    QCOMPARE(asked.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    // The state ties the redirect to this request, so it has to be long enough not to be guessed.
    QVERIFY(asked.queryItemValue(QStringLiteral("state")).size() >= 32);
    QCOMPARE(asked.queryItemValue(QStringLiteral("access_type")), QStringLiteral("offline"));
    const QJsonArray exchanges = requests(QStringLiteral("POST"), QStringLiteral("/token"));
    // The journal was cleared in init(), so this counts the whole connection: one code exchange
    // and no extra refresh.
    QCOMPARE(exchanges.size(), 1);
    const QUrlQuery form(exchanges.first().toObject().value(QStringLiteral("body")).toString());
    // PKCE sets 43 characters as the shortest verifier, which is the length of 32 random bytes in
    // unpadded Base64url.
    QVERIFY(form.queryItemValue(QStringLiteral("code_verifier")).size() >= 43);

    // The token file holds both tokens sealed, owner-only, and they are the ones in use.
    GoogleDriveClient& client = GoogleDriveClient::instance();
    const QJsonObject tokens = fileJson(client.tokensPath());
    // Qt reports the rights of the owner and of the current user as separate flags, and both
    // appear because the process owns the file. Comparing for equality also rules out any group or
    // other bit.
    QCOMPARE(QFileInfo(client.tokensPath()).permissions(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    QCOMPARE(tokens.value(QStringLiteral("email")).toString(), m_email);
    QCOMPARE(tokens.value(QStringLiteral("folder_id")).toString(), client.folderId());
    QByteArray access;
    QByteArray refresh;
    QVERIFY(SecretProtector::unprotect(tokens.value(QStringLiteral("access_token")).toString(), &access));
    QVERIFY(SecretProtector::unprotect(tokens.value(QStringLiteral("refresh_token")).toString(), &refresh));
    QVERIFY(access.startsWith("google-access-"));
    QVERIFY(refresh.startsWith("google-refresh-"));
    // The plain tokens recovered above are searched for in the raw file, so a copy left in clear
    // under any other key would be found too.
    QVERIFY(!fileBytes(client.tokensPath()).contains(access));
    QVERIFY(!fileBytes(client.tokensPath()).contains(refresh));

    // A package goes up in chunks and comes back byte for byte.
    const QString package = makePackage();
    QVERIFY(!package.isEmpty());
    const QByteArray original = fileBytes(package);
    // A package of 256 KiB or less would go up in a single request and the chunk checks below
    // would prove little.
    QVERIFY(original.size() > 256 * 1024);
    m_standin.clearJournal();
    QSignalSpy progress(&client, &GoogleDriveClient::uploadProgress);
    QString fileId;
    QVERIFY2(backup.uploadToDrive(package, &fileId), qPrintable(backup.lastError()));
    QVERIFY(!fileId.isEmpty());
    const QJsonArray chunks = requests(QStringLiteral("PUT"), QStringLiteral("/upload/drive/v3/files"));
    // Rounds up to whole chunks: 600000 bytes give (600000 + 262143) / 262144 = 3, two full chunks
    // and a shorter last one. An exact multiple adds no empty chunk.
    QCOMPARE(chunks.size(), int((original.size() + 256 * 1024 - 1) / (256 * 1024)));
    for (const QJsonValue& chunk : chunks) {
        const QJsonObject headers = chunk.toObject().value(QStringLiteral("headers")).toObject();
        // The number after the slash in Content-Range is the size of the whole file, so it is the
        // same in each chunk, whatever range the chunk covers.
        QVERIFY(headers.value(QStringLiteral("content-range")).toString().endsWith(QLatin1Char('/') + QString::number(original.size())));
        // The upload address handed out at the start stands for the session, so the access token
        // is not sent along with the data.
        QVERIFY(!headers.contains(QStringLiteral("authorization")));
    }
    QVERIFY(!progress.isEmpty());
    // The last report has to reach the full size, or a progress display would stop short of the
    // end.
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(original.size()));

    // With more than a page of copies, the listing follows the page token, newest first.
    m_standin.command(QStringLiteral("drive.add"), {{QStringLiteral("owner"), m_email},
                                                     {QStringLiteral("parent"), client.folderId()},
                                                     {QStringLiteral("name"), QStringLiteral("Morvex_Backup_old")},
                                                     {QStringLiteral("count"), 120},
                                                     {QStringLiteral("size"), 4096}});
    m_standin.clearJournal();
    const QList<BackupManager::BackupEntry> listed = backup.listDriveBackups();
    // The 120 added copies plus the package uploaded above.
    QCOMPARE(listed.size(), 121);
    QCOMPARE(listed.first().driveFileId, fileId);
    QCOMPARE(listed.first().fileName, QFileInfo(package).fileName());
    QCOMPARE(listed.first().sizeBytes, qint64(original.size()));
    QCOMPARE(listed.first().location, QStringLiteral("Google Drive"));
    // The added copies are numbered from the newest to the oldest, so number 0 follows the fresh
    // upload and number 119 comes last.
    QCOMPARE(listed.at(1).fileName, QStringLiteral("Morvex_Backup_old_0"));
    QCOMPARE(listed.last().fileName, QStringLiteral("Morvex_Backup_old_119"));
    const QJsonArray pages = requests(QStringLiteral("GET"), QStringLiteral("/drive/v3/files"));
    // The first page holds 100 entries and the second the remaining 21, fetched with the token 100
    // from the first answer.
    QCOMPARE(pages.size(), 2);
    QVERIFY(pages.at(1).toObject().value(QStringLiteral("query")).toString().contains(QStringLiteral("pageToken=100")));

    const QString target = m_env->path(QStringLiteral("downloads/copy.zip"));
    QVERIFY2(backup.downloadFromDrive(fileId, target), qPrintable(backup.lastError()));
    QCOMPARE(fileBytes(target), original);
}

// An empty message marks the row that must succeed; the other rows name the exact error text
// expected.
void TstGoogleDrive::connectFailures_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("refreshToken");
    QTest::addColumn<QString>("message");
    QTest::newRow("stray request first, then the real redirect")
        << int(DriveBrowser::Mode::StrayThenConsent) << true << QString();
    QTest::newRow("refused in the browser") << int(DriveBrowser::Mode::Error) << true
                                            << QStringLiteral("Google authorization error: access_denied");
    QTest::newRow("browser never comes back") << int(DriveBrowser::Mode::NoCallback) << true
                                              << QStringLiteral("Authorization timed out or was cancelled.");
    // The consent itself goes through here, but the exchange returns no refresh token. That counts
    // as a failure, since the connection could not outlast the first access token.
    QTest::newRow("no refresh token granted")
        << int(DriveBrowser::Mode::Consent) << false
        << QStringLiteral("No refresh_token received. Revoke app access at https://myaccount.google.com/permissions "
                          "and try again.");
}

void TstGoogleDrive::connectFailures()
{
    QFETCH(int, mode);
    QFETCH(bool, refreshToken);
    QFETCH(QString, message);
    m_browser.mode = DriveBrowser::Mode(mode);
    // Has to be set before connecting, and keeps the row short: the full wait from init() would
    // hold it up for 20 seconds.
    if (m_browser.mode == DriveBrowser::Mode::NoCallback)
        GoogleOAuth::setBrowserWaitMs(300);
    m_standin.command(QStringLiteral("google.client"), {{QStringLiteral("client_id"), kClientId},
                                                         {QStringLiteral("client_secret"), kClientSecret},
                                                         {QStringLiteral("refresh_token"), refreshToken}});
    BackupManager& backup = BackupManager::instance();
    BackupManager::Settings s = backup.settings();
    // An account remembered from before is planted, so the checks at the end can tell whether a
    // failed attempt overwrites it.
    s.driveAccount = QStringLiteral("earlier@example.com");
    backup.saveSettings(s);
    QSignalSpy changed(&backup, &BackupManager::driveConnectionChanged);

    const bool ok = backup.connectGoogleDrive();
    // Success and failure both announce themselves exactly once; the argument tells which it was.
    QCOMPARE(changed.count(), 1);
    if (message.isEmpty()) {
        QVERIFY2(ok, qPrintable(backup.lastError()));
        // The forged code never reached the token endpoint.
        const QJsonArray exchanges = requests(QStringLiteral("POST"), QStringLiteral("/token"));
        QCOMPARE(exchanges.size(), 1);
        QVERIFY(!exchanges.first().toObject().value(QStringLiteral("body")).toString().contains(QStringLiteral("forged")));
        QCOMPARE(backup.driveAccountEmail(), m_email);
        return;
    }
    QVERIFY(!ok);
    QCOMPARE(backup.lastError(), message);
    QVERIFY(!backup.isDriveConnected());
    QCOMPARE(backup.settings().driveConnected, false);
    // A failed attempt leaves the remembered account alone, unlike disconnectGoogleDrive(), which
    // clears it.
    QCOMPARE(backup.settings().driveAccount, QStringLiteral("earlier@example.com"));
    QCOMPARE(changed.first().first().toBool(), false);
}

void TstGoogleDrive::tokenFileForms_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("connected");
    QTest::newRow("sealed tokens") << "sealed" << true;
    QTest::newRow("clear tokens count as none") << "clear" << false;
    QTest::newRow("tokens sealed under another key") << "damaged" << false;
    QTest::newRow("not JSON") << "garbage" << false;
}

// Connects for real, rewrites the token file in the form under test and makes the client start
// over from it. Only the refresh token is altered, so the outcome shows that an unusable refresh
// token alone is enough to count as not connected.
void TstGoogleDrive::tokenFileForms()
{
    QFETCH(QString, form);
    QFETCH(bool, connected);
    QVERIFY(connectDrive());
    GoogleDriveClient& client = GoogleDriveClient::instance();
    const QString path = client.tokensPath();
    QJsonObject tokens = fileJson(path);
    QByteArray refresh;
    QVERIFY(SecretProtector::unprotect(tokens.value(QStringLiteral("refresh_token")).toString(), &refresh));
    QByteArray written;
    if (form == QLatin1String("clear")) {
        // The token itself is genuine and would work at the server; it is refused purely because
        // it is not sealed.
        tokens.insert(QStringLiteral("refresh_token"), QString::fromUtf8(refresh));
        written = QJsonDocument(tokens).toJson();
    } else if (form == QLatin1String("damaged")) {
        // Sixty x bytes in Base64 behind the prefix have the outward shape of a sealed value but
        // cannot be opened.
        tokens.insert(QStringLiteral("refresh_token"), QStringLiteral("dpapi:") + QString::fromLatin1(QByteArray(60, 'x').toBase64()));
        written = QJsonDocument(tokens).toJson();
    } else if (form == QLatin1String("garbage")) {
        written = "not json at all";
    } else {
        // The control case: the same content is written back, which shows that rewriting the file
        // does not by itself break the connection.
        written = QJsonDocument(tokens).toJson();
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(written), written.size());
    // Closed before the reset, so that the buffered bytes are on disk when the client reads the
    // file.
    file.close();

    // The client still holds the state from connectDrive(), and without the reset the checks would
    // test that instead of the file.
    TestHooks::reset(GoogleDriveClient::kTestResetName);
    QCOMPARE(client.isConnected(), connected);
    // The address is stored in clear beside the tokens, so it stays readable when the refresh
    // token is not. Only the file that is no JSON at all loses it.
    QCOMPARE(client.accountEmail().isEmpty(), form == QLatin1String("garbage"));
}

// First the server drops the access token and one listing has to renew it unnoticed; then the
// refresh token is bad as well and the refusal has to reach the caller.
void TstGoogleDrive::expiredAccessTokenIsRenewed()
{
    QVERIFY(connectDrive());
    GoogleDriveClient& client = GoogleDriveClient::instance();
    const QString before = fileJson(client.tokensPath()).value(QStringLiteral("access_token")).toString();
    // Expires the token on the server only, so the local token file does not learn of it.
    m_standin.command(QStringLiteral("google.expire_access"));
    m_standin.clearJournal();

    client.listBackupFiles();
    // The account has no backups yet, so the empty list says nothing and success is read from the
    // error text.
    QVERIFY2(client.lastError().isEmpty(), qPrintable(client.lastError()));
    const QJsonArray renewals = requests(QStringLiteral("POST"), QStringLiteral("/token"));
    // One renewal is enough for the whole call; a second would mean the new token was not used.
    QCOMPARE(renewals.size(), 1);
    const QUrlQuery form(renewals.first().toObject().value(QStringLiteral("body")).toString());
    QCOMPARE(form.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
    QVERIFY(fileJson(client.tokensPath()).value(QStringLiteral("access_token")).toString() != before);
    QVERIFY(client.isConnected());

    // A refresh token the server no longer knows leaves its refusal as the message.
    m_standin.command(QStringLiteral("google.expire_access"));
    QJsonObject tokens = fileJson(client.tokensPath());
    // Sealed properly, so the client accepts it from the file and the failure comes from the
    // server, not from opening the token.
    tokens.insert(QStringLiteral("refresh_token"), SecretProtector::protect("revoked-token", QString()));
    tokens.insert(QStringLiteral("expiry"), QString());
    QFile file(client.tokensPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The access token in the file is already expired on the server and its expiry is blank, so
    // the listing depends on a refresh that will be turned down.
    file.write(QJsonDocument(tokens).toJson());
    file.close();
    TestHooks::reset(GoogleDriveClient::kTestResetName);
    QVERIFY(client.listBackupFiles().isEmpty());
    // Only the start is compared, because the rest of the message comes from the server's answer.
    QVERIFY2(client.lastError().startsWith(QStringLiteral("Token refresh failed (400): ")), qPrintable(client.lastError()));
}

// The proof of a correct resume is the round trip: a chunk lost or sent twice would show up as a
// difference in the downloaded bytes.
void TstGoogleDrive::uploadResumesAfterAFailedChunk()
{
    QVERIFY(connectDrive());
    const QString package = makePackage();
    QVERIFY(!package.isEmpty());
    // The second chunk is lost to a server error; the upload asks where it stands and goes on.
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("method"), QStringLiteral("PUT")},
                        {QStringLiteral("path"), QStringLiteral("/upload/drive/v3/files")},
                        {QStringLiteral("skip"), 1},
                        {QStringLiteral("status"), 503},
                        {QStringLiteral("json"), QJsonObject{{QStringLiteral("error"), QStringLiteral("backend")}}}});
    QString fileId;
    BackupManager& backup = BackupManager::instance();
    QVERIFY2(backup.uploadToDrive(package, &fileId), qPrintable(backup.lastError()));
    // A verified download replaces a file of the same name.
    const QString target = m_env->path(QStringLiteral("resumed.zip"));
    {
        // An older file is put in place so the download has something to replace; its short text
        // could not pass for the package.
        QFile older(target);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("an older copy");
    }
    QVERIFY2(backup.downloadFromDrive(fileId, target), qPrintable(backup.lastError()));
    QCOMPARE(fileBytes(target), fileBytes(package));
}

// The start of the upload is answered with a success status but a session address on a foreign
// host. The upload must stop there, since following it would send the backup to that host.
void TstGoogleDrive::uploadSessionOnlyOnTheApiHost()
{
    QVERIFY(connectDrive());
    const QString package = makePackage();
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("method"), QStringLiteral("POST")},
                        {QStringLiteral("path"), QStringLiteral("/upload/drive/v3/files")},
                        {QStringLiteral("status"), 200},
                        {QStringLiteral("json"), QJsonObject{}},
                        {QStringLiteral("headers"),
                         QJsonObject{{QStringLiteral("Location"), QStringLiteral("http://203.0.113.9/upload?upload_id=x")}}}});
    m_standin.clearJournal();
    BackupManager& backup = BackupManager::instance();
    QVERIFY(!backup.uploadToDrive(package, nullptr));
    // The 200 in the message is right: the request succeeded and it is the address in the answer
    // that is refused.
    QVERIFY2(backup.lastError().startsWith(QStringLiteral("Resumable upload init failed (200): ")),
             qPrintable(backup.lastError()));
    QVERIFY(requests(QStringLiteral("PUT"), QStringLiteral("/upload")).isEmpty());

    // Google's own host is the default, over https only.
    TestHooks::reset(GoogleDriveClient::kTestResetName);
    GoogleDriveClient::setApiBase(QString());
    QCOMPARE(GoogleDriveClient::apiBase(), QUrl(QStringLiteral("https://www.googleapis.com")));
}

// With a limit of 2 the new upload and the newest older copy remain. The file notes.zip does not
// bear the name of a backup, so it takes up no place in the count and is not deleted, although it
// is the oldest.
void TstGoogleDrive::goodUploadPrunesDriveCopies_data()
{
    QTest::addColumn<int>("keepLast");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("keep two") << 2 << QStringList{QStringLiteral("new"), QStringLiteral("Morvex_Backup_p_0"),
                                                  QStringLiteral("notes.zip")};
    QTest::newRow("zero keeps all") << 0 << QStringList{QStringLiteral("new"), QStringLiteral("Morvex_Backup_p_0"),
                                                        QStringLiteral("Morvex_Backup_p_1"),
                                                        QStringLiteral("Morvex_Backup_p_2"), QStringLiteral("notes.zip")};
}

void TstGoogleDrive::goodUploadPrunesDriveCopies()
{
    QFETCH(int, keepLast);
    QFETCH(QStringList, left);
    BackupManager& backup = BackupManager::instance();
    BackupManager::Settings s = backup.settings();
    // The limit is saved before the upload because the pruning happens as part of it.
    s.keepLast = keepLast;
    backup.saveSettings(s);
    QVERIFY(connectDrive());
    const QString folder = GoogleDriveClient::instance().folderId();
    m_standin.command(QStringLiteral("drive.add"), {{QStringLiteral("owner"), m_email}, {QStringLiteral("parent"), folder},
                                                     {QStringLiteral("name"), QStringLiteral("Morvex_Backup_p")},
                                                     {QStringLiteral("count"), 3}});
    m_standin.command(QStringLiteral("drive.add"), {{QStringLiteral("owner"), m_email}, {QStringLiteral("parent"), folder},
                                                     {QStringLiteral("name"), QStringLiteral("notes.zip")},
                                                     {QStringLiteral("modified"), QStringLiteral("2020-01-01T00:00:00Z")}});
    const QString package = makePackage();
    QVERIFY(backup.uploadToDrive(package, nullptr));

    QStringList names;
    for (const QJsonValue& v : driveFiles()) {
        const QJsonObject f = v.toObject();
        // The account can hold entries outside the backup folder, and those would upset the
        // comparison.
        if (f.value(QStringLiteral("parent")).toString() != folder)
            continue;
        const QString name = f.value(QStringLiteral("name")).toString();
        // The name of the package is only known at run time, so it is swapped for the fixed word
        // used in the data rows.
        names << (name == QFileInfo(package).fileName() ? QStringLiteral("new") : name);
    }
    // Only which files are left matters here, not their order, so both lists are sorted the same
    // way.
    names.sort();
    left.sort();
    QCOMPARE(names, left);
}

// Covers two things the listing does: choosing which files in the folder count as backups, and
// finding a new folder when the old one is gone.
void TstGoogleDrive::listingFiltersAndFolderRecovery()
{
    QVERIFY(connectDrive());
    GoogleDriveClient& client = GoogleDriveClient::instance();
    const QString folder = client.folderId();
    auto add = [&](const QString& name, const QString& mime, const QString& parent) {
        m_standin.command(QStringLiteral("drive.add"), {{QStringLiteral("owner"), m_email},
                                                         {QStringLiteral("parent"), parent},
                                                         {QStringLiteral("name"), name},
                                                         {QStringLiteral("mime_type"), mime}});
    };
    const QString zip = QStringLiteral("application/zip");
    add(QStringLiteral("Morvex_Backup_2025-01-02_020000.zip"), zip, folder);
    add(QStringLiteral("Safety_2025-01-01_101010.zip"), zip, folder);
    add(QStringLiteral("notes.txt"), QStringLiteral("text/plain"), folder);
    // Accepted by its prefix alone, in another letter case and without an extension.
    add(QStringLiteral("MORVEX_BACKUP_no_extension"), QStringLiteral("application/octet-stream"), folder);
    // Accepted by its extension alone, again regardless of case, though the name has no backup
    // prefix.
    add(QStringLiteral("report.ZIP"), zip, folder);
    // The name would pass, but the type says folder, so it must be left out.
    add(QStringLiteral("sub.zip"), QStringLiteral("application/vnd.google-apps.folder"), folder);
    QStringList names;
    for (const BackupManager::BackupEntry& e : BackupManager::instance().listDriveBackups())
        names << e.fileName;
    names.sort();
    // The sort goes by character code, so capitals come first: MORVEX before Morvex because O
    // precedes o, then Safety, and report last.
    QCOMPARE(names, (QStringList{QStringLiteral("MORVEX_BACKUP_no_extension"),
                                 QStringLiteral("Morvex_Backup_2025-01-02_020000.zip"),
                                 QStringLiteral("Safety_2025-01-01_101010.zip"), QStringLiteral("report.ZIP")}));

    // "Backups" moved to the trash on Drive: an empty listing finds (makes) the new folder.
    QVERIFY(m_standin.command(QStringLiteral("drive.trash"), {{QStringLiteral("id"), folder}}).value(QStringLiteral("ok")).toBool(true));
    // The contents are put in the trash one by one as well, so a search in the old folder comes
    // back empty, which is what sets off the recovery.
    for (const QJsonValue& v : driveFiles()) {
        if (v.toObject().value(QStringLiteral("parent")).toString() == folder)
            m_standin.command(QStringLiteral("drive.trash"), {{QStringLiteral("id"), v.toObject().value(QStringLiteral("id")).toString()}});
    }
    QVERIFY(client.listBackupFiles().isEmpty());
    QVERIFY(client.lastError().isEmpty());
    QVERIFY(client.folderId() != folder);
    // The new id must also be saved, or the next start would look in the trashed folder again.
    QCOMPARE(fileJson(client.tokensPath()).value(QStringLiteral("folder_id")).toString(), client.folderId());
}

// Each failure is checked for its message and for what it leaves on disk, first with no file at
// the target and then with one already there.
void TstGoogleDrive::downloadFailures()
{
    QVERIFY(connectDrive());
    BackupManager& backup = BackupManager::instance();
    const QString target = m_env->path(QStringLiteral("failed/target.zip"));

    // The id is one path segment, whatever it holds.
    m_standin.clearJournal();
    QVERIFY(!backup.downloadFromDrive(QStringLiteral("a/b?c"), target));
    QVERIFY2(backup.lastError().startsWith(QStringLiteral("Download failed (404) File not found on Google Drive")),
             qPrintable(backup.lastError()));
    // The slash and the question mark have to arrive as %2F and %3F. Unescaped, the slash would
    // split the id into two segments and the question mark would start a query.
    QCOMPARE(requests(QStringLiteral("GET"), QStringLiteral("/drive/v3/files/a%2Fb%3Fc")).size(), 1);
    QVERIFY(!QFileInfo::exists(target));

    // A file that is no backup is removed again, and the file already of that name stays.
    const QString junk = m_env->path(QStringLiteral("junk.zip"));
    {
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // At 300 KiB this is larger than one chunk, so the junk goes up as 262144 and then 45056
        // bytes.
        f.write(QByteArray(300 * 1024, 'j'));
    }
    QString junkId;
    // Goes to the client directly, since the file is no backup and only needs to be on the server.
    QVERIFY(GoogleDriveClient::instance().uploadFile(junk, QStringLiteral("junk.zip"), &junkId));
    // The transfer itself succeeds; it is the check of the content afterwards that rejects the
    // file.
    QVERIFY(!backup.downloadFromDrive(junkId, target));
    QVERIFY(backup.lastError().startsWith(QStringLiteral("Downloaded file is not a valid backup: ")));
    QVERIFY(!QFileInfo::exists(target));
    const QByteArray kept("the copy downloaded earlier");
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kept);
    }
    // The same rejection again, now with a file at the target, which must survive. The download
    // therefore may not write over the target before the content has been checked.
    QVERIFY(!backup.downloadFromDrive(junkId, target));
    QVERIFY(backup.lastError().startsWith(QStringLiteral("Downloaded file is not a valid backup: ")));
    QCOMPARE(fileBytes(target), kept);
    QVERIFY(!backup.downloadFromDrive(QStringLiteral("gone"), target));
    QCOMPARE(fileBytes(target), kept);
    // The earlier file is the only one in the folder, so none of the failed downloads left a
    // partial or temporary file behind.
    QCOMPARE(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("target.zip")});
}

// The local backup counts as made even when its copy cannot be uploaded: the entry has an id, and
// only its status tells that the copy is missing.
void TstGoogleDrive::failedUploadLeavesTheCopyPending()
{
    QVERIFY(connectDrive());
    BackupManager& backup = BackupManager::instance();
    // Read after connecting, so that saving it back does not overwrite the connection details that
    // connectDrive() stored.
    BackupManager::Settings s = backup.settings();
    s.driveEnabled = true;
    backup.saveSettings(s);
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("method"), QStringLiteral("POST")},
                        {QStringLiteral("path"), QStringLiteral("/upload/drive/v3/files")},
                        {QStringLiteral("times"), -1},
                        {QStringLiteral("status"), 500},
                        {QStringLiteral("json"), QJsonObject{}}});
    QSignalSpy progress(&backup, &BackupManager::progressChanged);
    const BackupManager::BackupEntry entry = backup.createBackup(true);
    QVERIFY2(!entry.id.isEmpty(), qPrintable(backup.lastError()));
    QCOMPARE(entry.status, QStringLiteral("Pending"));
    QStringList texts;
    for (const QList<QVariant>& step : progress)
        texts << step.at(2).toString();
    // Nothing uploads it again by itself, so the step does not promise that.
    QVERIFY2(texts.contains(QStringLiteral("⚠️ Cloud upload pending")), qPrintable(texts.join(QLatin1Char('|'))));
}

// Checks that each Drive operation refuses without a connection, then connects and makes sure that
// disconnecting removes every trace checked here.
void TstGoogleDrive::notConnectedAndDisconnect()
{
    BackupManager& backup = BackupManager::instance();
    // Installed before connecting, so that DriveAccount follows the connection made and ended
    // below.
    DriveSessionBinding::install();
    QVERIFY(!backup.uploadToDrive(m_env->path(QStringLiteral("none.zip")), nullptr));
    QCOMPARE(backup.lastError(), QStringLiteral("Google Drive is not connected."));
    QVERIFY(backup.listDriveBackups().isEmpty());
    QCOMPARE(backup.lastError(), QStringLiteral("Google Drive is not connected."));
    QVERIFY(!backup.downloadFromDrive(QStringLiteral("x"), m_env->path(QStringLiteral("x.zip"))));
    // The refusal is decided locally: no listing request reached the server.
    QVERIFY(requests(QStringLiteral("GET"), QStringLiteral("/drive/v3/files")).isEmpty());
    QCOMPARE(DriveAccount::connectedEmail(), QString());

    QVERIFY(connectDrive());
    QCOMPARE(DriveAccount::connectedEmail(), m_email);
    // The path is taken while connected, so the same file can be looked for after it should be
    // gone.
    const QString tokens = GoogleDriveClient::instance().tokensPath();
    QVERIFY(QFileInfo::exists(tokens));
    QSignalSpy changed(&backup, &BackupManager::driveConnectionChanged);
    backup.disconnectGoogleDrive();
    QCOMPARE(changed.count(), 1);
    QVERIFY(!QFileInfo::exists(tokens));
    QVERIFY(!backup.isDriveConnected());
    QCOMPARE(DriveAccount::connectedEmail(), QString());
    // Read again after disconnecting, because a copy taken earlier would not show the cleared
    // values.
    const BackupManager::Settings s = backup.settings();
    QVERIFY(!s.driveConnected);
    QVERIFY(s.driveAccount.isEmpty());
    QVERIFY(s.driveFolderId.isEmpty());
}

// Supplies main() for the test class. The moc output included after it is needed because both
// QObject classes are declared in this source file and not in a header.
ORVANE_TEST_MAIN(TstGoogleDrive)
#include "tst_googledrive.moc"
