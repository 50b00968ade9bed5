// The hyperlink markup parser over arbitrary text: every segment it returns has text, and a
// link's id and URL stay within their limits.
#include "app/link_markup.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::wstring text =
      platform::FromUtf8(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  for (const LinkSegment& s : ParseLinkMarkup(text, data[0] & 1)) {
    if (s.text.empty() || s.id.size() > kMaxLinkId || s.url.size() > kMaxLinkUrl) __builtin_trap();
    if (s.kind == LinkSegment::Kind::Text && (!s.id.empty() || !s.url.empty())) __builtin_trap();
  }
  return 0;
}
