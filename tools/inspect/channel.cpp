// corvanth-inspect mount IMAGE [DRIVE], unmount [DRIVE], drives: the driver channel from the
// command line, through the same adapter discovery, mount and record as the program.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver_channel/adapter.h"
#include "driver_channel/control.h"
#include "driver_channel/mount.h"
#include "driver_channel/mount_record.h"
#include "inspect/commands.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// A drive number 0 to 6, or -1.
int ParseDrive(const std::string& text) {
  if (text.size() != 1 || text[0] < '0' || text[0] >= '0' + static_cast<int>(kMaxDrives)) return -1;
  return text[0] - '0';
}

// The adapter for one command, closed at its end.
class AdapterHandle {
 public:
  AdapterHandle() : handle_(OpenAdapter()) {}
  ~AdapterHandle() { platform::CloseHandle(handle_); }
  AdapterHandle(const AdapterHandle&) = delete;
  AdapterHandle& operator=(const AdapterHandle&) = delete;
  bool Found() const { return platform::IsValidHandle(handle_); }
  platform::Handle Get() const { return handle_; }

 private:
  platform::Handle handle_;
};

int NoAdapter() {
  std::fprintf(stderr, "no virtual-drive adapter answers\n");
  return 1;
}

int MountCommand(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) {
    std::fprintf(stderr, "usage: corvanth-inspect mount IMAGE [DRIVE]\n");
    return 2;
  }
  AdapterHandle adapter;
  if (!adapter.Found()) return NoAdapter();
  std::uint32_t drive = 0;
  if (args.size() == 2) {
    const int parsed = ParseDrive(args[1]);
    if (parsed < 0) {
      std::fprintf(stderr, "drive must be 0 to 6: %s\n", args[1].c_str());
      return 2;
    }
    drive = static_cast<std::uint32_t>(parsed);
  } else if (!QueryDefaultDrive(adapter.Get(), &drive)) {
    std::fprintf(stderr, "no free drive\n");
    return 1;
  }
  if (!MountImage(adapter.Get(), platform::FromUtf8(args[0]).c_str(), drive)) {
    std::fprintf(stderr, "mount on drive %u failed\n", drive);
    return 1;
  }
  std::printf("drive %u: %s\n", drive, args[0].c_str());
  return 0;
}

int UnmountCommand(const std::vector<std::string>& args) {
  if (args.size() > 1) {
    std::fprintf(stderr, "usage: corvanth-inspect unmount [DRIVE]\n");
    return 2;
  }
  if (args.empty()) {
    UnmountAllDrives(platform::kInvalidHandle);
    return 0;
  }
  const int drive = ParseDrive(args[0]);
  if (drive < 0) {
    std::fprintf(stderr, "drive must be 0 to 6: %s\n", args[0].c_str());
    return 2;
  }
  AdapterHandle adapter;
  if (!adapter.Found()) return NoAdapter();
  if (!UnmountDrive(adapter.Get(), static_cast<std::uint32_t>(drive))) {
    std::fprintf(stderr, "unmount of drive %d failed\n", drive);
    return 1;
  }
  return 0;
}

// One line per drive: number, state and, for an occupied drive, the recorded image path.
int DrivesCommand(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: corvanth-inspect drives\n");
    return 2;
  }
  AdapterHandle adapter;
  if (!adapter.Found()) return NoAdapter();
  const std::uint32_t count = QueryDriveCount(adapter.Get());
  for (std::uint32_t drive = 0; drive < count && drive < kMaxDrives; ++drive) {
    if (QueryDriveState(adapter.Get(), drive) == 0) {
      std::printf("%u\tempty\n", drive);
      continue;
    }
    std::wstring path;
    const bool recorded = ReadMountRecord(drive, &path);
    std::printf("%u\tmounted\t%s\n", drive, recorded ? platform::ToUtf8(path).c_str() : "");
  }
  return 0;
}

const CommandRegistration mountCommand("mount", "IMAGE [DRIVE]", MountCommand);
const CommandRegistration unmountCommand("unmount", "[DRIVE]  (every drive without one)",
                                         UnmountCommand);
const CommandRegistration drivesCommand("drives", "", DrivesCommand);

}  // namespace
