#include "client/devkit/ModulePath.h"

#include <unistd.h>

#include <vector>

namespace varnel::path {

namespace {

// readlink does not say whether it truncated, so grow until the link fits.
std::string executablePath()
{
    std::vector<char> buffer(256);
    while (true) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string getModulePath()
{
    const std::string path = executablePath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return path.substr(0, slash);
}

}  // namespace varnel::path
