// The server's branch list merged into `branches`, and the signed-in user's own branch
// assignments kept in step with the server.

#include "core/ids.h"
#include "data/databasemanager.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// A stored text as the merge compares it: NULL and '' are the same empty value.
QString stored(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

// A branch counts as live while deleted_at is NULL or ''; any other text there marks it deleted.
bool isLive(const QVariant& deletedAt)
{
    return stored(deletedAt).isEmpty();
}

// The server's uuid of a branch record in the one form stored locally; empty when the
// record has none or it does not parse (which is logged, since it is the server's fault).
QString serverUuidOf(const QVariantMap& record, const QString& code)
{
    // The key branch_uuid goes first, and uuid is read only when the first is missing or blank. A
    // branch_uuid that does not parse gives an empty result without a second try under uuid.
    QString raw = record.value(QStringLiteral("branch_uuid")).toString().trimmed();
    if (raw.isEmpty())
        raw = record.value(QStringLiteral("uuid")).toString().trimmed();
    if (raw.isEmpty())
        return QString();
    const QString parsed = Ids::parsedUuid(raw);
    if (parsed.isEmpty())
        qWarning() << "syncBranchesFromServer: ignoring a uuid that is not one for branch" << code;
    return parsed;
}

// The row as the merge compares it. The text fields pass through stored(), so a NULL column equals
// an empty value from the server and does not cause an update by itself.
struct LocalBranch
{
    int id = 0;
    QString name;
    QString type;
    QString address;
    QString phone;
    QString status;
    QString prefix;
    QString uuid;
    bool isMain = false;
    // False makes the merge write the row even when every other field agrees, because that update
    // is what clears deleted_at.
    bool live = true;
};

// Returns false, with *out untouched, both when no row matches and when the query fails. Deleted
// rows are deliberately not filtered out: a branch the server still lists is found again under its
// code and revived, not inserted a second time.
bool findLocalBranch(const QSqlDatabase& db, const QString& businessId, const QString& code, LocalBranch* out)
{
    QSqlQuery q(db);
    // A branch made before the business was known (the main branch of a new business file)
    // carries no business id yet: it is this business's branch of that code, not a stranger,
    // so the server's record of it merges into it instead of arriving as a second branch.
    q.prepare(QStringLiteral("SELECT id, name, branch_type, address, phone, status, invoice_prefix, branch_uuid, "
                             "is_main, deleted_at FROM branches WHERE code = ? "
                             "AND COALESCE(business_id,'') IN (?, 'default', '') "
                             "ORDER BY COALESCE(business_id,'') = ? DESC, id LIMIT 1"));
    // Bound in placeholder order: the code, the accepted owner, then the same owner for the sort.
    // The sort comparison gives 1 for a row of this business and 0 for '' or 'default', so the
    // business's own row wins over an unowned one, and the lowest id wins among equals.
    q.addBindValue(code);
    q.addBindValue(businessId);
    q.addBindValue(businessId);
    if (!q.exec() || !q.next())
        return false;
    out->id = q.value(0).toInt();
    out->name = stored(q.value(1));
    out->type = stored(q.value(2));
    out->address = stored(q.value(3));
    out->phone = stored(q.value(4));
    out->status = stored(q.value(5));
    out->prefix = stored(q.value(6));
    out->uuid = stored(q.value(7));
    out->isMain = q.value(8).toInt() == 1;
    out->live = isLive(q.value(9));
    return true;
}

// The count has no filter on business or deleted_at, so a uuid still held by a deleted branch, or
// by one of another business, also blocks the takeover. Both sides are lowercased because a stored
// uuid may differ in case.
bool uuidHeldByAnother(const QSqlDatabase& db, const QString& uuid, int branchId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM branches WHERE lower(branch_uuid) = ? AND id <> ?"));
    q.addBindValue(uuid.toLower());
    q.addBindValue(branchId);
    // A failed look-up must not let a uuid be taken over.
    return !q.exec() || !q.next() || q.value(0).toInt() > 0;
}

// The part of an assignment that can change; the user id is the key of the hashes that hold it.
// The default comparison covers all four fields, so a field added here also takes part in deciding
// whether a row is rewritten.
struct BranchUserRow
{
    QString role;
    int isDefault = 0;
    QString status;
    QString permissions;

    bool operator==(const BranchUserRow&) const = default;
};

} // namespace

// Accepts 2 to 16 characters out of A-Z, 0-9, '_' and '-'. "HQ-1" passes while "A" and "hq-1"
// fail, so a caller has to uppercase the code first, as the sync below does.
bool DatabaseManager::isValidBranchCode(const QString& code)
{
    static const QRegularExpression codeRx(QStringLiteral("^[A-Z0-9_-]{2,16}$"));
    return codeRx.match(code).hasMatch();
}

// Merges one record at a time, each in its own transaction, so a record that is skipped or fails
// does not undo those before it. Local branches the list does not name are left as they are. The
// result is true when at least one record was committed; false means nothing changed, not that
// something failed.
bool DatabaseManager::syncBranchesFromServer(const QString& businessId, const QList<QVariantMap>& serverBranches)
{
    if (businessId.isEmpty() || serverBranches.isEmpty())
        return false;

    bool changed = false;
    for (const QVariantMap& record : serverBranches) {
        // The code is what ties a record to a local row, so it is normalized before the check and
        // the look-up: " br01 " becomes "BR01".
        const QString code = record.value(QStringLiteral("code")).toString().trimmed().toUpper();
        const QString name = record.value(QStringLiteral("name")).toString().trimmed();
        if (code.isEmpty() || name.isEmpty())
            continue;
        if (!isValidBranchCode(code)) {
            qWarning() << "syncBranchesFromServer: skipping a branch whose code is not valid:" << code;
            continue;
        }
        // Only "inactive", in any letter case, gives Inactive. A missing or unknown status becomes
        // Active.
        const QString status =
            record.value(QStringLiteral("status")).toString().compare(QLatin1String("Inactive"), Qt::CaseInsensitive) == 0
            ? QStringLiteral("Inactive")
            : QStringLiteral("Active");
        QString type = record.value(QStringLiteral("branch_type")).toString();
        if (type.isEmpty())
            type = QStringLiteral("Regular");
        const QString address = record.value(QStringLiteral("address")).toString();
        const QString phone = record.value(QStringLiteral("phone")).toString();
        const QString prefix = record.value(QStringLiteral("invoice_prefix")).toString();
        const QString serverUuid = serverUuidOf(record, code);

        // The branch row and the extras state that names its uuid change together.
        TransactionGuard tx(m_db);
        if (!tx.isActive()) {
            qWarning() << "syncBranchesFromServer: cannot start a transaction:" << tx.error();
            // Returns what was achieved so far instead of false, since earlier records of this
            // loop may already be committed.
            return changed;
        }

        LocalBranch local;
        if (!findLocalBranch(m_db, businessId, code, &local)) {
            // is_main is fixed at 0 in this insert: a branch that arrives from the server does not
            // become a main branch by arriving.
            QSqlQuery q(m_db);
            q.prepare(QStringLiteral(
                "INSERT INTO branches (business_id, branch_uuid, name, code, branch_type, address, phone, status, "
                "is_main, invoice_prefix, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,0,?,"
                "datetime('now','localtime'),datetime('now','localtime'))"));
            q.addBindValue(businessId);
            // A record without a usable uuid still gets one, made locally. When a later pass
            // brings the server's uuid, the re-keying further down replaces the local one.
            q.addBindValue(serverUuid.isEmpty() ? Ids::newUuid() : serverUuid);
            q.addBindValue(name);
            q.addBindValue(code);
            q.addBindValue(type);
            q.addBindValue(address);
            q.addBindValue(phone);
            q.addBindValue(status);
            // A new branch without a prefix uses its code as the prefix. For an existing branch an
            // empty prefix means "keep the local one" instead.
            q.addBindValue(prefix.isEmpty() ? code : prefix);
            if (!q.exec()) {
                qWarning() << "syncBranchesFromServer insert failed:" << q.lastError().text();
                continue;
            }
            if (tx.commit())
                changed = true;
            continue;
        }

        // The main branch is whatever the local rules made it: it keeps its type and is
        // never deactivated from here.
        const QString newType = local.isMain ? local.type : type;
        const QString newStatus = local.isMain ? QStringLiteral("Active") : status;
        const QString newPrefix = prefix.isEmpty() ? local.prefix : prefix;
        bool rowChanged = false;
        // The comparison comes first so that updated_at moves only on a real difference and an
        // unchanged list reports no change. A deleted row counts as different, and the update sets
        // deleted_at back to NULL.
        if (local.name != name || local.type != newType || local.address != address || local.phone != phone
            || local.status != newStatus || local.prefix != newPrefix || !local.live) {
            QSqlQuery q(m_db);
            q.prepare(QStringLiteral("UPDATE branches SET name=?, branch_type=?, address=?, phone=?, status=?, "
                                     "invoice_prefix=?, deleted_at=NULL, updated_at=datetime('now','localtime') "
                                     "WHERE id=?"));
            q.addBindValue(name);
            q.addBindValue(newType);
            q.addBindValue(address);
            q.addBindValue(phone);
            q.addBindValue(newStatus);
            q.addBindValue(newPrefix);
            q.addBindValue(local.id);
            rowChanged = q.exec();
        }

        // The local uuid is compared in its parsed form, so a mere difference in spelling is no
        // reason to re-key. One that does not parse stays as raw text, differs from the server's,
        // and is therefore replaced.
        const QString oldKey = Ids::parsedUuid(local.uuid).isEmpty() ? local.uuid : Ids::parsedUuid(local.uuid);
        if (!serverUuid.isEmpty() && !local.uuid.isEmpty() && oldKey != serverUuid
            && !uuidHeldByAnother(m_db, serverUuid, local.id)) {
            QSqlQuery q(m_db);
            q.prepare(QStringLiteral("UPDATE branches SET branch_uuid=? WHERE id=?"));
            q.addBindValue(serverUuid);
            q.addBindValue(local.id);
            if (q.exec()) {
                // The extras adapter makes its table on first use; before that there is
                // nothing to re-key.
                QSqlQuery extras(m_db);
                extras.prepare(QStringLiteral("UPDATE extras_sync_state SET branch_uuid=? WHERE branch_uuid=?"));
                extras.addBindValue(serverUuid);
                // Matched by the text exactly as the branch row held it, not by the parsed form in
                // oldKey.
                extras.addBindValue(local.uuid);
                extras.exec();
                // The branch adapter names assignments "<branch uuid>|<item key>": they move
                // to the new uuid with the branch, or the next pass would take every one of
                // them for deleted and new.
                const QString oldUuid = local.uuid.trimmed();
                QSqlQuery assigned(m_db);
                assigned.prepare(QStringLiteral(
                    "UPDATE OR REPLACE branch_sync_state SET record_key=? || substr(record_key, ?), "
                    "extra=CASE WHEN json_valid(extra) THEN json_set(extra, '$.branch_uuid', ?) ELSE extra END "
                    "WHERE record_type='item_branches' AND substr(record_key, 1, ?)=?"));
                // SQLite's substr counts from 1. With an old uuid of 36 characters,
                // substr(record_key, 37) starts at the '|', so "<old>|item7" becomes
                // "<new>|item7", and the test on the first 37 characters includes the '|' to match
                // the whole uuid. OR REPLACE lets a moved key displace a row that already holds
                // it, and json_valid keeps json_set from raising an error on malformed text.
                assigned.addBindValue(serverUuid);
                assigned.addBindValue(oldUuid.size() + 1);
                assigned.addBindValue(serverUuid);
                assigned.addBindValue(oldUuid.size() + 1);
                assigned.addBindValue(oldUuid + QLatin1Char('|'));
                assigned.exec();
                // Needed when the uuid is the only difference: without it the commit below would
                // not be reached.
                rowChanged = true;
            } else {
                qWarning() << "syncBranchesFromServer: could not adopt server uuid:" << q.lastError().text();
            }
        }
        if (rowChanged && tx.commit())
            changed = true;
    }
    return changed;
}

// Makes the assignments of the given user ids equal to the server's, branch by branch, in one
// transaction. Other users' rows, and branches missing from rowsByBranch, are not touched; a
// branch present with an empty list loses these users' rows. With no business, ids or branches
// there is nothing to do and the call succeeds.
bool DatabaseManager::storeOwnBranchUsers(const QString& businessId, const QStringList& userIds,
                                          const QHash<int, QList<QVariantMap>>& rowsByBranch, bool* changed,
                                          QString* error)
{
    if (changed)
        *changed = false;
    QStringList ids;
    for (const QString& raw : userIds) {
        const QString id = raw.trimmed();
        if (!id.isEmpty() && !ids.contains(id))
            ids << id;
    }
    if (businessId.isEmpty() || ids.isEmpty() || rowsByBranch.isEmpty())
        return true;

    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        qWarning().noquote() << "storeOwnBranchUsers:" << message;
        return false;
    };

    // One mark per id, so three ids give "?,?,?". Only the marks enter the SQL text; the ids
    // themselves are bound.
    QStringList marks;
    for (qsizetype i = 0; i < ids.size(); ++i)
        marks << QStringLiteral("?");
    const QString idList = marks.join(QLatin1Char(','));

    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(tx.error());

    bool anyChange = false;
    for (auto it = rowsByBranch.cbegin(); it != rowsByBranch.cend(); ++it) {
        const int branchId = it.key();
        if (branchId <= 0)
            continue;

        QHash<QString, BranchUserRow> current;
        {
            // The inner block ends this query before the deletes and upserts on the same table
            // begin.
            QSqlQuery q(m_db);
            q.prepare(QStringLiteral("SELECT user_id, role, is_default, status, permissions_json FROM branch_users "
                                     "WHERE business_id = ? AND branch_id = ? AND user_id IN (%1)")
                          .arg(idList));
            q.addBindValue(businessId);
            q.addBindValue(branchId);
            for (const QString& id : std::as_const(ids))
                q.addBindValue(id);
            if (!q.exec())
                return fail(q.lastError().text());
            while (q.next())
                current.insert(q.value(0).toString(),
                               {stored(q.value(1)), q.value(2).toInt(), stored(q.value(3)), stored(q.value(4))});
        }

        QHash<QString, BranchUserRow> wanted;
        for (const QVariantMap& row : it.value()) {
            QString userId;
            // The first key with a non-blank value names the user. Rows of users outside the given
            // ids are dropped just after, so a server list with the whole staff writes nothing
            // about the others.
            for (const char* key : {"user_id", "uid", "id"}) {
                userId = row.value(QLatin1String(key)).toString().trimmed();
                if (!userId.isEmpty())
                    break;
            }
            if (!ids.contains(userId))
                continue;
            QString role = row.value(QStringLiteral("role")).toString();
            // Defaults are filled in before the comparison, so a row stored as Staff and Active
            // equals a server row that leaves both out.
            if (role.isEmpty())
                role = QStringLiteral("Staff");
            QString status = row.value(QStringLiteral("status")).toString();
            if (status.isEmpty())
                status = QStringLiteral("Active");
            const QVariant permissions = row.value(QStringLiteral("permissions_json"));
            // A map is turned into compact JSON. QJsonObject keeps its keys sorted, so equal maps
            // give equal text and do not look like a change.
            const QString permissionsText = permissions.typeId() == QMetaType::QVariantMap
                ? QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(permissions.toMap()))
                                        .toJson(QJsonDocument::Compact))
                : permissions.toString();
            // When the server names a user twice for one branch, the last row wins.
            wanted.insert(userId, {role, row.value(QStringLiteral("is_default")).toBool() ? 1 : 0, status,
                                   permissionsText});
        }

        // What is stored but no longer wanted goes first. If the table holds u1 and u2 and the
        // server lists only u2, u1 is deleted here and u2 goes on to the comparison below.
        for (auto cur = current.cbegin(); cur != current.cend(); ++cur) {
            if (wanted.contains(cur.key()))
                continue;
            QSqlQuery q(m_db);
            q.prepare(QStringLiteral("DELETE FROM branch_users WHERE business_id = ? AND branch_id = ? AND user_id = ?"));
            q.addBindValue(businessId);
            q.addBindValue(branchId);
            q.addBindValue(cur.key());
            if (!q.exec())
                return fail(q.lastError().text());
            anyChange = true;
        }
        for (auto want = wanted.cbegin(); want != wanted.cend(); ++want) {
            if (current.contains(want.key()) && current.value(want.key()) == want.value())
                continue;
            QSqlQuery q(m_db);
            // The conflict clause requires a unique key over exactly business_id, branch_id and
            // user_id; SQLite rejects the statement without one.
            q.prepare(QStringLiteral(
                "INSERT INTO branch_users (business_id, branch_id, user_id, role, is_default, status, "
                "permissions_json, updated_at) VALUES (?,?,?,?,?,?,?,datetime('now','localtime')) "
                "ON CONFLICT(business_id, branch_id, user_id) DO UPDATE SET role=excluded.role, "
                "is_default=excluded.is_default, status=excluded.status, permissions_json=excluded.permissions_json, "
                "updated_at=excluded.updated_at"));
            q.addBindValue(businessId);
            q.addBindValue(branchId);
            q.addBindValue(want.key());
            q.addBindValue(want.value().role);
            q.addBindValue(want.value().isDefault);
            q.addBindValue(want.value().status);
            q.addBindValue(want.value().permissions);
            if (!q.exec())
                return fail(q.lastError().text());
            anyChange = true;
        }
    }
    if (!tx.commit())
        return fail(tx.error());
    // Set after the commit, so a failed call leaves *changed at false.
    if (changed)
        *changed = anyChange;
    return true;
}
