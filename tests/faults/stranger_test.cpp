// Another user of the same machine, made for the test: it can neither use the service's socket
// nor read the drives' files, even when every folder on the way lets it pass.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "faults/service_fixture.h"
#include "platform/posix/service_wire.h"

namespace {

// A system user of its own for one test, removed with it.
class Stranger {
 public:
  Stranger() : name_("cvstranger" + std::to_string(::getpid())) {
    std::string out;
    if (RunCommand("useradd -r -M -s /usr/sbin/nologin " + name_, &out) != 0) return;
    if (const passwd* entry = ::getpwnam(name_.c_str())) {
      uid_ = entry->pw_uid;
      gid_ = entry->pw_gid;
    }
  }
  ~Stranger() {
    if (uid_ != 0) RunCommand("userdel " + name_ + " 2>/dev/null");
  }
  bool Made() const { return uid_ != 0; }
  uid_t Uid() const { return uid_; }
  // Runs a command line as the stranger, in the test's environment.
  int Run(const std::string& command, std::string* output) const {
    return RunCommand("setpriv --reuid=" + std::to_string(uid_) + " --regid=" +
                          std::to_string(gid_) + " --clear-groups -- sh -c " + Quote(command),
                      output);
  }

 private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

class StrangerTest : public ServiceFixture {};

TEST_F(StrangerTest, AnotherUserCannotUseTheSocketNorReadTheDrives) {
  const MixedDisc disc = WriteMixedDisc(dir_, "mixed");
  std::string out;
  ASSERT_EQ(Run("corvanth", "-m " + Quote(disc.cue), &out), 0) << out;
  SKIP_WITHOUT_VIEW();

  // As the service leaves them: its folder and socket are for its user alone.
  struct stat st {};
  ASSERT_EQ(::lstat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat(platform::posix::ServiceSocketPath(Folder()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);

  if (::geteuid() != 0) GTEST_SKIP() << "making another user needs root";
  if (!HaveTool("useradd") || !HaveTool("setpriv"))
    GTEST_SKIP() << "useradd and setpriv are needed";
  const Stranger stranger;
  if (!stranger.Made()) GTEST_SKIP() << "useradd could not make a user here";
  // Open every folder on the way, so that only the service and the view themselves refuse.
  for (const std::string& path : {dir_.Path(), runtime_, Folder()}) ::chmod(path.c_str(), 0711);
  ::chmod(platform::posix::ServiceSocketPath(Folder()).c_str(), 0666);
  const std::string control = dir_.Write("open.txt", "anyone may read this\n");
  ::chmod(control.c_str(), 0644);
  ASSERT_EQ(stranger.Run("cat " + Quote(control), &out), 0)
      << "the stranger reads what is open: " << out;

  const std::string file = Drive(0) + "/disc.iso";
  EXPECT_NE(stranger.Run("cat " + Quote(file) + " >/dev/null", &out), 0);
  EXPECT_NE(out.find("Permission denied"), std::string::npos) << out;
  EXPECT_NE(stranger.Run("ls " + Quote(View()), &out), 0) << out;

  // The program run by the stranger on this user's folder refuses it, and the service refuses
  // a connection of another user whatever the client does (its own test speaks the wire).
  EXPECT_NE(stranger.Run(Quote(Program("corvanth-inspect")) + " drives", &out), 0);
  EXPECT_NE(out.find("no virtual-drive adapter answers"), std::string::npos) << out;

  for (const std::string& path : {dir_.Path(), runtime_, Folder()}) ::chmod(path.c_str(), 0700);
  EXPECT_EQ(Run("corvanth-inspect", "drives", &out), 0) << "this user is still served: " << out;
}

}  // namespace
