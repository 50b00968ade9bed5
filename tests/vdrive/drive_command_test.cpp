// Commands sent to a drive of the adapter: each drive keeps its own command state, and an eject
// takes the medium out as an Unmount request does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_channel/control.h"
#include "driver_channel/mount.h"
#include "platform/device.h"
#include "platform/files.h"
#include "support/hand_described.h"
#include "support/process_env.h"
#include "support/temp_dir.h"
#include "vdrive/in_process.h"
#include "vdrive/virtual_adapter.h"

namespace {

const std::vector<std::uint8_t> kTestUnitReady = {0x00, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kEject = {0x1B, 0, 0, 0, 0x02, 0};
const std::vector<std::uint8_t> kPrevent = {0x1E, 0, 0, 0, 0x01, 0};
const std::vector<std::uint8_t> kAllow = {0x1E, 0, 0, 0, 0x00, 0};

class DriveCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = platform::OpenDevice(served_.DevicePath(), platform::kShareRead);
    ASSERT_TRUE(platform::IsValidHandle(handle_));
    adapter_.onMediaChanged = [this](std::uint32_t drive) { changes_.push_back(drive); };
  }
  void TearDown() override { platform::CloseHandle(handle_); }

  SenseCode Run(std::uint32_t drive, const std::vector<std::uint8_t>& cdb) {
    ScsiReply reply;
    std::uint8_t data[64] = {};
    EXPECT_TRUE(adapter_.RunCommand(drive, cdb.data(), cdb.size(), data, sizeof data, &reply));
    return reply.status == kStatusGood ? kNoSense : reply.Sense();
  }

  bool MountOn(std::uint32_t drive) {
    const std::string image = dir_.Write("disc.iso", std::string(8 * 2048, 'd'));
    return MountImageWith(handle_, platform::FromUtf8(image).c_str(), drive,
                          DescribeWholeFileAs<kMediaCd>);
  }

  TempDir dir_;
  EnvVar config_{"XDG_CONFIG_HOME", dir_.File("config")};
  VirtualAdapter adapter_{2};
  InProcessAdapter served_{adapter_, 4};
  platform::Handle handle_ = 0;
  std::vector<std::uint32_t> changes_;
};

TEST_F(DriveCommandTest, AnEjectTakesTheMediumOutAsAnUnmountDoes) {
  ASSERT_TRUE(MountOn(1));
  EXPECT_EQ(changes_, std::vector<std::uint32_t>{1});
  const std::shared_ptr<const Medium> held = adapter_.MediumIn(1);
  ASSERT_TRUE(held);

  // The drive reports its new medium once, then is ready; drive 0 has none.
  EXPECT_EQ(Run(1, kTestUnitReady), kMediumChanged);
  EXPECT_EQ(Run(1, kTestUnitReady), kNoSense);
  EXPECT_EQ(Run(0, kTestUnitReady), kNoMedium);

  // While the host prevents removal, the medium stays.
  EXPECT_EQ(Run(1, kPrevent), kNoSense);
  EXPECT_EQ(Run(1, kEject), kRemovalPrevented);
  EXPECT_EQ(QueryDriveState(handle_, 1), 1);
  EXPECT_EQ(changes_.size(), 1u);

  EXPECT_EQ(Run(1, kAllow), kNoSense);
  EXPECT_EQ(Run(1, kEject), kNoSense);
  EXPECT_EQ(QueryDriveState(handle_, 1), 0);
  EXPECT_EQ(changes_, (std::vector<std::uint32_t>{1, 1}));
  EXPECT_EQ(Run(1, kTestUnitReady), kNoMedium);
  // An empty drive ejects nothing.
  EXPECT_EQ(Run(1, kEject), kNoSense);
  EXPECT_EQ(changes_.size(), 2u);
  // Whoever still holds the medium keeps reading it.
  std::uint8_t sector[2048];
  EXPECT_TRUE(held->ReadUserData(7, sector));

  // The next medium is new to the drive again.
  ASSERT_TRUE(MountOn(1));
  EXPECT_EQ(Run(1, kTestUnitReady), kMediumChanged);
}

TEST_F(DriveCommandTest, OnlyExistingDrivesTakeCommands) {
  ScsiReply reply;
  reply.residue = 12345;
  for (std::uint32_t drive : {2u, 7u, 100u}) {
    SCOPED_TRACE(drive);
    EXPECT_FALSE(adapter_.RunCommand(drive, kTestUnitReady.data(), kTestUnitReady.size(), nullptr,
                                     0, &reply));
    EXPECT_EQ(reply.residue, 12345u) << "the reply is left alone";
  }
  ASSERT_TRUE(SetDriveCount(handle_, 3, 1));
  EXPECT_EQ(Run(2, kTestUnitReady), kNoMedium);
}

}  // namespace
