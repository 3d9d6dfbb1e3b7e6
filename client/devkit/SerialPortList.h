#pragma once

// The program's own serial-port lister. It takes the place of the serial
// library's port enumeration, whose records lack the USB product string that
// kit discovery rests on. Its names live in an inline namespace so they never
// collide with the library's own serial::PortInfo and serial::list_ports;
// do not include <serial.h> alongside this header.

#include <string>
#include <vector>

namespace serial {
inline namespace kitsh {

// One serial device node.
struct PortInfo {
    std::string port;         // device path, as the pattern expansion gave it
    std::string description;  // USB: "<manufacturer> <product> <serial>"; else the device name
    std::string hardware_id;  // USB: "USB VID:PID=<vid>:<pid> SNR=<serial>"; else the sysfs id; "n/a" without one
    std::string product;      // USB product string; empty when unknown

    bool operator==(const PortInfo&) const = default;
};

// Every serial device node under `root`/dev, grouped by kind in the order
// ttyACM, ttyS, ttyUSB, tty., cu., rfcomm, each group sorted by name, and
// described from `root`/sys. Never fails: a missing file reads as empty.
std::vector<PortInfo> list_ports(const std::string& root = "/");

}  // namespace kitsh
}  // namespace serial
