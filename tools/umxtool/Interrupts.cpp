#include "Interrupts.h"

#include <poll.h>
#include <signal.h>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ctime>

namespace {

// Read by every job's thread: an atomic, which a signal handler may set too
// as long as it is lock-free.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// 130, as a shell reports a command ended by Ctrl-C.
constexpr int kSecondInterruptStatus = 130;

extern "C" void OnInterrupt(int /*signal*/)
{
    // The first asks for a clean stop; a second is someone who will not
    // wait for it.
    if (interrupted.exchange(true))
        ::_exit(kSecondInterruptStatus);
}

sigset_t InterruptSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void CatchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted()
{
    return interrupted.load();
}

void BlockInterrupts()
{
    const sigset_t set = InterruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void WaitUnlessInterrupted(int milliseconds)
{
    if (Interrupted())
        return;
    // The signals are let in only for the wait itself, atomically, so one
    // that comes just before it still ends the wait at once.
    sigset_t open;
    pthread_sigmask(SIG_SETMASK, nullptr, &open);
    sigdelset(&open, SIGINT);
    sigdelset(&open, SIGTERM);
    const timespec timeout{milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
    ::ppoll(nullptr, 0, &timeout, &open);
}
