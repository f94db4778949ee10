#pragma once

// The balances a pull moves. A device whose figure of an account the server keeps (one that
// holds every posting and may edit the accounts, data/money/ledgerreach.h) sends the account
// again once a pull moved its balance: a sale another cashier took into the till, a supplier
// paid out of it from another device. The devices not sent every posting hold their payments
// to that figure (data/money/accountserverbalance.h), so it follows every posting the books
// hold, not only this device's own. A copy of an account moves no balance, so the copies
// such devices send one another come to rest; the cost is one read per account a pull
// moves, and one record each.

namespace PulledBalances {

// A pulled posting of this account is about to be written or taken away.
void postingMoving(int accountId);

// The pull is over (`complete`: read to its end): the figures of accounts it brought are kept
// from here (AccountServerBalance::settlePulled), and every account whose balance it moved is
// queued again, once. The number queued.
int afterPull(bool complete);
// How many afterPull() queued since this was last asked.
int takeQueuedCount();

} // namespace PulledBalances
