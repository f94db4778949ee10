#pragma once

#include <sodium.h>

// libsodium starts once per process; every user asks here first.
inline bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}
