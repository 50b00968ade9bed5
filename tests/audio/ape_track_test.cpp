#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "audio_fixture.h"
#include "platform/bytes.h"

namespace {

// --- Headers written by hand, in both layouts -------------------------------------------------

struct NewApe {
  std::uint16_t version = 3990;
  std::uint32_t descriptorLength = 52;
  std::uint16_t compression = 2000;
  std::uint32_t blocksPerFrame = 294912;
  std::uint32_t finalFrameBlocks = 1000;
  std::uint32_t totalFrames = 10;
  std::uint16_t bits = 16, channels = 2;
  std::uint32_t rate = 44100;
  std::uint32_t headerDataLength = 0;
  std::vector<std::uint32_t> seekTable;  // empty: one offset per frame, 100 bytes apart
  std::uint32_t fileSize = 0;            // 0: just past the last frame offset + 100

  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint32_t> seek = seekTable;
    const std::uint32_t head = (descriptorLength > 52 ? 56 : 52) + 24;
    if (seek.empty())
      for (std::uint32_t i = 0; i < totalFrames; ++i)
        seek.push_back(head + 4 * totalFrames + headerDataLength + 100 * i);
    std::vector<std::uint8_t> f(head + 4 * seek.size(), 0);
    std::memcpy(&f[0], "MAC ", 4);
    bytes::PutLe16(&f[4], version);
    bytes::PutLe32(&f[8], descriptorLength);
    bytes::PutLe32(&f[12], 24);
    bytes::PutLe32(&f[16], static_cast<std::uint32_t>(4 * seek.size()));
    bytes::PutLe32(&f[20], headerDataLength);
    std::uint8_t* h = &f[head - 24];
    bytes::PutLe16(h + 0, compression);
    bytes::PutLe32(h + 4, blocksPerFrame);
    bytes::PutLe32(h + 8, finalFrameBlocks);
    bytes::PutLe32(h + 12, totalFrames);
    bytes::PutLe16(h + 16, bits);
    bytes::PutLe16(h + 18, channels);
    bytes::PutLe32(h + 20, rate);
    for (std::size_t i = 0; i < seek.size(); ++i) bytes::PutLe32(&f[head + 4 * i], seek[i]);
    std::uint32_t end = fileSize;
    if (end == 0) end = (seek.empty() ? static_cast<std::uint32_t>(f.size()) : seek.back()) + 100;
    if (end > f.size()) f.resize(end, 0xAB);
    return f;
  }
};

struct OldApe {
  std::uint16_t version = 3940;
  std::uint16_t compression = 2000;
  std::uint16_t flags = 0x14;  // peak level and seek element count
  std::uint16_t channels = 2;
  std::uint32_t rate = 44100;
  std::uint32_t wavHeaderLength = 44;
  std::uint32_t totalFrames = 3;
  std::uint32_t finalFrameBlocks = 5000;
  std::uint32_t seekElements = 3;

  std::vector<std::uint8_t> Bytes(std::uint32_t* firstFrame = nullptr) const {
    std::vector<std::uint8_t> f(32, 0);
    std::memcpy(&f[0], "MAC ", 4);
    bytes::PutLe16(&f[4], version);
    bytes::PutLe16(&f[6], compression);
    bytes::PutLe16(&f[8], flags);
    bytes::PutLe16(&f[10], channels);
    bytes::PutLe32(&f[12], rate);
    bytes::PutLe32(&f[16], wavHeaderLength);
    bytes::PutLe32(&f[24], totalFrames);
    bytes::PutLe32(&f[28], finalFrameBlocks);
    if (flags & 0x04) f.insert(f.end(), 4, 0x7F);
    const std::uint32_t elements = (flags & 0x10) ? seekElements : totalFrames;
    if (flags & 0x10) {
      f.resize(f.size() + 4);
      bytes::PutLe32(&f[f.size() - 4], seekElements);
    }
    if (!(flags & 0x20)) f.insert(f.end(), wavHeaderLength, 0x57);
    const std::uint32_t first = static_cast<std::uint32_t>(f.size() + 4 * elements);
    for (std::uint32_t i = 0; i < elements; ++i) {
      f.resize(f.size() + 4);
      bytes::PutLe32(&f[f.size() - 4], first + 100 * i);
    }
    f.resize(first + 100 * elements, 0xCD);
    if (firstFrame) *firstFrame = first;
    return f;
  }
};

class ApeTrack : public ::testing::Test {
 protected:
  std::unique_ptr<BuildOutcome> Build(const std::vector<std::uint8_t>& file) {
    const std::string path = dir_.File("hand.ape");
    WriteWholeFile(path, file);
    return BuildTrack(Codec::Ape, path);
  }
  TempDir dir_;
};

TEST_F(ApeTrack, NewLayoutGivesOneEntryPerFrameAndTheDerivedValues) {
  NewApe ape;
  const auto file = ape.Bytes();
  auto built = Build(file);
  ASSERT_EQ(built->result, ReadResult::kDone);
  ASSERT_EQ(built->table.size(), 11u);
  EXPECT_EQ(built->table[0], (SeekEntry{0, 52 + 24 + 40}));
  EXPECT_EQ(built->table[9], (SeekEntry{9 * 294912, 52 + 24 + 40 + 900}));
  EXPECT_EQ(built->table[10], (SeekEntry{2655208, static_cast<std::uint32_t>(file.size())}));
  const MountDescriptor& d = built->descriptor;
  EXPECT_EQ(d.ParamU32(76), 11u);
  EXPECT_EQ(d.ParamU32(80), 2655208u);
  EXPECT_EQ(d.ParamU32(84), 52u + 24 + 40);
  EXPECT_EQ(d.ParamU32(88), 294912u);
  EXPECT_EQ(d.ParamU32(92), 294912u * 4);
  EXPECT_EQ(d.ParamU32(96) & 0xFFFF, 3990u);
  EXPECT_EQ(d.ParamU32(96) >> 16, 16u);
  EXPECT_EQ(d.ParamU32(100) & 0xFFFF, 2u);
  EXPECT_EQ(d.ParamU32(100) >> 16, 1u) << "compression 2000 gives 1";
  EXPECT_EQ(d.ParamU64(104), 0u);
}

TEST_F(ApeTrack, HeaderVariantsAndTheirValues) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    std::size_t entries;
    std::uint32_t total;
    std::uint32_t dataOffset;
    std::uint32_t blocksPerFrame;
    std::uint16_t level;
  };
  std::vector<Case> cases;
  {
    NewApe a;
    a.descriptorLength = 56;  // a longer descriptor: four more bytes before the header
    a.compression = 5000;
    cases.push_back({"descriptor of 56 bytes", a.Bytes(), 11, 2655208, 56 + 24 + 40, 294912, 4});
  }
  {
    NewApe a;
    a.totalFrames = 1;
    a.finalFrameBlocks = 12345;
    cases.push_back({"one frame", a.Bytes(), 2, 12345, 52 + 24 + 4, 294912, 1});
  }
  {
    NewApe a;
    a.totalFrames = 3;
    a.seekTable = {200, 300, 400, 500, 600};  // more elements than frames
    a.headerDataLength = 0;
    cases.push_back(
        {"more elements than frames", a.Bytes(), 4, 2 * 294912 + 1000, 52 + 24 + 20, 294912, 1});
  }
  {
    NewApe a;
    a.totalFrames = 6;
    a.seekTable = {200, 300};  // fewer elements than frames
    cases.push_back(
        {"fewer elements than frames", a.Bytes(), 3, 5 * 294912 + 1000, 52 + 24 + 8, 294912, 1});
  }
  {
    NewApe a;
    a.headerDataLength = 44;
    cases.push_back({"stored WAV header", a.Bytes(), 11, 2655208, 52 + 24 + 40 + 44, 294912, 1});
  }
  {
    OldApe o;  // 3940, flags 0x14
    cases.push_back({"old layout with peak level and element count", o.Bytes(), 4, 2 * 73728 + 5000,
                     40 + 12 + 44, 73728, 1});
  }
  {
    OldApe o;
    o.flags = 0x34;  // ... and no WAV header stored: its length still counts
    cases.push_back({"old layout without stored WAV header", o.Bytes(), 4, 2 * 73728 + 5000,
                     40 + 12 + 44, 73728, 1});
  }
  {
    OldApe o;
    o.flags = 0;
    o.version = 3960;
    cases.push_back(
        {"old layout, plain, 3960", o.Bytes(), 4, 2 * 294912 + 5000, 32 + 12 + 44, 294912, 1});
  }
  {
    OldApe o;
    o.flags = 0;
    o.version = 3850;
    o.compression = 4000;
    cases.push_back({"3850 extra high", o.Bytes(), 4, 2 * 73728 + 5000, 32 + 12 + 44, 73728, 3});
  }
  {
    OldApe o;
    o.flags = 0;
    o.version = 3850;
    o.compression = 3000;
    cases.push_back({"3850 high", o.Bytes(), 4, 2 * 9216 + 5000, 32 + 12 + 44, 9216, 2});
  }
  for (const auto& c : cases) {
    auto built = Build(c.file);
    ASSERT_EQ(built->result, ReadResult::kDone) << c.name;
    const MountDescriptor& d = built->descriptor;
    EXPECT_EQ(built->table.size(), c.entries) << c.name;
    EXPECT_EQ(built->table.back(), (SeekEntry{c.total, static_cast<std::uint32_t>(c.file.size())}))
        << c.name;
    EXPECT_EQ(d.ParamU32(80), c.total) << c.name;
    EXPECT_EQ(d.ParamU32(84), c.dataOffset) << c.name;
    EXPECT_EQ(d.ParamU32(88), c.blocksPerFrame) << c.name;
    EXPECT_EQ(d.ParamU32(100) >> 16, c.level) << c.name;
    for (std::size_t i = 0; i + 1 < built->table.size(); ++i)
      EXPECT_EQ(built->table[i].firstSample, i * c.blocksPerFrame) << c.name;
  }
}

TEST_F(ApeTrack, RefusalsAndDamage) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    const wchar_t* text;
  };
  std::vector<Case> cases;
  {
    OldApe o;
    o.flags = 0x01;
    cases.push_back({"8-bit", o.Bytes(), L"Unsupported format: channels=2 samplerate=44100 bps=8"});
    o.flags = 0x08;
    cases.push_back(
        {"24-bit", o.Bytes(), L"Unsupported format: channels=2 samplerate=44100 bps=24"});
  }
  {
    NewApe a;
    a.channels = 1;
    a.rate = 22050;
    cases.push_back({"mono", a.Bytes(), L"Unsupported format: channels=1 samplerate=22050 bps=16"});
  }
  {
    NewApe a;
    a.totalFrames = 0;
    cases.push_back({"no seek table", a.Bytes(), L"No seek table in .ape file, abort"});
  }
  {
    NewApe a;
    a.seekTable = {116, 216, 0, 416, 516, 616, 716, 816, 916, 1016};
    cases.push_back({"a zero frame offset", a.Bytes(), L""});
  }
  {
    NewApe a;
    a.seekTable = {116, 216, 316, 300, 516, 616, 716, 816, 916, 1016};
    cases.push_back({"offsets going backwards", a.Bytes(), L""});
  }
  {
    NewApe a;
    a.seekTable = {116, 216, 316, 416, 516, 616, 716, 816, 916, 99999};
    a.fileSize = 2000;
    cases.push_back({"an offset past the end of the file", a.Bytes(), L""});
  }
  {
    auto f = NewApe{}.Bytes();
    bytes::PutLe32(&f[16], 0x7FFFFFF0);  // a seek table far longer than the file
    cases.push_back({"seek table length beyond the file", f, L""});
  }
  {
    auto f = NewApe{}.Bytes();
    f.resize(52 + 24 + 20);
    cases.push_back({"seek table cut short", f, L""});
  }
  for (std::size_t cut : {6u, 40u, 70u}) {
    auto f = NewApe{}.Bytes();
    f.resize(cut);
    cases.push_back({"header cut short", f, L""});
  }
  {
    auto f = OldApe{}.Bytes();
    f.resize(34);
    cases.push_back({"old header cut in its optional fields", f, L""});
  }
  {
    auto f = NewApe{}.Bytes();
    f[0] = 'I';
    cases.push_back({"not Monkey's Audio", f, L""});
  }
  for (const auto& c : cases) {
    auto built = Build(c.file);
    EXPECT_EQ(built->result, ReadResult::kFailed) << c.name;
    EXPECT_EQ(built->errorText, c.text) << c.name;
    EXPECT_EQ(built->descriptor.formatTable, 0u) << c.name << ": a failed build keeps no table";
  }
}

// --- Real files ---------------------------------------------------------------------------------

struct RealFile {
  const char* name;
  std::uint16_t version;
  std::size_t frames;
  std::vector<std::uint32_t> offsets;  // the first ones
  std::uint32_t blocksPerFrame;
  std::uint32_t total;
};

const RealFile kRealFiles[] = {
    {"taglib_mac-399.ape", 3990, 3, {29204, 55525, 81943}, 73728, 2 * 73728 + 9100},
    {"taglib_mac-399-tagged.ape", 3990, 3, {29204, 55525, 81943}, 73728, 2 * 73728 + 9100},
    {"atl_ape.ape", 3990, 5, {140}, 73728, 337180},
    {"atl_v394.ape", 3940, 5, {104, 124164, 249628, 371580, 496706}, 73728, 337180},
    {"filetype_fixture-monkeysaudio.ape", 3990, 1, {}, 0, 53512},
    {"mutagen_mac-399.ape", 3990, 3, {132, 145, 158}, 73728, 162496},
    {"mutagen_mac-396.ape", 3960, 1, {88}, 294912, 162496},
};

TEST(ApeRealFiles, TablesMatchTheFilesAndPlayWhatFfmpegDecodes) {
  const std::string folder = SamplesFolder();
  if (folder.empty()) GTEST_SKIP() << "no shared samples beside this checkout";
  const bool ffmpeg = HaveTool("ffmpeg");
  for (const auto& f : kRealFiles) {
    SCOPED_TRACE(f.name);
    const std::string path = folder + "/ape/" + f.name;
    auto built = BuildTrack(Codec::Ape, path);
    ASSERT_EQ(built->result, ReadResult::kDone);
    const MountDescriptor& d = built->descriptor;
    EXPECT_EQ(d.ParamU32(80), f.total);
    EXPECT_EQ(d.ParamU32(96) & 0xFFFF, f.version);
    EXPECT_EQ(built->table.back(),
              (SeekEntry{f.total, static_cast<std::uint32_t>(std::filesystem::file_size(path))}));
    ASSERT_EQ(built->table.size(), f.frames + 1);
    if (f.blocksPerFrame) {
      EXPECT_EQ(d.ParamU32(88), f.blocksPerFrame);
      for (std::size_t i = 0; i < f.offsets.size(); ++i)
        EXPECT_EQ(built->table[i],
                  (SeekEntry{static_cast<std::uint32_t>(i * f.blocksPerFrame), f.offsets[i]}));
    }
    EXPECT_EQ(built->table.front().fileOffset, d.ParamU32(84)) << "frame data starts there";
    if (!ffmpeg) continue;
    MountedAudio mounted(*built, path, kImageApe);
    ASSERT_NE(mounted.medium, nullptr);
    EXPECT_EQ(CompareSectors(*mounted.medium, FfmpegPcm(path)), "");
  }
}

TEST(ApeRealFiles, OthersAndBrokenOnesFailCleanly) {
  const std::string folder = SamplesFolder();
  if (folder.empty()) GTEST_SKIP() << "no shared samples beside this checkout";
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"atl_musicBee-0_8bit-mono.ape", L"Unsupported format: channels=1 samplerate=22050 bps=8"},
      {"taglib_mac-399-id3v2.ape", L""},  // a tag in front: no "MAC " where the builder looks
      {"bad/mutagen_mac-390-hdr.ape", L""},
      {"bad/taglib_zerodiv.ape", nullptr},
      {"bad/taglib_longloop.ape", nullptr},
  };
  for (const auto& [name, text] : cases) {
    auto built = BuildTrack(Codec::Ape, folder + "/ape/" + name);
    EXPECT_EQ(built->result, ReadResult::kFailed) << name;
    if (text) {
      EXPECT_EQ(built->errorText, text) << name;
    }
    EXPECT_EQ(built->descriptor.formatTable, 0u) << name;
  }
}

}  // namespace
