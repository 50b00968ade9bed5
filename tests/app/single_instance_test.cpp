#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/startup.h"
#include "support/temp_dir.h"

namespace {

TEST(SingleInstance, TheFirstCopyHoldsTheLockUntilItEnds) {
  TempDir dir;
  ::chmod(dir.Path().c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
  // Another copy (a child process) holds the lock while it runs.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const bool other = platform::AnotherInstanceHoldsLock(L"Corvanth Portable");
    const char answer = other ? 'n' : 'y';
    (void)!::write(ready[1], &answer, 1);
    ::pause();
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y') << "the first copy finds nobody";
  EXPECT_TRUE(platform::AnotherInstanceHoldsLock(L"Corvanth Portable"));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(platform::AnotherInstanceHoldsLock(L"Corvanth Portable"))
      << "the lock goes with the process that held it";
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, AFolderOpenToOthersIsNotUsed) {
  TempDir dir;
  ::chmod(dir.Path().c_str(), 0700);
  const std::string folder = dir.Path() + "/corvanth";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  ::chmod(folder.c_str(), 0777);
  setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
  EXPECT_FALSE(platform::AnotherInstanceHoldsLock(L"Corvanth Portable"));
  struct stat st {};
  EXPECT_NE(::stat((folder + "/Corvanth-Portable.lock").c_str(), &st), 0)
      << "no lock file is made in a folder others can write to";
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
