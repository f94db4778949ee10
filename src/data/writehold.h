#pragma once

#include <QString>

#include <functional>

class QObject;

// While a backup is restored, nothing of this program may write to the live database: a
// sale or a pulled record landing between the safety package and the swap would be in
// neither copy. The restore puts this hold on for its whole run; every writer honours it:
// a transaction refuses to begin (TransactionGuard, with message()), the background file
// runs stop and wait, and the timers that write (sync, upload job, scheduled backup) skip
// their turn until it ends.
namespace WriteHold {

// The hold is on (any thread may ask).
bool isOn();
// A write on this thread must not run now: the hold is on and this thread is not doing
// the restore's own steps (see Exempt).
bool holdsHere();
// What a refused write tells the user.
QString message();

// Puts the hold on for its lifetime, on the interface thread; the listeners hear of it at
// the start and at the end.
class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// The restore's own writes on this thread (the reopen of the restored file and its schema
// steps) pass while it lives.
class Exempt
{
public:
    Exempt();
    ~Exempt();
    Exempt(const Exempt&) = delete;
    Exempt& operator=(const Exempt&) = delete;
};

// Called on the interface thread when the hold goes on (true) and off (false), as long as
// `context` lives.
void addListener(QObject* context, std::function<void(bool on)> changed);

// Transactions begun and not yet ended, on every connection and thread (TransactionGuard
// counts them): the restore waits for none to be open before it takes the safety package.
void noteTransaction(bool begun);
int openTransactions();
// Threads writing with connections of their own (the background file runs) that are still
// at work: told to stop when the hold goes on, they end their step; the restore waits for
// none to be left before it takes the safety package.
void noteWriter(bool started);
int writersAtWork();

} // namespace WriteHold
