#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
class Option_group;
}
class ConnectableDevKit;
class DkConnectionHandler;

// The "--json" and "--json-pretty" flags of a command that can print JSON;
// pretty wins when both are given.
struct JsonOutputFlags {
    bool json = false;
    bool jsonPretty = false;

    bool requested() const { return json || jsonPretty; }
    void reset() { json = jsonPretty = false; }
};

// Base of every command: binds the object to one subcommand of the parser.
// When a line names the command, the parser first calls
// resetOptionsAndFlags() (before any of its words is stored), then, once the
// whole line is parsed and accepted, execute(), which checks the kit
// requirement, runs executeImpl() and ends the output with a line end. A
// line the parser refuses runs no command at all.
//
// A derived command adds its options, flags and aliases to `subcommand` in its
// constructor, binding them to its own members. The subcommand stays in the
// parser tree after the object dies, so a command object must outlive every
// parse of the tree it was registered in.
class AbstractCliCommand {
public:
    AbstractCliCommand(CLI::App& parent, const std::string& name, const std::string& description,
                       std::ostream& out, bool requiresDk);
    virtual ~AbstractCliCommand();

    AbstractCliCommand(const AbstractCliCommand&) = delete;
    AbstractCliCommand& operator=(const AbstractCliCommand&) = delete;

    virtual void execute();

    // The command words from the top level, joined by one blank ("dk connect").
    const std::string& getCompleteCommandName() const { return completeCommandName; }

    // The handler shared by every command; throws std::runtime_error when none is installed.
    static std::shared_ptr<DkConnectionHandler> getDkConnectionHandler();
    // The same, empty when none is installed.
    static std::shared_ptr<DkConnectionHandler> findDkConnectionHandler();
    // Installs the shared handler; an empty pointer clears the slot.
    static void setDkConnectionHandler(std::shared_ptr<DkConnectionHandler> handler);
    // The handler's current kit: null before any connection was built, possibly
    // not connected. Throws std::runtime_error when no handler is installed.
    static std::shared_ptr<ConnectableDevKit> getDevKit();

    static constexpr const char* JSON_COMPACT_DESCRIPTION = "Output result to JSON object (compact)";
    static constexpr const char* JSON_PRETTY_DESCRIPTION = "Output result to JSON object (pretty format)";
    // Blanks per nesting level of pretty JSON.
    static constexpr unsigned short JSON_INDENT = 2;

protected:
    // The command's own work, written to `out`.
    virtual void executeImpl(std::ostream& out) = 0;
    // Puts every variable bound to an option, flag or positional back to its
    // default, so nothing given on one line carries over to the next.
    virtual void resetOptionsAndFlags() = 0;

    // "--json" and "--json-pretty" bound to `flag`; absent flags leave the
    // variable untouched, so resetOptionsAndFlags() must clear it.
    void addJsonOutputFlag(bool& flag, const std::string& description = JSON_COMPACT_DESCRIPTION);
    void addJsonOutputFlagPretty(bool& flag, const std::string& description = JSON_PRETTY_DESCRIPTION);
    // The positional "slotIDs": one or more unsigned 8-bit slot ids, which
    // replace the list's content. The caller marks it required where needed.
    CLI::Option* addSlotIdsOption(std::vector<uint8_t>& slots, const std::string& description);
    // Where to add the options kept out of the command's help. They sit in
    // an option group without a name, which the help leaves out; an option's
    // own empty group would hide it from the help too, but it would also
    // empty the name the parser's refusals give it.
    CLI::Option_group& hiddenOptions();

    CLI::App* subcommand;  // owned by the parent parser app
    std::ostream& out;
    bool requiresDk;

private:
    void requireConnectedDevKit() const;

    std::string completeCommandName;
    CLI::Option_group* hidden = nullptr;  // made by the first hidden option, owned by `subcommand`

    static std::shared_ptr<DkConnectionHandler> dkConnectionHandler;
};
