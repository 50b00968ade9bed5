// The drive's own state: dispatch, unit attention and the media event after a medium change,
// sense of the last command, TEST UNIT READY, REQUEST SENSE, PREVENT ALLOW MEDIUM REMOVAL and
// START STOP UNIT.
#include "vdrive/scsi.h"
#include "vdrive/scsi_command.h"

namespace {

void FillSense(std::uint8_t* out, SenseCode code, bool informationValid,
               std::uint32_t information) {
  std::fill_n(out, kSenseSize, std::uint8_t{0});
  out[0] = static_cast<std::uint8_t>(0x70 | (informationValid ? 0x80 : 0));  // current, fixed
  out[2] = code.key;
  bytes::PutBe32(out + 3, information);
  out[7] = kSenseSize - 8;  // additional sense length
  out[12] = code.asc;
  out[13] = code.ascq;
}

// The commands a pending medium change does not hold up.
bool PassesUnitAttention(std::uint8_t opcode) {
  return opcode == kOpInquiry || opcode == kOpRequestSense || opcode == kOpGetConfiguration ||
         opcode == kOpGetEventStatus;
}

bool SameMedium(const std::weak_ptr<const Medium>& known,
                const std::shared_ptr<const Medium>& medium) {
  return !known.owner_before(medium) && !medium.owner_before(known);
}

}  // namespace

ScsiReply ScsiDrive::Execute(const std::shared_ptr<const Medium>& medium, const std::uint8_t* cdb,
                             std::size_t cdbSize, std::uint8_t* data, std::uint32_t bufferSize) {
  ScsiCall call(medium.get(), cdb, cdbSize, data, bufferSize);
  const std::uint8_t opcode = cdbSize == 0 ? 0xFF : call.cdb[0];
  if (!SameMedium(known_, medium)) {
    // A medium taken out is simply absent; a new one is reported once.
    known_ = medium;
    prevent_ = false;
    attentionPending_ = medium != nullptr;
    mediaEvent_ = medium != nullptr ? kMediaNew : kMediaRemoval;
  }
  call.removalPrevented = prevent_;
  call.mediaEvent = mediaEvent_;
  if (attentionPending_ && !PassesUnitAttention(opcode)) {
    call.Fail(kMediumChanged);
    attentionPending_ = false;
  } else {
    switch (opcode) {
      case kOpTestUnitReady: call.NeedMedium(); break;
      case kOpRequestSense: {
        std::vector<std::uint8_t> sense(kSenseSize);
        if (attentionPending_)
          FillSense(sense.data(), kMediumChanged, false, 0);
        else
          FillSense(sense.data(), lastSense_, lastInformationValid_, lastInformation_);
        attentionPending_ = false;
        call.Respond(sense, call.cdb[4]);
        break;
      }
      case kOpInquiry: Inquiry(call); break;
      case kOpStartStopUnit:
        // LoEj with Start clear: eject.
        if ((call.cdb[4] & 0x03) == 0x02) {
          if (prevent_)
            call.Fail(kRemovalPrevented);
          else
            call.reply.ejectRequested = medium != nullptr;
        }
        break;
      case kOpPreventAllowRemoval: prevent_ = (call.cdb[4] & 0x01) != 0; break;
      case kOpReadCapacity: ReadCapacity(call); break;
      case kOpServiceActionIn16: ReadCapacity16(call); break;
      case kOpRead10: Read10(call); break;
      case kOpRead12: Read12(call); break;
      case kOpReadCd: ReadCd(call); break;
      case kOpReadCdMsf: ReadCdMsf(call); break;
      case kOpReadToc: ReadToc(call); break;
      case kOpReadDiscInformation: ReadDiscInformation(call); break;
      case kOpReadTrackInformation: ReadTrackInformation(call); break;
      case kOpGetEventStatus: GetEventStatus(call); break;
      case kOpReadDvdStructure: ReadDvdStructure(call); break;
      case kOpGetConfiguration: GetConfiguration(call); break;
      case kOpModeSense10: ModeSense10(call); break;
      default: call.Fail(kInvalidOpcode); break;
    }
  }
  if (call.mediaEventReported) mediaEvent_ = kMediaNoChange;
  lastSense_ = call.sense;
  lastInformation_ = call.information;
  lastInformationValid_ = call.informationValid;
  if (call.Failed()) {
    call.reply.status = kStatusCheckCondition;
    FillSense(call.reply.sense.data(), call.sense, call.informationValid, call.information);
  }
  return call.reply;
}
