#pragma once
// What the track builders share: their message texts, handing a seek table to the descriptor.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/track_builders.h"
#include "platform/types.h"

// Copies text into the caller's reason buffer (kErrorTextSize wide characters), cut short
// when it would not fit.
void SetBuilderError(wchar_t* reason, const std::wstring& text);

// The size of a file that a builder scans whole; seek entries hold 32-bit offsets, so a file
// of 4 GiB or more fails with "File size is too big, abort".
bool ScannableFileSize(platform::Handle file, std::uint64_t* size, wchar_t* reason);

// "Unsupported format: channels=%d samplerate=%d bps=%d"
void SetUnsupportedFormat(wchar_t* reason, long long channels, long long rate, long long bits);

// entries as one process-heap block in formatTable with their count at 76. False (and nothing
// attached) when memory runs out or there is nothing to attach.
bool AttachSeekTable(MountDescriptor* descriptor, const std::vector<SeekEntry>& entries);

// Neither field decreases from one entry to the next: what a table built from header values
// must hold before the driver can use it (sums of 32-bit values can wrap).
bool SeekTableIsOrdered(const std::vector<SeekEntry>& entries);

// Frees the table a failed build had attached and clears formatTable and its count.
void DetachSeekTable(MountDescriptor* descriptor);

// The reason LastBuildReason gives: StartBuildReason empties it as a build begins; NoteBuildReason
// keeps the first reason noted since, the one nearest the fault (a helper's detail before the
// builder's summary); FailBuild notes one and returns ReadResult::kFailed.
void StartBuildReason();
void NoteBuildReason(std::string reason);
ReadResult FailBuild(std::string reason);
