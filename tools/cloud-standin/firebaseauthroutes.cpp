// Firebase Authentication's e-mail accounts, as far as the program uses them to add employees:
// accounts:signUp makes an account and accounts:signInWithPassword signs in to one. Both answer
// with the account's localId and an ID token this server signs (firestoretokens.h), which the
// Firestore routes accept. Passwords are kept as salted PBKDF2 hashes; failed sign-ins of an
// account back off as on the business API (Auth::signInDelay).
//
// Reached the way the emulator is: FIREBASE_AUTH_EMULATOR_HOST=127.0.0.1:<port>.
// Test control: "firebaseauth.project" {project} sets the project the tokens are issued for
// (default "demo-orvane"); "firebaseauth.accounts" lists {local_id, email};
// "firebaseauth.clear" removes every account.

#include "firestoretokens.h"
#include "standinauth.h"
#include "standinserver.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlQuery>

#include <memory>

namespace Standin {
namespace {

// Keeps its accounts in the firebase_accounts table, separate from the business API's users. Both
// routes reduce the e-mail to one form, work on the table and end in session(), which issues the
// token. The back-off after failed sign-ins is shared with the business API through server.auth(),
// under keys of its own. The project name is held in memory and shared by the routes and a
// control, so changing it affects the tokens issued from then on.
constexpr int kRounds = 10000;

// Used both to store and to check a password, so the two must agree on hash, rounds and length.
// None of these is kept with the account: after a change to them, passwords stored earlier would
// no longer match.
QByteArray digest(const QString& password, const QByteArray& salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, passwordRounds(kRounds), 32);
}

QString randomText(int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    // The alphabet has 26 + 26 + 10 = 62 characters and bounded(62) yields 0 to 61, so the closing
    // zero byte of the array is not picked.
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(62)]);
    return text;
}

// Refusals differ in the message alone; the status is 400 for each, a wrong password included.
Reply authError(const QString& message)
{
    return Reply::json({{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), 400},
                                                              {QStringLiteral("message"), message}}}},
                       400);
}


// The common answer of both routes, told apart by `registered`. The token's lifetime appears
// twice, as the number given to issue() and as the text in expiresIn, and the two must stay equal.
// The refresh token is random text that is not stored.
Reply session(const QString& project, const QString& uid, const QString& email, bool registered)
{
    return Reply::json({{QStringLiteral("kind"), QStringLiteral("identitytoolkit#SignupNewUserResponse")},
                        {QStringLiteral("localId"), uid},
                        {QStringLiteral("email"), email},
                        {QStringLiteral("idToken"),
                         IdTokens::shared().issue(project, uid, 3600, {{QStringLiteral("email"), email}})},
                        {QStringLiteral("refreshToken"), randomText(40)},
                        {QStringLiteral("expiresIn"), QStringLiteral("3600")},
                        {QStringLiteral("registered"), registered}});
}

Reply signUp(Server& server, const QString& project, Request& r)
{
    // Lower-cased here and in signInWithPassword alike, because SQLite compares text by case:
    // without it "Ann@" and "ann@" would become two accounts.
    const QString email = r.text(QStringLiteral("email")).trimmed().toLower();
    const QString password = r.text(QStringLiteral("password"));
    if (email.isEmpty() || !email.contains(QLatin1Char('@')))
        return authError(QStringLiteral("INVALID_EMAIL"));
    if (password.size() < 6)
        return authError(QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters"));
    // Asked beforehand to give the client the proper message. The UNIQUE column still holds the
    // rule if the insert meets a duplicate, which then ends in a 500.
    if (server.store().scalar(QStringLiteral("SELECT COUNT(*) FROM firebase_accounts WHERE email = ?"), {email}).toInt()
        > 0)
        return authError(QStringLiteral("EMAIL_EXISTS"));
    const QString uid = randomText(28);
    // Each account gets 16 random bytes of its own, so equal passwords do not lead to equal
    // hashes.
    QByteArray salt(16, '\0');
    for (char& c : salt)
        c = char(QRandomGenerator::global()->bounded(256));
    // Salt and hash are raw bytes and the columns are text, so both are stored as hex: 32 and 64
    // characters.
    if (!server.store()
             .run(QStringLiteral("INSERT INTO firebase_accounts (local_id, email, salt, hash, created_at)"
                                 " VALUES (?, ?, ?, ?, ?)"),
                  {uid, email, salt.toHex(), digest(password, salt).toHex(), utcNow()})
             .isActive())
        return Reply::error(500, server.store().lastError());
    return session(project, uid, email, false);
}

Reply signInWithPassword(Server& server, const QString& project, Request& r)
{
    const QString email = r.text(QStringLiteral("email")).trimmed().toLower();
    QSqlQuery q = server.store().run(
        QStringLiteral("SELECT local_id, salt, hash FROM firebase_accounts WHERE email = ?"), {email});
    // An unknown e-mail gets the same message as a wrong password.
    if (!q.isActive() || !q.next())
        return authError(QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    const QString account = QStringLiteral("firebase:") + q.value(0).toString();
    // Comes before the hash is computed, so a blocked account costs no key derivation, and the
    // right password has to wait as well.
    if (server.auth().signInWaitMs(account) > 0)
        return authError(QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER : Too many unsuccessful login attempts. "
                                        "Please try again later."));
    const QByteArray salt = QByteArray::fromHex(q.value(1).toString().toLatin1());
    const QByteArray stored = QByteArray::fromHex(q.value(2).toString().toLatin1());
    const QByteArray given = digest(r.text(QStringLiteral("password")), salt);
    // Compared in full whatever differs first.
    bool same = given.size() == stored.size();
    for (int i = 0; same && i < given.size(); ++i)
        same = given.at(i) == stored.at(i);
    if (!same) {
        server.auth().noteSignInFailure(account);
        return authError(QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    }
    // Done before the answer is built, so that the next wrong try counts as the first again.
    server.auth().clearSignInFailures(account);
    return session(project, q.value(0).toString(), email, true);
}

void registerFirebaseAuthRoutes(Server& server)
{
    QString error;
    if (!server.store().ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS firebase_accounts ("
                                                     " local_id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE,"
                                                     " salt TEXT NOT NULL, hash TEXT NOT NULL, created_at TEXT)")},
                                     &error)) {
        // Without the table neither route could work, so none is added.
        server.fail(error);
        return;
    }
    // Held by pointer so that the control and both routes see one value; each request reads it
    // anew.
    const auto project = std::make_shared<QString>(QStringLiteral("demo-orvane"));
    Server* s = &server;
    const QString base = QStringLiteral("/identitytoolkit.googleapis.com/v1/");
    server.addRoute(QStringLiteral("POST"), base + QStringLiteral("accounts:signUp"), Access::Public,
                    [s, project](Request& r) { return signUp(*s, *project, r); });
    server.addRoute(QStringLiteral("POST"), base + QStringLiteral("accounts:signInWithPassword"), Access::Public,
                    [s, project](Request& r) { return signInWithPassword(*s, *project, r); });

    // A command without `project` leaves the current one in place.
    server.addControl(QStringLiteral("firebaseauth.project"), [project](const QJsonObject& c) {
        *project = c.value(QStringLiteral("project")).toString(*project);
        return QJsonObject{};
    });
    // The failure counts are not touched, but an account made later gets a new local_id and so
    // starts with a count of its own.
    server.addControl(QStringLiteral("firebaseauth.clear"), [s](const QJsonObject&) {
        s->store().run(QStringLiteral("DELETE FROM firebase_accounts"));
        return QJsonObject{};
    });
    server.addControl(QStringLiteral("firebaseauth.accounts"), [s](const QJsonObject&) {
        QJsonArray accounts;
        // Sorted by e-mail, because the ids are random and would give a test no steady order.
        QSqlQuery q = s->store().run(QStringLiteral("SELECT local_id, email FROM firebase_accounts ORDER BY email"));
        while (q.isActive() && q.next())
            accounts.append(QJsonObject{{QStringLiteral("local_id"), q.value(0).toString()},
                                        {QStringLiteral("email"), q.value(1).toString()}});
        return QJsonObject{{QStringLiteral("accounts"), accounts}};
    });
}

} // namespace
} // namespace Standin

ORVANE_STANDIN_MODULE(firebaseauth, Standin::registerFirebaseAuthRoutes);
