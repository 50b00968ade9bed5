#pragma once
// The SCSI/MMC commands a virtual drive answers, over the medium it holds (or none). Portable:
// the platform's pass-through code hands each command block and data buffer to ScsiDrive.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "vdrive/medium.h"

inline constexpr std::uint8_t kStatusGood = 0x00;
inline constexpr std::uint8_t kStatusCheckCondition = 0x02;
inline constexpr std::size_t kSenseSize = 18;  // fixed-format sense data

inline constexpr char kInquiryVendor[] = "CORVANTH";
inline constexpr char kInquiryProduct[] = "Virtual Drive";
inline constexpr char kInquiryRevision[] = "1.6";

// Sense key, additional sense code and qualifier.
struct SenseCode {
  std::uint8_t key = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  bool operator==(const SenseCode&) const = default;
};

inline constexpr SenseCode kNoSense{0x00, 0x00, 0x00};
inline constexpr SenseCode kNoMedium{0x02, 0x3A, 0x00};
inline constexpr SenseCode kUnrecoveredReadError{0x03, 0x11, 0x00};
inline constexpr SenseCode kInvalidOpcode{0x05, 0x20, 0x00};
inline constexpr SenseCode kLbaOutOfRange{0x05, 0x21, 0x00};
inline constexpr SenseCode kInvalidFieldInCdb{0x05, 0x24, 0x00};
inline constexpr SenseCode kIncompatibleMedium{0x05, 0x30, 0x02};
inline constexpr SenseCode kSavingNotSupported{0x05, 0x39, 0x00};
inline constexpr SenseCode kRemovalPrevented{0x05, 0x53, 0x02};
inline constexpr SenseCode kIllegalModeForTrack{0x05, 0x64, 0x00};
inline constexpr SenseCode kMediumChanged{0x06, 0x28, 0x00};

struct ScsiReply {
  std::uint8_t status = kStatusGood;
  // Bytes written to the data buffer.
  std::uint32_t dataLength = 0;
  // Bytes the command had to transfer that the buffer had no room for.
  std::uint32_t residue = 0;
  // Fixed-format sense data of a CHECK CONDITION (all zero with GOOD).
  std::array<std::uint8_t, kSenseSize> sense{};
  // START STOP UNIT asked to eject the medium and nothing prevents it.
  bool ejectRequested = false;

  SenseCode Sense() const {
    return {static_cast<std::uint8_t>(sense[2] & 0x0F), sense[12], sense[13]};
  }
};

// One drive's command state: the sense of its last command, the medium it last reported (to
// the host and to event polling), and whether the host prevents removal. One per drive; its
// commands come one at a time.
class ScsiDrive {
 public:
  // A drive that has already reported the medium it holds (or holds none).
  explicit ScsiDrive(const std::shared_ptr<const Medium>& known = nullptr) : known_(known) {}

  // Runs one command block against the drive's current medium (null: none). data has room
  // for bufferSize bytes, never more are written.
  ScsiReply Execute(const std::shared_ptr<const Medium>& medium, const std::uint8_t* cdb,
                    std::size_t cdbSize, std::uint8_t* data, std::uint32_t bufferSize);

  bool RemovalPrevented() const { return prevent_; }

 private:
  std::weak_ptr<const Medium> known_;
  SenseCode lastSense_ = kNoSense;
  std::uint32_t lastInformation_ = 0;
  bool lastInformationValid_ = false;
  bool prevent_ = false;
  bool attentionPending_ = false;  // a new medium not yet reported
  std::uint8_t mediaEvent_ = 0;    // the media event not yet polled
};
