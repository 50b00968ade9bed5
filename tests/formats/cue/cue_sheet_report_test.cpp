// The cue sheet reader shows nothing: a parse error comes back as text, and the assembly that
// reads sheets shows it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "formats/cue/cue_image.h"
#include "formats/cue/cue_sheet.h"
#include "platform/dialogs.h"
#include "platform/text.h"

namespace {

struct Outcome {
  bool ok = false;
  std::string report;
  int boxes = 0;
  std::string shown;
};

Outcome ReadSheet(const std::string& text, bool assembly) {
  Outcome o;
  std::FILE* stream = ::fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  if (!stream) return o;
  const auto previous = platform::SetMessageSink([&](const platform::ShownMessage& m) {
    ++o.boxes;
    o.shown = platform::ToUtf8(m.text);
    return platform::IDOK;
  });
  CueSheet sheet;
  o.ok = assembly ? ParseCueSheet(&sheet, stream) : ReadCueSheet(&sheet, stream, &o.report);
  platform::SetMessageSink(previous);
  std::fclose(stream);
  return o;
}

TEST(CueSheetReport, TheReaderReturnsTheReportAndTheAssemblyShowsIt) {
  const struct {
    std::string sheet;
    std::string report;  // empty: a failure without a report, or none
    bool ok;
  } cases[] = {
      {"FILE a.bin BINARY\nTRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n", "", true},
      {"TRACK 01 AUDIO\n\tINDEX 01\n", "Error to parse .cue, line 2: \tINDEX", false},
      {"REM\nTRACK 01 AUDIO\nINDEX 01 00:61:00\n", "Error to parse .cue, line 3: INDEX", false},
      {"CATALOG 12345678901234\n", "", false},  // too long: fails without a report
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheet);
    const Outcome read = ReadSheet(c.sheet, false);
    EXPECT_EQ(read.ok, c.ok);
    EXPECT_EQ(read.report, c.report);
    EXPECT_EQ(read.boxes, 0) << "the reader shows nothing";
    const Outcome parsed = ReadSheet(c.sheet, true);
    EXPECT_EQ(parsed.ok, c.ok);
    EXPECT_EQ(parsed.boxes, c.report.empty() ? 0 : 1);
    EXPECT_EQ(parsed.shown, c.report);
  }
}

}  // namespace
