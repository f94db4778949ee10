/*
 * Settles the meeting of one salary slip paid here and cancelled or paid elsewhere. Control enters
 * twice. takeRefusal runs when the server refuses a pushed record: in one transaction it marks the
 * outbox row done, gives this device's payment back, rewrites the slip from the server's answer,
 * recomputes the employee's advances and lists the entry with both sides. choose runs later, when
 * a person picks a side, and pays the month's slip if the payment set aside is kept. The helpers
 * report failure as false with a text, and takeRefusal then leaves its transaction uncommitted.
 */
#include "sync/slipmeetings.h"

#include "data/databasemanager.h"
#include "data/hr/hradvancerecovery.h"
#include "data/hr/hrpayroll.h"
#include "data/money/postingidentity.h"
#include "data/sync/ownrecords.h"
#include "data/transactionguard.h"
#include "sync/conflictentries.h"
#include "sync/conflictmanager.h"
#include "sync/hrtombstones.h"
#include "sync/pullframe.h"
#include "sync/remotesyncscope.h"
#include "sync/syncmanager.h"
#include "sync/syncsupport.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace SlipMeetings {

namespace {

// Money at or below this counts as nothing: 0.004 still out is ignored, 0.01 is given back.
constexpr double kSlipMeetingTolerance = 0.005;
constexpr char kEntryKind[] = "payroll";

QSqlDatabase slipDb()
{
    return DatabaseManager::instance().database();
}

// Returns false whatever it is given, so a caller can set the text and fail in one return
// statement. A null `error` is allowed and drops the text.
bool slipMeetingFailed(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// A map without payment_status, or an empty one, reads as unpaid. takeRefusal relies on that when
// the server's answer carries no slip payload.
bool isPaid(const QVariantMap& slip)
{
    return slip.value(QStringLiteral("payment_status")).toString().trimmed().compare(QLatin1String("Paid"),
                                                                                    Qt::CaseInsensitive)
        == 0;
}

// The slip of that sync identity as this device holds it; empty when it has none.
QVariantMap slipHeldHere(const QString& syncId)
{
    QSqlQuery q(slipDb());
    // Should several rows carry the same sync id, the one with the lowest id is taken, so repeated
    // calls agree on the row.
    q.prepare(QStringLiteral("SELECT * FROM hr_payroll WHERE firestore_id=? ORDER BY id LIMIT 1"));
    q.addBindValue(syncId);
    // A query that fails looks the same to the caller as a slip that is not there.
    if (!q.exec() || !q.next())
        return {};
    QVariantMap row;
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i)
        row.insert(r.fieldName(i), q.value(i));
    return row;
}

// This device's own salary money still out for the slip, per account: its payments less what
// it gave back, under the slip's reference and the references going on from it.
struct OwnSalaryMoney
{
    // The row id serves the posting itself, while accountRef, the account's firestore_id, goes
    // into the posting's derived identity. accountRef is empty when the account row is missing or
    // has no such id; branch is 0 when the postings name none.
    int account = 0;
    QString accountRef;
    double out = 0.0;
    QString method;
    int branch = 0;
};

QList<OwnSalaryMoney> ownSalaryMoneyOut(const QString& reference)
{
    QList<OwnSalaryMoney> out;
    QSqlQuery q(slipDb());
    // '.' is the character right after '-', so the range from "R-" up to "R." holds exactly the
    // references that begin with "R-": "R-BACK" is counted, "R2" is not. A payment debited 500
    // with 200 credited back leaves 300 out. MAX picks one method and one branch where an account
    // has several postings.
    q.prepare(QStringLiteral("SELECT t.account_id, COALESCE(a.firestore_id,''), TOTAL(COALESCE(t.debit,0)-COALESCE(t.credit,0)), "
                             "MAX(COALESCE(t.payment_method,'')), MAX(t.branch_id) FROM account_transactions t LEFT JOIN "
                             "accounts a ON a.id=t.account_id WHERE (t.reference=? OR (t.reference>=? AND t.reference<?)) "
                             "AND t.type IN ('Salary Payment','Salary Payment Reversal') AND %1 GROUP BY t.account_id "
                             "ORDER BY t.account_id")
                  .arg(OwnRecords::madeHere(OwnRecords::Kind::Posting, QStringLiteral("t.firestore_id"))));
    q.addBindValue(reference);
    q.addBindValue(reference + QLatin1Char('-'));
    q.addBindValue(reference + QLatin1Char('.'));
    if (!q.exec())
        return out;
    while (q.next()) {
        // An account whose payments and reversals cancel out is left out, so money already given
        // back is not found a second time.
        if (q.value(2).toDouble() > kSlipMeetingTolerance)
            out.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toDouble(), q.value(3).toString(),
                        q.value(4).toInt()});
    }
    return out;
}

// The payment this device holds on the slip and the server does not goes back into the
// accounts it left: what its postings here still have out of them, up to the slip's net.
bool giveBackOwnPayment(const QVariantMap& here, const QString& syncId, QString* error)
{
    const QString employee = here.value(QStringLiteral("employee_id")).toString().trimmed();
    const QString month = here.value(QStringLiteral("month")).toString().trimmed();
    const QString name = here.value(QStringLiteral("employee_name")).toString();
    // The payment is named by its payment_uid, or by its paid_at time on a slip that carries no
    // uid.
    const QString payment = here.value(QStringLiteral("payment_uid")).toString().trimmed().isEmpty()
        ? here.value(QStringLiteral("paid_at")).toString().trimmed()
        : here.value(QStringLiteral("payment_uid")).toString().trimmed();
    const QString reference = HrPayroll::postingReference(month, employee);
    // The net salary caps the total over all accounts. With a net of 1000 and two accounts that
    // have 700 and 600 out, the first gets 700 back and the second 300.
    double left = here.value(QStringLiteral("net_salary")).toDouble();
    DatabaseManager& dm = DatabaseManager::instance();
    for (const OwnSalaryMoney& m : ownSalaryMoneyOut(reference)) {
        if (left <= kSlipMeetingTolerance)
            break;
        const double amount = std::min(left, m.out);
        // Each posting is made in the branch the money left; the slip's own branch is used when
        // the postings named none. The override ends with this turn of the loop.
        const SyncSupport::InBranch branch(m.branch > 0 ? m.branch : here.value(QStringLiteral("branch_id")).toInt());
        // The same slip, payment and account derive the same identity on every run, and the
        // account is part of it because one payment may have left several accounts, each needing a
        // posting of its own.
        const PostingIdentity::Scope once(
            PostingIdentity::derived(QStringLiteral("salary given back|%1|%2|%3").arg(syncId, payment, m.accountRef)));
        QString err;
        // The "-BACK" reference and the reversal type both fall inside what ownSalaryMoneyOut
        // sums, so this posting lowers the money it reports from now on.
        if (!dm.linkPaymentToAccount(m.account, amount, true, QStringLiteral("Salary Payment Reversal"),
                                     QStringLiteral("Salary given back: the slip was cancelled on another device first — "
                                                    "%1 — %2")
                                         .arg(name, month),
                                     m.method, reference + QStringLiteral("-BACK"), reference, &err))
            return slipMeetingFailed(error, err.isEmpty() ? QStringLiteral("The salary could not be given back.") : err);
        left -= amount;
    }
    // Finding less than the net is not a failure: with a net of 1000 and 400 still out, 400 goes
    // back and the call succeeds.
    return true;
}

// One of the slip's records as the server holds it, written as a pulled one is.
bool writeHeldPart(const QString& type, const QVariantMap& payload, const QString& businessId, QString* error)
{
    // Worked on as a copy, because resolving the branch changes the row while the server's payload
    // must stay as it came.
    QVariantMap row = payload;
    // An unknown branch fails the whole meeting instead of writing the part under a wrong branch;
    // the refused record then waits for another push.
    if (PullFrame::resolveBranch(row, PullFrame::branchDirectory()) == PullFrame::BranchResolution::Unresolved)
        return slipMeetingFailed(error, QStringLiteral("The branch of the salary slip is not on this device yet."));
    const PullFrame::ApplyFn apply = PullFrame::applier(PullFrame::Applier::Hr);
    if (!apply)
        return slipMeetingFailed(error, QStringLiteral("Salary slips are not applied by this version."));
    QString rowError;
    QString syncError;
    const QString typeKey = type;
    PullFrame::RowContext ctx{row, typeKey, businessId, rowError, syncError};
    const PullFrame::RowResult result = apply(ctx);
    // Any result other than Applied counts as failure here, because a slip with one part missing
    // would not be what the server holds.
    if (result == PullFrame::RowResult::Applied)
        return true;
    return slipMeetingFailed(error, syncError.isEmpty() ? rowError : syncError);
}

// The slip, its history and its lines here are what the server holds: this device's own
// making of them goes (nothing of it is sent), the server's is written as pulled.
bool holdAsServer(const QVariantMap& here, const QString& syncId, const QVariantMap& conflict, const QString& businessId,
                  QString* error)
{
    QSqlDatabase d = slipDb();
    // Both objects stand until the function returns, so the deletes and the rows written below
    // count as work taken from the server and not as changes of this device to send.
    const RemoteSyncScope remote;
    const DatabaseManager::RemoteApplyGuard applying;
    const int slipId = here.value(QStringLiteral("id")).toInt();
    QSqlQuery q(d);
    // The lines and the history go before the slip they refer to through payroll_id. With no slip
    // held here slipId is 0, and the history and the slip are then matched by sync id.
    for (const QString& sql : {QStringLiteral("DELETE FROM hr_payroll_items WHERE payroll_id=?"),
                               QStringLiteral("DELETE FROM hr_salary_history WHERE payroll_id=? OR firestore_id=?"),
                               QStringLiteral("DELETE FROM hr_payroll WHERE id=? OR firestore_id=?")}) {
        q.prepare(sql);
        q.addBindValue(slipId);
        // The number of bound values must follow the statement: the one for the lines has a single
        // placeholder, the other two have a second one for the sync id.
        if (sql.contains(QLatin1String("firestore_id")))
            q.addBindValue(syncId);
        if (!q.exec())
            return slipMeetingFailed(error, q.lastError().text());
    }
    // What this device made of the slip and has not sent yet is gone with it (the month
    // generated again after its cancel): nothing of it goes out over what the server holds.
    q.prepare(QStringLiteral("UPDATE sync_outbox SET status='synced', last_error=?, updated_at=datetime('now','localtime') "
                             "WHERE status IN ('pending','failed') AND ((record_type IN ('hr_payroll','hr_salary_history') "
                             "AND record_id=?) OR (record_type='hr_payroll_items' AND substr(record_id,1,?)=?))"));
    // The waiting rows are marked synced, not removed, so the outbox keeps the reason in
    // last_error.
    q.addBindValue(QStringLiteral("The salary slip met another device's work on it first; it is held as the server holds it."));
    q.addBindValue(syncId);
    // A line's record id starts with the slip's sync id and an underscore. For "abc" the first 4
    // characters are compared with "abc_", so "abc_1" matches and "abcd_1" does not. A LIKE
    // pattern would read the underscore as a wildcard.
    q.addBindValue(syncId.size() + 1);
    q.addBindValue(syncId + QLatin1Char('_'));
    if (!q.exec())
        return slipMeetingFailed(error, q.lastError().text());
    const QVariantMap slip = conflict.value(QStringLiteral("slip")).toMap();
    const QVariantMap history = conflict.value(QStringLiteral("history")).toMap();
    const QVariantList lines = conflict.value(QStringLiteral("lines")).toList();
    // What the server holds stands here: no deletion known here passes it over.
    HrTombstones::forget(d, HrTombstones::key(QStringLiteral("hr_payroll"), syncId));
    // The deletion marks are dropped for the history and each line in the answer, also for parts
    // the server holds as deleted.
    HrTombstones::forget(d, HrTombstones::key(QStringLiteral("hr_salary_history"), syncId));
    for (const QVariant& v : lines)
        HrTombstones::forget(d, HrTombstones::key(QStringLiteral("hr_payroll_items"),
                                                  v.toMap().value(QStringLiteral("record_id")).toString()));
    // A slip the server holds as deleted, or sends without a payload, ends here: the deletes above
    // have already made this device match, and no history or line is written without its slip.
    if (slip.value(QStringLiteral("deleted")).toBool() || slip.value(QStringLiteral("payload")).toMap().isEmpty())
        return true;
    // The slip is written first, since its history and its lines refer to it.
    if (!writeHeldPart(QStringLiteral("hr_payroll"), slip.value(QStringLiteral("payload")).toMap(), businessId, error))
        return false;
    if (!history.value(QStringLiteral("deleted")).toBool() && !history.value(QStringLiteral("payload")).toMap().isEmpty()
        && !writeHeldPart(QStringLiteral("hr_salary_history"), history.value(QStringLiteral("payload")).toMap(), businessId,
                          error))
        return false;
    for (const QVariant& v : lines) {
        const QVariantMap line = v.toMap();
        if (!line.value(QStringLiteral("deleted")).toBool()
            && !writeHeldPart(QStringLiteral("hr_payroll_items"), line.value(QStringLiteral("payload")).toMap(), businessId,
                              error))
            return false;
    }
    return true;
}

// This device's side of the meeting: its first write of the slip the server refused (its
// cancel, or its copy paid or made again: the oldest still waiting), shown with the slip it
// was of.
QVariantMap ownSide(const QString& syncId, const QVariantMap& here, const QVariantMap& theirs, bool refusedDeleting)
{
    // The refused operation is the fallback for when no write of the slip is waiting any more.
    // This has to run before the outbox rows are marked synced, because it looks for pending and
    // failed ones.
    bool deleted = refusedDeleting;
    QVariantMap copy;
    QSqlQuery q(slipDb());
    // The oldest row tells what was done first: after a cancel followed by generating the month
    // again, the cancel is found and shown as this device's side.
    q.prepare(QStringLiteral("SELECT operation, payload FROM sync_outbox WHERE record_type='hr_payroll' AND record_id=? "
                             "AND status IN ('pending','failed') ORDER BY id LIMIT 1"));
    q.addBindValue(syncId);
    if (q.exec() && q.next()) {
        deleted = q.value(0).toString() == QLatin1String("delete");
        if (!deleted)
            copy = SyncSupport::objectMap(q.value(1).toString());
    }
    if (deleted) {
        // What the cancel took away: the slip, unpaid, as the month held it.
        copy = here.isEmpty() ? theirs : here;
        // `theirs` stands in when no slip is held here, and it may be paid. Taking off every
        // payment field and setting Pending makes isPaid false for the copy when choose() reads it
        // later.
        for (const char* key : {"payment_status", "payment_uid", "paid_at", "payment_account", "payment_method",
                                "payment_reference", "payment_account_id"})
            copy.remove(QLatin1String(key));
        copy.insert(QStringLiteral("payment_status"), QStringLiteral("Pending"));
    }
    return ConflictEntries::side(copy, deleted, ConflictEntries::thisDevice(), ConflictEntries::thisDeviceName(),
                                 ConflictEntries::thisPerson());
}

} // namespace

bool isMeetingReason(const QString& reason)
{
    return reason == QLatin1String(kSlipCancelled);
}

// Everything read from the old state (the refused operation, the slip held here, this device's
// side) is read before the transaction, because the steps inside it overwrite that state.
bool takeRefusal(const QVariantMap& conflict, const QString& businessId)
{
    const QString reason = conflict.value(QStringLiteral("reason")).toString();
    const QString outboxId = conflict.value(QStringLiteral("outbox_id")).toString();
    const QString syncId = conflict.value(QStringLiteral("document_id")).toString().trimmed();
    const QString conflictId = conflict.value(QStringLiteral("conflict_id")).toString();
    // The entry tables are prepared last, so a refusal that is not a meeting or lacks an id costs
    // no database work.
    if (!isMeetingReason(reason) || outboxId.isEmpty() || syncId.isEmpty() || conflictId.isEmpty()
        || !ConflictEntries::prepare())
        return false;
    QSqlDatabase d = slipDb();
    QSqlQuery read(d);
    read.prepare(QStringLiteral("SELECT operation FROM sync_outbox WHERE outbox_id=?"));
    read.addBindValue(outboxId);
    if (!read.exec() || !read.next())
        return false;
    const bool deleting = read.value(0).toString() == QLatin1String("delete");
    read.finish();
    const QVariantMap slip = conflict.value(QStringLiteral("slip")).toMap();
    const QVariantMap theirs = slip.value(QStringLiteral("payload")).toMap();
    // The server's slip decides which side stands: deleted, missing or unpaid means the cancel
    // stands, also when the month was generated again and is still pending. A paid one means the
    // payment stands.
    const bool cancelStands = slip.value(QStringLiteral("deleted")).toBool() || !isPaid(theirs);

    // Every refused record of the meeting makes the slip what the server holds: the first
    // does the work, the others find it done (the money given back is named by the payment).
    const QVariantMap here = slipHeldHere(syncId);
    // One meeting may refuse the slip, its lines and its history separately, all under one
    // conflict id. An entry already listed under it means an earlier record did the work, so this
    // device's side is not built again.
    const bool firstOfMeeting = !ConflictEntries::exists(conflictId);
    const QVariantMap mineSide = firstOfMeeting ? ownSide(syncId, here, theirs, deleting) : QVariantMap();

    // Every return below that comes before commit() leaves the outbox row waiting and the money
    // and slip as they were.
    TransactionGuard tx(d, QStringLiteral("slip_meeting"));
    if (!tx.isActive())
        return false;
    // Nothing of this write is sent again: the slip is what the server holds.
    QSqlQuery settle(d);
    settle.prepare(QStringLiteral("UPDATE sync_outbox SET status='synced', last_error=?, "
                                  "updated_at=datetime('now','localtime') WHERE outbox_id=?"));
    settle.addBindValue(cancelStands
                            ? QStringLiteral("The salary slip was cancelled on another device first; both are in Sync Conflicts.")
                            : QStringLiteral("The salary was paid on another device first; both are in Sync Conflicts."));
    settle.addBindValue(outboxId);
    if (!settle.exec())
        return false;

    const QString employee = here.isEmpty() ? theirs.value(QStringLiteral("employee_id")).toString().trimmed()
                                            : here.value(QStringLiteral("employee_id")).toString().trimmed();
    // Money moves back only for a payment that does not stand. Paid here as A while the server
    // holds a cancel, or payment B: A is given back. Paid as A on both: nothing moves. Once the
    // slip has been rewritten from the server, a later record of the meeting no longer meets this
    // condition.
    const bool ownPaymentGoes = !here.isEmpty() && isPaid(here)
        && (cancelStands
            || here.value(QStringLiteral("payment_uid")).toString() != theirs.value(QStringLiteral("payment_uid")).toString());
    QString err;
    // Each step runs only if the one before it succeeded, so `err` holds the first failure.
    bool ok = !ownPaymentGoes || giveBackOwnPayment(here, syncId, &err);
    ok = ok && holdAsServer(here, syncId, conflict, businessId, &err);
    if (ok && !employee.isEmpty()) {
        // The advances are computed after the slip is rewritten, since they follow the slips that
        // now stand here. They are settled in the slip's branch, or in the current one when no
        // slip was held.
        const SyncSupport::InBranch branch(here.isEmpty() ? DatabaseManager::instance().currentBranchId()
                                                          : here.value(QStringLiteral("branch_id")).toInt());
        ok = HrAdvanceRecovery::settle(employee, &err);
    }
    if (!ok) {
        qWarning() << "[SYNC] the salary slip" << syncId << "met its" << (cancelStands ? "cancel" : "payment")
                   << "made on another device first, but this device's work could not be taken back:" << err;
        return false;
    }
    // A later record of the same meeting commits its settled outbox row but adds no entry and
    // sends no signal.
    if (!firstOfMeeting)
        return tx.commit();

    const QVariantMap theirSide = ConflictEntries::side(theirs, slip.value(QStringLiteral("deleted")).toBool(),
                                                        conflict.value(QStringLiteral("device_uuid")).toString(), QString(),
                                                        QString());
    // The server's side is passed as the one in force and this device's as the one set aside,
    // which are the two sides choose() is later given.
    const QVariantMap shared =
        ConflictEntries::newEntry(conflictId, businessId, QLatin1String(kEntryKind), syncId, reason, theirSide,
                                  mineSide);
    // The entry is stored in the same transaction as the changed slip, so neither can stand
    // without the other. The signal follows the commit, so its listeners read saved data.
    if (!ConflictEntries::listOwn(shared, businessId) || !tx.commit())
        return false;
    emit ConflictManager::instance().conflictRecorded(conflictId, QLatin1String(kEntryKind), syncId);
    qInfo() << "[SYNC] the salary slip" << syncId
            << (cancelStands ? "was cancelled on another device first; this device's payment of it is given back"
                             : "was paid on another device first; it stands, and this device's cancel is taken back")
            << "and the meeting is listed in Sync Conflicts";
    return true;
}

bool choose(bool keepsInForce, const QVariantMap& inForce, const QVariantMap& setAside, QString* error)
{
    // The slip was already made what the side in force says, so keeping it needs no work.
    if (keepsInForce)
        return true;
    const QVariantMap standing = inForce.value(QStringLiteral("copy")).toMap();
    const QVariantMap kept = setAside.value(QStringLiteral("copy")).toMap();
    // The side set aside names the employee and the month; the standing copy is used when that
    // side has no copy.
    const QString employee = (kept.isEmpty() ? standing : kept).value(QStringLiteral("employee_id")).toString().trimmed();
    const QString month = (kept.isEmpty() ? standing : kept).value(QStringLiteral("month")).toString().trimmed();
    QString name = (kept.isEmpty() ? standing : kept).value(QStringLiteral("employee_name")).toString().trimmed();
    if (name.isEmpty())
        name = employee;
    if (!inForce.value(QStringLiteral("deleted")).toBool() && isPaid(standing))
        return slipMeetingFailed(error, QStringLiteral("The salary of %1 for %2 was paid on another device first, so it "
                                                       "stands. Paid salary cannot be cancelled. Create an adjustment "
                                                       "instead, then keep the payment here.")
                                            .arg(name, month));
    if (setAside.value(QStringLiteral("deleted")).toBool() || !isPaid(kept) || employee.isEmpty() || month.isEmpty())
        return true; // two cancels: nothing set aside is made again
    // The payment is kept: the month's slip is paid as the salary list pays it, made again
    // first where the cancel left none.
    QVariantMap placed = kept;
    // `placed` is a second copy because resolving fills in its branch_id. An unresolved branch
    // falls back to the current one, and the override below covers finding, generating and paying
    // the slip.
    const int branchId = PullFrame::resolveBranch(placed, PullFrame::branchDirectory()) == PullFrame::BranchResolution::Resolved
        ? placed.value(QStringLiteral("branch_id")).toInt()
        : DatabaseManager::instance().currentBranchId();
    const SyncSupport::InBranch branch(branchId);
    QVariantMap slip = HrPayroll::slipFor(employee, month);
    if (slip.isEmpty()) {
        // Generated for this one employee, then read again, because the slip itself is needed for
        // paying. If there is still none, the failures listed by the generator are reported, or
        // its general text when it lists none.
        const HrPayroll::Generated made = HrPayroll::generate(month, {employee});
        slip = HrPayroll::slipFor(employee, month);
        if (slip.isEmpty())
            return slipMeetingFailed(error, made.failed.isEmpty() ? made.text : made.failed.join(QLatin1Char('\n')));
    }
    // A slip paid in the meantime is refused, since paying it here would pay the salary twice.
    if (isPaid(slip))
        return slipMeetingFailed(error, QStringLiteral("The salary of %1 for %2 is paid already; keep the cancel here.")
                                            .arg(name, month));
    DatabaseManager& dm = DatabaseManager::instance();
    const QString method = kept.value(QStringLiteral("payment_method")).toString().trimmed().isEmpty()
        ? QStringLiteral("Cash")
        : kept.value(QStringLiteral("payment_method")).toString().trimmed();
    int account = 0;
    QSqlQuery q(slipDb());
    // The copy names the account by name, so it is looked up in the slip's branch among accounts
    // that are not closed; the lowest id wins between equal names. When none matches, the account
    // mapped to the payment method is used.
    q.prepare(QStringLiteral("SELECT id FROM accounts WHERE name=? AND branch_id=? AND COALESCE(is_closed,0)=0 "
                             "ORDER BY id LIMIT 1"));
    q.addBindValue(kept.value(QStringLiteral("payment_account")).toString());
    q.addBindValue(branchId);
    if (q.exec() && q.next())
        account = q.value(0).toInt();
    q.finish();
    if (account <= 0)
        account = dm.mappedAccountForPayment(method);
    // The id comes from the slip as it stands now, since a month generated again may have a
    // different row from the one in the kept copy.
    const HrPayroll::Paid paid = HrPayroll::pay({slip.value(QStringLiteral("id")).toInt(), account, method, QString()});
    return paid.ok || slipMeetingFailed(error, paid.text);
}

} // namespace SlipMeetings
