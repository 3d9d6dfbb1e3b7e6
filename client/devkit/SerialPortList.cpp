/*
 * Lists serial device nodes by expanding each pattern of kDevicePatterns under a root directory
 * and describing every match from the sysfs tree under the same root. list_ports escapes the root
 * for glob and hands each matched path to get_sysfs_info. get_sysfs_info finds
 * sys/class/tty/<name>/device. For ttyUSB and ttyACM names it resolves that link and climbs to the
 * USB device, whose attribute files fill the record. Other names read only an id file. Empty
 * descriptions fall back to the device name, and empty hardware ids fall back to "n/a".
 */
#include "client/devkit/SerialPortList.h"

#include <glob.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <string_view>

#include "client/link/StrUtils.h"

namespace serial {
inline namespace kitsh {
namespace {

// Patterns are relative so that the root prefix decides where they apply. The array order is the
// group order of the result, and a pattern with no match adds nothing.
constexpr std::array<const char*, 6> kDevicePatterns{
    "dev/ttyACM*", "dev/ttyS*", "dev/ttyUSB*", "dev/tty.*", "dev/cu.*", "dev/rfcomm*",
};

// `root` as a directory prefix ending in '/', with the pattern characters of
// glob escaped so that only the device pattern expands.
std::string globPrefix(const std::string& root)
{
    // A backslash before the four glob specials keeps a root such as "/tmp/a*b" literal, giving
    // "/tmp/a\*b/". Every other character is copied as it is.
    std::string prefix;
    for (char c : root) {
        if (c == '*' || c == '?' || c == '[' || c == '\\') {
            prefix += '\\';
        }
        prefix += c;
    }
    // An empty root becomes "/", and "/tmp/x" becomes "/tmp/x/", so the relative patterns join as
    // paths.
    if (prefix.empty() || prefix.back() != '/') {
        prefix += '/';
    }
    return prefix;
}

std::string withSlash(const std::string& root)
{
    // Unlike globPrefix, this leaves glob specials alone, since its result is opened as a path,
    // not expanded.
    return !root.empty() && root.back() == '/' ? root : root + '/';
}

std::vector<std::string> expand(const std::string& pattern)
{
    std::vector<std::string> paths;
    glob_t matches{};
    // With flags 0, glob sorts each pattern's matches. Any nonzero result, including no match,
    // leaves the list empty, and globfree runs either way.
    if (::glob(pattern.c_str(), 0, nullptr, &matches) == 0) {
        paths.assign(matches.gl_pathv, matches.gl_pathv + matches.gl_pathc);
    }
    ::globfree(&matches);
    return paths;
}

// The first line of a file without its newline; empty when it cannot be read.
std::string read_line(const std::string& file)
{
    std::ifstream in(file);
    std::string line;
    if (in) {
        std::getline(in, line);
    }
    return line;
}

// The path with every link resolved; empty when that fails.
std::string realpath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string dirname(const std::string& path)
{
    // "/a/b" gives "/a", "/a" gives "/", and a path without a slash, including the empty one,
    // comes back unchanged.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return path;
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string usb_sysfs_friendly_name(const std::string& usbDir)
{
    const std::string manufacturer = read_line(usbDir + "/manufacturer");
    const std::string product = read_line(usbDir + "/product");
    const std::string serialNumber = read_line(usbDir + "/serial");
    // All three empty gives empty, so the caller falls back to the device name. Otherwise missing
    // parts keep their blanks: a product "P" alone gives " P ".
    if (manufacturer.empty() && product.empty() && serialNumber.empty()) {
        return {};
    }
    return manufacturer + " " + product + " " + serialNumber;
}

std::string usb_sysfs_hw_string(const std::string& usbDir)
{
    std::string serialNumber = read_line(usbDir + "/serial");
    if (!serialNumber.empty()) {
        serialNumber = "SNR=" + serialNumber;
    }
    const std::string vendor = read_line(usbDir + "/idVendor");
    const std::string productId = read_line(usbDir + "/idProduct");
    return "USB VID:PID=" + vendor + ":" + productId + " " + serialNumber;
}

std::string usb_sysfs_product(const std::string& usbDir)
{
    return read_line(usbDir + "/product");
}

struct SysfsInfo {
    std::string description;
    std::string hardwareId;
    std::string product;
};

SysfsInfo get_sysfs_info(const std::string& root, const std::string& devicePath)
{
    const size_t slash = devicePath.rfind('/');
    // "/dev/ttyUSB0" gives "ttyUSB0".
    const std::string name = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    const std::string sysDevice = withSlash(root) + "sys/class/tty/" + name + "/device";

    SysfsInfo info;
    // The tty's device directory is the USB interface (ttyACM) or a child of
    // it (ttyUSB); the USB device with its attribute files lies above.
    const int levelsToUsbDevice = varnel::str::startsWith(name, "ttyUSB", varnel::str::Case::SENSITIVE)   ? 2
                                 : varnel::str::startsWith(name, "ttyACM", varnel::str::Case::SENSITIVE) ? 1
                                                                                                       : 0;
    if (levelsToUsbDevice > 0) {
        // A failed resolve gives "", and dirname keeps it as "". exists then fails and the USB
        // fields stay empty for the fallbacks below.
        std::string usbDir = realpath(sysDevice);
        for (int level = 0; level < levelsToUsbDevice; ++level) {
            usbDir = dirname(usbDir);
        }
        if (exists(usbDir)) {
            info.description = usb_sysfs_friendly_name(usbDir);
            info.hardwareId = usb_sysfs_hw_string(usbDir);
            info.product = usb_sysfs_product(usbDir);
        }
    } else if (exists(sysDevice + "/id")) {
        info.hardwareId = read_line(sysDevice + "/id");
    }

    if (info.description.empty()) {
        info.description = name;
    }
    if (info.hardwareId.empty()) {
        info.hardwareId = "n/a";
    }
    return info;
}

}  // namespace

std::vector<PortInfo> list_ports(const std::string& root)
{
    const std::string prefix = globPrefix(root);
    std::vector<PortInfo> ports;
    for (const char* pattern : kDevicePatterns) {
        for (std::string& path : expand(prefix + pattern)) {
            SysfsInfo info = get_sysfs_info(root, path);
            // The vector from expand lives for the whole inner loop, so moving its strings out is
            // allowed.
            ports.push_back({std::move(path), std::move(info.description), std::move(info.hardwareId),
                             std::move(info.product)});
        }
    }
    return ports;
}

}  // namespace kitsh
}  // namespace serial
