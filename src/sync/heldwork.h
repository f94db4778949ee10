#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

// A return and what it moved are one unit on this device too. A pulled sale return this
// device holds aside (it could not apply it: a second return of goods already taken back
// here, its sale not here yet) brings no goods back and carries no value off its invoice here,
// and so no exchange's new sale it made stands here without it:
//   - its movements pulled before it (a return's movements travel ahead of it) are taken out
//     again and held with it, and so are those of the new sale of its exchange;
//   - its movements, the value its exchange carried off the old invoice (or gave back to it),
//     and the exchange's new sale with its own work, pulled while it is held, wait with it;
//   - its waiting movements count as its own for the check that a return's goods came back,
//     so it applies once it may, and they follow it.
// A pulled purchase return held aside holds its movements the same way, and either return
// its refunds (the postings under its number), pulled before it or while it is held.
// A return that waits only for its movements holds nothing back.
namespace HeldWork {

// What the pulled record (`wireType` and `recordId` as it travels, its payload) is the work of
// and waits with ("sale return R, held here"), empty when it is the work of nothing held.
QString waitsFor(QSqlDatabase db, const QString& businessId, const QString& wireType, const QString& recordId,
                 const QVariantMap& payload);

// The pulled `record` was held aside with `reason`: what it moved here before is taken out and
// held with it. Inside the caller's transaction; false when that failed.
bool holdWorkOf(QSqlDatabase db, const QString& businessId, const QVariantMap& record, const QString& reason);

// Whether movements of the return (of `source`, a sale or a purchase) held with it wait to
// follow it.
bool movementsWaitWith(QSqlDatabase db, const QString& businessId, const QString& returnNo, const QString& source,
                       bool purchaseReturn = false);

} // namespace HeldWork
