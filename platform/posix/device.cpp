#include "platform/device.h"

#include <atomic>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dos_devices.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/posix/device_table.h"
#include "platform/posix/service_client.h"
#include "platform/posix/service_control.h"
#include "platform/posix/service_wire.h"

namespace platform {

namespace {

// Device handles live above every file descriptor number.
constexpr Handle kDeviceHandleBase = 0x4456000000000000ULL;

struct Attached {
  posix::DeviceHandler handler;
  posix::OpenCheck check;
};

struct OpenDeviceEntry {
  std::wstring path;  // folded
  std::uint32_t shareMode = 0;
  std::shared_ptr<Attached> attached;
  std::shared_ptr<posix::ServiceConnection> service;
};

struct DeviceTable {
  std::mutex lock;
  std::map<std::wstring, std::shared_ptr<Attached>> byPath;
  std::map<Handle, OpenDeviceEntry> open;
  DosDeviceNames dosDevices;
  std::map<wchar_t, std::uint32_t> drives;
  bool serviceEnabled = true;
  std::atomic<std::uint32_t> listings{0};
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

std::wstring ServiceLinkName() { return L"Scsi" + std::to_wstring(posix::kServicePort) + L":"; }
std::wstring ServiceDevicePath() { return L"\\\\.\\" + ServiceLinkName(); }

// Every open here asks for read access only, so two opens of one device clash exactly when
// either of them does not share reading.
bool SharingAllows(const DeviceTable& t, const std::wstring& folded, std::uint32_t shareMode) {
  for (const auto& [handle, entry] : t.open) {
    if (entry.path != folded) continue;
    if (!(shareMode & kShareRead) || !(entry.shareMode & kShareRead)) return false;
  }
  return true;
}

Handle AddOpen(DeviceTable& t, OpenDeviceEntry entry) {
  const Handle handle = t.nextHandle++;
  t.open.emplace(handle, std::move(entry));
  return handle;
}

bool Answer(Handle device, std::uint32_t ioControlCode, std::uint8_t* buffer, std::uint32_t size,
            const RequestReferences& references) {
  std::shared_ptr<Attached> attached;
  std::shared_ptr<posix::ServiceConnection> service;
  {
    auto& t = Table();
    std::lock_guard guard(t.lock);
    const auto found = t.open.find(device);
    if (found != t.open.end()) {
      attached = found->second.attached;
      service = found->second.service;
    }
  }
  if (service) return service->Control(ioControlCode, buffer, size, references);
  if (!attached) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Like a buffered request on Windows, the caller's buffer gets the reply only on success.
  std::vector<std::uint8_t> copy(buffer, buffer + size);
  if (!attached->handler(ioControlCode, copy.data(), size)) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return false;
  }
  if (size) std::memcpy(buffer, copy.data(), size);
  return true;
}

}  // namespace

namespace posix {

void AttachDevice(const std::wstring& devicePath, DeviceHandler handler, OpenCheck check) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  t.byPath[Folded(devicePath)] =
      std::make_shared<Attached>(Attached{std::move(handler), std::move(check)});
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
  std::shared_ptr<ServiceConnection> service;
  {
    auto& t = Table();
    std::lock_guard guard(t.lock);
    const auto found = t.open.find(handle);
    if (found == t.open.end()) return;
    service = std::move(found->second.service);
    t.open.erase(found);
  }
  // The connection closes here, outside the table's lock.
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

void DefineDrive(wchar_t letter, std::uint32_t driveType) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  t.drives[letter] = driveType;
}

void RemoveDrive(wchar_t letter) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  t.drives.erase(letter);
}

void SetDriverServiceEnabled(bool enabled) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  t.serviceEnabled = enabled;
}

std::uint32_t DosDeviceListings() { return Table().listings.load(); }

bool DriverServiceWouldStart() {
  {
    auto& t = Table();
    std::lock_guard guard(t.lock);
    if (!t.serviceEnabled) return false;
  }
  return !ServiceAnswers();
}

}  // namespace posix

Handle OpenDevice(const std::wstring& path, std::uint32_t shareMode) {
  auto& t = Table();
  const std::wstring folded = Folded(path);
  std::shared_ptr<Attached> attached;
  {
    std::lock_guard guard(t.lock);
    const auto found = t.byPath.find(folded);
    if (found != t.byPath.end()) {
      attached = found->second;
    } else if (!t.serviceEnabled || folded != Folded(ServiceDevicePath())) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return kInvalidHandle;
    }
    if (!SharingAllows(t, folded, shareMode)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return kInvalidHandle;
    }
  }
  if (attached) {
    if (attached->check) {
      if (const std::uint32_t error = attached->check(shareMode); error != ERROR_SUCCESS) {
        SetLastError(error);
        return kInvalidHandle;
      }
    }
    std::lock_guard guard(t.lock);
    return AddOpen(t, {folded, shareMode, std::move(attached), nullptr});
  }
  // The service is reached (and started when needed) outside the lock: that may take a while.
  std::shared_ptr<posix::ServiceConnection> connection = posix::ServiceConnection::Open();
  if (!connection) return kInvalidHandle;
  std::lock_guard guard(t.lock);
  return AddOpen(t, {folded, shareMode, nullptr, std::move(connection)});
}

bool DeviceIoControl(Handle device, std::uint32_t ioControlCode, void* buffer, std::uint32_t size) {
  return Answer(device, ioControlCode, static_cast<std::uint8_t*>(buffer), size, {});
}

bool DeviceIoControl(Handle device, std::uint32_t ioControlCode, void* buffer, std::uint32_t size,
                     const RequestReferences& references) {
  // A device served in this process reads the caller's memory where it is.
  return Answer(device, ioControlCode, static_cast<std::uint8_t*>(buffer), size, references);
}

bool DeviceIoControlOut(Handle device, std::uint32_t ioControlCode, void* out, std::uint32_t size) {
  // No input: the device sees a zeroed buffer of the output's size.
  std::vector<std::uint8_t> buffer(size, 0);
  if (!Answer(device, ioControlCode, buffer.data(), size, {})) return false;
  if (size) std::memcpy(out, buffer.data(), size);
  return true;
}

std::uint32_t QueryDosDevice(const wchar_t* name, wchar_t* buffer, std::uint32_t size) {
  auto& t = Table();
  DosDeviceEntries names;
  {
    std::lock_guard guard(t.lock);
    names = t.dosDevices.Entries();
    if (t.serviceEnabled) {
      const std::wstring link = ServiceLinkName();
      bool taken = false;
      for (const auto& entry : names) taken = taken || entry.first == link;
      if (!taken) names.emplace_back(link, posix::kServiceTarget);
    }
  }
  if (!name) t.listings.fetch_add(1);
  return AnswerDosDeviceQuery(names, name, buffer, size);
}

std::uint32_t GetLogicalDrives() {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  std::uint32_t mask = 0;
  for (const auto& [letter, type] : t.drives)
    if (letter >= L'A' && letter <= L'Z') mask |= 1u << (letter - L'A');
  return mask;
}

std::uint32_t GetDriveType(const std::wstring& root) {
  constexpr std::uint32_t DRIVE_NO_ROOT_DIR = 1;
  if (root.empty()) return DRIVE_NO_ROOT_DIR;
  auto& t = Table();
  std::lock_guard guard(t.lock);
  const auto found =
      t.drives.find(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(root[0]))));
  return found == t.drives.end() ? DRIVE_NO_ROOT_DIR : found->second;
}

}  // namespace platform
