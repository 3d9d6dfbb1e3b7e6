/*
 * Defines the HTOL commands init, getResult, get-temp, setState and icReset. Each reads its values
 * from the parsed line, makes one call on the kit's HTOL controller through withHtolController,
 * and hands the result to printResult, which picks a JSON writer or a table writer. setState's
 * options are checked while the line is parsed, so executeImpl sees only enum state numbers and
 * frequencies that fit in millihertz. setState also carries its timeout from one run to the next
 * through keptTimeout.
 */
#include "cli/commands/features/HtolCmds.h"

#include <CLI/CLI.hpp>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "client/devkit/DevKit.h"
#include "client/link/StrUtils.h"

namespace {

using Container = jpr::json_printer::container_type;

// Runs `call` on the kit's HTOL controller, holding the kit meanwhile.
template <typename Call>
auto withHtolController(Call&& call)
{
    // Taking the shared pointer keeps the kit alive while `call` runs; the result is returned by
    // value, so it outlives that hold.
    std::shared_ptr<ConnectableDevKit> kit = AbstractCliCommand::getDevKit();
    return call(*kit->getHtolController());
}

// Refuses, while the line is parsed, a frequency the kit could not be sent.
// A text that is no number at all is left to the option's own conversion.
CLI::Validator sendableFrequency()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // Read as wide as the parser reads it, so that a value beyond the
            // range of a double is judged before it is narrowed.
            long double hertz = 0;
            // An empty string from the validator means accepted, so a text that does not convert
            // passes here and the option's own conversion reports it.
            if (!CLI::detail::lexical_cast(text, hertz)) {
                return {};
            }
            // An infinite or out-of-range value is refused here, before the narrowing cast,
            // because converting a long double that a double cannot hold is undefined.
            const bool fitsDouble = std::isfinite(hertz) && std::fabs(hertz) <= DBL_MAX;
            if (fitsDouble && HtolSetState::toMilliHertz(static_cast<double>(hertz))) {
                return {};
            }
            // The bound is the largest uint32_t in millihertz: 4294967295 mHz is 4294967.295 Hz.
            return text + " is not a frequency from 0 to 4294967.295 Hz";
        },
        "", "");
}

// The state numbers "0" to "3", nothing else; the help shows what each means.
CLI::Validator icStateNumber()
{
    std::vector<std::string> numbers;
    std::string meanings;
    for (const auto& [state, name] : varnel::enums::enumEntries<HtolController::IcState>()) {
        numbers.push_back(std::to_string(state));
        // meanings pairs each number with its enumerator name, comma-separated, for the help text
        // only; IsMember checks the line against numbers alone.
        meanings += (meanings.empty() ? "" : ",") + numbers.back() + "->" + std::string(name);
    }
    return CLI::IsMember(numbers).description("{" + meanings + "}");
}

void printInitJson(jpr::json_printer& printer, const std::vector<HtolController::HtolInitResult>& results)
{
    // Named by IC index: an index the kit reports twice gives two members
    // of the same name, in the kit's order.
    for (const HtolController::HtolInitResult& result : results) {
        // Each result is an object named by its IC index; finalize closes it before the next
        // result starts.
        printer.print(std::to_string(result.icIndex), Container::object);
        printer.print("active", result.active);
        // An empty esn or error shows as a missing member, never as an empty string.
        if (!result.esn.empty()) {
            printer.print("esn", result.esn);
        }
        if (!result.error.empty()) {
            printer.print("error", result.error);
        }
        printer.finalize();
    }
}

void printInitTable(std::ostream& out, const std::vector<HtolController::HtolInitResult>& results)
{
    tableformatter::TableFormatter table(centredColumns({15, 15, 15, 40}));
    for (const HtolController::HtolInitResult& result : results) {
        table.addRow({std::to_string(result.icIndex), varnel::str::escapeControls(result.esn),
                      result.active ? "On" : "Off", varnel::str::escapeControls(result.error)});
    }
    table.append(out, "SlotCard status", {"IC index", "ESN", "Status", "Error message"});
}

void printResultJson(jpr::json_printer& printer, const HtolGetResponse& result)
{
    printer.print("ic-status", result.icStatus);
    printer.print("interrupt-status", result.interruptStatus);
    printer.print("play-time", result.playTime);
    printer.print("sensing-time", result.sensingTime);
    printer.print("data-offset-mv", result.dataOffsetMv);
    // Each array is closed by finalize before the next member, so time-delta-array is a sibling of
    // data-array rather than an element inside it.
    printer.print("data-array", Container::array);
    for (int16_t value : result.dataArray) {
        printer.print(value);
    }
    printer.finalize();
    printer.print("time-delta-array", Container::array);
    for (uint16_t delta : result.timeDeltaArray) {
        printer.print(delta);
    }
    printer.finalize();
}

void printResultTables(std::ostream& out, const HtolGetResponse& result)
{
    // The summary table has a single row: the five scalar fields in header order.
    tableformatter::TableFormatter summary(centredColumns({15, 15, 15, 15, 15}));
    summary.addRow({std::to_string(result.icStatus), std::to_string(result.interruptStatus),
                    std::to_string(result.playTime), std::to_string(result.sensingTime),
                    std::to_string(result.dataOffsetMv)});
    summary.append(out, "Htol result",
                   {"Ic status", "Interrupt status", "Play Time (ms)", "Sense time (ms)", "Data offset (mv)"});

    tableformatter::TableFormatter samples(centredColumns({15, 15}));
    // One row per data sample, paired with the time delta at the same position.
    for (size_t i = 0; i < result.dataArray.size(); ++i) {
        samples.addRow({std::to_string(result.dataArray[i]), std::to_string(result.timeDeltaArray[i])});
    }
    samples.append(out, "V Feedback", {"VFeedback", "Time delta (\u00b5s)"});
}

}  // namespace

// --- init -------------------------------------------------------------------

HtolInitDriver::HtolInitDriver(CLI::App& parent, std::ostream& out)
    : JsonOrTextCmd(parent, "init", "Initialize driver(s) for HTOL", out, true)
{
    addJsonFlags();
    // Optional positional list; when absent it stays empty, as reset leaves it, and is passed to
    // driverInit that way.
    subcommand->add_option("ic-list", icList, "List of ICs to initialize (If not provided initialize all ICs)");
}

void HtolInitDriver::resetOptionsAndFlags()
{
    jsonOutput.reset();
    icList.clear();
}

void HtolInitDriver::executeImpl(std::ostream& out)
{
    const auto results = withHtolController([&](HtolController& htol) { return htol.driverInit(icList); });
    printResult(
        out, [&](jpr::json_printer& printer) { printInitJson(printer, results); },
        [&] { printInitTable(out, results); });
}

// --- getResult --------------------------------------------------------------

HtolGetResult::HtolGetResult(CLI::App& parent, std::ostream& out)
    : JsonOrTextCmd(parent, "getResult", "Get results", out, true)
{
    addJsonFlags();
    // Required, so the parser refuses a line without an index before executeImpl runs.
    subcommand->add_option("--ic-index, -i", icIndex, "Index of IC to get results from")->required();
}

void HtolGetResult::resetOptionsAndFlags()
{
    jsonOutput.reset();
    icIndex = 0;
}

void HtolGetResult::executeImpl(std::ostream& out)
{
    const HtolGetResponse result = withHtolController([&](HtolController& htol) { return htol.getResult(icIndex); });
    printResult(
        out, [&](jpr::json_printer& printer) { printResultJson(printer, result); },
        [&] { printResultTables(out, result); });
}

// --- get-temp ---------------------------------------------------------------

HtolTemperature::HtolTemperature(CLI::App& parent, std::ostream& out)
    : JsonOrTextCmd(parent, "get-temp", "get the HTOL temperature", out, true)
{
    addJsonFlags();
}

void HtolTemperature::resetOptionsAndFlags()
{
    jsonOutput.reset();
}

void HtolTemperature::executeImpl(std::ostream& out)
{
    const double temperature = withHtolController([](HtolController& htol) { return htol.getTemperature(); });
    printResult(
        out, [&](jpr::json_printer& printer) { printer.print("temperature", temperature); },
        [&] { out << "Temperature: " << temperature << " deg C"; });
}

// --- setState ---------------------------------------------------------------

HtolSetState::HtolSetState(CLI::App& parent, std::ostream& out)
    : JsonOrTextCmd(parent, "setState", "Sets the state of the IC", out, true)
{
    // type_name shows ENUM in the help; icStateNumber accepts only the enum's numbers as strings,
    // so each stored state is one of its enumerators.
    subcommand->add_option("--ic-status, -i", states, "List of IC statuses to set (must have 16)")
        ->required()
        ->type_name("ENUM")
        ->check(icStateNumber());
    subcommand->add_option("--vAmp", vAmp, "Waveform output: amplitude (millivolt)")->required();
    subcommand->add_option("--frequency, -f", frequency, "Frequency of SIN wave in Hz")
        ->required()
        ->check(sendableFrequency());
    // Only --samples and --timeout have defaults; the three time options have none and keep what
    // resetOptionsAndFlags left when omitted.
    subcommand->add_option("--samples, -s", samples, "Number of samples to be recorded during the test")
        ->default_val(DEFAULT_SAMPLES);
    subcommand->add_option("--sense-time", senseTime, "Sense time (ms)");
    subcommand->add_option("--play-time", playTime, "Play time (ms)");
    subcommand->add_option("--idle-time", idleTime, "Idle time (ms)");
    subcommand->add_option("--timeout, -t", timeout,
                           "Max time between setState commands before timing out (milliseconds)")
        ->default_val(DEFAULT_TIMEOUT_MS);
    // Added last, so --json and --json-pretty follow the HTOL options in the help.
    addJsonFlags();
}

std::optional<uint32_t> HtolSetState::toMilliHertz(double hertz)
{
    // NaN, infinities and negative values have no millihertz value.
    if (!std::isfinite(hertz) || hertz < 0) {
        return std::nullopt;
    }
    // Rounded to the nearest millihertz: 0.0004 Hz gives 0, and 4294967.296 Hz gives 4294967296,
    // which is refused below.
    const double milliHertz = std::round(hertz * 1000.0);
    if (milliHertz > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(milliHertz);
}

void HtolSetState::resetOptionsAndFlags()
{
    jsonOutput.reset();
    states.clear();
    vAmp = 0;
    frequency = 0;
    samples = DEFAULT_SAMPLES;
    senseTime = 0;
    playTime = 0;
    idleTime = 0;
    // The parser may store a new timeout before it refuses the line (a
    // missing required option is found after the values are stored).
    timeout = keptTimeout;
}

void HtolSetState::executeImpl(std::ostream& out)
{
    // Kept once execution is reached, so resetOptionsAndFlags restores the timeout of the last
    // line that got this far, not one that a refused line stored.
    keptTimeout = timeout;
    // The parser refused every frequency without a value here.
    const uint32_t frequencyMilliHz = toMilliHertz(frequency).value();
    const std::vector<bool> flags = withHtolController([&](HtolController& htol) {
        return htol.setState(states, vAmp, frequencyMilliHz, samples, timeout, senseTime, playTime, idleTime);
    });
    printResult(
        out,
        [&](jpr::json_printer& printer) {
            // The array is left open; the printer closes it, and the root object, when it goes out
            // of scope at the end of printResult.
            printer.print("status_array", Container::array);
            for (bool flag : flags) {
                printer.print(flag);
            }
        },
        [&] {
            tableformatter::TableFormatter table(centredColumns({15, 15, 15}));
            // Row i is the IC at position i of --ic-status, shown with its enumerator name and the
            // flag the kit returned at the same position.
            for (size_t i = 0; i < states.size(); ++i) {
                table.addRow({std::to_string(i), std::string(varnel::enums::enumName(states[i])),
                              flags[i] ? "Success" : "Failed"});
            }
            table.append(out, "HTOL Set State Results", {"IC #", " Desired State", "Set Status"});
        });
}

// --- icReset ----------------------------------------------------------------

HtolIcReset::HtolIcReset(CLI::App& parent, std::ostream& out)
    : JsonOrTextCmd(parent, "icReset", "Resets a particular IC", out, true)
{
    subcommand->add_option("--ic-number, -i", icNumber, "Which IC to reset)")->required();
    // Here the JSON flags come after --ic-number in the help.
    addJsonFlags();
}

void HtolIcReset::resetOptionsAndFlags()
{
    jsonOutput.reset();
    icNumber = 0;
}

void HtolIcReset::executeImpl(std::ostream& out)
{
    // The flag comes straight from icReset; the text form words it as whether the IC could be
    // initialised after the reset, with no line break.
    const bool reinitialised = withHtolController([&](HtolController& htol) { return htol.icReset(icNumber); });
    printResult(
        out, [&](jpr::json_printer& printer) { printer.print("success", reinitialised); },
        [&] { out << (reinitialised ? "Able to initialise IC after reset" : "Unable to initialise IC after reset"); });
}
