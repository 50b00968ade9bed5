// READ CD and READ CD MSF: of each sector the parts the command selects (sync, header,
// sub-header, user data, EDC/ECC) as the sector's mode lays them out, then its C2 error
// pointers (none: all zero) and its sub-channel. Whole sectors come as stored, or built from
// the user data of Mode 1 and the 2336 bytes of Mode 2; audio sectors are their samples.
#include "mounting/descriptor.h"
#include "mounting/tables.h"
#include "vdrive/scsi_command.h"

namespace {

// Expected sector types of byte 1, and what a sector turns out to be.
enum SectorType : std::uint8_t {
  kAnyType = 0,
  kCdda = 1,
  kTypeMode1 = 2,
  kTypeMode2 = 3,  // formless
  kTypeForm1 = 4,
  kTypeForm2 = 5,
  kTypeOther = 6,  // synced, of no mode above: served only to "any type"
  kUnreadable = 7,
};

inline constexpr std::uint32_t kSyncSize = 12;
inline constexpr std::uint32_t kHeaderSize = 4;
inline constexpr std::uint32_t kC2Size = 294;            // one bit for each byte of the sector
inline constexpr std::uint32_t kC2BlockErrorSize = 296;  // and the block error byte, padded

// Sub-channel selections of byte 10.
inline constexpr std::uint8_t kNoSubChannel = 0;
inline constexpr std::uint8_t kRawPw = 1;
inline constexpr std::uint8_t kQ = 2;
inline constexpr std::uint8_t kRw = 4;

// What the command asks of each sector.
struct Selection {
  std::uint8_t expected = kAnyType;
  bool sync = false, header = false, subHeader = false, user = false, edc = false;
  std::uint32_t errors = 0;  // bytes of C2 error information
  std::uint8_t subChannel = kNoSubChannel;

  bool MainChannel() const { return sync || header || subHeader || user || edc; }
  std::uint32_t SubChannelSize() const {
    return subChannel == kNoSubChannel ? 0 : subChannel == kQ ? kFormattedQSize : kSubchannelSize;
  }
};

// Bytes 1, 9 and 10 of the block; false for a reserved value or a combination of parts no
// sector has (sync without its header, EDC/ECC without the user data it guards).
bool ParseSelection(const std::uint8_t* cdb, Selection* s) {
  s->expected = (cdb[1] >> 2) & 0x07;
  const std::uint8_t main = cdb[9];
  s->sync = (main & 0x80) != 0;
  s->header = (main & 0x20) != 0;
  s->subHeader = (main & 0x40) != 0;
  s->user = (main & 0x10) != 0;
  s->edc = (main & 0x08) != 0;
  const std::uint8_t errors = (main >> 1) & 0x03;
  s->errors = errors == 1 ? kC2Size : errors == 2 ? kC2BlockErrorSize : 0;
  s->subChannel = cdb[10] & 0x07;
  if (s->expected > kTypeForm2 || errors == 3) return false;
  if (s->subChannel != kNoSubChannel && s->subChannel != kRawPw && s->subChannel != kQ &&
      s->subChannel != kRw)
    return false;
  if (s->sync && !s->header) return false;
  if (s->edc && !s->user) return false;
  return true;
}

// Where the parts after the header lie in a whole sector of each data type.
struct Layout {
  std::uint32_t subHeaderAt, subHeaderSize, userAt, userSize, edcAt, edcSize;
};
Layout LayoutOf(std::uint8_t type) {
  switch (type) {
    case kTypeMode1: return {16, 0, 16, 2048, 2064, 288};
    case kTypeForm1: return {16, 8, 24, 2048, 2072, 280};
    case kTypeForm2: return {16, 8, 24, 2324, 2348, 4};
    default: return {16, 0, 16, 2336, 2352, 0};  // Mode 2 formless, or no known mode
  }
}

const Extent* ExtentHolding(const Medium& medium, std::uint32_t lba) {
  for (const Extent& e : medium.Extents())
    if (lba >= e.firstSector && lba < e.endSector) return &e;
  return nullptr;
}

// The type of a sector of which the image stores the user data alone (Mode 1 or Form 1, told
// by its extent), or kUnreadable for any other sector.
std::uint8_t UserDataAloneType(const Medium& medium, const Extent* extent) {
  if (medium.Extents().empty())
    return medium.Descriptor().sectorSize == kUserDataSize ? kTypeMode1 : kUnreadable;
  if (!extent || extent->bytesPerSector != kUserDataSize) return kUnreadable;
  return extent->mode == kMode1        ? kTypeMode1
         : extent->mode == kMode2Form1 ? kTypeForm1
                                       : kUnreadable;
}

// Whole raw sectors without a layout: the sync tells data from audio, so one read serves both.
bool StoresPlainRawSectors(const Medium& medium) {
  return medium.Extents().empty() && !medium.DecodesAudio() &&
         medium.Descriptor().sectorSize == kRawSectorSize;
}

// The sector's type; whole holds the sector when it had to be read to tell.
std::uint8_t TypeOf(const Medium& medium, std::uint32_t lba, std::uint8_t* whole, bool* haveWhole) {
  *haveWhole = false;
  const Extent* extent = ExtentHolding(medium, lba);
  if (StoresPlainRawSectors(medium)) {
    *haveWhole = medium.ReadRawSector(lba, whole);
    if (!*haveWhole) return kUnreadable;
    if (!HasSyncPattern(whole, kRawSectorSize)) return kCdda;
  } else {
    if (medium.IsAudioSector(lba))
      return kCdda;  // read (or decoded) only when its samples are sent
    if (const std::uint8_t type = UserDataAloneType(medium, extent); type != kUnreadable)
      return type;
    *haveWhole = medium.ReadWholeSector(lba, whole);
  }
  if (!*haveWhole) {
    // Mode 2 stored as user data alone: its extent says which form.
    if (!extent || extent->bytesPerSector == 0) return kUnreadable;
    if (extent->mode == kMode2Form2) return kTypeForm2;
    return extent->mode == kMode2Formless ? kTypeMode2 : kUnreadable;
  }
  if (whole[15] == 1) return kTypeMode1;
  if (whole[15] != 2) return kTypeOther;
  if (extent && extent->mode == kMode2Formless) return kTypeMode2;
  return (whole[18] & 0x20) != 0 ? kTypeForm2 : kTypeForm1;  // the sub-mode's form bit
}

bool Matches(std::uint8_t expected, std::uint8_t type) {
  return expected == kAnyType ? type != kUnreadable : expected == type;
}

// Bytes of the main channel the selection takes from a sector of the type.
std::uint32_t MainSize(const Selection& s, std::uint8_t type) {
  if (type == kCdda) return s.user ? kRawSectorSize : 0;  // samples have no parts
  const Layout l = LayoutOf(type);
  return (s.sync ? kSyncSize : 0) + (s.header ? kHeaderSize : 0) +
         (s.subHeader ? l.subHeaderSize : 0) + (s.user ? l.userSize : 0) + (s.edc ? l.edcSize : 0);
}

void SendSubChannel(ScsiCall& call, const Selection& s, std::uint32_t lba) {
  std::uint8_t sub[kSubchannelSize];
  if (s.subChannel == kRawPw) RawSubChannel(*call.medium, lba, sub);
  if (s.subChannel == kQ) FormattedQ(*call.medium, lba, sub);
  if (s.subChannel == kRw) SubChannelRw(*call.medium, lba, sub);
  call.Append(sub, s.SubChannelSize());
}

// Sends one sector's selected parts; false when it failed the command.
bool SendSector(ScsiCall& call, const Selection& s, std::uint32_t lba) {
  const Medium& medium = *call.medium;
  std::uint8_t whole[kRawSectorSize];
  bool haveWhole = false;
  // Sub-channel and C2 alone need nothing of the main channel, not even that it is stored: the
  // pause before a later session's first track has its Q.
  const bool typeNeeded = s.MainChannel() || s.expected != kAnyType;
  const std::uint8_t type =
      typeNeeded ? TypeOf(medium, lba, whole, &haveWhole) : std::uint8_t{kTypeOther};
  if (type == kUnreadable) {
    call.Fail(kUnrecoveredReadError, lba);
    return false;
  }
  if (!Matches(s.expected, type)) {
    call.Fail(kIllegalModeForTrack, lba);
    return false;
  }
  const std::uint32_t mainSize = MainSize(s, type);
  const std::uint32_t size = mainSize + s.errors + s.SubChannelSize();
  if (call.Room() == 0) {  // the rest could go nowhere: counted, not read
    call.reply.residue += size;
    return true;
  }
  const Layout l = LayoutOf(type);
  const bool userAlone = type != kCdda && !s.sync && !s.header && !s.subHeader && !s.edc;
  if (mainSize != 0 && !haveWhole && userAlone && l.userSize == kUserDataSize) {
    // Mode 1 or Form 1 user data, without building the rest of the sector.
    if (!medium.ReadUserData(lba, whole + l.userAt)) {
      call.Fail(kUnrecoveredReadError, lba);
      return false;
    }
  } else if (mainSize != 0 && !haveWhole && !medium.ReadWholeSector(lba, whole)) {
    // Form 2 and formless Mode 2 stored as 2048 bytes have lost part of their user data.
    const bool buildable = type == kTypeMode1 || type == kTypeForm1 || type == kCdda;
    call.Fail(buildable ? kUnrecoveredReadError : kInvalidFieldInCdb, lba);
    return false;
  }
  if (type == kCdda) {
    if (s.user) call.Append(whole, kRawSectorSize);
  } else {
    if (s.sync) call.Append(whole, kSyncSize);
    if (s.header) call.Append(whole + kSyncSize, kHeaderSize);
    if (s.subHeader) call.Append(whole + l.subHeaderAt, l.subHeaderSize);
    if (s.user) call.Append(whole + l.userAt, l.userSize);
    if (s.edc) call.Append(whole + l.edcAt, l.edcSize);
  }
  // No read errors: every C2 pointer, and the block error byte, is zero.
  static constexpr std::uint8_t kNoErrors[kC2BlockErrorSize] = {};
  call.Append(kNoErrors, s.errors);
  if (s.subChannel != kNoSubChannel) SendSubChannel(call, s, lba);
  return true;
}

// Decoded audio with nothing but its samples asked for: as many sectors a read as fit the
// buffer. Returns how many sectors it sent; the rest go one by one.
std::uint32_t SendSamples(ScsiCall& call, std::uint32_t lba, std::uint32_t count) {
  std::vector<std::uint8_t> samples;
  std::uint32_t sent = 0;
  while (sent < count) {
    const std::uint32_t fit = std::min(call.Room() / kRawSectorSize, count - sent);
    if (fit == 0) break;
    samples.resize(std::size_t{fit} * kRawSectorSize);
    const std::uint32_t got = call.medium->ReadRawSectorRun(lba + sent, fit, samples.data());
    if (got == 0) break;
    call.Append(samples.data(), got * kRawSectorSize);
    sent += got;
  }
  return sent;
}

void ReadSectors(ScsiCall& call, std::uint32_t lba, std::uint32_t count) {
  if (!call.NeedMedium()) return;
  const Medium& medium = *call.medium;
  const std::uint8_t kind = medium.Descriptor().mediaKind;
  if (kind != kMediaCd && kind != kMediaUnknown) {
    call.Fail(kIncompatibleMedium);
    return;
  }
  Selection s;
  if (!ParseSelection(call.cdb, &s)) {
    call.Fail(kInvalidFieldInCdb);
    return;
  }
  if (lba > medium.SectorCount() || count > medium.SectorCount() - lba) {
    call.Fail(kLbaOutOfRange, lba);
    return;
  }
  if (!s.MainChannel() && s.errors == 0 && s.subChannel == kNoSubChannel) return;
  std::uint32_t i = 0;
  if (medium.DecodesAudio() && (s.expected == kAnyType || s.expected == kCdda) && s.user &&
      s.errors == 0 && s.subChannel == kNoSubChannel)
    i = SendSamples(call, lba, count);
  for (; i < count; ++i)
    if (!SendSector(call, s, lba + i)) return;
}

}  // namespace

void ReadCd(ScsiCall& call) {
  const std::uint32_t count =
      std::uint32_t{call.cdb[6]} << 16 | std::uint32_t{call.cdb[7]} << 8 | call.cdb[8];
  ReadSectors(call, call.Be32(2), count);
}

void ReadCdMsf(ScsiCall& call) {
  if (!call.NeedMedium()) return;
  const std::uint32_t start = MsfFrames(call.cdb[3], call.cdb[4], call.cdb[5]);
  const std::uint32_t end = MsfFrames(call.cdb[6], call.cdb[7], call.cdb[8]);
  if (end < start) {
    call.Fail(kInvalidFieldInCdb);
    return;
  }
  if (start < kPregapSectors) {  // the lead-in and the pause before the first track
    call.Fail(kLbaOutOfRange, start);
    return;
  }
  ReadSectors(call, start - kPregapSectors, end - start);
}
