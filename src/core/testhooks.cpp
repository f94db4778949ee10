#include "core/testhooks.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {
struct Hook
{
    const char* name; // null: only run by resetAll()
    std::function<void()> fn;
};

std::vector<Hook>& registry()
{
    static std::vector<Hook> hooks;
    return hooks;
}
} // namespace

namespace TestHooks {

void addReset(std::function<void()> fn) { registry().push_back({nullptr, std::move(fn)}); }

void addReset(const char* name, std::function<void()> fn) { registry().push_back({name, std::move(fn)}); }

void resetAll()
{
    // Later-registered singletons may depend on earlier ones: reset in reverse order.
    auto& hooks = registry();
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
        it->fn();
}

void reset(const char* name)
{
    auto& hooks = registry();
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        if (it->name && std::strcmp(it->name, name) == 0)
            it->fn();
    }
}

} // namespace TestHooks
