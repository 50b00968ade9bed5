#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "mkimage/writers.h"

namespace mkimage {

namespace {

// One TOC descriptor: PMIN/PSEC/PFRAME either from the address lba, or (pmin not −1) given
// as they are, as A0, A1 and C0 carry track numbers and disc types there.
struct Point {
  int session, point, adr, control, trackNo;
  std::int32_t lba;
  int pmin = -1, psec = 0, pframe = 0;
};

}  // namespace

void WriteCcd(const Disc& disc, const std::string& base, const CcdOptions& options) {
  std::vector<Point> points;
  int track = 1;
  for (std::size_t s = 0; s < disc.sessions.size(); ++s) {
    const Session& session = disc.sessions[s];
    const int session1 = static_cast<int>(s) + 1;
    const int first = track, last = track + static_cast<int>(session.tracks.size()) - 1;
    const int control = session.tracks[0].Control();
    points.push_back({session1, 0xA0, 1, control, 0, 0, first, s > 0 ? 0x20 : 0, 0});
    points.push_back({session1, 0xA1, 1, session.tracks.back().Control(), 0, 0, last, 0, 0});
    points.push_back({session1, 0xA2, 1, session.tracks.back().Control(), 0, session.leadOut});
    for (const auto& t : session.tracks)
      points.push_back({session1, track++, 1, t.Control(), 0, t.start});
    if (s + 1 < disc.sessions.size()) {
      // Where the next session may start, and the outer limit of the disc.
      points.push_back({session1, 0xB0, 5, control, 0, disc.sessions[s + 1].tracks[0].start - 150});
      if (s == 0) points.push_back({session1, 0xC0, 5, control, 0, 0, 0x5F, 0, 0});
    }
  }

  std::FILE* f = std::fopen((base + ".ccd").c_str(), "w");
  if (!f) {
    std::fprintf(stderr, "cannot write %s.ccd\n", base.c_str());
    std::exit(1);
  }
  std::fprintf(f, "[CloneCD]\nVersion=%d\n\n[Disc]\nTocEntries=%zu\nSessions=%zu\n",
               options.version, points.size(), disc.sessions.size());
  std::fprintf(f, "DataTracksScrambled=0\n");
  std::vector<std::uint8_t> text;
  if (options.cdText) text = CdTextPacks(disc);
  std::fprintf(f, "CDTextLength=%zu\n", text.size());
  if (!text.empty()) {
    std::fprintf(f, "\n[CDText]\nEntries=%zu\n", text.size() / 18);
    for (std::size_t p = 0; p < text.size() / 18; ++p) {
      std::fprintf(f, "Entry %zu=", p);
      for (int b = 0; b < 16; ++b) std::fprintf(f, "%02x%s", text[18 * p + b], b < 15 ? " " : "\n");
    }
  }
  for (std::size_t s = 0; s < disc.sessions.size(); ++s)
    std::fprintf(f, "\n[Session %zu]\nPreGapMode=%d\nPreGapSubC=0\n", s + 1,
                 disc.sessions[s].tracks[0].audio ? 0 : 1);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& p = points[i];
    int pmin = p.pmin, psec = p.psec, pframe = p.pframe;
    std::int32_t plba = p.lba;
    if (pmin < 0) {
      const std::int32_t a = p.lba + 150;
      pmin = a / 4500;
      psec = a / 75 % 60;
      pframe = a % 75;
    } else {
      plba = pmin * 4500 + psec * 75 + pframe - 150;
    }
    std::fprintf(f,
                 "\n[Entry %zu]\nSession=%d\nPoint=0x%02x\nADR=0x%02x\nControl=0x%02x\n"
                 "TrackNo=%d\nAMin=0\nASec=0\nAFrame=0\nALBA=-150\nZero=%d\nPMin=%d\nPSec=%d\n"
                 "PFrame=%d\nPLBA=%d\n",
                 i, p.session, p.point, p.adr, p.control, p.trackNo, p.point == 0xB0 ? 2 : 0, pmin,
                 psec, pframe, plba);
  }
  track = 1;
  for (const auto& session : disc.sessions)
    for (const auto& t : session.tracks)
      std::fprintf(f, "\n[TRACK %d]\nMODE=%d\nINDEX 1=%d\n", track++, t.audio ? 0 : 1, t.start);
  std::fclose(f);

  std::ofstream img(base + ".img", std::ios::binary);
  std::ofstream sub;
  if (options.subChannel) sub.open(base + ".sub", std::ios::binary);
  track = 1;
  std::uint8_t raw[2352], q[96];
  for (const auto& session : disc.sessions)
    for (const auto& t : session.tracks) {
      for (std::int32_t i = 0; i < t.sectors; ++i) {
        RawSector(t, i, raw);
        img.write(reinterpret_cast<const char*>(raw), sizeof raw);
        if (options.subChannel) {
          SubChannel(t, track, i, q);
          sub.write(reinterpret_cast<const char*>(q), sizeof q);
        }
      }
      ++track;
    }
}

}  // namespace mkimage
