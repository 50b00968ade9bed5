// READ CD: user data of data sectors, whole 2352-byte sectors (as stored, or built from the
// user data of Mode 1 and the 2336 bytes of Mode 2), the samples of audio sectors, and after
// each sector its formatted Q sub-channel when asked for. No C2 error pointers.
#include "vdrive/scsi_command.h"

namespace {

// Expected sector types of byte 1.
enum : std::uint8_t { kAnyType = 0, kCdda = 1 };

// The main-channel selections of byte 9 that are served.
inline constexpr std::uint8_t kUserDataOnly = 0x10;
inline constexpr std::uint8_t kWholeSector = 0xF8;  // sync, all headers, user data, EDC/ECC

// The sub-channel selections of byte 10 that are served.
inline constexpr std::uint8_t kNoSubChannel = 0;
inline constexpr std::uint8_t kFormattedQ = 2;
inline constexpr std::uint32_t kFormattedQSize = 16;

}  // namespace

void ReadCd(ScsiCall& call) {
  if (!call.NeedMedium()) return;
  const Medium& medium = *call.medium;
  const std::uint8_t expected = (call.cdb[1] >> 2) & 0x07;
  const std::uint32_t lba = call.Be32(2);
  const std::uint32_t count =
      std::uint32_t{call.cdb[6]} << 16 | std::uint32_t{call.cdb[7]} << 8 | call.cdb[8];
  const std::uint8_t selection = call.cdb[9] & 0xFE;
  const std::uint8_t subChannel = call.cdb[10];
  if (expected > 5 || (subChannel != kNoSubChannel && subChannel != kFormattedQ) ||
      (selection != 0 && selection != kUserDataOnly && selection != kWholeSector)) {
    call.Fail(kInvalidFieldInCdb);
    return;
  }
  if (lba > medium.SectorCount() || count > medium.SectorCount() - lba) {
    call.Fail(kLbaOutOfRange, lba);
    return;
  }
  const bool withQ = subChannel == kFormattedQ;
  if (selection == 0 && !withQ) return;  // nothing asked for
  std::uint8_t sector[kRawSectorSize];
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t at = lba + i;
    const bool audio = medium.IsAudioSector(at);
    if ((expected == kCdda) != audio && expected != kAnyType) {
      call.Fail(kIllegalModeForTrack, at);
      return;
    }
    // Audio has no headers: any selection with user data is the whole sector.
    const bool whole = audio || selection == kWholeSector;
    const std::uint32_t size = selection == 0 ? 0 : whole ? kRawSectorSize : kUserDataSize;
    if (call.Room() == 0) {
      call.reply.residue += size + (withQ ? kFormattedQSize : 0);
      continue;
    }
    std::uint8_t q[kFormattedQSize];
    if (withQ) FormattedQ(medium, at, q);
    if (size == 0) {
      call.Append(q, kFormattedQSize);
      continue;
    }
    const bool read = whole ? medium.ReadWholeSector(at, sector) : medium.ReadUserData(at, sector);
    if (!read) {
      // Mode 2 sectors stored as user data alone lack the sub-header a whole sector needs.
      const bool userDataOnly = whole && !audio && medium.ReadUserData(at, sector);
      call.Fail(userDataOnly ? kInvalidFieldInCdb : kUnrecoveredReadError, at);
      return;
    }
    call.Append(sector, size);
    if (withQ) call.Append(q, kFormattedQSize);
  }
}
