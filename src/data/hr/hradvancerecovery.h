#pragma once

#include <QString>

// What an employee's salary advances have had recovered, worked out whole from the slips this
// device holds: each slip's history names the advances it kept back and how much of each
// (by the advance's sync identity), so the advances' figures are those sums whatever order
// the slips came and went in. The slip writers move the figures as they go; this puts them
// right after a slip's records were made what another device's stand (a meeting of a payment
// and a cancel), where moving them by what this device did would count another device's
// copies twice.
namespace HrAdvanceRecovery {

// Sets each of the employee's advances to what the slips here recovered of it, and queues
// those that changed. An employee whose slips keep back more than their histories name (a
// slip of an earlier release) is left as it stands. Runs inside the caller's transaction;
// false with why when a write failed.
bool settle(const QString& employeeId, QString* why);

} // namespace HrAdvanceRecovery
