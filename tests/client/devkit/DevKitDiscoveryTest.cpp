// Kit discovery over a fake system root: device nodes under dev/ and a sysfs
// tree under sys/ laid out with real directories and links as Linux has them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/devkit/DevKit.h"
#include "client/devkit/SerialPortList.h"
#include "tests/support/FakeSysfs.h"

namespace {

using test::FakeSysfs;
using test::kitAttributes;
using test::UsbAttributes;

// list_ports and listDevKits both take the root, so only the fake tree is read. An empty tree
// yields no ports and no kits.
TEST(DevKitDiscoveryTest, NoSerialNodes)
{
    FakeSysfs system;
    EXPECT_TRUE(serial::list_ports(system.root()).empty());
    EXPECT_TRUE(DevKit::listDevKits(system.root()).empty());
    system.addNode("tty1");  // a console, no serial pattern
    // Neither tty1 nor ttyAMA0 matches a serial pattern, so adding them keeps the list empty.
    system.addNode("ttyAMA0");
    EXPECT_TRUE(serial::list_ports(system.root()).empty());
}

TEST(DevKitDiscoveryTest, PortsComeByPatternThenByName)
{
    FakeSysfs system;
    system.addAcmPort("ttyACM1", "1-3", kitAttributes("Varnel DevKit", "0002"));
    system.addAcmPort("ttyACM0", "1-2", kitAttributes("Varnel HTOL board"));
    system.addUsbSerialPort("ttyUSB0", "1-1",
                            {{"manufacturer", "FTDI"}, {"product", "FT232R USB UART"}, {"serial", "A50285BI"},
                             {"idVendor", "0403"}, {"idProduct", "6001"}});
    system.addPlatformPort("ttyS0", "");
    for (const char* name : {"rfcomm0", "cu.usbmodem1", "tty.usbmodem1"}) {
        system.addNode(name);
    }

    // The first four nodes come sorted by name, with ttyACM0 before ttyACM1 although it was added
    // later. The tty.usbmodem, cu.usbmodem and rfcomm nodes follow in that fixed, non-alphabetical
    // order. A USB description joins manufacturer, product and serial with spaces; a node without
    // USB data keeps its name and "n/a".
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
    // Only the two ports whose product names a kit are returned, in list order, each with its
    // product string.
    EXPECT_EQ(DevKit::listDevKits(system.root()),
              (std::vector<SerialInfo>{{system.node("ttyACM0"), "Varnel HTOL board"},
                                       {system.node("ttyACM1"), "Varnel DevKit"}}));
}

TEST(DevKitDiscoveryTest, ProductStringNamesAKit)
{
    // Per these rows, a kit product is case-sensitive and must hold "Varnel" together with
    // "DevKit" or "HTOL", in either order and with or without a space.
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
        // A new tree per row keeps earlier rows' ports out of the result.
        FakeSysfs system;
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
    FakeSysfs system;
    system.addPlatformPort("ttyS0", "");
    system.addPlatformPort("ttyS1", "PNP0501");
    system.addBrokenPort("ttyUSB3");
    system.addBrokenPort("ttyACM4");
    system.addNode("ttyACM5");  // no sysfs entry at all
    // ttyS1's PNP0501 becomes its hwid, while ttyS0's empty id gives "n/a". Broken entries and a
    // node with no sysfs entry are still listed under their own names.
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
    FakeSysfs system;
    UsbAttributes noSerial = kitAttributes("Varnel DevKit");
    noSerial.erase("serial");
    system.addAcmPort("ttyACM0", "1-2", noSerial);
    system.addUsbSerialPort("ttyUSB0", "1-1", {{"idVendor", "0403"}, {"idProduct", "6001"}});
    system.addAcmPort("ttyACM1", "1-3", {});
    // Missing fields leave empty text. Without a serial, the description and hwid end in a space.
    // Without vendor and product, the hwid reads "USB VID:PID=: ". Without manufacturer and
    // product, the description falls back to the node name.
    const std::vector<serial::PortInfo> expected{
        {system.node("ttyACM0"), "Varnel Varnel DevKit ", "USB VID:PID=0483:5740 ", "Varnel DevKit"},
        {system.node("ttyACM1"), "ttyACM1", "USB VID:PID=: ", ""},
        {system.node("ttyUSB0"), "ttyUSB0", "USB VID:PID=0403:6001 ", ""},
    };
    EXPECT_EQ(serial::list_ports(system.root()), expected);
    // A missing serial does not stop ttyACM0 from being found as a kit.
    EXPECT_EQ(DevKit::listDevKits(system.root()),
              (std::vector<SerialInfo>{{system.node("ttyACM0"), "Varnel DevKit"}}));
}

// Only the device pattern expands, whatever characters the root holds.
TEST(DevKitDiscoveryTest, RootWithPatternCharacters)
{
    // If the root were globbed, r[0]*? would match only names starting with r0, never this literal
    // directory, and the kit would be missed.
    FakeSysfs system("r[0]*?");
    system.addAcmPort("ttyACM0", "1-2", kitAttributes("Varnel DevKit"));
    EXPECT_EQ(DevKit::listDevKits(system.root()),
              (std::vector<SerialInfo>{{system.node("ttyACM0"), "Varnel DevKit"}}));
}

}  // namespace
