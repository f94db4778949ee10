#include "modules/modules.h"

#include "expiry/expirymodule.h"
#include "pharmacy/pharmacymodule.h"
#include "restaurant/restaurantmodule.h"
#include "variant/variantmodule.h"

#include <mutex>

namespace Modules {

void registerAll()
{
    // Once a process: a later call (every test's fixture makes one) must not replace a
    // hook while another thread may be calling it.
    static std::once_flag registered;
    std::call_once(registered, [] {
        Pharmacy::registerModule();
        Variant::registerModule();
        Expiry::registerModule();
        Restaurant::registerModule();
    });
}

} // namespace Modules
