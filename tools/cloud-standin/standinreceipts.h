#pragma once

// What the server takes of a member's new receipt of a branch transfer. A receipt is made on
// a till of the receiving branch, which takes its good units into stock as it receives them:
// so it is taken only from a device the member registered, of a member given the receiving
// branch, naming the transfer's own lines, each at no more than that line sent, its good
// units held in stock by it (`stocked_qty` as received, or down to what the receipts' rule
// keeps of it among those the server holds: one the server did not take at once may meet
// another before it comes again, its till taking the part set aside back), and those brought
// in by movements of that device under the transfer ("Transfer IN <number>") in the receiving
// branch, in the same page or held, beyond what its other receipts hold. What a transfer
// received before its receipts were kept (the "earlier-" receipt every device makes alike)
// restates no more than the transfer's copy held. A receipt the server holds already is merged
// as before (core/transferreceipts.h).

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
// the page, `refusedAt` the places in it refused so far (a receipt's movements go ahead of it);
// `mayChoose`: the member may make the owner's choice of a receipt.
QString refusal(Store& store, qint64 businessId, qint64 userId, const QString& device,
                const ReadMarks::GivenBranches& branches, const RecordRights::RecordWrite& write, bool mayChoose,
                const QJsonArray& records, const QSet<int>& refusedAt);

} // namespace Receipts
} // namespace Standin
