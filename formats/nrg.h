#pragma once
// The reader for Nero images: sector data followed by a chain of tagged big-endian chunks and
// a footer that points to the first chunk.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mounting/descriptor.h"
#include "mounting/reader.h"
#include "platform/types.h"

ReadResult ReadNrgImage(MountDescriptor* descriptor, const wchar_t* path, void* passThrough,
                        wchar_t* reason);

struct NrgCueEntry {
  std::uint8_t bytes[3] = {};  // control in the high nibble of byte 0, track, index
  std::uint32_t sector = 0;
};

struct NrgSession {
  std::vector<NrgCueEntry> entries;  // the kept ones: lead-in, each INDEX 01, lead-out
  int TrackCount() const { return static_cast<int>(entries.size()) - 2; }
};

struct NrgTrack {
  std::uint32_t session = 0;  // ordinal of its DAOI/DAOX chunk
  std::uint8_t mode = 0;
  std::uint16_t sectorSize = 0;
  std::uint64_t index0 = 0, index1 = 0, end = 0;
};

// One entry of a track-at-once image's ETNF/ETN2 chunk.
struct NrgTaoTrack {
  std::uint64_t offset = 0, length = 0;  // in the file, in bytes
  std::uint32_t mode = 0;
  std::uint32_t start = 0;  // the track's first sector on the disc (see ParseNrgChunkArea)
};

struct NrgState {
  std::vector<NrgSession> sessions;
  std::vector<NrgTrack> tracks;
  std::uint32_t daoChunks = 0;
  std::uint32_t sinfCount = 0;
  std::uint32_t mediaType = 0;
  std::uint32_t totalBlocks = 0;
  std::uint8_t daoHeadByte = 0;
  std::vector<std::uint8_t> cdText;  // the whole block, header included; empty without CDTX
  // Track-at-once images: the ETNF/ETN2 entries and each SINF's track count. Once the walk
  // reaches END! they are turned into sessions and tracks above, as a disc-at-once image's.
  std::vector<NrgTaoTrack> taoTracks;
  std::vector<std::uint32_t> sinfTracks;
  bool trackAtOnce = false;
};

// Reads the footer and the chunk area of an open image and walks the chunks. The state may still
// disagree with itself (see NrgStateConsistent).
bool ParseNrgChunks(platform::Handle file, NrgState* state);
// The same over a whole image held in memory, the consistency check included.
bool ParseNrgImage(const std::uint8_t* image, std::size_t size, NrgState* state);
// Walks a chunk area (the bytes from the first chunk to the footer).
bool ParseNrgChunkArea(const std::uint8_t* area, std::size_t size, NrgState* state);
// Whether the cue entries, the track records and the SINF count tell the same story.
bool NrgStateConsistent(const NrgState& state);

// Heap blocks for the descriptor, or null.
std::uint8_t* BuildNrgToc(const NrgState& state);
std::uint8_t* BuildNrgExtents(const NrgState& state);
