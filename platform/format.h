#pragma once
// printf-style formatting of the program's own templates, the same on every platform:
// %s (a text), %d %u %x %X with optional zero padding and width (%08X), %.Nf, %%.
// Anything else is copied as it stands. Missing arguments format as nothing.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

struct FormatArg {
  std::variant<std::int64_t, std::uint64_t, double, std::wstring_view, std::string_view> value;

  FormatArg(int v) : value(std::int64_t{v}) {}
  FormatArg(long v) : value(std::int64_t{v}) {}
  FormatArg(long long v) : value(std::int64_t{v}) {}
  FormatArg(unsigned v) : value(std::uint64_t{v}) {}
  FormatArg(unsigned long v) : value(std::uint64_t{v}) {}
  FormatArg(unsigned long long v) : value(std::uint64_t{v}) {}
  FormatArg(double v) : value(v) {}
  FormatArg(const wchar_t* v) : value(std::wstring_view(v ? v : L"")) {}
  FormatArg(const std::wstring& v) : value(std::wstring_view(v)) {}
  FormatArg(std::wstring_view v) : value(v) {}
  FormatArg(const char* v) : value(std::string_view(v ? v : "")) {}
  FormatArg(const std::string& v) : value(std::string_view(v)) {}
};

std::wstring FormatText(std::wstring_view templ, std::initializer_list<FormatArg> args);

}  // namespace platform
