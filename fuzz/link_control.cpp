// The hyperlink control apart from its window: markup from the input, laid out with a fixed-pitch
// measure at a width from the input, then a run of focus, press, hit and item calls.
#include "app/link_control.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "platform/text.h"

namespace {

LinkTextMeasure FixedPitch(int charWidth, int lineHeight) {
  LinkTextMeasure m;
  m.fit = [charWidth](bool, std::wstring_view text, int width) -> std::size_t {
    if (width <= 0) return 0;
    return std::min(text.size(), static_cast<std::size_t>(width / charWidth));
  };
  m.width = [charWidth](bool link, std::wstring_view text) {
    return static_cast<int>(text.size()) * (charWidth + (link ? 1 : 0));
  };
  m.height = [lineHeight](bool link) { return lineHeight + (link ? 1 : 0); };
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::uint8_t flags = in.Byte();
  const int width = static_cast<int>(static_cast<std::int16_t>(in.U16()));
  const int charWidth = 1 + (in.Byte() & 15);
  const std::string markup = in.Text();

  LinkControl control;
  control.SetText(platform::FromUtf8(markup), flags & 1);
  const LinkControl::Extent extent = control.Layout(width, FixedPitch(charWidth, 12));
  if (extent.width < 0 || extent.height < 0) __builtin_trap();
  const int links = control.LinkCount();
  for (const LinkControlSegment& s : control.Segments())
    for (const LinkPiece& p : s.pieces)
      if (p.start + p.count > s.markup.text.size()) __builtin_trap();

  while (!in.AtEnd()) {
    const std::uint8_t op = in.Byte();
    const int link = static_cast<int>(static_cast<std::int8_t>(in.Byte()));
    switch (op % 7) {
      case 0: {
        const int x = static_cast<std::int16_t>(in.U16()), y = static_cast<std::int16_t>(in.U16());
        const int hit = control.LinkAt(x, y);
        if (hit < -1 || hit >= links) __builtin_trap();
        break;
      }
      case 1: control.MoveFocusMark(link); break;
      case 2: control.NextLink(op & 8); break;
      case 3: control.Press(link); break;
      case 4: control.Release(link); break;
      case 5: {
        LinkItem item;
        item.mask = in.Byte() & 15;
        item.index = link;
        item.state = in.Byte() & 7;
        item.stateMask = in.Byte() & 7;
        item.id = platform::FromUtf8(in.Text());
        item.url = platform::FromUtf8(in.Text());
        bool changed = false;
        control.SetItem(item, &changed);
        break;
      }
      default: {
        LinkItem item;
        item.mask = in.Byte() & 15;
        item.index = link;
        item.stateMask = 7;
        control.GetItem(&item, op & 8);
        if (item.id.size() > kMaxLinkId || item.url.size() > kMaxLinkUrl) __builtin_trap();
        break;
      }
    }
    const int focused = control.FocusedLink();
    if (focused < -1 || focused >= links) __builtin_trap();
  }
  return 0;
}
