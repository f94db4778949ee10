/*
 * Creates the branch tables, settles which branch is the main one of a business, and reads and
 * writes the current branch id in settings. ensureMainBranch goes from the closest match to weaker
 * ones and inserts a branch only when all of them fail, so asking for the main branch can change
 * the database; mainBranchId calls it with the session's business id. currentBranchId first looks
 * for a value kept by PostingReads, and setCurrentBranchId has the kept reads forgotten before it
 * writes. createBranchTables has to have run before the other methods can find a branch.
 */
#include "data/databasemanager.h"

#include "data/postingreads.h"
#include "data/settings/sessioninfo.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

const QString kDefaultBusiness = QStringLiteral("default");

// The same business id gives the same main-branch uuid on every device, so two devices
// that each create the main branch still agree on its identity.
QString mainBranchUuid(const QString& businessId)
{
    // Namespace and text together determine the uuid. Changing either would give a new main branch
    // another identity than the one other devices already derived for the same business.
    static const QUuid urlNamespace(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));
    return QUuid::createUuidV5(urlNamespace, QStringLiteral("orvane-branch:%1:MAIN").arg(businessId).toUtf8())
        .toString(QUuid::WithoutBraces);
}

// Prepared lookup of one id; 0 for no row or a failed statement (the failure is logged).
int lookupId(const QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        return 0;
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning() << "ensureMainBranch query failed:" << q.lastError().text() << "sql=" << sql;
        return 0;
    }
    // 0 can stand for no row because the AUTOINCREMENT ids of branches start at 1.
    return q.next() ? q.value(0).toInt() : 0;
}

// Like lookupId, but a failure is simply no row.
int quietId(const QSqlDatabase& db, const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

// True means that the statement ran, not that it changed a row; an UPDATE that matches nothing is
// a success as well.
bool execStatement(const QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    return q.exec();
}

} // namespace

// Folds the spellings of "no cloud business" into one id: an empty text, " default " and
// "default_business" all give "default". Without this, one shop could end up with a main branch
// for each spelling.
QString DatabaseManager::currentBizId()
{
    const QString id = SessionInfo::current().businessId.trimmed();
    if (id.isEmpty() || id == QLatin1String("default") || id == QLatin1String("default_business"))
        return kDefaultBusiness;
    return id;
}

// Can be repeated, since each statement does nothing when its table or index exists; a table that
// exists already is not given new columns here. The first failure ends the run with the reason in
// m_lastError.
bool DatabaseManager::createBranchTables()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS branches ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT,"
            "business_id TEXT NOT NULL,"
            "branch_uuid TEXT UNIQUE NOT NULL,"
            "name TEXT NOT NULL,"
            "code TEXT NOT NULL,"
            "branch_type TEXT NOT NULL DEFAULT 'Regular',"
            "address TEXT,"
            "phone TEXT,"
            "email TEXT,"
            "manager_name TEXT,"
            "contact_person TEXT,"
            "opening_date TEXT,"
            "status TEXT NOT NULL DEFAULT 'Active',"
            "invoice_prefix TEXT DEFAULT '',"
            "is_main INTEGER NOT NULL DEFAULT 0,"
            "notes TEXT,"
            "created_at TEXT DEFAULT (datetime('now','localtime')),"
            "updated_at TEXT DEFAULT (datetime('now','localtime')),"
            "deleted_at TEXT)"))) {
        m_lastError = QStringLiteral("Cannot create branches table: %1").arg(q.lastError().text());
        qWarning().noquote() << m_lastError;
        return false;
    }
    // The unique index is per business, so two businesses can each have a branch MAIN. Rows marked
    // by deleted_at stay in the table and keep their code occupied.
    for (const char* sql : {
             "CREATE UNIQUE INDEX IF NOT EXISTS uq_branches_biz_code ON branches(business_id, code)",
             "CREATE INDEX IF NOT EXISTS idx_branches_biz ON branches(business_id)",
             "CREATE INDEX IF NOT EXISTS idx_branches_status ON branches(business_id, status)"}) {
        if (!q.exec(QLatin1String(sql))) {
            m_lastError = QStringLiteral("Cannot index branch tables: %1").arg(q.lastError().text());
            return false;
        }
    }
    // The closing UNIQUE allows one row for a user in a branch of a business, so role, status and
    // permissions there have a single source. The user id is text, while the branch id is the
    // local integer id.
    if (!q.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS branch_users ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT,"
            "business_id TEXT NOT NULL,"
            "branch_id INTEGER NOT NULL,"
            "user_id TEXT NOT NULL,"
            "role TEXT NOT NULL DEFAULT 'Staff',"
            "is_default INTEGER NOT NULL DEFAULT 0,"
            "status TEXT NOT NULL DEFAULT 'Active',"
            "permissions_json TEXT,"
            "created_at TEXT DEFAULT (datetime('now','localtime')),"
            "updated_at TEXT DEFAULT (datetime('now','localtime')),"
            "UNIQUE(business_id, branch_id, user_id))"))) {
        m_lastError = QStringLiteral("Cannot create branch_users table: %1").arg(q.lastError().text());
        qWarning().noquote() << m_lastError;
        return false;
    }
    for (const char* sql : {"CREATE INDEX IF NOT EXISTS idx_bu_user ON branch_users(business_id, user_id)",
                            "CREATE INDEX IF NOT EXISTS idx_bu_branch ON branch_users(branch_id)"}) {
        if (!q.exec(QLatin1String(sql))) {
            m_lastError = QStringLiteral("Cannot index branch_users: %1").arg(q.lastError().text());
            return false;
        }
    }
    return true;
}

// Returns the main branch's id, or 0 when even the insert fails. The order of the steps matters:
// each one assumes that those before it found nothing, and one placed too early would move or
// promote a branch although the business already has its main branch.
int DatabaseManager::ensureMainBranch(const QString& business)
{
    // A null text would be bound as NULL; the empty business id is a text like any other.
    const QString businessId = business.isNull() ? QStringLiteral("") : business;
    const bool isDefault = businessId == kDefaultBusiness;

    // A live main branch is looked for first, so it wins should the business also have a deleted
    // one marked as main.
    int id = lookupId(m_db,
                      QStringLiteral("SELECT id FROM branches WHERE business_id = ? AND is_main = 1 "
                                     "AND (deleted_at IS NULL OR deleted_at = '') LIMIT 1"),
                      {businessId});
    if (id >= 1)
        return id;
    // A deleted or inactive main branch is still the main branch; it is not replaced.
    id = lookupId(m_db, QStringLiteral("SELECT id FROM branches WHERE business_id = ? AND is_main = 1 LIMIT 1"),
                  {businessId});
    if (id >= 1)
        return id;

    // The default business borrows the main branch of another business and leaves its business_id
    // alone. The session can thus fall back to "default" without a second main branch being
    // created.
    if (isDefault) {
        id = quietId(m_db, QStringLiteral("SELECT id FROM branches WHERE is_main = 1 AND business_id <> 'default' "
                                          "AND (deleted_at IS NULL OR deleted_at = '') ORDER BY id LIMIT 1"));
        if (id >= 1)
            return id;
    } else {
        // A shop used before it signed in to a cloud business keeps its main branch.
        id = quietId(m_db, QStringLiteral("SELECT id FROM branches WHERE is_main = 1 "
                                          "AND (deleted_at IS NULL OR deleted_at = '') ORDER BY id LIMIT 1"));
        // This business has no main branch by now, so a hit belongs to another business id. Only
        // business_id is rewritten; the branch keeps its id and uuid, and records that point at it
        // stay valid. When the UPDATE fails, for example because this business already uses the
        // same code, the search goes on below.
        if (id >= 1
            && execStatement(m_db, QStringLiteral("UPDATE branches SET business_id=? WHERE id=?"), {businessId, id})) {
            qInfo() << "[MB-DIAG] ensureMainBranch: adopted existing Main id=" << id << "for business"
                    << businessId;
            return id;
        }
    }

    // The business has branches but none marked as main, so its oldest active one is chosen.
    id = quietId(m_db,
                 QStringLiteral("SELECT id FROM branches WHERE business_id = ? AND status = 'Active' "
                                "AND (deleted_at IS NULL OR deleted_at = '') ORDER BY id ASC LIMIT 1"),
                 {businessId});
    if (id >= 1) {
        // One statement sets the flag for the whole business, so there is no moment with two main
        // branches. With branches 3, 5 and 7 and id 3, branch 3 gets 1 and the other two get 0.
        if (execStatement(m_db,
                QStringLiteral("UPDATE branches SET is_main = CASE WHEN id = ? THEN 1 ELSE 0 END, "
                               "updated_at = datetime('now','localtime') WHERE business_id = ?"),
                {id, businessId})) {
            qInfo() << "[MB-DIAG] ensureMainBranch: promoted branch id=" << id << "to is_main for business"
                    << businessId;
            return id;
        }
    } else if (!businessId.isEmpty() && !isDefault) {
        // Reached by a cloud business without an active branch of its own. The active branch taken
        // over may belong to another business, with one marked as main preferred and then the
        // lowest id.
        id = quietId(m_db, QStringLiteral("SELECT id FROM branches WHERE status='Active' "
                                          "AND (deleted_at IS NULL OR deleted_at='') "
                                          "ORDER BY is_main DESC, id ASC LIMIT 1"));
        if (id >= 1
            && execStatement(m_db,
                   QStringLiteral("UPDATE branches SET is_main=1, business_id=?, "
                                  "updated_at=datetime('now','localtime') WHERE id=?"),
                   {businessId, id})) {
            qInfo() << "[MB-DIAG] ensureMainBranch: reassigned branch id=" << id << "as Main for business"
                    << businessId;
            return id;
        }
    }

    qInfo() << "[MB-DIAG] ensureMainBranch: creating NEW Main for business" << businessId;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
        "INSERT INTO branches (business_id, branch_uuid, name, code, branch_type, status, is_main, "
        "invoice_prefix, created_at, updated_at) VALUES (?, ?, 'Main Branch', 'MAIN', 'HeadOffice', "
        "'Active', 1, 'MAIN', datetime('now','localtime'), datetime('now','localtime'))"));
    q.addBindValue(businessId);
    // Both the uuid and the pair of business and code are unique, so the insert fails instead of
    // adding a twin when either is taken, even by a deleted branch. The caller then gets 0.
    q.addBindValue(mainBranchUuid(businessId));
    if (!q.exec()) {
        m_lastError = QStringLiteral("Failed to create Main Branch: %1").arg(q.lastError().text());
        qWarning().noquote() << m_lastError;
        return 0;
    }
    return q.lastInsertId().toInt();
}

// Not const, because the lookup may update a branch or insert one.
int DatabaseManager::mainBranchId()
{
    return ensureMainBranch(currentBizId());
}

// Counts across all business ids. A count that cannot be read is answered as 1, the same as for a
// shop with a single branch.
int DatabaseManager::activeBranchCount() const
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM branches WHERE status='Active' "
                               "AND (deleted_at IS NULL OR deleted_at='')"))
        || !q.next())
        return 1;
    return q.value(0).toInt();
}

// Returns 0 when no branch is selected, when the stored text is not a number and when the read
// fails, so callers have to treat 0 as no branch.
int DatabaseManager::currentBranchId() const
{
    static const QString kKept = QStringLiteral("settings:current_branch_id");
    if (const QVariant* kept = PostingReads::find(kKept))
        return kept->toInt();
    PostingReads::KeptStatement& q = PostingReads::query(m_db, QStringLiteral("SELECT value FROM settings WHERE key = 'current_branch_id'"));
    const int branch = q.exec() && q.next() ? q.value(0).toInt() : 0;
    // The value is read before this line because finishing discards the row. The statement object
    // is a reference to a kept one, so its read has to be ended by hand.
    q.finish();
    PostingReads::keep(kKept, branch);
    return branch;
}

void DatabaseManager::setCurrentBranchId(int branchId)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('current_branch_id', ?)"));
    // Negative ids are stored as 0, the value for no branch: -5 becomes "0" and 4 becomes "4".
    q.addBindValue(QString::number(qMax(0, branchId)));
    // Comes before the write and regardless of its outcome; otherwise currentBranchId could go on
    // answering with the former branch.
    PostingReads::forget();
    if (!q.exec())
        qWarning() << "setCurrentBranchId failed:" << q.lastError().text();
}

// The main branch comes first and the others follow by name. An empty list can also mean that the
// query failed.
QList<QVariantMap> DatabaseManager::getBranches(bool activeOnly)
{
    QList<QVariantMap> result;
    QSqlQuery q(m_db);
    QString sql = QStringLiteral("SELECT id, business_id, branch_uuid, name, code, branch_type, status, is_main, "
                                 "invoice_prefix, address, phone FROM branches "
                                 "WHERE (deleted_at IS NULL OR deleted_at='')");
    if (activeOnly)
        sql += QStringLiteral(" AND status='Active'");
    sql += QStringLiteral(" ORDER BY is_main DESC, name ASC");
    if (!q.exec(sql))
        return result;
    // The names follow the order of the SELECT list and are matched by position, so a column added
    // there needs its key here and a higher bound in the loop below.
    static const char* const keys[] = {"id",     "business_id", "branch_uuid",    "name",    "code", "branch_type",
                                       "status", "is_main",     "invoice_prefix", "address", "phone"};
    while (q.next()) {
        QVariantMap branch;
        for (int i = 0; i < 11; ++i)
            branch.insert(QLatin1String(keys[i]), q.value(i));
        result << branch;
    }
    return result;
}
