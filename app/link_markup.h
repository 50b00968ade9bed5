#pragma once
// The markup of the hyperlink control's text: plain text with links written as
// <a>text</a> or <a href="..." id="...">text</a>. Tag and attribute names are case-insensitive;
// a tag that does not follow these rules is ordinary text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kMaxLinkId = 47;     // characters of a link's id that are kept
inline constexpr std::size_t kMaxLinkUrl = 2083;  // characters of a link's URL that are kept

struct LinkSegment {
  enum class Kind { Text, Link };
  Kind kind = Kind::Text;
  std::wstring text;
  std::wstring id;       // links only
  std::wstring url;      // links only
  bool enabled = false;  // links only: the control was not disabled when the text was set
};

// The segments of text, in text order. Empty link texts give no segment. The characters of a
// link that is never closed are shown as text (the opening tag itself is not).
std::vector<LinkSegment> ParseLinkMarkup(std::wstring_view text, bool controlDisabled = false);
