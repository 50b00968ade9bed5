// The service's wire decoder: the input is what a client sends down the socket, served by a
// fresh adapter until the stream ends. Every reply must be whole and name the buffer it echoes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/bytes.h"
#include "platform/posix/service_wire.h"
#include "vdrive/service.h"
#include "vdrive/virtual_adapter.h"

using namespace platform::posix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  // The client writes, the service serves, and this thread takes the replies, all at once, so
  // that no full socket buffer stops any of them.
  std::thread client([&] {
    if (size) SendAll(pair[0], data, size);
    ::shutdown(pair[0], SHUT_WR);
  });
  std::thread service([&] {
    VirtualAdapter adapter(2);
    ServeClient(adapter, pair[1]);
    ::shutdown(pair[1], SHUT_RDWR);
  });
  std::vector<std::uint8_t> replies;
  std::uint8_t chunk[4096];
  for (ssize_t n; (n = ::read(pair[0], chunk, sizeof chunk)) > 0;)
    replies.insert(replies.end(), chunk, chunk + n);
  ::shutdown(pair[0], SHUT_RD);
  service.join();
  client.join();
  ::close(pair[0]);
  ::close(pair[1]);

  // Each reply: a head and as many bytes as it says.
  for (std::size_t at = 0; at < replies.size();) {
    if (replies.size() - at < kServiceReplyHeadSize ||
        bytes::GetLe32(&replies[at]) != kServiceReplyMagic)
      __builtin_trap();
    const std::uint32_t length = bytes::GetLe32(&replies[at + 12]);
    if (length > kServiceMaxBuffer || replies.size() - at - kServiceReplyHeadSize < length)
      __builtin_trap();
    at += kServiceReplyHeadSize + length;
  }
  return 0;
}
