#include "app/link_markup.h"

#include <algorithm>

namespace {

constexpr wchar_t kBreak = L' ';

wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

// Whether text at pos starts with word, whose letters are lower case.
bool StartsWithFolded(std::wstring_view text, std::size_t pos, std::wstring_view word) {
  if (text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (Lower(text[pos + i]) != word[i]) return false;
  return true;
}

struct OpenTag {
  std::size_t end = 0;  // the position after the tag
  std::wstring id, url;
};

// The attributes of "<a " from pos (just after the break character) up to ">". False when the
// tag breaks the rules and is therefore text.
bool ParseAttributes(std::wstring_view text, std::size_t pos, OpenTag* tag) {
  for (;;) {
    std::wstring* value = nullptr;
    std::size_t limit = 0;
    if (StartsWithFolded(text, pos, L"href=\"")) {
      value = &tag->url;
      limit = kMaxLinkUrl;
      pos += 6;
    } else if (StartsWithFolded(text, pos, L"id=\"")) {
      value = &tag->id;
      limit = kMaxLinkId;
      pos += 4;
    } else {
      return false;
    }
    const std::size_t close = text.find(L'"', pos);
    if (close == std::wstring_view::npos) return false;
    *value = std::wstring(text.substr(pos, std::min(close - pos, limit)));
    pos = close + 1;
    if (pos >= text.size()) return false;
    if (text[pos] == L'>') {
      tag->end = pos + 1;
      return true;
    }
    if (text[pos] != kBreak) return false;
    ++pos;
  }
}

// An opening tag at pos: "<a>" or "<a" with attributes.
bool ParseOpenTag(std::wstring_view text, std::size_t pos, OpenTag* tag) {
  if (StartsWithFolded(text, pos, L"<a>")) {
    tag->end = pos + 3;
    return true;
  }
  if (StartsWithFolded(text, pos, L"<a") && pos + 2 < text.size() && text[pos + 2] == kBreak)
    return ParseAttributes(text, pos + 3, tag);
  return false;
}

}  // namespace

std::vector<LinkSegment> ParseLinkMarkup(std::wstring_view text, bool controlDisabled) {
  std::vector<LinkSegment> segments;
  std::wstring pending;
  bool inLink = false;
  OpenTag link;
  const auto flushText = [&] {
    if (!pending.empty()) segments.push_back({LinkSegment::Kind::Text, pending, {}, {}, false});
    pending.clear();
  };
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] == L'<') {
      if (!inLink) {
        if (OpenTag tag; ParseOpenTag(text, pos, &tag)) {
          flushText();
          link = tag;
          inLink = true;
          pos = tag.end;
          continue;
        }
      } else if (StartsWithFolded(text, pos, L"</a>")) {
        if (!pending.empty())
          segments.push_back(
              {LinkSegment::Kind::Link, pending, link.id, link.url, !controlDisabled});
        pending.clear();
        inLink = false;
        pos += 4;
        continue;
      }
    }
    pending += text[pos++];
  }
  flushText();
  return segments;
}
