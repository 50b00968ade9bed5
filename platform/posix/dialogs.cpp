#include "platform/dialogs.h"

#include <cstdio>

#include "platform/text.h"

namespace platform {

int MessageBoxW(const std::wstring& text, const std::wstring& caption, std::uint32_t flags) {
  return MessageBoxA(ToUtf8(text), ToUtf8(caption), flags);
}

int MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t flags) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  // No one is there to answer a question: a yes/no box takes the cautious answer.
  return (flags & 0xF) == MB_YESNO ? IDNO : IDOK;
}

}  // namespace platform
