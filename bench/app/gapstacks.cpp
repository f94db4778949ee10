#include "gapstacks.h"

#include <QByteArray>

#include <algorithm>

#include <dirent.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace GapStacks {

namespace {

std::atomic<qint64> g_lastBeatUs{0};
// The interface thread's processor time at its last heartbeat: a stack tells how much of
// its gap so far was the thread's own work, and how much a wait (a lock, the disk, a
// machine busy with other work).
std::atomic<qint64> g_lastBeatCpuUs{0};
std::atomic<bool> g_stop{false};
std::atomic<bool> g_active{true};
std::atomic<qint64> g_gapUs{0};
std::thread g_watcher;
pthread_t g_interface;
int g_thresholdMs = 0;

qint64 nowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

qint64 threadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

pid_t g_interfaceTid = 0;
// One stack at a time on the standard error (a spin lock: the only thing a handler may take).
std::atomic_flag g_writing = ATOMIC_FLAG_INIT;

void onSignal(int)
{
    // Only what may run in a signal handler: no allocation, writes straight to the fd.
    void* frames[96];
    const int n = backtrace(frames, 96);
    char head[96];
    const pid_t tid = pid_t(syscall(SYS_gettid));
    const bool onInterface = tid == g_interfaceTid;
    // clock_gettime may be called from a handler; snprintf of integers is what it was before.
    const long long cpuMs = onInterface ? (threadCpuUs() - g_lastBeatCpuUs.load()) / 1000 : -1;
    const int len = std::snprintf(head, sizeof head, "@@STACK %lld %s %d cpu %lld\n", (long long)(g_gapUs.load() / 1000),
                                  onInterface ? "interface" : "thread", int(tid), cpuMs);
    while (g_writing.test_and_set(std::memory_order_acquire)) {
    }
    (void)!write(STDERR_FILENO, head, size_t(len));
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
    (void)!write(STDERR_FILENO, "@@END\n", 6);
    g_writing.clear(std::memory_order_release);
}

} // namespace

void start()
{
    g_thresholdMs = qEnvironmentVariableIntValue("BENCH_WINDOW_STACKS");
    if (g_thresholdMs <= 0)
        return;
    // Writing a stack takes a few milliseconds: sampled more often than this, the thread
    // does little else and the gap never ends.
    g_thresholdMs = std::max(g_thresholdMs, 10);
    // backtrace() loads its unwinder on first use: not inside the handler.
    void* warm[4];
    backtrace(warm, 4);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGRTMIN + 3, &sa, nullptr);
    g_interface = pthread_self();
    g_interfaceTid = pid_t(syscall(SYS_gettid));
    // BENCH_WINDOW_STACKS_ALL=1: every thread of the process, to see who holds what the
    // interface thread waits for.
    static const bool everyThread = qEnvironmentVariableIntValue("BENCH_WINDOW_STACKS_ALL") == 1;
    g_lastBeatUs = nowUs();
    g_lastBeatCpuUs = threadCpuUs();
    g_watcher = std::thread([] {
        qint64 sampledBeat = -1;
        qint64 nextAtUs = 0;
        while (!g_stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const qint64 beat = g_lastBeatUs.load();
            const qint64 late = nowUs() - beat;
            if (late < qint64(g_thresholdMs) * 1000 || !g_active.load())
                continue;
            if (beat != sampledBeat) {
                sampledBeat = beat;
                nextAtUs = 0;
            }
            if (late >= nextAtUs) {
                g_gapUs = late;
                pthread_kill(g_interface, SIGRTMIN + 3);
                if (everyThread) {
                    const pid_t own = pid_t(syscall(SYS_gettid));
                    if (DIR* tasks = opendir("/proc/self/task")) {
                        while (dirent* e = readdir(tasks)) {
                            const int tid = std::atoi(e->d_name);
                            if (tid > 0 && tid != own && tid != g_interfaceTid) {
                                std::this_thread::sleep_for(std::chrono::microseconds(300));
                                syscall(SYS_tgkill, getpid(), tid, SIGRTMIN + 3);
                            }
                        }
                        closedir(tasks);
                    }
                }
                nextAtUs = late + qint64(g_thresholdMs) * 1000;
            }
        }
    });
}

void beat()
{
    if (g_thresholdMs > 0) {
        g_lastBeatCpuUs = threadCpuUs();
        g_lastBeatUs = nowUs();
    }
}

void mark(const char* step)
{
    if (g_thresholdMs <= 0)
        return;
    // The stack signal is held off meanwhile: its handler, run on this thread while it holds
    // the lock, would wait for it for ever.
    sigset_t stack;
    sigset_t before;
    sigemptyset(&stack);
    sigaddset(&stack, SIGRTMIN + 3);
    pthread_sigmask(SIG_BLOCK, &stack, &before);
    while (g_writing.test_and_set(std::memory_order_acquire)) {
    }
    std::fprintf(stderr, "@@STEP %s\n", step);
    std::fflush(stderr);
    g_writing.clear(std::memory_order_release);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void setActive(bool active)
{
    g_active = active;
}

void stop()
{
    if (!g_watcher.joinable())
        return;
    g_stop = true;
    g_watcher.join();
}

} // namespace GapStacks
