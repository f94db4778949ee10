#include "data/settings/permissioncheck.h"

#include "core/testhooks.h"

namespace PermissionCheck {

namespace {

Check& installed()
{
    static Check check;
    static const bool hooked = [] {
        TestHooks::addReset([] { check = nullptr; });
        return true;
    }();
    Q_UNUSED(hooked);
    return check;
}

} // namespace

void install(Check check) { installed() = std::move(check); }

bool isInstalled() { return static_cast<bool>(installed()); }

bool has(const QString& key)
{
    const Check& check = installed();
    return check && !key.isEmpty() && check(key);
}

bool hasAny(const QStringList& keys)
{
    for (const QString& key : keys) {
        if (has(key))
            return true;
    }
    return false;
}

} // namespace PermissionCheck
