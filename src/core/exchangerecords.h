#pragma once

#include <QString>

// The records of what a size exchange carried off its old invoice to pay its new sale, and of
// that value given back when the exchange is taken back: named by the old sale and the
// exchange's return, the same on every device and on the server, which weighs them as the
// return's own work.
namespace ExchangeRecords {

// The value carried off `oldSale` by the exchange whose return is `returnNo`.
QString carried(const QString& oldSale, const QString& returnNo);
// The value given back to `oldSale` when that exchange is taken back.
QString takenBack(const QString& oldSale, const QString& returnNo);

// The note an exchange's new sale carries, naming the exchange that made it.
QString newSaleNote(const QString& oldSale, const QString& returnNo);
// The old sale and the return a new sale's note names; false for a note of no exchange.
bool madeBy(const QString& notes, QString* oldSale, QString* returnNo);

} // namespace ExchangeRecords
