#include "modules/modules.h"

#include "expiry/expirymodule.h"
#include "pharmacy/pharmacymodule.h"
#include "restaurant/restaurantmodule.h"
#include "variant/variantmodule.h"

namespace Modules {

void registerAll()
{
    Pharmacy::registerModule();
    Variant::registerModule();
    Expiry::registerModule();
    Restaurant::registerModule();
}

} // namespace Modules
