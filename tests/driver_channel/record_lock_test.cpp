// The mount record changed by several programs at once, as when two `corvanth -m` run side by
// side: every program's last change is kept, none overwritten by another's older copy.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver_channel/control.h"
#include "driver_channel/mount_record.h"
#include "support/process_env.h"
#include "support/temp_dir.h"

namespace {

TEST(MountRecordLock, ProcessesRecordingDifferentDrivesAtOnceLoseNoChange) {
  TempDir dir;
  const EnvVar config("XDG_CONFIG_HOME", dir.File("config"));
  constexpr int kChanges = 60;
  const auto pathOf = [](std::uint32_t drive, int change) {
    return L"/images/drive" + std::to_wstring(drive) + L"-" + std::to_wstring(change) + L".iso";
  };
  // Every writer waits at the start line until all of them are there.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> writers;
  for (std::uint32_t drive = 0; drive < kMaxDrives; ++drive) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(start[1]);
      char go = 0;
      if (::read(start[0], &go, 1) != 0) ::_exit(2);
      for (int change = 0; change < kChanges; ++change) {
        RecordMount(drive, pathOf(drive, change));
        // A drive that goes and comes back, as an unmount and a mount would.
        if (change % 10 == 5) RemoveMountRecord(drive);
      }
      ::_exit(0);
    }
    writers.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);  // the end of the pipe is the start signal
  for (pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (std::uint32_t drive = 0; drive < kMaxDrives; ++drive) {
    std::wstring path;
    EXPECT_TRUE(ReadMountRecord(drive, &path)) << "drive " << drive << " lost its record";
    EXPECT_EQ(path, pathOf(drive, kChanges - 1));
  }
}

}  // namespace
