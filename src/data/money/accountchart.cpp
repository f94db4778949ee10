// The chart of money accounts: the account types, creating, editing, closing accounts,
// their opening balances, direct postings into an account (deposits, transfers, links of
// payments) and the lists the Accounts page shows.

#include "data/money/accountchart.h"

#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/documents/documentfigures.h"
#include "data/documents/duesettlements.h"
#include "data/money/financialstatements.h"
#include "data/money/ledgerreach.h"
#include "data/money/linkedparts.h"
#include "data/postingreads.h"
#include "data/settings/actingemployee.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/serverknown.h"
#include "data/transactionguard.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>

namespace {

// SQL in accountForEdit and updateAccount spells this text out as a literal, so the constant and
// those literals must stay the same. If they differed, a new opening would be posted under a type
// the lookups never find, and the edit form would show an opening of 0.
constexpr char kOpeningBalanceType[] = "Opening Balance";
// An opening change smaller than this is no change: the form shows two decimals.
constexpr double kOpeningChangeSlack = 0.004;
// A balance below this is zero for closing an account.
constexpr double kClosableBalance = 0.005;

// The result is false on each path, so a bool method can store its message and refuse in one
// return statement. Methods that return an id call it for the message alone and then return 0
// themselves. A null err just drops the text.
bool chartRefuse(QString* err, const QString& message)
{
    if (err)
        *err = message;
    return false;
}

// Two placeholder ids count as no business and come back empty. createAccount turns an empty
// result into the text "default" for the stored row, while queueAccountRecord hands the empty
// string on to the outbox.
QString chartBusinessId()
{
    const QString id = SessionInfo::current().businessId.trimmed();
    if (id == QLatin1String("default") || id == QLatin1String("default_business"))
        return QString();
    return id;
}

// The account branch a posting or account change may touch: the selected branch, when the
// user may write there.
int writableAccountBranch()
{
    const DatabaseManager& dm = DatabaseManager::instance();
    const int branchId = dm.currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    // A result of 0 means there is no branch to write in, and callers test for < 1. The
    // all-branches view is refused because a new row needs one definite branch_id.
    if (branchId < 1 || ctx.isAllBranches() || !ctx.canAccessBranch(branchId))
        return 0;
    return branchId;
}

DatabaseManager& chartDm()
{
    return DatabaseManager::instance();
}

// A QSqlDatabase value is a handle, and copies of it share one connection. Methods here call this
// anew for each query and still work inside the TransactionGuard they opened, as long as
// database() hands out the same connection.
QSqlDatabase chartDb()
{
    return DatabaseManager::instance().database();
}

// The name is fixed in the text when the posting is written. When updateAccount changes the amount
// of an existing opening, it leaves this description as it was.
QString openingDescription()
{
    return QStringLiteral("Opening Balance\nAdded By: %1").arg(ActingEmployee::name());
}

} // namespace

// The steps can run again on a chart already converted: the updates match blank sub-types or the
// old type names, and the inserts skip names already there. For example, "City Bank Loan" of type
// "Current" first gets the sub-type Business Loan, is then passed over by the bank step because
// its sub-type is filled, and ends as a Liability. "DBBL Main" of the same type becomes Bank and
// then Asset.
void AccountChart::ensureAccountChart()
{
    if (!chartDm().isOpen())
        return;
    // Old charts named accounts by kind of money ("Current", "Saving Account", "Cash");
    // sub-types are filled before the types change, so a loan among them ends as a
    // liability and the rest as assets with the sub-type their name suggests.
    static const char* const kChartSteps[] = {
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_accounts_firestore ON accounts(firestore_id) "
        "WHERE firestore_id IS NOT NULL AND firestore_id <> ''",
        "UPDATE accounts SET sub_type='Business Loan' WHERE COALESCE(TRIM(sub_type),'')='' "
        "AND lower(account_type)<>'equity' AND (lower(name) LIKE '%loan%' OR lower(account_type)='liability')",
        "UPDATE accounts SET sub_type='Owner Capital' WHERE COALESCE(TRIM(sub_type),'')='' "
        "AND lower(account_type)='equity'",
        "UPDATE accounts SET sub_type='Bank' WHERE COALESCE(TRIM(sub_type),'')='' "
        "AND lower(account_type) IN ('current','saving account','asset','cash') "
        "AND (lower(name) LIKE '%bank%' OR lower(name) LIKE '%dbbl%' OR lower(name) LIKE '%saving%' "
        "OR lower(name) LIKE '%save%')",
        "UPDATE accounts SET sub_type='Cash' WHERE COALESCE(TRIM(sub_type),'')='' "
        "AND lower(account_type) IN ('current','asset','cash','saving account')",
        "UPDATE accounts SET account_type='Liability' WHERE lower(account_type) IN ('current','saving account','cash') "
        "AND sub_type='Business Loan'",
        "UPDATE accounts SET account_type='Asset' WHERE lower(account_type) IN ('current','saving account','cash')",
        "DELETE FROM account_types WHERE lower(name) IN ('current','saving account','cash') "
        "AND NOT EXISTS (SELECT 1 FROM accounts a WHERE lower(a.account_type)=lower(account_types.name))",
        "INSERT OR IGNORE INTO account_types(name) VALUES ('Asset')",
        "INSERT OR IGNORE INTO account_types(name) VALUES ('Liability')",
        "INSERT OR IGNORE INTO account_types(name) VALUES ('Equity')",
        "INSERT OR IGNORE INTO account_types(name) VALUES ('Income')",
        "INSERT OR IGNORE INTO account_types(name) VALUES ('Expense')",
    };
    // The array order matters. The loan step must come before the bank and cash steps, the
    // Liability step before the one that turns the remaining old types into Asset, and the old
    // type names can go only after no account carries them.
    for (const char* step : kChartSteps)
        chartDm().execute(QLatin1String(step));
}

// A failed query gives an empty list, just as an empty table does.
QStringList AccountChart::accountTypeNames()
{
    QStringList names;
    QSqlQuery q(chartDb());
    if (q.exec(QStringLiteral("SELECT name FROM account_types ORDER BY name"))) {
        while (q.next())
            names << q.value(0).toString();
    }
    return names;
}

// The id comes with the name because renameAccountType and deleteAccountType find the type row by
// id but the accounts that use it by name.
QList<QPair<int, QString>> AccountChart::accountTypeRows()
{
    QList<QPair<int, QString>> rows;
    QSqlQuery q(chartDb());
    if (q.exec(QStringLiteral("SELECT id, name FROM account_types ORDER BY name"))) {
        while (q.next())
            rows.append({q.value(0).toInt(), q.value(1).toString()});
    }
    return rows;
}

// A name that is already there is not an error: the method returns true and reports it through
// existed, so a caller who cares about the difference has to pass that pointer.
bool AccountChart::addAccountType(const QString& name, bool* existed, QString* err)
{
    // Set before the first check, so the caller's flag has a defined value on the refusal paths
    // too.
    if (existed)
        *existed = false;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return chartRefuse(err, QStringLiteral("Enter a name for the account type."));
    QSqlQuery q(chartDb());
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO account_types(name) VALUES(?)"));
    q.addBindValue(trimmed);
    if (!q.exec())
        return chartRefuse(err, q.lastError().text());
    // INSERT OR IGNORE succeeds without adding a row when the name breaks a uniqueness rule, so
    // zero affected rows is the sign of a duplicate.
    if (existed)
        *existed = q.numRowsAffected() == 0;
    return true;
}

// Accounts hold the type's name, not its id, so a rename must rewrite the type row and the
// accounts that carry the old text. oldName has to be the name exactly as stored, because the
// accounts are matched on it.
bool AccountChart::renameAccountType(int typeId, const QString& oldName, const QString& newName, QString* err)
{
    // A blank or unchanged name counts as nothing to do and returns true before any branch check
    // or write.
    const QString renamed = newName.trimmed();
    if (renamed.isEmpty() || renamed == oldName)
        return true;
    // The type list is this device's own, but the accounts that carry the name travel; the
    // outbox takes only records of the branch worked in, so only that branch's accounts
    // follow the new name here (each branch renames its own on its own device).
    if (!chartDm().requireCurrentBranchWrite(err))
        return false;
    const int branchId = chartDm().currentBranchId();
    // The type row, the accounts and their outbox rows share this transaction. The refusals below
    // return before commit(), so a new name that clashes does not leave accounts pointing at a
    // type that is missing from the list.
    TransactionGuard tx(chartDb());
    if (!tx.isActive())
        return chartRefuse(err, tx.error());
    QSqlQuery q(chartDb());
    q.prepare(QStringLiteral("UPDATE account_types SET name=? WHERE id=?"));
    q.addBindValue(renamed);
    q.addBindValue(typeId);
    if (!q.exec())
        return chartRefuse(err, QStringLiteral("Could not rename — \"%1\" may already exist.").arg(renamed));
    // The ids are collected before the update because afterwards the old name no longer marks
    // them. If two accounts are "Savings" and five are already "Asset", renaming Savings to Asset
    // queues the two changed ones, where a search by the new name would give seven.
    QList<int> touched;
    q.prepare(QStringLiteral("SELECT id FROM accounts WHERE account_type=? AND branch_id=?"));
    q.addBindValue(oldName);
    q.addBindValue(branchId);
    if (!q.exec())
        return chartRefuse(err, q.lastError().text());
    while (q.next())
        touched << q.value(0).toInt();
    q.prepare(QStringLiteral("UPDATE accounts SET account_type=? WHERE account_type=? AND branch_id=?"));
    q.addBindValue(renamed);
    q.addBindValue(oldName);
    q.addBindValue(branchId);
    if (!q.exec())
        return chartRefuse(err, q.lastError().text());
    // This comes after the update because queueAccountRecord reads the row back from the table;
    // called earlier, it would send the old type name.
    for (int id : touched)
        queueAccountRecord(id);
    if (!tx.commit())
        return chartRefuse(err, tx.error());
    return true;
}

// Looks at open accounts of all branches, since the type list is shared by them on this device.
// Closed accounts do not hold a type in place.
bool AccountChart::accountTypeInUse(const QString& name)
{
    QSqlQuery q(chartDb());
    q.prepare(QStringLiteral("SELECT EXISTS(SELECT 1 FROM accounts WHERE account_type=? AND is_closed=0)"));
    q.addBindValue(name);
    return q.exec() && q.next() && q.value(0).toBool();
}

// Use is checked by name and the row is removed by id, so both arguments must describe the same
// type. Nothing is queued for other devices, and an id without a row deletes nothing and still
// returns true.
bool AccountChart::deleteAccountType(int typeId, const QString& name, QString* err)
{
    if (accountTypeInUse(name))
        return chartRefuse(err, QStringLiteral("This type is used by existing accounts and cannot be deleted."));
    QSqlQuery q(chartDb());
    q.prepare(QStringLiteral("DELETE FROM account_types WHERE id=?"));
    q.addBindValue(typeId);
    if (!q.exec())
        return chartRefuse(err, q.lastError().text());
    return true;
}

// Takes a snapshot of the account row as it stands now and queues it as an upsert, so callers must
// finish their writes to the row first. True means queued, or deliberately not sent because the
// user may not edit accounts and the server already holds this one.
bool AccountChart::queueAccountRecord(int accountId)
{
    // Every payment into an account the server has not sent queues it again: its reads are
    // kept prepared.
    PostingReads::KeptStatement& read =
        PostingReads::query(chartDb(), QStringLiteral("SELECT * FROM accounts WHERE id=?"));
    read.addBindValue(accountId);
    // The statement is kept and reused, so each path out of the read calls finish(). The record
    // and its values have to be copied into the payload before that, as they belong to the current
    // row.
    if (!read.exec() || !read.next()) {
        qWarning().noquote() << "Could not load account for sync:" << read.lastError().text();
        read.finish();
        return false;
    }
    QVariantMap payload;
    const QSqlRecord rec = read.record();
    // Columns are copied by the names the database reports, so a column added to accounts travels
    // without a change here.
    for (int i = 0; i < rec.count(); ++i)
        payload.insert(rec.fieldName(i), read.value(i));
    read.finish();
    // An account without a sync id gets one, which is saved in its row before anything is queued.
    // Without the saved id, the next call would make a fresh one and the same account would be
    // sent under two identities.
    QString syncId = payload.value(QStringLiteral("firestore_id")).toString().trimmed();
    if (syncId.isEmpty()) {
        syncId = DatabaseManager::newAccountFirestoreId();
        QSqlQuery q(chartDb());
        q.prepare(QStringLiteral("UPDATE accounts SET firestore_id=? WHERE id=?"));
        q.addBindValue(syncId);
        q.addBindValue(accountId);
        if (!q.exec()) {
            qWarning().noquote() << "Could not save account sync identity:" << q.lastError().text();
            return false;
        }
    }
    // The payload was read before a new id was saved, so its own value may still be blank. An
    // existing id is put back in trimmed form, matching the id the record is queued under.
    payload.insert(QStringLiteral("firestore_id"), syncId);
    // Only who may edit the accounts sets an account's figures on the server; another role's
    // copy of an account the server holds changes nothing there, and as this file's row is
    // not the server's copy word for word (its own row id, say) the server refuses it for
    // good, to wait parked for ever. Its postings alone move the balance everywhere.
    if (const std::optional<RecordRights::Keys> keys = PermissionCheck::heldKeys();
        keys && !keys->holds(QStringLiteral("accounts.edit"))
        && ServerKnown::contains(chartDb(), QStringLiteral("accounts"), syncId))
        return true;
    // Other devices find the account's branch by its uuid, or by its code where they keep
    // branches under their codes.
    // An account that already carries its branch's uuid keeps it.
    PostingReads::KeptStatement& branch =
        PostingReads::query(chartDb(), QStringLiteral("SELECT branch_uuid, code FROM branches WHERE id=?"));
    branch.addBindValue(payload.value(QStringLiteral("branch_id")).toInt());
    // A branch that cannot be read does not stop the account: the payload then goes out with just
    // the branch columns its own row had.
    if (branch.exec() && branch.next()) {
        if (payload.value(QStringLiteral("branch_uuid")).toString().trimmed().isEmpty())
            payload.insert(QStringLiteral("branch_uuid"), branch.value(0).toString());
        payload.insert(QStringLiteral("branch_code"), branch.value(1).toString());
    }
    branch.finish();
    // An empty return from queueLocalSyncRecord is taken as the failure signal.
    if (chartDm().queueLocalSyncRecord(QStringLiteral("accounts"), syncId, QStringLiteral("upsert"), payload,
                                       chartBusinessId())
            .isEmpty()) {
        qWarning().noquote() << "Could not queue account for sync:" << accountId;
        return false;
    }
    return true;
}

// Queues the posting and then its account. The return value speaks for the posting alone; trouble
// with the account is logged by queueAccountRecord and does not turn the result to false.
bool AccountChart::queueAccountTransactionSyncRecord(int transactionId, QString* err)
{
    // Only a posting whose account lies in the posting's own branch travels: another
    // device would attach it to an account it does not have.
    QSqlQuery q(chartDb());
    q.prepare(QStringLiteral("SELECT t.account_id FROM account_transactions t JOIN accounts a "
                             "ON a.id=t.account_id AND a.branch_id=t.branch_id WHERE t.id=?"));
    q.addBindValue(transactionId);
    // Finding no row is not a driver error, so lastError() is blank when the posting is missing or
    // its account lies in another branch. The fixed message below covers that case.
    if (!q.exec() || !q.next()) {
        const QString driver = q.lastError().text().trimmed();
        const QString message = driver.isEmpty() ? QStringLiteral("Could not load account transaction for sync.")
                                                 : driver;
        qWarning().noquote() << "Could not load account transaction for sync:" << message;
        return chartRefuse(err, message);
    }
    // The id is copied out before finish(), which gives up the current row.
    const int accountId = q.value(0).toInt();
    q.finish();
    if (!chartDm().queueAccountTransactionUpsert(transactionId)) {
        const QString message = QStringLiteral("Could not queue account transaction %1 for sync.").arg(transactionId);
        qWarning().noquote() << message;
        return chartRefuse(err, message);
    }
    // The account goes along with the posting, read from its row at this moment. That is why one
    // new posting can lead to two outbox records.
    queueAccountRecord(accountId);
    return true;
}

// Posts one row into an open account of the selected branch and queues it in the same transaction.
// The net of a posting is credit minus debit, so money coming in is a credit. A debit and credit
// of zero are both accepted here; callers that want an amount must check for it.
bool AccountChart::addAccountTransaction(int accountId, double debit, double credit, const QString& type,
                                            const QString& description, const QString& paymentMethod,
                                            const QString& reference, const QString& note,
                                            const QString& transactionTime, QString* err, int* newId)
{
    // Stays 0 on each refusal and gets the real id only after the commit, so a caller never holds
    // the id of a posting that was not kept.
    if (newId)
        *newId = 0;
    const int branchId = writableAccountBranch();
    if (accountId < 1 || branchId < 1)
        return chartRefuse(err, QStringLiteral("Select an authorized branch and account before posting."));
    // The finite test is needed beside the sign test because NaN < 0 is false, so NaN would
    // otherwise get through.
    if (!std::isfinite(debit) || !std::isfinite(credit) || debit < 0 || credit < 0)
        return chartRefuse(err, QStringLiteral("Enter a valid amount."));
    QSqlQuery q(chartDb());
    // The account must belong to the branch that is written into the posting.
    // queueAccountTransactionSyncRecord joins on that same match and would refuse the posting
    // later if the two differed.
    q.prepare(QStringLiteral("SELECT 1 FROM accounts WHERE id=? AND branch_id=? AND COALESCE(is_closed,0)=0"));
    q.addBindValue(accountId);
    q.addBindValue(branchId);
    if (!q.exec())
        return chartRefuse(err, q.lastError().text());
    if (!q.next())
        return chartRefuse(err, QStringLiteral("Account does not belong to the current branch or is closed."));

    // createAccount calls this method while its own guard is open, so this guard has to work
    // nested inside another transaction as well as alone.
    TransactionGuard tx(chartDb(), QStringLiteral("account_widget_add_transaction"));
    if (!tx.isActive())
        return chartRefuse(err, tx.error());
    // An empty transactionTime becomes NULL through NULLIF, and COALESCE then puts in the local
    // time now, in the form "2024-05-01 14:30:00". A time that is passed in is stored as it is, so
    // callers should use that form: updateAccount takes the earliest time with MIN, and text sorts
    // correctly only in one format.
    q.prepare(QStringLiteral(
        "INSERT INTO account_transactions(account_id,transaction_time,type,description,payment_method,reference,"
        "note,debit,credit,added_by,branch_id) "
        "VALUES(?,COALESCE(NULLIF(?,''),datetime('now','localtime')),?,?,?,?,?,?,?,?,?)"));
    q.addBindValue(accountId);
    q.addBindValue(transactionTime);
    q.addBindValue(type);
    q.addBindValue(description);
    q.addBindValue(paymentMethod);
    q.addBindValue(reference);
    q.addBindValue(note);
    q.addBindValue(debit);
    q.addBindValue(credit);
    q.addBindValue(ActingEmployee::name());
    q.addBindValue(branchId);
    if (!q.exec()) {
        qWarning().noquote() << "addTransaction:" << q.lastError().text();
        return chartRefuse(err, q.lastError().text());
    }
    // Read right after the insert, because queueing may add outbox rows of its own and the last
    // insert id would then no longer be the posting's.
    const int id = q.lastInsertId().toInt();
    q.finish();
    // Queued before the commit, so the posting and its outbox row are kept together or not at all.
    if (!queueAccountTransactionSyncRecord(id, err))
        return false;
    if (!tx.commit())
        return chartRefuse(err, tx.error());
    if (newId)
        *newId = id;
    return true;
}

// Returns the new account's id, or 0 with the reason in err. Account type and sub-type are stored
// as given, without a check against account_types.
int AccountChart::createAccount(const QVariantMap& fields, double opening, QString* err)
{
    const int branchId = writableAccountBranch();
    if (branchId < 1) {
        chartRefuse(err, QStringLiteral("Select an authorized branch before creating an account."));
        return 0;
    }
    const QString name = fields.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty()) {
        chartRefuse(err, QStringLiteral("Account name is required."));
        return 0;
    }
    if (!std::isfinite(opening) || opening < 0) {
        chartRefuse(err, QStringLiteral("Enter a valid opening balance."));
        return 0;
    }
    const QString business = chartBusinessId();
    // The account, its opening posting and their outbox rows stand or fall together: an
    // opening kept only in the stored balance would vanish at the account's next posting.
    TransactionGuard tx(chartDb());
    if (!tx.isActive()) {
        chartRefuse(err, tx.error());
        return 0;
    }
    QSqlQuery q(chartDb());
    q.prepare(QStringLiteral("INSERT INTO accounts(name,account_type,sub_type,account_number,note,balance,added_by,"
                             "business_id,branch_id,firestore_id) VALUES(?,?,?,?,?,?,?,?,?,?)"));
    q.addBindValue(name);
    q.addBindValue(fields.value(QStringLiteral("account_type")).toString());
    q.addBindValue(fields.value(QStringLiteral("sub_type")).toString().trimmed());
    q.addBindValue(fields.value(QStringLiteral("account_number")).toString().trimmed());
    q.addBindValue(fields.value(QStringLiteral("note")).toString().trimmed());
    // The stored balance starts at zero and the opening is left to its own posting below.
    // accountForEdit reads the stored balance as the opening when an account has no postings, so
    // an account created without an opening shows 0 there.
    q.addBindValue(0.0);
    q.addBindValue(ActingEmployee::name());
    q.addBindValue(business.isEmpty() ? QStringLiteral("default") : business);
    q.addBindValue(branchId);
    // The sync id is given at creation, so queueAccountRecord finds it in the row and has no need
    // to make and save one.
    q.addBindValue(DatabaseManager::newAccountFirestoreId());
    if (!q.exec()) {
        chartRefuse(err, q.lastError().text());
        return 0;
    }
    const int accountId = q.lastInsertId().toInt();
    q.finish();
    // This call is what sends an account created without an opening. With an opening, the posting
    // below queues the account a second time, from its row as it stands then.
    queueAccountRecord(accountId);
    // An opening of 0.00 makes no posting, while 0.01 makes one as a credit. If the posting fails,
    // addAccountTransaction has already filled err, and returning before the commit drops the new
    // account too.
    if (opening > kOpeningChangeSlack
        && !addAccountTransaction(accountId, 0.0, opening, QLatin1String(kOpeningBalanceType), openingDescription(),
                                  QStringLiteral("Cash"), QString(), QString(), QString(), err)) {
        return 0;
    }
    if (!tx.commit()) {
        chartRefuse(err, tx.error());
        return 0;
    }
    return accountId;
}

// Gives the fields of an account in the writable branch together with its opening. An empty map
// stands for no writable branch, an account of another branch or a failed read; updateAccount
// takes it as "not found". Closed accounts are not filtered out.
QVariantMap AccountChart::accountForEdit(int accountId)
{
    const int branchId = writableAccountBranch();
    if (branchId < 1 || accountId < 1)
        return {};
    QSqlQuery q(chartDb());
    q.prepare(QStringLiteral("SELECT name, account_type, sub_type, account_number, note, COALESCE(balance,0) "
                             "FROM accounts WHERE id=? AND branch_id=?"));
    q.addBindValue(accountId);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return {};
    QVariantMap account{{QStringLiteral("id"), accountId},
                        {QStringLiteral("name"), q.value(0).toString()},
                        {QStringLiteral("account_type"), q.value(1).toString()},
                        {QStringLiteral("sub_type"), q.value(2).toString()},
                        {QStringLiteral("account_number"), q.value(3).toString()},
                        {QStringLiteral("note"), q.value(4).toString()}};
    // Copied now because q is prepared again just below, and that discards this row.
    const double storedBalance = q.value(5).toDouble();
    double opening = 0.0;
    // The opening postings are found on (account, branch, type); an account's other
    // postings are never read for it.
    q.prepare(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(credit-debit),0) FROM account_transactions "
                             "WHERE account_id=? AND branch_id=? AND type='Opening Balance'"));
    q.addBindValue(accountId);
    q.addBindValue(branchId);
    if (q.exec() && q.next()) {
        // The count separates an account without an opening posting from one whose openings add up
        // to 0. Several openings are shown as their sum: credits of 500 and 200 give 700.
        if (q.value(0).toLongLong() > 0) {
            opening = q.value(1).toDouble();
        } else {
            // Accounts older than opening postings kept their opening in the stored balance.
            q.prepare(QStringLiteral("SELECT EXISTS(SELECT 1 FROM account_transactions WHERE account_id=? "
                                     "AND branch_id=?)"));
            q.addBindValue(accountId);
            q.addBindValue(branchId);
            // The fallback holds only when the account has no posting at all in the branch. A
            // stored balance of 1500 is then the opening; with even one other posting, the figure
            // may contain that posting's money, so the opening stays 0.
            if (q.exec() && q.next() && !q.value(0).toBool())
                opening = storedBalance;
        }
    }
    account.insert(QStringLiteral("opening"), opening);
    return account;
}

// Saves the descriptive fields and, only if it really changed, the opening balance, in one
// transaction. fields must hold the complete set: a key left out is written as an empty value, not
// kept from the old row.
bool AccountChart::updateAccount(int accountId, const QVariantMap& fields, double newOpening, QString* err)
{
    const int branchId = writableAccountBranch();
    if (branchId < 1)
        return chartRefuse(err, QStringLiteral("Select an authorized branch before editing an account."));
    // Also brings the opening now in force, worked out from the postings or the stored balance,
    // which the new figure is compared with below.
    const QVariantMap current = accountForEdit(accountId);
    if (current.isEmpty())
        return chartRefuse(err, QStringLiteral("Account not found."));
    const QString name = fields.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty())
        return chartRefuse(err, QStringLiteral("Account name is required."));
    if (!std::isfinite(newOpening) || newOpening < 0)
        return chartRefuse(err, QStringLiteral("Enter a valid opening balance."));

    TransactionGuard tx(chartDb(), QStringLiteral("edit_opening_balance"));
    if (!tx.isActive())
        return chartRefuse(err, tx.error());
    QSqlQuery q(chartDb());
    // With an opening of 100, a new value of 100.003 leaves the postings alone and 100.01 rewrites
    // them. Several opening postings are merged into one only when the amount changes.
    if (std::fabs(newOpening - current.value(QStringLiteral("opening")).toDouble()) > kOpeningChangeSlack) {
        // One opening posting survives, the oldest; later ones are removed everywhere.
        q.prepare(QStringLiteral("SELECT id, COALESCE(TRIM(firestore_id),'') FROM account_transactions "
                                 "WHERE account_id=? AND branch_id=? AND type='Opening Balance' ORDER BY id"));
        q.addBindValue(accountId);
        q.addBindValue(branchId);
        if (!q.exec())
            return chartRefuse(err, q.lastError().text());
        int openingId = 0;
        QList<int> staleIds;
        QStringList staleSyncIds;
        while (q.next()) {
            // Rows come in id order, so the first is the one to keep and the rest are collected as
            // stale. Their sync ids are noted now, since they cannot be read once the rows are
            // deleted.
            if (openingId == 0) {
                openingId = q.value(0).toInt();
                continue;
            }
            staleIds << q.value(0).toInt();
            // A posting without a sync id has no name to announce a deletion under, so it is
            // removed locally only.
            if (!q.value(1).toString().isEmpty())
                staleSyncIds << q.value(1).toString();
        }
        if (openingId > 0) {
            // The survivor takes the whole new amount with its debit cleared, so credit minus
            // debit is exactly newOpening. With openings of 500 and 200, entering 650 turns the
            // first into 650 and removes the second. An opening of 0 keeps the row, with a credit
            // of 0.
            q.prepare(QStringLiteral("UPDATE account_transactions SET debit=0, credit=? WHERE id=? AND branch_id=?"));
            q.addBindValue(newOpening);
            q.addBindValue(openingId);
            q.addBindValue(branchId);
            if (!q.exec())
                return chartRefuse(err, q.lastError().text());
        } else {
            QString when;
            q.prepare(QStringLiteral("SELECT MIN(transaction_time) FROM account_transactions WHERE account_id=? "
                                     "AND branch_id=?"));
            q.addBindValue(accountId);
            q.addBindValue(branchId);
            if (q.exec() && q.next())
                when = q.value(0).toString().trimmed();
            // A new opening is dated at the account's earliest posting, so it does not appear in
            // the middle of the history. MIN over no rows is NULL, which reads as an empty string
            // here, and an account without postings gets the present time.
            if (when.isEmpty())
                when = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            q.prepare(QStringLiteral(
                "INSERT INTO account_transactions(account_id,transaction_time,type,description,payment_method,"
                "reference,note,debit,credit,added_by,branch_id) VALUES(?,?,?,?,'','','',0,?,?,?)"));
            q.addBindValue(accountId);
            q.addBindValue(when);
            q.addBindValue(QLatin1String(kOpeningBalanceType));
            q.addBindValue(openingDescription());
            q.addBindValue(newOpening);
            q.addBindValue(ActingEmployee::name());
            q.addBindValue(branchId);
            if (!q.exec())
                return chartRefuse(err, q.lastError().text());
            openingId = q.lastInsertId().toInt();
        }
        for (int stale : staleIds) {
            q.prepare(QStringLiteral("DELETE FROM account_transactions WHERE id=? AND branch_id=?"));
            q.addBindValue(stale);
            q.addBindValue(branchId);
            if (!q.exec())
                return chartRefuse(err, q.lastError().text());
        }
        // Other devices are told of each removed opening by its sync id. Without this they would
        // keep the stale rows and count them beside the new amount.
        for (const QString& syncId : staleSyncIds) {
            if (!chartDm().queueAccountTransactionDelete(syncId, err))
                return false;
        }
        // Queued after the amount is written, so the survivor goes out with its new credit.
        if (!queueAccountTransactionSyncRecord(openingId, err))
            return false;
    }

    // The balance is not among these columns: money changes through postings, never by typing over
    // the account row.
    q.prepare(QStringLiteral("UPDATE accounts SET name=?, account_type=?, sub_type=?, account_number=?, note=? "
                             "WHERE id=? AND branch_id=?"));
    q.addBindValue(name);
    q.addBindValue(fields.value(QStringLiteral("account_type")).toString());
    q.addBindValue(fields.value(QStringLiteral("sub_type")).toString().trimmed());
    q.addBindValue(fields.value(QStringLiteral("account_number")).toString().trimmed());
    q.addBindValue(fields.value(QStringLiteral("note")).toString().trimmed());
    q.addBindValue(accountId);
    q.addBindValue(branchId);
    if (!q.exec())
        return chartRefuse(err, q.lastError().text());
    // Needed even if the opening change above already queued the account, because that record was
    // read before the name, type and note were updated.
    queueAccountRecord(accountId);
    if (!tx.commit())
        return chartRefuse(err, tx.error());
    return true;
}

// Closing sets a flag; the account row and its postings stay. An account that is already closed
// gets the same "not found" answer as one of another branch.
bool AccountChart::closeAccount(int accountId, QString* err)
{
    if (!chartDm().requireCurrentBranchWrite(err))
        return false;
    const int branchId = chartDm().currentBranchId();
    QSqlQuery q(chartDb());
    q.prepare(QStringLiteral("SELECT 1 FROM accounts WHERE id=? AND branch_id=? AND COALESCE(is_closed,0)=0"));
    q.addBindValue(accountId);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return chartRefuse(err, QStringLiteral("Account not found."));
    // Closed accounts are left out of every statement: money still in one would vanish.
    const double balance = chartDm().getAccountBalance(accountId);
    // The absolute value is tested, so an overdrawn account at -20.00 is refused just like one
    // holding 20.00. A rounding remainder of 0.004 does not stand in the way.
    if (std::fabs(balance) >= kClosableBalance)
        return chartRefuse(err, QStringLiteral("This account still holds a balance of %1. Move it to another account "
                                               "with a Fund Transfer before closing the account.")
                                    .arg(QString::number(balance, 'f', 2)));
    TransactionGuard tx(chartDb());
    if (!tx.isActive())
        return chartRefuse(err, tx.error());
    q.prepare(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=? AND branch_id=?"));
    q.addBindValue(accountId);
    q.addBindValue(branchId);
    if (!q.exec())
        return chartRefuse(err, q.lastError().text());
    // Sent after the flag is set: the record copies the full row, and is_closed travels with it.
    queueAccountRecord(accountId);
    if (!tx.commit())
        return chartRefuse(err, tx.error());
    return true;
}

// Puts the part of a payment that is in no account yet into the chosen one. The steps depend on
// each other: find the document, measure its unposted part, post to the account, name the link's
// place, write the opposite record that uses the part up, then queue the document. One transaction
// holds them, so the money cannot be posted without being taken off the unposted part.
bool AccountChart::linkPaymentToChosenAccount(const QString& payRef, const QString& invoiceRef, double amount,
                                                 const QString& payType, const QString& description, int accountId,
                                                 QString* err)
{
    const int branchId = writableAccountBranch();
    if (accountId < 1 || branchId < 1)
        return chartRefuse(err, QStringLiteral("Select an authorized branch and account before posting."));
    if (payRef.trimmed().isEmpty())
        return chartRefuse(err, QStringLiteral("The payment has no reference to link."));
    // Any payType other than "Sell" is handled as a purchase.
    const bool sale = payType == QLatin1String("Sell");
    const DocumentFigures::Kind kind = sale ? DocumentFigures::Kind::Sale : DocumentFigures::Kind::Purchase;
    QSqlDatabase db = chartDb();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return chartRefuse(err, tx.error());
    // The document of the branch the payment is of: its number, or a purchase's bill number.
    QSqlQuery q(db);
    if (sale) {
        q.prepare(QStringLiteral("SELECT sale_id FROM sales WHERE sale_id=? AND branch_id=?"));
        q.addBindValue(payRef);
        q.addBindValue(branchId);
    } else {
        // A purchase may be named by its own number or by its bill number, in either reference. If
        // payRef "P-7" is one purchase's number and another's bill number, the ordering puts the
        // one with that number first; among the rest the newest row wins. Blank bill numbers are
        // left out, so an empty invoiceRef cannot match them.
        q.prepare(QStringLiteral("SELECT purchase_id FROM purchases WHERE (purchase_id=? OR purchase_id=? OR "
                                 "(TRIM(COALESCE(invoice_no,''))<>'' AND invoice_no IN (?,?))) AND branch_id=? "
                                 "ORDER BY purchase_id=? DESC, id DESC LIMIT 1"));
        // The binding order follows the placeholders: two for purchase_id, two for the IN list,
        // then the branch, and payRef once more for the ordering.
        for (const QString& ref : {payRef, invoiceRef, payRef, invoiceRef})
            q.addBindValue(ref);
        q.addBindValue(branchId);
        q.addBindValue(payRef);
    }
    if (!q.exec())
        return chartRefuse(err, q.lastError().text());
    if (!q.next())
        return chartRefuse(err, QStringLiteral("Payment %1 is not of a %2 of this branch.")
                                    .arg(payRef, sale ? QStringLiteral("sale") : QStringLiteral("purchase")));
    // From here on the document's own number is used, since payRef may have been just the bill
    // number.
    const QString documentId = q.value(0).toString();
    q.finish();
    // Checked inside the transaction, on the document's records: a part linked already (a
    // stale report row, a second click) is in an account, and posting it again would count
    // the money twice. A document stored before its figures were kept has its paid amount
    // taken over into records first.
    if (!DocumentFigures::recompute(db, kind, documentId, nullptr, nullptr, err))
        return false;
    const double open = DueSettlements::unpostedPart(db, kind, documentId);
    // Less than half of the smallest shown unit counts as nothing left. This is where a second
    // click on the same payment ends.
    if (open < 0.005)
        return chartRefuse(err, QStringLiteral("Payment %1 is already linked to an account.").arg(payRef));
    // The margin forgives rounding: with 250.00 open, 250.004 passes and 250.01 is refused.
    if (!std::isfinite(amount) || amount > open + 0.005)
        return chartRefuse(err, QStringLiteral("Only %1 of payment %2 was taken into no account; that is the part to link.")
                                    .arg(QString::number(open, 'f', 2), payRef));
    // Caps an amount let through by that margin, so 250.004 against 250.00 open posts 250.00 and
    // the unposted part cannot fall below zero through it.
    const double posted = std::min(amount, open);
    const QString text = description + (sale ? QStringLiteral("\nInvoice: ") : QStringLiteral("\nPO: ")) + invoiceRef
        + QStringLiteral("\nPay ref: ") + payRef;
    // Under the document's own number, so every device counts the posting for it.
    if (!chartDm().linkPaymentToAccount(accountId, posted, sale, sale ? QStringLiteral("Sell") : QStringLiteral("Purchase"),
                                        text, QStringLiteral("Bank Transfer"), documentId, documentId, err))
        return false;
    // The link takes the next place among the document's links, named by the links made
    // before it: two devices that link the same part apart name the same place, and the
    // server takes one of them (data/money/linkedparts.h).
    const QString place = LinkedParts::nextPlace(db, kind, documentId);
    // linkPaymentToAccount returns just success or failure, so the posting is read back. The
    // highest id for this document in this account is the one just made, since earlier links of
    // the same document have lower ids.
    q.prepare(QStringLiteral("SELECT MAX(id) FROM account_transactions WHERE reference=? AND account_id=?"));
    q.addBindValue(documentId);
    q.addBindValue(accountId);
    const qlonglong postingId = q.exec() && q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    // Two failures meet here. Without a posting id the message is set on the spot; if notePlace
    // fails, it was given err itself, so a plain false is enough.
    if (postingId <= 0 || !LinkedParts::notePlace(db, postingId, place, err))
        return postingId > 0 ? false : chartRefuse(err, QStringLiteral("The linked payment could not be read back."));
    QString recordError;
    // The negative amount is the counterpart of the posting: linking 250 records -250 against the
    // unposted part, so the next unpostedPart no longer offers that money. The uid is built from
    // the place and the amount, not from anything local to this device, so the same link made
    // elsewhere gets the same one.
    if (!DueSettlements::record(db, kind, {{documentId, -posted, 0.0, 0.0, LinkedParts::takeBackUid(place, posted)}},
                                DueSettlements::kUnposted, QString(), QString(), branchId, &recordError))
        return chartRefuse(err, recordError);
    // The document changed along with the account, so it is queued as well, still before the
    // commit.
    if (!(sale ? chartDm().queueSaleDueSync(documentId) : chartDm().queuePurchaseDueSync(documentId)))
        return chartRefuse(err, QStringLiteral("The %1 could not be queued for sync.")
                                    .arg(sale ? QStringLiteral("sale") : QStringLiteral("purchase")));
    if (!tx.commit())
        return chartRefuse(err, tx.error());
    return true;
}

// Lists open accounts with their balances for the branch view in force. A branch id below 0 gives
// an empty list, 0 means all branches, and a positive id means that one. A blank search becomes
// "%%", which matches any text.
QList<QVariantMap> AccountChart::chartOfAccounts(const QString& search)
{
    QList<QVariantMap> rows;
    const int listBranch = chartDm().effectiveListBranchId();
    if (listBranch < 0)
        return rows;
    const QString pattern = QLatin1Char('%') + search.trimmed() + QLatin1Char('%');
    QSqlQuery q(chartDb());
    // The left join keeps accounts whose branch row is missing, with an empty branch name.
    if (listBranch == 0) {
        q.prepare(QStringLiteral(
            "SELECT a.id, a.name, a.account_type, a.sub_type, a.account_number, a.note, a.added_by, "
            "COALESCE(b.name, '') FROM accounts a LEFT JOIN branches b ON b.id = a.branch_id "
            "WHERE a.is_closed=0 AND (a.name LIKE ? OR a.account_type LIKE ? OR a.sub_type LIKE ? "
            "OR a.account_number LIKE ? OR a.note LIKE ? OR a.added_by LIKE ? OR b.name LIKE ?) "
            "ORDER BY a.name, b.name"));
        // One pattern for each of the seven LIKE conditions; the branch name is searched in this
        // view only. Adding a searched column means changing the count too.
        for (int i = 0; i < 7; ++i)
            q.addBindValue(pattern);
    } else {
        // The constant empty last column stands in for the branch name, so both queries have the
        // same layout and share the reading loop below.
        q.prepare(QStringLiteral(
            "SELECT id, name, account_type, sub_type, account_number, note, added_by, '' FROM accounts "
            "WHERE is_closed=0 AND branch_id=? AND (name LIKE ? OR account_type LIKE ? OR sub_type LIKE ? "
            "OR account_number LIKE ? OR note LIKE ? OR added_by LIKE ?) ORDER BY name"));
        q.addBindValue(listBranch);
        // Six patterns, bound after the branch id because its placeholder comes first in the
        // statement.
        for (int i = 0; i < 6; ++i)
            q.addBindValue(pattern);
    }
    if (!q.exec()) {
        qWarning().noquote() << "Account list failed:" << q.lastError().text();
        return rows;
    }
    while (q.next()) {
        const int id = q.value(0).toInt();
        rows.append({{QStringLiteral("id"), id},
                     {QStringLiteral("name"), q.value(1).toString()},
                     {QStringLiteral("account_type"), q.value(2).toString()},
                     {QStringLiteral("sub_type"), q.value(3).toString()},
                     {QStringLiteral("account_number"), q.value(4).toString()},
                     {QStringLiteral("note"), q.value(5).toString()},
                     {QStringLiteral("added_by"), q.value(6).toString()},
                     {QStringLiteral("branch_name"), q.value(7).toString()}});
    }
    q.finish();
    // Asked once for the whole list, so the balances in it are all worked out on the same basis.
    const bool whole = LedgerReach::readsEveryPosting();
    // Balances are added after the list query is finished, by reference into the rows already
    // collected, so the account query is not left open while they are read.
    for (QVariantMap& row : rows)
        chartDm().putListedBalance(row, row.value(QStringLiteral("id")).toInt(), whole);
    return rows;
}

// Offers open accounts of the branch the user may write in, the same two conditions
// addAccountTransaction checks again when posting. Without such a branch the list is empty.
QList<QPair<int, QString>> AccountChart::postableAccounts()
{
    QList<QPair<int, QString>> rows;
    const int branchId = writableAccountBranch();
    if (branchId < 1)
        return rows;
    QSqlQuery q(chartDb());
    q.prepare(QStringLiteral("SELECT id, name FROM accounts WHERE is_closed=0 AND branch_id=? ORDER BY name"));
    q.addBindValue(branchId);
    if (q.exec()) {
        while (q.next())
            rows.append({q.value(0).toInt(), q.value(1).toString()});
    }
    return rows;
}

// This only reads, so it takes the current branch as it is, without the write test of
// writableAccountBranch().
QStringList AccountChart::storedAccountTransactionTypes(int accountId)
{
    return FinancialStatements::ledgerTypes(chartDb(), accountId, chartDm().currentBranchId());
}
