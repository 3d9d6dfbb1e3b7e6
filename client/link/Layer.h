#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// One protocol layer. Connect, disconnect and send travel down the chain;
// received bytes and the loss of the link travel up.
class Layer {
public:
    virtual ~Layer() = default;
    virtual bool connect() = 0;
    virtual bool disconnect() = 0;
    virtual bool isConnected() const = 0;
    // This layer and every layer below it connected: false while a link loss
    // is still on its way up to this layer.
    virtual bool isLinkUp() const = 0;
    virtual void disconnectIndication() = 0;
    virtual bool send(std::vector<uint8_t>& data) = 0;
    virtual bool receive(std::vector<uint8_t>& data) = 0;
};

// Base of every layer: a name for the logs, the neighbours and the connected flag.
class AbstractLayer : public Layer {
public:
    explicit AbstractLayer(std::string name);

    bool connect() override;
    bool disconnect() override;
    bool isConnected() const override;
    bool isLinkUp() const override;
    // Forwarded upward once: a layer that is not connected ignores it, and
    // one that is connecting keeps it for its connect() to fail.
    void disconnectIndication() override;
    bool send(std::vector<uint8_t>& data) override;
    bool receive(std::vector<uint8_t>& data) override;

    void setLowerLayer(Layer& lower);
    void setUpperLayer(Layer& upper);
    void clearLowerLayer();
    void clearUpperLayer();
    const std::string& getName() const { return name_; }

    static void connect(AbstractLayer& lower, AbstractLayer& upper);
    static void disconnect(AbstractLayer& lower, AbstractLayer& upper);

protected:
    // Opening a link is a handshake with the receive thread, which may see the
    // link go while the layers are still opening it: beginConnect() before the
    // layers below open, endConnect() with their result afterwards. A loss
    // indicated in between is kept here, not passed up, and makes endConnect()
    // fail, so a connect never ends connected over a link already gone and
    // never drops a loss unreported. A layer connected already stays so.
    void beginConnect();
    // True when the layer is connected now; false when the link did not open
    // or was lost while opening.
    bool endConnect(bool opened);
    void setConnected(bool connected) { state_ = connected ? CONNECTED : DISCONNECTED; }
    // What a physical layer's write came to. A write that finds the link gone
    // (the peer reset or closed it, the port hung up) is a link loss: it goes
    // up the chain as one seen by the receive side does, once, whichever side
    // sees it first. The send itself fails either way.
    enum class Written { ALL, FAILED, LINK_GONE };
    bool sendResult(Written written);
    // Clears the flag; true when it was set (the caller reports the loss).
    // A loss during the opening handshake is kept for endConnect() instead.
    bool markDisconnected();
    Layer* lower() const { return lower_; }
    Layer* upper() const { return upper_; }

private:
    enum State : int { DISCONNECTED, CONNECTING, LOST_WHILE_CONNECTING, CONNECTED };

    std::string name_;
    Layer* lower_ = nullptr;
    Layer* upper_ = nullptr;
    // Written by the command thread (connect/disconnect) and the receive
    // thread (link loss).
    std::atomic<State> state_{DISCONNECTED};
};
