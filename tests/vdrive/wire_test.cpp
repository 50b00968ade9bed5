// A mount over the service's socket, with the stand-in driver in this process on the far end:
// what arrives must be exactly what the mounting side described, tables and files included.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver_channel/control.h"
#include "mounting/descriptor.h"
#include "mounting/tables.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/posix/service_client.h"
#include "support/temp_dir.h"
#include "vdrive/service.h"
#include "vdrive/virtual_adapter.h"

namespace {

// Three raw Mode 1 sectors: sync, header, 2048 bytes of (sector + 1), zeroed error codes.
std::string RawSectors() {
  std::string out;
  for (int n = 0; n < 3; ++n) {
    std::string sector(2352, '\0');
    std::memcpy(sector.data(), kSyncPattern, 12);
    sector[15] = 1;
    std::memset(sector.data() + 16, n + 1, 2048);
    out += sector;
  }
  return out;
}

class WireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    server_ = std::thread([this, fd = pair[1]] {
      ServeClient(driver_, fd);
      ::close(fd);
    });
    client_ = platform::posix::ServiceConnection::Adopt(pair[0]);
  }
  void TearDown() override {
    client_.reset();  // the service sees the end of the connection
    server_.join();
  }

  // A request with what its descriptor refers to, as the mount operation sends it.
  bool Send(std::uint8_t* request, std::uint32_t size) {
    platform::RequestReferences references;
    if (size == kMountRequestSize)
      references = DescriptorReferences(DecodeDescriptor(request + kMountDescriptorOffset));
    return client_->Control(kControlIoCode, request, size, references);
  }

  VirtualAdapter driver_{2};
  std::thread server_;
  std::unique_ptr<platform::posix::ServiceConnection> client_;
  TempDir dir_;
};

TEST_F(WireTest, AMountArrivesWithItsTablesAndFiles) {
  const std::string image = dir_.Write("disc.img", RawSectors());
  const std::string sub = dir_.Write("disc.sub", std::string(3 * 96, '\x5a'));

  MountDescriptor d;
  d.imageFile = platform::OpenFileForRead(platform::FromUtf8(image));
  d.formatTable = platform::OpenFileForRead(platform::FromUtf8(sub));
  ASSERT_TRUE(platform::IsValidHandle(d.imageFile));
  ASSERT_TRUE(platform::IsValidHandle(d.formatTable));
  d.sectorSize = 2352;
  d.mediaKind = kMediaCd;
  d.imageKind = kImageCloneCd;
  d.sessionCount = 1;
  d.sectorCount = 3;
  d.extentTable = AllocExtentTable(1);
  const Extent extent{kMode1, kStoredSync | kStoredHeader, 0, 3, 2352, 0};
  SetExtent(d.extentTable, 0, extent);
  const std::vector<TocEntry> toc = {{1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0, 0},
                                     {1, 0x14, 0, 1, 0, 0, 0, 0, 0, 2, 0}};
  d.rawToc = WriteRawToc(1, toc);
  d.cdText = AllocCdTextBlock(2);
  for (int i = 0; i < 36; ++i) d.cdText[4 + i] = static_cast<std::uint8_t>(0x80 + i);

  std::uint8_t request[kMountRequestSize] = {};
  EncodeDescriptor(d, request + 16);
  // Framed as Mount frames it; the connection stands in for the device handle.
  EncodeControlHeader({kControlMagic, 5, 112, 1}, request);
  ASSERT_TRUE(Send(request, sizeof request));
  const std::vector<std::uint8_t> sentToc(d.rawToc, d.rawToc + RawTocSize(d.rawToc));
  const std::vector<std::uint8_t> sentText(d.cdText, d.cdText + CdTextSize(d.cdText));
  ReleaseDescriptor(&d);  // the driver must hold copies of its own now

  const auto medium = driver_.MediumIn(1);
  ASSERT_TRUE(medium);
  EXPECT_EQ(medium->Extents(), std::vector<Extent>{extent});
  EXPECT_EQ(medium->RawToc(), sentToc);
  EXPECT_EQ(medium->CdText(), sentText);
  std::uint8_t data[2048];
  ASSERT_TRUE(medium->ReadUserData(2, data));
  EXPECT_EQ(data[0], 3);
  EXPECT_EQ(data[2047], 3);
  std::uint8_t subBytes[96];
  std::uint32_t got = 0;
  ASSERT_TRUE(platform::ReadFileAt(medium->SubChannelFile(), 96, subBytes, 96, &got));
  EXPECT_EQ(got, 96u);
  EXPECT_EQ(subBytes[95], 0x5a);
}

TEST_F(WireTest, ATableThatCannotTravelMakesTheDriverRefuse) {
  const std::string image = dir_.Write("disc.iso", std::string(2048, 'a'));
  MountDescriptor d;
  d.imageFile = platform::OpenFileForRead(platform::FromUtf8(image));
  d.sectorSize = 2048;
  d.mediaKind = kMediaDvd;
  d.imageKind = kImagePlain;
  d.sessionCount = 1;
  d.sectorCount = 1;
  // A seek table whose count makes it larger than any request may carry: the mounting side
  // neither reads nor sends it, and the driver finds it missing.
  d.imageKind = kImageFlac;
  std::vector<std::uint8_t> seek(8, 0);
  d.SetFormatTableBlock(seek.data());
  d.SetParamU32(kFormatParamsOffset, 10'000'000);
  std::uint8_t request[kMountRequestSize] = {};
  EncodeDescriptor(d, request + 16);
  EncodeControlHeader({kControlMagic, 5, 112, 0}, request);
  EXPECT_FALSE(Send(request, sizeof request));
  EXPECT_FALSE(driver_.MediumIn(0));
  d.imageKind = kImagePlain;
  d.formatTable = 0;
  d.SetParamU32(kFormatParamsOffset, 0);
  EncodeDescriptor(d, request + 16);
  EncodeControlHeader({kControlMagic, 5, 112, 0}, request);
  EXPECT_TRUE(Send(request, sizeof request)) << "the same mount without it goes through";
  platform::CloseHandle(d.imageFile);
  ASSERT_TRUE(driver_.MediumIn(0));

  // A request for a drive that does not exist fails and leaves the buffer as it was.
  std::uint8_t state[kLongRequestSize] = {};
  EncodeControlHeader({kControlMagic, 3, 8, 5}, state);
  state[18] = 0x77;
  EXPECT_FALSE(Send(state, sizeof state));
  EXPECT_EQ(state[18], 0x77);
}

}  // namespace
