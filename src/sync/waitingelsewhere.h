#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

class QSqlDatabase;

// What the cloud says waits on the business's other devices: changes their outboxes hold
// back because the server did not take them (a cashier's sale refused for its branch, say).
// The records themselves are on those devices (their headers list them, and they go again
// once the owner changes what the member may do); the owner's device knows of them only by
// what the server tells an owner's or an admin's pull, kept here from the last pull that
// said so. A server that tells nothing of them leaves nothing here.
namespace WaitingElsewhere {

struct Device
{
    QString member;     // the member signed in there, as the server names her
    QString email;
    int unsent = 0;     // changes held back there
    QString reason;     // the newest reason the server refused one of them for
    QString reportedAt; // when the device last said so (UTC, ISO 8601)
};

// Keeps what the last pull said (an empty list when it said nothing: not an owner's pull,
// or a server that does not tell).
void keep(QSqlDatabase db, const QString& business, const QVariantList& devices);
// What was kept, the device that last reported first.
QList<Device> read(QSqlDatabase db, const QString& business);
// The same for the session's business; empty when none is open.
QList<Device> ofSession();
// The changes held back on all of them.
int unsentOf(const QList<Device>& devices);

} // namespace WaitingElsewhere
