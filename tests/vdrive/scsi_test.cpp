// SCSI commands against media mounted in the stand-in driver: images made by genisoimage and
// by corvanth-cue-writer, and hand-built descriptions for each kind of medium.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

TEST_F(ScsiTest, EmptyDriveAnswersWhatNeedsNoMedium) {
  ExpectCheck(Run(kTestUnitReady), kNoMedium, "test unit ready");
  Bytes sense;
  ExpectGood(Run(kRequestSense, &sense), "request sense");
  ASSERT_EQ(sense.size(), 18u);
  EXPECT_EQ(sense[2], 0x02);
  EXPECT_EQ(sense[12], 0x3A) << "the last command's sense";
  ExpectGood(Run(kRequestSense, &sense), "request sense again");
  EXPECT_EQ(sense[2], 0x00) << "reported once";
  for (const Cdb& c : {kReadCapacity, Read10(0, 1), ReadToc(0, false), ReadCd(0, 1, 0, 0x10)})
    ExpectCheck(Run(c), kNoMedium, "reads");
  ExpectCheck(Run(Cdb{0xFF, 0, 0, 0, 0, 0}), kInvalidOpcode, "opcode FF");
  ExpectCheck(Run(Cdb{0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}), kInvalidOpcode, "WRITE(10)");

  Bytes inquiry;
  ExpectGood(Run(kInquiry, &inquiry), "inquiry");
  ASSERT_EQ(inquiry.size(), 36u);
  EXPECT_EQ(inquiry[0], 0x05) << "CD/DVD device";
  EXPECT_EQ(inquiry[1], 0x80) << "removable";
  EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 36), "CORVANTHVirtual Drive   1.6 ");
  ExpectCheck(Run(Cdb{0x12, 1, 0x80, 0, 96, 0}), kInvalidFieldInCdb, "vital product data");

  Bytes config;
  ExpectGood(Run(kGetConfiguration, &config), "get configuration");
  ASSERT_GE(config.size(), 8u);
  EXPECT_EQ(bytes::GetBe16(&config[6]), 0) << "no current profile";
}

TEST_F(ScsiTest, NewMediumIsReportedOnceAndRemovalIsNoMedium) {
  MountBlocks(kMediaDvd);
  ExpectGood(Run(kInquiry), "inquiry passes a pending change");
  Bytes config;
  ExpectGood(Run(kGetConfiguration, &config), "so does get configuration");
  ExpectCheck(Run(kReadCapacity), kMediumChanged, "first command after the change");
  Bytes sense;
  Run(kRequestSense, &sense);
  EXPECT_EQ(sense[2], 0x06) << "the last command's sense, for REQUEST SENSE";
  ExpectGood(Run(kTestUnitReady), "then ready");
  ExpectGood(Run(kReadCapacity), "reads too");

  ASSERT_TRUE(Unmount(device_, 0));
  ExpectCheck(Run(kTestUnitReady), kNoMedium, "taken out");
  MountBlocks(kMediaDvd);
  ExpectGood(Run(kRequestSense, &sense), "request sense reports the new medium");
  EXPECT_EQ(sense[2], 0x06);
  EXPECT_EQ(sense[12], 0x28);
  ExpectGood(Run(kTestUnitReady), "and clears it");
}

// A data CD made by genisoimage, read back through every reading command.
class IsoTest : public ScsiTest {
 protected:
  void SetUp() override {
    ScsiTest::SetUp();
    if (RunCommand("command -v genisoimage") != 0) GTEST_SKIP() << "genisoimage is not installed";
    std::string payload(90000, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
      payload[i] = static_cast<char>(i * 13 + i / 2048);
    dir_.Write("tree/payload.bin", payload);
    const std::string d = dir_.Path();
    ASSERT_EQ(RunCommand("genisoimage -quiet -R -V SCSI -o '" + d + "/data.iso' '" + d + "/tree'"),
              0);
    iso_ = ReadWholeFile(dir_.File("data.iso"));
    sectors_ = static_cast<std::uint32_t>(iso_.size() / 2048);
    MountImage(dir_.File("data.iso"));
    Settle();
  }
  Bytes Sectors(std::uint32_t lba, std::uint32_t count) const {
    return Bytes(iso_.begin() + lba * 2048, iso_.begin() + (lba + count) * 2048);
  }

  Bytes iso_;
  std::uint32_t sectors_ = 0;
};

TEST_F(IsoTest, ReadsUserDataAndRefusesAddressesPastTheEnd) {
  ASSERT_EQ(kind_, kMediaCd);
  Bytes data;
  ExpectGood(Run(kReadCapacity, &data), "read capacity");
  ASSERT_EQ(data.size(), 8u);
  EXPECT_EQ(bytes::GetBe32(&data[0]), sectors_ - 1);
  EXPECT_EQ(bytes::GetBe32(&data[4]), 2048u);

  struct Case {
    const char* name;
    Cdb cdb;
    std::uint32_t lba, count;
  };
  const Case reads[] = {
      {"read(10) volume descriptor", Read10(16, 1), 16, 1},
      {"read(10) several", Read10(0, 20), 0, 20},
      {"read(12) last sectors", Read12(sectors_ - 3, 3), sectors_ - 3, 3},
      {"read(10) nothing at the end", Read10(sectors_, 0), sectors_, 0},
      {"read cd user data", ReadCd(16, 2, 2, 0x10), 16, 2},
  };
  for (const Case& c : reads) {
    const ScsiReply r = Run(c.cdb, &data);
    ExpectGood(r, c.name);
    EXPECT_EQ(r.residue, 0u) << c.name;
    EXPECT_EQ(data, Sectors(c.lba, c.count)) << c.name;
  }
  const Cdb pastEnd[] = {Read10(sectors_ - 1, 2), Read10(sectors_, 1), Read12(0xFFFFFFFF, 2),
                         ReadCd(sectors_, 1, 0, 0x10)};
  for (const Cdb& c : pastEnd) {
    const ScsiReply r = Run(c, &data);
    ExpectCheck(r, kLbaOutOfRange, "past the end");
    EXPECT_TRUE(data.empty());
  }
  ExpectCheck(Run(ReadCd(16, 1, 1, 0x10)), kIllegalModeForTrack, "audio expected, data found");
}

// The image stores only user data: whole sectors are built, and they are the sectors
// corvanth-cue-writer writes for the same ISO.
TEST_F(IsoTest, WholeSectorsBuiltFromUserData) {
  const std::string writer = kBinDir + "/corvanth-cue-writer";
  ASSERT_TRUE(std::filesystem::exists(writer)) << "build the corvanth-cue-writer target";
  const std::string d = dir_.Path();
  ASSERT_EQ(RunCommand("'" + writer + "' '" + d + "/peer' '" + d + "/data.iso'"), 0);
  const Bytes bin = ReadWholeFile(dir_.File("peer.bin"));
  ASSERT_EQ(bin.size(), std::size_t{sectors_} * 2352);

  Bytes data;
  for (std::uint32_t lba = 0; lba < sectors_; lba += 40) {
    const std::uint8_t count =
        static_cast<std::uint8_t>(std::min<std::uint32_t>(40, sectors_ - lba));
    ExpectGood(Run(ReadCd(lba, count, 2, 0xF8), &data), "whole Mode 1 sectors");
    ASSERT_EQ(data.size(), count * 2352u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bin.begin() + lba * 2352)) << "at " << lba;
    for (std::uint32_t i = 0; i < count; ++i)
      EXPECT_EQ(sector_check::Mode1SectorFault(&data[i * 2352], lba + i), "") << lba + i;
  }
  EXPECT_EQ(sector_check::Mode1SectorFault(&bin[0], 1), "header") << "the address counts";

  ExpectGood(Run(ReadCd(16, 1, 0, 0xF8), &data), "volume descriptor");
  ASSERT_EQ(data.size(), 2352u);
  EXPECT_EQ(Bytes(data.begin() + 16, data.begin() + 2064), Sectors(16, 1));
  EXPECT_EQ(Bytes(data.begin() + 12, data.begin() + 16), (Bytes{0x00, 0x02, 0x16, 0x01}))
      << "00:02:16, mode 1";
  // One flipped bit in each region; the check names the first fault it meets.
  struct Flip {
    const char* region;
    std::size_t byte;
    const char* fault;
  };
  const Flip flips[] = {{"sync", 0, "sync"},
                        {"sync", 6, "sync"},
                        {"header", 14, "header"},
                        {"user data", 100, "EDC"},
                        {"EDC", 2066, "EDC"},
                        {"P parity", 2076 + 50, "P parity"},
                        {"P parity", 2162 + 85, "P parity"},
                        {"Q parity", 2248 + 80, "Q parity"},
                        {"Q parity", 2300 + 51, "Q parity"}};
  for (const Flip& f : flips) {
    Bytes bad = data;
    bad[f.byte] ^= 0x10;
    EXPECT_EQ(sector_check::Mode1SectorFault(bad.data(), 16), f.fault) << f.region << " " << f.byte;
  }
}

// Mode 2 Form 1 data kept as 2048-byte user data (a Nero image of an XA disc) is served as the
// same whole sectors as the image that keeps all 2336 bytes after the header: the sub-header of
// plain data, the EDC over sub-header and user data, the parity over a zero header.
TEST_F(IsoTest, Form1SectorsBuiltFromUserData) {
  const std::string mkimage = kBinDir + "/corvanth-mkimage";
  ASSERT_TRUE(std::filesystem::exists(mkimage)) << "build the corvanth-mkimage target";
  const std::string iso = "data:" + Quote(dir_.File("data.iso"));
  ASSERT_EQ(RunCommand(Quote(mkimage) + " nrg " + Quote(dir_.File("whole.nrg")) + " --xa " + iso),
            0);
  ASSERT_EQ(RunCommand(Quote(mkimage) + " nrg " + Quote(dir_.File("user.nrg")) +
                       " --xa --data2048 " + iso),
            0);
  Bytes whole, built;
  Bytes data;
  MountImage(dir_.File("whole.nrg"));
  Settle();
  ExpectGood(Run(ReadCd(0, static_cast<std::uint8_t>(sectors_), 4, 0xF8), &whole, 1 << 20),
             "whole Form 1 sectors as stored");
  ExpectGood(Run(Read10(0, static_cast<std::uint16_t>(sectors_)), &data, 1 << 20),
             "READ(10) after the stored sub-headers");
  EXPECT_TRUE(data == iso_);
  MountImage(dir_.File("user.nrg"));
  Settle();
  ExpectGood(Run(ReadCd(0, static_cast<std::uint8_t>(sectors_), 4, 0xF8), &built, 1 << 20),
             "whole Form 1 sectors built");
  ASSERT_EQ(built.size(), std::size_t{sectors_} * 2352);
  EXPECT_TRUE(built == whole) << "the sectors the image writer stored";
  for (std::uint32_t lba = 0; lba < sectors_; ++lba) {
    ASSERT_EQ(sector_check::Form1SectorFault(&built[lba * 2352], lba), "") << lba;
    ASSERT_TRUE(std::equal(built.begin() + lba * 2352 + 24, built.begin() + lba * 2352 + 2072,
                           iso_.begin() + lba * 2048))
        << lba;
  }
  ExpectGood(Run(Read10(0, static_cast<std::uint16_t>(sectors_)), &data, 1 << 20), "READ(10)");
  EXPECT_TRUE(data == iso_);
  // One flipped bit in each region; the check names the first fault it meets.
  const struct {
    std::size_t byte;
    const char* fault;
  } flips[] = {{3, "sync"},   {13, "header"},          {18, "sub-header copies"}, {500, "EDC"},
               {2073, "EDC"}, {2076 + 40, "P parity"}, {2248 + 9, "Q parity"}};
  for (const auto& f : flips) {
    Bytes bad(built.begin() + 16 * 2352, built.begin() + 17 * 2352);
    bad[f.byte] ^= 0x01;
    EXPECT_EQ(sector_check::Form1SectorFault(bad.data(), 16), f.fault) << f.byte;
  }
}

// A Mode 2 track of 2336-byte sectors gets its sync and header.
TEST_F(ScsiTest, WholeMode2SectorsGetSyncAndHeader) {
  std::string body(5 * 2336, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + 3);
  dir_.Write("form.bin", body);
  dir_.Write("form.cue",
             "FILE \"form.bin\" BINARY\n  TRACK 01 MODE2/2336\n    INDEX 01 00:00:00\n");
  MountImage(dir_.File("form.cue"));
  Settle();
  Bytes data;
  ExpectGood(Run(ReadCd(3, 2, 0, 0xF8), &data), "whole Mode 2 sectors");
  ASSERT_EQ(data.size(), 2 * 2352u);
  const Bytes head3 = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                       0xFF, 0xFF, 0xFF, 0,    0x00, 0x02, 0x03, 0x02};
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 16), head3);
  EXPECT_EQ(data[2352 + 14], 0x04) << "the next sector's frame";
  EXPECT_TRUE(std::equal(data.begin() + 16, data.begin() + 2352, body.begin() + 3 * 2336,
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
}

TEST_F(IsoTest, AShortBufferGetsWhatFitsAndTheResidue) {
  Bytes data;
  ScsiReply r = Run(Read10(16, 3), &data, 5000);
  ExpectGood(r, "read into 5000 bytes");
  EXPECT_EQ(r.dataLength, 5000u);
  EXPECT_EQ(r.residue, 3 * 2048u - 5000);
  EXPECT_EQ(data, Bytes(iso_.begin() + 16 * 2048, iso_.begin() + 16 * 2048 + 5000));

  r = Run(kInquiry, &data, 10);
  EXPECT_EQ(r.dataLength, 10u);
  EXPECT_EQ(r.residue, 26u);
  r = Run(Cdb{0x12, 0, 0, 0, 5, 0}, &data);
  EXPECT_EQ(r.dataLength, 5u) << "the allocation length of the command";
  EXPECT_EQ(r.residue, 0u);
  r = Run(kReadCapacity, &data, 0);
  ExpectGood(r, "no buffer at all");
  EXPECT_EQ(r.residue, 8u);
}

TEST_F(IsoTest, TocOfOneDataTrack) {
  Bytes toc;
  ExpectGood(Run(ReadToc(0, false), &toc), "toc");
  const Bytes lba = {0, 18, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0x14, 0xAA, 0};
  ASSERT_EQ(toc.size(), 20u);
  EXPECT_EQ(Bytes(toc.begin(), toc.begin() + 16), lba);
  EXPECT_EQ(bytes::GetBe32(&toc[16]), sectors_);

  ExpectGood(Run(ReadToc(0, true), &toc), "toc in MSF");
  ASSERT_EQ(toc.size(), 20u);
  EXPECT_EQ(Bytes(toc.begin() + 8, toc.begin() + 12), (Bytes{0, 0, 2, 0})) << "00:02:00";
  const Msf end = LbaToMsf(static_cast<std::int32_t>(sectors_));
  EXPECT_EQ(Bytes(toc.begin() + 16, toc.end()), (Bytes{0, end.minutes, end.seconds, end.frames}));

  ExpectGood(Run(ReadToc(0, false, 0xAA), &toc), "lead-out only");
  EXPECT_EQ(toc.size(), 12u);
  ExpectCheck(Run(ReadToc(0, false, 2)), kInvalidFieldInCdb, "no track 2");
  ExpectCheck(Run(ReadToc(3, false)), kInvalidFieldInCdb, "format 3");

  // The full table of a medium without a raw one: A0, A1, A2 and the track.
  ExpectGood(Run(ReadToc(2, false), &toc), "full toc");
  const Msf end2 = LbaToMsf(static_cast<std::int32_t>(sectors_));
  const Bytes full = {0,
                      46,
                      1,
                      1,
                      1,
                      0x14,
                      0,
                      0xA0,
                      0,
                      0,
                      0,
                      0,
                      1,
                      0,
                      0,
                      1,
                      0x14,
                      0,
                      0xA1,
                      0,
                      0,
                      0,
                      0,
                      1,
                      0,
                      0,
                      1,
                      0x14,
                      0,
                      0xA2,
                      0,
                      0,
                      0,
                      0,
                      end2.minutes,
                      end2.seconds,
                      end2.frames,
                      1,
                      0x14,
                      0,
                      1,
                      0,
                      0,
                      0,
                      0,
                      0,
                      2,
                      0};
  EXPECT_EQ(toc, full);
  ExpectCheck(Run(ReadToc(2, false, 2)), kInvalidFieldInCdb, "no session 2");
  ExpectGood(Run(ReadToc(5, false), &toc), "no CD-TEXT");
  EXPECT_EQ(toc, (Bytes{0, 2, 0, 0}));

  ExpectGood(Run(ReadToc(1, false), &toc), "sessions");
  EXPECT_EQ(toc, (Bytes{0, 10, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0}));
}

TEST_F(IsoTest, CapabilitiesPageAndTheLock) {
  Bytes page;
  ExpectGood(Run(kModeSense2A, &page), "mode sense 2A");
  ASSERT_EQ(page.size(), 30u);
  EXPECT_EQ(bytes::GetBe16(&page[0]), 28);
  EXPECT_EQ(page[8], 0x2A);
  EXPECT_EQ(page[9], 20);
  EXPECT_EQ(page[8 + 6] & 0x02, 0) << "not locked";
  ExpectGood(Run(Cdb{0x5A, 0x08, 0x3F, 0, 0, 0, 0, 0x01, 0x00, 0}, &page), "all pages");
  EXPECT_EQ(page[8], 0x2A);
  ExpectCheck(Run(Cdb{0x5A, 0x08, 0x01, 0, 0, 0, 0, 0x01, 0x00, 0}), kInvalidFieldInCdb, "page 1");
  ExpectCheck(Run(Cdb{0x5A, 0x08, 0xEA, 0, 0, 0, 0, 0x01, 0x00, 0}), kSavingNotSupported,
              "saved values");

  const Cdb prevent = {0x1E, 0, 0, 0, 1, 0}, allow = {0x1E, 0, 0, 0, 0, 0};
  const Cdb eject = {0x1B, 0, 0, 0, 0x02, 0};
  ExpectGood(Run(prevent), "prevent");
  Run(kModeSense2A, &page);
  EXPECT_EQ(page[8 + 6] & 0x02, 0x02) << "locked";
  ScsiReply r = Run(eject);
  ExpectCheck(r, kRemovalPrevented, "eject while prevented");
  EXPECT_FALSE(r.ejectRequested);
  ExpectGood(Run(allow), "allow");
  r = Run(eject);
  ExpectGood(r, "eject");
  EXPECT_TRUE(r.ejectRequested);
  ExpectGood(Run(Cdb{0x1B, 0, 0, 0, 0x01, 0}), "start");
}

// The profile follows the kind of medium in the description.
TEST_F(ScsiTest, CurrentProfileByKindOfMedium) {
  const struct {
    std::uint8_t kind;
    std::uint16_t profile;
  } cases[] = {{kMediaCd, 0x0008},
               {kMediaDvd, 0x0010},
               {kMediaHdDvd, 0x0050},
               {kMediaBd, 0x0040},
               {kMediaUnknown, 0x0008}};
  for (const auto& c : cases) {
    MountBlocks(c.kind);
    Bytes config;
    ExpectGood(Run(kGetConfiguration, &config), "get configuration");
    ASSERT_GE(config.size(), 8u);
    EXPECT_EQ(bytes::GetBe16(&config[6]), c.profile) << int{c.kind};
    EXPECT_EQ(bytes::GetBe32(&config[0]), config.size() - 4);
    // The profile list marks the current profile as such, and only it.
    ASSERT_GE(config.size(), 12u + 16);
    for (std::size_t at = 12; at < 28; at += 4)
      EXPECT_EQ(config[at + 2], bytes::GetBe16(&config[at]) == c.profile ? 1 : 0);
    Bytes one;
    ExpectGood(Run(Cdb{0x46, 2, 0, 1, 0, 0, 0, 0x01, 0, 0}, &one), "core feature alone");
    EXPECT_EQ(one.size(), 8u + 12);
    ASSERT_TRUE(Unmount(device_, 0));
  }
}

// Two sessions in a hand-built raw table: the lead-out is the last session's, format 1 names
// the first track of the last session.
TEST_F(ScsiTest, TocOfTwoSessions) {
  MountBlocks(kMediaCd, 4350, TwoSessionToc());  // 01:00:00
  Settle();
  Bytes toc;
  ExpectGood(Run(ReadToc(0, false), &toc), "tracks");
  ASSERT_EQ(toc.size(), 4u + 3 * 8);
  EXPECT_EQ(Bytes(toc.begin(), toc.begin() + 4), (Bytes{0, 26, 1, 2}));
  EXPECT_EQ(bytes::GetBe32(&toc[16]), 45u * 75 - 150) << "track 2";
  EXPECT_EQ(toc[22], 0xAA);
  EXPECT_EQ(bytes::GetBe32(&toc[24]), 4350u) << "the last session's lead-out";
  ExpectGood(Run(ReadToc(1, true), &toc), "sessions");
  EXPECT_EQ(toc, (Bytes{0, 10, 1, 2, 0, 0x14, 2, 0, 0, 0, 45, 0}));

  ExpectGood(Run(ReadToc(2, false), &toc), "full toc");
  ASSERT_EQ(toc.size(), 4u + 8 * 11);
  EXPECT_EQ(Bytes(toc.begin(), toc.begin() + 4), (Bytes{0, 90, 1, 2}));
  ExpectGood(Run(ReadToc(2, false, 2), &toc), "full toc from session 2");
  ASSERT_EQ(toc.size(), 4u + 4 * 11);
  EXPECT_EQ(Bytes(toc.begin(), toc.begin() + 4), (Bytes{0, 46, 1, 2}));
  EXPECT_EQ(Bytes(toc.begin() + 4 + 33, toc.end()),
            (Bytes{2, 0x14, 0, 0x02, 0, 0, 0, 0, 0, 45, 0}));
  ExpectCheck(Run(ReadToc(2, false, 3)), kInvalidFieldInCdb, "no session 3");
}

// Formatted Q sub-channel made from the two-session table: at a track's start, in the middle
// of a track, in the pause before the second session's track and in the first lead-out.
TEST_F(ScsiTest, FormattedQFromTheTable) {
  MountBlocks(kMediaCd, 4350, TwoSessionToc());
  Settle();
  struct Case {
    const char* where;
    std::uint32_t lba;
    Bytes q;  // control/ADR, track, index, time in the track, zero, time on the disc
  };
  const Case cases[] = {
      {"start of track 1", 0, {0x41, 0x01, 0x01, 0, 0, 0, 0, 0x00, 0x02, 0x00}},
      {"middle of track 1", 1000, {0x41, 0x01, 0x01, 0x00, 0x13, 0x25, 0, 0x00, 0x15, 0x25}},
      {"last of track 1", 2099, {0x41, 0x01, 0x01, 0x00, 0x27, 0x74, 0, 0x00, 0x29, 0x74}},
      {"lead-out of session 1", 2101, {0x41, 0xAA, 0x01, 0x00, 0x00, 0x01, 0, 0x00, 0x30, 0x01}},
      {"pause before track 2", 3215, {0x41, 0x02, 0x00, 0x00, 0x00, 0x09, 0, 0x00, 0x44, 0x65}},
      {"last of the pause", 3224, {0x41, 0x02, 0x00, 0, 0, 0, 0, 0x00, 0x44, 0x74}},
      {"start of track 2", 3225, {0x41, 0x02, 0x01, 0, 0, 0, 0, 0x00, 0x45, 0x00}},
      {"last sector", 4349, {0x41, 0x02, 0x01, 0x00, 0x14, 0x74, 0, 0x00, 0x59, 0x74}},
  };
  Cdb q = ReadCd(0, 1, 0, 0);
  q[10] = 2;
  for (const Case& c : cases) {
    bytes::PutBe32(&q[2], c.lba);
    Bytes data;
    ExpectGood(Run(q, &data), c.where);
    ASSERT_EQ(data.size(), 16u) << c.where;
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 10), c.q) << c.where;
    EXPECT_EQ(bytes::GetBe16(&data[10]), sector_check::InvertedCrc16(data.data(), 10)) << c.where;
    EXPECT_EQ(Bytes(data.begin() + 12, data.end()), Bytes(4, 0)) << c.where;
  }

  // With user data: each sector's 2048 bytes, then its Q.
  Cdb both = ReadCd(3224, 2, 2, 0x10);
  both[10] = 2;
  Bytes data;
  ExpectGood(Run(both, &data), "user data and Q");
  ASSERT_EQ(data.size(), 2 * (2048u + 16));
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 2048), Bytes(2048, 'b'));
  EXPECT_EQ(Bytes(data.begin() + 2048, data.begin() + 2051), (Bytes{0x41, 0x02, 0x00}));
  EXPECT_EQ(Bytes(data.begin() + 4112, data.begin() + 4115), (Bytes{0x41, 0x02, 0x01}));
  const ScsiReply r = Run(both, &data, 3000);
  EXPECT_EQ(r.residue, 2 * (2048u + 16) - 3000) << "what did not fit";
  both[10] = 5;
  ExpectCheck(Run(both), kInvalidFieldInCdb, "reserved sub-channel selection");
}

// A mixed-mode disc written by corvanth-cue-writer: a Mode 1 data track of raw sectors from
// a genisoimage ISO, then an audio track.
class MixedModeTest : public ScsiTest {
 protected:
  void SetUp() override {
    ScsiTest::SetUp();
    if (RunCommand("command -v genisoimage") != 0) GTEST_SKIP() << "genisoimage is not installed";
    const std::string writer = kBinDir + "/corvanth-cue-writer";
    ASSERT_TRUE(std::filesystem::exists(writer)) << "build the corvanth-cue-writer target";
    dir_.Write("tree/readme.txt", "A small tree for a data track.\n");
    const std::string d = dir_.Path();
    ASSERT_EQ(RunCommand("genisoimage -quiet -R -V MIXED -o '" + d + "/data.iso' '" + d + "/tree'"),
              0);
    dir_.Write("one.wav", Wave(30));
    ASSERT_EQ(
        RunCommand("'" + writer + "' '" + d + "/mixed' '" + d + "/data.iso' '" + d + "/one.wav'"),
        0);
    iso_ = ReadWholeFile(dir_.File("data.iso"));
    bin_ = ReadWholeFile(dir_.File("mixed.bin"));
    dataSectors_ = static_cast<std::uint32_t>(iso_.size() / 2048);
    total_ = static_cast<std::uint32_t>(bin_.size() / 2352);
    MountImage(dir_.File("mixed.cue"));
    Settle();
  }
  Bytes Raw(std::uint32_t lba, std::uint32_t count) const {
    return Bytes(bin_.begin() + lba * 2352, bin_.begin() + (lba + count) * 2352);
  }

  Bytes iso_, bin_;
  std::uint32_t dataSectors_ = 0, total_ = 0;
};

TEST_F(MixedModeTest, DataReadsStopAtTheAudioTrack) {
  Bytes data;
  ExpectGood(Run(Read10(0, static_cast<std::uint16_t>(dataSectors_)), &data,
                 static_cast<std::uint32_t>(iso_.size())),
             "whole data track");
  EXPECT_EQ(data, iso_);
  ScsiReply r = Run(Read10(dataSectors_ - 1, 2), &data);
  ExpectCheck(r, kIllegalModeForTrack, "into the audio track");
  EXPECT_EQ(r.sense[0], 0xF0) << "the information field is valid";
  EXPECT_EQ(bytes::GetBe32(&r.sense[3]), dataSectors_) << "the first audio sector";
  EXPECT_EQ(data, Bytes(iso_.end() - 2048, iso_.end())) << "what came before it";
  ExpectCheck(Run(Read12(total_ - 1, 1)), kIllegalModeForTrack, "last audio sector");
  ExpectCheck(Run(Read10(total_, 1)), kLbaOutOfRange, "past the end");
  Bytes sense;
  Run(kRequestSense, &sense);
  EXPECT_EQ(sense[2], 0x05);
  EXPECT_EQ(sense[12], 0x21) << "REQUEST SENSE returns the last sense";
}

TEST_F(MixedModeTest, ReadCdServesRawSectorsAndAudio) {
  Bytes data;
  ExpectGood(Run(ReadCd(0, 2, 0, 0xF8), &data), "raw data sectors");
  EXPECT_EQ(data, Raw(0, 2));
  ExpectGood(Run(ReadCd(dataSectors_, 3, 1, 0x10), &data), "audio as CD-DA");
  EXPECT_EQ(data, Raw(dataSectors_, 3));
  ExpectGood(Run(ReadCd(dataSectors_ - 1, 2, 0, 0xF8), &data), "across the track change");
  EXPECT_EQ(data, Raw(dataSectors_ - 1, 2));
  ExpectCheck(Run(ReadCd(dataSectors_, 1, 2, 0x10)), kIllegalModeForTrack, "audio as Mode 1");
  ExpectCheck(Run(ReadCd(0, 1, 0, 0x10 | 0x06)), kInvalidFieldInCdb, "C2 pointers");
  Cdb withSubchannel = ReadCd(0, 1, 0, 0x10);
  withSubchannel[10] = 3;
  ExpectCheck(Run(withSubchannel), kInvalidFieldInCdb, "reserved sub-channel selection");
  Cdb audioQ = ReadCd(dataSectors_ + 5, 1, 1, 0x10);
  audioQ[10] = 2;
  const Msf at = LbaToMsf(static_cast<std::int32_t>(dataSectors_ + 5));
  ExpectGood(Run(audioQ, &data), "audio with Q");
  ASSERT_EQ(data.size(), 2352u + 16);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 2352), Raw(dataSectors_ + 5, 1));
  const auto bcd = [](int v) { return static_cast<std::uint8_t>(v / 10 * 16 + v % 10); };
  EXPECT_EQ(
      Bytes(data.begin() + 2352, data.begin() + 2362),
      (Bytes{0x01, 0x02, 0x01, 0, 0, 0x05, 0, bcd(at.minutes), bcd(at.seconds), bcd(at.frames)}))
      << "an audio track's control";
}

TEST_F(MixedModeTest, TocFromTheRawTable) {
  Bytes toc;
  ExpectGood(Run(ReadToc(0, false), &toc), "toc");
  ASSERT_EQ(toc.size(), 4u + 3 * 8);
  EXPECT_EQ(Bytes(toc.begin(), toc.begin() + 4), (Bytes{0, 26, 1, 2}));
  EXPECT_EQ(Bytes(toc.begin() + 4, toc.begin() + 8), (Bytes{0, 0x14, 1, 0}));
  EXPECT_EQ(bytes::GetBe32(&toc[8]), 0u);
  EXPECT_EQ(Bytes(toc.begin() + 12, toc.begin() + 16), (Bytes{0, 0x10, 2, 0})) << "audio";
  EXPECT_EQ(bytes::GetBe32(&toc[16]), dataSectors_);
  EXPECT_EQ(toc[22], 0xAA);
  EXPECT_EQ(bytes::GetBe32(&toc[24]), total_);

  ExpectGood(Run(ReadToc(0, true, 2), &toc), "from track 2, MSF");
  ASSERT_EQ(toc.size(), 4u + 2 * 8);
  const Msf two = LbaToMsf(static_cast<std::int32_t>(dataSectors_));
  EXPECT_EQ(Bytes(toc.begin() + 8, toc.begin() + 12),
            (Bytes{0, two.minutes, two.seconds, two.frames}));

  ExpectGood(Run(ReadToc(2, false), &toc), "full toc");
  ASSERT_GE(toc.size(), 4u);
  ASSERT_EQ((toc.size() - 4) % 11, 0u);
  EXPECT_EQ(bytes::GetBe16(&toc[0]), toc.size() - 2);
  std::map<std::uint8_t, Bytes> points;  // point: control, then PMIN PSEC PFRAME
  for (std::size_t at = 4; at < toc.size(); at += 11)
    points[toc[at + 3]] = {toc[at + 1], toc[at + 8], toc[at + 9], toc[at + 10]};
  const Msf end = LbaToMsf(static_cast<std::int32_t>(total_));
  EXPECT_EQ(points[0xA0], (Bytes{0x14, 1, 0, 0})) << "first track";
  EXPECT_EQ(points[0xA1], (Bytes{0x10, 2, 0, 0})) << "last track";
  EXPECT_EQ(Bytes(points[0xA2].begin() + 1, points[0xA2].end()),
            (Bytes{end.minutes, end.seconds, end.frames}))
      << "lead-out";
  EXPECT_EQ(points[1], (Bytes{0x14, 0, 2, 0}));
  EXPECT_EQ(points[2], (Bytes{0x10, two.minutes, two.seconds, two.frames}));
}

// An audio cue sheet with titles and performers: READ TOC format 5 returns its CD-TEXT packs.
TEST_F(ScsiTest, CdTextOfACueSheet) {
  dir_.Write("one.wav", Wave(30));
  dir_.Write("text.cue",
             "TITLE \"Night Album\"\nPERFORMER \"The Band\"\nFILE \"one.wav\" WAVE\n"
             "  TRACK 01 AUDIO\n    TITLE \"Opening\"\n    INDEX 01 00:00:00\n"
             "  TRACK 02 AUDIO\n    TITLE \"Closing\"\n    INDEX 01 00:00:10\n");
  MountImage(dir_.File("text.cue"));
  Settle();
  Bytes text;
  ExpectGood(Run(ReadToc(5, false), &text), "CD-TEXT");
  ASSERT_GT(text.size(), 4u);
  ASSERT_EQ((text.size() - 4) % 18, 0u);
  EXPECT_EQ(bytes::GetBe16(&text[0]), text.size() - 2);
  // The texts of each pack type, in pack order, by track.
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::string> texts;
  std::uint8_t previousSequence = 0xFF;
  for (std::size_t at = 4; at < text.size(); at += 18) {
    const std::uint8_t* pack = &text[at];
    EXPECT_EQ(sector_check::InvertedCrc16(pack, 16), bytes::GetBe16(pack + 16)) << "pack at " << at;
    EXPECT_EQ(pack[2], static_cast<std::uint8_t>(previousSequence + 1)) << "sequence";
    previousSequence = pack[2];
    if (pack[0] != 0x80 && pack[0] != 0x81) continue;
    // Each pack's text continues the string its track number names; strings end with a zero.
    std::uint8_t track = pack[1];
    for (int i = 4; i < 16; ++i) {
      if (pack[i] == 0) {
        ++track;
        continue;
      }
      texts[{pack[0], track}] += static_cast<char>(pack[i]);
    }
  }
  EXPECT_EQ((texts[{0x80, 0}]), "Night Album");
  EXPECT_EQ((texts[{0x80, 1}]), "Opening");
  EXPECT_EQ((texts[{0x80, 2}]), "Closing");
  EXPECT_EQ((texts[{0x81, 0}]), "The Band");

  Bytes cut;
  ExpectGood(Run(Cdb{0x43, 0, 5, 0, 0, 0, 0, 0, 22, 0}, &cut), "allocation length 22");
  EXPECT_EQ(cut, Bytes(text.begin(), text.begin() + 22));
}

TEST_F(IsoTest, InspectRunsOneCommand) {
  const std::string inspect = kBinDir + "/corvanth-inspect";
  ASSERT_TRUE(std::filesystem::exists(inspect)) << "build the corvanth-inspect target";
  const std::string image = dir_.File("data.iso");
  const std::string out = dir_.File("out.bin"), err = dir_.File("err.txt");
  EXPECT_EQ(RunCommand("('" + inspect + "' scsi '" + image + "' '28 00 00 00 00 10 00 00 02 00' " +
                       "--binary > '" + out + "' 2> '" + err + "')"),
            0);
  EXPECT_EQ(ReadWholeFile(out), Sectors(16, 2));
  const Bytes status = ReadWholeFile(err);
  EXPECT_EQ(std::string(status.begin(), status.end()), "status GOOD, 4096 bytes, residue 0\n");
  std::string text;
  EXPECT_EQ(RunCommand("'" + inspect + "' scsi '" + image + "' A8000FFFFFFF000000010000", &text),
            2);
  EXPECT_NE(text.find("CHECK CONDITION, sense 05/21/00"), std::string::npos) << text;
  EXPECT_EQ(
      RunCommand("'" + inspect + "' scsi '" + image + "' 25000000000000000000 --length 4", &text),
      0);
  char first[64];
  std::snprintf(first, sizeof first, "00000000  %02x %02x %02x %02x\n", (sectors_ - 1) >> 24,
                ((sectors_ - 1) >> 16) & 0xFF, ((sectors_ - 1) >> 8) & 0xFF, (sectors_ - 1) & 0xFF);
  EXPECT_NE(text.find(first), std::string::npos) << text;
  EXPECT_NE(text.find("residue 4"), std::string::npos) << text;
}

}  // namespace
