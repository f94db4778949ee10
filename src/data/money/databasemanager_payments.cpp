// The posting routine: every payment of the system enters or leaves a money account here.

#include "data/databasemanager.h"

#include "core/money.h"

#include "data/settings/actingemployee.h"
#include "data/branches/branchcontext.h"
#include "data/documents/documentday.h"
#include "data/money/accountchart.h"
#include "data/money/postingidentity.h"
#include "data/money/postingorigin.h"
#include "data/postingreads.h"
#include "data/money/ledgerreach.h"
#include "data/sync/serverknown.h"
#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>

namespace {

bool refuse(QString* err, const QString& message)
{
    if (err)
        *err = message;
    return false;
}

} // namespace

bool DatabaseManager::linkPaymentToAccount(int accountId, double givenAmount, bool isIncoming, const QString& payType,
                                           const QString& description, const QString& paymentMethod,
                                           const QString& payRef, const QString& invoiceRef, QString* err,
                                           const QString& transactionDate)
{
    // Money enters or leaves an account to the cent, as its document keeps it.
    const double amount = Money::cents(givenAmount);
    const int branchId = currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    if (branchId < 1 || ctx.isAllBranches() || !ctx.canAccessBranch(branchId))
        return refuse(err, QStringLiteral("Payment requires an authorized current branch; All Branches mode is read-only."));
    if (accountId <= 0 || !(amount > 0.0001))
        return refuse(err, QStringLiteral("Select a valid account and amount."));

    const QString date = transactionDate.trimmed();
    if (!date.isEmpty()) {
        const QDate parsed = QDate::fromString(date, Qt::ISODate);
        if (!parsed.isValid() || parsed.toString(QStringLiteral("yyyy-MM-dd")) != date)
            return refuse(err, QStringLiteral("Enter a valid payment date."));
    }

    {
        PostingReads::KeptStatement& q = PostingReads::query(
            m_db, QStringLiteral("SELECT 1 FROM accounts WHERE id=? AND branch_id=? AND COALESCE(is_closed,0)=0"));
        q.addBindValue(accountId);
        q.addBindValue(branchId);
        const bool ran = q.exec();
        const bool found = ran && q.next();
        const QString error = ran ? QString() : q.lastError().text();
        q.finish();
        if (!ran)
            return refuse(err, error);
        if (!found)
            return refuse(err, QStringLiteral("The selected account is not available."));
    }
    // A posting named by what it is for that is here already (pulled from the device that wrote
    // it first: the reversal of a record two devices undo apart) is that posting: the routine
    // writes none of its own, never a second row under one identity.
    const QString namedIdentity = PostingIdentity::take();
    if (!namedIdentity.isEmpty() && PostingOrigin::exists(m_db, namedIdentity))
        return true;
    if (!isIncoming && !hasSufficientBalance(accountId, amount, err, 0.0))
        return false;

    const double debit = isIncoming ? 0.0 : amount;
    const double credit = isIncoming ? amount : 0.0;
    const QString baseRef = payRef.isEmpty() ? invoiceRef : payRef;

    TransactionGuard tx(m_db, QStringLiteral("link_payment_to_account"));
    if (!tx.isActive())
        return refuse(err, QStringLiteral("Unable to start database transaction: %1").arg(tx.error()));

    // The identity and the reference go in with the row; only a dated posting, whose
    // reference carries the row's own id, needs a second write. Money a document takes
    // or pays out with itself counts on the document's day and keeps the document's own
    // reference: it is the document's, not one of several collections on it.
    QString syncId = namedIdentity;
    if (syncId.isEmpty())
        syncId = newAccountTransactionSyncId();
    const QString documentStamp = date.isEmpty() ? DocumentDay::stamp() : QString();
    QSqlQuery q(m_db);
    PostingReads::KeptStatement& posting = PostingReads::query(
        m_db, date.isEmpty() && documentStamp.isEmpty()
                  ? QStringLiteral("INSERT INTO account_transactions (account_id, type, description, payment_method, "
                                   "reference, note, debit, credit, added_by, branch_id, firestore_id) "
                                   "VALUES (?,?,?,?,?,NULL,?,?,?,?,?)")
                  : QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, "
                                   "description, payment_method, reference, note, debit, credit, added_by, "
                                   "branch_id, firestore_id) VALUES (?,?,?,?,?,?,NULL,?,?,?,?,?)"));
    posting.addBindValue(accountId);
    if (!date.isEmpty())
        posting.addBindValue(date + QLatin1Char(' ') + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    else if (!documentStamp.isEmpty())
        posting.addBindValue(documentStamp);
    posting.addBindValue(payType);
    posting.addBindValue(description);
    posting.addBindValue(paymentMethod);
    posting.addBindValue(baseRef);
    posting.addBindValue(debit);
    posting.addBindValue(credit);
    posting.addBindValue(ActingEmployee::name());
    posting.addBindValue(branchId);
    posting.addBindValue(syncId);
    if (!posting.exec()) {
        const QString error = posting.lastError().text();
        posting.finish();
        return refuse(err, error);
    }
    const qlonglong transactionId = posting.lastInsertId().toLongLong();
    posting.finish();
    SyncOutbox::expectNewRecord(QStringLiteral("account_transactions"), syncId);

    QString reference = baseRef;
    if (!date.isEmpty()) {
        reference = baseRef + QLatin1Char('-') + QString::number(transactionId);
        q.prepare(QStringLiteral("UPDATE account_transactions SET reference=? WHERE id=?"));
        q.addBindValue(reference);
        q.addBindValue(transactionId);
        if (!q.exec())
            return refuse(err, q.lastError().text());
    }

    {
        PostingReads::KeptStatement& link = PostingReads::query(
            m_db, QStringLiteral("INSERT OR REPLACE INTO payment_links (pay_ref, invoice_ref, amount, pay_type, "
                                 "description, account_id, transaction_id) VALUES (?,?,?,?,?,?,?)"));
        link.addBindValue(reference);
        link.addBindValue(invoiceRef);
        link.addBindValue(amount);
        link.addBindValue(payType);
        link.addBindValue(description);
        link.addBindValue(accountId);
        link.addBindValue(transactionId);
        const bool linked = link.exec();
        const QString error = linked ? QString() : link.lastError().text();
        link.finish();
        if (!linked)
            return refuse(err, error);
    }

    // The account gets its sync identity before the posting is queued, so the posting
    // names the account by the identity the account record itself goes out under.
    bool accountRead = false;
    QString accountSyncId;
    {
        PostingReads::KeptStatement& read =
            PostingReads::query(m_db, QStringLiteral("SELECT COALESCE(firestore_id,'') FROM accounts WHERE id=?"));
        read.addBindValue(accountId);
        accountRead = read.exec() && read.next();
        if (accountRead)
            accountSyncId = read.value(0).toString().trimmed();
        else
            qWarning().noquote() << "Could not load account for sync after payment link:" << read.lastError().text();
        read.finish();
    }
    if (accountRead && accountSyncId.isEmpty()) {
        accountSyncId = newAccountFirestoreId();
        q.prepare(QStringLiteral("UPDATE accounts SET firestore_id=? WHERE id=?"));
        q.addBindValue(accountSyncId);
        q.addBindValue(accountId);
        if (!q.exec()) {
            qWarning().noquote() << "Could not save linked account sync identity:" << q.lastError().text();
            accountSyncId.clear();
        }
    }

    // Queued inside the posting's transaction: a posting that is rolled back (also with
    // the caller's document) leaves no outbox row behind.
    QString loadError;
    const QVariantMap payload = accountTransactionSyncPayload(int(transactionId), &loadError);
    if (payload.isEmpty())
        qWarning().noquote() << "Could not load linked account transaction for sync:" << loadError;
    else
        queueLocalSyncRecord(QStringLiteral("account_transactions"), syncId, QStringLiteral("upsert"), payload,
                             QString());
    // The account goes with its posting so another device knows it first; an account the
    // server sent is known there, and the posting alone moves its balance on the devices
    // that hold every posting. The balance the server keeps for the others moves only with
    // the account's copy: a device whose figure the server keeps sends it with each posting.
    // In the one form every writer sends it (with its branch's code), so that a later re-send
    // of its balance changes nothing else of the server's copy.
    if (!accountSyncId.isEmpty()
        && (!ServerKnown::contains(m_db, QStringLiteral("accounts"), accountSyncId) || LedgerReach::setsServerBalance()))
        AccountChart::queueAccountRecord(accountId);

    if (!tx.commit())
        return refuse(err, tx.error());
    return true;
}
