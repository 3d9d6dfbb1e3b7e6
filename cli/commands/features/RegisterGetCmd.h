#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cli/shell/AbstractCliCommand.h"
#include "client/ic/KyrTypes.h"
#include "client/ic/Register.h"

class OutputFile;

class RegisterController;

// register read (r): reads the registers of one slot's IC, all of them or a
// list, and prints them decoded as a table or JSON. On request it also reads
// the values the kit persists (--persistent), appends time-stamped CSV lines
// to a file (-f), or reads again and again until Enter (-c).
class RegisterGetCmd : public AbstractCliCommand {
public:
    RegisterGetCmd(CLI::App& parent, std::ostream& out);
    // The line that stops a continuous read comes from `enterInput`, not from
    // the program's standard input.
    RegisterGetCmd(CLI::App& parent, std::ostream& out, std::istream& enterInput);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    using Registers = std::map<uint8_t, Kyr::Register>;
    using PersistedValues = std::map<uint8_t, Kyr::DefaultRegisterValue>;

    // One read cycle: the persisted values first (with --persistent), then the registers.
    void readReg(RegisterController& controller, Registers& registerValues, PersistedValues& persistedValues) const;
    void printReg(std::ostream& out, const Registers& registerValues, const PersistedValues& persistedValues) const;
    void printResultJson(std::ostream& out, const Registers& registerValues,
                         const PersistedValues& persistedValues) const;
    void printResultTable(std::ostream& out, const Registers& registerValues,
                          const PersistedValues& persistedValues) const;
    // One line per value read, all with the same time stamp.
    void appendToFile(OutputFile& file, const Registers& registerValues,
                      const PersistedValues& persistedValues) const;
    // Reads on a thread of its own until a line (or the end) comes on
    // `enterInput`; a failure of a read ends the reading and, once the line
    // came, the command.
    void readContinuously(std::ostream& out, RegisterController& controller, OutputFile* file);

    JsonOutputFlags jsonOutput;
    uint8_t slotId = 0;
    std::vector<uint8_t> registers;
    bool persistent = false;
    bool continuous = false;
    std::string file;

    std::istream& enterInput;
};
