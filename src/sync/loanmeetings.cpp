/*
 * Settles a refused write of a loan when one device's deletion met another device's repayment of
 * it. takeRefusal finds the outbox row the refusal names, marks it synced, undoes this device's
 * side through giveWayToDeletion or takeBackDeletion, and lists both sides as one conflict entry.
 * Settling, undoing and listing share one transaction and are committed together, and the change
 * signal goes out only afterwards. An entry's sides are read back through sideFigures, which
 * choose uses to word its answer to the owner.
 */
#include "sync/loanmeetings.h"

#include "core/documentcontent.h"
#include "data/databasemanager.h"
#include "data/documents/documentday.h"
#include "data/loans/loanservice.h"
#include "data/loans/loanundo.h"
#include "data/money/postingidentity.h"
#include "data/money/postingorigin.h"
#include "data/transactionguard.h"
#include "sync/conflictentries.h"
#include "sync/conflictmanager.h"
#include "sync/extrassync.h"
#include "sync/syncmanager.h"
#include "sync/syncsupport.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace LoanMeetings {

namespace {

QSqlDatabase loanMeetingDb()
{
    return DatabaseManager::instance().database();
}

// The few loan columns needed here, read in one go so that they outlive the loan's row. An id of 0
// means that no loan was read, and callers test for that before using the rest.
struct LoanHere
{
    int id = 0;
    int branch = 0;
    QString number;
    QString lender;
    QString date;
    double principal = 0.0;
};

// Looks the loan up by sync_uid, the identity it travels under, because the local id belongs to
// this database. When the query gives no row, the defaults come back, so the result has id 0.
LoanHere loanHere(const QString& uid)
{
    LoanHere l;
    QSqlQuery q(loanMeetingDb());
    q.prepare(QStringLiteral("SELECT id, branch_id, COALESCE(loan_no,''), COALESCE(lender_name,''), COALESCE(loan_date,''), "
                             "COALESCE(principal,0) FROM loans WHERE sync_uid=? LIMIT 1"));
    q.addBindValue(uid);
    if (q.exec() && q.next())
        l = {q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toString(), q.value(4).toString(),
             q.value(5).toDouble()};
    return l;
}

// Lets a failing step store its text and return false in one statement; a null error pointer is
// allowed.
bool loanMeetingFailed(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// The deletion stands: every repayment of the loan made here goes back out of the money it
// moved (a reversal named by the repayment, once wherever it is made), then the loan goes as
// the deletion took it.
bool giveWayToDeletion(const QString& uid, QString* error)
{
    const LoanHere loan = loanHere(uid);
    // A loan that is not here has nothing to give back, so the deletion already holds and this
    // counts as success.
    if (loan.id <= 0)
        return true;
    // A named local, so that the loan's own branch stays in effect for the repayments and for the
    // deletion below, until the function returns.
    const SyncSupport::InBranch branch(loan.branch);
    QList<int> repayments;
    QSqlQuery q(loanMeetingDb());
    // Opening repayments are left out, and a null is_opening counts as an ordinary repayment. The
    // newest goes first: ids 4, 7 and 9 are undone as 9, 7, 4.
    q.prepare(QStringLiteral("SELECT id FROM loan_payments WHERE loan_id=? AND COALESCE(is_opening,0)=0 ORDER BY id DESC"));
    q.addBindValue(loan.id);
    if (!q.exec())
        return loanMeetingFailed(error, q.lastError().text());
    while (q.next())
        repayments << q.value(0).toInt();
    // The ids are copied to a list and the query is finished before the loop, so no read of
    // loan_payments is open while the repayments are being deleted.
    q.finish();
    for (const int repayment : std::as_const(repayments)) {
        if (!LoanService::deleteRepayment(repayment, error))
            return false;
    }
    // The loan goes last, since its repayments were found through its local id. By now its
    // ordinary repayments have each been undone.
    return ExtrasSync::applyRemoteDelete(QStringLiteral("loans"), uid, error);
}

// The loan stands as the server holds it, with every repayment; the money this device's
// deletion gave back goes back where the loan left it, once wherever it is taken back.
bool takeBackDeletion(const QString& uid, const QVariantMap& theirs, QString* error)
{
    // The server's copy is applied first because the posting below takes its lender, number, date
    // and fallback branch from the loan's row, which loanHere can read only once the loan is back.
    if (!ExtrasSync::applyRemote(QStringLiteral("loans"), uid, theirs, error))
        return false;
    const LoanHere loan = loanHere(uid);
    QSqlDatabase d = loanMeetingDb();
    // The latest deletion, the one not taken back yet.
    const int generation = LoanUndo::deletionsTakenBack(d, uid);
    // Built with the same generation as the deletion's identity looked up below, so that a posting
    // taking money back is paired with its own deletion when a loan is deleted and restored more
    // than once.
    const QString back = LoanUndo::deletionTakenBackIdentity(uid, generation);
    if (loan.id <= 0)
        return true;
    QSqlQuery q(d);
    q.prepare(QStringLiteral("SELECT account_id, COALESCE(debit,0), COALESCE(credit,0), COALESCE(reference,''), "
                             "COALESCE(payment_method,''), branch_id FROM account_transactions WHERE firestore_id=?"));
    q.addBindValue(LoanUndo::deletionIdentity(uid, generation));
    if (!q.exec())
        return loanMeetingFailed(error, q.lastError().text());
    if (!q.next())
        return true; // an old loan's deletion, or one of an earlier release: no money of it here
    const int account = q.value(0).toInt();
    const double out = q.value(1).toDouble();
    const double in = q.value(2).toDouble();
    const QString reference = q.value(3).toString();
    const QString method = q.value(4).toString();
    const int postingBranch = q.value(5).toInt();
    q.finish();
    // The money returns in the branch the deletion's posting was made in; the loan's branch serves
    // only when that posting has none. The three scope objects must stay alive until
    // linkPaymentToAccount has returned.
    const SyncSupport::InBranch branch(postingBranch > 0 ? postingBranch : loan.branch);
    // Beside the deletion's money, on the loan's day.
    const DocumentDay::Scope loanDay(loan.date);
    const PostingIdentity::Scope once(back);
    // The amount is the difference between debit and credit, never negative, and the flag says
    // whether the debit was larger. Debit 500 and credit 0 give 500 and true; debit 0 and credit
    // 500 give 500 and false.
    return DatabaseManager::instance().linkPaymentToAccount(
        account, out > in ? out - in : in - out, out > in, QStringLiteral("Loan Reversal"),
        QStringLiteral("Loan deletion taken back — %1 (%2): repaid on another device").arg(loan.lender, loan.number), method,
        reference + QStringLiteral("-BACK"), loan.number, error);
}

} // namespace

bool isMeetingReason(const QString& reason)
{
    return reason == QLatin1String(kLoanDeleted);
}

// Returns true both when the meeting is settled now and when an earlier refusal of it had already
// been settled.
bool takeRefusal(const QVariantMap& conflict, const QString& businessId)
{
    const QString reason = conflict.value(QStringLiteral("reason")).toString();
    const QString outboxId = conflict.value(QStringLiteral("outbox_id")).toString();
    if (!isMeetingReason(reason) || outboxId.isEmpty() || !ConflictEntries::prepare())
        return false;
    QSqlDatabase d = loanMeetingDb();
    QSqlQuery read(d);
    read.prepare(QStringLiteral("SELECT record_type, record_id, payload, operation FROM sync_outbox WHERE outbox_id=?"));
    read.addBindValue(outboxId);
    if (!read.exec() || !read.next())
        return false;
    const QString type = read.value(0).toString();
    const QString recordId = read.value(1).toString();
    QVariantMap mine = SyncSupport::objectMap(read.value(2).toString());
    const bool deleting = read.value(3).toString() == QLatin1String("delete");
    read.finish();
    // The loan's identity comes from document_id when that is given. Otherwise a refused loan is
    // named by its own record id, and any other record by the loan_ref in its payload.
    QString uid = conflict.value(QStringLiteral("document_id")).toString().trimmed();
    if (uid.isEmpty())
        uid = type == QLatin1String("loans") ? recordId : mine.value(QStringLiteral("loan_ref")).toString().trimmed();
    const QVariantMap theirs = conflict.value(QStringLiteral("payload")).toMap();
    const bool deletionStands = conflict.value(QStringLiteral("deleted")).toBool();
    QString conflictId = conflict.value(QStringLiteral("conflict_id")).toString();
    // With no id from the server, one is derived from the loan, the reason and the version, so
    // refusals that agree on these reach the same entry.
    if (conflictId.isEmpty())
        conflictId = DocumentContent::meetingId(QLatin1String(DocumentContent::kLoanMeetingKind), uid, reason, -1,
                                                conflict.value(QStringLiteral("version")).toLongLong());

    TransactionGuard tx(d, QStringLiteral("loan_meeting"));
    if (!tx.isActive())
        return false;
    // Nothing of this write is sent again: it is kept in the conflict store.
    QSqlQuery settle(d);
    // Runs before the check for an existing entry, so each refused row is settled. If a loan's
    // copy and its repayment are both refused, the first does all the work and the second is only
    // marked synced.
    settle.prepare(QStringLiteral("UPDATE sync_outbox SET status='synced', last_error=?, "
                                  "updated_at=datetime('now','localtime') WHERE outbox_id=?"));
    settle.addBindValue(deletionStands
                            ? QStringLiteral("The loan was deleted on another device first; both are in Sync Conflicts.")
                            : QStringLiteral("The loan was repaid on another device first; both are in Sync Conflicts."));
    settle.addBindValue(outboxId);
    if (!settle.exec())
        return false;
    // The other refused writes of the same meeting (the loan's copy and its repayment) met it
    // already.
    if (ConflictEntries::exists(conflictId))
        return tx.commit();

    // What this side was, for the entry: the loan as this device held it.
    const LoanHere before = loanHere(uid);
    for (const auto& [key, value] : {std::pair{"loan_no", QVariant(before.number)},
                                     std::pair{"lender_name", QVariant(before.lender)},
                                     std::pair{"principal", QVariant(before.principal)}}) {
        // Only missing keys are filled, so what the refused write itself carried is kept. A
        // repayment's payload can gain the loan's number, lender and principal this way.
        if (!mine.contains(QLatin1String(key)) && before.id > 0)
            mine.insert(QLatin1String(key), value);
    }
    if (!mine.contains(QStringLiteral("loan_no")) && theirs.contains(QStringLiteral("loan_no")))
        mine.insert(QStringLiteral("loan_no"), theirs.value(QStringLiteral("loan_no")));
    // Gives a side that is not a deletion some identity of the loan, which sideFigures can show
    // when there is no loan number.
    if (!deleting && !mine.contains(QStringLiteral("sync_uid")) && !mine.contains(QStringLiteral("loan_ref")))
        mine.insert(QStringLiteral("loan_ref"), uid);

    QString err;
    const bool ok = deletionStands ? giveWayToDeletion(uid, &err) : takeBackDeletion(uid, theirs, &err);
    // Returning before the commit leaves the synced mark uncommitted along with any reversal
    // already made, and tells the caller that the refusal was not taken.
    if (!ok) {
        qWarning() << "[SYNC] the loan" << uid << "met its" << (deletionStands ? "deletion" : "repayment")
                   << "made on another device first, but this device's work could not be taken back:" << err;
        return false;
    }
    const QVariantMap mineSide = ConflictEntries::side(mine, deleting, ConflictEntries::thisDevice(),
                                                       ConflictEntries::thisDeviceName(), ConflictEntries::thisPerson());
    const QVariantMap theirSide = ConflictEntries::side(theirs, deletionStands,
                                                        conflict.value(QStringLiteral("device_uuid")).toString(), QString(),
                                                        QString());
    const QVariantMap shared =
        ConflictEntries::newEntry(conflictId, businessId, QLatin1String(DocumentContent::kLoanMeetingKind), uid,
                                  reason, theirSide, mineSide);
    if (!ConflictEntries::listOwn(shared, businessId) || !tx.commit())
        return false;
    // Emitted after the commit, so that a listener reading the entry finds it stored.
    emit ConflictManager::instance().conflictRecorded(conflictId, QLatin1String(DocumentContent::kLoanMeetingKind), uid);
    qInfo() << "[SYNC] the loan" << before.number << uid
            << (deletionStands ? "was deleted on another device first; this device's repayments of it are taken back"
                               : "was repaid on another device first; it stands, and this device's deletion is taken back")
            << "and the meeting is listed in Sync Conflicts";
    return true;
}

// Changes no data on either path. Refusing only fills in the steps the owner has to take, worded
// by whether the side in force is the deletion.
bool choose(bool keepsInForce, const QVariantMap& inForce, QString* error)
{
    if (keepsInForce)
        return true;
    const SideFigures f = sideFigures(inForce);
    if (error)
        *error = f.deleted
                     ? QStringLiteral("Loan %1 was deleted on another device first, and this device's repayment was "
                                      "given back. To keep the loan, enter it again on the Loans page, then keep the "
                                      "deletion here.")
                           .arg(f.loan)
                     : QStringLiteral("Loan %1 was repaid on another device first, so it stands. To delete it, delete its "
                                      "repayments and then the loan on the Loans page, then keep the loan here.")
                           .arg(f.loan);
    return false;
}

SideFigures sideFigures(const QVariantMap& side)
{
    SideFigures f;
    const QVariantMap copy = side.value(QStringLiteral("copy")).toMap();
    f.deleted = side.value(QStringLiteral("deleted")).toBool();
    f.loan = copy.value(QStringLiteral("loan_no")).toString();
    // Without a loan number, the first eight characters of the loan's identity stand in, from
    // sync_uid and then from loan_ref.
    if (f.loan.isEmpty())
        f.loan = copy.value(QStringLiteral("sync_uid")).toString().left(8);
    if (f.loan.isEmpty())
        f.loan = copy.value(QStringLiteral("loan_ref")).toString().left(8);
    f.lender = copy.value(QStringLiteral("lender_name")).toString();
    f.principal = copy.value(QStringLiteral("principal")).toDouble();
    // A repayment's side, or a loan's copy with its repayments.
    if (copy.contains(QStringLiteral("principal_amount"))) {
        f.repaid = copy.value(QStringLiteral("principal_amount")).toDouble();
    } else {
        for (const QVariant& v : copy.value(QStringLiteral("payments")).toList()) {
            const QVariantMap p = v.toMap();
            // Opening repayments are skipped, as they are when repayments are undone. Payments of
            // 100 (opening), 40 and 60 give a repaid figure of 100.
            if (p.value(QStringLiteral("is_opening")).toInt() != 1)
                f.repaid += p.value(QStringLiteral("principal_amount")).toDouble();
        }
    }
    return f;
}

} // namespace LoanMeetings
