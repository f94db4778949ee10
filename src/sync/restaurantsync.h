#pragma once

#include <QString>
#include <QVariantMap>

// Restaurant records: every type whose name begins with "rst_".
// Its records are recognised here so that the pull routes them to it; applying them is
// not part of this version yet: applyRemote() refuses every record, and the pull keeps
// such records for a version that applies them.
namespace RestaurantSync {

bool isRestaurantType(const QString& type);
// False until the module's own apply code is part of the program.
bool isAvailable();
bool applyRemote(const QString& type, const QString& recordId, const QVariantMap& payload);

} // namespace RestaurantSync
