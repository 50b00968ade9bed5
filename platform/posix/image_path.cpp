#include "platform/image_path.h"

#include <stdlib.h>

#include <memory>

#include "platform/text.h"

namespace platform {

std::wstring RecordedImagePath(const std::wstring& path) {
  constexpr std::size_t kMaxPathCharacters = 260;  // with the terminator, as on Windows
  const std::unique_ptr<char, decltype(&::free)> real(::realpath(ToUtf8(path).c_str(), nullptr),
                                                      &::free);
  if (!real) return path;
  std::wstring wide = FromUtf8(real.get());
  return wide.size() + 1 > kMaxPathCharacters ? path : wide;
}

}  // namespace platform
