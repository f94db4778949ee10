#pragma once

// What the installment contracts of the view took into the tills, as the books hold it on a
// day. A contract's goods are carried by the sale linked to it: the money it took is that
// sale's (the sale's paid holds the down payment, and each collection raises it by its
// principal, the rest being the interest the statements count as income). A contract with
// no sale has sold nothing (its goods are still in the stock): what it took, its down
// payment and every collection not reversed by the day, is the customer's money held
// against the goods, an advance, as a quotation's or an order's is. A down payment the
// linked sale does not hold (a sale made with nothing paid, linked later) is the same.
//
// The money itself is in the accounts it was posted to; these are the other side of it.

#include <QSqlDatabase>
#include <QString>

namespace InstallmentMoney {

struct Held
{
    // The customers' advances: what the contracts took that no sale of theirs holds.
    double advances = 0;
    // Of the sales' paid recorded as taken into no account, the part that is their contract's
    // down payment, which the contract posted into its account: off the money paid into no
    // account, as it is in a till.
    double downPaymentsPosted = 0;
};

// As the day before `end` ("yyyy-MM-dd") ended; `contracts` is the branch condition on the
// contracts (alias "c"). Nothing when the file keeps no contracts; a read that fails
// leaves its figures at 0 (logged).
Held asOf(const QSqlDatabase& db, const QString& contracts, const QString& end);

} // namespace InstallmentMoney
