#pragma once

#include "data/databasemanager.h"

#include <QSqlDatabase>
#include <QString>

// Pieces that several source files of the session and role services share. Internal to
// src/auth.
namespace AuthShared {

// The provider a session signed in through the business API records (authProvider()).
inline const QString kPhpApi = QStringLiteral("php_api");

// The session database when it is open, else an invalid handle.
inline QSqlDatabase openSessionDatabase()
{
    QSqlDatabase db = DatabaseManager::instance().sessionDatabase();
    return db.isOpen() ? db : QSqlDatabase();
}

} // namespace AuthShared
