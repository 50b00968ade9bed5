#include "app/link_control.h"

#include <algorithm>
#include <utility>

namespace {

constexpr wchar_t kBreak = L' ';

// Places the pieces of the segments on lines, left to right, as a paragraph of text wraps.
class LineFiller {
 public:
  LineFiller(int width, const LinkTextMeasure& measure) : width_(width), measure_(measure) {}

  void Place(LinkControlSegment* segment) {
    const bool link = segment->IsLink();
    const std::wstring_view text = segment->markup.text;
    const int height = measure_.height(link);
    segment->pieces.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t skipped = 0;
      if (x_ == 0)
        while (pos + skipped < text.size() && text[pos + skipped] == kBreak) ++skipped;
      pos += skipped;
      if (pos == text.size()) break;
      const std::wstring_view rest = text.substr(pos);
      std::size_t count = rest.size();
      bool lineFull = false;
      if (width_ >= 0) {
        const std::size_t fits =
            std::min(measure_.fit(link, rest, std::max(width_ - x_, 0)), count);
        if (fits < count) {
          lineFull = true;
          const std::size_t lastBreak = rest.substr(0, fits).find_last_of(kBreak);
          if (lastBreak != std::wstring_view::npos) {
            count = lastBreak + 1;
          } else if (x_ > 0) {
            NewLine();
            continue;
          } else {
            count = std::max<std::size_t>(fits, 1);
          }
        }
      }
      LinkPiece piece;
      piece.start = pos;
      piece.count = count;
      piece.skipped = skipped;
      piece.left = x_;
      piece.top = top_;
      piece.right = x_ + measure_.width(link, rest.substr(0, count));
      piece.bottom = top_ + height;
      segment->pieces.push_back(piece);
      x_ = piece.right;
      lineHeight_ = std::max(lineHeight_, height);
      extent_.width = std::max(extent_.width, piece.right);
      extent_.height = std::max(extent_.height, piece.bottom);
      pos += count;
      if (lineFull) NewLine();
    }
  }

  LinkControl::Extent Extent() const { return extent_; }

 private:
  void NewLine() {
    top_ += lineHeight_;
    x_ = 0;
    lineHeight_ = 0;
  }

  int width_;
  const LinkTextMeasure& measure_;
  int x_ = 0, top_ = 0, lineHeight_ = 0;
  LinkControl::Extent extent_;
};

}  // namespace

void LinkControl::SetText(std::wstring_view markup, bool disabled) {
  segments_.clear();
  pressed_ = -1;
  for (auto& segment : ParseLinkMarkup(markup, disabled)) {
    const unsigned state = segment.enabled ? kLinkEnabled : 0;
    segments_.push_back({std::move(segment), state, {}});
  }
}

LinkControl::Extent LinkControl::Layout(int width, const LinkTextMeasure& measure) {
  LineFiller filler(width, measure);
  for (auto& segment : segments_) filler.Place(&segment);
  return filler.Extent();
}

int LinkControl::LinkCount() const {
  return static_cast<int>(
      std::count_if(segments_.begin(), segments_.end(), [](const auto& s) { return s.IsLink(); }));
}

LinkControlSegment* LinkControl::Link(int index) {
  return const_cast<LinkControlSegment*>(std::as_const(*this).Link(index));
}

const LinkControlSegment* LinkControl::Link(int index) const {
  if (index < 0) return nullptr;
  for (const auto& segment : segments_)
    if (segment.IsLink() && index-- == 0) return &segment;
  return nullptr;
}

int LinkControl::LinkAt(int x, int y) const {
  int index = 0;
  for (const auto& segment : segments_) {
    if (!segment.IsLink()) continue;
    for (const auto& p : segment.pieces)
      if (x >= p.left && x < p.right && y >= p.top && y < p.bottom) return index;
    ++index;
  }
  return -1;
}

int LinkControl::FocusedLink() const {
  for (int i = 0; const LinkControlSegment* link = Link(i); ++i)
    if (link->state & kLinkFocused) return i;
  return -1;
}

std::vector<int> LinkControl::MoveFocusMark(int target) {
  std::vector<int> changed;
  for (int i = 0; LinkControlSegment* link = Link(i); ++i) {
    const unsigned state = i == target ? link->state | kLinkFocused : link->state & ~kLinkFocused;
    if (state != link->state) changed.push_back(i);
    link->state = state;
  }
  return changed;
}

int LinkControl::NextLink(bool forward) const {
  const int focused = FocusedLink();
  const int next = focused < 0 ? (forward ? 0 : -1) : focused + (forward ? 1 : -1);
  return next >= 0 && next < LinkCount() ? next : -1;
}

void LinkControl::Press(int link) {
  const LinkControlSegment* segment = Link(link);
  pressed_ = segment && (segment->state & kLinkEnabled) ? link : -1;
}

int LinkControl::Release(int link) {
  const int pressed = std::exchange(pressed_, -1);
  const LinkControlSegment* segment = Link(link);
  const unsigned needed = kLinkEnabled | kLinkFocused;
  return pressed >= 0 && pressed == link && segment && (segment->state & needed) == needed ? link
                                                                                           : -1;
}

namespace {

bool ItemMaskUsable(unsigned mask) {
  return (mask & kItemIndex) && (mask & (kItemState | kItemId | kItemUrl));
}

}  // namespace

bool LinkControl::SetItem(const LinkItem& item, bool* changed) {
  *changed = false;
  LinkControlSegment* link = ItemMaskUsable(item.mask) ? Link(item.index) : nullptr;
  if (!link) return false;
  if (item.mask & kItemId) link->markup.id = item.id.substr(0, kMaxLinkId);
  if (item.mask & kItemUrl) link->markup.url = item.url.substr(0, kMaxLinkUrl);
  if (item.mask & kItemState) {
    const unsigned bits = item.stateMask & (kLinkFocused | kLinkEnabled | kLinkVisited);
    const unsigned state = (link->state & ~bits) | (item.state & bits);
    *changed = state != link->state;
    link->state = state;
    const bool focused = state & kLinkFocused;
    if (!MoveFocusMark(focused ? item.index : -1).empty()) *changed = true;
  }
  return true;
}

bool LinkControl::GetItem(LinkItem* item, bool hasFocus) const {
  const LinkControlSegment* link = ItemMaskUsable(item->mask) ? Link(item->index) : nullptr;
  if (!link) return false;
  item->state = link->state & item->stateMask;
  if (!hasFocus) item->state &= ~kLinkFocused;
  item->id = link->markup.id;
  item->url = link->markup.url;
  return true;
}
