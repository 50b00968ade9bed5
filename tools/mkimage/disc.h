#pragma once
// The disc a fixture writer lays out: sessions of data tracks (an ISO's 2048-byte sectors, as
// Mode 1) and audio tracks (the PCM of a WAVE file), with their sector addresses.
#include <cstdint>
#include <string>
#include <vector>

namespace mkimage {

struct Track {
  bool audio = false;
  std::vector<std::uint8_t> payload;  // 2048 bytes a sector for data, 2352 for audio
  std::string title;
  std::int32_t start = 0;  // LBA
  std::int32_t sectors = 0;
  std::uint8_t Control() const { return audio ? 0x00 : 0x04; }
};

struct Session {
  std::vector<Track> tracks;
  std::int32_t leadOut = 0;
};

struct Disc {
  std::vector<Session> sessions;
  std::string title;
  // Sectors between a session's lead-out and the next session's first track; -1 for the
  // usual lead-out, lead-in and pre-gap of a multi-session CD.
  std::int32_t gap = -1;
  // Sectors before every track after the first in a session (150 on a track-at-once disc).
  std::int32_t trackGap = 0;

  // Gives each track its start and each session its lead-out.
  void Place();
  int TrackCount() const;
};

// The track's sector i as a raw 2352-byte sector (Mode 1 with EDC and ECC, or PCM).
void RawSector(const Track& track, std::int32_t i, std::uint8_t* out);
// The same sector as Mode 2 Form 1 (CD-ROM XA, as on a video CD): sub-header, EDC and ECC.
void RawXaSector(const Track& track, std::int32_t i, std::uint8_t* out);
// The user data of a data track's sector i (2048 bytes).
const std::uint8_t* UserData(const Track& track, std::int32_t i);
// 96 sub-channel bytes (P to W, one after another) with a Q channel of position data.
void SubChannel(const Track& track, int trackNumber, std::int32_t i, std::uint8_t* out96);

// Raw P-W as a drive returns it from channels stored one after another: bit 7 of byte k is P's
// bit k, bit 6 Q's, down to bit 0 for W.
void InterleaveSubChannel(const std::uint8_t* channels96, std::uint8_t* raw96);

// CD-TEXT packs (18 bytes each, CRCs set) with the disc and track titles and size information.
std::vector<std::uint8_t> CdTextPacks(const Disc& disc);

std::uint8_t Bcd(int v);

// Reads a whole file; exits with a message when it cannot.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);
// The PCM samples of a WAVE file's data chunk.
std::vector<std::uint8_t> WavePcm(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace mkimage
