#include "Interrupts.h"

#include <poll.h>
#include <signal.h>

#include <csignal>
#include <ctime>

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnInterrupt(int /*signal*/)
{
    interrupted = 1;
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
    return interrupted != 0;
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
