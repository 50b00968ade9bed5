#include "faults/service_fixture.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "driver_channel/adapter.h"
#include "platform/bytes.h"
#include "platform/posix/mount_points.h"
#include "platform/posix/service_wire.h"

void ServiceFixture::SetUp() {
  ASSERT_EQ(::access(Program("corvanth-vdrive").c_str(), X_OK), 0)
      << "corvanth-vdrive is not built";
  ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
  // Services started here are orphaned by their starter: this process takes them in.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ForgetAdapterPort();
}

void ServiceFixture::TearDown() {
  StopService(SIGTERM);
  if (ViewMounted()) RunCommand("fusermount3 -u -z " + Quote(View()) + " 2>/dev/null");
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  ForgetAdapterPort();
}

std::string ServiceFixture::Program(const std::string& name) {
  return std::string(CORVANTH_BIN_DIR) + "/" + name;
}

std::string ServiceFixture::View() const { return platform::posix::DriveViewPath(Folder()); }

bool ServiceFixture::ViewMounted() const { return platform::posix::IsMountPoint(View()); }

pid_t ServiceFixture::ServicePid() const {
  std::ifstream in(platform::posix::ServicePidPath(Folder()));
  pid_t pid = 0;
  return in >> pid ? pid : 0;
}

void ServiceFixture::StopService(int signal) {
  const pid_t pid = ServicePid();
  if (pid <= 0) return;
  ::kill(pid, signal);
  for (int i = 0; i < 1000 && !ProcessGone(pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!ProcessGone(pid)) {
    ::kill(pid, SIGKILL);
    ADD_FAILURE() << "the service did not end on signal " << signal;
  }
  if (signal != SIGKILL) ::unlink(platform::posix::ServicePidPath(Folder()).c_str());
}

int ServiceFixture::Run(const std::string& program, const std::string& arguments,
                        std::string* output) const {
  // A program that waits forever is killed: the test then fails on its exit status, not by
  // hanging itself.
  return RunCommand("timeout -s KILL 120 " + Quote(Program(program)) + " " + arguments, output);
}

std::uint64_t MixedDisc::TrackStart(int track) {
  return (kDataSectors + static_cast<std::uint64_t>(track - 2) * kTrackSectors) * 2352;
}

namespace {

std::string Msf(std::uint32_t sector) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", sector / 4500, sector / 75 % 60, sector % 75);
  return text;
}

std::string WaveHeader(std::uint32_t dataBytes) {
  std::string h(44, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(h.data());
  h.replace(0, 4, "RIFF");
  bytes::PutLe32(p + 4, 36 + dataBytes);
  h.replace(8, 8, "WAVEfmt ");
  bytes::PutLe32(p + 16, 16);
  bytes::PutLe16(p + 20, 1);
  bytes::PutLe16(p + 22, 2);
  bytes::PutLe32(p + 24, 44100);
  bytes::PutLe32(p + 28, 176400);
  bytes::PutLe16(p + 32, 4);
  bytes::PutLe16(p + 34, 16);
  h.replace(36, 4, "data");
  bytes::PutLe32(p + 40, dataBytes);
  return h;
}

}  // namespace

MixedDisc WriteMixedDisc(const TempDir& dir, const std::string& name) {
  MixedDisc disc;
  const std::uint32_t sectors =
      MixedDisc::kDataSectors + MixedDisc::kAudioTracks * MixedDisc::kTrackSectors;
  std::string image(static_cast<std::size_t>(sectors) * 2352, '\0');
  std::string userData;
  for (std::uint32_t lba = 0; lba < sectors; ++lba) {
    char* sector = image.data() + static_cast<std::size_t>(lba) * 2352;
    if (lba < MixedDisc::kDataSectors) {
      sector[0] = 0;
      std::fill(sector + 1, sector + 11, '\xff');
      sector[15] = 1;  // mode 1: the user data at 16
      for (int i = 0; i < 2048; ++i) sector[16 + i] = static_cast<char>(lba * 7 + i * 3 + 1);
      userData.append(sector + 16, 2048);
    } else {
      for (int i = 0; i < 2352; ++i) sector[i] = static_cast<char>(lba * 13 + i * 5 + (i >> 8));
    }
  }
  disc.bin = dir.Write(name + ".bin", image);
  std::string sheet =
      "FILE \"" + name + ".bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
  disc.expected["disc.iso"] = userData;
  for (int track = 2; track < 2 + MixedDisc::kAudioTracks; ++track) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", track);
    const std::uint64_t start = MixedDisc::TrackStart(track);
    sheet += std::string("  TRACK ") + number + " AUDIO\n    INDEX 01 " +
             Msf(static_cast<std::uint32_t>(start / 2352)) + "\n";
    const std::uint32_t bytes = MixedDisc::kTrackSectors * 2352;
    disc.expected[std::string("tracks/") + number + ".wav"] =
        WaveHeader(bytes) + image.substr(start, bytes);
  }
  disc.cue = dir.Write(name + ".cue", sheet);
  return disc;
}
