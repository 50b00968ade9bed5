#pragma once
// The track points and session lead-outs of a medium's raw table of contents, as the drive
// view lays out its files.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vdrive/medium.h"

struct DiscToc {
  struct Point {
    std::uint8_t session = 1;
    std::uint8_t number = 1;
    std::uint8_t control = 0;  // the low nibble of the entry's ADR/control byte
    std::int64_t lba = 0;      // PMIN/PSEC/PFRAME less the 150-sector pause before sector 0
  };
  // Track points 1 to 99 of position entries (ADR 1), in address order; a track number listed
  // twice counts once.
  std::vector<Point> points;
  // The A2 point of each session, in table order.
  std::vector<std::pair<std::uint8_t, std::int64_t>> leadOuts;

  // The lead-out of a session; -1 when the table gives none.
  std::int64_t LeadOutOf(std::uint8_t session) const;
};

DiscToc ReadDiscToc(const Medium& medium);

// A count of frames as "mm:ss:ff", the way cue sheets write times.
std::string FramesAsMsf(std::uint32_t frames);
