/*
 * Implements register write and register poll. Each command parses a slot and its values into
 * members and passes them to the kit's register controller. Write makes one call, or two with
 * --persistent-mask; poll makes one. Neither command prints anything.
 */
#include "cli/commands/features/RegisterSetCmds.h"

#include <CLI/CLI.hpp>

#include "client/controllers/RegisterController.h"
#include "client/devkit/DevKit.h"

RegisterSetCmd::RegisterSetCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "write", "Write into IC's register(s)", out, true)
{
    subcommand->alias("w");
    subcommand->add_option("slotID,", slotId, "The IC slot ID")->required();
    // Neither --reg nor --value is required; when omitted they stay 0 from the reset.
    subcommand->add_option("--reg", reg, "The Register ID");
    subcommand->add_option("-v, --value", value, "The updated register value");
    // The option pointer is kept so that executeImpl can test whether the mask was given at all.
    persistentMaskOption = subcommand->add_option(
        "--persistent-mask", persistentMask,
        "If the persistent-mask option is set, the register value will be persisted in the DK. "
        "After a reboot of the dk, the persisted register values will be restored in the ICs. "
        "To clear the persisted register value, use--persistent-mask=0");
}

void RegisterSetCmd::resetOptionsAndFlags()
{
    slotId = 0;
    reg = 0;
    value = 0;
    persistentMask = 0;
}

void RegisterSetCmd::executeImpl(std::ostream&)
{
    RegisterController* controller = getDevKit()->getRegisterController();
    // The live register is written first, whether or not the value is also persisted.
    controller->writeRegister(slotId, reg, value);
    // Only the option's presence decides: its help offers the mask 0 to clear
    // the persisted value, so 0 must reach the kit too.
    if (persistentMaskOption->count() > 0) {
        controller->writeDefaultRegister(slotId, reg, {value, persistentMask});
    }
}

RegisterSetPollingCmd::RegisterSetPollingCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "poll", "Sets registers to poll", out, true)
{
    subcommand->add_option("slotID,", slotId, "The IC slot ID")->required();
    subcommand->add_option("-r, --registers", registers, "List of register address (if not set, read all registers)");
}

void RegisterSetPollingCmd::resetOptionsAndFlags()
{
    slotId = 0;
    registers.clear();
}

void RegisterSetPollingCmd::executeImpl(std::ostream&)
{
    // An empty list is passed on as it is; what an empty list means is left to the controller.
    getDevKit()->getRegisterController()->registerSetPolling(slotId, registers);
}
