/*
 * Moves manufacturing records between the local database and the sync outbox, in both directions.
 * Outgoing, queueLocalChanges reads the marks in mfg_sync_pending, rebuilds each marked record as
 * a payload, compares its hash with the one in mfg_sync_state, and queues an upsert or a delete.
 * Incoming, applyRemote and applyRemoteDelete turn portable references back into local ids, write
 * the rows, then update that same hash and clear the mark, so a pulled record does not look like a
 * local change. Row changes, hash and mark belong in one transaction; splitting them would send
 * records twice or lose changes. requeueAll empties the hashes and marks the records again to
 * force a full send.
 */
#include "sync/mfgsync.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfgschema.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"
#include "sync/recordhash.h"
#include "sync/remotesyncscope.h"
#include "sync/syncrecordsupport.h"
#include "sync/syncmanager.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace MfgSync {

namespace {

// These strings are the record types stored in mfg_sync_state and mfg_sync_pending, so renaming
// one orphans the rows already saved under it. The first four are also table names; the ledger's
// rows live in mfg_stock_ledger instead.
const QString kRawMaterials = QStringLiteral("mfg_raw_materials");
const QString kRecipes = QStringLiteral("mfg_recipes");
const QString kPurchases = QStringLiteral("mfg_purchases");
const QString kProductions = QStringLiteral("mfg_productions");
const QString kLedger = QStringLiteral("mfg_ledger");

// Describes a record that has one header row: where it is stored, which column holds its natural
// key, and whether that key is unique only within a branch. The names go straight into SQL text,
// so they must stay constants and not come from a payload.
struct MfgKind
{
    QString type;
    QString table;
    QString keyCol;
    bool branched;
};

// The ledger is absent on purpose: its record is a group of rows with no header, so each function
// that takes a type handles kLedger before it looks here.
const QList<MfgKind>& mfgKinds()
{
    // Static, so the pointers that kindFor hands out stay valid for the life of the program.
    static const QList<MfgKind> kinds{
        {kRawMaterials, kRawMaterials, QStringLiteral("code"), false},
        {kRecipes, kRecipes, QStringLiteral("recipe_code"), false},
        {kPurchases, kPurchases, QStringLiteral("purchase_no"), true},
        {kProductions, kProductions, QStringLiteral("production_no"), true},
    };
    return kinds;
}

// Returns null for the ledger as well as for an unknown type; rule both out before dereferencing
// the result.
const MfgKind* kindFor(const QString& type)
{
    for (const MfgKind& k : mfgKinds()) {
        if (k.type == type)
            return &k;
    }
    return nullptr;
}

using SyncRecordSupport::branchIdForUuid;
using SyncRecordSupport::database;
using SyncRecordSupport::rowsOf;
using SyncRecordSupport::runSql;
using SyncRecordSupport::scalarOf;
using SyncRecordSupport::uuidOfBranch;

// Always returns false, so a caller can log, fill the error and leave in one statement: return
// mfgFail(...). A null error pointer still gets the log line.
bool mfgFail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    qWarning().noquote() << "MfgSync [SYNC PULL]" << text;
    return false;
}

// The entry points that touch the tables call this first. On false they stop before opening a
// transaction, so marks and hashes stay as they were.
bool mfgReady()
{
    QSqlDatabase db = database();
    if (!db.isValid() || !db.isOpen())
        return false;
    QString error;
    if (!MfgSchema::ensure(db, &error)) {
        qWarning().noquote() << "MfgSync: the manufacturing tables are not ready:" << error;
        return false;
    }
    return true;
}

// An empty result means that this record has no remembered state, which queueLocalChanges reads as
// never sent.
QString storedHash(const QString& type, const QString& key)
{
    return scalarOf(QStringLiteral("SELECT COALESCE(hash,'') FROM mfg_sync_state WHERE record_type=? AND record_key=?"),
                    {type, key})
        .toString();
}

bool saveHash(const QString& type, const QString& key, const QString& hash)
{
    // The upsert needs a unique index or primary key over record_type and record_key; without one
    // SQLite rejects the ON CONFLICT clause.
    return runSql(QStringLiteral("INSERT INTO mfg_sync_state(record_type,record_key,hash) VALUES(?,?,?) "
                                 "ON CONFLICT(record_type,record_key) DO UPDATE SET hash=excluded.hash"),
                  {type, key, hash});
}

// Forgetting the hash makes a record that later returns under the same key count as new, even when
// its content is identical.
bool dropHash(const QString& type, const QString& key)
{
    return runSql(QStringLiteral("DELETE FROM mfg_sync_state WHERE record_type=? AND record_key=?"), {type, key});
}

// The record's change mark, which the rows just written left: what was pulled is not sent back.
bool settlePending(const QString& type, const QString& natural, int branch, QString* error)
{
    // Marks are keyed by the natural key and the local branch number, while hashes use the
    // portable key from keyOf. Records without a branch are cleared with branch 0.
    return runSql(QStringLiteral("DELETE FROM mfg_sync_pending WHERE record_type=? AND natural_key=? AND branch_id=?"),
                  {type, natural, branch}, error);
}

// ---- Portable references -----------------------------------------------------------------

QString skuOfItem(const QVariant& id)
{
    // A null or non-numeric id becomes 0 here and gives an empty SKU, which lets the receiver fall
    // back to the product name.
    const int itemId = id.toInt();
    if (itemId <= 0)
        return QString();
    return scalarOf(QStringLiteral("SELECT COALESCE(sku,'') FROM items WHERE id=?"), {itemId}).toString();
}

// The local item a pulled product names: by SKU, else by its name in any letter case.
int resolveItem(const QString& sku, const QString& name)
{
    // The SKU is tried first because names may be shared or reworded. Ordering by id makes the
    // choice repeatable when several items match.
    if (!sku.trimmed().isEmpty()) {
        const int id
            = scalarOf(QStringLiteral("SELECT id FROM items WHERE sku=? ORDER BY id LIMIT 1"), {sku.trimmed()}).toInt();
        if (id > 0)
            return id;
    }
    if (!name.trimmed().isEmpty())
        return scalarOf(QStringLiteral("SELECT id FROM items WHERE LOWER(TRIM(name))=LOWER(?) ORDER BY id LIMIT 1"),
                        {name.trimmed()})
            .toInt();
    // 0 means no local item. It is stored as the product id, and syncProductionBatches later skips
    // such outputs because it reads only product_id>0.
    return 0;
}

// A money account travels as its cloud id: another device's row number names nothing here.
QString accountRefOf(const QVariant& id)
{
    // An account that has no cloud id yet gives an empty reference, the same as no account at all,
    // and the receiver then stores 0.
    const int accountId = id.toInt();
    if (accountId <= 0)
        return QString();
    return scalarOf(QStringLiteral("SELECT TRIM(COALESCE(firestore_id,'')) FROM accounts WHERE id=?"), {accountId})
        .toString();
}

// Replaces `idCol` of `row` by its portable reference under `refCol`.
void exportAccount(QVariantMap& row, const QString& idCol, const QString& refCol)
{
    // Without this check a row lacking the column would gain an empty reference. Example:
    // account_id 7, whose firestore_id is "abc", leaves the row as account_ref "abc" with
    // account_id removed.
    if (!row.contains(idCol))
        return;
    row.insert(refCol, accountRefOf(row.take(idCol)));
}

// Puts the local account back for a pulled reference: 0 for none, false while the account
// it names has not arrived.
bool importAccount(QVariantMap& row, const QString& idCol, const QString& refCol, QString* missing)
{
    // A row without the reference is left untouched and counts as success, which is why
    // applyRemote can try both account column pairs on a header of whatever kind.
    if (!row.contains(refCol))
        return true;
    const QString ref = row.take(refCol).toString().trimmed();
    int local = 0;
    // An empty reference skips the lookup and stores 0; only a named account that cannot be found
    // here is a failure.
    if (!ref.isEmpty()) {
        local = scalarOf(QStringLiteral("SELECT id FROM accounts WHERE firestore_id=? ORDER BY id LIMIT 1"), {ref})
                    .toInt();
        if (local <= 0) {
            // Hands back the reference so that the caller can say which account the record waits
            // for.
            if (missing)
                *missing = ref;
            return false;
        }
    }
    row.insert(idCol, local);
    return true;
}

// ---- Keys and payloads -----------------------------------------------------------------

QString keyOf(const QString& type, const QString& natural, const QString& uuid)
{
    // Raw materials and recipes are shared by the branches, so their code is enough. The others
    // get the branch identity in front: purchase "P-12" in branch "u1" becomes "u1|P-12", and
    // ledger group "REF|kind" becomes "u1|REF|kind".
    if (type == kRawMaterials || type == kRecipes)
        return natural;
    return uuid + QLatin1Char('|') + natural;
}

// Cuts a branch identity at its first bar; false when it has none at an inner place.
bool splitKey(const QString& key, QString* uuid, QString* rest)
{
    // Cutting at the first bar leaves later ones in the rest: "u1|REF|kind" gives "u1" and
    // "REF|kind", which splitGroup then divides. "P-12", "|P-12" and "u1|" are refused.
    const int bar = key.indexOf(QLatin1Char('|'));
    if (bar <= 0 || bar == key.size() - 1)
        return false;
    *uuid = key.left(bar).trimmed();
    *rest = key.mid(bar + 1);
    // Trimming can leave nothing, as with " |P-12", so the identity is tested again after the cut.
    return !uuid->isEmpty();
}

// The ledger group's reference and kind from "reference|kind".
bool splitGroup(const QString& group, QString* reference, QString* kind)
{
    // Unlike splitKey this accepts an empty side, so "|kind" succeeds with an empty reference.
    // applyRemote tests both parts itself before it deletes anything.
    const int bar = group.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return false;
    *reference = group.left(bar);
    *kind = group.mid(bar + 1);
    return true;
}

// Left out of the header payload and therefore out of its hash: a record that differs only in
// these columns counts as unchanged.
const QSet<QString> kHeaderSkip{QStringLiteral("id"), QStringLiteral("created_at")};

// The payload of a record as it stands here; empty when it is gone.
QVariantMap serializeRecord(const QString& type, const QString& natural, int branch)
{
    // Feeds both the outgoing payload and the hash, and applyRemote runs it again on the rows it
    // has just written. Both sides must use this one function, or equal records would get
    // different hashes.
    const QString uuid = branch > 0 ? uuidOfBranch(branch) : QString();
    if (type == kLedger) {
        QString reference, kind;
        if (!splitGroup(natural, &reference, &kind))
            return {};
        // The order by id keeps the list, and so the hash, stable between calls. The branch number
        // is dropped from the rows because it means something only in this database; branch_uuid
        // stands for it.
        const QVariantList rows = rowsOf(
            QStringLiteral("SELECT * FROM mfg_stock_ledger WHERE branch_id=? AND reference_no=? AND transaction_type=? "
                           "ORDER BY id"),
            {branch, reference, kind}, {QStringLiteral("id"), QStringLiteral("branch_id")});
        if (rows.isEmpty())
            return {};
        return {{QStringLiteral("branch_uuid"), uuid},
                {QStringLiteral("reference_no"), reference},
                {QStringLiteral("transaction_type"), kind},
                {QStringLiteral("rows"), rows}};
    }
    const MfgKind* kind = kindFor(type);
    if (!kind)
        return {};
    QSqlQuery q(database());
    // Only the names from mfgKinds are pasted into the text, while key and branch are bound. For a
    // recipe this gives "SELECT * FROM mfg_recipes WHERE recipe_code=?"; a purchase also gets "
    // AND branch_id=?".
    q.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2=?%3")
                  .arg(kind->table, kind->keyCol, kind->branched ? QStringLiteral(" AND branch_id=?") : QString()));
    q.addBindValue(natural);
    if (kind->branched)
        q.addBindValue(branch);
    if (!q.exec() || !q.next())
        return {};
    QVariantMap doc = RecordHash::rowOf(q, kHeaderSkip);
    // Read from the query because kHeaderSkip has kept it out of doc. Production children are
    // linked by this number, not by the production number.
    const int localId = q.value(QStringLiteral("id")).toInt();
    if (kind->branched) {
        doc.remove(QStringLiteral("branch_id"));
        doc.insert(QStringLiteral("branch_uuid"), uuid);
    }
    if (type == kPurchases) {
        exportAccount(doc, QStringLiteral("account_id"), QStringLiteral("account_ref"));
        doc.insert(QStringLiteral("items"),
                   rowsOf(QStringLiteral("SELECT * FROM mfg_purchase_items WHERE purchase_no=? AND branch_id=? "
                                         "ORDER BY id"),
                          {natural, branch}, {QStringLiteral("id"), QStringLiteral("branch_id")}));
        // Payments are built one by one because each carries its own account, which has to be
        // replaced by a portable reference just like the header's.
        QVariantList payments;
        for (const QVariant &v :
             rowsOf(QStringLiteral("SELECT * FROM mfg_purchase_payments WHERE purchase_no=? "
                                   "AND branch_id=? ORDER BY id"),
                    {natural, branch},
                    {QStringLiteral("id"), QStringLiteral("branch_id"), QStringLiteral("created_at")})) {
            QVariantMap pay = v.toMap();
            exportAccount(pay, QStringLiteral("account_id"), QStringLiteral("account_ref"));
            payments << pay;
        }
        doc.insert(QStringLiteral("payments"), payments);
    }
    // Adds the SKU beside the local product_id. The number stays in the payload, but remapOutputs
    // on the receiving side overwrites it with that device's own item.
    auto outputsOf = [](const QVariantList& rows) {
        QVariantList out;
        for (const QVariant& v : rows) {
            QVariantMap o = v.toMap();
            o.insert(QStringLiteral("sku"), skuOfItem(o.value(QStringLiteral("product_id"))));
            out << o;
        }
        return out;
    };
    if (type == kRecipes) {
        doc.insert(QStringLiteral("items"),
                   rowsOf(QStringLiteral("SELECT * FROM mfg_recipe_items WHERE recipe_code=? ORDER BY id"), {natural},
                          {QStringLiteral("id")}));
        doc.insert(QStringLiteral("outputs"),
                   outputsOf(rowsOf(QStringLiteral("SELECT * FROM mfg_recipe_outputs WHERE recipe_code=? ORDER BY id"),
                                    {natural}, {QStringLiteral("id")})));
        doc.insert(QStringLiteral("finished_product_sku"), skuOfItem(doc.value(QStringLiteral("finished_product_id"))));
    }
    if (type == kProductions) {
        exportAccount(doc, QStringLiteral("other_cost_account_id"), QStringLiteral("other_cost_account_ref"));
        // production_id is the parent's local row number, so it is left out, and the receiver
        // links the children to its own row.
        const QSet<QString> childSkip{QStringLiteral("id"), QStringLiteral("production_id")};
        doc.insert(QStringLiteral("materials"),
                   rowsOf(QStringLiteral("SELECT * FROM mfg_production_materials WHERE production_id=? ORDER BY id"),
                          {localId}, childSkip));
        doc.insert(
            QStringLiteral("outputs"),
            outputsOf(rowsOf(QStringLiteral("SELECT * FROM mfg_production_outputs WHERE production_id=? ORDER BY id"),
                             {localId}, childSkip)));
        doc.insert(QStringLiteral("finished_product_sku"), skuOfItem(doc.value(QStringLiteral("finished_product_id"))));
    }
    return doc;
}

// Names the deleted record in the payload as far as its kind needs it. Raw materials and recipes
// get an empty map because the record key already identifies them; the ledger's reference and kind
// are likewise found in the key.
QVariantMap deletePayload(const QString& type, const QString& natural, const QString& uuid)
{
    if (type == kPurchases)
        return {{QStringLiteral("branch_uuid"), uuid}, {QStringLiteral("purchase_no"), natural}};
    if (type == kProductions)
        return {{QStringLiteral("branch_uuid"), uuid}, {QStringLiteral("production_no"), natural}};
    if (type == kLedger)
        return {{QStringLiteral("branch_uuid"), uuid}};
    return {};
}

// ---- Writing pulled rows -----------------------------------------------------------------

QSet<QString> columnsOf(const QString& table)
{
    static QHash<QString, QSet<QString>> cache;
    static QString cachedFile;
    const QString file = database().databaseName();
    // Another database file may have other columns, so the whole cache goes when the path changes.
    if (cachedFile != file) {
        cache.clear();
        cachedFile = file;
    }
    auto it = cache.find(table);
    if (it != cache.end())
        return *it;
    QSet<QString> names;
    QSqlQuery q(database());
    // The second column of a table_info row is the column name.
    if (q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
        while (q.next())
            names.insert(q.value(1).toString());
    }
    // An empty answer is not cached, so a table that could not be read is looked up again next
    // time.
    if (!names.isEmpty())
        cache.insert(table, names);
    return names;
}

// Inserts the keys of `row` that are scalar columns of `table`; the new row id, -1 on failure.
qint64 insertRow(const QString& table, const QVariantMap& row, QString* error)
{
    // Column names end up in the SQL text, so only names that the table really has are let
    // through. This also drops payload fields unknown to this schema.
    const QSet<QString> cols = columnsOf(table);
    QStringList names, marks;
    QVariantList values;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        const int t = it.value().typeId();
        // The sender's id is skipped so that SQLite assigns a local one. Nested lists such as
        // "items" are skipped because replaceChildren writes them to their own tables.
        if (it.key() == QLatin1String("id") || !cols.contains(it.key()) || t == QMetaType::QVariantList
            || t == QMetaType::QVariantMap)
            continue;
        names << it.key();
        marks << QStringLiteral("?");
        values << it.value();
    }
    QSqlQuery q(database());
    q.prepare(QStringLiteral("INSERT INTO %1(%2) VALUES(%3)").arg(table, names.join(QLatin1Char(',')),
                                                                   marks.join(QLatin1Char(','))));
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(table, q.lastError().text());
        return -1;
    }
    return q.lastInsertId().toLongLong();
}

// Updates the found row in place (its local id stays, so its children stay linked) or
// inserts it; the local id, -1 on failure.
qint64 upsertHeader(const MfgKind& kind, const QString& natural, int branch, const QVariantMap& header, QString* error)
{
    const QString where = kind.branched ? QStringLiteral(" AND branch_id=?") : QString();
    QVariantList keyBinds{natural};
    if (kind.branched)
        keyBinds << branch;
    // Finds the row by natural key, within the branch for branched kinds, since two branches may
    // use the same number.
    const qint64 id
        = scalarOf(QStringLiteral("SELECT id FROM %1 WHERE %2=?%3").arg(kind.table, kind.keyCol, where), keyBinds)
              .toLongLong();
    // The header already holds the key column, and branch_id where needed, because applyRemote
    // puts them in before calling.
    if (id <= 0)
        return insertRow(kind.table, header, error);
    const QSet<QString> cols = columnsOf(kind.table);
    QStringList sets;
    QVariantList values;
    // Same filter as insertRow. A column that the payload does not mention is not in the SET list
    // and keeps its local value.
    for (auto it = header.cbegin(); it != header.cend(); ++it) {
        const int t = it.value().typeId();
        if (it.key() == QLatin1String("id") || !cols.contains(it.key()) || t == QMetaType::QVariantList
            || t == QMetaType::QVariantMap)
            continue;
        sets << it.key() + QStringLiteral("=?");
        values << it.value();
    }
    // Nothing to set would make invalid SQL, and the row exists already, so its id is the answer.
    if (sets.isEmpty())
        return id;
    // Bound last because WHERE id=? comes after the SET placeholders.
    values << id;
    QString runError;
    if (!runSql(QStringLiteral("UPDATE %1 SET %2 WHERE id=?").arg(kind.table, sets.join(QLatin1Char(','))), values,
                &runError)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(kind.table, runError);
        return -1;
    }
    return id;
}

// The document's children are exactly the pulled ones.
bool replaceChildren(const QString& table, const QString& linkCol, const QVariant& link, int branch,
                     const QVariantList& rows, QString* error)
{
    // Purchase children are narrowed to their branch, as their purchase number can repeat in
    // another one. Recipe and production children are passed branch 0 and are matched by the link
    // alone.
    const bool scoped = branch > 0 && columnsOf(table).contains(QStringLiteral("branch_id"));
    QVariantList binds{link};
    if (scoped)
        binds << branch;
    QString runError;
    if (!runSql(QStringLiteral("DELETE FROM %1 WHERE %2=?%3")
                    .arg(table, linkCol, scoped ? QStringLiteral(" AND branch_id=?") : QString()),
                binds, &runError)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(table, runError);
        return false;
    }
    // An empty list is valid: the old children are gone and none replace them. A failed insert
    // returns at once and relies on the caller's rollback to bring the deleted rows back.
    for (const QVariant& v : rows) {
        QVariantMap row = v.toMap();
        // Id, link and branch are set here whatever the pulled row says, so a child can attach
        // only to the parent being written.
        row.remove(QStringLiteral("id"));
        row.insert(linkCol, link);
        if (scoped)
            row.insert(QStringLiteral("branch_id"), branch);
        if (insertRow(table, row, error) < 0)
            return false;
    }
    return true;
}

// Swaps the sender's product numbers for local ones, by SKU and then by name. An output with no
// match is kept with product_id 0, so its row is still stored.
QVariantList remapOutputs(const QVariantList& outputs)
{
    QVariantList out;
    for (const QVariant& v : outputs) {
        QVariantMap o = v.toMap();
        o.insert(QStringLiteral("product_id"), resolveItem(o.take(QStringLiteral("sku")).toString(),
                                                           o.value(QStringLiteral("product_name")).toString()));
        out << o;
    }
    return out;
}

// A Completed run's goods stand in batches of its branch exactly as its outputs say; a
// Draft run has none. Batches that no longer match the outputs (a reversal and a new
// finalization elsewhere) are made again.
bool syncProductionBatches(qint64 localId, const QString& number, int branch, bool completed, const QString& expiry,
                           QString* error)
{
    RemoteSyncScope remote;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!completed) {
        // Batches are tied to the run by source type, production number and branch, so removing by
        // that reference takes them all in one call.
        dm.removeItemBatchesByRef(QStringLiteral("production"), number, branch);
        return true;
    }
    QSqlQuery q(database());
    // Both this query and the next sort by item and then quantity, so the two lists can be
    // compared position by position.
    q.prepare(QStringLiteral("SELECT product_id, output_qty FROM mfg_production_outputs WHERE production_id=? "
                             "AND product_id>0 ORDER BY product_id, output_qty"));
    q.addBindValue(localId);
    if (!q.exec())
        return mfgFail(error, q.lastError().text());
    QList<QPair<int, double>> wanted;
    while (q.next())
        wanted.append({q.value(0).toInt(), q.value(1).toDouble()});
    QSqlQuery have(database());
    have.prepare(QStringLiteral("SELECT item_id, qty_in FROM item_batches WHERE source_type='production' "
                                "AND source_ref=? AND branch_id=? ORDER BY item_id, qty_in"));
    have.addBindValue(number);
    have.addBindValue(branch);
    if (!have.exec())
        return mfgFail(error, have.lastError().text());
    QList<QPair<int, double>> present;
    while (have.next())
        present.append({have.value(0).toInt(), have.value(1).toDouble()});
    bool same = present.size() == wanted.size();
    // Quantities are floating point, so a difference below 0.0001 counts as equal: 10 and 10.00005
    // match. Wanted (3,10),(5,2) against present (3,10) already fails on size.
    for (int i = 0; same && i < wanted.size(); ++i)
        same = present.at(i).first == wanted.at(i).first && std::abs(present.at(i).second - wanted.at(i).second) < 0.0001;
    // Matching batches are left alone, so applying the same record again does not remove and
    // recreate stock.
    if (same)
        return true;
    if (!present.isEmpty())
        dm.removeItemBatchesByRef(QStringLiteral("production"), number, branch);
    // The batches are replaced as a set. One failed addition fails the whole record, and
    // applyRemote rolls back its transaction so that the pull can be tried again.
    for (const auto& [item, qty] : wanted) {
        if (!dm.addItemBatch(item, number, expiry, qty, QStringLiteral("production"), number, branch))
            return mfgFail(error, QStringLiteral("The goods of production %1 could not be put into stock here (is "
                                                 "the product assigned to its branch?); will retry.")
                                      .arg(number));
    }
    return true;
}

} // namespace

bool isMfgType(const QString& type)
{
    // The ledger is named separately because kindFor does not know it.
    return type == kLedger || kindFor(type) != nullptr;
}

bool isAvailable()
{
    return true;
}

// Checks and branch lookup come first, then one transaction covers the rows, the stored hash and
// the mark. False means the record was not applied, and error says whether it waits for something
// or was refused.
bool applyRemote(const QString& type, const QString& recordId, const QVariantMap& payload, QString* error)
{
    if (!isMfgType(type))
        return mfgFail(error, QStringLiteral("%1 is not a manufacturing record.").arg(type));
    if (!mfgReady())
        return mfgFail(error, QStringLiteral("The manufacturing tables are not ready."));
    // A copy, because the fields that concern only the transport are stripped before the rest is
    // treated as columns.
    QVariantMap p = payload;
    const QString session = SessionInfo::current().businessId;
    const QString business = p.take(QStringLiteral("business_id")).toString();
    // Compared only when both sides are known; a payload without a business, or a session without
    // one, passes.
    if (!business.isEmpty() && !session.isEmpty() && business != session)
        return mfgFail(error, QStringLiteral("%1 %2 belongs to another business; not applied.").arg(type, recordId));
    // This number belongs to the sender's database, where queueLocalChanges added it. The local
    // one is found through the branch identity in the record id.
    p.remove(QStringLiteral("branch_id"));

    QString uuid, natural = recordId;
    int branch = 0;
    // kindFor cannot return null here: isMfgType has accepted the type, and the ledger is tested
    // first. Kinds without a branch keep the whole record id as natural key and branch 0.
    if (type == kLedger || kindFor(type)->branched) {
        if (!splitKey(recordId, &uuid, &natural))
            return mfgFail(error, QStringLiteral("%1 %2 does not name its branch; not applied.").arg(type, recordId));
        branch = branchIdForUuid(uuid);
        if (branch <= 0)
            return mfgFail(error, QStringLiteral("%1 %2 is waiting for its branch to arrive; will retry.")
                                      .arg(type, recordId));
    }
    if (natural.isEmpty())
        return mfgFail(error, QStringLiteral("%1 %2 has no number; not applied.").arg(type, recordId));

    TransactionGuard tx(database(), QStringLiteral("mfg_sync_apply"));
    if (!tx.isActive())
        return mfgFail(error, tx.error());
    QString why;
    QString missingAccount;
    bool ok = true;
    if (type == kLedger) {
        QString reference, kind;
        // splitGroup lets empty parts through, so they are refused here before they can select
        // rows for the DELETE below.
        if (!splitGroup(natural, &reference, &kind) || reference.isEmpty() || kind.isEmpty()) {
            tx.rollback();
            return mfgFail(error, QStringLiteral("MfgSync ledger record rejected: %1").arg(recordId));
        }
        // The group is replaced as a whole, since its rows have no identity of their own that
        // survives between devices. An empty "rows" list leaves the group empty.
        ok = runSql(QStringLiteral("DELETE FROM mfg_stock_ledger WHERE branch_id=? AND reference_no=? AND "
                                   "transaction_type=?"),
                    {branch, reference, kind}, &why);
        for (const QVariant& v : p.value(QStringLiteral("rows")).toList()) {
            if (!ok)
                break;
            QVariantMap row = v.toMap();
            // Branch, reference and kind come from the record id, not from the row, so inserted
            // rows always land in the group that was just cleared.
            row.insert(QStringLiteral("branch_id"), branch);
            row.insert(QStringLiteral("reference_no"), reference);
            row.insert(QStringLiteral("transaction_type"), kind);
            ok = insertRow(QStringLiteral("mfg_stock_ledger"), row, &why) > 0;
        }
    } else {
        const MfgKind& kind = *kindFor(type);
        // Still contains the nested lists; upsertHeader and insertRow pass over them when they
        // choose columns.
        QVariantMap header = p;
        header.remove(QStringLiteral("branch_uuid"));
        // The key from the record id wins over whatever the payload carries, so the row written is
        // the one that the id names.
        header.insert(kind.keyCol, natural);
        if (kind.branched)
            header.insert(QStringLiteral("branch_id"), branch);
        if (type == kRecipes || type == kProductions)
            header.insert(QStringLiteral("finished_product_id"),
                          resolveItem(header.take(QStringLiteral("finished_product_sku")).toString(),
                                      header.value(QStringLiteral("finished_product_name")).toString()));
        // Each header has at most the pair that belongs to its kind, and the other call does
        // nothing. A reference that cannot be resolved yet stops the record instead of saving it
        // without its account.
        ok = importAccount(header, QStringLiteral("account_id"), QStringLiteral("account_ref"), &missingAccount)
             && importAccount(header, QStringLiteral("other_cost_account_id"), QStringLiteral("other_cost_account_ref"),
                              &missingAccount);
        QVariantList payments;
        for (const QVariant& v : p.value(QStringLiteral("payments")).toList()) {
            QVariantMap pay = v.toMap();
            if (!importAccount(pay, QStringLiteral("account_id"), QStringLiteral("account_ref"), &missingAccount))
                ok = false;
            payments << pay;
        }
        // Reached before the header is written, so a record that waits for its account leaves no
        // partial rows.
        if (!ok) {
            tx.rollback();
            return mfgFail(error, QStringLiteral("%1 %2 is waiting for its money account %3 to arrive; will retry.")
                                      .arg(type, recordId, missingAccount));
        }
        // Has to come before the children: production materials and outputs are linked by the
        // local id that it returns.
        const qint64 localId = upsertHeader(kind, natural, branch, header, &why);
        ok = localId > 0;
        if (ok && type == kPurchases)
            ok = replaceChildren(QStringLiteral("mfg_purchase_items"), QStringLiteral("purchase_no"), natural, branch,
                                 p.value(QStringLiteral("items")).toList(), &why)
                 && replaceChildren(QStringLiteral("mfg_purchase_payments"), QStringLiteral("purchase_no"), natural,
                                    branch, payments, &why);
        if (ok && type == kRecipes)
            ok = replaceChildren(QStringLiteral("mfg_recipe_items"), QStringLiteral("recipe_code"), natural, 0,
                                 p.value(QStringLiteral("items")).toList(), &why)
                 && replaceChildren(QStringLiteral("mfg_recipe_outputs"), QStringLiteral("recipe_code"), natural, 0,
                                    remapOutputs(p.value(QStringLiteral("outputs")).toList()), &why);
        if (ok && type == kProductions) {
            ok = replaceChildren(QStringLiteral("mfg_production_materials"), QStringLiteral("production_id"), localId, 0,
                                 p.value(QStringLiteral("materials")).toList(), &why)
                 && replaceChildren(QStringLiteral("mfg_production_outputs"), QStringLiteral("production_id"), localId,
                                    0, remapOutputs(p.value(QStringLiteral("outputs")).toList()), &why);
            // Taken from the pulled status and compared without regard to case. Any other status,
            // or none, counts as not completed and removes the run's batches.
            const bool completed =
                p.value(QStringLiteral("status")).toString().compare(QLatin1String("Completed"), Qt::CaseInsensitive) == 0;
            // Runs after the outputs are replaced because it reads them back from the table.
            // left(10) keeps only the date part: "2030-05-01T00:00:00" becomes "2030-05-01".
            if (ok)
                ok = syncProductionBatches(localId, natural, branch, completed,
                                           p.value(QStringLiteral("expiry_date")).toString().left(10), &why);
        }
    }
    // Built exactly as queueLocalChanges builds it, so the hash is found again later. The hash is
    // taken from the rows read back, not from the payload, because product numbers have been
    // remapped and unknown fields dropped on the way in.
    const QString key = keyOf(type, natural, uuidOfBranch(branch));
    // What was applied is what this device now holds: nothing goes back out (a copy of what
    // this device sent, coming back, is no change of its own).
    if (ok)
        ok = saveHash(type, key, RecordHash::of(serializeRecord(type, natural, branch)))
             && settlePending(type, natural, branch, &why);
    if (!ok || !tx.commit()) {
        // saveHash reports no text and neither does a failed commit, so the guard's own error
        // fills the gap.
        if (why.isEmpty())
            why = tx.error();
        tx.rollback();
        return mfgFail(error, QStringLiteral("MfgSync record rejected: %1 %2: %3").arg(type, recordId, why));
    }
    return true;
}

// Deleting a record that is not here succeeds, since a DELETE that matches no row is no error; a
// repeated deletion is therefore harmless to the result.
bool applyRemoteDelete(const QString& type, const QString& recordId, QString* error)
{
    if (!isMfgType(type))
        return mfgFail(error, QStringLiteral("%1 is not a manufacturing record.").arg(type));
    if (!mfgReady())
        return mfgFail(error, QStringLiteral("The manufacturing tables are not ready."));
    QString uuid, natural = recordId;
    int branch = 0;
    if (type == kLedger || kindFor(type)->branched) {
        // A deletion that does not name its branch would reach every branch's record of
        // that number; it is refused.
        if (!splitKey(recordId, &uuid, &natural))
            return mfgFail(error, QStringLiteral("Deletion of %1 %2 does not name its branch; not applied.")
                                      .arg(type, recordId));
        branch = branchIdForUuid(uuid);
        if (branch <= 0)
            return mfgFail(error, QStringLiteral("Deletion of %1 %2 is waiting for its branch to arrive; will retry.")
                                      .arg(type, recordId));
    }
    TransactionGuard tx(database(), QStringLiteral("mfg_sync_delete"));
    if (!tx.isActive())
        return mfgFail(error, tx.error());
    QString why;
    bool ok = true;
    if (type == kLedger) {
        // A group without a bar fails here with why still empty, before any SQL runs.
        QString reference, kind;
        ok = splitGroup(natural, &reference, &kind)
             && runSql(QStringLiteral("DELETE FROM mfg_stock_ledger WHERE branch_id=? AND reference_no=? AND "
                                      "transaction_type=?"),
                       {branch, reference, kind}, &why);
    } else if (type == kPurchases) {
        ok = runSql(QStringLiteral("DELETE FROM mfg_purchase_items WHERE purchase_no=? AND branch_id=?"),
                    {natural, branch}, &why)
             && runSql(QStringLiteral("DELETE FROM mfg_purchase_payments WHERE purchase_no=? AND branch_id=?"),
                       {natural, branch}, &why)
             && runSql(QStringLiteral("DELETE FROM mfg_purchases WHERE purchase_no=? AND branch_id=?"),
                       {natural, branch}, &why);
    } else if (type == kRecipes) {
        ok = runSql(QStringLiteral("DELETE FROM mfg_recipe_items WHERE recipe_code=?"), {natural}, &why)
             && runSql(QStringLiteral("DELETE FROM mfg_recipe_outputs WHERE recipe_code=?"), {natural}, &why)
             && runSql(QStringLiteral("DELETE FROM mfg_recipes WHERE recipe_code=?"), {natural}, &why);
    } else if (type == kProductions) {
        // Children are found through the parent's row, so mfg_productions must be deleted last;
        // with the parent gone the subquery would match nothing and leave them behind.
        const QString sub = QStringLiteral("(SELECT id FROM mfg_productions WHERE production_no=? AND branch_id=?)");
        ok = runSql(QStringLiteral("DELETE FROM mfg_production_materials WHERE production_id=") + sub,
                    {natural, branch}, &why)
             && runSql(QStringLiteral("DELETE FROM mfg_production_outputs WHERE production_id=") + sub,
                       {natural, branch}, &why)
             && runSql(QStringLiteral("DELETE FROM mfg_productions WHERE production_no=? AND branch_id=?"),
                       {natural, branch}, &why);
    } else {
        ok = runSql(QStringLiteral("DELETE FROM mfg_raw_materials WHERE code=?"), {natural}, &why);
    }
    // Dropping the hash and the mark together keeps this device from queuing the same deletion
    // again for a record that was removed by the pull.
    if (ok)
        ok = dropHash(type, keyOf(type, natural, uuidOfBranch(branch))) && settlePending(type, natural, branch, &why);
    if (!ok || !tx.commit()) {
        if (why.isEmpty())
            why = tx.error();
        tx.rollback();
        return mfgFail(error, QStringLiteral("Deletion of %1 %2 could not be applied: %3").arg(type, recordId, why));
    }
    return true;
}

// Works in two stages: live records are compared and queued one by one, while records that no
// longer exist are collected and handled at the end, when their number can be judged. Returns how
// many records entered the outbox.
int queueLocalChanges(const QString& businessId, int limit, qint64 budgetMs, bool* more)
{
    // Set before anything can fail, so the early returns leave it false.
    if (more)
        *more = false;
    QElapsedTimer clock;
    clock.start();
    if (!mfgReady())
        return 0;
    // What was made in a branch goes out as made, in its branch, whatever branch the window
    // shows: of every branch the user may reach.
    const SyncOutbox::AsMadeScope asMade;
    struct Pending
    {
        QString type;
        QString natural;
        int branch;
    };
    // The marks are copied out and the query is closed before the loop starts, because the loop
    // deletes from the table being read.
    QList<Pending> pending;
    {
        QVariantList binds;
        // Adds the branch condition and its values. The binds must go in before the limit, as
        // their placeholders come first. Marks of branches outside this condition stay for a later
        // time.
        const QString reachable = SyncRecordSupport::reachableBranchesSql(QStringLiteral("branch_id"), &binds);
        QSqlQuery q(database());
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT record_type, natural_key, branch_id FROM mfg_sync_pending WHERE 1=1") + reachable
                  + QStringLiteral(" LIMIT ?"));
        for (const QVariant& bind : std::as_const(binds))
            q.addBindValue(bind);
        // A limit of 0 or less is raised to 1; SQLite would take a negative one as no limit at
        // all.
        q.addBindValue(qMax(1, limit));
        if (!q.exec()) {
            qWarning().noquote() << "MfgSync: the changed records could not be read:" << q.lastError().text();
            return 0;
        }
        while (q.next())
            pending.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt()});
    }

    auto settle = [](const Pending& p) { return settlePending(p.type, p.natural, p.branch, nullptr); };
    SyncManager& sync = SyncManager::instance();
    int queued = 0;
    int settled = 0;
    bool stopped = false;
    QHash<QString, QList<Pending>> gone;
    for (const Pending& p : pending) {
        // Requiring one settled record first means that even a tiny budget makes progress. A
        // budget of 0 or less switches the time limit off.
        if (budgetMs > 0 && settled > 0 && clock.elapsed() >= budgetMs) {
            stopped = true;
            break;
        }
        // The type comes from a table row and may be unknown, hence the null test, which the later
        // loops no longer need.
        const bool branched = p.type == kLedger || (kindFor(p.type) && kindFor(p.type)->branched);
        const QString uuid = branched ? uuidOfBranch(p.branch) : QString();
        if (!isMfgType(p.type) || (branched && (p.branch <= 0 || uuid.isEmpty()))) {
            if (settle(p)) // not a record of the cloud: no number, or no branch that has an identity
                ++settled;
            continue;
        }
        const QString key = keyOf(p.type, p.natural, uuid);
        const QVariantMap payload = serializeRecord(p.type, p.natural, p.branch);
        // Nothing is sent yet: the deletion waits until the pass has seen how many records of that
        // type are gone.
        if (payload.isEmpty()) {
            gone[p.type].append(p);
            continue;
        }
        const QString hash = RecordHash::of(payload);
        TransactionGuard tx(database(), QStringLiteral("mfg_sync_queue"));
        if (!tx.isActive())
            break;
        // Content equals what was last sent or received, for example after an edit that was
        // undone, so only the mark is cleared.
        if (hash == storedHash(p.type, key)) {
            if (settle(p) && tx.commit())
                ++settled;
            continue;
        }
        QVariantMap sent = payload;
        // Added after the hash is taken, so the local branch number has no influence on it. The
        // receiver discards this field.
        if (branched)
            sent.insert(QStringLiteral("branch_id"), p.branch);
        const QString outboxId = sync.queueRecord(p.type, key, QStringLiteral("upsert"), businessId, sent, QString());
        // Hash and mark change only once the outbox has returned an id. A stored hash without a
        // queued record would make the change look sent; on failure the mark stays and a later
        // pass tries again.
        if (outboxId.isEmpty() || !saveHash(p.type, key, hash) || !settle(p) || !tx.commit()) {
            tx.rollback();
            continue;
        }
        ++queued;
        ++settled;
    }
    // True when time ran out or the batch was full, but only if something was settled; otherwise a
    // caller looping on it could spin on records that keep failing.
    if (more)
        *more = settled > 0 && (stopped || pending.size() >= qMax(1, limit));
    // A pass cut short leaves its deletions listed: the pass that reaches them all sends them.
    if (stopped)
        gone.clear();

    // Only types that passed isMfgType get into gone, so kindFor is not null for anything but the
    // ledger, which is tested first.
    for (auto it = gone.cbegin(); it != gone.cend(); ++it) {
        const QString& type = it.key();
        QList<Pending> known;
        for (const Pending& p : it.value()) {
            const bool branched = p.type == kLedger || kindFor(p.type)->branched;
            if (storedHash(type, keyOf(type, p.natural, branched ? uuidOfBranch(p.branch) : QString())).isEmpty())
                settle(p); // never sent: nothing to withdraw
            else
                known.append(p);
        }
        // Counts the records of this type with a stored hash. Those in known have one too, so they
        // are part of this number.
        const int inCloud
            = scalarOf(QStringLiteral("SELECT COUNT(*) FROM mfg_sync_state WHERE record_type=?"), {type}).toInt();
        // Guards against a local table that was emptied by accident. With known above the
        // threshold, 40 gone out of 40 stored is refused, while 40 out of 60 goes through. A
        // refused type keeps its marks and hashes.
        if (known.size() > kMassDeletionThreshold && known.size() >= inCloud) {
            qWarning().noquote() << "MfgSync: refusing to delete ALL" << known.size() << type
                                 << "records; they stay in the cloud until the module is sent again.";
            continue;
        }
        for (const Pending& p : known) {
            const bool branched = p.type == kLedger || kindFor(p.type)->branched;
            const QString uuid = branched ? uuidOfBranch(p.branch) : QString();
            const QString key = keyOf(type, p.natural, uuid);
            TransactionGuard tx(database(), QStringLiteral("mfg_sync_queue"));
            if (!tx.isActive())
                break;
            QVariantMap sent = deletePayload(type, p.natural, uuid);
            if (branched)
                sent.insert(QStringLiteral("branch_id"), p.branch);
            const QString outboxId = sync.queueRecord(type, key, QStringLiteral("delete"), businessId, sent, QString());
            // The hash goes with the deletion, so the record is treated as new if it is created
            // again. On failure both hash and mark remain, and the deletion is tried in a later
            // pass.
            if (outboxId.isEmpty() || !dropHash(type, key) || !settle(p) || !tx.commit()) {
                tx.rollback();
                continue;
            }
            ++queued;
        }
    }
    if (queued > 0)
        qInfo().noquote() << "MfgSync: queued" << queued << "manufacturing record(s)";
    return queued;
}

int requeueAll(const QString& businessId)
{
    if (!mfgReady())
        return 0;
    {
        // The block ends this transaction before queueLocalChanges opens its own for each record.
        TransactionGuard tx(database(), QStringLiteral("mfg_sync_requeue"));
        if (!tx.isActive())
            return 0;
        // Both halves are needed: marks alone would be cleared again as unchanged, because the old
        // hashes still match, and without marks no pass would look at the records.
        const bool marked
            = runSql(QStringLiteral("DELETE FROM mfg_sync_state"), {}) && MfgSchema::markAllForSync(database());
        if (!marked || !tx.commit())
            return 0;
    }
    int total = 0;
    // Each pass takes a limited batch. The loop ends at the first pass that queues nothing, and
    // the cap of 500 keeps it finite if records keep being marked meanwhile.
    for (int pass = 0; pass < 500; ++pass) {
        const int n = queueLocalChanges(businessId);
        if (n <= 0)
            break;
        total += n;
    }
    return total;
}

} // namespace MfgSync
