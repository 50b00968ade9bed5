#include "mounting/dispatch.h"

#include <cwchar>
#include <string>
#include <string_view>

#include "app/strings.h"
#include "formats/clonecd.h"
#include "formats/cue/cue_image.h"
#include "formats/isz.h"
#include "formats/mds.h"
#include "formats/nrg.h"
#include "platform/dialogs.h"
#include "platform/format.h"
#include "platform/process.h"
#include "platform/system_error.h"

wchar_t errorText[kErrorTextSize];

namespace {

constexpr ReaderEntry kImageReaders[] = {
    {L"ccd", ReadCloneCdImage}, {L"cue", AssembleCueImage}, {L"isz", ReadIszImage},
    {L"mds", ReadMdsImage},     {L"nrg", ReadNrgImage},
};

constexpr int kStringUnrecognized = 29;

// Copies text into a buffer of capacity wide characters, cut where it does not fit, always
// terminated.
void CopyBounded(wchar_t* out, std::size_t capacity, std::wstring_view text) {
  if (capacity == 0) return;
  const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  text.copy(out, n);
  out[n] = L'\0';
}

// A string id formatted with an argument and the system's text for a code, cut to the size
// of errorText: a long path and a long system message never run past the buffer.
std::wstring SystemErrorMessage(std::uint32_t code, int stringId, const wchar_t* argument) {
  std::wstring text =
      platform::FormatText(LocalText(stringId), {argument, platform::SystemErrorText(code)});
  if (text.size() > kErrorTextSize - 1) text.resize(kErrorTextSize - 1);
  return text;
}

ImageReader ReaderFor(std::wstring_view extension, std::span<const ReaderEntry> readers) {
  for (const ReaderEntry& entry : readers)
    if (extension == entry.extension) return entry.reader;
  return nullptr;
}

}  // namespace

std::span<const ReaderEntry> ImageReaders() { return kImageReaders; }

int DescribeImage(MountDescriptor* descriptor, wchar_t* path) {
  return DescribeImageWith(descriptor, path, kImageReaders);
}

int DescribeImageWith(MountDescriptor* descriptor, wchar_t* path,
                      std::span<const ReaderEntry> readers) {
  errorText[0] = L'\0';
  if (descriptor == nullptr || path == nullptr) return 0;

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
    const int result = reader(descriptor, givenPath.c_str(), &passThrough, errorText);
    errorText[kErrorTextSize - 1] = L'\0';
    if (result == 0) ShowMountError(path, errorText);
    return result;
  }
  return DescribePlainImage(descriptor, givenPath.c_str(), path);
}

void FormatSystemError(wchar_t* out, std::uint32_t code, int stringId, const wchar_t* argument) {
  if (out == nullptr) return;
  CopyBounded(out, kErrorTextSize, SystemErrorMessage(code, stringId, argument));
}

void ShowOpenError(std::uint32_t code, int stringId, const wchar_t* path) {
  platform::MessageBoxW(SystemErrorMessage(code, stringId, path), kCaption,
                        platform::MB_TOPMOST | platform::MB_ICONERROR);
}

void ShowMountError(const wchar_t* path, const wchar_t* reason) {
  // The dialog keeps a copy of the path in a MAX_PATH buffer, and its reason box is as large
  // as errorText.
  wchar_t shownPath[kMaxPath];
  CopyBounded(shownPath, kMaxPath, path ? path : L"");
  const wchar_t* why =
      (reason == nullptr || reason[0] == L'\0') ? LocalText(kStringUnrecognized) : reason;
  wchar_t shownReason[kErrorTextSize];
  CopyBounded(shownReason, kErrorTextSize, why);
  platform::MountFailureDialog(platform::FormatText(platform::kMountFailureTemplate, {shownPath}),
                               shownReason);
}
