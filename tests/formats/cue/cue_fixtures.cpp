#include "formats/cue/cue_fixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "dispatch/dispatch.h"
#include "formats/cue/cue_image.h"
#include "mounting/tables.h"
#include "platform/process.h"
#include "platform/text.h"

std::string RawSector(std::uint8_t mode, std::uint8_t submode) {
  std::string s(2352, '\0');
  std::memcpy(s.data(), kSyncPattern, 12);
  s[15] = static_cast<char>(mode);
  s[18] = static_cast<char>(submode);
  return s;
}

std::string WriteSized(const TempDir& dir, const std::string& name, std::uint64_t size,
                       const std::string& head) {
  const std::string path = dir.Write(name, head);
  std::filesystem::resize_file(path, size);
  return path;
}

void WriteAt(const std::string& path, std::uint64_t offset, const std::string& data) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return;
  if (::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)) < 0) {
  }
  ::close(fd);
}

std::string MakeWave(const TempDir& dir, const std::string& name, int channels, int rate, int bits,
                     double seconds) {
  const std::string path = dir.File(name);
  // WAVE keeps 8-bit samples unsigned and wider ones signed.
  const char* encoding = bits == 8 ? "unsigned-integer" : "signed-integer";
  RunCommand("sox -V1 -D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
             " -b " + std::to_string(bits) + " -e " + encoding + " '" + path + "' synth " +
             std::to_string(seconds) + " sine 440 sine 660 vol 0.5");
  return path;
}

Assembled::~Assembled() {
  if (result == ReadResult::kDone) ReleaseDescriptor(&descriptor);
}

void Assemble(const std::string& sheetPath, Assembled* out) {
  out->descriptor = MountDescriptor{};
  out->descriptor.processId = platform::CurrentProcessId();
  out->descriptor.imageKind = kImagePlain;
  out->descriptor.reservedOne = 1;
  out->descriptor.sessionCount = 1;
  wchar_t error[kErrorTextSize] = {};
  std::uint64_t passThrough = 0;
  out->result = AssembleCueImage(&out->descriptor, platform::FromUtf8(sheetPath).c_str(),
                                 &passThrough, error);
  out->errorText = error;
}

int OpenFileCount() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}
