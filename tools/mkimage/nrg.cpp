#include <cstring>

#include "mkimage/writers.h"
#include "platform/bytes.h"

namespace mkimage {

namespace {

void Be32(std::vector<std::uint8_t>& f, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
}
void Be64(std::vector<std::uint8_t>& f, std::uint64_t v) {
  Be32(f, static_cast<std::uint32_t>(v >> 32));
  Be32(f, static_cast<std::uint32_t>(v));
}
void Chunk(std::vector<std::uint8_t>& f, const char* id, const std::vector<std::uint8_t>& body) {
  f.insert(f.end(), id, id + 4);
  Be32(f, static_cast<std::uint32_t>(body.size()));
  f.insert(f.end(), body.begin(), body.end());
}

}  // namespace

void WriteNrg(const Disc& disc, const std::string& path, const NrgOptions& options) {
  std::vector<std::uint8_t> f;
  // Disc-at-once: track 1's two-second pre-gap is stored, as Nero stores it: the data starts
  // 150 sectors in. Track-at-once: only the tracks' data is stored, back to back from offset 0.
  struct Stored {
    std::uint64_t index0, index1, end;
    std::uint16_t size;
    std::uint8_t mode;
  };
  std::vector<std::vector<Stored>> stored;
  std::uint8_t raw[2352];
  bool firstTrack = true;
  for (const auto& s : disc.sessions) {
    std::vector<Stored> tracks;
    for (const auto& t : s.tracks) {
      const bool cooked = !t.audio && options.data2048;
      const bool xa = !t.audio && options.xa;
      // Modes: 0 Mode 1 data, 2 Mode 2 Form 1 data, 3 Mode 2 without sync and header,
      // 6 whole Mode 1 sectors, 7 audio.
      const std::uint16_t size = cooked ? 2048 : xa ? 2336 : 2352;
      const std::uint8_t mode = t.audio ? 7 : cooked ? (xa ? 2 : 0) : xa ? 3 : 6;
      Stored st{f.size(), 0, 0, size, mode};
      if (firstTrack && !options.tao) f.resize(f.size() + 150u * size, 0);
      firstTrack = false;
      st.index1 = f.size();
      for (std::int32_t i = 0; i < t.sectors; ++i) {
        if (cooked) {
          f.insert(f.end(), UserData(t, i), UserData(t, i) + 2048);
        } else if (xa) {
          RawXaSector(t, i, raw);
          f.insert(f.end(), raw + 16, raw + 2352);
        } else {
          RawSector(t, i, raw);
          f.insert(f.end(), raw, raw + 2352);
        }
      }
      st.end = f.size();
      tracks.push_back(st);
    }
    stored.push_back(tracks);
  }

  const std::uint64_t first = f.size();
  int number = 1;
  for (std::size_t s = 0; s < disc.sessions.size() && options.tao; ++s) {
    // One entry per track: file offset, length, mode, the track's first sector on the disc
    // (the TOC's address, gaps included) and a field left 0; 20 bytes in ETNF, 32 in ETN2 where
    // offset, length and the last field are 64-bit.
    std::vector<std::uint8_t> etn;
    for (std::size_t k = 0; k < stored[s].size(); ++k) {
      const Stored& st = stored[s][k];
      if (options.footer == 2) {
        Be64(etn, st.index1);
        Be64(etn, st.end - st.index1);
      } else {
        Be32(etn, static_cast<std::uint32_t>(st.index1));
        Be32(etn, static_cast<std::uint32_t>(st.end - st.index1));
      }
      Be32(etn, st.mode);
      Be32(etn, static_cast<std::uint32_t>(disc.sessions[s].tracks[k].start));
      if (options.footer == 2)
        Be64(etn, 0);
      else
        Be32(etn, 0);
    }
    Chunk(f, options.footer == 2 ? "ETN2" : "ETNF", etn);
    if (s == 0 && options.cdText) Chunk(f, "CDTX", CdTextPacks(disc));
    std::vector<std::uint8_t> sinf;
    Be32(sinf, static_cast<std::uint32_t>(stored[s].size()));
    Chunk(f, "SINF", sinf);
  }
  for (std::size_t s = 0; s < disc.sessions.size() && !options.tao; ++s) {
    const Session& session = disc.sessions[s];
    std::vector<std::uint8_t> cue;
    auto entry = [&](std::uint8_t control, std::uint8_t track, std::uint8_t index,
                     std::int32_t lba) {
      cue.push_back(static_cast<std::uint8_t>((control << 4) | 1));
      cue.push_back(track);
      cue.push_back(index);
      cue.push_back(0);
      if (options.cues) {
        const std::int32_t a = lba + 150;
        cue.push_back(Bcd(a / 4500));
        cue.push_back(Bcd(a / 75 % 60));
        cue.push_back(Bcd(a % 75));
      } else {
        Be32(cue, static_cast<std::uint32_t>(lba));
      }
    };
    const int firstNumber = number;
    entry(session.tracks[0].Control(), 0, 0, session.tracks[0].start - 150);
    for (const auto& t : session.tracks) {
      const std::uint8_t n = options.cues ? Bcd(number) : static_cast<std::uint8_t>(number);
      entry(t.Control(), n, 0, t.start - 150);
      entry(t.Control(), n, 1, t.start);
      ++number;
    }
    entry(session.tracks.back().Control(), 0xAA, 1, session.leadOut);
    // CUES carries the whole-sector BCD time, which the 4-byte entry above does not fit: put
    // it in bytes 4 to 7 with byte 4 zero.
    if (options.cues) {
      std::vector<std::uint8_t> fixed;
      for (std::size_t e = 0; e + 7 <= cue.size(); e += 7) {
        fixed.insert(fixed.end(), cue.begin() + e, cue.begin() + e + 4);
        fixed.push_back(0);
        fixed.insert(fixed.end(), cue.begin() + e + 4, cue.begin() + e + 7);
      }
      cue = fixed;
    }
    Chunk(f, options.cues ? "CUES" : "CUEX", cue);

    std::vector<std::uint8_t> dao;
    const std::size_t entrySize = options.daoi ? 30 : 42;
    Be32(dao, static_cast<std::uint32_t>(22 + entrySize * session.tracks.size()));
    dao.resize(dao.size() + 14, 0);  // catalog number
    dao.push_back(session.tracks[0].audio ? 0x00 : 0x20);
    dao.push_back(static_cast<std::uint8_t>(firstNumber));
    dao.push_back(static_cast<std::uint8_t>(number - 1));
    dao.push_back(0);
    for (const auto& st : stored[s]) {
      dao.resize(dao.size() + 12, 0);  // ISRC
      dao.push_back(static_cast<std::uint8_t>(st.size >> 8));
      dao.push_back(static_cast<std::uint8_t>(st.size));
      dao.push_back(st.mode);
      dao.push_back(0);
      dao.push_back(0);
      dao.push_back(1);
      if (options.daoi) {
        Be32(dao, static_cast<std::uint32_t>(st.index0));
        Be32(dao, static_cast<std::uint32_t>(st.index1));
        Be32(dao, static_cast<std::uint32_t>(st.end));
      } else {
        Be64(dao, st.index0);
        Be64(dao, st.index1);
        Be64(dao, st.end);
      }
    }
    Chunk(f, options.daoi ? "DAOI" : "DAOX", dao);
    if (s == 0 && options.cdText) Chunk(f, "CDTX", CdTextPacks(disc));
    std::vector<std::uint8_t> sinf;
    Be32(sinf, static_cast<std::uint32_t>(session.tracks.size()));
    Chunk(f, "SINF", sinf);
  }
  if (options.mediaType >= 0) {
    std::vector<std::uint8_t> mtyp;
    Be32(mtyp, static_cast<std::uint32_t>(options.mediaType));
    Chunk(f, "MTYP", mtyp);
  }
  Chunk(f, "END!", {});
  if (options.footer == 2) {
    f.insert(f.end(), {'N', 'E', 'R', '5'});
    Be64(f, first);
  } else {
    f.insert(f.end(), {'N', 'E', 'R', 'O'});
    Be32(f, static_cast<std::uint32_t>(first));
  }
  WriteWholeFile(path, f);
}

}  // namespace mkimage
