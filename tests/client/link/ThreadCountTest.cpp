// Counts every thread the process creates, through its own pthread_create in
// front of the C library's, so a thread made and joined between two looks is
// counted too (a count of /proc/self/task would miss it).

#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client/link/DkStackBuilder.h"
#include "tests/support/KitEmulator.h"

namespace {

std::atomic<int> threadsCreated{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    ++threadsCreated;
    return next(thread, attr, start, arg);
}

namespace {

TEST(LinkThreads, RequestsStartNoThreadOnceTheStackIsConnected)
{
    const int before = threadsCreated;
    std::thread([] {}).join();
    ASSERT_EQ(threadsCreated, before + 1) << "thread creations are not seen";

    test::KitEmulator kit;
    kit.answer(CommandId_ReadRegister, 0);
    DefaultTimerService timers;
    auto stack = DkStackBuilder(timers).buildTcpDkStack("127.0.0.1", kit.port());
    ASSERT_TRUE(stack->connect());

    const int connected = threadsCreated;
    for (int i = 0; i < 10000; ++i) {
        stack->executeCommand(CommandId_ReadRegister, nullptr, nullptr, std::nullopt, false);
    }
    EXPECT_EQ(threadsCreated, connected);
}

}  // namespace
