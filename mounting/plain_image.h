#pragma once
// Plain sector images, and the network-share connection their opening may need.
#include <cstdint>
#include <string>

#include "mounting/descriptor.h"
#include "mounting/reader.h"
#include "platform/types.h"

// The file-system probe: the media kind of the image open on the handle (0 for none known).
// It may throw; that counts as 0.
using MediumProbe = std::uint8_t (*)(platform::Handle image, std::uint8_t* dvdVideoByte);

// The plain-image path of DescribeImage: sector size from the first 12 bytes, media kind from
// the file-system probe (ProbeMedium unless another is given), the data file and the sector
// count. shownPath names the image in the mount-failure dialog.
ReadResult DescribePlainImage(MountDescriptor* descriptor, const wchar_t* path,
                              const wchar_t* shownPath);
ReadResult DescribePlainImage(MountDescriptor* descriptor, const wchar_t* path,
                              const wchar_t* shownPath, MediumProbe probe);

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
