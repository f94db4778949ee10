#pragma once

#include <QString>

#include <functional>

// The modules that replicate through a channel of their own (the pharmacy's batches) take
// their turn at the end of every Sync Now, so what the shop's sync just brought (a medicine's
// product, a sale) is followed at once by what belongs to it there, not at that module's
// next timer. A module registers its step once; registering a key again replaces the step.
namespace AfterSync {

void add(const QString& key, std::function<void()> step);
void remove(const QString& key);
// Runs every step in the order they were added (outside any transaction of the sync).
void run();

} // namespace AfterSync
