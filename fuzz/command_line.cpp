// The command line: arguments from the input (NUL-separated) carried out against a stand-in
// adapter of seven drives in this process, with a private mount record and a setup that does
// nothing. Image paths stay inside a folder of small images.
#include "app/command_line.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/dialogs.h"
#include "platform/posix/device_table.h"
#include "platform/text.h"
#include "vdrive/in_process.h"

namespace {

std::wstring NoSetup(DriverAction, int* restartNeeded, std::intptr_t) {
  *restartNeeded = 0;
  return L"";
}

void WriteFile(const std::string& path, const std::string& contents) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
  }
}

bool Setup() {
  char folder[] = "/tmp/corvanth-fuzz-cli-XXXXXX";
  if (!::mkdtemp(folder) || ::chdir(folder) != 0) return false;
  ::setenv("XDG_CONFIG_HOME", folder, 1);
  platform::posix::SetDriverServiceEnabled(false);
  platform::SetMessageSink([](const platform::ShownMessage&) { return platform::IDOK; });
  WriteFile("a.iso", std::string(20 * 2048, '\0'));
  WriteFile("b.cue", "FILE \"a.iso\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n");
  WriteFile("c.bin", std::string(2352 * 3, 'c'));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  static VirtualAdapter adapter(7);
  static InProcessAdapter served(adapter, 3);
  if (!ready) return 0;

  FuzzInput in(data, size);
  std::vector<std::wstring> args;
  while (!in.AtEnd()) {
    const std::string arg = in.Text();
    // Only names of the folder: a path elsewhere could name a device that blocks.
    if (arg.find('/', 1) != std::string::npos || arg.find("..") != std::string::npos) continue;
    if (!arg.empty() && arg[0] == '/' && arg.size() > 5) continue;
    args.push_back(platform::FromUtf8(arg));
  }
  int exitCode = -1;
  HandleCommandLineWith(args, &exitCode, &NoSetup);
  if (exitCode != 0 && exitCode != kFailureExitCode) __builtin_trap();

  std::uint32_t drive = 99;
  if (!args.empty() && ParseDriveSpec(args[0], &drive) && drive >= 7) __builtin_trap();
  return 0;
}
