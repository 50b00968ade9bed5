#include "vdrive/in_process.h"

#include "platform/posix/device_table.h"

InProcessAdapter::InProcessAdapter(VirtualAdapter& adapter, unsigned port)
    : path_(L"\\\\.\\Scsi" + std::to_wstring(port) + L":") {
  platform::posix::AttachDevice(
      path_, [&adapter](std::uint32_t code, std::uint8_t* buffer, std::uint32_t size) {
        SameProcessCaller caller;
        return adapter.HandleAdapterRequest(code, buffer, size, caller);
      });
}

InProcessAdapter::~InProcessAdapter() { platform::posix::DetachDevice(path_); }
