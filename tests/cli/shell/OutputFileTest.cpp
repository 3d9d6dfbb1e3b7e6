// The file a command appends to: each append goes in whole or not at all,
// and a failed command leaves no empty file it created. A write that fails
// part-way is made with a file size limit in a child process, where writes
// past the limit are cut short and then refused (EFBIG), as on a full disk.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/shell/OutputFile.h"
#include "tests/support/TempDir.h"

namespace {

// How the child ended: its appends all went in, or one failed with the
// file's message.
enum Outcome { APPENDED = 0, CANNOT_WRITE = 2, OTHER = 3 };

class OutputFileTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }

    static std::optional<std::string> contents(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Opens `file` and appends each text in a child process whose files may
    // not grow beyond `limit` bytes.
    static int appendUnderLimit(const std::string& file, rlim_t limit, const std::vector<std::string>& texts)
    {
        const pid_t child = fork();
        if (child == 0) {
            rlimit sizes{};
            getrlimit(RLIMIT_FSIZE, &sizes);
            sizes.rlim_cur = limit;
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &sizes) != 0) {
                _exit(OTHER);
            }
            try {
                OutputFile output(file);
                for (const std::string& text : texts) {
                    output.append(text);
                }
            } catch (const std::runtime_error& e) {
                _exit(std::string(e.what()) == "Cannot write to the file [" + file + "]" ? CANNOT_WRITE : OTHER);
            }
            _exit(APPENDED);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
            return -1;
        }
        return WEXITSTATUS(status);
    }

    test::TempDir dir;
};

TEST_F(OutputFileTest, AnAppendGoesInWholeOrNotAtAll)
{
    const std::string earlier = "{\"earlier\":1}";
    const std::string document(8192, 'x');
    struct Case {
        const char* name;
        std::optional<std::string> before;  // no file when empty
        rlim_t limit;
        std::vector<std::string> texts;
        Outcome outcome;
        std::optional<std::string> after;  // no file when empty
    };
    const Case cases[] = {
        {"an existing file keeps its bytes", earlier, earlier.size() + 100, {document}, CANNOT_WRITE, earlier},
        {"an existing file at its limit keeps its bytes", earlier, earlier.size(), {document}, CANNOT_WRITE,
         earlier},
        {"a new file is gone", std::nullopt, 100, {document}, CANNOT_WRITE, std::nullopt},
        {"a new file keeps what went in before", std::nullopt, earlier.size() + 100, {earlier, document},
         CANNOT_WRITE, earlier},
        {"with room the text follows what was there", earlier, RLIM_INFINITY, {document, earlier}, APPENDED,
         earlier + document + earlier},
        {"with room a new file takes the text", std::nullopt, document.size(), {document}, APPENDED, document},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("log.json");
        std::filesystem::remove(file);
        if (c.before) {
            std::ofstream(file, std::ios::binary) << *c.before;
        }
        EXPECT_EQ(appendUnderLimit(file, c.limit, c.texts), c.outcome);
        EXPECT_EQ(contents(file), c.after);
    }
}

TEST_F(OutputFileTest, AFailedCommandLeavesNoEmptyFileItCreated)
{
    enum class Before { NOTHING, EMPTY_FILE, LINK_TO_NO_FILE };
    struct Case {
        const char* name;
        Before before;
        bool replaced;  // another program puts an empty file of its own at the name meanwhile
        bool fails;
        bool kept;
    };
    const Case cases[] = {
        {"a new file, the command fails", Before::NOTHING, false, true, false},
        {"a new file, the command succeeds", Before::NOTHING, false, false, true},
        {"an existing empty file, the command fails", Before::EMPTY_FILE, false, true, true},
        // The file is made through the link, which is never removed.
        {"a link to no file, the command fails", Before::LINK_TO_NO_FILE, false, true, true},
        {"a new file replaced by another, the command fails", Before::NOTHING, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("out.csv");
        std::filesystem::remove(file);
        std::filesystem::remove(path("target.csv"));
        if (c.before == Before::EMPTY_FILE) {
            std::ofstream{file};
        } else if (c.before == Before::LINK_TO_NO_FILE) {
            std::filesystem::create_symlink("target.csv", file);
        }
        try {
            OutputFile output(file);
            if (c.replaced) {
                std::filesystem::remove(file);
                std::ofstream{file};
            }
            if (c.fails) {
                throw std::runtime_error("no kit");
            }
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(std::filesystem::exists(file), c.kept);
    }
}

}  // namespace
