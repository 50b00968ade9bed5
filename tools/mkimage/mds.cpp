#include <cstring>
#include <fstream>

#include "mkimage/writers.h"
#include "platform/bytes.h"

namespace mkimage {

namespace {

void Put(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
  bytes::PutLe32(&f[at], v);
}

struct Block {
  std::uint8_t mode = 0, sub = 0, adrControl = 0, point = 0;
  std::uint8_t pmin = 0, psec = 0, pframe = 0;
  std::uint16_t sectorSize = 0;
  std::uint32_t start = 0;
  std::uint64_t offset = 0;
  bool named = false;
};

void Msf(std::int32_t lba, Block* b) {
  const std::int32_t a = lba + 150;
  b->pmin = static_cast<std::uint8_t>(a / 4500);
  b->psec = static_cast<std::uint8_t>(a / 75 % 60);
  b->pframe = static_cast<std::uint8_t>(a % 75);
}

}  // namespace

void WriteMds(const Disc& disc, const std::string& base, const MdsOptions& options) {
  const std::string dataPath = options.name[0] == '*'
                                   ? base + options.name.substr(1)
                                   : base.substr(0, base.find_last_of('/') + 1) + options.name;
  const int sectorSize = options.dvd ? 2048 : options.sectorSize;

  // Track blocks per session: lead-in points first on a CD, then the tracks.
  std::vector<std::vector<Block>> sessions;
  std::uint64_t offset = 0;
  int track = 1;
  for (const auto& s : disc.sessions) {
    std::vector<Block> blocks;
    if (!options.dvd) {
      Block a0, a1, a2;
      a0.adrControl = a1.adrControl = a2.adrControl =
          static_cast<std::uint8_t>(0x10 | s.tracks[0].Control());
      a0.point = 0xA0;
      a0.pmin = static_cast<std::uint8_t>(track);
      a1.point = 0xA1;
      a1.pmin = static_cast<std::uint8_t>(track + s.tracks.size() - 1);
      a2.point = 0xA2;
      Msf(s.leadOut, &a2);
      blocks = {a0, a1, a2};
    }
    for (const auto& t : s.tracks) {
      Block b;
      // Low bits the sector mode; 0xA0 says sync and header are stored, 0x08 the ECC.
      b.mode = options.dvd ? 0x02 : t.audio ? 0xA9 : 0xAA;
      b.sub = sectorSize == 2448 ? 0x08 : 0;
      b.adrControl = static_cast<std::uint8_t>(0x10 | t.Control() | (t.audio ? 0x02 : 0));
      b.point = static_cast<std::uint8_t>(track++);
      Msf(t.start, &b);
      b.sectorSize = static_cast<std::uint16_t>(sectorSize);
      b.start = static_cast<std::uint32_t>(t.start);
      b.offset = offset;
      b.named = true;
      offset += std::uint64_t{static_cast<std::uint32_t>(t.sectors)} * sectorSize;
      blocks.push_back(b);
    }
    sessions.push_back(blocks);
  }

  std::vector<std::uint8_t> f(0x58, 0);
  std::memcpy(f.data(), "MEDIA DESCRIPTOR", 16);
  f[16] = 1;
  f[17] = 3;
  bytes::PutLe16(&f[18], options.dvd ? 0x10 : 0x00);
  bytes::PutLe16(&f[20], static_cast<std::uint16_t>(disc.sessions.size()));
  Put(f, 80, 0x58);
  f.resize(0x58 + 24 * sessions.size(), 0);
  std::vector<std::size_t> nameFields;
  for (std::size_t s = 0; s < sessions.size(); ++s) {
    const std::size_t at = 0x58 + 24 * s;
    const Session& session = disc.sessions[s];
    Put(f, at, static_cast<std::uint32_t>(session.tracks[0].start - (s == 0 ? 150 : 0)));
    Put(f, at + 4, static_cast<std::uint32_t>(session.leadOut));
    bytes::PutLe16(&f[at + 8], static_cast<std::uint16_t>(s + 1));
    f[at + 10] = static_cast<std::uint8_t>(sessions[s].size());
    f[at + 11] = options.dvd ? 0 : 3;
    Put(f, at + 20, static_cast<std::uint32_t>(f.size()));
    for (const Block& b : sessions[s]) {
      const std::size_t t = f.size();
      f.resize(t + 80, 0);
      f[t] = b.mode;
      f[t + 1] = b.sub;
      f[t + 2] = b.adrControl;
      f[t + 4] = b.point;
      f[t + 9] = b.pmin;
      f[t + 10] = b.psec;
      f[t + 11] = b.pframe;
      bytes::PutLe16(&f[t + 16], b.sectorSize);
      Put(f, t + 36, b.start);
      bytes::PutLe64(&f[t + 40], b.offset);
      if (b.named) {
        Put(f, t + 48, 1);
        nameFields.push_back(t + 52);
      }
    }
  }
  // One file-name entry and one name, shared by every track.
  const std::size_t entry = f.size();
  f.resize(entry + 16, 0);
  for (std::size_t field : nameFields) Put(f, field, static_cast<std::uint32_t>(entry));
  Put(f, entry, static_cast<std::uint32_t>(f.size()));
  f[entry + 4] = options.utf16 ? 1 : 0;
  for (unsigned char c : options.name) {
    f.push_back(c);
    if (options.utf16) f.push_back(0);
  }
  f.push_back(0);
  if (options.utf16) f.push_back(0);
  WriteWholeFile(base + ".mds", f);

  std::ofstream data(dataPath, std::ios::binary);
  std::uint8_t raw[2448] = {};
  track = 1;
  for (const auto& s : disc.sessions)
    for (const auto& t : s.tracks) {
      for (std::int32_t i = 0; i < t.sectors; ++i) {
        if (options.dvd) {
          data.write(reinterpret_cast<const char*>(UserData(t, i)), 2048);
          continue;
        }
        RawSector(t, i, raw);
        if (sectorSize == 2448) {
          // Stored as a drive reads it: the eight channels interleaved bit by bit.
          std::uint8_t channels[96];
          SubChannel(t, track, i, channels);
          InterleaveSubChannel(channels, raw + 2352);
        }
        data.write(reinterpret_cast<const char*>(raw), sectorSize);
      }
      ++track;
    }
}

}  // namespace mkimage
