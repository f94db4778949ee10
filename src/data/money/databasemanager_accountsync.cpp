// Sync identities of postings, their upload and deletion records, deletion by reference,
// account deletion and the clean-up of duplicated postings.

#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/money/accountpostings.h"
#include "data/money/linkedparts.h"
#include "data/postingreads.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <map>
#include <utility>

namespace {

// Above this many postings changed since the last clean-up one pass over the ledger is
// cheaper than a look-up per changed posting. The mark 0 asks for that pass too.
constexpr int kDuplicateFullScanAbove = 20000;

// The two placeholder ids count as no business and come back empty, so queueToOutbox leaves
// business_id out of the payload. The comparison is case-sensitive and runs after trimming.
QString accountBusinessId()
{
    const QString id = SessionInfo::current().businessId.trimmed();
    if (id == QLatin1String("default") || id == QLatin1String("default_business"))
        return QString();
    return id;
}

// Keys are column names, so when a joined select yields a name twice the later column replaces the
// earlier one. Keep that in mind when adding aliases beside t.*.
QVariantMap recordMap(const QSqlRecord& rec)
{
    QVariantMap map;
    for (int i = 0; i < rec.count(); ++i)
        map.insert(rec.fieldName(i), rec.value(i));
    return map;
}

// The payload is taken by value so the business id can be added without touching the caller's map.
// The callers that check the result read an empty string as "not queued".
QString queueToOutbox(const QString& type, const QString& id, const QString& operation, QVariantMap payload)
{
    const QString business = accountBusinessId();
    if (!business.isEmpty())
        payload.insert(QStringLiteral("business_id"), business);
    return SyncOutbox::queueRecord(type, id, operation, business, payload, QString());
}

// The deletion time is local time to the second with no zone, for example 2024-03-05T14:07:09.
QVariantMap tombstone(const QString& syncId)
{
    return {{QStringLiteral("firestore_id"), syncId},
            {QStringLiteral("deleted_at"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))}};
}

// The columns of a posting that make up its duplicate key, after its id and identity.
const QString kDuplicateKeyColumns = QStringLiteral(
    "id, TRIM(COALESCE(firestore_id,'')), account_id, "
    "substr(replace(COALESCE(transaction_time,''),'T',' '),1,19), COALESCE(type,''), COALESCE(reference,''), "
    "COALESCE(description,''), ROUND(COALESCE(debit,0),2), ROUND(COALESCE(credit,0),2)");

// The identity is trimmed by the select, so an empty fid stands for a null, empty or blank column
// alike.
struct Row
{
    int id = 0;
    QString fid;
};

// The account is part of the duplicate key, so one accountId holds for the whole group; it is kept
// to announce that account after the clean-up.
struct DuplicateGroup
{
    int accountId = 0;
    QList<Row> rows;
};

// Reads columns 2 to 8 by position, so a change in the order of kDuplicateKeyColumns must be made
// here too. Id and identity (0 and 1) stay out, since copies differ in them. The control character
// between the parts stops neighbours from running together: "ab" + "c" and "a" + "bc" give
// different keys. Amounts are written with two decimals, 12.5 as "12.50".
QString duplicateKey(const QSqlQuery& q)
{
    const QChar sep(31);
    return q.value(2).toString() + sep + q.value(3).toString() + sep + q.value(4).toString() + sep
        + q.value(5).toString() + sep + q.value(6).toString() + sep + QString::number(q.value(7).toDouble(), 'f', 2)
        + sep + QString::number(q.value(8).toDouble(), 'f', 2);
}

// Adds each row of a query over kDuplicateKeyColumns (in ascending id) to its key's group;
// rows already in a group are skipped, so overlapping look-ups add nothing twice.
void collectRows(QSqlQuery& q, std::map<QString, DuplicateGroup>& groups, QSet<int>& seen)
{
    while (q.next()) {
        const int id = q.value(0).toInt();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        // The first row of a key creates its group here; later rows of the same key join it.
        DuplicateGroup& g = groups[duplicateKey(q)];
        g.accountId = q.value(2).toInt();
        g.rows.append({id, q.value(1).toString()});
    }
}

} // namespace

// Gives the ledger row plus its account's number, name and identity, or an empty map on failure.
// The left join keeps a posting whose account row is gone; its account_firestore_id then falls
// back to the local account id as text, as it does for an account with a blank identity. When the
// id is simply not found, the error text is empty.
QVariantMap DatabaseManager::accountTransactionSyncPayload(int transactionId, QString* error)
{
    PostingReads::KeptStatement& q = PostingReads::query(
        m_db, QStringLiteral("SELECT t.*, a.account_number AS account_number, a.name AS account_name, "
                             "COALESCE(NULLIF(TRIM(a.firestore_id),''), CAST(t.account_id AS TEXT)) "
                             "AS account_firestore_id FROM account_transactions t "
                             "LEFT JOIN accounts a ON a.id = t.account_id WHERE t.id=?"));
    q.addBindValue(transactionId);
    if (!q.exec() || !q.next()) {
        // The error is read before finish(). The statement is a reference to one that outlives
        // this call, so its result is closed on both paths instead of staying open until the next
        // use.
        if (error)
            *error = q.lastError().text();
        q.finish();
        return {};
    }
    QVariantMap payload = recordMap(q.record());
    q.finish();
    // Only a link names its place: every other posting goes out as it always did.
    if (payload.value(QLatin1String(LinkedParts::kLinkOf)).toString().isEmpty())
        payload.remove(QLatin1String(LinkedParts::kLinkOf));
    return payload;
}

// Returns the stored identity, or makes one and stores it, so calling this can write to the ledger
// row. The local id as text is the answer when the database is closed or the row can't be read.
QString DatabaseManager::accountTransactionSyncId(int transactionId)
{
    const QString plain = QString::number(transactionId);
    if (!isOpen())
        return plain;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT TRIM(COALESCE(firestore_id,'')) FROM account_transactions WHERE id=?"));
    q.addBindValue(transactionId);
    if (!q.exec() || !q.next())
        return plain;
    if (const QString stored = q.value(0).toString(); !stored.isEmpty())
        return stored;
    const QString made = newAccountTransactionSyncId();
    // The WHERE clause fills a blank identity and leaves an existing one alone. The row is then
    // read again, so the caller gets what is really stored, even if something else filled it in
    // between.
    q.prepare(QStringLiteral("UPDATE account_transactions SET firestore_id=? "
                             "WHERE id=? AND (firestore_id IS NULL OR TRIM(firestore_id)='')"));
    q.addBindValue(made);
    q.addBindValue(transactionId);
    q.exec();
    q.prepare(QStringLiteral("SELECT TRIM(COALESCE(firestore_id,'')) FROM account_transactions WHERE id=?"));
    q.addBindValue(transactionId);
    if (q.exec() && q.next() && !q.value(0).toString().isEmpty())
        return q.value(0).toString();
    return made;
}

bool DatabaseManager::queueAccountTransactionUpsert(int transactionId)
{
    // The identity is settled first, so that the payload read afterwards already finds it in the
    // row.
    const QString syncId = accountTransactionSyncId(transactionId);
    QString error;
    QVariantMap payload = accountTransactionSyncPayload(transactionId, &error);
    if (payload.isEmpty()) {
        qWarning().noquote() << "Could not load account transaction for sync:" << error;
        return false;
    }
    // The payload must name the same identity as the record it travels under. The column is read
    // untrimmed, so a stored " abc " goes out as "abc" in both places.
    payload.insert(QStringLiteral("firestore_id"), syncId);
    return !queueToOutbox(QStringLiteral("account_transactions"), syncId, QStringLiteral("upsert"), payload)
                .isEmpty();
}

// Takes the identity instead of the row id because the posting may already be deleted by then, as
// it is in removeDuplicateAccountTransactions.
bool DatabaseManager::queueAccountTransactionDelete(const QString& syncId, QString* err)
{
    if (syncId.trimmed().isEmpty()) {
        if (err)
            *err = QStringLiteral("Account transaction sync identity is missing.");
        qWarning() << "Cannot queue account transaction deletion without a sync identity.";
        return false;
    }
    if (queueToOutbox(QStringLiteral("account_transactions"), syncId, QStringLiteral("delete"), tombstone(syncId))
            .isEmpty()) {
        if (err)
            *err = QStringLiteral("Could not queue the account transaction delete for sync.");
        qWarning().noquote() << "Could not queue account transaction deletion for sync:" << syncId;
        return false;
    }
    return true;
}

// Works on one concrete branch that the user may access; in the all-branches view, or with a blank
// reference, it returns without deleting. A failed deletion goes to the log, not to the caller.
void DatabaseManager::deleteAccountTransactionsByReference(const QString& reference, QList<int>* affectedAccounts)
{
    if (!isOpen() || reference.trimmed().isEmpty())
        return;
    const int branchId = currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    if (branchId < 1 || ctx.isAllBranches() || !ctx.canAccessBranch(branchId))
        return;
    QString error;
    if (!AccountPostings::deleteByReference(reference, branchId, &error, affectedAccounts))
        qWarning().noquote() << "deleteAccountTransactionsByReference failed:" << error;
}

// Refuses while the account still has postings in the current branch. Otherwise the row is deleted
// and its deletion record queued inside one transaction.
bool DatabaseManager::deleteAccountSynced(int accountId, QString* err)
{
    if (!isOpen()) {
        if (err)
            *err = QStringLiteral("Database is not open.");
        return false;
    }
    if (!requireCurrentBranchWrite(err))
        return false;
    const int branchId = currentBranchId();
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=? AND branch_id=?"));
    q.addBindValue(accountId);
    q.addBindValue(branchId);
    if (q.exec() && q.next() && q.value(0).toLongLong() > 0) {
        if (err)
            *err = QStringLiteral("This account has transactions. Delete its transactions first, or use Close Account.");
        return false;
    }
    q.prepare(QStringLiteral("SELECT TRIM(COALESCE(firestore_id,'')) FROM accounts WHERE id=? AND branch_id=?"));
    q.addBindValue(accountId);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next()) {
        if (err)
            *err = QStringLiteral("Account not found.");
        return false;
    }
    // Must be read before the DELETE, as the row is the source of the identity. A blank one falls
    // back to the local id, the same fallback accountTransactionSyncPayload uses for
    // account_firestore_id.
    QString syncId = q.value(0).toString();
    if (syncId.isEmpty())
        syncId = QString::number(accountId);

    TransactionGuard tx(m_db);
    q.prepare(QStringLiteral("DELETE FROM accounts WHERE id=? AND branch_id=?"));
    q.addBindValue(accountId);
    q.addBindValue(branchId);
    // The order of the tests matters: without an active transaction the DELETE isn't run, and the
    // message then comes from the guard instead of the query.
    if (!tx.isActive() || !q.exec() || q.numRowsAffected() <= 0) {
        if (err)
            *err = tx.isActive() ? q.lastError().text() : tx.error();
        return false;
    }
    queueToOutbox(QStringLiteral("accounts"), syncId, QStringLiteral("delete"), tombstone(syncId));
    if (!tx.commit()) {
        if (err)
            *err = tx.error();
        return false;
    }
    return true;
}

// Works in three stages: pick candidate ids, gather the postings that share their keys, then
// delete all but one per key. Returns the number deleted, 0 on failure. Example: postings 12 (no
// identity), 15 ("a") and 18 ("b") share a key. 15 is kept, 12 and 18 go, a deletion record is
// queued for "b", and the result is 2.
int DatabaseManager::removeDuplicateAccountTransactions()
{
    if (!isOpen())
        return 0;
    std::map<QString, DuplicateGroup> groups;
    QSet<int> seen;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);

    // Only postings written or changed since the last run can have gained a duplicate:
    // the run before left none behind. Each is looked up with the postings of its account
    // and second. A long backlog (or the mark 0 of a file whose earlier postings were never
    // looked at) is instead searched in one pass for keys held more than once.
    QList<int> changed;
    bool fullScan = !m_accountSumsReady;
    if (!fullScan) {
        // The ascending order is needed below: changed.first() finds the mark 0 because it sorts
        // to the front.
        if (!q.exec(QStringLiteral("SELECT tx_id FROM account_transaction_dup_checks ORDER BY tx_id"))) {
            qWarning().noquote() << "Duplicate scan failed:" << q.lastError().text();
            return 0;
        }
        while (q.next())
            changed.append(q.value(0).toInt());
        if (changed.isEmpty())
            return 0;
        // 20000 marks are still looked up one by one; 20001 switch to the full pass.
        fullScan = changed.size() > kDuplicateFullScanAbove || changed.first() == 0;
    }
    if (fullScan) {
        // The full pass replaces the marks with one id per key held more than once; the look-up
        // below finds the other copies. Its GROUP BY repeats the expressions of
        // kDuplicateKeyColumns and must stay in step with them, or copies are missed.
        changed.clear();
        if (!q.exec(QStringLiteral("SELECT MIN(id) FROM account_transactions GROUP BY account_id, "
                                   "substr(replace(COALESCE(transaction_time,''),'T',' '),1,19), COALESCE(type,''), "
                                   "COALESCE(reference,''), COALESCE(description,''), ROUND(COALESCE(debit,0),2), "
                                   "ROUND(COALESCE(credit,0),2) HAVING COUNT(*) > 1"))) {
            qWarning().noquote() << "Duplicate scan failed:" << q.lastError().text();
            return 0;
        }
        while (q.next())
            changed.append(q.value(0).toInt());
    }

    QSqlQuery row(m_db);
    row.prepare(QStringLiteral("SELECT account_id, substr(replace(COALESCE(transaction_time,''),'T',' '),1,19) "
                               "FROM account_transactions WHERE id=?"));
    for (int id : std::as_const(changed)) {
        // If marks 12 and 15 share account and second, the look-up for 12 gathers both and 15
        // needs none. This relies on a look-up that reads one posting of a key also reading the
        // key's other postings.
        if (seen.contains(id))
            continue;
        row.bindValue(0, id);
        if (!row.exec()) {
            qWarning().noquote() << "Duplicate scan failed:" << row.lastError().text();
            return 0;
        }
        if (!row.next())
            continue; // deleted since
        const int accountId = row.value(0).toInt();
        const QString second = row.value(1).toString();
        row.finish();
        // The stored time may carry a "T" where the key has the blank, and anything after
        // the second; both spellings are read as index ranges.
        QString timeCondition;
        QVariantList binds{accountId};
        // This surrogate pair is U+10FFFF, the highest code point. Appended to a prefix it gives
        // an upper bound: from "2024-03-05 14:07:09" up to that text plus top also covers
        // "2024-03-05 14:07:09.512".
        const QString top = QString(QChar(0xDBFF)) + QChar(0xDFFF);
        if (second.isEmpty()) {
            timeCondition = QStringLiteral("(transaction_time IS NULL OR transaction_time='')");
        } else if (second.count(QLatin1Char(' ')) <= 1) {
            QString withT = second;
            withT.replace(QLatin1Char(' '), QLatin1Char('T'));
            timeCondition = QStringLiteral("((transaction_time >= ? AND transaction_time < ?) OR "
                                           "(transaction_time >= ? AND transaction_time < ?))");
            // Bound in the order of the question marks, after the account. A short prefix such as
            // "2024-03-05" also brings in later times of that day; the key puts them into groups
            // of their own.
            binds << second << second + top << withT << withT + top;
        } else {
            // With two or more blanks a "T" could stand for either one, so two ranges would not
            // cover the spellings. The account's whole ledger is read instead and the key does the
            // sorting.
            timeCondition = QStringLiteral("1=1");
        }
        q.prepare(QStringLiteral("SELECT %1 FROM account_transactions WHERE account_id=? AND %2 ORDER BY id")
                      .arg(kDuplicateKeyColumns, timeCondition));
        for (const QVariant& v : std::as_const(binds))
            q.addBindValue(v);
        if (!q.exec()) {
            qWarning().noquote() << "Duplicate scan failed:" << q.lastError().text();
            return 0;
        }
        collectRows(q, groups, seen);
    }

    // One transaction: the deletions, their deletion records and the forgotten change
    // marks commit together.
    TransactionGuard tx(m_db);
    if (!tx.isActive()) {
        qWarning().noquote() << "Duplicate clean-up could not start:" << tx.error();
        return 0;
    }
    int deleted = 0;
    QList<int> keptAccounts;
    QSqlQuery del(m_db);
    del.prepare(QStringLiteral("DELETE FROM account_transactions WHERE id=?"));
    for (auto& [key, group] : groups) {
        if (group.rows.size() < 2)
            continue;
        // Sorted by id so that both choices below mean the oldest row: the first one with an
        // identity, or else the first of the group.
        std::sort(group.rows.begin(), group.rows.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
        const auto withIdentity = std::find_if(group.rows.cbegin(), group.rows.cend(),
                                               [](const Row& r) { return !r.fid.isEmpty(); });
        // A copy with an identity is preferred, since that is the name the posting is synced
        // under. With no identity in the group, the lowest id stays.
        const Row keep = withIdentity != group.rows.cend() ? *withIdentity : group.rows.first();
        for (const Row& r : std::as_const(group.rows)) {
            if (r.id == keep.id)
                continue;
            del.bindValue(0, r.id);
            // A row that could not be deleted is neither counted nor announced as deleted.
            if (!del.exec() || del.numRowsAffected() <= 0)
                continue;
            ++deleted;
            // A copy that carries the kept posting's own identity gets no deletion record, because
            // that record would name the posting that stays.
            if (!r.fid.isEmpty() && r.fid != keep.fid)
                queueAccountTransactionDelete(r.fid);
        }
        if (!keptAccounts.contains(group.accountId))
            keptAccounts.append(group.accountId);
    }
    // Cleared inside the transaction, so a clean-up that doesn't commit keeps its marks for the
    // next run. While the sums aren't ready the marks were not consulted, and they stay.
    if (m_accountSumsReady)
        q.exec(QStringLiteral("DELETE FROM account_transaction_dup_checks"));
    if (deleted > 0) {
        // The kept sums moved with each deletion; only the accounts are announced again.
        if (!m_accountSumsReady)
            recalculateAccountBalances();
        for (int accountId : std::as_const(keptAccounts)) {
            // The account is read after the deletions so the record carries its present state.
            // Accounts without an identity are not announced.
            q.prepare(QStringLiteral("SELECT * FROM accounts WHERE id=? AND TRIM(COALESCE(firestore_id,''))<>''"));
            q.addBindValue(accountId);
            if (q.exec() && q.next()) {
                const QVariantMap account = recordMap(q.record());
                queueToOutbox(QStringLiteral("accounts"), account.value(QStringLiteral("firestore_id")).toString(),
                              QStringLiteral("upsert"), account);
            }
        }
    }
    // The count is dropped on failure because the deletions it counts did not commit.
    if (!tx.commit()) {
        qWarning().noquote() << "Duplicate clean-up failed:" << tx.error();
        return 0;
    }
    return deleted;
}
