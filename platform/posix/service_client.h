#pragma once
// The posix layer's side of the driver service: one connection per open adapter handle.
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/device.h"

namespace platform::posix {

class ServiceConnection {
 public:
  // Connects to the service, starting it first when none answers. Null on failure, with the
  // reason in the last error.
  static std::unique_ptr<ServiceConnection> Open();
  // A connection over a socket that is already connected (the caller gives up the fd).
  static std::unique_ptr<ServiceConnection> Adopt(int fd);
  ~ServiceConnection();
  ServiceConnection(const ServiceConnection&) = delete;
  ServiceConnection& operator=(const ServiceConnection&) = delete;

  // One control request answered in place; the buffer changes only on success. The blocks and
  // handles the request refers to travel with it (a block too large for the service stays
  // behind, and the service then finds it missing; a handle that is no open file is skipped).
  bool Control(std::uint32_t ioControlCode, std::uint8_t* buffer, std::uint32_t size,
               const RequestReferences& references = {});

 private:
  explicit ServiceConnection(int fd) : fd_(fd) {}
  std::mutex lock_;  // one request at a time on the connection
  int fd_;
  bool broken_ = false;
};

// Whether a service of this user answers on its socket now; never starts one.
bool ServiceAnswers();

}  // namespace platform::posix
