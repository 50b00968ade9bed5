#include "driver_channel/drive_letters.h"

#include "driver_channel/adapter.h"
#include "driver_channel/control.h"
#include "platform/device.h"
#include "platform/files.h"

platform::Handle MapDriveLetter(wchar_t letter, std::uint32_t* driveNumber) {
  if (letter < L'A' || letter > L'Z') return platform::kInvalidHandle;
  const wchar_t root[] = {letter, L':', 0};
  if (platform::GetDriveType(root) != platform::DRIVE_CDROM) return platform::kInvalidHandle;
  const wchar_t devicePath[] = {L'\\', L'\\', L'.', L'\\', letter, L':', 0};
  const platform::Handle drive = OpenDevice(devicePath);
  if (!platform::IsValidHandle(drive)) return platform::kInvalidHandle;
  // SCSI_ADDRESS: ULONG Length, then the bytes PortNumber, PathId, TargetId and Lun.
  std::uint8_t address[platform::kScsiAddressSize] = {};
  if (!platform::DeviceIoControlOut(drive, platform::IOCTL_SCSI_GET_ADDRESS, address,
                                    sizeof address) ||
      !Identify(drive)) {
    platform::CloseHandle(drive);
    return platform::kInvalidHandle;
  }
  *driveNumber = address[platform::kScsiAddressTargetId];
  return drive;
}

int ListDriveLetters(std::uint8_t* table) {
  const std::uint32_t mask = platform::GetLogicalDrives();
  int count = 0;
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    if (!(mask & (1u << (letter - L'A')))) continue;
    std::uint32_t drive = 0;
    const platform::Handle h = MapDriveLetter(letter, &drive);
    if (!platform::IsValidHandle(h)) continue;
    if (drive < kDriveLetterTableSize) table[drive] = static_cast<std::uint8_t>(letter);
    platform::CloseHandle(h);
    ++count;
  }
  return count;
}
