#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>

#include "audio/alac_track.h"
#include "audio_fixture.h"
#include "platform/bytes.h"

namespace {

class CodecTrack : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    have_ = HaveTool("ffmpeg") && HaveTool("ffprobe");
    if (!have_) return;
    WriteTestWav(dir_->File("minute.wav"), 60 * 44100);
    WriteTestWav(dir_->File("short.wav"), 5 * 44100 + 321);
    WriteTestWav(dir_->File("mono.wav"), 44100, 1);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!have_) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  }
  static std::string Ffmpeg(const std::string& wav, const std::string& name,
                            const std::string& options) {
    const std::string out = dir_->File(name);
    EXPECT_EQ(RunCommand("ffmpeg -v error -y -i " + Quote(dir_->File(wav)) + " " + options + " " +
                         Quote(out)),
              0);
    return out;
  }

  static TempDir* dir_;
  static bool have_;
};

TempDir* CodecTrack::dir_ = nullptr;
bool CodecTrack::have_ = false;

// The table's entries are the demuxer's packets; the terminal entry is the end of the last.
void ExpectPacketTable(const BuildOutcome& built, const std::string& path, std::uint32_t total) {
  std::uint32_t end = 0;
  const auto packets = FfprobePackets(path, &end);
  ASSERT_EQ(built.table.size(), packets.size() + 1);
  for (std::size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(built.table[i], packets[i]) << i;
  EXPECT_EQ(built.table.back(), (SeekEntry{total, end}));
  EXPECT_EQ(built.descriptor.ParamU32(76), built.table.size());
}

TEST_F(CodecTrack, TtaMinuteHas58FramesAndPlaysBack) {
  const std::string path = Ffmpeg("minute.wav", "minute.tta", "-c:a tta");
  auto built = BuildTrack(Codec::Tta, path);
  ASSERT_EQ(built->result, ReadResult::kDone);
  const MountDescriptor& d = built->descriptor;
  ExpectPacketTable(*built, path, 2646000);
  EXPECT_EQ(built->table.size(), 59u);
  EXPECT_EQ(built->table[0].fileOffset, 26u + 4 * 58);
  EXPECT_EQ(d.ParamU32(80), 2646000u);
  EXPECT_EQ(d.ParamU32(88), 46080u);
  EXPECT_EQ(d.ParamU32(92), 2u);
  EXPECT_EQ(d.ParamU32(96), 46080u);
  EXPECT_EQ(d.ParamU32(100), 19440u);
  EXPECT_EQ(d.ParamU32(104), 58u);
  EXPECT_EQ(d.ParamU32(108), 2u);
  std::uint32_t largest = 0;
  for (std::size_t i = 0; i + 1 < built->table.size(); ++i)
    largest = std::max(largest, built->table[i + 1].fileOffset - built->table[i].fileOffset);
  EXPECT_EQ(d.ParamU32(84), largest);

  MountedAudio mounted(*built, path, kImageTta);
  ASSERT_NE(mounted.medium, nullptr);
  EXPECT_EQ(CompareSectors(*mounted.medium, FfmpegPcm(path)), "");

  // The same table over a copy cut short inside its last frame: that frame's sectors cannot be
  // served, the others still can (the packet that was not read whole is not left behind).
  auto cut = ReadWholeFile(path);
  cut.resize(cut.size() - 1000);
  const std::string cutPath = dir_->File("cut.tta");
  WriteWholeFile(cutPath, cut);
  MountedAudio shortened(*built, cutPath, kImageTta);
  ASSERT_NE(shortened.medium, nullptr);
  std::uint8_t sector[2352];
  EXPECT_FALSE(shortened.medium->ReadRawSector(2646000 / 588 - 1, sector));
  EXPECT_TRUE(shortened.medium->ReadRawSector(0, sector));
  EXPECT_FALSE(shortened.medium->ReadRawSector(2646000 / 588 - 1, sector));
  EXPECT_TRUE(shortened.medium->ReadRawSector(100, sector));
}

// A TTA header written by hand: total samples and frame lengths as given.
std::vector<std::uint8_t> TtaFile(std::uint32_t total, const std::vector<std::uint32_t>& lengths,
                                  std::uint16_t channels = 2, std::uint32_t rate = 44100) {
  std::vector<std::uint8_t> f(22 + 4 * lengths.size() + 4, 0);
  std::memcpy(&f[0], "TTA1", 4);
  bytes::PutLe16(&f[4], 1);
  bytes::PutLe16(&f[6], channels);
  bytes::PutLe16(&f[8], 16);
  bytes::PutLe32(&f[10], rate);
  bytes::PutLe32(&f[14], total);
  bytes::PutLe32(&f[18], 0xDEADBEEF);  // a wrong header CRC: not checked
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    bytes::PutLe32(&f[22 + 4 * i], lengths[i]);
    f.resize(f.size() + lengths[i], 0x55);
  }
  return f;
}

TEST_F(CodecTrack, TtaHeadersEdgeCases) {
  const std::string path = dir_->File("hand.tta");
  {
    WriteWholeFile(path, TtaFile(10 * 46080, std::vector<std::uint32_t>(10, 100)));
    auto built = BuildTrack(Codec::Tta, path);
    ASSERT_EQ(built->result, ReadResult::kDone);
    EXPECT_EQ(built->table.size(), 11u);
    EXPECT_EQ(built->descriptor.ParamU32(100), 0u) << "no short last frame";
    EXPECT_EQ(built->table[3], (SeekEntry{3 * 46080, 26 + 40 + 300}));
    EXPECT_EQ(built->table.back(), (SeekEntry{460800, 26 + 40 + 1000}));
  }
  {
    WriteWholeFile(path, TtaFile(0, {}));
    auto built = BuildTrack(Codec::Tta, path);
    ASSERT_EQ(built->result, ReadResult::kDone);
    EXPECT_EQ(built->table, (std::vector<SeekEntry>{{0, 26}}));
    EXPECT_EQ(built->descriptor.ParamU32(104), 0u);
  }
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    const wchar_t* text;
  };
  auto huge = TtaFile(0xFFFFFFF0u, {});  // a frame table of 93,000 entries in a 26-byte file
  auto header = TtaFile(0, {});
  header.resize(21);
  auto cut = TtaFile(3 * 46080, {10, 10, 10});
  cut.resize(30);
  const Case cases[] = {
      {"mono", TtaFile(46080, {10}, 1), L"Unsupported format: channels=1 samplerate=44100 bps=16"},
      {"48k", TtaFile(46080, {10}, 2, 48000),
       L"Unsupported format: channels=2 samplerate=48000 bps=16"},
      {"header cut short", header, L""},
      {"frame table cut short", cut, L""},
      {"frame count beyond the file", huge, L""},
  };
  for (const auto& c : cases) {
    WriteWholeFile(path, c.file);
    auto built = BuildTrack(Codec::Tta, path);
    EXPECT_EQ(built->result, ReadResult::kFailed) << c.name;
    EXPECT_EQ(built->errorText, c.text) << c.name;
    EXPECT_EQ(built->descriptor.formatTable, 0u) << c.name;
  }
}

TEST_F(CodecTrack, AlacEitherAtomOrderGivesTheSameTableAndPlaysBack) {
  const std::string tail = Ffmpeg("short.wav", "tail.m4a", "-c:a alac");
  const std::string front = Ffmpeg("short.wav", "front.m4a", "-c:a alac -movflags +faststart");
  auto a = BuildTrack(Codec::Alac, tail);
  auto b = BuildTrack(Codec::Alac, front);
  ASSERT_EQ(a->result, ReadResult::kDone) << platform::ToUtf8(a->errorText);
  ASSERT_EQ(b->result, ReadResult::kDone);
  const std::uint32_t total = 5 * 44100 + 321;
  for (const auto* built : {a.get(), b.get()}) {
    const std::string& path = built == a.get() ? tail : front;
    SCOPED_TRACE(path);
    ExpectPacketTable(*built, path, total);
    const MountDescriptor& d = built->descriptor;
    EXPECT_EQ(d.ParamU32(80), total);
    EXPECT_EQ(d.ParamU32(88), 4096u);
    EXPECT_EQ(d.ParamU32(92), 4096u) << "frame length from the cookie";
    EXPECT_EQ(d.formatParams[96 - 76], 16);
    EXPECT_EQ(d.formatParams[97 - 76], 40);
    EXPECT_EQ(d.formatParams[98 - 76], 10);
    EXPECT_EQ(d.formatParams[99 - 76], 14);
    EXPECT_EQ(d.ParamU32(100), 2u);
    EXPECT_EQ(d.ParamU64(104), 0u);
    MountedAudio mounted(*built, path, kImageAlac);
    ASSERT_NE(mounted.medium, nullptr);
    EXPECT_EQ(CompareSectors(*mounted.medium, FfmpegPcm(path)), "");
  }
  // The same frames, only the media data starts elsewhere.
  ASSERT_EQ(a->table.size(), b->table.size());
  const std::uint32_t shift = b->table[0].fileOffset - a->table[0].fileOffset;
  for (std::size_t i = 0; i < a->table.size(); ++i) {
    EXPECT_EQ(a->table[i].firstSample, b->table[i].firstSample);
    EXPECT_EQ(a->table[i].fileOffset + shift, b->table[i].fileOffset);
  }
  EXPECT_EQ(a->descriptor.ParamU32(84), b->descriptor.ParamU32(84));
}

// Finds the first atom of this type (a four-character code) at or after from.
std::size_t FindAtom(const std::vector<std::uint8_t>& f, const char* type, std::size_t from = 0) {
  for (std::size_t i = from + 4; i + 4 <= f.size(); ++i)
    if (std::memcmp(&f[i], type, 4) == 0) return i - 4;
  return std::string::npos;
}

TEST_F(CodecTrack, AlacStrictWalkRefusesWhatItDoesNotKnow) {
  const auto good =
      ReadWholeFile(Ffmpeg("short.wav", "walk.m4a", "-c:a alac -movflags +faststart"));
  const std::string path = dir_->File("spoiled.m4a");
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    ReadResult result;
    const wchar_t* text;
  };
  const Case cases[] = {
      {"unknown top-level atom",
       [](auto& b) { std::memcpy(&b[FindAtom(b, "free") + 4], "junk", 4); }, ReadResult::kFailed,
       L""},
      {"meta directly under moov",
       [](auto& b) { std::memcpy(&b[FindAtom(b, "udta") + 4], "meta", 4); }, ReadResult::kFailed,
       L""},
      {"smhd not 16 bytes long", [](auto& b) { bytes::PutBe32(&b[FindAtom(b, "smhd")], 15); },
       ReadResult::kFailed, L""},
      {"64-bit atom length", [](auto& b) { bytes::PutBe32(&b[FindAtom(b, "free")], 1); },
       ReadResult::kFailed, L""},
      {"child longer than its parent",
       [](auto& b) { bytes::PutBe32(&b[FindAtom(b, "stsz")], 0x10000000); }, ReadResult::kFailed,
       L""},
      {"stsz count beyond its atom",
       [](auto& b) { bytes::PutBe32(&b[FindAtom(b, "stsz") + 16], 0x3FFFFFFF); },
       ReadResult::kFailed, L""},
      {"stts run count beyond its atom",
       [](auto& b) { bytes::PutBe32(&b[FindAtom(b, "stts") + 12], 0x1FFFFFFF); },
       ReadResult::kFailed, L""},
      {"no stts runs",
       [](auto& b) {
         // Zero runs; the freed eight bytes stay in the atom and are skipped.
         bytes::PutBe32(&b[FindAtom(b, "stts") + 12], 0);
       },
       ReadResult::kFailed, L"No seek table found"},
      {"stts covers fewer frames than stsz",
       [](auto& b) {
         const std::size_t stts = FindAtom(b, "stts");
         bytes::PutBe32(&b[stts + 16], bytes::GetBe32(&b[stts + 16]) - 1);
       },
       ReadResult::kFailed, L""},
      {"sample entry longer than its stsd atom",
       [](auto& b) {
         const std::size_t stsd = FindAtom(b, "stsd");
         bytes::PutBe32(&b[stsd + 16], bytes::GetBe32(&b[stsd + 16]) + 8);
       },
       ReadResult::kFailed, L""},
      {"alac atom reaching past its sample entry",
       [](auto& b) {
         const std::size_t alac = FindAtom(b, "stsd") + 16 + 36;
         bytes::PutBe32(&b[alac], bytes::GetBe32(&b[alac]) + 4);
       },
       ReadResult::kFailed, L""},
      {"alac atom too short for the configuration",
       [](auto& b) { bytes::PutBe32(&b[FindAtom(b, "stsd") + 16 + 36], 8 + 27); },
       ReadResult::kFailed, L""},
      {"not alac", [](auto& b) { std::memcpy(&b[FindAtom(b, "stsd") + 20], "mp4a", 4); },
       ReadResult::kFailed, L""},
      {"ftyp of another brand is read to its end",
       [](auto& b) { std::memcpy(&b[FindAtom(b, "ftyp") + 8], "qt  ", 4); }, ReadResult::kDone,
       L""},
      {"uniform sample size: no frames",
       [](auto& b) { bytes::PutBe32(&b[FindAtom(b, "stsz") + 12], 4096); }, ReadResult::kDone, L""},
  };
  for (const auto& c : cases) {
    auto b = good;
    c.spoil(b);
    WriteWholeFile(path, b);
    auto built = BuildTrack(Codec::Alac, path);
    EXPECT_EQ(built->result, c.result) << c.name;
    EXPECT_EQ(built->errorText, c.text) << c.name;
    if (c.result != ReadResult::kDone) {
      EXPECT_EQ(built->descriptor.formatTable, 0u) << c.name;
    }
    if (std::string(c.name).rfind("uniform", 0) == 0 && built->result == ReadResult::kDone) {
      EXPECT_EQ(built->table.size(), 1u);
      EXPECT_EQ(built->table[0].firstSample, 0u);
    }
  }
}

// The offset of the top-level atom of this type, walking the atoms from the start.
std::size_t TopLevelAtom(const std::vector<std::uint8_t>& f, const char* type) {
  for (std::size_t at = 0; at + 8 <= f.size() && bytes::GetBe32(&f[at]) >= 8;
       at += bytes::GetBe32(&f[at]))
    if (std::memcmp(&f[at + 4], type, 4) == 0) return at;
  return std::string::npos;
}

// A sample entry may hold further atoms after the "alac" one (ffmpeg's mp4 muxer writes
// "btrt", QuickTime writers a "chan" channel layout): the cookie then runs on past the "alac"
// atom. Such files were refused silently though ffmpeg decodes them. The cookie's first bytes
// are the configuration; what follows is not read.
TEST_F(CodecTrack, AlacSampleEntryWithAtomsAfterTheAlacAtomMounts) {
  const std::string plain = Ffmpeg("short.wav", "entry-plain.m4a", "-c:a alac");
  // ffmpeg's own: the mp4 muxer, under the name the cue assembly recognises.
  const std::string btrt = Ffmpeg("short.wav", "entry-btrt.m4a", "-c:a alac -f mp4");
  // A "chan" atom (stereo layout) put after the "alac" atom by hand. The media data comes
  // first, so only the lengths of the atoms around the entry change.
  auto f = ReadWholeFile(plain);
  const std::size_t moov = TopLevelAtom(f, "moov");
  ASSERT_NE(moov, std::string::npos);
  ASSERT_LT(TopLevelAtom(f, "mdat"), moov) << "the media data comes first";
  const std::size_t stsd = FindAtom(f, "stsd", moov);
  const std::size_t entry = stsd + 16;
  ASSERT_EQ(std::memcmp(&f[entry + 4], "alac", 4), 0);
  const std::size_t alacAtom = entry + 36;
  ASSERT_EQ(std::memcmp(&f[alacAtom + 4], "alac", 4), 0);
  ASSERT_EQ(bytes::GetBe32(&f[entry]), 36 + bytes::GetBe32(&f[alacAtom])) << "nothing after it";
  std::uint8_t chan[24] = {0, 0, 0, 24, 'c', 'h', 'a', 'n'};
  bytes::PutBe32(chan + 12, (101u << 16) | 2);  // kAudioChannelLayoutTag_Stereo
  for (const char* type : {"moov", "trak", "mdia", "minf", "stbl", "stsd"}) {
    const std::size_t at = FindAtom(f, type, moov);
    bytes::PutBe32(&f[at], bytes::GetBe32(&f[at]) + sizeof chan);
  }
  bytes::PutBe32(&f[entry], bytes::GetBe32(&f[entry]) + sizeof chan);
  const std::size_t after = alacAtom + bytes::GetBe32(&f[alacAtom]);
  f.insert(f.begin() + static_cast<std::ptrdiff_t>(after), std::begin(chan), std::end(chan));
  const std::string withChan = dir_->File("entry-chan.m4a");
  WriteWholeFile(withChan, f);
  ASSERT_NE(Capture("ffprobe -v error -show_entries stream=channel_layout -of csv=p=0 " +
                    Quote(withChan)),
            "")
      << "ffmpeg reads the file";

  auto reference = BuildTrack(Codec::Alac, plain);
  ASSERT_EQ(reference->result, ReadResult::kDone);
  const auto pcm = FfmpegPcm(plain);
  for (const std::string& path : {btrt, withChan}) {
    SCOPED_TRACE(path);
    const auto file = ReadWholeFile(path);
    const std::size_t e = FindAtom(file, "stsd", TopLevelAtom(file, "moov")) + 16;
    ASSERT_GT(bytes::GetBe32(&file[e]), 36 + bytes::GetBe32(&file[e + 36]))
        << "an atom follows the alac atom in the sample entry";
    auto built = BuildTrack(Codec::Alac, path);
    ASSERT_EQ(built->result, ReadResult::kDone) << platform::ToUtf8(built->errorText);
    EXPECT_EQ(built->errorText, L"");
    ExpectPacketTable(*built, path, 5 * 44100 + 321);
    // The configuration is the plain file's.
    for (std::size_t at = 80; at < 112; at += 4)
      EXPECT_EQ(built->descriptor.ParamU32(at), reference->descriptor.ParamU32(at)) << at;
    EXPECT_EQ(FfmpegPcm(path), pcm);
    MountedAudio mounted(*built, path, kImageAlac);
    ASSERT_NE(mounted.medium, nullptr);
    EXPECT_EQ(CompareSectors(*mounted.medium, pcm), "");
  }
}

TEST_F(CodecTrack, AlacTableCountsAreBoundByTheFileBeforeAnythingIsAllocated) {
  // Every container from moov down to stsz claims nearly 4 GiB, each inside its parent, and
  // stsz claims almost a billion sizes: a walk that trusted them would zero-fill gigabytes
  // before finding the file ends.
  auto b = ReadWholeFile(Ffmpeg("short.wav", "huge.m4a", "-c:a alac -movflags +faststart"));
  const std::pair<const char*, std::uint32_t> lengths[] = {
      {"moov", 0xFFFFFFF0u}, {"trak", 0xFFFF0000u}, {"mdia", 0xFFFE0000u},
      {"minf", 0xFFFD0000u}, {"stbl", 0xFFFC0000u}, {"stsz", 0xF0000000u}};
  for (const auto& [type, length] : lengths) bytes::PutBe32(&b[FindAtom(b, type)], length);
  bytes::PutBe32(&b[FindAtom(b, "stsz") + 16], 0x3B000000u);
  const std::string path = dir_->File("huge-claims.m4a");
  WriteWholeFile(path, b);
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  auto built = BuildTrack(Codec::Alac, path);
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(built->result, ReadResult::kFailed);
  EXPECT_EQ(built->descriptor.formatTable, 0u);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes of peak memory added";
}

TEST_F(CodecTrack, AlacFtypOfOddLengthEndsAtItsEnd) {
  // A hand-made head: ftyp of 13 bytes (brand "M4A " and one odd byte), then a free atom. The
  // walk must resume right after the 13 bytes.
  const auto good = ReadWholeFile(Ffmpeg("short.wav", "odd.m4a", "-c:a alac -movflags +faststart"));
  const std::size_t ftypLength = bytes::GetBe32(&good[0]);
  const std::uint8_t head[] = {0, 0, 0, 13, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0x42};
  std::vector<std::uint8_t> b(std::begin(head), std::end(head));
  b.resize(sizeof head + good.size() - ftypLength);
  std::copy(good.begin() + ftypLength, good.end(), b.begin() + sizeof head);
  const std::string path = dir_->File("odd-ftyp.m4a");
  WriteWholeFile(path, b);
  auto built = BuildTrack(Codec::Alac, path);
  ASSERT_EQ(built->result, ReadResult::kDone);
  auto reference = BuildTrack(Codec::Alac, dir_->File("odd.m4a"));
  ASSERT_EQ(built->table.size(), reference->table.size());
  EXPECT_EQ(built->table[0].fileOffset + ftypLength - 13, reference->table[0].fileOffset);
}

TEST_F(CodecTrack, MonoIsRefusedWithItsValues) {
  auto tta = BuildTrack(Codec::Tta, Ffmpeg("mono.wav", "mono.tta", "-c:a tta"));
  EXPECT_EQ(tta->result, ReadResult::kFailed);
  EXPECT_EQ(tta->errorText, L"Unsupported format: channels=1 samplerate=44100 bps=16");
  auto alac = BuildTrack(Codec::Alac, Ffmpeg("mono.wav", "mono.m4a", "-c:a alac"));
  EXPECT_EQ(alac->result, ReadResult::kFailed);
  EXPECT_EQ(alac->errorText, L"Unsupported format: channels=1 samplerate=44100 bps=16");
}

}  // namespace
