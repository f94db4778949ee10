#include "sync/extrassync.h"

namespace ExtrasSync {

bool isExtrasType(const QString& type)
{
    return type == QLatin1String("loans") || type == QLatin1String("asset_additional_costs")
        || type == QLatin1String("warranty_registrations") || type == QLatin1String("rma_records")
        || type == QLatin1String("partner_due_payments");
}

bool isAvailable()
{
    return false;
}

bool applyRemote(const QString&, const QString&, const QVariantMap&)
{
    return false;
}

bool applyRemoteDelete(const QString&, const QString&)
{
    return false;
}

} // namespace ExtrasSync
