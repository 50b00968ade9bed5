// corvanth-cue-writer: writes a mixed-mode BIN/CUE pair for tests: a Mode 1 data track made of
// raw 2352-byte sectors (sync, header, EDC and ECC) from an ISO, then one audio track per PCM
// WAVE file, each padded to whole sectors.
//
//   corvanth-cue-writer OUT DATA.iso [TRACK.wav ...]    writes OUT.bin and OUT.cue
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cue_writer/mode1_sector.h"

namespace {

bool ReadAll(const std::string& path, std::vector<std::uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The samples of a RIFF WAVE file: the body of its "data" chunk, wherever it lies.
bool WaveSamples(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>* samples) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    return false;
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::uint32_t size = Le32(&file[at + 4]);
    if (std::memcmp(&file[at], "data", 4) == 0) {
      const std::size_t end = std::min<std::size_t>(file.size(), at + 8 + std::size_t{size});
      samples->assign(file.begin() + at + 8, file.begin() + end);
      return true;
    }
    at += 8 + std::size_t{size} + (size & 1);
  }
  return false;
}

std::string Msf(std::uint32_t lba) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", lba / 4500, lba / 75 % 60, lba % 75);
  return text;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: corvanth-cue-writer OUT DATA.iso [TRACK.wav ...]\n");
    return 2;
  }
  const std::string out = argv[1];
  std::vector<std::uint8_t> iso;
  if (!ReadAll(argv[2], &iso)) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  iso.resize((iso.size() + kUserData - 1) / kUserData * kUserData, 0);

  std::ofstream bin(out + ".bin", std::ios::binary);
  std::string cue = "FILE \"" + BaseName(out) + ".bin\" BINARY\n";
  cue += "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
  std::uint32_t lba = 0;
  std::uint8_t sector[kRawSector];
  for (std::size_t at = 0; at < iso.size(); at += kUserData, ++lba) {
    EncodeMode1Sector(lba, &iso[at], sector);
    bin.write(reinterpret_cast<const char*>(sector), kRawSector);
  }
  for (int i = 3; i < argc; ++i) {
    std::vector<std::uint8_t> file, samples;
    if (!ReadAll(argv[i], &file) || !WaveSamples(file, &samples)) {
      std::fprintf(stderr, "not a WAVE file: %s\n", argv[i]);
      return 1;
    }
    samples.resize((samples.size() + kRawSector - 1) / kRawSector * kRawSector, 0);
    char track[64];
    std::snprintf(track, sizeof track, "  TRACK %02d AUDIO\n    INDEX 01 ", i - 1);
    cue += track + Msf(lba) + "\n";
    bin.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size()));
    lba += static_cast<std::uint32_t>(samples.size() / kRawSector);
  }
  std::ofstream(out + ".cue", std::ios::binary) << cue;
  bin.close();
  if (!bin) {
    std::fprintf(stderr, "cannot write %s.bin\n", out.c_str());
    return 1;
  }
  return 0;
}
