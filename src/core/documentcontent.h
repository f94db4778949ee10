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
// of the lines nor on any device's local numbers. A return of a sale is its number and the
// goods it takes back. A link of a part paid into no account (a posting naming its place) is
// its place, its account and its amount.
//
// A copy made by this release names, besides, what an edit may change alone and no local
// number can carry to another device: each line's size and colour and the unit it is sold
// or bought in (marked by kContentKeys), the bin the goods go out of or into
// (kWarehouseCode, where the writer named one) and the walk-in's name of a sale to no
// customer on file (kWalkInName). Two copies weigh each of them only when both carry it, so
// a copy of an earlier release (which carries none) is weighed as that release weighed it.
QString signature(const QString& recordType, const QJsonObject& copy);
bool sameContent(const QString& recordType, const QJsonObject& a, const QJsonObject& b);

inline constexpr char kContentKeys[] = "content_keys";
inline constexpr char kWarehouseCode[] = "warehouse_code";
inline constexpr char kWalkInName[] = "walk_in_name";

// "sale" or "purchase" for any name a sale or a purchase travels by; empty for any other.
QString kind(const QString& recordType);
// What a conflict entry is about: a document's kind, "payroll" for a salary slip (paid on
// two devices apart), "restaurant_order" for an order (paid on one device, cancelled on
// another: restaurantordercopy.h) or "loan" for a loan (deleted on one device, repaid on
// another); empty for any other. A slip's content is the payment it
// holds, an order's its state and its bill.
QString meetingKind(const QString& recordType);
// A restaurant order, under the name it travels by or the one its entry names.
bool isRestaurantOrderKind(const QString& recordType);
// A loan, or a repayment of one, under the name it travels by, or the loan's entry: a loan
// deleted on one device while another repaid or changed it apart ("loan"). Its content is the
// loan it is of.
inline constexpr char kLoanMeetingKind[] = "loan";
bool isLoanKind(const QString& recordType);
// The conflict entry of one meeting of two devices over a document: the write the server
// refused (the version it was made from, -1 for none) and the server's copy it met (its
// version, and why it was refused). The server and every device name it alike, however
// often the same write is sent and refused again.
// A record refused under its document's entry (a return of a sale) names the meeting too.
QString meetingId(const QString& recordType, const QString& recordId, const QString& reason, qint64 base,
                  qint64 serverVersion, const QString& refusedRecord = QString());
// One side of a conflict entry ({"deleted", "copy", "device_id", ...}) in a form that does not
// depend on who wrote it out: its device, whether it is a deletion, and its document's content.
QString sideSignature(const QString& recordType, const QJsonObject& side);

} // namespace DocumentContent
