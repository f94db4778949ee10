#pragma once

// A pulled document's stock travels in movements of its own, which are pulled beside it: a
// sale's or a purchase's serial units are marked sold or put in stock by the document, and a
// return's lines count as taken back, but only the movements move the stock. A document
// whose lines name units or quantities its movements here do not carry would mark a unit
// sold while it stays on the shelf (or count goods back that never came): it waits, named
// with the reason, until its movements are here.

#include <QList>
#include <QString>
#include <QVariantMap>

namespace PulledStockCover {

// Why the pulled sale (`purchase`: purchase) `documentId` waits: a line of a product kept by
// serial names more units than the document's movements here take out (bring in). `lines`
// carry their local `item_id`. Empty when its movements carry them.
QString documentUnitsWait(bool purchase, const QString& documentId, const QList<QVariantMap>& lines);

// Why the pulled return waits: its lines take back more of a stocked product than its
// movements here bring back (a sale's return) or send out (a purchase's), a unit named
// counting as one. Goods a sale's return takes back in another condition than good may stay
// out of stock. `header` is the return's copy, `lines` carry their local `item_id`.
QString returnWait(bool purchase, const QString& returnNo, const QString& documentId, const QVariantMap& header,
                   const QList<QVariantMap>& lines);

// Whether a park's reason is one of those waits above (the document waits for its movements).
bool waitsForMovements(const QString& reason);

} // namespace PulledStockCover
