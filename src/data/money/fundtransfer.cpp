/*
 * Moves money between two accounts by posting two mirrored rows under one reference. The request
 * passes through cheap checks on amount, destination and known balance first, so a refusal there
 * has opened no transaction. The names, note, time and reference are then fixed once and shared by
 * both legs, and the balance is checked a second time inside the transaction before the debit and
 * then the credit are posted. Every early return after the transaction starts skips the commit,
 * which is what keeps a lone leg from staying in the books.
 */
#include "data/money/fundtransfer.h"
#include "data/money/ledgerreach.h"

#include "data/databasemanager.h"
#include "data/money/accountchart.h"
#include "data/settings/actingemployee.h"
#include "data/transactionguard.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cmath>

namespace {

// Both legs carry this same type and method, so a reader tells the source from the destination by
// the debit and credit columns, or by the "To" or "From" in the description.
constexpr char kFundTransferType[] = "Fund Transfer";
constexpr char kFundTransferMethod[] = "Bank Transfer";

// The reference stays empty in a refusal; only a committed transfer hands one back.
FundTransfer::Result transferRefused(FundTransfer::Failure failure, const QString& message)
{
    FundTransfer::Result r;
    r.failure = failure;
    r.message = message;
    return r;
}

// Gives an empty name both for an unknown id and for a failed query; the name is used only in the
// description text.
QString accountNameOf(int accountId)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT name FROM accounts WHERE id=?"));
    q.addBindValue(accountId);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

// "Fund Transfer\nTo: <name>\nAdded By: <employee>", then the note and the document's name.
QString legDescription(const char* direction, const QString& otherName, const QString& note,
                       const QString& attachmentPath)
{
    // The three values go in through one arg call, which fills all places in a single pass, so an
    // account name that itself contains "%3" is kept as written.
    QString text = QStringLiteral("Fund Transfer\n%1: %2\nAdded By: %3")
                       .arg(QLatin1String(direction), otherName, ActingEmployee::name());
    if (!note.isEmpty())
        text += QLatin1Char('\n') + note;
    if (!attachmentPath.isEmpty())
        text += QStringLiteral("\nAttachment: ") + QFileInfo(attachmentPath).fileName();
    return text;
}

} // namespace

QString FundTransfer::newTransferReference()
{
    return QStringLiteral("FT-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QList<QPair<int, QString>> FundTransfer::destinationAccounts(int exceptAccountId)
{
    QList<QPair<int, QString>> out;
    const QList<QPair<int, QString>> accounts = AccountChart::postableAccounts();
    for (const auto& account : accounts) {
        if (account.first != exceptAccountId)
            out << account;
    }
    return out;
}

FundTransfer::Result FundTransfer::transfer(const Request& request)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const double amount = request.amount;
    // The finite test is needed beside the comparison: NaN is neither <= 0 nor greater than the
    // balance, so it would pass both amount checks.
    if (!std::isfinite(amount) || amount <= 0)
        return transferRefused(Failure::Validation, QStringLiteral("Amount must be greater than 0."));
    if (request.toAccountId < 1 || request.toAccountId == request.fromAccountId)
        return transferRefused(Failure::Validation, QStringLiteral("Please select a different destination account."));
    // Held to what the account holds as far as this device knows, named only where the user
    // may see it (see hasSufficientBalance).
    const double available = dm.knownAccountBalance(request.fromAccountId);
    // The whole balance may be moved: with 500.00 available, 500.00 passes and 500.01 is refused.
    if (amount > available)
        return transferRefused(Failure::InsufficientBalance,
                               LedgerReach::readsEveryPosting()
                                   ? QStringLiteral("Available balance: \u09F3 %1\nCannot transfer more than available.")
                                         .arg(QString::number(available, 'f', 2))
                                   : QStringLiteral("Cannot transfer more than available."));

    const QString fromName = accountNameOf(request.fromAccountId);
    const QString toName = accountNameOf(request.toAccountId);
    const QString note = request.note.trimmed();
    // Only the day comes from the request; the time of day is the present one, so a transfer
    // entered at 14:05 for an earlier day is stored at 14:05 of that day.
    const QDate date = request.date.isValid() ? request.date : QDate::currentDate();
    const QString when = QDateTime(date, QTime::currentTime()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString reference = newTransferReference();

    TransactionGuard tx(dm.database());
    if (!tx.isActive())
        return transferRefused(Failure::Failed,
                               QStringLiteral("Could not start the transfer transaction: %1").arg(tx.error()));
    QString error;
    // Checked again inside the transaction: another writer may have spent the money since.
    if (!dm.hasSufficientBalance(request.fromAccountId, amount, &error, 0.0))
        return transferRefused(Failure::Failed, error);
    // The two numbers are debit, then credit. Moving 250 writes debit 250 on the source and credit
    // 250 on the destination, so the pair nets to zero. If the first leg fails, && skips the
    // second and error keeps the first one's message.
    const bool posted =
        AccountChart::addAccountTransaction(request.fromAccountId, amount, 0.0, QLatin1String(kFundTransferType),
                                            legDescription("To", toName, note, request.attachmentPath),
                                            QLatin1String(kFundTransferMethod), reference, note, when, &error)
        && AccountChart::addAccountTransaction(request.toAccountId, 0.0, amount, QLatin1String(kFundTransferType),
                                               legDescription("From", fromName, note, request.attachmentPath),
                                               QLatin1String(kFundTransferMethod), reference, note, when, &error);
    if (!posted)
        return transferRefused(Failure::Failed, error);
    if (!tx.commit())
        return transferRefused(Failure::Failed, QStringLiteral("Could not commit the transfer: %1").arg(tx.error()));
    Result done;
    done.reference = reference;
    return done;
}
