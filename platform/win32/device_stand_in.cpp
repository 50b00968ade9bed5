// The device requests of the stand-in build: they reach the devices attached in this process.
// Linked in place of device.cpp (see CMakeLists.txt); it defines every function of that file.
#include "platform/win32/device_stand_in.h"

#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/device.h"
#include "platform/dos_devices.h"
#include "platform/win32/handles.h"

// <windows.h> names the system's DefineDosDeviceW so.
#undef DefineDosDevice

namespace platform {

namespace {

using Attached = std::shared_ptr<const win32::DeviceHandler>;

struct DeviceTable {
  std::mutex lock;
  std::map<std::wstring, Attached> byPath;
  // Every open of a device is a handle of its own, a real event object, so that CloseHandle
  // and DuplicateHandle treat it as any other handle.
  std::map<HANDLE, Attached> open;
  DosDeviceNames dosDevices;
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

// Forgets the opens whose handles have been closed. A value that the system has meanwhile given
// to another object stays until OpenDevice hands it out again: only device handles are ever
// sent device requests, so the stale entry is never asked.
void ForgetClosed(DeviceTable& t) {
  std::erase_if(t.open, [](const auto& entry) {
    DWORD flags = 0;
    return !::GetHandleInformation(entry.first, &flags);
  });
}

bool Answer(Handle device, std::uint32_t ioControlCode, std::uint8_t* buffer, std::uint32_t size) {
  Attached handler;
  {
    auto& t = Table();
    std::lock_guard guard(t.lock);
    const auto found = t.open.find(win32::ToHandle(device));
    if (found != t.open.end()) handler = found->second;
  }
  if (!handler) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Like a buffered request, the caller's buffer gets the reply only on success.
  std::vector<std::uint8_t> copy(buffer, buffer + size);
  if (!(*handler)(ioControlCode, copy.data(), size)) {
    ::SetLastError(ERROR_INVALID_FUNCTION);
    return false;
  }
  if (size) std::memcpy(buffer, copy.data(), size);
  return true;
}

}  // namespace

namespace win32 {

void AttachDevice(const std::wstring& devicePath, DeviceHandler handler) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  t.byPath[Folded(devicePath)] = std::make_shared<const DeviceHandler>(std::move(handler));
}

void DetachDevice(const std::wstring& devicePath) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  const auto found = t.byPath.find(Folded(devicePath));
  if (found == t.byPath.end()) return;
  // Handles still open on the device fail from now on.
  std::erase_if(t.open, [&](const auto& entry) { return entry.second == found->second; });
  t.byPath.erase(found);
}

void DefineDosDevice(const std::wstring& name, const std::wstring& target) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  t.dosDevices.Define(name, target);
}

void RemoveDosDevice(const std::wstring& name) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  t.dosDevices.Remove(name);
}

}  // namespace win32

Handle OpenDevice(const std::wstring& path, std::uint32_t /*shareMode*/) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  const auto found = t.byPath.find(Folded(path));
  if (found == t.byPath.end()) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return kInvalidHandle;
  }
  HANDLE handle = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!handle) return kInvalidHandle;
  ForgetClosed(t);
  t.open[handle] = found->second;
  return win32::FromHandle(handle);
}

bool DeviceIoControl(Handle device, std::uint32_t ioControlCode, void* buffer, std::uint32_t size) {
  return Answer(device, ioControlCode, static_cast<std::uint8_t*>(buffer), size);
}

bool DeviceIoControl(Handle device, std::uint32_t ioControlCode, void* buffer, std::uint32_t size,
                     const RequestReferences& /*references*/) {
  // The stand-in reads the caller's memory and handles in place, as the driver does.
  return DeviceIoControl(device, ioControlCode, buffer, size);
}

bool DeviceIoControlOut(Handle device, std::uint32_t ioControlCode, void* out, std::uint32_t size) {
  // No input: the device sees a zeroed buffer of the output's size.
  std::vector<std::uint8_t> buffer(size, 0);
  if (!Answer(device, ioControlCode, buffer.data(), size)) return false;
  if (size) std::memcpy(out, buffer.data(), size);
  return true;
}

std::uint32_t QueryDosDevice(const wchar_t* name, wchar_t* buffer, std::uint32_t size) {
  auto& t = Table();
  DosDeviceEntries names;
  {
    std::lock_guard guard(t.lock);
    names = t.dosDevices.Entries();
  }
  return AnswerDosDeviceQuery(names, name, buffer, size);
}

}  // namespace platform
