// The Cloud Firestore REST documents interface, as far as the program uses it: documents by
// path with typed fields, PATCH replacing all fields, POST into a collection with an id chosen
// here, DELETE (a missing document is no error, as on the real service), and collections
// read page by page. Reads and writes of business ("businesses/...") and user ("users/<uid>")
// documents need a bearer ID token; any other write needs one too and is refused outside
// the caller's business, profile and name. ID tokens are checked as firestoretokens.h
// describes, business paths then by the rules of businessAccess below, so one business never
// reaches another's documents and a member only does what their role allows, and username
// writes by usernameAccess. A document holds at most kMaxRecordBytes.
//
// Test control: "firestore.put" {project, path, fields}, "firestore.get" {project, path},
// "firestore.clear", "firestore.token" {project, uid, expires_in?, email?} (a token signed by
// this server), "app_updates.publish" (below); fault kind "firestore.page" {page, status |
// repeat_token, path?} breaks one page of a collection read.

#include "firestoretokens.h"
#include "firestorevalues.h"
#include "standinrights.h"
#include "standinserver.h"

#include "core/releasesignature.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>

#include <functional>
#include <memory>

namespace Standin {
namespace {

const int kMaxDepth = 12; // path segments below "documents/"
const int kDefaultPageSize = 300;

struct DocPath
{
    QString project;
    QString database;
    QStringList segments; // below "documents/"

    bool isDocument() const { return !segments.isEmpty() && segments.size() % 2 == 0; }
    QString path() const { return segments.join(QLatin1Char('/')); }
    QString parent() const { return isDocument() ? segments.mid(0, segments.size() - 1).join(QLatin1Char('/')) : path(); }
    QString documentId() const { return isDocument() ? segments.last() : QString(); }
    QString name(const QString& docPath) const
    {
        return QStringLiteral("projects/%1/databases/%2/documents/%3").arg(project, database, docPath);
    }
};

Reply firestoreError(int status, const QString& code, const QString& message)
{
    return Reply::json({{QStringLiteral("error"),
                         QJsonObject{{QStringLiteral("code"), status},
                                     {QStringLiteral("message"), message},
                                     {QStringLiteral("status"), code}}}},
                       status);
}

QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString newDocumentId()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    for (int i = 0; i < 20; ++i)
        id += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(62)]);
    return id;
}

QJsonObject documentJson(const DocPath& where, const QString& docPath, const QJsonObject& fields,
                         const QString& created, const QString& updated)
{
    QJsonObject doc{{QStringLiteral("name"), where.name(docPath)},
                    {QStringLiteral("createTime"), created},
                    {QStringLiteral("updateTime"), updated}};
    if (!fields.isEmpty())
        doc.insert(QStringLiteral("fields"), fields);
    return doc;
}

QJsonObject loadDocument(Store& store, const DocPath& where, const QString& docPath)
{
    QSqlQuery q = store.run(QStringLiteral("SELECT fields, create_time, update_time FROM firestore_documents"
                                           " WHERE project = ? AND database_id = ? AND path = ?"),
                            {where.project, where.database, docPath});
    if (!q.isActive() || !q.next())
        return {};
    return documentJson(where, docPath, parseObject(q.value(0).toString()), q.value(1).toString(),
                        q.value(2).toString());
}

bool saveDocument(Store& store, const DocPath& where, const QString& parent, const QString& id,
                  const QJsonObject& fields, QJsonObject* stored)
{
    const QString docPath = parent + QLatin1Char('/') + id;
    const QString now = nowText();
    QSqlQuery q = store.run(
        QStringLiteral("INSERT INTO firestore_documents"
                       " (project, database_id, path, parent, doc_id, fields, create_time, update_time)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
                       " ON CONFLICT (project, database_id, path)"
                       " DO UPDATE SET fields = excluded.fields, update_time = excluded.update_time"),
        {where.project, where.database, docPath, parent, id, compactJson(fields), now, now});
    if (!q.isActive())
        return false;
    *stored = loadDocument(store, where, docPath);
    return true;
}

// The string value of a stored document field, empty when absent or of another type.
QString textField(const QJsonObject& fields, const QString& name)
{
    return fields.value(name).toObject().value(QStringLiteral("stringValue")).toString();
}

QJsonObject storedFields(Store& store, const DocPath& where, const QString& docPath)
{
    return loadDocument(store, where, docPath).value(QStringLiteral("fields")).toObject();
}

Reply denied()
{
    return firestoreError(403, QStringLiteral("PERMISSION_DENIED"),
                          QStringLiteral("Missing or insufficient permissions."));
}

const Reply kAllowed{0, {}, {}, {}};

// Who the caller is in one business, as the service's security rules see it: the business
// document names its owner; everybody else belongs through an active employee document.
// The caller's own profile ("users/<uid>") is the caller's to write and so proves nothing.
struct Membership
{
    bool businessExists = false;
    QString owner;
    bool member = false;
    bool manager = false; // the owner or an active admin
    bool isOwner = false;
    QString role;         // the caller's role id in the business
};

Membership membershipOf(Store& store, const DocPath& where, const QString& businessId, const QString& uid)
{
    Membership m;
    const QString businessPath = QStringLiteral("businesses/") + businessId;
    const QJsonObject business = loadDocument(store, where, businessPath);
    m.businessExists = !business.isEmpty();
    m.owner = textField(business.value(QStringLiteral("fields")).toObject(), QStringLiteral("owner_uid"));
    if (!m.owner.isEmpty() && m.owner == uid) {
        m.member = m.manager = m.isOwner = true;
        m.role = QStringLiteral("owner");
        return m;
    }
    const QJsonObject employee = storedFields(store, where, businessPath + QStringLiteral("/employees/") + uid);
    if (employee.isEmpty())
        return m;
    const QString status = employee.contains(QStringLiteral("status"))
                               ? textField(employee, QStringLiteral("status")).trimmed()
                               : QStringLiteral("active");
    m.member = status.compare(QLatin1String("active"), Qt::CaseInsensitive) == 0;
    m.role = textField(employee, QStringLiteral("role_id")).trimmed().toLower();
    m.manager = m.member
                && textField(employee, QStringLiteral("role_id")).trimmed().compare(
                       QLatin1String("admin"), Qt::CaseInsensitive) == 0;
    return m;
}

// The permission keys a role document grants ("permissions" as a map of booleans). A role
// with no document here grants nothing.
QSet<QString> grantedKeys(const QJsonObject& fields)
{
    QSet<QString> keys;
    const QJsonObject map = fields.value(QStringLiteral("permissions")).toObject()
                                .value(QStringLiteral("mapValue")).toObject()
                                .value(QStringLiteral("fields")).toObject();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.key() != QLatin1String("__customized")
            && it.value().toObject().value(QStringLiteral("booleanValue")).toBool())
            keys.insert(it.key());
    }
    return keys;
}

QSet<QString> roleKeys(Store& store, const DocPath& where, const QString& businessId, const QString& roleId)
{
    const QString id = roleId.trimmed().toLower();
    if (id.isEmpty())
        return {};
    const QString collection = id.startsWith(QLatin1String("br_")) ? QStringLiteral("branch_roles") : QStringLiteral("roles");
    return grantedKeys(storedFields(store, where,
                                    QStringLiteral("businesses/%1/%2/%3").arg(businessId, collection, id)));
}

bool isGlobalRole(const QString& roleId)
{
    const QString id = roleId.trimmed().toLower();
    return id == QLatin1String("owner") || id == QLatin1String("admin");
}

// Nobody hands out more than they hold: beside the owner and admins, who hold everything,
// a member with the right key gives others only rights of their own and never touches the
// owner, an admin or their own employee record. Only the owner and admins make anybody
// admin; nobody makes anybody owner.
struct PeopleRules
{
    Store& store;
    const DocPath& where;
    QString businessId;
    QString uid;
    Membership m;
    QSet<QString> held;

    PeopleRules(Store& s, const DocPath& w, const QString& business, const QString& caller)
        : store(s), where(w), businessId(business), uid(caller), m(membershipOf(s, w, business, caller))
    {
        if (m.member && !m.manager)
            held = roleKeys(store, where, businessId, m.role);
    }

    bool holds(const QString& key) const { return m.manager || held.contains(key); }
    bool holdsAll(const QSet<QString>& keys) const
    {
        if (m.manager)
            return true;
        for (const QString& key : keys) {
            if (!held.contains(key))
                return false;
        }
        return true;
    }
    // The stored role of an employee of the business, or empty when there is none.
    QString employeeRole(const QString& employeeUid, bool* exists) const
    {
        const QJsonObject fields = storedFields(
            store, where, QStringLiteral("businesses/%1/employees/%2").arg(businessId, employeeUid));
        *exists = !fields.isEmpty();
        return textField(fields, QStringLiteral("role_id"));
    }
    // May the caller change the account of `employeeUid`, giving it `newRole` (empty: no role
    // is written)?
    bool mayChangeEmployee(const QString& employeeUid, const QString& newRole, bool requireExisting) const
    {
        if (!m.member || !holds(QStringLiteral("users.manage")))
            return false;
        if (m.isOwner)
            return true;
        bool exists = false;
        const QString current = employeeRole(employeeUid, &exists);
        if (requireExisting && !exists)
            return false;
        if (employeeUid == uid || current.trimmed().compare(QLatin1String("owner"), Qt::CaseInsensitive) == 0)
            return false;
        // An admin may make others admin (no more than they are), but not change an admin.
        if (m.manager)
            return current.trimmed().compare(QLatin1String("admin"), Qt::CaseInsensitive) != 0
                   && newRole.trimmed().compare(QLatin1String("owner"), Qt::CaseInsensitive) != 0;
        if (isGlobalRole(current) || isGlobalRole(newRole))
            return false;
        if (newRole.isEmpty())
            return true;
        const QSet<QString> granted = roleKeys(store, where, businessId, newRole);
        // A role with no document of its own cannot be checked, so only the owner and admins give it.
        if (granted.isEmpty())
            return false;
        return holdsAll(granted);
    }
};

Reply employeeWrite(Store& store, const Request& r, const DocPath& where, const QString& uid)
{
    const PeopleRules rules(store, where, where.segments.at(1), uid);
    const QString newRole = r.method == QLatin1String("DELETE")
                                ? QString()
                                : textField(r.json.value(QStringLiteral("fields")).toObject(), QStringLiteral("role_id"));
    return rules.mayChangeEmployee(where.segments.at(3), newRole, false) ? kAllowed : denied();
}

Reply roleWrite(Store& store, const Request& r, const DocPath& where, const QString& uid)
{
    const PeopleRules rules(store, where, where.segments.at(1), uid);
    if (!rules.m.member || !rules.holds(QStringLiteral("roles.manage")))
        return denied();
    if (rules.m.manager)
        return kAllowed;
    if (isGlobalRole(where.segments.at(3)))
        return denied();
    if (r.method == QLatin1String("DELETE"))
        return kAllowed;
    return rules.holdsAll(grantedKeys(r.json.value(QStringLiteral("fields")).toObject())) ? kAllowed : denied();
}

// What the member may do beyond belonging, as the program grants it: the role document of
// the business when it has one, else the built-in role's rights.
Rights memberRights(Store& store, const DocPath& where, const QString& businessId, const Membership& m)
{
    if (m.manager)
        return Rights::forRole(QStringLiteral("owner"), {}, false);
    const QString id = m.role.trimmed().toLower();
    const QString collection =
        id.startsWith(QLatin1String("br_")) ? QStringLiteral("branch_roles") : QStringLiteral("roles");
    const QJsonObject fields =
        storedFields(store, where, QStringLiteral("businesses/%1/%2/%3").arg(businessId, collection, id));
    return Rights::forRole(id, grantedKeys(fields), !fields.isEmpty());
}

// A typed Firestore value as plain JSON, so that a value written back in another type
// member (an integer sent as a double, say) still compares equal.
QJsonValue plainValue(const QJsonValue& typed)
{
    const QJsonObject o = typed.toObject();
    if (o.contains(QStringLiteral("integerValue")))
        return o.value(QStringLiteral("integerValue")).toVariant().toDouble();
    if (o.contains(QStringLiteral("doubleValue")))
        return o.value(QStringLiteral("doubleValue")).toDouble();
    if (o.contains(QStringLiteral("mapValue"))) {
        QJsonObject plain;
        const QJsonObject fields = o.value(QStringLiteral("mapValue")).toObject().value(QStringLiteral("fields")).toObject();
        for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
            plain.insert(it.key(), plainValue(it.value()));
        return plain;
    }
    if (o.contains(QStringLiteral("arrayValue"))) {
        QJsonArray plain;
        for (const QJsonValue& v : o.value(QStringLiteral("arrayValue")).toObject().value(QStringLiteral("values")).toArray())
            plain.append(plainValue(v));
        return plain;
    }
    return o.isEmpty() ? QJsonValue() : o.constBegin().value();
}

// The business document's own fields (its name, owner, contact, mode) are the owner's: a
// manager with the settings right writes its settings back and nothing else.
bool onlySettingsChange(const QJsonObject& stored, const QJsonObject& written)
{
    static const QStringList free{QStringLiteral("settings"), QStringLiteral("updated_at"), QStringLiteral("updatedAt")};
    QStringList keys = stored.keys() + written.keys();
    keys.removeDuplicates();
    for (const QString& key : std::as_const(keys)) {
        if (!free.contains(key) && plainValue(stored.value(key)) != plainValue(written.value(key)))
            return false;
    }
    return true;
}

// A document's typed fields as plain JSON values.
QJsonObject plainFields(const QJsonObject& fields)
{
    QJsonObject plain;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        plain.insert(it.key(), plainValue(it.value()));
    return plain;
}

// The records of a business ("businesses/<id>/<type>/..."), by the same rules as the
// business API's sync: salary records are read only with the salary right, and every write
// needs the right of its record type, a create the create right, an edit of a document the
// store holds the edit right, a deletion the delete right (see Rights::refusalFor).
Reply recordAccess(Store& store, Request& r, const DocPath& where, const Rights& rights, bool write)
{
    const QStringList& seg = where.segments;
    const QString collection = seg.at(2);
    if (!write)
        return rights.mayRead(collection) ? kAllowed : denied();
    RecordWrite change;
    change.recordType = collection;
    change.recordId = seg.value(3);
    const QJsonObject storedTyped =
        seg.size() >= 4 ? storedFields(store, where, seg.mid(0, 4).join(QLatin1Char('/'))) : QJsonObject();
    const QJsonObject writtenTyped = r.json.value(QStringLiteral("fields")).toObject();
    change.exists = !storedTyped.isEmpty();
    change.stored = plainFields(storedTyped);
    if (seg.size() > 4) {
        // Below a record: a change of that record.
        change.exists = true;
        change.written = change.stored;
        change.written.insert(QStringLiteral("__below"), where.path());
    } else {
        change.deleting = r.method == QLatin1String("DELETE");
        change.written = change.deleting ? QJsonObject() : plainFields(writtenTyped);
    }
    if (!rights.refusalFor(change).isEmpty())
        return denied();
    if (seg.size() == 4 && r.method == QLatin1String("PATCH")) {
        // Pay left out by a member who reads it stripped stays as stored, and so does a figure
        // only another right may set (an account's balance).
        const QJsonObject kept = rights.keptRecord(change);
        if (kept != change.written) {
            QJsonObject fields = writtenTyped;
            for (auto it = kept.constBegin(); it != kept.constEnd(); ++it) {
                const bool keptAsStored = !fields.contains(it.key()) || it.value() != change.written.value(it.key());
                if (keptAsStored && storedTyped.contains(it.key()))
                    fields.insert(it.key(), storedTyped.value(it.key()));
            }
            for (auto it = change.written.constBegin(); it != change.written.constEnd(); ++it) {
                if (!kept.contains(it.key()))
                    fields.remove(it.key());
            }
            r.json.insert(QStringLiteral("fields"), fields);
        }
    }
    return kAllowed;
}

// The rules of the "businesses" tree: a business is created by the account it names as its
// owner (an id not yet taken reads as missing), and from then on only its members reach it
// or anything below it; its owner never changes through a write, only the owner deletes it,
// and only the owner and admins write the employee documents that make people members.
Reply businessAccess(Store& store, Request& r, const DocPath& where, const QString& uid, bool write)
{
    const QStringList& seg = where.segments;
    if (seg.size() == 1) {
        // Listing every business is nobody's right; adding one under a chosen id is a create.
        if (r.method != QLatin1String("POST"))
            return denied();
        return textField(r.json.value(QStringLiteral("fields")).toObject(), QStringLiteral("owner_uid")) == uid
                   ? kAllowed
                   : denied();
    }
    const Membership m = membershipOf(store, where, seg.at(1), uid);
    // Whether an id is still free may be asked before creating a business under it; the
    // answer tells no more than the create itself would.
    if (seg.size() == 2 && r.method == QLatin1String("GET") && !m.businessExists)
        return kAllowed;
    if (seg.size() == 2 && r.method == QLatin1String("PATCH")) {
        const QJsonObject written = r.json.value(QStringLiteral("fields")).toObject();
        const QString newOwner = textField(written, QStringLiteral("owner_uid"));
        if (!m.businessExists)
            return newOwner == uid ? kAllowed : denied();
        if (!m.member || m.owner.isEmpty() || newOwner != m.owner)
            return denied();
        if (m.isOwner)
            return kAllowed;
        return memberRights(store, where, seg.at(1), m).holds(QStringLiteral("business.settings"))
                       && onlySettingsChange(storedFields(store, where, where.path()), written)
                   ? kAllowed
                   : denied();
    }
    if (seg.size() == 2 && r.method == QLatin1String("DELETE"))
        return !m.owner.isEmpty() && m.owner == uid ? kAllowed : denied();
    if (!m.member)
        return denied();
    if (write && seg.size() >= 3 && seg.at(2) == QLatin1String("employees")) {
        if (seg.size() != 4)
            return denied();
        return employeeWrite(store, r, where, uid);
    }
    if (write && seg.size() >= 3
        && (seg.at(2) == QLatin1String("roles") || seg.at(2) == QLatin1String("branch_roles"))) {
        if (seg.size() != 4)
            return m.manager ? kAllowed : denied();
        return roleWrite(store, r, where, uid);
    }
    if (seg.size() >= 3)
        return recordAccess(store, r, where, memberRights(store, where, seg.at(1), m), write);
    return kAllowed;
}

// The sign-in records of an employee ("users/<uid>", "usernames/<name>") are written by
// whoever adds the employee: allowed when the record names a business in which the caller
// may change that employee's account, the employee already belongs to it, and the record
// claims no other role than the employee document holds.
bool writesForEmployee(Store& store, const DocPath& where, const QString& caller, const QJsonObject& fields,
                       const QString& employeeUid, const QString& roleField)
{
    const QString businessId = textField(fields, QStringLiteral("business_id"));
    if (businessId.isEmpty() || employeeUid.isEmpty() || employeeUid == caller)
        return false;
    const PeopleRules rules(store, where, businessId, caller);
    bool exists = false;
    const QString current = rules.employeeRole(employeeUid, &exists);
    if (!exists)
        return false;
    if (!roleField.isEmpty() && textField(fields, roleField) != current)
        return false;
    return rules.mayChangeEmployee(employeeUid, current, true);
}

Reply userWrite(Store& store, const Request& r, const DocPath& where, const QString& uid)
{
    const QString target = where.segments.value(1);
    if (target == uid)
        return kAllowed;
    if (where.segments.size() != 2 || r.method == QLatin1String("DELETE"))
        return denied();
    const QJsonObject fields = r.json.value(QStringLiteral("fields")).toObject();
    // A profile already kept for another business is not taken over.
    const QJsonObject current = storedFields(store, where, where.path());
    if (!current.isEmpty()
        && textField(current, QStringLiteral("business_id")) != textField(fields, QStringLiteral("business_id")))
        return denied();
    return writesForEmployee(store, where, uid, fields, target, QStringLiteral("role")) ? kAllowed : denied();
}

// The rules of the "usernames" map, which the sign-in by username trusts to find the
// account behind a name: anyone may read it, but a name is claimed only by the account it
// points at, and only that account re-points or releases it, so nobody takes over another
// person's name. Nothing lives below a name.
Reply usernameAccess(Store& store, const Request& r, const DocPath& where, const QString& uid)
{
    const QStringList& seg = where.segments;
    const QString claimed = textField(r.json.value(QStringLiteral("fields")).toObject(), QStringLiteral("uid"));
    if (seg.size() == 1)
        return r.method == QLatin1String("POST") && claimed == uid ? kAllowed : denied();
    if (seg.size() != 2)
        return denied();
    const QJsonObject current = loadDocument(store, where, where.path());
    if (!current.isEmpty()
        && textField(current.value(QStringLiteral("fields")).toObject(), QStringLiteral("uid")) != uid)
        return denied();
    if (r.method == QLatin1String("DELETE"))
        return kAllowed;
    if (claimed == uid)
        return kAllowed;
    // Claimed for a new employee by whoever adds them; an existing name stays with its account.
    const QString stored = textField(current.value(QStringLiteral("fields")).toObject(), QStringLiteral("uid"));
    if (!current.isEmpty() && stored != claimed)
        return denied();
    return writesForEmployee(store, where, uid, r.json.value(QStringLiteral("fields")).toObject(), claimed, QString())
               ? kAllowed
               : denied();
}

// An empty Reply status 0 means "allowed". Outside the caller's own business, profile and
// name, the store is read-only to clients: the release record ("app_updates") and any
// other shared collection are written by their publisher, never through a user's token.
Reply checkAccess(Store& store, const IdTokens& tokens, Request& r, const DocPath& where, bool write)
{
    const QString root = where.segments.value(0);
    const bool guarded = root == QLatin1String("businesses") || root == QLatin1String("users");
    // The names map is there for signing in by name; nobody lists it.
    if (root == QLatin1String("usernames") && !write && where.segments.size() == 1)
        return denied();
    if (!guarded && !write)
        return kAllowed;
    QString problem;
    const QString uid = tokens.verify(r.bearer, where.project, &problem);
    if (uid.isEmpty())
        return firestoreError(401, QStringLiteral("UNAUTHENTICATED"), problem);
    if (root == QLatin1String("users"))
        return write ? userWrite(store, r, where, uid) : (where.segments.value(1) == uid ? kAllowed : denied());
    if (root == QLatin1String("businesses"))
        return businessAccess(store, r, where, uid, write);
    if (root == QLatin1String("usernames"))
        return usernameAccess(store, r, where, uid);
    return denied();
}

// Sign-in by name needs the e-mail behind a name and nothing else: a caller without a valid
// token is not told which account holds the name.
QJsonObject forUnsignedCaller(const QJsonObject& usernameDocument)
{
    QJsonObject doc = usernameDocument;
    const QJsonObject fields = doc.value(QStringLiteral("fields")).toObject();
    QJsonObject kept;
    if (fields.contains(QStringLiteral("email")))
        kept.insert(QStringLiteral("email"), fields.value(QStringLiteral("email")));
    doc.insert(QStringLiteral("fields"), kept);
    return doc;
}

QString encodeToken(qint64 offset, int page)
{
    const QByteArray raw = QJsonDocument(QJsonObject{{QStringLiteral("o"), offset},
                                                     {QStringLiteral("p"), page}})
                               .toJson(QJsonDocument::Compact);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool decodeToken(const QString& token, qint64* offset, int* page)
{
    const QJsonObject o = QJsonDocument::fromJson(
        QByteArray::fromBase64(token.toLatin1(), QByteArray::Base64UrlEncoding)).object();
    if (!o.value(QStringLiteral("o")).isDouble() || !o.value(QStringLiteral("p")).isDouble())
        return false;
    *offset = qint64(o.value(QStringLiteral("o")).toDouble());
    *page = o.value(QStringLiteral("p")).toInt();
    return *offset >= 0 && *page >= 2;
}

// The fields a caller reads of a business's records: employees and technicians without
// their pay for a member who lacks the salary right; every other record as stored.
std::function<QJsonObject(const QJsonObject&)> readerFields(Store& store, const IdTokens& tokens, const Request& r,
                                                            const DocPath& where)
{
    const QStringList& seg = where.segments;
    const auto asStored = [](const QJsonObject& fields) { return fields; };
    if (seg.value(0) != QLatin1String("businesses") || seg.size() < 3
        || Rights::readRule(seg.at(2)) != RecordRead::WithoutPay)
        return asStored;
    QString problem;
    const QString uid = tokens.verify(r.bearer, where.project, &problem);
    const Rights rights = memberRights(store, where, seg.at(1), membershipOf(store, where, seg.at(1), uid));
    const QString collection = seg.at(2);
    return [rights, collection](const QJsonObject& fields) { return rights.forReader(collection, fields); };
}

QJsonObject withReaderFields(QJsonObject doc, const std::function<QJsonObject(const QJsonObject&)>& fieldsFor)
{
    if (doc.contains(QStringLiteral("fields")))
        doc.insert(QStringLiteral("fields"), fieldsFor(doc.value(QStringLiteral("fields")).toObject()));
    return doc;
}

Reply listCollection(Server& server, Request& r, const DocPath& where,
                     const std::function<QJsonObject(const QJsonObject&)>& fieldsFor)
{
    bool ok = true;
    const qint64 pageSize = queryInt(r, QStringLiteral("pageSize"), kDefaultPageSize, &ok);
    if (!ok || pageSize < 0)
        return firestoreError(400, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Invalid page size."));
    const qint64 size = pageSize == 0 ? kDefaultPageSize : pageSize;
    qint64 offset = 0;
    int page = 1;
    const QString token = r.query.queryItemValue(QStringLiteral("pageToken"), QUrl::FullyDecoded);
    if (!token.isEmpty() && !decodeToken(token, &offset, &page))
        return firestoreError(400, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Invalid page token."));

    const QJsonObject fault = server.faults().take(
        {QStringLiteral("firestore.page")}, r.method, r.rawPath,
        [page](const QJsonObject& rule) { return rule.value(QStringLiteral("page")).toInt() == page; });
    if (!fault.isEmpty() && fault.contains(QStringLiteral("status"))) {
        const int status = fault.value(QStringLiteral("status")).toInt();
        return firestoreError(status, QStringLiteral("INTERNAL"),
                              QStringLiteral("Injected failure on page %1.").arg(page));
    }

    QSqlQuery q = server.store().run(
        QStringLiteral("SELECT path, fields, create_time, update_time FROM firestore_documents"
                       " WHERE project = ? AND database_id = ? AND parent = ?"
                       " ORDER BY doc_id LIMIT ? OFFSET ?"),
        {where.project, where.database, where.path(), size + 1, offset});
    if (!q.isActive())
        return firestoreError(500, QStringLiteral("INTERNAL"), server.store().lastError());
    QJsonArray documents;
    bool more = false;
    while (q.next()) {
        if (documents.size() == size) {
            more = true;
            break;
        }
        documents.append(documentJson(where, q.value(0).toString(), fieldsFor(parseObject(q.value(1).toString())),
                                      q.value(2).toString(), q.value(3).toString()));
    }
    QJsonObject reply;
    if (!documents.isEmpty())
        reply.insert(QStringLiteral("documents"), documents);
    if (!fault.isEmpty() && fault.value(QStringLiteral("repeat_token")).toBool() && !token.isEmpty())
        reply.insert(QStringLiteral("nextPageToken"), token); // a service stuck on one page
    else if (more)
        reply.insert(QStringLiteral("nextPageToken"), encodeToken(offset + size, page + 1));
    return Reply::json(reply);
}

// A structured query ("<parent document>:runQuery") over one collection below the parent, as
// far as the program asks it: one field filter on a text field (>=, >, ==), ordered by that
// field (then by name), a start after a (value, name) pair, and a limit. The field is read
// through an index of its own, made when first asked for, as the service indexes every field.
Reply runQuery(Server& server, const IdTokens& tokens, Request& r, DocPath parent)
{
    const QJsonObject query = r.json.value(QStringLiteral("structuredQuery")).toObject();
    const QJsonArray from = query.value(QStringLiteral("from")).toArray();
    const QString collectionId = from.at(0).toObject().value(QStringLiteral("collectionId")).toString();
    const QJsonObject filter = query.value(QStringLiteral("where")).toObject().value(QStringLiteral("fieldFilter")).toObject();
    const QString field = filter.value(QStringLiteral("field")).toObject().value(QStringLiteral("fieldPath")).toString();
    const QString op = filter.value(QStringLiteral("op")).toString();
    const QJsonObject value = filter.value(QStringLiteral("value")).toObject();
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
    static const QHash<QString, QString> operators{{QStringLiteral("GREATER_THAN_OR_EQUAL"), QStringLiteral(">=")},
                                                   {QStringLiteral("GREATER_THAN"), QStringLiteral(">")},
                                                   {QStringLiteral("EQUAL"), QStringLiteral("=")}};
    if (from.size() != 1 || collectionId.isEmpty() || collectionId.contains(QLatin1Char('/'))
        || !plainName.match(field).hasMatch() || !operators.contains(op) || !value.contains(QStringLiteral("stringValue")))
        return firestoreError(400, QStringLiteral("INVALID_ARGUMENT"),
                              QStringLiteral("This query is not supported by the stand-in."));
    DocPath collection = parent;
    collection.segments << collectionId;
    const Reply refused = checkAccess(server.store(), tokens, r, collection, false);
    if (refused.status != 0)
        return refused;
    const auto fieldsFor = readerFields(server.store(), tokens, r, collection);

    Store& store = server.store();
    const QString extract = QStringLiteral("json_extract(fields, '$.%1.stringValue')").arg(field);
    QString error;
    if (!store.ensureSchema({QStringLiteral("CREATE INDEX IF NOT EXISTS firestore_documents_by_%1 ON firestore_documents"
                                            " (project, database_id, parent, %2, path)")
                                 .arg(field, extract)},
                            &error))
        return firestoreError(500, QStringLiteral("INTERNAL"), error);
    QString sql = QStringLiteral("SELECT path, fields, create_time, update_time, %1 FROM firestore_documents"
                                 " WHERE project = ? AND database_id = ? AND parent = ? AND %1 %2 ?")
                      .arg(extract, operators.value(op));
    QVariantList binds{collection.project, collection.database, collection.path(),
                       value.value(QStringLiteral("stringValue")).toString()};
    const QJsonObject startAt = query.value(QStringLiteral("startAt")).toObject();
    const QJsonArray cursor = startAt.value(QStringLiteral("values")).toArray();
    if (cursor.size() == 2) {
        // After (before: false) or at (before: true) the given value and document name.
        const QString name = cursor.at(1).toObject().value(QStringLiteral("referenceValue")).toString();
        const QString prefix = collection.name(QString());
        sql += QStringLiteral(" AND (%1 > ? OR (%1 = ? AND path %2 ?))")
                   .arg(extract, startAt.value(QStringLiteral("before")).toBool() ? QStringLiteral(">=")
                                                                                  : QStringLiteral(">"));
        const QString after = cursor.at(0).toObject().value(QStringLiteral("stringValue")).toString();
        binds << after << after << (name.startsWith(prefix) ? name.mid(prefix.size()) : name);
    }
    sql += QStringLiteral(" ORDER BY %1, path").arg(extract);
    const int limit = query.value(QStringLiteral("limit")).toInt(0);
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        binds << limit;
    }
    QSqlQuery q = store.run(sql, binds);
    if (!q.isActive())
        return firestoreError(500, QStringLiteral("INTERNAL"), store.lastError());
    QJsonArray answer;
    const QString readTime = nowText();
    while (q.next()) {
        answer.append(QJsonObject{{QStringLiteral("document"),
                                   documentJson(collection, q.value(0).toString(), fieldsFor(parseObject(q.value(1).toString())),
                                                q.value(2).toString(), q.value(3).toString())},
                                  {QStringLiteral("readTime"), readTime}});
    }
    if (answer.isEmpty())
        answer.append(QJsonObject{{QStringLiteral("readTime"), readTime}});
    return Reply{200, QJsonDocument(answer).toJson(QJsonDocument::Compact), QByteArrayLiteral("application/json"), {}};
}

// The body's "fields", checked value by value; false with a reply when it is malformed.
bool bodyFields(const Request& r, QJsonObject* fields, Reply* refusal)
{
    if (!r.bodyIsObject) {
        *refusal = firestoreError(400, QStringLiteral("INVALID_ARGUMENT"),
                                  QStringLiteral("The request body must be a document."));
        return false;
    }
    const QJsonValue value = r.json.value(QStringLiteral("fields"));
    if (!value.isUndefined() && !value.isObject()) {
        *refusal = firestoreError(400, QStringLiteral("INVALID_ARGUMENT"),
                                  QStringLiteral("Invalid value at 'document.fields'."));
        return false;
    }
    *fields = value.toObject();
    if (recordTooLarge(*fields)) {
        *refusal = firestoreError(400, QStringLiteral("INVALID_ARGUMENT"),
                                  QStringLiteral("Document exceeds the maximum size of %1 bytes.").arg(kMaxRecordBytes));
        return false;
    }
    const QString problem = FirestoreValues::fieldsProblem(*fields, QStringLiteral("document.fields"));
    if (!problem.isEmpty()) {
        *refusal = firestoreError(400, QStringLiteral("INVALID_ARGUMENT"), problem);
        return false;
    }
    return true;
}

Reply handle(Server& server, const IdTokens& tokens, Request& r, int depth)
{
    DocPath where{r.param(QStringLiteral("project")), r.param(QStringLiteral("database")), {}};
    for (int i = 1; i <= depth; ++i) {
        const QString segment = r.param(QStringLiteral("s%1").arg(i));
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")
            || segment.contains(QLatin1Char('/')))
            return firestoreError(400, QStringLiteral("INVALID_ARGUMENT"),
                                  QStringLiteral("Invalid resource path segment."));
        where.segments << segment;
    }
    if (r.method == QLatin1String("POST") && !where.segments.isEmpty()
        && where.segments.last().endsWith(QLatin1String(":runQuery"))) {
        where.segments.last().chop(int(qstrlen(":runQuery")));
        if (where.segments.last().isEmpty() || !where.isDocument())
            return firestoreError(400, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Invalid query parent."));
        return runQuery(server, tokens, r, where);
    }
    const bool write = r.method != QLatin1String("GET");
    const Reply refused = checkAccess(server.store(), tokens, r, where, write);
    if (refused.status != 0)
        return refused;

    Store& store = server.store();
    if (!where.isDocument()) {
        if (r.method == QLatin1String("GET"))
            return listCollection(server, r, where, readerFields(store, tokens, r, where));
        if (r.method == QLatin1String("POST")) {
            QJsonObject fields;
            Reply refusal;
            if (!bodyFields(r, &fields, &refusal))
                return refusal;
            QJsonObject stored;
            if (!saveDocument(store, where, where.path(), newDocumentId(), fields, &stored))
                return firestoreError(500, QStringLiteral("INTERNAL"), store.lastError());
            return Reply::json(stored);
        }
        return firestoreError(400, QStringLiteral("INVALID_ARGUMENT"),
                              QStringLiteral("The path names a collection, not a document."));
    }

    if (r.method == QLatin1String("GET")) {
        const QJsonObject doc = loadDocument(store, where, where.path());
        if (doc.isEmpty())
            return firestoreError(404, QStringLiteral("NOT_FOUND"),
                                  QStringLiteral("Document \"%1\" not found.").arg(where.name(where.path())));
        QString problem;
        if (where.segments.value(0) == QLatin1String("usernames")
            && tokens.verify(r.bearer, where.project, &problem).isEmpty())
            return Reply::json(forUnsignedCaller(doc));
        return Reply::json(withReaderFields(doc, readerFields(store, tokens, r, where)));
    }
    if (r.method == QLatin1String("PATCH")) {
        QJsonObject fields;
        Reply refusal;
        if (!bodyFields(r, &fields, &refusal))
            return refusal;
        QJsonObject stored; // no field mask: every field is replaced
        if (!saveDocument(store, where, where.parent(), where.documentId(), fields, &stored))
            return firestoreError(500, QStringLiteral("INTERNAL"), store.lastError());
        return Reply::json(stored);
    }
    if (r.method == QLatin1String("DELETE")) {
        QSqlQuery q = store.run(QStringLiteral("DELETE FROM firestore_documents"
                                               " WHERE project = ? AND database_id = ? AND path = ?"),
                                {where.project, where.database, where.path()});
        if (!q.isActive())
            return firestoreError(500, QStringLiteral("INTERNAL"), store.lastError());
        return Reply::json({});
    }
    return firestoreError(400, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Unsupported method."));
}

// A commit ("documents:commit"): a list of whole-document writes ({"update": {"name",
// "fields"}}) under one project and database, each checked as its PATCH would be, then
// written all together or not at all.
Reply commitWrites(Server& server, const IdTokens& tokens, Request& r)
{
    const QString project = r.param(QStringLiteral("project"));
    const QString database = r.param(QStringLiteral("database"));
    const QJsonValue list = r.json.value(QStringLiteral("writes"));
    if (!r.bodyIsObject || !list.isArray())
        return firestoreError(400, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("A commit needs its writes."));
    const QString prefix = QStringLiteral("projects/%1/databases/%2/documents/").arg(project, database);
    struct Write
    {
        DocPath where;
        QJsonObject fields;
    };
    QList<Write> writes;
    Store& store = server.store();
    for (const QJsonValue& entry : list.toArray()) {
        const QJsonObject update = entry.toObject().value(QStringLiteral("update")).toObject();
        const QString name = update.value(QStringLiteral("name")).toString();
        if (update.isEmpty() || !name.startsWith(prefix))
            return firestoreError(400, QStringLiteral("INVALID_ARGUMENT"),
                                  QStringLiteral("Only whole-document updates of this database can be committed."));
        Write write{{project, database, name.mid(prefix.size()).split(QLatin1Char('/'))}, {}};
        for (const QString& segment : std::as_const(write.where.segments)) {
            if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
                return firestoreError(400, QStringLiteral("INVALID_ARGUMENT"),
                                      QStringLiteral("Invalid resource path segment."));
        }
        if (!write.where.isDocument() || write.where.segments.size() > kMaxDepth)
            return firestoreError(400, QStringLiteral("INVALID_ARGUMENT"),
                                  QStringLiteral("The path names a collection, not a document."));
        // The same checks as a PATCH of the document with these fields.
        Request one = r;
        one.method = QStringLiteral("PATCH");
        one.json = QJsonObject{{QStringLiteral("fields"), update.value(QStringLiteral("fields"))}};
        one.bodyIsObject = true;
        const Reply refused = checkAccess(store, tokens, one, write.where, true);
        if (refused.status != 0)
            return refused;
        Reply refusal;
        if (!bodyFields(one, &write.fields, &refusal))
            return refusal;
        writes << write;
    }
    StoreTransaction tx(store);
    QJsonArray results;
    for (const Write& write : std::as_const(writes)) {
        QJsonObject stored;
        if (!saveDocument(store, write.where, write.where.parent(), write.where.documentId(), write.fields, &stored))
            return firestoreError(500, QStringLiteral("INTERNAL"), store.lastError());
        results.append(QJsonObject{{QStringLiteral("updateTime"), stored.value(QStringLiteral("updateTime"))}});
    }
    if (!tx.commit())
        return firestoreError(500, QStringLiteral("INTERNAL"), store.lastError());
    return Reply::json({{QStringLiteral("writeResults"), results}, {QStringLiteral("commitTime"), nowText()}});
}

DocPath controlPath(const QJsonObject& c)
{
    DocPath where{c.value(QStringLiteral("project")).toString(),
                  c.value(QStringLiteral("database")).toString(QStringLiteral("(default)")),
                  c.value(QStringLiteral("path")).toString().split(QLatin1Char('/'), Qt::SkipEmptyParts)};
    return where;
}

void registerFirestoreRoutes(Server& server)
{
    QString error;
    if (!server.store().ensureSchema(
            {QStringLiteral("CREATE TABLE IF NOT EXISTS firestore_documents ("
                            " project TEXT NOT NULL, database_id TEXT NOT NULL, path TEXT NOT NULL,"
                            " parent TEXT NOT NULL, doc_id TEXT NOT NULL, fields TEXT NOT NULL,"
                            " create_time TEXT NOT NULL, update_time TEXT NOT NULL,"
                            " PRIMARY KEY (project, database_id, path))"),
             QStringLiteral("CREATE INDEX IF NOT EXISTS firestore_documents_parent"
                            " ON firestore_documents (project, database_id, parent, doc_id)")},
            &error)) {
        server.fail(error);
        return;
    }

    const IdTokens* tokens = &IdTokens::shared();
    server.addRoute(QStringLiteral("POST"), QStringLiteral("/v1/projects/{project}/databases/{database}/documents:commit"),
                    Access::Public, [&server, tokens](Request& r) { return commitWrites(server, *tokens, r); });
    QString pattern = QStringLiteral("/v1/projects/{project}/databases/{database}/documents");
    for (int depth = 1; depth <= kMaxDepth; ++depth) {
        pattern += QStringLiteral("/{s%1}").arg(depth);
        for (const QString& method : {QStringLiteral("GET"), QStringLiteral("POST"),
                                      QStringLiteral("PATCH"), QStringLiteral("DELETE")}) {
            server.addRoute(method, pattern, Access::Public, [&server, tokens, depth](Request& r) {
                return handle(server, *tokens, r, depth);
            });
        }
    }

    server.addControl(QStringLiteral("firestore.put"), [&server](const QJsonObject& c) {
        const DocPath where = controlPath(c);
        const QJsonObject fields = c.value(QStringLiteral("fields")).toObject();
        const QString problem = FirestoreValues::fieldsProblem(fields, QStringLiteral("fields"));
        if (!where.isDocument() || !problem.isEmpty())
            return QJsonObject{{QStringLiteral("ok"), false},
                               {QStringLiteral("error"), problem.isEmpty() ? QStringLiteral("not a document path") : problem}};
        QJsonObject stored;
        if (!saveDocument(server.store(), where, where.parent(), where.documentId(), fields, &stored))
            return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), server.store().lastError()}};
        return QJsonObject{{QStringLiteral("document"), stored}};
    });
    server.addControl(QStringLiteral("firestore.get"), [&server](const QJsonObject& c) {
        const DocPath where = controlPath(c);
        return QJsonObject{{QStringLiteral("document"), loadDocument(server.store(), where, where.path())}};
    });
    server.addControl(QStringLiteral("firestore.token"), [tokens](const QJsonObject& c) {
        const QString uid = c.value(QStringLiteral("uid")).toString();
        if (uid.isEmpty())
            return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("uid is required")}};
        const qint64 lifetime = qint64(c.value(QStringLiteral("expires_in")).toDouble(3600));
        QJsonObject extra;
        if (c.contains(QStringLiteral("email")))
            extra.insert(QStringLiteral("email"), c.value(QStringLiteral("email")));
        return QJsonObject{{QStringLiteral("token"),
                            tokens->issue(c.value(QStringLiteral("project")).toString(), uid, lifetime, extra)}};
    });
    // "app_updates.publish" {project, version, url, size, sha256, notes?, min_version?, file_type?,
    // mandatory?}: the release record signed with the key the server was started with
    // (--release-key), as the publisher's tool makes it, written to app_updates/latest.
    server.addControl(QStringLiteral("app_updates.publish"), [&server](const QJsonObject& c) {
        QFile keyFile(server.option(QStringLiteral("release-key")));
        const auto seed = QByteArray::fromBase64Encoding(
            keyFile.open(QIODevice::ReadOnly) ? keyFile.readAll().trimmed() : QByteArray(),
            QByteArray::AbortOnBase64DecodingErrors);
        if (!seed || seed.decoded.size() != 32)
            return QJsonObject{{QStringLiteral("ok"), false},
                               {QStringLiteral("error"), QStringLiteral("no release key (start with --release-key FILE)")}};
        const ReleaseSignature::Facts facts{c.value(QStringLiteral("version")).toString(),
                                            c.value(QStringLiteral("url")).toString(),
                                            qint64(c.value(QStringLiteral("size")).toDouble()),
                                            c.value(QStringLiteral("sha256")).toString()};
        const QJsonObject fields = ReleaseSignature::recordFields(facts, ReleaseSignature::sign(facts, seed.decoded), c);
        DocPath where{c.value(QStringLiteral("project")).toString(), QStringLiteral("(default)"),
                      {QStringLiteral("app_updates"), QStringLiteral("latest")}};
        QJsonObject stored;
        if (!saveDocument(server.store(), where, where.parent(), where.documentId(), fields, &stored))
            return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), server.store().lastError()}};
        return QJsonObject{{QStringLiteral("document"), stored}};
    });
    server.addControl(QStringLiteral("firestore.clear"), [&server](const QJsonObject&) {
        server.store().run(QStringLiteral("DELETE FROM firestore_documents"));
        return QJsonObject{};
    });
}

} // namespace
} // namespace Standin

ORVANE_STANDIN_MODULE(firestore, Standin::registerFirestoreRoutes);
