#include "pharmacy/pharmacymodule.h"

#include "data/modulehooks.h"
#include "pharmacy/pharmacyschema.h"

namespace Pharmacy {

// Pharmacy 10, variants 20, expiry 30: the later modules' tables use the pharmacy's.
constexpr int kSchemaRank = 10;

void registerModule()
{
    ModuleHooks::addSchemaStep({ModuleHooks::SchemaPoint::Modules, kSchemaRank, QStringLiteral("Pharmacy schema"),
                                [](QSqlDatabase db, QString* err) { return ensureSchema(db, err); },
                                QLatin1String(kSchemaMarker), kSchemaVersion});
}

} // namespace Pharmacy
