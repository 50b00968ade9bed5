#pragma once
// The texts of a medium's CD-TEXT packs read back as strings: the first language block's
// titles, performers, songwriters, composers, catalog number and ISRCs, by track.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Pack types of the texts read back.
inline constexpr std::uint8_t kTextTitle = 0x80;
inline constexpr std::uint8_t kTextPerformer = 0x81;
inline constexpr std::uint8_t kTextSongwriter = 0x82;
inline constexpr std::uint8_t kTextComposer = 0x83;
inline constexpr std::uint8_t kTextUpcIsrc = 0x8E;  // the disc's catalog number, each track's ISRC

class CdTextStrings {
 public:
  // Reads the block as READ TOC/PMA/ATIP returns it: a 4-byte header, then 18-byte packs.
  // Packs of other blocks and of double-byte blocks are passed over; a broken block gives what
  // its whole packs hold.
  explicit CdTextStrings(const std::vector<std::uint8_t>& block);

  // The text of a type for a track (0: the disc); empty when there is none.
  std::string Get(std::uint8_t type, std::uint32_t track) const;
  bool Empty() const { return texts_.empty(); }

 private:
  std::map<std::pair<std::uint8_t, std::uint32_t>, std::string> texts_;
};
