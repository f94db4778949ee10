#pragma once

#include "cloud/updatemanagerhooks.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

class QNetworkReply;

// Keeps the installed program current: reads the published release record
// app_updates/latest on a schedule, asks the user or downloads quietly, verifies the
// download, and installs it when the program exits. Never blocks: every network step
// runs on reply signals and timers.
class UpdateManager : public QObject
{
    Q_OBJECT

public:
    enum Mode { Ask = 0, Auto = 1, Off = 2 };
    enum State {
        Idle = 0,
        Checking = 1,
        UpToDate = 2,
        Available = 3,
        Downloading = 4,
        Ready = 5,
        Offline = 6,
        Failed = 7
    };

    struct Release
    {
        QString version;
        QString url;
        QString sha256;
        QString notes;
        QString minVersion;
        QString fileType;
        QString signature; // the publisher's Ed25519 signature (Base64), see ReleaseSignature
        qint64 size = 0;
        bool mandatory = false;
        bool isValid() const { return !version.isEmpty() && !url.isEmpty(); }
    };

    static UpdateManager& instance();
    ~UpdateManager() override;

    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    void configure(const QString& projectId, const QString& apiKey);
    void start(QObject* mainWindow);
    void checkNow(bool userInitiated);
    void installNow();
    void installPendingAtExit();

    Mode mode() const;
    void setMode(Mode m);
    State state() const { return m_state; }
    Release available() const { return m_release; }
    bool updateAvailable() const;

    static QString currentVersion();
    QString statusText() const;
    QString lastUpdatedText() const;
    static int compareVersions(const QString& a, const QString& b);

    // A release version as it may appear in file names and settings keys: digits in one
    // to four dot-separated groups, rebuilt from the parsed number; empty for anything else.
    static QString safeVersion(const QString& version);

    // The publisher's public key (Base64) that every release record must be signed with.
    // Start-up sets it (ORVANE_UPDATE_PUBLIC_KEY, else the key built into the program).
    static QString defaultPublisherKey();
    void setPublisherKey(const QString& base64) { m_publisherKey = base64.trimmed(); }
    QString publisherKey() const { return m_publisherKey; }
    // Why the release cannot be trusted, or empty when its signature holds.
    QString releaseProblem(const Release& release) const;

    // Wiring done by start-up: the dialogs (the widget layer's), the installer launcher
    // and where the current database file is. The manager does not own the objects.
    void setUi(UpdateManagerUi* ui) { m_ui = ui; }
    void setLauncher(UpdateLauncher* launcher);
    void setDatabasePathProvider(std::function<QString()> provider);

signals:
    void stateChanged();

private:
    UpdateManager();
    friend class UpdateManagerTestAccess;

    void reset();
    void setState(State s, const QString& detail = QString());
    bool isForced() const;
    QString dataDir() const;
    QString updatesDir() const;
    // The folder a zip update replaces: the program's own, unless a test points it elsewhere.
    QString programDir() const;
    void restartToInstall();
    void onCheckFinished(QNetworkReply* reply);
    void handleAvailable();
    void promptUser();

    // Download and verification (updatemanager_download.cpp)
    void startDownload(bool silent);
    void onDownloadReadyRead();
    void onDownloadProgress(qint64 received, qint64 total);
    void onDownloadFinished(QNetworkReply* reply);
    void cancelDownload();
    QString sha256Of(const QString& path) const;
    void writePending(const QString& path, const QString& version, const QString& type,
                      const QString& sha256);

    // Installation and finalisation (updatemanager_install.cpp)
    void finalizeAfterUpdate();
    bool snapshotUserData();
    bool launchInstaller(const QString& path, const QString& type);
    bool isOwnDownload(const QString& path) const;
    void dropPending(bool deleteFile);

    QNetworkAccessManager m_nam;
    QTimer m_timer;
    QTimer m_retry;
    QPointer<QObject> m_window;
    bool m_progressShown = false;
    QNetworkReply* m_dl = nullptr;
    QFile m_part;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    Release m_release;
    State m_state = Idle;
    QString m_detail;
    QString m_projectId;
    QString m_apiKey;
    QString m_publisherKey;
    QSet<QString> m_prompted;
    bool m_checking = false;
    bool m_userInitiated = false;
    bool m_silentDownload = false;
    bool m_quitAfterDownload = false;
    bool m_installOnExit = false;
    bool m_justUpdated = false;
    bool m_started = false;

    UpdateManagerUi* m_ui = nullptr;
    UpdateLauncher* m_launcher = nullptr;
    std::function<QString()> m_databasePath;
    std::function<void()> m_quit;
    bool m_writeFailed = false;
    bool m_oversize = false;
    QString m_programDir;
    QList<QMetaObject::Connection> m_startConnections;
};
