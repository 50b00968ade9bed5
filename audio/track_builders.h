#pragma once
// The compressed-audio track builders. The cue assembly recognises the audio file named by a
// sheet and hands it to one of these; a builder checks the stream, builds the seek table and
// writes it (formatTable) and the stream parameters (formatParams, by the names of
// mounting/format_params.h) into the descriptor. The cue assembly then sets imageKind (7 FLAC, 8
// Monkey's Audio, 10 WavPack, 11 TTA, 12 Apple Lossless) and builds the audio TOC and CD-TEXT from
// the total sample count: AudioTotalSamples (mounting/format_params.h), the 64-bit slot for FLAC
// and the u32 slot for every other one. 588 samples make one 2352-byte sector.
//
// On any result other than ReadResult::kDone the builder has freed whatever it allocated:
// formatTable is 0 again and nothing needs releasing. The file handle stays the caller's in every
// case.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mounting/descriptor.h"
#include "mounting/reader.h"
#include "mounting/tables.h"  // kSeekEntrySize
#include "platform/bytes.h"
#include "platform/types.h"

// Builders return the results of the reader contract (mounting/reader.h), which a cue image
// hands on as they are: kFailed leaves a message in errorText or leaves it unchanged; kCancelled
// (FLAC and WavPack only) when the user cancelled the scan.

// Why the last build on this thread failed when it left errorText unchanged (such a failure
// tells the user nothing specific): a short English text for developers and for the inspect
// tool, never shown in a dialog. Emptied at the start of every build; empty after a success.
const char* LastBuildReason();

// The builders. file: opened for reading and positioned at offset 0. fullPath: the audio
// file's path (shown while a scan runs). passThrough: not used. reason: the caller's
// buffer of kErrorTextSize wide characters.
ReadResult BuildFlacTrack(platform::Handle file, MountDescriptor* descriptor,
                          const wchar_t* fullPath, void* passThrough, wchar_t* reason);
ReadResult BuildApeTrack(platform::Handle file, MountDescriptor* descriptor,
                         const wchar_t* fullPath, void* passThrough, wchar_t* reason);
ReadResult BuildWavPackTrack(platform::Handle file, MountDescriptor* descriptor,
                             const wchar_t* fullPath, void* passThrough, wchar_t* reason);
ReadResult BuildTtaTrack(platform::Handle file, MountDescriptor* descriptor,
                         const wchar_t* fullPath, void* passThrough, wchar_t* reason);
// Apple Lossless in MP4: stream is a C runtime stream opened on the same path with "rb"
// (_wfopen on Windows); the caller closes it.
ReadResult BuildAlacTrack(std::FILE* stream, MountDescriptor* descriptor, const wchar_t* fullPath,
                          void* passThrough, wchar_t* reason);
