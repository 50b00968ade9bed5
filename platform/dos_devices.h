#pragma once
// The DOS-device namespace of a platform layer that keeps its own (the posix layer, the
// stand-in build of the Windows program): names and their targets, in the order they were
// defined.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

using DosDeviceEntries = std::vector<std::pair<std::wstring, std::wstring>>;

class DosDeviceNames {
 public:
  // Redefining a name replaces its target.
  void Define(const std::wstring& name, const std::wstring& target);
  void Remove(const std::wstring& name);
  const DosDeviceEntries& Entries() const { return entries_; }

 private:
  DosDeviceEntries entries_;
};

// QueryDosDeviceW over these entries, with its results and errors.
std::uint32_t AnswerDosDeviceQuery(const DosDeviceEntries& entries, const wchar_t* name,
                                   wchar_t* buffer, std::uint32_t size);

}  // namespace platform
