// What the drive says it is: INQUIRY and GET CONFIGURATION (profiles by the medium's kind, and
// the features of a read-only drive with a tray).
#include <cstring>

#include "mounting/descriptor.h"
#include "vdrive/scsi_command.h"

namespace {

inline constexpr std::uint16_t kProfileNone = 0x0000;
inline constexpr std::uint16_t kProfileCdRom = 0x0008;
inline constexpr std::uint16_t kProfileDvdRom = 0x0010;
inline constexpr std::uint16_t kProfileBdRom = 0x0040;
inline constexpr std::uint16_t kProfileHdDvdRom = 0x0050;

// Text padded with spaces to its field.
void PutField(std::uint8_t* out, const char* text, std::size_t width) {
  std::memset(out, ' ', width);
  std::memcpy(out, text, std::min(width, std::strlen(text)));
}

std::uint16_t CurrentProfile(const Medium* medium) {
  if (medium == nullptr) return kProfileNone;
  switch (medium->Descriptor().mediaKind) {
    case kMediaDvd: return kProfileDvdRom;
    case kMediaHdDvd: return kProfileHdDvdRom;
    case kMediaBd: return kProfileBdRom;
    default: return kProfileCdRom;  // a CD, or a medium of unknown kind
  }
}

// One feature descriptor: code, version and current bits, then its data.
void AddFeature(std::vector<std::uint8_t>& out, std::uint16_t code, std::uint8_t flags,
                const std::vector<std::uint8_t>& body) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  bytes::PutBe16(&out[at], code);
  out[at + 2] = flags;
  out[at + 3] = static_cast<std::uint8_t>(body.size());
  out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

void Inquiry(ScsiCall& call) {
  if ((call.cdb[1] & 0x01) != 0 || call.cdb[2] != 0) {  // no vital product data pages
    call.Fail(kInvalidFieldInCdb);
    return;
  }
  std::vector<std::uint8_t> data(36, 0);
  data[0] = 0x05;  // CD/DVD device, connected
  data[1] = 0x80;  // removable medium
  data[2] = 0x05;  // SPC-3
  data[3] = 0x02;  // response data format
  data[4] = static_cast<std::uint8_t>(data.size() - 5);
  PutField(&data[8], kInquiryVendor, 8);
  PutField(&data[16], kInquiryProduct, 16);
  PutField(&data[32], kInquiryRevision, 4);
  call.Respond(data, call.Be16(3));
}

void GetConfiguration(ScsiCall& call) {
  const std::uint8_t requestType = call.cdb[1] & 0x03;
  const std::uint16_t start = call.Be16(2);
  if (requestType == 3) {
    call.Fail(kInvalidFieldInCdb);
    return;
  }
  const std::uint16_t current = CurrentProfile(call.medium);
  std::vector<std::uint8_t> out(8, 0);
  bytes::PutBe16(&out[6], current);

  // Profile list (always current) and Core (always current): the features this drive has.
  std::vector<std::uint8_t> profiles;
  for (std::uint16_t p : {kProfileBdRom, kProfileHdDvdRom, kProfileDvdRom, kProfileCdRom}) {
    profiles.push_back(static_cast<std::uint8_t>(p >> 8));
    profiles.push_back(static_cast<std::uint8_t>(p));
    profiles.push_back(p == current ? 0x01 : 0x00);
    profiles.push_back(0);
  }
  const std::vector<std::uint8_t> core = {0, 0, 0, 0x01, 0, 0, 0, 0};  // SCSI interface
  const std::vector<std::uint8_t> morphing = {0x02, 0, 0, 0};          // reports media events
  const std::vector<std::uint8_t> removable = {0x29, 0, 0, 0};  // a tray that ejects and locks
  std::vector<std::uint8_t> randomReadable(8, 0);  // 2048-byte blocks, read one at a time
  bytes::PutBe32(&randomReadable[0], kUserDataSize);
  randomReadable[5] = current == kProfileCdRom ? 1 : 16;     // an ECC block of a DVD is 16
  const std::vector<std::uint8_t> cdRead = {0x03, 0, 0, 0};  // C2 error fields and CD-TEXT
  const std::vector<std::uint8_t> none;
  const std::uint8_t mediumIn = current != kProfileNone ? 0x01 : 0x00;
  struct Feature {
    std::uint16_t code;
    std::uint8_t flags;  // version, persistent, current
    const std::vector<std::uint8_t>& body;
  };
  const Feature features[] = {
      {0x0000, 0x03, profiles},
      {0x0001, 0x07, core},
      {0x0002, 0x07, morphing},
      {0x0003, 0x03, removable},
      {0x0010, mediumIn, randomReadable},
      {0x001E, static_cast<std::uint8_t>(0x08 | (current == kProfileCdRom ? 1 : 0)), cdRead},
      {0x001F, static_cast<std::uint8_t>(current == kProfileDvdRom ? 1 : 0), none},
  };
  for (const Feature& f : features) {
    // Type 0: every feature from the start on; 1: the current ones; 2: that one alone.
    const bool wanted = requestType == 2   ? f.code == start
                        : requestType == 1 ? f.code >= start && (f.flags & 0x01) != 0
                                           : f.code >= start;
    if (wanted) AddFeature(out, f.code, f.flags, f.body);
  }
  bytes::PutBe32(&out[0], static_cast<std::uint32_t>(out.size() - 4));
  call.Respond(out, call.Be16(7));
}
