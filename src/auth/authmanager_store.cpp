/*
 * Stores the current session as a single row of the local session database, reads it back into the
 * manager's fields and removes it. Tokens are protected before they are written and unprotected on
 * loading, while the other columns hold plain text. Saving and loading create the table when
 * needed; removal takes a missing table as nothing to remove. Loading also seals tokens that it
 * finds stored in clear.
 */
#include "auth/authmanager.h"

#include "auth/authshared.h"
#include "auth/sessiontokens.h"
#include "core/secretprotector.h"
#include "data/databasemanager.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {

using AuthShared::openSessionDatabase;

// A non-empty token in protected form; false when it cannot be protected.
bool protectedToken(const QString& token, QString* stored)
{
    // An empty token succeeds with an empty result, because sessions without a refresh token must
    // still be saved.
    stored->clear();
    if (token.isEmpty())
        return true;
    *stored = protectApiToken(token);
    // The form of the result is checked, so a token that comes back unprotected is reported as a
    // failure and the callers do not write it.
    return SecretProtector::isProtectedForm(*stored);
}

// The table and the columns that files of earlier versions lack (on newer files those
// statements fail harmlessly).
bool createSessionTable(QSqlDatabase db, QString* error)
{
    QSqlQuery q(db);
    // The check on id allows one row at most. The upsert in saveLocalSession and each "WHERE id =
    // 1" in the other methods depend on that.
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS app_session ("
                               "id INTEGER PRIMARY KEY CHECK (id = 1), "
                               "firebase_uid TEXT, business_id TEXT, email TEXT, display_name TEXT, "
                               "username TEXT, photo_url TEXT, login_provider TEXT, id_token TEXT, "
                               "refresh_token TEXT, token_expiry TEXT, device_id TEXT, last_login_at TEXT)"))) {
        *error = q.lastError().text();
        return false;
    }
    // Results are ignored on purpose, since adding an existing column is an error in SQLite. In a
    // file that has username but lacks device_id, the first statement fails and the last one adds
    // the column.
    for (const char* column : {"username", "refresh_token", "token_expiry", "device_id"})
        q.exec(QStringLiteral("ALTER TABLE app_session ADD COLUMN %1 TEXT").arg(QLatin1String(column)));
    return true;
}

} // namespace

// False has two causes: the database is not open, which leaves m_lastError as it was, or the table
// could not be created, which puts the SQL error there.
bool AuthManager::ensureSessionTable()
{
    QSqlDatabase db = openSessionDatabase();
    return db.isValid() && createSessionTable(db, &m_lastError);
}

// Being const, it cannot set m_lastError; a failure is logged and returned as false. Both tokens
// are protected before the database is touched, so a token that cannot be sealed leaves the stored
// row unchanged.
bool AuthManager::saveLocalSession() const
{
    QString idToken;
    QString refreshToken;
    if (!protectedToken(m_idToken, &idToken) || !protectedToken(m_refreshToken, &refreshToken)) {
        qWarning() << "saveLocalSession failed: the session token could not be protected";
        return false;
    }
    QSqlDatabase db = openSessionDatabase();
    // Filled in advance because an invalid handle skips createSessionTable, which would otherwise
    // supply the text. If creating the table fails, the SQL error replaces it.
    QString error = DatabaseManager::instance().lastError();
    // Offline sign-in may save before any online sign-in made the table.
    if (!db.isValid() || !createSessionTable(db, &error)) {
        qWarning().noquote() << "saveLocalSession failed:" << error;
        return false;
    }
    QSqlQuery q(db);
    // The first save inserts row 1; later ones conflict on the id and update it from the
    // "excluded" values, those just offered. Every column is replaced, so a field that is empty
    // now also wipes what an earlier account left there. A new column has to be added to the
    // column list, the values, the update part and the bindings.
    q.prepare(QStringLiteral(
        "INSERT INTO app_session (id, firebase_uid, business_id, email, display_name, username, photo_url, "
        "login_provider, id_token, refresh_token, token_expiry, device_id, last_login_at) "
        "VALUES (1, :uid, :biz, :email, :name, :user, :photo, :provider, :token, :refresh, :expiry, :device, :login) "
        "ON CONFLICT(id) DO UPDATE SET firebase_uid=excluded.firebase_uid, business_id=excluded.business_id, "
        "email=excluded.email, display_name=excluded.display_name, username=excluded.username, "
        "photo_url=excluded.photo_url, login_provider=excluded.login_provider, id_token=excluded.id_token, "
        "refresh_token=excluded.refresh_token, token_expiry=excluded.token_expiry, "
        "device_id=excluded.device_id, last_login_at=excluded.last_login_at"));
    q.bindValue(QStringLiteral(":uid"), m_uid);
    q.bindValue(QStringLiteral(":biz"), m_businessId);
    q.bindValue(QStringLiteral(":email"), m_email);
    q.bindValue(QStringLiteral(":name"), m_displayName);
    q.bindValue(QStringLiteral(":user"), m_username);
    q.bindValue(QStringLiteral(":photo"), m_photoUrl);
    q.bindValue(QStringLiteral(":provider"), m_authProvider);
    q.bindValue(QStringLiteral(":token"), idToken);
    q.bindValue(QStringLiteral(":refresh"), refreshToken);
    // API sessions have no expiry. An invalid time is stored without a date and parses back to an
    // invalid one in loadLocalSession.
    q.bindValue(QStringLiteral(":expiry"),
                m_tokenExpiry.isValid() ? m_tokenExpiry.toString(Qt::ISODate) : QString());
    q.bindValue(QStringLiteral(":device"), m_deviceId);
    q.bindValue(QStringLiteral(":login"), QDateTime::currentDateTime().toString(Qt::ISODate));
    if (!q.exec()) {
        qWarning().noquote() << "saveLocalSession failed:" << q.lastError().text();
        return false;
    }
    return true;
}

// False when the table is unavailable, when no row was saved or when the row has no uid. In the
// last case the fields have been filled nonetheless.
bool AuthManager::loadLocalSession()
{
    const Publisher publish{this};
    if (!ensureSessionTable())
        return false;
    QSqlQuery q(openSessionDatabase());
    if (!q.exec(QStringLiteral("SELECT firebase_uid, business_id, email, display_name, username, photo_url, "
                               "login_provider, id_token, refresh_token, token_expiry, device_id "
                               "FROM app_session WHERE id = 1"))
        || !q.next())
        return false;
    // The positions follow the column order of the SELECT, so the two must be changed together.
    m_uid = q.value(0).toString();
    m_businessId = q.value(1).toString();
    m_email = q.value(2).toString();
    m_displayName = q.value(3).toString();
    m_username = q.value(4).toString();
    m_photoUrl = q.value(5).toString();
    m_authProvider = q.value(6).toString();
    // The stored texts are kept beside the unprotected tokens because the sealing step below has
    // to see which form each column had.
    const QString storedToken = q.value(7).toString();
    const QString storedRefresh = q.value(8).toString();
    m_idToken = unprotectApiToken(storedToken);
    m_refreshToken = unprotectApiToken(storedRefresh);
    m_tokenExpiry = QDateTime::fromString(q.value(9).toString(), Qt::ISODate);
    const QString storedDevice = q.value(10).toString();
    // An id already held in memory wins over the stored one, so loading does not change the
    // device's identity during a run.
    if (m_deviceId.isEmpty() && !storedDevice.isEmpty())
        m_deviceId = storedDevice;
    // Ends the read before the UPDATE below, since an unfinished SELECT can keep its hold on an
    // SQLite database.
    q.finish();

    // Rows written by earlier versions keep their tokens in clear; seal them now rather
    // than at the next sign-in. Protected or empty columns are left as they are.
    const bool clearToken = !storedToken.isEmpty() && !SecretProtector::isProtectedForm(storedToken);
    const bool clearRefresh = !storedRefresh.isEmpty() && !SecretProtector::isProtectedForm(storedRefresh);
    if (clearToken || clearRefresh) {
        // Both start as the stored text and only a clear one is replaced. With a clear id token
        // and a protected refresh token, the first is sealed and the second is written back
        // unchanged. If a needed sealing fails, neither column is written.
        QString sealedToken = storedToken;
        QString sealedRefresh = storedRefresh;
        if ((!clearToken || protectedToken(storedToken, &sealedToken))
            && (!clearRefresh || protectedToken(storedRefresh, &sealedRefresh))) {
            QSqlQuery seal(openSessionDatabase());
            seal.prepare(QStringLiteral("UPDATE app_session SET id_token=?, refresh_token=? WHERE id = 1"));
            seal.addBindValue(sealedToken);
            seal.addBindValue(sealedRefresh);
            // A failed update is only logged: the tokens are already in memory, the load still
            // succeeds, and the next load finds them in clear and tries again.
            if (!seal.exec())
                qWarning().noquote() << "Could not protect the saved session tokens:" << seal.lastError().text();
        } else {
            qWarning() << "Could not protect the saved session tokens; they stay as they were";
        }
    }
    return !m_uid.isEmpty();
}

// True means no saved session row remains, including when there was none. Failures go to
// m_lastError so the caller can report that the session is still on disk. The fields in memory are
// not touched.
bool AuthManager::clearLocalSession()
{
    QSqlDatabase db = openSessionDatabase();
    if (!db.isValid()) {
        m_lastError = QStringLiteral("Could not remove the saved session: the local session database "
                                     "cannot be opened.");
        return false;
    }
    QSqlQuery q(db);
    // No table: nothing was ever saved on this device.
    if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='app_session'"))) {
        m_lastError = QStringLiteral("Could not remove the saved session: %1").arg(q.lastError().text());
        return false;
    }
    // The table is looked up first because deleting from a missing one would be an SQL error, and
    // a device that never saved a session must not report a failure.
    if (!q.next())
        return true;
    q.finish();
    // Matching no row is not an error in SQL, so clearing twice succeeds both times.
    if (!q.exec(QStringLiteral("DELETE FROM app_session WHERE id = 1"))) {
        m_lastError = QStringLiteral("Could not remove the saved session: %1").arg(q.lastError().text());
        qWarning().noquote() << m_lastError;
        return false;
    }
    return true;
}
