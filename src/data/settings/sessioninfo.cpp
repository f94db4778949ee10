#include "data/settings/sessioninfo.h"

#include "core/testhooks.h"

SessionInfo& SessionInfo::current()
{
    static SessionInfo* info = [] {
        static SessionInfo s;
        TestHooks::addReset([] { SessionInfo::reset(); });
        return &s;
    }();
    return *info;
}

void SessionInfo::reset()
{
    current() = SessionInfo();
}
