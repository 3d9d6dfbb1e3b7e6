/*
 * Builds the messages of kit connection and disconnection failures: each concrete error hands a
 * one-line body, ending in its own newline, to one of two bases, which prefix it with the failed
 * action and pass the whole text to std::runtime_error as what() returns it.
 */
#include "cli/shell/ConnectionErrors.h"

namespace varnel::dk {

AbstractDkConnectionError::AbstractDkConnectionError(const std::string& body)
    : std::runtime_error("CONNECTION FAILED: " + body)
{
}

DkConnectionError::DkConnectionError(const std::string& infos)
    : AbstractDkConnectionError("Can't connect to DevKit @ [" + infos + "]\n")
{
}

// Both the product name and the connection description go in square brackets.
DkAlreadyConnectedError::DkAlreadyConnectedError(const std::string& name, const std::string& infos)
    : AbstractDkConnectionError("Already connected to DevKit [" + name + "] @ [" + infos + "]\n")
{
}

NoDkFoundError::NoDkFoundError() : AbstractDkConnectionError("No DevKit available\n")
{
}

AbstractDkDisconnectionError::AbstractDkDisconnectionError(const std::string& body)
    : std::runtime_error("DISCONNECTION FAILED: " + body)
{
}

DkDisconnectionError::DkDisconnectionError(const std::string& infos)
    : AbstractDkDisconnectionError("Can't disconnect from DevKit @ [" + infos + "]\n")
{
}

DkAlreadyDisconnectedError::DkAlreadyDisconnectedError(const std::string& infos)
    : AbstractDkDisconnectionError("The DevKit @ [" + infos + "] is already offline\n")
{
}

// Takes no argument: with no kit held, there is no connection description to show.
NoDkToDisconnectError::NoDkToDisconnectError() : AbstractDkDisconnectionError("No DevKit connected\n")
{
}

}  // namespace varnel::dk
