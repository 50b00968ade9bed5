#pragma once
// What the format tests share: real source data (an ISO made by xorriso, PCM in a WAVE file),
// images written around it by corvanth-mkimage, and the stand-in driver to mount them in.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mounting/descriptor.h"
#include "mounting/reader.h"
#include "platform/types.h"
#include "support/files.h"
#include "support/process_env.h"
#include "support/temp_dir.h"
#include "vdrive/in_process.h"
#include "vdrive/medium.h"
#include "vdrive/virtual_adapter.h"

namespace fixtures {

// An ISO 9660 image made by xorriso around a folder of random data; its size is a whole number
// of 2048-byte sectors.
std::string MakeIso(const TempDir& dir, const std::string& name, std::size_t randomBytes,
                    unsigned seed);
// A WAVE file of 16-bit stereo PCM at 44100 Hz: a tone of the given number of CD sectors.
std::string MakeWave(const TempDir& dir, const std::string& name, int sectors, int hz);
std::vector<std::uint8_t> WavePcm(const std::string& path);

// corvanth-mkimage with the arguments; fails the test when it does not exit 0.
void MkImage(const std::string& arguments);

using Reader = ReadResult (*)(MountDescriptor*, const wchar_t*, void*, wchar_t*);
struct Outcome {
  ReadResult result = ReadResult::kFailed;
  std::wstring text;
  MountDescriptor descriptor;
};
Outcome Describe(Reader reader, const std::string& path);

// The stand-in driver with one drive; Mount hands it a described image and releases the
// descriptor, exactly as the mount operation does.
class Driver {
 public:
  Driver();
  ~Driver();
  std::shared_ptr<const Medium> Mount(MountDescriptor& descriptor, std::string* why = nullptr);

 private:
  VirtualAdapter adapter_{1};
  InProcessAdapter served_{adapter_, 6};
  platform::Handle handle_ = 0;
};

// The user data of sectors [first, first + count) as the driver reads them.
std::vector<std::uint8_t> ReadBack(const Medium& medium, std::uint32_t first, std::uint32_t count);

}  // namespace fixtures

#define REQUIRE_TOOLS(...)                                              \
  do {                                                                  \
    for (const char* tool : {__VA_ARGS__})                              \
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed"; \
  } while (0)
