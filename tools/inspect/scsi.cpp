// corvanth-inspect scsi IMAGE CDB-HEX [--length N] [--binary]: mounts the image in a stand-in
// driver inside this process and runs one command block against its drive, as a host's
// pass-through would. Data as a hex dump on stdout (raw with --binary); status and sense on
// stderr; exit 0 for GOOD, 2 for CHECK CONDITION, 1 when the image does not mount.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "inspect/commands.h"
#include "inspect/in_process_drive.h"

namespace {

inline constexpr std::uint32_t kDefaultLength = 65536;

int Usage() {
  std::fprintf(stderr, "usage: corvanth-inspect scsi IMAGE CDB-HEX [--length N] [--binary]\n");
  return 1;
}

// Hex digits, with spaces, colons or dashes between bytes allowed; empty when not 1 to 16 bytes.
std::vector<std::uint8_t> ParseHex(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == '-') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    digits += c;
  }
  if (digits.empty() || digits.size() % 2 != 0 || digits.size() > 32) return {};
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

void HexDump(const std::uint8_t* data, std::uint32_t size) {
  for (std::uint32_t line = 0; line < size; line += 16) {
    std::printf("%08x ", line);
    for (std::uint32_t i = line; i < line + 16 && i < size; ++i) std::printf(" %02x", data[i]);
    std::printf("\n");
  }
}

int ScsiCommand(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::uint32_t length = kDefaultLength;
  bool binary = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--binary") {
      binary = true;
    } else if (args[i] == "--length" && i + 1 < args.size()) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(args[++i].c_str(), &end, 0);
      if (*end != '\0' || n > 0x10000000) return Usage();
      length = static_cast<std::uint32_t>(n);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return Usage();
  const std::vector<std::uint8_t> cdb = ParseHex(positional[1]);
  if (cdb.empty()) {
    std::fprintf(stderr, "the command block must be 1 to 16 bytes of hex: %s\n",
                 positional[1].c_str());
    return 1;
  }

  InProcessDrive drive;
  if (!drive.Mount(positional[0])) {
    std::fprintf(stderr, "%s does not mount\n", positional[0].c_str());
    return 1;
  }
  std::vector<std::uint8_t> data(length);
  const ScsiReply reply = drive.Run(cdb, data.data(), length);

  if (binary)
    std::fwrite(data.data(), 1, reply.dataLength, stdout);
  else
    HexDump(data.data(), reply.dataLength);
  std::fflush(stdout);
  return ReportStatus(reply);
}

const CommandRegistration kScsi("scsi",
                                "IMAGE CDB-HEX [--length N] [--binary]   run one SCSI command "
                                "against the mounted image (exit 0 GOOD, 2 CHECK CONDITION)",
                                ScsiCommand);

}  // namespace
