/*
 * Walks the local tables and hands their existing rows to the sync outbox as upserts, for a first
 * upload, a repair pass or a resend of changed records. A pass reads rows through read() or
 * readDocuments(), narrowed to the current branch where the record type calls for it and to the
 * keys in m_only when that is set, then completes each payload with its lines, sync identity or
 * parent's names and gives it to queue(). Products and master lists are fetched through
 * DatabaseManager instead. The passes share the counters m_queued and m_failed and the set
 * m_skipped, which names tables left out because the All Branches view was open.
 */
#include "sync/syncseeding.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/repairs/rmacases.h"
#include "data/sync/changejournal.h"
#include "data/sync/syncoutbox.h"
#include "sync/hrtombstones.h"
#include "sync/syncmanager.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace {

const QString kUpsert = QStringLiteral("upsert");
const QString kFirestoreId = QStringLiteral("firestore_id");
const QString kLines = QStringLiteral("lines");

// How a document and its lines are stored: the type its record travels under, its table, the
// column with its document id, and the line table with the column that points back to that id.
// Both tables need an `id` column too, as the reads sort by it.
struct DocumentKind
{
    const char* recordType;
    const char* table;
    const char* idKey;
    const char* lineTable;
    const char* lineKey;
};

// The record type is not always the table's name: a sale order travels as sale_order from
// sale_orders, while returns use the table name itself. Both kinds of order call their key
// order_id, so a key column alone does not tell the kind.
const DocumentKind kDocuments[] = {
    {"purchase", "purchases", "purchase_id", "purchase_lines", "purchase_id"},
    {"sale", "sales", "sale_id", "sale_lines", "sale_id"},
    {"quotation", "quotations", "quotation_id", "quotation_lines", "quotation_id"},
    {"sale_order", "sale_orders", "order_id", "sale_order_lines", "order_id"},
    {"purchase_order", "purchase_orders", "order_id", "purchase_order_lines", "order_id"},
    {"sale_returns", "sale_returns", "return_invoice", "sale_return_items", "return_invoice"},
    {"purchase_returns", "purchase_returns", "return_invoice", "purchase_return_items", "return_invoice"},
};

// Null for a type not in the table above; callers taking a type from outside must check for it.
const DocumentKind* documentKind(const QString& recordType)
{
    for (const DocumentKind& k : kDocuments) {
        if (recordType == QLatin1String(k.recordType))
            return &k;
    }
    return nullptr;
}

// HR tables with the natural key each row carries; "id" means the row has none of its own.
struct HrTable
{
    const char* table;
    const char* identity;
};

const HrTable kHrTables[] = {
    {"hr_employees", "employee_id"},  {"hr_employee_branches", "assignment_id"},
    {"hr_attendance", "id"},          {"hr_payroll", "id"},
    {"hr_salary_components", "id"},   {"hr_salary_advances", "id"},
    {"hr_payroll_items", "id"},       {"hr_salary_history", "id"},
    {"hr_holidays", "holiday_date"},  {"hr_leaves", "id"},
};

// Unlike the HR tables, these have no fallback: the identity column's own value is the record id,
// and a row where it is empty is not queued.
struct InstallmentTable
{
    const char* table;
    const char* identity;
};

// installmentTables() keeps this order and the full upload follows it, so contracts are queued
// before their schedule, and payments before their allocations.
const InstallmentTable kInstallmentTables[] = {
    {"installment_contracts", "contract_id"},
    {"installment_schedule", "schedule_id"},
    {"installment_payments", "payment_id"},
    {"installment_payment_allocations", "allocation_id"},
    {"installment_agreements", "agreement_id"},
    {"installment_agreement_guarantors", "guarantor_id"},
};

// The column names are read once per statement and handed in, not read again per row.
QVariantMap seedRowOf(const QSqlQuery& q, const QStringList& names)
{
    // `names` must follow the statement's column order, since values are taken by position. Where
    // two columns share a name the later one wins, so in a `t.*, a.name AS x` select the joined
    // value replaces a column x of t.
    QVariantMap row;
    for (int i = 0; i < names.size(); ++i)
        // A missing value travels as JSON null, not as an empty text.
        row.insert(names.at(i), q.isNull(i) ? QVariant() : q.value(i));
    return row;
}

// Runs on the connection it is given. An empty list alone does not tell a failed statement from
// one that found nothing; `ok` does, and may be null when the caller does not care.
QList<QVariantMap> runRowsOn(QSqlDatabase db, const QString& sql, const QVariantList& binds, bool* ok)
{
    QList<QVariantMap> rows;
    QSqlQuery q(db);
    // The rows are copied out in one pass, so the driver need not cache them for going back.
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    const bool done = q.exec();
    if (ok)
        *ok = done;
    if (!done)
        return rows;
    const QSqlRecord rec = q.record();
    QStringList names;
    names.reserve(rec.count());
    for (int i = 0; i < rec.count(); ++i)
        names << rec.fieldName(i);
    while (q.next())
        rows << seedRowOf(q, names);
    return rows;
}

QList<QVariantMap> runRows(const QString& sql, const QVariantList& binds, bool* ok)
{
    return runRowsOn(DatabaseManager::instance().database(), sql, binds, ok);
}

// A read of given keys of `table`, found through the key's index and nothing else: offered
// the branch or the deletion index beside a list of a few hundred keys, SQLite would walk
// every row of the branch for each slice. The keys' rows come first (CROSS JOIN keeps that
// order), the other conditions only filter them. No keys: the whole table.
QString seedReadSql(const QString& table, const QString& keyColumn, qsizetype keys, const QStringList& conditions,
                    const QString& order)
{
    // The caller binds the keys first and the conditions' values after them, in the order the
    // marks appear. For sales by sale_id with two keys the inner select reads `WHERE sale_id IN
    // (?,?)`, and a branch condition adds a third mark behind it.
    QString sql;
    if (keys == 0) {
        sql = QStringLiteral("SELECT * FROM %1").arg(table);
    } else {
        // The inner select gives out nothing but seeded_rowid, so unqualified names in the
        // conditions and the order, such as branch_id or id, can only mean the columns of t and
        // are not ambiguous.
        sql = QStringLiteral("SELECT t.* FROM (SELECT rowid AS seeded_rowid FROM %1 WHERE %2 IN (%3)) k "
                             "CROSS JOIN %1 t ON t.rowid=k.seeded_rowid")
                  .arg(table, keyColumn, QStringLiteral("?,").repeated(keys - 1) + QStringLiteral("?"));
    }
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order;
    return sql;
}

// Turns a key of any column type into the text form used for record ids and for the key sets: the
// number 42 becomes "42", and NULL becomes an empty text.
QString text(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

} // namespace

SyncSeeder::SyncSeeder(QString businessId)
    : m_business(std::move(businessId))
{
}

// A random identity, so two devices can name their rows without asking each other: the prefix
// "acc" gives "acc_" and a 36-character uuid.
QString SyncSeeder::newIdentity(const QString& prefix)
{
    return prefix + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Built at the first call and kept, so the reference stays valid for the life of the program.
const QStringList& SyncSeeder::hrTables()
{
    static const QStringList list = [] {
        QStringList l;
        for (const HrTable& t : kHrTables)
            l << QLatin1String(t.table);
        return l;
    }();
    return list;
}

const QStringList& SyncSeeder::installmentTables()
{
    static const QStringList list = [] {
        QStringList l;
        for (const InstallmentTable& t : kInstallmentTables)
            l << QLatin1String(t.table);
        return l;
    }();
    return list;
}

// Every record apart from the products passes through here. A row without an id is dropped and
// touches neither counter; m_failed counts those for which queueRecord() gave back an empty
// result. Callers that need the outcome of one record use the return value, the others compare
// m_queued before and after.
bool SyncSeeder::queue(const QString& recordType, const QString& recordId, const QVariantMap& payload)
{
    if (recordId.isEmpty())
        return false;
    const bool ok =
        !SyncManager::instance().queueRecord(recordType, recordId, kUpsert, m_business, payload).isEmpty();
    if (ok)
        ++m_queued;
    else
        ++m_failed;
    return ok;
}

// Three answers: null when the seeder is not limited at all, an empty set when it is limited but
// nothing of this table is wanted, otherwise the wanted keys. Mixing up the first two would turn a
// resend of a few changes into an upload of the whole table.
const QSet<QString>* SyncSeeder::onlyKeys(const QString& table) const
{
    if (!m_only)
        return nullptr;
    // Static, because its address is handed out and must outlive the call.
    static const QSet<QString> none;
    const auto it = m_only->constFind(table);
    return it == m_only->cend() ? &none : &it.value();
}

// For lists that do not come through read(), which applies the same limit in its statement.
bool SyncSeeder::isAllowed(const QString& table, const QVariant& key) const
{
    const QSet<QString>* only = onlyKeys(table);
    return !only || only->contains(text(key));
}

// Table and column names below come only from the constant tables of this file and of
// the change journal.
QList<QVariantMap> SyncSeeder::read(const QString& table, const QString& recordType, const QString& where,
                                    const QString& order, bool* ok)
{
    // `ok` turns false for a missing table or a failed statement. A table skipped for its branch,
    // or one with nothing wanted, is a success with no rows.
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.tableExists(table)) {
        if (ok)
            *ok = false;
        return {};
    }
    if (const QSet<QString>* only = onlyKeys(table)) {
        // Only the changed records, a few hundred keys to a statement.
        QString key;
        // The change journal names the column its keys were taken from, so the same column must be
        // searched here. A table the journal does not list leaves `key` empty, and a limited read
        // of it returns nothing.
        for (const SyncChangeJournal::Source& source : SyncChangeJournal::sources()) {
            if (table == QLatin1String(source.table))
                key = QLatin1String(source.key);
        }
        if (ok)
            *ok = true;
        if (only->isEmpty() || key.isEmpty())
            return {};
        // A set has no fixed order and the sort applies within one statement, so above 500 keys
        // the rows are sorted per slice and not across the whole list.
        const QStringList keys(only->cbegin(), only->cend());
        QList<QVariantMap> rows;
        // 1200 keys make three statements of 500, 500 and 200, which keeps the number of bound
        // values in each of them bounded.
        for (qsizetype at = 0; at < keys.size(); at += 500) {
            // Row ids are bound as numbers and document ids as text, so the key's index serves.
            QVariantList binds;
            for (const QString& k : keys.mid(at, 500))
                binds << (key == QLatin1String("id") ? QVariant(k.toLongLong()) : QVariant(k));
            bool chunkOk = false;
            rows += readWhere(table, recordType, where, {}, order, &chunkOk, key, binds);
            // One failed slice marks the whole read as failed, yet the other slices still run and
            // their rows are returned.
            if (!chunkOk && ok)
                *ok = false;
        }
        return rows;
    }
    return readWhere(table, recordType, where, {}, order, ok);
}

// Works out the conditions all reads of a table share. `where` goes in as it stands and comes
// first, the branch condition after it, and `binds` holds just the branch's value, so marks inside
// `where` need their values from the caller.
SyncSeeder::ReadFilter SyncSeeder::filterFor(const QString& table, const QString& recordType, const QString& where) const
{
    DatabaseManager& dbm = DatabaseManager::instance();
    ReadFilter filter;
    if (!where.isEmpty())
        filter.conditions << where;
    // Business-wide types and single-branch businesses are read without a branch condition.
    const BranchContext& ctx = BranchContext::instance();
    if (!SyncOutbox::isBusinessWideType(recordType) && !ctx.isSingleBranchMode()) {
        // The All Branches view owns no branch, so the outbox takes none of its records.
        if (ctx.isAllBranches()) {
            // Remembered so that the table can be told apart from one that had no rows; the read
            // itself reports no error.
            m_skipped.insert(table);
            filter.skipped = true;
            return filter;
        }
        // A table without the column cannot be narrowed and is read whole.
        if (dbm.hasColumn(table, QStringLiteral("branch_id"))) {
            filter.conditions << QStringLiteral("branch_id=?");
            filter.binds << ctx.branchId();
        }
    }
    return filter;
}

QList<QVariantMap> SyncSeeder::readWhere(const QString& table, const QString& recordType, const QString& where,
                                         const QVariantList& whereBinds, const QString& order, bool* ok,
                                         const QString& keyColumn, const QVariantList& keys) const
{
    const ReadFilter filter = filterFor(table, recordType, where);
    if (filter.skipped) {
        if (ok)
            *ok = true;
        return {};
    }
    // The values must follow the order of the marks in the finished statement: keys in the inner
    // select, then those of `where`, then the branch. Any other order would bind a branch id as a
    // key.
    QVariantList binds = keys;
    binds += whereBinds;
    binds += filter.binds;
    return runRows(seedReadSql(table, keyColumn, keys.size(), filter.conditions, order), binds, ok);
}

// `value` must be what the line table's key column holds: the document id for orders, the parent's
// local row id for stock adjustments. Sorting by id keeps the lines in the order they were stored.
QVariantList SyncSeeder::linesOf(const QString& lineTable, const QString& key, const QVariant& value)
{
    QVariantList lines;
    const QList<QVariantMap> rows =
        runRows(QStringLiteral("SELECT * FROM %1 WHERE %2=? ORDER BY id").arg(lineTable, key), {value}, nullptr);
    for (const QVariantMap& r : rows)
        lines << r;
    return lines;
}

// Returns the row's lasting sync identity, making and storing one if it has none. The row must
// carry its local `id`. An empty result means no identity could be stored or read, and the caller
// must not send the row under a made-up one, as the next pass would then send it again under
// another.
QString SyncSeeder::identityOf(const QString& table, const QVariantMap& row, const QString& prefix)
{
    const QString stored = text(row.value(kFirestoreId)).trimmed();
    if (!stored.isEmpty())
        return stored;
    QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    // The condition on firestore_id keeps this from overwriting an identity stored since the row
    // was read.
    q.prepare(QStringLiteral("UPDATE %1 SET firestore_id=? WHERE id=? AND (firestore_id IS NULL OR "
                             "TRIM(firestore_id)='')")
                  .arg(table));
    q.addBindValue(newIdentity(prefix));
    q.addBindValue(row.value(QStringLiteral("id")));
    if (!q.exec()) {
        qWarning() << "[SYNC] Could not save the sync identity of" << table << q.lastError().text();
        return QString();
    }
    // Read back: whoever stored an identity first wins, and every later send reuses it.
    QSqlQuery back(db);
    back.prepare(QStringLiteral("SELECT TRIM(firestore_id) FROM %1 WHERE id=?").arg(table));
    back.addBindValue(row.value(QStringLiteral("id")));
    return back.exec() && back.next() ? back.value(0).toString() : QString();
}

int SyncSeeder::queueMasters()
{
    const int before = m_queued;
    // Table name, then the type its records travel under.
    const std::pair<const char*, const char*> masters[] = {
        {"categories", "category"}, {"brands", "brand"}, {"units", "unit"}, {"warranties", "warranty"}};
    for (const auto& [table, type] : masters) {
        // Each under its sync identity, as the master's own writes queue it.
        QHash<int, QString> syncIds;
        {
            // The identities are read on their own and matched by local id to the rows of
            // getMasterList() below. The block ends the query before that list is fetched.
            QSqlQuery q(DatabaseManager::instance().database());
            if (q.exec(QStringLiteral("SELECT id, COALESCE(firestore_id,'') FROM %1").arg(QLatin1String(table)))) {
                while (q.next())
                    syncIds.insert(q.value(0).toInt(), q.value(1).toString());
            }
        }
        for (QVariantMap row : DatabaseManager::instance().getMasterList(QLatin1String(table))) {
            // This list does not come through read(), so the limit to the changed records is
            // applied by hand.
            if (!isAllowed(QLatin1String(table), row.value(QStringLiteral("id"))))
                continue;
            const QString syncId = syncIds.value(row.value(QStringLiteral("id")).toInt());
            // Without a stored identity the entry goes out under its local number: category 5 is
            // queued as "5". No identity is made here, unlike for accounts and expenses.
            if (syncId.isEmpty()) {
                queue(QLatin1String(type), text(row.value(QStringLiteral("id"))), row);
                continue;
            }
            row.insert(QStringLiteral("firestore_id"), syncId);
            queue(QLatin1String(type), syncId, row);
        }
    }
    return m_queued - before;
}

int SyncSeeder::queueCustomers()
{
    const int before = m_queued;
    // The condition is left out where the column does not exist, since naming it would make the
    // whole read fail.
    const QString live = DatabaseManager::instance().hasColumn(QStringLiteral("customers"), QStringLiteral("deleted_at"))
                             ? QStringLiteral("(deleted_at IS NULL OR deleted_at='')")
                             : QString();
    for (QVariantMap row : read(QStringLiteral("customers"), QStringLiteral("customer"), live,
                                QStringLiteral("id DESC"))) {
        // Taken out of the row and put back as base64 under another name, because JSON carries no
        // raw bytes. A customer without a photo sends an empty text.
        const QByteArray photo = row.take(QStringLiteral("photo")).toByteArray();
        row.insert(QStringLiteral("photo_b64"), QString::fromLatin1(photo.toBase64()));
        queue(QStringLiteral("customer"), text(row.value(QStringLiteral("customer_id"))), row);
    }
    return m_queued - before;
}

int SyncSeeder::queueSuppliers()
{
    const int before = m_queued;
    const QString live = DatabaseManager::instance().hasColumn(QStringLiteral("suppliers"), QStringLiteral("deleted_at"))
                             ? QStringLiteral("(deleted_at IS NULL OR deleted_at='')")
                             : QString();
    for (const QVariantMap& row :
         read(QStringLiteral("suppliers"), QStringLiteral("supplier"), live, QStringLiteral("id DESC")))
        queue(QStringLiteral("supplier"), text(row.value(QStringLiteral("supplier_id"))), row);
    return m_queued - before;
}

// Returns how many products were handed over, not how many the outbox took: three products of
// which one is refused give 3, with m_queued up by two and m_failed by one. The full upload relies
// on this to know that there were products at all.
int SyncSeeder::queueItems()
{
    DatabaseManager& dbm = DatabaseManager::instance();
    int handed = 0;
    const auto hand = [&](int id) {
        ++handed;
        if (dbm.queueItemForSync(id, m_business))
            ++m_queued;
        else
            ++m_failed;
    };
    if (const QSet<QString>* only = onlyKeys(QStringLiteral("items"))) {
        // The changed products the full pass would send: those of the current branch.
        const BranchContext& ctx = BranchContext::instance();
        // The limited route does not pass through filterFor(), so the rule for the All Branches
        // view is repeated here.
        if (!ctx.isSingleBranchMode() && ctx.isAllBranches()) {
            m_skipped.insert(QStringLiteral("items"));
            return 0;
        }
        for (const QString& key : *only) {
            // A key that is not a number becomes 0 and is passed over, like any id that is not
            // positive.
            const int id = key.toInt();
            if (id > 0 && (ctx.isSingleBranchMode() || dbm.isItemAssignedToBranch(id, ctx.branchId())))
                hand(id);
        }
        return handed;
    }
    const QList<QVariantMap> items = dbm.getAllItems(QString(), 0, 0, false, QString(), 0, -1, -1, 0, false);
    for (const QVariantMap& item : items) {
        const int id = item.value(QStringLiteral("id")).toInt();
        if (id > 0)
            hand(id);
    }
    return handed;
}

void SyncSeeder::queueCatalog()
{
    queueMasters();
    queueCustomers();
    queueSuppliers();
    queueItems();
}

// Accounts must go first: identityOf() stores their identities in the table, and the postings'
// statement further down reads them from there. The first failure ends the pass with false; what
// was queued until then stays queued.
bool SyncSeeder::queueAccountLedger()
{
    bool ok = false;
    const QList<QVariantMap> accounts =
        read(QStringLiteral("accounts"), QStringLiteral("accounts"), QString(), QStringLiteral("id"), &ok);
    if (!ok) {
        qWarning() << "[SYNC] Could not load accounts for recovery:" << DatabaseManager::instance().lastError();
        return false;
    }
    for (QVariantMap row : accounts) {
        const QString identity = identityOf(QStringLiteral("accounts"), row, QStringLiteral("acc"));
        if (identity.isEmpty())
            return false;
        // The row was read before the identity was stored, so its own copy may still be empty.
        row.insert(kFirestoreId, identity);
        row.insert(QStringLiteral("business_id"), m_business);
        // As the account's own record names it: other devices place it by its branch's
        // uuid (or code), which their local branch ids do not match.
        QSqlQuery branch(DatabaseManager::instance().database());
        branch.prepare(QStringLiteral("SELECT branch_uuid, code FROM branches WHERE id=?"));
        branch.addBindValue(row.value(QStringLiteral("branch_id")).toInt());
        if (branch.exec() && branch.next()) {
            // A branch uuid already on the account is kept; the code is taken from the branch in
            // any case. An account whose branch is not found goes out without these additions.
            if (row.value(QStringLiteral("branch_uuid")).toString().trimmed().isEmpty())
                row.insert(QStringLiteral("branch_uuid"), branch.value(0).toString());
            row.insert(QStringLiteral("branch_code"), branch.value(1).toString());
        }
        if (!queue(QStringLiteral("accounts"), identity, row))
            return false;
    }

    QStringList conditions;
    QVariantList binds;
    const BranchContext& ctx = BranchContext::instance();
    DatabaseManager& dbm = DatabaseManager::instance();
    // Skipping the postings counts as success, as the view owns no branch to send them from.
    if (!ctx.isSingleBranchMode() && ctx.isAllBranches()) {
        m_skipped.insert(QStringLiteral("account_transactions"));
        return true;
    }
    // In SQLite a leading plus leaves the comparison's result as it is but keeps the column from
    // being used to choose an index.
    if (!ctx.isSingleBranchMode() && dbm.hasColumn(QStringLiteral("account_transactions"), QStringLiteral("branch_id"))) {
        // Given postings are found by their row ids, never by walking the branch's index.
        conditions << (onlyKeys(QStringLiteral("account_transactions")) ? QStringLiteral("+t.branch_id=?")
                                                                        : QStringLiteral("t.branch_id=?"));
        binds << ctx.branchId();
    }
    // The left join keeps postings whose account row is missing. An account without an identity is
    // named by its local id instead, so account 7 gives "7".
    const QString select = QStringLiteral(
        "SELECT t.*, a.account_number AS account_number, a.name AS account_name, "
        "COALESCE(NULLIF(a.firestore_id,''), CAST(a.id AS TEXT)) AS account_firestore_id "
        "FROM account_transactions t LEFT JOIN accounts a ON a.id=t.account_id");
    // Appends to `rows`, so slices add up. Here the branch's value is bound before the extra ones,
    // because `conditions` is joined ahead of `extra`; this is the reverse of readWhere(), where
    // the keys come first.
    const auto load = [&](const QStringList& extra, const QVariantList& extraBinds, QList<QVariantMap>* rows) {
        const QStringList all = conditions + extra;
        QString sql = select;
        if (!all.isEmpty())
            sql += QStringLiteral(" WHERE ") + all.join(QStringLiteral(" AND "));
        sql += QStringLiteral(" ORDER BY t.id");
        bool done = false;
        *rows += runRows(sql, binds + extraBinds, &done);
        return done;
    };
    QList<QVariantMap> transactions;
    if (const QSet<QString>* only = onlyKeys(QStringLiteral("account_transactions"))) {
        // The changed postings only, a few hundred to a statement.
        const QStringList keys(only->cbegin(), only->cend());
        // With no keys the loop does not run, and having nothing to send is a success.
        ok = true;
        // Stops at the first slice that fails, unlike read(), since a ledger read in part is not
        // queued at all.
        for (qsizetype at = 0; ok && at < keys.size(); at += 500) {
            QVariantList ids;
            for (const QString& key : keys.mid(at, 500))
                ids << key.toLongLong();
            // `ids` holds at least one key here, because the loop runs only while keys are left,
            // so the repeat count is never negative.
            const QString marks = QStringLiteral("?,").repeated(ids.size() - 1) + QStringLiteral("?");
            ok = load({QStringLiteral("t.id IN (%1)").arg(marks)}, ids, &transactions);
        }
    } else {
        ok = load({}, {}, &transactions);
    }
    if (!ok) {
        qWarning() << "[SYNC] Could not load account transactions for recovery:" << dbm.lastError();
        return false;
    }
    for (QVariantMap row : transactions) {
        const QString identity = identityOf(QStringLiteral("account_transactions"), row, QStringLiteral("atx"));
        if (identity.isEmpty())
            return false;
        row.insert(kFirestoreId, identity);
        row.insert(QStringLiteral("business_id"), m_business);
        if (!queue(QStringLiteral("account_transactions"), identity, row))
            return false;
    }
    return true;
}

// Either output may be null, and both are left untouched when the table is not a document's.
bool SyncSeeder::isDocumentTable(const QString& table, QString* recordType, QString* lineTable)
{
    for (const DocumentKind& k : kDocuments) {
        if (table == QLatin1String(k.table)) {
            if (recordType)
                *recordType = QLatin1String(k.recordType);
            if (lineTable)
                *lineTable = QLatin1String(k.lineTable);
            return true;
        }
    }
    return false;
}

// First half of a document pass: it needs the branch in view and the main connection, and its
// result is all that readDocuments() has to know of them. False for an unknown type or a missing
// table, with the filter unchanged.
bool SyncSeeder::documentFilter(const QString& recordType, ReadFilter* filter) const
{
    const DocumentKind* kind = documentKind(recordType);
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!kind || !dbm.tableExists(QLatin1String(kind->table)))
        return false;
    const QString table = QLatin1String(kind->table);
    const QString live = dbm.hasColumn(table, QStringLiteral("deleted_at"))
                             ? QStringLiteral("(deleted_at IS NULL OR deleted_at='')")
                             : QString();
    *filter = filterFor(table, recordType, live);
    return true;
}

// Uses its arguments and the constant tables, no member and not the main connection, so it reads
// through whatever connection the caller passes. Null `keys` means the whole table, an empty list
// means nothing. Any failed statement empties the result, so a document never comes back with some
// of its lines missing.
QList<QVariantMap> SyncSeeder::readDocuments(QSqlDatabase db, const QString& recordType, const ReadFilter& filter,
                                             const QStringList* keys, bool* ok)
{
    const DocumentKind* kind = documentKind(recordType);
    *ok = kind != nullptr;
    // Nothing wanted and a skipped table leave `ok` true; an unknown type does not.
    if (!kind || filter.skipped || (keys && keys->isEmpty()))
        return {};
    const QString table = QLatin1String(kind->table);
    const QString idKey = QLatin1String(kind->idKey);
    QList<QVariantMap> rows;
    // A few hundred keys to a statement; rows are bound as numbers and document ids as text,
    // so the key's index serves.
    const qsizetype count = keys ? keys->size() : 1;
    // Without keys the count of 1 makes the loop run once, for the whole table.
    for (qsizetype at = 0; at < count && *ok; at += 500) {
        QVariantList binds;
        if (keys) {
            for (const QString& k : keys->mid(at, 500))
                binds << k;
        }
        binds += filter.binds;
        // The branch's value is already in `binds`, so it is taken off again to get the number of
        // key marks: 100 keys and one branch give 101 values and 100 marks. Without keys this must
        // be 0, which asks for the whole table.
        rows += runRowsOn(db, seedReadSql(table, idKey, keys ? binds.size() - filter.binds.size() : 0, filter.conditions,
                                          QStringLiteral("id DESC")),
                          binds, ok);
    }
    if (!*ok)
        return {};
    // The lines of a few hundred documents come in one statement, not one per document.
    QStringList ids;
    for (const QVariantMap& row : std::as_const(rows)) {
        const QString id = text(row.value(idKey));
        if (!id.isEmpty())
            ids << id;
    }
    // Lines gathered under their document's id. The statement sorts by id and each line is
    // appended, so they stay in stored order within a document.
    QHash<QString, QVariantList> lines;
    const QString lineKey = QLatin1String(kind->lineKey);
    for (qsizetype at = 0; at < ids.size() && *ok; at += 500) {
        const QStringList some = ids.mid(at, 500);
        QVariantList binds;
        for (const QString& id : some)
            binds << id;
        const QString sql = QStringLiteral("SELECT * FROM %1 WHERE %2 IN (%3) ORDER BY id")
                                .arg(QLatin1String(kind->lineTable), lineKey,
                                     QStringLiteral("?,").repeated(some.size() - 1) + QStringLiteral("?"));
        for (const QVariantMap& line : runRowsOn(db, sql, binds, ok))
            lines[text(line.value(lineKey))] << line;
    }
    if (!*ok)
        return {};
    // Every document gets the field, with an empty list when it has no lines.
    for (QVariantMap& row : rows)
        row.insert(kLines, lines.value(text(row.value(idKey))));
    return rows;
}

// Second half of a document pass: takes the rows readDocuments() returned and queues them. The
// filter must be the one they were read with, as it says whether the table was skipped. Rows
// without a document id are passed over.
int SyncSeeder::queueDocumentRows(const QString& recordType, const ReadFilter& filter, QList<QVariantMap> rows)
{
    const DocumentKind* kind = documentKind(recordType);
    if (!kind)
        return 0;
    if (filter.skipped)
        m_skipped.insert(QLatin1String(kind->table));
    const int before = m_queued;
    for (QVariantMap& row : rows) {
        const QString id = text(row.value(QLatin1String(kind->idKey)));
        if (!id.isEmpty())
            queue(recordType, id, row);
    }
    return m_queued - before;
}

// Runs both halves at once on the main connection. documentFilter() must succeed first, which also
// proves that documentKind() is not null below.
int SyncSeeder::queueDocuments(const QString& recordType)
{
    ReadFilter filter;
    if (!documentFilter(recordType, &filter))
        return 0;
    QStringList keys;
    if (const QSet<QString>* only = onlyKeys(QLatin1String(documentKind(recordType)->table)))
        keys = QStringList(only->cbegin(), only->cend());
    // An unlimited pass hands over a null list and not the empty one, which readDocuments() would
    // take as nothing wanted.
    const bool all = !m_only;
    bool ok = true;
    QList<QVariantMap> rows =
        readDocuments(DatabaseManager::instance().database(), recordType, filter, all ? nullptr : &keys, &ok);
    return queueDocumentRows(recordType, filter, std::move(rows));
}

// Sends sale and purchase orders again, whole and with their lines. An order with no lines here is
// left out, so this pass never sends an empty line list.
int SyncSeeder::queueOrderLines()
{
    const int before = m_queued;
    for (const char* type : {"sale_order", "purchase_order"}) {
        const DocumentKind* kind = documentKind(QLatin1String(type));
        for (QVariantMap row : read(QLatin1String(kind->table), QLatin1String(type), QString(), QStringLiteral("id DESC"))) {
            const QString id = text(row.value(QLatin1String(kind->idKey)));
            if (id.isEmpty())
                continue;
            const QVariantList lines = linesOf(QLatin1String(kind->lineTable), QLatin1String(kind->lineKey), id);
            if (lines.isEmpty())
                continue;
            row.insert(kLines, lines);
            queue(QLatin1String(type), id, row);
        }
    }
    return m_queued - before;
}

// The record is named by its adjustment number, but the lines point to the parent's local row id,
// so two different values of the row are used.
int SyncSeeder::queueStockAdjustments()
{
    const int before = m_queued;
    for (QVariantMap row : read(QStringLiteral("stock_adjustments"), QStringLiteral("stock_adjustments"), QString(),
                                QStringLiteral("id DESC"))) {
        const QString id = text(row.value(QStringLiteral("adjustment_no")));
        if (id.isEmpty())
            continue;
        row.insert(kLines, linesOf(QStringLiteral("stock_adjustment_lines"), QStringLiteral("adjustment_id"),
                                   row.value(QStringLiteral("id"))));
        queue(QStringLiteral("stock_adjustments"), id, row);
    }
    return m_queued - before;
}

// Jobs go out as stored, without lines. One with an empty job_id is dropped by queue().
int SyncSeeder::queueJobs()
{
    const int before = m_queued;
    for (const QVariantMap& row : read(QStringLiteral("jobsheets"), QStringLiteral("job"), QString(), QStringLiteral("id DESC")))
        queue(QStringLiteral("job"), text(row.value(QStringLiteral("job_id"))), row);
    return m_queued - before;
}

int SyncSeeder::queueDevices()
{
    const int before = m_queued;
    for (QVariantMap row : read(QStringLiteral("devices"), QStringLiteral("device"), QString(), QStringLiteral("id DESC"))) {
        // The unlock code stays on this machine.
        row.remove(QStringLiteral("password_pattern"));
        queue(QStringLiteral("device"), text(row.value(QStringLiteral("device_id"))), row);
    }
    return m_queued - before;
}

// A technician's record id is the employee_id, not the row's local number.
int SyncSeeder::queueTechnicians()
{
    const int before = m_queued;
    for (const QVariantMap& row :
         read(QStringLiteral("technicians"), QStringLiteral("technician"), QString(), QStringLiteral("id DESC")))
        queue(QStringLiteral("technician"), text(row.value(QStringLiteral("employee_id"))), row);
    return m_queued - before;
}

// Queues one HR table, each row under the best identity it has. A holiday without a stored sync id
// goes out under its date, while a leave, known just by its local number, gets a new "hr_"
// identity that is stored for later sends. A table not in kHrTables gives 0.
int SyncSeeder::queueHrTable(const QString& table)
{
    const HrTable* hrTable = nullptr;
    for (const HrTable& t : kHrTables) {
        if (table == QLatin1String(t.table))
            hrTable = &t;
    }
    if (!hrTable)
        return 0;
    DatabaseManager& dbm = DatabaseManager::instance();
    const bool hasSyncId = dbm.hasColumn(table, kFirestoreId);
    const bool naturalKey = qstrcmp(hrTable->identity, "id") != 0;
    const int before = m_queued;
    for (QVariantMap row : read(table, table, QString(), QStringLiteral("id DESC"))) {
        // These rows point to their payroll by a local number that means nothing on another
        // device, so the employee and month of that payroll travel with them.
        if (table == QLatin1String("hr_payroll_items") || table == QLatin1String("hr_salary_history")) {
            const QList<QVariantMap> parent =
                runRows(QStringLiteral("SELECT employee_id, month FROM hr_payroll WHERE id=?"),
                        {row.value(QStringLiteral("payroll_id"))}, nullptr);
            if (!parent.isEmpty()) {
                row.insert(QStringLiteral("payroll_employee_id"), text(parent.first().value(QStringLiteral("employee_id"))));
                row.insert(QStringLiteral("payroll_month"), text(parent.first().value(QStringLiteral("month"))));
            }
        }
        // A stored sync id wins; then the row's own natural key; a row known only by its
        // local number gets a fresh identity of its own.
        QString id = hasSyncId ? text(row.value(kFirestoreId)).trimmed() : QString();
        if (id.isEmpty() && naturalKey)
            id = text(row.value(QLatin1String(hrTable->identity))).trimmed();
        if (id.isEmpty() && hasSyncId)
            id = identityOf(table, row, QStringLiteral("hr"));
        // Reached when the table has no sync id column and no filled natural key, or when a new
        // identity could not be stored.
        if (id.isEmpty())
            continue;
        // A row noted as deleted must not be sent, since an upsert would offer it as a living
        // record.
        if (HrTombstones::set().contains(HrTombstones::key(table, id)))
            continue;
        // A natural key is put into the payload as the sync id too, but it is not written to the
        // local row.
        row.insert(kFirestoreId, id);
        queue(table, id, row);
    }
    return m_queued - before;
}

// With `liveOnly` the deleted rows stay out and the oldest go first; otherwise all rows go, newest
// first. The live read needs a deleted_at column in the table.
int SyncSeeder::queueInstallmentTable(const QString& table, bool liveOnly)
{
    const InstallmentTable* moduleTable = nullptr;
    for (const InstallmentTable& t : kInstallmentTables) {
        if (table == QLatin1String(t.table))
            moduleTable = &t;
    }
    if (!moduleTable || !DatabaseManager::instance().tableExists(table))
        return 0;
    const int before = m_queued;
    bool ok = false;
    const QList<QVariantMap> rows =
        read(table, table, liveOnly ? QStringLiteral("(deleted_at IS NULL OR deleted_at='')") : QString(),
             liveOnly ? QStringLiteral("id") : QStringLiteral("id DESC"), &ok);
    if (!ok && !liveOnly)
        qWarning() << "[SYNC] Could not queue full sync for" << table << DatabaseManager::instance().lastError();
    for (const QVariantMap& row : rows)
        queue(table, text(row.value(QLatin1String(moduleTable->identity))).trimmed(), row);
    return m_queued - before;
}

// A row that gets no identity is passed over and the rest go on, unlike the ledger pass, which
// stops.
int SyncSeeder::queueExpenses()
{
    const int before = m_queued;
    for (QVariantMap row : read(QStringLiteral("expenses"), QStringLiteral("expenses"), QString(), QStringLiteral("id"))) {
        const QString id = identityOf(QStringLiteral("expenses"), row, QStringLiteral("exp"));
        if (id.isEmpty())
            continue;
        row.insert(kFirestoreId, id);
        // The paying account by its sync id, as a new expense sends it.
        const QList<QVariantMap> account = runRows(
            QStringLiteral("SELECT COALESCE(NULLIF(TRIM(firestore_id),''), CAST(id AS TEXT)) AS sync_id FROM accounts "
                           "WHERE id=?"),
            {row.value(QStringLiteral("account_id"))}, nullptr);
        // An expense whose account is not found goes out without this field. Account 3 without a
        // sync id is named "3", the same fallback the postings use.
        if (!account.isEmpty())
            row.insert(QStringLiteral("account_firestore_id"), account.first().value(QStringLiteral("sync_id")));
        queue(QStringLiteral("expenses"), id, row);
    }
    return m_queued - before;
}

// Assets are named by their asset_code, and a row without one is not queued.
int SyncSeeder::queueAssets()
{
    const int before = m_queued;
    for (const QVariantMap& row : read(QStringLiteral("assets"), QStringLiteral("assets"), QString(), QStringLiteral("id DESC")))
        queue(QStringLiteral("assets"), text(row.value(QStringLiteral("asset_code"))), row);
    return m_queued - before;
}

// The rows read here only decide which cases go, by branch and by the wanted keys; what is sent is
// loaded anew for each case by its local id.
int SyncSeeder::queueRmaRecords()
{
    const int before = m_queued;
    // A case goes under its branch and number with its supplier track and timeline, as
    // the RMA page queues it: a bare number would name another device's case too.
    for (const QVariantMap& row :
         read(QStringLiteral("rma_records"), QStringLiteral("rma_records"), QString(), QStringLiteral("id DESC"))) {
        const int id = row.value(QStringLiteral("id")).toInt();
        const QString recordId = RmaCases::syncRecordId(id);
        if (recordId.isEmpty()) {
            // No number or no branch: nothing another device could file it under.
            qWarning() << "RMA case" << id << "has no number or branch; not uploaded.";
            continue;
        }
        // The record id begins with the branch uuid, up to the first bar: from "b1|R-7" the
        // payload gets "b1".
        QVariantMap payload = RmaCases::loadRmaPayload(id);
        payload.insert(QStringLiteral("branch_uuid"), recordId.section(QLatin1Char('|'), 0, 0));
        queue(QStringLiteral("rma_records"), recordId, payload);
    }
    return m_queued - before;
}

// Queues everything, table by table. The ledger comes before the expenses because it gives
// accounts their stored identities, which the expenses then name their paying account by. True
// when there was a product to hand over or any record was queued, so false means that nothing was
// found to send.
bool SyncSeeder::queueFullUpload()
{
    const int before = m_queued;
    queueMasters();
    queueCustomers();
    queueSuppliers();
    const bool anyItem = queueItems() > 0;
    // Returns are not in this list; they are queued further down, after the sales and purchases
    // they belong to.
    for (const char* type : {"purchase", "sale", "quotation", "sale_order", "purchase_order"})
        queueDocuments(QLatin1String(type));
    queueJobs();
    queueDevices();
    queueTechnicians();
    for (const QString& table : hrTables())
        queueHrTable(table);
    for (const QString& table : installmentTables())
        queueInstallmentTable(table, false);
    queueDocuments(QStringLiteral("sale_returns"));
    queueDocuments(QStringLiteral("purchase_returns"));
    queueStockAdjustments();
    // The ledger pass stops at its first failure; the rest of the upload goes on.
    if (!queueAccountLedger())
        qWarning() << "[SYNC] The account ledger could not be queued in full for the upload.";
    queueExpenses();
    queueAssets();
    queueRmaRecords();
    return anyItem || m_queued > before;
}

// Contracts, schedule, payments and allocations without their deleted rows. Agreements and
// guarantors belong to the missing modules pass, which sends deleted rows as well.
void SyncSeeder::queueInstallmentRepair()
{
    for (const char* table : {"installment_contracts", "installment_schedule", "installment_payments",
                              "installment_payment_allocations"})
        queueInstallmentTable(QLatin1String(table), true);
}

// The ledger is not run first here, so an expense names its account by whatever identity the
// account already has, or by its local id.
void SyncSeeder::queueMissingModulesRepair()
{
    queueDocuments(QStringLiteral("sale_returns"));
    queueDocuments(QStringLiteral("purchase_returns"));
    queueStockAdjustments();
    queueRmaRecords();
    queueExpenses();
    queueAssets();
    queueInstallmentTable(QStringLiteral("installment_agreements"), false);
    queueInstallmentTable(QStringLiteral("installment_agreement_guarantors"), false);
    queueDocuments(QStringLiteral("purchase_order"));
}
