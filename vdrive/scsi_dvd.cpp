// READ DVD STRUCTURE format 0, the physical format of a DVD or HD DVD: one embossed layer of a
// 120 mm disc whose data area holds the medium's sectors. A CD or a BD has no such structure.
#include "mounting/descriptor.h"
#include "vdrive/scsi_command.h"

namespace {

inline constexpr std::uint8_t kPhysicalFormat = 0x00;
inline constexpr std::uint32_t kStructureSize = 2048;
inline constexpr std::uint32_t kFirstDataSector = 0x30000;  // physical sector of block 0
inline constexpr std::uint8_t kBookDvdRom = 0x01;           // DVD-ROM, version 1
inline constexpr std::uint8_t kBookHdDvdRom = 0x40;         // HD DVD-ROM, version 0

}  // namespace

void ReadDvdStructure(ScsiCall& call) {
  const std::uint8_t format = call.cdb[7];
  if ((call.cdb[1] & 0x0F) != 0 || format != kPhysicalFormat) {  // DVD structures, format 0
    call.Fail(kInvalidFieldInCdb);
    return;
  }
  if (!call.NeedMedium()) return;
  const std::uint8_t kind = call.medium->Descriptor().mediaKind;
  if (kind != kMediaDvd && kind != kMediaHdDvd) {
    call.Fail(kIncompatibleMedium);
    return;
  }
  if (call.cdb[6] != 0) {  // layers past the first
    call.Fail(kInvalidFieldInCdb);
    return;
  }
  std::vector<std::uint8_t> out(4 + kStructureSize, 0);
  bytes::PutBe16(&out[0], static_cast<std::uint16_t>(out.size() - 2));
  std::uint8_t* s = &out[4];
  s[0] = kind == kMediaDvd ? kBookDvdRom : kBookHdDvdRom;
  s[1] = 0x0F;  // 120 mm, no maximum rate stated
  s[2] = 0x01;  // one layer, read-only
  s[3] = 0x00;  // the usual track and bit density
  const std::uint32_t count = call.medium->SectorCount();
  bytes::PutBe32(&s[4], kFirstDataSector);
  bytes::PutBe32(&s[8], kFirstDataSector + (count == 0 ? 0 : count - 1));
  call.Respond(out, call.Be16(8));
}
