// The drive service's faults, met by the real programs: a service that hangs or hangs up, a
// service killed under a reader, an image cut short or deleted under its drive.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "driver_channel/mount_record.h"
#include "faults/service_fixture.h"
#include "platform/posix/service_wire.h"
#include "platform/text.h"
#include "support/files.h"

namespace {

// Something else on the service's socket: it takes every connection and then either never
// answers or hangs up at once.
class FakeService {
 public:
  FakeService(const std::string& socketPath, bool hangUp) : hangUp_(hangUp) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 16), 0);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;  // the listener was shut down
        if (hangUp_)
          ::close(client);
        else
          held_.push_back(client);
      }
    });
  }
  ~FakeService() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    for (int fd : held_) ::close(fd);
  }

 private:
  bool hangUp_;
  int listener_ = -1;
  std::vector<int> held_;
  std::thread thread_;
};

class ServiceFaults : public ServiceFixture {};

TEST_F(ServiceFaults, AServiceThatHangsOrHangsUpIsGivenUpWithAMessage) {
  const std::string image = dir_.Write("plain.iso", std::string(16 * 2048, 'x'));
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  for (const bool hangUp : {false, true}) {
    SCOPED_TRACE(hangUp ? "hangs up" : "never answers");
    FakeService fake(platform::posix::ServiceSocketPath(Folder()), hangUp);
    struct Case {
      const char* program;
      std::string arguments, message;
    };
    for (const Case& c :
         {Case{"corvanth", "-m " + Quote(image),
               "corvanth: the virtual-drive driver does not answer; " + image + " was not mounted"},
          Case{"corvanth", "-u", "the virtual-drive driver does not answer"},
          Case{"corvanth-inspect", "drives", "no virtual-drive adapter answers"},
          Case{"corvanth-inspect", "mount " + Quote(image), "no virtual-drive adapter answers"}}) {
      SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
      std::string out;
      const int status = Run(c.program, c.arguments, &out);
      EXPECT_NE(status, 137) << "killed after waiting two minutes";
      EXPECT_NE(status, 0);
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    EXPECT_EQ(ServicePid(), 0) << "no service was started beside the one that listens";
    ::unlink(platform::posix::ServiceSocketPath(Folder()).c_str());
  }
}

TEST_F(ServiceFaults, AKilledServiceFailsItsReadersAndTheNextCommandStartsAfresh) {
  const MixedDisc disc = WriteMixedDisc(dir_, "mixed");
  std::string out;
  ASSERT_EQ(Run("corvanth", "-m " + Quote(disc.cue), &out), 0) << out;
  SKIP_WITHOUT_VIEW();
  const pid_t first = ServicePid();
  const std::string track = Drive(0) + "/tracks/02.wav";
  const int reader = ::open(track.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  std::string piece(8192, '\0');
  ASSERT_EQ(::pread(reader, piece.data(), piece.size(), 4096), 8192);
  EXPECT_TRUE(piece == disc.expected.at("tracks/02.wav").substr(4096, 8192));

  StopService(SIGKILL);
  // The reader is inside the file when its server goes: it gets an error, not a wait.
  auto read = std::async(std::launch::async, [&] {
    const ssize_t n = ::pread(reader, piece.data(), piece.size(), 65536);
    return std::make_pair(n, n < 0 ? errno : 0);
  });
  if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    RunCommand("fusermount3 -u -z " + Quote(View()));  // lets the reader go
    FAIL() << "a read in the view of a killed service hangs";
  }
  const auto [n, error] = read.get();
  EXPECT_EQ(n, -1);
  // The kernel says the connection is gone (ENOTCONN, or ECONNABORTED while it is being torn
  // down) or that the read failed (EIO): any of them, never data.
  EXPECT_TRUE(error == ENOTCONN || error == ECONNABORTED || error == EIO) << std::strerror(error);
  ::close(reader);
  std::wstring recorded;
  ASSERT_TRUE(ReadMountRecord(0, &recorded)) << "the record outlives the service";
  EXPECT_EQ(recorded, platform::FromUtf8(disc.cue));

  // The next command starts a service that takes the dead view away and shows its own.
  ASSERT_EQ(Run("corvanth-inspect", "drives", &out), 0) << out;
  EXPECT_NE(ServicePid(), first);
  ASSERT_TRUE(ViewMounted());
  struct stat st {};
  EXPECT_EQ(::stat(Drive(0).c_str(), &st), 0) << "the new view answers";
  EXPECT_NE(::stat(track.c_str(), &st), 0) << "and its drive is empty";
  ASSERT_TRUE(ReadMountRecord(0, &recorded));
  EXPECT_EQ(recorded, platform::FromUtf8(disc.cue));
  ASSERT_EQ(Run("corvanth", "-m " + Quote(disc.cue), &out), 0) << out;
  EXPECT_TRUE(ReadWholeText(track) == disc.expected.at("tracks/02.wav"));
}

TEST_F(ServiceFaults, AnImageCutShortOrDeletedUnderItsDriveFailsOnlyWhatIsGone) {
  const MixedDisc disc = WriteMixedDisc(dir_, "mixed");
  std::string out;
  ASSERT_EQ(Run("corvanth", "-m " + Quote(disc.cue), &out), 0) << out;
  SKIP_WITHOUT_VIEW();
  const pid_t service = ServicePid();

  // Cut inside track 4: what is left still reads right, anything past the cut fails.
  const std::uint64_t cut = MixedDisc::TrackStart(4) + 100 * 2352 + 17;
  ASSERT_EQ(::truncate(disc.bin.c_str(), static_cast<off_t>(cut)), 0);
  EXPECT_TRUE(ReadWholeText(Drive(0) + "/disc.iso") == disc.expected.at("disc.iso"));
  EXPECT_TRUE(ReadWholeText(Drive(0) + "/tracks/03.wav") == disc.expected.at("tracks/03.wav"));
  struct Case {
    const char* file;
    std::uint64_t offset;
  };
  for (const Case& c :
       {Case{"tracks/04.wav", 44 + 120 * 2352}, Case{"tracks/04.wav", 44 + 100 * 2352},
        Case{"tracks/08.wav", 44}, Case{"tracks/08.wav", 44 + 299 * 2352},
        Case{"disc.bin", MixedDisc::TrackStart(4) + 120 * 2352},
        Case{"disc.bin", MixedDisc::TrackStart(4) + 100 * 2352 + 2000}}) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.offset));
    const int fd = ::open((Drive(0) + "/" + c.file).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string piece(2352, '\0');
    EXPECT_EQ(::pread(fd, piece.data(), piece.size(), static_cast<off_t>(c.offset)), -1);
    EXPECT_EQ(errno, EIO);
    ::close(fd);
  }
  {
    // The bytes before the cut in the same track are still there.
    const int fd = ::open((Drive(0) + "/tracks/04.wav").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string piece(50 * 2352, '\0');
    EXPECT_EQ(::pread(fd, piece.data(), piece.size(), 44), static_cast<ssize_t>(piece.size()));
    EXPECT_TRUE(piece == disc.expected.at("tracks/04.wav").substr(44, piece.size()));
    ::close(fd);
    // And in the whole disc.
    const int whole = ::open((Drive(0) + "/disc.bin").c_str(), O_RDONLY);
    ASSERT_GE(whole, 0);
    EXPECT_EQ(::pread(whole, piece.data(), piece.size(), MixedDisc::TrackStart(4)),
              static_cast<ssize_t>(piece.size()));
    EXPECT_TRUE(piece == disc.expected.at("tracks/04.wav").substr(44, piece.size()));
    ::close(whole);
  }

  // Deleted: the drive keeps the file it was given open, so what was left still reads.
  ASSERT_EQ(::unlink(disc.bin.c_str()), 0);
  EXPECT_TRUE(ReadWholeText(Drive(0) + "/tracks/02.wav") == disc.expected.at("tracks/02.wav"));
  EXPECT_EQ(ServicePid(), service);
  EXPECT_EQ(::kill(service, 0), 0) << "the service lives";
  ASSERT_EQ(Run("corvanth-inspect", "drives", &out), 0) << out;
  ASSERT_EQ(Run("corvanth", "-u:0", &out), 0) << out;
}

}  // namespace
