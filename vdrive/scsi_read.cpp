// READ CAPACITY(10) and (16), READ(10) and READ(12): the medium's user data in 2048-byte blocks.
#include "vdrive/scsi_command.h"

namespace {

// Sends count blocks of user data from lba on, runs of them at a time; stops at the first
// sector that has none: audio and Mode 2 Form 2 sectors are of another mode, anything else
// that cannot be read is a read error.
void ReadBlocks(ScsiCall& call, std::uint32_t lba, std::uint32_t count) {
  if (!call.NeedMedium()) return;
  const Medium& medium = *call.medium;
  if (lba > medium.SectorCount() || count > medium.SectorCount() - lba) {
    call.Fail(kLbaOutOfRange, lba);
    return;
  }
  std::vector<std::uint8_t> blocks;
  std::uint32_t i = 0;
  while (i < count) {
    if (call.Room() == 0) {  // the rest could go nowhere: counted, not read
      call.reply.residue += (count - i) * kUserDataSize;
      return;
    }
    // As many whole blocks as fit, and at least one (of which only the start may fit).
    const std::uint32_t want = std::clamp(call.Room() / kUserDataSize, 1u, count - i);
    blocks.resize(std::size_t{want} * kUserDataSize);
    std::uint32_t got = medium.ReadUserDataRun(lba + i, want, blocks.data());
    if (got == 0) {
      if (!medium.ReadUserData(lba + i, blocks.data())) break;
      got = 1;
    }
    call.Append(blocks.data(), got * kUserDataSize);
    i += got;
  }
  if (i == count) return;
  const bool otherMode = medium.IsAudioSector(lba + i) || medium.IsForm2Sector(lba + i);
  call.Fail(otherMode ? kIllegalModeForTrack : kUnrecoveredReadError, lba + i);
}

}  // namespace

void ReadCapacity(ScsiCall& call) {
  if (!call.NeedMedium()) return;
  std::vector<std::uint8_t> out(8, 0);
  const std::uint32_t count = call.medium->SectorCount();
  bytes::PutBe32(&out[0], count == 0 ? 0 : count - 1);  // the last block's address
  bytes::PutBe32(&out[4], kUserDataSize);
  call.Respond(out, static_cast<std::uint32_t>(out.size()));
}

void ReadCapacity16(ScsiCall& call) {
  if ((call.cdb[1] & 0x1F) != 0x10) {  // READ CAPACITY is the one service action
    call.Fail(kInvalidFieldInCdb);
    return;
  }
  if (!call.NeedMedium()) return;
  std::vector<std::uint8_t> out(32, 0);
  const std::uint32_t count = call.medium->SectorCount();
  bytes::PutBe32(&out[4], count == 0 ? 0 : count - 1);  // the last block's address, 64 bits
  bytes::PutBe32(&out[8], kUserDataSize);
  call.Respond(out, call.Be32(10));
}

void Read10(ScsiCall& call) { ReadBlocks(call, call.Be32(2), call.Be16(7)); }

void Read12(ScsiCall& call) { ReadBlocks(call, call.Be32(2), call.Be32(6)); }
