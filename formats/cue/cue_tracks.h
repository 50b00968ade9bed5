#pragma once
// The two halves of a cue image once its data file is open: a BINARY file's tracks as extents
// and a data TOC, or an audio file recognised by its first bytes, described by the PCM check
// or a compressed-audio builder, with an audio TOC and CD-TEXT.
#include <cstdint>
#include <string>

#include "formats/cue/cue_sheet.h"
#include "mounting/descriptor.h"
#include "mounting/reader.h"

// descriptor->imageFile is the open data file. 1 on success; 0 on failure (errorText filled or
// left empty); an audio builder's own result passes through. What was put into the descriptor
// before a failure is the caller's to release.
ReadResult DescribeDataTracks(MountDescriptor* descriptor, const CueSheet& sheet, wchar_t* reason);
ReadResult DescribeAudioFile(MountDescriptor* descriptor, const CueSheet& sheet,
                             const std::wstring& audioPath, void* passThrough, wchar_t* reason);

// The canonical PCM WAVE header: 44 bytes, the samples right behind it.
inline constexpr std::uint32_t kWaveHeaderSize = 44;
