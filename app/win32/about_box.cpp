#include "app/win32/about_box.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cwchar>
#include <string>

#include "app/startup.h"
#include "app/win32/web_pages.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace {

constexpr wchar_t kBuildDate[] = L"2022-05-01";
constexpr wchar_t kRightsNotice[] = L"Copyright \u00A9 2022 the Corvanth developers.";

std::wstring HomePage() { return L"https://" + std::wstring(kHomeHost) + L"/"; }

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      LOGFONTW face{};
      GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof face,
                 &face);
      face.lfWeight = FW_BOLD;
      HFONT bold = CreateFontIndirectW(&face);
      SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(bold));
      SendDlgItemMessageW(dialog, IDC_ABOUT_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(bold), 0);
      wchar_t title[128];
      std::swprintf(title, std::size(title), L"%ls %hs (%ls)", Caption().c_str(), kProgramVersion,
                    kBuildDate);
      SetDlgItemTextW(dialog, IDC_ABOUT_TITLE, title);
      SetDlgItemTextW(dialog, IDC_ABOUT_RIGHTS, kRightsNotice);
      const std::wstring link = L"<a>https://" + std::wstring(kHomeHost) + L"</a>";
      SetDlgItemTextW(dialog, IDC_ABOUT_LINK, link.c_str());
      SetDlgItemTextW(dialog, IDC_ABOUT_FREEWARE, LocalText(StringId::kFreeware));
      SetDlgItemTextW(dialog, IDC_ABOUT_ACKNOWLEDGMENTS, LocalText(StringId::kAcknowledgments));
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
          DeleteObject(reinterpret_cast<HFONT>(GetWindowLongPtrW(dialog, DWLP_USER)));
          EndDialog(dialog, LOWORD(wParam));
          return TRUE;
        case IDC_ABOUT_ACKNOWLEDGMENTS: OpenWebPage(L"corvanth/acknowledgments.htm"); return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom == IDC_ABOUT_LINK &&
          (header->code == NM_CLICK || header->code == NM_RETURN))
        OpenWebPage(HomePage());
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

void ShowAboutBox(void* owner) {
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), static_cast<HWND>(owner),
                  AboutProc, 0);
}
