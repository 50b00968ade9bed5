// GET EVENT STATUS NOTIFICATION, polled: the media class alone. A medium put in or taken out
// (mounted, unmounted, ejected) is reported once; other classes are not supported, and a
// request for them alone says that no event is available.
#include "vdrive/scsi_command.h"

namespace {

inline constexpr std::uint8_t kMediaClass = 4;
inline constexpr std::uint8_t kSupportedClasses = 1 << kMediaClass;
inline constexpr std::uint8_t kNoEventAvailable = 0x80;

}  // namespace

void GetEventStatus(ScsiCall& call) {
  if ((call.cdb[1] & 0x01) == 0) {  // asynchronous notification is not offered
    call.Fail(kInvalidFieldInCdb);
    return;
  }
  std::vector<std::uint8_t> out(4, 0);
  out[3] = kSupportedClasses;
  if ((call.cdb[4] & kSupportedClasses) == 0) {
    out[2] = kNoEventAvailable;
  } else {
    out[2] = kMediaClass;
    const std::uint8_t present = call.medium != nullptr ? 0x02 : 0x00;  // tray closed
    out.insert(out.end(), {call.mediaEvent, present, 0, 0});
    call.mediaEventReported = true;
  }
  bytes::PutBe16(&out[0], static_cast<std::uint16_t>(out.size() - 2));
  call.Respond(out, call.Be16(7));
}
