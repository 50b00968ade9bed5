#pragma once
// Format dispatch: turns an image path into a filled mount descriptor, choosing the reader by
// the file name's extension and handling every other file as a plain sector image. Also the
// user-visible failure paths of mounting.
#include <cstddef>
#include <cstdint>

#include "mounting/descriptor.h"
#include "platform/types.h"

inline constexpr std::size_t kErrorTextSize = 512;  // wide characters
inline constexpr std::size_t kMaxPath = 260;        // MAX_PATH, in wide characters

// The one process-wide buffer in which a failing reader leaves its reason. Emptied at the start
// of every DescribeImage; guarded by MountLock.
extern wchar_t errorText[kErrorTextSize];

// A format reader: 1 success; 0 failure the user must be told about (the dispatch shows the
// mount-failure dialog with errorText); any other value a failure already handled. A reader
// that fails releases everything it opened or allocated itself.
using ImageReader = int (*)(MountDescriptor* descriptor, const wchar_t* path, void* passThrough,
                            wchar_t* errorText);

// 1 success, 0 failure (the user has been told), other values as a reader returned them.
// The three extension characters of path are folded to lower case in place.
int DescribeImage(MountDescriptor* descriptor, wchar_t* path);

// Opens an image for reading, with the network-share login retry. kInvalidHandle on failure
// (the user has been told, except after a cancelled login).
platform::Handle OpenImageFile(const wchar_t* path);

// Writes string stringId formatted with argument and the system's text for code into out
// (kErrorTextSize wide characters, always terminated).
void FormatSystemError(wchar_t* out, std::uint32_t code, int stringId, const wchar_t* argument);

// Shows string stringId formatted with path and the system's text for code.
void ShowOpenError(std::uint32_t code, int stringId, const wchar_t* path);

// The mount-failure dialog; an empty reason becomes string 29.
void ShowMountError(const wchar_t* path, const wchar_t* reason);

// A to Z folded to a to z; every other value unchanged.
inline wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }
