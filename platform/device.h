#pragma once
// Devices: open a device path ("\\.\Scsi0:") and send it control requests; the DOS-device
// namespace that names them; the drive letters of the system.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform {

inline constexpr std::uint32_t kShareRead = 1;   // FILE_SHARE_READ
inline constexpr std::uint32_t kShareWrite = 2;  // FILE_SHARE_WRITE

inline constexpr std::uint32_t IOCTL_SCSI_GET_ADDRESS = 0x41018;
// SCSI_ADDRESS: a 32-bit Length, then PortNumber, PathId, TargetId and Lun, one byte each.
inline constexpr std::uint32_t kScsiAddressSize = 8;
inline constexpr std::uint32_t kScsiAddressTargetId = 6;
inline constexpr std::uint32_t DRIVE_CDROM = 5;

// CreateFileW(path, GENERIC_READ, shareMode, no security, OPEN_EXISTING, 0, null).
Handle OpenDevice(const std::wstring& path, std::uint32_t shareMode);

// DeviceIoControl with one buffer as input and output of the same length; the returned byte
// count is not used. The result is the success of the call.
bool DeviceIoControl(Handle device, std::uint32_t ioControlCode, void* buffer, std::uint32_t size);

// What a request refers to by address besides its own buffer: blocks of the caller's memory and
// the caller's open file handles. A kernel driver reads them in the caller's process; a driver
// served by another process (the Linux drive service) must be handed copies of the blocks and
// duplicates of the handles along with the request.
struct CallerBlock {
  const void* address = nullptr;
  std::size_t size = 0;
};
struct RequestReferences {
  std::vector<CallerBlock> blocks;
  std::vector<Handle> handles;
};

// DeviceIoControl as above, with what the request refers to travelling along where the device
// needs it (on Windows they stay where they are).
bool DeviceIoControl(Handle device, std::uint32_t ioControlCode, void* buffer, std::uint32_t size,
                     const RequestReferences& references);

// DeviceIoControl with no input and an output buffer of size bytes.
bool DeviceIoControlOut(Handle device, std::uint32_t ioControlCode, void* out, std::uint32_t size);

// QueryDosDeviceW. With a null name: every DOS device name, each terminated, the list ended by
// one more zero. With a name: its targets. The result is the number of characters stored,
// terminators included; 0 on failure (ERROR_INSUFFICIENT_BUFFER when the buffer is too small).
std::uint32_t QueryDosDevice(const wchar_t* name, wchar_t* buffer, std::uint32_t size);

// GetLogicalDrives: bit 0 for A: ... bit 25 for Z:.
std::uint32_t GetLogicalDrives();

// GetDriveTypeW of a root such as "E:".
std::uint32_t GetDriveType(const std::wstring& root);

}  // namespace platform
