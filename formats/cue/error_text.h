#pragma once
// Leaves a reason in the dispatch's error buffer, cut to fit and always terminated.
#include <cstddef>
#include <cwchar>
#include <string>

#include "mounting/reader.h"

inline void SetErrorText(wchar_t* errorText, const std::wstring& text) {
  const std::size_t n = text.size() < kErrorTextSize ? text.size() : kErrorTextSize - 1;
  std::wmemcpy(errorText, text.data(), n);
  errorText[n] = L'\0';
}
