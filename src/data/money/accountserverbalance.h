#pragma once

// The balance the server keeps on a money account, for a device that is not served every
// posting (a cashier: her sales' money, not the purchase the owner paid from the same till).
// What such a device adds up is part of the account, never its balance; the server's copy of
// the account carries the figure last set by a device that holds the whole books (who may
// edit the accounts: anybody else's copy keeps the server's, core/recordrights.h). Such a
// device sends the account again whenever a posting, its own or one it pulled, moved its
// balance, so the figure follows every posting the books hold. So the balance as far as this
// device can know is that figure, plus what this device's own sums of the account moved since
// the figure came: its own postings, and those pulled after it.
//
// "Since the figure came" is counted from the end of the pull that brought it: the copy of the
// account reached the server after every posting it holds, so the same pull or an earlier one
// brings those postings, and the figure already holds them however the pull orders what it
// applies. A posting of that pull the figure does not hold yet only makes the device stricter
// until the next figure.
//
// Each figure is set with a stamp of the state of the books it was read from, the same on
// every device that holds the same postings, so a copy that comes back unchanged (this
// device's own write of the account, kept by the server, or the same figure sent by another
// device of the whole books) is not taken for a new one. A copy without a stamp (a device of
// an earlier release sent it, perhaps before it pulled postings the server held) names no
// state of the books and is never taken for the server's figure; nor is one a file kept from
// such a copy before.

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace AccountServerBalance {

// The field of an account's copy that names the state its balance was read from.
inline constexpr const char* kStampKey = "balance_stamp";

// The stamp of an account's balance as this device's books hold it now: the same for the
// same postings of the account on any device, another once any of them changed.
QString stampOf(const QSqlDatabase& db, int accountId);

// The account's balance as its postings here make it, as a copy sent by this device states
// it; nothing for an account without a posting in its own branch (its stored balance is its
// opening balance).
std::optional<double> postedBalance(const QSqlDatabase& db, int accountId);

// Both of the above from one read of the account's sums, as a copy of the account sent by
// this device carries them.
struct SentBalance
{
    QString stamp;
    std::optional<double> posted;
};
SentBalance sentBalance(const QSqlDatabase& db, int accountId);

// Notes the figure a pulled copy of the account carries. A figure not seen before waits for
// the end of its pull (settlePulled), which counts from the account's sum on this device then;
// until then it is the account's balance with this device's own postings still waiting to be
// sent (the figure cannot hold those). A copy without `balance`, or without
// its stamp, says nothing.
void noteCopy(const QSqlDatabase& db, int accountId, const QVariantMap& copy);

// The pull is over: each figure it brought is kept with the account's sum on this device now,
// less this device's own postings still waiting to be sent. Only a pull read to its end says
// so; after one that stopped part-way the figures wait for the next.
void settlePulled(const QSqlDatabase& db);

// The server's figure and what this device's sums of the account moved since; nothing when
// no copy with a figure came (an account made here, or a file that never synced: then the
// postings here are all there is to know).
std::optional<double> known(const QSqlDatabase& db, int accountId);

} // namespace AccountServerBalance
