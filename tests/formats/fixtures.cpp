#include "formats/fixtures.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "driver_channel/control.h"
#include "platform/bytes.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

namespace fixtures {

std::string MakeIso(const TempDir& dir, const std::string& name, std::size_t randomBytes,
                    unsigned seed) {
  std::mt19937 random(seed);
  std::string content(randomBytes, '\0');
  for (auto& c : content) c = static_cast<char>(random());
  dir.Write(name + ".src/random.bin", content);
  dir.Write(name + ".src/readme.txt", "a fixture for the format readers\n");
  const std::string iso = dir.File(name);
  EXPECT_EQ(RunCommand("xorriso -as mkisofs -quiet -o '" + iso + "' '" + dir.File(name + ".src") +
                       "' >/dev/null 2>&1"),
            0);
  return iso;
}

std::string MakeWave(const TempDir& dir, const std::string& name, int sectors, int hz) {
  const std::uint32_t frames = static_cast<std::uint32_t>(sectors) * 588;
  std::vector<std::uint8_t> f(44 + frames * 4);
  std::memcpy(&f[0], "RIFF", 4);
  bytes::PutLe32(&f[4], static_cast<std::uint32_t>(f.size() - 8));
  std::memcpy(&f[8], "WAVEfmt ", 8);
  bytes::PutLe32(&f[16], 16);
  bytes::PutLe16(&f[20], 1);
  bytes::PutLe16(&f[22], 2);
  bytes::PutLe32(&f[24], 44100);
  bytes::PutLe32(&f[28], 44100 * 4);
  bytes::PutLe16(&f[32], 4);
  bytes::PutLe16(&f[34], 16);
  std::memcpy(&f[36], "data", 4);
  bytes::PutLe32(&f[40], frames * 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * hz * i / 44100.0));
    bytes::PutLe16(&f[44 + 4 * i], static_cast<std::uint16_t>(v));
    bytes::PutLe16(&f[46 + 4 * i], static_cast<std::uint16_t>(-v));
  }
  const std::string path = dir.File(name);
  WriteWholeFile(path, f);
  return path;
}

std::vector<std::uint8_t> WavePcm(const std::string& path) {
  auto f = ReadWholeFile(path);
  return {f.begin() + 44, f.end()};
}

void MkImage(const std::string& arguments) {
  ASSERT_EQ(RunCommand(std::string(CORVANTH_BIN_DIR) + "/corvanth-mkimage " + arguments), 0)
      << arguments;
}

Outcome Describe(Reader reader, const std::string& path) {
  Outcome o;
  o.descriptor.processId = platform::CurrentProcessId();
  o.descriptor.imageKind = kImagePlain;
  o.descriptor.reservedOne = 1;
  o.descriptor.sessionCount = 1;
  wchar_t text[512] = {};
  std::wstring wide = platform::FromUtf8(path);
  o.result = reader(&o.descriptor, wide.c_str(), nullptr, text);
  o.text = text;
  return o;
}

Driver::Driver() { handle_ = platform::OpenDevice(served_.DevicePath(), platform::kShareRead); }
Driver::~Driver() { platform::CloseHandle(handle_); }

std::shared_ptr<const Medium> Driver::Mount(MountDescriptor& d, std::string* why) {
  Unmount(handle_, 0);
  std::uint8_t request[128] = {};
  EncodeDescriptor(d, request + 16);
  const bool mounted = ::Mount(handle_, request, 0);
  ReleaseDescriptor(&d);
  if (!mounted) {
    if (why) *why = "mount refused";
    return nullptr;
  }
  return adapter_.MediumIn(0);
}

std::vector<std::uint8_t> ReadBack(const Medium& medium, std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint8_t> out(std::size_t{count} * 2048);
  for (std::uint32_t i = 0; i < count; ++i)
    if (!medium.ReadUserData(first + i, &out[std::size_t{i} * 2048])) {
      ADD_FAILURE() << "sector " << first + i << " unreadable";
      return {};
    }
  return out;
}

}  // namespace fixtures
