#pragma once
// Disc file-system probe: decides from the file systems recorded in a plain sector image whether
// the driver should present it as a CD, DVD, HD DVD or Blu-ray disc.
#include <cstdint>

#include "mounting/descriptor.h"  // the media kinds, kMediaUnknown to kMediaBd
#include "platform/types.h"

// Reads the volume recognition area and, for UDF volumes, the root folder names of the image
// open on `image` (2048-byte blocks from byte 0), and returns the media kind (0 unknown, 1 CD,
// 2 DVD, 3 HD DVD, 4 BD). *dvdVideoByte receives byte 23 of the DVD-Video manager header, or 0.
// The handle stays open; its file position is changed. May throw (the caller treats that as 0).
std::uint8_t ProbeMedium(platform::Handle image, std::uint8_t* dvdVideoByte);
