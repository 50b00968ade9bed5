/*
 * Emulates a drive adapter and its drives. Control requests are checked for code, magic and exact
 * size, then Dispatch decodes them under lock_; it changes the drive count, the hide setting and
 * the media slots, and writes replies into the request buffer itself. Dispatch only records what
 * changed in flags, and HandleAdapterRequest calls the listeners after releasing lock_. RunCommand
 * runs commands one at a time per drive under commandLocks_ and takes lock_ only briefly, so the
 * per-drive lock is always taken first. The hide setting takes two steps: SetHideDrives stages a
 * value and ApplySettings commits it.
 */
#include "vdrive/virtual_adapter.h"

#include "driver_channel/protocol.h"
#include "platform/bytes.h"

namespace {

// The exact size of each request; anything else is a malformed request.
std::uint32_t RequestSize(std::uint32_t code) {
  // Codes not listed fall out of the switch and get 0, which IsWellFormed treats as a rejection.
  switch (static_cast<ControlCode>(code)) {
    case ControlCode::Identify:
    case ControlCode::QueryDriveCount:
    case ControlCode::Unmount:
    case ControlCode::UnmountAll:
    case ControlCode::QueryDefaultDrive:
    case ControlCode::ApplySettings:
    case ControlCode::SetHideDrives: return kBareRequestSize;
    case ControlCode::SetDriveCount:
    case ControlCode::QueryVersion: return kShortRequestSize;
    case ControlCode::QueryDriveState:
    case ControlCode::QueryLayout: return kLongRequestSize;
    case ControlCode::Mount: return kMountRequestSize;
  }
  return 0;
}

// The header is decoded only after the size is known to cover it. The declared payload length must
// equal exactly the bytes after the header, so a header that disagrees with the buffer size is
// refused.
bool IsWellFormed(std::uint32_t ioControlCode, const std::uint8_t* buffer, std::uint32_t size,
                  ControlHeader* header) {
  if (ioControlCode != kControlIoCode || !buffer || size < kControlHeaderSize) return false;
  *header = DecodeControlHeader(buffer);
  if (header->magic != kControlMagic) return false;
  const std::uint32_t expected = RequestSize(header->code);
  return expected != 0 && size == expected && header->payloadLength == size - kControlHeaderSize;
}

// Overwrites the same field at offset 12 that Dispatch reads as the request's parameter.
void SetReplyParameter(std::uint8_t* buffer, std::uint32_t value) {
  bytes::PutLe32(buffer + 12, value);
}

}  // namespace

// A count above kDriveSlots is clamped, so passing 9 gives 7 drives.
VirtualAdapter::VirtualAdapter(std::uint32_t driveCount)
    : driveCount_(driveCount > kDriveSlots ? kDriveSlots : driveCount) {}

std::uint32_t VirtualAdapter::DriveCount() const {
  std::lock_guard guard(lock_);
  return driveCount_;
}

bool VirtualAdapter::HideDrives() const {
  std::lock_guard guard(lock_);
  return hideDrives_;
}

std::shared_ptr<const Medium> VirtualAdapter::MediumIn(std::uint32_t drive) const {
  std::lock_guard guard(lock_);
  return drive < kDriveSlots ? drives_[drive] : nullptr;
}

void VirtualAdapter::RestoreSettings(std::uint32_t driveCount, bool hideDrives) {
  std::lock_guard guard(lock_);
  driveCount_ = driveCount > kDriveSlots ? kDriveSlots : driveCount;
  hideDrives_ = pendingHideDrives_ = hideDrives;
}

// Dispatch calls this with lock_ already held. With a count of 3, drive 0 mounted and drive 1
// empty, it returns 1.
std::uint32_t VirtualAdapter::DefaultDrive() const {
  for (std::uint32_t drive = 0; drive < driveCount_; ++drive)
    if (!drives_[drive]) return drive;
  return kDriveSlots;  // none free: the program reads 7 as failure
}

bool VirtualAdapter::RunCommand(std::uint32_t drive, const std::uint8_t* cdb, std::size_t cdbSize,
                                std::uint8_t* data, std::uint32_t bufferSize, ScsiReply* reply) {
  if (drive >= kDriveSlots) return false;
  bool ejected = false;
  {
    // Held across Execute, so commands on one drive never overlap, while other drives and control
    // requests only wait for the brief holds of lock_.
    std::lock_guard command(commandLocks_[drive]);
    std::shared_ptr<const Medium> medium;
    {
      std::lock_guard guard(lock_);
      // A slot beyond the current drive count is refused even though its storage exists.
      if (drive >= driveCount_) return false;
      // The copied pointer keeps the medium alive through Execute, even if an Unmount clears the
      // slot meanwhile.
      medium = drives_[drive];
    }
    *reply = commandState_[drive].Execute(medium, cdb, cdbSize, data, bufferSize);
    if (reply->ejectRequested) {
      std::lock_guard guard(lock_);
      // Only the medium the command saw: one mounted meanwhile stays.
      ejected = drives_[drive] && drives_[drive] == medium;
      if (ejected) drives_[drive].reset();
    }
  }
  // Told with no lock held, so that the listener may send the drive commands itself.
  if (ejected && onMediaChanged) onMediaChanged(drive);
  return true;
}

bool VirtualAdapter::HandleDriveRequest(std::uint32_t drive, std::uint32_t ioControlCode,
                                        std::uint8_t* buffer, std::uint32_t size) {
  ControlHeader header;
  if (!IsWellFormed(ioControlCode, buffer, size, &header)) return false;
  if (header.code != static_cast<std::uint32_t>(ControlCode::Identify)) return false;
  std::lock_guard guard(lock_);
  return drive < driveCount_;
}

bool VirtualAdapter::HandleAdapterRequest(std::uint32_t ioControlCode, std::uint8_t* buffer,
                                          std::uint32_t size, CallerProcess& caller) {
  ControlHeader header;
  if (!IsWellFormed(ioControlCode, buffer, size, &header)) return false;
  bool settingsChanged = false;
  int mediaChanged = -1;  // a drive number, or -2 for every drive
  bool ok;
  std::uint32_t count;
  bool hide;
  {
    std::lock_guard guard(lock_);
    // The count and hide values are read under the same lock as the dispatch, so the listener sees
    // the values this request produced.
    ok = Dispatch(header.code, buffer, size, caller, &settingsChanged, &mediaChanged);
    count = driveCount_;
    hide = hideDrives_;
  }
  // Listeners run outside the lock so that they may ask the adapter again.
  if (settingsChanged && onSettingsChanged) onSettingsChanged(count, hide);
  if (onMediaChanged) {
    if (mediaChanged == -2) {
      // Notifies all seven slots, including inactive ones and ones that were already empty.
      for (std::uint32_t d = 0; d < kDriveSlots; ++d) onMediaChanged(d);
    } else if (mediaChanged >= 0) {
      onMediaChanged(static_cast<std::uint32_t>(mediaChanged));
    }
  }
  return ok;
}

bool VirtualAdapter::Dispatch(std::uint32_t code, std::uint8_t* buffer, std::uint32_t /*size*/,
                              CallerProcess& caller, bool* settingsChanged, int* mediaChanged) {
  const std::uint32_t parameter = bytes::GetLe32(buffer + 12);
  std::uint8_t* payload = buffer + kControlHeaderSize;
  switch (static_cast<ControlCode>(code)) {
    case ControlCode::Identify: return true;
    case ControlCode::SetDriveCount: {
      // Only the first payload byte counts. Values 0 to 7 are accepted.
      const std::uint32_t count = payload[0];
      if (count > kDriveSlots) return false;
      // Drives that go away lose their media.
      for (std::uint32_t d = count; d < kDriveSlots; ++d) {
        // If any removed drive held a medium, the notice widens to every drive instead of naming
        // one.
        if (drives_[d]) *mediaChanged = -2;
        drives_[d].reset();
      }
      *settingsChanged = count != driveCount_;
      driveCount_ = count;
      return true;
    }
    case ControlCode::QueryDriveCount: SetReplyParameter(buffer, driveCount_); return true;
    case ControlCode::QueryDriveState:
      if (parameter >= driveCount_) return false;
      payload[2] = drives_[parameter] ? 1 : 0;
      return true;
    case ControlCode::QueryLayout:
      bytes::PutLe32(payload, kMountRequestSize);
      bytes::PutLe32(payload + 4, kExtentEntrySize);
      return true;
    case ControlCode::Mount: {
      if (parameter >= driveCount_) return false;
      std::string why;
      // On failure the request fails and any medium already in the slot stays mounted.
      std::shared_ptr<const Medium> medium = Medium::CopyFrom(payload, caller, &why);
      if (!medium) return false;
      // Replaces any earlier medium. A command still holding the old one keeps it until it
      // finishes.
      drives_[parameter] = std::move(medium);
      *mediaChanged = static_cast<int>(parameter);
      return true;
    }
    case ControlCode::Unmount:
      if (parameter >= driveCount_) return false;
      if (drives_[parameter]) *mediaChanged = static_cast<int>(parameter);
      drives_[parameter].reset();
      return true;
    case ControlCode::UnmountAll:
      // Clears every slot, not only the active ones.
      for (auto& drive : drives_) drive.reset();
      *mediaChanged = -2;
      return true;
    case ControlCode::QueryDefaultDrive: SetReplyParameter(buffer, DefaultDrive()); return true;
    case ControlCode::QueryVersion:
      payload[2] = kDriverMajor;
      payload[3] = kDriverMinor;
      return true;
    case ControlCode::ApplySettings:
      *settingsChanged = hideDrives_ != pendingHideDrives_;
      hideDrives_ = pendingHideDrives_;
      return true;
    case ControlCode::SetHideDrives:
      // Only 0 or 1 is accepted. The value has no effect until ApplySettings commits it.
      if (parameter > 1) return false;
      pendingHideDrives_ = parameter == 1;
      return true;
  }
  return false;
}
