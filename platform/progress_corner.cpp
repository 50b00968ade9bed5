#include "platform/progress_display.h"

namespace platform {

ScreenPoint ProgressWindowCorner(const ScreenRect& workArea, int screenWidth, int screenHeight,
                                 int width, int height) {
  const int workWidth = workArea.right - workArea.left;
  const int workHeight = workArea.bottom - workArea.top;
  if (workWidth < screenWidth && workArea.left != 0)  // taskbar on the left
    return {workArea.left, workArea.bottom - height};
  if (workWidth >= screenWidth && workHeight < screenHeight && workArea.top != 0)
    return {workArea.right - width, workArea.top};  // taskbar at the top
  return {workArea.right - width, workArea.bottom - height};
}

}  // namespace platform
