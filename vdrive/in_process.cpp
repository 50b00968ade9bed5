#include "vdrive/in_process.h"

#include "platform/posix/device_table.h"

namespace {
std::wstring LinkName(unsigned port) { return L"Scsi" + std::to_wstring(port) + L":"; }
}  // namespace

InProcessAdapter::InProcessAdapter(VirtualAdapter& adapter, unsigned port)
    : path_(L"\\\\.\\" + LinkName(port)), port_(port) {
  platform::posix::AttachDevice(
      path_, [&adapter](std::uint32_t code, std::uint8_t* buffer, std::uint32_t size) {
        SameProcessCaller caller;
        return adapter.HandleAdapterRequest(code, buffer, size, caller);
      });
  // Listed like the driver's own adapter, so that adapter discovery finds it.
  platform::posix::DefineDosDevice(LinkName(port), L"\\Device\\Scsi\\corvanth");
}

InProcessAdapter::~InProcessAdapter() {
  platform::posix::RemoveDosDevice(LinkName(port_));
  platform::posix::DetachDevice(path_);
}
