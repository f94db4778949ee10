/*
 * Carries loans, loan payments, asset costs, warranty registrations, RMA details, partner due
 * payments and due settlements between this device's tables and the sync queue, in both
 * directions. Outgoing, queueLocalChanges reads the marks in extras_sync_pending, has serializeDoc
 * build each record with portable references instead of local row numbers, and queues it when its
 * hash differs from the one in extras_sync_state. Incoming, applyRemote and applyRemoteDelete turn
 * those references back into local numbers, write the rows, and bring the hash and the mark into
 * line in the same transaction, so what was pulled is not sent back. A record that names something
 * not yet here fails with nothing written. The mark says that something may have changed and the
 * hash says what was last exchanged, so a step that touches one has to consider the other.
 */
#include "sync/extrassync.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/documents/duesettlements.h"
#include "data/loans/loanservice.h"
#include "data/sales/salereturnedsums.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/extrassyncschema.h"
#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"
#include "sync/pullchecks.h"
#include "sync/pulledfigures.h"
#include "sync/recordhash.h"
#include "sync/remotesyncscope.h"
#include "sync/syncrecordsupport.h"
#include "sync/syncmanager.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace ExtrasSync {

namespace {

// applyRemote passes kWarranty, kDueSettlements and kPartnerDue to upsertRow as the table name
// too, so for these three the record type and the table's name have to stay the same text.
const QString kLoans = QLatin1String(ExtrasSyncSchema::kLoans);
const QString kAssetCosts = QLatin1String(ExtrasSyncSchema::kAssetCosts);
const QString kWarranty = QLatin1String(ExtrasSyncSchema::kWarranty);
const QString kRma = QLatin1String(ExtrasSyncSchema::kRma);
const QString kPartnerDue = QLatin1String(ExtrasSyncSchema::kPartnerDue);
const QString kDueSettlements = QLatin1String(ExtrasSyncSchema::kDueSettlements);
const QString kLoanPayments = QLatin1String(ExtrasSyncSchema::kLoanPayments);

// Describes how one record type is stored: the table of its main row and the column that
// identifies the row there. serializeDoc puts both names straight into its SQL text, since a table
// or column name cannot be a bound value, so they must come from the fixed list below and not from
// a payload.
struct ExtrasKind
{
    QString type;
    QString table;
    QString keyCol;
    // True where the key is told apart by branch: the record id then carries the branch's uuid in
    // front of the key, and applying or deleting such a record needs that branch to be known here
    // first.
    bool branchInId;
};

// The list is built once, on the first call, and lives until the program ends, which is why
// extrasKindFor may hand out pointers into it. A new kind also needs its own case in serializeDoc,
// applyRemote and applyRemoteDelete: the last two treat whatever they do not recognise as a
// partner due payment.
const QList<ExtrasKind>& extrasKinds()
{
    static const QList<ExtrasKind> kinds{
        {kLoans, QStringLiteral("loans"), QStringLiteral("sync_uid"), false},
        {kAssetCosts, QStringLiteral("asset_additional_costs"), QStringLiteral("sync_uid"), false},
        {kWarranty, QStringLiteral("warranty_registrations"), QStringLiteral("warranty_registration_id"), false},
        {kRma, QStringLiteral("rma_records"), QStringLiteral("rma_no"), true},
        {kPartnerDue, QStringLiteral("partner_due_payments"), QStringLiteral("sync_uid"), false},
        {kDueSettlements, QStringLiteral("due_settlements"), QStringLiteral("sync_uid"), false},
        {kLoanPayments, QStringLiteral("loan_payments"), QStringLiteral("firestore_id"), false},
    };
    return kinds;
}

// Null means the type is not one of those kept here. Callers test for it before they use the
// result, and isExtrasType is nothing more than that test.
const ExtrasKind* extrasKindFor(const QString& type)
{
    for (const ExtrasKind& k : extrasKinds()) {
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

// Returns false so that a caller can report and leave in one statement. The text is logged even
// when the caller passed no place for it.
bool extrasFail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    qWarning().noquote() << "[SYNC PULL] ExtrasSync:" << text;
    return false;
}

bool extrasTableExists(const QString& table)
{
    return scalarOf(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"), {table}).isValid();
}

// Reads the columns the table has on this device, the name being the second field of each
// table_info row. The writers below use the list to drop payload fields this device has no column
// for. A table that does not exist gives an empty list.
QStringList extrasColumnsOf(const QString& table)
{
    QStringList names;
    QSqlQuery q(database());
    if (q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
        while (q.next())
            names << q.value(1).toString();
    }
    return names;
}

// ---- Schema: identities, marks, state ------------------------------------------------------

// Every record present now, and every record the cloud holds as far as this device knows.
bool extrasMarkEverything(const QStringList& types)
{
    return ExtrasSyncSchema::markEverything(database(), types);
}

// Part of the file's migration at open; a file whose open could not add it tries again here.
bool extrasEnsureSchema()
{
    QSqlDatabase db = database();
    return db.isValid() && db.isOpen() && ExtrasSyncSchema::ensure(db);
}

// Gives an empty string both when there is no state row and when its hash is null.
// queueLocalChanges takes empty as "the cloud was never given this record", which decides whether
// a missing row is withdrawn or its mark is simply cleared.
QString extrasStoredHash(const QString& type, const QString& key)
{
    return scalarOf(
               QStringLiteral("SELECT COALESCE(hash,'') FROM extras_sync_state WHERE record_type=? AND record_key=?"),
               {type, key})
        .toString();
}

// One row per type and record id, overwritten when it exists. It must be saved in the transaction
// that queues or applies the record: a hash saved without its outbox row would make the next pass
// take the change for one already sent.
bool extrasSaveHash(const QString& type, const QString& key, const QString& hash, const QString& uuid)
{
    return runSql(QStringLiteral("INSERT INTO extras_sync_state(record_type,record_key,hash,branch_uuid) "
                                 "VALUES(?,?,?,?) ON CONFLICT(record_type,record_key) DO UPDATE SET "
                                 "hash=excluded.hash, branch_uuid=excluded.branch_uuid"),
                  {type, key, hash, uuid});
}

// Once the row is gone the record counts as never exchanged: if it is present here it goes out
// again when marked, and if it is absent its mark is cleared without a deletion being sent.
bool extrasDropHash(const QString& type, const QString& key)
{
    return runSql(QStringLiteral("DELETE FROM extras_sync_state WHERE record_type=? AND record_key=?"), {type, key});
}

// ---- Identities and portable references ----------------------------------------------------

QString identityOf(const ExtrasKind& k, const QString& uuid, const QString& key)
{
    // For a kind with the branch in its id, branch uuid "u1" and key "R-7" give "u1|R-7"; for the
    // other kinds the key stands alone and the uuid is not used.
    return k.branchInId ? uuid.trimmed() + QLatin1Char('|') + key : key;
}

// The reverse of identityOf. The first bar separates the two, so a key may hold bars of its own:
// "u1|R|7" gives "u1" and "R|7". An empty half is refused, as in "|R-7" (bar at 0) or "u1|" (bar
// at the last place), and so is an empty id of the other kinds.
bool splitIdentity(const ExtrasKind& k, const QString& identity, QString* uuid, QString* key)
{
    if (!k.branchInId) {
        if (identity.isEmpty())
            return false;
        uuid->clear();
        *key = identity;
        return true;
    }
    const qsizetype bar = identity.indexOf(QLatin1Char('|'));
    if (bar <= 0 || bar == identity.size() - 1)
        return false;
    *uuid = identity.left(bar);
    *key = identity.mid(bar + 1);
    return true;
}

// The reference is the row's cloud id, or its local number as text while it has none: row 12 with
// a blank firestore_id is sent as "12". An id of zero or less, or a row that does not exist, gives
// an empty reference.
QString refOf(const QString& table, const QVariant& id)
{
    const int rowId = id.toInt();
    if (rowId <= 0)
        return QString();
    return scalarOf(QStringLiteral("SELECT COALESCE(NULLIF(TRIM(firestore_id),''), CAST(id AS TEXT)) FROM %1 "
                                   "WHERE id=?")
                        .arg(table),
                    {rowId})
        .toString();
}

// A reference made by another device: the row of that cloud id, else (for a row the sender
// had not sent yet) one without a cloud id under the same number; `ok` false when neither.
int resolveRef(const QString& table, const QString& ref, bool* ok)
{
    *ok = true;
    // An empty reference is a valid answer, "no account" or "no expense", and leaves ok true with
    // the number 0. A caller that looked at the number alone could not tell this from a reference
    // that was not found.
    if (ref.trimmed().isEmpty())
        return 0;
    int id = scalarOf(QStringLiteral("SELECT id FROM %1 WHERE firestore_id=? LIMIT 1").arg(table), {ref}).toInt();
    // The number is tried only among rows without a cloud id. For the reference "12", a local row
    // 12 that has a cloud id of its own is another record that happens to share the number, and
    // matching it would book the money to the wrong account or expense.
    if (id <= 0)
        id = scalarOf(QStringLiteral("SELECT id FROM %1 WHERE (firestore_id IS NULL OR TRIM(firestore_id)='') "
                                     "AND CAST(id AS TEXT)=? LIMIT 1")
                          .arg(table),
                      {ref})
                 .toInt();
    if (id <= 0)
        *ok = false;
    return id;
}

int resolveAccount(const QString& ref, bool* ok)
{
    return resolveRef(QStringLiteral("accounts"), ref, ok);
}

int resolveExpense(const QString& ref, bool* ok)
{
    return resolveRef(QStringLiteral("expenses"), ref, ok);
}

// Replaces the id column by its reference; the row's own branch is never sent.
void exportRef(QVariantMap& row, const QString& idCol, const QString& refKey, const QString& table)
{
    // take removes the local number from the map as it reads it, so it neither travels nor enters
    // the hash. A missing or null column reads as 0 and becomes an empty reference.
    row.insert(refKey, refOf(table, row.take(idCol)));
}

// Builds the map that is both sent and hashed, so it may hold nothing that differs between devices
// for the same record: row numbers give way to references, and child lists are read in a fixed
// order. An empty map means there is no such record, which queueLocalChanges treats as a deletion
// when a hash is stored, so a new early return here can withdraw records from the cloud.
QVariantMap serializeDoc(const ExtrasKind& k, const QString& key, const QString& uuid, int branchId)
{
    if (branchId < 1 || key.isEmpty())
        return {};
    QSqlQuery q(database());
    // The rowid is selected first under its own name, so value(0) below is the row's number
    // whatever columns the table has. The branch is part of the condition because some keys, such
    // as an RMA number, name a record only within their branch.
    q.prepare(QStringLiteral("SELECT rowid AS _rid, * FROM %1 WHERE %2=? AND branch_id=?").arg(k.table, k.keyCol));
    q.addBindValue(key);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return {};
    // The names given here are local numbers to be left out of the document. Left in, the same
    // record would hash differently on each device.
    QVariantMap doc = RecordHash::rowOf(q, {QStringLiteral("_rid"), QStringLiteral("id"), QStringLiteral("branch_id")});
    const qint64 rid = q.value(0).toLongLong();
    doc.insert(QStringLiteral("branch_uuid"), uuid);
    const QString accounts = QStringLiteral("accounts");
    if (k.type == kLoans) {
        exportRef(doc, QStringLiteral("deposit_account_id"), QStringLiteral("deposit_account_ref"), accounts);
        const QSet<QString> skip{QStringLiteral("id"), QStringLiteral("loan_id"), QStringLiteral("branch_id")};
        // The order by seq and id matters for the hash: the same installments read in another
        // order would look like a change and be sent again.
        doc.insert(
            QStringLiteral("installments"),
            rowsOf(QStringLiteral("SELECT * FROM loan_installments WHERE loan_id=? ORDER BY seq, id"), {rid}, skip));
        QVariantList payments;
        for (const QVariant &v :
             rowsOf(QStringLiteral("SELECT * FROM loan_payments WHERE loan_id=? ORDER BY id"), {rid}, skip)) {
            QVariantMap m = v.toMap();
            exportRef(m, QStringLiteral("account_id"), QStringLiteral("account_ref"), accounts);
            exportRef(m, QStringLiteral("expense_id"), QStringLiteral("expense_ref"), QStringLiteral("expenses"));
            payments << m;
        }
        doc.insert(QStringLiteral("payments"), payments);
    } else if (k.type == kLoanPayments) {
        // Its loan by the loan's identity; a payment of a loan that has none is no record.
        const QString loan =
            scalarOf(QStringLiteral("SELECT COALESCE(sync_uid,'') FROM loans WHERE id=?"), {doc.take(QStringLiteral("loan_id"))})
                .toString()
                .trimmed();
        // Without the loan's identity the receiving device could not tell which loan the payment
        // belongs to, so the payment stays out until its loan has one.
        if (loan.isEmpty())
            return {};
        doc.insert(QStringLiteral("loan_ref"), loan);
        exportRef(doc, QStringLiteral("account_id"), QStringLiteral("account_ref"), accounts);
        exportRef(doc, QStringLiteral("expense_id"), QStringLiteral("expense_ref"), QStringLiteral("expenses"));
    } else if (k.type == kAssetCosts) {
        // The asset is named by its asset_code, not by a cloud id as accounts are. A cost without
        // an asset gets an empty reference, and applyRemote does not accept one: such a record is
        // reported as waiting there.
        const int assetId = doc.take(QStringLiteral("asset_id")).toInt();
        doc.insert(QStringLiteral("asset_ref"),
                   assetId > 0
                       ? scalarOf(QStringLiteral("SELECT COALESCE(asset_code,'') FROM assets WHERE id=?"), {assetId})
                             .toString()
                       : QString());
        exportRef(doc, QStringLiteral("account_id"), QStringLiteral("account_ref"), accounts);
        QVariantList payments;
        for (const QVariant &v :
             rowsOf(QStringLiteral("SELECT * FROM asset_additional_cost_payments WHERE cost_id=? ORDER BY id"), {rid},
                    {QStringLiteral("id"), QStringLiteral("cost_id"), QStringLiteral("branch_id")})) {
            QVariantMap m = v.toMap();
            exportRef(m, QStringLiteral("account_id"), QStringLiteral("account_ref"), accounts);
            payments << m;
        }
        doc.insert(QStringLiteral("payments"), payments);
    } else if (k.type == kWarranty) {
        // The item travels as its sku, because its row number means nothing on another device. No
        // item, or an item without a sku, travels as an empty string.
        const int itemId = doc.take(QStringLiteral("item_id")).toInt();
        doc.insert(QStringLiteral("item_sku"),
                   itemId > 0
                       ? scalarOf(QStringLiteral("SELECT COALESCE(sku,'') FROM items WHERE id=?"), {itemId}).toString()
                       : QString());
    } else if (k.type == kRma) {
        const QSet<QString> skip{QStringLiteral("id"), QStringLiteral("rma_id"), QStringLiteral("branch_id")};
        const QVariantList histories
            = rowsOf(QStringLiteral("SELECT * FROM rma_histories WHERE rma_id=? ORDER BY id"), {rid}, skip);
        const QVariantList returns
            = rowsOf(QStringLiteral("SELECT * FROM rma_supplier_returns WHERE rma_id=? ORDER BY id"), {rid}, skip);
        // A case with neither is not a record of this kind: the case itself travels apart.
        if (histories.isEmpty() && returns.isEmpty())
            return {};
        // Replaces everything read from the case's row with the two lists and what identifies the
        // case. With the case's own columns left in, an edit of the case alone would change this
        // hash and send the lists again.
        doc = QVariantMap{{QStringLiteral("branch_uuid"), uuid},
                          {QStringLiteral("rma_no"), key},
                          {QStringLiteral("histories"), histories},
                          {QStringLiteral("supplier_returns"), returns}};
    }
    return doc;
}

// ---- Apply -------------------------------------------------------------------------------

bool upsertRow(const QString& table, const QString& whereSql, const QVariantList& whereBinds, QVariantMap row,
               qint64* idOut, QString* why)
{
    // Finds the row by whereSql and updates it, or inserts it when there is none. Fields without a
    // column here are dropped, and so are lists and maps, which belong in child tables. An update
    // touches just the columns the row brings, so a field the sender left out keeps its stored
    // value. The sender's id is removed, as the row keeps or gets its own number here. On success
    // idOut, when given, receives that number, which callers need to link the children.
    const QStringList cols = extrasColumnsOf(table);
    row.remove(QStringLiteral("id"));
    QStringList names;
    QVariantList values;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        const int t = it.value().typeId();
        if (!cols.contains(it.key()) || t == QMetaType::QVariantList || t == QMetaType::QVariantMap)
            continue;
        names << it.key();
        values << it.value();
    }
    // Reached when the table has no columns here, meaning it does not exist, or when no field of
    // the payload fits it. Either would otherwise produce a malformed statement.
    if (names.isEmpty()) {
        *why = QStringLiteral("nothing to store in %1").arg(table);
        return false;
    }
    QSqlQuery look(database());
    look.prepare(QStringLiteral("SELECT rowid FROM %1 WHERE %2").arg(table, whereSql));
    for (const QVariant& v : whereBinds)
        look.addBindValue(v);
    if (!look.exec()) {
        *why = QStringLiteral("ExtrasSync lookup failed %1: %2").arg(table, look.lastError().text());
        return false;
    }
    QSqlQuery q(database());
    if (look.next()) {
        const qint64 rid = look.value(0).toLongLong();
        // The join puts "=?," between the names and the pattern supplies the last "=?": columns a
        // and b give "SET a=?,b=? WHERE rowid=?". The values are then bound in the order of the
        // names, with the rowid last.
        q.prepare(QStringLiteral("UPDATE %1 SET %2=? WHERE rowid=?").arg(table, names.join(QStringLiteral("=?,"))));
        for (const QVariant& v : values)
            q.addBindValue(v);
        q.addBindValue(rid);
        if (!q.exec()) {
            *why = QStringLiteral("ExtrasSync update failed %1: %2").arg(table, q.lastError().text());
            return false;
        }
        if (idOut)
            *idOut = rid;
        return true;
    }
    QStringList marks;
    for (qsizetype i = 0; i < names.size(); ++i)
        marks << QStringLiteral("?");
    q.prepare(QStringLiteral("INSERT INTO %1(%2) VALUES(%3)").arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        *why = QStringLiteral("ExtrasSync insert failed %1: %2").arg(table, q.lastError().text());
        return false;
    }
    if (idOut)
        *idOut = q.lastInsertId().toLongLong();
    return true;
}

// The parent's children become exactly the pulled list.
bool replaceChildren(const QString& table, const QString& linkCol, qint64 link, const QVariantList& rows, int branchId,
                     QString* why)
{
    // Deletes the parent's rows and inserts the list afresh, so an empty list leaves the parent
    // without children. It relies on the caller's transaction: if an insert fails halfway, the
    // rollback there brings back the rows deleted here. The table is checked first so that a
    // missing one is named in the message.
    if (!extrasTableExists(table)) {
        *why = QStringLiteral("%1 is missing").arg(table);
        return false;
    }
    if (!runSql(QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(table, linkCol), {link}, why))
        return false;
    const QStringList cols = extrasColumnsOf(table);
    for (const QVariant& v : rows) {
        QVariantMap row = v.toMap();
        row.remove(QStringLiteral("id"));
        // The link is set after the payload is read and so replaces any parent number the sender's
        // row may carry. The same goes for branch_id, which is added where the child table has
        // that column.
        row.insert(linkCol, link);
        if (cols.contains(QStringLiteral("branch_id")))
            row.insert(QStringLiteral("branch_id"), branchId);
        QStringList names;
        QVariantList values;
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            if (cols.contains(it.key())) {
                names << it.key();
                values << it.value();
            }
        }
        QStringList marks;
        for (qsizetype i = 0; i < names.size(); ++i)
            marks << QStringLiteral("?");
        QSqlQuery q(database());
        q.prepare(QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                      .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        for (const QVariant& b : values)
            q.addBindValue(b);
        if (!q.exec()) {
            *why = QStringLiteral("ExtrasSync child insert failed %1: %2").arg(table, q.lastError().text());
            return false;
        }
    }
    return true;
}

// Takes the references out of pulled payments; false names the first that is not here yet.
bool importPayments(const QVariantList& in, bool withExpense, QVariantList* out, QString* why)
{
    // Each payment's references are exchanged for local numbers before it is added to the list. On
    // false the list may already hold the earlier payments, and callers then drop the whole
    // record. withExpense is true for loan payments and false for the payments of an asset cost.
    for (const QVariant& v : in) {
        QVariantMap m = v.toMap();
        bool ok = true;
        const QString acct = m.take(QStringLiteral("account_ref")).toString();
        m.insert(QStringLiteral("account_id"), resolveAccount(acct, &ok));
        if (!ok) {
            *why = QStringLiteral("account %1 of a payment is not here yet").arg(acct);
            return false;
        }
        if (withExpense) {
            const QString exp = m.take(QStringLiteral("expense_ref")).toString();
            m.insert(QStringLiteral("expense_id"), resolveExpense(exp, &ok));
            if (!ok) {
                *why = QStringLiteral("expense %1 of a payment is not here yet").arg(exp);
                return false;
            }
        }
        *out << m;
    }
    return true;
}

// Asks the table of remembered deletions, where applyRemoteDelete also enters payments that never
// arrived here. Both ways a payment can come in, inside its loan's copy or as its own record, have
// to ask here before writing it.
bool loanPaymentDeleted(const QString& identity)
{
    return scalarOf(QStringLiteral("SELECT 1 FROM loan_payment_deletions WHERE sync_id=?"), {identity}).isValid();
}

// The payments a pulled copy of a loan lists are added to those held here, each by its
// identity (one deleted here stays deleted); none held here is taken away, as a payment made
// on this device may not have reached the device that sent the copy. `merged` names those the
// copy listed, `more` says whether this device holds payments the copy did not list.
bool mergeLoanPayments(qint64 loanId, const QString& loanUid, const QVariantList& payments, int branchId,
                       QStringList* merged, bool* more, QString* why)
{
    for (const QVariant& v : payments) {
        QVariantMap m = v.toMap();
        // The identity is worked out from the loan's identity and the payment's own id, date,
        // amounts and opening flag. No row number goes into it, since that number differs between
        // devices.
        const QString identity = ExtrasSyncSchema::loanPaymentIdentity(
            loanUid, m.value(QStringLiteral("firestore_id")).toString(), m.value(QStringLiteral("pay_date")).toString(),
            m.value(QStringLiteral("total_amount")).toDouble(), m.value(QStringLiteral("principal_amount")).toDouble(),
            m.value(QStringLiteral("interest_amount")).toDouble(), m.value(QStringLiteral("is_opening")).toInt() == 1);
        if (loanPaymentDeleted(identity))
            continue;
        // The identity is written into the row as well as used to find it, so a second copy of the
        // same payment updates this row instead of adding another.
        m.insert(QStringLiteral("firestore_id"), identity);
        m.insert(QStringLiteral("loan_id"), loanId);
        m.insert(QStringLiteral("branch_id"), branchId);
        if (!upsertRow(QStringLiteral("loan_payments"), QStringLiteral("firestore_id=?"), {identity}, m, nullptr, why))
            return false;
        *merged << identity;
    }
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT COALESCE(firestore_id,'') FROM loan_payments WHERE loan_id=?"));
    q.addBindValue(loanId);
    if (!q.exec()) {
        *why = q.lastError().text();
        return false;
    }
    *more = false;
    // With payments A, B and C held here and a copy that listed A and B, C sets more to true.
    // applyRemote then leaves the loan's hash and mark as they were, so the fuller copy held here
    // can still go out.
    while (q.next())
        *more = *more || !merged->contains(q.value(0).toString());
    return true;
}

// A settlement of a due as stored here, empty when there is none under the identity.
PulledFigures::Settlement storedSettlement(const QString& uid)
{
    // Called before and after a write so that the two states can be compared. With no row the
    // fields keep their defaults, which stand for a settlement that moves nothing.
    PulledFigures::Settlement s;
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT document_type, document_id, paid_part, discount_part, advance_part "
                             "FROM due_settlements WHERE sync_uid=?"));
    q.addBindValue(uid);
    if (q.exec() && q.next()) {
        s.purchase = q.value(0).toString() == QLatin1String("purchase");
        s.documentId = q.value(1).toString();
        s.paid = q.value(2).toDouble();
        s.discount = q.value(3).toDouble();
        s.advance = q.value(4).toDouble();
    }
    return s;
}

// A settlement is bounded by the document it names: it is refused when its id is that of a
// document of the other kind (and of none of its own kind), or when it alone settles more than
// the document's whole total, or takes more from an advance than it pays. A document not here
// yet bounds nothing: the record is counted when the document comes. A field the record leaves
// out keeps what is stored under its identity.
QString settlementOutOfBounds(const QString& type, const QString& recordId, const QString& key, const QVariantMap& header,
                              const PulledFigures::Settlement& stored)
{
    // Refused for what it is, whatever arrives later: this program refuses it again at every
    // pull, so it says so first and waits for another version instead of being tried again.
    const auto refused = [&type, &recordId](const QString& why) { return PullChecks::recordRefusal(type, recordId, why); };
    // Returns an empty text when the settlement may be stored. Otherwise the text is of one of two
    // kinds, and the caller tells them apart: one made by refused is final for this version of the
    // record, a plain one means it waits and is tried again. applyRemote has already made sure the
    // type is sale or purchase, so whatever is not a sale here is a purchase.
    const bool sale = header.value(QStringLiteral("document_type")).toString() == QLatin1String("sale");
    const QString kind = sale ? QStringLiteral("sale") : QStringLiteral("purchase");
    const QString documentId = header.contains(QStringLiteral("document_id"))
                                   ? header.value(QStringLiteral("document_id")).toString()
                                   : stored.documentId;
    const auto part = [&header](const char* field, double kept) {
        const QString name = QLatin1String(field);
        return header.contains(name) ? header.value(name).toDouble() : kept;
    };
    // A record that brings paid_part 40 over a stored row with discount 10 is weighed as 40 and
    // 10, because upsertRow will leave the discount column as it is.
    const double paid = part("paid_part", stored.paid);
    const double discount = part("discount_part", stored.discount);
    const double advance = part("advance_part", stored.advance);
    QSqlQuery document(database());
    document.prepare(sale ? QStringLiteral("SELECT total, branch_id FROM sales WHERE sale_id=? LIMIT 1")
                          : QStringLiteral("SELECT total, branch_id FROM purchases WHERE purchase_id=? LIMIT 1"));
    document.addBindValue(documentId);
    if (!document.exec())
        return QStringLiteral("settlement %1: its %2 could not be read").arg(key, kind);
    // Without a document of the named kind the other table decides. An id found there was given
    // the wrong kind and is refused; an id found in neither table may simply not have arrived, so
    // nothing bounds the settlement yet.
    if (!document.next()) {
        const bool otherKind =
            scalarOf(sale ? QStringLiteral("SELECT 1 FROM purchases WHERE purchase_id=? LIMIT 1")
                          : QStringLiteral("SELECT 1 FROM sales WHERE sale_id=? LIMIT 1"),
                     {documentId})
                .isValid();
        return otherKind ? refused(QStringLiteral("it names %1, a %2, as a %3")
                                       .arg(documentId, sale ? QStringLiteral("purchase") : QStringLiteral("sale"), kind))
                         : QString();
    }
    const auto money = [](double v) { return QString::number(v, 'f', 2); };
    // A sale's returns took their part off its total after it was settled.
    const double whole =
        std::fabs(document.value(0).toDouble())
        + (sale ? SaleReturnedSums::of(database(), documentId, document.value(1).toInt()).total : 0.0);
    // A deletion's record takes back in one what the document's settlements held (a put-back
    // gives it back): beyond the total where collections made apart paid the document beyond
    // it. Such a record is bounded by the document's other settlements too, and while they are
    // not all here it waits for them rather than being refused.
    const QString source = header.contains(QStringLiteral("source")) ? header.value(QStringLiteral("source")).toString()
                                                                      : scalarOf(QStringLiteral("SELECT source FROM "
                                                                                                "due_settlements WHERE sync_uid=?"),
                                                                                 {key})
                                                                            .toString();
    // Both signs are needed, the reversal source and one of the two key prefixes. An ordinary
    // settlement that had just one of them stays bound by the document's total.
    const bool takesBack = source == QLatin1String(DueSettlements::kReversal)
                           && (key.startsWith(QLatin1String("rev-")) || key.startsWith(QLatin1String("reb-")));
    double settledPaid = 0.0;
    double settledDiscount = 0.0;
    // Sums what the document's other settlements hold, as absolute amounts so that entries of
    // opposite sign do not cancel out. The record itself is left out by its key: when it is
    // applied a second time its stored row would otherwise raise its own limit.
    if (takesBack) {
        QSqlQuery others(database());
        others.prepare(QStringLiteral("SELECT COALESCE(SUM(ABS(paid_part)),0), COALESCE(SUM(ABS(discount_part)),0) "
                                      "FROM due_settlements WHERE document_id=? AND document_type=? AND sync_uid<>?"));
        others.addBindValue(documentId);
        others.addBindValue(kind);
        others.addBindValue(key);
        if (!others.exec() || !others.next())
            return QStringLiteral("settlement %1: the settlements of its %2 could not be read").arg(key, kind);
        settledPaid = others.value(0).toDouble();
        settledDiscount = others.value(1).toDouble();
    }
    // Three amounts are checked, each beside what the other settlements hold of it. The sum has to
    // be checked as well: on a total of 100, a payment of 70 and a discount of 40 each pass alone,
    // but together they settle 110 and the record is refused.
    const std::pair<double, double> parts[] = {
        {paid, settledPaid}, {discount, settledDiscount}, {paid + discount, settledPaid + settledDiscount}};
    for (const auto& [moved, settled] : parts) {
        // Amounts are doubles, so half a cent of difference is let through: against a total of
        // 100, 100.004 passes and 100.01 does not. The absolute value makes the bound hold for
        // negative parts too.
        if (std::fabs(moved) <= whole + 0.005)
            continue;
        if (!takesBack)
            return refused(QStringLiteral("it settles %1 of %2 %3, whose total is %4")
                               .arg(money(moved), kind, documentId, money(whole)));
        // With a total of 100 and other settlements of 80 and 60, a reversal of -140 is beyond the
        // total but within the 140 held, and passes. While the 60 has not arrived it is beyond the
        // 80 held and gets a plain text, so it waits rather than being refused.
        if (std::fabs(moved) > settled + 0.005)
            return QStringLiteral("settlement %1 takes back %2 of %3 %4, more than its settlements here hold (%5)")
                .arg(key, money(moved), kind, documentId, money(settled));
    }
    // The advance is a share of the payment, so it must have the payment's sign and be no larger.
    // For a payment of 50, an advance of 30 passes, while 60 or -30 is refused. With a payment of
    // 0 the product is 0, and the size comparison refuses an advance of 10.
    if (std::fabs(advance) > 0.005 && (advance * paid < 0 || std::fabs(advance) > std::fabs(paid) + 0.005))
        return refused(QStringLiteral("it takes %1 from an advance in a payment of %2").arg(money(advance), money(paid)));
    return {};
}

// Whether a record of the branch may go out now: as it was made, whatever branch the window
// shows, in any branch the user may reach (any, when the business has one).
bool extrasBranchQueueable(int branchId)
{
    // A false answer leaves the record's mark in place in queueLocalChanges, so the change goes
    // out once the branch can be reached.
    if (branchId <= 0)
        return false;
    const BranchContext& ctx = BranchContext::instance();
    return ctx.isSingleBranchMode() || ctx.canAccessBranch(branchId);
}

} // namespace

bool isExtrasType(const QString& type)
{
    return extrasKindFor(type) != nullptr;
}

bool isAvailable()
{
    return true;
}

// Checks what can be checked without writing, then does everything else in one transaction: the
// record's row, its children, the hash and the mark. False means nothing of the record was kept.
// The text then either says it is waiting, for a branch, account or parent that may still arrive,
// or is a refusal marked by PullChecks, and the caller can tell which.
bool applyRemote(const QString& type, const QString& recordId, const QVariantMap& payload, QString* error)
{
    const ExtrasKind* k = extrasKindFor(type);
    if (!k)
        return extrasFail(error, QStringLiteral("%1 is not an extras record.").arg(type));
    if (!extrasEnsureSchema())
        return extrasFail(error, QStringLiteral("The extras tables are not ready."));
    if (k->type == kDueSettlements) {
        // A settlement settles a sale or a purchase. One of any other kind is refused as it
        // stands, before anything it waits for: no record that arrives later makes it one.
        const QString docType = payload.value(QStringLiteral("document_type")).toString();
        if (docType != QLatin1String("sale") && docType != QLatin1String("purchase"))
            return extrasFail(error, PullChecks::recordRefusal(
                                         type, recordId,
                                         QStringLiteral("it names no sale or purchase (its document type is \"%1\")")
                                             .arg(docType.simplified().left(40))));
    }
    QVariantMap p = payload;
    const QString session = SessionInfo::current().businessId;
    const QString business = p.take(QStringLiteral("business_id")).toString();
    if (!business.isEmpty() && !session.isEmpty() && business != session)
        return extrasFail(error, QStringLiteral("%1 %2 belongs to another business; not applied.").arg(type, recordId));
    // The sender's branch number is valid on the sender's device alone. The branch is found again
    // from its uuid below, and each kind puts the local number into its row.
    p.remove(QStringLiteral("branch_id"));
    QString idUuid, naturalKey;
    if (!splitIdentity(*k, recordId, &idUuid, &naturalKey))
        return extrasFail(error, QStringLiteral("bad record id %1 %2").arg(type, recordId));
    const QString payloadUuid = p.take(QStringLiteral("branch_uuid")).toString().trimmed();
    // For an RMA the uuid stands in the record id and in the payload. The two must agree, as the
    // rows would otherwise go to one branch while the record's id names another.
    if (k->branchInId && payloadUuid != idUuid)
        return extrasFail(error, QStringLiteral("branch mismatch %1 %2").arg(type, recordId));
    const QString branchUuid = k->branchInId ? idUuid : payloadUuid;
    const int branchId = branchIdForUuid(branchUuid);
    if (branchId <= 0)
        return extrasFail(error, QStringLiteral("%1 %2 is waiting for its branch %3 to arrive; will retry.")
                                     .arg(type, recordId, branchUuid));

    // Declared before the transaction and so destroyed after it: the scope covers every write
    // below, and also the commit or the rollback.
    RemoteSyncScope remote;
    TransactionGuard tx(database(), QStringLiteral("extras_sync_apply"));
    if (!tx.isActive())
        return extrasFail(error, tx.error());
    QString why;
    bool ok = true;
    // Set when the pulled loan turns out to be one this device already holds under another
    // identity. The steps that write the loan and its children are then skipped, yet the call
    // still succeeds, since there is nothing to wait for.
    bool duplicateCopy = false;
    QStringList mergedPayments; // a loan's payments its copy listed
    bool morePayments = false;  // ... and whether this device holds others
    if (k->type == kLoans) {
        QVariantMap header = p;
        const QString depRef = header.take(QStringLiteral("deposit_account_ref")).toString();
        header.remove(QStringLiteral("installments"));
        header.remove(QStringLiteral("payments"));
        bool refOk = true;
        header.insert(QStringLiteral("deposit_account_id"), resolveAccount(depRef, &refOk));
        header.insert(QStringLiteral("branch_id"), branchId);
        header.insert(QStringLiteral("sync_uid"), naturalKey);
        // An account that has not arrived stops the loan here. Storing 0 in its place would turn
        // the deposit into one with no account, and nothing would later put that right.
        if (!refOk) {
            ok = false;
            why = QStringLiteral("deposit account %1 is not here yet").arg(depRef);
        }
        const QString loanNo = header.value(QStringLiteral("loan_no")).toString();
        // The search for a twin runs only when the identity is unknown here and the loan has a
        // number. A loan already known by its identity goes straight to the update.
        if (ok && !scalarOf(QStringLiteral("SELECT 1 FROM loans WHERE sync_uid=? LIMIT 1"), {naturalKey}).isValid()
            && !loanNo.isEmpty()) {
            // The same loan entered on this device before the devices were joined.
            QSqlQuery same(database());
            // All of branch, number, type, lender, principal (to within half a cent) and date must
            // agree before two loans count as one. A match without an identity takes over the
            // pulled one, so the upsert below finds and updates it. A match with an identity of
            // its own keeps it, and the pulled copy is the duplicate.
            same.prepare(QStringLiteral("SELECT id, IFNULL(sync_uid,'') FROM loans WHERE branch_id=? AND loan_no=? AND "
                                        "loan_type=? AND lender_name=? AND ABS(principal-?)<0.005 AND "
                                        "IFNULL(loan_date,'')=? LIMIT 1"));
            same.addBindValue(branchId);
            same.addBindValue(loanNo);
            same.addBindValue(header.value(QStringLiteral("loan_type")));
            same.addBindValue(header.value(QStringLiteral("lender_name")));
            same.addBindValue(header.value(QStringLiteral("principal")).toDouble());
            same.addBindValue(header.value(QStringLiteral("loan_date")).toString());
            if (same.exec() && same.next()) {
                if (same.value(1).toString().isEmpty())
                    ok = runSql(QStringLiteral("UPDATE loans SET sync_uid=? WHERE id=?"), {naturalKey, same.value(0)},
                                &why);
                else
                    duplicateCopy = true;
            }
        }
        qint64 loanId = 0;
        // The loan has to be written before its children, as they are linked by the number this
        // returns. Below, the installments are replaced and the payments merged before
        // respreadPayments runs, because it works from both.
        if (ok && !duplicateCopy)
            ok = upsertRow(QStringLiteral("loans"), QStringLiteral("sync_uid=?"), {naturalKey}, header, &loanId, &why);
        QVariantList payments;
        if (ok && !duplicateCopy)
            ok = importPayments(p.value(QStringLiteral("payments")).toList(), true, &payments, &why)
                 && replaceChildren(QStringLiteral("loan_installments"), QStringLiteral("loan_id"), loanId,
                                    p.value(QStringLiteral("installments")).toList(), branchId, &why)
                 && mergeLoanPayments(loanId, naturalKey, payments, branchId, &mergedPayments, &morePayments, &why)
                 // What each installment has received is what the payments now here make.
                 && LoanService::respreadPayments(int(loanId), &why);
    } else if (k->type == kLoanPayments) {
        QVariantMap row = p;
        const QString loanUid = row.take(QStringLiteral("loan_ref")).toString().trimmed();
        // Looks the loan up by its identity within the branch. No reference, or a loan not found,
        // gives 0, which is reported as waiting unless the payment is known to be deleted.
        const qint64 loanId = loanUid.isEmpty()
            ? 0
            : scalarOf(QStringLiteral("SELECT id FROM loans WHERE sync_uid=? AND branch_id=? LIMIT 1"), {loanUid, branchId})
                  .toLongLong();
        QVariantList imported;
        // A payment deleted here (or whose deletion arrived) stays deleted, also one of a loan
        // deleted since: nothing waits for it.
        const bool deletedHere = loanPaymentDeleted(naturalKey);
        if (deletedHere) {
            qInfo().noquote() << "[SYNC PULL] ExtrasSync: the loan payment" << naturalKey << "was deleted here; not applied";
        } else if (loanId <= 0) {
            ok = false;
            why = QStringLiteral("its loan %1 is not here yet").arg(loanUid);
        } else {
            // The record is itself one payment, so it goes through importPayments as a list of one
            // to have its account and expense found. On success the result therefore holds exactly
            // one row, and first() may be used.
            ok = importPayments({row}, true, &imported, &why);
            if (ok) {
                QVariantMap payment = imported.first().toMap();
                payment.insert(QStringLiteral("loan_id"), loanId);
                payment.insert(QStringLiteral("branch_id"), branchId);
                payment.insert(QStringLiteral("firestore_id"), naturalKey);
                ok = upsertRow(QStringLiteral("loan_payments"), QStringLiteral("firestore_id=?"), {naturalKey}, payment,
                               nullptr, &why)
                     && LoanService::respreadPayments(int(loanId), &why);
            }
        }
    } else if (k->type == kAssetCosts) {
        QVariantMap header = p;
        header.remove(QStringLiteral("payments"));
        const QString assetRef = header.take(QStringLiteral("asset_ref")).toString();
        const QString acctRef = header.take(QStringLiteral("account_ref")).toString();
        // The same asset code may exist in several branches. The comparison yields 1 for the
        // record's own branch and 0 for others, so descending order puts its own first, and the
        // lowest id settles what is left.
        const int assetId
            = assetRef.trimmed().isEmpty()
                  ? 0
                  : scalarOf(QStringLiteral("SELECT id FROM assets WHERE asset_code=? ORDER BY (branch_id=?) DESC, id "
                                            "LIMIT 1"),
                             {assetRef, branchId})
                        .toInt();
        bool refOk = true;
        const int acct = resolveAccount(acctRef, &refOk);
        if (assetId < 1 || !refOk) {
            ok = false;
            why = QStringLiteral("asset/account for cost %1 not here yet").arg(naturalKey);
        }
        header.insert(QStringLiteral("asset_id"), assetId);
        header.insert(QStringLiteral("account_id"), acct);
        header.insert(QStringLiteral("branch_id"), branchId);
        header.insert(QStringLiteral("sync_uid"), naturalKey);
        qint64 costId = 0;
        QVariantList payments;
        ok = ok
             && upsertRow(QStringLiteral("asset_additional_costs"), QStringLiteral("sync_uid=?"), {naturalKey}, header,
                          &costId, &why)
             && importPayments(p.value(QStringLiteral("payments")).toList(), false, &payments, &why)
             && replaceChildren(QStringLiteral("asset_additional_cost_payments"), QStringLiteral("cost_id"), costId,
                                payments, branchId, &why);
    } else if (k->type == kWarranty) {
        QVariantMap header = p;
        const QString sku = header.take(QStringLiteral("item_sku")).toString().trimmed();
        // A blank sku or an item not found gives item number 0, and the registration is stored all
        // the same. It does not wait for its item as an asset cost waits for its asset.
        header.insert(
            QStringLiteral("item_id"),
            sku.isEmpty() ? 0 : scalarOf(QStringLiteral("SELECT id FROM items WHERE sku=? LIMIT 1"), {sku}).toInt());
        header.insert(QStringLiteral("branch_id"), branchId);
        header.insert(QStringLiteral("warranty_registration_id"), naturalKey);
        ok = upsertRow(kWarranty, QStringLiteral("warranty_registration_id=?"), {naturalKey}, header, nullptr, &why);
    } else if (k->type == kRma) {
        const qint64 rmaId
            = scalarOf(QStringLiteral("SELECT id FROM rma_records WHERE rma_no=? AND branch_id=? LIMIT 1"),
                       {naturalKey, branchId})
                  .toLongLong();
        // The lists hang on the case's row, which arrives as a record of another kind. Until it is
        // here there is no number to link them to, so the record waits.
        if (rmaId <= 0) {
            ok = false;
            why = QStringLiteral("RMA %1 not here yet; parked").arg(naturalKey);
        } else {
            ok = replaceChildren(QStringLiteral("rma_histories"), QStringLiteral("rma_id"), rmaId,
                                 p.value(QStringLiteral("histories")).toList(), branchId, &why)
                 && replaceChildren(QStringLiteral("rma_supplier_returns"), QStringLiteral("rma_id"), rmaId,
                                    p.value(QStringLiteral("supplier_returns")).toList(), branchId, &why);
        }
    } else if (k->type == kDueSettlements) {
        // The document it settles moves by what the record adds, whether it is here yet or
        // arrives later (its copy is then derived with this record counted).
        QVariantMap header = p;
        header.insert(QStringLiteral("branch_id"), branchId);
        header.insert(QStringLiteral("sync_uid"), naturalKey);
        // Must be read before upsertRow, which overwrites the same row. The document's figures
        // move by the difference between before and after, so applying the same record again moves
        // nothing.
        const PulledFigures::Settlement before = storedSettlement(naturalKey);
        why = settlementOutOfBounds(type, recordId, naturalKey, header, before);
        ok = why.isEmpty()
             && upsertRow(kDueSettlements, QStringLiteral("sync_uid=?"), {naturalKey}, header, nullptr, &why);
        if (ok)
            PulledFigures::settlementWritten(before, storedSettlement(naturalKey));
    } else {
        // What remains is the partner due payment, which has no references to resolve beyond its
        // branch. A kind added to extrasKinds without a case above would end up in this table.
        QVariantMap header = p;
        header.insert(QStringLiteral("branch_id"), branchId);
        header.insert(QStringLiteral("sync_uid"), naturalKey);
        ok = upsertRow(kPartnerDue, QStringLiteral("sync_uid=?"), {naturalKey}, header, nullptr, &why);
    }
    // The hash is taken from the row as read back through serializeDoc, not from the payload.
    // Fields this device has no column for are missing from both this hash and the next one it
    // works out, so they do not show up as a change.
    if (ok) {
        if (duplicateCopy) {
            // This device keeps the loan under its own identity. The incoming copy leaves no
            // state row: one would stand for a loan this device holds nothing of, and the
            // next pass would withdraw the other device's original from every device.
            ok = extrasDropHash(type, recordId);
        } else if (morePayments) {
            // This device holds payments of the loan the copy did not list: its own copy, with
            // every payment, goes out with the next pass.
        } else {
            // What was applied is what this device now holds: nothing is sent back.
            ok = extrasSaveHash(type, recordId, RecordHash::of(serializeDoc(*k, naturalKey, branchUuid, branchId)),
                                branchUuid)
                 && runSql(QStringLiteral("DELETE FROM extras_sync_pending WHERE record_type=? AND natural_key=? "
                                          "AND branch_id=?"),
                           {type, naturalKey, branchId}, &why);
        }
        // The payments a loan's copy listed are known as what it said of them.
        const ExtrasKind* paymentKind = extrasKindFor(kLoanPayments);
        // For a loan the listed payments are settled one by one, even when the loan itself still
        // has to go out, so that just the payments the copy lacked remain marked. For the other
        // kinds the list is empty and the loop does nothing.
        for (qsizetype i = 0; ok && i < mergedPayments.size(); ++i)
            ok = extrasSaveHash(kLoanPayments, mergedPayments.at(i),
                                RecordHash::of(serializeDoc(*paymentKind, mergedPayments.at(i), branchUuid, branchId)),
                                branchUuid)
                 && runSql(QStringLiteral("DELETE FROM extras_sync_pending WHERE record_type=? AND natural_key=? "
                                          "AND branch_id=?"),
                           {kLoanPayments, mergedPayments.at(i), branchId}, &why);
    }
    if (!ok || !tx.commit()) {
        // Some steps fail without a text, extrasSaveHash and extrasDropHash among them, and so
        // does the commit. The transaction's own error then stands in.
        if (why.isEmpty())
            why = tx.error();
        tx.rollback();
        // A record refused for what it is says so, not that it waits.
        return extrasFail(error, PullChecks::isRefusal(why) ? why
                                                            : QStringLiteral("%1 %2 is waiting: %3").arg(type, recordId, why));
    }
    return true;
}

// Removes the record with its children and then its hash and mark, in one transaction. A record
// not held here is no error, as a DELETE that finds no row succeeds; the bookkeeping is cleared
// all the same.
bool applyRemoteDelete(const QString& type, const QString& recordId, QString* error)
{
    const ExtrasKind* k = extrasKindFor(type);
    if (!k)
        return extrasFail(error, QStringLiteral("%1 is not an extras record.").arg(type));
    if (!extrasEnsureSchema())
        return extrasFail(error, QStringLiteral("The extras tables are not ready."));
    QString uuid, key;
    if (!splitIdentity(*k, recordId, &uuid, &key))
        return extrasFail(error, QStringLiteral("Deletion of %1 %2 does not name its record; not applied.")
                                     .arg(type, recordId));
    // Stays 0 for kinds without a branch in their id. The last statement below reads 0 as
    // "whatever branch" and clears the record's marks in all of them.
    int branchId = 0;
    if (k->branchInId) {
        branchId = branchIdForUuid(uuid);
        if (branchId <= 0)
            return extrasFail(error, QStringLiteral("Deletion of %1 %2 is waiting for its branch to arrive; will retry.")
                                         .arg(type, recordId));
    }
    RemoteSyncScope remote;
    TransactionGuard tx(database(), QStringLiteral("extras_sync_delete"));
    if (!tx.isActive())
        return extrasFail(error, tx.error());
    QString why;
    bool ok = true;
    // A repayment holds the deletion back while it has a mark in extras_sync_pending or an outbox
    // row that is pending or failed. Opening payments are left out of the question and go with the
    // loan.
    if (type == kLoans
        && scalarOf(QStringLiteral("SELECT 1 FROM loan_payments p JOIN loans l ON l.id=p.loan_id WHERE l.sync_uid=? "
                                   "AND COALESCE(p.is_opening,0)=0 AND (EXISTS (SELECT 1 FROM extras_sync_pending e WHERE "
                                   "e.record_type='loan_payments' AND e.natural_key=p.firestore_id) OR EXISTS (SELECT 1 "
                                   "FROM sync_outbox o WHERE o.record_type='loan_payments' AND o.record_id=p.firestore_id "
                                   "AND o.status IN ('pending','failed'))) LIMIT 1"),
                    {key})
               .isValid()) {
        // A repayment made here that the deletion did not know: it meets the server first
        // (refused there as a meeting of the loan, its money given back here), and the
        // deletion is applied after it. Dropped with the loan, its money would stay moved.
        ok = false;
        why = QStringLiteral("the loan still holds a repayment made on this device; it goes to the server first");
    } else if (type == kLoans) {
        // Its payments go with it; the device that deleted it sends their deletions itself.
        const QVariantList gone = rowsOf(QStringLiteral("SELECT p.firestore_id FROM loan_payments p JOIN loans l "
                                                        "ON l.id=p.loan_id WHERE l.sync_uid=? AND COALESCE(p.firestore_id,'')<>''"),
                                         {key}, {});
        // The loan's own row goes last, because the two deletions before it find their rows
        // through it. The payments' identities were collected above for the same reason: after
        // these statements nothing would list them.
        ok = runSql(QStringLiteral("DELETE FROM loan_installments WHERE loan_id IN (SELECT id FROM loans WHERE "
                                   "sync_uid=?)"),
                    {key}, &why)
             && runSql(QStringLiteral("DELETE FROM loan_payments WHERE loan_id IN (SELECT id FROM loans WHERE "
                                      "sync_uid=?)"),
                       {key}, &why)
             && runSql(QStringLiteral("DELETE FROM loans WHERE sync_uid=?"), {key}, &why);
        // Each payment's hash and mark go too. A hash left behind with a mark would make the next
        // pass see a sent record that is missing here and queue a deletion of it.
        for (const QVariant& v : gone) {
            const QString payment = v.toMap().value(QStringLiteral("firestore_id")).toString();
            ok = ok && extrasDropHash(kLoanPayments, payment)
                 && runSql(QStringLiteral("DELETE FROM extras_sync_pending WHERE record_type=? AND natural_key=?"),
                           {kLoanPayments, payment}, &why);
        }
    } else if (type == kLoanPayments) {
        // Remembered as deleted even when it never arrived here: a copy of its loan that still
        // lists it does not bring it back. The loan's installments follow the payments left.
        const qint64 loanId = scalarOf(QStringLiteral("SELECT loan_id FROM loan_payments WHERE firestore_id=?"), {key})
                                  .toLongLong();
        // The loan's number was read before this, as it cannot be found once the payment's row is
        // gone. It is 0 when the payment was not held here, and no installments are spread again
        // then. A deletion that arrives twice leaves the one remembered row as it is.
        ok = runSql(QStringLiteral("DELETE FROM loan_payments WHERE firestore_id=?"), {key}, &why)
             && runSql(QStringLiteral("INSERT INTO loan_payment_deletions(sync_id) VALUES (?) ON CONFLICT DO NOTHING"),
                       {key}, &why)
             && (loanId <= 0 || LoanService::respreadPayments(int(loanId), &why));
    } else if (type == kAssetCosts) {
        // The payments go before the cost, since the subquery finds them through the cost's row.
        ok = runSql(QStringLiteral("DELETE FROM asset_additional_cost_payments WHERE cost_id IN (SELECT id FROM "
                                   "asset_additional_costs WHERE sync_uid=?)"),
                    {key}, &why)
             && runSql(QStringLiteral("DELETE FROM asset_additional_costs WHERE sync_uid=?"), {key}, &why);
    } else if (type == kWarranty) {
        ok = runSql(QStringLiteral("DELETE FROM warranty_registrations WHERE warranty_registration_id=?"), {key}, &why);
    } else if (type == kRma) {
        // The case itself stays: it travels as its own record.
        const QString sub = QStringLiteral("(SELECT id FROM rma_records WHERE rma_no=? AND branch_id=?)");
        // The subquery holds two placeholders, the RMA number and the branch, so both are bound
        // for each statement. The number alone could match a case of another branch.
        ok = runSql(QStringLiteral("DELETE FROM rma_histories WHERE rma_id IN ") + sub, {key, branchId}, &why)
             && runSql(QStringLiteral("DELETE FROM rma_supplier_returns WHERE rma_id IN ") + sub, {key, branchId},
                       &why);
    } else if (type == kDueSettlements) {
        // Read before the row is deleted, then handed over with an empty settlement as the state
        // after, so the document gives up exactly what this settlement had counted.
        const PulledFigures::Settlement before = storedSettlement(key);
        ok = runSql(QStringLiteral("DELETE FROM due_settlements WHERE sync_uid=?"), {key}, &why);
        if (ok)
            PulledFigures::settlementWritten(before, {});
    } else {
        ok = runSql(QStringLiteral("DELETE FROM partner_due_payments WHERE sync_uid=?"), {key}, &why);
    }
    // The deletion came from the cloud: it is not sent back.
    ok = ok && extrasDropHash(type, recordId)
         && runSql(QStringLiteral("DELETE FROM extras_sync_pending WHERE record_type=? AND natural_key=? "
                                  "AND (?=0 OR branch_id=?)"),
                   {type, key, branchId, branchId}, &why);
    if (!ok || !tx.commit()) {
        if (why.isEmpty())
            why = tx.error();
        tx.rollback();
        return extrasFail(error, QStringLiteral("Deletion of %1 %2 could not be applied: %3").arg(type, recordId, why));
    }
    return true;
}

// Works through up to limit marks, at least one, and returns how many records were queued. Changed
// records are queued as they come up, each in its own transaction, so one that fails does not undo
// the others. Records gone from their table are collected and judged together at the end. A mark
// is cleared when its record is queued or needs nothing sent; otherwise it stays for the next
// call.
int queueLocalChanges(const QString& businessId, int limit)
{
    if (!extrasEnsureSchema())
        return 0;
    struct Pending
    {
        QString type;
        QString natural;
        int branch;
    };
    // What was made in a branch goes out as made, in its branch, whatever branch the window
    // shows: of every branch the user may reach.
    const SyncOutbox::AsMadeScope asMade;
    QList<Pending> pending;
    {
        // The marks are read into a list inside a block of their own, so the query has ended
        // before the writes below delete from the table it reads. Bind order matters: the branch
        // values first, then the limit, as the placeholders stand in the text.
        QVariantList binds;
        const QString reachable = SyncRecordSupport::reachableBranchesSql(QStringLiteral("branch_id"), &binds);
        QSqlQuery q(database());
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT record_type, natural_key, branch_id FROM extras_sync_pending WHERE 1=1")
                  + reachable + QStringLiteral(" LIMIT ?"));
        for (const QVariant& bind : std::as_const(binds))
            q.addBindValue(bind);
        q.addBindValue(qMax(1, limit));
        if (!q.exec()) {
            qWarning().noquote() << "ExtrasSync: the changed records could not be read:" << q.lastError().text();
            return 0;
        }
        while (q.next())
            pending.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt()});
    }
    // Clears one mark. Where something is queued this runs in that record's transaction, so the
    // mark cannot go without its outbox row being kept.
    auto settle = [](const Pending &p) {
        return runSql(QStringLiteral("DELETE FROM extras_sync_pending WHERE record_type=? AND natural_key=? AND "
                                     "branch_id=?"),
                      {p.type, p.natural, p.branch});
    };
    SyncManager& sync = SyncManager::instance();
    int queued = 0;
    // Holds a deletion back until all marks of this pass are read, because whether it may be sent
    // depends on how many of its type are missing.
    struct Gone
    {
        Pending mark;
        QString identity;
        QString uuid;
    };
    QHash<QString, QList<Gone>> gone;
    for (const Pending& p : pending) {
        const ExtrasKind* k = extrasKindFor(p.type);
        const QString uuid = uuidOfBranch(p.branch);
        if (!k || p.branch <= 0 || uuid.isEmpty()) {
            settle(p); // not a record of the cloud: no branch that has an identity
            continue;
        }
        if (!extrasBranchQueueable(p.branch))
            continue;
        const QString identity = identityOf(*k, uuid, p.natural);
        // The mark is cleared, since the id would be as long at every later pass and the record
        // would take up a place under the limit each time.
        if (identity.size() > kMaxRecordIdLen) {
            qWarning().noquote() << "ExtrasSync: record id longer than the server limit, skipped:" << p.type << identity;
            settle(p);
            continue;
        }
        const QVariantMap doc = serializeDoc(*k, p.natural, uuid, p.branch);
        if (doc.isEmpty()) {
            // Without a stored hash the record was made and removed again before it went out, so
            // there is nothing to tell the cloud.
            if (extrasStoredHash(p.type, identity).isEmpty())
                settle(p); // never sent: nothing to withdraw
            else
                gone[p.type].append({p, identity, uuid});
            continue;
        }
        const QString hash = RecordHash::of(doc);
        TransactionGuard tx(database(), QStringLiteral("extras_sync_queue"));
        if (!tx.isActive())
            break;
        const QString stored = extrasStoredHash(p.type, identity);
        // The record was touched but ends as it was last exchanged, for instance a value changed
        // and then set back. The mark goes and nothing is sent.
        if (hash == stored) {
            settle(p);
            tx.commit();
            continue;
        }
        // A record the server holds that this user may not change (a loan on a cashier's
        // device) changed here only by what was pulled: its installments spread again over
        // the repayments now here, which every device does for itself. Nothing goes out.
        if (!stored.isEmpty()) {
            RecordRights::RecordWrite write;
            write.recordType = p.type;
            write.recordId = identity;
            write.exists = true;
            write.written = QJsonObject::fromVariantMap(doc);
            // Only the mark is cleared. The stored hash stays as it was, so a later change is
            // still compared with the copy last exchanged.
            if (!PermissionCheck::maySend(write)) {
                settle(p);
                tx.commit();
                continue;
            }
        }
        // The branch number is added after the hash was taken. It belongs to this device, and in
        // the hash it would make equal records differ; the receiving side drops it and uses the
        // uuid.
        QVariantMap sent = doc;
        sent.insert(QStringLiteral("branch_id"), p.branch);
        const QString outboxId = sync.queueRecord(p.type, identity, QStringLiteral("upsert"), businessId, sent, QString());
        // The outbox row, the hash and the cleared mark are kept together or not at all. After a
        // rollback the mark is still there and the record is tried again at the next call.
        if (outboxId.isEmpty() || !extrasSaveHash(p.type, identity, hash, uuid) || !settle(p) || !tx.commit()) {
            tx.rollback();
            continue;
        }
        ++queued;
    }
    for (auto it = gone.cbegin(); it != gone.cend(); ++it) {
        const QString& type = it.key();
        // Counts the records of this type that have a state row, which is how many the cloud holds
        // as far as this device knows.
        const int inCloud
            = scalarOf(QStringLiteral("SELECT COUNT(*) FROM extras_sync_state WHERE record_type=?"), {type}).toInt();
        // Both conditions are needed to hold the deletions back: more than the threshold, and no
        // fewer than all the known ones. With 40 known and all 40 missing they are held back if 40
        // is above the threshold, while 39 missing are sent. Below the threshold even the last
        // ones go out. The marks stay, so the question is asked again at the next call.
        if (it.value().size() > kMassDeletionThreshold && it.value().size() >= inCloud) {
            qWarning().noquote() << "ExtrasSync: refusing to delete ALL" << it.value().size() << type
                                 << "documents from the cloud (local table looks empty/restored).";
            continue;
        }
        for (const Gone& g : it.value()) {
            TransactionGuard tx(database(), QStringLiteral("extras_sync_queue"));
            if (!tx.isActive())
                break;
            // A deletion carries nothing but its branch, by uuid and by local number, as the row
            // is gone and the record id says which one it was.
            const QVariantMap sent{{QStringLiteral("branch_uuid"), g.uuid}, {QStringLiteral("branch_id"), g.mark.branch}};
            const QString outboxId =
                sync.queueRecord(type, g.identity, QStringLiteral("delete"), businessId, sent, QString());
            // The hash is dropped with the deletion queued. If it stayed, a later mark for the
            // same record would queue the deletion again.
            if (outboxId.isEmpty() || !extrasDropHash(type, g.identity) || !settle(g.mark) || !tx.commit()) {
                tx.rollback();
                continue;
            }
            ++queued;
        }
    }
    if (queued > 0)
        qInfo().noquote() << "ExtrasSync: queued" << queued << "record(s)";
    return queued;
}

// Makes the records of the given types, or of all types when the list is empty, go out again, and
// returns how many were queued. The count takes in other types too if they had marks waiting,
// since queueLocalChanges works through whatever is marked.
int requeueAll(const QString& businessId, const QStringList& types)
{
    if (!extrasEnsureSchema())
        return 0;
    {
        TransactionGuard tx(database(), QStringLiteral("extras_sync_requeue"));
        if (!tx.isActive())
            return 0;
        bool ok = true;
        // The hashes have to go first: with one still stored, an unchanged record would match it
        // and its mark would be cleared unsent. Dropping them and setting the marks share a
        // transaction, so a failure in either leaves the earlier state as it was.
        for (const ExtrasKind& k : extrasKinds()) {
            if (types.isEmpty() || types.contains(k.type))
                ok = ok && runSql(QStringLiteral("DELETE FROM extras_sync_state WHERE record_type=?"), {k.type});
        }
        if (!ok || !extrasMarkEverything(types) || !tx.commit())
            return 0;
    }
    int total = 0;
    // Each pass takes a limited number of marks, so several may be needed. The loop ends at the
    // first pass that queues nothing, and the bound of 500 ends it even if every pass still finds
    // something; marks left over wait for a later call.
    for (int pass = 0; pass < 500; ++pass) {
        const int n = queueLocalChanges(businessId);
        if (n <= 0)
            break;
        total += n;
    }
    return total;
}

} // namespace ExtrasSync
