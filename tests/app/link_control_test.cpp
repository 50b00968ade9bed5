#include "app/link_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every character 10 pixels wide; text 8 pixels high, links 10.
const LinkTextMeasure kMeasure{
    [](bool, std::wstring_view text, int width) {
      return std::min(text.size(), static_cast<std::size_t>(width / 10));
    },
    [](bool, std::wstring_view text) { return static_cast<int>(text.size()) * 10; },
    [](bool link) { return link ? 10 : 8; },
};

// Each piece as "text@left,top" (the characters it shows), with "+N" for N skipped breaks.
std::vector<std::wstring> Pieces(const LinkControl& control) {
  std::vector<std::wstring> out;
  for (const auto& segment : control.Segments())
    for (const auto& p : segment.pieces) {
      std::wstring s = segment.markup.text.substr(p.start, p.count) + L"@" +
                       std::to_wstring(p.left) + L"," + std::to_wstring(p.top);
      if (p.skipped) s += L"+" + std::to_wstring(p.skipped);
      out.push_back(s);
    }
  return out;
}

struct LayoutCase {
  const wchar_t* markup;
  int width;
  std::vector<std::wstring> pieces;
  int extentWidth, extentHeight;
};

TEST(LinkControlLayout, WrapsLikeAParagraph) {
  const std::vector<LayoutCase> cases = {
      // No limit: one line; the line is as high as its tallest piece.
      {L"see <a>here</a> now", -1, {L"see @0,0", L"here@40,0", L" now@80,0"}, 120, 10},
      // The piece ends after the last break character that fits.
      {L"aaa bbb ccc", 75, {L"aaa @0,0", L"bbb ccc@0,8"}, 70, 16},
      // Break characters at the start of a line are skipped and counted.
      {L"aaa   bbb", 40, {L"aaa @0,0", L"bbb@0,8+2"}, 40, 16},
      // A word longer than the line is cut; an empty line takes at least one character.
      {L"abcdefghij", 35, {L"abc@0,0", L"def@0,8", L"ghi@0,16", L"j@0,24"}, 30, 32},
      {L"ab", 5, {L"a@0,0", L"b@0,8"}, 10, 16},
      // A link that does not fit behind text starts the next line.
      {L"ab <a>linkword</a>", 60, {L"ab @0,0", L"linkwo@0,8", L"rd@0,18"}, 60, 28},
      // The next line starts below the link, the tallest piece of the line.
      {L"aa <a>bb</a> cc", 50, {L"aa @0,0", L"bb@30,0", L"cc@0,10+1"}, 50, 18},
      {L"", 100, {}, 0, 0},
  };
  for (const auto& c : cases) {
    LinkControl control;
    control.SetText(c.markup, false);
    const auto extent = control.Layout(c.width, kMeasure);
    EXPECT_EQ(Pieces(control), c.pieces) << c.markup << " width " << c.width;
    EXPECT_EQ(extent.width, c.extentWidth) << c.markup;
    EXPECT_EQ(extent.height, c.extentHeight) << c.markup;
  }
}

TEST(LinkControlLayout, LayingOutAgainReplacesThePieces) {
  LinkControl control;
  control.SetText(L"aaa bbb", false);
  control.Layout(40, kMeasure);
  const auto extent = control.Layout(-1, kMeasure);
  EXPECT_EQ(Pieces(control), std::vector<std::wstring>{L"aaa bbb@0,0"});
  EXPECT_EQ(extent.height, 8);
}

// Three links on one line: "x " at 0..20, then 0 at 20..40, " " , 1 at 50..70, " ", 2 at 80..100.
LinkControl ThreeLinks() {
  LinkControl control;
  control.SetText(L"x <a id=\"a\">aa</a> <a href=\"u\">bb</a> <a>cc</a>", false);
  control.Layout(-1, kMeasure);
  return control;
}

TEST(LinkControl, FindsLinksByPoint) {
  const LinkControl control = ThreeLinks();
  EXPECT_EQ(control.LinkCount(), 3);
  EXPECT_EQ(control.LinkAt(25, 5), 0);
  EXPECT_EQ(control.LinkAt(69, 9), 1);
  EXPECT_EQ(control.LinkAt(85, 0), 2);
  EXPECT_EQ(control.LinkAt(5, 5), -1);    // plain text
  EXPECT_EQ(control.LinkAt(45, 5), -1);   // the blank between links
  EXPECT_EQ(control.LinkAt(25, 10), -1);  // below the line
}

TEST(LinkControl, FocusMarkMovesWithTabAndLeavesAtTheEnds) {
  LinkControl control = ThreeLinks();
  EXPECT_EQ(control.FocusedLink(), -1);
  EXPECT_EQ(control.NextLink(true), 0);
  EXPECT_EQ(control.NextLink(false), -1);
  EXPECT_EQ(control.MoveFocusMark(0), std::vector<int>{0});
  EXPECT_EQ(control.NextLink(true), 1);
  EXPECT_EQ(control.NextLink(false), -1);  // Shift+Tab from the first link leaves the control
  EXPECT_EQ(control.MoveFocusMark(2), (std::vector<int>{0, 2}));
  EXPECT_EQ(control.FocusedLink(), 2);
  EXPECT_EQ(control.NextLink(true), -1);  // Tab from the last link leaves the control
  EXPECT_EQ(control.NextLink(false), 1);
  EXPECT_TRUE(control.MoveFocusMark(2).empty());
}

TEST(LinkControl, AClickNeedsPressAndReleaseOnTheSameEnabledFocusedLink) {
  LinkControl control = ThreeLinks();
  control.MoveFocusMark(1);
  control.Press(1);
  EXPECT_EQ(control.Release(1), 1);
  EXPECT_EQ(control.Release(1), -1);  // the press was used up
  control.Press(1);
  EXPECT_EQ(control.Release(2), -1);  // released on another link
  control.Press(0);
  EXPECT_EQ(control.Release(0), -1);  // pressed, but the focus mark is elsewhere

  LinkControl disabled;
  disabled.SetText(L"<a>x</a>", true);
  disabled.MoveFocusMark(0);
  disabled.Press(0);
  EXPECT_EQ(disabled.Release(0), -1);
}

TEST(LinkControl, ItemsNeedAnIndexSomethingElseAndAnExistingLink) {
  LinkControl control = ThreeLinks();
  bool changed = false;
  for (const unsigned mask : {0u, kItemIndex, kItemState, kItemId | kItemUrl}) {
    LinkItem item{mask, 0, 0, 0xF, L"", L""};
    EXPECT_FALSE(control.GetItem(&item, true)) << mask;
    EXPECT_FALSE(control.SetItem(item, &changed)) << mask;
  }
  for (const int index : {-1, 3}) {
    LinkItem item{kItemIndex | kItemState, index, 0, 0xF, L"", L""};
    EXPECT_FALSE(control.GetItem(&item, true)) << index;
    EXPECT_FALSE(control.SetItem(item, &changed)) << index;
  }
}

TEST(LinkControl, GetItemReportsIdUrlAndMaskedState) {
  LinkControl control = ThreeLinks();
  control.MoveFocusMark(1);
  LinkItem item{kItemIndex | kItemState, 1, 0, 0xFFFF, L"", L""};
  ASSERT_TRUE(control.GetItem(&item, true));
  EXPECT_EQ(item.state, kLinkFocused | kLinkEnabled);
  EXPECT_EQ(item.url, L"u");
  EXPECT_EQ(item.id, L"");
  ASSERT_TRUE(control.GetItem(&item, false));  // without focus the focused bit is not shown
  EXPECT_EQ(item.state, kLinkEnabled);
  item.stateMask = kLinkFocused;
  ASSERT_TRUE(control.GetItem(&item, true));
  EXPECT_EQ(item.state, kLinkFocused);
  item.index = 0;
  ASSERT_TRUE(control.GetItem(&item, true));
  EXPECT_EQ(item.id, L"a");
}

TEST(LinkControl, SetItemCutsTextsAndMovesTheFocusMark) {
  LinkControl control = ThreeLinks();
  bool changed = false;
  LinkItem item{kItemIndex | kItemId | kItemUrl, 2, 0, 0, std::wstring(60, L'i'),
                std::wstring(3000, L'u')};
  ASSERT_TRUE(control.SetItem(item, &changed));
  EXPECT_FALSE(changed);
  LinkItem read{kItemIndex | kItemId, 2, 0, 0, L"", L""};
  ASSERT_TRUE(control.GetItem(&read, true));
  EXPECT_EQ(read.id.size(), kMaxLinkId);
  EXPECT_EQ(read.url.size(), kMaxLinkUrl);

  // The visited bit, and the focused bit, which takes the mark from link 0; bits above the
  // lowest three are ignored.
  control.MoveFocusMark(0);
  ASSERT_TRUE(control.SetItem({kItemIndex | kItemState, 2, 0xFF, 0xFF, L"", L""}, &changed));
  EXPECT_TRUE(changed);
  read = {kItemIndex | kItemState, 2, 0, 0xFFFF, L"", L""};
  ASSERT_TRUE(control.GetItem(&read, true));
  EXPECT_EQ(read.state, kLinkFocused | kLinkEnabled | kLinkVisited);
  EXPECT_EQ(control.FocusedLink(), 2);

  // Clearing the focused bit leaves no link with the mark.
  ASSERT_TRUE(control.SetItem({kItemIndex | kItemState, 2, 0, kLinkFocused, L"", L""}, &changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(control.FocusedLink(), -1);
  ASSERT_TRUE(control.SetItem({kItemIndex | kItemState, 2, 0, kLinkFocused, L"", L""}, &changed));
  EXPECT_FALSE(changed);
}

}  // namespace
