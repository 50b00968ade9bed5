#include "app/win32/link_window.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <cwchar>
#include <new>
#include <string>

#include "app/link_control.h"

namespace {

// The system colours the controls paint with, read at registration and when they change.
enum ColourSlot { kWindowText, kHighlight, kWindow, kButtonFace, kColourSlots };
constexpr int kSystemColour[kColourSlots] = {COLOR_WINDOWTEXT, COLOR_HIGHLIGHT, COLOR_WINDOW,
                                             COLOR_BTNFACE};
COLORREF systemColours[kColourSlots];

void ReadSystemColours() {
  for (int i = 0; i < kColourSlots; ++i) systemColours[i] = GetSysColor(kSystemColour[i]);
}

constexpr COLORREF kLinkColour = RGB(0, 0, 192);

struct LinkWindow {
  HWND window = nullptr;
  HWND parent = nullptr;
  DWORD style = 0;
  LinkControl control;
  bool hasFocus = false;
  HFONT font = nullptr;      // set by WM_SETFONT; not ours
  HFONT linkFont = nullptr;  // the underlined copy; ours
  COLORREF text = 0, link = 0, visited = 0, background = 0;

  bool Transparent() const { return style & LWS_TRANSPARENT; }
};

LinkWindow* Instance(HWND window) {
  return reinterpret_cast<LinkWindow*>(GetWindowLongPtrW(window, 0));
}

void Repaint(const LinkWindow& self, bool erase = false) {
  InvalidateRect(self.window, nullptr, erase ? TRUE : FALSE);
}

// Selects the font of a link or of text into dc; null keeps the device context's own.
void SelectFor(HDC dc, const LinkWindow& self, bool link) {
  HFONT font = link && self.linkFont ? self.linkFont : self.font;
  if (font) SelectObject(dc, font);
}

int FontHeight(HDC dc, const LinkWindow& self, bool link) {
  SelectFor(dc, self, link);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  return metrics.tmHeight;
}

LinkControl::Extent Layout(LinkWindow* self, int width) {
  HDC dc = GetDC(self->window);
  const HGDIOBJ original = GetCurrentObject(dc, OBJ_FONT);
  const LinkTextMeasure measure{
      [&](bool link, std::wstring_view text, int room) {
        SelectFor(dc, *self, link);
        int fits = 0;
        SIZE size{};
        GetTextExtentExPointW(dc, text.data(), static_cast<int>(text.size()), room, &fits, nullptr,
                              &size);
        return static_cast<std::size_t>(std::max(fits, 0));
      },
      [&](bool link, std::wstring_view text) {
        SelectFor(dc, *self, link);
        SIZE size{};
        GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
        return static_cast<int>(size.cx);
      },
      [&](bool link) { return FontHeight(dc, *self, link); },
  };
  const auto extent = self->control.Layout(width, measure);
  SelectObject(dc, original);
  ReleaseDC(self->window, dc);
  return extent;
}

void LayoutForClient(LinkWindow* self) {
  RECT client{};
  GetClientRect(self->window, &client);
  Layout(self, client.right);
}

void Paint(const LinkWindow& self, HDC dc) {
  const HGDIOBJ original = GetCurrentObject(dc, OBJ_FONT);
  SetBkColor(dc, self.background);
  for (const auto& segment : self.control.Segments()) {
    const bool link = segment.IsLink();
    SelectFor(dc, self, link);
    SetTextColor(dc, !link ? self.text : segment.state & kLinkVisited ? self.visited : self.link);
    for (const auto& piece : segment.pieces) {
      const RECT box{piece.left, piece.top, piece.right, piece.bottom};
      ExtTextOutW(dc, piece.left, piece.top, ETO_OPAQUE | ETO_CLIPPED, &box,
                  segment.markup.text.c_str() + piece.start, static_cast<UINT>(piece.count),
                  nullptr);
      if (link && (segment.state & kLinkFocused) && self.hasFocus) DrawFocusRect(dc, &box);
    }
  }
  SelectObject(dc, original);
}

void SetFont(LinkWindow* self, HFONT font) {
  self->font = font;
  if (self->linkFont) DeleteObject(self->linkFont);
  self->linkFont = nullptr;
  LOGFONTW face{};
  if (font && GetObjectW(font, sizeof face, &face)) {
    face.lfUnderline = TRUE;
    self->linkFont = CreateFontIndirectW(&face);
  }
}

void CopyBounded(wchar_t* out, std::size_t size, const std::wstring& text) {
  const std::size_t n = std::min(text.size(), size - 1);
  std::wmemcpy(out, text.data(), n);
  out[n] = L'\0';
}

// A text field of a caller's LITEM, read no further than its array even when unterminated.
template <std::size_t N>
std::wstring ReadField(const WCHAR (&field)[N]) {
  return std::wstring(field, wcsnlen(field, N));
}

void FillItem(LITEM* out, const LinkItem& item) {
  out->state = item.state;
  CopyBounded(out->szID, std::size(out->szID), item.id);
  CopyBounded(out->szUrl, std::size(out->szUrl), item.url);
}

void Notify(const LinkWindow& self, UINT code, int link) {
  LinkItem item{kItemIndex | kItemId | kItemUrl, link, 0, 0, {}, {}};
  if (!self.control.GetItem(&item, self.hasFocus)) return;
  NMLINK note{};
  note.hdr.hwndFrom = self.window;
  note.hdr.idFrom = static_cast<UINT_PTR>(GetWindowLongPtrW(self.window, GWLP_ID));
  note.hdr.code = code;
  note.item.iLink = link;
  item.state = 0;
  FillItem(&note.item, item);
  SendMessageW(self.parent, WM_NOTIFY, note.hdr.idFrom, reinterpret_cast<LPARAM>(&note));
}

POINT ClientPoint(LPARAM lParam) {
  return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

int LinkUnderCursor(const LinkWindow& self) {
  POINT at{};
  GetCursorPos(&at);
  ScreenToClient(self.window, &at);
  return self.control.LinkAt(at.x, at.y);
}

bool LinkEnabled(const LinkWindow& self, int link) {
  LinkItem item{kItemIndex | kItemState, link, 0, kLinkEnabled, {}, {}};
  return self.control.GetItem(&item, self.hasFocus) && item.state != 0;
}

LRESULT OnCreate(HWND window, const CREATESTRUCTW* create) {
  auto* self = new (std::nothrow) LinkWindow;
  if (!self) return -1;
  SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(self));
  self->window = window;
  self->parent = create->hwndParent;
  self->style = static_cast<DWORD>(create->style);
  self->text = systemColours[kWindowText];
  self->link = kLinkColour;
  self->visited = systemColours[kHighlight];
  self->background = systemColours[self->Transparent() ? kWindow : kButtonFace];
  // A dialog template may give a resource ordinal instead of a text.
  const bool hasText = create->lpszName && !IS_INTRESOURCE(create->lpszName);
  self->control.SetText(hasText ? create->lpszName : L"", self->style & WS_DISABLED);
  return 0;
}

LRESULT OnDialogCode(const LinkWindow& self, const MSG* message) {
  if (!message || message->message != WM_KEYDOWN) return DLGC_HASSETSEL;
  if (message->wParam == VK_TAB) {
    const bool forward = GetKeyState(VK_SHIFT) >= 0;
    return self.control.NextLink(forward) >= 0 ? DLGC_WANTTAB | DLGC_HASSETSEL
                                               : DLGC_WANTCHARS | DLGC_HASSETSEL;
  }
  if (message->wParam == VK_RETURN) return DLGC_WANTMESSAGE | DLGC_HASSETSEL;
  return DLGC_HASSETSEL;
}

void OnKeyDown(LinkWindow* self, WPARAM key) {
  if (key == VK_TAB) {
    const int next = self->control.NextLink(GetKeyState(VK_SHIFT) >= 0);
    if (next >= 0 && !self->control.MoveFocusMark(next).empty()) Repaint(*self);
  } else if (key == VK_RETURN && self->hasFocus && !(self->style & LWS_IGNORERETURN)) {
    const int focused = self->control.FocusedLink();
    if (focused >= 0) Notify(*self, NM_RETURN, focused);
  }
}

LRESULT OnItem(LinkWindow* self, UINT message, LITEM* item) {
  if (!item) return 0;
  LinkItem wanted{item->mask,      item->iLink,           item->state,
                  item->stateMask, ReadField(item->szID), ReadField(item->szUrl)};
  if (message == LM_GETITEM) {
    if (!self->control.GetItem(&wanted, self->hasFocus)) return 0;
    FillItem(item, wanted);
    return 1;
  }
  bool changed = false;
  if (!self->control.SetItem(wanted, &changed)) return 0;
  if (changed) Repaint(*self);
  return 1;
}

LRESULT OnHitTest(const LinkWindow& self, LHITTESTINFO* hit) {
  if (!hit) return 0;
  const int link = self.control.LinkAt(hit->pt.x, hit->pt.y);
  LinkItem item{kItemIndex | kItemId | kItemUrl, link, 0, 0, {}, {}};
  if (link < 0 || !self.control.GetItem(&item, self.hasFocus)) return 0;
  hit->item.iLink = link;
  item.state = 0;
  FillItem(&hit->item, item);
  return 1;
}

LRESULT CALLBACK LinkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return OnCreate(window, reinterpret_cast<CREATESTRUCTW*>(lParam));
  LinkWindow* self = Instance(window);
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_DESTROY:
      if (self->linkFont) DeleteObject(self->linkFont);
      SetWindowLongPtrW(window, 0, 0);
      delete self;
      return 0;
    case WM_SETTEXT:
      self->control.SetText(lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"",
                            self->style & WS_DISABLED);
      LayoutForClient(self);
      Repaint(*self, true);
      break;
    case WM_SETFONT: {
      const HFONT previous = self->font;
      SetFont(self, reinterpret_cast<HFONT>(wParam));
      LayoutForClient(self);
      if (LOWORD(lParam)) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETFONT: return reinterpret_cast<LRESULT>(self->font);
    case WM_SIZE: Layout(self, static_cast<short>(LOWORD(lParam))); return 0;
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      if (wParam) {
        Paint(*self, reinterpret_cast<HDC>(wParam));
        return 0;
      }
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      Paint(*self, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(window, &client);
      SetBkColor(reinterpret_cast<HDC>(wParam), self->background);
      ExtTextOutW(reinterpret_cast<HDC>(wParam), 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
      return 1;
    }
    case WM_SYSCOLORCHANGE:
      ReadSystemColours();
      if (self->Transparent()) self->background = systemColours[kWindow];
      return 0;
    case WM_ENABLE:
      self->style = wParam ? self->style & ~WS_DISABLED : self->style | WS_DISABLED;
      Repaint(*self);
      return 0;
    case WM_STYLECHANGED:
      if (wParam == static_cast<WPARAM>(GWL_STYLE)) {
        self->style = reinterpret_cast<const STYLESTRUCT*>(lParam)->styleNew;
        Repaint(*self);
      }
      return 0;
    case WM_SETCURSOR:
      if (LinkUnderCursor(*self) < 0) break;
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      return 1;
    case WM_NCHITTEST: {
      POINT at = ClientPoint(lParam);
      ScreenToClient(window, &at);
      RECT client{};
      GetClientRect(window, &client);
      if (!PtInRect(&client, at)) return 0;
      return self->control.LinkAt(at.x, at.y) >= 0 ? HTCLIENT : HTTRANSPARENT;
    }
    case WM_GETDLGCODE: return OnDialogCode(*self, reinterpret_cast<const MSG*>(lParam));
    case WM_KEYDOWN: OnKeyDown(self, wParam); return 0;
    case WM_SETFOCUS:
      self->hasFocus = true;
      self->control.MoveFocusMark(0);
      Repaint(*self);
      return 0;
    case WM_KILLFOCUS:
      self->hasFocus = false;
      Repaint(*self);
      return 0;
    case WM_LBUTTONDOWN: {
      const POINT at = ClientPoint(lParam);
      const int link = self->control.LinkAt(at.x, at.y);
      if (link < 0 || !LinkEnabled(*self, link)) return 0;
      SetFocus(window);
      self->control.MoveFocusMark(link);
      self->control.Press(link);
      Repaint(*self);
      return 0;
    }
    case WM_LBUTTONUP: {
      const POINT at = ClientPoint(lParam);
      const int clicked = self->control.Release(self->control.LinkAt(at.x, at.y));
      if (clicked >= 0) Notify(*self, NM_CLICK, clicked);
      return 0;
    }
    case LM_HITTEST: return OnHitTest(*self, reinterpret_cast<LHITTESTINFO*>(lParam));
    case LM_GETIDEALHEIGHT: {
      const auto extent = Layout(self, static_cast<int>(wParam));
      if (lParam) *reinterpret_cast<SIZE*>(lParam) = {extent.width, extent.height};
      HDC dc = GetDC(window);
      const HGDIOBJ original = GetCurrentObject(dc, OBJ_FONT);
      const int height = FontHeight(dc, *self, false);
      SelectObject(dc, original);
      ReleaseDC(window, dc);
      return height;
    }
    case LM_SETITEM:
    case LM_GETITEM: return OnItem(self, message, reinterpret_cast<LITEM*>(lParam));
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

bool RegisterLinkWindowClass(const wchar_t* className) {
  ReadSystemColours();
  WNDCLASSW type{};
  type.style = CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS;
  type.lpfnWndProc = LinkWindowProc;
  type.cbWndExtra = sizeof(LinkWindow*);
  type.hInstance = GetModuleHandleW(nullptr);
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.lpszClassName = className;
  return RegisterClassW(&type) != 0;
}

void RegisterFallbackLinkClass() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (GetVersionExW(&version) && version.dwMajorVersion == 5 && version.dwMinorVersion == 0)
    RegisterLinkWindowClass(WC_LINK);
}
