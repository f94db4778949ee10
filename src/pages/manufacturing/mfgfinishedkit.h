#pragma once

#include <QDate>
#include <QString>

// How the finished-products view reads its figures: stock state, quantities, dates,
// expiry and sale lines.
namespace MfgFinishedKit {

enum class StockState { Out, Low, In };

// Out at 0.000001 or less; low when some is left but at most a fifth of what was made;
// in stock otherwise (also when nothing was made).
StockState stockState(double available, double produced);

// Three decimals, grouped, without trailing zeros: 1,234.5 / 12 / 0.125.
QString quantityText(double value);

// "05 Mar 2025" for text beginning yyyy-MM-dd, else "—".
QString dateText(const QString& text);

// Whether the expiry date is at most 30 days after `today` (past dates included).
bool nearExpiry(const QString& expiry, const QDate& today);

// The expiry tile's line and its colour.
QString expiryLine(const QString& expiry, const QDate& today, QString* colour);

// The average cost's sale line ("Sale ৳ 50 • +20.0%"); `money` is the money text.
QString saleLine(double salePrice, double averageCost, const QString& saleMoney);

// The integer percentage of `available` over `produced`, clamped to 0..100.
int stockPercent(double available, double produced);

// How much of what the runs made the stock still holds: the branch stock also counts
// units bought in or left from before, so it is never more than was made (nor below 0).
double producedLeft(double available, double produced);

} // namespace MfgFinishedKit
