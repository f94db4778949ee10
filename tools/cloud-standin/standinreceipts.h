#pragma once

// What the server takes of a member's new receipt of a branch transfer. A receipt is made on
// a till of the receiving branch, which takes its good units into stock as it receives them:
// so it is taken only from a device the member registered, of a member given the receiving
// branch, naming the transfer's own lines, each at no more than that line sent, its good
// units held in stock by it (`stocked_qty` as received), and those brought in by movements
// of that device under the transfer ("Transfer IN <number>") in the receiving branch, in the
// same page or held, beyond what its other receipts hold. What a transfer received before its
// receipts were kept (the "earlier-" receipt every device makes alike) restates no more than
// the transfer's copy held. A receipt the server holds already is merged as before
// (core/transferreceipts.h).

#include "standinreadmarks.h"

#include "core/recordrights.h"

#include <QJsonArray>
#include <QSet>
#include <QString>

namespace Standin {

class Store;

namespace Receipts {

bool isTransferType(const QString& recordType);

// The reason a member's write of a transfer from `device` is refused, or none. `records` is
// the page, `refusedAt` the places in it refused so far (a receipt's movements go ahead of it).
QString refusal(Store& store, qint64 businessId, qint64 userId, const QString& device,
                const ReadMarks::GivenBranches& branches, const RecordRights::RecordWrite& write, const QJsonArray& records,
                const QSet<int>& refusedAt);

} // namespace Receipts
} // namespace Standin
