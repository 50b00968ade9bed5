#include "mounting/descriptor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mounting/tables.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "support/temp_dir.h"

namespace {

// Every field set to a value whose bytes differ from every other field's bytes.
MountDescriptor DistinctDescriptor() {
  MountDescriptor d;
  d.processId = 0x04030201;
  d.threadId = 0x08070605;
  d.imageFile = 0x100F0E0D0C0B0A09ULL;
  d.sectorSize = 0x1211;
  d.reservedOne = 0x1413;
  d.dvdVideoByte = 0x15;
  d.mediaKind = 0x16;
  d.imageKind = 0x17;
  d.sessionCount = 0x18;
  d.dataTracksScrambled = 0x19;
  d.sectorCount = 0x1D1C1B1A;
  d.extentTable = reinterpret_cast<std::uint8_t*>(0x25242322'21201F1EULL);
  d.rawToc = reinterpret_cast<std::uint8_t*>(0x2D2C2B2A'29282726ULL);
  d.cdText = reinterpret_cast<std::uint8_t*>(0x35343332'31302F2EULL);
  d.formatTable = 0x3D3C3B3A'39383736ULL;
  for (std::size_t i = 0; i < kFormatParamsSize; ++i)
    d.formatParams[i] = static_cast<std::uint8_t>(0x40 + i);
  return d;
}

TEST(MountDescriptor, EveryFieldSitsAtItsOffsetInTheRequest) {
  std::uint8_t request[kMountRequestSize];
  std::memset(request, 0xEE, sizeof request);
  EncodeDescriptor(DistinctDescriptor(), request + kMountDescriptorOffset);

  // Expected bytes of the request from offset 16, written out by hand.
  const std::uint8_t expected[kMountDescriptorSize] = {
      0,    0,    0,    0,    0,    0,    0,    0,     // reserved0
      0x01, 0x02, 0x03, 0x04,                          // processId
      0x05, 0x06, 0x07, 0x08,                          // threadId
      0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,  // imageFile
      0x11, 0x12,                                      // sectorSize
      0x13, 0x14,                                      // reservedOne
      0x15, 0,    0,    0,                             // dvdVideoByte, zero
      0x16, 0x17, 0x18, 0x19,                          // mediaKind .. dataTracksScrambled
      0,    0,    0,    0,                             // zero
      0x1A, 0x1B, 0x1C, 0x1D,                          // sectorCount
      0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,  // extentTable
      0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D,  // rawToc
      0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35,  // cdText
      0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D,  // formatTable
      0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B,
      0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57,
      0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63,  // formatParams
  };
  for (std::size_t i = 0; i < kMountDescriptorSize; ++i)
    EXPECT_EQ(request[kMountDescriptorOffset + i], expected[i]) << "request byte " << i + 16;
  for (std::size_t i = 0; i < kMountDescriptorOffset; ++i)
    EXPECT_EQ(request[i], 0xEE) << "the header is not the descriptor's";
}

TEST(MountDescriptor, DecodeReadsBackEveryFieldThatEncodeWrote) {
  std::uint8_t raw[kMountDescriptorSize];
  const MountDescriptor d = DistinctDescriptor();
  EncodeDescriptor(d, raw);
  const MountDescriptor back = DecodeDescriptor(raw);
  EXPECT_EQ(back.processId, 0x04030201u);
  EXPECT_EQ(back.threadId, 0x08070605u);
  EXPECT_EQ(back.imageFile, 0x100F0E0D0C0B0A09ULL);
  EXPECT_EQ(back.sectorSize, 0x1211);
  EXPECT_EQ(back.reservedOne, 0x1413);
  EXPECT_EQ(back.dvdVideoByte, 0x15);
  EXPECT_EQ(back.mediaKind, 0x16);
  EXPECT_EQ(back.imageKind, 0x17);
  EXPECT_EQ(back.sessionCount, 0x18);
  EXPECT_EQ(back.dataTracksScrambled, 0x19);
  EXPECT_EQ(back.sectorCount, 0x1D1C1B1Au);
  EXPECT_EQ(back.extentTable, d.extentTable);
  EXPECT_EQ(back.rawToc, d.rawToc);
  EXPECT_EQ(back.cdText, d.cdText);
  EXPECT_EQ(back.formatTable, 0x3D3C3B3A'39383736ULL);
  for (std::size_t i = 0; i < kFormatParamsSize; ++i)
    EXPECT_EQ(back.formatParams[i], static_cast<std::uint8_t>(0x40 + i))
        << "formatParams byte " << i;

  // The zero bytes between the fields belong to no field: whatever they hold, the fields read
  // the same.
  std::uint8_t noisy[kMountDescriptorSize];
  std::memcpy(noisy, raw, sizeof raw);
  for (const std::size_t at : {0, 1, 2, 3, 4, 5, 6, 7, 29, 30, 31, 36, 37, 38, 39})
    noisy[at] = 0xA5;
  std::uint8_t again[kMountDescriptorSize];
  EncodeDescriptor(DecodeDescriptor(noisy), again);
  EXPECT_EQ(std::memcmp(again, raw, sizeof raw), 0);
}

TEST(MountDescriptor, FormatParamsAreAddressedByDescriptorOffset) {
  MountDescriptor d;
  d.SetParamU32(76, 0x11223344);
  d.SetParamU32(80, 7);
  d.SetParamU64(104, 0x0102030405060708ULL);
  std::uint8_t raw[kMountDescriptorSize];
  EncodeDescriptor(d, raw);
  EXPECT_EQ(raw[76], 0x44);
  EXPECT_EQ(raw[79], 0x11);
  EXPECT_EQ(raw[80], 7);
  EXPECT_EQ(raw[104], 0x08);
  EXPECT_EQ(raw[111], 0x01);
  EXPECT_EQ(d.ParamU64(104), 0x0102030405060708ULL);
}

// A descriptor whose tables and handles are all real, for the release paths.
struct Owned {
  MountDescriptor d;
  explicit Owned(std::uint8_t kind, const std::string& file) {
    d.imageKind = kind;
    d.imageFile = platform::OpenFileForRead(platform::FromUtf8(file));
    d.extentTable = AllocExtentTable(1);
    d.rawToc = WriteRawToc(1, {TocEntry{}});
    d.cdText = AllocCdTextBlock(1);
  }
};

bool IsOpen(platform::Handle h) {
  std::uint64_t size;
  return platform::GetFileSize(h, &size);
}

TEST(ReleaseDescriptor, ClosesTheFileAndFreesEveryTableByKind) {
  TempDir dir;
  const std::string file = dir.Write("image.bin", std::string(4096, 'x'));
  struct Case {
    std::uint8_t kind;
    bool heapTable;
    bool subChannel;
  };
  const Case cases[] = {{kImagePlain, false, false},
                        {kImageCloneCd, false, true},
                        {kImageMediaDescriptor, false, false},
                        {kImageNero, false, false},
                        {kImageIsz, true, false},
                        {kImageFlac, true, false},
                        {kImageApe, true, false},
                        {kImageWave, false, false},
                        {kImageWavPack, true, false},
                        {kImageTta, true, false},
                        {kImageAlac, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Owned o(c.kind, file);
    const platform::Handle image = o.d.imageFile;
    platform::Handle sub = 0;
    if (c.heapTable) o.d.SetFormatTableBlock(platform::HeapAllocZero(64));
    if (c.subChannel) o.d.formatTable = sub = platform::OpenFileForRead(platform::FromUtf8(file));
    ReleaseDescriptor(&o.d);
    EXPECT_EQ(o.d.imageFile, 0u);
    EXPECT_FALSE(IsOpen(image));
    EXPECT_EQ(o.d.extentTable, nullptr);
    EXPECT_EQ(o.d.rawToc, nullptr);
    EXPECT_EQ(o.d.cdText, nullptr);
    if (c.heapTable || c.subChannel) {
      EXPECT_EQ(o.d.formatTable, 0u);
    }
    if (c.subChannel) {
      EXPECT_FALSE(IsOpen(sub));
    }
  }
  // Leaks of the heap tables show up in the sanitizer build.
}

TEST(ReleaseDescriptor, IgnoresANullRecordAndEmptyFields) {
  ReleaseDescriptor(nullptr);
  MountDescriptor empty;
  empty.imageKind = kImageFlac;
  ReleaseDescriptor(&empty);
  EXPECT_EQ(empty.formatTable, 0u);
}

}  // namespace
