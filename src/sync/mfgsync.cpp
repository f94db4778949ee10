#include "sync/mfgsync.h"

namespace MfgSync {

bool isMfgType(const QString& type)
{
    return type == QLatin1String("mfg_raw_materials") || type == QLatin1String("mfg_recipes")
        || type == QLatin1String("mfg_purchases") || type == QLatin1String("mfg_productions")
        || type == QLatin1String("mfg_ledger");
}

bool isAvailable()
{
    return false;
}

bool applyRemote(const QString&, const QString&, const QVariantMap&)
{
    return false;
}

} // namespace MfgSync
