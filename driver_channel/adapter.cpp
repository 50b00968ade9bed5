#include "driver_channel/adapter.h"

#include <cstring>
#include <cwchar>
#include <cwctype>

#include "driver_channel/control.h"
#include "platform/device.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/memory.h"

namespace {

int rememberedPort = -1;

constexpr std::size_t kTargetChars = 128;
constexpr std::uint32_t kMinimumTargetCount = 16;

bool StartsWithFolded(const wchar_t* text, const wchar_t* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (std::towlower(static_cast<wint_t>(*text)) != std::towlower(static_cast<wint_t>(*prefix)))
      return false;
  return true;
}

// "Scsi%d:" exactly: the case-sensitive prefix, a decimal number, a colon.
int ParsePort(const wchar_t* name) {
  if (std::wcsncmp(name, L"Scsi", 4) != 0) return -1;
  const wchar_t* p = name + 4;
  if (*p < L'0' || *p > L'9') return -1;
  long port = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    port = port * 10 + (*p - L'0');
    if (port > 0xFFFF) return -1;
  }
  return *p == L':' ? static_cast<int>(port) : -1;
}

}  // namespace

void HeapBlockDeleter::operator()(wchar_t* block) const { platform::HeapFree(block); }

platform::Handle OpenDevice(const std::wstring& path) {
  const platform::Handle h =
      platform::OpenDevice(path, platform::kShareRead | platform::kShareWrite);
  if (platform::IsValidHandle(h)) return h;
  return platform::OpenDevice(path, platform::kShareRead);
}

platform::Handle OpenAdapterPort(unsigned port) {
  const platform::Handle adapter = OpenDevice(platform::FormatText(L"\\\\.\\Scsi%u:", {port}));
  if (!platform::IsValidHandle(adapter)) return platform::kInvalidHandle;
  if (Identify(adapter) && QueryLayout(adapter)) return adapter;
  platform::CloseHandle(adapter);
  return platform::kInvalidHandle;
}

int RememberedAdapterPort() { return rememberedPort; }
void ForgetAdapterPort() { rememberedPort = -1; }

DosDeviceList ListDosDevices() {
  std::size_t chars = kDosDeviceBlockChars;
  DosDeviceList block(static_cast<wchar_t*>(platform::HeapAllocZero(chars * sizeof(wchar_t))));
  while (block) {
    if (platform::QueryDosDevice(nullptr, block.get(), static_cast<std::uint32_t>(chars)) != 0)
      return block;
    if (platform::GetLastError() != platform::ERROR_INSUFFICIENT_BUFFER) return nullptr;
    chars += kDosDeviceBlockChars;
    if (chars > 0xFFFFFFFFu) return nullptr;
    block.reset(static_cast<wchar_t*>(platform::HeapAllocZero(chars * sizeof(wchar_t))));
  }
  return nullptr;
}

int AdapterPortOf(const wchar_t* name) {
  const int port = ParsePort(name);
  if (port < 0) return -1;
  wchar_t target[kTargetChars] = {};
  const std::uint32_t count = platform::QueryDosDevice(name, target, kTargetChars);
  if (count <= kMinimumTargetCount) return -1;
  target[kTargetChars - 1] = 0;
  if (StartsWithFolded(target, L"\\Device\\RaidPort") ||
      StartsWithFolded(target, L"\\Device\\Scsi\\corvanth"))
    return port;
  return -1;
}

platform::Handle OpenAdapter() {
  if (rememberedPort >= 0) {
    const platform::Handle h = OpenAdapterPort(static_cast<unsigned>(rememberedPort));
    if (platform::IsValidHandle(h)) return h;
    rememberedPort = -1;
  }
  const DosDeviceList names = ListDosDevices();
  if (!names) return platform::kInvalidHandle;
  for (const wchar_t* name = names.get(); *name; name += std::wcslen(name) + 1) {
    const int port = AdapterPortOf(name);
    if (port < 0) continue;
    const platform::Handle h = OpenAdapterPort(static_cast<unsigned>(port));
    if (platform::IsValidHandle(h)) {
      rememberedPort = port;
      return h;
    }
  }
  return platform::kInvalidHandle;
}
