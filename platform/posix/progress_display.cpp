#include "platform/progress_display.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/text.h"

namespace platform {

namespace {

// Ctrl-C while a scan runs: the handler only notes it; the display's thread turns the note into
// a cancel. One display exists at a time.
volatile sig_atomic_t interruptSeen = 0;

extern "C" void NoteInterrupt(int) { interruptSeen = 1; }

}  // namespace

class ProgressDisplay {
 public:
  ProgressDisplay(const std::wstring& headline, ProgressDisplayHooks hooks)
      : headline_(ToUtf8(headline)), hooks_(std::move(hooks)), terminal_(::isatty(2) == 1) {}

  bool Start() {
    interruptSeen = 0;
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_);
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (...) {
      ::sigaction(SIGINT, &previous_, nullptr);
      return false;
    }
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return ready_; });
    return true;
  }

  void Close() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    ::sigaction(SIGINT, &previous_, nullptr);
  }

 private:
  void Run() {
    if (terminal_) std::fprintf(stderr, "Recreate seek table for: %s\n", headline_.c_str());
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    wake_.notify_all();
    std::unique_lock lock(mutex_);
    bool cancelled = false;
    while (!closing_) {
      wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return closing_; });
      if (closing_) break;
      if (interruptSeen && !cancelled) {
        cancelled = true;
        if (hooks_.cancel) hooks_.cancel();
      }
      if (terminal_ && hooks_.statusLine) {
        std::fprintf(stderr, "\r%s\033[K", ToUtf8(hooks_.statusLine()).c_str());
        std::fflush(stderr);
      }
    }
    if (terminal_) {
      std::fputs("\r\033[K", stderr);
      std::fflush(stderr);
    }
  }

  std::string headline_;
  ProgressDisplayHooks hooks_;
  bool terminal_;
  struct sigaction previous_ {};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ready_ = false;
  bool closing_ = false;
};

ProgressDisplay* StartProgressDisplay(const std::wstring& headline, ProgressDisplayHooks hooks) {
  auto* display = new ProgressDisplay(headline, std::move(hooks));
  if (!display->Start()) {
    delete display;
    return nullptr;
  }
  return display;
}

void CloseProgressDisplay(ProgressDisplay* display) {
  if (!display) return;
  display->Close();
  delete display;
}

std::uint32_t GetTickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace platform
