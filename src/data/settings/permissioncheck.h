#pragma once

#include <QString>
#include <QStringList>

#include <functional>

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

} // namespace PermissionCheck
