#pragma once

// The balance the server keeps on a money account, for a device that is not served every
// posting (a cashier: her sales' money, not the purchase the owner paid from the same till).
// What such a device adds up is part of the account, never its balance; the server's copy of
// the account carries the figure last set by a device that holds the whole books (who may
// edit the accounts: anybody else's copy keeps the server's, core/recordrights.h). So the
// balance as far as this device can know is that figure, plus what this device's own sums of
// the account moved since the figure came: its own postings, and those pulled after it.
//
// Each figure is set with a stamp of the state of the books it was read from, so a copy that
// comes back unchanged (this device's own write of the account, kept by the server) is not
// taken for a new one.

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace AccountServerBalance {

// The field of an account's copy that names the state its balance was read from.
inline constexpr const char* kStampKey = "balance_stamp";

// The stamp of an account's balance as this device's books hold it now: the same for the
// same figure of the same books, another once any posting of the account changed.
QString stampOf(const QSqlDatabase& db, int accountId);

// Notes the figure a pulled copy of the account carries. A figure not seen before is kept
// with the account's sum on this device at that moment, less this device's own postings
// still waiting to be sent (the figure cannot hold those). A copy without `balance` says
// nothing.
void noteCopy(const QSqlDatabase& db, int accountId, const QVariantMap& copy);

// The server's figure and what this device's sums of the account moved since; nothing when
// no copy with a figure came (an account made here, or a file that never synced: then the
// postings here are all there is to know).
std::optional<double> known(const QSqlDatabase& db, int accountId);

} // namespace AccountServerBalance
