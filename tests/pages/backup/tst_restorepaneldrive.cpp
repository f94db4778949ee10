// The Restore panel with Google Drive connected, against the loopback stand-in: Drive copies
// that the history knows are listed once, a Drive-only copy is downloaded before the restore
// is confirmed, Drive is listed when the panel is shown, not on every refresh, and a download
// that fails is said in Bangla.

#include "backuppanelfixture.h"

#include "auth/googleoauthconfig.h"
#include "backup/googledriveclient.h"
#include "pages/backup/backuprestorepanel.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/scripteddialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QUuid>

#include <memory>

namespace {

const QString kClientId = QStringLiteral("desktop-client.apps.example");
const QString kClientSecret = QStringLiteral("stand-in-secret-of-35-characters-xx");

// Reads the ids from top to bottom, so a comparison checks the order as well as the content. A row
// with no item in column 0 is skipped, which can make the list shorter than rowCount().
QStringList rowIds(QTableWidget* table)
{
    QStringList ids;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0))
            ids << table->item(r, 0)->data(Qt::UserRole).toString();
    }
    return ids;
}

} // namespace

// Plays the system browser: it follows the consent page back to the loopback listener.
class ConsentBrowser : public QObject
{
    Q_OBJECT

public slots:
    void openUrl(const QUrl& url)
    {
        QNetworkRequest page(url);
        // The redirect must not be followed here: the Location header is read from this first
        // reply, and a followed redirect would end on a later page without it.
        page.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = m_network.get(page);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            const QUrl back = reply->header(QNetworkRequest::LocationHeader).toUrl();
            // A reply without a Location header gives an invalid QUrl, and then no second request
            // is made.
            if (back.isValid()) {
                QNetworkReply* done = m_network.get(QNetworkRequest(back));
                // The body is not read, since the request itself is what reaches the listener; the
                // reply only has to delete itself.
                connect(done, &QNetworkReply::finished, done, &QObject::deleteLater);
            }
        });
    }

private:
    QNetworkAccessManager m_network;
};

class TstRestorePanelDrive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        // The slot is found by its name in text, so renaming openUrl or making it a plain method
        // would still compile but break the sign-in.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "openUrl");
    }
    // The handler refers to m_browser, a member of this object, so it is removed before that
    // member goes.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        BackupPanelFixture::signInAs(QStringLiteral("owner"));
        GoogleOAuth::setConfiguredClient(kClientId, kClientSecret);
        GoogleOAuth::setEndpointBase(m_standin.baseUrl());
        GoogleOAuth::setBrowserWaitMs(20000);
        GoogleDriveClient::setApiBase(m_standin.baseUrl());
        const QString email =
            QStringLiteral("drive-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
        m_standin.command(QStringLiteral("google.client"),
                          {{QStringLiteral("client_id"), kClientId}, {QStringLiteral("client_secret"), kClientSecret}});
        m_standin.command(QStringLiteral("google.account"),
                          {{QStringLiteral("email"), email}, {QStringLiteral("name"), QStringLiteral("Drive Owner")}});
        // Comes last: the client, the endpoints and the account must all be set before the sign-in
        // runs through them.
        QVERIFY2(BackupManager::instance().connectGoogleDrive(), qPrintable(BackupManager::instance().lastError()));
    }
    void cleanup() { m_env.reset(); }

    void driveCopiesListedOnceAndOnlyWhenShown()
    {
        BackupManager& backup = BackupManager::instance();
        const BackupManager::BackupEntry kept = backup.createBackup(true);
        QVERIFY2(!kept.driveFileId.isEmpty(), qPrintable(backup.lastError()));
        const BackupManager::BackupEntry gone = backup.createBackup(true);
        QVERIFY2(!gone.driveFileId.isEmpty(), qPrintable(backup.lastError()));
        QVERIFY(backup.deleteBackup(gone.id)); // the Drive copy stays

        BackupRestorePanel panel;
        QCOMPARE(panel.driveListings(), 0); // built hidden: Drive is not asked
        panel.show();
        QCOMPARE(panel.driveListings(), 1);
        QTableWidget* table = panel.restoreTable();
        // Two Drive copies and one history entry make two rows, not three: the copy of `kept` is
        // folded into its history row, and `gone` is listed by its Drive file id.
        QCOMPARE(rowIds(table), (QStringList{gone.driveFileId, kept.id}));

        panel.refresh();
        panel.refresh();
        QCOMPARE(panel.driveListings(), 1);
        QCOMPARE(table->rowCount(), 2);
        panel.reloadDriveList();
        QCOMPARE(panel.driveListings(), 2);
        // Hidden, even an explicit reload leaves the count at 2, though the same call raised it
        // from 1 to 2 while shown.
        panel.hide();
        panel.reloadDriveList();
        panel.refresh();
        QCOMPARE(panel.driveListings(), 2);

        // The Drive-only copy is downloaded into the download folder before the confirmation.
        panel.show();
        Dialogs::ScriptedHandler dialogs;
        // Cancelling at the question means the file found afterwards was downloaded before it, not
        // by a restore.
        dialogs.answerButton(QMessageBox::Cancel);
        // Row 0 is the Drive-only copy, already checked without a click, so onRestoreSelected()
        // acts on it.
        QCOMPARE(table->item(0, 0)->checkState(), Qt::Checked);
        panel.onRestoreSelected();
        QCOMPARE(dialogs.last().title, QStringLiteral("Confirm Restore"));
        const QString downloaded =
            QDir(backup.localBackupDir()).filePath(QStringLiteral("drive_downloads/") + gone.fileName);
        QVERIFY(QFileInfo::exists(downloaded));
        QVERIFY(!panel.isBusy());
        QVERIFY(!panel.progressBox()->isVisibleTo(&panel));
    }

    // In Bangla a Drive copy that cannot be downloaded is reported in Bengali; only Drive's own
    // reason (and the brand) stays as it came.
    void downloadFailureReadsInBangla()
    {
        BackupManager& backup = BackupManager::instance();
        QTemporaryDir files(m_env->path(QStringLiteral("files_XXXXXX")));
        BackupManager::BackupEntry e = BackupPanelFixture::recordEntry(files.path(), QStringLiteral("d1"), 5, false);
        QVERIFY(backup.deleteBackup(e.id));
        // No upload produced this id, so the entry recorded again under it points to a Drive file
        // that cannot be fetched.
        e.driveFileId = QStringLiteral("1NoSuchFileOnDrive");
        backup.recordHistory(e);
        // Declared before the panel, so the panel is built in Bangla and destroyed before the
        // language object.
        const BackupPanelFixture::InBangla bangla;
        BackupRestorePanel panel;
        panel.show();
        Dialogs::ScriptedHandler dialogs;
        panel.onRestoreSelected();
        // A single request, the warning, shows that the failed download ended the restore before
        // any confirmation was asked.
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        // Needed before the next check: contains() is true for an empty string, so an empty error
        // would pass unnoticed.
        QVERIFY(!backup.lastError().isEmpty());
        QVERIFY2(dialogs.last().text.contains(backup.lastError()), qPrintable(dialogs.last().text));
        const QString english = BackupPanelFixture::notInBangla(dialogs.requests(), {backup.lastError()});
        QVERIFY2(english.isEmpty(), qPrintable(english));
        QVERIFY(!panel.isBusy());
    }

private:
    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    ConsentBrowser m_browser;
};

ORVANE_TEST_MAIN(TstRestorePanelDrive)
#include "tst_restorepaneldrive.moc"
