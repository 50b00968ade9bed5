#pragma once
// Cue sheets: a small text file naming one data file and the tracks stored in it. The parser
// reads the eight command words it knows into a CueSheet and ignores everything else; it
// knows nothing of the data file and opens nothing.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The word after the file name in a FILE command.
enum CueFileType : std::int32_t {
  kCueFileNone = 0,  // no FILE command seen
  kCueBinary = 1,
  kCueMotorola = 2,
  kCueAiff = 3,
  kCueWave = 4,
  kCueMp3 = 5,
};

// The word after the track number in a TRACK command.
enum CueTrackMode : std::int32_t {
  kCueModeUnknown = 0,
  kCueAudio = 1,
  kCueCdg = 2,
  kCueMode1_2048 = 3,
  kCueMode1_2352 = 4,
  kCueMode2_2336 = 5,
  kCueMode2_2352 = 6,
  kCueCdi2336 = 7,
  kCueCdi2352 = 8,
};

// Longest values a sheet may hold; a longer one fails the parse.
inline constexpr std::size_t kCueMaxFileName = 259;
inline constexpr std::size_t kCueMaxCatalog = 13;
inline constexpr std::size_t kCueMaxText = 254;
inline constexpr std::size_t kCueMaxIsrc = 12;

// Texts are the sheet's raw bytes (the system's ANSI code page); nothing is converted.
struct CueTrack {
  std::int32_t mode = kCueModeUnknown;
  std::int32_t number = 0;  // as written after TRACK; 0 when it is no number
  std::int32_t index0 = 0;  // frames, 75 a second; 0 when the track has no INDEX 00
  std::int32_t index1 = 0;  // frames; 0 when the track has no INDEX 01
  std::int32_t pregap = 0;  // PREGAP in frames: silence the data file does not hold
  bool hasIndex0 = false;
  std::string isrc;
  std::string title;
  std::string performer;
  std::string composer;
  std::string songwriter;
};

struct CueSheet {
  std::int32_t fileType = kCueFileNone;  // of the last FILE command
  std::string fileName;                  // as written in the last FILE command
  std::string catalog;
  std::string title;
  std::string performer;
  std::string composer;
  std::string songwriter;
  // Every distinct name of the sheet's FILE commands, in the order they first appear.
  std::vector<std::string> fileNames;
  // In file order; a track's number on the disc is its position plus one.
  std::vector<CueTrack> tracks;
};

// Reads the stream (opened "rb" by the caller, who closes it) into sheet. True when the end of
// the stream is reached; false at the first error. For a missing argument or a time that is no
// MSF, *report is set to "Error to parse .cue, line %d: %s" (cut to 519 bytes), for the caller
// to show; after any other failure it is left empty. Shows nothing itself. On false the sheet
// holds what came before the failing line. A UTF-8 byte-order mark at the start is skipped.
bool ReadCueSheet(CueSheet* sheet, std::FILE* stream, std::string* report);

// The next token of text, blanks skipped: a quoted run (without its quotes) or a run up to the
// next blank. The character after the token is overwritten by a terminator; *rest is where the
// text goes on. Null at the end of the text or when the closing quote is missing.
char* TakeToken(char* text, char** rest);

// The rest of the line as one value, blanks skipped: after an opening quote, everything up to
// the line's last quote (inner quotes kept); otherwise the rest without trailing blanks. Null
// at the end of the text or when a quoted value has no closing quote.
char* TakeRestOfLine(char* text);

// A time written mm:ss:ff (or mm:ss, or mm), each field one or two digits, seconds below 60 and
// frames below 75, as frames. False for anything else.
bool ParseMsf(const char* text, std::int32_t* frames);

// The numbers the disc's tracks carry: the sheet's own when they run on one by one within 1 to
// 99 (a sheet may begin at TRACK 04), else the tracks' positions plus one.
std::vector<std::uint8_t> TrackNumbers(const CueSheet& sheet);

// Whether any disc or track text, catalog number or ISRC is there.
bool HasTexts(const CueSheet& sheet);
