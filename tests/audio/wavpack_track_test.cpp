#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "audio_fixture.h"
#include "platform/bytes.h"

namespace {

class WavPackTrack : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    have_ = HaveTool("wavpack") && HaveTool("ffmpeg") && HaveTool("ffprobe");
    if (!have_) return;
    // Long enough that the compressed file passes 1 MiB.
    WriteTestWav(dir_->File("signal.wav"), kSamples);
    Encode("signal.wav", "plain.wv", "");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!have_) GTEST_SKIP() << "wavpack, ffmpeg and ffprobe are needed";
  }
  static std::string Encode(const std::string& wav, const std::string& name,
                            const std::string& options) {
    const std::string out = dir_->File(name);
    EXPECT_EQ(
        RunCommand("wavpack -q -y " + options + " " + Quote(dir_->File(wav)) + " -o " + Quote(out)),
        0);
    return out;
  }

  static constexpr std::uint32_t kSamples = 25 * 44100 + 777;
  static TempDir* dir_;
  static bool have_;
  CacheFolders cache_;
};

TempDir* WavPackTrack::dir_ = nullptr;
bool WavPackTrack::have_ = false;

TEST_F(WavPackTrack, TableIsEveryBlockAsTheDemuxerSeesItAndPlaysBack) {
  const std::string path = dir_->File("plain.wv");
  ASSERT_GT(std::filesystem::file_size(path), 1u << 20);
  auto built = BuildTrack(Codec::WavPack, path);
  ASSERT_EQ(built->result, BuildDone);
  EXPECT_EQ(built->errorText, L"");
  const auto packets = FfprobePackets(path);
  ASSERT_EQ(built->table.size(), packets.size() + 1);
  for (std::size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(built->table[i], packets[i]) << i;
  const MountDescriptor& d = built->descriptor;
  EXPECT_EQ(built->table.back(),
            (SeekEntry{kSamples, static_cast<std::uint32_t>(std::filesystem::file_size(path))}));
  EXPECT_EQ(d.ParamU32(76), built->table.size());
  EXPECT_EQ(d.ParamU32(80), kSamples);
  // The largest block and sample count, checked against the headers themselves.
  const auto file = ReadWholeFile(path);
  std::uint32_t largestBlock = 0, largestCount = 0;
  for (std::size_t i = 0; i + 1 < built->table.size(); ++i) {
    const std::uint8_t* h = &file[built->table[i].fileOffset];
    largestBlock = std::max(largestBlock, bytes::GetLe32(h + 4) + 8);
    largestCount = std::max(largestCount, bytes::GetLe32(h + 20));
  }
  EXPECT_EQ(d.ParamU32(84), largestBlock);
  EXPECT_EQ(d.ParamU32(88), largestCount);
  for (std::size_t at = 92; at < 112; at += 4) EXPECT_EQ(d.ParamU32(at), 0u) << at;

  MountedAudio mounted(*built, path, kImageWavPack);
  ASSERT_NE(mounted.medium, nullptr);
  EXPECT_EQ(CompareSectors(*mounted.medium, FfmpegPcm(path)), "");
}

TEST_F(WavPackTrack, CacheServesTheSameFileAndItsCopies) {
  const std::string path = dir_->File("cached.wv");
  std::filesystem::copy_file(dir_->File("plain.wv"), path);
  auto first = BuildTrack(Codec::WavPack, path);
  ASSERT_EQ(first->result, BuildDone);
  ASSERT_EQ(cache_.CacheFiles().size(), 1u);
  // A spoiled block past the first MiB: the scan would stop there, the cache does not look.
  auto bytes = ReadWholeFile(path);
  const SeekEntry late = first->table[first->table.size() - 3];
  ASSERT_GT(late.fileOffset, 1u << 20);
  bytes[late.fileOffset] = 'X';
  WriteWholeFile(path, bytes);
  auto second = BuildTrack(Codec::WavPack, path);
  ASSERT_EQ(second->result, BuildDone);
  EXPECT_EQ(second->table, first->table);
  EXPECT_EQ(second->descriptor.ParamU32(84), first->descriptor.ParamU32(84));
  EXPECT_EQ(second->descriptor.ParamU32(88), first->descriptor.ParamU32(88));
  // A file with the same first MiB but cut short is not handed the longer file's table.
  bytes.resize(late.fileOffset);
  const std::string shorter = dir_->File("shorter.wv");
  WriteWholeFile(shorter, bytes);
  auto third = BuildTrack(Codec::WavPack, shorter);
  ASSERT_EQ(third->result, BuildDone);
  EXPECT_EQ(third->table.back().fileOffset, late.fileOffset);
  EXPECT_EQ(third->table.size(), first->table.size() - 2);
}

TEST_F(WavPackTrack, TagAfterTheLastBlockEndsTheWalkAndStubIsPassedOver) {
  const std::string tagged = Encode("signal.wav", "tagged.wv", "-w Title=Tones -w Artist=Us");
  const auto plainSize = std::filesystem::file_size(dir_->File("plain.wv"));
  ASSERT_GT(std::filesystem::file_size(tagged), plainSize);
  auto built = BuildTrack(Codec::WavPack, tagged);
  ASSERT_EQ(built->result, BuildDone);
  EXPECT_EQ(built->table.back(), (SeekEntry{kSamples, static_cast<std::uint32_t>(plainSize)}))
      << "the terminal entry is where the tag begins";

  // An executable stub in front: the same table, shifted by the stub.
  std::vector<std::uint8_t> file = {0x4D, 0x5A, 0x50, 0x00};
  file.resize(3000, 0x90);
  const auto wv = ReadWholeFile(dir_->File("plain.wv"));
  file.insert(file.end(), wv.begin(), wv.end());
  const std::string stubbed = dir_->File("stubbed.wv");
  WriteWholeFile(stubbed, file);
  auto plain = BuildTrack(Codec::WavPack, dir_->File("plain.wv"));
  auto shifted = BuildTrack(Codec::WavPack, stubbed);
  ASSERT_EQ(shifted->result, BuildDone);
  ASSERT_EQ(shifted->table.size(), plain->table.size());
  for (std::size_t i = 0; i < plain->table.size(); ++i) {
    EXPECT_EQ(shifted->table[i].firstSample, plain->table[i].firstSample);
    EXPECT_EQ(shifted->table[i].fileOffset, plain->table[i].fileOffset + 3000);
  }
  MountedAudio mounted(*shifted, stubbed, kImageWavPack);
  ASSERT_NE(mounted.medium, nullptr);
  EXPECT_EQ(CompareSectors(*mounted.medium, FfmpegPcm(dir_->File("plain.wv"))), "");

  // The latest first block that is still found: its flags end on the last byte of the first
  // MiB (its CRC lies beyond). Four bytes later it is passed over.
  for (const std::uint32_t stub : {(1u << 20) - 28, (1u << 20) - 27}) {
    std::vector<std::uint8_t> far = {0x4D, 0x5A, 0x50, 0x00};
    far.resize(stub, 0);
    far.insert(far.end(), wv.begin(), wv.end());
    WriteWholeFile(stubbed, far);
    auto late = BuildTrack(Codec::WavPack, stubbed);
    if (stub == (1u << 20) - 28) {
      ASSERT_EQ(late->result, BuildDone);
      ASSERT_EQ(late->table.size(), plain->table.size());
      EXPECT_EQ(late->table.front(), (SeekEntry{0, stub}));
      EXPECT_EQ(late->table.back().fileOffset, plain->table.back().fileOffset + stub);
    } else {
      EXPECT_EQ(late->result, BuildFailed);
      EXPECT_EQ(late->descriptor.formatTable, 0u);
    }
  }
}

TEST_F(WavPackTrack, RefusesOtherFormatsWithBytesPerSample) {
  struct Case {
    const char* name;
    unsigned channels, rate, bits;
    const wchar_t* text;
  };
  const Case cases[] = {
      {"mono", 1, 44100, 16, L"Unsupported format: channels=1 samplerate=44100 bps=2"},
      {"24bit", 2, 44100, 24, L"Unsupported format: channels=2 samplerate=44100 bps=3"},
      {"48k", 2, 48000, 16, L"Unsupported format: channels=2 samplerate=48000 bps=2"},
  };
  for (const auto& c : cases) {
    const std::string wav = std::string(c.name) + ".wav";
    WriteTestWav(dir_->File(wav), 30 * c.rate, c.channels, c.rate, c.bits);
    auto built = BuildTrack(Codec::WavPack, Encode(wav, std::string(c.name) + ".wv", ""));
    EXPECT_EQ(built->result, BuildFailed) << c.name;
    EXPECT_EQ(built->errorText, c.text);
    EXPECT_EQ(built->descriptor.formatTable, 0u);
  }
  EXPECT_TRUE(cache_.CacheFiles().empty());
}

TEST_F(WavPackTrack, DamagedChainsEndTheWalkWithoutLoopingOrReadingPastTheEnd) {
  const auto original = ReadWholeFile(dir_->File("plain.wv"));
  auto reference = BuildTrack(Codec::WavPack, dir_->File("plain.wv"));
  ASSERT_EQ(reference->result, BuildDone);
  const SeekEntry middle = reference->table[reference->table.size() / 2];
  std::filesystem::remove_all(cache_.SeekTableFolder());

  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    int result;
    std::uint32_t terminalOffset;  // 0: not checked
    const wchar_t* text;
  };
  const std::wstring mismatch = L"toal samples not match, " + std::to_wstring(middle.firstSample) +
                                L" != " + std::to_wstring(kSamples);
  const Case cases[] = {
      {"block length that wraps the offset",
       [&](auto& b) { bytes::PutLe32(&b[middle.fileOffset + 4], 0xFFFFFFF8u); }, BuildDone,
       middle.fileOffset, mismatch.c_str()},
      {"block length past the end of the file",
       [&](auto& b) { bytes::PutLe32(&b[middle.fileOffset + 4], 0x7FFFFFFFu); }, BuildDone,
       middle.fileOffset, mismatch.c_str()},
      {"first header's total disagrees", [&](auto& b) { bytes::PutLe32(&b[12], kSamples + 5); },
       BuildDone, 0, L"toal samples not match, 1103277 != 1103282"},
      {"shorter than 1 MiB", [](auto& b) { b.resize((1u << 20) - 1); }, BuildFailed, 0, L""},
      {"no block with samples in the first MiB",
       [](auto& b) { std::fill(b.begin(), b.begin() + (1u << 20), 0); }, BuildFailed, 0, L""},
      {"a header candidate in the last bytes of the first MiB only",
       [](auto& b) {
         std::fill(b.begin(), b.begin() + (1u << 20), 0);
         std::memcpy(&b[(1u << 20) - 12], "wvpk", 4);
         // Its sample count and flags would lie beyond the first MiB.
         std::fill(b.begin() + (1u << 20), b.begin() + (1u << 20) + 32, 0x11);
       },
       BuildFailed, 0, L""},
  };
  for (const auto& c : cases) {
    auto b = original;
    c.spoil(b);
    const std::string path = dir_->File("damaged.wv");
    WriteWholeFile(path, b);
    auto built = BuildTrack(Codec::WavPack, path);
    EXPECT_EQ(built->result, c.result) << c.name;
    EXPECT_EQ(built->errorText, c.text) << c.name;
    if (c.terminalOffset) {
      ASSERT_FALSE(built->table.empty()) << c.name;
      EXPECT_EQ(built->table.back().fileOffset, c.terminalOffset) << c.name;
    }
    if (c.result != BuildDone) {
      EXPECT_EQ(built->descriptor.formatTable, 0u) << c.name;
    }
    std::filesystem::remove_all(cache_.SeekTableFolder());
  }
}

}  // namespace
