#pragma once
// The control protocol between the program and the virtual-drive driver: a 16-byte header and
// a payload in one buffer that the driver answers in place. Both sides use this header.
#include <cstdint>

#include "mounting/descriptor.h"  // kMountRequestSize
#include "mounting/tables.h"      // kExtentEntrySize
#include "platform/bytes.h"

inline constexpr std::uint32_t kControlIoCode = 0x43334;  // FILE_DEVICE_CONTROLLER, 0xCCD
inline constexpr std::uint32_t kControlMagic = 0xABCD9527;
inline constexpr std::uint32_t kControlHeaderSize = 16;

enum class ControlCode : std::uint32_t {
  Identify = 0,
  SetDriveCount = 1,
  QueryDriveCount = 2,
  QueryDriveState = 3,
  QueryLayout = 4,
  Mount = 5,
  Unmount = 6,
  UnmountAll = 8,
  QueryDefaultDrive = 9,
  QueryVersion = 10,
  ApplySettings = 12,
  SetHideDrives = 13,
};

// Sizes of the requests: header only, 4- and 8-byte payloads, and the mount request.
inline constexpr std::uint32_t kBareRequestSize = 16;
inline constexpr std::uint32_t kShortRequestSize = 20;
inline constexpr std::uint32_t kLongRequestSize = 24;

inline constexpr std::uint32_t kMaxDrives = 7;  // drives 0 to 6
inline constexpr std::uint8_t kRequiredDriverMajor = 1;
inline constexpr std::uint8_t kRequiredDriverMinor = 6;

struct ControlHeader {
  std::uint32_t magic = 0;
  std::uint32_t code = 0;
  std::uint32_t payloadLength = 0;
  std::uint32_t parameter = 0;
};

inline void EncodeControlHeader(const ControlHeader& h, std::uint8_t* out16) {
  bytes::PutLe32(out16, h.magic);
  bytes::PutLe32(out16 + 4, h.code);
  bytes::PutLe32(out16 + 8, h.payloadLength);
  bytes::PutLe32(out16 + 12, h.parameter);
}

inline ControlHeader DecodeControlHeader(const std::uint8_t* in16) {
  return {bytes::GetLe32(in16), bytes::GetLe32(in16 + 4), bytes::GetLe32(in16 + 8),
          bytes::GetLe32(in16 + 12)};
}
