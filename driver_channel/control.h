#pragma once
// Sending the control requests to the virtual-drive driver.
#include <cstdint>

#include "driver_channel/protocol.h"
#include "platform/device.h"
#include "platform/types.h"

// Zero-fills the header, sets its four fields and sends the buffer as input and output, with
// what the request refers to (the mount request's tables and files).
bool SendControl(platform::Handle device, std::uint8_t* request, std::uint32_t size,
                 ControlCode code, std::uint32_t parameter,
                 const platform::RequestReferences& references = {});

bool Identify(platform::Handle device);
bool SetDriveCount(platform::Handle adapter, std::uint8_t count, std::uint8_t flag);
std::uint32_t QueryDriveCount(platform::Handle adapter);
std::uint8_t QueryDriveState(platform::Handle adapter, std::uint32_t drive);
bool QueryLayout(platform::Handle adapter);
// request128 is the whole mount request; its descriptor part is left as the caller built it.
bool Mount(platform::Handle adapter, std::uint8_t* request128, std::uint32_t drive,
           const platform::RequestReferences& references = {});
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
