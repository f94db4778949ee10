/*
 * Turns the refusal of a paid salary slip into account reversals, a rewritten local slip and a
 * conflict entry, and can later pay the reversed money out again. takeRefusal() starts from the
 * refused row in sync_outbox and does its work in one transaction, so the money, the slip, its
 * history and the entry change together. The postings it collects before reversing them are stored
 * in this device's side of the entry. keepSetAside() reads that list afterwards, possibly on
 * another device, which is why each posting carries the account's sync identity as well as its
 * local id. sideFigures() reads the same side layout without touching the database.
 */
#include "sync/paymeetings.h"

#include "core/documentcontent.h"
#include "data/databasemanager.h"
#include "data/hr/hrpayroll.h"
#include "data/hr/hrsyncqueue.h"
#include "data/sync/ownrecords.h"
#include "data/transactionguard.h"
#include "sync/conflictentries.h"
#include "sync/conflictmanager.h"
#include "sync/syncmanager.h"
#include "sync/syncsupport.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace PayMeetings {

namespace {

// Amounts at or below this count as no money, so the residue of adding doubles is neither reversed
// nor paid: a net of 0.004 is skipped, one of 0.01 is handled.
constexpr double kPayMeetingTolerance = 0.005;

QSqlDatabase payDb()
{
    return DatabaseManager::instance().database();
}

// Which payment a copy of a slip holds: its mark, else (an earlier release's) when it was paid.
QString payMark(const QVariantMap& slip)
{
    // Empty when the slip holds neither value. takeRefusal() uses the mark only to build a
    // conflict id when the refusal brings none.
    const QString mark = slip.value(QStringLiteral("payment_uid")).toString().trimmed();
    return mark.isEmpty() ? slip.value(QStringLiteral("paid_at")).toString().trimmed() : mark;
}

struct SlipHere
{
    // Stays 0 when no slip was found or the query failed; takeRefusal() tests for this before it
    // moves money.
    int id = 0;
    int branch = 0;
};

SlipHere paySlipHere(const QString& syncId, const QString& employee, const QString& month)
{
    SlipHere s;
    QSqlQuery q(payDb());
    // The comparison in ORDER BY gives 1 for the row with this sync id, so that row wins over one
    // that only shares employee and month. This is why syncId is bound first and again last.
    q.prepare(QStringLiteral("SELECT id, branch_id FROM hr_payroll WHERE firestore_id=? OR (employee_id=? AND month=?) "
                             "ORDER BY (firestore_id=?) DESC, id LIMIT 1"));
    q.addBindValue(syncId);
    q.addBindValue(employee);
    q.addBindValue(month);
    q.addBindValue(syncId);
    if (q.exec() && q.next()) {
        s.id = q.value(0).toInt();
        s.branch = q.value(1).toInt();
    }
    return s;
}

// The salary money this device has out for the slip, per account (the account by its sync
// identity, which every device knows it by): its payments under the slip's reference less
// what it gave back under it or one going on from it, so a payment of the month given back
// at an earlier meeting is not given back again.
QVariantList ownSalaryPostings(const QString& reference)
{
    QVariantList out;
    QSqlQuery q(payDb());
    // Debits less credits leave what is still out: 5000 paid and 2000 given back gives 3000. The
    // CASE expressions yield NULL for reversal rows, which MAX skips, so description, method and
    // time come from a payment and not from its reversal.
    q.prepare(QStringLiteral("SELECT COALESCE(a.firestore_id,''), t.account_id, TOTAL(COALESCE(t.debit,0)-COALESCE(t.credit,0)), "
                             "MAX(CASE WHEN t.type='Salary Payment' THEN COALESCE(t.description,'') END), "
                             "MAX(CASE WHEN t.type='Salary Payment' THEN COALESCE(t.payment_method,'') END), "
                             "MAX(CASE WHEN t.type='Salary Payment' THEN COALESCE(t.transaction_time,'') END), "
                             "COALESCE(a.name,''), MAX(t.branch_id) FROM account_transactions t LEFT JOIN accounts a ON "
                             "a.id=t.account_id WHERE (t.reference=? OR (t.reference>=? AND t.reference<?)) AND t.type IN "
                             "('Salary Payment','Salary Payment Reversal') AND %1 GROUP BY t.account_id ORDER BY t.account_id")
                  .arg(OwnRecords::madeHere(OwnRecords::Kind::Posting, QStringLiteral("t.firestore_id"))));
    q.addBindValue(reference);
    // In ASCII '.' directly follows '-', so the range from "R-" up to but excluding "R." takes in
    // each reference that begins with "R-", such as "R-MET", and leaves out a different slip's
    // "R1".
    q.addBindValue(reference + QLatin1Char('-'));
    q.addBindValue(reference + QLatin1Char('.'));
    if (!q.exec())
        return out;
    while (q.next()) {
        // An account whose payment was wholly given back nets to zero and is left out, as is one
        // with more given back than paid.
        if (q.value(2).toDouble() <= kPayMeetingTolerance)
            continue;
        // The debit already holds the net figure, so credit is fixed at zero; readers of this map
        // compute debit less credit. The local account_id serves the reversal on this device,
        // while "account" lets another device find its own row.
        out.append(QVariantMap{{QStringLiteral("account"), q.value(0).toString()},
                               {QStringLiteral("account_id"), q.value(1).toInt()},
                               {QStringLiteral("debit"), q.value(2).toDouble()},
                               {QStringLiteral("credit"), 0.0},
                               {QStringLiteral("type"), QStringLiteral("Salary Payment")},
                               {QStringLiteral("description"), q.value(3).toString()},
                               {QStringLiteral("payment_method"), q.value(4).toString()},
                               {QStringLiteral("transaction_time"), q.value(5).toString()},
                               {QStringLiteral("account_name"), q.value(6).toString()},
                               {QStringLiteral("branch_id"), q.value(7).toInt()}});
    }
    return out;
}

// The account a side's posting left, as this device holds it (by its identity); else the
// account the payment method is mapped to.
int paymentAccountHere(const QVariantMap& posting)
{
    QSqlQuery q(payDb());
    q.prepare(QStringLiteral("SELECT id FROM accounts WHERE firestore_id=? AND COALESCE(deleted_at,'')='' LIMIT 1"));
    q.addBindValue(posting.value(QStringLiteral("account")).toString());
    // ownSalaryPostings() writes an empty identity for an account that has none, so the lookup is
    // not run for it. An account marked deleted does not match either, and both cases go on to the
    // payment method.
    if (!posting.value(QStringLiteral("account")).toString().isEmpty() && q.exec() && q.next())
        return q.value(0).toInt();
    const QString method = posting.value(QStringLiteral("payment_method")).toString();
    // A posting that recorded no method is treated as "Cash". keepSetAside() refuses a result of
    // zero or less.
    return DatabaseManager::instance().mappedAccountForPayment(method.isEmpty() ? QStringLiteral("Cash") : method);
}

int payAccountBranch(int accountId)
{
    QSqlQuery q(payDb());
    q.prepare(QStringLiteral("SELECT branch_id FROM accounts WHERE id=?"));
    q.addBindValue(accountId);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

// Gives false in every case, so a caller can store the message and leave in one return statement.
// A null error pointer is allowed.
bool payFailed(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// The slip here and its history record hold the payment in force (the other device's), and
// the history goes out again: this device's copy of it named its own payment.
bool holdPaymentInForce(const SlipHere& slip, const QVariantMap& inForce, QString* error)
{
    QSqlQuery q(payDb());
    int accountId = 0;
    // The payment in force names its account by name only, so it is looked up among the accounts
    // of the slip's branch, the lowest id first.
    q.prepare(QStringLiteral("SELECT id FROM accounts WHERE name=? AND branch_id=? ORDER BY id LIMIT 1"));
    q.addBindValue(inForce.value(QStringLiteral("payment_account")).toString());
    q.addBindValue(slip.branch);
    if (q.exec() && q.next())
        accountId = q.value(0).toInt();
    // The account id is bound twice, once for the test and once for the value: 7 is written as 7,
    // while 0, meaning no account of that name, leaves the column as it was.
    q.prepare(QStringLiteral("UPDATE hr_payroll SET payment_status=?, payment_account=?, payment_method=?, paid_at=?, "
                             "payment_reference=?, payment_uid=?, payment_account_id=CASE WHEN ?>0 THEN ? "
                             "ELSE payment_account_id END WHERE id=?"));
    // The keys stand in the order of the first six placeholders, so this list and the SET clause
    // must change together. The history update below has its own order and no payment_uid.
    for (const char* key : {"payment_status", "payment_account", "payment_method", "paid_at", "payment_reference",
                            "payment_uid"})
        q.addBindValue(inForce.value(QLatin1String(key)));
    q.addBindValue(accountId);
    q.addBindValue(accountId);
    q.addBindValue(slip.id);
    if (!q.exec())
        return payFailed(error, q.lastError().text());
    q.prepare(QStringLiteral("UPDATE hr_salary_history SET payment_status=?, payment_method=?, payment_account=?, "
                             "payment_reference=?, paid_at=? WHERE payroll_id=?"));
    for (const char* key : {"payment_status", "payment_method", "payment_account", "payment_reference", "paid_at"})
        q.addBindValue(inForce.value(QLatin1String(key)));
    q.addBindValue(slip.id);
    if (!q.exec())
        return payFailed(error, q.lastError().text());
    q.prepare(QStringLiteral("SELECT id FROM hr_salary_history WHERE payroll_id=?"));
    q.addBindValue(slip.id);
    if (!q.exec())
        return payFailed(error, q.lastError().text());
    QList<int> histories;
    while (q.next())
        histories << q.value(0).toInt();
    // The ids are gathered and the select closed first, so no cursor is open on the table while
    // its rows are read again and queued.
    q.finish();
    const QString table = QStringLiteral("hr_salary_history");
    for (const int history : std::as_const(histories)) {
        // The row is read after the update, so the queued copy carries the payment in force. If
        // one row cannot be read or queued the function fails, and takeRefusal() then leaves
        // without committing.
        const QVariantMap row = HrSyncQueue::storedRow(table, QStringLiteral("id"), QString::number(history));
        if (row.isEmpty() || !HrSyncQueue::queue(table, HrSyncQueue::localSyncId(table, history), QStringLiteral("upsert"), row))
            return payFailed(error, QStringLiteral("The salary history could not be queued for the other devices."));
    }
    return true;
}

} // namespace

bool isMeetingReason(const QString& reason)
{
    return reason == QLatin1String(kPaidTwice);
}

bool takeRefusal(const QVariantMap& conflict, const QString& businessId)
{
    const QString reason = conflict.value(QStringLiteral("reason")).toString();
    const QString outboxId = conflict.value(QStringLiteral("outbox_id")).toString();
    // The tests run left to right, so the conflict store is prepared only for a "paid_twice"
    // refusal that names an outbox row.
    if (!isMeetingReason(reason) || outboxId.isEmpty() || !ConflictEntries::prepare())
        return false;
    QSqlDatabase d = payDb();
    QSqlQuery read(d);
    // A queued deletion carries no payment to keep, so it is not taken as a meeting.
    read.prepare(QStringLiteral("SELECT record_id, payload FROM sync_outbox WHERE outbox_id=? AND operation<>'delete'"));
    read.addBindValue(outboxId);
    if (!read.exec() || !read.next())
        return false;
    const QString slipId = read.value(0).toString();
    const QVariantMap mine = SyncSupport::objectMap(read.value(1).toString());
    // Ends the select before the transaction is opened on the same connection.
    read.finish();
    const QVariantMap theirs = conflict.value(QStringLiteral("payload")).toMap();
    const QString employee = mine.value(QStringLiteral("employee_id")).toString().trimmed();
    const QString month = mine.value(QStringLiteral("month")).toString().trimmed();
    QString conflictId = conflict.value(QStringLiteral("conflict_id")).toString();
    // The fallback id is built from the refusal's own values: slip, reason, version and payment
    // mark. The exists() test below relies on a repeated refusal arriving at the same id.
    if (conflictId.isEmpty())
        conflictId = DocumentContent::meetingId(QLatin1String(kEntryType), slipId, reason, -1,
                                                conflict.value(QStringLiteral("version")).toLongLong(), payMark(mine));

    // From here each return before tx.commit() leaves the outbox row, the reversals, the slip and
    // the entry uncommitted together.
    TransactionGuard tx(d, QStringLiteral("salary_meeting"));
    if (!tx.isActive())
        return false;
    // Nothing of this payment is sent again: it is kept in the conflict store.
    QSqlQuery settle(d);
    settle.prepare(QStringLiteral("UPDATE sync_outbox SET status='synced', last_error=?, "
                                  "updated_at=datetime('now','localtime') WHERE outbox_id=?"));
    settle.addBindValue(QStringLiteral("The salary was paid on another device first; both payments are in Sync Conflicts."));
    settle.addBindValue(outboxId);
    if (!settle.exec())
        return false;
    // With the entry listed already, the money was given back when it was made. Only the outbox
    // row is settled, and no second reversal is posted.
    if (ConflictEntries::exists(conflictId))
        return tx.commit();

    const SlipHere slip = paySlipHere(slipId, employee, month);
    const QString reference = HrPayroll::postingReference(month, employee);
    // The money this payment took out, before it is given back: the owner's choice of it pays
    // it out again from the same account.
    const QVariantList postings = ownSalaryPostings(reference);
    QString err;
    // A missing slip skips both the reversals and the slip update and ends in the shared warning
    // below.
    bool ok = slip.id > 0;
    if (!ok)
        err = QStringLiteral("The slip %1 is not on this device.").arg(slipId);
    DatabaseManager& dm = DatabaseManager::instance();
    const QString name = mine.value(QStringLiteral("employee_name")).toString();
    // One reversal is posted per account, and the first failure stops the loop: 3000 out of one
    // account and 2000 out of another make two postings.
    for (qsizetype i = 0; ok && i < postings.size(); ++i) {
        const QVariantMap p = postings.at(i).toMap();
        const double amount = p.value(QStringLiteral("debit")).toDouble() - p.value(QStringLiteral("credit")).toDouble();
        if (amount <= kPayMeetingTolerance)
            continue;
        // Lives for this pass of the loop only, because the postings of one slip can belong to
        // different branches.
        const SyncSupport::InBranch branch(p.value(QStringLiteral("branch_id")).toInt());
        // The reference with "-MET" lies inside the range ownSalaryPostings() sums, so a later
        // meeting of this slip counts the money as already given back.
        ok = dm.linkPaymentToAccount(p.value(QStringLiteral("account_id")).toInt(), amount, true,
                                     QStringLiteral("Salary Payment Reversal"),
                                     QStringLiteral("Salary paid on another device first — %1 — %2").arg(name, month),
                                     p.value(QStringLiteral("payment_method")).toString(),
                                     reference + QStringLiteral("-MET"), reference, &err);
    }
    if (ok) {
        const SyncSupport::InBranch branch(slip.branch);
        ok = holdPaymentInForce(slip, theirs, &err);
    }
    if (!ok) {
        qWarning() << "[SYNC] the salary of" << employee << month << "was paid on another device first, but this"
                   << "device's payment could not be taken back:" << err << dm.lastError();
        return false;
    }
    QVariantMap mineSide = ConflictEntries::side(mine, false, ConflictEntries::thisDevice(), ConflictEntries::thisDeviceName(),
                                                 ConflictEntries::thisPerson());
    // These are the postings as they stood before the reversal. keepSetAside() has no other source
    // for the amounts and accounts, and without them it fails.
    mineSide.insert(QStringLiteral("postings"), postings);
    const QVariantMap theirSide = ConflictEntries::side(theirs, false, conflict.value(QStringLiteral("device_uuid")).toString(),
                                                        QString(), QString());
    const QVariantMap shared =
        ConflictEntries::newEntry(conflictId, businessId, QLatin1String(kEntryType), slipId, reason, theirSide,
                                  mineSide);
    // The entry is listed before the commit, so a failure to list it also holds back the
    // reversals.
    if (!ConflictEntries::listOwn(shared, businessId) || !tx.commit())
        return false;
    // Emitted after the commit, so a listener that reads the database finds the entry in place.
    emit ConflictManager::instance().conflictRecorded(conflictId, QLatin1String(kEntryType), slipId);
    qInfo() << "[SYNC] the salary of" << employee << month
            << "was paid on another device first; this device's payment is taken back and listed in Sync Conflicts";
    return true;
}

// Opens no transaction of its own: a caller that needs the postings of all accounts or none has to
// hold one around the call.
bool keepSetAside(const QVariantMap& setAside, QString* error)
{
    const QVariantMap copy = setAside.value(QStringLiteral("copy")).toMap();
    const QString month = copy.value(QStringLiteral("month")).toString().trimmed();
    const QString employee = copy.value(QStringLiteral("employee_id")).toString().trimmed();
    const QString reference = HrPayroll::postingReference(month, employee);
    DatabaseManager& dm = DatabaseManager::instance();
    bool paid = false;
    for (const QVariant& v : setAside.value(QStringLiteral("postings")).toList()) {
        const QVariantMap p = v.toMap();
        const double amount = p.value(QStringLiteral("debit")).toDouble() - p.value(QStringLiteral("credit")).toDouble();
        if (amount <= kPayMeetingTolerance)
            continue;
        const int account = paymentAccountHere(p);
        if (account <= 0)
            return payFailed(error, QStringLiteral("The account the second salary payment left is not on this device."));
        // The branch is read from the account found here and not from the posting, since the
        // payment method may have led to a different account.
        const SyncSupport::InBranch branch(payAccountBranch(account));
        QString err;
        // The false here is the opposite of the true passed for the reversal, so the money moves
        // the other way. The kept payment has a reference of its own, with the slip's reference
        // passed beside it.
        if (!dm.linkPaymentToAccount(account, amount, false, QStringLiteral("Salary Payment"),
                                     QStringLiteral("Salary paid twice, kept — %1 — %2")
                                         .arg(copy.value(QStringLiteral("employee_name")).toString(), month),
                                     p.value(QStringLiteral("payment_method")).toString(),
                                     HrPayroll::keptPaymentReference(month, employee), reference, &err))
            return payFailed(error, err.isEmpty() ? QStringLiteral("The second salary payment could not be kept.") : err);
        paid = true;
    }
    // An empty list, or one with only amounts within the tolerance, is an error, so the choice is
    // not reported as kept when no money moved.
    return paid || payFailed(error, QStringLiteral("The second salary payment names no money to keep."));
}

SideFigures sideFigures(const QVariantMap& side)
{
    SideFigures f;
    const QVariantMap copy = side.value(QStringLiteral("copy")).toMap();
    f.employee = copy.value(QStringLiteral("employee_name")).toString().trimmed();
    if (f.employee.isEmpty())
        f.employee = copy.value(QStringLiteral("employee_id")).toString();
    f.month = copy.value(QStringLiteral("month")).toString();
    f.net = copy.value(QStringLiteral("net_salary")).toDouble();
    // A side paid either the whole net salary or nothing: a net of 45000 with status "PAID" gives
    // 45000, and with another status 0. Letter case does not matter.
    f.paid = copy.value(QStringLiteral("payment_status")).toString().compare(QLatin1String("Paid"), Qt::CaseInsensitive) == 0
        ? f.net
        : 0.0;
    f.account = copy.value(QStringLiteral("payment_account")).toString();
    f.method = copy.value(QStringLiteral("payment_method")).toString();
    return f;
}

} // namespace PayMeetings
