// The drive's command set against every kind of medium: a table of command blocks with the
// sense each kind answers, then the commands one by one: disc and track information, media
// events, the DVD physical format, READ CD's parts of each sector mode and its sub-channel.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mounting/cd_geometry.h"
#include "support/process_env.h"
#include "support/sector_check.h"
#include "vdrive/scsi_fixture.h"

namespace {

using namespace scsi_test;

// The media of the table, and no medium.
enum Media { kCdData, kCdMixed, kCdAudio, kDvd, kHdDvd, kBd, kEmpty, kMediaCount };
const char* const kMediaNames[kMediaCount] = {"CD data", "mixed CD", "audio CD", "DVD",
                                              "HD DVD",  "BD",       "no medium"};

inline constexpr std::uint32_t kDataSectors = 20;
inline constexpr std::uint32_t kAudioSectors = 30;

Cdb ReadCdMsf(std::uint32_t lba, std::uint32_t count, std::uint8_t type, std::uint8_t selection) {
  const Msf from = LbaToMsf(static_cast<std::int32_t>(lba));
  const Msf to = LbaToMsf(static_cast<std::int32_t>(lba + count));
  return {0xB9,
          static_cast<std::uint8_t>(type << 2),
          0,
          from.minutes,
          from.seconds,
          from.frames,
          to.minutes,
          to.seconds,
          to.frames,
          selection,
          0,
          0};
}
Cdb WithSubChannel(Cdb cdb, std::uint8_t selection) {
  cdb[10] = selection;
  return cdb;
}
Cdb TrackInformation(std::uint8_t type, std::uint32_t address) {
  Cdb c = {0x52, type, 0, 0, 0, 0, 0, 0, 36, 0};
  bytes::PutBe32(&c[2], address);
  return c;
}
const Cdb kDiscInformation = {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0};
const Cdb kMediaEvents = {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8, 0};
const Cdb kDvdStructure = {0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x04, 0, 0};
const Cdb kReadCapacity16 = {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0};

// The bits of channel c (0 for P ... 7 for W) out of raw P-W bytes, as 12 bytes.
Bytes Channel(const std::uint8_t* raw96, int c) {
  Bytes out(12, 0);
  for (int i = 0; i < 96; ++i)
    if (raw96[i] & (0x80 >> c)) out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | 0x80 >> i % 8);
  return out;
}

class DriveCommandsTest : public ScsiTest {
 protected:
  // A data file of user data sectors and a WAVE file, written once per test.
  void WriteSources() {
    std::string data(kDataSectors * 2048, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 2048);
    dir_.Write("data.iso", data);
    dir_.Write("one.wav", Wave(kAudioSectors));
  }
  void Mount(Media media) {
    const std::string d = dir_.Path(), writer = Quote(kBinDir + "/corvanth-cue-writer");
    switch (media) {
      case kCdData: MountBlocks(kMediaCd, kDataSectors); break;
      case kCdMixed:
        ASSERT_EQ(RunCommand(writer + " " + Quote(d + "/mixed") + " " + Quote(d + "/data.iso") +
                             " " + Quote(d + "/one.wav")),
                  0);
        MountImage(dir_.File("mixed.cue"));
        break;
      case kCdAudio:
        dir_.Write("audio.cue", "FILE \"one.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
        MountImage(dir_.File("audio.cue"));
        break;
      case kDvd: MountBlocks(kMediaDvd, kDataSectors); break;
      case kHdDvd: MountBlocks(kMediaHdDvd, kDataSectors); break;
      case kBd: MountBlocks(kMediaBd, kDataSectors); break;
      default: return;
    }
    Settle();
  }
};

TEST_F(DriveCommandsTest, EveryCommandAgainstEveryKindOfMedium) {
  ASSERT_TRUE(std::filesystem::exists(kBinDir + "/corvanth-cue-writer"));
  WriteSources();
  const SenseCode ok = kNoSense, none = kNoMedium, badField = kInvalidFieldInCdb;
  const SenseCode audio = kIllegalModeForTrack, notHere = kIncompatibleMedium;
  struct Row {
    const char* name;
    Cdb cdb;
    SenseCode sense[kMediaCount];  // CD data, mixed, audio, DVD, HD DVD, BD, none
  };
  const Row rows[] = {
      {"TEST UNIT READY", kTestUnitReady, {ok, ok, ok, ok, ok, ok, none}},
      {"REQUEST SENSE", kRequestSense, {ok, ok, ok, ok, ok, ok, ok}},
      {"INQUIRY", kInquiry, {ok, ok, ok, ok, ok, ok, ok}},
      {"GET CONFIGURATION", kGetConfiguration, {ok, ok, ok, ok, ok, ok, ok}},
      {"MODE SENSE 2A", kModeSense2A, {ok, ok, ok, ok, ok, ok, ok}},
      {"PREVENT ALLOW", {0x1E, 0, 0, 0, 0, 0}, {ok, ok, ok, ok, ok, ok, ok}},
      {"START STOP UNIT start", {0x1B, 0, 0, 0, 1, 0}, {ok, ok, ok, ok, ok, ok, ok}},
      {"READ CAPACITY", kReadCapacity, {ok, ok, ok, ok, ok, ok, none}},
      {"READ CAPACITY(16)", kReadCapacity16, {ok, ok, ok, ok, ok, ok, none}},
      {"READ(10)", Read10(1, 2), {ok, ok, audio, ok, ok, ok, none}},
      {"READ(12)", Read12(0, 1), {ok, ok, audio, ok, ok, ok, none}},
      {"READ CD user data", ReadCd(0, 1, 0, 0x10), {ok, ok, ok, notHere, notHere, notHere, none}},
      {"READ CD Mode 1", ReadCd(0, 1, 2, 0xF8), {ok, ok, audio, notHere, notHere, notHere, none}},
      {"READ CD CD-DA", ReadCd(0, 1, 1, 0x10), {audio, audio, ok, notHere, notHere, notHere, none}},
      {"READ CD Form 1",
       ReadCd(0, 1, 4, 0x10),
       {audio, audio, audio, notHere, notHere, notHere, none}},
      {"READ CD with Q",
       WithSubChannel(ReadCd(0, 2, 0, 0x10), 2),
       {ok, ok, ok, notHere, notHere, notHere, none}},
      {"READ CD MSF", ReadCdMsf(1, 2, 0, 0xF8), {ok, ok, ok, notHere, notHere, notHere, none}},
      {"READ CD sync alone",
       ReadCd(0, 1, 0, 0x80),
       {badField, badField, badField, notHere, notHere, notHere, none}},
      {"READ TOC", ReadToc(0, false), {ok, ok, ok, ok, ok, ok, none}},
      {"READ TOC full", ReadToc(2, false), {ok, ok, ok, ok, ok, ok, none}},
      {"READ DISC INFORMATION", kDiscInformation, {ok, ok, ok, ok, ok, ok, none}},
      {"READ TRACK INFORMATION 1", TrackInformation(1, 1), {ok, ok, ok, ok, ok, ok, none}},
      {"READ TRACK INFORMATION 3",
       TrackInformation(1, 3),
       {badField, badField, badField, badField, badField, badField, none}},
      {"GET EVENT STATUS", kMediaEvents, {ok, ok, ok, ok, ok, ok, ok}},
      {"READ DVD STRUCTURE", kDvdStructure, {notHere, notHere, notHere, ok, ok, notHere, none}},
      {"WRITE(10)",
       {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0},
       {kInvalidOpcode, kInvalidOpcode, kInvalidOpcode, kInvalidOpcode, kInvalidOpcode,
        kInvalidOpcode, kInvalidOpcode}},
      {"opcode 05",
       {0x05, 0, 0, 0, 0, 0},
       {kInvalidOpcode, kInvalidOpcode, kInvalidOpcode, kInvalidOpcode, kInvalidOpcode,
        kInvalidOpcode, kInvalidOpcode}},
  };
  for (int m = 0; m < kMediaCount; ++m) {
    SCOPED_TRACE(kMediaNames[m]);
    Mount(static_cast<Media>(m));
    for (const Row& row : rows) {
      // A short buffer too: what fits, the residue, nothing past it.
      for (std::uint32_t size : {0x20000u, 7u}) {
        const ScsiReply r = Run(row.cdb, nullptr, size);
        const SenseCode want = row.sense[m];
        if (want == kNoSense)
          ExpectGood(r, row.name);
        else
          ExpectCheck(r, want, row.name);
      }
    }
    if (m != kEmpty) {
      ASSERT_TRUE(Unmount(device_, 0));
    }
  }
}

// The features of GET CONFIGURATION with their current bits, by kind of medium; request type 1
// lists the current ones alone.
TEST_F(DriveCommandsTest, FeaturesFollowTheMedium) {
  // Feature code: current bit, for every feature the drive lists.
  const auto features = [&](std::uint8_t requestType) {
    Bytes c;
    ExpectGood(Run(Cdb{0x46, requestType, 0, 0, 0, 0, 0, 0x10, 0, 0}, &c), "get configuration");
    std::map<std::uint16_t, int> found;
    for (std::size_t at = 8; at + 4 <= c.size(); at += 4u + c[at + 3])
      found[bytes::GetBe16(&c[at])] = c[at + 2] & 1;
    return found;
  };
  using Found = std::map<std::uint16_t, int>;
  const struct {
    const char* name;
    int kind;  // -1: no medium
    Found all;
  } cases[] = {
      {"none", -1, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {0x10, 0}, {0x1E, 0}, {0x1F, 0}}},
      {"CD", kMediaCd, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {0x10, 1}, {0x1E, 1}, {0x1F, 0}}},
      {"DVD", kMediaDvd, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {0x10, 1}, {0x1E, 0}, {0x1F, 1}}},
      {"BD", kMediaBd, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {0x10, 1}, {0x1E, 0}, {0x1F, 0}}},
  };
  for (const auto& c : cases) {
    if (c.kind >= 0) MountBlocks(static_cast<std::uint8_t>(c.kind));
    EXPECT_EQ(features(0), c.all) << c.name;
    Found current;
    for (const auto& [code, on] : c.all)
      if (on) current[code] = 1;
    EXPECT_EQ(features(1), current) << c.name;
    if (c.kind >= 0) {
      ASSERT_TRUE(Unmount(device_, 0));
    }
  }
}

TEST_F(DriveCommandsTest, DiscAndTrackInformationOfAMixedCd) {
  WriteSources();
  Mount(kCdMixed);
  Bytes info;
  ExpectGood(Run(kDiscInformation, &info), "disc information");
  ASSERT_EQ(info.size(), 34u);
  EXPECT_EQ(Bytes(info.begin(), info.begin() + 9), (Bytes{0, 32, 0x0E, 1, 1, 1, 2, 0, 0x00}));
  EXPECT_EQ(bytes::GetBe32(&info[16]), 0xFFFFFFFFu) << "no further session";

  struct Case {
    const char* name;
    Cdb cdb;
    std::uint8_t track, control, dataMode;
    std::uint32_t start, size;
  };
  const std::uint32_t total = kDataSectors + kAudioSectors;
  const Case cases[] = {
      {"track 1", TrackInformation(1, 1), 1, 0x4, 1, 0, kDataSectors},
      {"track 2", TrackInformation(1, 2), 2, 0x0, 0xF, kDataSectors, kAudioSectors},
      {"sector 5", TrackInformation(0, 5), 1, 0x4, 1, 0, kDataSectors},
      {"last sector", TrackInformation(0, total - 1), 2, 0x0, 0xF, kDataSectors, kAudioSectors},
  };
  for (const Case& c : cases) {
    Bytes t;
    ExpectGood(Run(c.cdb, &t), c.name);
    ASSERT_EQ(t.size(), 36u) << c.name;
    EXPECT_EQ(bytes::GetBe16(&t[0]), 34) << c.name;
    EXPECT_EQ(t[2], c.track) << c.name;
    EXPECT_EQ(t[3], 1) << c.name << ": session";
    EXPECT_EQ(t[5], c.control) << c.name;
    EXPECT_EQ(t[6], c.dataMode) << c.name;
    EXPECT_EQ(bytes::GetBe32(&t[8]), c.start) << c.name;
    EXPECT_EQ(bytes::GetBe32(&t[24]), c.size) << c.name;
  }
  for (const Cdb& c : {TrackInformation(0, total), TrackInformation(1, 0), TrackInformation(2, 1),
                       TrackInformation(3, 1)})
    ExpectCheck(Run(c), kInvalidFieldInCdb, "no such track");
  ExpectCheck(Run(Cdb{0x51, 1, 0, 0, 0, 0, 0, 0, 34, 0}), kInvalidFieldInCdb, "track resources");
}

// Two sessions in a hand-built table: the disc and its second session's track.
TEST_F(DriveCommandsTest, DiscAndTrackInformationOfTwoSessions) {
  MountBlocks(kMediaCd, 4350, TwoSessionToc(0x20));
  Settle();
  Bytes info;
  ExpectGood(Run(kDiscInformation, &info), "disc information");
  EXPECT_EQ(Bytes(info.begin() + 2, info.begin() + 9), (Bytes{0x0E, 1, 2, 2, 2, 0, 0x20}))
      << "two sessions, the last holding track 2, CD-ROM XA";
  Bytes t;
  ExpectGood(Run(TrackInformation(1, 1), &t), "track 1");
  EXPECT_EQ(bytes::GetBe32(&t[24]), 30u * 75 - 150) << "up to its session's lead-out";
  ExpectGood(Run(TrackInformation(1, 2), &t), "track 2");
  EXPECT_EQ(t[3], 2) << "session";
  EXPECT_EQ(bytes::GetBe32(&t[8]), 45u * 75 - 150);
  EXPECT_EQ(bytes::GetBe32(&t[24]), 4350u - (45 * 75 - 150));
  ExpectCheck(Run(TrackInformation(0, 2500)), kInvalidFieldInCdb, "between the sessions");
}

TEST_F(DriveCommandsTest, MediaEventsAfterMountUnmountAndEject) {
  // Event class, media event, media status after the 4-byte header.
  const auto poll = [&](const char* what) {
    Bytes e;
    ExpectGood(Run(kMediaEvents, &e), what);
    EXPECT_EQ(e.size(), 8u) << what;
    if (e.size() < 8) return Bytes{};
    EXPECT_EQ(bytes::GetBe16(&e[0]), 6) << what;
    EXPECT_EQ(e[3], 0x10) << what << ": the media class alone is supported";
    return Bytes{e[2], e[4], e[5]};
  };
  EXPECT_EQ(poll("empty drive"), (Bytes{4, 0, 0}));
  MountBlocks(kMediaCd);
  EXPECT_EQ(poll("after the mount"), (Bytes{4, 2, 2})) << "new media, present";
  EXPECT_EQ(poll("again"), (Bytes{4, 0, 2})) << "no change";
  ExpectCheck(Run(kTestUnitReady), kMediumChanged, "the unit attention is still there");
  ASSERT_TRUE(Unmount(device_, 0));
  EXPECT_EQ(poll("after the unmount"), (Bytes{4, 3, 0})) << "removal";
  EXPECT_EQ(poll("again"), (Bytes{4, 0, 0}));

  MountBlocks(kMediaDvd);
  Settle();
  const ScsiReply eject = Run(Cdb{0x1B, 0, 0, 0, 0x02, 0});
  ASSERT_TRUE(eject.ejectRequested);
  ASSERT_TRUE(Unmount(device_, 0));  // what the host does with an eject
  EXPECT_EQ(poll("after an eject"), (Bytes{4, 3, 0})) << "removal, the new medium unreported";

  Bytes e;
  ExpectGood(Run(Cdb{0x4A, 0x01, 0, 0, 0x02 | 0x40, 0, 0, 0, 8, 0}, &e), "other classes");
  EXPECT_EQ(e, (Bytes{0, 2, 0x80, 0x10})) << "no event available";
  ExpectCheck(Run(Cdb{0x4A, 0, 0, 0, 0x10, 0, 0, 0, 8, 0}), kInvalidFieldInCdb, "asynchronous");
}

TEST_F(DriveCommandsTest, DvdPhysicalFormatAndCapacity) {
  const struct { std::uint8_t kind, book; } kinds[] = {{kMediaDvd, 0x01}, {kMediaHdDvd, 0x40}};
  for (const auto& k : kinds) {
    MountBlocks(k.kind, 1000);
    Settle();
    Bytes s;
    ExpectGood(Run(kDvdStructure, &s), "physical format");
    ASSERT_EQ(s.size(), 2052u);
    EXPECT_EQ(bytes::GetBe16(&s[0]), 2050);
    EXPECT_EQ(s[4], k.book);
    EXPECT_EQ(s[6] & 0x60, 0) << "one layer";
    EXPECT_EQ(bytes::GetBe32(&s[8]), 0x30000u);
    EXPECT_EQ(bytes::GetBe32(&s[12]), 0x30000u + 999) << "the end of the data area";
    ExpectCheck(Run(Cdb{0xAD, 0, 0, 0, 0, 0, 1, 0, 0x08, 0x04, 0, 0}), kInvalidFieldInCdb,
                "layer 1");
    ExpectCheck(Run(Cdb{0xAD, 0, 0, 0, 0, 0, 0, 0x11, 0x08, 0x04, 0, 0}), kInvalidFieldInCdb,
                "format 11");
    Bytes cap;
    ExpectGood(Run(kReadCapacity16, &cap), "read capacity(16)");
    ASSERT_EQ(cap.size(), 32u);
    EXPECT_EQ(bytes::GetBe32(&cap[0]), 0u);
    EXPECT_EQ(bytes::GetBe32(&cap[4]), 999u);
    EXPECT_EQ(bytes::GetBe32(&cap[8]), 2048u);
    ExpectCheck(Run(Cdb{0x9E, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}), kInvalidFieldInCdb,
                "another service action");
    ASSERT_TRUE(Unmount(device_, 0));
  }
}

// Each part of a Mode 1 sector by itself and together, against the whole sector.
TEST_F(DriveCommandsTest, ReadCdPartsOfAMode1Sector) {
  MountBlocks(kMediaCd, kDataSectors);
  Settle();
  Bytes whole;
  ExpectGood(Run(ReadCd(5, 1, 2, 0xF8), &whole), "whole sector");
  ASSERT_EQ(whole.size(), 2352u);
  EXPECT_EQ(sector_check::Mode1SectorFault(whole.data(), 5), "");
  const auto part = [&](std::size_t from, std::size_t to) {
    return Bytes(whole.begin() + static_cast<std::ptrdiff_t>(from),
                 whole.begin() + static_cast<std::ptrdiff_t>(to));
  };
  const struct {
    std::uint8_t selection;
    Bytes want;
  } cases[] = {
      {0x10, part(16, 2064)}, {0x18, part(16, 2352)}, {0x20, part(12, 16)}, {0x30, part(12, 2064)},
      {0x38, part(12, 2352)}, {0x40, Bytes{}},        {0x60, part(12, 16)}, {0x78, part(12, 2352)},
      {0xA0, part(0, 16)},    {0xB0, part(0, 2064)},  {0xE0, part(0, 16)},  {0xB8, whole},
  };
  for (const auto& c : cases) {
    Bytes data;
    ExpectGood(Run(ReadCd(5, 1, 0, c.selection), &data), "selection");
    EXPECT_EQ(data, c.want) << std::hex << int{c.selection};
    // The same through READ CD MSF.
    ExpectGood(Run(ReadCdMsf(5, 1, 0, c.selection), &data), "MSF");
    EXPECT_EQ(data, c.want) << "MSF " << std::hex << int{c.selection};
  }
  for (std::uint8_t bad : Bytes{0x80, 0x90, 0x98, 0xC0, 0xD8, 0x08, 0x28, 0x48, 0x16})
    ExpectCheck(Run(ReadCd(5, 1, 0, bad)), kInvalidFieldInCdb, "no such combination");
  for (std::uint8_t type : Bytes{6, 7})
    ExpectCheck(Run(ReadCd(5, 1, type, 0x10)), kInvalidFieldInCdb, "reserved sector type");

  // C2 error pointers: none, 294 zeros; with the block error byte, 296.
  Bytes data;
  ExpectGood(Run(ReadCd(5, 2, 2, 0x12), &data), "C2 pointers");
  ASSERT_EQ(data.size(), 2 * (2048u + 294));
  EXPECT_EQ(Bytes(data.begin() + 2048, data.begin() + 2342), Bytes(294, 0));
  Bytes next;
  ExpectGood(Run(ReadCd(6, 1, 2, 0x10), &next), "the next sector");
  EXPECT_EQ(Bytes(data.begin() + 2342, data.begin() + 2342 + 2048), next);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 2048), part(16, 2064));
  ExpectGood(Run(ReadCd(5, 1, 2, 0xFC), &data), "whole sector, C2 and block error byte");
  ASSERT_EQ(data.size(), 2352u + 296);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 2352), whole);
  EXPECT_EQ(Bytes(data.begin() + 2352, data.end()), Bytes(296, 0));
  ExpectGood(Run(ReadCd(5, 1, 2, 0x02), &data), "C2 pointers alone");
  EXPECT_EQ(data, Bytes(294, 0));

  // READ CD MSF's own bounds.
  ExpectGood(Run(ReadCdMsf(5, 0, 0, 0xF8), &data), "an empty range");
  EXPECT_TRUE(data.empty());
  ExpectCheck(Run(Cdb{0xB9, 0, 0, 0, 2, 5, 0, 2, 4, 0x10, 0, 0}), kInvalidFieldInCdb,
              "ends before it starts");
  ExpectCheck(Run(Cdb{0xB9, 0, 0, 0, 1, 74, 0, 2, 1, 0x10, 0, 0}), kLbaOutOfRange,
              "in the pause before track 1");
  ExpectCheck(Run(ReadCdMsf(kDataSectors - 1, 2, 0, 0x10)), kLbaOutOfRange, "past the end");
}

// Mode 2 sectors of both forms, stored whole in a cue sheet's data file.
TEST_F(DriveCommandsTest, ReadCdPartsOfMode2Forms) {
  std::string bin;
  for (std::uint32_t lba = 0; lba < 4; ++lba) {
    std::string s(2352, '\0');
    for (std::size_t i = 16; i < s.size(); ++i) s[i] = static_cast<char>(i * 5 + lba);
    std::fill(s.begin() + 1, s.begin() + 11, '\xFF');
    s[11] = 0;
    const std::uint32_t a = lba + 150;
    s[12] = 0;
    s[13] = static_cast<char>((a / 75 / 10) << 4 | (a / 75 % 10));
    s[14] = static_cast<char>(((a % 75) / 10) << 4 | (a % 75 % 10));
    s[15] = 2;
    const char submode = lba < 2 ? '\x08' : '\x20';  // data (Form 1), then Form 2
    s[16] = s[20] = 1;
    s[18] = s[22] = submode;
    bin += s;
  }
  dir_.Write("xa.bin", bin);
  dir_.Write("xa.cue", "FILE \"xa.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  MountImage(dir_.File("xa.cue"));
  Settle();
  const auto stored = [&](std::uint32_t lba, std::size_t from, std::size_t to) {
    return Bytes(bin.begin() + lba * 2352 + from, bin.begin() + lba * 2352 + to);
  };
  const struct {
    const char* name;
    std::uint32_t lba;
    std::uint8_t type, selection;
    Bytes want;
  } cases[] = {
      {"Form 1 user data", 0, 4, 0x10, stored(0, 24, 2072)},
      {"Form 1 sub-header", 1, 4, 0x40, stored(1, 16, 24)},
      {"Form 1 EDC and ECC", 1, 4, 0x18, stored(1, 24, 2352)},
      {"Form 1 all headers", 0, 0, 0x70, stored(0, 12, 2072)},
      {"Form 2 user data", 2, 5, 0x10, stored(2, 24, 2348)},
      {"Form 2 EDC", 3, 5, 0x18, stored(3, 24, 2352)},
      {"Form 2 whole", 3, 0, 0xF8, stored(3, 0, 2352)},
  };
  for (const auto& c : cases) {
    Bytes data;
    ExpectGood(Run(ReadCd(c.lba, 1, c.type, c.selection), &data), c.name);
    EXPECT_EQ(data, c.want) << c.name;
  }
  const struct {
    const char* name;
    std::uint32_t lba;
    std::uint8_t type;
  } wrong[] = {{"Form 1 as Form 2", 0, 5},
               {"Form 2 as Form 1", 2, 4},
               {"Form 1 as Mode 1", 1, 2},
               {"Form 2 as CD-DA", 3, 1},
               {"Form 1 as formless", 0, 3}};
  for (const auto& w : wrong) {
    const ScsiReply r = Run(ReadCd(w.lba, 1, w.type, 0x10));
    ExpectCheck(r, kIllegalModeForTrack, w.name);
    EXPECT_EQ(bytes::GetBe32(&r.sense[3]), w.lba) << w.name;
  }
  Bytes data;
  const ScsiReply r = Run(ReadCd(0, 4, 4, 0x10), &data);
  ExpectCheck(r, kIllegalModeForTrack, "Form 1 expected, Form 2 met at sector 2");
  EXPECT_EQ(data.size(), 2 * 2048u) << "the sectors before it";

  // READ(10) gives 2048-byte blocks: Form 2 sectors hold 2324 bytes of user data, another mode,
  // whether the sheet describes the track or the sectors lie in a plain raw image.
  Bytes form1 = stored(0, 24, 2072);
  const Bytes second = stored(1, 24, 2072);
  form1.insert(form1.end(), second.begin(), second.end());
  for (const char* image : {"xa.cue", "xa.bin"}) {
    if (image == std::string("xa.cue"))
      MountImage(dir_.File(image));
    else  // too small for a file system to tell it: described as whole raw sectors
      MountSectors(image, 2352, kMediaCd, 4);
    Settle();
    const ScsiReply blocks = Run(Read10(0, 4), &data);
    ExpectCheck(blocks, kIllegalModeForTrack, image);
    EXPECT_EQ(bytes::GetBe32(&blocks.sense[3]), 2u) << image;
    EXPECT_EQ(data, form1) << image << ": the Form 1 sectors before it";
    ExpectCheck(Run(Read10(3, 1)), kIllegalModeForTrack, image);
  }
}

// Sub-channel stored by CloneCD: raw P-W is the .sub file's channels interleaved bit by bit,
// formatted Q its Q channel, R-W its six low bits.
TEST_F(DriveCommandsTest, SubChannelFromACloneCdSubFile) {
  const std::string mkimage = kBinDir + "/corvanth-mkimage";
  ASSERT_TRUE(std::filesystem::exists(mkimage)) << "build the corvanth-mkimage target";
  WriteSources();
  const std::string d = dir_.Path();
  ASSERT_EQ(RunCommand(Quote(mkimage) + " ccd " + Quote(d + "/disc") +
                       " --sub data:" + Quote(d + "/data.iso") + " audio:" + Quote(d + "/one.wav")),
            0);
  const Bytes sub = ReadWholeFile(dir_.File("disc.sub"));
  MountImage(dir_.File("disc.ccd"));
  Settle();
  const std::uint32_t total = static_cast<std::uint32_t>(sub.size() / 96);
  ASSERT_EQ(total, kDataSectors + kAudioSectors);
  Bytes raw, q, rw;
  ExpectGood(Run(WithSubChannel(ReadCd(0, static_cast<std::uint8_t>(total), 0, 0), 1), &raw),
             "raw P-W");
  ExpectGood(Run(WithSubChannel(ReadCd(0, static_cast<std::uint8_t>(total), 0, 0), 2), &q),
             "formatted Q");
  ExpectGood(Run(WithSubChannel(ReadCd(0, static_cast<std::uint8_t>(total), 0, 0), 4), &rw), "R-W");
  ASSERT_EQ(raw.size(), total * 96u);
  ASSERT_EQ(q.size(), total * 16u);
  ASSERT_EQ(rw.size(), total * 96u);
  for (std::uint32_t lba = 0; lba < total; ++lba) {
    const std::uint8_t* r = &raw[lba * 96];
    for (int c = 0; c < 8; ++c)
      ASSERT_EQ(Channel(r, c),
                Bytes(sub.begin() + lba * 96 + c * 12, sub.begin() + lba * 96 + (c + 1) * 12))
          << "sector " << lba << " channel "
          << "PQRSTUVW"[c];
    const std::uint8_t* fq = &q[lba * 16];
    EXPECT_EQ(Bytes(fq, fq + 12), Bytes(sub.begin() + lba * 96 + 12, sub.begin() + lba * 96 + 24));
    EXPECT_EQ(bytes::GetBe16(fq + 10), sector_check::InvertedCrc16(fq, 10)) << lba;
    EXPECT_EQ(Bytes(fq + 12, fq + 16), Bytes(4, 0));
    for (int i = 0; i < 96; ++i) ASSERT_EQ(rw[lba * 96 + i], r[i] & 0x3F);
  }
  // Audio with its sub-channel, one sector after another.
  Bytes both;
  ExpectGood(Run(WithSubChannel(ReadCd(kDataSectors, 2, 1, 0x10), 1), &both), "audio and P-W");
  ASSERT_EQ(both.size(), 2 * (2352u + 96));
  EXPECT_TRUE(
      std::equal(both.begin() + 2352, both.begin() + 2448, raw.begin() + kDataSectors * 96));
}

// Two sessions: the .sub file holds the sectors the image file holds, in the same order, so the
// second session's sub-channel follows the first's with nothing for the gap between them.
TEST_F(DriveCommandsTest, SubChannelOfASecondSession) {
  const std::string mkimage = kBinDir + "/corvanth-mkimage";
  ASSERT_TRUE(std::filesystem::exists(mkimage)) << "build the corvanth-mkimage target";
  WriteSources();
  const std::string d = dir_.Path(), iso = " data:" + Quote(d + "/data.iso");
  ASSERT_EQ(
      RunCommand(Quote(mkimage) + " ccd " + Quote(d + "/two") + " --sub" + iso + " session" + iso),
      0);
  const Bytes sub = ReadWholeFile(dir_.File("two.sub"));
  ASSERT_EQ(sub.size(), 2 * kDataSectors * 96u);
  MountImage(dir_.File("two.ccd"));
  Settle();
  Bytes toc;
  ExpectGood(Run(ReadToc(0, false, 2), &toc), "track 2");
  ASSERT_EQ(toc.size(), 20u);
  const std::uint32_t start2 = bytes::GetBe32(&toc[8]);
  ASSERT_GT(start2, kDataSectors) << "a gap between the sessions";
  Bytes raw;
  ExpectGood(Run(WithSubChannel(ReadCd(start2, 2, 0, 0), 1), &raw), "session 2");
  ASSERT_EQ(raw.size(), 2 * 96u);
  for (std::uint32_t i = 0; i < 2; ++i)
    for (int c = 0; c < 8; ++c) {
      const auto at = sub.begin() + (kDataSectors + i) * 96 + c * 12;
      EXPECT_EQ(Channel(&raw[i * 96], c), Bytes(at, at + 12)) << i << " channel " << c;
    }
  Bytes q;
  ExpectGood(Run(WithSubChannel(ReadCd(start2 - 1, 1, 0, 0), 2), &q), "the pause before it");
  EXPECT_EQ(Bytes(q.begin(), q.begin() + 3), (Bytes{0x41, 0x02, 0x00})) << "made from the table";
}

// Sectors stored with their sub-channel (2448 bytes): the 96 bytes after each sector are its raw
// P-W as read.
TEST_F(DriveCommandsTest, SubChannelStoredAfterEachSector) {
  const std::string mkimage = kBinDir + "/corvanth-mkimage";
  ASSERT_TRUE(std::filesystem::exists(mkimage)) << "build the corvanth-mkimage target";
  WriteSources();
  const std::string d = dir_.Path();
  ASSERT_EQ(RunCommand(Quote(mkimage) + " mds " + Quote(d + "/disc") + " --sector 2448 data:" +
                       Quote(d + "/data.iso") + " audio:" + Quote(d + "/one.wav")),
            0);
  const Bytes mdf = ReadWholeFile(dir_.File("disc.mdf"));
  MountImage(dir_.File("disc.mds"));
  Settle();
  const std::uint32_t total = static_cast<std::uint32_t>(mdf.size() / 2448);
  ASSERT_EQ(total, kDataSectors + kAudioSectors);
  Bytes data;
  ExpectGood(Run(WithSubChannel(ReadCd(0, static_cast<std::uint8_t>(total), 0, 0xF8), 1), &data),
             "whole sectors and P-W");
  ASSERT_EQ(data.size(), total * 2448u);
  EXPECT_EQ(data, mdf);
  // Formatted Q is the Q channel taken out of the stored P-W.
  Bytes q;
  ExpectGood(Run(WithSubChannel(ReadCd(0, static_cast<std::uint8_t>(total), 0, 0), 2), &q),
             "formatted Q");
  ASSERT_EQ(q.size(), total * 16u);
  for (std::uint32_t lba = 0; lba < total; ++lba) {
    const std::uint8_t* fq = &q[lba * 16];
    EXPECT_EQ(Bytes(fq, fq + 12), Channel(&mdf[lba * 2448 + 2352], 1)) << lba;
    EXPECT_EQ(bytes::GetBe16(fq + 10), sector_check::InvertedCrc16(fq, 10)) << lba;
    EXPECT_EQ(fq[1], lba < kDataSectors ? 1 : 2) << "track, " << lba;
  }
}

// Nothing stored: P and Q made from the table, Q's CRC as a drive reports it.
TEST_F(DriveCommandsTest, SubChannelMadeFromTheTable) {
  WriteSources();
  Mount(kCdMixed);
  const std::uint32_t total = kDataSectors + kAudioSectors;
  Bytes raw, q;
  ExpectGood(Run(WithSubChannel(ReadCd(0, static_cast<std::uint8_t>(total), 0, 0), 1), &raw),
             "raw P-W");
  ExpectGood(Run(WithSubChannel(ReadCd(0, static_cast<std::uint8_t>(total), 0, 0), 2), &q),
             "formatted Q");
  ASSERT_EQ(raw.size(), total * 96u);
  for (std::uint32_t lba = 0; lba < total; ++lba) {
    const std::uint8_t* fq = &q[lba * 16];
    EXPECT_EQ(Channel(&raw[lba * 96], 1), Bytes(fq, fq + 12)) << "the same Q, " << lba;
    EXPECT_EQ(bytes::GetBe16(fq + 10), sector_check::InvertedCrc16(fq, 10)) << lba;
    const bool audio = lba >= kDataSectors;
    const std::uint32_t relative = audio ? lba - kDataSectors : lba;
    const Msf absolute = LbaToMsf(static_cast<std::int32_t>(lba));
    const auto bcd = [](unsigned v) { return static_cast<std::uint8_t>(v / 10 * 16 + v % 10); };
    EXPECT_EQ(Bytes(fq, fq + 10),
              (Bytes{static_cast<std::uint8_t>(audio ? 0x01 : 0x41),
                     static_cast<std::uint8_t>(audio ? 2 : 1), 1, 0, bcd(relative / 75),
                     bcd(relative % 75), 0, bcd(absolute.minutes), bcd(absolute.seconds),
                     bcd(absolute.frames)}))
        << lba;
    for (int c = 0; c < 8; ++c)
      if (c != 1) {
        EXPECT_EQ(Channel(&raw[lba * 96], c), Bytes(12, 0)) << lba << " channel " << c;
      }
  }
}

// The pause before a second session's track: P set, Q counting down to zero.
TEST_F(DriveCommandsTest, PauseHasPAndCountsDown) {
  MountBlocks(kMediaCd, 4350, TwoSessionToc());
  Settle();
  const std::uint32_t start2 = 45 * 75 - 150;
  Bytes raw;
  ExpectGood(Run(WithSubChannel(ReadCd(start2 - 150, 151, 0, 0), 1), &raw), "pause and start");
  ASSERT_EQ(raw.size(), 151 * 96u);
  for (std::uint32_t i = 0; i < 151; ++i) {
    const Bytes p = Channel(&raw[i * 96], 0), q = Channel(&raw[i * 96], 1);
    const bool pause = i < 150;
    EXPECT_EQ(p, Bytes(12, pause ? 0xFF : 0x00)) << i;
    EXPECT_EQ(q[2], pause ? 0 : 1) << "index, " << i;
    const std::uint32_t relative = pause ? 149 - i : 0;
    EXPECT_EQ(q[4], relative / 75 / 10 * 16 + relative / 75 % 10) << i;
    EXPECT_EQ(q[5], relative % 75 / 10 * 16 + relative % 75 % 10) << i;
  }
}

TEST_F(DriveCommandsTest, InspectReadsSectorsAndSubChannel) {
  const std::string inspect = kBinDir + "/corvanth-inspect";
  ASSERT_TRUE(std::filesystem::exists(inspect)) << "build the corvanth-inspect target";
  WriteSources();
  const std::string d = dir_.Path();
  ASSERT_EQ(RunCommand(Quote(kBinDir + "/corvanth-cue-writer") + " " + Quote(d + "/mixed") + " " +
                       Quote(d + "/data.iso") + " " + Quote(d + "/one.wav")),
            0);
  const Bytes iso = ReadWholeFile(dir_.File("data.iso")),
              bin = ReadWholeFile(dir_.File("mixed.bin"));
  const std::string cue = Quote(dir_.File("mixed.cue")), out = dir_.File("out.bin");
  const auto read = [&](const std::string& options) {
    return RunCommand(Quote(inspect) + " read " + cue + " " + options + " > " + Quote(out) +
                      " 2> " + Quote(dir_.File("err.txt")));
  };
  EXPECT_EQ(read("--lba 2 --count 15"), 0);
  EXPECT_EQ(ReadWholeFile(out), Bytes(iso.begin() + 2 * 2048, iso.begin() + 17 * 2048));
  EXPECT_EQ(read("--lba 0 --count 50 --raw"), 0) << "more than one command's worth";
  EXPECT_EQ(ReadWholeFile(out), bin);
  EXPECT_EQ(read("--lba 20 --count 2 --sub"), 0);
  Bytes sub = ReadWholeFile(out);
  ASSERT_EQ(sub.size(), 2 * 96u);
  EXPECT_EQ(Channel(sub.data(), 1)[1], 0x02) << "track 2";

  EXPECT_EQ(read("--lba 18 --count 4"), 2) << "user data runs into the audio track";
  EXPECT_EQ(ReadWholeFile(out), Bytes(iso.begin() + 18 * 2048, iso.end()));
  EXPECT_NE(ReadWholeText(dir_.File("err.txt")).find("sense 05/64/00"), std::string::npos);
  EXPECT_EQ(read("--lba 49 --count 2 --raw"), 2) << "past the end";
  EXPECT_NE(ReadWholeText(dir_.File("err.txt")).find("sense 05/21/00"), std::string::npos);
  EXPECT_EQ(read("--count 2"), 1) << "no address";
  EXPECT_EQ(read("--lba 0 --count 1 --raw --sub"), 1) << "one kind of output";
}

// Command blocks of every answered operation with random fields, into buffers of random size:
// every answer is GOOD or a CHECK CONDITION with fixed-format sense, and nothing is written past
// the buffer (the guard band of Run, and the address sanitizer).
TEST_F(DriveCommandsTest, RandomCommandBlocksStayInsideTheBuffer) {
  WriteSources();
  const std::uint8_t opcodes[] = {0x00, 0x03, 0x12, 0x1B, 0x1E, 0x25, 0x28, 0x43, 0x46,
                                  0x4A, 0x51, 0x52, 0x5A, 0x9E, 0xA8, 0xAD, 0xB9, 0xBE};
  std::uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (Media m : {kCdData, kCdMixed, kCdAudio, kDvd, kEmpty}) {
    SCOPED_TRACE(kMediaNames[m]);
    Mount(m);
    for (int i = 0; i < 2000; ++i) {
      Cdb cdb(16);
      for (auto& b : cdb) b = static_cast<std::uint8_t>(next());
      cdb[0] = opcodes[next() % std::size(opcodes)];
      // Small addresses and counts often, so that reads get as far as the medium.
      if (next() % 2) {
        for (int k = 2; k < 9; ++k) cdb[static_cast<std::size_t>(k)] = 0;
        cdb[5] = static_cast<std::uint8_t>(next() % 60);
        cdb[8] = static_cast<std::uint8_t>(next() % 4);
      }
      const std::uint32_t size = next() % 3 == 0 ? next() % 64 : next() % 20000;
      const ScsiReply r = Run(cdb, nullptr, size);
      ASSERT_TRUE(r.status == kStatusGood || r.status == kStatusCheckCondition);
      if (r.status == kStatusCheckCondition) {
        ASSERT_EQ(r.sense[0] & 0x7F, 0x70);
      }
    }
    if (m != kEmpty) {
      ASSERT_TRUE(Unmount(device_, 0));
    }
  }
}

}  // namespace
