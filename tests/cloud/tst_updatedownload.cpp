// Update manager: download over local HTTPS with streaming verification, installation at
// exit through the recording launcher, the user-data snapshot and the finalisation at the
// next start.

#include "cloud/updatemanager.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "tst_updatesupport.h"

#include <QCoreApplication>
#include <QDate>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The 21-character text repeated 40000 times gives 840000 bytes, enough for a transfer to report
// progress on the way. Tests that need a wrong size or content start from this value.
const QByteArray kPayload = QByteArray("MZ installer payload ").repeated(40000); // ~840 kB

} // namespace

// Most tests go through three stages: put a release or a pending file in place, drive the
// UpdateManager singleton directly or through UpdateManagerTestAccess, then read back its state,
// the updates folder, the updater settings and what m_ui, m_launcher and m_quits recorded.
// Download tests get their release from releaseFor(); exit and next-start tests skip the network
// and begin with writePending().
class TestUpdateDownload : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once, but init() and cleanup() around every test function and
    // every row of a data-driven one, so rows cannot see each other's files or settings.
    void initTestCase();
    void init();
    void cleanup();

    void visibleDownloadReachesReady();
    void silentDownloadNotifiesOnce();
    void zipTargetFromLink();
    void verificationFailures_data();
    void verificationFailures();
    void refusedBeforeDownload_data();
    void refusedBeforeDownload();
    void redirectToHttpRefused();
    void untrustedCertificateRefused();
    void cancelledDownload();
    void progressWithoutLength();

    void installerLaunchedAtExit();
    void zipLaunchedThroughScript();
    void zipWriteTestLeavesPlantedFilesAlone();
    void nothingInstalledWithoutConsent_data();
    void nothingInstalledWithoutConsent();
    void alteredPendingFileDeleted();
    void stalePendingFileDeleted();
    void pendingPathOutsideUpdatesFolder();
    void snapshotKeepsFiveNewest();
    void finalisationAfterUpdate();
    void finalisationKeepsPendingDownload();

private:
    // Serves `body` at `path` (the way `route` says) and returns a release of it.
    UpdateManager::Release releaseFor(const QByteArray& path, const QByteArray& body,
                                      HttpsFileServer::Route route = {}) const;
    // Returns the path of the file it wrote, or an empty string when the file could not be opened;
    // in that case no pending record is written either.
    QString writePending(const QString& version, const QString& type, const QByteArray& content);
    void writePendingRecord(const QString& path, const QString& version, const QString& type,
                            const QString& sha256);
    bool createUpdateFile(const QString& name) const;
    QStringList updateFiles() const;

    // Declared before m_server, so the certificate files are destroyed after the server that was
    // given their paths.
    TestCertificates m_certs;
    // Shared by all tests, so its routes and its request list carry over from one test to the
    // next. Tests therefore use paths of their own, such as "/slow.exe", or compare request counts
    // before and after a step.
    std::unique_ptr<HttpsFileServer> m_server;
    std::unique_ptr<TestEnvironment> m_env;
    // UpdateManager is given the addresses of m_ui and m_launcher, so init() resets these objects
    // in place and never replaces them.
    RecordingUi m_ui;
    RecordingUpdateLauncher m_launcher;
    int m_quits = 0;
    QString m_dbPath;
};

void TestUpdateDownload::initTestCase()
{
    // A failed check here stops the whole run, as no download test can work without TLS.
    QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS backend");
    QString error;
    QVERIFY2(m_certs.create(&error), qPrintable(error));
    // Local downloads pass certificate checks only because this CA is trusted;
    // untrustedCertificateRefused() relies on the rogue certificate staying outside that trust.
    m_certs.trustCa();
    m_server = std::make_unique<HttpsFileServer>(m_certs.path("server.pem"), m_certs.path("server.key"));
    QVERIFY(m_server->isListening());
}

void TestUpdateDownload::init()
{
    // Comes first because the paths set further down are all taken from this environment.
    m_env = std::make_unique<TestEnvironment>();
    m_ui = RecordingUi();
    m_launcher.clear();
    m_quits = 0;
    UpdateManager& um = UpdateManager::instance();
    testPublisher().install(um);
    um.setUi(&m_ui);
    um.setLauncher(&m_launcher);
    m_dbPath = m_env->path(QStringLiteral("kestrova.db"));
    // The lambda reads m_dbPath when it is called, so a test could change the member after init()
    // and the manager would see the new path.
    um.setDatabasePathProvider([this] { return m_dbPath; });
    // The handler only counts, so a request to quit leaves the test running and can be checked
    // through m_quits.
    UpdateManagerTestAccess().setQuitHandler([this] { ++m_quits; });
    // A program folder of this test's own: test programs run side by side share their
    // build folder, and the zip checks look for files in it.
    const QString programDir = m_env->path(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(programDir));
    UpdateManagerTestAccess().setProgramDir(programDir);
}

void TestUpdateDownload::cleanup()
{
    // Destroys the old environment here, before the next init() builds one. With the assignment in
    // init() alone, the new environment would be constructed while the old one still existed.
    m_env.reset();
}

// The release describes exactly what is served: checksum and size are computed from the body. A
// test that wants a mismatch changes the returned record and signs it again.
UpdateManager::Release TestUpdateDownload::releaseFor(const QByteArray& path, const QByteArray& body,
                                                      HttpsFileServer::Route route) const
{
    // Overwrites any body the caller put in the route; the other route settings, such as stall or
    // sendLength, are kept.
    route.body = body;
    m_server->setRoute(path, route);
    UpdateManager::Release r;
    r.version = QStringLiteral("1.2.0");
    r.url = m_server->url(path);
    r.sha256 = sha256Hex(body);
    r.size = body.size();
    // Signing comes last, once every field is filled in. The file type is left unset, so the
    // manager has to work it out from the link.
    return testPublisher().signedRelease(r);
}

QString TestUpdateDownload::writePending(const QString& version, const QString& type, const QByteArray& content)
{
    // Only "zip" gives a .zip name; every other type, "installer" included, gives .exe.
    const QString ext = type == QLatin1String("zip") ? QStringLiteral("zip") : QStringLiteral("exe");
    const QString path = UpdateManagerTestAccess().updatesDir() + QStringLiteral("/Brantwell-%1.%2").arg(version, ext);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(content);
    f.close();
    // The checksum is that of the content just written, so the record starts out valid. A test for
    // a damaged file changes the file afterwards and leaves the record alone.
    writePendingRecord(path, version, type, sha256Hex(content));
    return path;
}

// Writes the record without looking at the file, which lets a test pair a path with a checksum or
// a folder that does not fit it.
void TestUpdateDownload::writePendingRecord(const QString& path, const QString& version, const QString& type,
                                            const QString& sha256)
{
    const auto ini = updaterIni();
    ini->setValue(QStringLiteral("pending/path"), path);
    ini->setValue(QStringLiteral("pending/version"), version);
    ini->setValue(QStringLiteral("pending/type"), type);
    ini->setValue(QStringLiteral("pending/sha256"), sha256);
}

// An empty file of that name in the updates folder.
bool TestUpdateDownload::createUpdateFile(const QString& name) const
{
    // Opening for writing creates the file, and the temporary QFile closes it again at the end of
    // the statement. An existing file of that name would be emptied.
    return QFile(UpdateManagerTestAccess().updatesDir() + QLatin1Char('/') + name).open(QIODevice::WriteOnly);
}

QStringList TestUpdateDownload::updateFiles() const
{
    // Sorted by name so that results can be compared as whole lists. Partial downloads, scripts
    // and logs count as well, which is how a leftover ".part" file shows up.
    return QDir(UpdateManagerTestAccess().updatesDir()).entryList(QDir::Files, QDir::Name);
}

void TestUpdateDownload::visibleDownloadReachesReady()
{
    UpdateManager& um = UpdateManager::instance();
    UpdateManagerTestAccess access;
    access.setRelease(releaseFor("/Brantwell.exe", kPayload));
    access.setState(UpdateManager::Available);
    // Created after the state was set by hand, so it counts only signals that the installation
    // itself causes.
    QSignalSpy changed(&um, &UpdateManager::stateChanged);

    um.installNow();
    // Checked without running the event loop: installNow() has to switch to Downloading before it
    // returns.
    QCOMPARE(um.state(), UpdateManager::Downloading);
    QCOMPARE(m_ui.progressBegun, 1);
    QTRY_COMPARE_WITH_TIMEOUT(um.state(), UpdateManager::Ready, 30000);

    const QString target = access.updatesDir() + QStringLiteral("/Brantwell-1.2.0.exe");
    QCOMPARE(updateFiles(), QStringList{QStringLiteral("Brantwell-1.2.0.exe")}); // no ".part" left
    // The file is read back from disk and compared with a checksum of the bytes in memory, so a
    // fault in writing shows as well as one in the transfer.
    QCOMPARE(access.sha256Of(target), sha256Hex(kPayload));
    const auto ini = updaterIni();
    QCOMPARE(ini->value(QStringLiteral("pending/path")).toString(), target);
    QCOMPARE(ini->value(QStringLiteral("pending/version")).toString(), QStringLiteral("1.2.0"));
    // releaseFor() sets no file type, so "installer" comes from the ".exe" link.
    QCOMPARE(ini->value(QStringLiteral("pending/type")).toString(), QStringLiteral("installer"));
    QCOMPARE(ini->value(QStringLiteral("pending/sha256")).toString(), sha256Hex(kPayload));

    QCOMPARE(m_ui.lastProgress, 100);
    QCOMPARE(m_ui.progressEnded, 1);
    // Downloading and Ready account for two signals; a third or later one has to come from
    // progress.
    QVERIFY(changed.count() > 2); // progress steps emit too
    QCOMPARE(m_quits, 1);         // quits to install at once
    QVERIFY(access.installOnExit());
    QVERIFY(m_ui.warnings.isEmpty());
    QVERIFY(m_ui.readyNotices.isEmpty());
    QCOMPARE(um.statusText(),
             QStringLiteral("Version 1.2.0 is downloaded and will be installed when the app restarts."));
}

void TestUpdateDownload::silentDownloadNotifiesOnce()
{
    UpdateManager& um = UpdateManager::instance();
    UpdateManagerTestAccess access;
    // In Auto mode, with the user-initiated flag off, handleAvailable() starts the download by
    // itself and must neither open the progress display nor ask to quit.
    um.setMode(UpdateManager::Auto);
    access.setRelease(releaseFor("/silent.exe", kPayload));
    access.setState(UpdateManager::Available);
    access.setUserInitiated(false);

    access.handleAvailable();
    QCOMPARE(um.state(), UpdateManager::Downloading);
    QTRY_COMPARE_WITH_TIMEOUT(um.state(), UpdateManager::Ready, 30000);
    QCOMPARE(m_ui.progressBegun, 0);
    QCOMPARE(m_quits, 0);
    QCOMPARE(m_ui.readyNotices.size(), 1);
    QCOMPARE(m_ui.readyNotices.at(0).first, QStringLiteral("Update ready"));
    QCOMPARE(m_ui.readyNotices.at(0).second,
             QStringLiteral("Version 1.2.0 has been downloaded.\n\nIt will be installed automatically when you "
                            "close the app. Your data stays untouched."));

    // A verified file on disk is reused: nothing is fetched and no second notice opens.
    const int requests = int(m_server->requests().size());
    // Only the state and the pending record are reset, while the downloaded file stays in the
    // updates folder. The second handleAvailable() therefore has to find that file, verify it and
    // write the record anew.
    access.setState(UpdateManager::Available);
    updaterIni()->remove(QStringLiteral("pending"));
    access.handleAvailable();
    // No waiting here: with the file already present, Ready is reached within the call.
    QCOMPARE(um.state(), UpdateManager::Ready);
    QCOMPARE(int(m_server->requests().size()), requests);
    // The reuse path records "exe", whereas a new download of an .exe link records "installer".
    QCOMPARE(updaterIni()->value(QStringLiteral("pending/type")).toString(), QStringLiteral("exe"));
    QCOMPARE(m_ui.readyNotices.size(), 1);

    // "Restart & update now" installs at the exit it starts.
    m_ui.restartNow();
    // The restart action sets the same install-on-exit flag as installNow(), so the exit code
    // needs no separate case for it.
    QVERIFY(access.installOnExit());
    QCOMPARE(m_quits, 1);
}

void TestUpdateDownload::zipTargetFromLink()
{
    UpdateManager& um = UpdateManager::instance();
    UpdateManagerTestAccess access;
    // The upper-case extension shows that the link is matched without regard to case, while the
    // local file still gets a lower-case ".zip".
    UpdateManager::Release r = releaseFor("/pkg/ORVANE.ZIP", kPayload);
    access.setRelease(r);
    access.startDownload(true);
    QTRY_COMPARE_WITH_TIMEOUT(um.state(), UpdateManager::Ready, 30000);
    QCOMPARE(updateFiles(), QStringList{QStringLiteral("Brantwell-1.2.0.zip")});
    QCOMPARE(updaterIni()->value(QStringLiteral("pending/type")).toString(), QStringLiteral("zip"));

    // Any other declared type is an installer.
    r.fileType = QStringLiteral("msi");
    // The new version gives a new target name, so the file from the first download cannot be taken
    // for this one. The link still ends in ".ZIP", which shows that a declared type outranks the
    // link.
    r.version = QStringLiteral("1.3");
    access.setRelease(testPublisher().signedRelease(r));
    // The first download left the state at Ready, and the wait below would accept that old value
    // if nothing moved it.
    access.setState(UpdateManager::Available);
    access.startDownload(true);
    QTRY_COMPARE_WITH_TIMEOUT(um.state(), UpdateManager::Ready, 30000);
    // Asks only that the new file is there, leaving open whether the earlier zip is kept.
    QVERIFY(updateFiles().contains(QStringLiteral("Brantwell-1.3.exe")));
}

// Each row names the one field to break. An empty detail means the exact message is not compared,
// as for the HTTP error.
void TestUpdateDownload::verificationFailures_data()
{
    QTest::addColumn<QString>("broken");
    QTest::addColumn<QString>("detail");
    QTest::newRow("checksum") << "sha256"
        << QStringLiteral("the checksum does not match \u2014 the file is corrupted or was changed. Update cancelled.");
    QTest::newRow("size") << "size" << "the downloaded file has the wrong size";
    QTest::newRow("more than the signed size") << "oversize" << "the downloaded file has the wrong size";
    QTest::newRow("HTTP error") << "status" << "";
}

void TestUpdateDownload::verificationFailures()
{
    QFETCH(QString, broken);
    QFETCH(QString, detail);

    UpdateManager& um = UpdateManager::instance();
    UpdateManagerTestAccess access;
    // The served body stays at 840000 bytes. The "size" row signs 840001 and the "oversize" row
    // 839999, so both a short and an overlong transfer are covered; the HTTP row points to a path
    // that has no route.
    UpdateManager::Release r = releaseFor("/bad.exe", kPayload);
    if (broken == QLatin1String("sha256"))
        r.sha256 = sha256Hex("something else");
    else if (broken == QLatin1String("size"))
        r.size = kPayload.size() + 1;
    else if (broken == QLatin1String("oversize"))
        r.size = kPayload.size() - 1;
    else
        r.url = m_server->url("/missing.exe");
    // The publisher signed what the record says; the file served is another.
    access.setRelease(testPublisher().signedRelease(r));
    access.setState(UpdateManager::Available);

    um.installNow();
    // Waits for the end of the download and not for Failed, so a wrong final state is reported at
    // once and not after 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(um.state() != UpdateManager::Downloading, 30000);
    QCOMPARE(um.state(), UpdateManager::Failed);
    if (!detail.isEmpty())
        QCOMPARE(access.detail(), detail);
    QCOMPARE(um.statusText(), QStringLiteral("Update problem: ") + access.detail());
    QVERIFY(updateFiles().isEmpty()); // the ".part" file is gone, nothing was kept
    QVERIFY(!updaterIni()->contains(QStringLiteral("pending/path")));
    QCOMPARE(m_quits, 0);
    // A failure during the download also withdraws the wish to quit afterwards; otherwise a later
    // silent download could close the app. A refusal before the download keeps it, see
    // refusedBeforeDownload().
    QVERIFY(!access.quitAfterDownload());
    QCOMPARE(m_ui.warnings.size(), 1);
    QCOMPARE(m_ui.warnings.at(0).first, QStringLiteral("Software update"));
    QCOMPARE(m_ui.warnings.at(0).second,
             QStringLiteral("The update could not be installed.\n\n%1\n\nYour current version keeps working.")
                 .arg(access.detail()));
}

// The rows also fix the order of the checks. The http, checksum and version rows are unsigned, yet
// expect their own messages, so those checks come before the signature check.
void TestUpdateDownload::refusedBeforeDownload_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("shaLength");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("signing"); // "", "publisher", "other key"
    // The column type has to match exactly what the rows stream in, hence the qint64(...) around
    // each size.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("detail");

    const QString missing = QStringLiteral("the release is missing an https link or SHA-256 checksum");
    const QString unsignedRelease = QStringLiteral("the published release is not signed by the publisher");
    // Only a release that wrongly passed the checks would ever try to connect to this address.
    const QString url = QStringLiteral("https://127.0.0.1:1/x.exe");
    QTest::newRow("plain http") << "http://127.0.0.1:1/x.exe" << 64 << "1.2.0" << "" << qint64(10) << missing;
    // A SHA-256 checksum has 64 hex digits, so 63 and 65 test both sides of the only valid length.
    QTest::newRow("checksum 63") << url << 63 << "1.2.0" << "" << qint64(10) << missing;
    QTest::newRow("checksum 65") << url << 65 << "1.2.0" << "" << qint64(10) << missing;
    QTest::newRow("path in version") << url << 64 << "2.0/../../x" << "" << qint64(10)
                                     << "the published release has an invalid version number";
    QTest::newRow("not signed") << url << 64 << "1.2.0" << "" << qint64(10) << unsignedRelease;
    QTest::newRow("signed with another key") << url << 64 << "1.2.0" << "other key" << qint64(10) << unsignedRelease;
    QTest::newRow("signed without a size") << url << 64 << "1.2.0" << "publisher" << qint64(0)
                                           << "the published release is incomplete (it needs a version, an https "
                                              "link, a size and a SHA-256 checksum)";
}

void TestUpdateDownload::refusedBeforeDownload()
{
    QFETCH(QString, url);
    QFETCH(int, shaLength);
    QFETCH(QString, version);
    QFETCH(QString, signing);
    QFETCH(qint64, size);
    QFETCH(QString, detail);

    UpdateManager& um = UpdateManager::instance();
    UpdateManagerTestAccess access;
    UpdateManager::Release r;
    r.version = version;
    r.url = url;
    // 'b' is a valid hex digit, so the length alone can make the checksum unacceptable.
    r.sha256 = QString(shaLength, QLatin1Char('b'));
    r.size = size;
    // An empty value leaves the release unsigned. "other key" uses a new TestPublisher in place of
    // the shared testPublisher() that init() installed, so the signature is well formed but made
    // by someone else.
    if (signing == QLatin1String("publisher"))
        r = testPublisher().signedRelease(r);
    else if (signing == QLatin1String("other key"))
        r = TestPublisher().signedRelease(r);
    access.setRelease(r);
    access.setState(UpdateManager::Available);
    um.installNow();

    // The refusal happens inside installNow(), so there is nothing to wait for.
    QCOMPARE(um.state(), UpdateManager::Failed);
    QCOMPARE(access.detail(), detail);
    QCOMPARE(m_ui.warnings.size(), 1);
    // The title and text differ from those of a failed download: here the warning shows the status
    // text itself.
    QCOMPARE(m_ui.warnings.at(0).first, QStringLiteral("Update"));
    QCOMPARE(m_ui.warnings.at(0).second, um.statusText());
    QCOMPARE(m_ui.progressBegun, 0);
    QVERIFY(updateFiles().isEmpty());
    // The user's wish to install stays for a later download of this run.
    QVERIFY(access.quitAfterDownload());
    // "updates/Brantwell-2.0/../../x.exe" would have landed here.
    QVERIFY(!QFileInfo::exists(access.dataDir() + QStringLiteral("/x.exe.part")));
    QVERIFY(!QFileInfo::exists(access.dataDir() + QStringLiteral("/x.exe")));
}

void TestUpdateDownload::redirectToHttpRefused()
{
    UpdateManager& um = UpdateManager::instance();
    UpdateManagerTestAccess access;
    UpdateManager::Release r = releaseFor("/moved.exe", kPayload);
    HttpsFileServer::Route redirect;
    redirect.status = 302;
    redirect.location = QStringLiteral("http://127.0.0.1:%1/moved.exe").arg(m_server->serverPort()).toLatin1();
    // Has to follow releaseFor(), which set a normal route for the same path. The signed record
    // stays valid, so the redirect is the only thing wrong with this release.
    m_server->setRoute("/moved.exe", redirect);
    access.setRelease(r);
    access.startDownload(true);
    QTRY_VERIFY_WITH_TIMEOUT(um.state() != UpdateManager::Downloading, 30000);
    QCOMPARE(um.state(), UpdateManager::Failed);
    QVERIFY(updateFiles().isEmpty());
    QVERIFY(m_ui.warnings.isEmpty()); // silent
}

void TestUpdateDownload::untrustedCertificateRefused()
{
    // A server local to this test, which has to stay alive until the download has ended.
    HttpsFileServer rogue(m_certs.path("rogue.pem"), m_certs.path("rogue.key"));
    HttpsFileServer::Route route;
    route.body = kPayload;
    rogue.setRoute("/Brantwell.exe", route);

    UpdateManager& um = UpdateManager::instance();
    UpdateManagerTestAccess access;
    // Used only for a record with the right checksum and size. The link is then pointed at the
    // rogue server and the record signed again, so that the certificate is the only reason left to
    // refuse.
    UpdateManager::Release r = releaseFor("/unused.exe", kPayload);
    r.url = rogue.url("/Brantwell.exe");
    access.setRelease(testPublisher().signedRelease(r));
    access.startDownload(true);
    QTRY_VERIFY_WITH_TIMEOUT(um.state() != UpdateManager::Downloading, 30000);
    QVERIFY(um.state() != UpdateManager::Ready);
    QVERIFY(rogue.requests().isEmpty()); // the request never went past the handshake
    QVERIFY(updateFiles().isEmpty());
}

void TestUpdateDownload::cancelledDownload()
{
    UpdateManager& um = UpdateManager::instance();
    UpdateManagerTestAccess access;
    HttpsFileServer::Route stall;
    // The response is held back, so the download cannot finish before the test cancels it.
    stall.stall = true;
    access.setRelease(releaseFor("/slow.exe", kPayload, stall));
    access.setState(UpdateManager::Available);

    um.installNow();
    // Cancelling only after the request has arrived makes sure that a running transfer is
    // interrupted, not one that has yet to start.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->requests().contains("/slow.exe"), 30000);
    // The cancel callback reaches the recording UI while the download runs; it is checked first
    // because it is called directly on the next line.
    QVERIFY(m_ui.cancel);
    m_ui.cancel();
    // Cancelling is no failure: the release stays on offer, with no error detail and no warning.
    QTRY_COMPARE_WITH_TIMEOUT(um.state(), UpdateManager::Available, 30000);
    QVERIFY(access.detail().isEmpty());
    QVERIFY(updateFiles().isEmpty());
    QCOMPARE(m_quits, 0);
    QVERIFY(!access.quitAfterDownload());
    QVERIFY(m_ui.warnings.isEmpty());
}

void TestUpdateDownload::progressWithoutLength()
{
    UpdateManager& um = UpdateManager::instance();
    UpdateManagerTestAccess access;
    HttpsFileServer::Route noLength;
    noLength.sendLength = false;
    // No length from the server: the signed size is what the percentage is taken of.
    access.setRelease(releaseFor("/nolength.exe", kPayload, noLength));
    QStringList details;
    // The detail text is collected only while downloading, since in other states it is not a
    // percentage.
    connect(&um, &UpdateManager::stateChanged, this, [&] {
        if (um.state() == UpdateManager::Downloading)
            details << access.detail();
    });
    access.startDownload(true);
    QTRY_COMPARE_WITH_TIMEOUT(um.state(), UpdateManager::Ready, 30000);
    // The lambda holds a reference to the local list and UpdateManager outlives this function, so
    // the connection has to end here.
    disconnect(&um, &UpdateManager::stateChanged, this, nullptr);
    QVERIFY(details.size() >= 2);
    // The first occurrence of each value is kept, so the order survives: 0%, 0%, 50%, 100%, 100%
    // becomes 0%, 50%, 100%.
    details.removeDuplicates();
    QCOMPARE(details.first(), QStringLiteral("0%"));
    QCOMPARE(details.last(), QStringLiteral("100%"));
}

void TestUpdateDownload::installerLaunchedAtExit()
{
    UpdateManager& um = UpdateManager::instance();
    // Auto mode is consent enough; the install-on-exit flag is not set in this test.
    um.setMode(UpdateManager::Auto);
    const QString pending = writePending(QStringLiteral("1.2.0"), QStringLiteral("installer"), kPayload);
    QFile db(m_dbPath);
    QVERIFY(db.open(QIODevice::WriteOnly));
    db.write("SQLite format 3");
    db.close();
    // An empty "-wal" file is created but no "-shm", so the snapshot check below also shows that a
    // missing companion file is no obstacle.
    QFile wal(m_dbPath + QStringLiteral("-wal"));
    QVERIFY(wal.open(QIODevice::WriteOnly));
    wal.close();

    um.installPendingAtExit();

    const QList<RecordingUpdateLauncher::Command> commands = m_launcher.commands();
    QCOMPARE(commands.size(), 1);
    QVERIFY(commands.at(0).viaShell);
    QCOMPARE(commands.at(0).program, QDir::toNativeSeparators(pending));
    const QString log = QDir::toNativeSeparators(UpdateManagerTestAccess().updatesDir() + QStringLiteral("/update.log"));
    // The list holds a single element: all switches travel as one string, with quotes around the
    // log path in case it contains spaces.
    QCOMPARE(commands.at(0).arguments,
             QStringList{QStringLiteral("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /LOG=\"%1\"").arg(log)});

    const auto ini = updaterIni();
    QCOMPARE(ini->value(QStringLiteral("installing/version")).toString(), QStringLiteral("1.2.0"));
    // The count goes from unset to 1 as the installer is launched. It is kept per version, and
    // nothingInstalledWithoutConsent() shows that it limits automatic tries.
    QCOMPARE(ini->value(QStringLiteral("attempts/1.2.0")).toInt(), 1);
    QCOMPARE(ini->value(QStringLiteral("pending/path")).toString(), pending); // kept for the next start

    // The snapshot holds the database files and the settings file.
    const QDir backups(UpdateManagerTestAccess().dataDir() + QStringLiteral("/update_backups"));
    const QStringList snapshots = backups.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(snapshots.size(), 1);
    // The suffix is the version that was running when the copy was made, not the one being
    // installed.
    QVERIFY(snapshots.at(0).endsWith(QStringLiteral("_v1.1.3")));
    const QStringList copied = QDir(backups.filePath(snapshots.at(0))).entryList(QDir::Files, QDir::Name);
    QCOMPARE(copied, (QStringList{QStringLiteral("kestrova.db"), QStringLiteral("kestrova.db-wal"),
                                  QStringLiteral("updater.ini")}));
}

void TestUpdateDownload::zipLaunchedThroughScript()
{
    UpdateManager& um = UpdateManager::instance();
    const QString pending = writePending(QStringLiteral("1.2.0"), QStringLiteral("zip"), kPayload);
    UpdateManagerTestAccess().setInstallOnExit(true); // the user asked, mode Ask

    um.installPendingAtExit();

    // The check that the program folder is writable must clean up after itself.
    QVERIFY(!QFileInfo::exists(UpdateManagerTestAccess().programDir() + QStringLiteral("/.write_test")));
    const QList<RecordingUpdateLauncher::Command> commands = m_launcher.commands();
    QCOMPARE(commands.size(), 1);
    QVERIFY(!commands.at(0).viaShell);
    QCOMPARE(commands.at(0).program, QStringLiteral("powershell.exe"));
    const QString updates = UpdateManagerTestAccess().updatesDir();
    const QString script = updates + QStringLiteral("/apply_update.ps1");
    // The order and the native separators are part of the comparison. The process id is that of
    // this program, since the script has to wait for it to exit before replacing its files.
    QCOMPARE(commands.at(0).arguments,
             (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
                          QStringLiteral("-WindowStyle"), QStringLiteral("Hidden"), QStringLiteral("-File"),
                          QDir::toNativeSeparators(script), QStringLiteral("-ProcId"),
                          QString::number(QCoreApplication::applicationPid()), QStringLiteral("-AppDir"),
                          QDir::toNativeSeparators(UpdateManagerTestAccess().programDir()), QStringLiteral("-Exe"),
                          QFileInfo(QCoreApplication::applicationFilePath()).fileName(), QStringLiteral("-Zip"),
                          QDir::toNativeSeparators(pending), QStringLiteral("-Work"),
                          QDir::toNativeSeparators(updates), QStringLiteral("-Log"),
                          QDir::toNativeSeparators(updates + QStringLiteral("/update.log"))}));
    QFile f(script);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // PowerShell accepts a script's parameter block only ahead of its other statements.
    QVERIFY(text.startsWith("param("));
    // These parts carry the script's guarantees: it waits up to 90 seconds for the app to exit,
    // rejects a package without the executable, keeps database and settings files out of the copy,
    // logs errors and starts a program at the end.
    for (const char* piece : {"Wait-Process -Id $ProcId -Timeout 90", "throw \"package does not contain $Exe\"",
                              "/XF *.db *.db-wal *.db-shm *.ini", "'ERROR: '", "Start-Process"})
        QVERIFY2(text.contains(piece), piece);
}

// The program folder check before a zip update writes a file of its own: a ".write_test"
// link planted there is neither followed (its target keeps its content) nor removed, and
// the update still goes ahead.
void TestUpdateDownload::zipWriteTestLeavesPlantedFilesAlone()
{
    UpdateManager& um = UpdateManager::instance();
    writePending(QStringLiteral("1.2.0"), QStringLiteral("zip"), kPayload);
    UpdateManagerTestAccess().setInstallOnExit(true);
    // Lies outside the program folder, so it can be reached from there only through the link.
    const QString victim = m_env->path(QStringLiteral("someone-elses.txt"));
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write("precious"), qint64(8));
    }
    const QDir programDir(UpdateManagerTestAccess().programDir());
    const QString planted = programDir.filePath(QStringLiteral(".write_test"));
    // QFile::link() does not overwrite, so a leftover of that name would make it fail.
    QFile::remove(planted);
    QVERIFY(QFile::link(victim, planted));
    // Also runs when a check below fails, because QVERIFY and QCOMPARE return from the function.
    // Removing the link leaves its target alone.
    const auto unplant = qScopeGuard([&] { QFile::remove(planted); });

    um.installPendingAtExit();

    QCOMPARE(m_launcher.commands().size(), 1);
    QFile f(victim);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("precious"));
    QVERIFY(QFileInfo(planted).isSymLink());
    // The wildcard also catches a test file with a longer name, and the Hidden filter is needed
    // for names that begin with a dot. Just one entry, the link, may remain.
    QCOMPARE(programDir.entryList({QStringLiteral(".write_test*")}, QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral(".write_test")});
}

void TestUpdateDownload::nothingInstalledWithoutConsent_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("attempts");
    // One row lacks consent, the other has it through Auto but has used up its two automatic
    // attempts.
    QTest::newRow("Ask, user did not ask") << int(UpdateManager::Ask) << 0;
    QTest::newRow("Auto, two attempts") << int(UpdateManager::Auto) << 2;
}

void TestUpdateDownload::nothingInstalledWithoutConsent()
{
    QFETCH(int, mode);
    QFETCH(int, attempts);
    UpdateManager& um = UpdateManager::instance();
    um.setMode(UpdateManager::Mode(mode));
    const QString pending = writePending(QStringLiteral("1.2.0"), QStringLiteral("installer"), kPayload);
    updaterIni()->setValue(QStringLiteral("attempts/1.2.0"), attempts);

    um.installPendingAtExit();
    QVERIFY(m_launcher.commands().isEmpty());
    // Holding back is not a rejection: file and record stay as they were, which the second
    // installPendingAtExit() below depends on.
    QVERIFY(QFileInfo::exists(pending));
    QCOMPARE(updaterIni()->value(QStringLiteral("pending/path")).toString(), pending);
    QVERIFY(!updaterIni()->contains(QStringLiteral("installing/version")));

    // The user's own install action always goes ahead.
    UpdateManagerTestAccess().setInstallOnExit(true);
    um.installPendingAtExit();
    QCOMPARE(m_launcher.commands().size(), 1);
    // The user's request overrides both the mode and the attempt limit, but is still counted: 0
    // becomes 1 and 2 becomes 3.
    QCOMPARE(updaterIni()->value(QStringLiteral("attempts/1.2.0")).toInt(), attempts + 1);
}

void TestUpdateDownload::alteredPendingFileDeleted()
{
    UpdateManager& um = UpdateManager::instance();
    um.setMode(UpdateManager::Auto);
    const QString pending = writePending(QStringLiteral("1.2.0"), QStringLiteral("installer"), kPayload);
    QFile f(pending);
    // Appending after writePending() leaves the recorded checksum at the old content, so the file
    // no longer matches it.
    QVERIFY(f.open(QIODevice::Append));
    f.write("tampered");
    f.close();

    um.installPendingAtExit();
    QVERIFY(m_launcher.commands().isEmpty());
    QVERIFY(!QFileInfo::exists(pending));
    // The whole group has to go, not just the path.
    QVERIFY(updaterIni()->childGroups().indexOf(QStringLiteral("pending")) < 0);
    // With no attempt counted and no snapshot folder made, the checksum check has to come before
    // both of those steps.
    QVERIFY(!updaterIni()->contains(QStringLiteral("attempts/1.2.0")));
    QVERIFY(!QDir(UpdateManagerTestAccess().dataDir() + QStringLiteral("/update_backups")).exists());
    QVERIFY(m_ui.warnings.isEmpty());
}

void TestUpdateDownload::stalePendingFileDeleted()
{
    UpdateManager& um = UpdateManager::instance();
    // Same version as the running one, with a correct checksum, so only the version can rule it
    // out. Even the user's request, set on the next line, does not install it.
    const QString pending = writePending(QStringLiteral("1.1.3"), QStringLiteral("installer"), kPayload);
    UpdateManagerTestAccess().setInstallOnExit(true);
    um.installPendingAtExit();
    QVERIFY(m_launcher.commands().isEmpty());
    QVERIFY(!QFileInfo::exists(pending));
    QVERIFY(!updaterIni()->contains(QStringLiteral("pending/path")));
}

void TestUpdateDownload::pendingPathOutsideUpdatesFolder()
{
    // A settings file edited to point elsewhere neither deletes nor launches that file.
    UpdateManager& um = UpdateManager::instance();
    um.setMode(UpdateManager::Auto);
    const QString outside = m_env->path(QStringLiteral("Brantwell-1.0.exe"));
    QFile f(outside);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kPayload);
    f.close();
    // An old version and a wrong checksum each get a file inside the updates folder deleted, as
    // the two tests above show. Here both apply, and the file must survive because of where it
    // lies; only the record is dropped.
    writePendingRecord(outside, QStringLiteral("1.0"), QStringLiteral("installer"), sha256Hex("other"));
    um.installPendingAtExit();
    QVERIFY(QFileInfo::exists(outside));
    QVERIFY(m_launcher.commands().isEmpty());
    QVERIFY(!updaterIni()->contains(QStringLiteral("pending/path")));
}

void TestUpdateDownload::snapshotKeepsFiveNewest()
{
    UpdateManagerTestAccess access;
    const QString root = access.dataDir() + QStringLiteral("/update_backups");
    // Creates folders dated 20200101 to 20200105. The snapshot makes a sixth, so the oldest has to
    // go and 20200102 becomes the first. Names start with the date, so name order is also age
    // order.
    for (int i = 1; i <= 5; ++i)
        QVERIFY(QDir().mkpath(root + QStringLiteral("/2020010%1_000000_v1.1.2").arg(i)));
    QVERIFY(access.snapshotUserData()); // no database file: nothing to fail
    const QStringList kept = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(kept.size(), 5);
    QCOMPARE(kept.first(), QStringLiteral("20200102_000000_v1.1.2"));
    QVERIFY(kept.last().endsWith(QStringLiteral("_v1.1.3")));
}

void TestUpdateDownload::finalisationAfterUpdate()
{
    // The installer ran and this start is the new version: pending 1.1.3 is no longer newer.
    const QString pending = writePending(QStringLiteral("1.1.3"), QStringLiteral("installer"), kPayload);
    // A partial download of another version, which the finalisation should clear away along with
    // the installed file.
    QVERIFY(createUpdateFile(QStringLiteral("Brantwell-1.1.0.exe.part")));
    {
        const auto ini = updaterIni();
        // The marker names the version now running, which is how the finalisation knows that the
        // update took.
        ini->setValue(QStringLiteral("installing/version"), QStringLiteral("1.1.3"));
        ini->setValue(QStringLiteral("attempts/1.1.3"), 1);
        ini->setValue(QStringLiteral("skipped"), QStringLiteral("1.1.2"));
    }
    UpdateManagerTestAccess access;
    access.finalizeAfterUpdate();

    QVERIFY(access.justUpdated());
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    const auto ini = updaterIni();
    QCOMPARE(ini->value(QStringLiteral("last_updated_version")).toString(), QStringLiteral("1.1.3"));
    QCOMPARE(ini->value(QStringLiteral("last_updated_at")).toString(), today);
    QVERIFY(!ini->contains(QStringLiteral("attempts/1.1.3")));
    QVERIFY(!ini->contains(QStringLiteral("skipped")));
    QVERIFY(!ini->contains(QStringLiteral("installing/version")));
    QVERIFY(!ini->contains(QStringLiteral("pending/path")));
    QVERIFY(!QFileInfo::exists(pending));
    // Both the installer and the ".part" file are gone.
    QVERIFY(updateFiles().isEmpty());
    QCOMPARE(UpdateManager::instance().lastUpdatedText(), QStringLiteral("v1.1.3 on %1").arg(today));
    QCOMPARE(UpdateManager::instance().state(), UpdateManager::Idle);
}

void TestUpdateDownload::finalisationKeepsPendingDownload()
{
    // The installation did not take: the marker goes, the attempt stays counted, and the
    // still-newer download is offered as ready again.
    const QString pending = writePending(QStringLiteral("1.2.0"), QStringLiteral("installer"), kPayload);
    // Newer than the running 1.1.3 but not the file in the pending record, so it is removed while
    // the pending 1.2.0 stays.
    QVERIFY(createUpdateFile(QStringLiteral("Brantwell-1.1.9.exe")));
    {
        const auto ini = updaterIni();
        // The marker says 1.2.0 while 1.1.3 is still running, so the installation counts as
        // failed.
        ini->setValue(QStringLiteral("installing/version"), QStringLiteral("1.2.0"));
        ini->setValue(QStringLiteral("attempts/1.2.0"), 1);
    }
    UpdateManagerTestAccess access;
    access.finalizeAfterUpdate();

    QVERIFY(!access.justUpdated());
    const auto ini = updaterIni();
    QVERIFY(!ini->contains(QStringLiteral("installing/version")));
    // Keeping the count lets repeated failures reach the limit for automatic attempts; clearing it
    // would retry the same version at every exit.
    QCOMPARE(ini->value(QStringLiteral("attempts/1.2.0")).toInt(), 1);
    QVERIFY(!ini->contains(QStringLiteral("last_updated_version")));
    QCOMPARE(updateFiles(), QStringList{QStringLiteral("Brantwell-1.2.0.exe")});
    QVERIFY(QFileInfo::exists(pending));
    UpdateManager& um = UpdateManager::instance();
    QCOMPARE(um.state(), UpdateManager::Ready);
    QCOMPARE(um.available().version, QStringLiteral("1.2.0"));
    QVERIFY(!um.updateAvailable()); // only the version is known until the next check
    // Although the state is Ready, no release is available, so installNow() must not ask to quit.
    um.installNow();
    QCOMPARE(m_quits, 0);
}

// The .moc file is included below because the Q_OBJECT class is declared in this .cpp file;
// without it the class's meta-object code would be missing at link time.
ORVANE_TEST_GUILESS_MAIN(TestUpdateDownload)
#include "tst_updatedownload.moc"
