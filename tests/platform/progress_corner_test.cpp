#include <gtest/gtest.h>

#include "platform/progress_display.h"

namespace {

struct Case {
  const char* taskbar;
  platform::ScreenRect workArea;
  int x, y;
};

// A 1024 × 768 screen, a 300 × 100 window, a 40-pixel taskbar.
TEST(ProgressWindowCorner, StaysClearOfTheTaskbar) {
  const Case cases[] = {
      {"bottom", {0, 0, 1024, 728}, 724, 628}, {"right", {0, 0, 984, 768}, 684, 668},
      {"left", {40, 0, 1024, 768}, 40, 668},   {"top", {0, 40, 1024, 768}, 724, 40},
      {"hidden", {0, 0, 1024, 768}, 724, 668},
  };
  for (const auto& c : cases) {
    const auto at = platform::ProgressWindowCorner(c.workArea, 1024, 768, 300, 100);
    EXPECT_EQ(at.x, c.x) << c.taskbar;
    EXPECT_EQ(at.y, c.y) << c.taskbar;
  }
}

}  // namespace
