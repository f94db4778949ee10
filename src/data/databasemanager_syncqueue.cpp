#include "data/databasemanager.h"

#include <QUuid>

QString DatabaseManager::newAccountFirestoreId()
{
    return QStringLiteral("acc_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Placeholder until the outbox lands: records are not queued yet.
void DatabaseManager::queueLocalSyncRecord(const QString&, const QString&, const QString&,
                                           const QVariantMap&, const QString&)
{
}
