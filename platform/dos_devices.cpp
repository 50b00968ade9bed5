#include "platform/dos_devices.h"

#include <cstring>

#include "platform/errors.h"
#include "platform/files.h"

namespace platform {

void DosDeviceNames::Define(const std::wstring& name, const std::wstring& target) {
  for (auto& entry : entries_) {
    if (entry.first == name) {
      entry.second = target;
      return;
    }
  }
  entries_.emplace_back(name, target);
}

void DosDeviceNames::Remove(const std::wstring& name) {
  std::erase_if(entries_, [&](const auto& entry) { return entry.first == name; });
}

std::uint32_t AnswerDosDeviceQuery(const DosDeviceEntries& entries, const wchar_t* name,
                                   wchar_t* buffer, std::uint32_t size) {
  std::wstring result;
  if (name) {
    bool found = false;
    for (const auto& entry : entries) {
      if (entry.first == name) {
        result = entry.second;
        result.push_back(L'\0');
        found = true;
        break;
      }
    }
    if (!found) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
  } else {
    for (const auto& entry : entries) {
      result += entry.first;
      result.push_back(L'\0');
    }
  }
  result.push_back(L'\0');  // the list (or the target list) ends with one more zero
  if (result.size() > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, result.data(), result.size() * sizeof(wchar_t));
  SetLastError(ERROR_SUCCESS);
  return static_cast<std::uint32_t>(result.size());
}

}  // namespace platform
