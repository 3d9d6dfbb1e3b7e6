/*
 * Checks the kit connection errors as the user sees them. Each error's what() text, read through
 * std::runtime_error, must be the whole message, trailing newline included. The connection and
 * disconnection errors must also form separate families, so catching one abstract base never
 * catches the other.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cli/shell/ConnectionErrors.h"

namespace {

using namespace varnel::dk;

TEST(ConnectionErrorsTest, MessagesAreTheWholeUserText)
{
    struct Case {
        std::function<void()> raise;
        std::string message;
    };
    // Arguments are placed verbatim between the brackets, empty text and embedded newlines or
    // brackets included; for example, "" gives "@ []".
    const Case cases[] = {
        {[] { throw DkConnectionError("/dev/ttyACM0"); }, "CONNECTION FAILED: Can't connect to DevKit @ [/dev/ttyACM0]\n"},
        {[] { throw DkConnectionError(""); }, "CONNECTION FAILED: Can't connect to DevKit @ []\n"},
        {[] { throw DkAlreadyConnectedError("KYR [7350]", "Tcp remote: a\nb"); },
         "CONNECTION FAILED: Already connected to DevKit [KYR [7350]] @ [Tcp remote: a\nb]\n"},
        {[] { throw NoDkFoundError(); }, "CONNECTION FAILED: No DevKit available\n"},
        {[] { throw DkDisconnectionError("Serial port: x"); },
         "DISCONNECTION FAILED: Can't disconnect from DevKit @ [Serial port: x]\n"},
        {[] { throw DkAlreadyDisconnectedError("Serial port: x"); },
         "DISCONNECTION FAILED: The DevKit @ [Serial port: x] is already offline\n"},
        {[] { throw NoDkToDisconnectError(); }, "DISCONNECTION FAILED: No DevKit connected\n"},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            // Reached only if raise returns without throwing, which means that case's error was
            // never raised.
            ADD_FAILURE() << "nothing thrown for " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(ConnectionErrorsTest, FamiliesAreSeparate)
{
    // The start-up connection catches the connection family only: a
    // disconnection error must pass through it.
    auto caughtAsConnectionError = [](const std::function<void()>& raise) {
        try {
            raise();
        } catch (const AbstractDkConnectionError&) {
            return true;
        } catch (const std::exception&) {
            return false;
        }
        return false;
    };
    EXPECT_TRUE(caughtAsConnectionError([] { throw DkConnectionError("x"); }));
    EXPECT_TRUE(caughtAsConnectionError([] { throw DkAlreadyConnectedError("x", "y"); }));
    EXPECT_TRUE(caughtAsConnectionError([] { throw NoDkFoundError(); }));
    EXPECT_FALSE(caughtAsConnectionError([] { throw DkDisconnectionError("x"); }));
    EXPECT_FALSE(caughtAsConnectionError([] { throw DkAlreadyDisconnectedError("x"); }));
    EXPECT_FALSE(caughtAsConnectionError([] { throw NoDkToDisconnectError(); }));
    // The disconnection errors share their own base, AbstractDkDisconnectionError, which catches
    // NoDkToDisconnectError.
    EXPECT_THROW(throw NoDkToDisconnectError(), AbstractDkDisconnectionError);
}

}  // namespace
