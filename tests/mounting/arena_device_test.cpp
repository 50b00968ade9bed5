// The memory arena and the block device under the UDF reader.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "mounting/memory_arena.h"
#include "mounting/udf_device.h"
#include "mounting/udf_fixtures.h"
#include "platform/bytes.h"

namespace {

using udftest::Bytes;

TEST(MemoryArena, BlockSizeIsClampedAndZeroMeansFourKiB) {
  const struct {
    std::size_t asked, expected;
  } cases[] = {{0, 4096}, {1, 1024}, {1024, 1024}, {5000, 5000}, {std::size_t{1} << 30, 64u << 20}};
  for (const auto& c : cases) {
    MemoryArena arena(c.asked);
    EXPECT_EQ(arena.BlockSize(), c.expected) << c.asked;
  }
}

TEST(MemoryArena, RequestsOfTheBlockSizeOrMoreFail) {
  MemoryArena arena(1024);
  EXPECT_EQ(arena.Allocate(1024), nullptr);
  EXPECT_EQ(arena.Allocate(5000), nullptr);
  EXPECT_NE(arena.Allocate(1023), nullptr);
}

TEST(MemoryArena, ChainsZeroFilledBlocksWithoutOverlap) {
  MemoryArena arena(1024);
  std::vector<std::pair<std::uint8_t*, std::size_t>> pieces;
  for (std::size_t i = 0; i < 400; ++i) {
    const std::size_t size = 1 + (i * 37) % 700;
    auto* p = static_cast<std::uint8_t*>(arena.Allocate(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
    for (std::size_t k = 0; k < size; ++k) ASSERT_EQ(p[k], 0) << "piece " << i;
    std::memset(p, static_cast<int>(i & 0xFF), size);
    pieces.emplace_back(p, size);
  }
  // No later piece wrote over an earlier one.
  for (std::size_t i = 0; i < pieces.size(); ++i)
    for (std::size_t k = 0; k < pieces[i].second; ++k)
      ASSERT_EQ(pieces[i].first[k], static_cast<std::uint8_t>(i & 0xFF));
  const char text[] = "VIDEO_TS";
  auto* copy = static_cast<char*>(arena.CopyAllocate(text, sizeof text));
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, text);
  arena.Release();
  EXPECT_EQ(arena.Allocate(8), nullptr);
}

// Records every command that reaches the device under it.
class CountingDevice : public BlockDevice {
 public:
  explicit CountingDevice(BlockDevice& inner) : inner_(inner) {}
  bool Open(const char*) override { return false; }
  bool Execute(CommandRecord& command) override {
    if (command.commandBlock[0] == kScsiRead10)
      reads.push_back(
          {bytes::GetBe32(command.commandBlock + 2), bytes::GetBe16(command.commandBlock + 7)});
    return inner_.Execute(command);
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;  // address, blocks

 private:
  BlockDevice& inner_;
};

class BlockDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_.resize(70 * 2048);
    for (std::size_t i = 0; i < image_.size(); ++i)
      image_[i] = static_cast<std::uint8_t>(i / 2048 * 3 + i % 7);
    path_ = dir_.File("blocks.img");
    WriteWholeFile(path_, image_);
  }
  TempDir dir_;
  Bytes image_;
  std::string path_;
};

TEST_F(BlockDeviceTest, ReadsGoOutInPiecesOfThirtyTwoBlocks) {
  udftest::OpenImage file(path_);
  ImageFileDevice device(file.Get());
  CountingDevice counted(device);
  Bytes out(70 * 2048);
  EXPECT_EQ(ReadBlocks(counted, 0, 70, out.data()), 70u);
  EXPECT_EQ(out, image_);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {0, 32}, {32, 32}, {64, 6}};
  EXPECT_EQ(counted.reads, expected);
}

TEST_F(BlockDeviceTest, TheFirstFailingPieceEndsTheRead) {
  udftest::OpenImage file(path_);
  ImageFileDevice device(file.Get());
  Bytes out(80 * 2048);
  // Blocks 10..41 arrive; 42..73 runs past the end of the 70-block file.
  EXPECT_EQ(ReadBlocks(device, 10, 64, out.data()), 32u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 32 * 2048, image_.begin() + 10 * 2048));
  EXPECT_EQ(ReadBlocks(device, 70, 1, out.data()), 0u);
  EXPECT_EQ(ReadBlocks(device, 0, 1, nullptr), 0u);
  EXPECT_EQ(ReadBlocks(device, 0xFFFFFFF0u, 32, out.data()), 0u);
}

TEST_F(BlockDeviceTest, ReadCapacityGivesTheLastBlock) {
  udftest::OpenImage file(path_);
  ImageFileDevice device(file.Get());
  std::uint32_t last = 0;
  ASSERT_TRUE(ReadCapacity(device, &last));
  EXPECT_EQ(last, 69u);
  // Another command succeeds without doing anything.
  CommandRecord other;
  other.commandBlock[0] = 0x00;
  EXPECT_TRUE(device.Execute(other));
}

// A device answering READ CAPACITY with a fixed value.
class CapacityDevice : public BlockDevice {
 public:
  explicit CapacityDevice(std::uint32_t answer) : answer_(answer) {}
  bool Open(const char*) override { return false; }
  bool Execute(CommandRecord& command) override {
    bytes::PutBe32(command.data, answer_);
    bytes::PutBe32(command.data + 4, 2048);
    return true;
  }

 private:
  std::uint32_t answer_;
};

TEST(ReadCapacity, ZeroAndMinus150AreSpecial) {
  const struct {
    std::uint32_t reply, expected;
  } cases[] = {{0, 0xFFFFFFFFu}, {0xFFFFFF6Au, 0}, {1, 1}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    CapacityDevice device(c.reply);
    std::uint32_t last = 7;
    ASSERT_TRUE(ReadCapacity(device, &last));
    EXPECT_EQ(last, c.expected) << c.reply;
  }
}

TEST_F(BlockDeviceTest, RawSectorsAreReadThroughTheirUserData) {
  for (const bool mode2 : {false, true}) {
    const std::string raw = dir_.File(mode2 ? "raw2.bin" : "raw1.bin");
    WriteWholeFile(raw, udftest::RawCopy(image_, mode2));
    udftest::OpenImage file(raw);
    ImageFileDevice device(file.Get(), 2352, mode2 ? 24 : 16);
    Bytes out(40 * 2048);
    ASSERT_EQ(ReadBlocks(device, 30, 40, out.data()), 40u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), image_.begin() + 30 * 2048));
    std::uint32_t last = 0;
    ASSERT_TRUE(ReadCapacity(device, &last));
    EXPECT_EQ(last, 69u);
  }
}

}  // namespace
