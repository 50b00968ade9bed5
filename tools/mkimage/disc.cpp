#include "mkimage/disc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "mounting/pack_crc.h"
#include "platform/bytes.h"

namespace mkimage {

namespace {

struct EccTables {
  std::uint8_t f[256], b[256];
  std::uint32_t edc[256];
  EccTables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      const std::uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
      f[i] = static_cast<std::uint8_t>(j);
      b[i ^ j] = static_cast<std::uint8_t>(i);
      std::uint32_t e = i;
      for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001 : 0);
      edc[i] = e;
    }
  }
};
const EccTables& Tables() {
  static const EccTables t;
  return t;
}

void EccBlock(const std::uint8_t* src, std::uint32_t majorCount, std::uint32_t minorCount,
              std::uint32_t majorMult, std::uint32_t minorInc, std::uint8_t* dest) {
  const auto& t = Tables();
  const std::uint32_t size = majorCount * minorCount;
  for (std::uint32_t major = 0; major < majorCount; ++major) {
    std::uint32_t index = (major >> 1) * majorMult + (major & 1);
    std::uint8_t a = 0, b = 0;
    for (std::uint32_t minor = 0; minor < minorCount; ++minor) {
      const std::uint8_t v = src[index];
      index += minorInc;
      if (index >= size) index -= size;
      a ^= v;
      b ^= v;
      a = t.f[a];
    }
    a = t.b[t.f[a] ^ b];
    dest[major] = a;
    dest[major + majorCount] = a ^ b;
  }
}

}  // namespace

std::uint8_t Bcd(int v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); }

void Disc::Place() {
  std::int32_t lba = 0;
  for (std::size_t s = 0; s < sessions.size(); ++s) {
    if (s > 0) lba += gap >= 0 ? gap : (s == 1 ? 6750 : 2250) + 4500 + 150;
    for (auto& t : sessions[s].tracks) {
      if (&t != &sessions[s].tracks.front()) lba += trackGap;
      t.start = lba;
      lba += t.sectors;
    }
    sessions[s].leadOut = lba;
  }
}

int Disc::TrackCount() const {
  int n = 0;
  for (const auto& s : sessions) n += static_cast<int>(s.tracks.size());
  return n;
}

const std::uint8_t* UserData(const Track& track, std::int32_t i) {
  return track.payload.data() + std::size_t{2048} * i;
}

void RawSector(const Track& track, std::int32_t i, std::uint8_t* out) {
  if (track.audio) {
    std::memcpy(out, track.payload.data() + std::size_t{2352} * i, 2352);
    return;
  }
  std::memset(out, 0, 2352);
  out[0] = out[11] = 0;
  std::memset(out + 1, 0xFF, 10);
  const std::int32_t a = track.start + i + 150;
  out[12] = Bcd(a / 4500);
  out[13] = Bcd(a / 75 % 60);
  out[14] = Bcd(a % 75);
  out[15] = 1;
  std::memcpy(out + 16, UserData(track, i), 2048);
  std::uint32_t edc = 0;
  for (int k = 0; k < 0x810; ++k) edc = (edc >> 8) ^ Tables().edc[(edc ^ out[k]) & 0xFF];
  bytes::PutLe32(out + 0x810, edc);
  EccBlock(out + 0x0C, 86, 24, 2, 86, out + 0x81C);
  EccBlock(out + 0x0C, 52, 43, 86, 88, out + 0x8C8);
}

void RawXaSector(const Track& track, std::int32_t i, std::uint8_t* out) {
  std::memset(out, 0, 2352);
  std::memset(out + 1, 0xFF, 10);
  // Sub-header (file, channel, sub-mode "data", coding), written twice; the user data after it.
  const std::uint8_t subHeader[4] = {0, 0, 0x08, 0};
  std::memcpy(out + 16, subHeader, 4);
  std::memcpy(out + 20, subHeader, 4);
  std::memcpy(out + 24, UserData(track, i), 2048);
  std::uint32_t edc = 0;
  for (int k = 16; k < 0x818; ++k) edc = (edc >> 8) ^ Tables().edc[(edc ^ out[k]) & 0xFF];
  bytes::PutLe32(out + 0x818, edc);
  // The error-correction bytes of a Form 1 sector are computed with a zero header.
  EccBlock(out + 0x0C, 86, 24, 2, 86, out + 0x81C);
  EccBlock(out + 0x0C, 52, 43, 86, 88, out + 0x8C8);
  const std::int32_t a = track.start + i + 150;
  out[12] = Bcd(a / 4500);
  out[13] = Bcd(a / 75 % 60);
  out[14] = Bcd(a % 75);
  out[15] = 2;
}

void SubChannel(const Track& track, int trackNumber, std::int32_t i, std::uint8_t* out) {
  std::memset(out, 0, 96);
  std::uint8_t* q = out + 12;
  q[0] = static_cast<std::uint8_t>((track.Control() << 4) | 1);
  q[1] = Bcd(trackNumber);
  q[2] = 1;
  q[3] = Bcd(i / 4500);
  q[4] = Bcd(i / 75 % 60);
  q[5] = Bcd(i % 75);
  const std::int32_t a = track.start + i + 150;
  q[7] = Bcd(a / 4500);
  q[8] = Bcd(a / 75 % 60);
  q[9] = Bcd(a % 75);
  bytes::PutBe16(q + 10, Crc16Gsm(q, 10));
}

void InterleaveSubChannel(const std::uint8_t* channels, std::uint8_t* raw) {
  for (int k = 0; k < 96; ++k) {
    std::uint8_t symbol = 0;
    for (int c = 0; c < 8; ++c) {
      const int bit = (channels[c * 12 + k / 8] >> (7 - k % 8)) & 1;
      symbol = static_cast<std::uint8_t>(symbol | (bit << (7 - c)));
    }
    raw[k] = symbol;
  }
}

std::vector<std::uint8_t> CdTextPacks(const Disc& disc) {
  std::vector<std::string> texts{disc.title};
  for (const auto& s : disc.sessions)
    for (const auto& t : s.tracks) texts.push_back(t.title);
  std::vector<std::uint8_t> packs;
  std::uint8_t sequence = 0;
  int titlePacks = 0;
  std::uint8_t pack[18] = {};
  int used = 0;
  auto close = [&] {
    PackCrc(pack);
    packs.insert(packs.end(), pack, pack + 18);
    used = 0;
  };
  for (std::size_t n = 0; n < texts.size(); ++n) {
    const std::string text = texts[n] + '\0';
    for (std::size_t c = 0; c < text.size(); ++c) {
      if (used == 0) {
        std::memset(pack, 0, sizeof pack);
        pack[0] = 0x80;
        pack[1] = static_cast<std::uint8_t>(n);
        pack[2] = sequence++;
        pack[3] = static_cast<std::uint8_t>(c > 15 ? 15 : c);
        ++titlePacks;
      }
      pack[4 + used++] = static_cast<std::uint8_t>(text[c]);
      if (used == 12) close();
    }
  }
  if (used) close();
  std::uint8_t info[36] = {};
  info[1] = 1;
  info[2] = static_cast<std::uint8_t>(disc.TrackCount());
  info[4] = static_cast<std::uint8_t>(titlePacks);
  info[4 + 15] = 3;
  info[20] = static_cast<std::uint8_t>(sequence + 2);
  info[28] = 0x09;
  for (int k = 0; k < 3; ++k) {
    std::memset(pack, 0, sizeof pack);
    pack[0] = 0x8F;
    pack[1] = static_cast<std::uint8_t>(k);
    pack[2] = sequence++;
    std::memcpy(pack + 4, info + 12 * k, 12);
    close();
  }
  return packs;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> WavePcm(const std::string& path) {
  const auto file = ReadWholeFile(path);
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    std::fprintf(stderr, "%s is not a WAVE file\n", path.c_str());
    std::exit(1);
  }
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::uint32_t size = bytes::GetLe32(file.data() + at + 4);
    if (std::memcmp(file.data() + at, "data", 4) == 0) {
      const std::size_t n = std::min<std::size_t>(size, file.size() - at - 8);
      return {file.begin() + at + 8, file.begin() + at + 8 + n};
    }
    at += 8 + size + (size & 1);
  }
  std::fprintf(stderr, "%s has no data chunk\n", path.c_str());
  std::exit(1);
}

void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace mkimage
