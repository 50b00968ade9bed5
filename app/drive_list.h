#pragma once
// The drive list as the main window shows it: one row per virtual drive, its label (the drive
// letter and ":", or the drive number counted from 1) and the image path of a mounted drive.
#include <cstdint>
#include <string>
#include <vector>

struct DriverState {
  bool installed = false;   // the adapter answered QueryVersion
  bool compatible = false;  // ... with version 1.6
  std::uint8_t major = 0, minor = 0;
  std::uint32_t driveCount = 0;  // read only from a compatible driver
};

struct DriveRow {
  std::uint32_t index = 0;
  wchar_t letter = 0;  // 0 when the drive has no letter
  std::wstring label;
  std::wstring imagePath;  // empty unless the drive holds an image
};

DriverState ReadDriverState();
// Empty when the adapter cannot be opened.
std::vector<DriveRow> ReadDriveList(const DriverState& state);
