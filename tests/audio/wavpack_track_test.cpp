#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "audio/md5.h"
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
  ASSERT_EQ(built->result, ReadResult::kDone);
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

// The cache key: MD5 of the first MiB, the file size (8 bytes,
// little-endian) and the last MiB.
std::string WavPackCacheName(const std::string& path) {
  const auto file = ReadWholeFile(path);
  Md5 md5;
  md5.Update(file.data(), 1u << 20);
  std::uint8_t size[8];
  bytes::PutLe64(size, file.size());
  md5.Update(size, 8);
  const std::size_t tail = std::min<std::size_t>(file.size(), 1u << 20);
  md5.Update(file.data() + file.size() - tail, tail);
  std::string name = "W";
  static const char* digits = "0123456789ABCDEF";
  for (const auto b : md5.Finish()) name += {digits[b >> 4], digits[b & 15]};
  return name + ".qvk";
}

// Marks the cache file so that a build served from it shows it: the largest block (offset 84)
// one more than the file's.
void MarkCacheFile(const std::string& path) {
  ResealCacheFile(path,
                  [](auto& plain) { bytes::PutLe32(&plain[16], bytes::GetLe32(&plain[16]) + 1); });
}

TEST_F(WavPackTrack, CacheServesTheSameFileAndItsCopies) {
  const std::string path = dir_->File("cached.wv");
  std::filesystem::copy_file(dir_->File("plain.wv"), path);
  auto first = BuildTrack(Codec::WavPack, path);
  ASSERT_EQ(first->result, ReadResult::kDone);
  const auto files = cache_.CacheFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::path(files[0]).filename(), WavPackCacheName(path));
  MarkCacheFile(files[0]);
  const std::string copy = dir_->File("copy of cached.wv");
  std::filesystem::copy_file(path, copy);
  for (const std::string& p : {path, copy}) {
    auto again = BuildTrack(Codec::WavPack, p);
    ASSERT_EQ(again->result, ReadResult::kDone);
    EXPECT_EQ(again->table, first->table);
    EXPECT_EQ(again->descriptor.ParamU32(84), first->descriptor.ParamU32(84) + 1)
        << "served from the cache";
    EXPECT_EQ(again->descriptor.ParamU32(88), first->descriptor.ParamU32(88));
    EXPECT_EQ(again->descriptor.ParamU32(80), kSamples);
  }
  // A file with the same first MiB but cut short is not handed the longer file's table.
  auto bytes = ReadWholeFile(path);
  const SeekEntry late = first->table[first->table.size() - 3];
  ASSERT_GT(late.fileOffset, 1u << 20);
  bytes.resize(late.fileOffset);
  const std::string shorter = dir_->File("shorter.wv");
  WriteWholeFile(shorter, bytes);
  auto third = BuildTrack(Codec::WavPack, shorter);
  ASSERT_EQ(third->result, ReadResult::kDone);
  EXPECT_EQ(third->table.back().fileOffset, late.fileOffset);
  EXPECT_EQ(third->table.size(), first->table.size() - 2);
}

// Keyed by the first MiB alone, and with a guard that checked only that the cached end lay
// inside the file and the second-to-last entry was a block, the second of two 70-second files
// that differ only in their last 0.2 s was served the first's table and its last 8,819
// samples were lost. Each gets a table of its own.
TEST_F(WavPackTrack, FilesThatShareTheirFirstMiBHaveTablesOfTheirOwn) {
  constexpr std::uint32_t kLong = 70 * 44100;
  WriteTestWav(dir_->File("ending.wav"), kLong);
  auto wav = ReadWholeFile(dir_->File("ending.wav"));
  std::fill(wav.end() - 8820 * 4, wav.end(), 0);  // the last 0.2 s silent
  WriteWholeFile(dir_->File("quiet-ending.wav"), wav);
  const std::string loud = Encode("ending.wav", "ending.wv", "");
  const std::string quiet = Encode("quiet-ending.wav", "quiet-ending.wv", "");
  const auto a = ReadWholeFile(loud), b = ReadWholeFile(quiet);
  ASSERT_TRUE(std::equal(a.begin(), a.begin() + (1 << 20), b.begin()))
      << "the two files share their first MiB";
  ASSERT_GT(a.size(), b.size());
  // Both orders: the shorter file first (its table ends inside the longer one), then the
  // longer first.
  for (int round = 0; round < 2; ++round) {
    std::filesystem::remove_all(cache_.SeekTableFolder());
    const std::string first = round == 0 ? quiet : loud;
    const std::string second = round == 0 ? loud : quiet;
    SCOPED_TRACE(second);
    ASSERT_EQ(BuildTrack(Codec::WavPack, first)->result, ReadResult::kDone);
    auto built = BuildTrack(Codec::WavPack, second);
    ASSERT_EQ(built->result, ReadResult::kDone);
    EXPECT_EQ(built->errorText, L"");
    const auto packets = FfprobePackets(second);
    ASSERT_EQ(built->table.size(), packets.size() + 1);
    for (std::size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(built->table[i], packets[i]) << i;
    EXPECT_EQ(built->table.back(),
              (SeekEntry{kLong, static_cast<std::uint32_t>(std::filesystem::file_size(second))}));
    EXPECT_EQ(cache_.CacheFiles().size(), 2u) << "one cache file each";
    MountedAudio mounted(*built, second, kImageWavPack);
    ASSERT_NE(mounted.medium, nullptr);
    EXPECT_EQ(CompareSectors(*mounted.medium, FfmpegPcm(second)), "");
  }
}

// Even under its own key, a cached table is taken only when it proves it belongs to the
// file: planted tables (as an MD5 collision, or a file changed where the key does not look,
// would present them) are passed over and the file is scanned.
TEST_F(WavPackTrack, CachedTableMustProveItBelongsToTheFile) {
  const std::string path = dir_->File("proof.wv");
  std::filesystem::copy_file(dir_->File("plain.wv"), path);
  auto reference = BuildTrack(Codec::WavPack, path);
  ASSERT_EQ(reference->result, ReadResult::kDone);
  const std::string cacheFile = cache_.CacheFiles().at(0);
  const auto good = ReadWholeFile(cacheFile);
  const std::vector<SeekEntry> table = reference->table;
  const std::size_t n = table.size();
  const auto fileSize = static_cast<std::uint32_t>(std::filesystem::file_size(path));
  ASSERT_EQ(table.back().fileOffset, fileSize);
  const std::uint32_t lastBlock = fileSize - table[n - 2].fileOffset;

  struct Case {
    const char* name;
    std::function<void(std::vector<SeekEntry>&)> change;
    std::int64_t totalChange;  // codecParam3 moves by this too
    bool served;
  };
  const Case cases[] = {
      {"its own table", [](auto&) {}, 0, true},
      {"the table of a longer file: it ends past this one",
       [&](auto& e) {
         e.push_back({e.back().firstSample + 11025, fileSize + lastBlock});
       },
       11025, false},
      {"the table of this file cut short: a block follows its end",
       [&](auto& e) {
         e.pop_back();
         e.back() = {e.back().firstSample, e.back().fileOffset};
       },
       -static_cast<std::int64_t>(table[n - 1].firstSample - table[n - 2].firstSample), false},
      {"a last block left out, the end of the file kept",
       [&](auto& e) {
         e.erase(e.end() - 2);
         e.back().firstSample = table[n - 2].firstSample;
       },
       -static_cast<std::int64_t>(table[n - 1].firstSample - table[n - 2].firstSample), false},
      {"a stored total other than the table's", [](auto&) {}, 1, false},
      {"a last block of other samples", [](auto& e) { e.back().firstSample -= 5; }, -5, false},
      {"an end 8 bytes short", [](auto& e) { e.back().fileOffset -= 8; }, 0, false},
      {"a total the file was not stored with", [](auto& e) { e.back().firstSample += 1; }, 0,
       false},
      {"an entry in the middle beside its block", [&](auto& e) { e[(n - 2) / 16].fileOffset += 2; },
       0, false},
      {"offsets that go down", [](auto& e) { std::swap(e[1].fileOffset, e[2].fileOffset); }, 0,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWholeFile(cacheFile, good);
    ResealCacheFile(cacheFile, [&](auto& plain) {
      auto entries = CacheFileEntries(plain);
      c.change(entries);
      SetCacheFileEntries(plain, entries);
      bytes::PutLe32(&plain[16], bytes::GetLe32(&plain[16]) + 1);  // the mark
      bytes::PutLe32(&plain[20],
                     static_cast<std::uint32_t>(bytes::GetLe32(&plain[20]) + c.totalChange));
    });
    auto built = BuildTrack(Codec::WavPack, path);
    ASSERT_EQ(built->result, ReadResult::kDone);
    EXPECT_EQ(built->descriptor.ParamU32(84),
              reference->descriptor.ParamU32(84) + (c.served ? 1 : 0));
    if (!c.served) {
      EXPECT_EQ(built->table, table) << "scanned anew";
      EXPECT_EQ(ReadWholeFile(cacheFile), good) << "and stored anew";
    }
  }
}

// Encoded with -m, the file ends in a block without samples that holds the MD5 sum: the table
// ends after it, and a cached table with it at its end is served.
TEST_F(WavPackTrack, TrailingBlockWithoutSamplesIsWalkedPastAndCached) {
  const std::string path = Encode("signal.wav", "md5.wv", "-m");
  const auto file = ReadWholeFile(path);
  auto built = BuildTrack(Codec::WavPack, path);
  ASSERT_EQ(built->result, ReadResult::kDone);
  EXPECT_EQ(built->errorText, L"");
  const SeekEntry last = built->table[built->table.size() - 2];
  const std::uint32_t lastEnd = last.fileOffset + bytes::GetLe32(&file[last.fileOffset + 4]) + 8;
  ASSERT_LT(lastEnd, file.size());
  EXPECT_EQ(bytes::GetLe32(&file[lastEnd + 20]), 0u) << "a block without samples follows";
  EXPECT_EQ(built->table.back(), (SeekEntry{kSamples, static_cast<std::uint32_t>(file.size())}));
  // A table that ends inside that block is not served.
  const std::string cacheFile = cache_.CacheFiles().at(0);
  const auto good = ReadWholeFile(cacheFile);
  ResealCacheFile(cacheFile, [](auto& plain) {
    auto entries = CacheFileEntries(plain);
    entries.back().fileOffset -= 8;
    SetCacheFileEntries(plain, entries);
    bytes::PutLe32(&plain[16], bytes::GetLe32(&plain[16]) + 1);
  });
  auto inside = BuildTrack(Codec::WavPack, path);
  ASSERT_EQ(inside->result, ReadResult::kDone);
  EXPECT_EQ(inside->table, built->table);
  EXPECT_EQ(inside->descriptor.ParamU32(84), built->descriptor.ParamU32(84)) << "scanned anew";
  EXPECT_EQ(ReadWholeFile(cacheFile), good);

  MarkCacheFile(cacheFile);
  auto again = BuildTrack(Codec::WavPack, path);
  ASSERT_EQ(again->result, ReadResult::kDone);
  EXPECT_EQ(again->table, built->table);
  EXPECT_EQ(again->descriptor.ParamU32(84), built->descriptor.ParamU32(84) + 1)
      << "served from the cache";
  MountedAudio mounted(*again, path, kImageWavPack);
  ASSERT_NE(mounted.medium, nullptr);
  EXPECT_EQ(CompareSectors(*mounted.medium, FfmpegPcm(path)), "");
}

// The encoder's block without samples moved to the front: its flags say 6000 Hz and one byte
// per sample, so the format must be read from the first block that has samples, and it gets
// no entry.
TEST_F(WavPackTrack, FirstBlockWithoutSamplesIsPassedOver) {
  const auto md5 = ReadWholeFile(Encode("signal.wav", "md5-front.wv", "-m"));
  const auto plain = ReadWholeFile(dir_->File("plain.wv"));
  // The last block of the chain.
  std::size_t last = 0;
  while (last + bytes::GetLe32(&md5[last + 4]) + 8 < md5.size())
    last += bytes::GetLe32(&md5[last + 4]) + 8;
  const std::vector<std::uint8_t> empty(md5.begin() + static_cast<std::ptrdiff_t>(last), md5.end());
  ASSERT_EQ(std::string(empty.begin(), empty.begin() + 4), "wvpk");
  ASSERT_EQ(bytes::GetLe32(&empty[4]) + 8, empty.size());
  ASSERT_EQ(bytes::GetLe32(&empty[20]), 0u);
  const std::uint32_t flags = bytes::GetLe32(&empty[24]);
  ASSERT_NE((flags >> 23) & 15, 9u) << "its rate index is not 44100's";
  std::vector<std::uint8_t> front = empty;
  front.insert(front.end(), plain.begin(), plain.end());
  const std::string path = dir_->File("empty-first.wv");
  WriteWholeFile(path, front);

  auto built = BuildTrack(Codec::WavPack, path);
  ASSERT_EQ(built->result, ReadResult::kDone) << platform::ToUtf8(built->errorText);
  EXPECT_EQ(built->errorText, L"");
  const auto packets = FfprobePackets(path);
  ASSERT_EQ(built->table.size(), packets.size() + 1);
  for (std::size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(built->table[i], packets[i]) << i;
  EXPECT_EQ(built->table.front(), (SeekEntry{0, static_cast<std::uint32_t>(empty.size())}));
  EXPECT_EQ(built->table.back(), (SeekEntry{kSamples, static_cast<std::uint32_t>(front.size())}));
  EXPECT_EQ(built->descriptor.ParamU32(80), kSamples);
  MountedAudio mounted(*built, path, kImageWavPack);
  ASSERT_NE(mounted.medium, nullptr);
  const auto pcm = FfmpegPcm(path);
  EXPECT_EQ(pcm, FfmpegPcm(dir_->File("plain.wv")));
  EXPECT_EQ(CompareSectors(*mounted.medium, pcm), "");
}

TEST_F(WavPackTrack, TagAfterTheLastBlockEndsTheWalkAndStubIsPassedOver) {
  const std::string tagged = Encode("signal.wav", "tagged.wv", "-w Title=Tones -w Artist=Us");
  const auto plainSize = std::filesystem::file_size(dir_->File("plain.wv"));
  ASSERT_GT(std::filesystem::file_size(tagged), plainSize);
  auto built = BuildTrack(Codec::WavPack, tagged);
  ASSERT_EQ(built->result, ReadResult::kDone);
  EXPECT_EQ(built->table.back(), (SeekEntry{kSamples, static_cast<std::uint32_t>(plainSize)}))
      << "the terminal entry is where the tag begins";
  // The walk would end there again: the cached table is served.
  const auto cached = cache_.CacheFiles();
  ASSERT_EQ(cached.size(), 1u);
  MarkCacheFile(cached[0]);
  auto again = BuildTrack(Codec::WavPack, tagged);
  ASSERT_EQ(again->result, ReadResult::kDone);
  EXPECT_EQ(again->table, built->table);
  EXPECT_EQ(again->descriptor.ParamU32(84), built->descriptor.ParamU32(84) + 1)
      << "served from the cache";

  // An executable stub in front: the same table, shifted by the stub.
  std::vector<std::uint8_t> file = {0x4D, 0x5A, 0x50, 0x00};
  file.resize(3000, 0x90);
  // In the stub: a lone 'w', a "wv", a block marker of no samples and a 'w' right before the
  // first block, all passed over.
  const std::string decoy = "w wv wvpk";
  std::copy(decoy.begin(), decoy.end(), file.begin() + 100);
  std::fill(file.begin() + 105 + 20, file.begin() + 105 + 24, 0);
  file[2999] = 'w';
  const auto wv = ReadWholeFile(dir_->File("plain.wv"));
  file.insert(file.end(), wv.begin(), wv.end());
  const std::string stubbed = dir_->File("stubbed.wv");
  WriteWholeFile(stubbed, file);
  auto plain = BuildTrack(Codec::WavPack, dir_->File("plain.wv"));
  auto shifted = BuildTrack(Codec::WavPack, stubbed);
  ASSERT_EQ(shifted->result, ReadResult::kDone);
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
      ASSERT_EQ(late->result, ReadResult::kDone);
      ASSERT_EQ(late->table.size(), plain->table.size());
      EXPECT_EQ(late->table.front(), (SeekEntry{0, stub}));
      EXPECT_EQ(late->table.back().fileOffset, plain->table.back().fileOffset + stub);
    } else {
      EXPECT_EQ(late->result, ReadResult::kFailed);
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
    EXPECT_EQ(built->result, ReadResult::kFailed) << c.name;
    EXPECT_EQ(built->errorText, c.text);
    EXPECT_EQ(built->descriptor.formatTable, 0u);
  }
  EXPECT_TRUE(cache_.CacheFiles().empty());
}

TEST_F(WavPackTrack, DamagedChainsEndTheWalkWithoutLoopingOrReadingPastTheEnd) {
  const auto original = ReadWholeFile(dir_->File("plain.wv"));
  auto reference = BuildTrack(Codec::WavPack, dir_->File("plain.wv"));
  ASSERT_EQ(reference->result, ReadResult::kDone);
  const SeekEntry middle = reference->table[reference->table.size() / 2];
  std::filesystem::remove_all(cache_.SeekTableFolder());

  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    ReadResult result;
    std::uint32_t terminalOffset;  // 0: not checked
    const wchar_t* text;
  };
  const std::wstring mismatch = L"toal samples not match, " + std::to_wstring(middle.firstSample) +
                                L" != " + std::to_wstring(kSamples);
  const Case cases[] = {
      {"block length that wraps the offset",
       [&](auto& b) { bytes::PutLe32(&b[middle.fileOffset + 4], 0xFFFFFFF8u); }, ReadResult::kDone,
       middle.fileOffset, mismatch.c_str()},
      {"block length past the end of the file",
       [&](auto& b) { bytes::PutLe32(&b[middle.fileOffset + 4], 0x7FFFFFFFu); }, ReadResult::kDone,
       middle.fileOffset, mismatch.c_str()},
      {"first header's total disagrees", [&](auto& b) { bytes::PutLe32(&b[12], kSamples + 5); },
       ReadResult::kDone, 0, L"toal samples not match, 1103277 != 1103282"},
      {"shorter than 1 MiB", [](auto& b) { b.resize((1u << 20) - 1); }, ReadResult::kFailed, 0,
       L""},
      {"no block with samples in the first MiB",
       [](auto& b) { std::fill(b.begin(), b.begin() + (1u << 20), 0); }, ReadResult::kFailed, 0,
       L""},
      {"a header candidate in the last bytes of the first MiB only",
       [](auto& b) {
         std::fill(b.begin(), b.begin() + (1u << 20), 0);
         std::memcpy(&b[(1u << 20) - 12], "wvpk", 4);
         // Its sample count and flags would lie beyond the first MiB.
         std::fill(b.begin() + (1u << 20), b.begin() + (1u << 20) + 32, 0x11);
       },
       ReadResult::kFailed, 0, L""},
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
    if (c.result != ReadResult::kDone) {
      EXPECT_EQ(built->descriptor.formatTable, 0u) << c.name;
    }
    std::filesystem::remove_all(cache_.SeekTableFolder());
  }
}

}  // namespace
