#pragma once
// Format dispatch: turns an image path into a filled mount descriptor, choosing the reader by
// the file name's extension and handling every other file as a plain sector image.
#include <span>

#include "mounting/descriptor.h"
#include "mounting/plain_image.h"
#include "mounting/reader.h"

// kDone, kFailed (the user has been told), or kCancelled as a reader returned it.
// The three extension characters of path are folded to lower case in place; the reader and
// the plain-image path still open the file under the name as given, since a case-sensitive
// file system tells IMAGE.CUE and IMAGE.cue apart.
ReadResult DescribeImage(MountDescriptor* descriptor, wchar_t* path);

// One row of the extension table: a three-letter lower-case extension and its reader.
struct ReaderEntry {
  const wchar_t* extension;
  ImageReader reader;
};

// The extension table: ccd, cue, isz, mds, nrg. Every other file is a plain image.
std::span<const ReaderEntry> ImageReaders();

// DescribeImage over the given extension table.
ReadResult DescribeImageWith(MountDescriptor* descriptor, wchar_t* path,
                             std::span<const ReaderEntry> readers);
