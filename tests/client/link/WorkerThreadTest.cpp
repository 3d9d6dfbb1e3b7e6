#include "client/link/WorkerThread.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

bool blockedIn(const sigset_t& mask, int signal)
{
    return sigismember(&mask, signal) == 1;
}

// A signal sent to the program reaches the main thread, never one of kitsh's
// own workers; one that a worker raises itself stays with it. The thread
// that starts a worker keeps its own mask.
TEST(WorkerThread, LeavesTheSignalsSentToTheProgramToTheMainThread)
{
    sigset_t inWorker;
    sigemptyset(&inWorker);
    startWorkerThread([&inWorker] { pthread_sigmask(SIG_BLOCK, nullptr, &inWorker); }).join();
    for (const int sent : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGUSR1, SIGALRM,
                           SIGRTMIN}) {
        EXPECT_TRUE(blockedIn(inWorker, sent)) << strsignal(sent);
    }
    for (const int raised : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE, SIGXFSZ}) {
        EXPECT_FALSE(blockedIn(inWorker, raised)) << strsignal(raised);
    }
    sigset_t here;
    pthread_sigmask(SIG_BLOCK, nullptr, &here);
    EXPECT_FALSE(blockedIn(here, SIGTERM));
    EXPECT_FALSE(blockedIn(here, SIGCONT));
}

}  // namespace
