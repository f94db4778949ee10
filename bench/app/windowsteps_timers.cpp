// The program's own timers that do work on the interface thread, each fired now: the
// scheduled backup, made due (the copy, pack and check run on its worker; the step lasts
// until it reports).

#include "windowmeter.h"

#include "backup/backupmanager.h"

#include <QTime>

#include <memory>

using namespace WindowMeter;

namespace {

const Registrar timers(70, "program timers", [](WindowBench& bench) {
    auto finished = std::make_shared<bool>(false);
    Step schedule;
    schedule.name = QStringLiteral("scheduled backup: made due");
    schedule.measured = false;
    schedule.run = [] {
        BackupManager& backups = BackupManager::instance();
        BackupManager::Settings due = backups.settings();
        due.autoBackup = true;
        due.localEnabled = true;
        due.driveEnabled = false;
        due.frequency = QStringLiteral("Daily");
        due.backupTime = QStringLiteral("00:00");
        due.lastAutoBackup.clear();
        backups.saveSettings(due);
    };
    bench.add(schedule);
    bench.add(
        QStringLiteral("scheduled backup: its check, until it reports"),
        [finished] {
            BackupManager& backups = BackupManager::instance();
            QObject::connect(
                &backups, &BackupManager::backupFinished, &backups, [finished](bool, const QString&) { *finished = true; },
                Qt::SingleShotConnection);
            QMetaObject::invokeMethod(&backups, "checkSchedule", Qt::DirectConnection);
        },
        [finished] { return *finished; }, 300000);
});

} // namespace
