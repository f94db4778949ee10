#include "sync/restaurantsync.h"

namespace RestaurantSync {

bool isRestaurantType(const QString& type)
{
    return type.startsWith(QLatin1String("rst_"));
}

bool isAvailable()
{
    return false;
}

bool applyRemote(const QString&, const QString&, const QVariantMap&)
{
    return false;
}

} // namespace RestaurantSync
