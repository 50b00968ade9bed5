#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "audio/scan_progress.h"
#include "audio_fixture.h"

namespace {

TEST(ScanProgress, StatusLineIsPercentAndWholeSeconds) {
  ScanProgress p;
  p.total = 1000;
  p.startTick = 0xFFFFF000u;  // the tick count wraps during the scan
  EXPECT_EQ(ScanStatusLine(p, 0xFFFFF000u + 999), L"0.0% Time Elapsed: 0 s");
  p.position = 250;
  EXPECT_EQ(ScanStatusLine(p, 0xFFFFF000u + 3000), L"25.0% Time Elapsed: 3 s");
  p.position = 1000;
  EXPECT_EQ(ScanStatusLine(p, 0xFFFFF000u + 61999), L"100.0% Time Elapsed: 61 s");
  p.total = 0;  // a file whose size is unknown (a pipe) shows 0
  EXPECT_EQ(ScanStatusLine(p, 0xFFFFF000u), L"0.0% Time Elapsed: 0 s");
}

TEST(ScanProgress, CloseIsHarmlessASecondTime) {
  ScanProgress progress;
  progress.fileName = L"/music/album.flac";
  StartScanProgress(&progress);
  ASSERT_NE(progress.window, nullptr);
  EXPECT_EQ(progress.cancelled, 0);
  CloseScanProgress(&progress);
  EXPECT_EQ(progress.window, nullptr);
  CloseScanProgress(&progress);  // after a cancel the window is already gone
}

TEST(BuilderLimits, FilesOf4GiBOrMoreAreRefusedByTheScanningBuilders) {
  TempDir dir;
  for (const auto& [codec, head] : {std::pair{Codec::Flac, std::string("fLaC")},
                                    std::pair{Codec::WavPack, std::string("wvpk")}}) {
    // A sparse file: nothing of its 4 GiB is written but the first bytes.
    const std::string path = dir.Write("huge", head);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, (off_t{1} << 32) + 1), 0);
    ::close(fd);
    auto built = BuildTrack(codec, path);
    EXPECT_EQ(built->result, ReadResult::kFailed);
    EXPECT_EQ(built->errorText, L"File size is too big, abort");
  }
}

}  // namespace
