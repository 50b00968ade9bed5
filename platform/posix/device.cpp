#include "platform/device.h"

#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/posix/device_table.h"

namespace platform {

namespace {

// Device handles live above every file descriptor number.
constexpr Handle kDeviceHandleBase = 0x4456000000000000ULL;

struct DeviceTable {
  std::mutex lock;
  std::map<std::wstring, std::shared_ptr<posix::DeviceHandler>> byPath;
  std::map<Handle, std::shared_ptr<posix::DeviceHandler>> open;
  Handle nextHandle = kDeviceHandleBase + 1;
};

DeviceTable& Table() {
  static DeviceTable table;
  return table;
}

std::wstring Folded(const std::wstring& path) {
  std::wstring out = path;
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

}  // namespace

namespace posix {

void AttachDevice(const std::wstring& devicePath, DeviceHandler handler) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  t.byPath[Folded(devicePath)] = std::make_shared<DeviceHandler>(std::move(handler));
}

void DetachDevice(const std::wstring& devicePath) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  t.byPath.erase(Folded(devicePath));
}

bool IsDeviceHandle(Handle handle) {
  return handle > kDeviceHandleBase && handle < kDeviceHandleBase + 0x100000000ULL;
}

void CloseDeviceHandle(Handle handle) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  t.open.erase(handle);
}

}  // namespace posix

Handle OpenDevice(const std::wstring& path, std::uint32_t /*shareMode*/) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  const auto found = t.byPath.find(Folded(path));
  if (found == t.byPath.end()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return kInvalidHandle;
  }
  const Handle handle = t.nextHandle++;
  t.open[handle] = found->second;
  return handle;
}

bool DeviceIoControl(Handle device, std::uint32_t ioControlCode, void* buffer, std::uint32_t size) {
  std::shared_ptr<posix::DeviceHandler> handler;
  {
    auto& t = Table();
    std::lock_guard guard(t.lock);
    const auto found = t.open.find(device);
    if (found != t.open.end()) handler = found->second;
  }
  if (!handler) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Like a buffered request on Windows, the caller's buffer gets the reply only on success.
  std::vector<std::uint8_t> copy(static_cast<std::uint8_t*>(buffer),
                                 static_cast<std::uint8_t*>(buffer) + size);
  if (!(*handler)(ioControlCode, copy.data(), size)) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return false;
  }
  std::memcpy(buffer, copy.data(), size);
  return true;
}

}  // namespace platform
