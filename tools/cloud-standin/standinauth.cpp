/*
 * Stores users, bearer tokens, businesses, memberships and failed sign-in counts in the Store's
 * tables, which ensureSchema() must have set up before the other methods query them. A sign-in can
 * go from userByIdentity() through checkPassword() to issueToken(), and userForToken() then turns
 * the token back into a user id. The password_gen column ties tokens to passwords: setPassword()
 * raises it on the user, and tokens holding the older number stop matching. Ids start at 1, so 0
 * stands for no user or a failed creation.
 */
#include "standinauth.h"

#include "standinserver.h"
#include "standinstore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace Standin {

namespace {
// The round count is not stored beside a hash, so changing it makes the passwords already stored
// fail in checkPassword().
constexpr int kPbkdf2Rounds = 20000;
// Shared by the whole process and read at each hashing. A hash made under one setting does not
// verify under the other, so it has to be set before the first password is stored or checked.
bool g_lightPasswordHashing = false;

// n must be a multiple of 4, because the buffer is filled in 32-bit words: 16 bytes take 4 words
// and 32 take 8. With 18, the last two bytes would stay uninitialized.
QByteArray randomBytes(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), n / 4);
    return bytes;
}

// The same password, salt and round count give the same 32 bytes, which is what checkPassword()
// relies on to compare.
QByteArray hashPassword(const QString& password, const QByteArray& salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(),
                                              salt, passwordRounds(kPbkdf2Rounds), 32);
}

// Unsalted on purpose of lookup: the same token must give the same 64 hex digits to be found by
// primary key. A token is 32 random bytes, so it needs no slow hash as a password does.
QString tokenHash(const QString& token)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}
} // namespace

int passwordRounds(int normal)
{
    return g_lightPasswordHashing ? 16 : normal;
}

void setLightPasswordHashing(bool light)
{
    g_lightPasswordHashing = light;
}

bool Auth::ensureSchema(QString* error)
{
    // The tables come first because addColumnOnce() alters them, and the chain stops at the first
    // failure. password_gen is left out of the CREATE statements, so new and older data files both
    // get it by the same path.
    return m_store.ensureSchema({
        QStringLiteral("CREATE TABLE IF NOT EXISTS users ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " email TEXT NOT NULL, email_lc TEXT NOT NULL UNIQUE,"
                       " name TEXT NOT NULL DEFAULT '',"
                       " username TEXT, username_lc TEXT UNIQUE,"
                       " password_hash BLOB, password_salt BLOB,"
                       " created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS tokens ("
                       " token_hash TEXT PRIMARY KEY, user_id INTEGER NOT NULL,"
                       " device_uuid TEXT, created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS businesses ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
                       " owner_user_id INTEGER NOT NULL, owner_name TEXT, phone TEXT,"
                       " address TEXT, settings_json TEXT, created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS members ("
                       " business_id INTEGER NOT NULL, user_id INTEGER NOT NULL,"
                       " role TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'active',"
                       " created_at TEXT NOT NULL, PRIMARY KEY (business_id, user_id))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS sign_in_failures ("
                       " account TEXT PRIMARY KEY, failures INTEGER NOT NULL, locked_until INTEGER NOT NULL)"),
    }, error)
        && addColumnOnce(QStringLiteral("users"), QStringLiteral("password_gen"), error)
        && addColumnOnce(QStringLiteral("tokens"), QStringLiteral("password_gen"), error);
}

// A data folder kept from before password generations has the tables without the column.
bool Auth::addColumnOnce(const QString& table, const QString& column, QString* error)
{
    // Both names are constants of this file, never from a request.
    if (m_store.scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('%1') WHERE name = ?").arg(table),
                       {column}).toInt() > 0)
        return true;
    // SQLite's ADD COLUMN has no "if not exists", hence the look at the table first. The default
    // of 0 on both tables makes existing users and tokens agree, so sessions already open stay
    // valid.
    return m_store.ensureSchema(
        {QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 INTEGER NOT NULL DEFAULT 0").arg(table, column)}, error);
}

QString Auth::usernameProblem(const QString& username)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]{3,64}$"));
    // Trimming is for the length test only: "  ab" is reported as too short, while " abc" passes
    // here and is refused by the pattern for its blank.
    if (username.trimmed().size() < 3)
        return QStringLiteral("Username must be at least 3 characters.");
    if (!pattern.match(username).hasMatch())
        return QStringLiteral(
            "Username must be 3-64 characters: letters, numbers, dot, underscore or hyphen.");
    return {};
}

// Counts UTF-16 units and does not trim, so blanks count towards the length.
QString Auth::passwordProblem(const QString& password, int minLength)
{
    if (password.size() < minLength)
        return QStringLiteral("The password must be at least %1 characters.").arg(minLength);
    return {};
}

// Returns the new id, or 0 with the reason in *error, which must not be null. Username and
// password may both be empty. The password's length is not tested here, so a caller with a minimum
// applies passwordProblem() first.
qint64 Auth::createUser(const QString& email, const QString& name, const QString& username,
                        const QString& password, QString* error)
{
    const QString mail = email.trimmed();
    if (mail.isEmpty() || !mail.contains(QLatin1Char('@'))) {
        *error = QStringLiteral("A valid email address is required.");
        return 0;
    }
    // This gives a readable message; the UNIQUE column email_lc is what finally keeps two accounts
    // from sharing an address.
    if (userByEmail(mail) > 0) {
        *error = QStringLiteral("The email has already been taken.");
        return 0;
    }
    if (!username.isEmpty()) {
        if (const QString problem = usernameProblem(username); !problem.isEmpty()) {
            *error = problem;
            return 0;
        }
        if (usernameTaken(username)) {
            *error = QStringLiteral("This username is already taken.");
            return 0;
        }
    }
    const QByteArray salt = randomBytes(16);
    // An empty username is stored as NULL because a UNIQUE column accepts many NULLs but only one
    // empty string. A NULL password hash marks an account that no password opens, even though its
    // salt is stored.
    QSqlQuery q = m_store.run(
        QStringLiteral("INSERT INTO users (email, email_lc, name, username, username_lc,"
                       " password_hash, password_salt, created_at) VALUES (?,?,?,?,?,?,?,?)"),
        {mail, mail.toLower(), name.trimmed(),
         username.isEmpty() ? QVariant() : QVariant(username),
         username.isEmpty() ? QVariant() : QVariant(username.toLower()),
         password.isEmpty() ? QVariant() : QVariant(hashPassword(password, salt)), salt, utcNow()});
    if (!q.isActive()) {
        *error = m_store.lastError();
        return 0;
    }
    return q.lastInsertId().toLongLong();
}

// Matches on the lowered copy that createUser() stored. Qt lowers both sides, since SQLite's own
// case folding covers only ASCII.
qint64 Auth::userByEmail(const QString& email) const
{
    return m_store.scalar(QStringLiteral("SELECT id FROM users WHERE email_lc = ?"),
                          {email.trimmed().toLower()}).toLongLong();
}

qint64 Auth::userByIdentity(const QString& emailOrUsername) const
{
    const QString key = emailOrUsername.trimmed().toLower();
    // If the key is one user's email and another's username, the email match sorts first, as its
    // comparison yields 1 and the other 0.
    return m_store.scalar(QStringLiteral("SELECT id FROM users WHERE email_lc = ? OR username_lc = ?"
                                         " ORDER BY (email_lc = ?) DESC LIMIT 1"),
                          {key, key, key}).toLongLong();
}

// Tests the password alone. The back-off is not consulted, so the caller asks signInWaitMs()
// beforehand and records the outcome afterwards.
bool Auth::checkPassword(qint64 userId, const QString& password) const
{
    QSqlQuery q = m_store.run(
        QStringLiteral("SELECT password_hash, password_salt FROM users WHERE id = ?"), {userId});
    // Without this, an account that has no password would go on to compare against an empty hash.
    if (!q.isActive() || !q.next() || q.value(0).isNull())
        return false;
    const QByteArray expected = q.value(0).toByteArray();
    const QByteArray actual = hashPassword(password, q.value(1).toByteArray());
    // Compare without an early exit so the time taken says nothing about the hash.
    if (expected.size() != actual.size())
        return false;
    // Collects each differing bit: equal bytes add 0, while 0x41 against 0x43 adds 0x02, and no
    // later byte can clear it.
    unsigned char diff = 0;
    for (int i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected.at(i) ^ actual.at(i));
    return diff == 0;
}

bool Auth::setPassword(qint64 userId, const QString& password, QString* error)
{
    if (const QString problem = passwordProblem(password, 6); !problem.isEmpty()) {
        *error = problem;
        return false;
    }
    // A fresh salt each time gives a different hash even when the same password is set again.
    const QByteArray salt = randomBytes(16);
    // Hash and generation change in one statement, so the new password never stands beside the old
    // generation. All the user's tokens stop matching at that point, including the caller's own
    // until renewToken().
    return m_store.run(QStringLiteral("UPDATE users SET password_hash = ?, password_salt = ?,"
                                      " password_gen = password_gen + 1 WHERE id = ?"),
                       {hashPassword(password, salt), salt, userId}).isActive();
}

bool Auth::setUsername(qint64 userId, const QString& username, QString* error)
{
    if (const QString problem = usernameProblem(username); !problem.isEmpty()) {
        *error = problem;
        return false;
    }
    // The user's own row is left out, so changing only the case, as from "Shop1" to "shop1", is
    // allowed.
    if (usernameTaken(username, userId)) {
        *error = QStringLiteral("This username is already taken.");
        return false;
    }
    return m_store.run(QStringLiteral("UPDATE users SET username = ?, username_lc = ? WHERE id = ?"),
                       {username, username.toLower(), userId}).isActive();
}

bool Auth::setName(qint64 userId, const QString& name)
{
    return m_store.run(QStringLiteral("UPDATE users SET name = ? WHERE id = ?"),
                       {name.trimmed(), userId}).isActive();
}

bool Auth::usernameTaken(const QString& username, qint64 exceptUserId) const
{
    // With the default exceptUserId of 0 no row is left out, because no user has that id.
    return m_store.scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE username_lc = ? AND id <> ?"),
                          {username.trimmed().toLower(), exceptUserId}).toInt() > 0;
}

// Selects neither hash nor salt, so they cannot reach a reply through this object. An unknown user
// gives an empty object, and a missing username an empty string.
QJsonObject Auth::userJson(qint64 userId) const
{
    QSqlQuery q = m_store.run(QStringLiteral("SELECT id, email, name, username FROM users WHERE id = ?"),
                              {userId});
    if (!q.isActive() || !q.next())
        return {};
    return {{QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("email"), q.value(1).toString()},
            {QStringLiteral("name"), q.value(2).toString()},
            {QStringLiteral("username"), q.value(3).toString()}};
}

QString Auth::issueToken(qint64 userId, const QString& deviceUuid)
{
    // 32 bytes become 43 URL-safe characters without padding. The caller must hand this text on,
    // as it cannot be recovered from the stored hash.
    const QString token = QString::fromLatin1(
        randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // Copying the generation from the user's row within the INSERT leaves no gap in which a
    // password change could make it stale. For an unknown user the SELECT is empty and no token is
    // stored.
    m_store.run(QStringLiteral("INSERT INTO tokens (token_hash, user_id, device_uuid, created_at, password_gen)"
                               " SELECT ?, id, ?, ?, password_gen FROM users WHERE id = ?"),
                {tokenHash(token), deviceUuid, utcNow(), userId});
    return token;
}

qint64 Auth::userForToken(const QString& token) const
{
    if (token.isEmpty())
        return 0;
    // Both conditions must hold: a token issued at generation 2 gives no user once the account is
    // at 3. The join also drops tokens whose user no longer exists.
    return m_store.scalar(QStringLiteral("SELECT t.user_id FROM tokens t JOIN users u ON u.id = t.user_id"
                                         " WHERE t.token_hash = ? AND t.password_gen = u.password_gen"),
                          {tokenHash(token)}).toLongLong();
}

// Call it after setPassword(); before, it would copy the old generation and the session would end
// with the rest. It does not check whether the token was still valid, so the caller must have had
// it accepted by userForToken() before the change.
void Auth::renewToken(const QString& token)
{
    m_store.run(QStringLiteral("UPDATE tokens SET password_gen = (SELECT password_gen FROM users"
                               " WHERE users.id = tokens.user_id) WHERE token_hash = ?"),
                {tokenHash(token)});
}

qint64 Auth::signInWaitMs(const QString& account) const
{
    const qint64 until = m_store.scalar(QStringLiteral("SELECT locked_until FROM sign_in_failures WHERE account = ?"),
                                        {account}).toLongLong();
    // An account without failures reads as 0, and it or a lock that has run out gives a negative
    // difference, which becomes 0.
    return qMax<qint64>(0, until - QDateTime::currentMSecsSinceEpoch());
}

void Auth::noteSignInFailure(const QString& account)
{
    // An account without a row counts as 0, so its first failure is stored as 1. The count does
    // not fade with time; clearSignInFailures() is what resets it.
    const int failures = m_store.scalar(QStringLiteral("SELECT failures FROM sign_in_failures WHERE account = ?"),
                                        {account}).toInt() + 1;
    qint64 until = 0;
    // Failures one to four store 0 and so cause no wait.
    if (failures >= kFreeSignInFailures) {
        // Half a minute after the fifth failure, doubling up to a quarter of an hour.
        const int steps = qMin(failures - kFreeSignInFailures, 10);
        // The fifth failure waits 30 s, the sixth 60 s, the ninth 480 s, and the tenth would be
        // 960 s but is held to 900 s. Capping the steps at 10 keeps the shift in range however
        // large the count grows.
        until = QDateTime::currentMSecsSinceEpoch() + qMin<qint64>(30000LL << steps, 900000);
    }
    m_store.run(QStringLiteral("INSERT INTO sign_in_failures (account, failures, locked_until) VALUES (?, ?, ?)"
                               " ON CONFLICT(account) DO UPDATE SET failures = excluded.failures,"
                               " locked_until = excluded.locked_until"),
                {account, failures, until});
}

// Meant for after a successful sign-in: the next failure then counts as the first again.
void Auth::clearSignInFailures(const QString& account)
{
    m_store.run(QStringLiteral("DELETE FROM sign_in_failures WHERE account = ?"), {account});
}

// Ends this one session; the user's other tokens stay valid, unlike after a password change.
void Auth::revokeToken(const QString& token)
{
    m_store.run(QStringLiteral("DELETE FROM tokens WHERE token_hash = ?"), {tokenHash(token)});
}

qint64 Auth::createBusiness(qint64 ownerId, const QJsonObject& fields)
{
    // Missing settings, or a value that is not an object, become an empty object and are stored as
    // "{}".
    const QJsonObject settings = fields.value(QStringLiteral("settings")).toObject();
    QSqlQuery q = m_store.run(
        QStringLiteral("INSERT INTO businesses (name, owner_user_id, owner_name, phone, address,"
                       " settings_json, created_at) VALUES (?,?,?,?,?,?,?)"),
        {fields.value(QStringLiteral("name")).toString().trimmed(), ownerId,
         fields.value(QStringLiteral("owner_name")).toString(),
         fields.value(QStringLiteral("phone")).toString(),
         fields.value(QStringLiteral("address")).toString(),
         QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact)), utcNow()});
    if (!q.isActive())
        return 0;
    const qint64 id = q.lastInsertId().toLongLong();
    // The owner needs a member row too, because memberRole() and businessesJson() read members and
    // not owner_user_id.
    m_store.run(QStringLiteral("INSERT INTO members (business_id, user_id, role, status, created_at)"
                               " VALUES (?, ?, 'owner', 'active', ?)"),
                {id, ownerId, utcNow()});
    return id;
}

QString Auth::memberRole(qint64 businessId, qint64 userId) const
{
    // An id of 0 can come straight from a lookup that found nobody, and is answered with no role
    // without a query.
    if (businessId <= 0 || userId <= 0)
        return {};
    return m_store.scalar(QStringLiteral("SELECT role FROM members WHERE business_id = ? AND user_id = ?"
                                         " AND status = 'active'"),
                          {businessId, userId}).toString();
}

QJsonArray Auth::businessesJson(qint64 userId) const
{
    QJsonArray list;
    // Each business with the settings its owner gave it at setup (its language, its shop
    // details), which every member's device starts from.
    QSqlQuery q = m_store.run(
        QStringLiteral("SELECT b.id, b.name, m.role, b.settings_json, b.owner_name FROM members m"
                       " JOIN businesses b ON b.id = m.business_id"
                       " WHERE m.user_id = ? AND m.status = 'active' ORDER BY b.id"),
        {userId});
    while (q.isActive() && q.next()) {
        QJsonObject business{{QStringLiteral("id"), q.value(0).toLongLong()},
                             {QStringLiteral("name"), q.value(1).toString()},
                             {QStringLiteral("role"), q.value(2).toString()}};
        // Stored text that is null or not valid JSON parses to an empty object, and the settings
        // key is then left out like that of a business without settings.
        const QJsonObject settings = QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object();
        if (!settings.isEmpty())
            business.insert(QStringLiteral("settings"), settings);
        // The name the owner gave at setup, as the business record keeps it.
        if (!q.value(4).toString().isEmpty())
            business.insert(QStringLiteral("owner_name"), q.value(4).toString());
        list.append(business);
    }
    return list;
}

} // namespace Standin
