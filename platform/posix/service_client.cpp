#include "platform/posix/service_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/bytes.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/posix/errno_map.h"
#include "platform/posix/service_wire.h"

namespace platform::posix {

namespace {

constexpr int kStartTimeoutMs = 10000;
// How long a connected service may keep us waiting for any one step of a request: connecting,
// taking the next bytes of a request, or sending the next bytes of its answer. The service
// answers every request from memory at once, so a service that is silent this long is hung
// (stopped, or something else listening on its socket) and the program gives up on it.
constexpr int kAnswerTimeoutMs = 3000;

// --- The socket folder --------------------------------------------------------------------

int Connect(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Bounds connect() too: a listener that never accepts blocks it once its backlog is full.
  const timeval limit{kAnswerTimeoutMs / 1000, (kAnswerTimeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  // Only a service of our own user is trusted with our files.
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

std::string ServiceProgram() {
  if (const char* named = std::getenv("CORVANTH_VDRIVE_PROGRAM"); named && *named) return named;
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1) + "corvanth-vdrive";
}

// Starts the service detached from this process and waits until it listens (or until it says
// that another one does). False when it could not be started or gave up.
bool StartService() {
  const std::string program = ServiceProgram();
  if (program.empty() || ::access(program.c_str(), X_OK) != 0) return false;
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return false;
  // Everything the children need is prepared before fork: after it only async-signal-safe calls.
  const std::string readyArgument = "--ready-fd=3";
  char* const argv[] = {const_cast<char*>(program.c_str()),
                        const_cast<char*>(readyArgument.c_str()), nullptr};
  const bool keepStderr = ::isatty(2) == 1;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return false;
  }
  if (child == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);  // the service is nobody's child: no zombie, no wait
    // A program started without standard descriptors got the pipe on their numbers: move it
    // out of their way before they are filled (and so that it never is 3 already, where dup2
    // would leave it to close on exec).
    const int readyFd = ::fcntl(ready[1], F_DUPFD, 10);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      if (!keepStderr) ::dup2(null, 2);
    }
    if (readyFd < 0 || ::dup2(readyFd, 3) < 0) ::_exit(127);
    ::close_range(4, ~0u, 0);
    ::execv(program.c_str(), argv);
    ::_exit(127);
  }
  ::close(ready[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  pollfd wait{ready[0], POLLIN, 0};
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  bool started = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    const int n = ::poll(&wait, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char byte = 0;
    started = ::read(ready[0], &byte, 1) == 1 && byte == '1';
    break;
  }
  ::close(ready[0]);
  return started;
}

struct Table {
  std::uint64_t address;
  std::size_t size;
};

// A block goes along when it stays within what the service takes; otherwise the service finds
// it missing and refuses the request.
void AddTable(std::vector<Table>* tables, const CallerBlock& block) {
  if (!block.address || block.size == 0 || block.size > kServiceMaxTableBytes) return;
  tables->push_back({reinterpret_cast<std::uintptr_t>(block.address), block.size});
}

bool IsOpenFile(Handle handle) {
  return IsValidHandle(handle) && handle <= INT_MAX &&
         ::fcntl(static_cast<int>(handle), F_GETFD) >= 0;
}

}  // namespace

bool SendAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReceiveAll(int fd, void* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string ServiceFolder(bool* fallback) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    if (fallback) *fallback = false;
    return std::string(runtime) + "/corvanth";
  }
  if (fallback) *fallback = true;
  return "/tmp/corvanth-" + std::to_string(::geteuid());
}

bool PrepareServiceFolder(const std::string& folder, std::string* why) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = "cannot create " + folder + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    *why = "cannot examine " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = folder + " is not a folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    *why = folder + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    *why = folder + " is open to other users";
    return false;
  }
  return true;
}

std::unique_ptr<ServiceConnection> ServiceConnection::Open() {
  bool fallback = false;
  const std::string folder = ServiceFolder(&fallback);
  std::string why;
  if (!PrepareServiceFolder(folder, &why)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const std::string socketPath = ServiceSocketPath(folder);
  int fd = Connect(socketPath);
  if (fd < 0 && (errno == ENOENT || errno == ECONNREFUSED) && StartService()) {
    // A service started beside another one that is still getting ready (two programs opening
    // the adapter at once) reports at once that the other one serves, possibly before that one
    // listens: give it the time a start may take.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    for (;;) {
      fd = Connect(socketPath);
      if (fd >= 0 || (errno != ENOENT && errno != ECONNREFUSED) ||
          std::chrono::steady_clock::now() >= deadline)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (fd < 0) {
    SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return std::unique_ptr<ServiceConnection>(new ServiceConnection(fd));
}

bool ServiceAnswers() {
  const int fd = Connect(ServiceSocketPath(ServiceFolder(nullptr)));
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::unique_ptr<ServiceConnection> ServiceConnection::Adopt(int fd) {
  return std::unique_ptr<ServiceConnection>(new ServiceConnection(fd));
}

ServiceConnection::~ServiceConnection() { ::close(fd_); }

bool ServiceConnection::Control(std::uint32_t ioControlCode, std::uint8_t* buffer,
                                std::uint32_t size, const RequestReferences& references) {
  if (size > kServiceMaxBuffer || (size > 0 && !buffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::vector<Table> tables;
  for (const CallerBlock& block : references.blocks) AddTable(&tables, block);
  std::vector<std::uint64_t> handles;
  for (Handle handle : references.handles)
    if (IsOpenFile(handle) && std::find(handles.begin(), handles.end(), handle) == handles.end())
      handles.push_back(handle);

  std::vector<std::uint8_t> message(kServiceRequestHeadSize + size + handles.size() * 8);
  std::uint8_t* p = message.data();
  bytes::PutLe32(p, kServiceRequestMagic);
  bytes::PutLe32(p + 4, ioControlCode);
  bytes::PutLe32(p + 8, size);
  bytes::PutLe32(p + 12, static_cast<std::uint32_t>(tables.size()));
  bytes::PutLe32(p + 16, static_cast<std::uint32_t>(handles.size()));
  if (size) std::memcpy(p + kServiceRequestHeadSize, buffer, size);
  p += kServiceRequestHeadSize + size;
  for (std::uint64_t h : handles) {
    bytes::PutLe64(p, h);
    p += 8;
  }

  std::lock_guard guard(lock_);
  if (broken_) {
    SetLastError(ERROR_BROKEN_PIPE);
    return false;
  }
  // The descriptors travel with the first bytes of the request.
  iovec part{message.data(), message.size()};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kServiceMaxHandles)] = {};
  if (!handles.empty()) {
    header.msg_control = control;
    header.msg_controllen = CMSG_SPACE(sizeof(int) * handles.size());
    cmsghdr* c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * handles.size());
    for (std::size_t i = 0; i < handles.size(); ++i) {
      const int fd = static_cast<int>(handles[i]);
      std::memcpy(CMSG_DATA(c) + i * sizeof(int), &fd, sizeof fd);
    }
  }
  ssize_t sent;
  do {
    sent = ::sendmsg(fd_, &header, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  bool ok = sent > 0 &&
            SendAll(fd_, message.data() + sent, message.size() - static_cast<std::size_t>(sent));
  for (const Table& t : tables) {
    if (!ok) break;
    std::uint8_t head[kServiceTableHeadSize];
    bytes::PutLe64(head, t.address);
    bytes::PutLe32(head + 8, static_cast<std::uint32_t>(t.size));
    ok =
        SendAll(fd_, head, sizeof head) &&
        SendAll(fd_, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(t.address)), t.size);
  }
  std::uint8_t reply[kServiceReplyHeadSize];
  std::vector<std::uint8_t> answered(size);
  if (!ok || !ReceiveAll(fd_, reply, sizeof reply) || bytes::GetLe32(reply) != kServiceReplyMagic ||
      bytes::GetLe32(reply + 12) != size || (size && !ReceiveAll(fd_, answered.data(), size))) {
    // A request cut off halfway leaves the stream out of step: the connection is done for.
    broken_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    SetLastError(ERROR_BROKEN_PIPE);
    return false;
  }
  if (bytes::GetLe32(reply + 4) != 1) {
    const std::uint32_t error = bytes::GetLe32(reply + 8);
    SetLastError(error ? error : ERROR_INVALID_FUNCTION);
    return false;
  }
  if (size) std::memcpy(buffer, answered.data(), size);
  return true;
}

}  // namespace platform::posix
