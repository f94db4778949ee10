// Members of a business, its branches and the members assigned to each branch. Only the
// owner and admins change them; every member may read them. Membership never changes who an
// account is: only accounts the business made itself are renamed through it, and the owner's
// name and username are the owner's alone.

#include "standinserver.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUuid>

namespace Standin {
namespace {

// Sent with status 403 by each handler here that changes members or branches, either directly or
// through checkBranch().
const QString kManagersOnly = QStringLiteral("Only the owner or an admin can change members and branches.");

// The answer to an admin who tries to rename the owner; the owner's own request does not reach it.
const QString kOwnerOnly = QStringLiteral("Only the business owner can change the owner credentials.");
const QString kNotManaged = QStringLiteral(
    "This account was not created by this business; only its holder can change its name or username.");

// Accounts made through a business's member list are that business's to rename; any other
// account (one that signed up itself, or was made by another business) keeps the identity
// its holder gave it, whichever businesses it joins.
bool managedBy(Store& store, qint64 userId, qint64 businessId)
{
    // createMember() writes such a row only for an account it has just created. user_id is the
    // table's primary key, so an account is managed by one business at most and the count is 0 or
    // 1.
    return store.scalar(QStringLiteral("SELECT COUNT(*) FROM managed_accounts WHERE user_id = ? AND business_id = ?"),
                        {userId, businessId}).toInt() > 0;
}

// memberRow() reads these columns by position, so a change of order must be made in both. The text
// ends inside the WHERE clause to let callers append a further condition or an ORDER BY; the
// business id is always the first bound value.
const QString kMemberSelect = QStringLiteral(
    "SELECT u.id, u.email, u.name, u.username, m.role, m.status FROM members m"
    " JOIN users u ON u.id = m.user_id WHERE m.business_id = ?");

// Expects a query already standing on a row of kMemberSelect. The same id goes out as text in
// "uid" and as a number in "id" and "user_id", and the role goes out under two names.
QJsonObject memberRow(const QSqlQuery& q)
{
    return {{QStringLiteral("uid"), QString::number(q.value(0).toLongLong())},
            {QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("user_id"), q.value(0).toLongLong()},
            {QStringLiteral("email"), q.value(1).toString()},
            {QStringLiteral("name"), q.value(2).toString()},
            {QStringLiteral("username"), q.value(3).toString()},
            {QStringLiteral("role_id"), q.value(4).toString()},
            {QStringLiteral("role"), q.value(4).toString()},
            {QStringLiteral("status"), q.value(5).toString()}};
}

// Reads the member back from the database, so that a reply shows what was stored and not what was
// asked for. Gives an empty object when the query fails or there is no such member.
QJsonObject memberJson(Store& store, qint64 businessId, qint64 userId)
{
    QSqlQuery q = store.run(kMemberSelect + QStringLiteral(" AND m.user_id = ?"), {businessId, userId});
    if (!q.isActive() || !q.next())
        return {};
    return memberRow(q);
}

// A role a member may be given: a role id of the business, never "owner".
QString roleProblem(const QString& role)
{
    // Callers lower-case and trim the role first, so " Cashier " arrives as "cashier" and passes,
    // while "shop keeper" fails on its space. An empty role fails too: createMember() relies on
    // that to make the role compulsory, and updateMember() skips the check when the role is left
    // out.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_.-]{1,64}$"));
    if (role == QLatin1String("owner"))
        return QStringLiteral("A member cannot be made owner.");
    if (!pattern.match(role).hasMatch())
        return QStringLiteral("The role is not valid.");
    return {};
}

// Members who joined at the same moment are ordered by user id, which keeps the order the same
// from call to call.
Reply listMembers(Server& server, Request& r)
{
    QJsonArray members;
    QSqlQuery q = server.store().run(kMemberSelect + QStringLiteral(" ORDER BY m.created_at, m.user_id"),
                                     {r.businessId});
    while (q.isActive() && q.next())
        members.append(memberRow(q));
    return Reply::json({{QStringLiteral("members"), members}});
}

// Adds a member by e-mail along one of two paths. An unknown e-mail gets a new account, which this
// business then manages; a known one only gets a membership. Account, membership and management
// rows are written in one transaction, so a failure halfway must return before commit().
Reply createMember(Server& server, Request& r)
{
    if (!r.isOwnerOrAdmin())
        return Reply::error(403, kManagersOnly);
    const QString role = r.text(QStringLiteral("role")).trimmed().toLower();
    const QString username = r.text(QStringLiteral("username")).trimmed();
    const QString email = r.text(QStringLiteral("email")).trimmed();
    if (const QString problem = roleProblem(role); !problem.isEmpty())
        return Reply::error(422, problem);
    // Checked on both paths, although only a new account takes the username from the request.
    if (const QString problem = Auth::usernameProblem(username); !problem.isEmpty())
        return Reply::error(422, problem);

    Auth& auth = server.auth();
    StoreTransaction tx(server.store());
    qint64 userId = auth.userByEmail(email);
    // An id of zero or less means that no account has this e-mail. The flag is kept because userId
    // is overwritten below, and both the management row and the reply depend on it.
    const bool userCreated = userId <= 0;
    QString error;
    if (userCreated) {
        // The password matters only for a new account, so a request that adds an existing one is
        // not refused over it.
        if (const QString problem = Auth::passwordProblem(r.text(QStringLiteral("password")), 6);
            !problem.isEmpty())
            return Reply::error(422, problem);
        userId = auth.createUser(email, r.text(QStringLiteral("name")), username,
                                 r.text(QStringLiteral("password")), &error);
        if (userId <= 0)
            return Reply::error(422, error);
    } else {
        // Counts memberships of any status, so a member who was set inactive cannot be added a
        // second time; updateMember() is the way to make such a member active again.
        if (server.store().scalar(QStringLiteral("SELECT COUNT(*) FROM members WHERE business_id = ? AND user_id = ?"),
                                  {r.businessId, userId}).toInt() > 0)
            return Reply::error(422, QStringLiteral("This user is already a member of the business."));
        // Nobody is made staff of a business without asking: an owner added elsewhere could
        // be led to sign in and keep the books of a business that is not theirs.
        if (server.store().scalar(QStringLiteral("SELECT COUNT(*) FROM businesses WHERE owner_user_id = ?"), {userId})
                .toInt()
            > 0)
            return Reply::error(422, QStringLiteral("This account already owns a business."));
        // An account that exists already joins as it is: its name, username and password
        // are its holder's, and a business that merely adds it has no say over them.
    }
    if (!server.store().run(QStringLiteral("INSERT INTO members (business_id, user_id, role, status, created_at)"
                                           " VALUES (?, ?, ?, 'active', ?)"),
                            {r.businessId, userId, role, utcNow()}).isActive())
        return Reply::error(500, server.store().lastError());
    // Thanks to the short circuit the insert runs only for an account created above. Without this
    // row managedBy() is false, and updateMember() refuses to let others rename the account.
    if (userCreated
        && !server.store().run(QStringLiteral("INSERT INTO managed_accounts (user_id, business_id) VALUES (?, ?)"),
                               {userId, r.businessId}).isActive())
        return Reply::error(500, server.store().lastError());
    if (!tx.commit())
        return Reply::error(500, server.store().lastError());
    // user_created tells the caller whether the name, username and password it sent were used or
    // an existing account joined unchanged.
    return Reply::json({{QStringLiteral("member"), memberJson(server.store(), r.businessId, userId)},
                        {QStringLiteral("user_created"), userCreated}},
                       201);
}

// Changes role, status, username and name in one request, where an empty or missing field means
// "leave as it is". The checks on role, status and the caller's rights come before the
// transaction, so a refused request has written nothing.
Reply updateMember(Server& server, Request& r)
{
    if (!r.isOwnerOrAdmin())
        return Reply::error(403, kManagersOnly);
    const QString uid = r.param(QStringLiteral("uid")).trimmed();
    bool numeric = false;
    qint64 userId = uid.toLongLong(&numeric);
    if (!numeric)
        userId = server.auth().userByEmail(uid);
    // This also serves as the membership test: with no row for this business the role comes back
    // empty. Because the business id is part of the condition, a member of another business is
    // "not found" here.
    const QString currentRole = server.store().scalar(
        QStringLiteral("SELECT role FROM members WHERE business_id = ? AND user_id = ?"),
        {r.businessId, userId}).toString();
    if (currentRole.isEmpty())
        return Reply::error(422, QStringLiteral("Member not found."));

    const QString role = r.text(QStringLiteral("role")).trimmed().toLower();
    const QString status = r.text(QStringLiteral("status")).trimmed().toLower();
    const QString username = r.text(QStringLiteral("username")).trimmed();
    const QString name = r.text(QStringLiteral("name")).trimmed();
    // Repeating the owner's present values is allowed, so a client that sends the whole record
    // back with role "owner" and status "active" can still change the owner's name.
    if (currentRole == QLatin1String("owner")
        && ((!role.isEmpty() && role != currentRole) || (!status.isEmpty() && status != QLatin1String("active"))))
        return Reply::error(422, QStringLiteral("The owner's role and status cannot be changed."));
    // The owner is left out because roleProblem() refuses "owner" and would turn down the
    // unchanged role that the check above has just let through.
    if (currentRole != QLatin1String("owner") && !role.isEmpty()) {
        if (const QString problem = roleProblem(role); !problem.isEmpty())
            return Reply::error(422, problem);
    }
    if (!status.isEmpty() && status != QLatin1String("active") && status != QLatin1String("inactive"))
        return Reply::error(422, QStringLiteral("The status must be active or inactive."));

    // The sent names are compared with the stored ones, so that only a real difference counts as a
    // change. A client that resends an unchanged name does not run into the permission checks
    // below.
    const QJsonObject account = server.auth().userJson(userId);
    const bool usernameChanges =
        !username.isEmpty() && username != account.value(QStringLiteral("username")).toString();
    const bool nameChanges = !name.isEmpty() && name != account.value(QStringLiteral("name")).toString();
    // Admins hold every right already; only the owner changes another admin's account.
    const QString currentStatus = server.store().scalar(
        QStringLiteral("SELECT status FROM members WHERE business_id = ? AND user_id = ?"), {r.businessId, userId}).toString();
    const bool roleOrStatusChanges =
        (!role.isEmpty() && role != currentRole) || (!status.isEmpty() && status != currentStatus);
    // Admins may still edit themselves. If admin 7 sends role "cashier" for admin 9, the answer is
    // 403; the same request for 7 itself passes, and so does one that repeats the present values
    // of 9.
    if (currentRole == QLatin1String("admin") && userId != r.userId && r.role != QLatin1String("owner")
        && (roleOrStatusChanges || usernameChanges || nameChanges))
        return Reply::error(403, QStringLiteral("Only the business owner can change an administrator."));
    // Renaming somebody else needs two things: the target is not the owner, and the account is
    // managed by this business. Even the owner cannot rename a member whose account was made
    // elsewhere. Role and status are not covered by this, so they can be changed for such a
    // member.
    if ((usernameChanges || nameChanges) && userId != r.userId) {
        if (currentRole == QLatin1String("owner"))
            return Reply::error(403, kOwnerOnly);
        if (!managedBy(server.store(), userId, r.businessId))
            return Reply::error(403, kNotManaged);
    }

    StoreTransaction tx(server.store());
    QString error;
    // The username goes first because it can be refused. The return then comes before commit() and
    // before the name, role or status is touched.
    if (usernameChanges && !server.auth().setUsername(userId, username, &error))
        return Reply::error(422, error);
    if (nameChanges)
        server.auth().setName(userId, name);
    // NULLIF turns an empty text into NULL, and COALESCE then falls back to the stored column. For
    // a member who is "cashier" and "active", an empty role with status "inactive" gives "cashier"
    // and "inactive". The owner's row is left alone altogether.
    if (currentRole != QLatin1String("owner"))
        server.store().run(QStringLiteral("UPDATE members SET role = COALESCE(NULLIF(?, ''), role),"
                                          " status = COALESCE(NULLIF(?, ''), status)"
                                          " WHERE business_id = ? AND user_id = ?"),
                           {role, status, r.businessId, userId});
    if (!tx.commit())
        return Reply::error(500, server.store().lastError());
    return Reply::json({{QStringLiteral("member"), memberJson(server.store(), r.businessId, userId)}});
}

// Branch fields a client may set, in the order of the table's columns.
const QStringList kBranchFields{QStringLiteral("name"), QStringLiteral("code"),
                                QStringLiteral("branch_type"), QStringLiteral("address"),
                                QStringLiteral("phone"), QStringLiteral("manager_name"),
                                QStringLiteral("invoice_prefix")};

// Reads by position and so depends on the order of kBranchColumns; a query built from other
// columns must not be passed in.
QJsonObject branchJson(const QSqlQuery& q)
{
    return {{QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("branch_uuid"), q.value(1).toString()},
            {QStringLiteral("name"), q.value(2).toString()},
            {QStringLiteral("code"), q.value(3).toString()},
            {QStringLiteral("branch_type"), q.value(4).toString()},
            {QStringLiteral("address"), q.value(5).toString()},
            {QStringLiteral("phone"), q.value(6).toString()},
            {QStringLiteral("manager_name"), q.value(7).toString()},
            {QStringLiteral("invoice_prefix"), q.value(8).toString()},
            {QStringLiteral("status"), q.value(9).toString()},
            {QStringLiteral("is_main"), q.value(10).toBool()}};
}

// Put into the SELECTs of createBranch() and of the branch list. A new column belongs at the end,
// with the next index in branchJson(), or the existing fields shift.
const QString kBranchColumns = QStringLiteral(
    "id, branch_uuid, name, code, branch_type, address, phone, manager_name, invoice_prefix, status, is_main");

// The business id is part of the condition, so a valid branch id of another business does not
// count as existing.
bool branchExists(Store& store, qint64 businessId, qint64 branchId)
{
    return store.scalar(QStringLiteral("SELECT COUNT(*) FROM branches WHERE business_id = ? AND id = ?"),
                        {businessId, branchId}).toInt() > 0;
}

// Checks the "{branch}" of the path: it must be a branch of the business and, for changes,
// the caller the owner or an admin. Returns false with the refusal to send.
bool checkBranch(Server& server, Request& r, bool managersOnly, qint64* branchId, Reply* refusal)
{
    // The role is checked before the branch is looked up, so a member without the right gets 403
    // whether or not the branch exists. *branchId is not written in that case.
    if (managersOnly && !r.isOwnerOrAdmin()) {
        *refusal = Reply::error(403, kManagersOnly);
        return false;
    }
    *branchId = r.idParam(QStringLiteral("branch"));
    // Once this has passed, the id is known to belong to the caller's business. That is why the
    // handlers can go on to write to branches with the branch id alone in the WHERE clause.
    if (!branchExists(server.store(), r.businessId, *branchId)) {
        *refusal = Reply::error(422, QStringLiteral("Branch not found."));
        return false;
    }
    return true;
}

// Gives the reason to refuse the fields, or an empty text. When creating, the name is required; on
// an update it is checked only if it was sent, so a request with just a phone number passes, but
// one with a blank name does not.
QString branchProblem(Store& store, qint64 businessId, qint64 branchId, const QJsonObject& fields,
                      bool creating)
{
    if ((creating || fields.contains(QStringLiteral("name")))
        && fields.value(QStringLiteral("name")).toString().trimmed().isEmpty())
        return QStringLiteral("The branch name is required.");
    const QString code = fields.value(QStringLiteral("code")).toString().trimmed();
    // Codes are compared without regard to case, so "main" clashes with the "MAIN" of the first
    // branch. Inactive branches keep their codes reserved. An empty code is not compared, so
    // several branches may go without one. "id <> ?" lets a branch keep its own code on an update;
    // createBranch() passes 0, which excludes nothing because generated ids start at 1.
    if (!code.isEmpty()
        && store.scalar(QStringLiteral("SELECT COUNT(*) FROM branches WHERE business_id = ?"
                                       " AND lower(code) = lower(?) AND id <> ?"),
                        {businessId, code, branchId}).toInt() > 0)
        return QStringLiteral("Another branch already uses this code.");
    return {};
}

Reply createBranch(Server& server, Request& r)
{
    if (!r.isOwnerOrAdmin())
        return Reply::error(403, kManagersOnly);
    if (const QString problem = branchProblem(server.store(), r.businessId, 0, r.json, true);
        !problem.isEmpty())
        return Reply::error(422, problem);
    // The order must match the placeholders of the INSERT: business id and uuid, then the seven
    // entries of kBranchFields, nine values in all.
    QVariantList values{r.businessId, QUuid::createUuid().toString(QUuid::WithoutBraces)};
    // A field that was not sent is stored as an empty text.
    for (const QString& field : kBranchFields)
        values.append(r.json.value(field).toString().trimmed());
    // Index 4 is branch_type: two values come first, then name at 2 and code at 3. Reordering
    // kBranchFields would put the default into another column.
    if (values.at(4).toString().isEmpty())
        values[4] = QStringLiteral("Regular");
    QSqlQuery q = server.store().run(
        QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, branch_type, address,"
                       " phone, manager_name, invoice_prefix, status, is_main)"
                       " VALUES (?,?,?,?,?,?,?,?,?,'Active',0)"),
        values);
    if (!q.isActive())
        return Reply::error(500, server.store().lastError());
    // The new row is read back so that the reply also carries what the client did not send: the
    // id, the uuid, the status and the main-branch flag.
    QSqlQuery created = server.store().run(
        QStringLiteral("SELECT %1 FROM branches WHERE id = ?").arg(kBranchColumns), {q.lastInsertId()});
    created.next();
    return Reply::json({{QStringLiteral("branch"), branchJson(created)}}, 201);
}

// A partial update: only the fields present in the request are written. Status and the main-branch
// flag are not in kBranchFields, so they cannot be changed this way.
Reply updateBranch(Server& server, Request& r)
{
    qint64 branchId = 0;
    Reply refusal;
    if (!checkBranch(server, r, true, &branchId, &refusal))
        return refusal;
    if (const QString problem = branchProblem(server.store(), r.businessId, branchId, r.json, false);
        !problem.isEmpty())
        return Reply::error(422, problem);
    // Each field is its own UPDATE; the transaction makes them take effect together.
    StoreTransaction tx(server.store());
    for (const QString& field : kBranchFields) {
        // Presence is tested, not content. Sending "phone" as an empty text clears the stored
        // number, while leaving it out keeps it.
        if (!r.json.contains(field))
            continue;
        // The column name comes from the fixed list above, never from the request.
        server.store().run(QStringLiteral("UPDATE branches SET %1 = ? WHERE id = ?").arg(field),
                           {r.json.value(field).toString().trimmed(), branchId});
    }
    if (!tx.commit())
        return Reply::error(500, server.store().lastError());
    return Reply::ok();
}

// Marks the branch inactive and keeps its row and its assigned users. Doing it twice gives the
// same result.
Reply deactivateBranch(Server& server, Request& r)
{
    qint64 branchId = 0;
    Reply refusal;
    if (!checkBranch(server, r, true, &branchId, &refusal))
        return refusal;
    // The flag is set only on the branch made together with the business, so each business keeps
    // that one active.
    if (server.store().scalar(QStringLiteral("SELECT is_main FROM branches WHERE id = ?"), {branchId}).toBool())
        return Reply::error(422, QStringLiteral("The main branch cannot be deactivated."));
    server.store().run(QStringLiteral("UPDATE branches SET status = 'Inactive' WHERE id = ?"), {branchId});
    return Reply::ok();
}

// Passes false for managersOnly, so any member may read the list. It holds assignments of every
// status, and the join leaves out those without a matching user row.
Reply listBranchUsers(Server& server, Request& r)
{
    qint64 branchId = 0;
    Reply refusal;
    if (!checkBranch(server, r, false, &branchId, &refusal))
        return refusal;
    QJsonArray users;
    QSqlQuery q = server.store().run(
        QStringLiteral("SELECT bu.user_id, u.name, u.email, bu.role, bu.is_default, bu.status,"
                       " bu.permissions_json FROM branch_users bu JOIN users u ON u.id = bu.user_id"
                       " WHERE bu.branch_id = ? ORDER BY bu.user_id"),
        {branchId});
    while (q.isActive() && q.next()) {
        const qint64 userId = q.value(0).toLongLong();
        // All three ids are numbers here, unlike in memberRow(), where "uid" is text.
        users.append(QJsonObject{{QStringLiteral("user_id"), userId},
                                 {QStringLiteral("uid"), userId},
                                 {QStringLiteral("id"), userId},
                                 {QStringLiteral("user_name"), q.value(1).toString()},
                                 {QStringLiteral("user_email"), q.value(2).toString()},
                                 {QStringLiteral("role"), q.value(3).toString()},
                                 {QStringLiteral("is_default"), q.value(4).toBool()},
                                 {QStringLiteral("status"), q.value(5).toString()},
                                 {QStringLiteral("permissions_json"), q.value(6).toString()}});
    }
    return Reply::json({{QStringLiteral("users"), users}});
}

// Assigns a member to a branch, or renews an assignment that is already there. The user must be an
// active member of the business first; being assigned to a branch does not make anyone a member.
Reply addBranchUser(Server& server, Request& r)
{
    qint64 branchId = 0;
    Reply refusal;
    if (!checkBranch(server, r, true, &branchId, &refusal))
        return refusal;
    const QJsonValue userValue = r.json.value(QStringLiteral("user_id"));
    // Clients may send the id as a number or as text: 17 and "17" both give 17. Text that is no
    // number gives 0, which then has to pass the member check like any other id.
    const qint64 userId = userValue.isDouble() ? userValue.toInteger() : userValue.toString().toLongLong();
    if (server.auth().memberRole(r.businessId, userId).isEmpty())
        return Reply::error(422, QStringLiteral("The user is not an active member of this business."));
    const bool isDefault = r.json.value(QStringLiteral("is_default")).toBool();
    const QString role = r.text(QStringLiteral("role")).trimmed().toLower();

    StoreTransaction tx(server.store());
    // Keeps at most one default branch per user in a business. If user 5 has branch 1 as default
    // and is added to branch 2 as default, branch 1 is cleared first. This must come before the
    // insert, or it would clear the new flag as well.
    if (isDefault)
        server.store().run(QStringLiteral("UPDATE branch_users SET is_default = 0 WHERE business_id = ?"
                                          " AND user_id = ?"),
                           {r.businessId, userId});
    // The conflict target is the table's primary key, so a user has one row per branch. A repeated
    // call replaces the role and the default flag and makes the assignment active again, but
    // leaves permissions_json as it was; '{}' is only for a new row.
    server.store().run(
        QStringLiteral("INSERT INTO branch_users (business_id, branch_id, user_id, role, is_default, status,"
                       " permissions_json) VALUES (?,?,?,?,?,'active','{}')"
                       " ON CONFLICT(branch_id, user_id) DO UPDATE SET role = excluded.role,"
                       " is_default = excluded.is_default, status = 'active'"),
        {r.businessId, branchId, userId, role, isDefault});
    if (!tx.commit())
        return Reply::error(500, server.store().lastError());
    return Reply::ok();
}

// Removes the assignment only; the user stays a member of the business. Removing someone who is
// not assigned also answers ok.
Reply removeBranchUser(Server& server, Request& r)
{
    qint64 branchId = 0;
    Reply refusal;
    if (!checkBranch(server, r, true, &branchId, &refusal))
        return refusal;
    server.store().run(QStringLiteral("DELETE FROM branch_users WHERE branch_id = ? AND user_id = ?"),
                       {branchId, r.idParam(QStringLiteral("user"))});
    return Reply::ok();
}

// Sets up this module in three steps: its tables, the hook that gives a new business its first
// branch, and the routes. A schema failure is handed to the server and does not stop the
// registration; main() looks at the start error before it listens.
void registerMemberRoutes(Server& server)
{
    QString error;
    // IF NOT EXISTS lets the server start again on a data file that already has these tables, with
    // their rows kept.
    if (!server.store().ensureSchema({
            QStringLiteral("CREATE TABLE IF NOT EXISTS branches (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " business_id INTEGER NOT NULL, branch_uuid TEXT NOT NULL, name TEXT NOT NULL,"
                           " code TEXT, branch_type TEXT, address TEXT, phone TEXT, manager_name TEXT,"
                           " invoice_prefix TEXT, status TEXT NOT NULL, is_main INTEGER NOT NULL)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS branch_users (business_id INTEGER NOT NULL,"
                           " branch_id INTEGER NOT NULL, user_id INTEGER NOT NULL, role TEXT,"
                           " is_default INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL,"
                           " permissions_json TEXT, PRIMARY KEY (branch_id, user_id))"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS managed_accounts (user_id INTEGER PRIMARY KEY,"
                           " business_id INTEGER NOT NULL)"),
        }, &error))
        server.fail(error);

    // The handlers outlive this call, so they capture a copy of this pointer. The server must
    // exist for as long as they can run.
    Server* s = &server;
    // Every business starts with its main branch, which the owner works in.
    server.onBusinessCreated([s](qint64 businessId, qint64 ownerId) {
        // The only place that writes is_main as 1; createBranch() writes 0. The query is kept
        // because the next insert needs the id of the new branch.
        QSqlQuery q = s->store().run(
            QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, branch_type,"
                           " address, phone, manager_name, invoice_prefix, status, is_main)"
                           " VALUES (?, ?, 'Main Branch', 'MAIN', 'Regular', '', '', '', '', 'Active', 1)"),
            {businessId, QUuid::createUuid().toString(QUuid::WithoutBraces)});
        s->store().run(QStringLiteral("INSERT INTO branch_users (business_id, branch_id, user_id, role,"
                                      " is_default, status, permissions_json)"
                                      " VALUES (?, ?, ?, 'owner', 1, 'active', '{}')"),
                       {businessId, q.lastInsertId(), ownerId});
    });

    const QString members = QStringLiteral("/v1/businesses/{business}/members");
    const QString branches = QStringLiteral("/v1/businesses/{business}/branches");
    const QString branch = branches + QStringLiteral("/{branch}");
    // The routes ask for membership only. The stricter owner-or-admin rule is enforced inside the
    // handlers, so a new handler that changes data must check it itself.
    server.addRoute(QStringLiteral("GET"), members, Access::Member,
                    [s](Request& r) { return listMembers(*s, r); });
    server.addRoute(QStringLiteral("POST"), members, Access::Member,
                    [s](Request& r) { return createMember(*s, r); });
    server.addRoute(QStringLiteral("PUT"), members + QStringLiteral("/{uid}"), Access::Member,
                    [s](Request& r) { return updateMember(*s, r); });
    server.addRoute(QStringLiteral("GET"), branches, Access::Member, [s](Request& r) {
        QJsonArray list;
        QSqlQuery q = s->store().run(
            QStringLiteral("SELECT %1 FROM branches WHERE business_id = ? ORDER BY id").arg(kBranchColumns),
            {r.businessId});
        while (q.isActive() && q.next())
            list.append(branchJson(q));
        return Reply::json({{QStringLiteral("branches"), list}});
    });
    server.addRoute(QStringLiteral("POST"), branches, Access::Member,
                    [s](Request& r) { return createBranch(*s, r); });
    server.addRoute(QStringLiteral("PUT"), branch, Access::Member,
                    [s](Request& r) { return updateBranch(*s, r); });
    server.addRoute(QStringLiteral("POST"), branch + QStringLiteral("/deactivate"), Access::Member,
                    [s](Request& r) { return deactivateBranch(*s, r); });
    server.addRoute(QStringLiteral("GET"), branch + QStringLiteral("/users"), Access::Member,
                    [s](Request& r) { return listBranchUsers(*s, r); });
    server.addRoute(QStringLiteral("POST"), branch + QStringLiteral("/users"), Access::Member,
                    [s](Request& r) { return addBranchUser(*s, r); });
    // The names in braces must match what the handlers look up: "branch" in checkBranch(), "user"
    // in removeBranchUser() and "uid" in updateMember().
    server.addRoute(QStringLiteral("POST"), branch + QStringLiteral("/users/{user}/delete"),
                    Access::Member, [s](Request& r) { return removeBranchUser(*s, r); });
}

} // namespace
} // namespace Standin

// Stands outside the namespaces, hence the qualified name. The function sits in an unnamed
// namespace and can be named only within this source file, so the registration has to be here.
ORVANE_STANDIN_MODULE(members, Standin::registerMemberRoutes);
