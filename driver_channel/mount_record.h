#pragma once
// The mount record: which image file is mounted in which drive, kept per user under
// HKCU\SOFTWARE\Corvanth\Stat as one REG_SZ value per occupied drive, named by the drive number.
#include <cstdint>
#include <string>

inline constexpr const wchar_t* kMountRecordKey = L"SOFTWARE\\Corvanth\\Stat";

// Sets the value of the drive to the path. Drives 7 and above are not recorded. Failures are
// ignored: a record is a convenience for the drive list, never a reason to fail.
void RecordMount(std::uint32_t drive, const std::wstring& path);
// Removes the value of the drive.
void RemoveMountRecord(std::uint32_t drive);
// Removes the values "0" to "6".
void ClearMountRecords();
// The recorded path of the drive; false when there is none.
bool ReadMountRecord(std::uint32_t drive, std::wstring* path);
