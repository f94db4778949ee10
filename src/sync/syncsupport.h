#pragma once

#include "data/databasemanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

// Small helpers several source files of the sync engine share. Internal to src/sync.
namespace SyncSupport {

// True when the database is open, opening it first when it is not.
inline bool databaseReady()
{
    DatabaseManager& dbm = DatabaseManager::instance();
    return dbm.isOpen() || dbm.open();
}

// The JSON object in `json` as a map, or an empty map; *isObject (when given) says
// whether the text held an object at all.
inline QVariantMap objectMap(const QString& json, bool* isObject = nullptr)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (isObject)
        *isObject = doc.isObject();
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

} // namespace SyncSupport
