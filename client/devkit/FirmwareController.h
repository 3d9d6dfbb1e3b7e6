#pragma once

#include <memory>
#include <optional>
#include <string>

#include "client/devkit/DfuTool.h"
#include "client/devkit/FirmwareInfo.h"
#include "client/link/DkStack.h"

// Firmware information of a kit, its bootloader switch and the flash of a
// firmware image through the external flashing tool.
class FirmwareController {
public:
    explicit FirmwareController(DkStack& stack);

    // Reboots the kit into its bootloader; the link loss that follows is no
    // error. Tell the connection handler to expect it first.
    void switchToBootloaderMode();
    // Asks the kit on every call. Throws RequestError.
    std::shared_ptr<FirmwareInfo> getFirmwareInfo();

    // Flashes a kit that already waits in its bootloader; needs no connected
    // kit. On failure the tool driver's collected text goes to the listener's
    // setFailureWithMessage and the result is false. Throws std::runtime_error
    // when the microcontroller's identity is missing or not supported.
    static bool flashFirmware(const std::string& imagePath, DfuToolProgressListener& listener,
                              const DfuToolSettings& settings = {});
    // Checks what a flash needs besides the kit in its bootloader (the image
    // and the flashing tool), before the kit is sent there: the reason a flash
    // cannot start, or nothing.
    static std::optional<std::string> checkFlashPrerequisites(const std::string& imagePath,
                                                              const DfuToolSettings& settings = {});
    // Reads "<board>$<version>.hex" out of a file name; never fails.
    static FirmwareFileInfo parseFirmwareVersionFromFilename(const std::string& fileName);

private:
    DkStack& stack;
};
