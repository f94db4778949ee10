#pragma once

// The stock movements of a change of a sale or a purchase ("SALE_UPDATE <number>",
// "PURCHASE_UPDATE <number>") move what the change moves, and no more: with the document's
// movements the server holds and the page's new ones (what it took out when it was made,
// the changes before, a deletion given back and met, a meeting's), a product's stock under
// the document comes to what its lines take out (a purchase's: bring in). A product the lines
// do not name moves nothing. Weighed for a change in the same page, made on the copy the
// server holds (a change made on an older copy meets what came after it, and its meeting
// takes its movements back), and for one the server holds from the same device.

#include "standindocumentwork.h"

#include <QJsonObject>
#include <QString>

namespace Standin {

class Store;

namespace EditMovements {

// The refusal of a movement `write` of the change of `type` `number` whose lines are those of
// `copy`, or none when the document's movements net to them.
DocumentWork::Answer weigh(Store& store, qint64 businessId, const RecordRights::RecordWrite& write,
                           const DocumentWork::Page& page, const QString& type, const QString& number,
                           const QJsonObject& copy);

} // namespace EditMovements
} // namespace Standin
