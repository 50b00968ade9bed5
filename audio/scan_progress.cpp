#include "audio/scan_progress.h"

#include "platform/format.h"
#include "platform/progress_display.h"

double ScanPercent(const ScanProgress& progress) {
  const std::uint64_t total = progress.total;
  return total ? static_cast<double>(progress.position.load()) * 100.0 / static_cast<double>(total)
               : 0.0;
}

std::wstring ScanStatusLine(const ScanProgress& progress, std::uint32_t now) {
  const double percent = ScanPercent(progress);
  const std::uint32_t elapsed = (now - progress.startTick) / 1000;
  return platform::FormatText(L"%.1f%% Time Elapsed: %d s",
                              {static_cast<double>(static_cast<float>(percent)), elapsed});
}

void StartScanProgress(ScanProgress* progress) {
  progress->startTick = platform::GetTickCount();
  const std::wstring headline = progress->fileName ? progress->fileName : L"";
  platform::ProgressDisplayHooks hooks;
  hooks.statusLine = [progress] { return ScanStatusLine(*progress, platform::GetTickCount()); };
  hooks.percent = [progress] { return static_cast<int>(ScanPercent(*progress)); };
  hooks.cancel = [progress] { progress->cancelled.store(1); };
  progress->window = platform::StartProgressDisplay(headline, std::move(hooks));
}

void CloseScanProgress(ScanProgress* progress) {
  platform::CloseProgressDisplay(progress->window);
  progress->window = nullptr;
}
