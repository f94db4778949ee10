#pragma once

#include <QJsonObject>
#include <QString>

// What a person wrote on a sale or a purchase, apart from the figures its records make
// (paid, due, total after returns, tax, settlements). Two copies of one document say the
// same when their content signatures are equal: a copy re-sent after a collection or a
// return restates figures only and decides nothing, whichever device sent it. The server
// and every device weigh concurrent copies by this one rule.
namespace DocumentContent {

// Sales and purchases, under any name the program sends them by.
bool isDocumentType(const QString& recordType);
// The document's content: its party, date, discount, notes and lines (product by SKU or
// name, quantity, price, line total, serials), in a form that does not depend on the order
// of the lines nor on any device's local numbers.
QString signature(const QString& recordType, const QJsonObject& copy);
bool sameContent(const QString& recordType, const QJsonObject& a, const QJsonObject& b);

} // namespace DocumentContent
