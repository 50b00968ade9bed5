#pragma once
// A CD medium as the whole-disc files of the drive view: a cue sheet that lists its tracks over
// one BINARY file of all its sectors as READ CD returns them (2352 bytes each), and its table of
// contents and CD-TEXT as text to read.
#include <cstdint>
#include <string>
#include <vector>

#include "vdrive/medium.h"

enum class SheetMode { Audio, Mode1, Mode2 };

struct SheetTrack {
  std::uint8_t number = 1;
  std::uint8_t session = 1;
  std::uint8_t control = 0x4;  // the TOC's control nibble
  SheetMode mode = SheetMode::Mode1;
  std::uint32_t start = 0;  // INDEX 01
  std::uint32_t pause = 0;  // INDEX 00; equal to start when the track has none
};

// Only a CD with sectors is shown whole: DVD and BD media have no table of contents and no raw
// sectors, and a sheet without a track is no disc to any tool.
bool ShowsWholeDisc(const Medium& medium);

// The tracks that start on the medium, in address order: the track points of its table of
// contents, or one track from sector 0 when it has none. A data track's mode is that of its
// first sector; a data track whose sectors carry no sync pattern is audio (a cue sheet's data
// file holds audio tracks under a data TOC).
std::vector<SheetTrack> SheetTracks(const Medium& medium);

// The cue sheet over binName.
std::string DiscCueSheet(const Medium& medium, const std::string& binName);

// The table of contents, the tracks and the CD-TEXT, one item a line.
std::string DiscTocText(const Medium& medium);

// A text of the disc for one line: control characters (a line break in a title) as spaces.
std::string PrintableText(std::string text);

// "AUDIO", "MODE1/2352" or "MODE2/2352".
const char* SheetModeName(SheetMode mode);
