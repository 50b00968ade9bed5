// The decoded audio the stand-in driver serves from a FLAC stream, read in groups decoded ahead
// on a second thread: every byte as flac itself decodes it, however the reads fall across the
// groups, and nothing left running or touched once the medium is gone.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "audio_fixture.h"
#include "platform/files.h"
#include "platform/text.h"
#include "vdrive/audio_source.h"

namespace {

std::size_t ThreadsOfThisProcess() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

class ReadAhead : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    have_ = HaveTool("flac");
    if (!have_) return;
    WriteTestWav(dir_->File("signal.wav"), 12 * 44100 + 1234);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!have_) GTEST_SKIP() << "flac is needed";
  }

  // The signal encoded with the block size, and what flac decodes from it.
  static std::string Encode(unsigned blockSize, std::vector<std::uint8_t>* pcm) {
    const std::string flac = dir_->File("signal-" + std::to_string(blockSize) + ".flac");
    const std::string raw = flac + ".raw";
    RunCommand("flac -s -f -b " + std::to_string(blockSize) + " " +
               Quote(dir_->File("signal.wav")) + " -o " + Quote(flac));
    RunCommand("flac -s -f -d --force-raw-format --endian=little --sign=signed " + Quote(flac) +
               " -o " + Quote(raw));
    *pcm = ReadWholeFile(raw);
    return flac;
  }

  // A source over the built table, as the driver makes it; file is closed by the caller.
  static std::unique_ptr<AudioSource> Source(const BuildOutcome& built, platform::Handle file) {
    MountDescriptor d = built.descriptor;
    d.imageKind = kImageFlac;
    std::vector<std::uint8_t> table(built.table.size() * kSeekEntrySize);
    for (std::size_t i = 0; i < built.table.size(); ++i)
      PutSeekEntry(table.data(), static_cast<std::uint32_t>(i), built.table[i]);
    std::string why;
    auto source = AudioSource::Create(d, file, table, &why);
    EXPECT_TRUE(source) << why;
    return source;
  }

  static TempDir* dir_;
  static bool have_;
  CacheFolders cache_;
};

TempDir* ReadAhead::dir_ = nullptr;
bool ReadAhead::have_ = false;

TEST_F(ReadAhead, SequentialAndRandomReadsGiveWhatFlacDecodes) {
  // 4096: a seek entry every 10 frames; 1152: every 38; 192: frames of a few milliseconds.
  for (const unsigned blockSize : {4096u, 1152u, 192u}) {
    SCOPED_TRACE("block size " + std::to_string(blockSize));
    std::vector<std::uint8_t> pcm;
    const std::string flac = Encode(blockSize, &pcm);
    const auto built = BuildTrack(Codec::Flac, flac);
    ASSERT_EQ(built->result, ReadResult::kDone);
    const platform::Handle file = platform::OpenFileForRead(platform::FromUtf8(flac));
    {
      const auto source = Source(*built, file);
      ASSERT_TRUE(source);
      const std::uint64_t total = source->TotalSamples();
      ASSERT_EQ(pcm.size(), total * 4);
      std::vector<std::uint8_t> got(total * 4);
      // Sector by sector from the start, as a player reads.
      for (std::uint64_t at = 0; at < total; at += 588) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(588, total - at));
        ASSERT_TRUE(source->Read(at, n, &got[at * 4])) << "sample " << at;
      }
      EXPECT_TRUE(got == pcm);
      // Anywhere, backwards and forwards, from one sample to a few seconds at once: across
      // any number of group boundaries.
      std::uint64_t seed = 12345;
      for (int i = 0; i < 60; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        const std::uint64_t first = (seed >> 20) % total;
        const auto count = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(1 + (seed >> 40) % (3 * 44100), total - first));
        std::vector<std::uint8_t> part(std::size_t{count} * 4);
        ASSERT_TRUE(source->Read(first, count, part.data())) << first << "+" << count;
        ASSERT_EQ(0, std::memcmp(part.data(), &pcm[first * 4], part.size()))
            << first << "+" << count;
      }
      std::uint8_t four[8];
      EXPECT_TRUE(source->Read(total - 1, 1, four));
      EXPECT_FALSE(source->Read(total - 1, 2, four)) << "past the end";
      EXPECT_FALSE(source->Read(total, 1, four)) << "past the end";
    }
    platform::CloseHandle(file);
  }
}

TEST_F(ReadAhead, AGroupThatDoesNotDecodeFailsAloneAndIsTriedAgain) {
  std::vector<std::uint8_t> pcm;
  const std::string flac = Encode(4096, &pcm);
  const auto built = BuildTrack(Codec::Flac, flac);
  ASSERT_EQ(built->result, ReadResult::kDone);
  ASSERT_GT(built->table.size(), 8u);
  // Spoil the frame where the sixth table entry starts: its sync code.
  const SeekEntry spoilt = built->table[5];
  const auto patch = [&](const char* two) {
    std::fstream f(flac, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(spoilt.fileOffset);
    f.write(two, 2);
  };
  const std::vector<std::uint8_t> whole = ReadWholeFile(flac);
  const char original[2] = {static_cast<char>(whole[spoilt.fileOffset]),
                            static_cast<char>(whole[spoilt.fileOffset + 1])};
  const platform::Handle file = platform::OpenFileForRead(platform::FromUtf8(flac));
  {
    const auto source = Source(*built, file);
    ASSERT_TRUE(source);
    patch("\0\0");
    std::vector<std::uint8_t> sector(2352);
    // The groups before it, read while the one behind them fails ahead of the reads.
    for (std::uint64_t at = 0; at + 588 <= spoilt.firstSample; at += 588) {
      ASSERT_TRUE(source->Read(at, 588, sector.data())) << at;
      ASSERT_EQ(0, std::memcmp(sector.data(), &pcm[at * 4], 2352)) << at;
    }
    EXPECT_FALSE(source->Read(spoilt.firstSample, 588, sector.data()));
    const std::uint64_t later = built->table[7].firstSample;
    ASSERT_TRUE(source->Read(later, 588, sector.data()));
    EXPECT_EQ(0, std::memcmp(sector.data(), &pcm[later * 4], 2352));
    // Mended, the group decodes: a failure is not kept.
    patch(original);
    ASSERT_TRUE(source->Read(spoilt.firstSample, 588, sector.data()));
    EXPECT_EQ(0, std::memcmp(sector.data(), &pcm[spoilt.firstSample * 4], 2352));
  }
  platform::CloseHandle(file);
}

TEST_F(ReadAhead, AnUnmountWhileDecodingAheadLeavesNothingRunning) {
  std::vector<std::uint8_t> pcm;
  const std::string flac = Encode(4096, &pcm);
  const auto built = BuildTrack(Codec::Flac, flac);
  ASSERT_EQ(built->result, ReadResult::kDone);
  const std::size_t before = ThreadsOfThisProcess();
  for (std::uint32_t round = 0; round < 20; ++round) {
    MountedAudio mounted(*built, flac, kImageFlac);
    ASSERT_TRUE(mounted.medium);
    // A read starts the decoding of the groups after it; the unmount and the last reference
    // going come while that runs.
    std::uint8_t sector[2352];
    const std::uint32_t lba = (round * 97) % (mounted.medium->SectorCount() - 1);
    ASSERT_TRUE(mounted.medium->ReadRawSector(lba, sector));
    EXPECT_EQ(0, std::memcmp(sector, &pcm[std::size_t{lba} * 2352], 2352));
    EXPECT_TRUE(mounted.Unmount());
    mounted.medium.reset();
  }
  EXPECT_EQ(ThreadsOfThisProcess(), before);
}

}  // namespace
