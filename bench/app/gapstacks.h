#pragma once

// Where the interface thread is while the window does not answer: with
// BENCH_WINDOW_STACKS=<ms>, a watcher thread signals the interface thread once a heartbeat
// is late by that much, and again every further <ms> of the same gap; the signal handler
// writes the thread's call stack to the standard error, headed by "@@STACK <gap ms> <thread>
// <tid> cpu <ms>" (the interface thread's own processor time in the gap so far).
// The addresses are resolved afterwards (addr2line -f -C -e bench_window <offset>).
namespace GapStacks {

// Call on the interface thread, once. Does nothing without the variable.
void start();
// The heartbeat: the interface thread answered now.
void beat();
void stop();
// With stacks on: "@@STEP <name>" on the standard error, so the stacks that follow can be
// told apart by the step they fell in.
void mark(const char* step);
// Stacks are taken only while active (from the start): the window meter switches them off
// in the steps its filter leaves out, so a filtered run prints only the steps it reports.
void setActive(bool active);

} // namespace GapStacks
