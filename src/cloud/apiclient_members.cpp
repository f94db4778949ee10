// Members, branches and branch users of a business.

#include "cloud/apiclient.h"

#include "cloud/cloudmessages.h"

#include <QUrl>

namespace {

using CloudMessages::kInvalidBusiness;

// Wraps each member, branch and branch-user operation in one HTTP call made through request(),
// with true or false as the result and m_lastError holding the text of a refusal made here. The
// branch calls pass their ids through requireIds before anything is sent, while createMember first
// asks the server whether the username is free. List calls empty the caller's list before doing
// anything else, so a failed call leaves no old entries behind. Output pointers may be null; the
// request is still made and its result still counts.
const QString kInvalidBranch = QStringLiteral("Invalid business or branch ID");
const QString kInvalidBranchUser = QStringLiteral("Invalid business, branch or user ID");

// The order of the keys is their precedence. Values are trimmed before the test, so a blank " " is
// passed over like a missing key, and a null string comes back when no key has text.
QString firstNonEmpty(const QVariantMap& map, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString text = map.value(QLatin1String(key)).toString().trimmed();
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

// Servers name the same member fields in several ways; callers read one form.
QVariantMap normaliseMember(QVariantMap member)
{
    // The uid ends up as text even when it came from a number: {"id": 42} gives uid "42". The
    // e-mail is the last resort, which is why updateMember has to cope with an address as uid.
    if (member.value(QStringLiteral("uid")).toString().isEmpty())
        member.insert(QStringLiteral("uid"),
                      firstNonEmpty(member, {"id", "user_id", "member_id", "employee_id", "email"}));
    if (member.value(QStringLiteral("role_id")).toString().isEmpty())
        member.insert(QStringLiteral("role_id"), firstNonEmpty(member, {"role", "role_name", "roleId"}));
    if (member.value(QStringLiteral("name")).toString().isEmpty())
        member.insert(QStringLiteral("name"),
                      firstNonEmpty(member, {"display_name", "full_name", "username", "email"}));
    // A member that comes without a status counts as active.
    if (member.value(QStringLiteral("status")).toString().isEmpty())
        member.insert(QStringLiteral("status"), QStringLiteral("active"));
    // Has to follow the fallback above, so that a role taken from another key is lowered too:
    // {"role": " Cashier "} ends as "cashier". It runs for every member, so role_id exists
    // afterwards even if it is empty.
    member.insert(QStringLiteral("role_id"),
                  member.value(QStringLiteral("role_id")).toString().trimmed().toLower());
    return member;
}

// Appends without clearing; the callers clear first. A value that is not an array gives no
// elements, and an element that is not an object reads as an empty map and is dropped.
void appendNonEmptyMaps(const QVariant& array, QList<QVariantMap>* out)
{
    if (!out)
        return;
    const QVariantList list = array.toList();
    for (const QVariant& element : list) {
        const QVariantMap map = element.toMap();
        if (!map.isEmpty())
            out->append(map);
    }
}

// With ids 7 and 3 and the tail "/users" this gives "/businesses/7/branches/3/users". The tail is
// joined on after both arg() calls, so nothing in it can be taken for a place marker.
QString branchPath(qint64 businessId, qint64 branchId, const QString& tail = QString())
{
    return QStringLiteral("/businesses/%1/branches/%2").arg(businessId).arg(branchId) + tail;
}

} // namespace

bool ApiClient::listMembers(qint64 businessId, QList<QVariantMap>* members)
{
    if (members)
        members->clear();
    QVariantMap answer;
    if (!request(QStringLiteral("GET"), QStringLiteral("/businesses/%1/members").arg(businessId),
                 nullptr, &answer))
        return false;
    if (!members)
        return true;
    QVariantList list;
    // The first key holding a non-empty array wins, so an empty "members" beside a filled
    // "employees" yields the employees. If none has entries, the call still succeeds with an empty
    // list.
    for (const char* key : {"members", "employees", "users", "data"}) {
        list = answer.value(QLatin1String(key)).toList();
        if (!list.isEmpty())
            break;
    }
    for (const QVariant& element : std::as_const(list)) {
        const QVariantMap map = element.toMap();
        if (!map.isEmpty())
            members->append(normaliseMember(map));
    }
    return true;
}

bool ApiClient::createMember(qint64 businessId, const QString& name, const QString& email,
                             const QString& username, const QString& password, const QString& role,
                             QVariantMap* createdMember)
{
    // Trimmed before the length test, so " ab " counts as two characters and is refused. The same
    // trimmed text is then both checked on the server and sent.
    const QString login = username.trimmed();
    if (login.size() < 3) {
        m_lastError = QStringLiteral("Username is required (min 3 characters) for employees and branch admins.");
        return false;
    }
    if (!isConfigured() || !isLoggedIn()) {
        m_lastError = QStringLiteral(
            "Internet connection is required to create users. Username must be verified on the server.");
        return false;
    }
    bool available = false;
    QString serverReason;
    // A false return means the check itself could not be made; a taken name is a successful check
    // with available left false. The text set below is used only if no error has been recorded
    // already.
    if (!fetchUsernameAvailability(login, &available, &serverReason)) {
        if (m_lastError.isEmpty())
            m_lastError = QStringLiteral("Could not verify username on server. Check internet connection.");
        return false;
    }
    if (!available) {
        m_lastError = serverReason.isEmpty()
            ? QStringLiteral("This username is already taken on the server.")
            : serverReason;
        return false;
    }
    const QVariantMap body{{QStringLiteral("name"), name},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("username"), login},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("role"), role}};
    QVariantMap answer;
    if (!request(QStringLiteral("POST"), QStringLiteral("/businesses/%1/members").arg(businessId),
                 &body, &answer))
        return false;
    // user_created stands beside "member" in the answer, not inside it, and is copied in for the
    // caller. The map is therefore never empty after success, even if the answer had no member.
    if (createdMember) {
        *createdMember = answer.value(QStringLiteral("member")).toMap();
        createdMember->insert(QStringLiteral("user_created"),
                              answer.value(QStringLiteral("user_created")).toBool());
    }
    return true;
}

bool ApiClient::updateMember(qint64 businessId, const QString& uid, const QString& name,
                             const QString& username, const QString& role, const QString& status,
                             QVariantMap* updatedMember)
{
    // A uid may be an e-mail address; it travels as one encoded path segment, and nothing
    // that could walk up the path is sent at all.
    const QString trimmedUid = uid.trimmed();
    // Percent-encoding leaves dots as they are, so these two names have to be refused here rather
    // than escaped.
    if (trimmedUid.isEmpty() || trimmedUid == QLatin1String(".") || trimmedUid == QLatin1String("..")) {
        m_lastError = QStringLiteral("Invalid member ID");
        return false;
    }
    const QVariantMap body{{QStringLiteral("name"), name},
                           {QStringLiteral("username"), username},
                           {QStringLiteral("role"), role},
                           {QStringLiteral("status"), status}};
    QVariantMap answer;
    const QString path = QStringLiteral("/businesses/%1/members/").arg(businessId)
        + QString::fromLatin1(QUrl::toPercentEncoding(uid));
    if (!request(QStringLiteral("PUT"), path, &body, &answer))
        return false;
    if (updatedMember)
        *updatedMember = answer.value(QStringLiteral("member")).toMap();
    return true;
}

bool ApiClient::listBranches(qint64 businessId, QList<QVariantMap>* branches)
{
    if (branches)
        branches->clear();
    if (!requireIds({businessId}, kInvalidBusiness))
        return false;
    QVariantMap answer;
    if (!request(QStringLiteral("GET"), QStringLiteral("/businesses/%1/branches").arg(businessId),
                 nullptr, &answer))
        return false;
    const QVariant list = answer.value(QStringLiteral("branches"));
    // Stricter than listMembers: a missing or differently typed "branches" is an error, while an
    // empty array is a valid answer with no branches. This is checked even when the caller passes
    // no list.
    if (list.typeId() != QMetaType::QVariantList) {
        m_lastError = QStringLiteral("Invalid branches response");
        return false;
    }
    appendNonEmptyMaps(list, branches);
    return true;
}

bool ApiClient::createBranch(qint64 businessId, const QVariantMap& branch)
{
    if (!requireIds({businessId}, kInvalidBusiness))
        return false;
    // The answer is not read, so a caller that needs the new branch's data has to fetch it, for
    // example with listBranches.
    return request(QStringLiteral("POST"), QStringLiteral("/businesses/%1/branches").arg(businessId),
                   &branch, nullptr);
}

bool ApiClient::updateBranch(qint64 businessId, qint64 branchId, const QVariantMap& branch)
{
    if (!requireIds({businessId, branchId}, kInvalidBranch))
        return false;
    return request(QStringLiteral("PUT"), branchPath(businessId, branchId), &branch, nullptr);
}

bool ApiClient::deactivateBranch(qint64 businessId, qint64 branchId)
{
    if (!requireIds({businessId, branchId}, kInvalidBranch))
        return false;
    // An empty map rather than the nullptr the GET calls pass, so request() is handed a body,
    // though one without fields.
    const QVariantMap empty;
    return request(QStringLiteral("POST"), branchPath(businessId, branchId, QStringLiteral("/deactivate")),
                   &empty, nullptr);
}

bool ApiClient::listBranchUsers(qint64 businessId, qint64 branchId, QList<QVariantMap>* users)
{
    if (users)
        users->clear();
    if (!requireIds({businessId, branchId}, kInvalidBranch))
        return false;
    QVariantMap answer;
    if (!request(QStringLiteral("GET"), branchPath(businessId, branchId, QStringLiteral("/users")),
                 nullptr, &answer))
        return false;
    // Unlike in listBranches, an answer without "users" is taken as an empty list, not as an
    // error.
    appendNonEmptyMaps(answer.value(QStringLiteral("users")), users);
    return true;
}

bool ApiClient::addBranchUser(qint64 businessId, qint64 branchId, qint64 userId, const QString& role,
                              bool isDefault)
{
    if (!requireIds({businessId, branchId, userId}, kInvalidBranchUser))
        return false;
    const QVariantMap body{{QStringLiteral("user_id"), userId},
                           {QStringLiteral("role"), role},
                           {QStringLiteral("is_default"), isDefault}};
    return request(QStringLiteral("POST"), branchPath(businessId, branchId, QStringLiteral("/users")),
                   &body, nullptr);
}

bool ApiClient::removeBranchUser(qint64 businessId, qint64 branchId, qint64 userId)
{
    if (!requireIds({businessId, branchId, userId}, kInvalidBranchUser))
        return false;
    const QVariantMap empty;
    // Removal is a POST to a path ending in the action, such as
    // /businesses/7/branches/3/users/12/delete; the user id is filled into the tail before
    // branchPath joins it on.
    return request(QStringLiteral("POST"),
                   branchPath(businessId, branchId, QStringLiteral("/users/%1/delete").arg(userId)),
                   &empty, nullptr);
}
