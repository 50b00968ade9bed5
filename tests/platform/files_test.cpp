#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

// A program started with its standard input closed gets descriptor 0 for the first file it
// opens; 0 is "no handle" in records, so the file must come back as a handle that is valid,
// reads, and closes.
TEST(OpenFileForRead, AFileIsAValidHandleEvenWithStandardInputClosed) {
  TempDir dir;
  const std::string file = dir.Write("image.iso", "sectors");
  const int savedStdin = ::dup(STDIN_FILENO);
  ASSERT_GE(savedStdin, 0);
  ASSERT_EQ(::close(STDIN_FILENO), 0);

  const platform::Handle h = platform::OpenFileForRead(platform::FromUtf8(file), false);
  const bool stdinStillFree = ::fcntl(STDIN_FILENO, F_GETFD) < 0;
  ASSERT_EQ(::dup2(savedStdin, STDIN_FILENO), STDIN_FILENO);
  ::close(savedStdin);

  ASSERT_TRUE(platform::IsValidHandle(h));
  EXPECT_GT(h, 2u) << "above the standard streams";
  EXPECT_TRUE(stdinStillFree) << "the low descriptor is not kept open behind the handle";
  char buffer[8] = {};
  std::uint32_t got = 0;
  EXPECT_TRUE(platform::ReadFile(h, buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "sectors");
  platform::CloseHandle(h);
}

}  // namespace
