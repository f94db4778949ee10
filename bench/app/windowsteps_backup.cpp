// The backup page's whole-shop actions, run from their buttons as a user runs them: Backup
// Now (with a destination box ticked while the package is being written, which saves the
// backup settings), then "Upload Backup & Restore" of the package just made: the file is
// checked and stored as an uploaded backup, and the restore it then offers is declined.
// With BENCH_WINDOW_RESTORE=1 the restore is made too (the shop file then holds the same
// data, with cloud sync paused for the groups after it): its long steps run on the backup
// service's worker behind the page's card, and the step ends with the restore's closing box,
// which comes only once the worker, the swap and the check have all ended.
//
// The restore group (BENCH_WINDOW_GROUPS=restore; never part of the whole script, as a
// restore pauses cloud sync for everything after it) restores a backup of the shop from the
// Backup History as a user does: a backup is made first (Backup Now), then the newest entry's
// Restore is confirmed, and the step ends with the restore's closing box. Its longest gap is
// the swap of the files and the open of the restored one, the only part of a restore that
// runs on the interface thread.

#include "windowmeter.h"

#include "app/mainwindow.h"
#include "backup/backupmanager.h"
#include "data/databasemanager.h"
#include "pages/backup/backuprestorepanel.h"
#include "pages/backup/backupwidget.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

using namespace WindowMeter;

namespace {

constexpr int kBackupPage = 25;

struct Shared
{
    bool finished = false;
    bool ok = false;
    bool toggled = false;
    bool told = false;
    QString said;
    QString package;
    QMetaObject::Connection progress;
};

// With BENCH_WINDOW_COLD=1: this shop file's pages and its log's leave the page cache (the
// machine's other files keep theirs), as a disk still writing a backup out leaves them.
void dropShopPagesIfAsked()
{
    if (qEnvironmentVariableIntValue("BENCH_WINDOW_COLD") != 1)
        return;
    const QString file = DatabaseManager::instance().database().databaseName();
    for (const QString& path : {file, file + QStringLiteral("-wal")}) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

BackupWidget* backupPage(MainWindow& window)
{
    return qobject_cast<BackupWidget*>(window.page(kBackupPage));
}

// The Backup page's restore panel, shown; nullptr without the page.
BackupRestorePanel* restorePanel(MainWindow& window)
{
    BackupWidget* page = backupPage(window);
    return page ? qobject_cast<BackupRestorePanel*>(page->subPage(BackupWidget::RestorePage)) : nullptr;
}

const Registrar backup(55, "actions: whole shop, backup", [](WindowBench& bench) {
    MainWindow& window = bench.window();
    auto shared = std::make_shared<Shared>();
    const bool restore = qEnvironmentVariableIntValue("BENCH_WINDOW_RESTORE") == 1;

    bench.add(QStringLiteral("Backup (shown)"), [&window] { window.showPage(kBackupPage); });

    Step now;
    now.name = QStringLiteral("Backup › Backup Now, a destination ticked while it packs");
    now.timeoutMs = 1800000;
    now.run = [&window, shared] {
        BackupWidget* page = backupPage(window);
        if (!page)
            return;
        BackupManager& backups = BackupManager::instance();
        shared->finished = false;
        QObject::connect(
            &backups, &BackupManager::backupFinished, page,
            [shared](bool ok, const QString& message) {
                shared->finished = true;
                shared->ok = ok;
                shared->said = message.left(80);
            },
            Qt::SingleShotConnection);
        // The box is ticked and unticked once the package is being written: each tick saves
        // the backup settings while the disk is busiest.
        shared->progress = QObject::connect(&backups, &BackupManager::progressChanged, page,
                                            [shared, page](int step, int, const QString&) {
                                                if (step < 2 || shared->toggled)
                                                    return;
                                                shared->toggled = true;
                                                if (auto* box = page->findChild<QCheckBox*>(QStringLiteral("chkLocalBackup"))) {
                                                    box->toggle();
                                                    box->toggle();
                                                }
                                            });
        if (auto* button = page->findChild<QPushButton*>(QStringLiteral("btnBackupNow")))
            button->click();
    };
    now.done = [shared] { return shared->finished; };
    now.after = [&bench, shared] {
        QObject::disconnect(shared->progress);
        const QList<BackupManager::BackupEntry> list = BackupManager::instance().listBackups();
        if (shared->ok && !list.isEmpty())
            shared->package = list.first().localPath;
        bench.note(QStringLiteral("%1, %2 MB%3")
                       .arg(shared->ok ? QStringLiteral("made") : shared->said)
                       .arg(QFileInfo(shared->package).size() >> 20)
                       .arg(shared->toggled ? QStringLiteral(", box ticked") : QString()));
        dropShopPagesIfAsked();
    };
    bench.add(std::move(now));

    Step upload;
    upload.name = restore ? QStringLiteral("Backup › Upload Backup & Restore: the package just made, restored")
                          : QStringLiteral("Backup › Upload Backup & Restore: the package just made, restore declined");
    upload.timeoutMs = 1800000;
    upload.run = [&bench, &window, shared, restore] {
        BackupRestorePanel* panel = shared->package.isEmpty() ? nullptr : restorePanel(window);
        if (!panel)
            return;
        shared->told = false;
        shared->said.clear();
        bench.answerDialogs([shared, restore](const Dialogs::Request& request) {
            Dialogs::Reply reply;
            if (request.kind == Dialogs::Kind::GetOpenFileName) {
                reply.ok = true;
                reply.text = shared->package;
                return reply;
            }
            const bool confirm = request.title == QLatin1String("Confirm Restore");
            reply.button = confirm && restore ? QMessageBox::Yes : confirm ? QMessageBox::Cancel : QMessageBox::Ok;
            // Declined, the import's end is the question; made, the restore's closing box.
            if (!(confirm && restore)) {
                shared->told = true;
                shared->said = request.title;
            }
            return reply;
        });
        panel->uploadRestoreButton()->click();
    };
    upload.done = [shared] { return shared->package.isEmpty() || shared->told; };
    upload.after = [&bench, shared] {
        bench.note(QStringLiteral("told: %1").arg(shared->said));
        dropShopPagesIfAsked();
    };
    bench.add(std::move(upload));
});

const Registrar restore(99, "actions: whole shop, restore", [](WindowBench& bench) {
    // Only when named: the groups after a restore would run with cloud sync paused.
    if (!qEnvironmentVariable("BENCH_WINDOW_GROUPS").contains(QLatin1String("restore"), Qt::CaseInsensitive))
        return;
    MainWindow& window = bench.window();
    auto shared = std::make_shared<Shared>();

    // The restore panel is made with the page, not in the restore's own step.
    bench.add(QStringLiteral("Restore: Backup (shown)"), [&window] {
        window.showPage(kBackupPage);
        if (BackupWidget* page = backupPage(window))
            page->subPage(BackupWidget::RestorePage);
    });

    Step now;
    now.name = QStringLiteral("Restore: Backup › Backup Now, the backup to restore");
    now.timeoutMs = 1800000;
    now.run = [&window, shared] {
        BackupWidget* page = backupPage(window);
        if (!page)
            return;
        shared->finished = false;
        QObject::connect(
            &BackupManager::instance(), &BackupManager::backupFinished, page,
            [shared](bool ok, const QString& message) {
                shared->finished = true;
                shared->ok = ok;
                shared->said = message.left(80);
            },
            Qt::SingleShotConnection);
        if (auto* button = page->findChild<QPushButton*>(QStringLiteral("btnBackupNow")))
            button->click();
    };
    now.done = [shared] { return shared->finished; };
    now.after = [&bench, shared] {
        const QList<BackupManager::BackupEntry> list = BackupManager::instance().listBackups();
        shared->package = shared->ok && !list.isEmpty() ? list.first().id : QString();
        bench.note(QStringLiteral("%1, %2 MB")
                       .arg(shared->ok ? QStringLiteral("made") : shared->said)
                       .arg(list.isEmpty() ? 0 : QFileInfo(list.first().localPath).size() >> 20));
    };
    bench.add(std::move(now));

    Step restored;
    restored.name = QStringLiteral("Restore › Backup History: the newest backup, restored");
    restored.timeoutMs = 1800000;
    restored.run = [&bench, &window, shared] {
        BackupRestorePanel* panel = shared->package.isEmpty() ? nullptr : restorePanel(window);
        if (!panel)
            return;
        shared->told = false;
        shared->said.clear();
        bench.answerDialogs([shared](const Dialogs::Request& request) {
            Dialogs::Reply reply;
            const bool confirm = request.title == QLatin1String("Confirm Restore");
            reply.button = confirm ? QMessageBox::Yes : QMessageBox::Ok;
            if (!confirm) {
                shared->told = true;
                shared->said = request.title;
            }
            return reply;
        });
        panel->restoreBackupWithId(shared->package);
    };
    restored.done = [shared] { return shared->package.isEmpty() || shared->told; };
    restored.after = [&bench, shared] { bench.note(QStringLiteral("told: %1").arg(shared->said)); };
    bench.add(std::move(restored));
});

} // namespace
