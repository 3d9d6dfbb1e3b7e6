#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "client/link/DkCommand.h"
#include "client/link/StrUtils.h"

// A file stored on the kit.
struct DevKitFile {
    explicit DevKitFile(const std::string& name);

    // From the name's suffix, letter case ignored: "Config" for ".cfg",
    // "Waveform" for ".wav", else empty.
    void generateTypeFromName();

    bool operator==(const DevKitFile&) const = default;

    std::string name;  // as the kit lists it
    std::string type;
};

// Selects file names by a text found anywhere in them, as a regular-expression
// search for that literal text would. Names come from the kit and may be up to
// 65535 bytes long; a backtracking regex over them can exhaust the stack, a
// plain search cannot.
class FileNameFilter {
public:
    FileNameFilter(std::string text, varnel::str::Case letterCase);

    static std::shared_ptr<const FileNameFilter> containing(std::string text,
                                                            varnel::str::Case letterCase = varnel::str::Case::SENSITIVE);

    bool matches(std::string_view name) const;

private:
    std::string text_;
    varnel::str::Case case_;
};

// Lists the names of the kit's files: entries of a 16-bit length and that many
// bytes, up to the end of the answer. Names on the exclusion list are dropped.
class DevkitListFilesCmd : public DkCommand {
public:
    explicit DevkitListFilesCmd(DkStack& stack) : DkCommand(stack, CommandId_ListFiles) {}

    // In the kit's order, duplicates kept.
    const std::vector<std::string>& getFileNames() const { return fileNames_; }

    // Names the kit's file system keeps for itself (exact, case-sensitive).
    static const std::unordered_set<std::string> hardExcludes;

protected:
    bool decodeResponse(DataReader& reader) override;

private:
    std::vector<std::string> fileNames_;
};

// The kit's stored files. Every call asks the kit; failures throw RequestError.
class FilesystemController {
public:
    explicit FilesystemController(DkStack& stack);

    // Every file.
    std::vector<DevKitFile> listFiles() const;
    // A name is listed when whether `filter` matches it equals `keepMatching`;
    // a null filter lists every name.
    std::vector<DevKitFile> listFiles(std::shared_ptr<const FileNameFilter> filter, bool keepMatching) const;
    std::vector<DevKitFile> listFiles(const FileNameFilter& filter, bool keepMatching) const;
    // Exact, case-sensitive name comparison.
    bool fileExistOnDevKit(const std::string& name) const;

private:
    // Every name when `filter` is null, else as the public overloads say.
    std::vector<DevKitFile> selectFiles(const FileNameFilter* filter, bool keepMatching) const;

    DkStack& stack_;
};
