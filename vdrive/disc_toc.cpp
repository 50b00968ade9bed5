#include "vdrive/disc_toc.h"

#include <algorithm>
#include <cstdio>

#include "mounting/cd_geometry.h"
#include "mounting/tables.h"

namespace {
constexpr std::uint8_t kAdrPosition = 1;
constexpr std::uint8_t kLeadOutPoint = 0xA2;
}  // namespace

std::int64_t DiscToc::LeadOutOf(std::uint8_t session) const {
  for (const auto& [s, lba] : leadOuts)
    if (s == session) return lba;
  return -1;
}

DiscToc ReadDiscToc(const Medium& medium) {
  DiscToc toc;
  const auto& raw = medium.RawToc();
  for (const TocEntry& e : ReadRawToc(raw.data(), raw.size())) {
    if ((e.adrControl >> 4) != kAdrPosition) continue;
    const std::int64_t lba = std::int64_t{MsfFrames(e.pmin, e.psec, e.pframe)} - kPregapSectors;
    const bool known = std::any_of(toc.points.begin(), toc.points.end(),
                                   [&](const DiscToc::Point& p) { return p.number == e.point; });
    if (e.point >= 1 && e.point <= 99 && !known)
      toc.points.push_back(
          {e.session, e.point, static_cast<std::uint8_t>(e.adrControl & 0x0F), lba});
    else if (e.point == kLeadOutPoint)
      toc.leadOuts.emplace_back(e.session, lba);
  }
  std::stable_sort(toc.points.begin(), toc.points.end(),
                   [](const DiscToc::Point& a, const DiscToc::Point& b) { return a.lba < b.lba; });
  return toc;
}

std::string FramesAsMsf(std::uint32_t frames) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / kFramesPerMinute,
                frames / kFramesPerSecond % 60, frames % kFramesPerSecond);
  return text;
}
