#include "sync/branchsync.h"

namespace BranchSync {

bool isBranchSyncType(const QString& type)
{
    return type == QLatin1String("stock_transfers") || type == QLatin1String("item_branches");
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

} // namespace BranchSync
