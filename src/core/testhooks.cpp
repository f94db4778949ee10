#include "core/testhooks.h"

#include <vector>

namespace {
std::vector<std::function<void()>>& registry()
{
    static std::vector<std::function<void()>> fns;
    return fns;
}
} // namespace

namespace TestHooks {

void addReset(std::function<void()> fn) { registry().push_back(std::move(fn)); }

void resetAll()
{
    // Later-registered singletons may depend on earlier ones: reset in reverse order.
    auto& fns = registry();
    for (auto it = fns.rbegin(); it != fns.rend(); ++it)
        (*it)();
}

} // namespace TestHooks
