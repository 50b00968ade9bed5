#pragma once
// The hyperlink control apart from its window: the segments of its markup laid out on lines,
// the focus mark, the pending press and the items of its links. The window (Windows only)
// measures text, paints the pieces and turns messages into these calls.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/link_markup.h"

// Link state bits, as the LITEM record has them.
inline constexpr unsigned kLinkFocused = 1;
inline constexpr unsigned kLinkEnabled = 2;
inline constexpr unsigned kLinkVisited = 4;

// LITEM mask bits.
inline constexpr unsigned kItemIndex = 1;
inline constexpr unsigned kItemState = 2;
inline constexpr unsigned kItemId = 4;
inline constexpr unsigned kItemUrl = 8;

// One line part of a segment: count characters from start (the break characters skipped at the
// start of a line come before start and are counted in skipped).
struct LinkPiece {
  std::size_t start = 0;
  std::size_t count = 0;
  std::size_t skipped = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct LinkControlSegment {
  LinkSegment markup;
  unsigned state = 0;  // links only: kLinkFocused, kLinkEnabled, kLinkVisited
  std::vector<LinkPiece> pieces;
  bool IsLink() const { return markup.kind == LinkSegment::Kind::Link; }
};

// How text is measured, per font (link true: the link font).
struct LinkTextMeasure {
  // The number of characters of text that fit into width, and the width of the first n.
  std::function<std::size_t(bool link, std::wstring_view text, int width)> fit;
  std::function<int(bool link, std::wstring_view text)> width;
  std::function<int(bool link)> height;
};

// The published LITEM record's content.
struct LinkItem {
  unsigned mask = 0;
  int index = -1;  // among links only
  unsigned state = 0;
  unsigned stateMask = 0;
  std::wstring id, url;
};

class LinkControl {
 public:
  // Parses markup anew; the links of a disabled control start disabled. Nothing is laid out.
  void SetText(std::wstring_view markup, bool disabled);

  // Lays the pieces out for width (negative: no limit); returns the laid-out width and height.
  struct Extent {
    int width = 0, height = 0;
  };
  Extent Layout(int width, const LinkTextMeasure& measure);

  const std::vector<LinkControlSegment>& Segments() const { return segments_; }
  int LinkCount() const;

  // The link (index among links) whose piece holds the point, or -1.
  int LinkAt(int x, int y) const;
  // The link with the focus mark, or -1.
  int FocusedLink() const;
  // Puts the focus mark on link (or on none for -1). Returns the links whose state changed.
  std::vector<int> MoveFocusMark(int link);
  // The link after (forward) or before the focused one, or -1 when there is none. With no
  // focused link, forward starts at the first.
  int NextLink(bool forward) const;

  // A press on an enabled link starts a click; a release over that same link, enabled and
  // focused, completes it (its index), else -1. Either way the press is forgotten.
  void Press(int link);
  int Release(int link);

  // LM_SETITEM and LM_GETITEM: false unless the mask names the index and something else and
  // the link exists. SetItem reports in changed whether the state of any link changed (the
  // focus mark ends on this link when its focused bit is set, otherwise on none).
  bool SetItem(const LinkItem& item, bool* changed);
  bool GetItem(LinkItem* item, bool hasFocus) const;

 private:
  LinkControlSegment* Link(int index);
  const LinkControlSegment* Link(int index) const;

  std::vector<LinkControlSegment> segments_;
  int pressed_ = -1;
};
