// MODE SENSE(10): the CD/DVD capabilities page (2A), alone or as all pages.
#include "vdrive/scsi_command.h"

namespace {

inline constexpr std::uint8_t kCapabilitiesPage = 0x2A;
inline constexpr std::uint8_t kAllPages = 0x3F;
inline constexpr std::size_t kModeHeaderSize = 8;

std::vector<std::uint8_t> CapabilitiesPage(bool changeable, bool locked) {
  std::vector<std::uint8_t> page(22, 0);
  page[0] = kCapabilitiesPage;
  page[1] = static_cast<std::uint8_t>(page.size() - 2);
  if (changeable) return page;  // nothing here can be changed
  page[2] = 0x08;               // reads DVD-ROM (and CD-ROM, always)
  page[4] = 0x70;               // Mode 2 Form 1 and Form 2, multi-session
  page[5] = 0x03;               // CD-DA commands, stream accurate
  page[6] =
      static_cast<std::uint8_t>(0x20 | 0x08 | 0x01 | (locked ? 0x02 : 0));  // tray, eject, lock
  bytes::PutBe16(&page[8], 7056);   // maximum read speed, kB/s (40x CD)
  bytes::PutBe16(&page[10], 256);   // volume levels
  bytes::PutBe16(&page[14], 7056);  // current read speed
  return page;
}

}  // namespace

void ModeSense10(ScsiCall& call) {
  const std::uint8_t control = call.cdb[2] >> 6;
  const std::uint8_t pageCode = call.cdb[2] & 0x3F;
  if (control == 3) {
    call.Fail(kSavingNotSupported);
    return;
  }
  if ((pageCode != kCapabilitiesPage && pageCode != kAllPages) || call.cdb[3] != 0) {
    call.Fail(kInvalidFieldInCdb);
    return;
  }
  std::vector<std::uint8_t> out(kModeHeaderSize, 0);  // no block descriptors
  const auto page = CapabilitiesPage(control == 1, call.removalPrevented);
  out.insert(out.end(), page.begin(), page.end());
  bytes::PutBe16(&out[0], static_cast<std::uint16_t>(out.size() - 2));
  call.Respond(out, call.Be16(7));
}
