#include "image_fixtures.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "mounting/cd_geometry.h"
#include "mounting/tables.h"
#include "support/process_env.h"

namespace {

// Runs a tool quietly; its exit status.
int Run(const std::string& command) {
  std::string ignored;
  return RunCommand(command, &ignored);
}

// Contents that differ at every position, so a misplaced sector shows.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

}  // namespace

std::string MakeXorrisoIso(const TempDir& dir, const std::string& name) {
  const std::string tree = dir.File(name + ".tree");
  dir.Write(name + ".tree/README.TXT", "a plain data disc\n");
  dir.Write(name + ".tree/DATA/BLOCKS.BIN", Pattern(70000, 1));
  dir.Write(name + ".tree/DATA/SMALL.BIN", Pattern(3000, 2));
  const std::string image = dir.File(name);
  if (Run("xorriso -as mkisofs -quiet -V CORVANTH -o " + Quote(image) + " " + Quote(tree)) != 0)
    return {};
  return image;
}

std::string MakeDvdVideoIso(const TempDir& dir, const std::string& name, std::uint8_t videoByte) {
  const std::string tree = dir.File(name + ".tree");
  std::string header = "DVDVIDEO-VMG";
  header.resize(2048, '\0');
  header[23] = static_cast<char>(videoByte);
  dir.Write(name + ".tree/VIDEO_TS/VIDEO_TS.IFO", header);
  dir.Write(name + ".tree/VIDEO_TS/VIDEO_TS.BUP", header);
  std::filesystem::create_directories(dir.File(name + ".tree/AUDIO_TS"));
  const std::string image = dir.File(name);
  if (Run("genisoimage -quiet -udf -V DVDVIDEO -o " + Quote(image) + " " + Quote(tree)) != 0)
    return {};
  return image;
}

namespace {

// Raw 2352-byte sectors around 2048-byte user data: sync, header with the sector's address and
// mode, for Mode 2 the Form 1 sub-header (twice: file, channel, submode "data", coding), and
// zero error-correction bytes.
std::string ToRaw(const std::string& image, bool mode2) {
  std::string raw;
  const std::size_t sectors = image.size() / 2048;
  raw.reserve(sectors * 2352);
  for (std::size_t lba = 0; lba < sectors; ++lba) {
    std::string sector(2352, '\0');
    std::memcpy(sector.data(), kSyncPattern, 12);
    const Msf msf = LbaToMsf(static_cast<std::int32_t>(lba));
    auto bcd = [](int v) { return static_cast<char>(((v / 10) << 4) | (v % 10)); };
    sector[12] = bcd(msf.minutes);
    sector[13] = bcd(msf.seconds);
    sector[14] = bcd(msf.frames);
    sector[15] = mode2 ? 2 : 1;
    std::size_t user = 16;
    if (mode2) {
      for (const std::size_t at : {16, 20}) {
        sector[at] = 1;         // file number
        sector[at + 1] = 1;     // channel
        sector[at + 2] = 0x08;  // data, Form 1
      }
      user = 24;
    }
    std::memcpy(sector.data() + user, image.data() + lba * 2048, 2048);
    raw += sector;
  }
  return raw;
}

}  // namespace

std::string ToRawMode1(const std::string& image) { return ToRaw(image, false); }

std::string ToRawMode2Form1(const std::string& image) { return ToRaw(image, true); }

ShownMessages::ShownMessages(int answer) {
  previous_ = platform::SetMessageSink([this, answer](const platform::ShownMessage& m) {
    list_.push_back(m);
    return answer;
  });
}

ShownMessages::~ShownMessages() { platform::SetMessageSink(previous_); }
