#include "inspect/in_process_drive.h"

#include <cstdio>

#include "dispatch/dispatch.h"
#include "driver_channel/control.h"
#include "mounting/descriptor.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

inline constexpr unsigned kPort = 9;

}  // namespace

InProcessDrive::InProcessDrive() : served_(adapter_, kPort) {}

bool InProcessDrive::Mount(const std::string& image) {
  const std::wstring given = platform::FromUtf8(image);
  std::vector<wchar_t> path(given.begin(), given.end());
  path.push_back(L'\0');
  MountDescriptor descriptor;
  if (DescribeImage(&descriptor, path.data()) != ReadResult::kDone) return false;
  std::uint8_t request[kMountRequestSize] = {};
  EncodeDescriptor(descriptor, request + 16);
  const platform::Handle device = platform::OpenDevice(served_.DevicePath(), platform::kShareRead);
  const bool mounted = ::Mount(device, request, 0);
  platform::CloseHandle(device);
  ReleaseDescriptor(&descriptor);
  medium_ = adapter_.MediumIn(0);
  drive_ = ScsiDrive(medium_);
  return mounted && medium_ != nullptr;
}

ScsiReply InProcessDrive::Run(const std::vector<std::uint8_t>& cdb, std::uint8_t* data,
                              std::uint32_t size) {
  return drive_.Execute(medium_, cdb.data(), cdb.size(), data, size);
}

int ReportStatus(const ScsiReply& reply) {
  if (reply.status == kStatusGood) {
    std::fprintf(stderr, "status GOOD, %u bytes, residue %u\n", reply.dataLength, reply.residue);
    return 0;
  }
  const SenseCode sense = reply.Sense();
  std::fprintf(stderr, "status CHECK CONDITION, sense %02X/%02X/%02X, %u bytes\n", sense.key,
               sense.asc, sense.ascq, reply.dataLength);
  return 2;
}
