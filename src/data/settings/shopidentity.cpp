#include "data/settings/shopidentity.h"

#include "core/branchsettingskeys.h"
#include "data/settings/sessioninfo.h"

namespace ShopIdentity {

QString printedName(const QString& stored)
{
    const QString name = stored.trimmed();
    if (!name.isEmpty() && !BranchSettingsKeys::isNewFilePlaceholder(QStringLiteral("shop_name"), name))
        return stored;
    return SessionInfo::current().businessName.trimmed();
}

} // namespace ShopIdentity
