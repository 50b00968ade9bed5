#include "audio/builder_common.h"

#include <cstring>

#include "mounting/format_params.h"
#include "mounting/reader.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/memory.h"

void SetBuilderError(wchar_t* reason, const std::wstring& text) {
  if (!reason) return;
  const std::size_t n = std::min(text.size(), kErrorTextSize - 1);
  std::memcpy(reason, text.data(), n * sizeof(wchar_t));
  reason[n] = L'\0';
}

void SetUnsupportedFormat(wchar_t* reason, long long channels, long long rate, long long bits) {
  SetBuilderError(reason,
                  platform::FormatText(L"Unsupported format: channels=%d samplerate=%d bps=%d",
                                       {channels, rate, bits}));
}

bool AttachSeekTable(MountDescriptor* descriptor, const std::vector<SeekEntry>& entries) {
  if (entries.empty() || entries.size() > 0xFFFFFFFFu / kSeekEntrySize) return false;
  auto* table =
      static_cast<std::uint8_t*>(platform::HeapAllocZero(entries.size() * kSeekEntrySize));
  if (!table) return false;
  for (std::size_t i = 0; i < entries.size(); ++i)
    PutSeekEntry(table, static_cast<std::uint32_t>(i), entries[i]);
  descriptor->SetFormatTableBlock(table);
  SetParam(descriptor, format_params::kTableEntries, static_cast<std::uint32_t>(entries.size()));
  return true;
}

void DetachSeekTable(MountDescriptor* descriptor) {
  platform::HeapFree(descriptor->FormatTableBlock());
  descriptor->SetFormatTableBlock(nullptr);
  SetParam(descriptor, format_params::kTableEntries, 0);
}

bool SeekTableIsOrdered(const std::vector<SeekEntry>& entries) {
  for (std::size_t i = 1; i < entries.size(); ++i)
    if (entries[i].firstSample < entries[i - 1].firstSample ||
        entries[i].fileOffset < entries[i - 1].fileOffset)
      return false;
  return true;
}

bool ScannableFileSize(platform::Handle file, std::uint64_t* size, wchar_t* reason) {
  if (!platform::GetFileSize(file, size)) return false;
  if (*size >> 32) {
    SetBuilderError(reason, L"File size is too big, abort");
    return false;
  }
  return true;
}

namespace {
thread_local std::string lastBuildReason;
}  // namespace

const char* LastBuildReason() { return lastBuildReason.c_str(); }

void StartBuildReason() { lastBuildReason.clear(); }

void NoteBuildReason(std::string reason) {
  if (lastBuildReason.empty()) lastBuildReason = std::move(reason);
}

ReadResult FailBuild(std::string reason) {
  NoteBuildReason(std::move(reason));
  return ReadResult::kFailed;
}
