/*
 * Lists the kit's stored files with one list command per call, filters the names by a contained
 * text, and wraps each kept name in a DevKitFile whose type follows its suffix. The listFiles
 * overloads all lead to selectFiles, which runs the command and keeps or drops each name by
 * whether the filter matches. fileExistOnDevKit reuses the full listing.
 */
#include "client/devkit/FilesystemController.h"

#include <algorithm>

DevKitFile::DevKitFile(const std::string& name) : name(name)
{
    // The type is set once here; changing name afterwards leaves it stale until
    // generateTypeFromName is called again.
    generateTypeFromName();
}

void DevKitFile::generateTypeFromName()
{
    using varnel::str::Case;
    // "Tap.WAV" gives "Waveform", while "notes.cfg.bak" gives an empty type, since only the end of
    // the name counts.
    if (varnel::str::endsWith(name, ".cfg", Case::INSENSITIVE)) {
        type = "Config";
    } else if (varnel::str::endsWith(name, ".wav", Case::INSENSITIVE)) {
        type = "Waveform";
    } else {
        type.clear();
    }
}

FileNameFilter::FileNameFilter(std::string text, varnel::str::Case letterCase)
    : text_(std::move(text)), case_(letterCase)
{
}

std::shared_ptr<const FileNameFilter> FileNameFilter::containing(std::string text, varnel::str::Case letterCase)
{
    return std::make_shared<const FileNameFilter>(std::move(text), letterCase);
}

bool FileNameFilter::matches(std::string_view name) const
{
    return varnel::str::contains(name, text_, case_);
}

const std::unordered_set<std::string> DevkitListFilesCmd::hardExcludes{"System Volume Information"};

bool DevkitListFilesCmd::decodeResponse(DataReader& reader)
{
    // A read past the end stops the loop and leaves the reader's error flag
    // set, which fails the command: no partial list.
    while (!dataReaderIsEmpty(&reader) && dataReaderIsSuccess(&reader)) {
        std::string name;
        if (!reader.read(name)) {
            break;
        }
        // Each excluded name is skipped wherever it appears; the others keep their order.
        if (hardExcludes.count(name) == 0) {
            fileNames_.push_back(std::move(name));
        }
    }
    return true;
}

FilesystemController::FilesystemController(DkStack& stack) : stack_(stack)
{
}

std::vector<DevKitFile> FilesystemController::listFiles() const
{
    return selectFiles(nullptr, false);
}

std::vector<DevKitFile> FilesystemController::listFiles(std::shared_ptr<const FileNameFilter> filter,
                                                        bool keepMatching) const
{
    return selectFiles(filter.get(), keepMatching);
}

std::vector<DevKitFile> FilesystemController::listFiles(const FileNameFilter& filter, bool keepMatching) const
{
    return selectFiles(&filter, keepMatching);
}

std::vector<DevKitFile> FilesystemController::selectFiles(const FileNameFilter* filter, bool keepMatching) const
{
    DevkitListFilesCmd command(stack_);
    command.execute();
    std::vector<DevKitFile> files;
    for (const std::string& name : command.getFileNames()) {
        // With keepMatching false the filter excludes: containing("tmp") drops "a.tmp" and keeps
        // "b.wav".
        if (filter == nullptr || filter->matches(name) == keepMatching) {
            files.emplace_back(name);
        }
    }
    return files;
}

bool FilesystemController::fileExistOnDevKit(const std::string& name) const
{
    const std::vector<DevKitFile> files = listFiles();
    // Each call runs a full listing; with duplicate names any one match is enough.
    return std::any_of(files.begin(), files.end(), [&name](const DevKitFile& file) { return file.name == name; });
}
