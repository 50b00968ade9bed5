#pragma once
// What every image reader shares: the reader contract, the process-wide buffer for its reason,
// and the ways a reader opens its files and words or shows a failure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mounting/descriptor.h"
#include "platform/types.h"
#include "resources/strings.h"

inline constexpr std::size_t kErrorTextSize = 512;  // wide characters
inline constexpr std::size_t kMaxPath = 260;        // MAX_PATH, in wide characters

// The one process-wide buffer in which a failing reader leaves its reason. Emptied at the start
// of every DescribeImage; guarded by MountLock.
extern wchar_t errorText[kErrorTextSize];

// What a format reader, an audio track builder and the dispatch over them report. The values
// are those the mounting code has always passed along as plain numbers.
enum class ReadResult : int {
  kFailed = 0,     // a failure the user must be told about: the mount-failure dialog with errorText
  kDone = 1,       // the descriptor describes the image
  kCancelled = 2,  // a failure already handled (the user cancelled a scan); nothing more is said
};

// A format reader. reason: a buffer of kErrorTextSize wide characters for the text of a failure
// (the dispatch hands it errorText). A reader that fails releases everything it opened or
// allocated itself.
using ImageReader = ReadResult (*)(MountDescriptor* descriptor, const wchar_t* path,
                                   void* passThrough, wchar_t* reason);

// Copies text into a buffer of capacity wide characters, cut where it does not fit, always
// terminated.
void CopyBounded(wchar_t* out, std::size_t capacity, std::wstring_view text);

// Leaves a reason in a reader's error buffer (kErrorTextSize wide characters), cut to fit and
// always terminated. A null buffer is left alone.
inline void SetErrorText(wchar_t* reason, const std::wstring& text) {
  if (reason != nullptr) CopyBounded(reason, kErrorTextSize, text);
}

// Opens an image for reading, with the network-share login retry. kInvalidHandle on failure
// (the user has been told, except after a cancelled login).
platform::Handle OpenImageFile(const wchar_t* path);

// GetFileSizeEx, 0 on failure.
std::uint64_t FileSizeOf(platform::Handle file);

// Writes the text stringId formatted with argument and the system's text for code into out
// (kErrorTextSize wide characters, always terminated).
void FormatSystemError(wchar_t* out, std::uint32_t code, StringId stringId,
                       const wchar_t* argument);

// Shows the text stringId formatted with path and the system's text for code, cut to
// kErrorTextSize - 1 characters like FormatSystemError.
void ShowOpenError(std::uint32_t code, StringId stringId, const wchar_t* path);

// The mount-failure dialog; an empty reason becomes "Unrecognized media or invalid format.".
// The path is kept to kMaxPath - 1 characters and the reason to kErrorTextSize - 1, the sizes
// of the dialog's buffers.
void ShowMountError(const wchar_t* path, const wchar_t* reason);

// A to Z folded to a to z; every other value unchanged.
inline wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }
