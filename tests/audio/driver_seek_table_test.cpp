// The stand-in driver's checks of the seek tables it is handed: neither field of an entry may
// go down from one entry to the next, whichever of the two it is.
#include <gtest/gtest.h>

#include <functional>

#include "audio_fixture.h"

namespace {

class DriverSeekTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    have_ = HaveTool("flac") && HaveTool("wavpack") && HaveTool("ffmpeg");
    if (!have_) return;
    WriteTestWav(dir_->File("signal.wav"), 25 * 44100 + 777);
    RunCommand("flac -s -f -b 1152 " + Quote(dir_->File("signal.wav")) + " -o " +
               Quote(dir_->File("signal.flac")));
    RunCommand("wavpack -q -y " + Quote(dir_->File("signal.wav")) + " -o " +
               Quote(dir_->File("signal.wv")));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!have_) GTEST_SKIP() << "flac, wavpack and ffmpeg are needed";
  }

  static TempDir* dir_;
  static bool have_;
  CacheFolders cache_;
};

TempDir* DriverSeekTable::dir_ = nullptr;
bool DriverSeekTable::have_ = false;

TEST_F(DriverSeekTable, EntriesWhoseOffsetsOrSamplesGoDownAreRefused) {
  struct Track {
    Codec codec;
    std::uint8_t kind;
    const char* file;
  };
  const Track tracks[] = {{Codec::Flac, kImageFlac, "signal.flac"},
                          {Codec::WavPack, kImageWavPack, "signal.wv"}};
  struct Case {
    const char* name;
    // Changes the table (in formatTable) of n entries.
    std::function<void(std::uint8_t* table, std::uint32_t n)> spoil;
  };
  const auto set = [](std::uint8_t* table, std::uint32_t i, SeekEntry e) {
    PutSeekEntry(table, i, e);
  };
  const Case cases[] = {
      {"offsets go down while samples go up",
       [&](std::uint8_t* t, std::uint32_t) {
         const SeekEntry previous = GetSeekEntry(t, 1);
         SeekEntry e = GetSeekEntry(t, 2);
         e.fileOffset = previous.fileOffset - 1;
         set(t, 2, e);
       }},
      {"the terminal offset below the last frame's",
       [&](std::uint8_t* t, std::uint32_t n) {
         SeekEntry e = GetSeekEntry(t, n - 1);
         e.fileOffset = GetSeekEntry(t, n - 2).fileOffset - 1;
         set(t, n - 1, e);
       }},
      {"two frames swapped in place: offsets go down, samples up",
       [&](std::uint8_t* t, std::uint32_t) {
         SeekEntry a = GetSeekEntry(t, 1), b = GetSeekEntry(t, 2);
         std::swap(a.fileOffset, b.fileOffset);
         set(t, 1, a);
         set(t, 2, b);
       }},
      {"samples go down while offsets go up",
       [&](std::uint8_t* t, std::uint32_t) {
         SeekEntry e = GetSeekEntry(t, 2);
         e.firstSample = GetSeekEntry(t, 1).firstSample - 1;
         set(t, 2, e);
       }},
  };
  for (const auto& track : tracks) {
    const std::string path = dir_->File(track.file);
    SCOPED_TRACE(path);
    {
      auto built = BuildTrack(track.codec, path);
      ASSERT_EQ(built->result, ReadResult::kDone);
      ASSERT_GT(built->table.size(), 3u);
      EXPECT_EQ(DriverRefusal(*built, path, track.kind), "") << "the table as built is taken";
      MountedAudio mounted(*built, path, track.kind);
      ASSERT_NE(mounted.medium, nullptr);
      EXPECT_EQ(CompareSectors(*mounted.medium, FfmpegPcm(path)), "");
    }
    for (const auto& c : cases) {
      auto built = BuildTrack(track.codec, path);
      ASSERT_EQ(built->result, ReadResult::kDone);
      c.spoil(built->descriptor.FormatTableBlock(), built->descriptor.ParamU32(76));
      EXPECT_EQ(DriverRefusal(*built, path, track.kind), "seek table decreases") << c.name;
      MountedAudio mounted(*built, path, track.kind);
      EXPECT_EQ(mounted.medium, nullptr) << c.name;
    }
  }
}

}  // namespace
