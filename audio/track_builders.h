#pragma once
// The compressed-audio track builders. The cue assembly recognises the audio file named by a
// sheet and hands it to one of these; a builder checks the stream, builds the seek table and
// writes it (formatTable) and the stream parameters (formatParams, by the names of
// mounting/format_params.h) into the descriptor. The cue assembly then sets imageKind (7 FLAC, 8
// Monkey's Audio, 10 WavPack, 11 TTA, 12 Apple Lossless) and builds the audio TOC and CD-TEXT from
// the total sample count: AudioTotalSamples (mounting/format_params.h), the 64-bit slot for FLAC
// and the u32 slot for every other one. 588 samples make one 2352-byte sector.
//
// On any result other than BuildDone the builder has freed whatever it allocated: formatTable
// is 0 again and nothing needs releasing. The file handle stays the caller's in every case.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mounting/descriptor.h"
#include "mounting/tables.h"  // kSeekEntrySize
#include "platform/bytes.h"
#include "platform/types.h"

// Builder results. Their values are those of the reader contract (mounting/reader.h), which a
// cue image hands on as they are: 1 success, 0 a failure the dispatch reports, 2 handled.
enum BuildResult : int {
  BuildFailed = 0,     // nothing usable; errorText holds a message or is unchanged
  BuildDone = 1,       // seek table and parameters are in the descriptor
  BuildCancelled = 2,  // the user cancelled the scan (FLAC and WavPack only)
};

// Why the last build on this thread failed when it left errorText unchanged (such a failure
// tells the user nothing specific): a short English text for developers and for the inspect
// tool, never shown in a dialog. Emptied at the start of every build; empty after a success.
const char* LastBuildReason();

// The builders. file: opened for reading and positioned at offset 0. fullPath: the audio
// file's path (shown while a scan runs). passThrough: not used. errorText: the caller's
// buffer of kErrorTextSize wide characters.
BuildResult BuildFlacTrack(platform::Handle file, MountDescriptor* descriptor,
                           const wchar_t* fullPath, void* passThrough, wchar_t* errorText);
BuildResult BuildApeTrack(platform::Handle file, MountDescriptor* descriptor,
                          const wchar_t* fullPath, void* passThrough, wchar_t* errorText);
BuildResult BuildWavPackTrack(platform::Handle file, MountDescriptor* descriptor,
                              const wchar_t* fullPath, void* passThrough, wchar_t* errorText);
BuildResult BuildTtaTrack(platform::Handle file, MountDescriptor* descriptor,
                          const wchar_t* fullPath, void* passThrough, wchar_t* errorText);
// Apple Lossless in MP4: stream is a C runtime stream opened on the same path with "rb"
// (_wfopen on Windows); the caller closes it.
BuildResult BuildAlacTrack(std::FILE* stream, MountDescriptor* descriptor, const wchar_t* fullPath,
                           void* passThrough, wchar_t* errorText);
