#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "cli/shell/AbstractCliCommand.h"

class OutputFile;

// ram write (b): writes one block of 16-bit words, given as hexadecimal text
// (an optional "0x" first, four digits a word), at a word address of one
// slot's IC. Text that is not hexadecimal, not whole words or too long for
// one write fails the command with a line saying why and sends nothing.
class RamWriteCommand : public AbstractCliCommand {
public:
    RamWriteCommand(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    uint8_t slotId = 0;
    uint16_t address = 0;
    std::string data;
};

// ram read (r): reads a run of words of one slot's IC RAM, by default from
// the address to the end of the RAM, and prints them as a table or JSON, or
// appends the JSON to a file. Nothing is printed when no word was read.
class RamReadCommand : public AbstractCliCommand {
public:
    RamReadCommand(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    using Words = std::map<uint16_t, uint16_t>;

    // The table, or with a JSON flag the JSON on `jsonFile` when one is open,
    // else on `out`.
    void printRam(std::ostream& out, OutputFile* jsonFile, const Words& words) const;
    void printResultTable(std::ostream& out, const Words& words) const;
    void printResultJson(std::ostream& out, const Words& words) const;

    uint8_t slotId = 0;
    JsonOutputFlags jsonOutput;
    uint16_t address = 0;
    uint16_t length = 0;  // in bytes; 0 reads to the end of the RAM
    std::string file;
};
