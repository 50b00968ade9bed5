#pragma once
// The control requests between the program and the virtual-drive driver: a 16-byte header and
// a payload in one buffer that the driver answers in place.
#include <cstdint>

#include "platform/types.h"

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
inline constexpr std::uint32_t kMountRequestBytes = 128;

inline constexpr std::uint32_t kMaxDrives = 7;  // drives 0 to 6
inline constexpr std::uint32_t kExtentEntryBytes = 24;
inline constexpr std::uint8_t kRequiredDriverMajor = 1;
inline constexpr std::uint8_t kRequiredDriverMinor = 6;

struct ControlHeader {
  std::uint32_t magic = 0;
  std::uint32_t code = 0;
  std::uint32_t payloadLength = 0;
  std::uint32_t parameter = 0;
};

void EncodeControlHeader(const ControlHeader& header, std::uint8_t* out16);
ControlHeader DecodeControlHeader(const std::uint8_t* in16);

// Zero-fills the header, sets its four fields and sends the buffer as input and output.
bool SendControl(platform::Handle device, std::uint8_t* request, std::uint32_t size,
                 ControlCode code, std::uint32_t parameter);

bool Identify(platform::Handle device);
bool SetDriveCount(platform::Handle adapter, std::uint8_t count, std::uint8_t flag);
std::uint32_t QueryDriveCount(platform::Handle adapter);
std::uint8_t QueryDriveState(platform::Handle adapter, std::uint32_t drive);
bool QueryLayout(platform::Handle adapter);
// request128 is the whole mount request; its descriptor part is left as the caller built it.
bool Mount(platform::Handle adapter, std::uint8_t* request128, std::uint32_t drive);
bool Unmount(platform::Handle adapter, std::uint32_t drive);
void UnmountAll(platform::Handle adapter);
bool QueryDefaultDrive(platform::Handle adapter, std::uint32_t* drive);
// reply20 is zero-filled first, so after a failure both version bytes read 0.
bool QueryVersion(platform::Handle adapter, std::uint8_t* reply20);
void ApplySettings(platform::Handle adapter);
void SetHideDrives(platform::Handle adapter, std::uint32_t value);

struct DriverVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  bool requestSucceeded = false;

  bool IsCompatible() const {
    return major == kRequiredDriverMajor && minor == kRequiredDriverMinor;
  }
};

// The driver's interface version; a failed request reads as 0.0. Start-up, the status query
// and the installer all judge the driver by this.
DriverVersion ReadDriverVersion(platform::Handle adapter);

// "HideDrives" from the driver's service key; a missing key or value reads as 0.
std::uint32_t ReadHideDrivesSetting();
