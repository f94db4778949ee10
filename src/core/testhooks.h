#pragma once

#include <functional>

// Singletons register a function here that puts them back to their first-use state.
// Only the test fixture calls resetAll(); the program never does.
namespace TestHooks {

void addReset(std::function<void()> fn);
void resetAll();

} // namespace TestHooks
