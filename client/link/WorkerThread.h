#pragma once

#include <pthread.h>

#include <csignal>
#include <thread>
#include <utility>

// Every signal but those a thread raises by what it does itself (a fault, a
// write to a pipe or socket whose reader has gone, a file grown past its
// limit), which stay with the thread that raised them.
inline sigset_t signalsSentToTheProgram()
{
    sigset_t signals;
    sigfillset(&signals);
    for (const int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGPIPE, SIGXFSZ}) {
        sigdelset(&signals, own);
    }
    return signals;
}

// Starts a thread of kitsh's own (a link's receiver, a timer, a child's
// output reader) that leaves the signals sent to the program (Ctrl-C, kill,
// a stop and its continue) to the main thread. There the command loop puts
// the terminal's settings back before the program ends or stops, and takes
// the terminal back after a stop, one after the other: a signal that ended
// the program taken on another thread could otherwise be caught half way by
// a stop that the main thread's next read of the terminal brings about.
template <typename... Args>
std::thread startWorkerThread(Args&&... args)
{
    const sigset_t blocked = signalsSentToTheProgram();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    struct Restore {
        const sigset_t& mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{before};
    return std::thread(std::forward<Args>(args)...);
}
