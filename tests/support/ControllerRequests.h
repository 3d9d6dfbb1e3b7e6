#pragma once

// Table-driven checks of a controller's requests against a ScriptedDkStack:
// one case per operation, with the request it must send and an answer it
// accepts.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "client/link/DkCommand.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/TestHelpers.h"

namespace test {

template <typename Controller>
struct RequestCase {
    const char* name;
    std::function<void(Controller&)> call;
    DkCommandId id;
    Bytes request;
    Bytes answer;  // the smallest answer the operation accepts
};

// Names the instances of a parameterised test after their case.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& info) const
    {
        return info.param.name;
    }
};

// Given its answer, the operation succeeds after sending exactly one request
// with the case's id and payload, with the link's default timeout and no
// link loss expected.
template <typename Controller>
void expectExactRequest(ScriptedDkStack& stack, Controller& controller, const RequestCase<Controller>& c)
{
    stack.answer(c.id, c.answer);
    EXPECT_EQ(requestErrorOf([&] { c.call(controller); }), std::nullopt);
    ASSERT_EQ(stack.sent().size(), 1u);
    EXPECT_EQ(stack.lastSent().id, c.id);
    EXPECT_EQ(stack.lastSent().payload, c.request);
    EXPECT_EQ(stack.lastSent().timeout, std::nullopt);
    EXPECT_FALSE(stack.lastSent().disconnectExpected);
}

// A timeout, a rejection and a link loss reach the caller as their codes.
template <typename Controller>
void expectKitFailuresReachCaller(ScriptedDkStack& stack, Controller& controller, const RequestCase<Controller>& c)
{
    expectKitFailuresReachTheCaller(stack, c.id, [&] { c.call(controller); });
}

// An answer one byte longer than the case's, or (for a non-empty one) one
// byte shorter, fails to decode.
template <typename Controller>
void expectWrongSizedAnswersFail(ScriptedDkStack& stack, Controller& controller, const RequestCase<Controller>& c)
{
    Bytes longer = c.answer;
    longer.push_back(0x00);
    stack.answer(c.id, longer);
    EXPECT_EQ(requestErrorOf([&] { c.call(controller); }), RequestError::DECODING_EXCEPTION) << "longer";
    if (!c.answer.empty()) {
        stack.answer(c.id, Bytes(c.answer.begin(), c.answer.end() - 1));
        EXPECT_EQ(requestErrorOf([&] { c.call(controller); }), RequestError::DECODING_EXCEPTION) << "shorter";
    }
}

}  // namespace test
