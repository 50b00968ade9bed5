#include "vdrive/cd_text_strings.h"

#include <algorithm>

namespace {

constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kPackSize = 18;
constexpr std::size_t kTextStart = 4;
constexpr std::size_t kTextBytes = 12;
constexpr std::uint8_t kDoubleByte = 0x80;  // in the block byte
constexpr std::uint8_t kBlockMask = 0x70;
constexpr std::uint8_t kTrackMask = 0x7F;  // the top bit flags extension packs
// A string made of one TAB says "the same as the track before".
constexpr char kRepeat[] = "\t";

bool IsReadType(std::uint8_t type) {
  return (type >= kTextTitle && type <= kTextComposer) || type == kTextUpcIsrc;
}

}  // namespace

CdTextStrings::CdTextStrings(const std::vector<std::uint8_t>& block) {
  // The packs of one type run in order; their text bytes, joined, are the strings of
  // consecutive tracks, each ended by a zero byte, from the track the first pack names.
  std::map<std::uint8_t, std::pair<std::uint32_t, std::string>> runs;
  for (std::size_t at = kHeaderSize; at + kPackSize <= block.size(); at += kPackSize) {
    const std::uint8_t* pack = block.data() + at;
    const std::uint8_t type = pack[0];
    if (!IsReadType(type) || (pack[3] & (kDoubleByte | kBlockMask)) != 0) continue;
    auto [run, added] = runs.try_emplace(type, pack[1] & kTrackMask, std::string());
    run->second.second.append(reinterpret_cast<const char*>(pack + kTextStart), kTextBytes);
  }
  for (const auto& [type, run] : runs) {
    std::uint32_t track = run.first;
    std::string previous;
    const std::string& text = run.second;
    for (std::size_t from = 0; from < text.size(); ++track) {
      const std::size_t end = std::min(text.find('\0', from), text.size());
      std::string value = text.substr(from, end - from);
      if (value == kRepeat) value = previous;
      if (!value.empty()) texts_[{type, track}] = value;
      previous = value;
      from = end + 1;
    }
  }
}

std::string CdTextStrings::Get(std::uint8_t type, std::uint32_t track) const {
  const auto found = texts_.find({type, track});
  return found == texts_.end() ? std::string() : found->second;
}
