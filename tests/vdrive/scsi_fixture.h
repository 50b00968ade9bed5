#pragma once
// The drive of the command tests: a stand-in adapter in this process with one drive, images
// mounted in it as a mount does, and command blocks run against it with a guard band past
// the buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dispatch/dispatch.h"
#include "driver_channel/control.h"
#include "mounting/descriptor.h"
#include "mounting/tables.h"
#include "platform/bytes.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "vdrive/in_process.h"
#include "vdrive/scsi.h"
#include "vdrive/virtual_adapter.h"

namespace scsi_test {

using Bytes = std::vector<std::uint8_t>;
using Cdb = std::vector<std::uint8_t>;

inline const std::string kBinDir = CORVANTH_BIN_DIR;

inline Cdb Read10(std::uint32_t lba, std::uint16_t count) {
  Cdb c(10, 0);
  c[0] = 0x28;
  bytes::PutBe32(&c[2], lba);
  bytes::PutBe16(&c[7], count);
  return c;
}
inline Cdb Read12(std::uint32_t lba, std::uint32_t count) {
  Cdb c(12, 0);
  c[0] = 0xA8;
  bytes::PutBe32(&c[2], lba);
  bytes::PutBe32(&c[6], count);
  return c;
}
inline Cdb ReadToc(std::uint8_t format, bool msf, std::uint8_t track = 0) {
  return {0x43, static_cast<std::uint8_t>(msf ? 2 : 0), format, 0, 0, 0, track, 0x03, 0x24, 0};
}
// READ CD of count sectors: expected type, main-channel selection.
inline Cdb ReadCd(std::uint32_t lba, std::uint8_t count, std::uint8_t type,
                  std::uint8_t selection) {
  Cdb c(12, 0);
  c[0] = 0xBE;
  c[1] = static_cast<std::uint8_t>(type << 2);
  bytes::PutBe32(&c[2], lba);
  c[8] = count;
  c[9] = selection;
  return c;
}
// A RIFF WAVE file of sectors sectors of 16-bit stereo PCM at 44100 Hz, made by hand.
inline std::string Wave(std::size_t sectors) {
  std::string samples(sectors * 2352, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>(i * 31);
  std::string wave = "RIFF....WAVEfmt ";
  wave += std::string("\x10\0\0\0\x01\0\x02\0\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0", 20);
  wave += "data";
  std::uint8_t size[4];
  bytes::PutLe32(size, static_cast<std::uint32_t>(samples.size()));
  wave.append(reinterpret_cast<char*>(size), 4);
  wave += samples;
  bytes::PutLe32(size, static_cast<std::uint32_t>(wave.size() - 8));
  wave.replace(4, 4, reinterpret_cast<char*>(size), 4);
  return wave;
}

inline const Cdb kTestUnitReady(6, 0);
inline const Cdb kRequestSense = {0x03, 0, 0, 0, 18, 0};
inline const Cdb kInquiry = {0x12, 0, 0, 0, 96, 0};
inline const Cdb kReadCapacity = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline const Cdb kGetConfiguration = {0x46, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0};
inline const Cdb kModeSense2A = {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0x01, 0x00, 0};

class ScsiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = platform::OpenDevice(served_.DevicePath(), platform::kShareRead);
    ASSERT_TRUE(platform::IsValidHandle(device_));
  }
  void TearDown() override { platform::CloseHandle(device_); }

  // Mounts a description in drive 0 and releases it, as the mount operation does.
  bool MountDescription(MountDescriptor* d) {
    std::uint8_t request[kMountRequestSize] = {};
    EncodeDescriptor(*d, request + 16);
    const bool mounted = Mount(device_, request, 0);
    ReleaseDescriptor(d);
    return mounted;
  }
  // Describes the image file as a mount does and mounts it; the drive has not seen it yet.
  void MountImage(const std::string& path) {
    std::vector<wchar_t> wide;
    for (wchar_t c : platform::FromUtf8(path)) wide.push_back(c);
    wide.push_back(L'\0');
    MountDescriptor d;
    ASSERT_EQ(DescribeImage(&d, wide.data()), ReadResult::kDone) << path;
    kind_ = d.mediaKind;
    ASSERT_TRUE(MountDescription(&d)) << path;
  }

  // Mounts a hand-built description of a file of the test's folder as a plain image of sectors
  // of one size on a medium of the given kind, with a raw table of contents when given one (the
  // mount takes it).
  void MountSectors(const std::string& name, std::uint16_t sectorSize, std::uint8_t kind,
                    std::uint32_t sectors, std::uint8_t* rawToc = nullptr) {
    MountDescriptor d;
    d.processId = platform::CurrentProcessId();
    d.imageFile = platform::OpenFileForRead(dir_.WideFile(name));
    d.sectorSize = sectorSize;
    d.reservedOne = 1;
    d.mediaKind = kind;
    d.imageKind = kImagePlain;
    d.sessionCount = rawToc ? rawToc[3] : 1;
    d.sectorCount = sectors;
    d.rawToc = rawToc;
    ASSERT_TRUE(MountDescription(&d));
  }
  // Blocks of user data.
  void MountBlocks(std::uint8_t kind, std::uint32_t sectors = 32, std::uint8_t* rawToc = nullptr) {
    dir_.Write("blocks.img", std::string(std::size_t{sectors} * 2048, 'b'));
    MountSectors("blocks.img", 2048, kind, sectors, rawToc);
  }

  // Runs a command with a buffer of size bytes; data gets what came back.
  ScsiReply Run(const Cdb& cdb, Bytes* data = nullptr, std::uint32_t size = 0x20000) {
    Bytes buffer(size + 64, 0xEE);  // a guard band past the buffer
    const ScsiReply reply =
        drive_.Execute(adapter_.MediumIn(0), cdb.data(), cdb.size(), buffer.data(), size);
    for (std::uint32_t i = size; i < buffer.size(); ++i)
      EXPECT_EQ(buffer[i], 0xEE) << "written past the buffer at " << i;
    EXPECT_LE(reply.dataLength, size);
    if (data) data->assign(buffer.begin(), buffer.begin() + reply.dataLength);
    return reply;
  }
  // Clears the report of a new medium.
  void Settle() { EXPECT_EQ(Run(kTestUnitReady).Sense(), kMediumChanged); }

  VirtualAdapter adapter_{1};
  InProcessAdapter served_{adapter_, 4};
  platform::Handle device_ = 0;
  ScsiDrive drive_;
  TempDir dir_;
  std::uint8_t kind_ = 0;
};

inline void ExpectGood(const ScsiReply& r, const char* what) {
  EXPECT_EQ(r.status, kStatusGood) << what;
  EXPECT_EQ(r.Sense(), kNoSense) << what;
}
inline void ExpectCheck(const ScsiReply& r, SenseCode code, const char* what) {
  EXPECT_EQ(r.status, kStatusCheckCondition) << what;
  EXPECT_EQ(r.Sense(), code) << what;
  EXPECT_EQ(r.sense[0] & 0x7F, 0x70) << what << ": fixed format";
  EXPECT_EQ(r.sense[7], 10) << what;
}

// Two sessions of one data track each: track 1 at 00:02:00 with its lead-out at 00:30:00,
// track 2 at 00:45:00 with the lead-out at 01:00:00.
// discType: the disc type in the A0 points (0x20 for CD-ROM XA).
inline std::uint8_t* TwoSessionToc(std::uint8_t discType = 0) {
  return WriteRawToc(2, {{1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, discType, 0},
                         {1, 0x14, 0, 0xA1, 0, 0, 0, 0, 1, 0, 0},
                         {1, 0x14, 0, 0xA2, 0, 0, 0, 0, 0, 30, 0},
                         {1, 0x14, 0, 0x01, 0, 0, 0, 0, 0, 2, 0},
                         {2, 0x14, 0, 0xA0, 0, 0, 0, 0, 2, discType, 0},
                         {2, 0x14, 0, 0xA1, 0, 0, 0, 0, 2, 0, 0},
                         {2, 0x14, 0, 0xA2, 0, 0, 0, 0, 1, 0, 0},
                         {2, 0x14, 0, 0x02, 0, 0, 0, 0, 0, 45, 0}});
}

}  // namespace scsi_test
