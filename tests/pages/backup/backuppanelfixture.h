#pragma once

// Shared by the Backup & Restore panel tests: what the panels told the user in their
// in-page notices, and history entries laid out by hand.

#include "auth/rolemanager.h"
#include "backup/backupmanager.h"
#include "pages/backup/backupkit.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace BackupPanelFixture {

inline QStringList toasts(const QWidget* panel)
{
    QStringList texts;
    for (const BackupKit::Toast* t : panel->findChildren<BackupKit::Toast*>()) {
        if (const QLabel* label = t->findChild<QLabel*>(QStringLiteral("toastText")))
            texts << label->text();
    }
    return texts;
}

inline QString lastToast(const QWidget* panel)
{
    const QStringList all = toasts(panel);
    return all.isEmpty() ? QString() : all.last();
}

inline void signInAs(const QString& roleId)
{
    RoleManager::instance().setCurrentEmployee(QStringLiteral("u-1"), roleId, 0);
}

// A history entry whose file (when `withFile`) holds `content`; `minutesAgo` orders them.
inline BackupManager::BackupEntry recordEntry(const QString& folder, const QString& id, int minutesAgo,
                                              bool withFile = true, const QByteArray& content = "backup-bytes")
{
    BackupManager::BackupEntry e;
    e.id = id;
    e.fileName = id + QStringLiteral(".zip");
    e.localPath = folder + QStringLiteral("/") + e.fileName;
    if (withFile) {
        QFile f(e.localPath);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }
    e.createdAt = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
    e.sizeBytes = content.size();
    e.location = QStringLiteral("Local");
    e.status = QStringLiteral("Success");
    e.verified = true;
    BackupManager::instance().recordHistory(e);
    return e;
}

} // namespace BackupPanelFixture
