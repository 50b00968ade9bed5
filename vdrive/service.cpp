#include "vdrive/service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/bytes.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/posix/service_wire.h"
#include "platform/registry.h"
#include "vdrive/virtual_adapter.h"

using namespace platform::posix;

namespace {

constexpr std::size_t kMaxClients = 64;

// --- A file descriptor with one owner ------------------------------------------------------

class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd() { Reset(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int Get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// --- The caller of a request, as received ----------------------------------------------------

struct ReceivedTable {
  std::uint64_t address = 0;
  std::vector<std::uint8_t> bytes;
};

// The mounting process as far as the service can reach it: the tables and the file descriptors
// that came with its request, found by the addresses and handle values it named.
class RemoteCaller final : public CallerProcess {
 public:
  std::vector<ReceivedTable> tables;
  std::vector<std::pair<std::uint64_t, OwnedFd>> handles;

  bool ReadMemory(std::uint64_t address, void* out, std::size_t size) override {
    for (const auto& t : tables) {
      if (address < t.address) continue;
      const std::uint64_t offset = address - t.address;
      if (offset > t.bytes.size() || size > t.bytes.size() - offset) continue;
      if (size) std::memcpy(out, t.bytes.data() + offset, size);
      return true;
    }
    return false;
  }

  platform::Handle DuplicateHandle(std::uint64_t handle) override {
    for (const auto& [value, fd] : handles) {
      if (value != handle) continue;
      const int copy = ::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 3);
      return copy < 0 ? platform::kInvalidHandle : static_cast<platform::Handle>(copy);
    }
    return platform::kInvalidHandle;
  }
};

struct Request {
  std::uint32_t ioControlCode = 0;
  std::vector<std::uint8_t> buffer;
  RemoteCaller caller;
};

// Reads one whole request. False at the end of the connection or on anything malformed; what
// was received so far (descriptors included) is dropped with it.
bool ReadRequest(int fd, Request* request) {
  std::uint8_t head[kServiceRequestHeadSize];
  iovec part{head, sizeof head};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kServiceMaxHandles)] = {};
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(fd, &header, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  // Take ownership of every descriptor first, so that each one is closed on every way out.
  std::vector<OwnedFd> fds;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
      fds.emplace_back(received);
    }
  }
  if (header.msg_flags & MSG_CTRUNC) return false;
  if (!ReceiveAll(fd, head + n, sizeof head - static_cast<std::size_t>(n))) return false;

  if (bytes::GetLe32(head) != kServiceRequestMagic) return false;
  request->ioControlCode = bytes::GetLe32(head + 4);
  const std::uint32_t size = bytes::GetLe32(head + 8);
  const std::uint32_t tableCount = bytes::GetLe32(head + 12);
  const std::uint32_t handleCount = bytes::GetLe32(head + 16);
  if (size > kServiceMaxBuffer || tableCount > kServiceMaxTables ||
      handleCount > kServiceMaxHandles || handleCount != fds.size())
    return false;

  request->buffer.resize(size);
  if (size && !ReceiveAll(fd, request->buffer.data(), size)) return false;
  for (std::uint32_t i = 0; i < handleCount; ++i) {
    std::uint8_t value[8];
    if (!ReceiveAll(fd, value, sizeof value)) return false;
    request->caller.handles.emplace_back(bytes::GetLe64(value), std::move(fds[i]));
  }
  std::uint64_t total = size;
  for (std::uint32_t i = 0; i < tableCount; ++i) {
    std::uint8_t tableHead[kServiceTableHeadSize];
    if (!ReceiveAll(fd, tableHead, sizeof tableHead)) return false;
    ReceivedTable table;
    table.address = bytes::GetLe64(tableHead);
    const std::uint32_t length = bytes::GetLe32(tableHead + 8);
    total += length;
    if (length > kServiceMaxTableBytes || total > kServiceMaxRequestBytes) return false;
    table.bytes.resize(length);
    if (length && !ReceiveAll(fd, table.bytes.data(), length)) return false;
    request->caller.tables.push_back(std::move(table));
  }
  return true;
}

// --- The service -----------------------------------------------------------------------------

class Service {
 public:
  Service(VirtualAdapter& adapter) : adapter_(adapter) {}

  void Accept(int fd) {
    // Only the user the service runs for may use it.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
      std::fprintf(stderr, "corvanth-vdrive: refused a client of user %u\n",
                   static_cast<unsigned>(peer.uid));
      ::close(fd);
      return;
    }
    std::lock_guard guard(lock_);
    if (clients_.size() >= kMaxClients) {
      ::close(fd);
      return;
    }
    clients_.insert(fd);
    std::thread([this, fd] {
      ServeClient(adapter_, fd);
      std::lock_guard inner(lock_);
      clients_.erase(fd);
      ::close(fd);
      done_.notify_all();
    }).detach();
  }

  // Ends every connection and waits for their threads.
  void Stop() {
    std::unique_lock guard(lock_);
    for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    done_.wait(guard, [this] { return clients_.empty(); });
  }

 private:
  VirtualAdapter& adapter_;
  std::mutex lock_;
  std::condition_variable done_;
  std::set<int> clients_;
};

void SignalReady(int* readyFd) {
  if (*readyFd < 0) return;
  const char byte = '1';
  (void)!::write(*readyFd, &byte, 1);
  ::close(*readyFd);
  *readyFd = -1;
}

std::string ConfigFolder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return std::string(xdg) + "/corvanth";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/corvanth";
}

void WriteHideDrivesValue(bool hide) {
  // The program reads the setting where the driver keeps it: its service key.
  (void)platform::RegistryWriteU32(platform::RegistryRoot::LocalMachine,
                                   L"SYSTEM\\CurrentControlSet\\services\\corvanth", L"HideDrives",
                                   hide ? 1 : 0);
}

}  // namespace

void ServeClient(VirtualAdapter& adapter, int fd) {
  // One request at a time, each read whole before it is answered.
  for (;;) {
    Request request;
    if (!ReadRequest(fd, &request)) break;
    // Everything the request names has arrived: only now can it change a drive.
    const bool ok = adapter.HandleAdapterRequest(request.ioControlCode, request.buffer.data(),
                                                 static_cast<std::uint32_t>(request.buffer.size()),
                                                 request.caller);
    std::vector<std::uint8_t> reply(kServiceReplyHeadSize + request.buffer.size());
    bytes::PutLe32(reply.data(), kServiceReplyMagic);
    bytes::PutLe32(reply.data() + 4, ok ? 1 : 0);
    bytes::PutLe32(reply.data() + 8, ok ? 0 : platform::ERROR_INVALID_FUNCTION);
    bytes::PutLe32(reply.data() + 12, static_cast<std::uint32_t>(request.buffer.size()));
    if (!request.buffer.empty())
      std::memcpy(reply.data() + kServiceReplyHeadSize, request.buffer.data(),
                  request.buffer.size());
    if (!SendAll(fd, reply.data(), reply.size())) break;
  }
}

std::string ServiceStatePath() { return ConfigFolder() + "/vdrive.state"; }

ServiceSettings LoadServiceSettings(const std::string& path) {
  ServiceSettings settings;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "driveCount" && value.size() == 1 && value[0] >= '0' &&
        value[0] <= '0' + static_cast<char>(VirtualAdapter::kDriveSlots))
      settings.driveCount = static_cast<std::uint32_t>(value[0] - '0');
    else if (key == "hideDrives" && (value == "0" || value == "1"))
      settings.hideDrives = value == "1";
  }
  return settings;
}

bool SaveServiceSettings(const std::string& path, const ServiceSettings& settings) {
  const auto slash = path.rfind('/');
  if (slash != std::string::npos) {
    const std::string folder = path.substr(0, slash);
    for (std::size_t at = 1; at <= folder.size(); ++at)
      if (at == folder.size() || folder[at] == '/')
        if (::mkdir(folder.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  const std::string text = "driveCount=" + std::to_string(settings.driveCount) +
                           "\nhideDrives=" + (settings.hideDrives ? "1" : "0") + "\n";
  const std::string temp = path + ".tmp";
  OwnedFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.Get() < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd.Get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.Get()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  fd.Reset();
  return ::rename(temp.c_str(), path.c_str()) == 0;
}

int RunDriverService(int readyFd, const ServiceViewStarter& startView) {
  bool fallback = false;
  const std::string folder = ServiceFolder(&fallback);
  if (fallback)
    std::fprintf(stderr, "corvanth-vdrive: XDG_RUNTIME_DIR is not set; using %s\n", folder.c_str());
  std::string why;
  if (!PrepareServiceFolder(folder, &why)) {
    std::fprintf(stderr, "corvanth-vdrive: refusing to serve: %s\n", why.c_str());
    return 1;
  }

  // One service per user: the lock is held for as long as this one runs.
  OwnedFd lock(
      ::open(ServiceLockPath(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.Get() < 0) {
    std::fprintf(stderr, "corvanth-vdrive: cannot open %s: %s\n", ServiceLockPath(folder).c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr, "corvanth-vdrive: another service already serves %s\n", folder.c_str());
    SignalReady(&readyFd);
    return 0;
  }

  // Signals are taken by the main loop only; every thread started later inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  OwnedFd signalFd(::signalfd(-1, &signals, SFD_CLOEXEC));

  const std::string statePath = ServiceStatePath();
  const ServiceSettings saved = LoadServiceSettings(statePath);
  VirtualAdapter adapter(saved.driveCount);
  adapter.RestoreSettings(saved.driveCount, saved.hideDrives);
  WriteHideDrivesValue(saved.hideDrives);
  // Clients change settings from their own threads: one save at a time, each of the adapter's
  // current values, so the last save on disk is never an older one.
  std::mutex saving;
  adapter.onSettingsChanged = [&](std::uint32_t, bool) {
    std::lock_guard guard(saving);
    const bool hide = adapter.HideDrives();
    SaveServiceSettings(statePath, {adapter.DriveCount(), hide});
    WriteHideDrivesValue(hide);
  };

  const std::string socketPath = ServiceSocketPath(folder);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof address.sun_path) {
    std::fprintf(stderr, "corvanth-vdrive: socket path too long: %s\n", socketPath.c_str());
    return 1;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // A socket left by a service that died is stale: we hold the lock, so nobody serves it.
  ::unlink(socketPath.c_str());
  OwnedFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.Get() < 0 ||
      ::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listener.Get(), 16) != 0) {
    std::fprintf(stderr, "corvanth-vdrive: cannot listen on %s: %s\n", socketPath.c_str(),
                 std::strerror(errno));
    return 1;
  }
  {
    std::ofstream pid(ServicePidPath(folder), std::ios::trunc);
    pid << ::getpid() << "\n";
  }
  std::shared_ptr<void> view;
  if (startView) view = startView(adapter, folder);
  SignalReady(&readyFd);

  Service service(adapter);
  pollfd waits[2] = {{listener.Get(), POLLIN, 0}, {signalFd.Get(), POLLIN, 0}};
  for (;;) {
    const int n = ::poll(waits, signalFd.Get() >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (waits[1].revents) break;
    if (waits[0].revents & POLLIN) {
      const int client = ::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) service.Accept(client);
    }
  }
  ::unlink(socketPath.c_str());
  ::unlink(ServicePidPath(folder).c_str());
  listener.Reset();
  view.reset();
  service.Stop();
  return 0;
}
