#include "mounting/reader.h"

#include <string>
#include <string_view>

#include "platform/dialogs.h"
#include "platform/format.h"
#include "platform/system_error.h"

wchar_t errorText[kErrorTextSize];

void CopyBounded(wchar_t* out, std::size_t capacity, std::wstring_view text) {
  if (capacity == 0) return;
  const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  text.copy(out, n);
  out[n] = L'\0';
}

namespace {

// A text formatted with an argument and the system's text for a code, cut to the size of
// errorText: a long path and a long system message never run past the buffer.
std::wstring SystemErrorMessage(std::uint32_t code, StringId stringId, const wchar_t* argument) {
  std::wstring text =
      platform::FormatText(LocalText(stringId), {argument, platform::SystemErrorText(code)});
  if (text.size() > kErrorTextSize - 1) text.resize(kErrorTextSize - 1);
  return text;
}

}  // namespace

void FormatSystemError(wchar_t* out, std::uint32_t code, StringId stringId,
                       const wchar_t* argument) {
  if (out == nullptr) return;
  CopyBounded(out, kErrorTextSize, SystemErrorMessage(code, stringId, argument));
}

void ShowOpenError(std::uint32_t code, StringId stringId, const wchar_t* path) {
  platform::MessageBoxW(SystemErrorMessage(code, stringId, path), kCaption,
                        platform::MB_TOPMOST | platform::MB_ICONERROR);
}

void ShowMountError(const wchar_t* path, const wchar_t* reason) {
  // The dialog keeps a copy of the path in a MAX_PATH buffer, and its reason box is as large
  // as errorText.
  wchar_t shownPath[kMaxPath];
  CopyBounded(shownPath, kMaxPath, path ? path : L"");
  const wchar_t* why =
      (reason == nullptr || reason[0] == L'\0') ? LocalText(StringId::kUnrecognizedMedia) : reason;
  wchar_t shownReason[kErrorTextSize];
  CopyBounded(shownReason, kErrorTextSize, why);
  platform::MountFailureDialog(platform::FormatText(platform::kMountFailureTemplate, {shownPath}),
                               shownReason);
}
