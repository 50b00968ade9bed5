#pragma once
// The virtual-drive adapter as a device: creating its root device node and giving it the
// driver, removing every such node, and restarting them so that a new driver binary loads.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/setup_api.h"

// The hardware id of the adapter device, also the model id of the package's INF.
inline constexpr wchar_t kHardwareId[] = L"root\\corvanth";

// The SCSI adapter setup class.
inline constexpr platform::ClassGuid kScsiAdapterClass = {
    0x4D36E97B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

namespace setup {
inline constexpr std::uint32_t DIGCF_PRESENT = 0x2;
inline constexpr std::uint32_t DIGCF_ALLCLASSES = 0x4;
inline constexpr std::uint32_t DICD_GENERATE_ID = 0x1;
inline constexpr std::uint32_t DIF_REMOVE = 0x5;
inline constexpr std::uint32_t DIF_PROPERTYCHANGE = 0x12;
inline constexpr std::uint32_t DIF_REGISTERDEVICE = 0x19;
inline constexpr std::uint32_t DI_REMOVEDEVICE_GLOBAL = 0x1;
inline constexpr std::uint32_t DICS_ENABLE = 0x1;
inline constexpr std::uint32_t DICS_PROPCHANGE = 0x3;
inline constexpr std::uint32_t DICS_FLAG_GLOBAL = 0x1;
inline constexpr std::uint32_t DICS_FLAG_CONFIGSPECIFIC = 0x2;
inline constexpr std::uint32_t DI_NEEDRESTART = 0x80;
inline constexpr std::uint32_t DI_NEEDREBOOT = 0x100;
inline constexpr std::uint32_t INSTALLFLAG_FORCE = 0x1;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
}  // namespace setup

// What a restart walk did: { devices processed, requested state change, restart needed }.
struct RestartRecord {
  std::uint32_t devicesProcessed = 0;
  std::uint32_t stateChange = 0;
  std::uint32_t restartNeeded = 0;
};

// The id as SetupAPI takes a hardware-id list: UTF-16, its terminator and one more zero.
std::vector<char16_t> HardwareIdMultiString(const std::wstring& hardwareId);

// The hardware-id list of a device as install and removal read it (8192 bytes first, larger
// while the system asks for more of a multi-string); false when it cannot be read.
bool ReadHardwareIds(platform::SetupApi& api, platform::DeviceList list, std::uint32_t index,
                     std::vector<std::wstring>* ids);

// Installs the adapter from the INF: the one existing node (present or not) gets the driver;
// with none, or after removing the present ones when there are several, a new root node is
// made first. The result of the driver update, 0 on any earlier failure.
int InstallDevice(platform::SetupApi& api, const std::wstring& infPath,
                  const std::wstring& hardwareId, int* restartNeeded, std::intptr_t owner);

// Removes every present device with a hardware-id entry that begins with the id (letter case
// ignored).
void RemoveDevices(platform::SetupApi& api, const std::wstring& hardwareId, int* restartNeeded);

// Applies record->stateChange to every device (of the enumeration flags) with a hardware-id
// entry equal to the id (letter case ignored), counting them in the record. 0, or 2 when the
// device list cannot be built.
std::uint32_t RestartDevices(platform::SetupApi& api, std::uint32_t flags,
                             const std::wstring& hardwareId, RestartRecord* record);
