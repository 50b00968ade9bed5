#pragma once
// The tracks of the medium in a drive, as the commands that speak of tracks see them: from the
// raw table of contents, or one data track over the whole medium when there is none.
#include <cstdint>
#include <vector>

#include "vdrive/medium.h"

struct DiscTrack {
  std::uint8_t session = 1;
  std::uint8_t number = 1;
  std::uint8_t adrControl = 0x14;  // ADR 1, a data track
  std::int64_t start = 0;          // the sector of INDEX 01
  std::int64_t end = 0;            // the next track's start in the session, or its lead-out
  std::int64_t leadOut = 0;        // the lead-out of its session

  std::uint8_t Control() const { return adrControl & 0x0F; }
  bool IsAudio() const { return (adrControl & 0x04) == 0; }
};

// The tracks in address order; never empty.
std::vector<DiscTrack> DiscTracks(const Medium& medium);

// The track that holds the sector, or null (a gap between sessions, past the end).
const DiscTrack* TrackHolding(const std::vector<DiscTrack>& tracks, std::int64_t lba);
