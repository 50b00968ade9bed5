// Broken audio files that fail without a message for the user: corvanth-inspect describe still
// says why, each fault in its own words.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "audio_fixture.h"

namespace {

using Json = nlohmann::json;

const std::string kInspect = CORVANTH_BIN_DIR "/corvanth-inspect";

Json Describe(const std::string& image) {
  const std::string command = Quote(kInspect) + " describe " + Quote(image) + " 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  EXPECT_EQ(::pclose(pipe), 0) << image;
  return Json::parse(out, nullptr, false);
}

// A one-track sheet over the audio file.
std::string SheetFor(const TempDir& dir, const std::string& audio) {
  const std::string name = std::filesystem::path(audio).filename().string();
  return dir.Write(name + ".cue",
                   "FILE \"" + name + "\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
}

struct Broken {
  std::string name;
  std::string audio;        // file name
  std::string reasonStart;  // what the reason must begin with
};

TEST(BuildReason, EachSilentFaultOfARealFileIsNamedByDescribe) {
  if (!std::filesystem::exists(kInspect)) GTEST_SKIP() << "corvanth-inspect is not built";
  if (!HaveTool("flac") || !HaveTool("ffmpeg")) GTEST_SKIP() << "flac and ffmpeg are needed";
  TempDir dir;
  CacheFolders cache;  // the child inherits the cache folders: nothing lands in the user's
  WriteTestWav(dir.File("signal.wav"), 4 * 44100 + 300);
  const std::string wav = Quote(dir.File("signal.wav"));
  const std::string flac = dir.File("good.flac");
  ASSERT_EQ(RunCommand("flac -s -f -b 4096 " + wav + " -o " + Quote(flac)), 0);
  const auto good = ReadWholeFile(flac);
  ASSERT_GT(good.size(), 1000u);
  ASSERT_EQ(good[4] & 0x7F, 0) << "STREAMINFO first";

  std::vector<Broken> cases;
  {
    // STREAMINFO retyped as padding: the stream has no STREAMINFO.
    auto b = good;
    b[4] = static_cast<std::uint8_t>((b[4] & 0x80) | 1);
    WriteWholeFile(dir.File("no-streaminfo.flac"), b);
    cases.push_back({"no STREAMINFO", "no-streaminfo.flac", "FLAC STREAMINFO block missing"});
  }
  {
    // Cut inside the metadata (the encoder's padding block), past the 44 bytes the sheet's
    // assembly reads first.
    ASSERT_GT(good.size(), 600u);
    std::vector<std::uint8_t> b(good.begin(), good.begin() + 600);
    WriteWholeFile(dir.File("cut-metadata.flac"), b);
    cases.push_back({"cut in the metadata", "cut-metadata.flac", "FLAC metadata block cut short"});
  }
  {
    // Cut in the middle of the audio.
    std::vector<std::uint8_t> b(good.begin(), good.begin() + good.size() / 2);
    WriteWholeFile(dir.File("cut-frames.flac"), b);
    cases.push_back({"cut in a frame", "cut-frames.flac", "FLAC frame at byte "});
  }
  {
    // TTA whose header claims far more samples than its frame table holds.
    const std::string tta = dir.File("long.tta");
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -i " + wav + " -c:a tta " + Quote(tta)), 0);
    auto b = ReadWholeFile(tta);
    ASSERT_GE(b.size(), 1000u);
    b[14] = b[15] = b[16] = b[17] = 0xFF;
    b.resize(1000);
    WriteWholeFile(tta, b);
    cases.push_back({"TTA sample count", "long.tta", "TTA frame table"});
  }
  {
    // Apple Lossless cut before its movie box (written last by ffmpeg).
    const std::string m4a = dir.File("cut.m4a");
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -i " + wav + " -c:a alac " + Quote(m4a)), 0);
    auto b = ReadWholeFile(m4a);
    b.resize(b.size() * 3 / 4);
    WriteWholeFile(m4a, b);
    cases.push_back({"MP4 cut short", "cut.m4a", "MP4 boxes malformed"});
  }
  if (HaveTool("wavpack")) {
    const std::string wv = dir.File("short.wv");
    WriteTestWav(dir.File("second.wav"), 44100);
    ASSERT_EQ(RunCommand("wavpack -q -y " + Quote(dir.File("second.wav")) + " -o " + Quote(wv)), 0);
    cases.push_back({"WavPack under 1 MiB", "short.wv", "WavPack file shorter than 1 MiB"});
  }

  std::set<std::string> reasons;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json j = Describe(SheetFor(dir, dir.File(c.audio)));
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["result"], 0);
    EXPECT_EQ(j["errorText"], "") << "a failure the user is told nothing specific about";
    ASSERT_TRUE(j.contains("reason"));
    const std::string reason = j["reason"];
    EXPECT_EQ(reason.rfind(c.reasonStart, 0), 0u) << reason;
    reasons.insert(reason);
  }
  EXPECT_EQ(reasons.size(), cases.size()) << "each fault has its own reason";

  // A good file describes without a reason; so does a failure that has its own text.
  const Json ok = Describe(SheetFor(dir, flac));
  EXPECT_EQ(ok["result"], 1);
  EXPECT_FALSE(ok.contains("reason"));
  const std::string mono = dir.File("mono.flac");
  WriteTestWav(dir.File("mono.wav"), 44100, 1);
  ASSERT_EQ(RunCommand("flac -s -f " + Quote(dir.File("mono.wav")) + " -o " + Quote(mono)), 0);
  const Json told = Describe(SheetFor(dir, mono));
  EXPECT_NE(told["errorText"], "");
  EXPECT_FALSE(told.contains("reason"));
}

}  // namespace
