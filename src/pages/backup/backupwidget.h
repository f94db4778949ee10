#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

class QCheckBox;
class QFrame;
class QGridLayout;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

// The "Backup & Restore" page: a navigation list of six sub-pages with the protection banner
// under it, and the stack of sub-pages. The Backup and Sync sub-pages live here; the others
// are panel widgets with a public `refresh()` slot (createPanels()). Backup Now is built with
// the page, every other sub-page when it is first shown or asked for (subPage()).
class BackupWidget : public QWidget
{
    Q_OBJECT

public:
    enum SubPage { BackupPage = 0, SyncPage = 1, RestorePage = 2, HistoryPage = 3, SettingsPage = 4, CloudRepairPage = 5 };

    explicit BackupWidget(QWidget* parent = nullptr);
    ~BackupWidget() override;

    // Busy while a long action started from this page runs; its action buttons are disabled.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    QString formatSize(qint64 bytes) const;
    QString formatDate(const QDateTime& dt) const;
    QString formatTimeDifference(const QDateTime& dt) const;

    QLabel* createStatusCard(const QString& title, const QString& value, const QString& detail, QWidget* parent,
                             QGridLayout* grid, int row, int col);
    QString createProgressBarStyle() const;
    QString createTableStyle() const;

    // The sub-page widget at `index` (see SubPage), made now when it was not yet.
    QWidget* subPage(int index);

public slots:
    // Refreshes the banner and the sub-page on show; the other sub-pages refresh when shown.
    void refreshAll();
    void runBackupGuide();

private slots:
    void onNavClicked(int index);
    void onSyncNow();
    void onBackupNow();
    void onTestBackup();
    void onBackupProgress(int step, int total, const QString& msg);
    void showProgressBox();
    void onBackupFinished(bool ok, const QString& msg);
    void onConnectDrive();
    void onDisconnectDrive();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setupUI();
    void applyModernStyles();
    // The Restore, History, Settings and Cloud Repair sub-pages, in stack order.
    void createPanels();
    QWidget* buildBackupPage();
    QWidget* buildSyncPage();
    void refreshStatusBanner();
    // The banner's title for the backup service's overall status ("protected", ...), in English.
    static QString statusTitle(const QString& overall);
    void refreshBackupPage();
    void refreshSyncPage();
    void refreshSubPage(int index);
    // The sub-page at `index` as it sits in the stack (a panel, or the scroll area of a
    // page of this class), made first; builtPanel is nullptr for one not made yet.
    QWidget* panel(int index);
    QWidget* builtPanel(int index) const;

    QListWidget* navList = nullptr;
    QStackedWidget* stack = nullptr;
    QLabel* lblStatusBanner = nullptr;
    QTimer* m_refreshTimer = nullptr;
    bool m_busy = false;

    // Backup
    QLabel* lblLastBackup = nullptr;
    QLabel* lblBackupLocation = nullptr;
    QLabel* lblDriveStatus = nullptr;
    QLabel* lblDriveAccount = nullptr;
    QLabel* lblDriveDetails = nullptr;
    QPushButton* btnBackupNow = nullptr;
    QPushButton* btnTestBackup = nullptr;
    QPushButton* btnConnectDrive = nullptr;
    QPushButton* btnDisconnectDrive = nullptr;
    QCheckBox* chkLocalBackup = nullptr;
    QCheckBox* chkCloudBackup = nullptr;
    QFrame* progressBox = nullptr;
    QProgressBar* progressBackup = nullptr;
    QLabel* lblProgressMsg = nullptr;

    // Sync Center
    QLabel* lblSyncStatus = nullptr;
    QLabel* lblSyncQueue = nullptr;
    QLabel* lblSyncLast = nullptr;
    QPushButton* btnSyncNow = nullptr;
    QPushButton* btnRefreshSync = nullptr;
    QLabel* lblSyncConflicts = nullptr;
    QWidget* uploadBox = nullptr;
    QLabel* lblUploadProgress = nullptr;
    QProgressBar* progressUpload = nullptr;
    QPushButton* btnCancelUpload = nullptr;
    void refreshUploadProgress();
    QLabel* lblSyncSummary = nullptr;
};
