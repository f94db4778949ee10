#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <utility>

class QWidget;
class QNetworkReply;

// The link between this program and one Google account's Drive, where copies of the backup
// packages are kept in "ORVANE / Backups". It signs the account in through the browser
// (installed-application flow with a loopback redirect, PKCE and a checked state), keeps the
// tokens encrypted in a token file of its own, renews the access token, and uploads, lists,
// downloads and deletes packages. Every call runs on the GUI thread and waits in a nested
// event loop bounded by a timer; failures return false (or an empty result) and leave an
// English sentence in lastError().
class GoogleDriveClient : public QObject
{
    Q_OBJECT

public:
    struct FileInfo
    {
        QString id;
        QString name;
        qint64 size = 0;
        QDateTime modifiedTime;
        QString mimeType;
    };

    static GoogleDriveClient& instance();
    // Under this name a test reloads the token file (TestHooks::reset).
    static constexpr const char* kTestResetName = "google-drive-client";
    ~GoogleDriveClient() override;

    static const char* oauthClientIdForDesktopSignIn();
    static const char* oauthClientSecretForDesktopSignIn();

    // Where the Drive API lives, "https://www.googleapis.com" unless set. The resumable
    // upload's session address is accepted only on this scheme, host and port. An empty
    // text restores Google's address. Tests point it at the loopback stand-in.
    static void setApiBase(const QString& base);
    static QUrl apiBase();
    // The size of one upload request; rounded down to a multiple of 256 KiB, as Drive asks.
    static void setUploadChunkSize(qint64 bytes);
    static qint64 uploadChunkSize();

    bool isConnected() const { return !m_refreshToken.isEmpty() && !m_email.isEmpty(); }
    QString accountEmail() const { return m_email; }
    QString folderId() const { return m_folderId; }
    QString lastError() const { return m_lastError; }
    QString tokensPath() const;

    bool connectAccount(QWidget* parentForDialogs);
    void disconnectAccount();

    // ---- Files (googledriveclient_files.cpp) ------------------------------------------
    bool ensureBackupFolder();
    QString folderName() const { return QStringLiteral("ORVANE / Backups"); }
    bool uploadFile(const QString& localPath, const QString& remoteName, QString* fileIdOut);
    QList<FileInfo> listBackupFiles();
    bool downloadFile(const QString& fileId, const QString& localPath);
    bool deleteFile(const QString& fileId);

signals:
    void connectionChanged(bool connected);
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);

private:
    explicit GoogleDriveClient(QObject* parent = nullptr);

    void reset();
    bool loadTokens();
    bool saveTokens() const;
    bool ensureValidToken();
    bool refreshAccessToken();
    QString exchangeCodeForTokens(const QString& code, const QString& redirectUri, const QString& verifier);
    QString fetchUserEmail();
    QByteArray httpRequest(const QString& method, const QUrl& url, const QByteArray& body,
                           const QString& contentType, int* httpStatus,
                           QList<std::pair<QByteArray, QByteArray>> extraHeaders = {});

    QString findOrCreateFolder(const QString& name, const QString& parentId);
    QUrl filesUrl(const QString& fileId = QString()) const;
    QUrl uploadUrl() const;
    bool isTrustedSessionUrl(const QUrl& url) const;
    // One pass over the folder's pages; false on a refused page.
    bool listFolder(const QString& folderId, QList<FileInfo>* files);
    // Waits for the reply at most `timeoutMs`; false when the timer fired (the reply is
    // aborted then).
    static bool waitFor(QNetworkReply* reply, int timeoutMs);

    QNetworkAccessManager m_nam;
    QString m_accessToken;
    QString m_refreshToken;
    QDateTime m_tokenExpiry;
    QString m_email;
    QString m_folderId;
    QString m_lastError;
};
