#include "formats/isz.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/fixtures.h"
#include "mounting/tables.h"
#include "platform/bytes.h"

namespace {

using fixtures::Describe;

struct Chunk {
  std::uint32_t word;
  std::uint64_t offset;
};

std::vector<Chunk> Chunks(const MountDescriptor& d) {
  std::vector<Chunk> out;
  for (std::uint32_t i = 0; i < d.ParamU32(76); ++i) {
    const std::uint8_t* e = d.FormatTableBlock() + 12 * i;
    out.push_back({bytes::GetLe32(e), bytes::GetLe64(e + 4)});
  }
  return out;
}

class IszImages : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOLS("xorriso");
    iso_ = ReadWholeFile(fixtures::MakeIso(dir_, "data.iso", 400000, 7));
  }
  TempDir dir_;
  std::vector<std::uint8_t> iso_;
  fixtures::Driver driver_;
};

TEST_F(IszImages, EveryChunkKindExpandsBackToTheIso) {
  // An ISO holds runs of zero sectors (the system area), so zero chunks come for free.
  fixtures::MkImage("isz " + dir_.File("a.isz") +
                    " --chunk 0x8000 --methods zlib,stored,bzip2 data:" + dir_.File("data.iso"));
  auto o = Describe(ReadIszImage, dir_.File("a.isz"));
  ASSERT_EQ(o.result, ReadResult::kDone) << platform::ToUtf8(o.text);
  const MountDescriptor& d = o.descriptor;
  const auto n = static_cast<std::uint32_t>(iso_.size() / 2048);
  EXPECT_EQ(d.imageKind, kImageIsz);
  EXPECT_EQ(d.mediaKind, kMediaDvd);
  EXPECT_EQ(d.sectorSize, 2048);
  EXPECT_EQ(d.sectorCount, n);
  EXPECT_EQ(d.ParamU32(76), (iso_.size() + 0x7FFF) / 0x8000);
  EXPECT_EQ(d.ParamU32(80), 0x8000u);
  const auto chunks = Chunks(d);
  int kinds[4] = {};
  std::uint64_t next = 0;
  std::uint32_t largest = 0;
  for (const auto& c : chunks) {
    ++kinds[c.word & 3];
    if ((c.word & 3) == 0) {
      EXPECT_EQ(c.offset, 0u);
      continue;
    }
    if (next) {
      EXPECT_EQ(c.offset, next) << "stored chunks back to back";
    }
    next = c.offset + (c.word >> 2);
    largest = std::max(largest, c.word >> 2);
  }
  for (int k = 0; k < 4; ++k) EXPECT_GT(kinds[k], 0) << "chunk type " << k;
  EXPECT_EQ(d.ParamU32(84), largest);
  EXPECT_EQ(next, ReadWholeFile(dir_.File("a.isz")).size());

  auto medium = driver_.Mount(o.descriptor);
  ASSERT_NE(medium, nullptr);
  EXPECT_EQ(fixtures::ReadBack(*medium, 0, n), iso_);
  // Backwards, so that every chunk is expanded anew.
  std::uint8_t sector[2048];
  for (std::uint32_t lba = n; lba-- > 0;) {
    ASSERT_TRUE(medium->ReadUserData(lba, sector));
    ASSERT_EQ(std::memcmp(sector, iso_.data() + std::size_t{lba} * 2048, 2048), 0) << lba;
  }
  EXPECT_FALSE(medium->ReadUserData(n, sector));
}

TEST_F(IszImages, RawSectorsMakeACd) {
  // Chunks that do not divide into sectors: a 2352-byte sector spans two of them.
  std::vector<std::uint8_t> raw(2352 * 40);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 / 5);
  for (int s = 0; s < 40; ++s) {
    std::memcpy(&raw[2352 * s], kSyncPattern, 12);
    raw[2352 * s + 15] = 1;
  }
  WriteWholeFile(dir_.File("raw.bin"), raw);
  fixtures::MkImage(
      "isz " + dir_.File("cd.isz") +
      " --sector 2352 --chunk 5000 --methods bzip2,zlib data:" + dir_.File("raw.bin"));
  auto o = Describe(ReadIszImage, dir_.File("cd.isz"));
  ASSERT_EQ(o.result, ReadResult::kDone) << platform::ToUtf8(o.text);
  EXPECT_EQ(o.descriptor.mediaKind, kMediaCd);
  EXPECT_EQ(o.descriptor.sectorSize, 2352);
  auto medium = driver_.Mount(o.descriptor);
  ASSERT_NE(medium, nullptr);
  std::uint8_t sector[2352], data[2048];
  for (std::uint32_t lba = 0; lba < 40; ++lba) {
    ASSERT_TRUE(medium->ReadRawSector(lba, sector));
    EXPECT_EQ(std::memcmp(sector, &raw[2352 * lba], 2352), 0) << lba;
    ASSERT_TRUE(medium->ReadUserData(lba, data));
    EXPECT_EQ(std::memcmp(data, &raw[2352 * lba + 16], 2048), 0) << lba;
  }
}

// The pointer-table mask of the format: the complement of "IsZ!", written out here rather than
// taken from the reader, so that the two cannot agree on a wrong one.
constexpr std::uint8_t kMask[4] = {0xB6, 0x8C, 0xA5, 0xDE};

// Headers and pointer tables built byte by byte.
class IszBytes : public ::testing::Test {
 protected:
  // A header for `chunks` chunks of 2048 bytes (one sector each) whose unmasked 3-byte
  // pointers are given.
  static std::vector<std::uint8_t> Image(const std::vector<std::uint32_t>& pointers) {
    std::vector<std::uint8_t> f(64, 0);
    std::memcpy(f.data(), "IsZ!", 4);
    bytes::PutLe16(&f[10], 2048);
    bytes::PutLe32(&f[12], static_cast<std::uint32_t>(pointers.size()));
    bytes::PutLe32(&f[25], static_cast<std::uint32_t>(pointers.size()));
    bytes::PutLe32(&f[29], 2048);
    f[33] = 3;
    bytes::PutLe32(&f[35], 64);
    bytes::PutLe32(&f[43], static_cast<std::uint32_t>(64 + 3 * pointers.size()));
    std::uint64_t stored = 0;
    for (std::size_t i = 0; i < pointers.size(); ++i) {
      for (int b = 0; b < 3; ++b)
        f.push_back(static_cast<std::uint8_t>(pointers[i] >> (8 * b)) ^ kMask[(3 * i + b) % 4]);
      if (pointers[i] >> 22) stored += pointers[i] & 0x3FFFFF;
    }
    f.resize(f.size() + stored, 0);
    return f;
  }
  fixtures::Outcome Try(const std::vector<std::uint8_t>& f) {
    WriteWholeFile(dir_.File("t.isz"), f);
    return Describe(ReadIszImage, dir_.File("t.isz"));
  }
  TempDir dir_;
};

TEST_F(IszBytes, ChunkTableUnmasksPointersAndSkipsZeroChunks) {
  const std::uint32_t z = 0, stored = (1u << 22) | 2048, zlib = (2u << 22) | 700,
                      bz = (3u << 22) | 0x3FFFFF;
  auto o = Try(Image({z, stored, z, zlib, bz, z}));
  ASSERT_EQ(o.result, ReadResult::kDone) << platform::ToUtf8(o.text);
  const std::uint64_t data = 64 + 18;
  const auto c = Chunks(o.descriptor);
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0].word, 0u);
  EXPECT_EQ(c[0].offset, 0u);
  EXPECT_EQ(c[1].word, (2048u << 2) | 1);
  EXPECT_EQ(c[1].offset, data);
  EXPECT_EQ(c[2].offset, 0u);
  EXPECT_EQ(c[3].word, (700u << 2) | 2);
  EXPECT_EQ(c[3].offset, data + 2048);
  EXPECT_EQ(c[4].word, (0x3FFFFFu << 2) | 3);
  EXPECT_EQ(c[4].offset, data + 2048 + 700);
  EXPECT_EQ(c[5].offset, 0u);
  EXPECT_EQ(o.descriptor.ParamU32(84), 0x3FFFFFu);
  ReleaseDescriptor(&o.descriptor);

  auto zeros = Try(Image({z, z, z}));
  ASSERT_EQ(zeros.result, ReadResult::kDone);
  for (const auto& chunk : Chunks(zeros.descriptor)) EXPECT_EQ(chunk.offset, 0u);
  EXPECT_EQ(zeros.descriptor.ParamU32(84), 0u);
  fixtures::Driver driver;
  auto medium = driver.Mount(zeros.descriptor);
  ASSERT_NE(medium, nullptr);
  std::uint8_t sector[2048];
  ASSERT_TRUE(medium->ReadUserData(2, sector));
  EXPECT_EQ(sector[0] | sector[2047], 0);
}

TEST_F(IszBytes, HeaderChecksInTheirOrder) {
  const auto good = Image({0, 0});
  auto set = [&](std::size_t at, std::vector<std::uint8_t> v) {
    auto f = good;
    std::copy(v.begin(), v.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
    return f;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    std::wstring text;
  } cases[] = {
      {"ISZ! in capitals", set(0, {'I', 'S', 'Z', '!'}),
       L"Unknown format, file signature=215A5349"},
      {"password and a bad sector size", set(16, {1}), L"isz has password, abort"},
      {"sector size 2336", set(10, {0x20, 0x09}), L"Unsupported sector size: 2336"},
      {"pointers of 4 bytes", set(33, {4}), L"Unsupported chunk unit size: 4, expected 3"},
      {"segment table", set(39, {1}), L"Unsupported multi-segement"},
      {"63 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 63), L""},
      {"pointer table cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 68),
       L"ReadFile failed: 4, expected: 6"},
      {"pointer table past the end", set(35, {0xFF, 0xFF, 0xFF, 0x7F}),
       L"ReadFile failed: 0, expected: 6"},
      {"chunk count of the sectors disagrees", set(25, {3}),
       L"Chunk count 3 does not match 2 sectors in chunks of 2048"},
      {"chunk size 0", set(29, {0, 0, 0, 0}),
       L"Chunk count 2 does not match 2 sectors in chunks of 0"},
  };
  auto password = set(16, {1});
  password[10] = 7;  // the password is found before the sector size
  cases[1].file = password;
  for (const auto& c : cases) {
    auto o = Try(c.file);
    EXPECT_EQ(o.result, ReadResult::kFailed) << c.name;
    EXPECT_EQ(o.text, c.text) << c.name;
    EXPECT_EQ(o.descriptor.formatTable, 0u) << c.name;
    EXPECT_EQ(o.descriptor.imageFile, 0u) << c.name;
  }
}

// One image written out byte by byte: every header field at its offset, fields the reader
// does not use filled with noise, and the pointer table as it lies in the file.
TEST_F(IszBytes, AnImageWrittenOutByteByByte) {
  std::vector<std::uint8_t> f = {
      0x49, 0x73, 0x5A, 0x21,                          // "IsZ!"
      0x40, 0x01,                                      // header size, version: not used
      0x13, 0x12, 0x26, 0x20,                          // volume serial number: not used
      0x30, 0x09,                                      // sector size 2352
      0x14, 0x00, 0x00, 0x00,                          // 20 sectors
      0x00,                                            // no password
      0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00,  // segment size: not used
      0x02, 0x00, 0x00, 0x00,                          // 2 chunks
      0x00, 0x60, 0x00, 0x00,                          // of 0x6000 bytes
      0x03,                                            // 3-byte pointers
      0x09,                                            // segment number: not used
      0x40, 0x00, 0x00, 0x00,                          // pointer table at 64
      0x00, 0x00, 0x00, 0x00,                          // no segment table
      0x50, 0x00, 0x00, 0x00,                          // data from 80
  };
  f.resize(64, 0x5C);  // the rest of the header: not used
  // Stored, 0x1234 bytes (401234); bzip2, 0x567 bytes (C00567); masked from the table's start.
  for (const int b : {0x82, 0x9E, 0xE5, 0xB9, 0xB3, 0x4C})
    f.push_back(static_cast<std::uint8_t>(b));
  f.resize(80 + 0x1234 + 0x567, 0);
  auto o = Try(f);
  ASSERT_EQ(o.result, ReadResult::kDone) << platform::ToUtf8(o.text);
  const MountDescriptor& d = o.descriptor;
  EXPECT_EQ(d.imageKind, kImageIsz);
  EXPECT_EQ(d.sectorSize, 2352);
  EXPECT_EQ(d.mediaKind, kMediaCd);
  EXPECT_EQ(d.sectorCount, 20u);
  EXPECT_EQ(d.ParamU32(76), 2u);
  EXPECT_EQ(d.ParamU32(80), 0x6000u);
  EXPECT_EQ(d.ParamU32(84), 0x1234u);
  const std::uint8_t expected[24] = {
      0xD1, 0x48, 0x00, 0x00, 0x50, 0,    0, 0, 0, 0, 0, 0,  // (0x1234 << 2) | 1, at 80
      0x9F, 0x15, 0x00, 0x00, 0x84, 0x12, 0, 0, 0, 0, 0, 0,  // (0x567 << 2) | 3, at 80 + 0x1234
  };
  ASSERT_NE(d.FormatTableBlock(), nullptr);
  EXPECT_EQ(std::memcmp(d.FormatTableBlock(), expected, sizeof expected), 0);
  ReleaseDescriptor(&o.descriptor);
}

TEST_F(IszBytes, EnormousCountsFailWithoutTheirMemory) {
  // Four thousand million sectors in chunks of one byte: the count matches, the table would
  // need 48 GB, and the pointers are not in the file.
  auto f = Image({0});
  bytes::PutLe32(&f[12], 0xFFFFFFFF);
  bytes::PutLe16(&f[10], 2048);
  bytes::PutLe32(&f[29], 2048);
  bytes::PutLe32(&f[25], 0xFFFFFFFF);
  auto o = Try(f);
  EXPECT_EQ(o.result, ReadResult::kFailed);
  EXPECT_EQ(o.text, L"ReadFile failed: 3, expected: 12884901885");

  // Stored chunks that end past the file: a truncated image.
  auto cut = Image({(2u << 22) | 3000});
  cut.resize(cut.size() - 1);
  auto t = Try(cut);
  EXPECT_EQ(t.result, ReadResult::kFailed);
  EXPECT_EQ(t.text, L"The image is cut short: it ends 1 byte before the end of its last chunk");
  cut.resize(cut.size() - 2999);
  t = Try(cut);
  EXPECT_EQ(t.result, ReadResult::kFailed);
  EXPECT_EQ(t.text, L"The image is cut short: it ends 3000 bytes before the end of its last chunk");
  EXPECT_EQ(t.descriptor.formatTable, 0u);
  EXPECT_EQ(t.descriptor.imageFile, 0u);
}

TEST_F(IszBytes, TheDriverRefusesChunksThatDoNotExpand) {
  // A zlib chunk of garbage: mounted, but its sector cannot be read.
  auto f = Image({(2u << 22) | 100});
  std::fill(f.end() - 100, f.end(), 0x33);
  auto o = Try(f);
  ASSERT_EQ(o.result, ReadResult::kDone);
  fixtures::Driver driver;
  auto medium = driver.Mount(o.descriptor);
  ASSERT_NE(medium, nullptr);
  std::uint8_t sector[2048];
  EXPECT_FALSE(medium->ReadUserData(0, sector));
}

}  // namespace
