#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "client/devkit/DevKitInfo.h"
#include "client/link/DkStack.h"

// Kit information and control: the kit's description, reset, application
// mode change and IC sleep. Every call is one device command; failures throw
// RequestError.
class DevKitController {
public:
    explicit DevKitController(DkStack& stack);

    // Asks the kit on every call.
    std::shared_ptr<const DevKitInfo> getDevKitInfo();
    // The kit restarts: the link loss that follows is no error, a timeout is.
    // Tell the connection handler to expect it first and reconnect afterwards.
    void resetDevKit();
    // Restarts the kit in `mode`, like resetDevKit.
    void changeMode(ApplicationMode mode);
    void enableKyrIcSleep(uint8_t slot);

    // Product id to product name and board name.
    using ProductTable = std::map<int, std::tuple<std::string, std::string>>;
    static const ProductTable& productTable();

private:
    DkStack& stack_;
};
