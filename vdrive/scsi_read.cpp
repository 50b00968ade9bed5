// READ CAPACITY(10) and (16), READ(10) and READ(12): the medium's user data in 2048-byte blocks.
#include "vdrive/scsi_command.h"

namespace {

// Sends count blocks of user data from lba on; stops at the first sector that has none.
void ReadBlocks(ScsiCall& call, std::uint32_t lba, std::uint32_t count) {
  if (!call.NeedMedium()) return;
  const Medium& medium = *call.medium;
  if (lba > medium.SectorCount() || count > medium.SectorCount() - lba) {
    call.Fail(kLbaOutOfRange, lba);
    return;
  }
  std::uint8_t block[kUserDataSize];
  for (std::uint32_t i = 0; i < count; ++i) {
    if (call.Room() == 0) {  // the rest could go nowhere: counted, not read
      call.reply.residue += (count - i) * kUserDataSize;
      return;
    }
    if (!medium.ReadUserData(lba + i, block)) {
      call.Fail(medium.IsAudioSector(lba + i) ? kIllegalModeForTrack : kUnrecoveredReadError,
                lba + i);
      return;
    }
    call.Append(block, kUserDataSize);
  }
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
