#pragma once

// A fake system root for serial port discovery: device nodes under dev/ and a
// sysfs tree under sys/, laid out with real directories and links as Linux
// has them. Removed with everything in it when the object goes.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace test {

// USB attribute file name to content, e.g. {"product", "Varnel DevKit"}.
using UsbAttributes = std::map<std::string, std::string>;

inline UsbAttributes kitAttributes(const std::string& product, const std::string& serialNumber = "0001")
{
    return {{"manufacturer", "Varnel"}, {"product", product}, {"serial", serialNumber},
            {"idVendor", "0483"}, {"idProduct", "5740"}};
}

class FakeSysfs {
public:
    // The root is `subdir` inside a fresh temporary directory.
    explicit FakeSysfs(const std::string& subdir = "root")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kitsh-sysfs-XXXXXX").string();
        base_ = ::mkdtemp(pattern.data());
        root_ = base_ / subdir;
        std::filesystem::create_directories(root_);
    }
    ~FakeSysfs() { std::filesystem::remove_all(base_); }

    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    std::string root() const { return root_.string(); }
    std::string node(const std::string& name) const { return (root_ / "dev" / name).string(); }

    // `target` empty: the node is a plain file that no serial port opens;
    // else a link to `target` (e.g. a pseudo-terminal).
    void addNode(const std::string& name, const std::string& target = "")
    {
        std::filesystem::create_directories(root_ / "dev");
        if (target.empty()) {
            std::ofstream(node(name)).put('\0');
        } else {
            std::filesystem::create_symlink(target, node(name));
        }
    }

    // A CDC-ACM port: its tty sits under the USB interface, which sits in the
    // USB device directory holding the attribute files.
    void addAcmPort(const std::string& name, const std::string& busId, const UsbAttributes& attributes,
                    const std::string& target = "")
    {
        const std::filesystem::path interface = usbDevice(busId, attributes) / (busId + ":1.0");
        addTty(name, interface / "tty" / name, "../../../" + busId + ":1.0", target);
    }

    // A USB-serial adapter port: one level deeper, its tty sits under a
    // ttyUSB device of the interface.
    void addUsbSerialPort(const std::string& name, const std::string& busId, const UsbAttributes& attributes)
    {
        const std::filesystem::path interface = usbDevice(busId, attributes) / (busId + ":1.0");
        std::filesystem::create_directories(interface / name);
        addTty(name, interface / name / "tty" / name, "../../../" + name);
    }

    // A platform port; `id` empty: no id file.
    void addPlatformPort(const std::string& name, const std::string& id)
    {
        const std::filesystem::path device = root_ / "sys/devices/platform" / name;
        std::filesystem::create_directories(device);
        if (!id.empty()) {
            std::ofstream(device / "id") << id << "\n";
        }
        addTty(name, device / "tty" / name, "../..");
    }

    // A port whose sysfs device link leads nowhere.
    void addBrokenPort(const std::string& name)
    {
        addTty(name, root_ / "sys/devices/virtual/tty" / name, "../gone");
    }

private:
    std::filesystem::path usbDevice(const std::string& busId, const UsbAttributes& attributes)
    {
        const std::filesystem::path device = root_ / "sys/devices/pci0000:00/usb1" / busId;
        std::filesystem::create_directories(device);
        for (const auto& [file, content] : attributes) {
            std::ofstream(device / file) << content << "\n";
        }
        return device;
    }

    void addTty(const std::string& name, const std::filesystem::path& ttyDir, const std::string& deviceLink,
                const std::string& target = "")
    {
        addNode(name, target);
        std::filesystem::create_directories(ttyDir);
        std::filesystem::create_directory_symlink(deviceLink, ttyDir / "device");
        const std::filesystem::path classDir = root_ / "sys/class/tty";
        std::filesystem::create_directories(classDir);
        std::filesystem::create_directory_symlink(std::filesystem::relative(ttyDir, classDir), classDir / name);
    }

    std::filesystem::path base_;
    std::filesystem::path root_;
};

}  // namespace test
