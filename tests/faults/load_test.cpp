// The drive view under load: readers side by side on every file of a drive, and many mounts
// and unmounts in a row, which must leave the service with the descriptors and the memory it
// began with.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver_channel/adapter.h"
#include "driver_channel/mount.h"
#include "faults/service_fixture.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// How long the readers run: a few seconds here; the load benchmark asks for longer.
int LoadSeconds() {
  const char* named = std::getenv("CORVANTH_LOAD_SECONDS");
  const int seconds = named ? std::atoi(named) : 0;
  return seconds > 0 ? seconds : 5;
}

struct ServiceUse {
  std::size_t openFiles = 0;
  std::uint64_t residentKiB = 0;
};

ServiceUse UseOf(pid_t pid) {
  ServiceUse use;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  for (std::filesystem::directory_iterator it(proc + "/fd", error), end; !error && it != end;
       it.increment(error))
    ++use.openFiles;
  std::ifstream status(proc + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) use.residentKiB = std::stoull(line.substr(6));
  return use;
}

class Load : public ServiceFixture {
 protected:
  // The sanitizer holds freed memory back for a while; the service here gives it back at once,
  // so that what it keeps is what it still uses.
  EnvVar sanitizer_{"ASAN_OPTIONS", [] {
                      const char* old = std::getenv("ASAN_OPTIONS");
                      return std::string(old ? old : "") + ":quarantine_size_mb=0";
                    }()};
};

TEST_F(Load, EightReadersOfEveryFileOfADriveReadEveryByteRight) {
  const MixedDisc disc = WriteMixedDisc(dir_, "mixed");
  std::string out;
  ASSERT_EQ(Run("corvanth", "-m " + Quote(disc.cue), &out), 0) << out;
  SKIP_WITHOUT_VIEW();
  ASSERT_EQ(disc.expected.size(), 8u);

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(LoadSeconds());
  std::atomic<std::uint64_t> bytesRead{0}, reads{0}, failures{0};
  std::vector<std::thread> readers;
  unsigned seed = 1;
  for (const auto& [name, expected] : disc.expected) {
    readers.emplace_back([&, path = Drive(0) + "/" + name, seed = seed++] {
      std::mt19937 random(seed);
      const int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0) {
        ++failures;
        return;
      }
      std::string piece;
      while (std::chrono::steady_clock::now() < until) {
        // Small reads and large ones, anywhere, some across the end of the file.
        const std::size_t size = random() % 4 == 0 ? random() % 300000 + 1 : random() % 9000 + 1;
        const std::size_t offset = random() % expected.size();
        piece.resize(size);
        const ssize_t n = ::pread(fd, piece.data(), size, static_cast<off_t>(offset));
        const std::size_t want = std::min(size, expected.size() - offset);
        if (n != static_cast<ssize_t>(want) || piece.compare(0, want, expected, offset, want) != 0)
          ++failures;
        bytesRead += n > 0 ? static_cast<std::uint64_t>(n) : 0;
        ++reads;
      }
      ::close(fd);
    });
  }
  for (auto& reader : readers) reader.join();
  std::cout << "8 readers for " << LoadSeconds() << " s: " << reads << " reads, " << bytesRead
            << " bytes, " << failures << " failures\n";
  EXPECT_EQ(failures, 0u);
  EXPECT_GT(reads, 8u);
  EXPECT_EQ(::kill(ServicePid(), 0), 0) << "the service lives";
}

TEST_F(Load, FiveHundredMountsAndUnmountsLeaveTheServiceAsTheyFoundIt) {
  const MixedDisc disc = WriteMixedDisc(dir_, "mixed");
  const std::wstring cue = platform::FromUtf8(disc.cue);
  const platform::Handle adapter = OpenAdapter();
  ASSERT_TRUE(platform::IsValidHandle(adapter));
  SKIP_WITHOUT_VIEW();
  const pid_t service = ServicePid();
  const std::string& wave = disc.expected.at("tracks/05.wav");
  ServiceUse before;
  constexpr int kCycles = 500, kWarmUp = 20;
  int failed = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    if (cycle == kWarmUp) before = UseOf(service);
    if (!MountImage(adapter, cue.c_str(), 0)) {
      ++failed;
      continue;
    }
    const int fd = ::open((Drive(0) + "/tracks/05.wav").c_str(), O_RDONLY);
    std::string piece(4096, '\0');
    const std::size_t offset = 44 + static_cast<std::size_t>(cycle) * 997;
    if (fd < 0 || ::pread(fd, piece.data(), piece.size(), static_cast<off_t>(offset)) != 4096 ||
        piece.compare(0, 4096, wave, offset, 4096) != 0)
      ++failed;
    if (fd >= 0) ::close(fd);
    if (!UnmountDrive(adapter, 0)) ++failed;
  }
  const ServiceUse after = UseOf(service);  // with the same connection open as before
  platform::CloseHandle(adapter);
  std::cout << "service after " << kWarmUp << " cycles: " << before.openFiles << " open files, "
            << before.residentKiB << " KiB resident; after " << kCycles << ": " << after.openFiles
            << " open files, " << after.residentKiB << " KiB\n";
  EXPECT_EQ(failed, 0);
  ASSERT_GT(before.openFiles, 0u);
  EXPECT_EQ(after.openFiles, before.openFiles);
  EXPECT_LT(after.residentKiB, before.residentKiB + 8192) << "grows by more than 8 MiB";
}

}  // namespace
