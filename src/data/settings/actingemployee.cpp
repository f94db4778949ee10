/*
 * Answers who made a posting: the installed source is asked afresh at each call, and a blank
 * answer from it falls through to the session.
 */
#include "data/settings/actingemployee.h"

#include "core/testhooks.h"
#include "data/settings/sessioninfo.h"

namespace ActingEmployee {

namespace {

NameSource& installed()
{
    static NameSource source;
    // The static initializer runs once, so the reset is registered a single time, at the first use
    // of the source.
    static const bool hooked = [] {
        TestHooks::addReset([] { source = nullptr; });
        return true;
    }();
    Q_UNUSED(hooked);
    return source;
}

} // namespace

void install(NameSource source) { installed() = std::move(source); }

QString name()
{
    if (const NameSource& source = installed()) {
        const QString n = source().trimmed();
        if (!n.isEmpty())
            return n;
    }
    const SessionInfo& s = SessionInfo::current();
    for (const QString& candidate : {s.displayName, s.username, s.email}) {
        const QString n = candidate.trimmed();
        if (!n.isEmpty())
            return n;
    }
    return QStringLiteral("Admin");
}

} // namespace ActingEmployee
