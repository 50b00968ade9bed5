#include "dispatch/dispatch.h"

#include <cwchar>
#include <string_view>

#include "formats/clonecd.h"
#include "formats/cue/cue_image.h"
#include "formats/isz.h"
#include "formats/mds.h"
#include "formats/nrg.h"
#include "platform/process.h"

namespace {

constexpr ReaderEntry kImageReaders[] = {
    {L"ccd", ReadCloneCdImage}, {L"cue", AssembleCueImage}, {L"isz", ReadIszImage},
    {L"mds", ReadMdsImage},     {L"nrg", ReadNrgImage},
};

ImageReader ReaderFor(std::wstring_view extension, std::span<const ReaderEntry> readers) {
  for (const ReaderEntry& entry : readers)
    if (extension == entry.extension) return entry.reader;
  return nullptr;
}

}  // namespace

std::span<const ReaderEntry> ImageReaders() { return kImageReaders; }

ReadResult DescribeImage(MountDescriptor* descriptor, wchar_t* path) {
  return DescribeImageWith(descriptor, path, kImageReaders);
}

ReadResult DescribeImageWith(MountDescriptor* descriptor, wchar_t* path,
                             std::span<const ReaderEntry> readers) {
  errorText[0] = L'\0';
  if (descriptor == nullptr || path == nullptr) return ReadResult::kFailed;

  *descriptor = MountDescriptor{};
  descriptor->processId = platform::CurrentProcessId();
  descriptor->threadId = platform::CurrentThreadId();
  descriptor->imageKind = kImagePlain;
  descriptor->reservedOne = 1;
  descriptor->sessionCount = 1;

  // The file is opened by the name as given: the case of the extension is folded for the
  // caller only, since on a case-sensitive file system IMAGE.CUE and IMAGE.cue are two files.
  const std::wstring givenPath = path;
  ImageReader reader = nullptr;
  if (wchar_t* dot = std::wcsrchr(path, L'.'); dot != nullptr && std::wcslen(dot + 1) == 3) {
    for (wchar_t* c = dot + 1; *c != L'\0'; ++c) *c = FoldAscii(*c);
    reader = ReaderFor(dot + 1, readers);
  }

  if (reader != nullptr) {
    // Owned here, handed through untouched; the cue reader gives it to the audio builders.
    std::uint64_t passThrough = 0;
    const ReadResult result = reader(descriptor, givenPath.c_str(), &passThrough, errorText);
    errorText[kErrorTextSize - 1] = L'\0';
    if (result == ReadResult::kFailed) ShowMountError(path, errorText);
    return result;
  }
  return DescribePlainImage(descriptor, givenPath.c_str(), path);
}
