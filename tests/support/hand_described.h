#pragma once
// A describer for mounts that need no reader: the whole file as a plain image of 2048-byte
// sectors of the given media kind. A plain function, as the mount operation takes one.
#include <cstdint>

#include "mounting/descriptor.h"
#include "mounting/reader.h"
#include "platform/files.h"

template <std::uint8_t kMediaKind>
ReadResult DescribeWholeFileAs(MountDescriptor* d, wchar_t* path) {
  d->imageFile = platform::OpenFileForRead(path);
  if (!platform::IsValidHandle(d->imageFile)) return ReadResult::kFailed;
  std::uint64_t size = 0;
  platform::GetFileSize(d->imageFile, &size);
  d->sectorSize = 2048;
  d->mediaKind = kMediaKind;
  d->imageKind = kImagePlain;
  d->sessionCount = 1;
  d->sectorCount = static_cast<std::uint32_t>(size / 2048);
  return ReadResult::kDone;
}
