#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/shell/AbstractCliCommand.h"
#include "cli/shell/BaseCmdsGroup.h"

// Connects to a kit over a serial port (named, or found) or TCP. Fails when
// the link it opened is reported lost before the line's result.
class DkConnectCmd : public AbstractCliCommand {
public:
    DkConnectCmd(CLI::App& parent, std::ostream& out);

    static constexpr uint16_t DEFAULT_TCP_PORT = 8282;

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    std::string comPort;
    std::string tcpAddress;
    uint16_t tcpPort = DEFAULT_TCP_PORT;
    bool force = false;
};

// Closes the link, optionally dropping the kit object and its stack.
class DkDisconnectCmd : public AbstractCliCommand {
public:
    DkDisconnectCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    bool releaseStack = false;
};

// Model, version, modes and IC slots of the connected kit.
class DkInfoCmd : public AbstractCliCommand {
public:
    DkInfoCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    JsonOutputFlags jsonOutput;
};

// The kits found on the USB serial ports.
class DkListCmd : public AbstractCliCommand {
public:
    DkListCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    JsonOutputFlags jsonOutput;
};

// Whether a kit object exists and whether its link is open.
class DkStatusCmd : public AbstractCliCommand {
public:
    DkStatusCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    JsonOutputFlags jsonOutput;
};

// Restarts the kit and reconnects to it.
class DkResetCmd : public AbstractCliCommand {
public:
    DkResetCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override {}
};

// Puts the IC of one slot to sleep.
class DkSleepCmd : public AbstractCliCommand {
public:
    DkSleepCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    uint8_t slot = 0;
};

// The "dk" group: connection to a kit and what the kit says about itself.
class DkCmdsGroup : public BaseCmdsGroup {
public:
    DkCmdsGroup(CLI::App& parent, std::ostream& out);
    ~DkCmdsGroup() override;

private:
    std::unique_ptr<DkConnectCmd> connectCmd;
    std::unique_ptr<DkDisconnectCmd> disconnectCmd;
    std::unique_ptr<DkInfoCmd> infoCmd;
    std::unique_ptr<DkListCmd> listCmd;
    std::unique_ptr<DkStatusCmd> statusCmd;
    std::unique_ptr<DkResetCmd> resetCmd;
    std::unique_ptr<DkSleepCmd> sleepCmd;
};
