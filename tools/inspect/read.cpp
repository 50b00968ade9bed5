// corvanth-inspect read IMAGE --lba N --count K [--raw|--sub]: mounts the image in a virtual
// drive inside this process and writes sectors to stdout as the drive answers for them: user
// data (READ(12)), whole 2352-byte sectors (READ CD) or their 96 bytes of raw P-W sub-channel
// (READ CD). A failing command ends the output with its sense on stderr and exit code 2.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "inspect/commands.h"
#include "inspect/in_process_drive.h"
#include "platform/bytes.h"

namespace {

inline constexpr std::uint32_t kSectorsPerCommand = 64;

enum class What { kUserData, kRaw, kSub };

int Usage() {
  std::fprintf(stderr, "usage: corvanth-inspect read IMAGE --lba N --count K [--raw|--sub]\n");
  return 1;
}

bool ParseNumber(const std::string& text, std::uint32_t* out) {
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || n > 0xFFFFFFFFull) return false;
  *out = static_cast<std::uint32_t>(n);
  return true;
}

std::vector<std::uint8_t> CommandFor(What what, std::uint32_t lba, std::uint32_t count) {
  std::vector<std::uint8_t> cdb(12, 0);
  bytes::PutBe32(&cdb[2], lba);
  if (what == What::kUserData) {
    cdb[0] = 0xA8;  // READ(12)
    bytes::PutBe32(&cdb[6], count);
    return cdb;
  }
  cdb[0] = 0xBE;  // READ CD, any sector type
  cdb[8] = static_cast<std::uint8_t>(count);
  cdb[9] = what == What::kRaw ? 0xF8 : 0x00;   // the whole sector, or nothing of it
  cdb[10] = what == What::kSub ? 0x01 : 0x00;  // raw P-W
  return cdb;
}

int ReadCommand(const std::vector<std::string>& args) {
  std::string image;
  std::uint32_t lba = 0, count = 0;
  bool haveLba = false, haveCount = false;
  What what = What::kUserData;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--lba" && hasValue) {
      haveLba = ParseNumber(args[++i], &lba);
      if (!haveLba) return Usage();
    } else if (a == "--count" && hasValue) {
      haveCount = ParseNumber(args[++i], &count);
      if (!haveCount) return Usage();
    } else if (a == "--raw" && what == What::kUserData) {
      what = What::kRaw;
    } else if (a == "--sub" && what == What::kUserData) {
      what = What::kSub;
    } else if (image.empty() && a.rfind("--", 0) != 0) {
      image = a;
    } else {
      return Usage();
    }
  }
  if (image.empty() || !haveLba || !haveCount) return Usage();

  InProcessDrive drive;
  if (!drive.Mount(image)) {
    std::fprintf(stderr, "%s does not mount\n", image.c_str());
    return 1;
  }
  const std::uint32_t sectorSize = what == What::kUserData ? 2048 : what == What::kRaw ? 2352 : 96;
  std::vector<std::uint8_t> data(std::size_t{kSectorsPerCommand} * sectorSize);
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min(kSectorsPerCommand, count - done);
    const std::uint32_t at = lba + done;
    if (at < lba) return Usage();  // the range wraps past the last address
    const ScsiReply reply =
        drive.Run(CommandFor(what, at, n), data.data(), static_cast<std::uint32_t>(data.size()));
    std::fwrite(data.data(), 1, reply.dataLength, stdout);
    if (reply.status != kStatusGood) {
      std::fflush(stdout);
      return ReportStatus(reply);
    }
    done += n;
  }
  std::fflush(stdout);
  return 0;
}

const CommandRegistration kRead("read",
                                "IMAGE --lba N --count K [--raw|--sub]   write sectors to "
                                "stdout: user data, whole 2352-byte sectors, or raw P-W",
                                ReadCommand);

}  // namespace
