#pragma once

#include "data/databasemanager.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

// Pieces that several source files of the session and role services share. Internal to
// src/auth.
namespace AuthShared {

// The provider a session signed in through the business API records (authProvider()).
inline const QString kPhpApi = QStringLiteral("php_api");

// What a member signed in offline is told when the cloud refused the password the device
// signed in with.
inline const QString kCloudRefusedPassword = QStringLiteral(
    "vEdizu Cloud did not accept the password this device was signed in with. Sign out and sign in again "
    "with your current password; your pending changes are safe and will upload after that.");

// The session database when it is open, else an invalid handle.
inline QSqlDatabase openSessionDatabase()
{
    QSqlDatabase db = DatabaseManager::instance().sessionDatabase();
    return db.isOpen() ? db : QSqlDatabase();
}

// The name to show for the signed-in owner: an account the server named after its e-mail's
// local part (made by a first sign-in) is the owner the business was set up with, by the
// name given at setup. Empty when the shown name stands.
inline QString ownerSetupName(const QVariantMap& business, const QString& shownName, const QString& email)
{
    const QString given = business.value(QStringLiteral("owner_name")).toString().trimmed();
    if (given.isEmpty() || business.value(QStringLiteral("role")).toString().compare(QLatin1String("owner"), Qt::CaseInsensitive) != 0)
        return {};
    const QString shown = shownName.trimmed();
    const bool madeFromEmail =
        shown.isEmpty() || shown.compare(email.section(QLatin1Char('@'), 0, 0), Qt::CaseInsensitive) == 0;
    return madeFromEmail ? given : QString();
}

} // namespace AuthShared
