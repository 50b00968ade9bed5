#include "app/drive_list.h"

#include "driver_channel/adapter.h"
#include "driver_channel/control.h"
#include "driver_channel/drive_letters.h"
#include "driver_channel/mount_record.h"
#include "platform/files.h"

DriverState ReadDriverState() {
  DriverState state;
  const platform::Handle adapter = OpenAdapter();
  if (!platform::IsValidHandle(adapter)) return state;
  const DriverVersion version = ReadDriverVersion(adapter);
  state.installed = version.requestSucceeded;
  state.major = version.major;
  state.minor = version.minor;
  state.compatible = version.IsCompatible();
  if (state.compatible) state.driveCount = QueryDriveCount(adapter);
  platform::CloseHandle(adapter);
  return state;
}

std::vector<DriveRow> ReadDriveList(const DriverState& state) {
  std::vector<DriveRow> rows;
  std::uint8_t letters[kDriveLetterTableSize] = {};
  ListDriveLetters(letters);
  const platform::Handle adapter = OpenAdapter();
  if (!platform::IsValidHandle(adapter)) return rows;
  for (std::uint32_t i = 0; i < state.driveCount && i < kMaxDrives; ++i) {
    DriveRow row;
    row.index = i;
    row.letter = letters[i];
    row.label = row.letter ? std::wstring{row.letter, L':'}
                           : std::wstring(1, static_cast<wchar_t>(L'1' + i));
    if (QueryDriveState(adapter, i) == 1) ReadMountRecord(i, &row.imagePath);
    rows.push_back(std::move(row));
  }
  platform::CloseHandle(adapter);
  return rows;
}
