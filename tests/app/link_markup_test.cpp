#include "app/link_markup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = LinkSegment::Kind;

// A segment written as "T:text" or "L:text|id|url".
std::vector<std::wstring> Describe(const std::vector<LinkSegment>& segments) {
  std::vector<std::wstring> out;
  for (const auto& s : segments)
    out.push_back(s.kind == Kind::Text ? L"T:" + s.text
                                       : L"L:" + s.text + L"|" + s.id + L"|" + s.url);
  return out;
}

struct Case {
  const wchar_t* markup;
  std::vector<std::wstring> expected;
};

TEST(LinkMarkup, SplitsTextAndLinks) {
  const std::wstring longId(60, L'x');
  const std::vector<Case> cases = {
      {L"", {}},
      {L"<a>https://www.corvanth.org</a>", {L"L:https://www.corvanth.org||"}},
      {L"see <a>here</a> now", {L"T:see ", L"L:here||", L"T: now"}},
      // Tag and attribute names in capitals, attributes in either order.
      {L"<A HREF=\"u\" ID=\"i\">x</A>", {L"L:x|i|u"}},
      {L"<a id=\"i\" href=\"u\">x</a>", {L"L:x|i|u"}},
      {L"<a href=\"u\">x</a><a id=\"j\">y</a>", {L"L:x||u", L"L:y|j|"}},
      // An empty link leaves no segment; a closing tag outside a link is text.
      {L"a<a></a>b", {L"T:a", L"T:b"}},
      {L"a</a>b", {L"T:a</a>b"}},
      // Tags that break the rules are text.
      {L"<a title=\"t\">x</a>", {L"T:<a title=\"t\">x</a>"}},
      {L"<a href=u>x</a>", {L"T:<a href=u>x</a>"}},
      {L"<a href=\"u\"x>y</a>", {L"T:<a href=\"u\"x>y</a>"}},
      {L"<a href=\"u", {L"T:<a href=\"u"}},
      {L"<a href=\"u\"", {L"T:<a href=\"u\""}},
      {L"<a >x</a>", {L"T:<a >x</a>"}},
      {L"<ab>x", {L"T:<ab>x"}},
      // Inside a link "<a" is text.
      {L"<a>x<a>y</a>", {L"L:x<a>y||"}},
      // A link that is never closed shows its characters as text.
      {L"before <a href=\"u\">unclosed", {L"T:before ", L"T:unclosed"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(ParseLinkMarkup(c.markup)), c.expected) << std::wstring(c.markup).size();
}

TEST(LinkMarkup, KeepsAtMost47IdCharactersAnd2083UrlCharacters) {
  const std::wstring id(60, L'i'), url(2100, L'u');
  const auto segments = ParseLinkMarkup(L"<a id=\"" + id + L"\" href=\"" + url + L"\">x</a>");
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].id, id.substr(0, 47));
  EXPECT_EQ(segments[0].url, url.substr(0, 2083));
}

TEST(LinkMarkup, LinksOfADisabledControlStartDisabled) {
  EXPECT_TRUE(ParseLinkMarkup(L"<a>x</a>")[0].enabled);
  EXPECT_FALSE(ParseLinkMarkup(L"<a>x</a>", true)[0].enabled);
}

}  // namespace
