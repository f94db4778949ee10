/*
 * Lists the local and Google Drive backups in one table and carries a chosen one, or a file picked
 * from disk, through to a restore. Both ways meet in restoreFromPath, which refuses another
 * business's backup, has the package described when its quick facts are not enough, and then asks
 * the user in confirmRestore. BackupManager does the work and reports back by signals, so
 * m_importing, m_describing and m_busy record what this panel is waiting for. A finished restore
 * leaves cloud sync paused until onResumeCloudSync lifts the hold.
 */
#include "pages/backup/backuprestorepanel.h"

#include "data/settings/restorehold.h"
#include "sync/syncmanager.h"
#include "pages/backup/backupkit.h"
#include "pages/backup/backuppanelkit.h"
#include "ui/columnfit.h"
#include "ui/dialogs.h"
#include "ui/filledphrases.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/showntext.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace BackupKit;
using namespace BackupPanelKit;

namespace {

// These three sit on the item in column 0, next to its check mark, so a row can be restored
// without going back to the list it was filled from.
constexpr int kIdRole = Qt::UserRole;
constexpr int kDriveIdRole = Qt::UserRole + 1;
constexpr int kFileNameRole = Qt::UserRole + 2;
// Only the range the bars start with: onRestoreProgress replaces it with the total it is given.
constexpr int kSteps = 7;

} // namespace

// Turns a Drive name into a plain file name for the download folder. "old/a\b.zip" gives "b.zip",
// while "backups/" and ".." give an empty string, which the caller must treat as a refusal. A
// missing name is built from the first 12 characters of the file id.
QString BackupRestorePanel::driveDownloadName(const QString& driveName, const QString& driveFileId)
{
    if (driveName.isEmpty())
        return QStringLiteral("drive_%1.zip").arg(driveFileId.left(12));
    // Drive names may hold either kind of separator; only the last component is kept, and
    // one that names no file (or a folder step) cannot become the download's name.
    QString last = driveName;
    // lastIndexOf gives -1 when a separator is absent, so the larger value is the last separator
    // of either kind, or -1 when there is none.
    const qsizetype cut = std::max(last.lastIndexOf(QLatin1Char('/')), last.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        last = last.mid(cut + 1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return {};
    return last;
}

namespace {

// The restore's card over the whole window: while the restore's long steps run off the
// interface thread the window stays live, but nothing of it can be used (a sale saved
// between the safety package and the swap would be in neither copy). It cannot be closed;
// the restore's end closes it.
class RestoreModal : public QDialog
{
public:
    // CustomizeWindowHint with only the title hint leaves the title bar without a close button.
    explicit RestoreModal(QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
        setWindowModality(Qt::ApplicationModal);
        setObjectName(QStringLiteral("restoreModal"));
    }
    // QDialog turns the Escape key into reject(), so an empty body keeps the card open. hide()
    // goes through neither this nor closeEvent, which is how the card is taken down.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

// The final refresh() uses the hold box and the table, so both must exist by then. The panel is
// not visible yet at that point, so Drive is not read here.
BackupRestorePanel::BackupRestorePanel(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kPageMargins);
    layout->setSpacing(14);

    QVBoxLayout* content = nullptr;
    QFrame* section = makeSection(&content, QStringLiteral("↩️"), QStringLiteral("Restore Backup"),
                                  QStringLiteral("Restore from a previous backup"), QStringLiteral("#d97706"));
    content->addWidget(noteLabel(
        QStringLiteral("⚠️  <b>Important:</b> Restoring will replace all current data. A safety backup of it is made "
                       "first, in the backup folder: it keeps the changes made on this device that have not reached "
                       "the cloud, which the restore takes off this device.<br>📤  Have a backup file on this computer "
                       "/ USB? Use <b>Upload Backup &amp; Restore</b>."),
        QStringLiteral("#fffbeb"), QStringLiteral("#92400e"), QStringLiteral("#fde68a")));

    // Shown or hidden by refresh() according to RestoreHold, not here.
    restoreHoldBox = new QFrame;
    restoreHoldBox->setObjectName(QStringLiteral("restoreHoldBox"));
    restoreHoldBox->setStyleSheet(
        QStringLiteral("QFrame { background:#fffbeb; border:1px solid #fde68a; border-radius:10px; }"));
    auto* holdRow = new QHBoxLayout(restoreHoldBox);
    auto* holdText = new QLabel(QStringLiteral("⏸️  Cloud sync is paused so that the restored data is not replaced by "
                                               "cloud data."));
    holdText->setTextFormat(Qt::PlainText);
    holdText->setWordWrap(true);
    holdText->setStyleSheet(
        QStringLiteral("QLabel { color:#92400e; font-weight:700; background:transparent; border:none; }"));
    holdRow->addWidget(holdText, 1);
    btnResumeSync = makeBtn(QStringLiteral("▶  Resume Cloud Sync"), QStringLiteral("#d97706"), false, 190);
    holdRow->addWidget(btnResumeSync);
    connect(btnResumeSync, &QPushButton::clicked, this, &BackupRestorePanel::onResumeCloudSync);
    content->addWidget(restoreHoldBox);

    tblRestore = new QTableWidget(0, 5);
    tblRestore->setObjectName(QStringLiteral("tblRestore"));
    tblRestore->setHorizontalHeaderLabels({QStringLiteral("Select"), QStringLiteral("Date Created"),
                                           QStringLiteral("File Size"), QStringLiteral("Location"),
                                           QStringLiteral("Status")});
    setupBackupTable(tblRestore);
    setBadgeColumn(tblRestore, 4);
    // The time, size and status read whole; the location takes the rest.
    ColumnFit::fit(tblRestore, {0, 1, 2, 4});
    // The check mark, not the selection, says what is restored; only one row holds it.
    connect(tblRestore, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Unchecking a row also arrives here and is left alone. Only a row that has just become
        // checked makes the others give way.
        if (item->column() != 0 || item->checkState() != Qt::Checked)
            return;
        m_checkIsDefault = false;
        // The table's own signals are held back so that clearing the other rows does not call this
        // handler again for each of them. The view still repaints, since it listens to the model.
        const QSignalBlocker block(tblRestore);
        for (int r = 0; r < tblRestore->rowCount(); ++r) {
            QTableWidgetItem* other = tblRestore->item(r, 0);
            if (other && other != item)
                other->setCheckState(Qt::Unchecked);
        }
    });
    // A click anywhere in a row chooses it. Column 0 is left out because the check box there
    // already handles its own clicks.
    connect(tblRestore, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == 0)
            return;
        QTableWidgetItem* first = tblRestore->item(row, 0);
        // The empty-state row has no item, so a click on it does nothing.
        if (first && (first->flags() & Qt::ItemIsUserCheckable)) {
            first->setCheckState(Qt::Checked);
            // Needed apart from the itemChanged handler: clicking the row that is already checked
            // by default changes no state and so emits nothing, yet it is now the user's own
            // choice.
            m_checkIsDefault = false;
        }
    });
    content->addWidget(tblRestore);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    btnRestore = makeBtn(QStringLiteral("↻  Restore Selected"), QStringLiteral("#d97706"), false, 160);
    connect(btnRestore, &QPushButton::clicked, this, &BackupRestorePanel::onRestoreSelected);
    // The doubled ampersand shows as one; a single one would be taken as the mark of a keyboard
    // shortcut.
    btnUploadRestore = makeBtn(QStringLiteral("📤  Upload Backup && Restore"), QStringLiteral("#2563eb"), false, 210);
    btnUploadRestore->setToolTip(QStringLiteral("Choose a backup file (.zip or .db) from this computer, USB drive or "
                                                "download folder and restore it."));
    connect(btnUploadRestore, &QPushButton::clicked, this, &BackupRestorePanel::onUploadAndRestore);
    buttons->addWidget(btnRestore);
    buttons->addWidget(btnUploadRestore);
    buttons->addStretch();
    content->addLayout(buttons);
    layout->addWidget(section);

    restoreProgressBox = makeProgressCard(QStringLiteral("progressCard"));
    auto* progressLayout = new QVBoxLayout(restoreProgressBox);
    progressLayout->setContentsMargins(20, 14, 20, 16);
    progressLayout->setSpacing(8);
    lblRestoreMsg = new QLabel(QStringLiteral("Initializing restore..."));
    lblRestoreMsg->setTextFormat(Qt::PlainText);
    lblRestoreMsg->setStyleSheet(QStringLiteral(
        "QLabel { font-size:13px; font-weight:700; color:#0f172a; background:transparent; border:none; }"));
    progressRestore = new QProgressBar;
    progressRestore->setRange(0, kSteps);
    progressRestore->setTextVisible(false);
    progressRestore->setFixedHeight(8);
    progressRestore->setStyleSheet(progressBarStyle());
    progressLayout->addWidget(lblRestoreMsg);
    progressLayout->addWidget(progressRestore);
    restoreProgressBox->hide();
    layout->addWidget(restoreProgressBox);
    layout->addStretch();

    outer->addWidget(wrapPage(page));

    // The page routes the backup service's restore progress and result to
    // onRestoreProgress and onRestoreFinished.
    connect(&BackupManager::instance(), &BackupManager::driveConnectionChanged, this,
            &BackupRestorePanel::reloadDriveList);
    // The backup service is shared, so these ends may belong to work this panel did not start. The
    // handlers test m_importing and m_describing before acting.
    connect(&BackupManager::instance(), &BackupManager::importFinished, this, &BackupRestorePanel::onImportFinished);
    connect(&BackupManager::instance(), &BackupManager::describeFinished, this, &BackupRestorePanel::onDescribeFinished);

    refresh();
}

void BackupRestorePanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Opening the sub-page reads Drive afresh once; refreshes in between reuse that list.
    m_driveListValid = false;
    refresh();
}

// A hidden panel only marks the list as out of date; showEvent reads it when the panel is opened.
void BackupRestorePanel::reloadDriveList()
{
    m_driveListValid = false;
    if (isVisible())
        refresh();
}

// Rebuilds the table from nothing: it notes the user's choice, merges the local and Drive lists,
// sorts them newest first and puts the check mark back. All the row items are deleted on the way,
// so no caller may hold one across this call.
void BackupRestorePanel::refresh()
{
    restoreHoldBox->setVisible(RestoreHold::isActive());

    // Without this, filling in a checked row could reach the itemChanged handler as if the user
    // had ticked it, and m_checkIsDefault would be cleared.
    const QSignalBlocker block(tblRestore);
    // Only the user's own choice is kept; a row checked by default follows the newest, which
    // may be a Drive copy that was not listed yet.
    QString remembered;
    // The loop does not run at all while the check mark is a default one, so remembered stays
    // empty and the newest row is checked again.
    for (int r = 0; r < tblRestore->rowCount() && !m_checkIsDefault; ++r) {
        QTableWidgetItem* item = tblRestore->item(r, 0);
        if (item && item->checkState() == Qt::Checked) {
            remembered = item->data(kIdRole).toString();
            break;
        }
    }
    m_checkIsDefault = remembered.isEmpty();
    // The span set by showEmptyRow would otherwise stay and stretch the first cell of the new list
    // over the whole row.
    tblRestore->clearSpans();
    tblRestore->setRowCount(0);

    BackupManager& backup = BackupManager::instance();
    QList<BackupManager::BackupEntry> entries = backup.listBackups();
    if (backup.isDriveConnected()) {
        // Drive is asked only while the panel is visible and its list is out of date. In the other
        // cases the list read earlier is merged as it stands.
        if (!m_driveListValid && isVisible()) {
            m_driveList = backup.listDriveBackups();
            ++m_driveListings;
            // Set even when the listing failed, so that later refreshes do not ask Drive again
            // each time. Showing the panel or a change of the Drive connection allows a new try.
            m_driveListValid = true;
            const QString error = backup.lastError();
            if (m_driveList.isEmpty() && !error.isEmpty() && error.contains(QLatin1String("Google Drive"), Qt::CaseInsensitive)) {
                const QDateTime now = QDateTime::currentDateTime();
                // At most one warning in about two minutes: after one at 12:00:00, a failure at
                // 12:02:00 stays quiet and one at 12:02:01 is told.
                if (!m_lastDriveWarning.isValid() || m_lastDriveWarning.secsTo(now) > 120) {
                    Toast::show(this, Toast::Warning, QStringLiteral("Could not read Google Drive backups: %1").arg(error), 4200);
                    m_lastDriveWarning = now;
                }
            }
        }
        // Keeps a backup that is both here and on Drive to one row. A local entry "b1" with Drive
        // file id "d9" puts both ids in the set, so the Drive entry "d9" is skipped and "d7" is
        // added.
        QSet<QString> known;
        for (const BackupManager::BackupEntry& e : entries) {
            known.insert(e.id);
            if (!e.driveFileId.isEmpty())
                known.insert(e.driveFileId);
        }
        for (const BackupManager::BackupEntry& e : std::as_const(m_driveList)) {
            if (!known.contains(e.id))
                entries.append(e);
        }
    } else {
        // Once disconnected, the Drive rows must go, and a later connection must not bring the old
        // list back.
        m_driveList.clear();
        m_driveListValid = false;
    }
    // Stable, so entries with the same time keep their order, with local ones ahead of those from
    // Drive.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const BackupManager::BackupEntry& a, const BackupManager::BackupEntry& b) {
                         return a.createdAt > b.createdAt;
                     });

    if (entries.isEmpty()) {
        showEmptyRow(tblRestore, QStringLiteral("📭"), QStringLiteral("No backups available"),
                     QStringLiteral("Create your first backup to see it here."));
        return;
    }
    tblRestore->setRowCount(int(entries.size()));
    for (int r = 0; r < entries.size(); ++r) {
        const BackupManager::BackupEntry& e = entries.at(r);
        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        check->setData(kIdRole, e.id);
        check->setData(kDriveIdRole, e.driveFileId);
        check->setData(kFileNameRole, e.fileName);
        // With nothing remembered, row 0, the newest, is checked. A remembered id that is no
        // longer listed leaves every row unchecked, so the choice does not slide to another backup
        // unseen; onRestoreSelected then asks for one.
        const bool checked = (remembered.isEmpty() && r == 0) || (!remembered.isEmpty() && e.id == remembered);
        check->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        tblRestore->setItem(r, 0, check);
        // With the seconds: two backups taken the same minute must not look alike here,
        // where the choice of one over the other is what gets restored.
        tblRestore->setItem(r, 1, new QTableWidgetItem(e.createdAt.isValid()
                                                           ? e.createdAt.toString(QStringLiteral("dd MMM yyyy, hh:mm:ss AP"))
                                                           : formatDate(e.createdAt)));
        tblRestore->setItem(r, 2, new QTableWidgetItem(formatSize(e.sizeBytes)));
        tblRestore->setItem(r, 3, new QTableWidgetItem(e.location));
        // Must stay in the column given to setBadgeColumn in the constructor, or the item shows as
        // plain text.
        tblRestore->setItem(r, 4, badgeItem(e.status, e.verified));
    }
}

// Emits busyChanged only on a real change, so repeated calls are harmless. The Resume button is
// not disabled here; onResumeCloudSync tests m_busy itself.
void BackupRestorePanel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    btnRestore->setEnabled(!busy);
    btnUploadRestore->setEnabled(!busy);
    emit busyChanged(busy);
}

// When something is connected to the signal, the refresh is left to it, this panel's own included.
// With no listener the panel refreshes only itself.
void BackupRestorePanel::requestRefreshAll()
{
    if (isSignalConnected(QMetaMethod::fromSignal(&BackupRestorePanel::refreshAllRequested)))
        emit refreshAllRequested();
    else
        refresh();
}

// Must be matched by exactly one stopWaiting, because override cursors stack: one left over would
// keep the wait cursor on the whole application.
void BackupRestorePanel::startWaiting(const QString& text)
{
    setBusy(true);
    ShownText::set(lblRestoreMsg, text);
    // A range of 0 to 0 makes the bar show movement without a value, as the length of the wait is
    // not known.
    progressRestore->setRange(0, 0);
    restoreProgressBox->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Lets the card paint before a call that may hold this thread. Other events run here too, so
    // the busy flag and the cursor are set first: a click then finds m_busy, and a result that
    // arrives now can call stopWaiting in balance.
    QCoreApplication::processEvents();
}

// Leaves the progress card visible. The caller hides it or goes on to the next step with it.
void BackupRestorePanel::stopWaiting()
{
    QApplication::restoreOverrideCursor();
    progressRestore->setRange(0, kSteps);
    progressRestore->setValue(0);
    setBusy(false);
}

// Finds a local file for the checked row, downloading it from Drive if needed, and hands it to
// restoreFromPath. The table selection plays no part, only the check mark.
void BackupRestorePanel::onRestoreSelected()
{
    if (!requireModuleAction(this, QStringLiteral("backup"), QStringLiteral("edit")) || m_busy)
        return;

    int row = -1;
    for (int r = 0; r < tblRestore->rowCount(); ++r) {
        QTableWidgetItem* item = tblRestore->item(r, 0);
        if (item && item->checkState() == Qt::Checked) {
            row = r;
            break;
        }
    }
    if (row < 0) {
        Toast::show(this, Toast::Warning, QStringLiteral("Please select a backup to restore."), 2600);
        return;
    }
    QTableWidgetItem* item = tblRestore->item(row, 0);
    // Everything needed is copied out of the row now. startWaiting processes events further down,
    // and a refresh that runs there deletes these items.
    const QString id = item->data(kIdRole).toString();
    const QString driveFileId = item->data(kDriveIdRole).toString();
    const QString fileName = item->data(kFileNameRole).toString();
    QString dateText = tblRestore->item(row, 1) ? tblRestore->item(row, 1)->text() : QString();
    QString sizeText = tblRestore->item(row, 2) ? tblRestore->item(row, 2)->text() : QString();

    BackupManager& backup = BackupManager::instance();
    BackupManager::BackupEntry entry = backup.getBackup(id);
    // The service's record may lack the Drive id or file name, for instance for a backup known
    // only from the Drive list. The values kept on the row fill the gaps.
    if (entry.driveFileId.isEmpty())
        entry.driveFileId = driveFileId;
    if (entry.fileName.isEmpty())
        entry.fileName = fileName;
    QString path = entry.localPath;

    // A local file is preferred. The recorded path alone is not enough, as the file may have been
    // moved or deleted since.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        if (entry.driveFileId.isEmpty()) {
            Toast::show(this, Toast::Warning, QStringLiteral("Backup file is not available locally."), 2600);
            return;
        }
        if (!backup.isDriveConnected()) {
            Toast::show(this, Toast::Warning,
                  QStringLiteral("This backup is on Google Drive. Please connect Google Drive first."), 3600);
            return;
        }
        const QString localName = driveDownloadName(entry.fileName, entry.driveFileId);
        // Checked before the download, since an empty name would make the target the folder
        // itself.
        if (localName.isEmpty()) {
            Toast::show(this, Toast::Warning,
                  QStringLiteral("This Google Drive backup has no usable file name. Download it from Drive manually "
                                 "and use \"Upload Backup & Restore\"."),
                  4200);
            return;
        }
        const QString folder = QDir(backup.localBackupDir()).filePath(QStringLiteral("drive_downloads"));
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(localName);

        startWaiting(QStringLiteral("⬇️  Downloading from Google Drive... please wait"));
        // The result comes back as a return value, so the wait is opened and closed around this
        // one call.
        const bool downloaded = backup.downloadFromDrive(entry.driveFileId, target);
        // Ends the wait before any box opens, so the wait cursor does not lie over it.
        stopWaiting();
        if (!downloaded) {
            restoreProgressBox->hide();
            Dialogs::warning(this, QStringLiteral("Google Drive Download Failed"),
                             LanguageManager::currentText(
                                 QStringLiteral("Could not download the backup from Google Drive.\n\n%1\n\nTip: check the "
                                                "internet connection, or Disconnect and Connect Google Drive again. You "
                                                "can also download the file from Drive manually and use \"Upload Backup "
                                                "& Restore\"."))
                                 .arg(backup.lastError()),
                             QMessageBox::Ok);
            return;
        }
        path = target;
    }
    if (dateText.isEmpty())
        dateText = formatDate(entry.createdAt);
    if (sizeText.isEmpty())
        sizeText = formatSize(entry.sizeBytes);
    restoreFromPath(path, dateText, sizeText);
}

// Starts a restore of one given backup as if the user had checked its row. An id that is not in
// the table leaves nothing checked, and onRestoreSelected then asks for a selection.
void BackupRestorePanel::restoreBackupWithId(const QString& id)
{
    // Comes first so that a backup made since the last refresh has a row to check.
    refresh();
    const QSignalBlocker block(tblRestore);
    for (int r = 0; r < tblRestore->rowCount(); ++r) {
        QTableWidgetItem* item = tblRestore->item(r, 0);
        if (item)
            item->setCheckState(item->data(kIdRole).toString() == id ? Qt::Checked : Qt::Unchecked);
    }
    // The signals are blocked above, so the handler that normally records a deliberate choice did
    // not run.
    m_checkIsDefault = false;
    onRestoreSelected();
}

void BackupRestorePanel::onUploadAndRestore()
{
    if (!requireModuleAction(this, QStringLiteral("backup"), QStringLiteral("edit")) || m_busy)
        return;
    const QString start = Dialogs::defaultSaveDir();
    // The file types' names in the machine's language; their patterns as the dialog reads them.
    const QString picked = Dialogs::getOpenFileName(
        this, QStringLiteral("Select Backup File to Restore"), start,
        LanguageManager::currentText(QStringLiteral("Backup files"))
            + QStringLiteral(" (*.zip *.db *.sqlite *.sqlite3);;")
            + LanguageManager::currentText(QStringLiteral("All files")) + QStringLiteral(" (*.*)"));
    if (picked.isEmpty())
        return;

    BackupManager& backup = BackupManager::instance();
    // Opened before startImport, so that the wait is already in place when the import's end
    // arrives, and taken back below if the import does not start.
    startWaiting(QStringLiteral("📤  Checking the uploaded backup file..."));
    // The file is unpacked, checked and stored on the service's worker; the window stays
    // live and the end arrives in onImportFinished.
    m_importing = backup.startImport(picked);
    // An import that did not start is ended here at once, with the reason read from lastError.
    if (!m_importing) {
        stopWaiting();
        showImportRefusal(backup.lastError());
    }
}

// Ends the wait opened by onUploadAndRestore and goes on to the restore. Imports that this panel
// did not start are ignored.
void BackupRestorePanel::onImportFinished(bool ok, const QString& backupId, const QString& message)
{
    if (!m_importing)
        return;
    m_importing = false;
    stopWaiting();
    // Tested apart from ok: whenever an id is given, there is an entry to show, even if the import
    // is then refused.
    if (!backupId.isEmpty()) {
        refresh();
        emit historyChanged();
    }
    if (!ok) {
        showImportRefusal(message);
        return;
    }
    const BackupManager::BackupEntry entry = BackupManager::instance().getBackup(backupId);
    // Always the stored copy: the picked file may sit on a drive that goes away.
    restoreFromPath(entry.localPath, formatDate(entry.createdAt), formatSize(entry.sizeBytes));
}

void BackupRestorePanel::showImportRefusal(const QString& message)
{
    restoreProgressBox->hide();
    // The service gives its reason filled in, in English (another business's name in it):
    // shown in the window's language.
    QString reason = message;
    if (LanguageManager::bengaliInForce()) {
        // Looks for the phrase the filled-in message was made from. When it comes back unchanged,
        // no phrase matched, and the message is looked up as a whole instead.
        reason = FilledPhrases::bengali(message, {BackupManager::otherBusinessText()});
        if (reason == message)
            reason = LanguageManager::currentText(message);
    }
    Dialogs::warning(this, QStringLiteral("Invalid Backup File"),
                     LanguageManager::currentText(QStringLiteral("This file cannot be restored.\n\n%1")).arg(reason),
                     QMessageBox::Ok);
}

// The common path of both buttons, with three ways on: refuse at once, ask at once when the quick
// facts are enough, or have the database read and continue in onDescribeFinished. Nothing is
// replaced before the user agrees in confirmRestore.
void BackupRestorePanel::restoreFromPath(const QString& path, const QString& dateText, const QString& sizeText)
{
    BackupManager& backup = BackupManager::instance();
    // What the package's description says is read at once: another business's backup is
    // refused before anything is asked.
    const BackupManager::PackageFacts quick = backup.quickFacts(path);
    if (!backup.otherBusinessRefusal(quick).isEmpty()) {
        refuseRestore(quick);
        return;
    }
    if (!quick.needsDatabase) {
        confirmRestore(path, dateText, sizeText, quick);
        return;
    }
    // The rest (the shop an older version's backup holds, what of this device's unsent
    // changes it holds) is read from its database, unpacked off this thread.
    if (!backup.startDescribe(path)) {
        confirmRestore(path, dateText, sizeText, {});
        return;
    }
    // Set before startWaiting, which processes events: the description may end inside that call,
    // and onDescribeFinished drops a result that nobody is recorded as waiting for.
    m_describing = Describing{path, dateText, sizeText};
    startWaiting(QStringLiteral("🔍  Checking the backup..."));
}

// Takes only the result for the path this panel asked about, so a description of another file is
// passed over.
void BackupRestorePanel::onDescribeFinished(const QString& path)
{
    if (!m_describing || m_describing->path != path)
        return;
    // Copied and cleared before any box opens. A box runs its own event loop, and a second signal
    // for the same path would otherwise be handled again.
    const Describing asked = *m_describing;
    m_describing.reset();
    stopWaiting();
    restoreProgressBox->hide();
    const BackupManager::PackageFacts facts = BackupManager::instance().describedFacts();
    // Asked a second time because the facts are now fuller than those restoreFromPath had, and may
    // name another business only here.
    if (!BackupManager::instance().otherBusinessRefusal(facts).isEmpty()) {
        refuseRestore(facts);
        return;
    }
    confirmRestore(asked.path, asked.dateText, asked.sizeText, facts);
}

void BackupRestorePanel::refuseRestore(const BackupManager::PackageFacts& facts)
{
    restoreProgressBox->hide();
    Dialogs::warning(this, QStringLiteral("Restore Refused"),
                     LanguageManager::currentText(BackupManager::otherBusinessText())
                         .arg(BackupManager::businessShownName(facts), BackupManager::instance().thisBusinessName()),
                     QMessageBox::Ok);
}

// Builds the question from what is known: date and size, then the business or a warning that it is
// unknown, then the unsent changes, and last the place of the safety backup.
QString BackupRestorePanel::confirmationText(const QString& dateText, const QString& sizeText,
                                             const BackupManager::PackageFacts& facts)
{
    // Each sentence is translated while it still has its %1 marks and filled in afterwards. Filled
    // in first, it would no longer match its entry in the translations.
    const auto say = [](const char* english) { return LanguageManager::currentText(QString::fromUtf8(english)); };
    // A file that could not be looked into is told of by the restore's own checks.
    if (!facts.read)
        return say("⚠️  Restore will replace all current data\n\nBackup Date: %1\nBackup Size: %2\n\nA safety backup of "
                  "current data will be created automatically.\nThis action cannot be undone. Continue?")
            .arg(dateText, sizeText);
    BackupManager& backup = BackupManager::instance();
    QString text = say("⚠️  Restore will replace all current data\n\nBackup Date: %1\nBackup Size: %2").arg(dateText, sizeText);
    if (!facts.businessId.isEmpty()) {
        text += QStringLiteral("\n") + say("Business: %1").arg(BackupManager::businessShownName(facts));
    } else {
        // Either shop name may be missing, so there are four wordings: the backup's name and this
        // business's name are each given only when known.
        const QString ours = backup.thisBusinessName();
        text += QStringLiteral("\n\n")
                + say("This backup does not say which business it belongs to (it was made by an older version of "
                     "ORVANE, or from a database file).")
                + QLatin1Char(' ')
                + (facts.shopName.isEmpty() ? say("It holds no shop name of its own.")
                                            : say("The shop it holds is \"%1\".").arg(facts.shopName))
                + QLatin1Char(' ')
                + (ours.isEmpty() ? say("Restore it only if it is a backup of this business.")
                                  : say("Restore it only if it is a backup of this business (\"%1\").").arg(ours));
    }
    // 1 and larger counts differ in wording, and 0 says that nothing is lost. A negative count
    // matches no branch, so the question then makes no statement about unsent changes.
    if (facts.unsentLost == 1)
        text += QStringLiteral("\n\n")
                + say("1 change made on this device after this backup has not reached the cloud: the restore takes "
                     "it off this device, and only the safety backup keeps it.");
    else if (facts.unsentLost > 1)
        text += QStringLiteral("\n\n")
                + say("%1 changes made on this device after this backup have not reached the cloud: the restore "
                     "takes them off this device, and only the safety backup keeps them.")
                      .arg(facts.unsentLost);
    else if (facts.unsentLost == 0)
        text += QStringLiteral("\n\n")
                + say("Every change made on this device after this backup has reached the cloud.");
    text += QStringLiteral("\n\n")
            + say("A safety backup of current data will be created automatically in %1.\nThis action cannot be undone. "
                 "Continue?")
                  .arg(QDir::toNativeSeparators(backup.safetyBackupDir()));
    return text;
}

// The last question before data is replaced. Cancel is the default button, so pressing Enter
// without reading starts nothing.
void BackupRestorePanel::confirmRestore(const QString& path, const QString& dateText, const QString& sizeText,
                                        const BackupManager::PackageFacts& facts)
{
    const QMessageBox::StandardButton answer =
        Dialogs::warning(this, QStringLiteral("Confirm Restore"), confirmationText(dateText, sizeText, facts),
                         QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Yes) {
        restoreProgressBox->hide();
        return;
    }
    // Stays set until onRestoreFinished clears it. startWaiting is not used here, as the steps are
    // counted and the wait cursor is not wanted.
    setBusy(true);
    restoreProgressBox->show();
    progressRestore->setRange(0, kSteps);
    progressRestore->setValue(0);
    ShownText::set(lblRestoreMsg, QStringLiteral("🔄  Initializing restore..."));
    // The window takes no input until the restore ends. The card is a window of its own,
    // outside the page's language pass: it is written in the machine's language here.
    auto* modal = new RestoreModal(window());
    modal->setWindowTitle(LanguageManager::currentText(QStringLiteral("Backup & Restore")));
    auto* layout = new QVBoxLayout(modal);
    // Copied from the label so that both show the same wording, in the language ShownText has put
    // it in.
    m_modalText = new QLabel(lblRestoreMsg->text(), modal);
    m_modalBar = new QProgressBar(modal);
    m_modalBar->setRange(0, kSteps);
    m_modalBar->setValue(0);
    layout->addWidget(m_modalText);
    layout->addWidget(m_modalBar);
    modal->setMinimumWidth(360);
    // Set together with m_modalText and m_modalBar, and cleared with them in closeRestoreModal. A
    // non-null m_restoreModal is what allows the other two to be used.
    m_restoreModal = modal;
    // Closed at the restore's end, whoever hears of it.
    connect(
        &BackupManager::instance(), &BackupManager::restoreFinished, modal,
        [modal] {
            modal->hide();
            modal->deleteLater();
        },
        Qt::SingleShotConnection);
    modal->show();
    // A moment for the cards to paint; the long steps then run off this thread.
    const QString copy = path;
    // Bound to this panel, so nothing starts if the panel is destroyed within the 80 ms. The path
    // is captured by value because the caller's string may be gone by then.
    QTimer::singleShot(80, this, [this, copy] {
        BackupManager& backup = BackupManager::instance();
        // A restore that cannot start is ended here directly, which closes the card and clears the
        // busy state.
        if (!backup.startRestore(copy))
            onRestoreFinished(false, backup.lastError());
    });
}

// Uses the total of each report instead of kSteps, so both bars stay right if the service counts a
// different number of steps.
void BackupRestorePanel::onRestoreProgress(int step, int total, const QString& text)
{
    progressRestore->setRange(0, total);
    progressRestore->setValue(step);
    ShownText::set(lblRestoreMsg, text);
    if (m_restoreModal) {
        m_modalBar->setRange(0, total);
        m_modalBar->setValue(step);
        m_modalText->setText(lblRestoreMsg->text());
    }
}

// Can be called when no card is open, and twice in a row. The pointers are cleared before the
// dialog goes, so a late progress report cannot reach its label or bar.
void BackupRestorePanel::closeRestoreModal()
{
    if (!m_restoreModal)
        return;
    QDialog* modal = m_restoreModal;
    m_restoreModal = nullptr;
    m_modalText = nullptr;
    m_modalBar = nullptr;
    modal->hide();
    // Deleted later rather than now, as the card may still have events waiting. The card's own
    // restoreFinished connection may ask for the same deletion; Qt carries it out once.
    modal->deleteLater();
}

// Reached from the service's result, by way of the page, or directly from confirmRestore when the
// restore could not start.
void BackupRestorePanel::onRestoreFinished(bool ok, const QString& message)
{
    // Must come before the boxes below: the card is modal for the whole application and would
    // otherwise still stand over the window while they ask to be closed.
    closeRestoreModal();
    setBusy(false);
    if (ok) {
        ShownText::set(lblRestoreMsg, QStringLiteral("✅  Restore Completed"));
        Toast::show(this, Toast::Success,
              QStringLiteral("Restore complete. Cloud sync is paused. Please restart the application."), 4200);
        // A toast can pass unseen: the end of a restore is said in a box the user closes,
        // with what the paused sync means for the records the cloud holds.
        Dialogs::information(this, QStringLiteral("Restore Finished"),
                             restoreFinishedText(BackupManager::instance().lastRestoreReport()), QMessageBox::Ok);
    } else {
        // The progress card is not hidden in either case, so the outcome stays readable after the
        // toast and the box have gone.
        ShownText::set(lblRestoreMsg, QStringLiteral("❌  Restore Failed"));
        Toast::show(this, Toast::Error, QStringLiteral("Restore failed: %1").arg(message), 3600);
        Dialogs::critical(this, QStringLiteral("Restore Failed"),
                          LanguageManager::currentText(
                              QStringLiteral("The backup could not be restored.\n\n%1\n\nYour current data was not "
                                             "changed."))
                              .arg(message),
                          QMessageBox::Ok);
    }
    // Runs after the box is closed. The hold box and the list then show what the restore left
    // behind, such as the paused sync.
    requestRefreshAll();
}

// Words the result from the restore's report, as confirmationText did beforehand from the facts,
// but in the past tense and with the safety backup's path.
QString BackupRestorePanel::restoreFinishedText(const BackupManager::RestoreReport& report)
{
    const auto say = [](const char* english) { return LanguageManager::currentText(QString::fromUtf8(english)); };
    QString text = say("The restore has finished: this device now holds the data of the backup.");
    const QString safety = QDir::toNativeSeparators(report.safetyPackage);
    // Four cases: one change lost, several lost, none lost, or a negative count, which says
    // nothing of changes. In the last two the safety backup is mentioned only when its path is
    // known.
    if (report.unsentLost == 1)
        text += QStringLiteral("\n\n")
                + say("1 change made on this device after the backup had not reached the cloud: it is no longer on "
                     "this device. The safety backup %1 keeps it, with all the data of before the restore.")
                      .arg(safety);
    else if (report.unsentLost > 1)
        text += QStringLiteral("\n\n")
                + say("%1 changes made on this device after the backup had not reached the cloud: they are no longer "
                     "on this device. The safety backup %2 keeps them, with all the data of before the restore.")
                      .arg(QString::number(report.unsentLost), safety);
    else if (report.unsentLost == 0 && !safety.isEmpty())
        text += QStringLiteral("\n\n")
                + say("Every change made on this device after the backup had reached the cloud. The safety backup %1 "
                     "keeps the data of before the restore.")
                      .arg(safety);
    else if (!safety.isEmpty())
        text += QStringLiteral("\n\n") + say("The safety backup %1 keeps the data of before the restore.").arg(safety);
    text += QStringLiteral("\n\n")
            + say("Cloud sync is paused, so nothing from the cloud changes the restored data for now. Records that "
                 "reached the cloud after this backup was made (from this device before the restore, or from other "
                 "devices) are still in the cloud: they come back to this device when you choose \"Resume Cloud "
                 "Sync\" on this page.")
            + QStringLiteral("\n\n") + say("Please restart the application.");
    return text;
}

// Contains nothing to fill in, so unlike the texts above it is returned in plain English without a
// lookup here.
QString BackupRestorePanel::resumeCloudSyncWarningText()
{
    return QStringLiteral(
        "Every record that reached the cloud after this backup was made will come back to this device: sales, "
        "purchases, expenses, payments, stock changes and deletions, from this device before the restore and from "
        "other devices. The restore did not remove them from the cloud, so the restored data will change to include "
        "them, and its balances with them.\n\n"
        "Newer data from the cloud will be downloaded again, and this device's pending records will be uploaded.\n\n"
        "Continue?");
}

// Lifts the hold that a restore puts on cloud sync, after a warning that cloud records will change
// the restored data. Cancel is the default here too.
void BackupRestorePanel::onResumeCloudSync()
{
    // The busy test matters on this button because setBusy leaves it enabled.
    if (!requireModuleAction(this, QStringLiteral("backup"), QStringLiteral("edit")) || m_busy)
        return;
    const QMessageBox::StandardButton answer = Dialogs::warning(
        this, QStringLiteral("Resume Cloud Sync"), resumeCloudSyncWarningText(), QMessageBox::Yes | QMessageBox::Cancel,
        QMessageBox::Cancel);
    if (answer != QMessageBox::Yes)
        return;
    SyncManager& sync = SyncManager::instance();
    if (!sync.resumeAfterRestore())
        Dialogs::warning(this, QStringLiteral("Resume Cloud Sync"), sync.lastSyncError());
    // Runs after a failure as well: the hold box disappears only if the hold has really ended, so
    // the user can try again.
    refresh();
}
