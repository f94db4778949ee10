/*
 * Lists the stored backups in a table and lets the user view, restore, copy or delete the selected
 * one. refresh() rebuilds the rows from BackupManager and keeps each backup's id in a hidden
 * column; the button handlers get that id back through selectedId() and work by id, not by row.
 * Restoring is handed on to the restore panel given to setRestorePanel(), after a signal asks for
 * its page to be shown. A successful delete ends in requestRefreshAll(), which lets a connected
 * listener do the updating. The flag from setBusy() holds back restore and delete while other work
 * runs.
 */
#include "pages/backup/backuphistorypanel.h"

#include "backup/backupmanager.h"
#include "pages/backup/backupkit.h"
#include "pages/backup/backuppanelkit.h"
#include "pages/backup/backuprestorepanel.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/phrasebook.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMetaMethod>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace BackupKit;
using namespace BackupPanelKit;

namespace {

// Must match the place of "ID" in the header labels and stay below the table's column count of 6;
// refresh() writes the id here and selectedId() reads it.
constexpr int kIdColumn = 5;

// Streams `source` into `target` through a save file, so a failed copy leaves whatever was
// at the target untouched and a good one replaces it whole.
bool copyThroughSaveFile(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    // Reads 1 MiB at a time, so a large backup is never held in memory whole: a 2.5 MiB file takes
    // three writes and a fourth, empty read ends the loop.
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return false;
        }
    }
    // An empty read means either the end of the file or a read error. Without this check a source
    // that broke off halfway would be committed as a complete copy.
    if (in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        return false;
    }
    // The target gets its new content only here; commit() also returns false if an earlier write
    // had failed.
    return out.commit();
}

// Compares canonical paths, so a relative spelling or a symbolic link to the same file still
// counts as the same. The existence test has to come first: a missing file has an empty canonical
// path, and two missing files would otherwise compare equal.
bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (!first.exists() || !second.exists())
        return false;
    return first.canonicalFilePath() == second.canonicalFilePath();
}

} // namespace

BackupHistoryPanel::BackupHistoryPanel(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kPageMargins);
    layout->setSpacing(14);

    QVBoxLayout* content = nullptr;
    QFrame* section = makeSection(&content, QStringLiteral("📋"), QStringLiteral("Backup History"),
                                  QStringLiteral("Browse, restore, download or delete previous backups"),
                                  QStringLiteral("#7c3aed"));
    tblHistory = new QTableWidget(0, 6);
    tblHistory->setObjectName(QStringLiteral("tblHistory"));
    // The order of these labels is the column order refresh() fills in by number.
    tblHistory->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Type"), QStringLiteral("Size"),
                                           QStringLiteral("Location"), QStringLiteral("Status"), QStringLiteral("ID")});
    setupBackupTable(tblHistory);
    setBadgeColumn(tblHistory, 4);
    tblHistory->setColumnHidden(kIdColumn, true);
    content->addWidget(tblHistory);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    btnHistView = makeBtn(QStringLiteral("👁️  View Details"), QStringLiteral("#2563eb"), true, 130);
    btnHistRestore = makeBtn(QStringLiteral("↻  Restore"), QStringLiteral("#d97706"), false, 110);
    btnHistDownload = makeBtn(QStringLiteral("⬇️  Download"), QStringLiteral("#2563eb"), true, 120);
    btnHistDelete = makeBtn(QStringLiteral("🗑️  Delete"), QStringLiteral("#dc2626"), false, 110);
    connect(btnHistView, &QPushButton::clicked, this, &BackupHistoryPanel::onHistoryView);
    connect(btnHistRestore, &QPushButton::clicked, this, &BackupHistoryPanel::onHistoryRestore);
    connect(btnHistDownload, &QPushButton::clicked, this, &BackupHistoryPanel::onHistoryDownload);
    connect(btnHistDelete, &QPushButton::clicked, this, &BackupHistoryPanel::onHistoryDelete);
    // The buttons have no parent yet; they get one when their row is added to the section's layout
    // below.
    for (QPushButton* b : {btnHistView, btnHistRestore, btnHistDownload, btnHistDelete})
        buttons->addWidget(b);
    buttons->addStretch();
    content->addLayout(buttons);
    layout->addWidget(section);
    layout->addStretch();
    outer->addWidget(wrapPage(page));

    // Comes last because it fills the table made above.
    refresh();
}

void BackupHistoryPanel::refresh()
{
    // Spans are dropped together with the old rows, so a merged placeholder row cannot carry over
    // into the new list. Emptying the table also deletes its items and loses the current row.
    tblHistory->clearSpans();
    tblHistory->setRowCount(0);
    const QList<BackupManager::BackupEntry> entries = BackupManager::instance().listBackups();
    if (entries.isEmpty()) {
        showEmptyRow(tblHistory, QStringLiteral("🗂️"), QStringLiteral("No history yet"),
                     QStringLiteral("Your backup history will appear here."));
        return;
    }
    // The rows have to exist before setItem() is called on them.
    tblHistory->setRowCount(int(entries.size()));
    for (int r = 0; r < entries.size(); ++r) {
        const BackupManager::BackupEntry& e = entries.at(r);
        tblHistory->setItem(r, 0, new QTableWidgetItem(formatDate(e.createdAt)));
        // An entry stored without a type is shown as a full backup; onHistoryView() makes the same
        // assumption.
        tblHistory->setItem(r, 1, new QTableWidgetItem(e.backupType.isEmpty() ? QStringLiteral("Full") : e.backupType));
        tblHistory->setItem(r, 2, new QTableWidgetItem(formatSize(e.sizeBytes)));
        tblHistory->setItem(r, 3, new QTableWidgetItem(e.location));
        tblHistory->setItem(r, 4, badgeItem(e.status, e.verified));
        tblHistory->setItem(r, kIdColumn, new QTableWidgetItem(e.id));
    }
}

void BackupHistoryPanel::setBusy(bool busy)
{
    // The flag is kept besides disabling the buttons because onHistoryDelete() is a public slot
    // and can be called without a click. View and download only read the backup, so they stay
    // enabled.
    m_busy = busy;
    btnHistRestore->setEnabled(!busy);
    btnHistDelete->setEnabled(!busy);
}

// Returns an empty string when there is no current row or the row has no id cell; callers treat
// that as "nothing selected".
QString BackupHistoryPanel::selectedId() const
{
    const int row = tblHistory->currentRow();
    if (row < 0)
        return {};
    const QTableWidgetItem* idCell = tblHistory->item(row, kIdColumn);
    return idCell ? idCell->text() : QString();
}

void BackupHistoryPanel::requestRefreshAll()
{
    // With a listener connected the panel does not reload itself, so whoever handles the signal
    // must call refresh() here too. On its own the panel reloads directly and does not go on
    // showing a deleted entry.
    if (isSignalConnected(QMetaMethod::fromSignal(&BackupHistoryPanel::refreshAllRequested)))
        emit refreshAllRequested();
    else
        refresh();
}

void BackupHistoryPanel::onHistoryView()
{
    const QString id = selectedId();
    if (id.isEmpty())
        return;
    const BackupManager::BackupEntry e = BackupManager::instance().getBackup(id);
    // Built in the machine's language: the program's own words (the type, the place, the
    // status as stored) in it too; the name, date, size and versions as they are.
    const auto words = [](const QString& english) { return LanguageManager::currentText(english); };
    // All eight values go in through one arg() call, which replaces the markers in a single pass.
    // Chained calls would also replace a marker inside a value, such as the "%2" in a file called
    // "a%2.zip".
    Dialogs::information(this, QStringLiteral("Backup Details"),
                         words(QStringLiteral("Backup Details\n\nName: %1\nDate: %2\nType: %3\nSize: %4\nLocation: %5\n"
                                              "Status: %6\nSoftware Version: %7\nDatabase Version: %8"))
                             .arg(e.fileName, formatDate(e.createdAt),
                                  words(e.backupType.isEmpty() ? QStringLiteral("Full Backup") : e.backupType),
                                  formatSize(e.sizeBytes), words(e.location),
                                  e.verified ? words(QStringLiteral("✓ Verified")) : Phrasebook::shownOnlyText(e.status),
                                  e.softwareVersion,
                                  e.databaseVersion),
                         QMessageBox::Ok);
}

void BackupHistoryPanel::onHistoryRestore()
{
    const QString id = selectedId();
    if (id.isEmpty()) {
        Toast::show(this, Toast::Warning, QStringLiteral("Select a backup from the list first."), 2600);
        return;
    }
    // Emitted before the restore starts, so that a directly connected page has already switched
    // when the restore panel begins its work. The panel pointer is a QPointer: once that panel is
    // destroyed it reads as null and only the signal remains.
    emit showRestorePageRequested();
    if (m_restorePanel)
        m_restorePanel->restoreBackupWithId(id);
}

void BackupHistoryPanel::onHistoryDownload()
{
    const QString id = selectedId();
    if (id.isEmpty())
        return;
    const BackupManager::BackupEntry e = BackupManager::instance().getBackup(id);
    // The entry can outlast its file, so the disk is checked before the user is asked for a place
    // to save.
    if (e.localPath.isEmpty() || !QFileInfo::exists(e.localPath)) {
        Toast::show(this, Toast::Warning, QStringLiteral("Local backup file is not available."), 2600);
        return;
    }
    // The file type's name in the machine's language; its pattern as the dialog reads it.
    const QString target = Dialogs::getSaveFileName(this, QStringLiteral("Save Backup As"), e.fileName,
                                                    LanguageManager::currentText(QStringLiteral("Backup ZIP"))
                                                        + QStringLiteral(" (*.zip)"));
    // An empty name means the dialog was cancelled.
    if (target.isEmpty())
        return;
    // Writing over the backup itself would destroy the only copy it is meant to duplicate.
    if (sameFile(target, e.localPath)) {
        Toast::show(this, Toast::Warning,
              QStringLiteral("That is the backup file itself. Choose another place for the copy."), 3600);
        return;
    }
    if (copyThroughSaveFile(e.localPath, target))
        Toast::show(this, Toast::Success, QStringLiteral("Backup saved to %1").arg(target), 2600);
    else
        Toast::show(this, Toast::Error, QStringLiteral("Failed to copy backup file."), 2600);
}

void BackupHistoryPanel::onHistoryDelete()
{
    if (!requireModuleAction(this, QStringLiteral("backup"), QStringLiteral("delete")))
        return;
    if (m_busy)
        return;
    const QString id = selectedId();
    if (id.isEmpty())
        return;
    // "No" is the default button, so pressing Enter without reading does not delete anything.
    const QMessageBox::StandardButton answer =
        Dialogs::question(this, QStringLiteral("Delete Backup"),
                          QStringLiteral("Delete this backup permanently?\n\nThis action cannot be undone."),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The id was read before the question appeared, so a table refresh while the dialog is open
    // cannot turn the delete towards another row.
    BackupManager& backup = BackupManager::instance();
    if (backup.deleteBackup(id)) {
        Toast::show(this, Toast::Success, QStringLiteral("Backup deleted."), 2600);
        requestRefreshAll();
    } else {
        Toast::show(this, Toast::Error, backup.lastError(), 2600);
    }
}
