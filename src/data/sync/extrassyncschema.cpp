#include "data/sync/extrassyncschema.h"
#include "data/schema/openschema.h"

#include "data/sync/changemarks.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace ExtrasSyncSchema {

namespace {

bool run(QSqlDatabase db, const QString& sql, QString* error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

bool tableExists(QSqlDatabase db, const char* table)
{
    // Within the open, its one read of the schema answers.
    if (const std::optional<bool> known = OpenSchema::has(db, "table", QLatin1String(table)))
        return *known;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    q.addBindValue(QLatin1String(table));
    return q.exec() && q.next();
}

bool hasColumn(QSqlDatabase db, const char* table, const char* column)
{
    QSqlQuery q(db);
    // The table is one of this file's constants.
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table))))
        return false;
    while (q.next()) {
        if (q.value(1).toString() == QLatin1String(column))
            return true;
    }
    return false;
}

// Each change marks its record: the key is the record's natural key and its branch; child
// rows mark their parent. %1 stands for NEW or OLD.
struct Mark
{
    const char* table;
    const char* select;
};

constexpr Mark kMarks[] = {
    {"loans", "SELECT 'loans', %1.sync_uid, %1.branch_id WHERE COALESCE(%1.sync_uid,'')<>''"},
    {"loan_installments", "SELECT 'loans', l.sync_uid, l.branch_id FROM loans l WHERE l.id=%1.loan_id "
                          "AND COALESCE(l.sync_uid,'')<>''"},
    {"loan_payments", "SELECT 'loans', l.sync_uid, l.branch_id FROM loans l WHERE l.id=%1.loan_id "
                      "AND COALESCE(l.sync_uid,'')<>''"},
    {"asset_additional_costs",
     "SELECT 'asset_additional_costs', %1.sync_uid, %1.branch_id WHERE COALESCE(%1.sync_uid,'')<>''"},
    {"asset_additional_cost_payments",
     "SELECT 'asset_additional_costs', c.sync_uid, c.branch_id FROM asset_additional_costs c WHERE c.id=%1.cost_id "
     "AND COALESCE(c.sync_uid,'')<>''"},
    {"warranty_registrations",
     "SELECT 'warranty_registrations', %1.warranty_registration_id, %1.branch_id "
     "WHERE COALESCE(%1.warranty_registration_id,'')<>''"},
    {"rma_records", "SELECT 'rma_extras', %1.rma_no, %1.branch_id WHERE COALESCE(%1.rma_no,'')<>''"},
    {"rma_histories", "SELECT 'rma_extras', r.rma_no, r.branch_id FROM rma_records r WHERE r.id=%1.rma_id "
                      "AND COALESCE(r.rma_no,'')<>''"},
    {"rma_supplier_returns", "SELECT 'rma_extras', r.rma_no, r.branch_id FROM rma_records r WHERE r.id=%1.rma_id "
                             "AND COALESCE(r.rma_no,'')<>''"},
    {"partner_due_payments",
     "SELECT 'partner_due_payments', %1.sync_uid, %1.branch_id WHERE COALESCE(%1.sync_uid,'')<>''"},
    {"due_settlements", "SELECT 'due_settlements', %1.sync_uid, %1.branch_id WHERE COALESCE(%1.sync_uid,'')<>''"},
};

// The tables whose rows are known by a random identity of their own.
constexpr const char* kUidTables[] = {"loans", "asset_additional_costs", "partner_due_payments", "due_settlements"};

// Every record of a type present now, with the table it is read from.
struct Every
{
    const char* type;
    const char* table;
    const char* select;
};

constexpr Every kEvery[] = {
    {kLoans, "loans", "SELECT 'loans', sync_uid, branch_id FROM loans WHERE COALESCE(sync_uid,'')<>''"},
    {kAssetCosts, "asset_additional_costs",
     "SELECT 'asset_additional_costs', sync_uid, branch_id FROM asset_additional_costs WHERE COALESCE(sync_uid,'')<>''"},
    {kWarranty, "warranty_registrations",
     "SELECT 'warranty_registrations', warranty_registration_id, branch_id FROM warranty_registrations "
     "WHERE COALESCE(warranty_registration_id,'')<>''"},
    {kRma, "rma_records", "SELECT 'rma_extras', rma_no, branch_id FROM rma_records WHERE COALESCE(rma_no,'')<>''"},
    {kPartnerDue, "partner_due_payments",
     "SELECT 'partner_due_payments', sync_uid, branch_id FROM partner_due_payments WHERE COALESCE(sync_uid,'')<>''"},
    {kDueSettlements, "due_settlements",
     "SELECT 'due_settlements', sync_uid, branch_id FROM due_settlements WHERE COALESCE(sync_uid,'')<>''"},
    {kLoanPayments, "loan_payments",
     "SELECT 'loan_payments', firestore_id, branch_id FROM loan_payments WHERE COALESCE(firestore_id,'')<>''"},
};

const QString kMarkInsert = QStringLiteral("INSERT OR IGNORE INTO extras_sync_pending(record_type,natural_key,branch_id) ");
const QString kTriggerMarkInsert = QStringLiteral("INSERT INTO extras_sync_pending(record_type,natural_key,branch_id) ");

// The marks' triggers. A mark that is there already is passed over with ON CONFLICT DO
// NOTHING, not INSERT OR IGNORE: inside a trigger the conflict rule of the statement that
// fired it wins over OR IGNORE, so an upsert into a marked table (ON CONFLICT DO UPDATE)
// failed on the second mark of its record. `replace` makes the triggers anew (a file whose
// triggers were made with OR IGNORE).
bool makeMarkTriggers(QSqlDatabase db, bool replace, QString* error)
{
    for (const Mark& m : kMarks) {
        if (!tableExists(db, m.table))
            continue;
        const QString table = QLatin1String(m.table);
        if (replace) {
            for (const char* kind : {"ins", "upd", "del"}) {
                if (!run(db, QStringLiteral("DROP TRIGGER IF EXISTS trg_%1_xsync_%2").arg(table, QLatin1String(kind)),
                         error))
                    return false;
            }
        }
        const auto statements = ChangeMarks::triggers(table, QStringLiteral("xsync"), kTriggerMarkInsert,
                                                      QLatin1String(m.select), QStringLiteral(" ON CONFLICT DO NOTHING;"));
        for (const QString& sql : statements) {
            if (!run(db, sql, error))
                return false;
        }
    }
    return true;
}

// What a due collection settled of one sale or purchase beyond the money postings that name
// it: the discount allowed, the part of a customer's (supplier's) payment spread onto it, an
// advance applied to it, and the reversal of any of these as a record of its own with the
// opposite signs. Written once, never changed: each travels on its own and every device
// adds up the same records.
bool makeSettlementsTable(QSqlDatabase db, QString* error)
{
    return run(db,
               QStringLiteral("CREATE TABLE IF NOT EXISTS due_settlements (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                              "sync_uid TEXT, document_type TEXT NOT NULL, document_id TEXT NOT NULL, "
                              "paid_part REAL NOT NULL DEFAULT 0, discount_part REAL NOT NULL DEFAULT 0, "
                              "advance_part REAL NOT NULL DEFAULT 0, source TEXT NOT NULL DEFAULT '', "
                              "partner_due_uid TEXT, settled_on TEXT, "
                              "created_at TEXT DEFAULT (datetime('now','localtime')), "
                              "branch_id INTEGER NOT NULL DEFAULT 0)"),
               error)
           && run(db,
                  QStringLiteral("CREATE INDEX IF NOT EXISTS idx_due_settlements_document "
                                 "ON due_settlements(document_id, document_type)"),
                  error)
           // A record is found by its identity when it arrives again, or is written again from
           // the same facts on another device.
           && run(db, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_due_settlements_uid ON due_settlements(sync_uid)"),
                  error);
}

bool giveIdentities(QSqlDatabase db, const char* t, QString* error);

// A loan's payments as records of their own: each marks itself beside its loan, a deleted
// one is remembered (a copy of its loan that still lists it, from a device that had not heard
// of the deletion, does not bring it back), and one written by an earlier release under its
// device's row number is given the identity every device derives for it.
bool addRepayments(QSqlDatabase db, QString* error)
{
    if (!tableExists(db, "loan_payments"))
        return true; // made by the loans' schema, before this: the next open adds it
    const auto statements = ChangeMarks::triggers(
        QStringLiteral("loan_payments"), QStringLiteral("xsyncpay"), kTriggerMarkInsert,
        QStringLiteral("SELECT 'loan_payments', %1.firestore_id, %1.branch_id WHERE COALESCE(%1.firestore_id,'')<>''"),
        QStringLiteral(" ON CONFLICT DO NOTHING;"));
    for (const QString& sql : statements) {
        if (!run(db, sql, error))
            return false;
    }
    if (!run(db,
             QStringLiteral("CREATE TABLE IF NOT EXISTS loan_payment_deletions (sync_id TEXT PRIMARY KEY, "
                            "deleted_at TEXT DEFAULT (datetime('now','localtime')))"),
             error)
        || !run(db,
                QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_loan_payments_gone AFTER DELETE ON loan_payments "
                               "WHEN COALESCE(OLD.firestore_id,'')<>'' BEGIN INSERT INTO loan_payment_deletions(sync_id) "
                               "VALUES (OLD.firestore_id) ON CONFLICT DO NOTHING; END"),
                error))
        return false;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT p.id, COALESCE(l.sync_uid,''), COALESCE(p.firestore_id,''), COALESCE(p.pay_date,''), "
                               "COALESCE(p.total_amount,0), COALESCE(p.principal_amount,0), COALESCE(p.interest_amount,0), "
                               "COALESCE(p.is_opening,0) FROM loan_payments p JOIN loans l ON l.id=p.loan_id "
                               "WHERE substr(COALESCE(p.firestore_id,''),1,6)<>'lnpay_'"))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    QList<QPair<qint64, QString>> mended;
    while (q.next())
        mended.append({q.value(0).toLongLong(),
                       loanPaymentIdentity(q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                                           q.value(4).toDouble(), q.value(5).toDouble(), q.value(6).toDouble(),
                                           q.value(7).toInt() == 1)});
    q.finish();
    QSqlQuery set(db);
    set.prepare(QStringLiteral("UPDATE loan_payments SET firestore_id=? WHERE id=?"));
    for (const auto& [id, identity] : std::as_const(mended)) {
        set.addBindValue(identity);
        set.addBindValue(id);
        if (!set.exec()) {
            if (error)
                *error = set.lastError().text();
            return false;
        }
    }
    return markEverything(db, {QLatin1String(kLoanPayments)}, error)
           && run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS extras_sync_marks_v4 (done INTEGER)"), error);
}

bool install(QSqlDatabase db, QString* error)
{
    if (!run(db,
             QStringLiteral("CREATE TABLE IF NOT EXISTS extras_sync_state (record_type TEXT NOT NULL, "
                            "record_key TEXT NOT NULL, hash TEXT, branch_uuid TEXT, "
                            "PRIMARY KEY(record_type, record_key))"),
             error)
        || !run(db,
                QStringLiteral("CREATE TABLE IF NOT EXISTS extras_sync_pending (record_type TEXT NOT NULL, "
                               "natural_key TEXT NOT NULL, branch_id INTEGER NOT NULL DEFAULT 0, "
                               "PRIMARY KEY(record_type, natural_key, branch_id)) WITHOUT ROWID"),
                error))
        return false;
    if (!makeSettlementsTable(db, error))
        return false;
    for (const char* t : kUidTables) {
        if (!giveIdentities(db, t, error))
            return false;
    }
    if (!makeMarkTriggers(db, false, error))
        return false;
    if (!addRepayments(db, error))
        return false;
    // Records written before the marks existed go out with the next pass, once.
    return markEverything(db, {}, error)
           && run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS extras_sync_marks_v1 (done INTEGER)"), error)
           && run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS extras_sync_marks_v2 (done INTEGER)"), error)
           && run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS extras_sync_marks_v3 (done INTEGER)"), error);
}

// A file whose extras sync came before the settlements of dues: their table, identities and
// marks, the records already there marked once.
bool addSettlements(QSqlDatabase db, QString* error)
{
    return makeSettlementsTable(db, error) && giveIdentities(db, "due_settlements", error)
           && makeMarkTriggers(db, false, error) && markEverything(db, {QLatin1String(kDueSettlements)}, error)
           && run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS extras_sync_marks_v3 (done INTEGER)"), error);
}

bool giveIdentities(QSqlDatabase db, const char* t, QString* error)
{
    if (!tableExists(db, t))
        return true;
    const QString table = QLatin1String(t);
    if (!hasColumn(db, t, "sync_uid")
        && !run(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN sync_uid TEXT").arg(table), error))
        return false;
    // A row written without an identity gets one at once, inside its writer's transaction.
    if (!run(db,
             QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_%1_sync_uid ON %1(sync_uid) "
                            "WHERE sync_uid IS NOT NULL AND sync_uid<>''")
                 .arg(table),
             error)
        || !run(db,
                QStringLiteral("UPDATE %1 SET sync_uid=lower(hex(randomblob(16))) "
                               "WHERE sync_uid IS NULL OR TRIM(sync_uid)=''")
                    .arg(table),
                error)
        || !run(db,
                QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_sync_uid AFTER INSERT ON %1 "
                               "WHEN COALESCE(NEW.sync_uid,'')='' BEGIN UPDATE %1 SET "
                               "sync_uid=lower(hex(randomblob(16))) WHERE rowid=NEW.rowid; END")
                    .arg(table),
                error))
        return false;
    return true;
}

} // namespace

QString loanPaymentIdentity(const QString& loanUid, const QString& storedId, const QString& payDate, double total,
                            double principal, double interest, bool opening)
{
    const QString own = storedId.trimmed();
    if (own.startsWith(QLatin1String("lnpay_")))
        return own;
    static const QUuid space(QStringLiteral("{3d9a61c4-0f2b-4e77-b8a5-6c1e94d2f037}"));
    const QString key = QStringList{loanUid.trimmed(), own, payDate.trimmed(), QString::number(total, 'f', 2),
                                    QString::number(principal, 'f', 2), QString::number(interest, 'f', 2),
                                    opening ? QStringLiteral("1") : QStringLiteral("0")}
                            .join(QLatin1Char('|'));
    return QStringLiteral("lnpay_") + QUuid::createUuidV5(space, key).toString(QUuid::WithoutBraces);
}

bool isInstalled(QSqlDatabase db)
{
    return OpenSchema::countOf(db, "table", {QStringLiteral("extras_sync_marks_v1")}).value_or(0) > 0;
}

bool markEverything(QSqlDatabase db, const QStringList& types, QString* error)
{
    for (const Every& e : kEvery) {
        if (!types.isEmpty() && !types.contains(QLatin1String(e.type)))
            continue;
        if (!tableExists(db, e.table))
            continue;
        if (!run(db, kMarkInsert + QLatin1String(e.select), error))
            return false;
    }
    return true;
}

bool ensure(QSqlDatabase db, QString* error)
{
    if (!db.isValid() || !db.isOpen()) {
        if (error)
            *error = QStringLiteral("The database is not open.");
        return false;
    }
    const bool installed = isInstalled(db);
    const bool marksRemade = tableExists(db, "extras_sync_marks_v2");
    const bool settlements = tableExists(db, "extras_sync_marks_v3");
    const bool repayments = tableExists(db, "extras_sync_marks_v4");
    if (installed && marksRemade && settlements && repayments)
        return true;
    // One transaction: the columns' schema reads then come from memory, and a failure
    // leaves nothing of it behind.
    TransactionGuard tx(db, QStringLiteral("extras_sync_schema"));
    if (!tx.isActive()) {
        if (error)
            *error = tx.error();
        return false;
    }
    QString why;
    const bool made = installed ? (marksRemade || makeMarkTriggers(db, true, &why))
                                    && run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS extras_sync_marks_v2 (done INTEGER)"), &why)
                                    && (settlements || addSettlements(db, &why)) && (repayments || addRepayments(db, &why))
                                : install(db, &why);
    if (!made || !tx.commit()) {
        if (why.isEmpty())
            why = tx.error();
        tx.rollback();
        qWarning().noquote() << "The sync columns of the extras could not be added:" << why;
        if (error)
            *error = why;
        return false;
    }
    return true;
}

} // namespace ExtrasSyncSchema
