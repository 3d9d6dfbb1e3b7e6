#include "cli/shell/DkConnectionHandler.h"

DkConnectionHandler::DkConnectionHandler() = default;

DkConnectionHandler::~DkConnectionHandler() = default;

std::shared_ptr<ConnectableDevKit> DkConnectionHandler::getDevKit() const
{
    return devKit;
}
