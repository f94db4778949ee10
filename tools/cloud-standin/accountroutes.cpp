// Accounts, sign-in, businesses, the owner's credentials and devices.

#include "standindevicecodes.h"
#include "standinserver.h"

#include <QJsonArray>
#include <QSet>
#include <QSqlQuery>

#include <memory>

namespace Standin {
namespace {

// Serves account and device requests by letting server.auth() apply the account rules and
// server.store() hold the rows. registerAccountRoutes comes first: it brings the devices table up
// to date and then binds the paths to the handlers. Registration, password sign-in, first-time
// sign-up and the Google route all end in the answer built here: a new token, the user and the
// user's businesses. Registration, business creation, credential changes and device registration
// write inside a StoreTransaction and report success only after commit() has worked.
Reply sessionAnswer(Server& server, qint64 userId, const QString& deviceUuid, int status = 200)
{
    return Reply::json({{QStringLiteral("token"), server.auth().issueToken(userId, deviceUuid)},
                        {QStringLiteral("user"), server.auth().userJson(userId)},
                        {QStringLiteral("businesses"), server.auth().businessesJson(userId)}},
                       status);
}

// Creates the user and the first business as one unit. The checks on the input come before the
// transaction, and each failure after that returns without reaching commit(), so success is not
// reported for a user whose business could not be made.
Reply registerAccount(Server& server, Request& r)
{
    const QString businessName = r.text(QStringLiteral("business_name")).trimmed();
    // An empty problem text means that the password is acceptable; otherwise the text itself goes
    // to the client with 422.
    if (const QString problem = Auth::passwordProblem(r.text(QStringLiteral("password")), 8);
        !problem.isEmpty())
        return Reply::error(422, problem);
    if (businessName.isEmpty())
        return Reply::error(422, QStringLiteral("The business name is required."));

    StoreTransaction tx(server.store());
    QString error;
    const qint64 userId = server.auth().createUser(r.text(QStringLiteral("email")),
                                                   r.text(QStringLiteral("name")), QString(),
                                                   r.text(QStringLiteral("password")), &error);
    if (userId <= 0)
        return Reply::error(422, error);
    // A request without settings leaves the key out altogether, because a QJsonObject drops a key
    // whose value is undefined.
    QJsonObject fields{{QStringLiteral("name"), businessName},
                       {QStringLiteral("owner_name"), r.text(QStringLiteral("name"))},
                       {QStringLiteral("settings"), r.json.value(QStringLiteral("settings"))}};
    const qint64 businessId = server.auth().createBusiness(userId, fields);
    if (businessId <= 0)
        return Reply::error(500, server.store().lastError());
    server.businessCreated(businessId, userId);
    // Built before the commit, so the token is issued and the new user read back in the same
    // transaction that creates them. The reply is handed out only if the commit then succeeds.
    Reply reply = sessionAnswer(server, userId, r.text(QStringLiteral("device_uuid")), 201);
    if (!tx.commit())
        return Reply::error(500, server.store().lastError());
    return reply;
}

// Only in the open sign-up mode: the first sign-in with an unknown e-mail is the sign-up.
// The account has no business yet, so the program goes on to its own business setup.
Reply signUpOnFirstSignIn(Server& server, Request& r, const QString& email)
{
    // Not trimmed, unlike the identity: spaces at either end of a password count as part of it.
    const QString password = r.text(QStringLiteral("password"));
    if (const QString problem = Auth::passwordProblem(password, 8); !problem.isEmpty())
        return Reply::error(422, problem);
    StoreTransaction tx(server.store());
    QString error;
    // A sign-in request is not asked for a name, so the part before the first @ serves as one: an
    // e-mail starting with "ada@" gives "ada".
    const qint64 userId = server.auth().createUser(email, email.section(QLatin1Char('@'), 0, 0), QString(),
                                                   password, &error);
    if (userId <= 0)
        return Reply::error(422, error);
    // The client asked for a sign-in, so the status stays at the default 200 and not the 201 that
    // registration gives, although an account was just made.
    Reply reply = sessionAnswer(server, userId, r.text(QStringLiteral("device_uuid")));
    if (!tx.commit())
        return Reply::error(500, server.store().lastError());
    return reply;
}

// A password check that backs off after repeated failures of the account; an empty reply
// (status 0) when the password is right.
Reply checkedPassword(Server& server, qint64 userId, const QString& password, const Reply& wrong)
{
    // The prefix keeps these failure counts apart from those of the Firebase accounts, which use
    // "firebase:". User 7 counts under "api:7".
    const QString account = QStringLiteral("api:%1").arg(userId);
    // Tested before the password, so even the right one is refused while the wait lasts. The wait
    // is rounded up to whole seconds: 1500 ms is shown as 2 and 1 ms as 1, so the message does not
    // ask for 0 seconds.
    if (const qint64 wait = server.auth().signInWaitMs(account); wait > 0)
        return Reply::error(429, QStringLiteral("Too many failed sign-in attempts. Try again in %1 seconds.")
                                     .arg((wait + 999) / 1000));
    if (!server.auth().checkPassword(userId, password)) {
        // Failures are counted per account and not per route, so wrong tries at verify-password
        // also slow down the next login, and the other way round.
        server.auth().noteSignInFailure(account);
        // The caller chooses this refusal: login passes a 401, verify-password a 422.
        return wrong;
    }
    // A right password starts the count afresh, so that earlier typing errors do not add to later
    // ones.
    server.auth().clearSignInFailures(account);
    // Status 0 is not an HTTP status and must not be sent. Callers test for it and then build
    // their own answer.
    return Reply{0, {}, {}, {}};
}

// Resolves the account first, then checks the password, then opens the session. The account may be
// named in `identity` or, when that is blank, in `email`.
Reply login(Server& server, Request& r)
{
    QString identity = r.text(QStringLiteral("identity")).trimmed();
    if (identity.isEmpty())
        identity = r.text(QStringLiteral("email")).trimmed();
    qint64 userId = server.auth().userByIdentity(identity);
    // All three conditions are needed: a mistyped username without an @ gets the 401 below even in
    // open sign-up mode, and a known account goes on to the password check.
    if (userId <= 0 && server.openSignUp() && identity.contains(QLatin1Char('@')))
        return signUpOnFirstSignIn(server, r, identity);
    // One reply serves both an unknown identity and a wrong password, so its text does not tell
    // the two apart.
    const Reply wrong = Reply::error(401, QStringLiteral("These credentials do not match our records."));
    if (identity.isEmpty() || userId <= 0)
        return wrong;
    if (const Reply refused = checkedPassword(server, userId, r.text(QStringLiteral("password")), wrong);
        refused.status != 0)
        return refused;
    return sessionAnswer(server, userId, r.text(QStringLiteral("device_uuid")));
}

// Makes the signed-in caller the owner of a further business. The role in the answer is written
// directly, since it follows from passing r.userId as the owner.
Reply createBusiness(Server& server, Request& r)
{
    const QString name = r.text(QStringLiteral("name")).trimmed();
    if (name.isEmpty())
        return Reply::error(422, QStringLiteral("The business name is required."));
    StoreTransaction tx(server.store());
    const qint64 id = server.auth().createBusiness(r.userId, r.json);
    if (id <= 0)
        return Reply::error(500, server.store().lastError());
    // Runs once the business has its id and before the commit, the same order as in
    // registerAccount.
    server.businessCreated(id, r.userId);
    if (!tx.commit())
        return Reply::error(500, server.store().lastError());
    return Reply::json({{QStringLiteral("id"), id},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("role"), QStringLiteral("owner")}},
                       201);
}

// Changes the username, the password or both in one transaction. If the username is accepted but
// the password is refused, the handler returns before commit(), so the pair is not confirmed by
// halves.
Reply ownerCredentials(Server& server, Request& r)
{
    // The route admits members of the business, so the narrower rule for the owner has to be
    // applied here.
    if (r.role != QLatin1String("owner"))
        return Reply::error(403, QStringLiteral("Only the business owner can change the owner credentials."));
    const QString username = r.text(QStringLiteral("username")).trimmed();
    const QString password = r.text(QStringLiteral("password"));
    // Either field may be left out, and an empty one means "leave as it is". Only a request that
    // would change nothing is refused.
    if (username.isEmpty() && password.isEmpty())
        return Reply::error(422, QStringLiteral("Enter a username or a new password."));

    StoreTransaction tx(server.store());
    QString error;
    if (!username.isEmpty() && !server.auth().setUsername(r.userId, username, &error))
        return Reply::error(422, error);
    if (!password.isEmpty()) {
        if (!server.auth().setPassword(r.userId, password, &error))
            return Reply::error(422, error);
        // Every other session of the account was opened with the old password and ends here.
        server.auth().renewToken(r.bearer);
    }
    if (!tx.commit())
        return Reply::error(500, server.store().lastError());
    QJsonObject answer{{QStringLiteral("ok"), true}};
    // Read back from the account and not echoed from the request, so the client gets the name as
    // it is stored. A change of password alone leaves the key out.
    if (!username.isEmpty())
        answer.insert(QStringLiteral("username"),
                      server.auth().userJson(r.userId).value(QStringLiteral("username")));
    return Reply::json(answer);
}

// Answers 200 whether or not the name can be had; the client looks at `available` and shows
// `reason`. The name is decoded and trimmed first, so "ann%20" is tested as "ann", the same form
// ownerCredentials would set.
Reply usernameAvailable(Server& server, Request& r)
{
    const QString username =
        r.query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded).trimmed();
    QString reason = Auth::usernameProblem(username);
    // The lookup is made only for a name that has passed the rules on form, so a malformed name
    // keeps its own reason.
    if (reason.isEmpty() && server.auth().usernameTaken(username))
        reason = QStringLiteral("This username is already taken.");
    return Reply::json({{QStringLiteral("available"), reason.isEmpty()},
                        {QStringLiteral("reason"), reason}});
}

// Document numbers carry the device code, so every device of a business needs its own:
// the first device keeps the plain "D", later ones get "D2", "D3", ... A device keeps its
// code for as long as it stays registered, whatever it re-registers with.
QString nextFreeDeviceCode(Server& server, qint64 businessId)
{
    // Rows whose code is still NULL take no number; they get one when their device registers
    // again.
    QSet<QString> taken;
    QSqlQuery rows = server.store().run(
        QStringLiteral("SELECT device_code FROM devices WHERE business_id=? AND device_code IS NOT NULL"),
        {businessId});
    while (rows.next())
        taken.insert(rows.value(0).toString());
    // Takes the lowest free number, so gaps are filled: with "D" and "D3" taken, n=1 is skipped
    // and n=2 returns "D2". The loop ends after at most one try more than there are taken codes.
    for (int n = 1;; ++n) {
        const QString code = n == 1 ? QStringLiteral("D") : QStringLiteral("D%1").arg(n);
        if (!taken.contains(code))
            return code;
    }
}

// Can be repeated by the same device: a later call updates its name, platform, user and last_seen
// in the same row and returns the same code.
Reply registerDevice(Server& server, Request& r)
{
    const QString device = r.text(QStringLiteral("device_uuid")).trimmed();
    if (device.isEmpty())
        return Reply::error(422, QStringLiteral("device_uuid is required."));
    // Opened before the code is looked up, so that choosing a free code and storing it belong to
    // one transaction.
    StoreTransaction tx(server.store());
    // Whose device it is: its own users, and, once it registered with a key, itself only.
    if (const QString refusal = DeviceCodes::weighRegistration(server.store(), r.businessId, r.userId, device,
                                                               r.text(QStringLiteral("device_key")));
        !refusal.isEmpty())
        return Reply::error(403, refusal);
    // Empty both for a device without a row and for a row whose column is NULL; in either case a
    // new code is chosen below.
    QString code = server.store()
                       .scalar(QStringLiteral("SELECT device_code FROM devices WHERE business_id=? AND device_uuid=?"),
                               {r.businessId, device})
                       .toString();
    if (code.isEmpty())
        code = nextFreeDeviceCode(server, r.businessId);
    // The upsert covers a conflict on business and device_uuid. A clash on the code itself is not
    // covered: the devices_code index makes the statement fail, and the device gets a 500 instead
    // of a code that another one holds.
    const QSqlQuery stored = server.store().run(
        QStringLiteral("INSERT INTO devices (business_id, device_uuid, name, platform, user_id, last_seen, device_code)"
                       " VALUES (?,?,?,?,?,?,?) ON CONFLICT(business_id, device_uuid) DO UPDATE SET"
                       " name = excluded.name, platform = excluded.platform,"
                       " user_id = excluded.user_id, last_seen = excluded.last_seen,"
                       " device_code = excluded.device_code"),
        {r.businessId, device, r.text(QStringLiteral("name")), r.text(QStringLiteral("platform")),
         r.userId, utcNow(), code});
    // The commit is tried only if the insert worked, because || stops at the first true condition.
    if (!stored.isActive() || !tx.commit())
        return Reply::error(500, server.store().lastError());
    return Reply::json({{QStringLiteral("ok"), true}, {QStringLiteral("device_code"), code}});
}

// The schema steps depend on their order: the table must exist before the column can be added, and
// the column before the index can name it.
void registerAccountRoutes(Server& server)
{
    QString error;
    // Created without device_code even in a new data folder. The column check that follows adds it
    // to new and old tables alike, so both reach the same layout by one path.
    if (!server.store().ensureSchema({QStringLiteral(
            "CREATE TABLE IF NOT EXISTS devices (business_id INTEGER NOT NULL,"
            " device_uuid TEXT NOT NULL, name TEXT, platform TEXT, user_id INTEGER,"
            " last_seen TEXT, PRIMARY KEY (business_id, device_uuid))")}, &error))
        server.fail(error);
    // A data folder kept from before device codes existed has the table without the column.
    if (server.store()
            .scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('devices') WHERE name='device_code'"))
            .toInt()
            == 0
        && !server.store().ensureSchema({QStringLiteral("ALTER TABLE devices ADD COLUMN device_code TEXT")}, &error))
        server.fail(error);
    // Rows from before the codes do not get in the way, since SQLite treats NULLs in a unique
    // index as different from one another.
    if (!server.store().ensureSchema({QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS devices_code"
                                                     " ON devices (business_id, device_code)")},
                                     &error))
        server.fail(error);
    if (!DeviceCodes::prepare(server.store(), &error))
        server.fail(error);

    // Google ID tokens cannot be checked without Google; a test (or a later sign-in module)
    // tells the server which tokens stand for which account.
    auto googleTokens = std::make_shared<QHash<QString, QJsonObject>>();
    // The whole command is kept under its id_token; the Google route later reads `email` and
    // `name` from it. Sending the same token again replaces the entry. The map is shared by this
    // control and the route and lives as long as either lambda.
    server.addControl(QStringLiteral("google.token"), [googleTokens](const QJsonObject& c) {
        googleTokens->insert(c.value(QStringLiteral("id_token")).toString(), c);
        return QJsonObject{};
    });

    // The lambdas below hold this plain pointer, so the server must outlive its routes.
    Server* s = &server;
    server.addRoute(QStringLiteral("POST"), QStringLiteral("/v1/auth/register"), Access::Public,
                    [s](Request& r) { return registerAccount(*s, r); });
    server.addRoute(QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), Access::Public,
                    [s](Request& r) { return login(*s, r); });
    server.addRoute(QStringLiteral("POST"), QStringLiteral("/v1/auth/google"), Access::Public,
                    [s, googleTokens](Request& r) {
        // A token that was not planted yields an empty object and so a 401. A planted one holds at
        // least its own id_token and is not empty.
        const QJsonObject who = googleTokens->value(r.text(QStringLiteral("id_token")));
        if (who.isEmpty())
            return Reply::error(401, QStringLiteral("The Google sign-in could not be verified."));
        // An account that already has this e-mail is signed in, however it was made. Only an
        // unknown e-mail creates one, with an empty username and password passed on.
        qint64 userId = s->auth().userByEmail(who.value(QStringLiteral("email")).toString());
        if (userId <= 0) {
            QString error;
            userId = s->auth().createUser(who.value(QStringLiteral("email")).toString(),
                                          who.value(QStringLiteral("name")).toString(), QString(),
                                          QString(), &error);
            if (userId <= 0)
                return Reply::error(422, error);
        }
        return sessionAnswer(*s, userId, r.text(QStringLiteral("device_uuid")));
    });
    server.addRoute(QStringLiteral("GET"), QStringLiteral("/v1/auth/me"), Access::SignedIn,
                    [s](Request& r) {
        return Reply::json({{QStringLiteral("user"), s->auth().userJson(r.userId)},
                            {QStringLiteral("businesses"), s->auth().businessesJson(r.userId)}});
    });
    // Confirms the password of the current session without issuing a new token. It goes through
    // the same back-off as login, so the answer may also be a 429.
    server.addRoute(QStringLiteral("POST"), QStringLiteral("/v1/auth/verify-password"),
                    Access::SignedIn, [s](Request& r) {
        const Reply refused = checkedPassword(*s, r.userId, r.text(QStringLiteral("password")),
                                              Reply::error(422, QStringLiteral("The password is incorrect.")));
        return refused.status != 0 ? refused : Reply::ok();
    });
    server.addRoute(QStringLiteral("POST"), QStringLiteral("/v1/auth/logout"), Access::SignedIn,
                    [s](Request& r) {
        // Ends the session this request came with; only its own token is passed on.
        s->auth().revokeToken(r.bearer);
        return Reply::ok();
    });
    server.addRoute(QStringLiteral("GET"), QStringLiteral("/v1/auth/username-available"),
                    Access::SignedIn, [s](Request& r) { return usernameAvailable(*s, r); });
    server.addRoute(QStringLiteral("POST"), QStringLiteral("/v1/businesses"), Access::SignedIn,
                    [s](Request& r) { return createBusiness(*s, r); });
    // Both methods lead to the same handler, so a client may use either.
    for (const QString method : {QStringLiteral("PUT"), QStringLiteral("POST")})
        server.addRoute(method, QStringLiteral("/v1/businesses/{business}/owner-credentials"),
                        Access::Member, [s](Request& r) { return ownerCredentials(*s, r); });
    server.addRoute(QStringLiteral("POST"), QStringLiteral("/v1/businesses/{business}/devices"),
                    Access::Member, [s](Request& r) { return registerDevice(*s, r); });
}

} // namespace
} // namespace Standin

ORVANE_STANDIN_MODULE(account, Standin::registerAccountRoutes);
