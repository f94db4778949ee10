/*
 * Answers permission questions through one replaceable function shared by the whole process.
 * Single keys are refused while none is installed, but maySend then lets the change through,
 * because heldKeys has no answer to judge it by.
 */
#include "data/settings/permissioncheck.h"

#include "core/rolecatalogue.h"
#include "core/testhooks.h"
#include "data/branches/branchcontext.h"
#include "data/settings/sessioninfo.h"

#include <QSet>

namespace PermissionCheck {

namespace {

Check& installed()
{
    // The reset hook is registered once, on first use, and empties this same static.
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
    // Calling an empty std::function throws, so it is tested first.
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

std::optional<RecordRights::Keys> heldKeys()
{
    // No value means unknown, which differs from an empty set of keys: that one is still held to
    // the rights table.
    if (!isInstalled() || SessionInfo::current().role.trimmed().isEmpty())
        return std::nullopt;
    if (BranchContext::instance().isAdminLike())
        return RecordRights::Keys({}, true);
    QSet<QString> held;
    // Only catalogue keys are asked about, so a key missing there never counts as held.
    for (const QString& key : RoleCatalogue::permissionCatalog()) {
        if (has(key))
            held.insert(key);
    }
    return RecordRights::Keys(held, false);
}

bool maySend(const RecordRights::RecordWrite& write)
{
    const std::optional<RecordRights::Keys> keys = heldKeys();
    return !keys || RecordRights::refusalFor(write, *keys).isEmpty();
}

bool maySend(const QString& recordType, const QString& recordId)
{
    RecordRights::RecordWrite write;
    write.recordType = recordType;
    write.recordId = recordId;
    return maySend(write);
}

} // namespace PermissionCheck
