#include "vdrive/in_process.h"

// The platform layer that serves devices in this process: the posix layer, or the Windows
// program's stand-in build.
#ifdef _WIN32
#include "platform/win32/device_stand_in.h"
namespace served = platform::win32;
#else
#include "platform/posix/device_table.h"
namespace served = platform::posix;
#endif

namespace {
std::wstring LinkName(unsigned port) { return L"Scsi" + std::to_wstring(port) + L":"; }
}  // namespace

InProcessAdapter::InProcessAdapter(VirtualAdapter& adapter, unsigned port)
    : path_(L"\\\\.\\" + LinkName(port)), port_(port) {
  served::AttachDevice(path_,
                       [&adapter](std::uint32_t code, std::uint8_t* buffer, std::uint32_t size) {
                         SameProcessCaller caller;
                         return adapter.HandleAdapterRequest(code, buffer, size, caller);
                       });
  // Listed like the driver's own adapter, so that adapter discovery finds it.
  served::DefineDosDevice(LinkName(port), L"\\Device\\Scsi\\corvanth");
}

InProcessAdapter::~InProcessAdapter() {
  served::RemoveDosDevice(LinkName(port_));
  served::DetachDevice(path_);
}
