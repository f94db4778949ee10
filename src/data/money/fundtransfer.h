#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

// Moving money between two accounts of the current branch: a debit on the source and a
// credit on the destination, both with their outbox rows, in one transaction. Both legs
// carry one "FT-" reference, so the pair can be found from either side.
namespace FundTransfer {

enum class Failure {
    None,
    Validation,           // amount or destination not acceptable
    InsufficientBalance,  // more than the source holds
    Failed,               // the database refused; nothing was written
};

struct Request
{
    int fromAccountId = 0;
    int toAccountId = 0;
    double amount = 0.0;
    QDate date;
    QString note;
    // Only the file name is recorded, in both descriptions; the file is not kept.
    QString attachmentPath;
};

struct Result
{
    Failure failure = Failure::None;
    QString message;
    QString reference;
    bool ok() const { return failure == Failure::None; }
};

// The reference both legs of a transfer share.
QString newTransferReference();
// Open accounts of the current branch other than `exceptAccountId`, by name.
QList<QPair<int, QString>> destinationAccounts(int exceptAccountId);
// Checks, then posts both legs; on any failure neither leg nor any outbox row remains.
Result transfer(const Request& request);

} // namespace FundTransfer
