// The sub-channel of READ CD. Raw P-W as the image stores it: a CloneCD sub-channel file holds
// each sector's 96 bytes channel by channel (12 bytes of P, 12 of Q, ... 12 of W), which is
// interleaved here into the one-bit-per-channel bytes a drive returns; sectors stored as 2448
// bytes carry the raw bytes themselves. Where nothing is stored, P and Q are made from the table
// of contents: the track and index a sector lies in, its time within the track and on the disc,
// the frame's CRC, and P set through each pause.
#include <cstdint>
#include <vector>

#include "mounting/cd_geometry.h"
#include "mounting/descriptor.h"
#include "mounting/pack_crc.h"
#include "mounting/tables.h"
#include "platform/files.h"
#include "vdrive/scsi_command.h"
#include "vdrive/scsi_tracks.h"

namespace {

inline constexpr std::uint8_t kLeadOutTrack = 0xAA;
inline constexpr std::uint8_t kAdrPosition = 1;  // mode 1 Q: the current position
inline constexpr std::uint32_t kChannelBytes = 12;
inline constexpr std::uint8_t kQBit = 0x40;  // P is bit 7, Q bit 6, ... W bit 0

std::uint8_t Bcd(std::uint32_t v) { return static_cast<std::uint8_t>((v / 10 % 10) << 4 | v % 10); }

void PutBcdMsf(std::uint8_t* out, std::uint32_t frames) {
  out[0] = Bcd(frames / kFramesPerMinute);
  out[1] = Bcd(frames / kFramesPerSecond % 60);
  out[2] = Bcd(frames % kFramesPerSecond);
}

bool ReadAt(platform::Handle file, std::uint64_t offset, std::uint8_t* out) {
  std::uint32_t got = 0;
  return platform::IsValidHandle(file) &&
         platform::ReadFileAt(file, offset, out, kSubchannelSize, &got) && got == kSubchannelSize;
}

// Sub-channel stored channel by channel (12 bytes each, P first) as raw P-W.
void InterleaveSubChannel(const std::uint8_t* channels96, std::uint8_t* raw96) {
  for (std::uint32_t i = 0; i < kSubchannelSize; ++i) {
    std::uint8_t v = 0;
    for (std::uint32_t c = 0; c < 8; ++c) {
      const std::uint8_t bit = (channels96[c * kChannelBytes + i / 8] >> (7 - i % 8)) & 1;
      v = static_cast<std::uint8_t>(v | bit << (7 - c));
    }
    raw96[i] = v;
  }
}

// The sector's place among the stored sectors, and the extent that stores it (null for an
// image without extents, whose sectors lie in order).
bool StoredPlace(const Medium& medium, std::uint32_t lba, const Extent** extent,
                 std::uint64_t* index) {
  *extent = nullptr;
  if (medium.Extents().empty()) {
    *index = lba;
    return lba < medium.SectorCount();
  }
  for (const Extent& e : medium.Extents())
    if (lba >= e.firstSector && lba < e.endSector && e.bytesPerSector != 0) {
      *extent = &e;
      *index = e.fileOffset / e.bytesPerSector + (lba - e.firstSector);
      return true;
    }
  return false;
}

// The raw P-W bytes the image stores for the sector, if any.
bool StoredRawPw(const Medium& medium, std::uint32_t lba, std::uint8_t* out96) {
  const Extent* extent = nullptr;
  std::uint64_t index = 0;
  if (!StoredPlace(medium, lba, &extent, &index)) return false;
  if (extent && extent->bytesPerSector == kRawSubchannelSectorSize)
    return ReadAt(medium.ImageFile(),
                  extent->fileOffset +
                      std::uint64_t{lba - extent->firstSector} * kRawSubchannelSectorSize +
                      kRawSectorSize,
                  out96);
  std::uint8_t channels[kSubchannelSize];
  if (medium.Descriptor().imageKind != kImageCloneCd ||
      !ReadAt(medium.SubChannelFile(), index * kSubchannelSize, channels))
    return false;
  InterleaveSubChannel(channels, out96);
  return true;
}

// Q as recorded, made from the table: 10 bytes and the CRC. True in a pause (index 0).
bool MadeQ(const Medium& medium, std::uint32_t lba, std::uint8_t* q12) {
  const std::vector<DiscTrack> tracks = DiscTracks(medium);
  const std::int64_t at = lba;
  // The last track that starts at or before the sector (or the first track).
  std::size_t i = 0;
  while (i + 1 < tracks.size() && tracks[i + 1].start <= at) ++i;
  const DiscTrack* track = &tracks[i];
  std::uint8_t number = track->number, index = 1;
  std::int64_t relative = at - track->start;
  if (at >= track->leadOut || at < track->start) {
    const DiscTrack* next =
        at < track->start ? track : (i + 1 < tracks.size() ? &tracks[i + 1] : nullptr);
    if (next && next->start - at <= kPregapSectors) {
      // The pause before a track counts down, reaching zero on its last sector.
      track = next;
      number = next->number;
      index = 0;
      relative = next->start - at - 1;
    } else {
      number = kLeadOutTrack;
      relative = at - track->leadOut;
    }
  }
  std::fill_n(q12, kChannelBytes, std::uint8_t{0});
  q12[0] = static_cast<std::uint8_t>(track->Control() << 4 | kAdrPosition);
  q12[1] = number == kLeadOutTrack ? number : Bcd(number);
  q12[2] = Bcd(index);
  PutBcdMsf(q12 + 3, static_cast<std::uint32_t>(relative < 0 ? 0 : relative));
  PutBcdMsf(q12 + 7, lba + kPregapSectors);
  bytes::PutBe16(q12 + 10, Crc16Gsm(q12, 10));
  return index == 0;
}

}  // namespace

void RawSubChannel(const Medium& medium, std::uint32_t lba, std::uint8_t* out96) {
  if (StoredRawPw(medium, lba, out96)) return;
  std::uint8_t channels[kSubchannelSize] = {};
  if (MadeQ(medium, lba, channels + kChannelBytes))
    std::fill_n(channels, kChannelBytes, std::uint8_t{0xFF});
  InterleaveSubChannel(channels, out96);
}

void FormattedQ(const Medium& medium, std::uint32_t lba, std::uint8_t* out16) {
  std::fill_n(out16, kFormattedQSize, std::uint8_t{0});
  std::uint8_t raw[kSubchannelSize];
  if (!StoredRawPw(medium, lba, raw)) {
    MadeQ(medium, lba, out16);
    return;
  }
  for (std::uint32_t i = 0; i < kSubchannelSize; ++i)
    if (raw[i] & kQBit) out16[i / 8] = static_cast<std::uint8_t>(out16[i / 8] | 0x80 >> (i % 8));
}

void SubChannelRw(const Medium& medium, std::uint32_t lba, std::uint8_t* out96) {
  if (!StoredRawPw(medium, lba, out96)) std::fill_n(out96, kSubchannelSize, std::uint8_t{0});
  for (std::uint32_t i = 0; i < kSubchannelSize; ++i) out96[i] &= 0x3F;
}
