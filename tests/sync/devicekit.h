#pragma once

// What the device processes of the sync tests share: their one-line answers on stdout, the
// data layer, and one Sync Now that lasts until a first upload it started has ended.

#include "data/databasemanager.h"
#include "sync/syncmanager.h"
#include "sync/uploadjob.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>
#include <QVariantList>

namespace DeviceKit {

inline QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

inline void say(const QString& line)
{
    // One answer a line: a message of several lines (a refusal naming its account) is said
    // on one.
    out() << QString(line).replace(QLatin1Char('\n'), QLatin1Char(' ')) << Qt::endl;
}

inline DatabaseManager& data()
{
    return DatabaseManager::instance();
}

// One Sync Now; a first upload runs as the background job, and the sync ends with it.
inline bool syncOnce()
{
    SyncManager& sync = SyncManager::instance();
    bool ok = sync.syncNow();
    if (sync.isUploadJobRunning()) {
        QEventLoop wait;
        QObject::connect(&sync.uploadJob(), &UploadJob::finished, &wait, [&](bool done, bool, const QString&) {
            ok = done;
            wait.quit();
        });
        wait.exec();
    }
    return ok;
}

// The rows of a select as "cell|cell|..." texts, in order; one "unreadable: ..." entry when
// the select fails.
inline QJsonArray rowsOf(const QString& sql, const QVariantList& binds = {})
{
    QJsonArray list;
    QSqlQuery q(data().database());
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec())
        return QJsonArray{QStringLiteral("unreadable: ") + q.lastError().text()};
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        list.append(cells.join(QLatin1Char('|')));
    }
    return list;
}

} // namespace DeviceKit
