#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantMap>

// The statement of one money account in the current branch: its rows a page at a time, the
// balance brought forward, the totals of a filter, and the book's own edit and delete of a
// posting. Reads cost what the shown page and date range touch; the brought-forward figure
// comes from the kept branch sums, never from the account's whole history.
namespace AccountBook {

struct Filter
{
    int accountId = 0;
    int branchId = 0;
    QDate from;
    QDate to;
    QString type;   // empty or "All": every type
    QString search; // description, note or reference, anywhere in the text
};

struct Totals
{
    int count = 0;
    double debit = 0.0;
    double credit = 0.0;
};

// The account's earliest posting day; invalid when it has none.
QDate firstDay(int accountId);
// The net of the account's postings in the branch before `from` (type and search ignored).
double broughtForward(int accountId, int branchId, const QDate& from);
// Rows of the filter in time order (then id): id, transaction_time, description,
// payment_method, reference, note, added_by, debit, credit, type.
QList<QVariantMap> page(const Filter& filter, int offset, int limit);
Totals totals(const Filter& filter);
// Rows of the filter after the row (afterTime, afterId) in time order, as page() gives them:
// a long range is read a chunk at a time, each chunk starting where the last one ended
// (an empty afterTime starts at the range's beginning).
QList<QVariantMap> rowsAfter(const Filter& filter, const QString& afterTime, int afterId, int limit);
// The net of the filter's first `offset` rows, so a later page's running balance continues.
double netBefore(const Filter& filter, int offset);

struct Outcome
{
    bool ok = false;
    QString title;
    QString message;
};

// The two legs of a fund transfer share one reference; the book changes them together so
// money never appears or vanishes between the shop's own accounts. Both run in one
// transaction with their outbox rows; any failure leaves everything as it was.
bool isTransferLeg(int transactionId);
Outcome editPosting(int transactionId, int accountId, double amount, const QString& method, const QString& note);
Outcome deletePosting(int transactionId, int accountId);

} // namespace AccountBook
