#include "formats/cue/cue_sheet.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// fgets is given 511: at most 510 characters and the terminator per call, so a longer
// physical line arrives in pieces, each read as a line of its own.
constexpr int kLineBuffer = 512;
constexpr int kReadCount = 511;
// The report fits this many bytes, terminator included.
constexpr std::size_t kReportSize = 520;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char* SkipBlanks(char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

std::string ParseErrorReport(int line, const char* text) {
  // The line can be 510 characters long: it is cut rather than overrun the report.
  std::string report = "Error to parse .cue, line " + std::to_string(line) + ": " + text;
  if (report.size() > kReportSize - 1) report.resize(kReportSize - 1);
  return report;
}

// atoi, without its undefined behaviour for numbers out of range.
long ToNumber(const char* text) { return std::strtol(text, nullptr, 10); }

std::int32_t FileTypeOf(const char* word) {
  static const struct {
    const char* word;
    CueFileType type;
  } kTypes[] = {{"BINARY", kCueBinary},
                {"MOTOROLA", kCueMotorola},
                {"AIFF", kCueAiff},
                {"WAVE", kCueWave},
                {"MP3", kCueMp3}};
  for (const auto& t : kTypes)
    if (std::strcmp(word, t.word) == 0) return t.type;
  return kCueFileNone;
}

std::int32_t TrackModeOf(const char* word) {
  static const struct {
    const char* word;
    CueTrackMode mode;
  } kModes[] = {{"AUDIO", kCueAudio},           {"CDG", kCueCdg},
                {"MODE1/2048", kCueMode1_2048}, {"MODE1/2352", kCueMode1_2352},
                {"MODE2/2336", kCueMode2_2336}, {"MODE2/2352", kCueMode2_2352},
                {"CDI/2336", kCueCdi2336},      {"CDI/2352", kCueCdi2352}};
  for (const auto& m : kModes)
    if (std::strcmp(word, m.word) == 0) return m.mode;
  return kCueModeUnknown;
}

enum class LineResult { Ok, Fail, FailWithMessage };

// A text command (TITLE, PERFORMER, COMPOSER): to the disc before the first TRACK, to the
// current track after it.
LineResult TakeText(CueSheet* sheet, bool trackLevel, char* rest, std::string CueSheet::*discField,
                    std::string CueTrack::*trackField) {
  const char* value = TakeRestOfLine(rest);
  if (!value) return LineResult::Ok;
  if (std::strlen(value) > kCueMaxText) return LineResult::Fail;
  if (!trackLevel)
    sheet->*discField = value;
  else if (!sheet->tracks.empty())
    sheet->tracks.back().*trackField = value;
  return LineResult::Ok;
}

LineResult ParseLine(CueSheet* sheet, bool* trackLevel, const char* command, char* rest) {
  if (std::strcmp(command, "CATALOG") == 0) {
    const char* value = TakeRestOfLine(rest);
    if (!value) return LineResult::Ok;
    if (std::strlen(value) > kCueMaxCatalog) return LineResult::Fail;
    sheet->catalog = value;
    return LineResult::Ok;
  }
  if (std::strcmp(command, "FILE") == 0) {
    const char* name = TakeToken(rest, &rest);
    if (!name) return LineResult::FailWithMessage;
    if (std::strlen(name) > kCueMaxFileName) return LineResult::Fail;
    sheet->fileName = name;
    bool known = false;
    for (const std::string& seen : sheet->fileNames) known = known || seen == name;
    if (!known) sheet->fileNames.emplace_back(name);
    const char* type = TakeToken(rest, &rest);
    if (!type) return LineResult::FailWithMessage;
    const std::int32_t value = FileTypeOf(type);
    if (value == kCueFileNone) return LineResult::Fail;
    sheet->fileType = value;
    return LineResult::Ok;
  }
  if (std::strcmp(command, "TRACK") == 0) {
    *trackLevel = true;
    const char* number = TakeToken(rest, &rest);
    if (!number) return LineResult::FailWithMessage;
    const char* mode = TakeToken(rest, &rest);
    if (!mode) return LineResult::FailWithMessage;
    CueTrack track;
    track.mode = TrackModeOf(mode);
    const long value = ToNumber(number);
    track.number = value > 0 && value <= 999 ? static_cast<std::int32_t>(value) : 0;
    try {
      sheet->tracks.push_back(std::move(track));
    } catch (const std::bad_alloc&) {
      return LineResult::Fail;
    }
    return LineResult::Ok;
  }
  if (std::strcmp(command, "TITLE") == 0)
    return TakeText(sheet, *trackLevel, rest, &CueSheet::title, &CueTrack::title);
  if (std::strcmp(command, "PERFORMER") == 0)
    return TakeText(sheet, *trackLevel, rest, &CueSheet::performer, &CueTrack::performer);
  if (std::strcmp(command, "COMPOSER") == 0)
    return TakeText(sheet, *trackLevel, rest, &CueSheet::composer, &CueTrack::composer);
  if (std::strcmp(command, "SONGWRITER") == 0)
    return TakeText(sheet, *trackLevel, rest, &CueSheet::songwriter, &CueTrack::songwriter);
  if (std::strcmp(command, "PREGAP") == 0) {
    const char* time = TakeToken(rest, &rest);
    if (!time) return LineResult::FailWithMessage;
    std::int32_t at = 0;
    if (!ParseMsf(time, &at)) return LineResult::FailWithMessage;
    if (!sheet->tracks.empty()) sheet->tracks.back().pregap = at;
    return LineResult::Ok;
  }
  if (std::strcmp(command, "ISRC") == 0) {
    const char* value = TakeRestOfLine(rest);
    if (!value) return LineResult::Ok;
    if (std::strlen(value) > kCueMaxIsrc) return LineResult::Fail;
    if (!sheet->tracks.empty()) sheet->tracks.back().isrc = value;
    return LineResult::Ok;
  }
  if (std::strcmp(command, "INDEX") == 0) {
    const char* number = TakeToken(rest, &rest);
    if (!number) return LineResult::FailWithMessage;
    const char* time = TakeToken(rest, &rest);
    if (!time) return LineResult::FailWithMessage;
    const long which = ToNumber(number);
    // "00:90:00" or "00:00:100" would put a track anywhere; such a sheet is refused.
    std::int32_t at = 0;
    if (!ParseMsf(time, &at)) return LineResult::FailWithMessage;
    if (sheet->tracks.empty()) return LineResult::Ok;
    if (which == 0) sheet->tracks.back().index0 = at, sheet->tracks.back().hasIndex0 = true;
    if (which == 1) sheet->tracks.back().index1 = at;
    return LineResult::Ok;
  }
  return LineResult::Ok;  // REM, FLAGS, POSTGAP, lower-case words, ...
}

}  // namespace

bool ParseMsf(const char* text, std::int32_t* frames) {
  std::int32_t fields[3] = {};
  int count = 0;
  const char* p = text;
  for (;;) {
    int digits = 0;
    std::int32_t value = 0;
    while (*p >= '0' && *p <= '9' && digits < 3) value = value * 10 + (*p++ - '0'), ++digits;
    if (digits == 0 || digits > 2 || count == 3) return false;
    fields[count++] = value;
    if (*p == '\0') break;
    if (*p++ != ':') return false;
  }
  if (fields[1] >= 60 || fields[2] >= 75) return false;
  *frames = (fields[0] * 60 + fields[1]) * 75 + fields[2];
  return true;
}

std::vector<std::uint8_t> TrackNumbers(const CueSheet& sheet) {
  const std::size_t n = sheet.tracks.size();
  std::vector<std::uint8_t> numbers(n);
  bool own = n > 0 && sheet.tracks[0].number >= 1;
  for (std::size_t i = 0; own && i < n; ++i)
    own = sheet.tracks[i].number == sheet.tracks[0].number + static_cast<std::int32_t>(i) &&
          sheet.tracks[i].number <= 99;
  for (std::size_t i = 0; i < n; ++i)
    numbers[i] = static_cast<std::uint8_t>(own ? sheet.tracks[i].number : i + 1);
  return numbers;
}

bool HasTexts(const CueSheet& sheet) {
  if (!sheet.title.empty() || !sheet.performer.empty() || !sheet.composer.empty() ||
      !sheet.songwriter.empty() || !sheet.catalog.empty())
    return true;
  for (const CueTrack& t : sheet.tracks)
    if (!t.title.empty() || !t.performer.empty() || !t.composer.empty() || !t.songwriter.empty() ||
        !t.isrc.empty())
      return true;
  return false;
}

char* TakeToken(char* text, char** rest) {
  char* p = SkipBlanks(text);
  if (*p == '\0') {
    *rest = p;
    return nullptr;
  }
  if (*p == '"') {
    char* token = p + 1;
    char* close = std::strchr(token, '"');
    if (!close) {
      *rest = token + std::strlen(token);
      return nullptr;
    }
    *close = '\0';
    *rest = close + 1;
    return token;
  }
  char* token = p;
  while (*p != '\0' && !IsBlank(*p)) ++p;
  if (*p != '\0') *p++ = '\0';
  *rest = p;
  return token;
}

char* TakeRestOfLine(char* text) {
  char* p = SkipBlanks(text);
  if (*p == '\0') return nullptr;
  if (*p == '"') {
    char* value = p + 1;
    char* close = std::strrchr(value, '"');
    if (!close) return nullptr;
    *close = '\0';
    return value;
  }
  char* end = p + std::strlen(p);
  while (end > p && IsBlank(end[-1])) --end;
  *end = '\0';
  return p;
}

bool ReadCueSheet(CueSheet* sheet, std::FILE* stream, std::string* report) {
  report->clear();
  char line[kLineBuffer];
  int lineNumber = 0;
  bool trackLevel = false;
  while (std::fgets(line, kReadCount, stream)) {
    ++lineNumber;
    // Sheets saved by Windows editors often begin with a UTF-8 byte-order mark.
    if (lineNumber == 1 && std::strncmp(line, "\xEF\xBB\xBF", 3) == 0)
      std::memmove(line, line + 3, std::strlen(line + 3) + 1);
    // The line ends at its first CR or LF.
    for (char* p = line; *p != '\0'; ++p)
      if (*p == '\r' || *p == '\n') {
        *p = '\0';
        break;
      }
    char* command = SkipBlanks(line);
    if (*command == '\0') continue;
    char* rest = command;
    while (*rest != '\0' && !IsBlank(*rest)) ++rest;
    if (*rest != '\0') *rest++ = '\0';

    switch (ParseLine(sheet, &trackLevel, command, rest)) {
      case LineResult::Ok: break;
      case LineResult::Fail: return false;
      case LineResult::FailWithMessage:
        // The line as far as its command word, leading blanks included.
        *report = ParseErrorReport(lineNumber, line);
        return false;
    }
  }
  return true;
}
