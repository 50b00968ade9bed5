#pragma once
// What the command families of ScsiDrive share: one command in flight and its reply.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "vdrive/scsi.h"

// The operation codes answered.
enum ScsiOpcode : std::uint8_t {
  kOpTestUnitReady = 0x00,
  kOpRequestSense = 0x03,
  kOpInquiry = 0x12,
  kOpStartStopUnit = 0x1B,
  kOpPreventAllowRemoval = 0x1E,
  kOpReadCapacity = 0x25,
  kOpRead10 = 0x28,
  kOpReadToc = 0x43,
  kOpGetConfiguration = 0x46,
  kOpGetEventStatus = 0x4A,
  kOpReadDiscInformation = 0x51,
  kOpReadTrackInformation = 0x52,
  kOpModeSense10 = 0x5A,
  kOpServiceActionIn16 = 0x9E,
  kOpRead12 = 0xA8,
  kOpReadDvdStructure = 0xAD,
  kOpReadCdMsf = 0xB9,
  kOpReadCd = 0xBE,
};

// Media events of GET EVENT STATUS NOTIFICATION.
enum MediaEvent : std::uint8_t {
  kMediaNoChange = 0,
  kMediaNew = 2,
  kMediaRemoval = 3,
};

// One command: its block (padded with zeros to 16 bytes), the medium and the buffer.
class ScsiCall {
 public:
  ScsiCall(const Medium* held, const std::uint8_t* block, std::size_t cdbSize, std::uint8_t* data,
           std::uint32_t bufferSize)
      : medium(held), data_(data), bufferSize_(bufferSize) {
    std::copy_n(block, std::min<std::size_t>(cdbSize, sizeof cdb), cdb);
  }

  std::uint16_t Be16(std::size_t at) const { return bytes::GetBe16(cdb + at); }
  std::uint32_t Be32(std::size_t at) const { return bytes::GetBe32(cdb + at); }

  // A whole response, cut to the command's allocation length and then to the buffer.
  void Respond(const std::vector<std::uint8_t>& response, std::uint32_t allocationLength) {
    const std::uint32_t wanted =
        std::min(static_cast<std::uint32_t>(response.size()), allocationLength);
    Append(response.data(), wanted);
  }
  // Adds bytes of a transfer after those already sent; what does not fit counts as residue.
  void Append(const std::uint8_t* bytes, std::uint32_t size) {
    const std::uint32_t room = bufferSize_ - reply.dataLength;
    const std::uint32_t fits = std::min(room, size);
    if (fits != 0) std::memcpy(data_ + reply.dataLength, bytes, fits);
    reply.dataLength += fits;
    reply.residue += size - fits;
  }
  // Bytes the buffer still has room for.
  std::uint32_t Room() const { return bufferSize_ - reply.dataLength; }
  // Ends the command with CHECK CONDITION; information (an address) when given.
  void Fail(SenseCode code) { sense = code; }
  void Fail(SenseCode code, std::uint32_t info) {
    sense = code;
    information = info;
    informationValid = true;
  }
  bool Failed() const { return !(sense == kNoSense); }
  // Fails with "no medium" when there is none.
  bool NeedMedium() {
    if (medium == nullptr) Fail(kNoMedium);
    return medium != nullptr;
  }

  const Medium* medium;
  std::uint8_t cdb[16] = {};
  ScsiReply reply;
  SenseCode sense = kNoSense;
  std::uint32_t information = 0;
  bool informationValid = false;
  bool removalPrevented = false;
  // The media event not yet reported, and whether this command reported it.
  std::uint8_t mediaEvent = kMediaNoChange;
  bool mediaEventReported = false;

 private:
  std::uint8_t* data_;
  std::uint32_t bufferSize_;
};

// The families, one file each.
void Inquiry(ScsiCall& call);               // scsi_identity.cpp
void GetConfiguration(ScsiCall& call);      // scsi_identity.cpp
void ModeSense10(ScsiCall& call);           // scsi_mode.cpp
void ReadCapacity(ScsiCall& call);          // scsi_read.cpp
void ReadCapacity16(ScsiCall& call);        // scsi_read.cpp
void Read10(ScsiCall& call);                // scsi_read.cpp
void Read12(ScsiCall& call);                // scsi_read.cpp
void ReadCd(ScsiCall& call);                // scsi_read_cd.cpp
void ReadCdMsf(ScsiCall& call);             // scsi_read_cd.cpp
void ReadToc(ScsiCall& call);               // scsi_toc.cpp
void ReadDiscInformation(ScsiCall& call);   // scsi_disc_info.cpp
void ReadTrackInformation(ScsiCall& call);  // scsi_disc_info.cpp
void GetEventStatus(ScsiCall& call);        // scsi_events.cpp
void ReadDvdStructure(ScsiCall& call);      // scsi_dvd.cpp

// Sub-channel of a sector (scsi_subchannel.cpp).
inline constexpr std::uint32_t kFormattedQSize = 16;
// Raw P-W: 96 bytes, each with one bit of every channel (P the top bit, W the lowest).
void RawSubChannel(const Medium& medium, std::uint32_t lba, std::uint8_t* out96);
// Formatted Q: Q as recorded (control/ADR, track, index, time in the track and on the disc,
// BCD), its CRC, four zero bytes.
void FormattedQ(const Medium& medium, std::uint32_t lba, std::uint8_t* out16);
// R-W: the six low bits of each raw P-W byte, its packs as recorded (no error correction runs
// here); all zero where nothing is stored, as on a disc without R-W data.
void SubChannelRw(const Medium& medium, std::uint32_t lba, std::uint8_t* out96);
