#pragma once

#include <functional>

// Singletons register a function here that puts them back to their first-use state.
// Only the test fixture calls resetAll(); the program never does.
namespace TestHooks {

// Names of resets a test may run on their own, when putting every singleton back would
// also undo what the test set up (an open database, say).
inline constexpr char kSerialTrackingCache[] = "serial-tracking-cache";
inline constexpr char kBusinessModeCache[] = "business-mode-cache";
inline constexpr char kPharmacyService[] = "pharmacy-service";

void addReset(std::function<void()> fn);
// A reset that resetAll() runs too and that reset(name) runs alone.
void addReset(const char* name, std::function<void()> fn);

void resetAll();
// Runs the resets registered under `name` only; none registered yet means there is
// nothing to put back.
void reset(const char* name);

} // namespace TestHooks
