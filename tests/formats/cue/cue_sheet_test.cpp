#include "formats/cue/cue_sheet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/cue/cue_image.h"
#include "platform/dialogs.h"
#include "platform/text.h"

namespace {

struct Parsed {
  bool ok = false;
  CueSheet sheet;
  std::string shown;  // the text of the message box the parser showed, if any
};

// Parses text through a real C runtime stream, catching the message box.
Parsed Parse(const std::string& text) {
  Parsed p;
  std::FILE* stream = ::fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  if (!stream) return p;
  int boxes = 0;
  const auto previous = platform::SetMessageSink([&](const platform::ShownMessage& m) {
    ++boxes;
    EXPECT_STREQ(m.kind, "MessageBoxA");
    EXPECT_EQ(m.caption, L"Error") << "no owner, the system's caption for errors";
    EXPECT_EQ(m.flags, platform::MB_ICONERROR);
    p.shown = platform::ToUtf8(m.text);
    return platform::IDOK;
  });
  p.ok = ParseCueSheet(&p.sheet, stream);
  platform::SetMessageSink(previous);
  EXPECT_LE(boxes, 1);
  std::fclose(stream);
  return p;
}

std::string Shown(int line, const std::string& text) {
  return "Error to parse .cue, line " + std::to_string(line) + ": " + text;
}

TEST(ParseCueSheet, ReadsAWholeSheet) {
  const Parsed p = Parse(
      "REM GENRE Rock\r\n"
      "CATALOG 1234567890123\r\n"
      "PERFORMER \"The Band\"\r\n"
      "TITLE \"Live \"at\" Home\" trailing\r\n"
      "COMPOSER Someone Else  \t\r\n"
      "FILE \"My Disc.bin\" BINARY extra words\r\n"
      "  TRACK 01 MODE1/2352\r\n"
      "    ISRC ABCDE1234567\r\n"
      "    INDEX 01 00:00:00\r\n"
      "\tTRACK 7 AUDIO\n"
      "    TITLE Second\n"
      "    FLAGS DCP\n"
      "    PREGAP 00:02:00\n"
      "    POSTGAP 00:02:00\n"
      "    INDEX 00 03:00:00\n"
      "    INDEX 01 03:02:10\n"
      "    INDEX 02 04:00:00\n"
      "    INDEX 01 03:02:11\n"
      "  TRACK 03 CDG\n"
      "  TRACK 04 mode1/2352\n");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.shown, "");
  const CueSheet& s = p.sheet;
  EXPECT_EQ(s.fileType, kCueBinary);
  EXPECT_EQ(s.fileName, "My Disc.bin");
  EXPECT_EQ(s.catalog, "1234567890123");
  EXPECT_EQ(s.performer, "The Band");
  EXPECT_EQ(s.title, "Live \"at\" Home") << "runs to the last quote; the rest is dropped";
  EXPECT_EQ(s.composer, "Someone Else");
  ASSERT_EQ(s.tracks.size(), 4u);
  EXPECT_EQ(s.tracks[0].mode, kCueMode1_2352);
  EXPECT_EQ(s.tracks[0].isrc, "ABCDE1234567");
  EXPECT_EQ(s.tracks[0].index1, 0);
  EXPECT_EQ(s.tracks[1].mode, kCueAudio);
  EXPECT_EQ(s.tracks[1].title, "Second");
  EXPECT_EQ(s.tracks[1].index0, 3 * 60 * 75);
  EXPECT_EQ(s.tracks[1].index1, (3 * 60 + 2) * 75 + 11) << "a later INDEX 01 overwrites";
  EXPECT_EQ(s.tracks[1].pregap, 150);
  EXPECT_EQ(s.tracks[1].number, 7);
  EXPECT_EQ(s.tracks[2].mode, kCueCdg);
  EXPECT_EQ(s.tracks[3].mode, kCueModeUnknown) << "mode words are case-sensitive";
}

TEST(ParseCueSheet, EveryModeAndFileTypeWord) {
  const struct {
    const char* word;
    std::int32_t mode;
  } modes[] = {{"AUDIO", 1},      {"CDG", 2},        {"MODE1/2048", 3}, {"MODE1/2352", 4},
               {"MODE2/2336", 5}, {"MODE2/2352", 6}, {"CDI/2336", 7},   {"CDI/2352", 8},
               {"MODE1", 0},      {"AUDIOX", 0}};
  for (const auto& m : modes) {
    const Parsed p = Parse(std::string("TRACK 1 ") + m.word + "\n");
    ASSERT_TRUE(p.ok) << m.word;
    ASSERT_EQ(p.sheet.tracks.size(), 1u);
    EXPECT_EQ(p.sheet.tracks[0].mode, m.mode) << m.word;
  }
  const struct {
    const char* word;
    std::int32_t type;
  } types[] = {{"BINARY", 1}, {"MOTOROLA", 2}, {"AIFF", 3}, {"WAVE", 4}, {"MP3", 5}};
  for (const auto& t : types) {
    const Parsed p = Parse(std::string("FILE a ") + t.word + "\n");
    ASSERT_TRUE(p.ok) << t.word;
    EXPECT_EQ(p.sheet.fileType, t.type) << t.word;
  }
}

TEST(ParseCueSheet, LaterFileCommandsReplaceTheFirst) {
  const Parsed p = Parse(
      "FILE \"one.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
      "FILE two.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:10:00\n");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.sheet.fileName, "two.bin");
  EXPECT_EQ(p.sheet.fileType, kCueBinary);
  ASSERT_EQ(p.sheet.tracks.size(), 2u);
  EXPECT_EQ(p.sheet.tracks[1].index1, 750) << "times stay as written";
}

TEST(ParseCueSheet, DiscAndTrackLevels) {
  const Parsed p = Parse(
      "ISRC USXXX0000001\n"  // no track yet: ignored
      "TITLE Disc\n"
      "INDEX 01 01:00:00\n"  // no track yet: ignored
      "track 01 AUDIO\n"     // lower case: ignored, still disc level
      "TITLE \"Disc again\"\n"
      "TRACK 01 AUDIO\n"
      "TITLE One\n"
      "PERFORMER P1\n"
      "COMPOSER C1\n"
      "track 02 AUDIO\n"  // ignored: what follows goes to track 1
      "INDEX 01 00:03:02\n"
      "TITLE Still One\n");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.sheet.title, "Disc again");
  ASSERT_EQ(p.sheet.tracks.size(), 1u);
  const CueTrack& t = p.sheet.tracks[0];
  EXPECT_EQ(t.title, "Still One");
  EXPECT_EQ(t.performer, "P1");
  EXPECT_EQ(t.composer, "C1");
  EXPECT_EQ(t.isrc, "");
  EXPECT_EQ(t.index1, 3 * 75 + 2);
}

TEST(ParseCueSheet, IndexTimes) {
  const struct {
    const char* time;
    std::int32_t frames;
  } cases[] = {
      {"03:02", 13650},  // one colon: frames missing
      {"03", 13500},     // minutes only
      {"99:59:74", (99 * 60 + 59) * 75 + 74},
      {"0:2:0", 150},
      {"00:00:74", 74},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(std::string("TRACK 1 AUDIO\nINDEX 1 ") + c.time + "\n");
    ASSERT_TRUE(p.ok) << c.time;
    EXPECT_EQ(p.sheet.tracks[0].index1, c.frames) << c.time;
  }
  // A time that is no MSF would put a track anywhere (00:90:00 after the lead-out, 00:00:100
  // at frame 10): the sheet is refused with the line's error, before or after a TRACK.
  for (const char* time :
       {"00:00:100", "00:90:00", "00:60:00", "00:00:75", "xx:yy:0", "xx:10:10", "123:45:67",
        "-1:00:00", "00::00", "00:00:00x", "00:00:00:00", ":00:00", "00:00:"}) {
    for (const std::string before : {"", "TRACK 1 AUDIO\n"}) {
      const Parsed p = Parse(before + "INDEX 01 " + time + "\n");
      EXPECT_FALSE(p.ok) << time;
      EXPECT_EQ(p.shown, Shown(before.empty() ? 1 : 2, "INDEX")) << time;
    }
    const Parsed gap = Parse(std::string("TRACK 1 AUDIO\nPREGAP ") + time + "\n");
    EXPECT_FALSE(gap.ok) << time;
    EXPECT_EQ(gap.shown, Shown(2, "PREGAP")) << time;
  }
  // The number is read like atoi: "00" is 0, "1x" is 1, a huge number is neither.
  const Parsed p = Parse(
      "TRACK 1 AUDIO\nINDEX 00 00:01:00\nINDEX 1x 00:02:00\nINDEX 2 00:03:00\n"
      "INDEX 99999999999999999999 00:04:00\nPREGAP 00:02:05\n");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.sheet.tracks[0].index0, 75);
  EXPECT_TRUE(p.sheet.tracks[0].hasIndex0);
  EXPECT_EQ(p.sheet.tracks[0].index1, 150);
  EXPECT_EQ(p.sheet.tracks[0].pregap, 155);
}

TEST(ParseCueSheet, WindowsSheetsAndWhatTheDiscNeedsOfThem) {
  // A byte-order mark, CR LF, track numbers that start at 4, a songwriter, two files.
  const Parsed p = Parse(
      "\xEF\xBB\xBFTITLE Disc\r\nSONGWRITER Writer\r\nFILE \"A.BIN\" BINARY\r\n"
      "TRACK 04 AUDIO\r\nSONGWRITER Own\r\nINDEX 01 00:00:00\r\n"
      "FILE \"b.bin\" BINARY\r\nTRACK 05 AUDIO\r\nINDEX 01 00:00:00\r\n"
      "FILE \"A.BIN\" BINARY\r\n");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.sheet.title, "Disc") << "the mark is not part of the first command";
  EXPECT_EQ(p.sheet.songwriter, "Writer");
  ASSERT_EQ(p.sheet.tracks.size(), 2u);
  EXPECT_EQ(p.sheet.tracks[0].songwriter, "Own");
  EXPECT_EQ(p.sheet.tracks[0].number, 4);
  EXPECT_EQ(p.sheet.fileNames, (std::vector<std::string>{"A.BIN", "b.bin"}));
  EXPECT_EQ(TrackNumbers(p.sheet), (std::vector<std::uint8_t>{4, 5}));

  // Numbers that do not run on one by one within 1 to 99 give way to positions.
  const struct {
    const char* tracks;
    std::vector<std::uint8_t> numbers;
  } cases[] = {
      {"TRACK 01 AUDIO\nTRACK 02 AUDIO\n", {1, 2}},
      {"TRACK 98 AUDIO\nTRACK 99 AUDIO\n", {98, 99}},
      {"TRACK 99 AUDIO\nTRACK 100 AUDIO\n", {1, 2}},
      {"TRACK 01 AUDIO\nTRACK 03 AUDIO\n", {1, 2}},
      {"TRACK 02 AUDIO\nTRACK 01 AUDIO\n", {1, 2}},
      {"TRACK x AUDIO\nTRACK 2 AUDIO\n", {1, 2}},
      {"TRACK 0 AUDIO\n", {1}},
  };
  for (const auto& c : cases) {
    const Parsed q = Parse(c.tracks);
    ASSERT_TRUE(q.ok) << c.tracks;
    EXPECT_EQ(TrackNumbers(q.sheet), c.numbers) << c.tracks;
  }
}

TEST(ParseCueSheet, LengthLimits) {
  const std::string t254(254, 't'), t255(255, 't');
  const struct {
    std::string line;
    bool ok;
  } cases[] = {
      {"CATALOG 1234567890123", true},
      {"CATALOG 12345678901234", false},
      {"TITLE " + t254, true},
      {"TITLE " + t255, false},
      {"TITLE \"" + t254 + "\"", true},
      {"PERFORMER " + t255, false},
      {"COMPOSER " + t255, false},
      {"TRACK 1 AUDIO\nTITLE " + t255, false},
      {"TRACK 1 AUDIO\nISRC ABCDE1234567", true},
      {"TRACK 1 AUDIO\nISRC ABCDE12345678", false},
      {"FILE " + std::string(259, 'f') + " BINARY", true},
      {"FILE " + std::string(260, 'f') + " BINARY", false},
      {"FILE x.bin WAV", false},  // unknown type word
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.line + "\n");
    EXPECT_EQ(p.ok, c.ok) << c.line.substr(0, 40);
    EXPECT_EQ(p.shown, "") << "these fail without a message";
  }
  const Parsed p = Parse("TITLE " + t254 + "\n");
  EXPECT_EQ(p.sheet.title, t254);
}

TEST(ParseCueSheet, MissingArgumentsAreReportedWithTheirLine) {
  const struct {
    std::string sheet;
    int line;
    std::string shown;
  } cases[] = {
      {"REM\n\nREM\nTITLE x\n\nREM\n  INDEX\n", 7, "  INDEX"},
      {"TRACK 01 AUDIO\n\tINDEX 01\n", 2, "\tINDEX"},
      {"FILE\n", 1, "FILE"},
      {"FILE \"name with blank.bin BINARY\n", 1, "FILE"},  // no closing quote
      {"FILE \"a b.bin\"\n", 1, "FILE"},                   // no type word
      {"TRACK 01\n", 1, "TRACK"},
      {"TRACK\r\n", 1, "TRACK"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.sheet);
    EXPECT_FALSE(p.ok) << c.sheet;
    EXPECT_EQ(p.shown, Shown(c.line, c.shown)) << c.sheet;
  }
  // The quoted name with a blank is fine once closed.
  const Parsed p = Parse("FILE \"name with blank.bin\" BINARY\n");
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.sheet.fileName, "name with blank.bin");
}

TEST(ParseCueSheet, AFailingTrackLineStillSwitchesToTrackLevel) {
  Parsed p = Parse("TITLE Disc\nTRACK 01 AUDIO\nTRACK 02\n");
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.sheet.tracks.size(), 1u) << "what came before the failing line stays";
  EXPECT_EQ(p.sheet.title, "Disc");
}

TEST(ParseCueSheet, EmptyValuesAreIgnored) {
  const Parsed p = Parse(
      "TITLE Disc\nTITLE\nTITLE   \t\nCATALOG\nTITLE \"unclosed\nTRACK 1 AUDIO\nISRC\n"
      "PERFORMER \"\"\n");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.sheet.title, "Disc") << "no value, or an unclosed quote, leaves the line alone";
  EXPECT_EQ(p.sheet.catalog, "");
  EXPECT_EQ(p.sheet.tracks[0].performer, "");
}

TEST(ParseCueSheet, OnlyRemarksGiveAnEmptySheet) {
  const Parsed p = Parse("REM a\nFLAGS DCP\n\n   \n");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.sheet.fileType, kCueFileNone);
  EXPECT_TRUE(p.sheet.tracks.empty());
}

TEST(ParseCueSheet, LongLinesArriveInPiecesOf510) {
  {
    // 506 blanks and "REM " fill the first piece; "INDEX" is read as a line of its own, so
    // the error names the file's line 2 as line 3.
    const Parsed p = Parse("TRACK 1 AUDIO\n" + std::string(506, ' ') + "REM INDEX\nINDEX\n");
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.shown, Shown(3, "INDEX"));
  }
  {
    // A 510-character TITLE piece is cut at 510: over the 254 limit, a silent failure.
    const Parsed p = Parse("TITLE " + std::string(600, 'a') + "\n");
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.shown, "");
  }
  {
    // The message shows at most what the 520-byte report holds: a 510-character command word
    // after "Error to parse .cue, line 1: " is cut, not overrun.
    const std::string word(510, 'W');
    const Parsed p = Parse(word + "\n");
    EXPECT_TRUE(p.ok) << "an unknown word is ignored";
  }
}

TEST(ParseCueSheet, TheReportIsCutToItsBuffer) {
  // 505 blanks and "INDEX" fill the piece; the report would be 29 + 510 bytes.
  const std::string line = std::string(505, ' ') + "INDEX";
  const Parsed p = Parse(line + "\n");
  EXPECT_FALSE(p.ok);
  const std::string full = "Error to parse .cue, line 1: " + line;
  ASSERT_GT(full.size(), 519u);
  EXPECT_EQ(p.shown, full.substr(0, 519));
}

TEST(ParseCueSheet, HostileInputEndsCleanly) {
  std::string garbage;
  std::uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245 + 12345;
    garbage += static_cast<char>(x >> 16);
  }
  Parse(garbage);  // accepted or refused; never a crash

  const char kNul[] = "TITLE ab\0cd\nTRACK 1 AUDIO\nTITLE \0\n";
  const Parsed nul = Parse(std::string(kNul, sizeof kNul - 1));
  ASSERT_TRUE(nul.ok);
  EXPECT_EQ(nul.sheet.title, "ab") << "a NUL ends the text";
  EXPECT_EQ(nul.sheet.tracks[0].title, "");

  const Parsed longLine = Parse(std::string(3 << 20, 'Z') + "\nTRACK 1 AUDIO\n");
  ASSERT_TRUE(longLine.ok);
  EXPECT_EQ(longLine.sheet.tracks.size(), 1u);

  const Parsed quotes = Parse("TITLE \"\nPERFORMER \"a\nFILE \"\" BINARY\n");
  EXPECT_TRUE(quotes.ok);
  EXPECT_EQ(quotes.sheet.fileName, "") << "an empty quoted name is a name";
}

TEST(ParseCueSheet, TheTrackArrayHasNoFixedBound) {
  std::string text;
  constexpr int kTracks = 100000;
  for (int i = 0; i < kTracks; ++i) text += "TRACK 1 AUDIO\nINDEX 01 00:00:01\n";
  const Parsed p = Parse(text);
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.sheet.tracks.size(), static_cast<std::size_t>(kTracks));
  EXPECT_EQ(p.sheet.tracks.back().index1, 1);
}

TEST(TakeToken, QuotesBlanksAndTheEnd) {
  char text[] = "  \"a b\"c\tnext  ";
  char* rest = nullptr;
  EXPECT_STREQ(TakeToken(text, &rest), "a b");
  EXPECT_STREQ(rest, "c\tnext  ") << "the rest starts right after the closing quote";
  EXPECT_STREQ(TakeToken(rest, &rest), "c");
  EXPECT_STREQ(TakeToken(rest, &rest), "next");
  EXPECT_EQ(TakeToken(rest, &rest), nullptr);
  EXPECT_EQ(*rest, '\0');
  char unclosed[] = " \"abc";
  EXPECT_EQ(TakeToken(unclosed, &rest), nullptr);
  char last[] = "end";
  EXPECT_STREQ(TakeToken(last, &rest), "end");
  EXPECT_EQ(rest, last + 3) << "never past the terminator";
}

TEST(TakeRestOfLine, QuotedAndPlainValues) {
  const struct {
    const char* text;
    const char* value;  // null: none
  } cases[] = {
      {"  plain value \t ", "plain value"},
      {"\"a \"b\" c\" tail", "a \"b\" c"},
      {"\"open", nullptr},
      {"  \t", nullptr},
      {"x\"y\"", "x\"y\""},
      {"\"\"", ""},
  };
  for (const auto& c : cases) {
    std::string buffer = c.text;
    const char* value = TakeRestOfLine(buffer.data());
    if (!c.value)
      EXPECT_EQ(value, nullptr) << c.text;
    else
      EXPECT_STREQ(value, c.value) << c.text;
  }
}

}  // namespace
