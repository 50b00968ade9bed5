#include "audio/flac_track.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "audio_fixture.h"
#include "platform/bytes.h"
#include "platform/memory.h"

namespace {

struct AnalyzedFrame {
  std::uint64_t offset = 0;
  std::uint64_t firstSample = 0;
};

// The frames as the reference encoder's own analyser sees them.
std::vector<AnalyzedFrame> AnalyzeFlac(const std::string& path, const TempDir& dir) {
  const std::string ana = dir.File("analysis.ana");
  std::vector<AnalyzedFrame> frames;
  if (RunCommand("flac -s -f --analyze " + Quote(path) + " -o " + Quote(ana)) != 0) return frames;
  const auto text = ReadWholeFile(ana);
  std::istringstream in(std::string(text.begin(), text.end()));
  std::string line;
  std::uint64_t sample = 0;
  while (std::getline(in, line)) {
    if (line.rfind("frame=", 0) != 0) continue;
    const auto field = [&](const std::string& name) {
      const auto at = line.find(name + "=");
      return std::stoull(line.substr(at + name.size() + 1));
    };
    frames.push_back({field("offset"), sample});
    sample += field("blocksize");
  }
  return frames;
}

class FlacTrack : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    have_ = HaveTool("flac") && HaveTool("ffmpeg");
    if (have_) WriteTestWav(dir_->File("signal.wav"), 7 * 44100 + 1234);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!have_) GTEST_SKIP() << "flac and ffmpeg are needed";
  }

  // Encodes the test signal (or wav) with the real encoder.
  static std::string Encode(const std::string& name, const std::string& options,
                            const std::string& wav = "signal.wav") {
    const std::string out = dir_->File(name);
    EXPECT_EQ(RunCommand("flac -s -f --lax " + options + " " + Quote(dir_->File(wav)) + " -o " +
                         Quote(out)),
              0);
    return out;
  }

  static TempDir* dir_;
  static bool have_;
  CacheFolders cache_;
};

TempDir* FlacTrack::dir_ = nullptr;
bool FlacTrack::have_ = false;

TEST_F(FlacTrack, TableHoldsTheEncodersFramePositionsThinnedToAboutOnePerSecond) {
  struct Case {
    std::uint32_t blockSize;
    std::string options;
    std::uint32_t stride;
  };
  const Case cases[] = {
      {192, "--no-padding --no-seektable", 229},
      {576, "-T TITLE=Six -T ARTIST=Tones", 76},
      {1152, "--no-padding", 38},
      {4096, "", 10},
      {4608, "--padding=70000 -T ALBUM=x", 9},
      {16384, "--no-seektable", 2},
      {44100, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("block size " + std::to_string(c.blockSize) + " " + c.options);
    const std::string path = Encode("b" + std::to_string(c.blockSize) + ".flac",
                                    "-b " + std::to_string(c.blockSize) + " " + c.options);
    const auto frames = AnalyzeFlac(path, *dir_);
    ASSERT_FALSE(frames.empty());
    auto built = BuildTrack(Codec::Flac, path);
    ASSERT_EQ(built->result, BuildDone) << platform::ToUtf8(built->errorText);
    const MountDescriptor& d = built->descriptor;
    const std::uint64_t total = 7 * 44100 + 1234;
    const std::uint64_t fileSize = std::filesystem::file_size(path);

    EXPECT_EQ(d.ParamU32(80) & 0xFFFF, c.stride);
    EXPECT_EQ(d.formatParams[82 - 76], 0);
    EXPECT_EQ(d.formatParams[83 - 76], 0);
    EXPECT_EQ(d.ParamU32(84), 44100u);
    EXPECT_EQ(d.ParamU32(88), 2u);
    EXPECT_EQ(d.ParamU32(92), 16u);
    EXPECT_EQ(d.ParamU32(96), c.blockSize);
    // The maximum frame size as STREAMINFO states it (24 bits at file offset 15).
    const auto head = ReadWholeFile(path);
    EXPECT_EQ(d.ParamU32(100),
              (std::uint32_t{head[15]} << 16) | (std::uint32_t{head[16]} << 8) | head[17]);
    EXPECT_NE(d.ParamU32(100), 0u);
    EXPECT_EQ(d.ParamU64(104), total);

    // Every kept entry is the frame at a multiple of the stride; the last is the terminal one.
    const std::size_t n = frames.size() + 1;
    const std::size_t expected = c.stride == 1 ? n : (n + c.stride - 2) / c.stride + 1;
    ASSERT_EQ(built->table.size(), expected);
    EXPECT_EQ(d.ParamU32(76), expected);
    for (std::size_t i = 0; i + 1 < built->table.size(); ++i) {
      const auto& frame = frames[i * c.stride];
      EXPECT_EQ(built->table[i], (SeekEntry{static_cast<std::uint32_t>(frame.firstSample),
                                            static_cast<std::uint32_t>(frame.offset)}))
          << "entry " << i;
    }
    EXPECT_EQ(built->table.back(),
              (SeekEntry{static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(fileSize)}));

    // The cache holds the whole table, never thinned.
    const auto files = cache_.CacheFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(files[0]), 48 + 8 * n);
    std::filesystem::remove(files[0]);
  }
}

TEST_F(FlacTrack, MountedTrackPlaysWhatFfmpegDecodes) {
  for (const std::string blockSize : {"4096", "192", "4608", "16384"}) {
    SCOPED_TRACE("block size " + blockSize);
    const std::string path = Encode("play" + blockSize + ".flac", "-b " + blockSize);
    auto built = BuildTrack(Codec::Flac, path);
    ASSERT_EQ(built->result, BuildDone);
    MountedAudio mounted(*built, path, kImageFlac);
    ASSERT_NE(mounted.medium, nullptr);
    EXPECT_EQ(mounted.medium->SectorCount(), (7 * 44100 + 1234) / 588);
    EXPECT_EQ(CompareSectors(*mounted.medium, FfmpegPcm(path)), "");
  }
}

TEST_F(FlacTrack, SecondBuildComesFromTheCacheWithoutAScan) {
  const std::string path = Encode("cached.flac", "-b 4096");
  auto first = BuildTrack(Codec::Flac, path);
  ASSERT_EQ(first->result, BuildDone);
  ASSERT_EQ(cache_.CacheFiles().size(), 1u);
  // Spoil a frame in the middle: a scan would fail there, the cache does not look.
  auto bytes = ReadWholeFile(path);
  const std::uint32_t middle = first->table[first->table.size() / 2].fileOffset;
  bytes[middle] = 0x00;
  WriteWholeFile(path, bytes);
  auto second = BuildTrack(Codec::Flac, path);
  ASSERT_EQ(second->result, BuildDone);
  EXPECT_EQ(second->table, first->table);
  EXPECT_EQ(second->descriptor.ParamU64(104), first->descriptor.ParamU64(104));
  // Without the cache the spoiled file is scanned and refused, silently.
  std::filesystem::remove(cache_.CacheFiles()[0]);
  auto third = BuildTrack(Codec::Flac, path);
  EXPECT_EQ(third->result, BuildFailed);
  EXPECT_EQ(third->errorText, L"");
  EXPECT_EQ(third->descriptor.formatTable, 0u);
  EXPECT_TRUE(cache_.CacheFiles().empty()) << "a failed scan stores nothing";
}

TEST_F(FlacTrack, SameAudioEncodedAgainIsScannedAgainNotServedTheOtherTable) {
  // The key is the MD5 of the audio: other block sizes share it, and so do streams whose
  // encoder left it zero. Each still gets the table of its own frames.
  for (const bool zeroSignature : {false, true}) {
    for (const std::string blockSize : {"4096", "1152", "4608"}) {
      SCOPED_TRACE(blockSize + (zeroSignature ? " zero signature" : ""));
      const std::string path = Encode("again" + blockSize + ".flac", "-b " + blockSize);
      if (zeroSignature) {
        auto b = ReadWholeFile(path);
        std::fill(b.begin() + 26, b.begin() + 42, 0);
        WriteWholeFile(path, b);
      }
      const auto frames = AnalyzeFlac(path, *dir_);
      auto built = BuildTrack(Codec::Flac, path);
      ASSERT_EQ(built->result, BuildDone);
      const std::uint32_t stride = built->descriptor.ParamU32(80);
      ASSERT_EQ(stride, 44100u / std::stoul(blockSize));
      for (std::size_t i = 0; i + 1 < built->table.size(); ++i)
        ASSERT_EQ(built->table[i].fileOffset, frames[i * stride].offset) << "entry " << i;
    }
  }
  EXPECT_EQ(cache_.CacheFiles().size(), 2u) << "one file per key, rewritten by each scan";
}

TEST_F(FlacTrack, RefusesStreamsThatAreNotCdAudioWithTheirValues) {
  struct Case {
    std::string name;
    unsigned channels, rate, bits;
    const wchar_t* text;
  };
  const Case cases[] = {
      {"mono", 1, 44100, 16, L"Unsupported format: channels=1 samplerate=44100 bps=16"},
      {"48k", 2, 48000, 16, L"Unsupported format: channels=2 samplerate=48000 bps=16"},
      {"24bit", 2, 44100, 24, L"Unsupported format: channels=2 samplerate=44100 bps=24"},
  };
  for (const auto& c : cases) {
    WriteTestWav(dir_->File(c.name + ".wav"), 44100, c.channels, c.rate, c.bits);
    const std::string path = Encode(c.name + ".flac", "", c.name + ".wav");
    auto built = BuildTrack(Codec::Flac, path);
    EXPECT_EQ(built->result, BuildFailed) << c.name;
    EXPECT_EQ(built->errorText, c.text);
    EXPECT_EQ(built->descriptor.formatTable, 0u);
  }
  EXPECT_TRUE(cache_.CacheFiles().empty());
}

TEST_F(FlacTrack, DamagedStreamsFailSilentlyAndCacheNothing) {
  const std::string good = Encode("good.flac", "-b 1152 --no-padding");
  const auto original = ReadWholeFile(good);
  auto built = BuildTrack(Codec::Flac, good);
  ASSERT_EQ(built->result, BuildDone);
  const auto frames = AnalyzeFlac(good, *dir_);
  std::filesystem::remove(cache_.CacheFiles()[0]);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int result;
  };
  std::vector<Case> cases;
  {
    auto b = original;
    b.insert(b.end(), 128, 'T');  // an ID3v1-like tag after the last frame
    cases.push_back({"tag after the last frame", b, BuildFailed});
  }
  {
    auto b = original;
    b.resize(frames.back().offset + 20);
    cases.push_back({"data ends inside the last frame", b, BuildFailed});
  }
  {
    auto b = original;
    b.resize(frames[3].offset);
    cases.push_back({"data ends exactly after a frame", b, BuildDone});
  }
  {
    auto b = original;
    b[frames[4].offset - 1] ^= 0xFF;  // the CRC-16 of frame 3
    b[frames[5].offset + 5] ^= 0xFF;  // the header CRC-8 of frame 5 (1152: no extra bytes)
    cases.push_back({"wrong frame CRCs are not checked", b, BuildDone});
  }
  {
    auto b = original;
    b[0] = 'f';
    b[1] = 'l';
    cases.push_back({"no fLaC marker", b, BuildFailed});
  }
  {
    auto b = original;
    b.resize(20);
    cases.push_back({"cut inside STREAMINFO", b, BuildFailed});
  }
  {
    // STREAMINFO with minimum and maximum block size 0.
    auto b = original;
    for (int i = 8; i < 12; ++i) b[i] = 0;
    cases.push_back({"block size 0", b, BuildFailed});
  }
  {
    auto b = original;
    b[4] = 0x81;  // the only metadata block is an APPLICATION block: no STREAMINFO
    cases.push_back({"no STREAMINFO", b, BuildFailed});
  }
  {
    auto b = original;
    bytes::PutBe16(&b[8], 1024);  // minimum block size differs from the maximum
    cases.push_back({"variable block size", b, BuildFailed});
  }
  for (const auto& c : cases) {
    const std::string path = dir_->File("damaged.flac");
    WriteWholeFile(path, c.bytes);
    auto result = BuildTrack(Codec::Flac, path);
    EXPECT_EQ(result->result, c.result) << c.name;
    if (c.result == BuildFailed) {
      EXPECT_EQ(result->descriptor.formatTable, 0u) << c.name;
      EXPECT_TRUE(cache_.CacheFiles().empty()) << c.name;
      if (std::string(c.name) == "variable block size")
        EXPECT_EQ(result->errorText, L"Only support fixed-blocksize flac stream");
      else
        EXPECT_EQ(result->errorText, L"") << c.name;
    }
    for (const auto& f : cache_.CacheFiles()) std::filesystem::remove(f);
  }
}

TEST(ThinSeekTable, KeepsEveryStrideThEntryAndTheTerminalOne) {
  std::vector<SeekEntry> entries;
  for (std::uint32_t i = 0; i < 25; ++i) entries.push_back({i * 4096, 100 + i * 1000});
  entries.push_back({25 * 4096, 999999});
  MountDescriptor d;
  d.imageKind = kImageFlac;
  ASSERT_TRUE(ThinSeekTable(entries, 4096, &d));
  EXPECT_EQ(d.ParamU32(76), 4u);
  EXPECT_EQ(d.ParamU32(80), 10u);
  EXPECT_EQ(GetSeekEntry(d.FormatTableBlock(), 1), entries[10]);
  EXPECT_EQ(GetSeekEntry(d.FormatTableBlock(), 2), entries[20]);
  EXPECT_EQ(GetSeekEntry(d.FormatTableBlock(), 3), entries[25]);
  ReleaseDescriptor(&d);

  // 1000 frames of 4096: 1001 entries scanned, 101 handed over.
  entries.clear();
  for (std::uint32_t i = 0; i <= 1000; ++i) entries.push_back({i * 4096, i * 10});
  ASSERT_TRUE(ThinSeekTable(entries, 4096, &d));
  EXPECT_EQ(d.ParamU32(76), 101u);
  EXPECT_EQ(GetSeekEntry(d.FormatTableBlock(), 99), entries[990]);
  EXPECT_EQ(GetSeekEntry(d.FormatTableBlock(), 100), entries[1000]);
  ReleaseDescriptor(&d);
  EXPECT_FALSE(ThinSeekTable(entries, 0, &d)) << "block size 0 never reaches the division";
}

TEST_F(FlacTrack, CtrlCDuringTheScanCancelsItAndStoresNothing) {
  WriteTestWav(dir_->File("long.wav"), 30 * 44100);
  const auto stream = ReadWholeFile(Encode("long.flac", "-b 1152", "long.wav"));
  // The file arrives through a pipe: the scan waits for the second half while Ctrl-C comes.
  const std::string pipe = dir_->File("long-pipe.flac");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto oldPipeAction = ::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    const int fd = ::open(pipe.c_str(), O_WRONLY);
    const auto put = [&](std::size_t from, std::size_t to) {
      while (from < to) {
        const ssize_t n = ::write(fd, stream.data() + from, to - from);
        if (n <= 0) return;
        from += static_cast<std::size_t>(n);
      }
    };
    put(0, stream.size() / 2);
    // The scan is running (and waiting for data) once its interrupt handler is in place.
    struct sigaction current {};
    for (int i = 0; i < 5000; ++i) {
      ::sigaction(SIGINT, nullptr, &current);
      if (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(::getpid(), SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    put(stream.size() / 2, stream.size());
    ::close(fd);
  });
  auto built = BuildTrack(Codec::Flac, pipe);
  writer.join();
  ::signal(SIGPIPE, oldPipeAction);
  EXPECT_EQ(built->result, BuildCancelled);
  EXPECT_EQ(built->descriptor.formatTable, 0u);
  EXPECT_TRUE(cache_.CacheFiles().empty());
  // The interrupt handler went with the scan.
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

}  // namespace
