#pragma once
// The reader for Media Descriptor images: a ".mds" descriptor file of sessions and track
// blocks, and the data file it names.
#include <cstddef>
#include <cstdint>

#include "mounting/descriptor.h"
#include "mounting/disc_layout.h"
#include "mounting/reader.h"

ReadResult ReadMdsImage(MountDescriptor* descriptor, const wchar_t* path, void* passThrough,
                        wchar_t* reason);

// Parses a whole descriptor file held in memory. False when the signature or version is wrong,
// or when any offset, count or name reaches outside the file or beyond what a disc can hold.
bool ParseMdsFile(const std::uint8_t* data, std::size_t size, disc::DiscLayout* layout);

// The data file's path for a descriptor path and the name found in the descriptor; the texts
// of the reader's failures in *error (empty on success).
std::wstring MdfPathFor(const std::wstring& mdsPath, const std::wstring& name, std::wstring* error);
