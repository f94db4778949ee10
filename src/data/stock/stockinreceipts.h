#pragma once

// Stock taken in outside any document: the Stock In of a product or a size with a note of
// the user's own (a gift, goods found, a supplier's free units), which books no purchase,
// no supplier's due and no money. The goods are the shop's from that day at the cost they
// came in at, with nothing owed for them: stock found, as a count up of the stock
// adjustment page is. Stock taken in as opening stock (a note naming the opening) is an
// opening, brought in before the shop traded.
//
// Such a movement is told by what it is not: an "IN" row whose note names no document that
// writes its own rows (a purchase, a sale's edit or deletion, a return's deletion, a
// transfer, a production run, an exchange, the pharmacy's batch ledger, a meeting's put
// back), nor a size's first stock.

#include <QSqlDatabase>
#include <QString>

namespace StockInReceipts {

// The condition on a stock movement (alias `a`).
QString condition(const QString& a);

// Of it, what a movement's own fields tell (no other table read), alias `a` (none: the
// bare columns): the condition of the index below, which the statements read through.
QString shapeCondition(const QString& a);

// The index of the movements of that shape (made when the file opens).
void ensureIndex(const QSqlDatabase& db);

} // namespace StockInReceipts
