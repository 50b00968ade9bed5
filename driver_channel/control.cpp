#include "driver_channel/control.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/registry.h"

bool SendControl(platform::Handle device, std::uint8_t* request, std::uint32_t size,
                 ControlCode code, std::uint32_t parameter,
                 const platform::RequestReferences& references) {
  std::memset(request, 0, kControlHeaderSize);
  EncodeControlHeader(
      {kControlMagic, static_cast<std::uint32_t>(code), size - kControlHeaderSize, parameter},
      request);
  if (platform::DeviceIoControl(device, kControlIoCode, request, size, references)) return true;
  (void)platform::GetLastError();
  return false;
}

namespace {

// Sends a request that carries no payload bytes of its own and returns the whole reply.
template <std::uint32_t Size>
bool SendZeroed(platform::Handle device, std::uint8_t (&request)[Size], ControlCode code,
                std::uint32_t parameter) {
  std::memset(request, 0, Size);
  return SendControl(device, request, Size, code, parameter);
}

std::uint32_t ReplyParameter(const std::uint8_t* request) { return bytes::GetLe32(request + 12); }

}  // namespace

bool Identify(platform::Handle device) {
  std::uint8_t request[kBareRequestSize];
  return SendZeroed(device, request, ControlCode::Identify, 0);
}

bool SetDriveCount(platform::Handle adapter, std::uint8_t count, std::uint8_t flag) {
  std::uint8_t request[kShortRequestSize] = {};
  request[16] = count;
  request[17] = flag;
  return SendControl(adapter, request, sizeof request, ControlCode::SetDriveCount, 0);
}

std::uint32_t QueryDriveCount(platform::Handle adapter) {
  std::uint8_t request[kBareRequestSize];
  if (!SendZeroed(adapter, request, ControlCode::QueryDriveCount, 0)) return 0;
  return ReplyParameter(request);
}

std::uint8_t QueryDriveState(platform::Handle adapter, std::uint32_t drive) {
  std::uint8_t request[kLongRequestSize];
  if (!SendZeroed(adapter, request, ControlCode::QueryDriveState, drive)) return 0;
  return request[16 + 2];
}

bool QueryLayout(platform::Handle adapter) {
  std::uint8_t request[kLongRequestSize];
  if (!SendZeroed(adapter, request, ControlCode::QueryLayout, 0)) return false;
  return bytes::GetLe32(request + 16) == kMountRequestSize &&
         bytes::GetLe32(request + 20) == kExtentEntrySize;
}

bool Mount(platform::Handle adapter, std::uint8_t* request128, std::uint32_t drive,
           const platform::RequestReferences& references) {
  return SendControl(adapter, request128, kMountRequestSize, ControlCode::Mount, drive, references);
}

bool Unmount(platform::Handle adapter, std::uint32_t drive) {
  std::uint8_t request[kBareRequestSize];
  return SendZeroed(adapter, request, ControlCode::Unmount, drive);
}

void UnmountAll(platform::Handle adapter) {
  std::uint8_t request[kBareRequestSize];
  SendZeroed(adapter, request, ControlCode::UnmountAll, 0);
}

bool QueryDefaultDrive(platform::Handle adapter, std::uint32_t* drive) {
  std::uint8_t request[kBareRequestSize];
  if (!SendZeroed(adapter, request, ControlCode::QueryDefaultDrive, 0)) return false;
  const std::uint32_t answer = ReplyParameter(request);
  if (answer >= kMaxDrives) return false;
  *drive = answer;
  return true;
}

bool QueryVersion(platform::Handle adapter, std::uint8_t* reply20) {
  std::memset(reply20, 0, kShortRequestSize);
  return SendControl(adapter, reply20, kShortRequestSize, ControlCode::QueryVersion, 0);
}

void ApplySettings(platform::Handle adapter) {
  std::uint8_t request[kBareRequestSize];
  SendZeroed(adapter, request, ControlCode::ApplySettings, 0);
}

void SetHideDrives(platform::Handle adapter, std::uint32_t value) {
  std::uint8_t request[kBareRequestSize];
  SendZeroed(adapter, request, ControlCode::SetHideDrives, value);
}

DriverVersion ReadDriverVersion(platform::Handle adapter) {
  std::uint8_t reply[kShortRequestSize];
  DriverVersion version;
  version.requestSucceeded = QueryVersion(adapter, reply);
  // Read whether or not the request succeeded: a failure leaves the zeroes of the reply.
  version.major = reply[16 + 2];
  version.minor = reply[16 + 3];
  return version;
}

std::uint32_t ReadHideDrivesSetting() {
  std::uint8_t raw[4] = {};
  std::uint32_t size = sizeof raw;
  if (!platform::RegistryReadValue(platform::RegistryRoot::LocalMachine,
                                   L"SYSTEM\\CurrentControlSet\\services\\corvanth", L"HideDrives",
                                   raw, &size))
    return 0;
  return bytes::GetLe32(raw);
}
