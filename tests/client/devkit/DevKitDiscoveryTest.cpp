// Kit discovery over a fake system root: device nodes under dev/ and a sysfs
// tree under sys/ laid out with real directories and links as Linux has them.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/devkit/DevKit.h"
#include "client/devkit/SerialPortList.h"

namespace {

namespace fs = std::filesystem;

// USB attribute file name to content, e.g. {"product", "Varnel DevKit"}.
using UsbAttributes = std::map<std::string, std::string>;

UsbAttributes kitAttributes(const std::string& product, const std::string& serialNumber = "0001")
{
    return {{"manufacturer", "Varnel"}, {"product", product}, {"serial", serialNumber},
            {"idVendor", "0483"}, {"idProduct", "5740"}};
}

class FakeSystem {
public:
    explicit FakeSystem(const std::string& subdir = "root")
    {
        std::string pattern = (fs::temp_directory_path() / "kitsh-discovery-XXXXXX").string();
        base_ = ::mkdtemp(pattern.data());
        root_ = base_ / subdir;
        fs::create_directories(root_);
    }
    ~FakeSystem() { fs::remove_all(base_); }

    std::string root() const { return root_.string(); }
    std::string node(const std::string& name) const { return (root_ / "dev" / name).string(); }

    void addNode(const std::string& name)
    {
        fs::create_directories(root_ / "dev");
        std::ofstream(root_ / "dev" / name).put('\0');
    }

    // A CDC-ACM port: its tty sits under the USB interface, which sits in the
    // USB device directory holding the attribute files.
    void addAcmPort(const std::string& name, const std::string& busId, const UsbAttributes& attributes)
    {
        const fs::path interface = usbDevice(busId, attributes) / (busId + ":1.0");
        addTty(name, interface / "tty" / name, "../../../" + busId + ":1.0");
    }

    // A USB-serial adapter port: one level deeper, its tty sits under a
    // ttyUSB device of the interface.
    void addUsbSerialPort(const std::string& name, const std::string& busId, const UsbAttributes& attributes)
    {
        const fs::path interface = usbDevice(busId, attributes) / (busId + ":1.0");
        fs::create_directories(interface / name);
        addTty(name, interface / name / "tty" / name, "../../../" + name);
    }

    // A platform port; `id` empty: no id file.
    void addPlatformPort(const std::string& name, const std::string& id)
    {
        const fs::path device = root_ / "sys/devices/platform" / name;
        fs::create_directories(device);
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
    fs::path usbDevice(const std::string& busId, const UsbAttributes& attributes)
    {
        const fs::path device = root_ / "sys/devices/pci0000:00/usb1" / busId;
        fs::create_directories(device);
        for (const auto& [file, content] : attributes) {
            std::ofstream(device / file) << content << "\n";
        }
        return device;
    }

    void addTty(const std::string& name, const fs::path& ttyDir, const std::string& deviceLink)
    {
        addNode(name);
        fs::create_directories(ttyDir);
        fs::create_directory_symlink(deviceLink, ttyDir / "device");
        const fs::path classDir = root_ / "sys/class/tty";
        fs::create_directories(classDir);
        fs::create_directory_symlink(fs::relative(ttyDir, classDir), classDir / name);
    }

    fs::path base_;
    fs::path root_;
};

TEST(DevKitDiscoveryTest, NoSerialNodes)
{
    FakeSystem system;
    EXPECT_TRUE(serial::list_ports(system.root()).empty());
    EXPECT_TRUE(DevKit::listDevKits(system.root()).empty());
    system.addNode("tty1");  // a console, no serial pattern
    system.addNode("ttyAMA0");
    EXPECT_TRUE(serial::list_ports(system.root()).empty());
}

TEST(DevKitDiscoveryTest, PortsComeByPatternThenByName)
{
    FakeSystem system;
    system.addAcmPort("ttyACM1", "1-3", kitAttributes("Varnel DevKit", "0002"));
    system.addAcmPort("ttyACM0", "1-2", kitAttributes("Varnel HTOL board"));
    system.addUsbSerialPort("ttyUSB0", "1-1",
                            {{"manufacturer", "FTDI"}, {"product", "FT232R USB UART"}, {"serial", "A50285BI"},
                             {"idVendor", "0403"}, {"idProduct", "6001"}});
    system.addPlatformPort("ttyS0", "");
    for (const char* name : {"rfcomm0", "cu.usbmodem1", "tty.usbmodem1"}) {
        system.addNode(name);
    }

    const std::vector<serial::PortInfo> expected{
        {system.node("ttyACM0"), "Varnel Varnel HTOL board 0001", "USB VID:PID=0483:5740 SNR=0001",
         "Varnel HTOL board"},
        {system.node("ttyACM1"), "Varnel Varnel DevKit 0002", "USB VID:PID=0483:5740 SNR=0002", "Varnel DevKit"},
        {system.node("ttyS0"), "ttyS0", "n/a", ""},
        {system.node("ttyUSB0"), "FTDI FT232R USB UART A50285BI", "USB VID:PID=0403:6001 SNR=A50285BI",
         "FT232R USB UART"},
        {system.node("tty.usbmodem1"), "tty.usbmodem1", "n/a", ""},
        {system.node("cu.usbmodem1"), "cu.usbmodem1", "n/a", ""},
        {system.node("rfcomm0"), "rfcomm0", "n/a", ""},
    };
    EXPECT_EQ(serial::list_ports(system.root()), expected);
    EXPECT_EQ(DevKit::listDevKits(system.root()),
              (std::vector<SerialInfo>{{system.node("ttyACM0"), "Varnel HTOL board"},
                                       {system.node("ttyACM1"), "Varnel DevKit"}}));
}

TEST(DevKitDiscoveryTest, ProductStringNamesAKit)
{
    const std::pair<const char*, bool> products[] = {
        {"Varnel DevKit", true},
        {"Varnel HTOL board", true},
        {"DevKit by Varnel", true},
        {"VarnelHTOL", true},
        {"varnel devkit", false},
        {"Varnel Sensor", false},
        {"DevKit", false},
        {"HTOL", false},
        {"", false},
    };
    for (const auto& [product, isKit] : products) {
        SCOPED_TRACE(product);
        FakeSystem system;
        system.addUsbSerialPort("ttyUSB0", "1-1", kitAttributes(product));
        const std::vector<SerialInfo> kits = DevKit::listDevKits(system.root());
        if (isKit) {
            EXPECT_EQ(kits, (std::vector<SerialInfo>{{system.node("ttyUSB0"), product}}));
        } else {
            EXPECT_TRUE(kits.empty());
        }
    }
}

TEST(DevKitDiscoveryTest, PortsWithoutUsbDescription)
{
    FakeSystem system;
    system.addPlatformPort("ttyS0", "");
    system.addPlatformPort("ttyS1", "PNP0501");
    system.addBrokenPort("ttyUSB3");
    system.addBrokenPort("ttyACM4");
    system.addNode("ttyACM5");  // no sysfs entry at all
    const std::vector<serial::PortInfo> expected{
        {system.node("ttyACM4"), "ttyACM4", "n/a", ""},
        {system.node("ttyACM5"), "ttyACM5", "n/a", ""},
        {system.node("ttyS0"), "ttyS0", "n/a", ""},
        {system.node("ttyS1"), "ttyS1", "PNP0501", ""},
        {system.node("ttyUSB3"), "ttyUSB3", "n/a", ""},
    };
    EXPECT_EQ(serial::list_ports(system.root()), expected);
    EXPECT_TRUE(DevKit::listDevKits(system.root()).empty());
}

TEST(DevKitDiscoveryTest, UsbDevicesWithMissingAttributes)
{
    FakeSystem system;
    UsbAttributes noSerial = kitAttributes("Varnel DevKit");
    noSerial.erase("serial");
    system.addAcmPort("ttyACM0", "1-2", noSerial);
    system.addUsbSerialPort("ttyUSB0", "1-1", {{"idVendor", "0403"}, {"idProduct", "6001"}});
    system.addAcmPort("ttyACM1", "1-3", {});
    const std::vector<serial::PortInfo> expected{
        {system.node("ttyACM0"), "Varnel Varnel DevKit ", "USB VID:PID=0483:5740 ", "Varnel DevKit"},
        {system.node("ttyACM1"), "ttyACM1", "USB VID:PID=: ", ""},
        {system.node("ttyUSB0"), "ttyUSB0", "USB VID:PID=0403:6001 ", ""},
    };
    EXPECT_EQ(serial::list_ports(system.root()), expected);
    EXPECT_EQ(DevKit::listDevKits(system.root()),
              (std::vector<SerialInfo>{{system.node("ttyACM0"), "Varnel DevKit"}}));
}

// Only the device pattern expands, whatever characters the root holds.
TEST(DevKitDiscoveryTest, RootWithPatternCharacters)
{
    FakeSystem system("r[0]*?");
    system.addAcmPort("ttyACM0", "1-2", kitAttributes("Varnel DevKit"));
    EXPECT_EQ(DevKit::listDevKits(system.root()),
              (std::vector<SerialInfo>{{system.node("ttyACM0"), "Varnel DevKit"}}));
}

}  // namespace
