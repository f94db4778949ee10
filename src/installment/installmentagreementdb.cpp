/*
 * Creates the two agreement tables and brings tables of an earlier schema up to date. ensureTables
 * drives it in one transaction: the CREATE statements first, then the columns an existing table
 * lacks, then the indexes, then the commit. A step that fails passes its SQL error to fail, which
 * rolls everything back. The migration lists are built from the same text-field lists that the
 * header shares with the agreement save, so a field added there reaches older tables too.
 */
#include "installment/installmentagreementdb.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <span>

namespace InstallmentAgreementDb {

// The CREATE and index statements spell these names out for themselves, so a renamed table has to
// change in both places.
const QString kAgreements = QStringLiteral("installment_agreements");
const QString kGuarantors = QStringLiteral("installment_agreement_guarantors");

namespace {

// IF NOT EXISTS leaves an existing table exactly as it is, so a column added here reaches older
// tables only through agreementMigrationColumns. The UNIQUE contract_id allows one agreement per
// contract, and a row with deleted_at set still occupies its contract.
const char* const kCreateAgreements =
    "CREATE TABLE IF NOT EXISTS installment_agreements ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "agreement_id TEXT UNIQUE NOT NULL,"
    "contract_id TEXT UNIQUE NOT NULL,"
    "agreement_no TEXT,"
    "agreement_date TEXT,"
    "delivery_date TEXT,"
    "daily_no TEXT,"
    "applicant_name TEXT NOT NULL,"
    "father_spouse_name TEXT,"
    "nid_number TEXT,"
    "service_number TEXT,"
    "rank TEXT,"
    "unit TEXT,"
    "occupation TEXT,"
    "designation TEXT,"
    "mobile TEXT,"
    "permanent_village TEXT,"
    "permanent_post_office TEXT,"
    "permanent_upazila TEXT,"
    "permanent_district TEXT,"
    "present_village TEXT,"
    "present_post_office TEXT,"
    "present_upazila TEXT,"
    "present_district TEXT,"
    "workplace_address TEXT,"
    "account_number TEXT,"
    "ledger_number TEXT,"
    "product_snapshot_json TEXT NOT NULL DEFAULT '[]',"
    "financial_snapshot_json TEXT NOT NULL DEFAULT '{}',"
    "agreement_terms TEXT,"
    "template_version TEXT DEFAULT 'v1',"
    "version INTEGER DEFAULT 1,"
    "status TEXT NOT NULL DEFAULT 'Draft',"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "updated_at TEXT DEFAULT (datetime('now','localtime')),"
    "business_id TEXT NOT NULL DEFAULT 'default',"
    "deleted_at TEXT,"
    "sync_version INTEGER DEFAULT 0,"
    "FOREIGN KEY (contract_id) REFERENCES installment_contracts(contract_id))";

// The CHECK and the UNIQUE pair together limit an agreement to two guarantor rows, one of type 1
// and one of type 2. A soft-deleted row still holds its place, so a second insert of the same type
// conflicts with it.
const char* const kCreateGuarantors =
    "CREATE TABLE IF NOT EXISTS installment_agreement_guarantors ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "guarantor_id TEXT UNIQUE NOT NULL,"
    "agreement_id TEXT NOT NULL,"
    "guarantor_type INTEGER NOT NULL CHECK (guarantor_type IN (1,2)),"
    "name TEXT NOT NULL,"
    "father_spouse_name TEXT,"
    "nid_number TEXT,"
    "service_number TEXT,"
    "rank TEXT,"
    "unit TEXT,"
    "occupation TEXT,"
    "address TEXT,"
    "mobile TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "updated_at TEXT DEFAULT (datetime('now','localtime')),"
    "business_id TEXT NOT NULL DEFAULT 'default',"
    "deleted_at TEXT,"
    "sync_version INTEGER DEFAULT 0,"
    "UNIQUE(agreement_id, guarantor_type),"
    "FOREIGN KEY (agreement_id) REFERENCES installment_agreements(agreement_id))";

// Indexes come after the column migration: an early table may lack `status` or
// `business_id`, and indexing them first would fail before the columns could be added.
const char* const kIndexStatements[] = {
    "CREATE INDEX IF NOT EXISTS idx_iagr_contract ON installment_agreements(contract_id)",
    "CREATE INDEX IF NOT EXISTS idx_iagr_business ON installment_agreements(business_id)",
    "CREATE INDEX IF NOT EXISTS idx_iagr_status ON installment_agreements(status)",
    "CREATE INDEX IF NOT EXISTS idx_iagg_agreement ON installment_agreement_guarantors(agreement_id)",
    "CREATE INDEX IF NOT EXISTS idx_iagg_business ON installment_agreement_guarantors(business_id)",
};

// The columns that the sync layer and the soft delete rely on, which an early file may lack.
ColumnList syncColumns()
{
    // SQLite adds a NOT NULL column only with a default that is not null; rows already in the
    // table then read as business 'default'.
    return {{QStringLiteral("business_id"), QStringLiteral("TEXT NOT NULL DEFAULT 'default'")},
            {QStringLiteral("deleted_at"), QStringLiteral("TEXT")},
            {QStringLiteral("sync_version"), QStringLiteral("INTEGER DEFAULT 0")}};
}

// Declares each field as plain nullable TEXT, since there is no default to give existing rows. An
// applicant_name or name column added this way therefore lacks the NOT NULL that the CREATE
// statement gives it.
ColumnList textColumns(const QStringList& fields)
{
    ColumnList cols;
    cols.reserve(fields.size());
    for (const QString& f : fields)
        cols.append({f, QStringLiteral("TEXT")});
    return cols;
}

// The agreement_id and contract_id keys are not listed, because SQLite cannot add a UNIQUE column
// with ALTER TABLE; an existing table must already have them.
ColumnList agreementMigrationColumns()
{
    ColumnList cols = textColumns(agreementTextFields());
    cols += ColumnList{
        {QStringLiteral("product_snapshot_json"), QStringLiteral("TEXT NOT NULL DEFAULT '[]'")},
        {QStringLiteral("financial_snapshot_json"), QStringLiteral("TEXT NOT NULL DEFAULT '{}'")},
        {QStringLiteral("template_version"), QStringLiteral("TEXT DEFAULT 'v1'")},
        {QStringLiteral("version"), QStringLiteral("INTEGER DEFAULT 1")},
        {QStringLiteral("status"), QStringLiteral("TEXT NOT NULL DEFAULT 'Draft'")},
    };
    cols += syncColumns();
    return cols;
}

// The guarantor_id, agreement_id and guarantor_type columns are not added here, and the index on
// agreement_id needs that column to be present.
ColumnList guarantorMigrationColumns()
{
    ColumnList cols = textColumns(guarantorTextFields());
    cols += syncColumns();
    return cols;
}

// Returns false in every case, so that a caller can roll back, report and leave in one return
// statement.
bool fail(QSqlDatabase& db, QString* err, const QString& message)
{
    db.rollback();
    if (err)
        *err = message;
    return false;
}

// Runs the statements in order; the first failure's text goes to `sqlError`.
bool runAll(QSqlDatabase& db, std::span<const char* const> statements, QString* sqlError)
{
    // Here `sqlError` is written without a null check, unlike in addMissingColumns, so callers
    // must pass a real string.
    QSqlQuery q(db);
    for (const char* sql : statements) {
        if (!q.exec(QLatin1String(sql))) {
            *sqlError = q.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace

// The migration also runs on a table just created, so a name listed here but absent from the
// CREATE statement still becomes a column, as nullable TEXT.
const QStringList& agreementTextFields()
{
    // Built once on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const QStringList fields = {
        QStringLiteral("agreement_no"),          QStringLiteral("agreement_date"),
        QStringLiteral("delivery_date"),         QStringLiteral("daily_no"),
        QStringLiteral("applicant_name"),        QStringLiteral("father_spouse_name"),
        QStringLiteral("nid_number"),            QStringLiteral("service_number"),
        QStringLiteral("rank"),                  QStringLiteral("unit"),
        QStringLiteral("occupation"),            QStringLiteral("designation"),
        QStringLiteral("mobile"),                QStringLiteral("permanent_village"),
        QStringLiteral("permanent_post_office"), QStringLiteral("permanent_upazila"),
        QStringLiteral("permanent_district"),    QStringLiteral("present_village"),
        QStringLiteral("present_post_office"),   QStringLiteral("present_upazila"),
        QStringLiteral("present_district"),      QStringLiteral("workplace_address"),
        QStringLiteral("account_number"),        QStringLiteral("ledger_number"),
        QStringLiteral("agreement_terms"),
    };
    return fields;
}

const QStringList& guarantorTextFields()
{
    static const QStringList fields = {
        QStringLiteral("name"),           QStringLiteral("father_spouse_name"),
        QStringLiteral("nid_number"),     QStringLiteral("service_number"),
        QStringLiteral("rank"),           QStringLiteral("unit"),
        QStringLiteral("occupation"),     QStringLiteral("address"),
        QStringLiteral("mobile"),
    };
    return fields;
}

// Identifiers and declarations cannot be bound as SQL parameters, so they are placed in the
// statement text as given and must come from the program's own constants.
bool addMissingColumns(QSqlDatabase db, const QString& table, const ColumnList& cols,
                       QString* sqlError)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
        if (sqlError)
            *sqlError = q.lastError().text();
        return false;
    }
    // Held in lower case because SQLite ignores case in column names: adding "Rank" beside "rank"
    // would fail as a duplicate.
    QSet<QString> present;
    while (q.next())
        present.insert(q.value(1).toString().toLower());

    for (const auto& [name, declaration] : cols) {
        if (present.contains(name.toLower()))
            continue;
        // The three-argument form of arg() fills all places in one pass, so a percent sign with a
        // digit inside a declaration would not be taken for a placeholder.
        if (!q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, name, declaration))) {
            if (sqlError)
                *sqlError = q.lastError().text();
            return false;
        }
        // Keeps a name that occurs twice in `cols` from being added twice, which would be an
        // error.
        present.insert(name.toLower());
    }
    return true;
}

bool ensureTables(QSqlDatabase db, QString* err)
{
    // Returns directly instead of through fail: no transaction was begun here, and a rollback
    // could undo one that the caller has open.
    if (!db.transaction()) {
        if (err)
            *err = QStringLiteral("Agreement migration: cannot start transaction.");
        return false;
    }

    QString sqlError;
    const char* const creates[] = {kCreateAgreements, kCreateGuarantors};
    if (!runAll(db, creates, &sqlError))
        return fail(db, err, QStringLiteral("Agreement migration failed: %1").arg(sqlError));

    // The && skips the guarantor table once the agreement table has failed, so `sqlError` keeps
    // the first error.
    const bool columnsOk = addMissingColumns(db, kAgreements, agreementMigrationColumns(), &sqlError)
                           && addMissingColumns(db, kGuarantors, guarantorMigrationColumns(), &sqlError);
    if (!columnsOk)
        return fail(db, err, QStringLiteral("Agreement migration (add columns) failed: %1").arg(sqlError));

    // Like the steps before it, this changes nothing when repeated, so ensureTables can run on a
    // database that is already up to date.
    if (!runAll(db, kIndexStatements, &sqlError))
        return fail(db, err, QStringLiteral("Agreement migration failed: %1").arg(sqlError));

    // The message is put together before fail is entered, so the commit's error text is read
    // before the rollback can replace it.
    if (!db.commit())
        return fail(db, err,
                    QStringLiteral("Agreement migration: commit failed: %1").arg(db.lastError().text()));
    return true;
}

} // namespace InstallmentAgreementDb
