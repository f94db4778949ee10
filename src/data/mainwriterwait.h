#pragma once

// Whether a write of the data layer's main connection (the interface's writes) is waiting
// right now for a lock another connection of the file holds: its busy handler polled
// within the last few milliseconds. A background writer that holds the lock in long steps
// gives way to it.
namespace MainWriterWait {

bool waiting();
// Marks the main connection's writer as waiting now (its busy handler calls this).
void notePoll();

} // namespace MainWriterWait
