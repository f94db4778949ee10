#pragma once

#include "core/recordrights.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the signed-in user may see or do, as permission keys ("customers.view", ...).
// The roles service sits above the data layer, so it installs its answer here; pages and
// facades below it ask through this hook. Until something is installed every key is
// refused: a missing roles service must never open data up.
namespace PermissionCheck {

using Check = std::function<bool(const QString& key)>;

// An empty function removes the installed check.
void install(Check check);
bool isInstalled();
bool has(const QString& key);
bool hasAny(const QStringList& keys);

// The keys the signed-in user holds now, for the rights table the server holds every record
// to (core/recordrights.h); none while no role is known (a file prepared before anybody
// signed in, or read before the role was loaded).
std::optional<RecordRights::Keys> heldKeys();
// Whether the server takes this change from the signed-in user. A change it would refuse is
// not queued as the user's: it would wait, refused, where only the owner could clear it. True
// while no role is known.
bool maySend(const RecordRights::RecordWrite& write);
// The same for a record written afresh or over its copy, whose rule reads only its type and
// id (a shop setting, say).
bool maySend(const QString& recordType, const QString& recordId);

} // namespace PermissionCheck
