#pragma once
// The messages between the posix layer and the driver service (corvanth-vdrive) over its Unix
// socket. One request at a time per connection:
//
//   request: 24-byte head (magic, ioControlCode, size, tableCount, handleCount, 0),
//            the control buffer (size bytes),
//            handleCount u64 handle values of the caller, in the order of the descriptors that
//            travel with the head (SCM_RIGHTS),
//            tableCount tables: u64 caller address, u32 length, the bytes.
//   reply:   16-byte head (magic, success, last error, size), the control buffer as answered.
//
// All fields little-endian. A mount request carries the tables its descriptor points to and the
// image file descriptors, so that the service copies everything before it answers.
#include <cstdint>
#include <string>

namespace platform::posix {

inline constexpr std::uint32_t kServiceRequestMagic = 0x31445643;  // "CVD1"
inline constexpr std::uint32_t kServiceReplyMagic = 0x52445643;    // "CVDR"
inline constexpr std::uint32_t kServiceRequestHeadSize = 24;
inline constexpr std::uint32_t kServiceReplyHeadSize = 16;
inline constexpr std::uint32_t kServiceTableHeadSize = 12;

// Bounds the service holds every request to; a mount needs far less.
inline constexpr std::uint32_t kServiceMaxBuffer = 4096;
inline constexpr std::uint32_t kServiceMaxTables = 8;
inline constexpr std::uint32_t kServiceMaxHandles = 4;
inline constexpr std::uint64_t kServiceMaxTableBytes = 64ull << 20;
inline constexpr std::uint64_t kServiceMaxRequestBytes = 160ull << 20;

// The port under which the service's adapter is listed ("Scsi0:").
inline constexpr unsigned kServicePort = 0;
inline constexpr const wchar_t* kServiceTarget = L"\\Device\\Scsi\\corvanth";

// Whole messages over a stream socket, retried after interruptions; false when the peer goes
// away or the connection fails.
bool SendAll(int fd, const void* data, std::size_t size);
bool ReceiveAll(int fd, void* data, std::size_t size);

// The folder of the socket: $XDG_RUNTIME_DIR/corvanth, or, when XDG_RUNTIME_DIR is unset,
// /tmp/corvanth-<uid> (*fallback is set then).
std::string ServiceFolder(bool* fallback);
// Creates the folder with mode 0700 when missing; refuses (false, why) a folder that is a link,
// not a folder, owned by another user, or open to group or others.
bool PrepareServiceFolder(const std::string& folder, std::string* why);
inline std::string ServiceSocketPath(const std::string& folder) { return folder + "/vdrive.sock"; }
inline std::string ServiceLockPath(const std::string& folder) { return folder + "/vdrive.lock"; }
inline std::string ServicePidPath(const std::string& folder) { return folder + "/vdrive.pid"; }

}  // namespace platform::posix
