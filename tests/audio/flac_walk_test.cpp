// The FLAC walk on two cores against the walk on one: for streams the real encoder writes in
// every block size and level, and for second walkers started anywhere near a frame boundary,
// the table and the outcome are the single walk's.
#include "audio/flac_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "audio_fixture.h"
#include "platform/files.h"
#include "platform/owned.h"
#include "platform/text.h"

namespace {

struct Walked {
  ReadResult result = ReadResult::kFailed;
  std::vector<SeekEntry> entries;
};

class FlacWalkSplit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    have_ = HaveTool("flac");
    if (have_) WriteTestWav(dir_->File("signal.wav"), 20 * 44100 + 321);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!have_) GTEST_SKIP() << "flac is needed";
  }

  static std::string Encode(const std::string& name, const std::string& options) {
    const std::string out = dir_->File(name);
    EXPECT_EQ(RunCommand("flac -s -f --lax " + options + " " + Quote(dir_->File("signal.wav")) +
                         " -o " + Quote(out)),
              0);
    return out;
  }

  // The stream's parameters and where its first frame starts.
  static bool Open(platform::Handle file, StreamInfo* info, std::uint64_t* firstFrame) {
    FlacBitReader reader(file);
    if (!ReadFlacMetadata(reader, info)) return false;
    *firstFrame = reader.BitsConsumed() / 8;
    return true;
  }

  // The walk as the builder makes it: on from the metadata, a second handle for the second
  // walker.
  static Walked Walk(const std::string& path, std::uint64_t split) {
    Walked walked;
    const FileHandle file(platform::OpenFileForRead(platform::FromUtf8(path)));
    const FileHandle again(platform::OpenFileForRead(platform::FromUtf8(path)));
    FlacBitReader reader(file.h);
    StreamInfo info;
    std::uint64_t size = 0;
    if (ReadFlacMetadata(reader, &info) && platform::GetFileSize(file.h, &size)) {
      ScanProgress progress;
      walked.result =
          WalkFlacFrames(reader, again.h, size, info, &progress, &walked.entries, split);
    }
    return walked;
  }

  static std::uint64_t MiddleHeader(const std::string& path) {
    const platform::Handle file = platform::OpenFileForRead(platform::FromUtf8(path));
    StreamInfo info;
    std::uint64_t firstFrame = 0, size = 0, found = 0;
    if (Open(file, &info, &firstFrame) && platform::GetFileSize(file, &size))
      found = FindFlacFrameHeader(file, firstFrame + (size - firstFrame) / 2, size, info, false);
    platform::CloseHandle(file);
    return found;
  }

  static TempDir* dir_;
  static bool have_;
};

TempDir* FlacWalkSplit::dir_ = nullptr;
bool FlacWalkSplit::have_ = false;

TEST_F(FlacWalkSplit, TwoWalkersGiveTheSingleWalksTableForEveryEncoding) {
  const struct {
    const char* name;
    const char* options;
  } encodings[] = {
      {"b4096.flac", "-b 4096 -5"},
      {"b1152.flac", "-b 1152 -8"},
      {"b192.flac", "-b 192 -0"},
      {"b4608.flac", "-b 4608 -l 32 -q 15"},
      {"b16384.flac", "-b 16384 -3"},
      {"b65535.flac", "-b 65535 -6"},
      {"b4096-independent.flac", "-b 4096 -1 -m"},
  };
  for (const auto& e : encodings) {
    SCOPED_TRACE(e.name);
    const std::string path = Encode(e.name, e.options);
    // Long enough for the builder to split it (a megabyte or more).
    ASSERT_GE(std::filesystem::file_size(path), 1u << 20);
    const Walked single = Walk(path, kFlacNoSplit);
    ASSERT_EQ(single.result, ReadResult::kDone);
    ASSERT_GT(single.entries.size(), 10u);
    // The header found near the middle is one of the stream's frames: the split is taken.
    const std::uint64_t middle = MiddleHeader(path);
    EXPECT_TRUE(std::any_of(single.entries.begin(), single.entries.end(),
                            [&](const SeekEntry& s) { return s.fileOffset == middle; }))
        << "found " << middle;
    const Walked two = Walk(path, kFlacFindSplit);
    EXPECT_EQ(two.result, ReadResult::kDone);
    EXPECT_TRUE(two.entries == single.entries);
  }
}

TEST_F(FlacWalkSplit, ASecondWalkerOffABoundaryIsNeverTaken) {
  const std::string path = Encode("offsets.flac", "-b 4096 -5");
  const Walked single = Walk(path, kFlacNoSplit);
  ASSERT_EQ(single.result, ReadResult::kDone);
  const std::uint64_t boundary = single.entries[single.entries.size() / 2].fileOffset;
  const std::uint64_t last = single.entries[single.entries.size() - 1].fileOffset;
  const std::uint64_t start = single.entries.front().fileOffset;
  // Bytes around a boundary and inside frames, the last frame, the first, and nothing.
  for (const std::uint64_t split : {boundary - 2, boundary - 1, boundary, boundary + 1,
                                    boundary + 7, last, last + 1, start, std::uint64_t{1}}) {
    SCOPED_TRACE("split at " + std::to_string(split));
    const Walked two = Walk(path, split);
    EXPECT_EQ(two.result, ReadResult::kDone);
    EXPECT_TRUE(two.entries == single.entries);
  }
}

TEST_F(FlacWalkSplit, ADamagedSecondHalfFailsAsTheSingleWalkDoes) {
  const std::string path = Encode("damaged.flac", "-b 4096 -5");
  const Walked clean = Walk(path, kFlacNoSplit);
  ASSERT_EQ(clean.result, ReadResult::kDone);
  const std::uint32_t middle = clean.entries[clean.entries.size() / 2].fileOffset;
  const struct {
    const char* name;
    std::function<void(std::fstream&)> spoil;
  } damages[] = {
      // Past the split: the second walker meets it.
      {"a frame's sync code three quarters in",
       [&](std::fstream& f) {
         f.seekp(clean.entries[clean.entries.size() * 3 / 4].fileOffset);
         f.write("\0\0", 2);
       }},
      {"a tag after the last frame",
       [](std::fstream& f) {
         f.seekp(0, std::ios::end);
         f.write(std::string(128, 'T').data(), 128);
       }},
      // Before it: the first walker meets it and the second half goes unused.
      {"a frame's sync code a quarter in",
       [&](std::fstream& f) {
         f.seekp(clean.entries[clean.entries.size() / 4].fileOffset);
         f.write("\0\0", 2);
       }},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    const std::string copy = dir_->File("damaged-copy.flac");
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    {
      std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
      d.spoil(f);
    }
    const Walked single = Walk(copy, kFlacNoSplit);
    EXPECT_EQ(single.result, ReadResult::kFailed);
    for (const std::uint64_t split : {kFlacFindSplit, std::uint64_t{middle}}) {
      const Walked two = Walk(copy, split);
      EXPECT_EQ(two.result, single.result);
    }
  }
}

TEST_F(FlacWalkSplit, CancellingStopsBothWalkers) {
  const std::string path = Encode("cancel.flac", "-b 4096 -5");
  const FileHandle file(platform::OpenFileForRead(platform::FromUtf8(path)));
  const FileHandle again(platform::OpenFileForRead(platform::FromUtf8(path)));
  FlacBitReader reader(file.h);
  StreamInfo info;
  std::uint64_t size = 0;
  ASSERT_TRUE(ReadFlacMetadata(reader, &info) && platform::GetFileSize(file.h, &size));
  ScanProgress progress;
  progress.cancelled = 1;
  std::vector<SeekEntry> entries;
  EXPECT_EQ(WalkFlacFrames(reader, again.h, size, info, &progress, &entries),
            ReadResult::kCancelled);
}

}  // namespace
