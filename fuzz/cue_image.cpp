// Cue image assembly: the sheet and one data file from the input, in a folder in memory. The
// data file is reachable under every name the assembly tries from the sheet's own name
// (d.bin, d.wav, d.flac, ...), so any sheet naming a missing file still finds it. What is
// described is mounted and its first sectors are read, as the driver would.
// Input: the sheet, a NUL, then the data file.
#include "formats/cue/cue_image.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio_fuzz_file.h"
#include "fuzz_input.h"
#include "mounting/descriptor.h"
#include "mounting/reader.h"
#include "platform/dialogs.h"
#include "platform/text.h"
#include "vdrive/caller.h"
#include "vdrive/medium.h"

namespace {

const char* const kDataNames[] = {"d.bin", "d.img", "d.wav", "d.flac", "d.ape",
                                  "d.m4a", "d.wv",  "d.tta", "D.BIN"};

std::string Setup() {
  PointCachesNowhere();
  platform::SetMessageSink([](const platform::ShownMessage&) { return platform::IDOK; });
  std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  folder += "/corvanth-fuzz-cue-XXXXXX";
  if (!::mkdtemp(folder.data())) return {};
  const int fd = ::open((folder + "/d.bin").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  if (fd < 0) return {};
  ::close(fd);
  // Hard links: rewriting d.bin in place rewrites every name.
  for (const char* name : kDataNames)
    if (std::string(name) != "d.bin")
      (void)::link((folder + "/d.bin").c_str(), (folder + "/" + name).c_str());
  return folder;
}

bool Rewrite(const std::string& path, const std::string& contents) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  if (fd < 0) return false;
  const bool ok =
      ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
  ::close(fd);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = Setup();
  if (folder.empty()) return 0;
  FuzzInput in(data, size);
  const std::string sheet = in.Text();
  const std::vector<std::uint8_t> file = in.Rest();
  if (!Rewrite(folder + "/d.cue", sheet) ||
      !Rewrite(folder + "/d.bin", std::string(file.begin(), file.end())))
    return 0;

  MountDescriptor d;
  wchar_t reason[kErrorTextSize] = {};
  const std::wstring path = platform::FromUtf8(folder + "/d.cue");
  if (AssembleCueImage(&d, path.c_str(), nullptr, reason) == ReadResult::kDone) {
    std::uint8_t raw[kMountDescriptorSize];
    EncodeDescriptor(d, raw);
    SameProcessCaller caller;
    if (auto medium = Medium::CopyFrom(raw, caller, nullptr)) {
      std::uint8_t sector[2352];
      for (std::uint32_t lba = 0; lba < medium->SectorCount() && lba < 40; ++lba) {
        medium->ReadWholeSector(lba, sector);
        medium->ReadUserData(lba, sector);
      }
    }
  }
  ReleaseDescriptor(&d);
  return 0;
}
