/*
 * Reads agreements and their guarantors as maps from column name to value, and supplies the audit
 * and sync steps that the writes run. The lookups by contract and by id share one query that
 * filters out deleted rows and branches the user may not read; the status of a contract is derived
 * from that same lookup. Read failures are not reported separately: they look like "nothing
 * found". The audit and sync functions open no transaction themselves, so they must be called
 * inside the writer's.
 */
#include "data/installment/installmentagreements.h"

#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"

#include <QDate>
#include <QSqlRecord>

namespace InstallmentAgreementDb {

namespace {

// Starts with AND because it is appended to an existing WHERE condition. NULL and the empty string
// both mean "not deleted", and save() tests deleted_at the same way.
const char* const kLiveAgreementRow = " AND (deleted_at IS NULL OR deleted_at='')";

// The column name becomes part of the SQL text, since a placeholder can stand only for a value;
// pass fixed names from code here. The key itself is bound.
QVariantMap firstAgreementRow(const QString& keyColumn, const QString& key)
{
    if (key.isEmpty())
        return {};
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlQuery q(dm.database());
    q.prepare(QStringLiteral("SELECT * FROM installment_agreements WHERE %1=?%2%3")
                  .arg(keyColumn, QLatin1String(kLiveAgreementRow), dm.branchReadClause()));
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return {};
    return rowToMap(q);
}

} // namespace

QString statusText(Status status)
{
    switch (status) {
    case Status::NotCreated:
        return QStringLiteral("Not Created");
    case Status::Draft:
        return QStringLiteral("Draft");
    case Status::Completed:
        return QStringLiteral("Completed");
    }
    return QString();
}

// The query must already stand on a row. NULL columns still get a key, so contains() on the result
// tells whether the column exists, not whether it is filled.
QVariantMap rowToMap(const QSqlQuery& q)
{
    QVariantMap row;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        row.insert(rec.fieldName(i), q.value(i));
    return row;
}

QVariantMap agreementForContract(const QString& contractId)
{
    return firstAgreementRow(QStringLiteral("contract_id"), contractId);
}

QVariantMap agreementById(const QString& agreementId)
{
    return firstAgreementRow(QStringLiteral("agreement_id"), agreementId);
}

QList<QVariantMap> guarantors(const QString& agreementId)
{
    QList<QVariantMap> rows;
    if (agreementId.isEmpty())
        return rows;
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlQuery q(dm.database());
    q.prepare(QStringLiteral("SELECT * FROM installment_agreement_guarantors WHERE agreement_id=?%1%2 "
                             "ORDER BY guarantor_type")
                  .arg(QLatin1String(kLiveAgreementRow), dm.branchReadClause()));
    q.addBindValue(agreementId);
    if (!q.exec())
        return rows;
    while (q.next())
        rows.append(rowToMap(q));
    return rows;
}

Status statusForContract(const QString& contractId)
{
    const QVariantMap row = agreementForContract(contractId);
    if (row.isEmpty())
        return Status::NotCreated;
    // Any stored status other than the exact text "Completed" is reported as Draft.
    return row.value(QStringLiteral("status")).toString() == QLatin1String("Completed") ? Status::Completed
                                                                                       : Status::Draft;
}

QVariantMap prefillForContract(const QString& contractId)
{
    const QVariantMap contract = DatabaseManager::instance().getInstallmentContract(contractId);
    if (contract.isEmpty())
        return {};
    return {
        {QStringLiteral("applicant_name"), contract.value(QStringLiteral("customer_name")).toString()},
        {QStringLiteral("mobile"), contract.value(QStringLiteral("customer_phone")).toString()},
        {QStringLiteral("agreement_date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))},
    };
}

// Empty, "default" and "default_business" are folded into one name, so callers have a single value
// to compare with.
QString currentBusiness()
{
    const QString business = SessionInfo::current().businessId.trimmed();
    if (business.isEmpty() || business == QLatin1String("default") || business == QLatin1String("default_business"))
        return QStringLiteral("default");
    return business;
}

bool queueSync(const QString& type, const QString& id, const QString& op, const QVariantMap& payload)
{
    DatabaseManager& dm = DatabaseManager::instance();
    // Applying a pulled record must not queue it again. Returning true lets the caller's
    // transaction go on.
    if (id.isEmpty() || dm.isRemoteSyncInProgress())
        return true;
    QVariantMap copy = payload;
    const QString business = currentBusiness();
    // For the default business the payload goes out as given, with no business_id added.
    if (business != QLatin1String("default"))
        copy.insert(QStringLiteral("business_id"), business);
    return !dm.queueLocalSyncRecord(type, id, op, copy, business).isEmpty();
}

bool audit(QSqlDatabase db, const QString& contractId, const QString& action, const QString& detail)
{
    // The branch is the contract's, as on every other row of the contract's log.
    QSqlQuery q(db);
    // COALESCE turns a contract that is not found, or one without a branch, into branch 0, so the
    // log row is still written.
    q.prepare(QStringLiteral("INSERT INTO installment_audit_log (contract_id, action, detail, branch_id) "
                             "VALUES (?,?,?,COALESCE((SELECT branch_id FROM installment_contracts "
                             "WHERE contract_id=?),0))"));
    q.addBindValue(contractId);
    q.addBindValue(action);
    q.addBindValue(detail);
    q.addBindValue(contractId);
    return q.exec();
}

} // namespace InstallmentAgreementDb
