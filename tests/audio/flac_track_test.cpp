#include "audio/flac_track.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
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
  std::string assignment;  // INDEPENDENT, LEFT_SIDE, RIGHT_SIDE, MID_SIDE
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
    const auto assignment = line.find("channel_assignment=");
    frames.push_back(
        {field("offset"), sample,
         assignment == std::string::npos
             ? ""
             : line.substr(assignment + 19, line.find('\t', assignment) - assignment - 19)});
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
    ASSERT_EQ(built->result, ReadResult::kDone) << platform::ToUtf8(built->errorText);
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
    ASSERT_EQ(built->result, ReadResult::kDone);
    MountedAudio mounted(*built, path, kImageFlac);
    ASSERT_NE(mounted.medium, nullptr);
    EXPECT_EQ(mounted.medium->SectorCount(), (7 * 44100 + 1234) / 588);
    EXPECT_EQ(CompareSectors(*mounted.medium, FfmpegPcm(path)), "");
  }
}

TEST_F(FlacTrack, SecondBuildComesFromTheCacheWithoutAScan) {
  const std::string path = Encode("cached.flac", "-b 4096");
  auto first = BuildTrack(Codec::Flac, path);
  ASSERT_EQ(first->result, ReadResult::kDone);
  ASSERT_EQ(cache_.CacheFiles().size(), 1u);
  // Spoil a frame in the middle: a scan would fail there, the cache does not look.
  auto bytes = ReadWholeFile(path);
  const std::uint32_t middle = first->table[first->table.size() / 2].fileOffset;
  bytes[middle] = 0x00;
  WriteWholeFile(path, bytes);
  auto second = BuildTrack(Codec::Flac, path);
  ASSERT_EQ(second->result, ReadResult::kDone);
  EXPECT_EQ(second->table, first->table);
  EXPECT_EQ(second->descriptor.ParamU64(104), first->descriptor.ParamU64(104));
  // Without the cache the spoiled file is scanned and refused, silently.
  std::filesystem::remove(cache_.CacheFiles()[0]);
  auto third = BuildTrack(Codec::Flac, path);
  EXPECT_EQ(third->result, ReadResult::kFailed);
  EXPECT_EQ(third->errorText, L"");
  EXPECT_EQ(third->descriptor.formatTable, 0u);
  EXPECT_TRUE(cache_.CacheFiles().empty()) << "a failed scan stores nothing";
}

// The stream cut inside its last frame keeps its STREAMINFO, and so its key and its codec
// parameters, and every frame start but the terminal entry's file size: the cached table of
// the whole stream must not be served to it.
TEST_F(FlacTrack, CacheIsNotServedToTheSameStreamCutShort) {
  const std::string whole = Encode("whole.flac", "-b 4096");
  const auto frames = AnalyzeFlac(whole, *dir_);
  ASSERT_GT(frames.size(), 3u);
  auto built = BuildTrack(Codec::Flac, whole);
  ASSERT_EQ(built->result, ReadResult::kDone);
  const std::string cacheFile = cache_.CacheFiles().at(0);
  const auto stored = ReadWholeFile(cacheFile);
  const auto bytes = ReadWholeFile(whole);

  // Cut inside the last frame: every cached frame start is still a frame start here, only the
  // terminal entry's file size tells. A scan fails where the data ends.
  auto cut = bytes;
  cut.resize(frames.back().offset + 20);
  const std::string path = dir_->File("cut.flac");
  WriteWholeFile(path, cut);
  auto inside = BuildTrack(Codec::Flac, path);
  EXPECT_EQ(inside->result, ReadResult::kFailed) << "scanned, not served the whole stream's table";
  EXPECT_EQ(inside->errorText, L"");
  EXPECT_EQ(inside->descriptor.formatTable, 0u);
  EXPECT_EQ(ReadWholeFile(cacheFile), stored) << "a failed scan stores nothing";

  // A cached table whose offsets go down (the driver would refuse it) is scanned anew.
  ResealCacheFile(cacheFile, [](auto& plain) {
    auto entries = CacheFileEntries(plain);
    std::swap(entries[1].fileOffset, entries[2].fileOffset);
    SetCacheFileEntries(plain, entries);
  });
  auto disordered = BuildTrack(Codec::Flac, whole);
  ASSERT_EQ(disordered->result, ReadResult::kDone);
  EXPECT_EQ(disordered->table, built->table);
  EXPECT_EQ(ReadWholeFile(cacheFile), stored) << "and stored anew";

  // Cut right after a frame: scanned, its own frames, the terminal entry its own size.
  cut.resize(frames[frames.size() - 2].offset);
  WriteWholeFile(path, cut);
  auto after = BuildTrack(Codec::Flac, path);
  ASSERT_EQ(after->result, ReadResult::kDone);
  const auto full = CacheFileEntries(UnscrambledCacheFile(cacheFile));
  ASSERT_EQ(full.size(), frames.size() - 1);
  for (std::size_t i = 0; i + 1 < full.size(); ++i)
    EXPECT_EQ(full[i].fileOffset, frames[i].offset) << i;
  EXPECT_EQ(full.back(), (SeekEntry{7 * 44100 + 1234, static_cast<std::uint32_t>(cut.size())}));
}

// The FLAC half of the WavPack pair of files that share their key: the same audio (the same MD5
// signature, so the same key) in files of other sizes, its frames elsewhere. Each gets the table of
// its own frames and plays back.
TEST_F(FlacTrack, SameSignatureOtherFileSizeGetsATableOfItsOwn) {
  const std::string small = Encode("pad-small.flac", "-b 4096 --padding=4096");
  const std::string large = Encode("pad-large.flac", "-b 4096 --padding=12288 -T TITLE=Again");
  const auto a = ReadWholeFile(small), b = ReadWholeFile(large);
  ASSERT_TRUE(std::equal(a.begin() + 26, a.begin() + 42, b.begin() + 26)) << "the same signature";
  ASSERT_NE(a.size(), b.size());
  for (const std::string& path : {small, large, small}) {
    SCOPED_TRACE(path);
    const auto frames = AnalyzeFlac(path, *dir_);
    auto built = BuildTrack(Codec::Flac, path);
    ASSERT_EQ(built->result, ReadResult::kDone);
    ASSERT_EQ(built->table.size(), (frames.size() + 1 + 10 - 2) / 10 + 1);
    for (std::size_t i = 0; i + 1 < built->table.size(); ++i)
      EXPECT_EQ(built->table[i].fileOffset, frames[i * 10].offset) << i;
    EXPECT_EQ(built->table.back().fileOffset, std::filesystem::file_size(path));
    MountedAudio mounted(*built, path, kImageFlac);
    ASSERT_NE(mounted.medium, nullptr);
    EXPECT_EQ(CompareSectors(*mounted.medium, FfmpegPcm(path)), "");
  }
  EXPECT_EQ(cache_.CacheFiles().size(), 1u) << "one key, the file of the last scan";
}

// Right/side stereo: the side channel (channel 0 here) is one bit wider. The encoder chooses
// right/side when the right channel is cheap and the left one is the right one plus noise:
// a clean sine on the right, the same sine plus white noise on the left.
TEST_F(FlacTrack, RightSideFramesAreWalkedAsTheEncoderWroteThem) {
  constexpr std::uint32_t kFrames = 5 * 44100 + 77;
  std::vector<std::uint8_t> wav(44 + kFrames * 4);
  {
    const auto signal = ReadWholeFile(dir_->File("signal.wav"));
    std::copy(signal.begin(), signal.begin() + 44, wav.begin());  // the same format
    bytes::PutLe32(&wav[4], 36 + kFrames * 4);
    bytes::PutLe32(&wav[40], kFrames * 4);
    std::uint32_t noise = 12345;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      const auto right = static_cast<std::int32_t>(
          std::lround(0.5 * 32767 * std::sin(2 * M_PI * 441 * i / 44100.0)));
      noise = noise * 1664525u + 1013904223u;
      const std::int32_t left = right + static_cast<std::int32_t>((noise >> 8) % 4001) - 2000;
      bytes::PutLe16(&wav[44 + 4 * i], static_cast<std::uint16_t>(left));
      bytes::PutLe16(&wav[46 + 4 * i], static_cast<std::uint16_t>(right));
    }
  }
  WriteWholeFile(dir_->File("right-side.wav"), wav);
  for (const std::string blockSize : {"4096", "1152", "192"}) {
    SCOPED_TRACE("block size " + blockSize);
    const std::string path =
        Encode("right-side" + blockSize + ".flac", "-b " + blockSize, "right-side.wav");
    const auto frames = AnalyzeFlac(path, *dir_);
    ASSERT_FALSE(frames.empty());
    for (const auto& f : frames) ASSERT_EQ(f.assignment, "RIGHT_SIDE") << "at " << f.offset;
    auto built = BuildTrack(Codec::Flac, path);
    ASSERT_EQ(built->result, ReadResult::kDone);
    // Every frame of the full table in the cache, where the analyser found it.
    const auto files = cache_.CacheFiles();
    ASSERT_EQ(files.size(), 1u);
    const auto full = CacheFileEntries(UnscrambledCacheFile(files[0]));
    ASSERT_EQ(full.size(), frames.size() + 1);
    for (std::size_t i = 0; i < frames.size(); ++i)
      ASSERT_EQ(full[i], (SeekEntry{static_cast<std::uint32_t>(frames[i].firstSample),
                                    static_cast<std::uint32_t>(frames[i].offset)}))
          << "frame " << i;
    EXPECT_EQ(full.back(),
              (SeekEntry{kFrames, static_cast<std::uint32_t>(std::filesystem::file_size(path))}));
    MountedAudio mounted(*built, path, kImageFlac);
    ASSERT_NE(mounted.medium, nullptr);
    EXPECT_EQ(CompareSectors(*mounted.medium, FfmpegPcm(path)), "");
    std::filesystem::remove(files[0]);
  }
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
      ASSERT_EQ(built->result, ReadResult::kDone);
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
    EXPECT_EQ(built->result, ReadResult::kFailed) << c.name;
    EXPECT_EQ(built->errorText, c.text);
    EXPECT_EQ(built->descriptor.formatTable, 0u);
  }
  EXPECT_TRUE(cache_.CacheFiles().empty());
}

TEST_F(FlacTrack, DamagedStreamsFailSilentlyAndCacheNothing) {
  const std::string good = Encode("good.flac", "-b 1152 --no-padding");
  const auto original = ReadWholeFile(good);
  auto built = BuildTrack(Codec::Flac, good);
  ASSERT_EQ(built->result, ReadResult::kDone);
  const auto frames = AnalyzeFlac(good, *dir_);
  std::filesystem::remove(cache_.CacheFiles()[0]);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ReadResult result;
  };
  std::vector<Case> cases;
  {
    auto b = original;
    b.insert(b.end(), 128, 'T');  // an ID3v1-like tag after the last frame
    cases.push_back({"tag after the last frame", b, ReadResult::kFailed});
  }
  {
    auto b = original;
    b.resize(frames.back().offset + 20);
    cases.push_back({"data ends inside the last frame", b, ReadResult::kFailed});
  }
  {
    auto b = original;
    b.resize(frames[3].offset);
    cases.push_back({"data ends exactly after a frame", b, ReadResult::kDone});
  }
  {
    auto b = original;
    b[frames[4].offset - 1] ^= 0xFF;  // the CRC-16 of frame 3
    b[frames[5].offset + 5] ^= 0xFF;  // the header CRC-8 of frame 5 (1152: no extra bytes)
    cases.push_back({"wrong frame CRCs are not checked", b, ReadResult::kDone});
  }
  {
    auto b = original;
    b[0] = 'f';
    b[1] = 'l';
    cases.push_back({"no fLaC marker", b, ReadResult::kFailed});
  }
  {
    auto b = original;
    b.resize(20);
    cases.push_back({"cut inside STREAMINFO", b, ReadResult::kFailed});
  }
  {
    // STREAMINFO with minimum and maximum block size 0.
    auto b = original;
    for (int i = 8; i < 12; ++i) b[i] = 0;
    cases.push_back({"block size 0", b, ReadResult::kFailed});
  }
  {
    auto b = original;
    b[4] = 0x81;  // the only metadata block is an APPLICATION block: no STREAMINFO
    cases.push_back({"no STREAMINFO", b, ReadResult::kFailed});
  }
  {
    auto b = original;
    bytes::PutBe16(&b[8], 1024);  // minimum block size differs from the maximum
    cases.push_back({"variable block size", b, ReadResult::kFailed});
  }
  for (const auto& c : cases) {
    const std::string path = dir_->File("damaged.flac");
    WriteWholeFile(path, c.bytes);
    auto result = BuildTrack(Codec::Flac, path);
    EXPECT_EQ(result->result, c.result) << c.name;
    if (c.result == ReadResult::kFailed) {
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
  EXPECT_EQ(built->result, ReadResult::kCancelled);
  EXPECT_EQ(built->descriptor.formatTable, 0u);
  EXPECT_TRUE(cache_.CacheFiles().empty());
  // The interrupt handler went with the scan.
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

}  // namespace
