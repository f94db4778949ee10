// Writing guarantor agreements: save (create, revive or edit, with up to two guarantors),
// completion and removal. Each is one transaction in the selected branch that carries its
// audit row and its outbox rows, so a change that commits is both audited and on its way
// to the other devices, and a failure anywhere leaves nothing behind.

#include "data/installment/installmentagreements.h"

#include "data/databasemanager.h"
#include "data/installment/installmentsql.h"
#include "data/transactionguard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QUuid>

namespace InstallmentAgreementDb {

namespace {

// Held in a static so that a reference can be returned.
const QString& agreementQueueFailure()
{
    static const QString text = QStringLiteral("The agreement's sync record could not be queued; nothing was saved.");
    return text;
}

QString agreementText(const QVariantMap& record, const QString& key)
{
    return record.value(key).toString().trimmed();
}

// Parses the type the same way as validate(), so both see the same guarantor number. The 0 for
// unreadable input matches neither pass of the loop in save().
int guarantorTypeOf(const QVariantMap& g)
{
    bool numeric = false;
    const int type = g.value(QStringLiteral("guarantor_type")).toString().trimmed().toInt(&numeric);
    return numeric ? type : 0;
}

// Gives the prefix followed by a random UUID without braces, so no database lookup is needed to
// find a free id.
QString newAgreementIdentity(const char* prefix)
{
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// "a=?, b=?, ..." for the columns.
QString agreementSetList(const QStringList& columns)
{
    // {"name", "mobile"} becomes "name=?, mobile=?". The values must be bound in the same column
    // order, and the names go into the SQL as they are, so they have to come from the fixed field
    // lists.
    QStringList parts;
    for (const QString& c : columns)
        parts << c + QStringLiteral("=?");
    return parts.join(QStringLiteral(", "));
}

// Binds go to the placeholders by position. On failure the error stays in q, where the caller
// reads it for its message; a query object may be passed in again for the next statement because
// it is prepared anew.
bool runAgreementStatement(QSqlQuery& q, const QString& sql, const QVariantList& binds)
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant& b : binds)
        q.addBindValue(b);
    return q.exec();
}

// The stored agreement with its live guarantors, as the audit keeps a version that an edit
// replaces.
QString previousVersionDocument(const QString& agreementId)
{
    // Reads the database as it stands at the time of the call, so it has to run before the update
    // that replaces this version.
    QJsonObject doc = QJsonObject::fromVariantMap(agreementById(agreementId));
    QJsonArray list;
    for (const QVariantMap& g : guarantors(agreementId))
        list.append(QJsonObject::fromVariantMap(g));
    doc.insert(QStringLiteral("guarantors"), list);
    return QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Compact));
}

// The agreement as stored, with its live guarantors and the guarantors this write removed.
bool queueAgreementRecords(const QString& agreementId, const QStringList& removedGuarantors, bool withGuarantors)
{
    // Reads the row back instead of sending the caller's map, so the record carries what the
    // database now holds, including defaults, version and timestamps. The read uses the connection
    // of the open transaction and therefore sees its uncommitted changes.
    if (!queueSync(kAgreements, agreementId, QStringLiteral("upsert"), agreementById(agreementId)))
        return false;
    if (!withGuarantors)
        return true;
    for (const QVariantMap& g : guarantors(agreementId)) {
        if (!queueSync(kGuarantors, g.value(QStringLiteral("guarantor_id")).toString(), QStringLiteral("upsert"), g))
            return false;
    }
    // Removed guarantors are soft-deleted by now and no longer returned by guarantors(), so their
    // ids have to be handed in separately.
    for (const QString& id : removedGuarantors) {
        if (!queueSync(kGuarantors, id, QStringLiteral("delete"), {{QStringLiteral("guarantor_id"), id}}))
            return false;
    }
    return true;
}

// The agreement a completion or removal works on: live and of the write branch.
bool writableAgreement(DatabaseManager& dm, const QString& agreementId, int* branch, QVariantMap* row, QString* err)
{
    // Runs before the caller opens its transaction, so a refusal here has nothing to roll back. It
    // fills branch and row for the caller; since the lookup skips deleted rows, removing the same
    // agreement twice ends in "Agreement not found."
    if (!dm.selectedBranchForWrite(branch, err))
        return false;
    *row = agreementById(agreementId);
    if (row->isEmpty())
        return InstallmentSql::fail(dm, err, QStringLiteral("Agreement not found."));
    if (row->value(QStringLiteral("branch_id")).toInt() != *branch)
        return InstallmentSql::fail(dm, err, QStringLiteral("The agreement does not belong to the selected branch."));
    return true;
}

// Rolls the write back and reports why.
bool abandonAgreementWrite(DatabaseManager& dm, TransactionGuard& tx, QString* err, const QString& message)
{
    // The message is already built when this runs, because arguments are evaluated before the
    // call; the database error in it is thus read before the rollback.
    tx.rollback();
    return InstallmentSql::fail(dm, err, message);
}

const QString& agreementAuditFailure()
{
    static const QString text = QStringLiteral("Could not write the agreement's audit entry; nothing was saved.");
    return text;
}

bool commitAgreement(DatabaseManager& dm, TransactionGuard& tx, QString* err)
{
    // The last step of every write. Callers report success only when this returns true.
    if (tx.commit())
        return true;
    return InstallmentSql::fail(dm, err, QStringLiteral("Commit failed: %1").arg(tx.error()));
}

} // namespace

// First merges and checks the input, then writes the agreement, its guarantors, the audit row and
// the sync records in one transaction. Which of the three write paths is taken depends on the
// contract's existing row: none means insert, a deleted one is revived, a live one is edited.
QString save(const QString& contractId, const QVariantMap& aIn, const QList<QVariantMap>& gl, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    int branch = 0;
    // The branch chosen here is compared with the contract's and later written to the agreement
    // and to each guarantor row that is saved.
    if (!dm.selectedBranchForWrite(&branch, err))
        return QString();
    const QVariantMap contract = dm.getInstallmentContract(contractId);
    if (contract.isEmpty()) {
        InstallmentSql::fail(dm, err, QStringLiteral("Invalid contract ID."));
        return QString();
    }
    if (contract.value(QStringLiteral("branch_id")).toInt() != branch) {
        InstallmentSql::fail(dm, err, QStringLiteral("The contract does not belong to the selected branch."));
        return QString();
    }

    // A caller may send only the fields it shows: the others keep their stored values.
    QVariantMap a = aIn;
    // Empty when the contract has no agreement or only a deleted one, so a revived agreement does
    // not inherit the old texts from here.
    const QVariantMap stored = agreementForContract(contractId);
    for (const QString& key : agreementTextFields()) {
        // The test is for the key, not for a value: a field sent as empty text clears the stored
        // one, while a field left out keeps it.
        if (!a.contains(key) && stored.contains(key))
            a.insert(key, stored.value(key));
    }
    // Must follow the merge, so that a number or date that was sent or carried over wins over the
    // contract's default.
    const QVariantMap office = officeDefaults(contractId, a);
    for (auto it = office.cbegin(); it != office.cend(); ++it)
        a.insert(it.key(), it.value());
    // The present address is always the permanent one.
    for (const char* part : {"village", "post_office", "upazila", "district"}) {
        // Overwrites whatever was sent as present address: present_village takes
        // permanent_village, and so on. It too comes after the merge, so permanent parts kept from
        // storage are copied as well.
        a.insert(QStringLiteral("present_") + QLatin1String(part),
                 a.value(QStringLiteral("permanent_") + QLatin1String(part)));
    }
    // All checks come before the transaction is opened; a refusal leaves the database untouched.
    const QString problem = validate(a, gl);
    if (!problem.isEmpty()) {
        InstallmentSql::fail(dm, err, problem);
        return QString();
    }

    // The contract's one agreement row, deleted or not.
    QString agreementId;
    QString oldStatus;
    bool exists = false;
    bool deleted = false;
    {
        QSqlQuery q(db);
        // Queries the table directly because agreementForContract() hides deleted rows. With it a
        // deleted agreement would look absent, and a second row would be inserted for the same
        // contract.
        if (runAgreementStatement(q, QStringLiteral("SELECT agreement_id, status, deleted_at FROM installment_agreements "
                                                    "WHERE contract_id=?"),
                                  {contractId})
            && q.next()) {
            exists = true;
            agreementId = q.value(0).toString();
            oldStatus = q.value(1).toString();
            deleted = !q.value(2).toString().isEmpty();
        }
    }
    // Snapshots are made only for a new or revived agreement. An edit leaves the stored ones
    // alone, so later changes to the contract do not reach an agreement that already exists.
    const bool fresh = !exists || deleted;
    QString productJson, financialJson;
    if (fresh && !buildSnapshots(contractId, &productJson, &financialJson, err)) {
        // buildSnapshots() reports only through err, so its reason is passed on to the database
        // manager here; the other refusals get there through InstallmentSql::fail().
        if (err)
            dm.setLastError(*err);
        return QString();
    }
    const bool editOfCompleted = exists && !deleted && oldStatus == QLatin1String("Completed");
    // Captured now, before the update below overwrites the row; afterwards the replaced texts
    // could not be read any more.
    const QString previous = editOfCompleted ? previousVersionDocument(agreementId) : QString();

    TransactionGuard tx(db);
    if (!tx.isActive()) {
        InstallmentSql::fail(dm, err, QStringLiteral("Could not start transaction."));
        return QString();
    }
    // Rolls back and returns the empty id, so that any step inside the transaction can fail with
    // one return statement.
    const auto failed = [&](const QString& message) {
        abandonAgreementWrite(dm, tx, err, message);
        return QString();
    };

    // The same list supplies the column names and the values in all three statements, which keeps
    // each value under its own column.
    const QStringList fields = agreementTextFields();
    QVariantList values;
    for (const QString& key : fields)
        values << agreementText(a, key);
    QSqlQuery q(db);
    bool written = false;
    if (!exists) {
        agreementId = newAgreementIdentity("AGR-");
        // The order here must match the first seven binds below, and the text fields follow in
        // both lists. Version is not named, so the table's own default applies.
        QStringList columns = {QStringLiteral("agreement_id"),          QStringLiteral("contract_id"),
                               QStringLiteral("product_snapshot_json"), QStringLiteral("financial_snapshot_json"),
                               QStringLiteral("status"),                QStringLiteral("business_id"),
                               QStringLiteral("branch_id")};
        columns += fields;
        QVariantList binds = {agreementId,         contractId,       productJson, financialJson,
                              QStringLiteral("Draft"), currentBusiness(), branch};
        binds += values;
        // One placeholder per column: the seven fixed ones plus one for each text field.
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        written = runAgreementStatement(q,
                                        QStringLiteral("INSERT INTO installment_agreements (%1) VALUES (%2)")
                                            .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                                        binds);
    } else if (deleted) {
        // Revival keeps the old agreement id, takes new snapshots, goes back to Draft and raises
        // the version, for example from 3 to 4. The binds follow the placeholders: texts, both
        // snapshots, branch and last the id.
        QVariantList binds = values;
        binds << productJson << financialJson << branch << agreementId;
        written = runAgreementStatement(
            q,
            QStringLiteral("UPDATE installment_agreements SET %1, product_snapshot_json=?, financial_snapshot_json=?, "
                           "status='Draft', deleted_at=NULL, version=version+1, branch_id=?, "
                           "updated_at=datetime('now','localtime') WHERE agreement_id=?")
                .arg(agreementSetList(fields)),
            binds);
    } else {
        QVariantList binds = values;
        binds << branch << agreementId;
        // The status is not in the list, so editing a completed agreement leaves it Completed. The
        // version grows by 1 in that case and by 0 for a draft, however often the draft is saved.
        written = runAgreementStatement(q,
                                        QStringLiteral("UPDATE installment_agreements SET %1, version=version+%2, branch_id=?, "
                                                       "updated_at=datetime('now','localtime') WHERE agreement_id=?")
                                            .arg(agreementSetList(fields), editOfCompleted ? QStringLiteral("1")
                                                                                           : QStringLiteral("0")),
                                        binds);
    }
    if (!written)
        return failed(QStringLiteral("Cannot save agreement: %1").arg(InstallmentSql::dbError(q, tx.error())));

    const QStringList gFields = guarantorTextFields();
    QStringList removedGuarantors;
    // Both guarantor places are handled on each save, whatever the list holds. A type that is
    // absent from gl leaves entry empty and counts as blank, so a caller must send both guarantors
    // to keep both.
    for (int type = 1; type <= 2; ++type) {
        QVariantMap entry;
        for (const QVariantMap& g : gl) {
            if (guarantorTypeOf(g) == type) {
                entry = g;
                break;
            }
        }
        // Looking at the name is enough here, because validate() has refused records that have
        // other fields filled but no name.
        const bool blank = agreementText(entry, QStringLiteral("name")).isEmpty();
        QString guarantorId;
        bool live = false;
        QSqlQuery find(db);
        // Deleted rows are included on purpose: a guarantor who was removed and is entered again
        // gets the same row and id back.
        if (runAgreementStatement(find, QStringLiteral("SELECT guarantor_id, deleted_at FROM installment_agreement_guarantors "
                                                       "WHERE agreement_id=? AND guarantor_type=?"),
                                  {agreementId, type})
            && find.next()) {
            guarantorId = find.value(0).toString();
            live = find.value(1).toString().isEmpty();
        }
        QSqlQuery g(db);
        if (blank) {
            // Only a guarantor still on the agreement is removed, and told to the others.
            if (guarantorId.isEmpty() || !live)
                continue;
            if (!runAgreementStatement(g, QStringLiteral("UPDATE installment_agreement_guarantors SET "
                                                         "deleted_at=datetime('now','localtime'), "
                                                         "updated_at=datetime('now','localtime') WHERE guarantor_id=?"),
                                       {guarantorId}))
                return failed(QStringLiteral("Cannot update guarantor: %1").arg(InstallmentSql::dbError(g, tx.error())));
            // Remembered for the sync step, which can no longer find this row among the live
            // guarantors.
            removedGuarantors << guarantorId;
            continue;
        }
        QVariantList gValues;
        for (const QString& key : gFields)
            gValues << agreementText(entry, key);
        bool saved = false;
        if (!guarantorId.isEmpty()) {
            // Covers both an edit and a return: clearing deleted_at changes nothing on a live row
            // and revives a deleted one. The business stays as it was set on insert.
            QVariantList binds = gValues;
            binds << branch << guarantorId;
            saved = runAgreementStatement(g,
                                          QStringLiteral("UPDATE installment_agreement_guarantors SET %1, deleted_at=NULL, "
                                                         "branch_id=?, updated_at=datetime('now','localtime') "
                                                         "WHERE guarantor_id=?")
                                              .arg(agreementSetList(gFields)),
                                          binds);
        } else {
            // Reached only when this agreement has never had a guarantor of this type. As above,
            // the fixed columns and the binds must stay in the same order.
            QStringList columns = {QStringLiteral("guarantor_id"), QStringLiteral("agreement_id"),
                                   QStringLiteral("guarantor_type"), QStringLiteral("business_id"),
                                   QStringLiteral("branch_id")};
            columns += gFields;
            QVariantList binds = {newAgreementIdentity("AGG-"), agreementId, type, currentBusiness(), branch};
            binds += gValues;
            QStringList marks;
            for (int i = 0; i < columns.size(); ++i)
                marks << QStringLiteral("?");
            saved = runAgreementStatement(g,
                                          QStringLiteral("INSERT INTO installment_agreement_guarantors (%1) VALUES (%2)")
                                              .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                                          binds);
        }
        if (!saved)
            return failed(QStringLiteral("Cannot save guarantor: %1").arg(InstallmentSql::dbError(g, tx.error())));
    }

    // For an edit after completion the audit row is the only copy of the version the
    // customer signed: without it the edit does not happen.
    const QString action = fresh ? QStringLiteral("AGREEMENT_CREATED")
        : editOfCompleted        ? QStringLiteral("AGREEMENT_EDITED_AFTER_COMPLETION")
                                 : QStringLiteral("AGREEMENT_EDITED");
    // The detail column holds the whole previous document after an edit of a completed agreement,
    // and just the agreement id in the other cases. A revival is logged as AGREEMENT_CREATED, like
    // a first save.
    if (!audit(db, contractId, action, editOfCompleted ? previous : agreementId))
        return failed(agreementAuditFailure());
    // Has to come after the last table write, because the records are read back from the tables,
    // and before the commit, so that they are stored or dropped together with the change.
    if (!queueAgreementRecords(agreementId, removedGuarantors, true))
        return failed(agreementQueueFailure());
    if (!commitAgreement(dm, tx, err))
        return QString();
    return agreementId;
}

// Sets the status whatever it was before: completing an agreement that is already completed writes
// another audit row and sync record. The version and the snapshots are not touched in either
// direction.
bool setCompleted(const QString& agreementId, bool completed, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    int branch = 0;
    QVariantMap row;
    if (!writableAgreement(dm, agreementId, &branch, &row, err))
        return false;
    QSqlDatabase db = dm.database();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return InstallmentSql::fail(dm, err, QStringLiteral("Could not start transaction."));
    QSqlQuery q(db);
    if (!runAgreementStatement(q, QStringLiteral("UPDATE installment_agreements SET status=?, "
                                                 "updated_at=datetime('now','localtime') WHERE agreement_id=?"),
                               {completed ? QStringLiteral("Completed") : QStringLiteral("Draft"), agreementId}))
        return abandonAgreementWrite(dm, tx, err, InstallmentSql::dbError(q, tx.error()));
    // The contract id comes from the row read before the transaction, since the audit log is kept
    // per contract and not per agreement.
    if (!audit(db, row.value(QStringLiteral("contract_id")).toString(),
               completed ? QStringLiteral("AGREEMENT_COMPLETED") : QStringLiteral("AGREEMENT_REOPENED"), agreementId))
        return abandonAgreementWrite(dm, tx, err, agreementAuditFailure());
    // Guarantors are left out because a status change does not alter them.
    if (!queueAgreementRecords(agreementId, {}, false))
        return abandonAgreementWrite(dm, tx, err, agreementQueueFailure());
    return commitAgreement(dm, tx, err);
}

// Marks rows as deleted and keeps them, which is what allows save() to revive the agreement under
// its old id later.
bool remove(const QString& agreementId, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    int branch = 0;
    QVariantMap row;
    if (!writableAgreement(dm, agreementId, &branch, &row, err))
        return false;
    QSqlDatabase db = dm.database();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return InstallmentSql::fail(dm, err, QStringLiteral("Could not start transaction."));
    QSqlQuery q(db);
    // The condition on deleted_at keeps the original deletion time of guarantors removed earlier.
    // The second update runs only if the first succeeded, so the error read from q belongs to the
    // statement that failed.
    if (!runAgreementStatement(q, QStringLiteral("UPDATE installment_agreement_guarantors SET deleted_at=datetime('now','localtime') "
                                                 "WHERE agreement_id=? AND (deleted_at IS NULL OR deleted_at='')"),
                               {agreementId})
        || !runAgreementStatement(q, QStringLiteral("UPDATE installment_agreements SET deleted_at=datetime('now','localtime'), "
                                                    "updated_at=datetime('now','localtime') WHERE agreement_id=?"),
                                  {agreementId}))
        return abandonAgreementWrite(dm, tx, err, InstallmentSql::dbError(q, tx.error()));
    if (!audit(db, row.value(QStringLiteral("contract_id")).toString(), QStringLiteral("AGREEMENT_DELETED"), agreementId))
        return abandonAgreementWrite(dm, tx, err, agreementAuditFailure());
    // The payload is just the id: the row is already marked deleted, and agreementById() would
    // return an empty record for it.
    if (!queueSync(kAgreements, agreementId, QStringLiteral("delete"), {{QStringLiteral("agreement_id"), agreementId}}))
        return abandonAgreementWrite(dm, tx, err, agreementQueueFailure());
    return commitAgreement(dm, tx, err);
}

} // namespace InstallmentAgreementDb
