#include "platform/format.h"

#include <cstdio>
#include <vector>

#include "platform/text.h"

namespace platform {

namespace {

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring FormatNumber(const FormatArg& arg, char conversion, bool zeroPad, int width,
                          int precision) {
  char spec[16];
  char out[64];
  if (conversion == 'f') {
    const double v = std::visit(
        [](auto&& x) -> double {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_arithmetic_v<T>) return static_cast<double>(x);
          return 0.0;
        },
        arg.value);
    std::snprintf(spec, sizeof spec, "%%%s%d.%df", zeroPad ? "0" : "", width,
                  precision < 0 ? 6 : precision);
    std::snprintf(out, sizeof out, spec, v);
    return Widen(out);
  }
  const bool isSigned = conversion == 'd' || conversion == 'i';
  const long long sv = std::visit(
      [](auto&& x) -> long long {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_arithmetic_v<T>) return static_cast<long long>(x);
        return 0;
      },
      arg.value);
  const char* letter = conversion == 'x'   ? "llx"
                       : conversion == 'X' ? "llX"
                       : isSigned          ? "lld"
                                           : "llu";
  std::snprintf(spec, sizeof spec, "%%%s%d%s", zeroPad ? "0" : "", width, letter);
  if (isSigned) {
    std::snprintf(out, sizeof out, spec, sv);
  } else if (conversion == 'u') {
    std::snprintf(out, sizeof out, spec, static_cast<unsigned long long>(sv));
  } else {
    // %x and %X show a 32-bit value as the C library does for an int argument.
    const bool wide = std::holds_alternative<std::uint64_t>(arg.value) &&
                      std::get<std::uint64_t>(arg.value) > 0xFFFFFFFFull;
    std::snprintf(out, sizeof out, spec,
                  wide ? static_cast<unsigned long long>(sv)
                       : static_cast<unsigned long long>(static_cast<std::uint32_t>(sv)));
  }
  return Widen(out);
}

std::wstring FormatString(const FormatArg& arg) {
  if (const auto* w = std::get_if<std::wstring_view>(&arg.value)) return std::wstring(*w);
  if (const auto* n = std::get_if<std::string_view>(&arg.value)) return FromUtf8(*n);
  return FormatNumber(arg, 'd', false, 0, -1);
}

}  // namespace

std::wstring FormatText(std::wstring_view templ, std::initializer_list<FormatArg> args) {
  const std::vector<FormatArg> list(args);
  std::size_t next = 0;
  std::wstring out;
  for (std::size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] != L'%' || i + 1 >= templ.size()) {
      out += templ[i];
      continue;
    }
    std::size_t j = i + 1;
    if (templ[j] == L'%') {
      out += L'%';
      i = j;
      continue;
    }
    bool zeroPad = false;
    if (templ[j] == L'0') {
      zeroPad = true;
      ++j;
    }
    int width = 0;
    while (j < templ.size() && templ[j] >= L'0' && templ[j] <= L'9')
      width = width * 10 + (templ[j++] - L'0');
    int precision = -1;
    if (j < templ.size() && templ[j] == L'.') {
      precision = 0;
      ++j;
      while (j < templ.size() && templ[j] >= L'0' && templ[j] <= L'9')
        precision = precision * 10 + (templ[j++] - L'0');
    }
    while (j < templ.size() && (templ[j] == L'l' || templ[j] == L'h' || templ[j] == L'S')) {
      if (templ[j] == L'S') break;
      ++j;
    }
    if (j >= templ.size()) {
      out.append(templ.substr(i));
      break;
    }
    const wchar_t c = templ[j];
    if (c == L's' || c == L'S') {
      if (next < list.size()) {
        std::wstring s = FormatString(list[next++]);
        if (precision >= 0 && s.size() > static_cast<std::size_t>(precision)) s.resize(precision);
        if (s.size() < static_cast<std::size_t>(width)) s.insert(0, width - s.size(), L' ');
        out += s;
      }
    } else if (c == L'd' || c == L'i' || c == L'u' || c == L'x' || c == L'X' || c == L'f') {
      if (next < list.size())
        out += FormatNumber(list[next++], static_cast<char>(c), zeroPad, width, precision);
    } else {
      out.append(templ.substr(i, j - i + 1));
    }
    i = j;
  }
  return out;
}

}  // namespace platform
