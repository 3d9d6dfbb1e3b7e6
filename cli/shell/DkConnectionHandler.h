#pragma once

#include <memory>

class ConnectableDevKit;

// The one connection manager shared by every command: holds the current kit.
class DkConnectionHandler {
public:
    DkConnectionHandler();
    ~DkConnectionHandler();

    DkConnectionHandler(const DkConnectionHandler&) = delete;
    DkConnectionHandler& operator=(const DkConnectionHandler&) = delete;

    // The current kit: null until one is built; it may be disconnected.
    std::shared_ptr<ConnectableDevKit> getDevKit() const;

private:
    std::shared_ptr<ConnectableDevKit> devKit;
};
