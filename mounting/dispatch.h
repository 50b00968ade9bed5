#pragma once
// Format dispatch: turns an image path into a filled mount descriptor, choosing the reader by
// the file name's extension and handling every other file as a plain sector image. Also the
// user-visible failure paths of mounting.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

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
// The three extension characters of path are folded to lower case in place; the reader and
// the plain-image path still open the file under the name as given, since a case-sensitive
// file system tells IMAGE.CUE and IMAGE.cue apart.
int DescribeImage(MountDescriptor* descriptor, wchar_t* path);

// Opens an image for reading, with the network-share login retry. kInvalidHandle on failure
// (the user has been told, except after a cancelled login).
platform::Handle OpenImageFile(const wchar_t* path);

// Writes string stringId formatted with argument and the system's text for code into out
// (kErrorTextSize wide characters, always terminated).
void FormatSystemError(wchar_t* out, std::uint32_t code, int stringId, const wchar_t* argument);

// Shows string stringId formatted with path and the system's text for code, cut to
// kErrorTextSize - 1 characters like FormatSystemError.
void ShowOpenError(std::uint32_t code, int stringId, const wchar_t* path);

// The mount-failure dialog; an empty reason becomes string 29. The path is kept to kMaxPath - 1
// characters and the reason to kErrorTextSize - 1, the sizes of the dialog's buffers.
void ShowMountError(const wchar_t* path, const wchar_t* reason);

// --- The parts, for callers and tests that need one of them ------------------------------------

// One row of the extension table: a three-letter lower-case extension and its reader.
struct ReaderEntry {
  const wchar_t* extension;
  ImageReader reader;
};

// The extension table: ccd, cue, isz, mds, nrg. Every other file is a plain image.
std::span<const ReaderEntry> ImageReaders();

// DescribeImage over the given extension table.
int DescribeImageWith(MountDescriptor* descriptor, wchar_t* path,
                      std::span<const ReaderEntry> readers);

// The file-system probe: the media kind of the image open on the handle (0 for none known).
// It may throw; that counts as 0.
using MediumProbe = std::uint8_t (*)(platform::Handle image, std::uint8_t* dvdVideoByte);

// The plain-image path of DescribeImage: sector size from the first 12 bytes, media kind from
// the file-system probe (ProbeMedium unless another is given), the data file and the sector
// count. shownPath names the image in the mount-failure dialog.
int DescribePlainImage(MountDescriptor* descriptor, const wchar_t* path, const wchar_t* shownPath);
int DescribePlainImage(MountDescriptor* descriptor, const wchar_t* path, const wchar_t* shownPath,
                       MediumProbe probe);

// WNetAddConnection2W to the folder that holds the image (path cut at its last backslash), with
// CONNECT_CMD_SAVECRED when remember is set, else CONNECT_TEMPORARY. Returns the system error
// code, 0 on success. Null user or password means none.
std::uint32_t ConnectNetworkShare(const wchar_t* path, const wchar_t* user, const wchar_t* password,
                                  bool remember);

// The server of a share path: the text after the two leading backslashes up to the next
// backslash; empty when there is no next backslash.
std::wstring ShareServerName(const wchar_t* path);
// The folder a share connection is made to: the path up to its last backslash.
std::wstring ShareFolderOf(const wchar_t* path);

// GetFileSizeEx, 0 on failure.
std::uint64_t FileSizeOf(platform::Handle file);

// A to Z folded to a to z; every other value unchanged.
inline wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }
