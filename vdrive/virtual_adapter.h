#pragma once
// The stand-in for the virtual-drive driver: its adapter answers the control requests, and
// each of its drives holds at most one medium and answers the optical-drive command set.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "vdrive/caller.h"
#include "vdrive/medium.h"
#include "vdrive/scsi.h"

inline constexpr std::uint8_t kDriverMajor = 1;
inline constexpr std::uint8_t kDriverMinor = 6;

class VirtualAdapter {
 public:
  static constexpr std::uint32_t kDriveSlots = 7;

  explicit VirtualAdapter(std::uint32_t driveCount = 1);

  // One control request to the adapter device, answered in place. False for a wrong code,
  // magic or size, an unknown operation, or an operation that fails.
  bool HandleAdapterRequest(std::uint32_t ioControlCode, std::uint8_t* buffer, std::uint32_t size,
                            CallerProcess& caller);
  // A drive's own device answers Identify and nothing else.
  bool HandleDriveRequest(std::uint32_t drive, std::uint32_t ioControlCode, std::uint8_t* buffer,
                          std::uint32_t size);

  // One command block sent to a drive, as the system's CD/DVD class driver sends them; a
  // drive runs one command at a time. An eject that nothing prevents takes the medium out as
  // an Unmount request does. False, with *reply untouched, for a drive that does not exist.
  bool RunCommand(std::uint32_t drive, const std::uint8_t* cdb, std::size_t cdbSize,
                  std::uint8_t* data, std::uint32_t bufferSize, ScsiReply* reply);

  std::uint32_t DriveCount() const;
  bool HideDrives() const;
  // The medium in a drive, or null. The medium stays valid while the caller holds it, even
  // when the drive is unmounted meanwhile.
  std::shared_ptr<const Medium> MediumIn(std::uint32_t drive) const;

  // Told whenever the drive count or the hide setting changes (the service stores them).
  std::function<void(std::uint32_t driveCount, bool hideDrives)> onSettingsChanged;
  // Told whenever a drive gets or loses its medium.
  std::function<void(std::uint32_t drive)> onMediaChanged;

  // Restores saved settings without telling anyone.
  void RestoreSettings(std::uint32_t driveCount, bool hideDrives);

 private:
  bool Dispatch(std::uint32_t code, std::uint8_t* buffer, std::uint32_t size, CallerProcess& caller,
                bool* settingsChanged, int* mediaChanged);
  std::uint32_t DefaultDrive() const;

  mutable std::mutex lock_;
  std::uint32_t driveCount_;
  bool hideDrives_ = false;
  bool pendingHideDrives_ = false;
  std::array<std::shared_ptr<const Medium>, kDriveSlots> drives_{};
  // Each drive's command state, and the lock that keeps its commands one at a time (taken
  // before lock_, never while holding it).
  std::array<ScsiDrive, kDriveSlots> commandState_;
  std::array<std::mutex, kDriveSlots> commandLocks_;
};
