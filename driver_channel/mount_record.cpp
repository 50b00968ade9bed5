#include "driver_channel/mount_record.h"

#include <string>

#include "driver_channel/control.h"
#include "platform/registry.h"

namespace {
constexpr std::size_t kRecordChars = 260;  // what the drive list reads back
std::wstring ValueName(std::uint32_t drive) { return std::to_wstring(drive); }
}  // namespace

void RecordMount(std::uint32_t drive, const std::wstring& path) {
  // Unmount-all clears "0" to "6" only, so a value beyond them would never go away.
  if (drive >= kMaxDrives) return;
  (void)platform::RegistryWriteString(platform::RegistryRoot::CurrentUser, kMountRecordKey,
                                      ValueName(drive), path);
}

void RemoveMountRecord(std::uint32_t drive) {
  (void)platform::RegistryDeleteValue(platform::RegistryRoot::CurrentUser, kMountRecordKey,
                                      ValueName(drive));
}

void ClearMountRecords() {
  for (std::uint32_t drive = 0; drive < kMaxDrives; ++drive) RemoveMountRecord(drive);
}

bool ReadMountRecord(std::uint32_t drive, std::wstring* path) {
  std::wstring value;
  if (!platform::RegistryReadString(platform::RegistryRoot::CurrentUser, kMountRecordKey,
                                    ValueName(drive), &value))
    return false;
  if (value.size() >= kRecordChars) value.resize(kRecordChars - 1);
  *path = std::move(value);
  return true;
}
