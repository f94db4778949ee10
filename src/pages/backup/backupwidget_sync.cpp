// The Sync Center sub-page: the state of cloud sync on this device and a manual sync.
#include "pages/backup/backupwidget.h"

#include "cloud/firebaseclient.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "pages/backup/backupkit.h"
#include "sync/refusedrecords.h"
#include "sync/refusedresend.h"
#include "sync/syncmanager.h"
#include "sync/uploadjob.h"
#include "sync/waitingelsewhere.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/phrasebook.h"
#include "ui/showntext.h"

#include <algorithm>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace BackupKit;

namespace {

// Refused records listed by name; the rest are counted.
constexpr int kRefusedListed = 10;

// A shop signed in to the business API syncs through it; otherwise the document store
// must be set up. The sync engine decides the same way.
bool cloudConfigured()
{
    return SessionInfo::current().usesBusinessApi() || FirebaseClient::instance().isConfigured();
}

// "about 3 min left" from seconds; empty while the rate is not known.
// The upload's lines are rewritten with every page it sends, long after the page's language
// pass: each is put in the machine's language as it is made.
QString uploadSaid(const char* english)
{
    return LanguageManager::currentText(QString::fromUtf8(english));
}

QString uploadTimeLeft(int seconds)
{
    if (seconds < 0)
        return QString();
    if (seconds < 60)
        return uploadSaid("less than a minute left");
    if (seconds < 3600)
        return uploadSaid("about %1 min left").arg((seconds + 59) / 60);
    return uploadSaid("about %1 h %2 min left").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

// The grey line under a status tile's value.
QLabel* tileDetail(QLabel* value)
{
    return value ? value->parentWidget()->findChild<QLabel*>(QStringLiteral("tileDetail")) : nullptr;
}

// Writes a detail already in the machine's language.
void setTileDetail(QLabel* value, const QString& text)
{
    if (QLabel* detail = tileDetail(value))
        detail->setText(text);
}

// Writes an English detail in the machine's language, the English kept for the next change
// of language (ShownText::set).
void showTileDetail(QLabel* value, const QString& english)
{
    if (QLabel* detail = tileDetail(value))
        ShownText::set(detail, english);
}

QString syncBusinessId()
{
    const SessionInfo& session = SessionInfo::current();
    return session.usesBusinessApi() ? session.businessId : FirebaseClient::instance().currentBusinessId();
}

} // namespace

QWidget* BackupWidget::buildSyncPage()
{
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(kPageMargins);
    col->setSpacing(14);

    QVBoxLayout* center = nullptr;
    col->addWidget(makeSection(&center, QStringLiteral("🔄"), QStringLiteral("Sync Center"),
                               QStringLiteral("Push local changes to the cloud and pull the latest shared data"),
                               QStringLiteral("#2563eb")));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    lblSyncStatus = createStatusCard(QStringLiteral("📡 Sync Status"), QStringLiteral("Ready"),
                                     QStringLiteral("System is available for sync"), page, grid, 0, 0);
    lblSyncStatus->setObjectName(QStringLiteral("lblSyncStatus"));
    // It names a state ("Ready", "Pending"), shown as a status chip shows it.
    lblSyncStatus->setProperty("i18nShownOnly", true);
    lblSyncQueue = createStatusCard(QStringLiteral("🧾 Pending Records"), QStringLiteral("0"),
                                    QStringLiteral("Items waiting to sync"), page, grid, 0, 1);
    lblSyncQueue->setObjectName(QStringLiteral("lblSyncQueue"));
    lblSyncLast = createStatusCard(QStringLiteral("🕒 Last Sync"), QStringLiteral("Never"),
                                   QStringLiteral("No sync has run yet"), page, grid, 0, 2);
    lblSyncLast->setObjectName(QStringLiteral("lblSyncLast"));
    center->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    btnSyncNow = makeBtn(QStringLiteral("🔄  Sync Now"), QStringLiteral("#16a34a"), false, 170);
    btnSyncNow->setObjectName(QStringLiteral("btnSyncNow"));
    btnRefreshSync = makeBtn(QStringLiteral("↻  Refresh"), QStringLiteral("#2563eb"), true, 110);
    btnRefreshSync->setObjectName(QStringLiteral("btnRefreshSync"));
    connect(btnSyncNow, &QPushButton::clicked, this, &BackupWidget::onSyncNow);
    connect(btnRefreshSync, &QPushButton::clicked, this, [this] {
        if (requireModuleAction(this, QStringLiteral("backup"), QStringLiteral("create")))
            refreshAll();
    });
    buttons->addWidget(btnSyncNow);
    buttons->addWidget(btnRefreshSync);
    buttons->addStretch();
    center->addLayout(buttons);

    // A whole-shop upload (the first one, or a cloud repair) runs in the background: its
    // progress is shown here while the user goes on working.
    uploadBox = new QWidget;
    uploadBox->setObjectName(QStringLiteral("uploadBox"));
    auto* uploadRow = new QVBoxLayout(uploadBox);
    uploadRow->setContentsMargins(0, 6, 0, 0);
    uploadRow->setSpacing(6);
    lblUploadProgress = new QLabel;
    lblUploadProgress->setObjectName(QStringLiteral("lblUploadProgress"));
    lblUploadProgress->setTextFormat(Qt::PlainText);
    lblUploadProgress->setStyleSheet(QStringLiteral("QLabel { font-size:13px; font-weight:600; color:#0f172a; }"));
    auto* barRow = new QHBoxLayout;
    progressUpload = new QProgressBar;
    progressUpload->setObjectName(QStringLiteral("progressUpload"));
    progressUpload->setTextVisible(true);
    progressUpload->setMinimumHeight(22);
    btnCancelUpload = makeBtn(QStringLiteral("✕  Cancel"), QStringLiteral("#dc2626"), true, 110);
    btnCancelUpload->setObjectName(QStringLiteral("btnCancelUpload"));
    connect(btnCancelUpload, &QPushButton::clicked, this, [] { SyncManager::instance().uploadJob().cancel(); });
    barRow->addWidget(progressUpload, 1);
    barRow->addWidget(btnCancelUpload);
    uploadRow->addWidget(lblUploadProgress);
    uploadRow->addLayout(barRow);
    center->addWidget(uploadBox);
    UploadJob& job = SyncManager::instance().uploadJob();
    connect(&job, &UploadJob::progressChanged, this, [this] { refreshUploadProgress(); });
    connect(&job, &UploadJob::finished, this, [this] {
        refreshUploadProgress();
        refreshSyncPage();
    });
    refreshUploadProgress();

    QVBoxLayout* details = nullptr;
    col->addWidget(makeSection(&details, QStringLiteral("📋"), QStringLiteral("Sync Details"),
                               QStringLiteral("Conflicts and what a sync does"), QStringLiteral("#7c3aed")));
    lblSyncConflicts = new QLabel(QStringLiteral("Conflicts: 0"));
    lblSyncConflicts->setObjectName(QStringLiteral("lblSyncConflicts"));
    lblSyncConflicts->setStyleSheet(QStringLiteral("QLabel { font-size:13px; font-weight:700; color:#0f172a; }"));
    details->addWidget(lblSyncConflicts);
    // Changes the cloud refused (a right the user's role lacks): parked here with the
    // server's reason, never sent again on their own.
    auto* refused = new QLabel;
    refused->setObjectName(QStringLiteral("lblSyncRefused"));
    refused->setTextFormat(Qt::PlainText);
    refused->setWordWrap(true);
    refused->setStyleSheet(QStringLiteral("QLabel { font-size:12.5px; color:#9a3412; background:#fff7ed; "
                                          "border:1px solid #fdba74; border-radius:8px; padding:8px 12px; }"));
    refused->setVisible(false);
    details->addWidget(refused);
    // Changes this device's outbox gave up on go once more from here, where they are kept:
    // what a change of the user's rights mends goes by itself (sync/refusedresend.h).
    auto* sendAgainRow = new QHBoxLayout;
    QPushButton* sendAgain = makeBtn(QStringLiteral("↻  Send Again"), QStringLiteral("#d97706"), true, 150);
    sendAgain->setObjectName(QStringLiteral("btnSendAgain"));
    sendAgain->setVisible(false);
    connect(sendAgain, &QPushButton::clicked, this, [this] {
        if (m_busy || !requireModuleAction(this, QStringLiteral("backup"), QStringLiteral("create")))
            return;
        DatabaseManager& dbm = DatabaseManager::instance();
        if (dbm.isOpen())
            RefusedResend::sendAgain(dbm.database(), SessionInfo::current().businessId);
        onSyncNow();
    });
    sendAgainRow->addWidget(sendAgain);
    sendAgainRow->addStretch();
    details->addLayout(sendAgainRow);
    lblSyncSummary = new QLabel;
    lblSyncSummary->setObjectName(QStringLiteral("lblSyncSummary"));
    lblSyncSummary->setWordWrap(true);
    lblSyncSummary->setStyleSheet(QStringLiteral(
        "QLabel { color:#475569; font-size:12.5px; background:#f1f5f9; border-radius:8px; padding:10px 14px; }"));
    details->addWidget(lblSyncSummary);

    col->addStretch();
    return wrapPage(page);
}

void BackupWidget::refreshUploadProgress()
{
    if (!uploadBox)
        return;
    const UploadJob& job = SyncManager::instance().uploadJob();
    const bool running = job.isRunning();
    uploadBox->setVisible(running);
    // Sync Now would only be told the upload is still running.
    btnSyncNow->setEnabled(!running && !m_busy);
    btnSyncNow->setToolTip(running ? uploadSaid("The upload in the background sends everything; Sync Now is "
                                                "available again when it has finished.")
                                   : QString());
    if (!running)
        return;
    const UploadJob::Progress p = job.progress();
    const QLocale locale;
    const QString what = LanguageManager::currentText(job.title());
    // The tiles speak of the upload while it runs: what is left to send, not the few rows
    // the outbox holds between its pages.
    lblSyncStatus->setText(uploadSaid("Uploading"));
    setTileDetail(lblSyncStatus, uploadSaid("%1 in the background; keep working").arg(what));
    lblSyncQueue->setText(locale.toString(std::max<qint64>(0, p.toSend - p.sent)));
    setTileDetail(lblSyncQueue, uploadSaid("Records still to upload"));
    // A Sync Now pass sends some tables only; the first upload and a repair, every record.
    const QString sent = job.cycleRest() == UploadJob::CycleRest::None
        ? uploadSaid("Every record of this shop goes to the cloud once")
        : job.modules() == QStringList{QStringLiteral("accounts")}
        ? uploadSaid("Every account and posting of this shop goes to the cloud once")
        : uploadSaid("The shop's catalogue, accounts and postings go to the cloud once");
    lblSyncSummary->setText(uploadSaid(
        "<b>%1 under way:</b><br>%2, a page at a time. The program stays usable; what you enter meanwhile "
        "is sent with it. After a quit it goes on where it stopped.")
                                .arg(what, sent));
    QString text = uploadSaid("%1: %2 of %3 records sent")
                       .arg(what, locale.toString(p.sent), locale.toString(p.toSend));
    const QString left = uploadTimeLeft(p.secondsLeft);
    if (!left.isEmpty())
        text += QStringLiteral(" · ") + left;
    lblUploadProgress->setText(text);
    // The bar counts in thousandths so that a million records fit its int range.
    progressUpload->setRange(0, 1000);
    progressUpload->setValue(p.toSend > 0 ? int(p.sent * 1000 / p.toSend) : 0);
    progressUpload->setFormat(p.toSend > 0 ? QStringLiteral("%1%").arg(p.sent * 100 / p.toSend) : QStringLiteral("…"));
    // Only the repair may be stopped; the first upload always goes on where it stopped.
    btnCancelUpload->setVisible(job.kind() == UploadJob::Kind::CloudRepair);
}

void BackupWidget::refreshSyncPage()
{
    SyncManager& sm = SyncManager::instance();
    FirebaseClient& fc = FirebaseClient::instance();
    // Every waiting record, counted on the waiting rows' index without reading one.
    // -1 when the count could not be read: shown as a dash, never as nothing waiting.
    const qint64 pending = sm.waitingRowCount();
    const int conflicts = int(sm.openConflicts().size());
    const QVariantMap state = sm.getDeviceState(QStringLiteral("desktop"), syncBusinessId());

    // The tiles are written after the page's language pass: each text in the machine's
    // language, its English kept for the next change of language (ShownText::set).
    const QString stored = state.value(QStringLiteral("last_sync_time")).toString();
    const QDateTime lastSync = stored.isEmpty() ? QDateTime() : QDateTime::fromString(stored, Qt::ISODate);

    const bool configured = cloudConfigured();
    QString statusText = configured ? QStringLiteral("Ready") : QStringLiteral("Not Configured");
    if (pending > 0)
        statusText = QStringLiteral("Pending");
    if (fc.lastError().contains(QLatin1String("Forbidden"), Qt::CaseInsensitive))
        statusText = QStringLiteral("Blocked");

    // The state is one word a state shows as ("Ready", "Pending"), as on a status chip.
    ShownText::set(lblSyncStatus, statusText, Phrasebook::shownOnlyText(statusText));
    showTileDetail(lblSyncStatus, configured ? QStringLiteral("System is available for sync")
                                             : QStringLiteral("Cloud sync is not set up"));
    lblSyncQueue->setText(pending < 0 ? QStringLiteral("—") : QString::number(pending));
    showTileDetail(lblSyncQueue, QStringLiteral("Items waiting to sync"));
    if (lastSync.isValid())
        lblSyncLast->setText(formatDate(lastSync));
    else
        ShownText::set(lblSyncLast, QStringLiteral("Never"));
    showTileDetail(lblSyncLast, stored.isEmpty() ? QStringLiteral("No sync has run yet")
                                                 : QStringLiteral("Last time this device synced"));
    ShownText::set(lblSyncConflicts, QStringLiteral("Conflicts: %1").arg(conflicts),
                 LanguageManager::currentText(QStringLiteral("Conflicts: %1")).arg(conflicts));
    if (auto* refused = lblSyncConflicts->parentWidget()->findChild<QLabel*>(QStringLiteral("lblSyncRefused"))) {
        const int count = RefusedRecords::count();
        QStringList lines;
        if (count > 0) {
            lines << LanguageManager::currentText(
                         QStringLiteral("Refused by vEdizu Cloud: %1 change(s), kept on this device only"))
                         .arg(count);
            // The records and the server's reasons are data: they stay as they came.
            for (const QVariantMap& row : RefusedRecords::newest(kRefusedListed))
                lines << QStringLiteral("• %1 %2 — %3")
                             .arg(row.value(QStringLiteral("record_type")).toString(),
                                  row.value(QStringLiteral("record_id")).toString(),
                                  row.value(QStringLiteral("reason")).toString());
            if (count > kRefusedListed)
                lines << LanguageManager::currentText(QStringLiteral("… and %1 more")).arg(count - kRefusedListed);
        }
        // What the cloud told the owner's device waits on members' devices: the records are
        // there, and go from there once the owner's change of the member's rights lets them.
        const QList<WaitingElsewhere::Device> elsewhere = WaitingElsewhere::ofSession();
        if (!elsewhere.isEmpty()) {
            lines << LanguageManager::currentText(
                         QStringLiteral("Not taken by the cloud on members' devices: %1 change(s), waiting there"))
                         .arg(WaitingElsewhere::unsentOf(elsewhere));
            for (const WaitingElsewhere::Device& d : elsewhere)
                lines << QStringLiteral("• %1 (%2): %3 — %4")
                             .arg(d.member.isEmpty() ? d.email : d.member, d.email)
                             .arg(d.unsent)
                             .arg(d.reason);
        }
        refused->setText(lines.join(QLatin1Char('\n')));
        refused->setVisible(!lines.isEmpty());
    }
    if (auto* sendAgain = lblSyncConflicts->parentWidget()->findChild<QPushButton*>(QStringLiteral("btnSendAgain")))
        sendAgain->setVisible(RefusedRecords::waiting(0).unsent > 0);

    if (!configured)
        ShownText::set(lblSyncSummary, QStringLiteral("<b>Setup required:</b><br>Add Firebase project credentials in <b>src/main</b> "
                                            "or your environment variables to enable cloud sync."));
    else if (pending == 0)
        ShownText::set(lblSyncSummary, QStringLiteral("<b>Sync status:</b><br>There are no pending local records right now. "
                                            "A sync check is still useful to confirm the cloud is up to date."));
    else
        ShownText::set(lblSyncSummary, QStringLiteral("<b>What Sync does:</b><br>• Uploads local pending records to the cloud.<br>"
                                            "• Downloads the latest shared records to this device.<br>"
                                            "• Reviews conflict records and keeps a queue of failed items."));
    ShownText::set(btnSyncNow, pending == 0 ? QStringLiteral("🔄   Sync Now") : QStringLiteral("🔄   Sync Pending Records"));
    // While a whole-shop upload runs, the tiles show it instead.
    refreshUploadProgress();
}

void BackupWidget::onSyncNow()
{
    if (!requireModuleAction(this, QStringLiteral("backup"), QStringLiteral("create")))
        return;
    if (m_busy) {
        Toast::show(this, Toast::Warning, QStringLiteral("Sync is already running. Please wait."), 2600);
        return;
    }
    FirebaseClient& fc = FirebaseClient::instance();
    if (!cloudConfigured()) {
        Toast::show(this, Toast::Warning,
                    QStringLiteral("Firebase is not configured. Add the project credentials in src/main or "
                                   "environment variables."),
                    2600);
        return;
    }
    SyncManager& sm = SyncManager::instance();
    if (!sm.initialize()) {
        Toast::show(this, Toast::Error, QStringLiteral("Local sync tables could not be initialized."), 2600);
        return;
    }
    setBusy(true);
    const bool synced = sm.syncNow();
    setBusy(false);
    refreshAll();
    if (synced && sm.isUploadJobRunning()) {
        Toast::show(this, Toast::Info,
                    QStringLiteral("The upload runs in the background; its progress is shown here. You can keep working."),
                    3600);
        return;
    }
    if (synced) {
        Toast::show(this, Toast::Success, QStringLiteral("Sync completed successfully."), 2600);
        return;
    }
    QString err = sm.lastSyncError();
    if (err.isEmpty())
        err = fc.lastError();
    if (err.contains(QLatin1String("Forbidden"), Qt::CaseInsensitive))
        Toast::show(this, Toast::Error,
                    QStringLiteral("Firestore write rejected — check Firestore rules. Auth succeeded, but Firestore "
                                   "blocked."),
                    2600);
    else if (!err.isEmpty())
        Toast::show(this, Toast::Error, QStringLiteral("Sync failed: %1").arg(err), 2600);
    else
        Toast::show(this, Toast::Error, QStringLiteral("Sync failed. Check the application log for details."), 2600);
}
