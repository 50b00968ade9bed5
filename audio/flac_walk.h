#pragma once
// The walk of every frame of a FLAC stream, on two cores. A frame does not state its length, so
// only a walk from a known boundary finds the next one; but a second walker can start from a
// header found near the middle of the file (sync code, header CRC-8, block size and frame
// number agreeing with the stream) while the first walks the first half. Such a header may
// still lie inside a frame by chance: the second half counts only when the first walker ends
// exactly where the second began, and otherwise the first walks on alone. Either way the
// table is the one a single walk gives.
#include <cstdint>
#include <vector>

#include "audio/flac_track.h"
#include "audio/scan_progress.h"
#include "audio/track_builders.h"
#include "platform/types.h"

// Where the second walker starts: at a header found near the middle, nowhere, or at a given
// byte offset (any offset: one that is no frame boundary is never proven).
inline constexpr std::uint64_t kFlacFindSplit = ~std::uint64_t{0};
inline constexpr std::uint64_t kFlacNoSplit = 0;

// Walks the frames from the reader's position (a frame boundary) to the end of the file,
// appending one entry per frame. The reader goes on as it was made (a pipe is walked too); the
// second walker and the search for its start read secondFile, a handle of their own on the same
// file, at explicit offsets only, so that neither disturbs the reader's file position (an
// invalid handle: one walker). kDone at the end of the stream; kFailed on a frame error (its
// reason noted); kCancelled when progress->cancelled is set. progress->position follows both.
ReadResult WalkFlacFrames(FlacBitReader& reader, platform::Handle secondFile,
                          std::uint64_t fileSize, const StreamInfo& info, ScanProgress* progress,
                          std::vector<SeekEntry>* entries, std::uint64_t split = kFlacFindSplit);

// The offset of the first frame header in [from, to) that agrees with the stream and whose
// blocking strategy is variable's; 0 when there is none.
std::uint64_t FindFlacFrameHeader(platform::Handle file, std::uint64_t from, std::uint64_t to,
                                  const StreamInfo& info, bool variable);
