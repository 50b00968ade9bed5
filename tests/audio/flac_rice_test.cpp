// The fast Rice skipper against the plain one: over the residuals of real encoder output and
// over random Rice-coded residuals, both must end at the same bit, or both refuse.
#include <gtest/gtest.h>

#include <random>

#include "audio/flac_track.h"
#include "audio_fixture.h"
#include "platform/files.h"
#include "platform/owned.h"

namespace {

// Where each residual partition of every frame ended, walking the file as the builder does.
struct Walk {
  bool metadata = false;
  std::size_t frames = 0;
  bool error = false;
  std::vector<std::uint64_t> ends;
};

Walk WalkFile(const std::string& path, bool plain) {
  Walk walk;
  const platform::Handle file = platform::OpenFileForRead(platform::FromUtf8(path));
  if (!platform::IsValidHandle(file)) return walk;
  FlacBitReader reader(file);
  reader.UsePlainRice(plain);
  reader.TraceResiduals(&walk.ends);
  StreamInfo info;
  walk.metadata = ReadFlacMetadata(reader, &info);
  if (walk.metadata) {
    for (;;) {
      SeekEntry entry;
      const FlacWalk step = WalkFlacFrame(reader, info, &entry);
      if (step == FlacWalk::Error) walk.error = true;
      if (step != FlacWalk::FrameRead) break;
      ++walk.frames;
    }
  }
  platform::CloseHandle(file);
  return walk;
}

TEST(FlacRice, FastAndPlainSkippersAgreeOnEveryResidualOfRealEncoderOutput) {
  if (!HaveTool("flac")) GTEST_SKIP() << "flac is needed";
  TempDir dir;
  // Long enough that the walk crosses the reader's 256 KiB chunks many times.
  WriteTestWav(dir.File("stereo.wav"), 9 * 44100 + 777);
  WriteTestWav(dir.File("mono24.wav"), 3 * 44100 + 5, 1, 44100, 24);
  struct Case {
    const char* wav;
    std::string options;
  };
  const Case cases[] = {
      {"stereo.wav", "-0 -b 192"},
      {"stereo.wav", "-1 -b 576"},
      {"stereo.wav", "-5 -b 1152"},
      {"stereo.wav", "-8 -b 4096"},
      {"stereo.wav", "-8 -e -p -b 4608"},
      {"stereo.wav", "-8 -r 8 -b 16384"},
      {"stereo.wav", "-3 -b 32768"},
      {"stereo.wav", "-8 -b 44100"},
      {"stereo.wav", "-8 --no-mid-side -b 4096"},
      {"mono24.wav", "-8 -b 4096"},
      {"mono24.wav", "-0 -b 1152"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options + " " + c.wav);
    const std::string path = dir.File("fixture.flac");
    ASSERT_EQ(RunCommand("flac -s -f --lax " + c.options + " " + Quote(dir.File(c.wav)) + " -o " +
                         Quote(path)),
              0);
    const Walk fast = WalkFile(path, false);
    const Walk plain = WalkFile(path, true);
    ASSERT_TRUE(fast.metadata);
    EXPECT_FALSE(fast.error);
    EXPECT_FALSE(plain.error);
    EXPECT_GT(fast.frames, 0u);
    EXPECT_EQ(fast.frames, plain.frames);
    ASSERT_EQ(fast.ends.size(), plain.ends.size());
    for (std::size_t i = 0; i < fast.ends.size(); ++i)
      ASSERT_EQ(fast.ends[i], plain.ends[i]) << "partition " << i;
  }
}

// Writes bits most significant first.
class BitWriter {
 public:
  void Put(std::uint64_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) Bit((value >> i) & 1);
  }
  void Bit(unsigned b) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (bits_ % 8));
    ++bits_;
  }
  std::uint64_t Bits() const { return bits_; }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t bits_ = 0;
};

// A residual of random partitions: every Rice parameter of the method, escapes with raw
// widths 0 to 31, quotients mostly short and now and then far longer than a 64-bit word.
struct RandomResidual {
  std::vector<std::uint8_t> bytes;
  std::uint64_t start = 0;  // bits before the residual
  std::uint64_t end = 0;    // the bit just past it
  std::uint32_t blockSize = 0;
  std::uint32_t order = 0;
};

RandomResidual MakeResidual(std::mt19937_64& rng) {
  auto pick = [&](std::uint64_t lo, std::uint64_t hi) {
    return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng);
  };
  RandomResidual r;
  BitWriter w;
  r.start = pick(0, 71);
  for (std::uint64_t i = 0; i < r.start; ++i) w.Bit(static_cast<unsigned>(pick(0, 1)));
  const unsigned method = static_cast<unsigned>(pick(0, 1));
  const unsigned partitionOrder = static_cast<unsigned>(pick(0, 8));
  const std::uint32_t partitions = 1u << partitionOrder;
  const std::uint32_t length = static_cast<std::uint32_t>(pick(1, partitionOrder > 5 ? 24 : 300));
  r.blockSize = length * partitions;
  r.order = static_cast<std::uint32_t>(pick(0, std::min<std::uint32_t>(length, 32)));
  w.Put(method, 2);
  w.Put(partitionOrder, 4);
  const unsigned paramBits = method == 0 ? 4 : 5;
  const unsigned escape = method == 0 ? 15 : 31;
  // One shape per residual: short quotients, long ones, or a mixture.
  const unsigned shape = static_cast<unsigned>(pick(0, 2));
  for (std::uint32_t p = 0; p < partitions; ++p) {
    const std::uint32_t count = p == 0 ? length - r.order : length;
    const unsigned k = pick(0, 9) == 0 ? escape : static_cast<unsigned>(pick(0, escape - 1));
    w.Put(k, paramBits);
    if (k == escape) {
      const unsigned width = static_cast<unsigned>(pick(0, 31));
      w.Put(width, 5);
      for (std::uint32_t i = 0; i < count; ++i) w.Put(pick(0, (1ull << width) - 1), width);
      continue;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint64_t quotient = pick(0, 4);
      if (shape == 1 || (shape == 2 && pick(0, 15) == 0)) quotient = pick(0, 200);
      for (std::uint64_t z = 0; z < quotient; ++z) w.Bit(0);
      w.Bit(1);
      w.Put(k > 0 ? pick(0, (1ull << k) - 1) : 0, k);
    }
  }
  r.end = w.Bits();
  // Whatever follows the residual in a frame.
  const std::uint64_t tail = pick(0, 130);
  for (std::uint64_t i = 0; i < tail; ++i) w.Bit(static_cast<unsigned>(pick(0, 1)));
  r.bytes = std::move(w.Bytes());
  return r;
}

// Skips the residual from a reader over size bytes; the end bit, or -1 when refused.
std::int64_t SkipOver(const RandomResidual& r, std::size_t size, bool plain) {
  FlacBitReader reader(r.bytes.data(), size);
  reader.UsePlainRice(plain);
  reader.Skip(r.start);
  if (!SkipFlacResidual(reader, r.blockSize, r.order)) return -1;
  return static_cast<std::int64_t>(reader.BitsConsumed());
}

TEST(FlacRice, FastAndPlainSkippersAgreeOnRandomResiduals) {
  std::mt19937_64 rng(20261213);
  for (int round = 0; round < 3000; ++round) {
    const RandomResidual r = MakeResidual(rng);
    SCOPED_TRACE("round " + std::to_string(round));
    // Whole: both find the end the writer left.
    ASSERT_EQ(SkipOver(r, r.bytes.size(), true), static_cast<std::int64_t>(r.end));
    ASSERT_EQ(SkipOver(r, r.bytes.size(), false), static_cast<std::int64_t>(r.end));
    // Cut short before the last byte of the residual: both refuse.
    const std::size_t endByte = static_cast<std::size_t>((r.end + 7) / 8);
    const std::size_t cut =
        std::uniform_int_distribution<std::size_t>(r.start / 8, endByte - 1)(rng);
    ASSERT_EQ(SkipOver(r, cut, true), -1) << "cut at " << cut;
    ASSERT_EQ(SkipOver(r, cut, false), -1) << "cut at " << cut;
  }
}

}  // namespace
