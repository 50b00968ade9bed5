#pragma once
// The progress shown while a builder scans a whole audio file. The builder owns the record on
// its stack; the display reads position and total on its own thread and sets cancelled when
// the user cancels. Two hand-offs order them: the scan starts only after StartScanProgress
// has returned (the display exists), and CloseScanProgress returns only after the display has
// stopped touching the record.
#include <atomic>
#include <cstdint>
#include <string>

namespace platform {
class ProgressDisplay;
}

struct ScanProgress {
  platform::ProgressDisplay* window = nullptr;  // set once the display exists
  std::atomic<int> cancelled{0};                // 1 after the user cancelled
  std::uint32_t startTick = 0;                  // tick count when the display was created
  const wchar_t* fileName = nullptr;            // full path of the audio file
  std::atomic<std::uint64_t> position{0};       // byte offset of the frame scanned last
  std::uint64_t total = 0;                      // size of the audio file in bytes
};

// How much of the file has been scanned, in percent.
double ScanPercent(const ScanProgress& progress);
// The status line for position/total at tick now: "%.1f%% Time Elapsed: %d s".
std::wstring ScanStatusLine(const ScanProgress& progress, std::uint32_t now);

// Returns once the display exists, or at once when it cannot be started.
void StartScanProgress(ScanProgress* progress);
// Ends the display; harmless when it never started or the user already cancelled.
void CloseScanProgress(ScanProgress* progress);
