#pragma once

#include <QString>
#include <QStringList>

// How much of the books the signed-in user is served, by the rights table the server serves
// by (core/recordrights.h). A device holds the postings its user is served, and adds an
// account's balance up from the postings it holds: for a user served some parts of the books
// only (a cashier: her sales' money, not the purchase paid from the same till on the owner's
// device) that sum is part of the balance, never the balance. Such a balance is not shown as
// one, and no posting is refused or let through on it: a payment out is held to the balance
// the server keeps on the account instead (data/money/accountserverbalance.h).
namespace LedgerReach {

// Whether the user is served every posting, whatever it was made for, so that the balances
// this device adds up are whole. A file with nobody signed in to it yet (being prepared, or
// read before the role is known) reads its own books whole.
bool readsEveryPosting();
// Whether the balance this user's device sends on an account is the one the server keeps and
// the other devices hold their payments to: the user is served every posting and may edit the
// accounts (the server keeps anybody else's copy at the figure it holds). Such a device sends
// an account again whenever a posting, its own or pulled, moved the account's balance.
bool setsServerBalance();
// Whether the user is served the postings of every one of these types ("Sell", "Expense",
// "Salary Advance"); the user's rights are read once for the list.
bool readsPostingsOf(const QStringList& postingTypes);

} // namespace LedgerReach
