/*
 * Hands the data layer a step that runs ensureSchema() on the connection the step is given and
 * passes back its result.
 */
#include "expiry/expirymodule.h"

#include "data/modulehooks.h"
#include "expiry/expiryschema.h"

namespace Expiry {

// Pharmacy 10, variants 20, expiry 30.
constexpr int kSchemaRank = 30;

void registerModule()
{
    ModuleHooks::addSchemaStep({ModuleHooks::SchemaPoint::Modules, kSchemaRank, QStringLiteral("Expiry schema"),
                                [](QSqlDatabase db, QString* err) { return ensureSchema(db, err); }});
}

} // namespace Expiry
